#pragma once
// The filter through which every notice of the multi-user manager and of its
// projectors' session clients goes up to the projection controller, and the
// count of running connect-sequence servers whose last end posts the close
// notice.
#include <atomic>

#include "Base/LumoraExport.h"

class INetworkManager;

class LUMORA_EXPORT CProjectorManagerTRV10NoticeFilter {
public:
    // What the filter reads of the manager and the one thing it changes.
    class Host {
    public:
        virtual ~Host() = default;
        virtual bool HasProjectionController() = 0;
        // Hands the notice to the projection controller; its result.
        virtual int ForwardToController(int code, void* data, int size) = 0;
        virtual bool IsEndFlg() = 0;
        // The connect mode of the last connect list (0 local network).
        virtual int GetConnectModeOfList() = 0;
        virtual INetworkManager* GetNetworkManager() = 0;
        // The connect-sequence server checked or joined the projector network.
        virtual bool GetCheckConnectSSIDFlg() = 0;
        // Ends a running layout update: step 0, the six flags false (under
        // the layout lock).
        virtual void ResetUpdateLayoutState() = 0;
    };

    // The controller's result; 0 for a dropped notice; -1 without a
    // controller. A notice 2 of -406 may go up as -431 in a copy of the
    // record; the caller's record is not changed.
    static int CallbackMessage(Host& host, int code, void* data, int size);
};

// The connect-sequence servers that the manager started and that have not
// ended yet. Counted atomically, so that of servers ending together exactly
// one sees the count reach zero and posts the close notice.
class LUMORA_EXPORT CProjectorManagerTRV10ServerCount {
public:
    void Started(int count) { m_running.store(count, std::memory_order_release); }
    // True for the end that brings the count to zero; false for the others
    // and for an end without a started server.
    bool Ended()
    {
        int running = m_running.load(std::memory_order_acquire);
        while (running > 0) {
            if (m_running.compare_exchange_weak(running, running - 1, std::memory_order_acq_rel))
                return running == 1;
        }
        return false;
    }
    int Running() const { return m_running.load(std::memory_order_acquire); }

private:
    std::atomic<int> m_running{0};
};
