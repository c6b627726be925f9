// The window's root: AppView's page choice, AppBody's creation, start and
// exit, and the page stack's slides.
#include <map>

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QVariantAnimation>
#include <gtest/gtest.h>

#include "app/qor_app/UI/View/AppBody.h"
#include "app/qor_app/UI/View/AppView.h"
#include "app/qor_app/UI/View/PageStack.h"
#include "app/qor_app/UI/View/WindowTitleBar.h"
#include "app/qor_app/UI/Widget/Theme.h"
#include "support/AppTestEnvironment.h"
#include "ui/UiFakes.h"

using namespace lumora::app;
using lumora::test::ProcessEvents;

namespace {

// ---- Page stack ----

class PageStackTest : public ::testing::Test {
protected:
    // Each of the five page builders counts its calls in made, so a test can tell a page built
    // afresh from one that was kept. Each page is named by MainPageName(index), and later checks
    // read that name back: index 3 is expected to be "VersionInfoView".
    void SetUp() override
    {
        // The fixed size gives the geometry checks their numbers. For example, half-way through a
        // slide the incoming page sits at x 266, which is 532 × (1 − 0.5).
        stack.resize(532, 613);
        std::vector<PageStack::PageBuilder> pages;
        for (int index = 0; index < 5; ++index) {
            // The index is captured by value, so each builder bumps its own entry in made.
            pages.push_back([this, index]() {
                ++made[index];
                auto* page = new QWidget;
                page->setObjectName(MainPageName(index));
                return page;
            });
        }
        stack.setPages(std::move(pages));
        stack.show();
    }
    // Pausing first stops the animation's own timer from moving it further. Jumping to
    // slideMilliseconds then sets it to its end value, and the stack acts on the finished slide as
    // the tests expect: it drops covered pages and removes a popped page.
    void finishSlide()
    {
        stack.animation()->pause();
        stack.animation()->setCurrentTime(PageStack::slideMilliseconds);
    }
    // This works like finishSlide but stops mid-slide, so position() can be read at an exact time.
    // For example, 225 of 450 ms gives 0.5.
    void slideTo(int milliseconds)
    {
        stack.animation()->pause();
        stack.animation()->setCurrentTime(milliseconds);
    }

    PageStack stack;
    // A count of 2 for an index means that page was built a second time, not reused.
    std::map<int, int> made;
};

// The test pushes page 2 and then page 3, pops twice, and checks positions, page removal and
// rebuilds at each step.
TEST_F(PageStackTest, SettingsVersionAndBackTwice)
{
    using Stack = std::vector<int>;
    stack.pushPage(2);
    // stack() lists page indices from bottom to top, and page 0 is there from setPages.
    EXPECT_EQ(stack.stack(), (Stack{0, 2}));
    EXPECT_EQ(stack.animation()->duration(), 450);
    slideTo(225);
    EXPECT_NEAR(stack.position(), 0.5, 1e-6) << "the curve is symmetric about its middle";
    EXPECT_EQ(stack.pageAt(1)->x(), 266);
    finishSlide();
    // When the slide ends, the page underneath is destroyed, so pageAt returns null for its slot.
    EXPECT_EQ(stack.pageAt(0), nullptr) << "a covered page ends";
    stack.pushPage(3);
    finishSlide();
    EXPECT_EQ(stack.stack(), (Stack{0, 2, 3}));

    // A QPointer becomes null when its widget is deleted, which lets the test see the version page
    // destroyed once the pop finishes.
    QPointer<QWidget> version = stack.pageAt(2);
    stack.popPage();
    // 440 ms is just short of the 450 ms slide, so the pop is still running.
    slideTo(440);
    EXPECT_EQ(stack.stack(), (Stack{0, 2, 3})) << "the page left stays until its slide ends";
    EXPECT_FALSE(version.isNull());
    // The pop built page 2 again for the slide back; this is its second build.
    EXPECT_EQ(made[2], 2) << "the settings page comes back into view afresh";
    finishSlide();
    EXPECT_EQ(stack.stack(), (Stack{0, 2}));
    EXPECT_TRUE(version.isNull());

    stack.popPage();
    finishSlide();
    EXPECT_EQ(stack.stack(), (Stack{0}));
    // Page 0 was destroyed at the first push, so coming back builds it again, and it fills the
    // stack's whole 532 × 613 rect.
    EXPECT_EQ(made[0], 2) << "the main page starts afresh when the user comes back";
    EXPECT_NE(stack.pageAt(0), nullptr);
    EXPECT_EQ(stack.pageAt(0)->geometry(), QRect(0, 0, 532, 613));
}

// 45 ms and 405 ms are 10% and 90% of the 450 ms slide. A linear curve would give exactly 0.1 and
// 0.9, so the strict bounds show a slow start and a slow end.
TEST_F(PageStackTest, EasingCurveIsTheCubicInOut)
{
    stack.pushPage(1);
    // (0.42, 0, 0.58, 1): slow start and end.
    slideTo(45);
    EXPECT_LT(stack.position(), 0.1);
    slideTo(405);
    EXPECT_GT(stack.position(), 0.9);
}

// A push during a slide restarts the animation from the current position and runs it to the new
// top's slot, 2.0. Positions therefore count in stack slots.
TEST_F(PageStackTest, PushDuringASlideAnimatesToTheNewTop)
{
    stack.pushPage(2);
    slideTo(200);
    const double at = stack.position();
    stack.pushPage(3);
    EXPECT_EQ(stack.stack(), (std::vector<int>{0, 2, 3}));
    EXPECT_DOUBLE_EQ(stack.animation()->startValue().toDouble(), at);
    EXPECT_DOUBLE_EQ(stack.animation()->endValue().toDouble(), 2.0);
    finishSlide();
    EXPECT_DOUBLE_EQ(stack.position(), 2.0);
    // Slot 2 now holds page index 3.
    EXPECT_EQ(stack.pageAt(2)->objectName(), QString("VersionInfoView"));
}

// A push while page 3 slides out replaces that leaving page at once. The stack reads {0, 2, 4}
// before and after the slide, and the position ends at the new top.
TEST_F(PageStackTest, PushDuringAPopReplacesThePageLeaving)
{
    stack.pushPage(2);
    finishSlide();
    stack.pushPage(3);
    finishSlide();
    stack.popPage();
    slideTo(100);
    stack.pushPage(4);
    EXPECT_EQ(stack.stack(), (std::vector<int>{0, 2, 4}));
    finishSlide();
    EXPECT_EQ(stack.stack(), (std::vector<int>{0, 2, 4}));
    EXPECT_DOUBLE_EQ(stack.position(), 2.0);
}

// A popped page is destroyed when its slide ends, so pushing the same index again builds a new
// widget.
TEST_F(PageStackTest, PagePushedTwiceStartsFresh)
{
    stack.pushPage(1);
    finishSlide();
    QPointer<QWidget> first = stack.pageAt(1);
    stack.popPage();
    finishSlide();
    stack.pushPage(1);
    finishSlide();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(made[1], 2);
    EXPECT_NE(stack.pageAt(1), nullptr);
}

// A pop with only page 0 left does nothing. Indices outside 0 to 4, the five builders, throw
// std::out_of_range.
TEST_F(PageStackTest, FirstPageIsNeverPoppedAndBadIndexRefused)
{
    stack.popPage();
    EXPECT_EQ(stack.stack(), (std::vector<int>{0}));
    EXPECT_THROW(stack.pushPage(5), std::out_of_range);
    EXPECT_THROW(stack.pushPage(-1), std::out_of_range);
}

// ---- AppView ----

TEST(AppViewChoice, TableOfWizardFlags)
{
    // Each case holds the wizard flags given to the fake, the page AppView should pick, the one
    // screen view expected in analytics (or none), and whether tray.wizardShown should end set.
    struct Case {
        WizardsState state;
        AppViewPage page;
        const char* screenView;
        bool setsWizardShown;
    };
    // By flag position, the table reads as follows. If the first flag is set, the page is
    // PrivacyStatement whatever the others are. Otherwise the second flag gives UsageSurvey.
    // Otherwise the third and fourth together give Resident, the only row that sets wizardShown.
    // The fourth alone gives SaveLocation, and anything else gives Body. The first two pages send
    // no screen view.
    const Case cases[] = {
        {{true, true, true, true}, AppViewPage::PrivacyStatement, nullptr, false},
        {{true, false, false, false}, AppViewPage::PrivacyStatement, nullptr, false},
        {{false, true, true, true}, AppViewPage::UsageSurvey, nullptr, false},
        {{false, true, false, false}, AppViewPage::UsageSurvey, nullptr, false},
        {{false, false, true, false}, AppViewPage::Body, "Main", false},
        {{false, false, false, false}, AppViewPage::Body, "Main", false},
        {{false, false, false, true}, AppViewPage::SaveLocation, "SaveLocation", false},
        {{false, false, true, true}, AppViewPage::Resident, "Resident", true},
    };
    // Each case builds fresh fakes so that calls from one case do not leak into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state.toString());
        lumora::test::ObservableWizards wizards;
        lumora::test::FakeSystemTrayManager tray;
        lumora::test::FakeAnalyticsManager analytics;
        wizards.state = c.state;
        AppViewServices services;
        services.wizards = &wizards;
        services.watchWizards = [&](std::function<void()> changed) { return wizards.watch(std::move(changed)); };
        services.tray = &tray;
        services.analytics = &analytics;
        // The body is a plain named widget, so AppView's choice is tested without a real AppBody.
        services.makeBody = [] {
            auto* body = new QWidget;
            body->setObjectName("AppBody");
            return body;
        };
        AppView view(services);
        EXPECT_EQ(view.currentPage(), c.page);
        // The shown widget's object name must match AppViewPageName for the chosen page, which
        // ties the page enum to the widget actually displayed.
        EXPECT_EQ(view.currentWidget()->objectName(), QString(AppViewPageName(c.page)));
        const std::vector<std::string> expected =
            c.screenView ? std::vector<std::string>{std::string("sendScreenView(") + c.screenView + ")"}
                         : std::vector<std::string>{};
        EXPECT_EQ(analytics.calls(), expected);
        EXPECT_EQ(tray.wizardShown, c.setsWizardShown);
        // In every case the view calls initialize() on the wizards exactly once, when it is built.
        EXPECT_EQ(wizards.calls(), (std::vector<std::string>{"initialize()"}));
    }
}

TEST(AppViewChoice, FollowsTheWizardAndSendsMainAtEachRebuildOfTheBody)
{
    lumora::test::ObservableWizards wizards;
    lumora::test::FakeSystemTrayManager tray;
    lumora::test::FakeAnalyticsManager analytics;
    int bodies = 0;
    AppViewServices services;
    services.wizards = &wizards;
    services.watchWizards = [&](std::function<void()> changed) { return wizards.watch(std::move(changed)); };
    services.tray = &tray;
    services.analytics = &analytics;
    services.makeBody = [&] {
        ++bodies;
        auto* body = new QWidget;
        body->setObjectName("AppBody");
        return body;
    };
    {
        AppView view(services);
        EXPECT_EQ(view.currentPage(), AppViewPage::PrivacyStatement) << "all flags set until initialize publishes";
        // Each publish fires the watcher, and the view picks its page again straight away.
        wizards.publish({false, false, true, true});
        EXPECT_EQ(view.currentPage(), AppViewPage::Resident);
        EXPECT_TRUE(tray.wizardShown);
        wizards.publish({false, false, false, true});
        EXPECT_EQ(view.currentPage(), AppViewPage::SaveLocation);
        wizards.publish({false, false, false, false});
        EXPECT_EQ(view.currentPage(), AppViewPage::Body);
        QWidget* body = view.currentWidget();
        // A rebuild while Body shows keeps the same widget and does not call makeBody again, but
        // it sends "Main" once more. That is why the analytics list holds Main twice.
        view.rebuild();
        EXPECT_EQ(view.currentWidget(), body) << "the body keeps its state across rebuilds";
        EXPECT_EQ(bodies, 1);
        // The order is Resident, SaveLocation, Main from the publish that chose Body, then Main
        // from the rebuild. The privacy page shown at construction sent nothing.
        EXPECT_EQ(analytics.calls(), (std::vector<std::string>{"sendScreenView(Resident)", "sendScreenView(SaveLocation)",
                                                               "sendScreenView(Main)", "sendScreenView(Main)"}));
    }
    EXPECT_TRUE(wizards.watchers.empty()) << "the view stops watching when it goes";
}

// ---- AppBody ----

class AppBodyTest : public ::testing::Test {
protected:
    // Each call builds a fresh set of services whose factories record what AppBody passes them.
    // The manager's parent widget goes into managerContext, the fakes' raw pointers into manager_
    // and window_, and each page's arguments into given. The fakes themselves are handed over
    // through the returned unique_ptr.
    AppBodyServices services()
    {
        AppBodyServices s;
        s.container = &container;
        // The view models are new on each call, while the fakes stay in the fixture so a test can
        // set option fields and read their calls.
        s.appOptions = std::make_shared<AppOptionsViewModel>(options);
        s.appInitialize = std::make_shared<AppRecordsViewModel>(initialize);
        s.tray = &tray;
        s.analytics = &analytics;
        s.routines = &routines;
        s.makeConnectionManager = [this](QWidget* context, ProviderRef&, Logger) {
            managerContext = context;
            auto manager = std::make_unique<lumora::test::FakeConnectionManager>();
            manager_ = manager.get();
            return manager;
        };
        s.makeWindowService = [this](QWidget*) {
            auto window = std::make_unique<lumora::test::FakeWindowService>();
            window_ = window.get();
            return window;
        };
        s.makePage = [this](int index, const MainPageArguments& arguments) {
            given[index] = arguments;
            return MakePlaceholderMainPage(index, arguments);
        };
        return s;
    }
    // Clears the quit hook that one test installs, since that hook captures this fixture.
    void TearDown() override { ApplicationExitRequests::SetQuitForTesting(nullptr); }

    lumora::test::AppTestEnvironment environment;
    ProviderContainer container;
    std::shared_ptr<lumora::test::FakeAppOptionUseCase> options = std::make_shared<lumora::test::FakeAppOptionUseCase>();
    std::shared_ptr<lumora::test::FakeAppInitializeUseCase> initialize =
        std::make_shared<lumora::test::FakeAppInitializeUseCase>();
    lumora::test::FakeSystemTrayManager tray;
    lumora::test::FakeAnalyticsManager analytics;
    std::vector<std::string> log;
    // routines holds a reference to log; members are built in declaration order, so log must be
    // declared before routines.
    lumora::test::RecordingRoutines routines{log};
    // The factories set these; they stay null until an AppBody is built.
    lumora::test::FakeConnectionManager* manager_ = nullptr;
    lumora::test::FakeWindowService* window_ = nullptr;
    QWidget* managerContext = nullptr;
    std::map<int, MainPageArguments> given;
};

// The body is built twice, without and then with the wizard flag, and the shared fakes are cleared
// between the passes.
TEST_F(AppBodyTest, CreationAttachmentAndFirstFrame)
{
    for (bool wizardShown : {false, true}) {
        SCOPED_TRACE(wizardShown);
        log.clear();
        tray.clear();
        analytics.clear();
        initialize->clear();
        tray.wizardShown = wizardShown;
        // With resident true and history false, the tray's option calls below are expected to
        // carry those values.
        options->option.isResidentApp = true;
        options->option.isShowHistory = false;
        AppBody body(services());
        // Creation: the size at once after the wizard, then the effect.
        const std::vector<std::string> sized = {"setMinimumSize(532x645)", "setMaximumSize(532x645)",
                                                "setSize(532x645)", "setTransparentEffect()"};
        // With the wizard flag set, the window service gets the three size calls before the
        // effect; without it, only the effect.
        EXPECT_EQ(window_->calls(),
                  wizardShown ? sized : std::vector<std::string>{"setTransparentEffect()"});
        EXPECT_EQ(body.size(), QSize(532, 645));
        EXPECT_EQ(body.titleBar()->height(), 32);
        // First attachment.
        EXPECT_EQ(managerContext, &body);
        // The manager gets connectionManagerInitialize() and then initialize(), in that order.
        EXPECT_EQ(manager_->calls(), (std::vector<std::string>{"connectionManagerInitialize()", "initialize()"}));
        EXPECT_EQ(initialize->calls(), (std::vector<std::string>{"saveCurrentAppVersion(1.02)"}));
        EXPECT_EQ(analytics.calls(), (std::vector<std::string>{"sendDeviceInfo()"}));
        EXPECT_EQ(body.pager()->stack(), (std::vector<int>{0}));
        // The exit listener exists while the body lives and is gone after it, as the last check
        // shows.
        EXPECT_TRUE(ApplicationExitRequests::hasListener());
        // Every rebuild: the tray's init and options.
        EXPECT_EQ(tray.calls(),
                  (std::vector<std::string>{"init()", "updateRedidentOption(true)", "updateHistoryOption(false)"}));
        // After the first frame, once, with the flag read at creation.
        EXPECT_TRUE(log.empty());
        // Processing events lets the first-frame start run, and startMainWindow gets the flag as
        // read at creation.
        ProcessEvents();
        EXPECT_EQ(log, (std::vector<std::string>{std::string("startMainWindow(") + (wizardShown ? "true" : "false") + ")"}));
        EXPECT_EQ(routines.lastWindow, body.windowService());
        // The test flips the flag, rebuilds through a push and processes events again. The log
        // still holds a single start, so the start does not run twice or read the flag again.
        tray.wizardShown = !wizardShown;
        body.pushPage(2);
        body.pager()->animation()->setCurrentTime(450);
        ProcessEvents();
        EXPECT_EQ(log.size(), 1u);
    }
    EXPECT_FALSE(ApplicationExitRequests::hasListener()) << "the listener ends with the body";
}

// The test navigates only through the callbacks stored in given, and setting 450 ms finishes each
// slide before the next step. There are four pushes (2, 3, 4, 1) and three pops, plus the first
// build, which makes the eight tray init() calls the end expects at least.
TEST_F(AppBodyTest, PagesAreGivenTheirArguments)
{
    AppBody body(services());
    ASSERT_TRUE(given.count(0));
    EXPECT_EQ(given[0].connectionManager, body.connectionManager());
    EXPECT_TRUE(given[0].logger.has_value());
    // Page 0 gets a logger and no back callback.
    EXPECT_FALSE(given[0].back);
    given[0].openSettings();
    body.pager()->animation()->setCurrentTime(450);
    ASSERT_TRUE(given.count(2));
    EXPECT_EQ(given[2].connectionManager, body.connectionManager());
    // Page 2 gets the manager but no logger.
    EXPECT_FALSE(given[2].logger.has_value());
    given[2].openVersionInformation();
    body.pager()->animation()->setCurrentTime(450);
    EXPECT_EQ(body.pager()->stack(), (std::vector<int>{0, 2, 3}));
    ASSERT_TRUE(given.count(3));
    // Page 3 gets no connection manager.
    EXPECT_EQ(given[3].connectionManager, nullptr);
    given[3].back();
    body.pager()->animation()->setCurrentTime(450);
    // After the back from page 3 the stack is {0, 2}, so this pushes page 4 on top of 2.
    given[2].openSaveLocationSettings();
    body.pager()->animation()->setCurrentTime(450);
    EXPECT_EQ(body.pager()->stack(), (std::vector<int>{0, 2, 4}));
    given[4].back();
    body.pager()->animation()->setCurrentTime(450);
    given[2].back();
    body.pager()->animation()->setCurrentTime(450);
    // Page 1, like page 0, gets both the manager and a logger.
    given[0].openOtherMethods();
    body.pager()->animation()->setCurrentTime(450);
    EXPECT_EQ(body.pager()->stack(), (std::vector<int>{0, 1}));
    EXPECT_EQ(given[1].connectionManager, body.connectionManager());
    EXPECT_TRUE(given[1].logger.has_value());
    // Each push and pop rebuilt the body: the tray was told again each time.
    EXPECT_GE(std::count(tray.calls().begin(), tray.calls().end(), "init()"), 8);
}

// The quit is replaced by a log entry, and exitGate holds runExitSequence part-way, so the test
// can see that quit waits for the sequence.
TEST_F(AppBodyTest, QuitRequestRunsTheExitSequenceBeforeQuitting)
{
    ApplicationExitRequests::SetQuitForTesting([this]() { log.push_back("quit"); });
    routines.exitGate.emplace();
    AppBody body(services());
    // Processing events runs the first-frame start, and clearing the log leaves only the exit
    // entries to check.
    ProcessEvents();
    log.clear();
    ApplicationExitRequests::request();
    EXPECT_EQ(log, (std::vector<std::string>{"runExitSequence:start"})) << "no quit before the sequence ends";
    // Completing the gate resumes the sequence, and its end and then quit are logged before
    // complete returns. The manager's last call is dispose().
    routines.exitGate->complete(true);
    EXPECT_EQ(log, (std::vector<std::string>{"runExitSequence:start", "runExitSequence:end", "quit"}));
    EXPECT_EQ(manager_->calls().back(), "dispose()");
}

// The application-wide direction is set right-to-left, yet both the body and its title bar stay
// left-to-right.
TEST_F(AppBodyTest, LayoutStaysLeftToRightInRightToLeftLanguages)
{
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    {
        AppBody body(services());
        EXPECT_EQ(body.layoutDirection(), Qt::LeftToRight);
        EXPECT_EQ(body.titleBar()->layoutDirection(), Qt::LeftToRight);
        // The opaque base under the (empty) pages.
        EXPECT_EQ(lumora::test::PixelOf(body, 266, 300), 0xFFECF1FFu);
    }
    // The direction is restored after the body's scope so that later tests start left-to-right.
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

TEST(AppBodyLook, TitleBarAndOpaqueBase)
{
    WindowTitleBar bar;
    bar.resize(532, 32);
    EXPECT_EQ(WindowTitleBar::background(), 0x66ECF1FFu);
    EXPECT_EQ(bar.title()->text(), QString("Corvane Lumora"));
    EXPECT_EQ(bar.title()->font().pixelSize(), 14);
    EXPECT_EQ(bar.title()->font().weight(), QFont::Medium);
    EXPECT_EQ(bar.title()->palette().color(QPalette::WindowText).rgba(), 0xFF5F5F5Fu);
    // Plain text makes the label show the title as given rather than reading it as rich text.
    EXPECT_EQ(bar.title()->textFormat(), Qt::PlainText);
}

} // namespace
