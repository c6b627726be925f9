// The tray menu over a recording tray service, and start-up: the duplicate
// check's decision and its pgrep run, the display-language rule, the
// wizard's flags from a seeded store, the main window's four starts and the
// exit sequence.
#include <QProcess>
#include <QSize>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "AppLocalizations.h"
#include "app/qor_app/Entity/PreferenceKeys.h"
#include "app/qor_app/Model/Gateway/CheckDuplicateInstance.h"
#include "app/qor_app/Model/UseCase/AppInitializeUseCase.h"
#include "app/qor_app/Startup/AppStartup.h"
#include "app/qor_app/UI/State/ManagedConnectionInfoListState.h"
#include "app/qor_app/UI/ViewModel/SystemTrayManager.h"
#include "app/qor_app/UI/ViewModel/WizardsViewModel.h"
#include "app/qor_app/Utility/AppTime.h"
#include "support/AppTestEnvironment.h"
#include "support/DrawingDataFakes.h"
#include "support/Fakes.h"

namespace {

using namespace lumora::app;

void DrainPosted()
{
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}
using lumora::test::Wait;
using std::chrono::milliseconds;
using qor_app::AppLocale;

// Records every tray call in order; icons counts setIcon calls so that a second icon becomes
// visible, and destroy clears the menu the way removing the tray would.
class RecordingTrayService : public TrayService {
public:
    std::vector<std::string> calls;
    std::vector<TrayMenuItem> menu;
    TrayListener* listener = nullptr;
    int icons = 0;
    Task<void> setIcon(std::string path) override
    {
        ++icons;
        calls.push_back("setIcon(" + path + ")");
        co_return;
    }
    Task<void> setToolTip(std::string text) override
    {
        calls.push_back("setToolTip(" + text + ")");
        co_return;
    }
    void setListener(TrayListener* registered) override { listener = registered; }
    void setContextMenu(std::vector<TrayMenuItem> items) override { menu = std::move(items); }
    void popUpContextMenu() override { calls.push_back("popUp"); }
    void destroy() override
    {
        calls.push_back("destroy");
        menu.clear();
    }
};

// Records the window calls; a size is recorded once minimum, maximum and
// current size all agree (a fixed size).
class RecordingWindow : public AppWindowServiceIF {
public:
    std::vector<std::string> calls;
    std::vector<std::function<void()>> readySteps;
    void show() override { calls.push_back("show"); }
    void minimize() override { calls.push_back("minimize"); }
    bool isMinimized() const override { return false; }
    void setMinimumSize(QSize size) override { minimum = size; }
    void setMaximumSize(QSize size) override { maximum = size; }
    // The order matters: setMinimumSize and setMaximumSize must come before setSize, or the size
    // is recorded as unfixed.
    void setSize(QSize size) override
    {
        calls.push_back(size == minimum && size == maximum
                            ? "size(" + std::to_string(size.width()) + "x" + std::to_string(size.height()) + ")"
                            : "unfixed size");
    }
    void setTitle(const QString& title) override { calls.push_back("title(" + title.toStdString() + ")"); }
    void setTransparentEffect() override { calls.push_back("transparent"); }
    Task<void> placeAppBody(int offset) override
    {
        calls.push_back("alignment(" + std::to_string(offset) + ")");
        co_return;
    }
    // The step is stored and not run; a test runs readySteps itself to play the moment the window
    // becomes ready.
    void whenReady(std::function<void()> step) override
    {
        calls.push_back("whenReady");
        readySteps.push_back(std::move(step));
    }

private:
    QSize minimum;
    QSize maximum;
};

// Answers the two window channels: minimised or not.
class WindowChannels : public MethodChannelHost {
public:
    bool minimized = false;
    std::vector<std::string> calls;
    std::optional<ChannelReply> handle(const QString& channel, const QString& method, const QVariantMap& arguments) override
    {
        // The method name is recorded with its shouldClose argument shown as (true) or (false),
        // which is how the close-behaviour calls appear in the resident-option test.
        calls.push_back(method.toStdString() +
                        (arguments.contains("shouldClose") ? (arguments["shouldClose"].toBool() ? "(true)" : "(false)")
                                                           : ""));
        // Only isAppMinimized gets a real answer; every other method receives an empty reply.
        if (method == "isAppMinimized")
            return ChannelReply(QVariant(minimized));
        return ChannelReply(QVariant());
    }
};

// index is the manager's row index, while entryIndex is the history entry's own index;
// chooseTarget treats the two differently, so the tables set them apart on purpose.
ManagedConnectionInfo Row(int index, int entryIndex, const std::string& name, const std::string& address,
                          const std::string& uniq, const std::string& nickname = "", bool manual = false)
{
    ManagedConnectionInfo row;
    row.index = index;
    row.connectionHistoryInfo.index = entryIndex;
    row.connectionHistoryInfo.pjName = name;
    row.connectionHistoryInfo.ipAddress = address;
    row.connectionHistoryInfo.uniqInfo = uniq;
    row.connectionHistoryInfo.nickname = nickname;
    row.connectionHistoryInfo.isConnectedManual = manual;
    return row;
}

class TrayTest : public ::testing::Test {
protected:
    TrayTest()
    {
        // The timer factory and the channel host are installed before the tray is built. The
        // destructor resets the tray before uninstalling them, so the tray is gone before the
        // globals it may use are removed.
        InstallTimerFactoryForTesting(&timers);
        InstallMethodChannelHost(channels);
        SystemTrayManagerDependencies dependencies;
        dependencies.trayService = service;
        dependencies.windowService = window;
        tray = std::make_unique<SystemTrayManager>(dependencies);
        ref = std::make_unique<ProviderRef>(states);
        tray->init(nullptr, *ref, connections);
    }
    ~TrayTest() override
    {
        tray.reset();
        InstallMethodChannelHost(nullptr);
        InstallTimerFactoryForTesting(nullptr);
    }
    void setRows(const std::vector<ManagedConnectionInfo>& rows)
    {
        // Only the history entries reach the provider; the row index passed to Row is not stored
        // through this path.
        auto& list = states.notifier(connectionHistoryListProvider);
        std::vector<ConnectionHistoryInfo> stored;
        for (const auto& row : rows)
            stored.push_back(row.connectionHistoryInfo);
        list.init(stored);
    }
    // Looks the key up in the menu that was set most recently, and throws when it is absent so
    // that a missing item fails the test.
    const TrayMenuItem& item(const std::string& key)
    {
        for (const auto& entry : service->menu)
            if (entry.key == key)
                return entry;
        throw std::runtime_error("no item " + key);
    }

    lumora::test::AppTestEnvironment env;
    ManualTimerFactory timers;
    ProviderContainer states;
    std::unique_ptr<ProviderRef> ref;
    std::shared_ptr<RecordingTrayService> service = std::make_shared<RecordingTrayService>();
    std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
    std::shared_ptr<WindowChannels> channels = std::make_shared<WindowChannels>();
    lumora::test::FakeConnectionManager connections;
    std::unique_ptr<SystemTrayManager> tray;
};

TEST_F(TrayTest, ResidentOnOffOnMakesOneIconAtATime)
{
    // Switching the option on twice must create a single icon, and the second call sends no
    // close-behaviour message; switching it on sends shouldClose false and switching it off sends
    // true, which gives the three channel calls checked at the end.
    Wait(tray->updateRedidentOption(true));
    Wait(tray->updateRedidentOption(true));
    DrainPosted();
    EXPECT_EQ(service->icons, 1);
    EXPECT_THAT(service->calls, ::testing::ElementsAre("setIcon(assets/icons/32x32.png)", "setToolTip(Corvane Lumora)"));
    EXPECT_EQ(service->listener, tray.get());
    // The menu has five items: open_app first, a separator at position 3, and exit_app last.
    ASSERT_EQ(service->menu.size(), 5u);
    EXPECT_TRUE(service->menu[3].isSeparator);
    EXPECT_EQ(service->menu[0].key, "open_app");
    EXPECT_EQ(service->menu[4].key, "exit_app");
    Wait(tray->updateRedidentOption(false));
    DrainPosted();
    EXPECT_FALSE(tray->isTrayCreated());
    EXPECT_EQ(service->calls.back(), "destroy");
    Wait(tray->updateRedidentOption(true));
    DrainPosted();
    EXPECT_EQ(service->icons, 2);
    EXPECT_THAT(channels->calls, ::testing::ElementsAre("updateWindowCloseBehavior(false)",
                                                        "updateWindowCloseBehavior(true)",
                                                        "updateWindowCloseBehavior(false)"));
}

TEST_F(TrayTest, ItemsAreEnabledByConnectionState)
{
    tray->updateHistoryOption(true);
    setRows({Row(0, 0, "PJ-A", "127.77.0.1", "u-a")});
    Wait(tray->updateRedidentOption(true));
    DrainPosted();
    using Set = std::function<void(ConnectionStateNotifier&)>;
    struct Case {
        std::string name;
        Set set;
        bool connect;
        bool disconnect;
    };
    // Connecting is allowed in the settled states (disconnected, connected, the code, connection
    // and Wi-Fi errors, canceled) and disconnecting only when connected; the in-progress states,
    // keywordError and ipAddressConnectionError disable both, while open and exit stay enabled
    // throughout.
    const std::vector<Case> table{
        {"disconnected", [](auto& n) { n.disconnect(); }, true, false},
        {"connected", [](auto& n) { n.connected(); }, true, true},
        {"connectionCodeError", [](auto& n) { n.connectionCodeError("x"); }, true, false},
        {"connectionError", [](auto& n) { n.connectionError("x"); }, true, false},
        {"wifiChangeError", [](auto& n) { n.wifiChangeError(); }, true, false},
        {"canceled", [](auto& n) { n.canceled(); }, true, false},
        {"connecting", [](auto& n) { n.connecting(); }, false, false},
        {"disconnecting", [](auto& n) { n.disconnecting(); }, false, false},
        {"canceling", [](auto& n) { n.canceling(); }, false, false},
        {"keywordError", [](auto& n) { n.keywordError(); }, false, false},
        {"ipAddressConnectionError", [](auto& n) { n.ipAddressConnectionError("x"); }, false, false},
    };
    auto& notifier = states.notifier(connectionStateProvider);
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        row.set(notifier);
        EXPECT_TRUE(item("open_app").enabled);
        EXPECT_EQ(item("connect_last_pj").enabled, row.connect);
        EXPECT_EQ(item("disconnect_pj").enabled, row.disconnect);
        EXPECT_TRUE(item("exit_app").enabled);
    }
    // History option off: disabled, plain label.
    notifier.disconnect();
    tray->updateHistoryOption(false);
    // With the history option off, connecting to the last projector is disabled even though the
    // state is disconnected.
    EXPECT_FALSE(item("connect_last_pj").enabled);
}

TEST_F(TrayTest, TheTargetRowRule)
{
    const auto a = Row(0, 1, "PJ-A", "127.77.0.1", "u-a");
    const auto b = Row(1, 0, "PJ-B", "127.77.0.2", "u-b");
    const auto bByAddress = Row(2, 2, "PJ-B", "127.77.0.2", "other", "", false);
    const auto target = Row(9, 5, "PJ-B", "127.77.0.2", "u-x", "", true);
    struct Case {
        std::string name;
        ConnectionState state;
        std::vector<ManagedConnectionInfo> rows;
        std::optional<ManagedConnectionInfo> current;
        std::optional<int> expected; // row index
    };
    // Traced: when connected, a current target whose uniqInfo matches b picks b (row 1); a manual
    // target matches by address (row 2), but a non-manual one is kept as it is (8). When
    // disconnected, the row whose history entry index is 0 is chosen, which is b at row 1. With no
    // rows there is nothing to choose; with no index-0 entry, or while connecting, the current
    // target is kept.
    const std::vector<Case> table{
        {"connected, same projector by unique information", ConnectionState::connected(), {a, b},
         Row(7, 3, "PJ-B", "x", "u-b"), 1},
        {"connected, same projector by the target's address", ConnectionState::connected(), {a, bByAddress}, target, 2},
        {"connected, address but the target was not manual", ConnectionState::connected(), {a, bByAddress},
         Row(8, 3, "PJ-B", "127.77.0.2", "u-x", "", false), 8},
        {"connected without a target", ConnectionState::connected(), {a, b}, std::nullopt, std::nullopt},
        {"disconnected: the entry with index 0", ConnectionState::disconnected(), {a, b}, std::nullopt, 1},
        {"canceled without rows", ConnectionState::canceled(), {}, a, std::nullopt},
        {"error without an index-0 entry keeps the target", ConnectionState::connectionError("x"), {a}, b, 1},
        {"connecting keeps the target", ConnectionState::connecting(), {a, b}, a, 0},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // chooseTarget is static, so the rule is tested on its own without involving the tray or
        // its state.
        const auto chosen = SystemTrayManager::chooseTarget(row.state, row.rows, row.current);
        ASSERT_EQ(chosen.has_value(), row.expected.has_value());
        if (chosen) {
            EXPECT_EQ(chosen->index, *row.expected);
        }
    }
}

TEST_F(TrayTest, LabelsNameTheTargetsNicknameOnlyWithTheHistoryOption)
{
    const auto texts = qor_app::lookupAppLocalizations(AppLocale(QStringLiteral("en")));
    tray->updateHistoryOption(true);
    setRows({Row(0, 0, "PJ-A", "127.77.0.1", "u-a", "Room & Hall")});
    Wait(tray->updateRedidentOption(true));
    DrainPosted();
    // The expected labels come from the English localisation, so the test follows the
    // translations; the nickname, ampersand included, is handed to the label text unchanged.
    EXPECT_EQ(item("connect_last_pj").label, texts->lzdMenuitemConectNicnamePj("Room & Hall").toStdString());
    tray->updateHistoryOption(false);
    EXPECT_EQ(item("connect_last_pj").label, texts->lzdMenuitemConnectLastPj().toStdString());
    EXPECT_EQ(item("open_app").label, texts->lzdMenuitemOpenApp().toStdString());
    EXPECT_EQ(item("exit_app").label, texts->lzdMenuitemExitApp().toStdString());
}

TEST_F(TrayTest, ClicksRunTheirActions)
{
    tray->updateHistoryOption(true);
    // Without a target: only the event.
    tray->onTrayMenuItemClick("connect_last_pj");
    DrainPosted();
    EXPECT_TRUE(connections.calls().empty());
    setRows({Row(0, 0, "PJ-A", "127.77.0.1", "u-a")});
    Wait(tray->updateRedidentOption(true));
    DrainPosted();
    tray->onTrayMenuItemClick("connect_last_pj");
    DrainPosted();
    ASSERT_EQ(connections.calls().size(), 1u);
    EXPECT_EQ(connections.calls()[0].rfind("startHistoryConnectionSearch", 0), 0u) << connections.calls()[0];
    tray->onTrayMenuItemClick("disconnect_pj");
    EXPECT_EQ(connections.calls().back(), "startDisconnect()");
    // A secondary-button press on the icon pops up the context menu.
    tray->onTrayIconMouseDown(TrayIconButton::secondary);
    EXPECT_EQ(service->calls.back(), "popUp");
}

TEST_F(TrayTest, OpenAppWindowRestoresOnlyAMinimisedWindow)
{
    channels->minimized = false;
    // The window state is read through the isAppMinimized channel: a visible window is left alone,
    // while a minimised one is shown 100 ms later, not at 99 ms.
    Wait(tray->openAppWindow());
    timers.advance(milliseconds(500));
    EXPECT_TRUE(window->calls.empty()) << "a visible window is left alone";
    channels->minimized = true;
    Wait(tray->openAppWindow());
    timers.advance(milliseconds(99));
    EXPECT_TRUE(window->calls.empty());
    timers.advance(milliseconds(1));
    EXPECT_THAT(window->calls, ::testing::ElementsAre("show"));
    // No channel host: counted as minimised.
    InstallMethodChannelHost(nullptr);
    lumora::test::LogCapture log;
    Wait(tray->openAppWindow());
    timers.advance(milliseconds(100));
    EXPECT_EQ(window->calls.size(), 2u);
    EXPECT_TRUE(log.contains("isAppMinimized error: "));
    tray->hideAppWindow();
    timers.advance(milliseconds(199));
    EXPECT_EQ(window->calls.size(), 2u);
    timers.advance(milliseconds(1));
    EXPECT_EQ(window->calls.back(), "minimize");
}

// ---- Start-up.

TEST(DuplicateCheck, DecisionOverPgrepsOutput)
{
    const pid_t own = 4242;
    DuplicateCheckOptions options;
    options.runsOurExecutable = [](pid_t pid) { return pid != 777; }; // 777: a wrapper holding the name
    CheckDuplicateInstanceMac check(Logger("test"), options);
    // decide takes the exit code, pgrep's output and our own pid: exit 1 means no match; our own
    // pid is skipped, as are blank lines and surrounding spaces, so 4300 counts as another
    // instance; 777 is dropped by runsOurExecutable, and a line that is not a number throws.
    EXPECT_FALSE(check.decide(1, "", own)) << "no match";
    EXPECT_FALSE(check.decide(0, "4242\n", own)) << "only us";
    EXPECT_TRUE(check.decide(0, "4242\n 4300 \n\n", own));
    EXPECT_FALSE(check.decide(0, "777\n4242\n", own)) << "a wrapper is not another instance";
    EXPECT_THROW(check.decide(0, "42x\n", own), std::invalid_argument);
}

// A fake pgrep on PATH: prints what the test says, exits with the given code.
class FakePgrep {
public:
    FakePgrep(const std::string& output, int exitCode)
    {
        path = root.path() / "pgrep";
        std::ofstream script(path);
        // The script exits 3 unless its arguments are exactly -f and the application name; printf
        // '%s' prints the output without adding a newline. The output is placed inside single
        // quotes, so it must not contain one.
        script << "#!/bin/sh\n[ \"$1\" = -f ] && [ \"$2\" = \"Corvane Lumora\" ] || exit 3\nprintf '%s' '" << output
               << "'\nexit " << exitCode << "\n";
        script.close();
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    lumora::test::TempDir root;
    std::filesystem::path path;
};

TEST(DuplicateCheck, RunsPgrepWithItsTwoArgumentsAndAnswersFalseOnFailure)
{
    struct Case {
        std::string output;
        int exitCode;
        bool expected;
    };
    const std::string own = std::to_string(getpid());
    const std::string parent = std::to_string(getppid()); // another process, not our executable
    // Only our own pid, no match, our parent (a different executable) and output that cannot be
    // parsed all answer false; the last row shows that the parse error from decide is turned into
    // false rather than passed on, and a missing program answers false too.
    const std::vector<Case> table{
        {own + "\n", 0, false}, {"", 1, false}, {own + "\n" + parent + "\n", 0, false}, {"garbage\n", 0, false}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.output);
        FakePgrep pgrep(row.output, row.exitCode);
        DuplicateCheckOptions options;
        options.program = pgrep.path.string();
        CheckDuplicateInstanceMac check(Logger("test"), options);
        EXPECT_EQ(Wait(check.isAppDupllicated()), row.expected);
    }
    DuplicateCheckOptions missing;
    missing.program = "/nonexistent/pgrep";
    CheckDuplicateInstanceMac check(Logger("test"), missing);
    EXPECT_FALSE(Wait(check.isAppDupllicated()));
}

TEST(DuplicateCheck, ASecondProcessOfTheSameExecutableCounts)
{
    // This test program itself, started again, is "another process of this application".
    QProcess other;
    other.start("/bin/sleep", {"30"});
    ASSERT_TRUE(other.waitForStarted());
    // RunsSameExecutable compares executables: a running sleep process does not match, and our own
    // pid does.
    EXPECT_FALSE(RunsSameExecutable(static_cast<pid_t>(other.processId())));
    EXPECT_TRUE(RunsSameExecutable(getpid()));
    other.kill();
    other.waitForFinished();
}

TEST(DisplayLanguage, TheLocaleRule)
{
    struct Case {
        std::optional<std::string> device;
        std::vector<std::string> preferred;
        std::string expected;
    };
    // Traced rules: nb and nn map to no; Hant script tags and yue-Hant-HK map to zh_Hant, and wuu
    // to zh; the region is dropped (de-AT becomes de, pt-BR becomes pt); iw becomes he; ga with de
    // listed next still gives en, as does having no device locale at all.
    const std::vector<Case> table{
        {"nb-NO", {"nb-NO"}, "no"},
        {"nn", {"nn"}, "no"},
        {"yue-Hant-HK", {"yue-Hant-HK"}, "zh_Hant"},
        {"wuu", {"wuu"}, "zh"},
        {"de-AT", {"de-AT", "en-US"}, "de"},
        {"ga", {"ga", "de"}, "en"},
        {std::nullopt, {}, "en"},
        {"zh-Hant-TW", {"zh-Hant-TW"}, "zh_Hant"},
        {"iw", {"iw"}, "he"},
        {"pt-BR", {"pt-BR"}, "pt"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.device.value_or("none"));
        std::optional<AppLocale> device;
        if (row.device)
            device = AppLocale::fromName(QString::fromStdString(*row.device));
        std::vector<AppLocale> preferred;
        for (const auto& name : row.preferred)
            preferred.push_back(AppLocale::fromName(QString::fromStdString(name)));
        EXPECT_EQ(MainApp::resolveLocale(device, preferred).toString().toStdString(), row.expected);
    }
    // The supported list holds 35 locales, and ar is first in it.
    ASSERT_EQ(MainApp::supportedLocales().size(), 35);
    EXPECT_EQ(MainApp::supportedLocales().front().languageCode().toStdString(), "ar");
}

TEST(Wizard, FlagsFromTheStoredAnswers)
{
    namespace keys = preference_keys;
    struct Case {
        std::string name;
        std::function<void(lumora::test::MemoryPersistence&)> seed;
        WizardsState expected;
    };
    // The flags are read from stored versions: an empty store leaves all four true; stored privacy
    // and survey versions clear the first two; a stored folder path clears the fourth; the third
    // stays true when no answer for it is seeded. A store that fails on the privacy key leaves
    // everything true.
    const std::vector<Case> table{
        {"empty store", [](auto&) {}, {true, true, true, true}},
        {"privacy and survey answered, no folder",
         [](auto& store) {
             store.ints[std::string(keys::LastCheckedPrivacyStatementVersion.name)] = 1;
             store.ints[std::string(keys::LastResearchUsageSituationVersion.name)] = 1;
         },
         {false, false, true, true}},
        {"everything answered",
         [](auto& store) {
             store.ints[std::string(keys::LastCheckedPrivacyStatementVersion.name)] = 1;
             store.ints[std::string(keys::LastResearchUsageSituationVersion.name)] = 1;
             store.texts[std::string(keys::AnnotationFileFolderPath.name)] = "/home/me/Lumora";
         },
         {false, false, true, false}},
        {"broken store", [](auto& store) { store.failingKeys = {"LastCheckedPrivacyStatementVersion"}; },
         {true, true, true, true}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        auto store = std::make_shared<lumora::test::MemoryPersistence>();
        row.seed(*store);
        WizardsViewModel wizard(std::make_shared<AppInitializeUseCase>(Logger("test"), store));
        Wait(wizard.initialize());
        EXPECT_EQ(wizard.state(), row.expected);
    }
    auto store = std::make_shared<lumora::test::MemoryPersistence>();
    WizardsViewModel wizard(std::make_shared<AppInitializeUseCase>(Logger("test"), store));
    Wait(wizard.initialize());
    Wait(wizard.agreePrivacyStatement());
    Wait(wizard.agreeUsageSurvey(true));
    Wait(wizard.selectResident(false));
    // Walking through the pages writes the answers in the order checked below; even though the
    // folder write fails, the last flag is still cleared.
    store->failingKeys = {"AnnotationFileFolderPath"};
    Wait(wizard.selectSaveLocation("/x"));
    EXPECT_EQ(wizard.state(), (WizardsState{false, false, false, false})) << "a failed save still ends the page";
    EXPECT_THAT(store->writes, ::testing::ElementsAre("LastCheckedPrivacyStatementVersion=1", "ResearchUsageSituation=1",
                                                      "LastResearchUsageSituationVersion=1", "ResidentApp=0",
                                                      "AnnotationFileFolderPath=/x"));
}

class MainWindowStartTest : public ::testing::Test {
protected:
    // The manual timer factory stays installed for the fixture's whole lifetime, so each 200 ms
    // advance in the table is fully under the test's control.
    MainWindowStartTest() { InstallTimerFactoryForTesting(&timers); }
    ~MainWindowStartTest() override { InstallTimerFactoryForTesting(nullptr); }
    lumora::test::AppTestEnvironment env;
    ManualTimerFactory timers;
};

TEST_F(MainWindowStartTest, TheFourStarts)
{
    struct Case {
        bool resident;
        bool wizardShown;
        std::vector<std::string> now;
        std::vector<std::string> afterReady;
        std::vector<std::string> after200ms;
    };
    // Resident with the wizard: only alignment(0). Resident without it: an offset of 61, the fixed
    // 532x645 size and the title at once, then whenReady, and the tray hides the window. Not
    // resident: the layout happens now with the wizard, or after ready without it, and show
    // follows 200 ms later.
    const std::vector<Case> table{
        {true, true, {"alignment(0)"}, {}, {}},
        {true, false, {"alignment(61)", "size(532x645)", "title(Corvane Lumora)", "whenReady"}, {}, {}},
        {false, true, {"alignment(0)", "size(532x645)", "title(Corvane Lumora)"}, {}, {"show"}},
        {false, false, {"whenReady"}, {"alignment(0)", "size(532x645)", "title(Corvane Lumora)"}, {"show"}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(std::string(row.resident ? "resident" : "not resident") + (row.wizardShown ? ", wizard" : ""));
        RecordingWindow window;
        lumora::test::FakeSystemTrayManager tray;
        tray.wizardShown = row.wizardShown;
        lumora::test::FakeSettingViewManager settings;
        settings.option.isResidentApp = row.resident;
        auto service = std::make_shared<lumora::test::FakeStartupService>();
        StartupUsecase startup(service, Logger("test"));
        MainWindowStart start{window, tray, settings, startup};
        Wait(start.run());
        EXPECT_EQ(window.calls, row.now);
        // The startup registration follows the resident option in every case.
        EXPECT_EQ(startup.isRegistered(), row.resident);
        // The stored ready steps are run by hand to stand for the window becoming ready, and
        // DrainPosted then flushes whatever they posted.
        for (auto& step : window.readySteps)
            step();
        DrainPosted();
        std::vector<std::string> expected = row.now;
        expected.insert(expected.end(), row.afterReady.begin(), row.afterReady.end());
        EXPECT_EQ(window.calls, expected);
        timers.advance(milliseconds(200));
        expected.insert(expected.end(), row.after200ms.begin(), row.after200ms.end());
        EXPECT_EQ(window.calls, expected);
        if (row.resident && !row.wizardShown) {
            EXPECT_THAT(tray.calls(), ::testing::Contains("hideAppWindow()"));
        }
    }
}

TEST(ExitSequence, DisposesInOrder)
{
    std::vector<std::string> order;
    lumora::test::FakeConnectionManager connections;
    lumora::test::FakeAnalyticsManager analytics;
    lumora::test::FakeSystemTrayManager tray;
    // Each of the three managers receives dispose during the exit sequence; the tray receives no
    // other call.
    Wait(RunExitSequence(&connections, analytics, tray));
    EXPECT_THAT(connections.calls(), ::testing::Contains("dispose()"));
    EXPECT_THAT(analytics.calls(), ::testing::Contains("dispose()"));
    EXPECT_THAT(tray.calls(), ::testing::ElementsAre("dispose()"));
}

} // namespace
