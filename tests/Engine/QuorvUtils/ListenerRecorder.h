/*
 * Gathers every listener call into one process-wide recorder, built on first use as a
 * function-local static. Each listener formats its call as a text event, such as "failed 2 5".
 * SetAllListeners must run before the engine calls back. Tests read the results through Events(),
 * or through the fields while holding the lock.
 */
#pragma once
// Listeners as plain C functions that write what they received into one
// shared recorder, as the application's listeners are plain C functions too.
#include <mutex>
#include <string>
#include <vector>

#include "Engine/QuorvUtils/QuorvUtils.h"

namespace quorv_test {

struct ListenerRecorder {
    std::mutex lock;
    std::vector<std::string> events;
    // These hold the pointer as passed in, so a test can compare its current contents with the
    // copies made at the time of the call.
    std::vector<_PjInfo*> pointers; // as handed to callbackSearchPjInfo
    std::vector<_PjInfo> copies;    // their contents at the call

    void Add(const std::string& event)
    {
        std::lock_guard<std::mutex> guard(lock);
        events.push_back(event);
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> guard(lock);
        return events;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        events.clear();
        pointers.clear();
        copies.clear();
    }
};

inline ListenerRecorder& Recorder()
{
    static ListenerRecorder recorder;
    return recorder;
}

inline void OnSearchEnd(int result) { Recorder().Add("searchEnd " + std::to_string(result)); }
inline void OnSearchPjInfo(_PjInfo* info)
{
    ListenerRecorder& r = Recorder();
    // Takes the lock once for all three pushes, so events, pointers and copies stay at matching
    // indexes.
    std::lock_guard<std::mutex> guard(r.lock);
    r.events.push_back("found " + std::to_string(info->id));
    r.pointers.push_back(info);
    r.copies.push_back(*info);
}
inline void OnConnected() { Recorder().Add("connected"); }
inline void OnConnectFailed(int reason, int code)
{
    Recorder().Add("failed " + std::to_string(reason) + " " + std::to_string(code));
}
inline void OnDisconnected(int reason) { Recorder().Add("disconnected " + std::to_string(reason)); }
inline void OnMultiClient() { Recorder().Add("multiClient"); }
inline void OnBecomeClientMode() { Recorder().Add("clientMode"); }
inline void OnSuspend() { Recorder().Add("suspend"); }

inline void SetAllListeners()
{
    QuorvUtils_SetSearchEventListener(&OnSearchEnd, &OnSearchPjInfo);
    QuorvUtils_SetConnectEventListener(&OnConnected, &OnConnectFailed, &OnDisconnected, &OnMultiClient,
                                       &OnBecomeClientMode, &OnSuspend);
}

} // namespace quorv_test
