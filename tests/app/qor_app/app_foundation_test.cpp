// The framework every part of the application stands on: text forms, the
// logger, the service locator, observable state, tasks and time, channels.
#include <QThread>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/qor_app/Entity/AppEntities.h"
#include "app/qor_app/UI/ViewModel/ViewModelInterfaces.h"
#include "app/qor_app/Utility/AppTime.h"
#include "app/qor_app/Utility/Async.h"
#include "app/qor_app/Utility/MethodChannel.h"
#include "app/qor_app/Utility/ServiceLocator.h"
#include "app/qor_app/Utility/TextForm.h"
#include "support/AppTestEnvironment.h"

namespace {

using namespace lumora::app;
using lumora::test::AppTestEnvironment;
using lumora::test::LogCapture;

// Records print as name: value pairs with enums as Type.member; an unknown enum name gives an
// empty result, an invalid QVariant prints as null, and copyWith keeps a field given nullopt and
// replaces a field given a value.
TEST(TextForm, RecordsEnumsAndNestedValues)
{
    AppOption option{true, false, BandwidthControl::mbps2, true, false};
    EXPECT_EQ(option.toString(), "AppOption(isUsageSurvey: true, isConnectAndProjection: false, "
                                 "projectionBand: BandwidthControl.mbps2, isResidentApp: true, isShowHistory: false)");
    EXPECT_EQ(TextOf(ConnectionMethod::ipAddress), "ConnectionMethod.ipAddress");
    EXPECT_EQ(EnumFromName<ConnectionListState>("pjNotFound"), ConnectionListState::pjNotFound);
    EXPECT_FALSE(EnumFromName<ConnectionListState>("nothing"));
    EXPECT_EQ(static_cast<int>(ErrorCode::ipAddressConnectError), 6);
    EXPECT_EQ(EnumMemberName(ErrorCode::ipAddressConnectError), "ipAddressConnectError");
    QVariantMap map{{"a", QVariantList{1, "x", true}}, {"b", QVariant()}};
    EXPECT_EQ(TextOf(QVariant(map)), "{a: [1, x, true], b: null}");
    EXPECT_EQ(TextOf(std::vector<int>{1, 2}), "[1, 2]");
    EXPECT_EQ(TextOf(std::optional<int>()), "null");
    EXPECT_EQ(CaseText("T", "c"), "T.c()");

    WizardsState wizards;
    EXPECT_EQ(wizards.copyWith(std::nullopt, false), (WizardsState{true, false, true, true}));
    EXPECT_NE(wizards.copyWith(false), wizards);
}

// Logging is off by default, so even an error never reaches the sink; at warn, info is dropped
// while warn and error arrive with tag and message.
TEST(Logger, WritesNothingByDefaultAndCapturesWhenAsked)
{
    EXPECT_EQ(CurrentLogLevel(), LogLevel::off);
    std::vector<LogRecord> seen;
    SetLogSink([&](const LogRecord& record) { seen.push_back(record); });
    Logger("Quiet").e("not written");
    EXPECT_TRUE(seen.empty());
    SetLogLevel(LogLevel::warn);
    Logger logger("Tag");
    logger.i("below the level");
    logger.w("warned");
    logger.e("failed");
    // Level and sink are restored before the checks, so a failing ASSERT cannot leave the sink
    // pointing at the local vector.
    SetLogLevel(LogLevel::off);
    SetLogSink(nullptr);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].level, LogLevel::warn);
    EXPECT_EQ(seen[1].tag, "Tag");
    EXPECT_EQ(seen[1].message, "failed");
}

// Two answers tell which registration the locator currently returns.
struct Service {
    virtual ~Service() = default;
    virtual int answer() const { return 1; }
};
struct OtherService : Service {
    int answer() const override { return 2; }
};

TEST(ServiceLocator, KeyedByTypeReplaceableAndClearable)
{
    auto& locator = ServiceLocator::instance();
    // The locator is one shared instance, so it is reset before and after the test.
    locator.reset();
    EXPECT_FALSE(locator.isRegistered<Service>());
    EXPECT_THROW(locator.get<Service>(), std::out_of_range);
    locator.registerSingleton<Service>(std::make_shared<Service>());
    EXPECT_EQ(locator.get<Service>()->answer(), 1);
    // Registering under the same type replaces the earlier service; lookups are keyed by the
    // template type, not the object's dynamic type.
    locator.registerSingleton<Service>(std::make_shared<OtherService>());
    EXPECT_EQ(locator.get<Service>()->answer(), 2);
    EXPECT_FALSE(locator.isRegistered<OtherService>()) << "registered under the interface only";
    // The analytics facade falls back to the no-op one until one is registered.
    EXPECT_NE(dynamic_cast<NoOpAnalyticsManager*>(&AnalyticsManager()), nullptr);
    locator.reset();
    EXPECT_FALSE(locator.isRegistered<Service>());
}

class Counter : public StateNotifier<int> {
public:
    Counter() : StateNotifier(0) {}
    void increment() { setState(state() + 1); }
};

// Registered and looked up by this name, which container.exists checks.
const NotifierProvider<Counter> counterProvider{"counterProvider", [] { return std::make_unique<Counter>(); }};

// The provider's notifier is created on the first watch; the rebuild callback and the listener
// both run before increment returns, and the listener receives previous and next state.
TEST(StateNotifier, ProvidersCreateOnFirstUseAndNotifySynchronously)
{
    ProviderContainer container;
    EXPECT_FALSE(container.exists("counterProvider"));
    int rebuilds = 0;
    std::vector<std::pair<int, int>> changes;
    {
        ProviderRef ref(container, [&] { ++rebuilds; });
        EXPECT_EQ(ref.watch(counterProvider), 0);
        EXPECT_EQ(ref.watch(counterProvider), 0) << "watching twice subscribes once";
        ref.listen(counterProvider, [&](const int& previous, const int& next) { changes.emplace_back(previous, next); });
        EXPECT_TRUE(container.exists("counterProvider"));
        ref.notifier(counterProvider).increment();
        // Told before the setter returned.
        EXPECT_EQ(rebuilds, 1);
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0], std::make_pair(0, 1));
        EXPECT_EQ(ref.read(counterProvider), 1);
    }
    // The reference is gone: its subscriptions ended, the notifier stays.
    container.notifier(counterProvider).increment();
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(container.notifier(counterProvider).state(), 2);
    EXPECT_EQ(container.notifier(counterProvider).listenerCount(), 0u);
}

TEST(StateNotifier, ListenerMayUnsubscribeItselfWhileTold)
{
    Counter counter;
    int calls = 0;
    Subscription subscription;
    // subscription is declared first so the listener can capture it by reference and cancel it
    // while being told; the second increment then reaches no listener.
    subscription = counter.addListener([&](const int&, const int&) {
        ++calls;
        subscription.cancel();
    });
    counter.increment();
    counter.increment();
    EXPECT_EQ(calls, 1);
}

// Logs its progress after each delay: 0 at the start, 4 after four seconds, 34 after thirty more.
Task<void> WaitSequence(TimerFactory& timers, std::vector<int>& log)
{
    log.push_back(0);
    co_await timers.delay(std::chrono::seconds(4));
    log.push_back(4);
    co_await timers.delay(std::chrono::seconds(30));
    log.push_back(34);
}

// 3999 ms leaves the four-second delay pending, one more millisecond fires it, and a minute covers
// the remaining thirty seconds.
TEST(Time, ManualTimersFireOnlyWhenAdvancedAndInOrder)
{
    ManualTimerFactory timers;
    std::vector<int> log;
    auto task = WaitSequence(timers, log);
    EXPECT_EQ(log, std::vector<int>{0});
    timers.advance(std::chrono::milliseconds(3999));
    EXPECT_EQ(log, std::vector<int>{0});
    timers.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(log, (std::vector<int>{0, 4}));
    timers.advance(std::chrono::minutes(1));
    EXPECT_TRUE(task.isReady());
    EXPECT_EQ(log, (std::vector<int>{0, 4, 34}));

    std::vector<std::string> fired;
    auto late = timers.singleShot(std::chrono::seconds(5), [&] { fired.push_back("5s"); });
    auto early = timers.singleShot(std::chrono::seconds(1), [&] {
        fired.push_back("1s");
        // Scheduled while advancing, due within the span: fires in this advance.
        timers.singleShot(std::chrono::seconds(1), [&] { fired.push_back("2s"); });
    });
    auto cancelled = timers.singleShot(std::chrono::seconds(3), [&] { fired.push_back("never"); });
    cancelled->cancel();
    // The cancelled timer no longer counts, leaving the 1 s and 5 s timers.
    EXPECT_EQ(timers.pendingCount(), 2u);
    timers.advance(std::chrono::seconds(10));
    EXPECT_EQ(fired, (std::vector<std::string>{"1s", "2s", "5s"}));
    EXPECT_FALSE(late->isActive());
}

TEST(Time, InstalledClocksAreTheApplicationsClocks)
{
    FixedWallClock wall(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 30)));
    InstallWallClockForTesting(&wall);
    // Starting 30 seconds before midnight, 45 seconds later lands on the first day of the
    // following month.
    wall.advance(std::chrono::seconds(45));
    EXPECT_EQ(AppWallClock().now().date(), QDate(2024, 3, 1));
    InstallWallClockForTesting(nullptr);
    ManualTimerFactory timers;
    InstallTimerFactoryForTesting(&timers);
    EXPECT_EQ(&AppTimerFactory(), &timers);
    InstallTimerFactoryForTesting(nullptr);
    EXPECT_NE(&AppTimerFactory(), &timers);
}

// With no manual factory installed, AppTimerFactory gives real timers, and the task still
// completes with 7 after its delay.
TEST(Time, QtTimersResumeOnTheEventLoop)
{
    auto waited = []() -> Task<int> {
        co_await AppTimerFactory().delay(std::chrono::milliseconds(1));
        co_return 7;
    };
    EXPECT_EQ(lumora::test::Wait(waited()), 7);
}

// RunOnWorker runs the lambda on another thread and resumes the coroutine on the UI thread; an
// exception thrown by the worker reaches the awaiting caller.
TEST(Async, WorkerResultsResumeOnTheUiThread)
{
    QThread* uiThread = QThread::currentThread();
    auto task = [uiThread]() -> Task<bool> {
        QThread* worker = co_await RunOnWorker([] { return QThread::currentThread(); });
        bool resumedOnUi = QThread::currentThread() == uiThread;
        co_return worker != uiThread && resumedOnUi;
    };
    EXPECT_TRUE(lumora::test::Wait(task()));
    auto failing = []() -> Task<int> { co_return co_await RunOnWorker([]() -> int { throw std::runtime_error("boom"); }); };
    EXPECT_THROW(lumora::test::Wait(failing()), std::runtime_error);
}

TEST(Async, FireAndForgetLogsWhatItsTaskThrows)
{
    LogCapture capture;
    Completion<int> gate;
    bool finished = false;
    FireAndForget(
        [](Completion<int> gate, bool& finished) -> Task<void> {
            int value = co_await gate;
            finished = true;
            if (value < 0)
                throw std::runtime_error("negative");
        }(gate, finished),
        Logger("Test"), "background step");
    EXPECT_FALSE(finished);
    // Completing the gate resumes the task inside complete, so finished is true at once and the
    // thrown text is logged after the label.
    gate.complete(-1);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(capture.contains("background step: negative"));
}

// The guard follows the QObject's lifetime: alive while it exists, false both by alive() and as a
// bool after its deletion.
TEST(Async, ContextGuardEndsWithTheWidget)
{
    auto* context = new QObject;
    ContextGuard guard(context);
    EXPECT_TRUE(guard.alive());
    delete context;
    EXPECT_FALSE(guard);
}

class ScriptedHost : public MethodChannelHost {
public:
    // Records each call as channel/method; echo returns the value argument, fail returns an error,
    // and any other method returns nullopt, which the channel turns into MissingPluginException.
    std::optional<ChannelReply> handle(const QString& channel, const QString& method, const QVariantMap& arguments) override
    {
        calls.push_back((channel + "/" + method).toStdString());
        if (method == "echo")
            return ChannelReply(arguments.value("value"));
        if (method == "fail")
            return ChannelReply(ChannelError{"E1", "it failed"});
        return std::nullopt;
    }
    std::vector<std::string> calls;
};

TEST(MethodChannel, ValuesErrorsAndMissingImplementations)
{
    AppTestEnvironment environment;
    MethodChannel channel("test/channel");
    EXPECT_THROW(lumora::test::Wait(channel.invoke("echo")), MissingPluginException) << "no host";
    auto host = std::make_shared<ScriptedHost>();
    InstallMethodChannelHost(host);
    EXPECT_EQ(lumora::test::Wait(channel.invoke("echo", {{"value", 5}})).toInt(), 5);
    try {
        lumora::test::Wait(channel.invoke("fail"));
        FAIL() << "an error reply must throw";
    } catch (const PlatformException& error) {
        EXPECT_EQ(error.code(), "E1");
        EXPECT_EQ(error.message(), "it failed");
        EXPECT_STREQ(error.what(), "PlatformException(E1, it failed, null, null)");
    }
    EXPECT_THROW(lumora::test::Wait(channel.invoke("unknown")), MissingPluginException);
    // Three calls: echo, fail and unknown; the first invoke ran before any host was installed and
    // is not counted.
    EXPECT_EQ(host->calls.size(), 3u);
}

} // namespace
