#pragma once
// CWaitObject over a POSIX mutex and a monotonic condition variable. Before
// Initialize and after Release the event never blocks: WaitForSignal answers
// 1 at once, and set, reset and a second Release do nothing.
#include <pthread.h>

#include <memory>

#include "Engine/common/CWaitObject.h"

class LUMORA_EXPORT CWaitObjectMac : public CWaitObject {
public:
    CWaitObjectMac();
    ~CWaitObjectMac() override;
    // An initialised event for owners that share it with other threads.
    static std::shared_ptr<CWaitObjectMac> CreateShared();

    int Initialize(wchar_t* name) override;
    void Release() override;
    int WaitForSignal(int timeoutMs) override;
    int SetSignalImpl() override;
    int ResetSignalImpl() override;

private:
    // Both live as long as the object, so a Release racing a waiter is safe;
    // "initialised" is a state under the mutex.
    pthread_mutex_t m_mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t m_cond;
    bool m_bSignaled = false;
    bool m_bInitialized = false;
};
