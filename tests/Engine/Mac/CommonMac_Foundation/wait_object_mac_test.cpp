/*
 * Tests a waitable event whose wait answers 1 when it is signalled or woken and 0 when its
 * millisecond time-out passes, and also tests a timespec deadline helper and a scoped mutex lock.
 * The fixture tests run the event on a manual engine clock, so a wait that times out returns at
 * once and moves that clock by the full time-out. The plain tests use real threads and the
 * monotonic clock. The event is normally used as Initialize, then Set, Reset or Wait, then
 * Release, and the tests also cover calls made outside that order.
 */
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <pthread.h>
#include <thread>
#include <vector>

#include "Engine/common/CStLock.h"
#include "Engine/Mac/CommonMac_Foundation/CWaitObjectMac.h"
#include "Platform/Clock/Clock.h"
#include "support/ScopedTestHook.h"
#include "support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;
using lumora::platform::InstallClockForTesting;
using lumora::platform::ManualClock;

// Engine time on a manual clock: timed waits end at once and move the time.
class ManualTime : public ::testing::Test {
protected:
    ManualClock clock;
    // Declared after `clock`, so it is destroyed first and the manual clock is uninstalled before
    // the object it points to goes away.
    lumora::test::ScopedTestHook<lumora::platform::Clock*> installed{InstallClockForTesting, &clock};
};

using CWaitObjectMacManual = ManualTime;

TEST_F(CWaitObjectMacManual, SetEventStaysSetUntilReset)
{
    CWaitObjectMac event;
    ASSERT_EQ(event.Initialize(nullptr), 0);
    // Nothing has been signalled yet, so the wait runs out its 100 ms time-out and answers 0.
    EXPECT_EQ(event.WaitForSignal(100), 0);
    EXPECT_EQ(event.SetSignal(), 0);
    EXPECT_EQ(event.WaitForSignal(100), 1);
    // Waiting does not consume the signal; only ResetSignal clears it.
    EXPECT_EQ(event.WaitForSignal(100), 1);
    EXPECT_EQ(event.ResetSignal(), 0);
    EXPECT_EQ(event.WaitForSignal(100), 0);
}

TEST_F(CWaitObjectMacManual, TimeOutAnswersZeroAndTakesItsEngineTime)
{
    CWaitObjectMac event;
    event.Initialize(nullptr);
    const uint64_t before = clock.NowMicroseconds();
    EXPECT_EQ(event.WaitForSignal(100), 0);
    // The time-out is in milliseconds: 100 ms moves the microsecond clock by exactly 100 * 1000 =
    // 100000.
    EXPECT_EQ(clock.NowMicroseconds() - before, 100000u);
}

TEST_F(CWaitObjectMacManual, ThresholdIsReachedByTheNthSignal)
{
    CWaitObjectMac event;
    event.Initialize(nullptr);
    // With a count of 3 the event sets only on the third SetSignal, and each earlier call still
    // answers 0.
    event.SetReferenceCount(3);
    EXPECT_EQ(event.SetSignal(), 0);
    EXPECT_EQ(event.SetSignal(), 0);
    EXPECT_EQ(event.WaitForSignal(10), 0);
    EXPECT_EQ(event.SetSignal(), 0);
    EXPECT_EQ(event.WaitForSignal(10), 1);
    // After a reset the threshold is 0 again: one signal sets the event.
    event.ResetSignal();
    EXPECT_EQ(event.WaitForSignal(10), 0);
    event.SetSignal();
    EXPECT_EQ(event.WaitForSignal(10), 1);
}

TEST_F(CWaitObjectMacManual, ThresholdReachedBySignalsFromManyThreads)
{
    constexpr int kThreads = 8;
    for (int round = 0; round < 20; ++round) {
        CWaitObjectMac event;
        event.Initialize(nullptr);
        event.SetReferenceCount(kThreads);
        // Holds every sender at the same point, so their SetSignal calls overlap as closely as
        // possible, which is where a lost or doubled count would show.
        std::atomic<bool> go{false};
        std::vector<std::thread> senders;
        // All but one signal at the same moment: the event must stay clear.
        for (int i = 0; i < kThreads - 1; ++i) {
            senders.emplace_back([&] {
                while (!go)
                    std::this_thread::yield();
                event.SetSignal();
            });
        }
        go = true;
        for (auto& sender : senders)
            sender.join();
        // Seven of the eight signals have arrived, one short of the count, so a wait must still
        // time out.
        ASSERT_EQ(event.WaitForSignal(10), 0) << "set before the last signal, round " << round;
        std::thread last([&] { event.SetSignal(); });
        last.join();
        ASSERT_EQ(event.WaitForSignal(10), 1) << "round " << round;
    }
}

TEST(CWaitObjectMac, NeverInitialisedOrReleasedEventNeverBlocks)
{
    CWaitObjectMac fresh;
    EXPECT_EQ(fresh.SetSignal(), 0);
    EXPECT_EQ(fresh.ResetSignal(), 0);
    // A 60 s time-out would stall the test if the uninitialised event blocked; instead it answers
    // 1 at once.
    EXPECT_EQ(fresh.WaitForSignal(60000), 1);
    fresh.Release();

    CWaitObjectMac released;
    released.Initialize(nullptr);
    released.Release();
    // After Release the event behaves as if uninitialised, and neither SetSignal nor ResetSignal
    // makes it block again.
    EXPECT_EQ(released.WaitForSignal(60000), 1);
    released.SetSignal();
    released.ResetSignal();
    EXPECT_EQ(released.WaitForSignal(60000), 1);
    released.Release();
    // Initialised again, it blocks again (here until its short time-out).
    released.Initialize(nullptr);
    EXPECT_EQ(released.WaitForSignal(1), 0);
}

// Repeats `poke` until the waiter has returned; the waiter's own time-out is
// far longer than this loop, so it can only have been woken.
template <class Poke>
int WakeWaiter(CWaitObjectMac& event, Poke poke)
{
    // -1 marks the waiter as still waiting; WaitForSignal never returns it, since it answers only
    // 0 or 1.
    std::atomic<int> result{-1};
    // 600000 ms is ten minutes, far past the 30 s poke loop, so a result of 1 here can only come
    // from a wake-up.
    std::thread waiter([&] { result = event.WaitForSignal(600000); });
    // Pokes until the waiter has woken.
    lumora::test::WaitUntil([&] { return result.load() != -1; }, 30s, [&] {
        // The loop cannot tell when the waiter has started blocking, so it pokes every millisecond
        // until a result appears.
        poke();
        std::this_thread::sleep_for(1ms);
    });
    waiter.join();
    return result.load();
}

TEST(CWaitObjectMac, ResetFromAnotherThreadEndsTheWaitWithOne)
{
    CWaitObjectMac event;
    event.Initialize(nullptr);
    // Clearing the event from another thread also wakes a blocked waiter, and the waiter then
    // answers 1 rather than 0.
    EXPECT_EQ(WakeWaiter(event, [&] { event.ResetSignal(); }), 1);
}

TEST(CWaitObjectMac, SetFromAnotherThreadEndsTheWaitWithOne)
{
    CWaitObjectMac event;
    event.Initialize(nullptr);
    EXPECT_EQ(WakeWaiter(event, [&] { event.SetSignal(); }), 1);
}

TEST(CWaitObjectMac, ReleaseWakesTheWaiter)
{
    CWaitObjectMac event;
    event.Initialize(nullptr);
    // A Release during a wait ends it with 1, the same answer a wait on a released event gives.
    EXPECT_EQ(WakeWaiter(event, [&] { event.Release(); }), 1);
}

// Without the fixture no manual clock is installed, so this wait really sleeps on the monotonic
// clock.
TEST(CWaitObjectMac, RealTimeOutOnTheMonotonicClock)
{
    CWaitObjectMac event;
    event.Initialize(nullptr);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(event.WaitForSignal(100), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
}

TEST(DeadlineAfter, AddsWithCarry)
{
    struct Case {
        timespec start;
        uint64_t micros;
        timespec expected;
    };
    // In the first case, 5 s + 500000000 ns plus 700000 µs (700000000 ns) gives 1200000000 ns,
    // which carries one second: 6 s + 200000000 ns.
    const Case cases[] = {
        {{5, 500000000}, 700000, {6, 200000000}}, // 0.5 s past a second + 700 ms
        {{5, 0}, 0, {5, 0}},
        {{0, 999999000}, 1, {1, 0}},              // carry to exactly a whole second
        {{0, 999999999}, 999999, {1, 999998999}},
        {{10, 1000}, 3600000000ull, {3610, 1000}},
        {{7, 123456789}, 2500000, {9, 623456789}},
    };
    // The fourth case carries with a sum short of two seconds: 999999999 ns + 999999000 ns =
    // 1999998999 ns, which gives 1 s + 999998999 ns.
    for (const Case& c : cases) {
        timespec got = lumora::platform::DeadlineAfter(c.start, c.micros);
        EXPECT_EQ(got.tv_sec, c.expected.tv_sec) << c.start.tv_sec << "." << c.start.tv_nsec << " + " << c.micros;
        EXPECT_EQ(got.tv_nsec, c.expected.tv_nsec) << c.start.tv_sec << "." << c.start.tv_nsec << " + " << c.micros;
        EXPECT_LT(got.tv_nsec, 1000000000L);
    }
}

// Defines the mutex that the lock tests share; the tests also use it directly as a pthread mutex
// through trylock and unlock.
LUMORA_SYNCRO_MUTEX(sSYNCRO_TEST_COUNTER);

TEST(CStLock, LockAndUnlockAreIdempotentAndScoped)
{
    {
        CStLock lock(&sSYNCRO_TEST_COUNTER, false);
        // A trylock that succeeds proves the mutex was free; it is released again at once, so the
        // lock under test starts unheld.
        EXPECT_EQ(pthread_mutex_trylock(&sSYNCRO_TEST_COUNTER), 0) << "constructed with false must not lock";
        pthread_mutex_unlock(&sSYNCRO_TEST_COUNTER);
        EXPECT_TRUE(lock.Lock());
        // Lock on a CStLock that already holds the mutex must return true without taking it a
        // second time.
        EXPECT_TRUE(lock.Lock()); // a second Lock must not deadlock
        EXPECT_NE(pthread_mutex_trylock(&sSYNCRO_TEST_COUNTER), 0);
        lock.Unlock();
        // A second Unlock on an unheld lock must be harmless; the trylock below then finds the
        // mutex free.
        lock.Unlock();
        EXPECT_EQ(pthread_mutex_trylock(&sSYNCRO_TEST_COUNTER), 0);
        pthread_mutex_unlock(&sSYNCRO_TEST_COUNTER);
        // Left held on purpose, so that the end of the scope tests whether the destructor releases
        // it.
        lock.Lock();
    }
    EXPECT_EQ(pthread_mutex_trylock(&sSYNCRO_TEST_COUNTER), 0) << "the destructor must unlock";
    pthread_mutex_unlock(&sSYNCRO_TEST_COUNTER);
}

TEST(CStLock, GuardsAnUnsynchronisedCounter)
{
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                CStLock lock(&sSYNCRO_TEST_COUNTER, true);
                // A read followed by a separate write: without the lock, overlapping increments
                // would be lost and the total would fall short.
                counter = counter + 1;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // 4 threads times 20000 increments gives 80000 only if every increment ran under the lock.
    EXPECT_EQ(counter, 80000);
}

} // namespace
