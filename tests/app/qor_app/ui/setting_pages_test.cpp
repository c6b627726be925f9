// The settings page, the save-location page, the version page and the
// legal-document links, offscreen over fake view models (and the real
// save-folder manager over an in-memory preference store where the folder
// checks matter).
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "AppLocalizations.h"
#include "app/qor_app/Model/Gateway/FileService.h"
#include "app/qor_app/Model/Gateway/SaveFolderChecks.h"
#include "app/qor_app/Model/UseCase/SaveFolderUseCases.h"
#include "app/qor_app/UI/State/ConnectionStates.h"
#include "app/qor_app/UI/View/SaveFolder/ShowFolderPathText.h"
#include "app/qor_app/UI/View/SettingFolderView.h"
#include "app/qor_app/UI/View/SettingView.h"
#include "app/qor_app/UI/View/VersionInfoView.h"
#include "app/qor_app/UI/ViewModel/SaveFolderViewModels.h"
#include "app/qor_app/UI/Widget/LegalLinks.h"
#include "app/qor_app/UI/Widget/SmallButtons.h"
#include "app/qor_app/UI/Widget/WidgetLookup.h"
#include "app/qor_app/Utility/ServiceLocator.h"
#include "support/AppTestEnvironment.h"
#include "support/DrawingDataFakes.h"
#include "ui/UiFakes.h"

namespace {

using namespace lumora::app;
using lumora::test::FakeAnalyticsManager;
using lumora::test::FakeConnectionManager;
using lumora::test::FakeDialogService;
using lumora::test::FakeSaveFolderSettingManger;
using lumora::test::FakeSettingViewManager;
using lumora::test::FakeStartupService;
using lumora::test::FakeSystemTrayManager;
using lumora::test::FakeVersionInfoViewManager;
using lumora::test::ProcessEvents;
namespace fs = std::filesystem;

// Clicks at the widget's centre with the left button. On a null widget, ASSERT_NE returns only
// from this helper, so the calling test records the failure and then continues.
void Click(QWidget* widget)
{
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Appends every call to the shared log so tests can check the order in which the settings page
// drives its manager. setAppOption overwrites the inherited option, so a later getAppOption
// returns what was just stored.
class LoggingSettingViewManager : public FakeSettingViewManager {
public:
    // Holds a reference to the log, so the vector must outlive the manager; the fixture's calls
    // member does.
    explicit LoggingSettingViewManager(std::vector<std::string>& log) : m_log(log) {}
    Task<AppOption> getAppOption() override
    {
        m_log.push_back("getAppOption");
        co_return option;
    }
    // Logs AppOption::toString of the new value, so one entry carries all five fields and a test
    // can compare the whole stored option as one string.
    Task<void> setAppOption(bool survey, bool share, BandwidthControl band, bool resident, bool history) override
    {
        option = AppOption{survey, share, band, resident, history};
        m_log.push_back("setAppOption " + option.toString());
        co_return;
    }
    Task<void> changeShowHistory(ProviderRef&) override
    {
        m_log.push_back("changeShowHistory");
        co_return;
    }
    Task<void> changeBandwidthControl(ProviderRef&, ConnectionManagerIF&) override
    {
        m_log.push_back("changeBandwidthControl");
        co_return;
    }
    Task<void> changeUsageSurveyEnabled() override
    {
        m_log.push_back("changeUsageSurveyEnabled");
        co_return;
    }

private:
    std::vector<std::string>& m_log;
};

// Writes to the same log as the manager, so tests can check the order of tray updates against
// manager calls.
class LoggingTray : public FakeSystemTrayManager {
public:
    explicit LoggingTray(std::vector<std::string>& log) : m_log(log) {}
    Task<void> updateRedidentOption(bool resident) override
    {
        m_log.push_back(std::string("tray.updateRedidentOption ") + (resident ? "true" : "false"));
        co_return;
    }
    void updateHistoryOption(bool show) override
    {
        m_log.push_back(std::string("tray.updateHistoryOption ") + (show ? "true" : "false"));
    }

private:
    std::vector<std::string>& m_log;
};

// Implements StartupServiceIF directly. Its register and unregister entries show whether saving
// the page touched the login item at all.
class LoggingStartupService : public StartupServiceIF {
public:
    explicit LoggingStartupService(std::vector<std::string>& log) : m_log(log) {}
    Task<void> registerStartup() override
    {
        m_log.push_back("startup.register");
        co_return;
    }
    Task<void> unregisterStartup() override
    {
        m_log.push_back("startup.unregister");
        co_return;
    }

private:
    std::vector<std::string>& m_log;
};

// The settings page on a 532 x 613 root, over logging fakes.
class SettingViewTest : public ::testing::Test {
protected:
    // Every test starts with mbps4 as the stored band; tests that need other values reassign
    // stored before calling open().
    void SetUp() override
    {
        stored.projectionBand = BandwidthControl::mbps4;
        root.resize(532, 613);
    }

    // Builds a new page on each call. The factory copies stored into the new manager when the page
    // asks for one, so changing stored later never reaches a manager that already exists. The
    // factory also points lastManager at that manager, so tests can read what was finally saved.
    // The page is a child of root, so pages a test does not delete are destroyed with the fixture.
    // Processing events lets the page's first load run before the test looks at it.
    SettingView* open()
    {
        SettingPagesServices services;
        services.container = &container;
        auto* log = &calls;
        auto* initial = &stored;
        services.makeSettingViewManager = [log, initial, this]() {
            auto manager = std::make_unique<LoggingSettingViewManager>(*log);
            manager->option = *initial;
            lastManager = manager.get();
            return manager;
        };
        services.tray = &tray;
        // Uses the real LoginItemViewModel and StartupUsecase over the logging service, so the
        // decision to register or unregister passes through that code path.
        services.startup = std::make_shared<LoginItemViewModel>(std::make_shared<StartupUsecase>(startupService, Logger("test")));
        services.analytics = &analytics;
        // Each of the three exit callbacks (back, save location, version) appends its own tag to
        // navigation, in the order the page calls them.
        auto* page = new SettingView(services, &connectionManager, [this]() { navigation.push_back("back"); },
                                     [this]() { navigation.push_back("saveLocation"); },
                                     [this]() { navigation.push_back("version"); });
        page->setParent(&root);
        page->setGeometry(0, 0, 532, 613);
        root.show();
        ProcessEvents();
        return page;
    }

    // Returns the notifier from the same container that open() hands to the page, so state changes
    // made here reach the page under test.
    ConnectionStateNotifier& connection() { return container.notifier(connectionStateProvider); }

    // Shared in call order by the manager, the tray and the startup service.
    std::vector<std::string> calls;
    AppOption stored;
    ProviderContainer container;
    LoggingTray tray{calls};
    std::shared_ptr<LoggingStartupService> startupService = std::make_shared<LoggingStartupService>(calls);
    FakeAnalyticsManager analytics;
    FakeConnectionManager connectionManager;
    // Reset by the factory on every open(), so it refers to the manager of the most recent page.
    LoggingSettingViewManager* lastManager = nullptr;
    std::vector<std::string> navigation;
    QWidget root;
};

// mbps7 is stored value 6, which the band table places at list entry 3. That is why the current
// index is 3 in a six-entry list running from "Auto" to "25Mbps".
TEST_F(SettingViewTest, LoadsTheStoredOptionsAfterTheFirstFrame)
{
    stored = AppOption{true, false, BandwidthControl::mbps7, true, false};
    SettingView* page = open();
    EXPECT_EQ(page->workingOption(), stored);
    EXPECT_TRUE(page->usageSurveySwitch()->value());
    EXPECT_FALSE(page->shareSwitch()->value());
    EXPECT_TRUE(page->residentSwitch()->value());
    EXPECT_EQ(page->bandList()->currentIndex(), 3);
    EXPECT_EQ(page->bandList()->count(), 6);
    EXPECT_EQ(page->bandList()->itemText(0), QString("Auto"));
    EXPECT_EQ(page->bandList()->itemText(5), QString("25Mbps"));
    EXPECT_EQ(page->header()->title()->text(), QString("Settings"));
}

// Opens a fresh page for each connection state. It clicks all four switches and checks that each
// flag ends equal to the case's idle value: a click flips a switch only in an idle state. The
// notifier lives in the fixture's container across iterations, so each case resets it at the end.
TEST_F(SettingViewTest, SwitchesAndTheSaveLocationRowRespondOnlyInIdleStates)
{
    struct Case {
        const char* name;
        std::function<void(ConnectionStateNotifier&)> enter;
        bool idle;
    };
    const std::vector<Case> cases = {
        {"disconnected", [](auto& n) { n.disconnect(); }, true},
        {"connectionCodeError", [](auto& n) { n.connectionCodeError("x"); }, true},
        {"connectionError", [](auto& n) { n.connectionError("x"); }, true},
        {"wifiChangeError", [](auto& n) { n.wifiChangeError(); }, true},
        {"canceled", [](auto& n) { n.canceled(); }, true},
        {"connecting", [](auto& n) { n.connecting(); }, false},
        {"connected", [](auto& n) { n.connected(); }, false},
        {"disconnecting", [](auto& n) { n.disconnecting(); }, false},
        {"canceling", [](auto& n) { n.canceling(); }, false},
        {"ipAddressConnectionError", [](auto& n) { n.ipAddressConnectionError("x"); }, false},
        {"keywordError", [](auto& n) { n.keywordError(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        navigation.clear();
        SettingView* page = open();
        c.enter(connection());
        EXPECT_EQ(page->isIdle(), c.idle);
        // The free function and the page's own check must agree case by case, across the same
        // eleven states.
        EXPECT_EQ(IsSettingIdleState(connection().state()), c.idle);
        for (SwitchButton* button :
             {page->usageSurveySwitch(), page->shareSwitch(), page->residentSwitch(), page->historySwitch()})
            Click(button);
        const AppOption& option = page->workingOption();
        EXPECT_EQ(option.isUsageSurvey, c.idle);
        EXPECT_EQ(option.isConnectAndProjection, c.idle);
        EXPECT_EQ(option.isResidentApp, c.idle);
        EXPECT_EQ(option.isShowHistory, c.idle);
        EXPECT_EQ(page->usageSurveySwitch()->value(), c.idle);
        // The band list responds in every state.
        page->bandList()->activated(5);
        // List entry 5 is stored value 8, which is mbps25.
        EXPECT_EQ(page->workingOption().projectionBand, BandwidthControl::mbps25);
        // The row keeps the pointing-hand cursor even while busy, yet a click on it navigates only
        // when idle. So the expected navigation holds just "version" in busy states.
        EXPECT_EQ(page->saveLocationRow()->cursor().shape(), Qt::PointingHandCursor);
        Click(page->saveLocationRow());
        Click(page->versionRow());
        const std::vector<std::string> expected =
            c.idle ? std::vector<std::string>{"saveLocation", "version"} : std::vector<std::string>{"version"};
        EXPECT_EQ(navigation, expected);
        // Deleting the page first and then disconnecting returns the shared container to an idle
        // state before the next case opens its page.
        delete page;
        connection().disconnect();
    }
}

// Each pair is (list entry, stored value). The order differs from the stored order: entries 1 and
// 2 hold stored 2 and 1. Stored values 3, 4 and 5 have no entry, so mapping them back gives
// nullopt.
TEST(SettingBands, ListEntriesMapToTheStoredIndexBothWays)
{
    const std::vector<std::pair<int, int>> table = {{0, 0}, {1, 2}, {2, 1}, {3, 6}, {4, 7}, {5, 8}};
    for (const auto& [entry, stored] : table) {
        EXPECT_EQ(static_cast<int>(SettingBandChoices()[static_cast<size_t>(entry)]), stored);
        EXPECT_EQ(SettingBandListIndex(static_cast<BandwidthControl>(stored)), entry);
    }
    for (int unoffered : {3, 4, 5})
        EXPECT_EQ(SettingBandListIndex(static_cast<BandwidthControl>(unoffered)), std::nullopt);
}

// The list offers no entry for kbps512, so the combo box shows index -1. Pressing back still
// writes the band unchanged rather than clearing it.
TEST_F(SettingViewTest, AStoredBandTheListDoesNotOfferShowsEmptyAndIsStoredAgain)
{
    stored.projectionBand = BandwidthControl::kbps512; // index 4
    SettingView* page = open();
    EXPECT_EQ(page->bandList()->currentIndex(), -1);
    page->pressBack();
    ProcessEvents();
    EXPECT_EQ(lastManager->option.projectionBand, BandwidthControl::kbps512);
    // Choosing nothing is ignored; choosing "2Mbps" stores 2.
    stored.projectionBand = BandwidthControl::kbps512;
    page = open();
    page->bandList()->activated(-1);
    EXPECT_EQ(page->workingOption().projectionBand, BandwidthControl::kbps512);
    // Entry 1 maps to stored value 2, which the final check reads as an integer.
    page->bandList()->activated(1);
    page->pressBack();
    ProcessEvents();
    EXPECT_EQ(static_cast<int>(lastManager->option.projectionBand), 2);
}

// For each exit, the page changes the share switch, the resident switch and the band, then leaves.
// Starting from {false, false, noControl, false, true}, the saved option becomes share true,
// resident true and band entry 3, which is mbps7. After saving, the page re-reads the option,
// updates the tray and registers the login item, because resident went from false to true.
TEST_F(SettingViewTest, EveryWayOutConfirmsInOrderAndNavigatesAtOnce)
{
    struct Way {
        const char* name;
        std::function<void(SettingView&)> press;
        std::string navigation;
        std::vector<std::string> analytics;
    };
    const std::vector<Way> ways = {
        {"back", [](SettingView& p) { p.pressBack(); }, "back",
         {"sendScreenView(Main)", "sendScreenShareOptionEvent(true)"}},
        {"save location", [](SettingView& p) { Click(p.saveLocationRow()); }, "saveLocation",
         {"sendScreenView(SettingSaveLocation)"}},
        {"version", [](SettingView& p) { Click(p.versionRow()); }, "version",
         {"sendScreenView(SettingVersionInfo)", "sendOpenVersionInfoEvent()"}},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        calls.clear();
        navigation.clear();
        // The analytics fake lives across iterations, so only calls made after this index belong
        // to the current exit.
        const size_t analyticsBefore = analytics.calls().size();
        stored = AppOption{false, false, BandwidthControl::noControl, false, true};
        SettingView* page = open();
        // Cleared again after open() so the page's initial getAppOption is not counted among the
        // saving calls.
        calls.clear();
        Click(page->shareSwitch());
        Click(page->residentSwitch());
        page->bandList()->activated(3);
        way.press(*page);
        // Checked before events are processed: the page navigates at once, while saving only
        // finishes once the event loop runs.
        EXPECT_EQ(navigation, std::vector<std::string>{way.navigation});
        ProcessEvents();
        const std::vector<std::string> expected = {
            "setAppOption AppOption(isUsageSurvey: false, isConnectAndProjection: true, projectionBand: "
            "BandwidthControl.mbps7, isResidentApp: true, isShowHistory: true)",
            "changeShowHistory", "changeBandwidthControl", "changeUsageSurveyEnabled", "getAppOption",
            "tray.updateRedidentOption true", "tray.updateHistoryOption true", "startup.register"};
        EXPECT_EQ(calls, expected);
        // Keeps only the analytics calls from this iteration, starting at the index taken before
        // the page opened.
        const std::vector<std::string> sent(analytics.calls().begin() + static_cast<long>(analyticsBefore),
                                            analytics.calls().end());
        EXPECT_EQ(sent, way.analytics);
        delete page;
    }
}

// Two clicks bring resident back to false. The page still saves and tells the tray "false" once,
// but since the value matches the stored one the login item is neither registered nor
// unregistered.
TEST_F(SettingViewTest, TogglingKeepRunningTwiceChangesNothing)
{
    stored.isResidentApp = false;
    SettingView* page = open();
    Click(page->residentSwitch());
    Click(page->residentSwitch());
    calls.clear();
    page->pressBack();
    ProcessEvents();
    EXPECT_FALSE(lastManager->option.isResidentApp);
    // The tray is told the same value and the login item is left alone.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "tray.updateRedidentOption false"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "startup.register"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "startup.unregister"), 0);
}

// Deleting the page without any exit is not a way out. So the share change is never passed to
// setAppOption, even after events are processed.
TEST_F(SettingViewTest, NothingIsStoredWhileTheUserStaysOrWhenThePageGoesWithoutLeaving)
{
    SettingView* page = open();
    Click(page->shareSwitch());
    delete page;
    ProcessEvents();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.rfind("setAppOption", 0) == 0; }),
              0);
}

// ---- Save-location page

class FakePicker : public FolderPickerIF {
public:
    // Queue of answers consumed front first, one per pick. An empty queue gives nullopt, the same
    // result as a cancelled picker. The starting-folder argument is ignored.
    std::vector<std::optional<std::string>> answers;
    Task<std::optional<std::string>> pickFolder(std::optional<std::string>) override
    {
        std::optional<std::string> answer;
        if (!answers.empty()) {
            answer = answers.front();
            answers.erase(answers.begin());
        }
        co_return answer;
    }
};

// The page over the real manager and use case: the stored folder lives in an
// in-memory preference store, the picker answers what the test queued.
class SettingFolderViewTest : public ::testing::Test {
protected:
    // Wires the real use case over the in-memory store, real file service and path checks. This is
    // built before any open(), because the manager factory reads useCase when the page asks for a
    // manager.
    SettingFolderViewTest()
    {
        useCase = std::make_shared<SelectSaveLocationUseCase>(Logger("select"), std::make_shared<FolderPermission>(),
                                                              persistence, std::make_shared<FileService>(),
                                                              std::make_shared<CheckFilePathMac>());
        root.resize(532, 613);
    }

    // Each open() creates a new SaveFolderSettingManger that shares this fixture's use case and
    // picker. A folder stored by one page is therefore what the next page shows. The back callback
    // only counts presses.
    SettingFolderView* open()
    {
        SettingPagesServices services;
        services.analytics = &analytics;
        services.dialogs = &dialogs;
        services.makeSaveFolderSettingManager = [this]() {
            return std::make_unique<SaveFolderSettingManger>(useCase, picker);
        };
        auto* page = new SettingFolderView(services, [this]() { backs++; });
        page->setParent(&root);
        root.show();
        ProcessEvents();
        return page;
    }
    // Checks count() before reading, because operator[] on a missing key would insert an empty
    // entry into the store. An absent key reads as an empty string.
    std::string stored() { return persistence->texts.count("AnnotationFileFolderPath") ? persistence->texts["AnnotationFileFolderPath"] : ""; }
    // Creates the folder under the environment's temporary root. create_directories accepts a
    // folder that already exists.
    fs::path makeFolder(const std::string& name)
    {
        fs::path folder = env.root().path() / name;
        fs::create_directories(folder);
        return folder;
    }

    lumora::test::AppTestEnvironment env;
    std::shared_ptr<lumora::test::MemoryPersistence> persistence = std::make_shared<lumora::test::MemoryPersistence>();
    std::shared_ptr<SelectSaveLocationUseCase> useCase;
    std::shared_ptr<FakePicker> picker = std::make_shared<FakePicker>();
    FakeAnalyticsManager analytics;
    FakeDialogService dialogs;
    int backs = 0;
    QWidget root;
};

// The exact record the fake dialog service keeps for a refused pick. Every refusal case compares
// against it.
const std::string kRefusedDialog =
    "showNotificationDialogOneButton(DialogType.error, The entered folder path is invalid or too long.\nSelect another path.)";

// Opening reports the stored folder to analytics. A valid pick updates both the shown and pending
// paths without a dialog. Back calls its callback at once and writes the folder only after events
// are processed, which is why the reopened page shows the pick.
TEST_F(SettingFolderViewTest, AValidPickIsStoredByBackAndShownWhenThePageOpensAgain)
{
    persistence->texts["AnnotationFileFolderPath"] = makeFolder("before").string();
    SettingFolderView* page = open();
    EXPECT_EQ(page->displayedPath(), stored());
    EXPECT_EQ(analytics.calls(), std::vector<std::string>{"getPreviousFolderPath(" + stored() + ")"});
    const std::string chosen = makeFolder("chosen").string();
    picker->answers = {chosen};
    Click(page->selectButton());
    ProcessEvents();
    EXPECT_EQ(page->displayedPath(), chosen);
    EXPECT_EQ(page->pendingPath(), chosen);
    EXPECT_TRUE(dialogs.calls().empty());
    page->pressBack();
    EXPECT_EQ(backs, 1);
    ProcessEvents();
    EXPECT_EQ(stored(), chosen);
    EXPECT_EQ(analytics.calls().back(), "sendConfirmFolderPathEvent(" + chosen + ", false)");
    delete page;
    page = open();
    EXPECT_EQ(page->displayedPath(), chosen);
}

TEST_F(SettingFolderViewTest, CancellingThePickerShowsNoDialogAndStoresNothing)
{
    const std::string before = makeFolder("before").string();
    persistence->texts["AnnotationFileFolderPath"] = before;
    SettingFolderView* page = open();
    // A nullopt answer stands for the user dismissing the picker.
    picker->answers = {std::nullopt};
    Click(page->selectButton());
    ProcessEvents();
    EXPECT_TRUE(dialogs.calls().empty());
    EXPECT_EQ(page->displayedPath(), before);
    EXPECT_EQ(page->pendingPath(), "");
    // Writes are cleared just before back, so the emptiness check counts only what leaving the
    // page wrote.
    persistence->writes.clear();
    page->pressBack();
    ProcessEvents();
    EXPECT_TRUE(persistence->writes.empty());
}

// A path of exactly `bytes` bytes: nested folders of a temporary folder.
fs::path FolderOfLength(const fs::path& base, size_t bytes)
{
    fs::path path = base;
    while (path.string().size() < bytes) {
        const size_t left = bytes - path.string().size() - 1; // the separator
        const size_t part = std::min<size_t>(left, 200);
        if (left - part > 0 && left - part < 2) // never leave a remainder too short for "/x"
            path /= std::string(part - 2, 'd');
        else
            path /= std::string(part, 'd');
    }
    fs::create_directories(path);
    return path;
}

// 931 bytes is accepted and 932 refused; both are built under the same base. The accepted path is
// wider than the path box, which scrolls to its maximum offset so the end of the path stays
// visible.
TEST_F(SettingFolderViewTest, PathLengthCountsUtf8BytesUpTo931)
{
    const fs::path base = env.root().path();
    const fs::path accepted = FolderOfLength(base, 931);
    const fs::path refused = FolderOfLength(base, 932);
    ASSERT_EQ(accepted.string().size(), 931u);
    ASSERT_EQ(refused.string().size(), 932u);
    const std::string before = makeFolder("before").string();
    persistence->texts["AnnotationFileFolderPath"] = before;

    SettingFolderView* page = open();
    picker->answers = {accepted.string()};
    Click(page->selectButton());
    ProcessEvents();
    EXPECT_EQ(page->displayedPath(), accepted.string());
    EXPECT_TRUE(dialogs.calls().empty());
    // Wider than the box: shown right-aligned with its end in view.
    EXPECT_EQ(page->pathBox()->text(), QString::fromStdString(accepted.string()));
    EXPECT_TRUE(page->pathBox()->isOverflowing());
    EXPECT_EQ(page->pathBox()->scrollOffset(), page->pathBox()->maxScroll());

    picker->answers = {refused.string()};
    Click(page->selectButton());
    ProcessEvents();
    EXPECT_EQ(dialogs.calls(), std::vector<std::string>{kRefusedDialog});
    EXPECT_EQ(page->displayedPath(), accepted.string());
    // The pending path is empty after the refusal, yet back still stores the earlier accepted
    // pick, as the check below shows.
    EXPECT_EQ(page->pendingPath(), "");
    // The earlier valid pick of this visit is what back stores, never the refused one.
    page->pressBack();
    ProcessEvents();
    EXPECT_EQ(stored(), accepted.string());
    EXPECT_EQ(analytics.calls().back(), "sendConfirmFolderPathEvent(" + accepted.string() + ", false)");
}

TEST_F(SettingFolderViewTest, ARefusedPickAloneStoresNothing)
{
    const std::string before = makeFolder("before").string();
    persistence->texts["AnnotationFileFolderPath"] = before;
    SettingFolderView* page = open();
    // The folder is never created, so the folder checks refuse it. The shown path keeps the stored
    // one and back writes nothing.
    picker->answers = {(env.root().path() / "missing").string()};
    Click(page->selectButton());
    ProcessEvents();
    EXPECT_EQ(dialogs.calls(), std::vector<std::string>{kRefusedDialog});
    EXPECT_EQ(page->displayedPath(), before);
    persistence->writes.clear();
    page->pressBack();
    ProcessEvents();
    EXPECT_TRUE(persistence->writes.empty());
    EXPECT_EQ(stored(), before);
}

// Runs in a child process inside a private mount namespace where the folder
// named by LUMORA_TEST_READONLY_FOLDER is a read-only tmpfs (see below).
TEST_F(SettingFolderViewTest, ReadOnlyFolderChild)
{
    // The parent's command sets this variable, and normal runs leave it unset. The child's fixture
    // starts with an empty store, so both the shown and the stored path must stay empty.
    const char* folder = getenv("LUMORA_TEST_READONLY_FOLDER");
    if (!folder)
        GTEST_SKIP() << "runs only as the child of ReadOnlyFolderBringsTheDialog";
    SettingFolderView* page = open();
    picker->answers = {std::string(folder)};
    Click(page->selectButton());
    ProcessEvents();
    EXPECT_EQ(dialogs.calls(), std::vector<std::string>{kRefusedDialog});
    EXPECT_EQ(page->displayedPath(), "");
    page->pressBack();
    ProcessEvents();
    EXPECT_EQ(stored(), "");
}

TEST_F(SettingFolderViewTest, ReadOnlyFolderBringsTheDialog)
{
    const fs::path folder = makeFolder("readonly");
    // Without root, removing the owner's write bit is enough to make the folder read-only. Full
    // owner permissions are restored before the checks run.
    if (geteuid() != 0) {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
        SettingFolderView* page = open();
        picker->answers = {folder.string()};
        Click(page->selectButton());
        ProcessEvents();
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
        EXPECT_EQ(dialogs.calls(), std::vector<std::string>{kRefusedDialog});
        return;
    }
    // As root mode bits refuse nothing: the same test again in a child with
    // the folder mounted read-only in its own mount namespace.
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const std::string output = (env.root().path() / "child.txt").string();
    const std::string command = "LUMORA_TEST_READONLY_FOLDER='" + folder.string() +
                                "' /usr/bin/unshare --mount --propagation private /bin/sh -c "
                                "'/usr/bin/mount -t tmpfs -o ro,size=64k tmpfs \"$LUMORA_TEST_READONLY_FOLDER\" || exit 77; "
                                "exec \"$0\" --gtest_filter=SettingFolderViewTest.ReadOnlyFolderChild' '" +
                                self + "' > '" + output + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(output);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Exit code 77 comes from the failed mount in the command, so the namespace is unavailable and
    // the test is skipped.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no private mount namespace here: " << text;
    // A permission error with no "[ RUN" line means the child binary never started, so unshare
    // itself was refused.
    if (text.find("Operation not permitted") != std::string::npos && text.find("[ RUN") == std::string::npos)
        GTEST_SKIP() << "no private mount namespace here: " << text;
    // The child must exit 0 with exactly one passing test and no SKIPPED line. A skip would mean
    // the variable never reached the child test.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
    EXPECT_EQ(text.find("SKIPPED"), std::string::npos) << text;
}

// ---- Version page

TEST(VersionInfoViewTest, ShowsNameVersionAndThreeLinksAndChecksOncePerPageLife)
{
    // The version check starts on the first show only. Hiding and showing again adds no second
    // call. With no newer version the notice stays hidden, and all three legal links in the link
    // block are visible.
    QWidget root;
    root.resize(532, 613);
    auto manager = std::make_unique<FakeVersionInfoViewManager>();
    FakeVersionInfoViewManager* fake = manager.get();
    int backs = 0;
    auto* page = new VersionInfoView([&]() { backs++; }, std::move(manager));
    page->setParent(&root);
    root.show();
    ProcessEvents();
    EXPECT_EQ(fake->calls(), std::vector<std::string>{"checkLatestVersion()"});
    page->hide();
    page->show();
    ProcessEvents();
    EXPECT_EQ(fake->calls().size(), 1u);
    EXPECT_TRUE(page->checkStarted());
    EXPECT_FALSE(page->newerVersion());
    EXPECT_FALSE(page->newerVersionNotice()->isVisible());
    int visibleLines = 0;
    for (auto* link : lumora::app::ChildrenOfType<LegalDocumentLink>(page->linkBlock()))
        visibleLines += link->isVisible();
    EXPECT_EQ(visibleLines, 3);
    EXPECT_EQ(page->findChild<QLabel*>("VersionText")->text(), QString("Version 1.02"));
    EXPECT_EQ(page->findChild<QLabel*>("ApplicationName")->text(), QString("Corvane Lumora"));
    EXPECT_EQ(page->header()->title()->text(), QString("Version information"));
    Click(page->header()->backButton());
    EXPECT_EQ(backs, 1);
}

// Reports a newer version, so the page shows its notice and the underlined "Update" link. Clicking
// the link records openUpdateApp.
class NewerVersion : public FakeVersionInfoViewManager {
public:
    Task<bool> checkLatestVersion() override
    {
        record("checkLatestVersion()");
        co_return true;
    }
};

TEST(VersionInfoViewTest, ANewerVersionShowsTheNoticeAndTheUpdateLink)
{
    QWidget root;
    auto manager = std::make_unique<NewerVersion>();
    NewerVersion* fake = manager.get();
    // Passes an empty back callback; this test never presses back.
    auto* page = new VersionInfoView({}, std::move(manager));
    page->setParent(&root);
    root.show();
    ProcessEvents();
    EXPECT_TRUE(page->newerVersion());
    EXPECT_TRUE(page->newerVersionNotice()->isVisible());
    QLabel* update = page->findChild<QLabel*>("UpdateLink");
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->text(), QString("Update"));
    EXPECT_TRUE(update->font().underline());
    Click(update);
    EXPECT_EQ(fake->calls().back(), "openUpdateApp()");
}

// ---- Legal documents

TEST(LegalDocuments, FileNamesFollowTheLanguageAndScript)
{
    // Per the table: the EULA is localised per language, and "zh" picks tc only with the Hant
    // script, otherwise sc. The code "tc" also gives tc, while unlisted "is" and an empty language
    // fall back to en. The privacy statement is localised for ja only, and the OSS file has a
    // single name for every locale.
    struct Case {
        const char* language;
        const char* script;
        const char* eula;
        const char* privacy;
    };
    const Case cases[] = {
        {"de", "", "EULA_de.html", "PrivacyStatement_en.html"},
        {"ja", "", "EULA_ja.html", "PrivacyStatement_ja.html"},
        {"zh", "", "EULA_sc.html", "PrivacyStatement_en.html"},
        {"zh", "Hans", "EULA_sc.html", "PrivacyStatement_en.html"},
        {"zh", "Hant", "EULA_tc.html", "PrivacyStatement_en.html"},
        {"no", "", "EULA_no.html", "PrivacyStatement_en.html"},
        {"tc", "", "EULA_tc.html", "PrivacyStatement_en.html"},
        {"is", "", "EULA_en.html", "PrivacyStatement_en.html"},
        {"", "", "EULA_en.html", "PrivacyStatement_en.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + "/" + c.script);
        EXPECT_EQ(LegalDocumentFileName(LegalDocument::eula, c.language, c.script), QString(c.eula));
        EXPECT_EQ(LegalDocumentFileName(LegalDocument::privacyStatement, c.language, c.script), QString(c.privacy));
        EXPECT_EQ(LegalDocumentFileName(LegalDocument::oss, c.language, c.script), QString("OSS_LICENSES.html"));
    }
}

// Builds a Resources folder and a work folder in a temporary tree, with the working-directory copy
// enabled. write() creates parent folders and a small HTML file. lookup() uses an empty script,
// with German as the default language.
class LegalLookupTest : public ::testing::Test {
protected:
    void write(const fs::path& path)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "<html></html>";
    }
    QString lookup(LegalDocument document, const char* language = "de")
    {
        return LocalizedLegalDocumentPath(document, language, "", folders);
    }
    lumora::test::TempDir tree;
    fs::path resources = tree.path() / "Resources";
    fs::path work = tree.path() / "work";
    LegalLookupFolders folders{QString::fromStdString(resources.string()), QString::fromStdString(work.string()),
                               true};
};

// When both copies exist, the resources copy wins over the work/debug one, and the OSS file is
// found under its fixed name whatever the language.
TEST_F(LegalLookupTest, TheDocumentFolderComesFirst)
{
    write(resources / "Legal/EULA/EULA_de.html");
    write(work / "debug/Legal/EULA/EULA_de.html");
    EXPECT_EQ(lookup(LegalDocument::eula), QString::fromStdString((resources / "Legal/EULA/EULA_de.html").string()));
    write(resources / "Legal/OSS_License/OSS_LICENSES.html");
    EXPECT_EQ(lookup(LegalDocument::oss, "ja"),
              QString::fromStdString((resources / "Legal/OSS_License/OSS_LICENSES.html").string()));
}

// Resources holds two non-German files, so the single-file fallback does not apply there. Only the
// work/debug copy can answer, and disabling it leaves nothing. The default folders enable that
// copy only in builds without NDEBUG.
TEST_F(LegalLookupTest, TheWorkingDirectoryCopyOnlyInDebugLookups)
{
    write(work / "debug/Legal/EULA/EULA_de.html");
    write(resources / "Legal/EULA/EULA_en.html");
    write(resources / "Legal/EULA/EULA_fr.html");
    EXPECT_EQ(lookup(LegalDocument::eula), QString::fromStdString((work / "debug/Legal/EULA/EULA_de.html").string()));
    folders.useWorkingDirectory = false;
    EXPECT_EQ(lookup(LegalDocument::eula), QString());
#ifndef NDEBUG
    EXPECT_TRUE(DefaultLegalLookupFolders().useWorkingDirectory);
#else
    EXPECT_FALSE(DefaultLegalLookupFolders().useWorkingDirectory);
#endif
}

// With the localised file absent, a folder holding exactly one regular .html file yields that
// file. Two files, a non-HTML file, a folder named like HTML, a symbolic link or no folder at all
// yield an empty result.
TEST_F(LegalLookupTest, TheSingleEntryFallbackTakesOnlyOnePlainHtmlFile)
{
    const fs::path folder = resources / "Legal/EULA";
    write(folder / "EULA_en.html");
    EXPECT_EQ(lookup(LegalDocument::eula), QString::fromStdString((folder / "EULA_en.html").string()));
    write(folder / "EULA_fr.html");
    EXPECT_EQ(lookup(LegalDocument::eula), QString()); // two files: nothing

    fs::remove_all(folder);
    write(folder / "run.desktop");
    EXPECT_EQ(lookup(LegalDocument::eula), QString()); // not HTML
    fs::remove_all(folder);
    fs::create_directories(folder / "EULA_x.html"); // a folder
    EXPECT_EQ(lookup(LegalDocument::eula), QString());
    fs::remove_all(folder);
    write(tree.path() / "elsewhere.html");
    fs::create_directories(folder);
    fs::create_symlink(tree.path() / "elsewhere.html", folder / "link.html");
    EXPECT_EQ(lookup(LegalDocument::eula), QString()); // a link
    fs::remove_all(folder);
    EXPECT_EQ(lookup(LegalDocument::eula), QString()); // no folder at all

    // The working-directory copy must be a plain HTML file too.
    fs::create_directories(work / "debug/Legal/EULA/EULA_de.html");
    EXPECT_EQ(lookup(LegalDocument::eula), QString());
}

// Logs both calls with their URL. openable sets canOpen's answer, and open always reports success.
class RecordingOpener : public UrlOpenerIF {
public:
    bool openable = true;
    std::vector<std::string> log;
    const std::vector<std::string>& calls() const { return log; }
    Task<bool> canOpen(QUrl url) override
    {
        log.push_back("canOpen(" + url.toString().toStdString() + ")");
        co_return openable;
    }
    Task<bool> open(QUrl url) override
    {
        log.push_back("open(" + url.toString().toStdString() + ")");
        co_return true;
    }
};

// Registers in the process-wide ServiceLocator an opener whose folder provider returns this
// fixture's folders. With German as the default locale the EULA resolves to the de file, and the
// privacy statement falls back to en. The OSS file was never written, so its click asks the opener
// nothing. When canOpen says false, open is not called.
TEST_F(LegalLookupTest, ATapAsksTheOpenerAndOpensTheLocalisedDocument)
{
    write(resources / "Legal/EULA/EULA_de.html");
    write(resources / "Legal/Privacy_Policy/PrivacyStatement_en.html");
    auto opener = std::make_shared<RecordingOpener>();
    ServiceLocator::instance().registerSingleton(std::make_shared<LegalDocumentOpener>(
        LegalDocumentOpener{opener, [this]() { return folders; }}));
    // A default-constructed QLocale is the current default, saved here so it can be restored at
    // the end.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QWidget root;
    auto* eula = new EULALink("licence", LinkTextStyle{14, 400, 26}, &root);
    auto* privacy = new PrivacyStatementLink("privacy", LinkTextStyle{16, 400, 0}, &root);
    auto* oss = new OSSLink("oss", LinkTextStyle{14, 400, 26}, &root);
    root.show();
    EXPECT_EQ(eula->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(eula->font().underline());
    EXPECT_EQ(privacy->font().pixelSize(), 16);
    Click(eula);
    Click(privacy);
    Click(oss); // missing: nothing asked
    ProcessEvents();
    const std::string eulaUrl = QUrl::fromLocalFile(QString::fromStdString((resources / "Legal/EULA/EULA_de.html").string())).toString().toStdString();
    const std::string privacyUrl = QUrl::fromLocalFile(QString::fromStdString((resources / "Legal/Privacy_Policy/PrivacyStatement_en.html").string())).toString().toStdString();
    EXPECT_EQ(opener->calls(), (std::vector<std::string>{"canOpen(" + eulaUrl + ")", "open(" + eulaUrl + ")",
                                                         "canOpen(" + privacyUrl + ")", "open(" + privacyUrl + ")"}));
    opener->log.clear();
    opener->openable = false;
    Click(eula);
    ProcessEvents();
    EXPECT_EQ(opener->calls(), std::vector<std::string>{"canOpen(" + eulaUrl + ")"});
    // Both the default locale and the registration are process-wide, so they are undone here to
    // keep them from reaching later tests.
    QLocale::setDefault(previous);
    ServiceLocator::instance().unregister<LegalDocumentOpener>();
}

TEST(LegalDocuments, TheBuildInstallsEveryDocumentTheTableNeeds)
{
    // Uses the build's resource folder. For each supported locale, every document's file name from
    // the table must exist as a regular file in its subfolder.
    const QString legal = QStringLiteral(LUMORA_TEST_RESOURCES_DIR "/Legal");
    for (const qor_app::AppLocale& locale : qor_app::AppLocalizations::supportedLocales()) {
        const QString language = locale.canonicalLanguageCode();
        for (LegalDocument document : {LegalDocument::eula, LegalDocument::oss, LegalDocument::privacyStatement})
            EXPECT_TRUE(QFileInfo(legal + LegalDocumentSubFolder(document) + "/" +
                                  LegalDocumentFileName(document, language, ""))
                            .isFile())
                << language.toStdString();
    }
    // The tc and sc EULA files are checked directly as well.
    EXPECT_TRUE(QFileInfo(legal + "/EULA/EULA_tc.html").isFile());
    EXPECT_TRUE(QFileInfo(legal + "/EULA/EULA_sc.html").isFile());
}

} // namespace
