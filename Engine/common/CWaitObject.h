#pragma once
// Counted manual-reset event. SetSignal counts signals and sets the event once
// the count reaches the threshold (0 after Initialize and after every
// ResetSignal, so then each SetSignal sets it). Several threads may signal one
// event at once; one thread waits on it.
#include <atomic>

#include "Base/LumoraExport.h"

class LUMORA_EXPORT CWaitObject {
public:
    CWaitObject() = default;
    virtual ~CWaitObject() { Release(); }
    CWaitObject(const CWaitObject&) = delete;
    CWaitObject& operator=(const CWaitObject&) = delete;

    virtual int Initialize(wchar_t* name) = 0;
    virtual void Release() {}
    // 1 when set or woken, 0 when the time-out (milliseconds) ran out.
    virtual int WaitForSignal(int timeoutMs) { return 0; }
    virtual int SetSignalImpl() = 0;
    virtual int ResetSignalImpl() = 0;

    int SetSignal();
    int ResetSignal();
    void SetReferenceCount(int threshold);

protected:
    std::atomic<int> m_nReferenceCount{0}; // the threshold
    std::atomic<int> m_nSignalCount{0};
};

inline int CWaitObject::Initialize(wchar_t*) { return 0; }
