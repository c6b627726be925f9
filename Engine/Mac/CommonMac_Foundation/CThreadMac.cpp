#include "Engine/Mac/CommonMac_Foundation/CThreadMac.h"

#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Platform/Clock/Clock.h"

namespace {

// Scheduler precedence of the levels -3..3; the last step is 6, not 5.
constexpr int kPrecedence[] = {16, 21, 26, 31, 36, 41, 47};
constexpr int kDefaultPrecedence = 31;

pid_t CurrentThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

} // namespace

CThreadMac::CThreadMac() = default;

CThreadMac::~CThreadMac()
{
    if (m_hasThread.load()) {
        if (IsCallingThread()) {
            // Destroyed from its own Run: nobody can join it any more.
            pthread_detach(m_hThread);
            m_hasThread = false;
        } else {
            // A gated thread that was never resumed leaves without Run.
            pthread_mutex_lock(&m_gateMutex);
            if (m_nGate == 0) {
                m_bCancelled = true;
                m_nGate = 1;
                pthread_cond_signal(&m_gateCondition);
            }
            pthread_mutex_unlock(&m_gateMutex);
            DeleteThread();
        }
    }
    if (!m_hasThread.load())
        DestroyGate();
}

void CThreadMac::DestroyGate()
{
    if (m_gateCreated) {
        pthread_cond_destroy(&m_gateCondition);
        pthread_mutex_destroy(&m_gateMutex);
        m_gateCreated = false;
    }
}

int CThreadMac::CreateThread(int gated, void* parameter)
{
    if (m_hasThread.load()) {
        // The gate of the earlier thread may only be rebuilt once it is joined.
        if (IsCallingThread())
            return EDEADLK;
        DeleteThread();
    }
    DestroyGate();

    m_pThreadParam = parameter;
    pthread_mutex_init(&m_gateMutex, nullptr);
    pthread_cond_init(&m_gateCondition, nullptr);
    m_gateCreated = true;
    m_nGate = gated == 0 ? 1 : 0;
    m_bCancelled = false;
    m_tid = 0;
    m_requestedNiceness = kNoNiceness;

    // Marked before the thread starts: its Run may already ask for its status.
    m_hasThread = true;
    int result = pthread_create(&m_hThread, nullptr, &CThreadMac::ThreadProcess, this);
    if (result != 0) {
        m_hasThread = false;
        m_hThread = pthread_t{};
    }
    return result;
}

void* CThreadMac::ThreadProcess(void* self)
{
    auto* thread = static_cast<CThreadMac*>(self);
    // An engine thread reads the engine clock from its start: a test that
    // leaves it running past the test's own clock is then stopped every
    // time, not only when the thread happened to be inside a wait.
    lumora::platform::CurrentClock();
    thread->m_tid = CurrentThreadId();
    int nice = thread->m_requestedNiceness.load();
    if (nice != kNoNiceness)
        setpriority(PRIO_PROCESS, static_cast<id_t>(thread->m_tid.load()), nice);

    pthread_mutex_lock(&thread->m_gateMutex);
    while (thread->m_nGate == 0)
        pthread_cond_wait(&thread->m_gateCondition, &thread->m_gateMutex);
    bool cancelled = thread->m_bCancelled;
    pthread_mutex_unlock(&thread->m_gateMutex);
    if (cancelled)
        return nullptr;

    thread->m_nRunStatus = kRunning;
    thread->m_nExitCode = thread->Run(thread->m_pThreadParam);
    thread->m_nRunStatus = kNotRunning;
    thread->m_tid = 0; // the kernel may hand the id to another thread now
    return nullptr;
}

int CThreadMac::DeleteThread()
{
    if (!m_hasThread.load())
        return 0;
    if (IsCallingThread())
        return 0;
    pthread_join(m_hThread, nullptr);
    m_hThread = pthread_t{};
    m_hasThread = false;
    return 0;
}

bool CThreadMac::IsCallingThread() const { return m_tid.load() == CurrentThreadId(); }

int CThreadMac::ExitThread(unsigned int) { return 0; }

int CThreadMac::Susspend() { return -1; }

int CThreadMac::Resume()
{
    if (!m_gateCreated)
        return 0;
    pthread_mutex_lock(&m_gateMutex);
    if (m_nGate == 0) {
        m_nGate = 1;
        pthread_cond_signal(&m_gateCondition);
    }
    pthread_mutex_unlock(&m_gateMutex);
    return 0;
}

int CThreadMac::PrecedenceForPriority(int priority)
{
    if (priority < kLowestPriority || priority > kHighestPriority)
        return kDefaultPrecedence;
    return kPrecedence[priority - kLowestPriority];
}

int CThreadMac::NicenessForPriority(int priority)
{
    // Higher precedence is a lower niceness; 0.4 niceness per precedence step
    // keeps the seven levels apart within what an ordinary user may set.
    int offset = PrecedenceForPriority(priority) - kDefaultPrecedence;
    return -(offset * 2) / 5;
}

int CThreadMac::SetPriority(int priority)
{
    if (priority < kLowestPriority || priority > kHighestPriority)
        return -1;
    // Raising priority needs privileges an ordinary process lacks: then the
    // level is left as it is, as a platform without thread policies would.
    // A thread that has not started yet applies the request itself.
    int nice = NicenessForPriority(priority);
    m_requestedNiceness = nice;
    pid_t tid = m_tid.load();
    if (tid != 0)
        setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
    return 0;
}

int CThreadMac::GetRunStatus(int* status)
{
    if (!m_hasThread.load())
        return -1;
    if (status)
        *status = m_nRunStatus.load();
    return 0;
}

int CThreadMac::GetExitCode(int*) { return m_nExitCode.load(); }

int CThreadMac::SetRunStatus(int status)
{
    m_nRunStatus = status;
    return 0;
}
