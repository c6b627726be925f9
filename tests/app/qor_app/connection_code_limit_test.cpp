// The connection-code lock-out on a manual clock: thresholds, restarts in and
// after a lock-out, unreadable stored times and a clock moved back.
#include <gtest/gtest.h>

#include "app/qor_app/Model/Gateway/PersistenceService.h"
#include "app/qor_app/UI/ViewModel/ConnectionCodeLimitManager.h"
#include "support/AppTestEnvironment.h"

namespace {

using namespace lumora::app;
using namespace std::chrono_literals;
using lumora::test::AppTestEnvironment;
using lumora::test::LogCapture;
using lumora::test::Wait;

// Fixed start time with milliseconds, so every text form shows ".123". Each stored lock-until
// below is measured from it; a one-minute lock from here is "2025-03-04 10:16:30.123".
QDateTime Start() { return QDateTime(QDate(2025, 3, 4), QTime(10, 15, 30, 123)); }

// Replaces the wall clock and the timer factory with manual ones, so time moves only when a test
// moves it. The store outlives restart(), while the container, ref and manager are rebuilt.
struct LockOutFixture : ::testing::Test {
    AppTestEnvironment environment;
    FixedWallClock clock{Start()};
    ManualTimerFactory timers;
    std::shared_ptr<PersistenceServiceIF> store = PersistenceServiceFactory::createPersistenceService(Logger("test"));
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<ProviderRef> ref;
    std::unique_ptr<ConnectionCodeLimitManager> manager;
    std::vector<std::string> events;

    LockOutFixture()
    {
        // Both are installed before restart() builds the first manager.
        InstallWallClockForTesting(&clock);
        InstallTimerFactoryForTesting(&timers);
        restart();
    }
    ~LockOutFixture() override
    {
        // Members are destroyed only after this body runs, so the manager is dropped here, before
        // the clock and timers it may use are uninstalled.
        manager.reset();
        InstallTimerFactoryForTesting(nullptr);
        InstallWallClockForTesting(nullptr);
    }
    // A new process: new states and a new manager over the same store.
    void restart()
    {
        // The manager is built over *ref and ref over *container, so both go before the container
        // they point into is replaced.
        manager.reset();
        ref.reset();
        container = std::make_unique<ProviderContainer>();
        ref = std::make_unique<ProviderRef>(*container);
        // The callbacks log "onLock(m)" with the lock minutes and "onUnlock" into events, the
        // record every test compares.
        manager = std::make_unique<ConnectionCodeLimitManager>(
            *ref, [this](int m) { events.push_back("onLock(" + std::to_string(m) + ")"); },
            [this]() { events.push_back("onUnlock"); });
    }
    // The clock and the timers move together, so a timer that fires sees the wall clock at its own
    // time; clock.advance alone models time passing while the application is closed.
    void advance(std::chrono::milliseconds by)
    {
        clock.advance(by);
        timers.advance(by);
    }
    // Each failure is awaited before the next one, so counts are stored in order.
    void fail(int times)
    {
        for (int i = 0; i < times; ++i)
            Wait(manager->countConnectionCodeError());
    }
    // These read and write the persisted keys directly, to inspect or seed what an earlier process
    // left.
    std::string storedLockUntil() { return Wait(store->loadStrDataLocal("ConnectionCodeErrorLockUntil")); }
    int64_t storedCount() { return Wait(store->loadIntDataLocal("ConnectionCodeAttemptCount")); }
    void storeState(int count, const std::string& lockUntil)
    {
        Wait(store->saveIntDataLocal("ConnectionCodeAttemptCount", count));
        Wait(store->saveStrDataLocal("ConnectionCodeErrorLockUntil", lockUntil));
    }
};

// The text form always has three millisecond digits. Parsing accepts a space or 'T', drops digits
// past milliseconds and allows missing seconds, but rejects a bad month, a zone suffix or free
// text.
TEST(LockOutValues, TextFormsParsingAndThresholds)
{
    EXPECT_EQ(LockUntilText(Start()), "2025-03-04 10:15:30.123");
    EXPECT_EQ(LockUntilText(QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5))), "2025-01-02 03:04:05.000");
    const std::vector<std::pair<std::string, std::optional<QDateTime>>> table{
        {"2025-03-04 10:15:30.123", Start()},
        {"2025-03-04 10:15:30.123456", Start()},
        {"2025-03-04T10:15:30.123", Start()},
        {"2025-03-04 10:15", QDateTime(QDate(2025, 3, 4), QTime(10, 15))},
        {"2025-13-04 10:15:30.123", std::nullopt},
        {"2025-03-04 10:15:30.123Z", std::nullopt},
        {"not a time", std::nullopt},
    };
    for (const auto& [text, expected] : table)
        EXPECT_EQ(ParseLockUntil(text), expected) << text;

    ConnectionCodeLimitState a{10, Start()};
    EXPECT_EQ(a.toString(), "ConnectionCodeLimitState(attemptCount: 10, lockUntil: 2025-03-04 10:15:30.123)");
    EXPECT_EQ(ConnectionCodeLimitState{}.toString(), "ConnectionCodeLimitState(attemptCount: 0, lockUntil: null)");
    EXPECT_EQ(a, (ConnectionCodeLimitState{10, Start()}));
    EXPECT_EQ(a.hashCode(), (ConnectionCodeLimitState{10, Start()}).hashCode());
    EXPECT_NE(a, (ConnectionCodeLimitState{10, std::nullopt}));
    EXPECT_NE(a, (ConnectionCodeLimitState{11, Start()}));

    // A count of 10 locks 1 minute and 20 locks 5; 30, 40, 50 and 1000 lock 10. Counts between
    // them, such as 11, 19 or 35, give no lock.
    const std::vector<std::pair<int, std::optional<int>>> thresholds{
        {0, {}}, {9, {}}, {10, 1}, {11, {}}, {15, {}}, {19, {}}, {20, 5}, {21, {}}, {29, {}},
        {30, 10}, {35, {}}, {40, 10}, {50, 10}, {1000, 10}};
    for (auto [count, minutes] : thresholds)
        EXPECT_EQ(ConnectionCodeLimitManager::LockMinutes(count), minutes) << count;
}

// Nine failures stay below the first threshold, so no callback runs; reset zeroes the count in
// memory and in the store.
TEST_F(LockOutFixture, FreshStoreNineFailuresAndAConnection)
{
    Wait(manager->initCheck());
    EXPECT_EQ(manager->attemptCount(), 0);
    fail(9);
    EXPECT_EQ(storedCount(), 9);
    Wait(manager->resetConnectionCodeError());
    EXPECT_EQ(manager->attemptCount(), 0);
    EXPECT_EQ(storedCount(), 0);
    EXPECT_TRUE(events.empty());
}

// The tenth failure at 10:15:30.123 locks one minute and stores 10:16:30.123; the timer fires
// exactly at 60 s and clears the stored time.
TEST_F(LockOutFixture, ThresholdsLockAndUnlock)
{
    Wait(manager->initCheck());
    fail(10);
    EXPECT_EQ(events, std::vector<std::string>{"onLock(1)"});
    EXPECT_EQ(storedLockUntil(), "2025-03-04 10:16:30.123");
    EXPECT_EQ(ref->read(connectionCodeLimitProvider), (ConnectionCodeLimitState{10, Start().addSecs(60)}));
    advance(59'999ms);
    EXPECT_EQ(events.size(), 1u);
    advance(1ms);
    EXPECT_EQ(events, (std::vector<std::string>{"onLock(1)", "onUnlock"}));
    EXPECT_EQ(storedLockUntil(), "");

    events.clear();
    fail(5); // the fifteenth
    EXPECT_TRUE(events.empty());
    fail(5); // the twentieth
    EXPECT_EQ(events, std::vector<std::string>{"onLock(5)"});
    advance(5min);
    fail(10); // the thirtieth
    fail(10); // the fortieth, while the thirtieth's lock-out still runs: re-armed
    EXPECT_EQ(events, (std::vector<std::string>{"onLock(5)", "onUnlock", "onLock(10)", "onLock(10)"}));
    // Only one onUnlock follows both forty-count locks, and no timer is left pending.
    advance(10min);
    EXPECT_EQ(events.back(), "onUnlock");
    EXPECT_EQ(timers.pendingCount(), 0u);
    // Unlocking does not reset the attempt count.
    EXPECT_EQ(storedCount(), 40);
}

// The twentieth failure at 10:15:30.123 locks until 10:20:30.123. After two minutes away, the
// restart still reports the full 5 minutes but arms only the remaining 3:00, so 2:59.999 passes
// quietly.
TEST_F(LockOutFixture, RestartTwoMinutesIntoAFiveMinuteLock)
{
    storeState(19, "");
    Wait(manager->initCheck());
    fail(1);
    EXPECT_EQ(events, std::vector<std::string>{"onLock(5)"});
    clock.advance(2min); // the application was closed meanwhile
    restart();
    events.clear();
    Wait(manager->initCheck());
    EXPECT_EQ(events, std::vector<std::string>{"onLock(5)"});
    advance(2min + 59'999ms);
    EXPECT_EQ(events.size(), 1u);
    advance(1ms);
    EXPECT_EQ(events, (std::vector<std::string>{"onLock(5)", "onUnlock"}));
    EXPECT_EQ(storedLockUntil(), "");
}

// 10:00:00 is before the 10:15:30.123 start, so the lock is over: no callback, the stored time is
// cleared and the count is kept.
TEST_F(LockOutFixture, StartAfterTheLockOutClearsTheStoredTime)
{
    storeState(10, "2025-03-04 10:00:00.000");
    Wait(manager->initCheck());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(storedLockUntil(), "");
    EXPECT_EQ(manager->attemptCount(), 10);
}

// Count 13 is no threshold, so a future stored time is left as it is and no timer is armed.
TEST_F(LockOutFixture, NonThresholdCountLeavesAStoredTime)
{
    storeState(13, "2025-03-04 10:20:00.000");
    Wait(manager->initCheck());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(storedLockUntil(), "2025-03-04 10:20:00.000");
    EXPECT_EQ(timers.pendingCount(), 0u);
}

// The unreadable time is logged and read as none, so count 10 raises no lock without a time.
TEST_F(LockOutFixture, UnparsableTimeCountsAsNone)
{
    LogCapture logs;
    storeState(10, "next tuesday");
    Wait(manager->initCheck());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(ref->read(connectionCodeLimitProvider), (ConnectionCodeLimitState{10, std::nullopt}));
    EXPECT_TRUE(logs.contains("next tuesday"));
    EXPECT_TRUE(logs.contains("loadState: 10, null"));
}

// Three hours exceeds the one-minute lock for count 10, so the lock runs only one minute from now.
TEST_F(LockOutFixture, ClockMovedBackIsClampedToTheLockLength)
{
    storeState(10, "2025-03-04 13:15:30.123"); // three hours ahead of now
    Wait(manager->initCheck());
    EXPECT_EQ(events, std::vector<std::string>{"onLock(1)"});
    advance(1min);
    EXPECT_EQ(events, (std::vector<std::string>{"onLock(1)", "onUnlock"}));
    EXPECT_EQ(storedLockUntil(), "");
}

// 10:16:00.000 is 29.877 s after the start. The eleventh failure drops the time in memory only,
// reset leaves the timer armed, and 30 s later it fires.
TEST_F(LockOutFixture, IncrementDropsTheTimeInMemoryOnlyAndResetKeepsTheTimer)
{
    storeState(10, "2025-03-04 10:16:00.000");
    Wait(manager->initCheck());
    EXPECT_EQ(events, std::vector<std::string>{"onLock(1)"});
    fail(1);
    EXPECT_EQ(ref->read(connectionCodeLimitProvider), (ConnectionCodeLimitState{11, std::nullopt}));
    EXPECT_EQ(storedLockUntil(), "2025-03-04 10:16:00.000");
    Wait(manager->resetConnectionCodeError());
    EXPECT_EQ(timers.pendingCount(), 1u); // the running lock-out is not cancelled
    advance(30s);
    EXPECT_EQ(events.back(), "onUnlock");
}

} // namespace
