/*
 * Exercises CThreadMac, a base class whose subclasses override Run. CreateThread(0, …) starts Run
 * at once, CreateThread(1, …) holds it until Resume, GetRunStatus and GetExitCode report on the
 * thread, and DeleteThread joins it and drops its handle. The Worker subclass steps through Run
 * with two latches: Run opens started, then blocks until the test opens release, so the test can
 * inspect a thread that is known to be inside Run. Every subclass destructor here first unblocks
 * or stops Run and then calls DeleteThread, so the join completes while the subclass's members
 * still exist.
 */
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "Engine/Mac/CommonMac_Foundation/CThreadMac.h"
#include "support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;

// A gate the test opens to let Run finish.
class Latch {
public:
    void Open()
    {
        // The flag is set under the mutex before notifying, so a waiter that checks later sees it.
        // A latch never closes again once opened.
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool WaitOpen(std::chrono::milliseconds limit = 10s)
    {
        std::unique_lock lock(m_mutex);
        // The predicate covers spurious wakeups and an Open that happened before the wait. The
        // call returns false only when the limit runs out.
        return m_changed.wait_for(lock, limit, [&] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

class Worker : public CThreadMac {
public:
    ~Worker() override
    {
        // The join must happen here, while Worker's members still live, because Run uses them.
        // Opening release first keeps a Run blocked in WaitOpen from holding the join until its 10
        // s limit expires.
        release.Open();
        DeleteThread();
    }

    int Run(void* parameter) override
    {
        // Run records its parameter and counts itself, then optionally calls DeleteThread and
        // GetRunStatus from inside the thread. It then waits for release and returns result as the
        // exit code.
        receivedParameter = parameter;
        runs.fetch_add(1);
        started.Open();
        if (deleteFromInside)
            deleteResultInside = DeleteThread();
        if (readStatusInside)
            statusResultInside = GetRunStatus(&statusInside);
        release.WaitOpen();
        return result;
    }

    std::atomic<int> runs{0};
    void* receivedParameter = nullptr;
    Latch started;
    Latch release;
    int result = 7;
    bool deleteFromInside = false;
    bool readStatusInside = false;
    // The -99 values show whether the calls made inside Run happened at all.
    int deleteResultInside = -99;
    int statusResultInside = -99;
    int statusInside = -99;
};

// Waits (bounded) until the thread's run status drops to 0 after Run returned.
bool WaitRunEnded(CThreadMac& thread)
{
    // A call result of 0 with status 0 means the handle still exists but Run has returned. After
    // DeleteThread the call itself returns -1.
    return lumora::test::WaitUntil(
        [&] {
            int status = -1;
            return thread.GetRunStatus(&status) == 0 && status == 0;
        },
        30s);
}

TEST(CThreadMac, ImmediateStartRunsWithTheParameter)
{
    Worker worker;
    int marker = 0;
    // The parameter pointer reaches Run unchanged.
    ASSERT_EQ(worker.CreateThread(0, &marker), 0);
    ASSERT_TRUE(worker.started.WaitOpen());
    EXPECT_EQ(worker.receivedParameter, &marker);
    worker.release.Open();
    EXPECT_EQ(worker.DeleteThread(), 0);
    EXPECT_EQ(worker.runs.load(), 1);
}

TEST(CThreadMac, GatedStartWaitsForResumeAndSecondResumeDoesNothing)
{
    Worker worker;
    ASSERT_EQ(worker.CreateThread(1, nullptr), 0);
    // A gated thread must not run by itself.
    EXPECT_FALSE(worker.started.WaitOpen(100ms));
    EXPECT_EQ(worker.runs.load(), 0);
    EXPECT_EQ(worker.Resume(), 0);
    ASSERT_TRUE(worker.started.WaitOpen());
    // A second Resume still returns 0, but runs stays 1, so it starts no second Run.
    EXPECT_EQ(worker.Resume(), 0);
    worker.release.Open();
    worker.DeleteThread();
    EXPECT_EQ(worker.runs.load(), 1);
}

TEST(CThreadMac, RunStatusAndExitCodeFollowTheThread)
{
    Worker worker;
    int untouched = -5;
    // With no thread, GetRunStatus returns -1 and leaves its output alone.
    EXPECT_EQ(worker.GetRunStatus(&untouched), -1);
    EXPECT_EQ(untouched, -5);
    // GetExitCode returns the code itself and never writes through its argument, which stays -5
    // throughout. It returns 0 until Run has ended.
    EXPECT_EQ(worker.GetExitCode(&untouched), 0);

    worker.result = 42;
    ASSERT_EQ(worker.CreateThread(0, nullptr), 0);
    ASSERT_TRUE(worker.started.WaitOpen());
    int status = -1;
    EXPECT_EQ(worker.GetRunStatus(&status), 0);
    // Status is 1 while Run runs, 0 once it has returned, and -1 after DeleteThread. A second
    // DeleteThread still returns 0.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(worker.GetExitCode(&untouched), 0);

    worker.release.Open();
    ASSERT_TRUE(WaitRunEnded(worker));
    // Run has returned; the handle stays until DeleteThread.
    EXPECT_EQ(worker.GetRunStatus(&status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(worker.GetExitCode(&untouched), 42);
    EXPECT_EQ(untouched, -5);

    EXPECT_EQ(worker.DeleteThread(), 0);
    EXPECT_EQ(worker.GetRunStatus(&status), -1);
    EXPECT_EQ(worker.DeleteThread(), 0);
}

TEST(CThreadMac, DeleteThreadFromInsideRunKeepsTheHandle)
{
    Worker worker;
    // DeleteThread called from the thread's own Run returns 0 without joining itself or dropping
    // the handle. GetRunStatus inside Run reads 1.
    worker.deleteFromInside = true;
    worker.readStatusInside = true;
    ASSERT_EQ(worker.CreateThread(0, nullptr), 0);
    ASSERT_TRUE(worker.started.WaitOpen());
    worker.release.Open();
    ASSERT_TRUE(WaitRunEnded(worker));
    EXPECT_EQ(worker.deleteResultInside, 0);
    EXPECT_EQ(worker.statusResultInside, 0);
    EXPECT_EQ(worker.statusInside, 1);
    int status = -1;
    EXPECT_EQ(worker.GetRunStatus(&status), 0) << "the handle was dropped from inside Run";
    EXPECT_EQ(worker.DeleteThread(), 0);
    EXPECT_EQ(worker.GetRunStatus(&status), -1);
}

TEST(CThreadMac, ThreadCanBeCreatedAgainAfterItEnded)
{
    Worker worker;
    for (int round = 0; round < 3; ++round) {
        // Release is already open, so each Run returns at once. round % 2 alternates immediate and
        // gated starts, Resume on an immediate thread does no harm, and CreateThread succeeds
        // after Run ends without a DeleteThread in between.
        worker.release.Open();
        ASSERT_EQ(worker.CreateThread(round % 2, nullptr), 0);
        worker.Resume();
        ASSERT_TRUE(WaitRunEnded(worker));
    }
    worker.DeleteThread();
    EXPECT_EQ(worker.runs.load(), 3);
}

TEST(CThreadMac, UnsupportedOperations)
{
    Worker worker;
    // Susspend reports -1, and ExitThread returns 0 even with no thread created.
    EXPECT_EQ(worker.Susspend(), -1);
    EXPECT_EQ(worker.ExitThread(static_cast<unsigned int>(-1)), 0);
}

TEST(CThreadMac, PriorityRangeAndLevels)
{
    struct Case {
        int priority;
        int result;
        int precedence;
    };
    // Valid levels are -3 to 3. Out-of-range values return -1 and map to precedence 31, the same
    // as level 0. The steps are 5 from 16 to 41, then 6 up to 47.
    const Case cases[] = {{-4, -1, 31}, {-3, 0, 16}, {-2, 0, 21}, {-1, 0, 26}, {0, 0, 31},
                          {1, 0, 36},   {2, 0, 41},  {3, 0, 47},  {4, -1, 31}, {INT_MIN, -1, 31}};
    Worker worker;
    worker.release.Open();
    // The thread is gated and release is already open, so priorities are set before Run starts,
    // and after Resume Run returns at once.
    ASSERT_EQ(worker.CreateThread(1, nullptr), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.priority);
        EXPECT_EQ(worker.SetPriority(c.priority), c.result);
        EXPECT_EQ(CThreadMac::PrecedenceForPriority(c.priority), c.precedence);
    }
    worker.Resume();
    worker.DeleteThread();
    // Higher levels never map to a higher niceness; 0 is the default.
    EXPECT_EQ(CThreadMac::NicenessForPriority(0), 0);
    // Niceness strictly falls as the level rises, so a higher level is never a less urgent one.
    for (int p = -3; p < 3; ++p)
        EXPECT_GT(CThreadMac::NicenessForPriority(p), CThreadMac::NicenessForPriority(p + 1)) << p;
}

class NicenessProbe : public CThreadMac {
public:
    ~NicenessProbe() override
    {
        Resume();
        DeleteThread();
    }
    int Run(void*) override
    {
        errno = 0;
        // The niceness of the calling thread is read through its kernel thread id, so it reflects
        // what was applied to this thread rather than to the process.
        niceness = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
        return 0;
    }
    std::atomic<int> niceness{INT_MIN};
};

TEST(CThreadMac, LowerPriorityReachesTheThread)
{
    const int processNiceness = getpriority(PRIO_PROCESS, 0);
    const int wanted = CThreadMac::NicenessForPriority(-3);
    // Dropping below the process's own niceness usually needs privilege, so the test skips in that
    // case.
    if (processNiceness > wanted)
        GTEST_SKIP() << "process already runs at niceness " << processNiceness;
    NicenessProbe probe;
    ASSERT_EQ(probe.CreateThread(1, nullptr), 0);
    // The priority is set while the thread is still gated, so Run takes its reading after it
    // applies.
    ASSERT_EQ(probe.SetPriority(-3), 0);
    probe.Resume();
    probe.DeleteThread();
    EXPECT_EQ(probe.niceness.load(), wanted);
}

TEST(CThreadMac, DestroyingANeverResumedGatedThreadNeitherHangsNorRuns)
{
    std::atomic<int> runs{0};
    class Counting : public CThreadMac {
    public:
        explicit Counting(std::atomic<int>& runs) : m_runs(runs) {}
        int Run(void*) override
        {
            m_runs.fetch_add(1);
            return 0;
        }
        std::atomic<int>& m_runs;
    };
    {
        auto* thread = new Counting(runs);
        // Deleting a gated thread that was never resumed must return, and Run must never be
        // entered.
        ASSERT_EQ(thread->CreateThread(1, nullptr), 0);
        delete thread;
    }
    EXPECT_EQ(runs.load(), 0);
}

// The pattern of the engine's worker classes: a kill flag, polled by Run,
// set and joined by the class's own destructor.
class KillableWorker : public CThreadMac {
public:
    ~KillableWorker() override
    {
        // Setting kill before the join makes the loop exit within about 1 ms. Without it, the join
        // waits out a loop bounded at 100,000 sleeps.
        kill = true;
        DeleteThread();
    }
    int Run(void*) override
    {
        running = true;
        for (int i = 0; i < 100000 && !kill; ++i)
            std::this_thread::sleep_for(1ms);
        running = false;
        return 0;
    }
    std::atomic<bool> kill{false};
    std::atomic<bool> running{false};
};

TEST(CThreadMac, DerivedDestructorStopsAndJoinsItsThread)
{
    auto worker = std::make_unique<KillableWorker>();
    ASSERT_EQ(worker->CreateThread(0, nullptr), 0);
    // Waiting until Run is actually looping means reset() stops a live thread, not one that has
    // not started yet.
    ASSERT_TRUE(lumora::test::WaitUntil([&] { return worker->running.load(); }, 30s));
    worker.reset();
}

} // namespace
