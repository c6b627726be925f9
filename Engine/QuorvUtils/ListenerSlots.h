#pragma once
// The eight listener slots. Slots are read under a lock and every call is
// counted in flight, so a Clear returns only once the calls in progress on
// other threads have ended: no listener runs after its slot was cleared. A
// Clear made from inside a listener does not wait for that call itself.
#include <mutex>

#include "Engine/QuorvUtils/QuorvUtils.h"
#include "Engine/common/CallsInFlight.h"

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
            // Entered while the slot is still set: a Clear waits for this call.
            m_inFlight[group].Enter();
        }
        CallsInFlight::Entered call(m_inFlight[group]);
        function(args...);
        return true;
    }

private:
    std::mutex m_lock;
    Set m_set;
    CallsInFlight m_inFlight[kGroupCount];
};
