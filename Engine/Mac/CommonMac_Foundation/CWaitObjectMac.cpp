/*
 * Implements the wait object as two flags under one mutex with a condition variable. SetSignalImpl
 * and ResetSignalImpl change m_bSignaled. WaitForSignal sleeps until the flag is set or an
 * engine-clock timeout passes. Release latches the signalled state so any waiter, present or
 * later, returns at once. Nothing clears the signal when a wait ends, so it stays set until
 * ResetSignal.
 */
#include "Engine/Mac/CommonMac_Foundation/CWaitObjectMac.h"

#include <cerrno>

#include "Platform/Clock/Clock.h"

CWaitObjectMac::CWaitObjectMac()
{
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    // Deadlines are measured on the monotonic clock, so a change of wall-clock time neither
    // stretches nor cuts a wait.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&m_cond, &attributes);
    pthread_condattr_destroy(&attributes);
}

CWaitObjectMac::~CWaitObjectMac()
{
    Release();
    pthread_cond_destroy(&m_cond);
    pthread_mutex_destroy(&m_mutex);
}

std::shared_ptr<CWaitObjectMac> CWaitObjectMac::CreateShared()
{
    auto event = std::make_shared<CWaitObjectMac>();
    event->Initialize(nullptr);
    return event;
}

int CWaitObjectMac::Initialize(wchar_t*)
{
    pthread_mutex_lock(&m_mutex);
    m_bInitialized = true;
    pthread_mutex_unlock(&m_mutex);
    ResetSignal();
    return 0;
}

void CWaitObjectMac::Release()
{
    pthread_mutex_lock(&m_mutex);
    if (m_bInitialized) {
        // Wakes the waiter; from now on the event no longer blocks.
        m_bSignaled = true;
        m_bInitialized = false;
        pthread_cond_broadcast(&m_cond);
    }
    pthread_mutex_unlock(&m_mutex);
}

int CWaitObjectMac::WaitForSignal(int timeoutMs)
{
    auto& clock = lumora::platform::CurrentClock();
    // A timeout of 0 or less makes the deadline now, so an unsignalled wait times out at once. The
    // engine wait (for example, 250 ms → 250,000 µs) is converted by the clock into real
    // microseconds.
    const uint64_t engineWait = timeoutMs > 0 ? static_cast<uint64_t>(timeoutMs) * 1000 : 0;
    const timespec deadline = lumora::platform::DeadlineAfter(lumora::platform::MonotonicNow(),
                                                              clock.RealWaitMicroseconds(engineWait));
    pthread_mutex_lock(&m_mutex);
    int result = 1;
    if (m_bInitialized && !m_bSignaled) {
        // One wait only: any wake-up, with or without cause, answers 1.
        if (pthread_cond_timedwait(&m_cond, &m_mutex, &deadline) == ETIMEDOUT)
            result = 0;
    }
    pthread_mutex_unlock(&m_mutex);
    if (result == 0)
        clock.TimedWaitExpired(engineWait);
    return result;
}

int CWaitObjectMac::SetSignalImpl()
{
    pthread_mutex_lock(&m_mutex);
    if (m_bInitialized) {
        m_bSignaled = true;
        pthread_cond_signal(&m_cond);
    }
    pthread_mutex_unlock(&m_mutex);
    return 0;
}

int CWaitObjectMac::ResetSignalImpl()
{
    pthread_mutex_lock(&m_mutex);
    if (m_bInitialized) {
        // The waiter is woken here as well, and it answers 1 even though the flag was just
        // cleared.
        m_bSignaled = false;
        pthread_cond_signal(&m_cond);
    }
    pthread_mutex_unlock(&m_mutex);
    return 0;
}
