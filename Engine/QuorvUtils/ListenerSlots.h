#pragma once
// The eight listener slots. Slots are read under a lock and every call is
// counted in flight, so a Clear returns only once the calls in progress on
// other threads have ended: no listener runs after its slot was cleared. A
// Clear made from inside a listener does not wait for that call itself.
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Engine/QuorvUtils/QuorvUtils.h"

class ListenerSlots {
public:
    enum Group { kSearch = 0, kConnect = 1, kGroupCount = 2 };

    struct Set {
        callbackSearchEnd searchEnd = nullptr;
        callbackSearchPjInfo searchPjInfo = nullptr;
        callbackConnectConnected connected = nullptr;
        callbackConnectFailed connectFailed = nullptr;
        callbackConnectDisconnected disconnected = nullptr;
        callbackConnectMultiClientConnected multiClientConnected = nullptr;
        callbackConnectBecomeClientMode becomeClientMode = nullptr;
        callbackNotifySuspendOS suspendOS = nullptr;
    };

    void SetSearch(callbackSearchEnd searchEnd, callbackSearchPjInfo searchPjInfo);
    void ClearSearch();
    void SetConnect(callbackConnectConnected connected, callbackConnectFailed failed,
                    callbackConnectDisconnected disconnected, callbackConnectMultiClientConnected multiClient,
                    callbackConnectBecomeClientMode becomeClientMode, callbackNotifySuspendOS suspendOS);
    void ClearConnect();

    // Calls the listener in `slot` with `args`; false when the slot is empty.
    template <typename Function, typename... Args>
    bool Call(Group group, Function Set::*slot, Args... args)
    {
        Function function;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            function = m_set.*slot;
            if (!function)
                return false;
            m_inFlight[group].push_back(std::this_thread::get_id());
        }
        function(args...);
        {
            std::lock_guard<std::mutex> lock(m_lock);
            auto& callers = m_inFlight[group];
            for (auto it = callers.begin(); it != callers.end(); ++it) {
                if (*it == std::this_thread::get_id()) {
                    callers.erase(it);
                    break;
                }
            }
        }
        m_ended.notify_all();
        return true;
    }

private:
    void WaitForOtherCallers(std::unique_lock<std::mutex>& lock, Group group);

    std::mutex m_lock;
    std::condition_variable m_ended;
    Set m_set;
    std::vector<std::thread::id> m_inFlight[kGroupCount];
};
