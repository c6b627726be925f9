#pragma once
// POSIX worker thread with a start gate, a run status and an exit code. Each
// worker class derives from it and supplies Run. Stopping is cooperative: the
// owner sets the worker's own kill flag, then calls DeleteThread, which joins.
//
// A derived class must stop and join its thread in its own destructor
// (DeleteThread after setting its kill flag): by the time this base
// destructor runs, the derived Run is gone. The base destructor still joins,
// and a gated thread that was never resumed is released without running Run.
#include <atomic>
#include <pthread.h>

#include "Engine/common/CThread.h"

class LUMORA_EXPORT CThreadMac : public CThread {
public:
    CThreadMac();
    ~CThreadMac() override;
    CThreadMac(const CThreadMac&) = delete;
    CThreadMac& operator=(const CThreadMac&) = delete;

    int CreateThread(int gated, void* parameter) override;
    int DeleteThread() override;
    int ExitThread(unsigned int code) override;
    int Susspend() override;
    int Resume() override;
    int SetPriority(int priority) override;
    int GetRunStatus(int* status) override;
    int GetExitCode(int* code) override;

    int SetRunStatus(int status);

    // Lowest and highest level SetPriority accepts; 0 is the default level.
    static constexpr int kLowestPriority = -3;
    static constexpr int kHighestPriority = 3;
    // The scheduler precedence of a level -3..3 (16, 21, 26, 31, 36, 41, 47),
    // and the Linux niceness that expresses it (the order is what counts).
    static int PrecedenceForPriority(int priority);
    static int NicenessForPriority(int priority);

protected:
    static void* ThreadProcess(void* self);

private:
    void DestroyGate();
    bool IsCallingThread() const;

    static constexpr int kNoNiceness = 1000;

    void* m_pThreadParam = nullptr;
    pthread_t m_hThread{};
    std::atomic<bool> m_hasThread{false};
    std::atomic<pid_t> m_tid{0}; // kernel id of the thread, set by the thread itself
    std::atomic<int> m_requestedNiceness{kNoNiceness};
    pthread_cond_t m_gateCondition;
    pthread_mutex_t m_gateMutex;
    bool m_gateCreated = false;
    std::atomic<int> m_nExitCode{0};
    int m_nGate = 0;          // guarded by m_gateMutex
    bool m_bCancelled = false; // guarded by m_gateMutex: released without Run
    std::atomic<int> m_nRunStatus{kNotRunning};
};
