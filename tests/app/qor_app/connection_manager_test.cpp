// The connection manager over the engine use case, the real gateway and
// driver and the fake engine library, with scripted dialogs, a recording
// tray and drawing-data reception, the real history list and analytics over
// a recording gateway, on a manual timer factory and clock.
#include <deque>
#include <map>
#include <set>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AppLocalizations.h"
#include "Platform/Network/FakeNetworkWorld.h"
#include "app/qor_app/Model/UseCase/GoogleAnalyticsUseCase.h"
#include "app/qor_app/UI/State/ConnectionCodeLimitState.h"
#include "app/qor_app/UI/State/ManagedConnectionInfoListState.h"
#include "app/qor_app/UI/ViewModel/ConnectionManager.h"
#include "app/qor_app/UI/ViewModel/ConnectionMethods.h"
#include "fake_engine/FakeEngineClient.h"
#include "support/AppTestEnvironment.h"
#include "support/DrawingDataFakes.h"
#include "support/Fakes.h"

namespace {

using namespace lumora::app;
using lumora::test::LogCapture;
using lumora::test::ProcessEventsUntil;
using lumora::test::Wait;
using std::chrono::milliseconds;

// Stands in for the other-application check: `check` always answers false and every call is
// recorded by name in order, so a test can read the last one, which the quitting test expects to
// be "remove".
class NobodyElse : public CheckOtherAppRunningMacIF {
public:
    std::vector<std::string> calls;
    Task<bool> check() override
    {
        calls.push_back("check");
        co_return false;
    }
    Task<void> set() override
    {
        calls.push_back("set");
        co_return;
    }
    Task<void> remove() override
    {
        calls.push_back("remove");
        co_return;
    }
};

// Stands in for the restriction-dialog preference: the "do not show" flag always reads as true,
// and a saved value is discarded.
class NoQuestion : public ConnectionRestrictionDialogUsecaseIF {
public:
    Task<bool> getNotShowConnectionRestrictionDialogFlag() override { co_return true; }
    Task<void> saveNotShowConnectionRestrictionDialogFlag(bool) override { co_return; }
};

// SSID history that contains no SSID; added SSIDs are discarded.
class EmptySSIDHistory : public SSIDHistoryGatewayIF {
public:
    Task<bool> checkContainsSSID(std::string) override { co_return false; }
    Task<void> addSSID(std::string) override { co_return; }
};

// Dialogs that stay open until the test answers them (the int and bool
// dialogs); notices close at once. Every call is recorded as text.
class ScriptedDialogs : public DialogService {
public:
    // Text of every dialog call in the order made; tests compare it whole with ElementsAre, by
    // prefix or by substring.
    std::vector<std::string> calls;
    // Int dialogs still waiting for an answer, oldest first; `answer` completes the front one.
    std::deque<Completion<int>> openIntDialogs;
    // What the restriction dialog returns; it stays false unless a test sets it, as the
    // malformed-events test does before accepting the restriction.
    bool restrictionAnswer = false;

    // Records the call, queues a completion and suspends until `answer` completes that completion
    // with a value.
    Task<int> waitFor(std::string call)
    {
        calls.push_back(std::move(call));
        Completion<int> answer;
        openIntDialogs.push_back(answer);
        const int result = co_await answer;
        co_return result;
    }
    // ASSERT_FALSE in a void function returns at once when no dialog is open, so nothing is
    // completed; otherwise dialogs are answered in the order they were opened.
    void answer(int value)
    {
        ASSERT_FALSE(openIntDialogs.empty());
        auto dialog = openIntDialogs.front();
        openIntDialogs.pop_front();
        dialog.complete(value);
    }
    // The text names the PjInfo's id, so "passPhrase(4)" is the dialog for projector 4.
    Task<int> showPassPhraseDialog(QWidget*, PjInfoPtr pjInfo) override
    {
        return waitFor("passPhrase(" + std::to_string(pjInfo->id) + ")");
    }
    Task<int> showKeyWordDialog(QWidget*, PjInfoPtr pjInfo) override
    {
        return waitFor("keyword(" + std::to_string(pjInfo->id) + ")");
    }
    // Only the list's size is recorded, e.g. "list(2)", not which projectors it holds.
    Task<int> showSameConnectionCodeListDialog(QWidget*, std::vector<PjInfoPtr> list) override
    {
        return waitFor("list(" + std::to_string(list.size()) + ")");
    }
    Task<bool> showConnectionRestrictionDialog(QWidget*, Logger) override
    {
        calls.push_back("restriction");
        co_return bool(restrictionAnswer);
    }
    // Recorded as "oneButton(<type>, <text>)"; ", positive" is appended whenever isPositive holds
    // any value, true or false, because the optional is tested for presence only.
    Task<bool> showNotificationDialogOneButton(QWidget*, DialogType type, std::string text,
                                               std::optional<bool> isPositive) override
    {
        calls.push_back("oneButton(" + TextOf(type) + ", " + text + (isPositive ? ", positive" : "") + ")");
        co_return true;
    }
    // Only the question is recorded; the two button texts are dropped.
    Task<bool> showNotificationDialogTwoButton(QWidget*, std::string question, std::string, std::string) override
    {
        calls.push_back("twoButton(" + question + ")");
        co_return true;
    }
    Task<void> showInternalErrorNotificationDialog(QWidget*, ErrorCode code) override
    {
        calls.push_back("internalError(" + TextOf(code) + ")");
        co_return;
    }
    Task<void> showSatisfactionDialog(QWidget*, Logger) override
    {
        calls.push_back("satisfaction");
        co_return;
    }
};

// Analytics gateway that keeps every event name in order and, per name, only the parameters of the
// most recent event, since each send overwrites the map entry.
class RecordingGateway : public GoogleAnalyticsGatewayInterface {
public:
    std::vector<std::string> events;
    std::map<std::string, AnalyticsParameters> lastParametersOf;
    Task<void> start() override { co_return; }
    void sendLogEvent(const std::string& name, const AnalyticsParameters& parameters) override
    {
        events.push_back(name);
        lastParametersOf[name] = parameters;
    }
    // The value of `key` in the last event called `name`; empty when there is none.
    std::string lastValue(const std::string& name, const std::string& key) const
    {
        const auto event = lastParametersOf.find(name);
        if (event == lastParametersOf.end())
            return {};
        // Scans the parameter list in order and returns the first value whose parameter name
        // equals `key`.
        for (const auto& [parameter, value] : event->second)
            if (parameter == key)
                return value;
        return {};
    }
    void setAnalyticsCollectionEnabled(bool) override {}
    void sendScreenView(const std::string&) override {}
    Task<void> close() override { co_return; }
};

// App-initialize use case whose checks all answer false, whose survey parameter answers true and
// whose saves do nothing.
class NoAppInitialize : public AppInitializeUseCaseIF {
public:
    Task<bool> checkPrivacyStatement() override { co_return false; }
    Task<bool> checkUsageSurveyAnswered() override { co_return false; }
    Task<bool> checkSaveFolderPath() override { co_return false; }
    Task<bool> getUsageSurveyParam() override { co_return true; }
    Task<void> savePrivacyStatementVer() override { co_return; }
    Task<void> saveUsageSurverAnsweredVer() override { co_return; }
    Task<void> saveUsageSurveyAnsweredParam(bool) override { co_return; }
    Task<void> saveIsResident(bool) override { co_return; }
    Task<void> saveSaveFolderPath(std::string) override { co_return; }
    Task<void> saveCurrentAppVersion(std::string) override { co_return; }
};

// System tray that counts requests to bring the app window forward; the code-failure test expects
// one per failure.
class RecordingTray : public lumora::test::FakeSystemTrayManager {
public:
    int opened = 0;
    Task<void> openAppWindow() override
    {
        ++opened;
        co_return;
    }
};

// Drawing-data reception that records each call with its argument and keeps the registered
// callbacks, so a test can call them as if data were arriving.
class RecordingReception : public GetQdf2UseCaseIF {
public:
    std::vector<std::string> calls;
    GetQdf2Callbacks callbacks;
    Task<void> init(std::string address) override
    {
        calls.push_back("init(" + address + ")");
        co_return;
    }
    void registerCallbacks(GetQdf2Callbacks registered) override
    {
        calls.push_back("registerCallbacks");
        callbacks = std::move(registered);
    }
    Task<void> startPolling() override
    {
        calls.push_back("startPolling");
        co_return;
    }
    void endPolling() override { calls.push_back("endPolling"); }
    Task<void> waitUntilEnd(bool isTimedOut) override
    {
        calls.push_back(std::string("waitUntilEnd(") + (isTimedOut ? "true" : "false") + ")");
        co_return;
    }
    Task<bool> setFolderPath(std::string) override { co_return true; }
};

// Analytics whose exchanges may still be running when a test ends: kept for
// the whole program, so a late continuation finds them alive.
struct AnalyticsRig {
    std::shared_ptr<RecordingGateway> gateway = std::make_shared<RecordingGateway>();
    std::shared_ptr<lumora::test::MemoryPersistence> persistence = std::make_shared<lumora::test::MemoryPersistence>();
    // The use case is built from the rig's own gateway and persistence, with fixed platform info.
    GoogleAnalyticsUseCase useCase{gateway, persistence,
                                   []() { return AnalyticsPlatformInfo{"12", "en_US", "Box", "Acme"}; }};
    std::shared_ptr<GoogleAnalyticsManager> manager;
    AnalyticsRig()
    {
        GoogleAnalyticsManager::Dependencies dependencies;
        dependencies.appInitializeUseCase = std::make_shared<NoAppInitialize>();
        // The manager gets the use case's address, not a copy, so the rig must never move; it is
        // therefore held through a unique_ptr.
        dependencies.googleAnalyticsUseCase = &useCase;
        dependencies.surveyPersistence = persistence;
        dependencies.platformInfo = []() { return AnalyticsPlatformInfo{"12", "en_US", "Box", "Acme"}; };
        dependencies.pjInfoTimeout = milliseconds(200);
        manager = std::make_shared<GoogleAnalyticsManager>(dependencies);
    }
};

// English texts, loaded once and kept for the whole program; expected dialog strings are built
// from them, so the tests follow changes to the wording.
const qor_app::AppLocalizations* English()
{
    static const auto texts = qor_app::lookupAppLocalizations(qor_app::AppLocale(QStringLiteral("en")));
    return texts.get();
}

// Builds a projector from its id: id 12 gives name "PJ-12" and a uniqInfo ending in 2, the last
// digit of 12; `manual` sets the manual-mode flag and clears the easy-mode flag, so exactly one of
// the two is set.
PjInfo Projector(int id, bool manual = true, const std::string& address = "127.77.0.31")
{
    PjInfo pjInfo;
    pjInfo.id = id;
    pjInfo.name = "PJ-" + std::to_string(id);
    pjInfo.ipAddress = address;
    pjInfo.uniqInfo = "00-1a-ff-10-02-0" + std::to_string(id % 10);
    pjInfo.isFindManualMode = manual;
    pjInfo.isFindEasyMode = !manual;
    return pjInfo;
}

// Wraps a status and its arguments into the event that the manager's view callback takes.
ConnectionViewEvent Event(ConnectionViewStatus status, std::vector<ConnectionViewArgument> arguments = {})
{
    return ConnectionViewEvent{status, std::move(arguments)};
}

// Builds a ConnectionManager over the fake engine, with scripted dialogs, a recording tray,
// reception and analytics, a fake network with a Wi-Fi device, and a manual clock that moves only
// when a test advances it.
class ConnectionManagerTest : public lumora::test::FakeEngineTest {
protected:
    void SetUp() override
    {
        FakeEngineTest::SetUp();
        // Wi-Fi power is on by default, so a plain start shows no Wi-Fi notice; the Wi-Fi test
        // overrides this per case.
        engine().setWlanStatus(QU_WLAN_POWER_ON);
        // The computer's Wi-Fi device, never the machine's own radio.
        lumora::platform::InstallNetworkWorldForTesting(&network);
        setWifiDevice(true);
        // The history list is shared, so it is cleared here and again in TearDown to keep rows
        // from one test out of the next.
        ConnectionHistoryListManager::resetSharedForTesting();
        // Every timer the code under test makes now fires only through timers.advance, which is
        // what lets the tests check waits to the millisecond.
        InstallTimerFactoryForTesting(&timers);
        // History shown, which is why connectTo has to advance 1.2 s before the row appears.
        settings->option.isShowHistory = true;
        // Each test adds one rig and never frees it; the pointer kept stays valid while the vector
        // grows, because only the unique_ptr moves, not the rig.
        static std::vector<std::unique_ptr<AnalyticsRig>> kept;
        kept.push_back(std::make_unique<AnalyticsRig>());
        analytics = kept.back().get();
        // Analytics is initialized before the manager exists, so the manager receives a ready
        // analytics manager.
        Wait(analytics->manager->initialize());
        makeManager();
    }
    void TearDown() override
    {
        // The manager goes first: the factory handed it a reference to *useCase, so the use case
        // is released only after it.
        manager.reset();
        useCase.reset();
        ConnectionHistoryListManager::resetSharedForTesting();
        // Test hooks are removed in the reverse order of SetUp, before the engine fixture tears
        // down.
        InstallTimerFactoryForTesting(nullptr);
        lumora::platform::InstallNetworkWorldForTesting(nullptr);
        FakeEngineTest::TearDown();
    }

    // Replaces the manager; the use case is built only when the manager calls the factory, which
    // also replaces `useCase`. With `failingUseCase`, the factory throws instead, and the
    // library-not-found test relies on that message.
    void makeManager(bool failingUseCase = false)
    {
        ConnectionManagerDependencies dependencies;
        dependencies.useCase = [this, failingUseCase](std::function<void()> disconnect) -> QuorvUtilsUseCase& {
            if (failingUseCase)
                throw std::runtime_error("engine library not found");
            QuorvUtilsUseCaseCollaborators collaborators;
            collaborators.ssidHistoryFactory = []() -> Task<std::shared_ptr<SSIDHistoryGatewayIF>> {
                std::shared_ptr<SSIDHistoryGatewayIF> made = std::make_shared<EmptySSIDHistory>();
                co_return made;
            };
            collaborators.connectionRestrictionDialogUsecase = std::make_shared<NoQuestion>();
            // `exclusive` is read when the factory runs, not when the lambda is made, so a test
            // that swaps `exclusive` before makeManager and start gets its replacement.
            collaborators.checkOtherAppRunningMac = exclusive;
            collaborators.appOptions = std::make_shared<lumora::test::SettingsOptions>(settings);
            useCase = std::make_unique<QuorvUtilsUseCase>(std::move(disconnect), collaborators);
            return *useCase;
        };
        dependencies.dialogs = dialogs;
        dependencies.tray = tray;
        dependencies.analytics = analytics->manager;
        dependencies.getQdf2 = reception;
        dependencies.settings = settings;
        // Counts quit requests instead of quitting; tests expect 0, or 1 for failures that close
        // the app.
        dependencies.quitApplication = [this]() { ++quits; };
        // The manager's clock is the manual timers' clock, so the waits it computes from `now`
        // match what timers.advance moves.
        dependencies.now = [this]() { return timers.now(); };
        manager = std::make_unique<ConnectionManager>(&window, states, Logger("ConnectionManager"), dependencies);
    }

    void setWifiDevice(bool present)
    {
        // Removes wlan0 first, so repeated calls never add a second device; with `present` false
        // the world has no Wi-Fi device at all.
        network.RemoveInterface("wlan0");
        if (!present)
            return;
        lumora::platform::FakeInterface wifi;
        wifi.name = "wlan0";
        wifi.wifi = true;
        wifi.ethernet = false;
        // The device exists but is not active.
        wifi.active = false;
        network.AddInterface(wifi);
    }

    // Starts the manager and the engine as the application body does.
    void start()
    {
        // The manager is set up before the engine is initialized, the same order the
        // failing-factory test uses when it calls the two separately.
        Wait(manager->connectionManagerInitialize());
        Wait(manager->initialize());
    }

    // Handles one event and runs what it started.
    void deliver(ConnectionViewEvent event)
    {
        // The callback is awaited, then posted work is drained, so the state read next already
        // reflects everything the event set off.
        Wait(manager->callbackManageConnectionView(std::move(event)));
        lumora::test::DrainEvents();
    }

    ConnectionState state() { return states.notifier(connectionStateProvider).state(); }
    ConnectionStandbyState standby() { return states.notifier(connectionStandbyStateProvider).state(); }
    std::vector<ManagedConnectionInfo> rows() { return states.notifier(connectionHistoryListProvider).state(); }
    // Looks rows up by their index field, not their position, so a row can still be found after
    // the list is reordered.
    std::optional<ManagedConnectionInfo> row(int index)
    {
        for (const auto& entry : rows())
            if (entry.index == index)
                return entry;
        return std::nullopt;
    }
    // Counts engine calls of that name since the engine was last reset.
    size_t count(const std::string& name)
    {
        size_t found = 0;
        for (const auto& call : engine().callNames())
            found += call == name;
        return found;
    }
    // A dialog matches if `text` appears anywhere in its recorded call.
    bool dialogShown(const std::string& text)
    {
        for (const auto& call : dialogs->calls)
            if (call.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Connects to `pjInfo` from the connected event and lets the history
    // add its row (the list is shown first: 1.2 s).
    void connectTo(const PjInfo& pjInfo)
    {
        // The task is kept, not awaited, because the connection waits on the manual timers: drain,
        // advance the 1.2 s the history waits, then await. Tests that check later waits start from
        // this 1.2 s, e.g. 4000 - 1200 = 2800 ms before a disconnect.
        auto task = manager->callbackManageConnectionView(Event(ConnectionViewStatus::connected, {pjInfo}));
        lumora::test::DrainEvents();
        timers.advance(milliseconds(1200));
        Wait(std::move(task));
        lumora::test::DrainEvents();
    }

    lumora::test::AppTestEnvironment env;
    lumora::platform::FakeNetworkWorld network;
    ManualTimerFactory timers;
    QWidget window;
    ProviderContainer states;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    std::shared_ptr<RecordingTray> tray = std::make_shared<RecordingTray>();
    std::shared_ptr<RecordingReception> reception = std::make_shared<RecordingReception>();
    std::shared_ptr<lumora::test::FakeSettingViewManager> settings =
        std::make_shared<lumora::test::FakeSettingViewManager>();
    std::shared_ptr<NobodyElse> exclusive = std::make_shared<NobodyElse>();
    AnalyticsRig* analytics = nullptr;
    std::unique_ptr<QuorvUtilsUseCase> useCase;
    std::unique_ptr<ConnectionManager> manager;
    int quits = 0;
};

TEST_F(ConnectionManagerTest, InitializeResultsLeadToTheirDialogsAndCloseOnFailures)
{
    // One row per Initialize result: the dialog expected first, as a prefix, and whether the app
    // is asked to quit.
    struct Row {
        int id;
        std::string dialog; // empty: none
        bool closes;
    };
    const std::vector<Row> table{
        {3, "oneButton(DialogType.warning, You need to restart", false},
        {2, "oneButton(DialogType.warning, You need to restart", false},
        {1, "", false},
        {0, "", false},
        {-1, "internalError(ErrorCode.QuorvUtilsInitializeInternalError)", true},
        {-2, "oneButton(DialogType.error, ", true},
        {-5, "internalError(ErrorCode.QuorvUtilsInitializeInternalError)", true},
        {-6, "internalError(ErrorCode.QuorvUtilsInitializeInternalError)", true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE("id " + std::to_string(row.id));
        dialogs->calls.clear();
        quits = 0;
        // Each row resets the engine and builds a new manager, so no row sees a result or use case
        // left by the one before it.
        engine().reset();
        engine().setWlanStatus(QU_WLAN_POWER_ON);
        makeManager();
        engine().setResult("Initialize", row.id);
        start();
        if (row.dialog.empty()) {
            // The message after << is evaluated only when the expectation fails, and then calls is
            // not empty, so front() has an element.
            EXPECT_TRUE(dialogs->calls.empty()) << dialogs->calls.front();
        } else {
            ASSERT_FALSE(dialogs->calls.empty());
            // Only the first 24 characters are compared: for the warning rows that is
            // "oneButton(DialogType.war", for the internal-error rows "internalError(ErrorCode.",
            // so the row checks the dialog kind and type, not the full text.
            EXPECT_EQ(dialogs->calls.front().rfind(row.dialog.substr(0, 24), 0), 0u) << dialogs->calls.front();
        }
        EXPECT_EQ(quits, row.closes ? 1 : 0);
        // The engine is released after a row that initialized it, so the next row's Initialize
        // starts from an uninitialized engine.
        if (useCase->isInitialized())
            Wait(useCase->uninitialize());
    }
}

TEST_F(ConnectionManagerTest, AnotherApplicationHoldingTheKeyStopsTheStart)
{
    // The use case answers -3 itself when the exclusive key is held.
    class Held : public NobodyElse {
    public:
        // A key already held: the use case itself then answers -3, and the test expects the
        // matching error dialog and a quit.
        Task<bool> check() override { co_return true; }
    };
    // Set before makeManager; the factory reads `exclusive` when it runs during start.
    exclusive = std::make_shared<Held>();
    makeManager();
    start();
    const std::string expected = "oneButton(DialogType.error, " +
                                 English()
                                     ->lzdErrStrCannotStartDuetoStarting()
                                     .toStdString() +
                                 ")";
    EXPECT_THAT(dialogs->calls, ::testing::ElementsAre(expected));
    EXPECT_EQ(quits, 1);
}

TEST_F(ConnectionManagerTest, TheWifiNoticeShowsAtStartOnlyWhenTheWifiDeviceIsOff)
{
    // The engine reports a computer without Wi-Fi as power off.
    struct Case {
        const char* name;
        bool device;
        int status;
        bool notice;
    };
    // Device presence and engine power are set separately; only a present device with power off is
    // expected to bring the notice.
    const Case cases[] = {
        {"no Wi-Fi device", false, 0, false},
        {"Wi-Fi device switched off", true, 0, true},
        {"Wi-Fi device switched on", true, QU_WLAN_POWER_ON, false},
    };
    const std::string notice = "oneButton(DialogType.warning, Wi-Fi is off\n" +
                               English()->lzdMsgTurnOnWifi().toStdString() + ", positive)";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->calls.clear();
        engine().reset();
        engine().setWlanStatus(c.status);
        setWifiDevice(c.device);
        makeManager();
        start();
        if (c.notice) {
            EXPECT_THAT(dialogs->calls, ::testing::ElementsAre(notice));
        } else {
            EXPECT_THAT(dialogs->calls, ::testing::IsEmpty());
        }
        EXPECT_EQ(quits, 0);
        // Released between cases, so each case starts the engine afresh.
        if (useCase->isInitialized())
            Wait(useCase->uninitialize());
    }
}

TEST_F(ConnectionManagerTest, AUseCaseThatCannotBeMadeShowsLibraryNotFoundAndCloses)
{
    LogCapture log;
    makeManager(true);
    Wait(manager->connectionManagerInitialize());
    // The error dialog is deferred, so it is not there yet when connectionManagerInitialize
    // returns; it appears only once events are processed.
    EXPECT_TRUE(dialogs->calls.empty()) << "shown after the current frame";
    ASSERT_TRUE(ProcessEventsUntil([&] { return quits == 1; }));
    EXPECT_THAT(dialogs->calls, ::testing::ElementsAre("internalError(ErrorCode.libraryNotFound)"));
    EXPECT_TRUE(log.contains("QuorvUtilsUseCase Initialize Error: engine library not found"));
    // After the factory has failed, initialize makes no engine Initialize call.
    Wait(manager->initialize());
    EXPECT_EQ(count("Initialize"), 0u);
}

TEST_F(ConnectionManagerTest, ACodeRequestWhileConnectingCancelsParksAndStartsOnCanceled)
{
    start();
    // A four-digit code starts an automatic search.
    Wait(manager->startConnectionCodeSearch("1234"));
    EXPECT_TRUE(state().is<connection_state::Connecting>());
    ASSERT_EQ(count("StartAutoSearch"), 1u) << ::testing::PrintToString(engine().callNames());
    // A second code while connecting stops the running search and parks the new request instead of
    // starting it.
    Wait(manager->startConnectionCodeSearch("5678"));
    EXPECT_TRUE(state().is<connection_state::Canceling>());
    ASSERT_TRUE(standby().standbyRequest());
    EXPECT_EQ(standby().standbyRequest()->connectionInfo.toString(), "5678");
    EXPECT_EQ(count("StopSearch"), 1u);
    // The stopped search ends; the use case reports canceled, which starts the parked request.
    engine().searchEnd(0);
    ASSERT_TRUE(ProcessEventsUntil([&] { return count("StartAutoSearch") == 2; }, std::chrono::seconds(5)))
        << ::testing::PrintToString(engine().callNames());
    EXPECT_TRUE(standby().isIdle());
    EXPECT_TRUE(state().is<connection_state::Connecting>());
    // At least one StopSearch, since the parked request was started from the canceled report.
    EXPECT_GE(count("StopSearch"), 1u);
}

TEST_F(ConnectionManagerTest, ASecondParkedRequestDropsTheFirstAndPutsItsRowBack)
{
    start();
    connectTo(Projector(1));
    // A second address, so the history gets a second row instead of updating the first.
    connectTo(Projector(2, true, "127.77.0.32"));
    ASSERT_EQ(rows().size(), 2u);
    const ManagedConnectionInfo first = rows()[0];
    // Forces a state in which new requests are parked, not started.
    states.notifier(connectionStateProvider).disconnecting();
    Wait(manager->startHistoryConnectionSearch(first));
    // A parked history request already marks its row as connecting.
    EXPECT_EQ(row(first.index)->connectionState, ConnectionListState::connecting);
    ASSERT_TRUE(standby().standbyRequest());
    EXPECT_EQ(standby().standbyRequest()->method, ConnectionMethod::history);

    // The new request replaces the parked one, and the replaced request's row goes back to
    // disconnected.
    Wait(manager->startIPAddressConnectionSearch("127.77.0.40"));
    EXPECT_EQ(row(first.index)->connectionState, ConnectionListState::disconnected);
    ASSERT_TRUE(standby().standbyRequest());
    EXPECT_EQ(standby().standbyRequest()->method, ConnectionMethod::ipAddress);

    const size_t searches = count("StartAutoSearch");
    // The end of the old connection starts the parked request; only the address request remains,
    // so one manual search is made and no automatic one.
    deliver(Event(ConnectionViewStatus::disconnected));
    EXPECT_EQ(count("StartAutoSearch"), searches) << "the dropped history request does not start";
    EXPECT_EQ(count("StartManualSearch"), 1u) << "only the newest starts";
    EXPECT_TRUE(standby().isIdle());
    EXPECT_EQ(states.notifier(connectionMethodStateProvider).state(), ConnectionMethodState::ipAddress);
}

// Builds a history row whose list index and history index are the same; `manual` says whether it
// was connected by address.
ManagedConnectionInfo HistoryRow(int index, bool manual, const std::string& address)
{
    ManagedConnectionInfo item;
    item.index = index;
    item.connectionHistoryInfo.index = index;
    item.connectionHistoryInfo.pjName = "PJ-" + std::to_string(index);
    item.connectionHistoryInfo.ipAddress = address;
    item.connectionHistoryInfo.isConnectedManual = manual;
    return item;
}

TEST_F(ConnectionManagerTest, EachParkedRequestStartsByItsOwnMethod)
{
    start();
    struct Row {
        std::string name;
        std::function<Task<void>(ConnectionManager&)> request;
        std::string engineCall;
        ConnectionMethodState method;
        std::optional<int> historyIndex;
    };
    const std::vector<Row> table{
        {"code", [](ConnectionManager& m) { return m.startConnectionCodeSearch("123456"); }, "StartAutoSearch",
         ConnectionMethodState::connectionCode, std::nullopt},
        {"address", [](ConnectionManager& m) { return m.startIPAddressConnectionSearch("127.77.0.40"); },
         "StartManualSearch", ConnectionMethodState::ipAddress, std::nullopt},
        {"history row", [](ConnectionManager& m) { return m.startHistoryConnectionSearch(HistoryRow(7, true, "127.77.0.47")); },
         "StartManualSearch", ConnectionMethodState::connectionHistory, 7},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // Another method runs while the request comes.
        states.notifier(connectionMethodStateProvider).useConnectionCodeConnection();
        if (row.method == ConnectionMethodState::connectionCode)
            states.notifier(connectionMethodStateProvider).useIPAddressConnection();
        // Parks the request, as in the test above.
        states.notifier(connectionStateProvider).disconnecting();
        const size_t before = count(row.engineCall);
        Wait(row.request(*manager));
        ASSERT_TRUE(standby().standbyRequest());
        EXPECT_EQ(count(row.engineCall), before) << "parked while the other connection ends";

        deliver(Event(ConnectionViewStatus::disconnected));
        EXPECT_EQ(count(row.engineCall), before + 1);
        EXPECT_TRUE(standby().isIdle());
        EXPECT_TRUE(state().is<connection_state::Connecting>());
        EXPECT_EQ(states.notifier(connectionMethodStateProvider).state(), row.method);
        // Only the history row's attempt carries a history index; the others carry none.
        EXPECT_EQ(manager->attempt().currentHistoryIndex, row.historyIndex);
        // Cancels the started attempt, so the next row starts from idle.
        deliver(Event(ConnectionViewStatus::canceled));
    }
}

TEST_F(ConnectionManagerTest, ANewSearchStartsAFreshAttempt)
{
    start();
    PjInfo wireless = Projector(4);
    // A wireless path, so the attempt records isConnectedWireless.
    wireless.bNetworkPathWireless = true;
    connectTo(wireless);
    const ConnectionManager::Attempt left = manager->attempt();
    // The connection must have left a history index, a connect time and the wireless flag, or the
    // fresh-attempt check below would prove nothing.
    ASSERT_TRUE(left.currentHistoryIndex && left.connectedAt && left.isConnectedWireless)
        << "the connection did not leave its state behind";
    deliver(Event(ConnectionViewStatus::disconnected));
    Wait(manager->startIPAddressConnectionSearch("127.77.0.40"));
    ASSERT_TRUE(state().is<connection_state::Connecting>());
    // Whole records compare: a field added later is covered as well. The
    // attempt starts with its search and nothing else.
    ConnectionManager::Attempt byAddress;
    // A default attempt plus the current search: equality holds only if every other field is back
    // at its default.
    byAddress.search = manager->attempt().search;
    ASSERT_TRUE(byAddress.search);
    EXPECT_EQ(byAddress.search->method(), ConnectionMethod::ipAddress);
    EXPECT_TRUE(manager->attempt() == byAddress);

    // A history row's attempt starts with its search and its row.
    deliver(Event(ConnectionViewStatus::canceled));
    Wait(manager->startHistoryConnectionSearch(HistoryRow(7, true, "127.77.0.47")));
    ConnectionManager::Attempt byRow;
    byRow.search = manager->attempt().search;
    ASSERT_TRUE(byRow.search);
    EXPECT_EQ(byRow.search->method(), ConnectionMethod::history);
    // The history index is 7, the index of the row passed.
    byRow.currentHistoryIndex = 7;
    EXPECT_TRUE(manager->attempt() == byRow);
}

TEST_F(ConnectionManagerTest, ASearchThatCannotStartShowsItsErrorAndReportsItsNetwork)
{
    start();
    struct Row {
        std::string name;
        std::function<Task<void>(ConnectionManager&)> request;
        std::string engineCall;
        std::string dialog;
        ConnectionMethodState method;
        bool manual;
    };
    const std::vector<Row> table{
        {"six-digit code", [](ConnectionManager& m) { return m.startConnectionCodeSearch("123456"); },
         "StartAutoSearch", "internalError(ErrorCode.connectionCodeSearchError)", ConnectionMethodState::connectionCode,
         false},
        {"four-digit code", [](ConnectionManager& m) { return m.startConnectionCodeSearch("1234"); },
         "StartAutoSearch", "internalError(ErrorCode.connectionCodeSearchError)", ConnectionMethodState::connectionCode,
         true},
        {"address", [](ConnectionManager& m) { return m.startIPAddressConnectionSearch("127.77.0.40"); },
         "StartManualSearch", "internalError(ErrorCode.ipAddressConnectError)", ConnectionMethodState::ipAddress, true},
        {"history row by address",
         [](ConnectionManager& m) { return m.startHistoryConnectionSearch(HistoryRow(3, true, "127.77.0.43")); },
         "StartManualSearch", "internalError(ErrorCode.connectionCodeSearchError)",
         ConnectionMethodState::connectionHistory, true},
        {"history row in its access point",
         [](ConnectionManager& m) { return m.startHistoryConnectionSearch(HistoryRow(4, false, "127.77.0.44")); },
         "StartAutoSearch", "internalError(ErrorCode.connectionCodeSearchError)",
         ConnectionMethodState::connectionHistory, false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // Makes only this row's engine call fail with -1; it is reset to 0 at the end of the row,
        // so the next row starts cleanly.
        engine().setResult(row.engineCall, -1);
        dialogs->calls.clear();
        const size_t left = count("DisconnectWLAN");
        Wait(row.request(*manager));
        lumora::test::DrainEvents();
        EXPECT_GT(count(row.engineCall), 0u);
        EXPECT_THAT(dialogs->calls, ::testing::ElementsAre(row.dialog));
        EXPECT_EQ(states.notifier(connectionMethodStateProvider).state(), row.method);
        EXPECT_TRUE(state().is<connection_state::ConnectionError>());
        // The ConnectionFailed event's param4 must carry the network text for this row's manual
        // flag.
        EXPECT_EQ(analytics->gateway->lastValue("ConnectionFailed", "param4"),
                  GoogleAnalyticsManager::networkText(row.manual));
        EXPECT_EQ(count("DisconnectWLAN") - left, row.manual ? 0u : 1u) << "only a joined access point is left";
        engine().setResult(row.engineCall, 0);
    }
}

TEST_F(ConnectionManagerTest, DialogConnectsAreFiveSecondsApart)
{
    start();
    LogCapture log;
    auto pjInfo = std::make_shared<const PjInfo>(Projector(7));
    // The first connect starts at once and returns 0.
    EXPECT_EQ(Wait(manager->startConnect(pjInfo, std::string("key1"))), 0);
    ASSERT_EQ(count("StartConnect"), 1u);
    // 2000 ms later a second connect must wait 5000 - 2000 = 3000 ms, as the log line below
    // checks.
    timers.advance(milliseconds(2000));
    auto second = manager->startConnect(pjInfo, std::string("key2"));
    lumora::test::DrainEvents();
    EXPECT_EQ(count("StartConnect"), 1u) << "waits for the rest of the 5 s";
    EXPECT_TRUE(log.contains("Keyword Sleep time: 3000 ms"));
    // At 2999 ms of the 3000 the connect has still not been made; the last millisecond releases
    // it.
    timers.advance(milliseconds(2999));
    lumora::test::DrainEvents();
    EXPECT_EQ(count("StartConnect"), 1u);
    timers.advance(milliseconds(1));
    EXPECT_EQ(Wait(std::move(second)), 0);
    EXPECT_EQ(count("StartConnect"), 2u);
    // No log record may contain the second keyword's text.
    for (const auto& record : log.records())
        EXPECT_EQ(record.message.find("key2"), std::string::npos) << record.message;
}

TEST_F(ConnectionManagerTest, ADisconnectWithinFourSecondsOfConnectingWaitsForTheRest)
{
    start();
    LogCapture log;
    connectTo(Projector(3)); // 1.2 s pass while the row is added
    // The connection is 1200 ms old, so the disconnect waits 4000 - 1200 = 2800 ms before
    // StartDisconnect.
    auto disconnect = manager->disconnect();
    lumora::test::DrainEvents();
    EXPECT_EQ(count("StartDisconnect"), 0u);
    EXPECT_TRUE(log.contains("Disconnect Wait Time: 2800 ms"));
    timers.advance(milliseconds(2800));
    Wait(std::move(disconnect));
    EXPECT_EQ(count("StartDisconnect"), 1u);
    EXPECT_TRUE(state().is<connection_state::Disconnecting>());
    // The disconnect also ends drawing-data polling.
    EXPECT_THAT(reception->calls, ::testing::Contains("endPolling"));
}

TEST_F(ConnectionManagerTest, ThreeWrongKeywordsKeepTheDialogAndTheFourthEndsTheAttempt)
{
    start();
    connectTo(Projector(4));
    deliver(Event(ConnectionViewStatus::disconnected));
    // Again from the history row the connection left.
    Wait(manager->startHistoryConnectionSearch(rows()[0]));
    ASSERT_EQ(manager->attempt().currentHistoryIndex, rows()[0].index);
    // Kept unawaited: the keyword dialog stays open until dialogs->answer below.
    auto dialog = manager->callbackManageConnectionView(Event(ConnectionViewStatus::showKeywordInput, {Projector(4)}));
    lumora::test::DrainEvents();
    ASSERT_TRUE(manager->attempt().isKeywordDialogOpen);
    // Wrong keywords 1 to 3 each raise the count and show a keyword error, while the row stays
    // unfailed.
    for (int wrong = 1; wrong <= 3; ++wrong) {
        deliver(Event(ConnectionViewStatus::keywordError, {true}));
        EXPECT_TRUE(state().is<connection_state::KeywordError>()) << wrong;
        EXPECT_EQ(manager->attempt().keywordErrorCount, wrong);
        EXPECT_NE(rows()[0].connectionState, ConnectionListState::connectionFailed) << wrong;
    }
    // The fourth wrong keyword reaches the limit: connection error, limit text, failed row, even
    // though the dialog is still open.
    deliver(Event(ConnectionViewStatus::keywordError, {true}));
    const std::string limit = "The keyword";
    ASSERT_TRUE(state().is<connection_state::ConnectionError>());
    const std::string message = state().as<connection_state::ConnectionError>()->messeage;
    EXPECT_EQ(message, English()
                           ->lzdErrStrWrongKeywordLimit()
                           .toStdString());
    EXPECT_EQ(rows()[0].connectionState, ConnectionListState::connectionFailed);
    EXPECT_EQ(rows()[0].errrorMessage, message);
    EXPECT_TRUE(manager->attempt().isKeywordDialogOpen);
    // Closing the dialog clears its open flag and resets the wrong-keyword count to 0.
    dialogs->answer(-1);
    Wait(std::move(dialog));
    EXPECT_FALSE(manager->attempt().isKeywordDialogOpen);
    EXPECT_EQ(manager->attempt().keywordErrorCount, 0);
    // The projector was found by address, so no access point had been joined and none is left.
    EXPECT_EQ(count("DisconnectWLAN"), 0u) << "the projector was found by its address";

    // A wrong keyword after the dialog closed ends the attempt at once.
    deliver(Event(ConnectionViewStatus::keywordError, {true}));
    EXPECT_TRUE(state().is<connection_state::ConnectionError>());
}

TEST_F(ConnectionManagerTest, MalformedEventsBecomeInternalErrorsWithTheirCodes)
{
    start();
    struct Row {
        std::string name;
        QVariantList params;
        std::string dialog;
    };
    // Raw parameter lists, not built events: each malformed one is expected to give one internal
    // error with its own code and one quit.
    const std::vector<Row> table{
        {"empty", {}, "internalError(ErrorCode.callbackManageConnectionViewError)"},
        {"no status", {QVariant(5)}, "internalError(ErrorCode.callbackManageConnectionViewError)"},
        {"unknown argument", {QVariant::fromValue(ConnectionViewStatus::pjNotFound), QVariant(QString("x"))},
         "internalError(ErrorCode.callbackManageConnectionViewError)"},
        {"pass phrase without PjInfo", {QVariant::fromValue(ConnectionViewStatus::showPassPhraseInput), QVariant(true)},
         "internalError(ErrorCode.showPassPhraseDialogError)"},
        {"keyword without PjInfo", {QVariant::fromValue(ConnectionViewStatus::showKeywordInput)},
         "internalError(ErrorCode.showKeyWordDialogError)"},
        {"list with one PjInfo",
         {QVariant::fromValue(ConnectionViewStatus::showConnectionListDialog), QVariant::fromValue(Projector(1))},
         "internalError(ErrorCode.showConnectionListDialogError)"},
        {"internal error without code", {QVariant::fromValue(ConnectionViewStatus::internalError)},
         "internalError(ErrorCode.unknown)"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        dialogs->calls.clear();
        quits = 0;
        Wait(manager->callbackManageConnectionView(row.params));
        EXPECT_THAT(dialogs->calls, ::testing::ElementsAre(row.dialog));
        EXPECT_EQ(quits, 1);
    }
    // Restriction accepted, but no projector to connect to.
    dialogs->calls.clear();
    // The restriction is accepted, but the event carries no projector, so a restriction-dialog
    // error follows the question.
    dialogs->restrictionAnswer = true;
    deliver(Event(ConnectionViewStatus::showConnectionRestrictionDialog));
    EXPECT_THAT(dialogs->calls, ::testing::ElementsAre("restriction",
                                                       "internalError(ErrorCode.showConnectionRestrictionDialogError)"));
    // Connected without a projector: disconnected first, then the error.
    dialogs->calls.clear();
    // Connected without a projector: the disconnect waits the 4 s every connection lasts, then
    // runs, and the error is shown.
    auto connected = manager->callbackManageConnectionView(Event(ConnectionViewStatus::connected));
    lumora::test::DrainEvents();
    EXPECT_EQ(count("StartDisconnect"), 0u) << "a connection lasts 4 s before its disconnect";
    timers.advance(milliseconds(4000));
    Wait(std::move(connected));
    EXPECT_THAT(dialogs->calls, ::testing::ElementsAre("internalError(ErrorCode.connectedError)"));
    EXPECT_EQ(count("StartDisconnect"), 1u);
}

TEST_F(ConnectionManagerTest, RowStatesOfTheCommonTail)
{
    start();
    connectTo(Projector(5));
    deliver(Event(ConnectionViewStatus::disconnected));
    const int index = rows()[0].index;
    // A history attempt on the row the connection left, whose state each status below is checked
    // against.
    Wait(manager->startHistoryConnectionSearch(rows()[0]));
    const auto texts = English();
    struct Row {
        ConnectionViewStatus status;
        std::vector<ConnectionViewArgument> arguments;
        ConnectionListState expected;
        std::string message;
    };
    const std::vector<Row> table{
        {ConnectionViewStatus::connecting, {}, ConnectionListState::connecting, ""},
        {ConnectionViewStatus::canceled, {}, ConnectionListState::canceled, ""},
        {ConnectionViewStatus::connectionFailed, {true, ConnectFailedStatusGA::internal},
         ConnectionListState::connectionFailed, texts->lzdErrFailConnectPrj().toStdString()},
        {ConnectionViewStatus::rwdVersionError, {true}, ConnectionListState::connectionFailed,
         texts->lzdErrFailConnectPrj().toStdString()},
        {ConnectionViewStatus::pjNotFound, {true}, ConnectionListState::connectionFailed,
         texts->lzdErrStrNoProjectorWasFound().toStdString()},
        {ConnectionViewStatus::keywordError, {true}, ConnectionListState::connectionFailed,
         texts->lzdErrStrWrongKeywordLimit().toStdString()},
        {ConnectionViewStatus::alreadyConnected, {true}, ConnectionListState::connectionFailed,
         texts->lzdMsgUseByAnother().toStdString()},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(TextOf(row.status));
        ASSERT_EQ(manager->attempt().currentHistoryIndex, index);
        // Each row first puts the row back to connecting, so every status is seen changing a
        // connecting row.
        manager->callbackManageConnectionView(Event(ConnectionViewStatus::connecting));
        lumora::test::DrainEvents();
        // Failures carry their expected message; rwdVersionError shows the same text as
        // connectionFailed, and keywordError with the limit flag shows the limit text.
        deliver(Event(row.status, row.arguments));
        EXPECT_EQ(this->row(index)->connectionState, row.expected);
        EXPECT_EQ(this->row(index)->errrorMessage, row.message);
    }
    // Statuses outside the table leave the row as it is.
    deliver(Event(ConnectionViewStatus::connecting));
    // A code-search failure is not among the statuses that change a row, so the row stays
    // connecting.
    deliver(Event(ConnectionViewStatus::connectionCodeSearchFailed, {false}));
    EXPECT_EQ(row(index)->connectionState, ConnectionListState::connecting);
    // An attempt by code has no row until it connects: its failure leaves
    // the rows as they are.
    deliver(Event(ConnectionViewStatus::canceled));
    const std::vector<ManagedConnectionInfo> before = rows();
    dialogs->calls.clear();
    Wait(manager->startConnectionCodeSearch("1234"));
    // A code attempt has no row before it connects: pjNotFound sets the error state but changes no
    // row and shows no dialog.
    deliver(Event(ConnectionViewStatus::pjNotFound, {true}));
    EXPECT_TRUE(state().is<connection_state::ConnectionError>());
    EXPECT_EQ(rows(), before);
    EXPECT_THAT(dialogs->calls, ::testing::IsEmpty());
}

// What each way of connecting does apart from the shared sequence: the
// statuses that change its history row, whether a cancel marks that row, and
// the wait before the connected projector joins a history already shown.
TEST(ConnectionMethods, EachMethodsRowChangesCancelMarkAndHistoryAddDelay)
{
    using S = ConnectionViewStatus;
    // The statuses that change a history row; the code and address searches change none.
    const std::set<S> historyChanges{S::connecting,       S::connected,  S::canceled,    S::connectionFailed,
                                     S::rwdVersionError, S::pjNotFound, S::keywordError, S::alreadyConnected};
    struct Row {
        std::string name;
        std::shared_ptr<const ConnectionSearch> search;
        // With the keyword limit reached; below it a wrong keyword leaves the row.
        std::set<S> rowChanges;
        bool marksRowOnCancel;
        milliseconds historyAddDelay;
    };
    const std::vector<Row> table{
        {"code", std::make_shared<ConnectionCodeSearch>("123456"), {}, false, milliseconds(0)},
        {"address", std::make_shared<IPAddressSearch>("127.77.0.40"), {}, false, milliseconds(500)},
        {"history row", std::make_shared<HistorySearch>(HistoryRow(7, true, "127.77.0.47")), historyChanges, true,
         milliseconds(0)},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // Each status is made by casting an index from 0 up to the number of names, and checked
        // both with and without the keyword limit.
        for (size_t id = 0; id < EnumNames<S>::names.size(); ++id) {
            const auto status = static_cast<S>(id);
            SCOPED_TRACE(TextOf(status));
            // With the limit reached, a row changes for exactly the statuses in rowChanges.
            EXPECT_EQ(row.search->rowChangeFor(status, true, *English()).has_value(), row.rowChanges.count(status) == 1);
            // Below the limit the same set holds except keywordError, which then leaves the row.
            EXPECT_EQ(row.search->rowChangeFor(status, false, *English()).has_value(),
                      row.rowChanges.count(status) == 1 && status != S::keywordError);
        }
        EXPECT_EQ(row.search->marksRowOnCancel(), row.marksRowOnCancel);
        // Only the address search waits, 500 ms, before the history add.
        EXPECT_EQ(row.search->historyAddDelay(), row.historyAddDelay);
    }
}

// The manager asks the running attempt's search what to do at a cancel and
// before the history add.
TEST_F(ConnectionManagerTest, ACancelAndTheHistoryAddFollowTheAttemptsMethod)
{
    start();
    connectTo(Projector(6));
    deliver(Event(ConnectionViewStatus::disconnected));
    const ManagedConnectionInfo historyRow = rows()[0];
    struct Row {
        std::string name;
        std::function<Task<void>(ConnectionManager&)> request;
        // None: the history row stays as it was.
        std::optional<ConnectionListState> rowWhileCanceling;
        milliseconds historyAddDelay;
    };
    const std::vector<Row> table{
        {"code", [](ConnectionManager& m) { return m.startConnectionCodeSearch("123456"); }, std::nullopt,
         milliseconds(0)},
        {"address", [](ConnectionManager& m) { return m.startIPAddressConnectionSearch("127.77.0.40"); }, std::nullopt,
         milliseconds(500)},
        {"history row", [historyRow](ConnectionManager& m) { return m.startHistoryConnectionSearch(historyRow); },
         ConnectionListState::canceling, milliseconds(0)},
    };
    int projector = 10;
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        Wait(row.request(*manager));
        ASSERT_TRUE(state().is<connection_state::Connecting>());
        // The history row's state before the cancel, used when the method leaves it untouched.
        const ConnectionListState before = this->row(historyRow.index)->connectionState;
        {
            LogCapture log;
            manager->cancelConnect();
            // An attempt by code or address has no row while it connects.
            EXPECT_FALSE(log.contains("No history row")) << "a row-less attempt was asked to mark a row";
        }
        // Only the history method marks its row canceling; for code and address the row keeps its
        // state from before.
        EXPECT_EQ(this->row(historyRow.index)->connectionState, row.rowWhileCanceling.value_or(before));
        deliver(Event(ConnectionViewStatus::canceled));

        Wait(row.request(*manager));
        const size_t shown = rows().size();
        ++projector;
        auto connected = manager->callbackManageConnectionView(
            Event(ConnectionViewStatus::connected, {Projector(projector, true, "127.77.0." + std::to_string(projector))}));
        lumora::test::DrainEvents();
        // The address method waits 500 ms: no row after 499 ms, one after the last millisecond.
        if (row.historyAddDelay > milliseconds(0)) {
            EXPECT_EQ(rows().size(), shown) << "added before its wait";
            timers.advance(row.historyAddDelay - milliseconds(1));
            lumora::test::DrainEvents();
            EXPECT_EQ(rows().size(), shown) << "added before its wait";
            timers.advance(milliseconds(1));
        }
        Wait(std::move(connected));
        EXPECT_EQ(rows().size(), shown + 1);
        deliver(Event(ConnectionViewStatus::disconnected));
    }
}

TEST_F(ConnectionManagerTest, CodeSearchFailureNamesTheNextLockMinutes)
{
    start();
    // Pairs of failed attempts so far and expected lock minutes: 0 to 8 give 1, 9 to 18 give 5, 19
    // and more give 10, each boundary checked on both sides.
    const std::vector<std::pair<int, std::string>> table{{0, "1"}, {8, "1"}, {9, "5"}, {18, "5"}, {19, "10"}, {25, "10"}};
    auto& limit = states.notifier(connectionCodeLimitProvider);
    int attempts = 0;
    const auto texts = English();
    // `count` here is the table's attempt count and shadows the fixture's count method inside the
    // loop.
    for (const auto& [count, minutes] : table) {
        // Attempts only grow, so each row adds just the difference from the row before.
        while (attempts < count) {
            limit.incrementAttemptCount();
            ++attempts;
        }
        deliver(Event(ConnectionViewStatus::connectionCodeSearchFailed, {false}));
        ASSERT_TRUE(state().is<connection_state::ConnectionCodeError>());
        EXPECT_EQ(state().as<connection_state::ConnectionCodeError>()->message,
                  texts->lzdErrConnectionCode(QString::fromStdString(minutes)).toStdString())
            << count;
    }
    // Six failures, six times the window is brought forward.
    EXPECT_EQ(tray->opened, int(table.size())) << "a failure brings the window forward";
}

TEST_F(ConnectionManagerTest, DisconnectReasonsShowTheirNotices)
{
    start();
    const auto texts = English();
    // No reason shows no dialog; an internal error shows two texts joined by a newline; any other
    // reason gives an internal-error dialog.
    const std::vector<std::pair<DisconnectReason, std::string>> table{
        {DisconnectReason::none, ""},
        {DisconnectReason::networkError, "oneButton(DialogType.error, " + texts->lzdErrStrNetworkError().toStdString() + ")"},
        {DisconnectReason::pjPowerOff,
         "oneButton(DialogType.information, " + texts->lzdErrStrNsDisconnectedFromPrj().toStdString() + ")"},
        {DisconnectReason::internalError, "oneButton(DialogType.error, " + texts->lzdErrAppVersion1().toStdString() +
                                              "\n" + texts->lzdErrAppVersion2().toStdString() + ")"},
        {DisconnectReason::other, "internalError(ErrorCode.disconnectError)"},
    };
    for (const auto& [reason, expected] : table) {
        SCOPED_TRACE(TextOf(reason));
        dialogs->calls.clear();
        Wait(manager->callbackDisconnectReasonDialog(reason));
        if (expected.empty())
            EXPECT_TRUE(dialogs->calls.empty());
        else
            EXPECT_THAT(dialogs->calls, ::testing::ElementsAre(expected));
    }
}

TEST_F(ConnectionManagerTest, DrawingDataStartsAtTheProjectorsAddressAndItsCallbacksSetTheStates)
{
    start();
    connectTo(Projector(6, true, "127.77.0.36"));
    // Reception starts at the projector's address, and the callbacks are registered before polling
    // starts.
    EXPECT_THAT(reception->calls, ::testing::ElementsAre("init(127.77.0.36)", "registerCallbacks", "startPolling"));
    EXPECT_TRUE(state().is<connection_state::Connected>());

    auto& files = states.notifier(fileReceiveStateProvider);
    auto& folder = states.notifier(folderImageStateProvider);
    auto& callbacks = reception->callbacks;
    struct Row {
        std::string name;
        std::function<void()> call;
        FileReceiveState expected;
        std::optional<std::string> image;
    };
    // Each callback sets its file-receive state; some also set the folder image, and rows without
    // an image leave the folder image unchecked.
    const std::vector<Row> table{
        {"polling", callbacks.onPolling, FileReceiveState::polling, {}},
        {"receiving", callbacks.onReceiving, FileReceiveState::fileReceiving, {}},
        {"saving", callbacks.onSaving, FileReceiveState::fileSaving, {}},
        {"saved", callbacks.onSaved, FileReceiveState::fileSaveComplete, kSaveFileAvailableFolderImage},
        {"save failed", [&] { callbacks.onSaveFailed(SaveFileErrorCode::createFolderError); },
         FileReceiveState::fileSaveFailed, {}},
        {"storage full", callbacks.onStorageFull, FileReceiveState::storageFull, kFolderImage},
        {"converting", callbacks.onConverting, FileReceiveState::pptxConverting, {}},
        {"converted", callbacks.onConverted, FileReceiveState::pptxConvertcomplete, {}},
        {"convert failed", callbacks.onConvertFailed, FileReceiveState::pptxConvertFailed, {}},
        {"stop", callbacks.onPollingStop, FileReceiveState::pollingStop, {}},
        {"end", callbacks.onPollingEnd, FileReceiveState::pollingEnd, kFolderImage},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.call);
        row.call();
        lumora::test::DrainEvents();
        EXPECT_EQ(files.state(), row.expected);
        if (row.image) {
            EXPECT_EQ(folder.state(), *row.image);
        }
    }
    const auto texts = English();
    // A save failure and a full disk each show their text.
    EXPECT_TRUE(dialogShown(texts->lzdErrStrFailSaveReceivedata().toStdString() + "\n" +
                            texts->lzdErrStrSavefolderSetting().toStdString()));
    EXPECT_TRUE(dialogShown(texts->lzdCapDiskfull().toStdString()));

    // A projector found in its access-point network is reached at its own address there.
    deliver(Event(ConnectionViewStatus::disconnected));
    reception->calls.clear();
    // An easy-mode projector: reception is expected to start at a fixed address, not at the
    // projector's own ipAddress.
    connectTo(Projector(8, false, "127.77.0.38"));
    EXPECT_EQ(reception->calls.front(), "init(192.168.88.1)");
}

TEST_F(ConnectionManagerTest, TheDisconnectButtonIsEnabledFourSecondsAfterTheConnection)
{
    start();
    connectTo(Projector(9));
    auto& button = states.notifier(disconnectButtonStateProvider);
    EXPECT_FALSE(button.state().enable);
    // The 4 s count from when connectTo returned, after the 1.2 s history wait: still disabled at
    // 3999 ms, enabled at 4000 ms.
    timers.advance(milliseconds(3999)); // 4 s after the row was added
    EXPECT_FALSE(button.state().enable);
    timers.advance(milliseconds(1));
    EXPECT_TRUE(button.state().enable);
    EXPECT_EQ(manager->attempt().currentHistoryIndex, rows()[0].index);
}

TEST_F(ConnectionManagerTest, QuittingWhileConnectedDisconnectsWaitsAndReleasesTheEngine)
{
    start();
    LogCapture log;
    connectTo(Projector(10));
    // The connection is 4 s old, so the disconnect below does not wait first.
    timers.advance(milliseconds(4000));
    auto closing = manager->dispose();
    ASSERT_TRUE(ProcessEventsUntil([&] { return count("StartDisconnect") == 1; }));
    // The engine is not released while the connection is still closing.
    EXPECT_EQ(count("Uninitialize"), 0u) << "waits for the end of the connection";
    // The engine reports the end with result 0, which lets the release go ahead without the
    // time-out.
    engine().disconnected(0);
    Wait(std::move(closing));
    EXPECT_FALSE(manager->isTerminateTimedOut());
    EXPECT_THAT(reception->calls, ::testing::Contains("waitUntilEnd(false)"));
    // Both listeners are removed from the use case before release.
    EXPECT_FALSE(useCase->hasManageConnectionViewListener());
    EXPECT_FALSE(useCase->hasDisconnectReasonListener());
    EXPECT_EQ(count("Uninitialize"), 1u);
    // The exclusive key is removed last, after the rest of the release.
    EXPECT_EQ(exclusive->calls.back(), "remove") << "the exclusive key is deleted";
    EXPECT_TRUE(log.contains("uninitialize result: 0"));
    EXPECT_TRUE(state().is<connection_state::Disconnected>());
}

TEST_F(ConnectionManagerTest, QuittingEndsWithinThirtySecondsWhenTheEngineNeverReportsTheEnd)
{
    start();
    LogCapture log;
    connectTo(Projector(11));
    timers.advance(milliseconds(4000));
    auto closing = manager->dispose();
    ASSERT_TRUE(ProcessEventsUntil([&] { return count("StartDisconnect") == 1; }));
    // The wait for the end lasts 30 s: nothing at 29999 ms, release at 30000 ms with the time-out
    // flag set.
    timers.advance(milliseconds(29999));
    lumora::test::DrainEvents();
    EXPECT_EQ(count("Uninitialize"), 0u);
    timers.advance(milliseconds(1));
    Wait(std::move(closing));
    EXPECT_TRUE(manager->isTerminateTimedOut());
    EXPECT_THAT(reception->calls, ::testing::Contains("waitUntilEnd(true)"));
    EXPECT_EQ(count("Uninitialize"), 1u);
}

TEST_F(ConnectionManagerTest, QuittingEndsWithoutTheTimeOutWhenTheConnectionFailsWhileClosing)
{
    start();
    connectTo(Projector(12));
    timers.advance(milliseconds(4000));
    auto closing = manager->dispose();
    ASSERT_TRUE(ProcessEventsUntil([&] { return count("StartDisconnect") == 1; }));
    // The connection is lost while it closes (-406): the failure is reported
    // and no end of the connection follows it.
    engine().connectFailed(7, -406);
    // No engine time passes: only the failure can end the wait.
    ASSERT_TRUE(ProcessEventsUntil([&] { return count("Uninitialize") == 1; }));
    Wait(std::move(closing));
    EXPECT_FALSE(manager->isTerminateTimedOut());
}

TEST_F(ConnectionManagerTest, QuittingWhileConnectingCancelsAndReleases)
{
    start();
    Wait(manager->startConnectionCodeSearch("1234"));
    auto closing = manager->dispose();
    // Quitting during a search stops it and waits in canceling without releasing the engine.
    ASSERT_TRUE(ProcessEventsUntil([&] { return count("StopSearch") == 1; }));
    EXPECT_TRUE(state().is<connection_state::Canceling>());
    EXPECT_EQ(count("Uninitialize"), 0u);
    // The stopped search ending gives canceled, which lets the release go ahead without a
    // time-out.
    engine().searchEnd(0); // the stopped search ends: canceled
    Wait(std::move(closing));
    EXPECT_TRUE(state().is<connection_state::Canceled>());
    EXPECT_FALSE(manager->isTerminateTimedOut());
    EXPECT_EQ(count("Uninitialize"), 1u);
}

TEST_F(ConnectionManagerTest, AStatusAfterTheWindowIsGoneIsOnlyLogged)
{
    start();
    LogCapture log;
    // A window the test can delete while the manager still exists.
    auto* body = new QWidget;
    // The old manager is dropped before the new one is built.
    manager.reset();
    ConnectionManagerDependencies dependencies;
    // The factory returns the use case that start() already initialized.
    dependencies.useCase = [this](std::function<void()>) -> QuorvUtilsUseCase& { return *useCase; };
    dependencies.dialogs = dialogs;
    dependencies.tray = tray;
    dependencies.analytics = analytics->manager;
    dependencies.getQdf2 = reception;
    dependencies.settings = settings;
    dependencies.quitApplication = [this]() { ++quits; };
    dependencies.now = [this]() { return timers.now(); };
    manager = std::make_unique<ConnectionManager>(body, states, Logger("ConnectionManager"), dependencies);
    Wait(manager->connectionManagerInitialize());
    // The window is gone, so the manager is no longer mounted.
    delete body;
    EXPECT_FALSE(manager->isMounted());
    // A keyword request, a version error and a disconnect notice after the window is gone only
    // log: no dialog is shown and the keyword dialog flag stays false.
    deliver(Event(ConnectionViewStatus::showKeywordInput, {Projector(12)}));
    deliver(Event(ConnectionViewStatus::rwdVersionError, {true}));
    Wait(manager->callbackDisconnectReasonDialog(DisconnectReason::networkError));
    EXPECT_TRUE(dialogs->calls.empty());
    EXPECT_FALSE(manager->attempt().isKeywordDialogOpen);
    EXPECT_TRUE(log.contains("Keyword dialog not shown"));
}

} // namespace
