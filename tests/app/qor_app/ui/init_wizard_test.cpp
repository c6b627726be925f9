// The first-run wizard offscreen: the page flow through AppView over a wizard
// view model seeded from an in-memory preference store, each page's buttons,
// and the wizard's window settings.
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/qor_app/UI/View/AppView.h"
#include "app/qor_app/UI/View/InitWizardView/InitWizardView.h"
#include "app/qor_app/UI/View/SaveFolder/ShowFolderPathText.h"
#include "support/AppTestEnvironment.h"
#include "support/DrawingDataFakes.h"
#include "ui/UiFakes.h"

namespace {

using namespace lumora::app;
using lumora::test::FakeAnalyticsManager;
using lumora::test::FakeAppOptionUseCase;
using lumora::test::FakeDialogService;
using lumora::test::FakeSaveFolderSettingManger;
using lumora::test::FakeSystemTrayManager;
using lumora::test::FakeWindowService;
using lumora::test::MemoryPersistence;
using lumora::test::ProcessEvents;

// Clicks the centre of the widget with the left button and no modifiers. A null widget fails the
// test through ASSERT_NE, which returns from this helper before any click is made.
void Click(QWidget* widget)
{
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// The wizard's view model as the application's start-up logic runs it,
// over the seeded store: a flag is due when its key is missing or below 1.
class SeededWizards : public WizardsViewModelIF {
public:
    // The object keeps only a reference to the store, so the store must outlive it. WizardHarness
    // declares store before wizards so the store is built first.
    explicit SeededWizards(MemoryPersistence& store) : m_store(store) {}
    // Records each view-model method that was reached, in call order, with bool arguments written
    // as true or false. The tests compare this list directly.
    std::vector<std::string> calls;
    // An unsubscribed slot is set to null instead of being erased. This keeps the index captured
    // by every other Subscription pointing at its own slot.
    std::vector<std::function<void()>> watchers;

    const WizardsState& wizardsState() const override { return m_state; }
    // Derives every flag from the store. With an empty store, both version reads return 0, which
    // is below 1, so the privacy and survey pages are due. The folder text is empty, so the
    // save-location page is due as well.
    Task<void> initialize() override
    {
        calls.push_back("initialize");
        WizardsState next;
        next.showPrivacyStatementView = version("LastCheckedPrivacyStatementVersion") < 1;
        next.showUsageSurveyView = version("LastResearchUsageSituationVersion") < 1;
        // The resident page is due on every start, whatever the store holds.
        next.showResidentAppView = true;
        next.showSaveLocationView = m_store.texts["AnnotationFileFolderPath"].empty();
        publish(next);
        co_return;
    }
    Task<void> agreePrivacyStatement() override
    {
        calls.push_back("agreePrivacyStatement");
        // Writing version 1 means a later initialize, or StoreInitialize's check, finds the
        // privacy step no longer due.
        m_store.ints["LastCheckedPrivacyStatementVersion"] = 1;
        // Each answer clears only the flag in the position of the step it settles. The other
        // positions are passed std::nullopt.
        publish(m_state.copyWith(false));
        co_return;
    }
    // Only recorded. Nothing is stored and nothing is published, and the disagree test relies on
    // store.ints staying empty.
    void disagreePrivacyStatement() override { calls.push_back("disagreePrivacyStatement"); }
    Task<void> agreeUsageSurvey(bool agreed) override
    {
        calls.push_back(std::string("agreeUsageSurvey ") + (agreed ? "true" : "false"));
        // The answer is stored as 1 or 0. The version key is then set to 1 so the survey is no
        // longer due.
        m_store.ints["ResearchUsageSituation"] = agreed ? 1 : 0;
        m_store.ints["LastResearchUsageSituationVersion"] = 1;
        publish(m_state.copyWith(std::nullopt, false));
        co_return;
    }
    Task<void> selectResident(bool resident) override
    {
        calls.push_back(std::string("selectResident ") + (resident ? "true" : "false"));
        // The checkbox state lands here as 1 or 0. The resident tests read this value back from
        // the store.
        m_store.ints["ResidentApp"] = resident ? 1 : 0;
        publish(m_state.copyWith(std::nullopt, std::nullopt, false));
        co_return;
    }
    Task<void> selectSaveLocation(std::string path) override
    {
        calls.push_back("selectSaveLocation " + path);
        m_store.texts["AnnotationFileFolderPath"] = path;
        publish(m_state.copyWith(std::nullopt, std::nullopt, std::nullopt, false));
        co_return;
    }

    // The returned Subscription captures this object, so it must not be run after this object is
    // destroyed.
    Subscription watch(std::function<void()> changed)
    {
        watchers.push_back(std::move(changed));
        const size_t index = watchers.size() - 1;
        return Subscription([this, index]() { watchers[index] = nullptr; });
    }

private:
    // A missing key reads as 0, so a fresh store makes every versioned step due. count is checked
    // first so that the read through operator[] happens only for keys that exist.
    int64_t version(const std::string& key) { return m_store.ints.count(key) ? m_store.ints[key] : 0; }
    void publish(WizardsState next)
    {
        // The state is replaced before any watcher runs, so a watcher that calls wizardsState()
        // already sees the new flags.
        m_state = next;
        // Iterates over a copy so that a watcher which subscribes during notification cannot
        // invalidate this loop. Null slots left by dropped subscriptions are skipped.
        auto copy = watchers;
        for (auto& watcher : copy)
            if (watcher)
                watcher();
    }

    MemoryPersistence& m_store;
    WizardsState m_state;
};

class StoreInitialize : public lumora::test::FakeAppInitializeUseCase {
public:
    // Answers the app-records privacy check from the same store with the same rule as
    // SeededWizards. It returns true when the version key is missing or below 1, so both sides
    // agree on whether the privacy page is due.
    explicit StoreInitialize(MemoryPersistence& store) : m_store(store) {}
    Task<bool> checkPrivacyStatement() override
    {
        co_return !m_store.ints.count("LastCheckedPrivacyStatementVersion") ||
            m_store.ints["LastCheckedPrivacyStatementVersion"] < 1;
    }

private:
    MemoryPersistence& m_store;
};

// The fake folder manager's default path. The save-location tests expect it to be shown and then
// stored when the user finishes without picking a folder.
constexpr const char* kDefaultFolder = "/home/user/Documents/Corvane Lumora";

// Everything one wizard run needs; a fixture or a table case makes its own.
class WizardHarness {
public:
    WizardHarness()
    {
        // The ready flag is process-wide, being read through a static function. Each harness
        // clears it so a window made ready in an earlier case or test does not skip the wait.
        InitWizardView::ResetWindowReadyForTesting();
        folderManager->defaultPath = kDefaultFolder;
        services.wizards = &wizards;
        services.analytics = &analytics;
        // The privacy check made by the app-records view model therefore reads this harness's
        // store.
        services.appInitialize = std::make_shared<AppRecordsViewModel>(std::make_shared<StoreInitialize>(store));
        services.appOptions = std::make_shared<AppOptionsViewModel>(options);
        services.dialogs = &dialogs;
        // Every page gets its own Forward, but all of them share one fake. A test can set picked
        // or pathValid once and every page sees the change. Forward holds a raw pointer, so the
        // harness must outlive the pages.
        services.makeSaveFolderSettingManager = [this]() {
            // Each page gets a manager that forwards to the shared fake.
            struct Forward : SaveFolderSettingMangerIF {
                FakeSaveFolderSettingManger* f;
                Task<std::string> init() override { return f->init(); }
                Task<std::string> initWithDefaultPath() override { return f->initWithDefaultPath(); }
                Task<std::string> getFolderSetting() override { return f->getFolderSetting(); }
                Task<bool> checkFolderPath(std::string p) override { return f->checkFolderPath(p); }
                Task<void> saveFolderSetting() override { return f->saveFolderSetting(); }
            };
            auto forward = std::make_unique<Forward>();
            forward->f = folderManager.get();
            return forward;
        };
        // Every page receives the same fake window. All window calls therefore land in one ordered
        // list, which the window-settings test slices.
        services.makeWindowService = [this](QWidget*) { return window; };
        services.centre = [this](QWidget*) -> Task<void> {
            // Centring is logged into the same window list, so its order relative to setSize and
            // show() can be checked.
            window->record("centre()");
            co_return;
        };
    }

    std::unique_ptr<AppView> start()
    {
        // Builds the AppView from this harness's view model, tray and analytics. Wizard pages are
        // produced through MakeInitWizardPage over services.
        AppViewServices view;
        view.wizards = &wizards;
        view.watchWizards = [this](std::function<void()> changed) { return wizards.watch(std::move(changed)); };
        view.tray = &tray;
        view.analytics = &analytics;
        view.makeBody = [] {
            auto* body = new QWidget;
            // The object name is what record() stores, so the final page appears as AppBody in the
            // expected page lists.
            body->setObjectName("AppBody");
            return body;
        };
        view.makeWizardPage = [this](AppViewPage page) { return MakeInitWizardPage(services, page); };
        auto app = std::make_unique<AppView>(view);
        app->resize(650, 600);
        app->show();
        // The first page is recorded before events run, so the page built before the flags are
        // known is captured too.
        record(*app);
        // Events queued by showing the view and starting the wizard are handled before the test
        // inspects the page.
        ProcessEvents();
        return app;
    }

    void record(AppView& app)
    {
        // Repeated calls on the same page add one entry only. For example, privacy, privacy,
        // resident records as two names.
        const std::string name = app.currentWidget()->objectName().toStdString();
        if (shown.empty() || shown.back() != name)
            shown.push_back(name);
    }

    template<class Page>
    Page* page(AppView& app)
    {
        // Returns null when the current page is of another type, which is why the tests assert on
        // the result.
        return dynamic_cast<Page*>(app.currentWidget());
    }

    // Answers the page on screen the way a first-time user would.
    void answer(AppView& app)
    {
        // Clicks the forward choice of the page on screen: agree, allow, next or finish. On any
        // other page nothing is clicked, but events are still processed and the page is still
        // recorded.
        QWidget* current = app.currentWidget();
        if (auto* privacy = dynamic_cast<PrivavcyStatementView*>(current))
            Click(privacy->agreeButton());
        else if (auto* survey = dynamic_cast<UsageSurveyView*>(current))
            Click(survey->allowButton());
        else if (auto* resident = dynamic_cast<ResidentView*>(current))
            Click(resident->nextButton());
        else if (auto* save = dynamic_cast<SaveLocationView*>(current))
            Click(save->finishButton());
        // Events must run before recording, or the page switch caused by the click would not yet
        // be visible.
        ProcessEvents();
        record(app);
    }

    std::vector<std::string> screenViews() const
    {
        std::vector<std::string> views;
        // rfind with position 0 is a prefix test, so only calls starting with sendScreenView are
        // kept.
        for (const auto& call : analytics.calls())
            if (call.rfind("sendScreenView", 0) == 0)
                views.push_back(call);
        return views;
    }

    bool tookWizardSize() const
    {
        const auto& calls = window->calls();
        // True when any window call set the fixed wizard size. The window-settings test shows this
        // happens only after the ready callback.
        return std::find(calls.begin(), calls.end(), "setSize(650x600)") != calls.end();
    }

    MemoryPersistence store;
    SeededWizards wizards{store};
    FakeAnalyticsManager analytics;
    FakeSystemTrayManager tray;
    FakeDialogService dialogs;
    std::shared_ptr<FakeAppOptionUseCase> options = std::make_shared<FakeAppOptionUseCase>();
    std::shared_ptr<FakeSaveFolderSettingManger> folderManager = std::make_shared<FakeSaveFolderSettingManger>();
    std::shared_ptr<FakeWindowService> window = std::make_shared<FakeWindowService>();
    InitWizardServices services;
    // Object names of the pages in the order they appeared, with consecutive duplicates folded.
    std::vector<std::string> shown;
};

// The fixture is itself a harness, so single-run tests use its members directly. Table-driven
// tests build a fresh WizardHarness for each case.
class InitWizardTest : public ::testing::Test, public WizardHarness {};

TEST_F(InitWizardTest, FlowsFollowTheStore)
{
    struct Case {
        const char* name;
        std::function<void(MemoryPersistence&)> seed;
        std::vector<std::string> pages;
        std::vector<std::string> views;
        bool wizardSize;
    };
    // Case one, with an empty store, makes all four pages due. Case two answers both versioned
    // steps but has no folder, so the flow starts at the resident page. Case three answers
    // everything, so no wizard page appears and the wizard size is never applied.
    const std::vector<Case> cases = {
        {"empty store", [](MemoryPersistence&) {},
         {"PrivavcyStatementView", "UsageSurveyView", "ResidentView", "SaveLocationView", "AppBody"},
         {"sendScreenView(Resident)", "sendScreenView(SaveLocation)", "sendScreenView(Main)"}, true},
        {"privacy and survey answered, no folder",
         [](MemoryPersistence& s) {
             s.ints["LastCheckedPrivacyStatementVersion"] = 1;
             s.ints["LastResearchUsageSituationVersion"] = 1;
         },
         {"ResidentView", "SaveLocationView", "AppBody"},
         {"sendScreenView(Resident)", "sendScreenView(SaveLocation)", "sendScreenView(Main)"}, true},
        {"everything answered",
         [](MemoryPersistence& s) {
             s.ints["LastCheckedPrivacyStatementVersion"] = 1;
             s.ints["LastResearchUsageSituationVersion"] = 1;
             s.texts["AnnotationFileFolderPath"] = "/stored";
         },
         {"AppBody"}, {"sendScreenView(Main)"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh harness per case gives each run an empty store, a reset ready flag and empty
        // fakes.
        WizardHarness fresh;
        c.seed(fresh.store);
        auto app = fresh.start();
        // The window reports ready once it exists.
        if (fresh.window->pendingReady)
            fresh.window->pendingReady();
        ProcessEvents();
        // At most four wizard pages can be due, so six steps is enough to finish a flow. The cap
        // stops the loop if a page fails to advance.
        for (int step = 0; step < 6 && app->currentPage() != AppViewPage::Body; ++step)
            fresh.answer(*app);
        ProcessEvents();
        std::vector<std::string> pages = fresh.shown;
        // Every start builds the privacy page before the flags are known.
        if (pages.size() > c.pages.size() && pages.front() == "PrivavcyStatementView")
            pages.erase(pages.begin());
        EXPECT_EQ(pages, c.pages);
        EXPECT_EQ(fresh.screenViews(), c.views);
        EXPECT_EQ(fresh.tookWizardSize(), c.wizardSize);
        if (c.wizardSize) {
            // Finishing without a pick stores the default folder. Pressing Next with the box at
            // its default, checked state stores 1.
            EXPECT_EQ(fresh.store.texts["AnnotationFileFolderPath"], kDefaultFolder);
            EXPECT_EQ(fresh.store.ints["ResidentApp"], 1);
        }
    }
}

TEST_F(InitWizardTest, DisagreeClosesTheWindowAndStoresNothing)
{
    auto app = start();
    auto* privacy = page<PrivavcyStatementView>(*app);
    ASSERT_NE(privacy, nullptr);
    Click(privacy->disagreeButton());
    ProcessEvents();
    // Only the initial load and the refusal reach the view model. No later step runs after
    // disagreeing.
    EXPECT_EQ(wizards.calls, (std::vector<std::string>{"initialize", "disagreePrivacyStatement"}));
    EXPECT_TRUE(store.ints.empty());
    EXPECT_TRUE(store.texts["AnnotationFileFolderPath"].empty());
}

TEST_F(InitWizardTest, TheLeftButtonHasTheFocusOnTheFirstTwoPagesOnly)
{
    auto app = start();
    auto* privacy = page<PrivavcyStatementView>(*app);
    ASSERT_NE(privacy, nullptr);
    // The disagree button, on the left, starts with the focus. The agree button cannot take focus
    // at all.
    EXPECT_EQ(privacy->focusWidget(), privacy->disagreeButton());
    EXPECT_EQ(privacy->agreeButton()->focusPolicy(), Qt::NoFocus);
    answer(*app);
    auto* survey = page<UsageSurveyView>(*app);
    ASSERT_NE(survey, nullptr);
    // The survey page focuses its decline button, which is its left button as well.
    EXPECT_EQ(survey->focusWidget(), survey->declineButton());
    answer(*app);
    auto* resident = page<ResidentView>(*app);
    ASSERT_NE(resident, nullptr);
    // On the third page no button holds the focus, and Next refuses it.
    EXPECT_EQ(resident->focusedButton(), nullptr);
    EXPECT_EQ(resident->nextButton()->focusPolicy(), Qt::NoFocus);
}

TEST_F(InitWizardTest, SurveyAnswersGoToTheViewModelThenToAnalytics)
{
    for (bool allow : {false, true}) {
        SCOPED_TRACE(allow);
        WizardHarness fresh;
        // Marking privacy as answered makes the survey the first page, so it can be clicked
        // directly.
        fresh.store.ints["LastCheckedPrivacyStatementVersion"] = 1;
        auto app = fresh.start();
        auto* survey = fresh.page<UsageSurveyView>(*app);
        ASSERT_NE(survey, nullptr);
        Click(allow ? survey->allowButton() : survey->declineButton());
        ProcessEvents();
        // The view model receives the answer first, as the last recorded call.
        EXPECT_EQ(fresh.wizards.calls.back(), std::string("agreeUsageSurvey ") + (allow ? "true" : "false"));
        const auto& sent = fresh.analytics.calls();
        // Analytics collection is switched to match the answer. For example, declining sends
        // setAnalyticsCollectionEnabled(false).
        EXPECT_NE(std::find(sent.begin(), sent.end(),
                            std::string("setAnalyticsCollectionEnabled(") + (allow ? "true" : "false") + ")"),
                  sent.end());
        EXPECT_EQ(fresh.store.ints["ResearchUsageSituation"], allow ? 1 : 0);
    }
}

TEST_F(InitWizardTest, NextWithTheBoxClearedStoresZero)
{
    store.ints["LastCheckedPrivacyStatementVersion"] = 1;
    store.ints["LastResearchUsageSituationVersion"] = 1;
    auto app = start();
    auto* resident = page<ResidentView>(*app);
    ASSERT_NE(resident, nullptr);
    // The keep-running box starts checked, and the page's keepRunning() follows the box.
    EXPECT_TRUE(resident->keepRunningBox()->isChecked());
    EXPECT_TRUE(resident->keepRunning());
    resident->keepRunningBox()->click();
    EXPECT_FALSE(resident->keepRunning());
    Click(resident->nextButton());
    ProcessEvents();
    // A cleared box stores 0. The tray fake also records that the wizard was shown.
    EXPECT_EQ(store.ints["ResidentApp"], 0);
    EXPECT_TRUE(tray.wizardShown);
}

class SaveLocationTest : public InitWizardTest {
protected:
    SaveLocationView* open()
    {
        store.ints["LastCheckedPrivacyStatementVersion"] = 1;
        store.ints["LastResearchUsageSituationVersion"] = 1;
        // Runs the view model's load before the view exists, so the save-location flag is already
        // set when Next is pressed.
        wizards.initialize();
        app = start();
        // The resident page is not null-checked here. If the flow stops early, the cast below
        // returns null and the test's ASSERT catches it.
        Click(page<ResidentView>(*app)->nextButton());
        ProcessEvents();
        record(*app);
        return page<SaveLocationView>(*app);
    }
    // Holds the AppView, which owns the page that open() returns, for the whole test.
    std::unique_ptr<AppView> app;
};

TEST_F(SaveLocationTest, FinishWithoutAPickStoresTheDefaultFolderAndTheOptions)
{
    // Set beforehand to show that finishing keeps an option that is already on.
    options->option.isUsageSurvey = true;
    SaveLocationView* save = open();
    ASSERT_NE(save, nullptr);
    // Without a pick, the page shows the manager's default path both as the shown value and in the
    // path box.
    EXPECT_EQ(save->shownPath(), kDefaultFolder);
    EXPECT_EQ(save->pathBox()->text(), QString(kDefaultFolder));
    Click(save->finishButton());
    ProcessEvents();
    EXPECT_EQ(store.texts["AnnotationFileFolderPath"], kDefaultFolder);
    // Finishing switches on the connect-and-projection and history options.
    EXPECT_TRUE(options->option.isConnectAndProjection);
    EXPECT_TRUE(options->option.isShowHistory);
    EXPECT_TRUE(options->option.isUsageSurvey);
    const auto& calls = analytics.calls();
    // Analytics receives the previous folder path and a confirm event with the chosen path and
    // true.
    EXPECT_NE(std::find(calls.begin(), calls.end(), std::string("getPreviousFolderPath(") + kDefaultFolder + ")"),
              calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(),
                        std::string("sendConfirmFolderPathEvent(") + kDefaultFolder + ", true)"),
              calls.end());
    EXPECT_EQ(app->currentPage(), AppViewPage::Body);
}

TEST_F(SaveLocationTest, AnInvalidFolderKeepsThePreviousPathAndFinishStoresIt)
{
    SaveLocationView* save = open();
    ASSERT_NE(save, nullptr);
    folderManager->picked = "/valid";
    Click(save->selectButton());
    ProcessEvents();
    // A valid pick replaces the shown path.
    EXPECT_EQ(save->shownPath(), "/valid");
    folderManager->picked = "/refused";
    folderManager->pathValid = false;
    Click(save->selectButton());
    ProcessEvents();
    // A pick the manager rejects raises exactly one error dialog and leaves the shown path at the
    // last valid one.
    EXPECT_EQ(dialogs.calls(),
              std::vector<std::string>{"showNotificationDialogOneButton(DialogType.error, The entered folder path is "
                                       "invalid or too long.\nSelect another path.)"});
    EXPECT_EQ(save->shownPath(), "/valid");
    // A cancelled picker is no error.
    folderManager->picked = "";
    Click(save->selectButton());
    ProcessEvents();
    // An empty pick, as from a cancelled picker, adds no dialog, so the count stays at 1.
    EXPECT_EQ(dialogs.calls().size(), 1u);
    Click(save->finishButton());
    ProcessEvents();
    // Finish stores the last accepted path, not the refused one.
    EXPECT_EQ(store.texts["AnnotationFileFolderPath"], "/valid");
}

TEST_F(InitWizardTest, WindowSettingsWaitForTheFirstReadyThenApplyAtOnce)
{
    store.ints["LastCheckedPrivacyStatementVersion"] = 1;
    store.ints["LastResearchUsageSituationVersion"] = 1;
    auto app = start();
    ASSERT_NE(page<ResidentView>(*app), nullptr);
    EXPECT_TRUE(page<ResidentView>(*app)->transparentEffect());
    // The privacy page built before the flags were known set the effect too,
    // but its privacy check found nothing due.
    EXPECT_EQ(window->calls(),
              (std::vector<std::string>{"setTransparentEffect()", "setTransparentEffect()", "whenReady()"}));
    EXPECT_FALSE(InitWizardView::isWindowReady());
    ASSERT_TRUE(window->pendingReady);
    window->pendingReady();
    ProcessEvents();
    EXPECT_TRUE(InitWizardView::isWindowReady());
    const std::vector<std::string> applied = {"setSize(650x600)", "setMinimumSize(650x600)",
                                              "setMaximumSize(650x600)", "centre()", "show()"};
    // Skips the three pre-ready calls, so only what the ready callback triggered is compared.
    std::vector<std::string> tail(window->calls().begin() + 3, window->calls().end());
    EXPECT_EQ(tail, applied);
    // The next page applies them at once.
    Click(page<ResidentView>(*app)->nextButton());
    ProcessEvents();
    // Once the window is ready, the next page applies the same five settings at once. They are the
    // last five calls.
    tail.assign(window->calls().end() - 5, window->calls().end());
    EXPECT_EQ(tail, applied);
    // The wait is registered only once, because the process-wide ready flag is already set when
    // the second page arrives.
    EXPECT_EQ(std::count(window->calls().begin(), window->calls().end(), "whenReady()"), 1);
}

TEST(InitWizardButtonTest, HoverChangesTheBackground)
{
    InitWizardButton button("Next", {});
    // The background value differs between the plain and hovered states. Leaving restores the
    // hover flag to false.
    EXPECT_EQ(button.background(), 0xCCF1F1F1u);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.hovered());
    EXPECT_EQ(button.background(), 0xCCFFFFFFu);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.hovered());
    // The button's minimum hint is 120 by 32, and it never takes keyboard focus.
    EXPECT_EQ(button.minimumSizeHint(), QSize(120, 32));
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
}

} // namespace
