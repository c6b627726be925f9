// The main page: code entry, the other-methods tooltip and the lock-out,
// the history rows, the save-folder panel with its tags, the path box.
#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QVariantAnimation>
#include <gtest/gtest.h>

#include "app/qor_app/UI/State/ManagedConnectionInfoListState.h"
#include "app/qor_app/UI/View/Main/ConnectionCodeView.h"
#include "app/qor_app/UI/View/Main/MainView.h"
#include "app/qor_app/UI/View/Main/ProjectorListView.h"
#include "app/qor_app/UI/View/SaveFolder/SaveFolderView.h"
#include "app/qor_app/UI/View/SaveFolder/ShowFolderPathText.h"
#include "app/qor_app/UI/Widget/Theme.h"
#include "app/qor_app/UI/Widget/WaitableButton.h"
#include "app/qor_app/UI/Widget/WidgetLookup.h"
#include "app/qor_app/Utility/AppTime.h"
#include "support/AppTestEnvironment.h"
#include "ui/UiFakes.h"

using namespace lumora::app;
using lumora::test::ProcessEvents;
using std::chrono::milliseconds;

namespace {

// A lock-out fake that locks like the real one at 10, 20, 30 … errors.
class LockingLimitManager : public lumora::test::FakeConnectionCodeLimitManager {
public:
    // Receives the lock length in minutes.
    std::function<void(int)> onLock;
    std::function<void()> onUnlock;
    std::optional<int> lockedAtStart;
    // When lockedAtStart is set, the lock fires during the initial check. This simulates a lock
    // that outlives the page that caused it.
    Task<void> initCheck() override
    {
        record("initCheck()");
        if (lockedAtStart)
            onLock(*lockedAtStart);
        co_return;
    }
    // Every tenth error locks. The 10th gives 1 minute, the 20th gives 5 minutes, and the 30th and
    // each later multiple of ten give 10 minutes. For example, attempts 20 hits the middle branch
    // and locks for 5.
    Task<void> countConnectionCodeError() override
    {
        ++attempts;
        record("countConnectionCodeError()");
        if (attempts % 10 == 0)
            onLock(attempts == 10 ? 1 : attempts == 20 ? 5 : 10);
        co_return;
    }
};

class MainPageFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A manual timer factory lets advance() decide exactly when timed hides fire. TearDown
        // uninstalls it before the timers member is destroyed.
        InstallTimerFactoryForTesting(&timers);
        // The pointer stays away from the widgets unless a test moves it.
        QCursor::setPos(3000, 3000);
        // Gives the root a fixed size, so the tooltip and overlay geometry checks have known
        // numbers.
        root.resize(532, 645);
        services.analytics = &analytics;
        // Copies startAttempts and lockedAtStart when the page asks for its manager, so tests must
        // set them before make(). limit points at the newest manager, which the page owns, so it
        // is valid only while that page lives.
        services.makeLimitManager = [this](ProviderRef&, std::function<void(int)> onLock, std::function<void()> onUnlock) {
            auto fake = std::make_unique<LockingLimitManager>();
            fake->attempts = startAttempts;
            fake->lockedAtStart = lockedAtStart;
            fake->onLock = std::move(onLock);
            fake->onUnlock = std::move(onUnlock);
            limit = fake.get();
            return fake;
        };
        services.makeSaveFolderViewManger = [this](ProviderRef&) {
            auto fake = std::make_unique<lumora::test::FakeSaveFolderViewManger>();
            // saveFolder tracks the page-owned fake in the same way.
            saveFolder = fake.get();
            return fake;
        };
        services.makeTagHistoryManager = [this]() {
            auto fake = std::make_unique<lumora::test::FakeTagHistoryManager>();
            // The fake takes a copy of tags at creation, so later changes to tags affect only
            // pages made afterwards.
            fake->tags = tags;
            tagHistory = fake.get();
            return fake;
        };
        services.makeHistoryListManager = [this](ProviderContainer&) -> Task<std::shared_ptr<ConnectionHistoryListManagerIF>> {
            // Every page gets the same shared history manager, so its call log spans rows and
            // pages.
            std::shared_ptr<ConnectionHistoryListManagerIF> shared = historyManager;
            co_return shared;
        };
        services.makeSettingViewManager = [this]() { return settings; };
    }
    void TearDown() override { InstallTimerFactoryForTesting(nullptr); }

    void advance(int ms)
    {
        // Moves the manual clock, then processes events, so effects of expired timers are visible
        // to the next check.
        timers.advance(milliseconds(ms));
        ProcessEvents();
    }
    void showRoot()
    {
        // The root is shown and activated so that focus set on a child is reported by hasFocus().
        root.show();
        root.activateWindow();
        ProcessEvents();
    }
    // All connection states are driven through this notifier in the shared container. A page made
    // later sees the state left behind.
    ConnectionStateNotifier& connection() { return container.notifier(connectionStateProvider); }

    ManualTimerFactory timers;
    ProviderContainer container;
    QWidget root;
    lumora::test::FakeConnectionManager manager;
    lumora::test::FakeAnalyticsManager analytics;
    std::shared_ptr<lumora::test::FakeConnectionHistoryListManager> historyManager =
        std::make_shared<lumora::test::FakeConnectionHistoryListManager>();
    std::shared_ptr<lumora::test::FakeSettingViewManager> settings =
        std::make_shared<lumora::test::FakeSettingViewManager>();
    MainViewServices services;
    LockingLimitManager* limit = nullptr;
    // The error count the lock-out manager starts from, standing for wrong codes entered before
    // the page existed.
    int startAttempts = 0;
    std::optional<int> lockedAtStart;
    lumora::test::FakeSaveFolderViewManger* saveFolder = nullptr;
    lumora::test::FakeTagHistoryManager* tagHistory = nullptr;
    std::vector<std::string> tags;
};

// ---- Connection-code entry ----

class CodeEntryTest : public MainPageFixture {
protected:
    ConnectionCodeView* make(bool locked = false)
    {
        // The view is a child of root, so a test's delete removes it from root before the next one
        // is made.
        auto* view = new ConnectionCodeView(container, manager, locked, Logger("test"), services, &root);
        showRoot();
        return view;
    }
};

TEST_F(CodeEntryTest, TypedAndPastedInputKeepsDigitsOnly)
{
    struct Case {
        const char* name;
        bool paste;
        QString before, input, text;
        bool enabled;
    } cases[] = {
        {"letter between digits", false, "", "12a34", "1234", true},
        {"hyphens pasted", true, "", "12-34-56", "123456", true},
        {"seventh digit typed", false, "", "1234567", "123456", true},
        {"seventh digit pasted into a full field", true, "123456", "7", "123456", true},
        {"letters only", false, "", "abc", "", false},
        {"length 0", false, "", "", "", false},
        {"length 1", false, "", "1", "1", false},
        {"length 2", false, "", "12", "12", false},
        {"length 3", false, "", "123", "123", false},
        {"length 4", false, "", "1234", "1234", true},
        {"length 5", false, "", "12345", "12345", false},
        {"length 6", false, "", "123456", "123456", true},
        {"length 7", false, "", "1234567", "123456", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* view = make();
        auto* edit = view->_connectionCodeController();
        edit->setFocus();
        // The starting text is set with the cursor at its end, so the input lands after it, as in
        // the full-field paste case.
        edit->setText(c.before);
        edit->setCursorPosition(static_cast<int>(c.before.size()));
        // insert stands for a paste as a single edit. keyClicks feeds one key at a time.
        if (c.paste)
            edit->insert(c.input);
        else
            QTest::keyClicks(edit, c.input);
        EXPECT_EQ(edit->text(), c.text);
        EXPECT_EQ(view->connectEnabled(), c.enabled);
        // The code stays readable rather than masked.
        EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
        // Deleted per case, so the next case's view is the only one on root.
        delete view;
    }
}

TEST_F(CodeEntryTest, EnterStartsOneSearchOnlyWithAFullCode)
{
    auto* view = make();
    auto* edit = view->_connectionCodeController();
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());
    QTest::keyClicks(edit, "123");
    // Return with three digits starts nothing and leaves the focus in the field.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(manager.calls().empty());
    EXPECT_TRUE(edit->hasFocus());
    QTest::keyClicks(edit, "4");
    QTest::keyClick(edit, Qt::Key_Return);
    // With four digits, Return starts exactly one search and sends one connect event.
    EXPECT_EQ(manager.calls(), std::vector<std::string>{"startConnectionCodeSearch(1234)"});
    EXPECT_EQ(analytics.calls(), std::vector<std::string>{"sendConnectButtonEvent(ConnectionCode)"});
}

TEST_F(CodeEntryTest, WrongCodeEmptiesFocusesAndShowsTheMessage)
{
    for (bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "unlocked");
        auto* view = make(locked);
        ProcessEvents(); // the first frame
        auto* edit = view->_connectionCodeController();
        edit->setText("1234");
        // Focus is moved off the field first, so refocusing by the error is observable.
        root.setFocus();
        // The error arrives after connecting, matching the order the page receives in use.
        connection().connecting();
        connection().connectionCodeError("The connection code is wrong.");
        EXPECT_EQ(edit->text(), "");
        // The field is refocused only when the page is not locked.
        EXPECT_EQ(edit->hasFocus(), !locked);
        EXPECT_TRUE(view->expanded());
        EXPECT_TRUE(view->errorShown());
        EXPECT_EQ(view->errorText(), "The connection code is wrong.");
        // The panel is also forced open with the hover colour, the message and the field hint.
        EXPECT_EQ(view->_connectionCodeContainerColor(), AppTheme::hover);
        EXPECT_TRUE(view->field()->showHint());
        delete view;
        // Resets the shared connection state before the next loop makes a new view.
        connection().disconnect();
    }
}

TEST_F(CodeEntryTest, CancelFollowsCancelingAndCanceled)
{
    auto* view = make();
    connection().connecting();
    EXPECT_TRUE(view->showsCancel());
    EXPECT_TRUE(view->showsProgress());
    EXPECT_TRUE(view->button()->action());
    // While canceling, the cancel button stays visible but is disabled and has no action, so a
    // second press does nothing.
    connection().canceling();
    EXPECT_TRUE(view->showsCancel());
    EXPECT_FALSE(view->cancelEnabled());
    EXPECT_FALSE(view->button()->action());
    // After canceled, the button is re-enabled and then hidden.
    connection().canceled();
    EXPECT_TRUE(view->cancelEnabled());
    EXPECT_FALSE(view->showsCancel());
}

TEST_F(CodeEntryTest, PointerLeaveWhileConnectingKeepsThePanelExpanded)
{
    // The history is made visible first, so the panel's collapse can be seen.
    container.notifier(visiblePjHistoryProvider).show();
    auto* view = make();
    view->_focus();
    EXPECT_TRUE(view->expanded());
    connection().connecting();
    // Losing focus while connecting keeps the panel open.
    view->_unFocus();
    EXPECT_TRUE(view->expanded());
    connection().canceled();
    // After canceled, the same unfocus collapses it and returns the highlight colour.
    view->_unFocus();
    EXPECT_FALSE(view->expanded());
    EXPECT_EQ(view->_connectionCodeContainerColor(), AppTheme::highlight);
}

TEST_F(CodeEntryTest, StandbyRequestShowsCancelWhosePressCallsNothing)
{
    auto* view = make();
    ProcessEvents();
    // A standby request alone shows cancel and progress, though the manager was never asked to
    // connect.
    container.notifier(connectionStandbyStateProvider).standby(ConnectionMethod::connectionCode, QVariant("1234"));
    EXPECT_TRUE(view->showsCancel());
    EXPECT_TRUE(view->showsProgress());
    // Cancelling that standby calls nothing on the connection manager.
    view->_pressCancelButton();
    EXPECT_TRUE(manager.calls().empty());
}

// ---- Main page: tooltip and lock ----

class MainViewTest : public MainPageFixture {
protected:
    MainView* make()
    {
        // The two callbacks just count how often the other-methods and settings screens are
        // opened.
        auto* view = new MainView(container, manager, [this] { ++otherOpened; }, [this] { ++settingsOpened; },
                                  Logger("test"), services, &root);
        showRoot();
        return view;
    }
    void codeError()
    {
        // One wrong code: connecting followed by a code error. Events are processed so the page's
        // counting has run.
        connection().connecting();
        connection().connectionCodeError("wrong");
        ProcessEvents();
    }
    int otherOpened = 0, settingsOpened = 0;
};

TEST_F(MainViewTest, TooltipAfterEveryThirdFailureButNotOnTheLockingOne)
{
    auto* view = make();
    std::vector<int> shownAt;
    // The tooltip shows after failures 3, 6, 9 and 12. Failure 10 is the lock-out manager's 10th
    // attempt, so it locks for 1 minute instead.
    for (int failure = 1; failure <= 12; ++failure) {
        codeError();
        if (view->tooltipShown())
            shownAt.push_back(failure);
        if (failure == 10) {
            EXPECT_TRUE(view->locked());
            EXPECT_EQ(view->lockMinutes(), 1);
            ASSERT_NE(view->lockOverlay(), nullptr);
            const auto labels = ChildrenOfType<QLabel>(view->lockOverlay());
            // The overlay holds three labels, and the third carries the minutes.
            ASSERT_EQ(labels.size(), 3);
            EXPECT_EQ(labels[2]->text(), "Try again after 1 min.");
            // Unlocking removes the overlay. Because 10 is not a multiple of 3, no tooltip
            // appears.
            limit->onUnlock();
            EXPECT_FALSE(view->locked());
            EXPECT_EQ(view->lockOverlay(), nullptr);
            EXPECT_FALSE(view->tooltipShown()); // 10 is no multiple of 3
        }
    }
    EXPECT_EQ(shownAt, (std::vector<int>{3, 6, 9, 12}));
    // The lock also reports the limit modal as a screen view.
    EXPECT_NE(std::find(analytics.calls().begin(), analytics.calls().end(), "sendScreenView(ConnectionLimitModal)"),
              analytics.calls().end());
}

TEST_F(MainViewTest, LockEndShowsTheTooltipWhenTheCountIsAMultipleOfThree)
{
    // With one stored attempt, the ninth failure on this page is the manager's tenth attempt. It
    // locks, while the page's own count reaches 9.
    startAttempts = 1; // one wrong code before this page was made
    auto* view = make();
    for (int failure = 1; failure <= 9; ++failure)
        codeError();
    EXPECT_TRUE(view->locked()); // the 10th stored attempt
    EXPECT_FALSE(view->tooltipShown());
    // When the lock ends on a count of 9, a multiple of three, the withheld tooltip is shown.
    limit->onUnlock();
    EXPECT_TRUE(view->tooltipShown());
    // The tooltip then hides after 5000 ms.
    advance(5000);
    EXPECT_FALSE(view->tooltipShown());
}

TEST_F(MainViewTest, NoProjectorFoundCountsForTheTooltipOnly)
{
    auto* view = make();
    for (int i = 0; i < 3; ++i) {
        connection().connecting();
        connection().connectionError("No projector was found.");
        ProcessEvents();
    }
    // Three no-projector errors during a code connection count toward the tooltip but never reach
    // the lock-out manager.
    EXPECT_TRUE(view->tooltipShown());
    EXPECT_EQ(view->failureCount(), 3);
    EXPECT_EQ(limit->attempts, 0);
    // Other messages and other methods do not count.
    connection().connectionError("Another failure.");
    container.notifier(connectionMethodStateProvider).useIPAddressConnection();
    connection().connectionError("No projector was found.");
    ProcessEvents();
    EXPECT_EQ(view->failureCount(), 3);
}

TEST_F(MainViewTest, ConnectedResetsBothCounts)
{
    auto* view = make();
    codeError();
    codeError();
    // A successful connection zeroes the page's count and resets the lock-out manager's count.
    connection().connected();
    ProcessEvents();
    EXPECT_EQ(view->failureCount(), 0);
    EXPECT_EQ(limit->calls().back(), "resetConnectionCodeError()");
}

TEST_F(MainViewTest, TooltipHidesAfterFiveSecondsOrOnTheNextState)
{
    auto* view = make();
    for (int i = 0; i < 3; ++i)
        codeError();
    ASSERT_TRUE(view->tooltipShown());
    QPointer<QWidget> tooltip = view->tooltip();
    ASSERT_TRUE(tooltip);
    // The tooltip is a child of root, 51 px high, 22 px from the top. Its right edge sits 5 px
    // inside root, since right() + 1 is the exclusive edge.
    EXPECT_EQ(tooltip->parentWidget(), &root);
    EXPECT_EQ(tooltip->height(), 51);
    EXPECT_EQ(tooltip->geometry().top(), 22);
    EXPECT_EQ(tooltip->geometry().right() + 1, root.width() - 5);
    // At 4999 ms the tooltip is still shown, and one more millisecond hides it, so the timeout is
    // exactly 5000 ms.
    advance(4999);
    EXPECT_TRUE(view->tooltipShown());
    advance(1);
    EXPECT_FALSE(view->tooltipShown());
    for (int i = 0; i < 3; ++i)
        codeError();
    ASSERT_TRUE(view->tooltipShown());
    // Any new connection state hides the tooltip at once, without waiting for the timer.
    connection().disconnect();
    EXPECT_FALSE(view->tooltipShown());
}

TEST_F(MainViewTest, PageMadeAgainDuringALockShowsTheOverlayWithTheSameMinutes)
{
    // Every page made in this test starts locked for 5 minutes, because each new manager copies
    // this value.
    lockedAtStart = 5;
    auto* view = make();
    ProcessEvents();
    EXPECT_TRUE(view->locked());
    EXPECT_EQ(view->lockMinutes(), 5);
    // A remade page gets a new manager, whose initial check locks again, so the overlay comes back
    // with the same minutes.
    delete view;
    view = make();
    ProcessEvents();
    ASSERT_NE(view->lockOverlay(), nullptr);
    EXPECT_EQ(ChildrenOfType<QLabel>(view->lockOverlay())[2]->text(), "Try again after 5 min.");
}

TEST_F(MainViewTest, NavigationButtonsHideTheTooltipAndReport)
{
    // The history count appears as the argument of the other-methods event.
    manager.history = 4;
    auto* view = make();
    for (int i = 0; i < 3; ++i)
        codeError();
    // Drops the events from the code errors, so only navigation events are compared.
    analytics.clear();
    view->_pressAnotherConnectionButton();
    EXPECT_FALSE(view->tooltipShown());
    EXPECT_EQ(otherOpened, 1);
    view->_pressSettingButton();
    EXPECT_EQ(settingsOpened, 1);
    // The other-methods event comes first, then its screen view, then the settings screen view.
    EXPECT_EQ(analytics.calls(), (std::vector<std::string>{"sendButtonAnotherConnectionMethodEvent(4)",
                                                           "sendScreenView(AnotherConnection)",
                                                           "sendScreenView(Setting)"}));
}

TEST_F(MainViewTest, HiddenHistoryFadesToThePlacePictureWithoutTheGap)
{
    container.notifier(visiblePjHistoryProvider).show();
    auto* view = make();
    // Child 0 of the fade is the history, shown with the gap.
    EXPECT_EQ(view->historyFade()->shownChild(), 0);
    EXPECT_TRUE(view->historyGapShown());
    container.notifier(visiblePjHistoryProvider).hide();
    // Hiding the history switches to child 1 and removes the gap. The switch uses the cross-fade's
    // standard duration.
    EXPECT_EQ(view->historyFade()->shownChild(), 1);
    EXPECT_FALSE(view->historyGapShown());
    EXPECT_EQ(view->historyFade()->animation()->duration(), CrossFade::durationMs);
}

// ---- History rows ----

class HistoryRowTest : public MainPageFixture {
protected:
    void SetUp() override
    {
        MainPageFixture::SetUp();
        ConnectionHistoryInfo a;
        a.index = 1;
        // The name contains markup, so the tests can check that it is shown literally.
        a.pjName = "<b>x</b>";
        a.lastConnectionDate = "01/02 10:00";
        a.nickname = "Room";
        ConnectionHistoryInfo b;
        b.index = 0;
        b.pjName = "Second";
        list().init({a, b}); // ids: b → 0, a → 1
        // Enabled, so rows may offer a disconnect action.
        container.notifier(disconnectButtonStateProvider).enable();
    }
    ManagedConnectionInfoListState& list() { return container.notifier(connectionHistoryListProvider); }
    int idOf(const std::string& name)
    {
        // Returns -1 when no row has that name. Row ids come from the list state, not from
        // ConnectionHistoryInfo::index.
        for (const auto& row : list().state())
            if (row.connectionHistoryInfo.pjName == name)
                return row.index;
        return -1;
    }
    ConnectionHistoryListItem* make(int id)
    {
        auto* row = new ConnectionHistoryListItem(id, container, manager, services, &root);
        // Places the row below the top of root at the row's own height, which the tests then
        // check.
        row->setGeometry(0, 300, 530, row->height());
        showRoot();
        return row;
    }
};

TEST_F(HistoryRowTest, LookPerStateAndPointer)
{
    using LS = ConnectionListState;
    enum Kind { Connect, Cancel, Disconnect };
    struct Case {
        LS state;
        Kind kind;
        bool action, connected, share, keptExpanded;
    } cases[] = {
        {LS::connected, Disconnect, true, true, true, true},
        {LS::disconnecting, Disconnect, false, false, false, true},
        {LS::connecting, Cancel, true, false, false, true},
        {LS::canceling, Cancel, false, false, false, true},
        {LS::disconnected, Connect, true, false, false, false},
        {LS::canceled, Connect, true, false, false, false},
        {LS::connectionFailed, Connect, true, false, false, false},
        {LS::pjNotFound, Connect, true, false, false, false},
    };
    const int id = idOf("Second");
    for (const auto& c : cases) {
        for (bool inside : {true, false}) {
            SCOPED_TRACE(std::string(TextOf(c.state)) + (inside ? " inside" : " outside"));
            // Resets the row's status before making it, so the previous case's state does not
            // carry over.
            list().changeStatus(id, LS::disconnected, "");
            auto* row = make(id);
            ProcessEvents();
            if (inside)
                row->pointerEntered();
            list().changeStatus(id, c.state, "failed here");
            row->_addCallbackforFocusWhenConnected(); // as after a new row
            ProcessEvents();
            // Expanded rows are 122 px high in the hover colour. Collapsed rows are 95 px high in
            // the highlight colour.
            const bool expanded = inside || c.state == LS::connected || c.state == LS::connecting;
            EXPECT_EQ(row->expanded(), expanded);
            EXPECT_EQ(row->height(), expanded ? 122 : 95);
            EXPECT_EQ(row->_pjListColor(), expanded ? AppTheme::hover : AppTheme::highlight);
            ASSERT_NE(row->button(), nullptr);
            EXPECT_EQ(dynamic_cast<WaitableConnectButton*>(row->button()) != nullptr, c.kind == Connect);
            EXPECT_EQ(dynamic_cast<WaitableCancelButton*>(row->button()) != nullptr, c.kind == Cancel);
            EXPECT_EQ(dynamic_cast<WaitableDisconnectButton*>(row->button()) != nullptr, c.kind == Disconnect);
            EXPECT_EQ(static_cast<bool>(row->button()->action()), c.action);
            EXPECT_EQ(row->buttonShown(), expanded);
            EXPECT_EQ(row->progressShown(), expanded && c.state == LS::connecting);
            const bool failed = c.state == LS::connectionFailed || c.state == LS::pjNotFound;
            // The failure text is shown only on an expanded row in one of the two failed states.
            EXPECT_EQ(row->errorShown(), expanded && failed ? QString("failed here") : QString());
            EXPECT_EQ(row->connectedShown(), c.connected);
            EXPECT_EQ(row->shareButton() != nullptr, c.share);
            // Leaving the row collapses it only in the states that allow it.
            row->pointerLeft();
            // For example, disconnected with the pointer inside expands, then collapses on
            // leaving. Connected stays open.
            EXPECT_EQ(row->expanded(), expanded && c.keptExpanded);
            delete row;
        }
    }
}

TEST_F(HistoryRowTest, NameIsPlainTextAndUnknownIdDrawsNothing)
{
    auto* row = make(idOf("<b>x</b>"));
    // The name is returned as given, markup included.
    EXPECT_EQ(row->projectorName(), "<b>x</b>");
    auto* missing = make(77);
    // An id not in the list gives a row of height 0 with no connection state.
    EXPECT_EQ(missing->height(), 0);
    EXPECT_FALSE(missing->_getConnectionState());
}

TEST_F(HistoryRowTest, NicknameCountsUserPerceivedCharacters)
{
    auto* row = make(idOf("Second"));
    auto* edit = row->nickname()->edit();
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    // Fifteen letters plus the joined sequence count as 16 characters, so the sequence counts as
    // one.
    edit->setText(QString(15, QLatin1Char('a')) + family);
    EXPECT_EQ(GraphemeCount(edit->text()), 16);
    // At 16 characters the insert is refused and the text is left unchanged.
    edit->insert("b");
    EXPECT_EQ(edit->text(), QString(15, QLatin1Char('a')) + family);
}

TEST_F(HistoryRowTest, TypedNicknameSurvivesAListChangeAndIsSavedOnFocusLoss)
{
    const int id = idOf("<b>x</b>");
    auto* row = make(id);
    ProcessEvents();
    auto* edit = row->nickname()->edit();
    EXPECT_EQ(edit->text(), "Room");
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());
    edit->setText("Lab");
    // Changes another row and re-registers callbacks. The text being typed must survive the list
    // update.
    list().changeStatus(idOf("Second"), ConnectionListState::connecting, "");
    row->_addCallbackforFocusWhenConnected();
    ProcessEvents();
    EXPECT_EQ(edit->text(), "Lab");
    // Losing focus saves the nickname through the history manager with this row's id.
    root.setFocus();
    ProcessEvents();
    EXPECT_EQ(historyManager->calls(), std::vector<std::string>{"updateNickname(" + std::to_string(id) + ", Lab)"});
    // The same text as stored saves nothing.
    historyManager->clear();
    edit->setFocus();
    edit->setText("Room");
    root.setFocus();
    // Focus loss with the stored text unchanged saves nothing.
    EXPECT_TRUE(historyManager->calls().empty());
}

TEST_F(HistoryRowTest, CancelActsOnlyWhileConnecting)
{
    using LS = ConnectionListState;
    const int id = idOf("Second");
    auto* row = make(id);
    // Of these five states, only connecting reaches the manager, so exactly one cancelConnect is
    // made.
    for (LS state : {LS::connecting, LS::canceling, LS::connected, LS::disconnected, LS::pjNotFound}) {
        list().changeStatus(id, state, "");
        row->_pressCancelButton();
    }
    EXPECT_EQ(manager.calls(), std::vector<std::string>{"cancelConnect()"});
}

TEST_F(HistoryRowTest, PinSendsItsEventWhateverTheManagerDecides)
{
    // Showing history gives the row a history manager, which the pin action needs.
    settings->option.isShowHistory = true;
    auto* row = make(idOf("Second"));
    ProcessEvents();
    ASSERT_TRUE(row->hasManager());
    row->_onPressedPinButton();
    // The pin goes to the shared manager as true for this id, and the Pinned event follows.
    EXPECT_EQ(historyManager->calls(), std::vector<std::string>{"pinItem(" + std::to_string(idOf("Second")) + ", true)"});
    EXPECT_EQ(analytics.calls().back(), "sendConnectedScreenEvent(Pinned)");
}

TEST_F(HistoryRowTest, ListInsertsANewConnectionAtTheTopWithASlide)
{
    ProjectorListView view(container, manager, services, &root);
    view.resize(532, 400);
    showRoot();
    ASSERT_EQ(view.rows().size(), 2u);
    ConnectionHistoryInfo c;
    c.pjName = "Third";
    list().addItem(c);
    // A new entry becomes row 0 and slides in over 700 ms.
    ASSERT_EQ(view.rows().size(), 3u);
    EXPECT_EQ(view.rows()[0]->projectorName(), "Third");
    ASSERT_NE(view.slotAt(0)->animation(), nullptr);
    EXPECT_EQ(view.slotAt(0)->animation()->duration(), 700);
    // Removing the last entry drops one row.
    list().removeItem(list().state().back().connectionHistoryInfo);
    EXPECT_EQ(view.rows().size(), 2u);
}

// ---- Save folder and tags ----

class SaveFolderTest : public MainPageFixture {
protected:
    SaveFolderView* make()
    {
        auto* view = new SaveFolderView(container, services, &root);
        view->setGeometry(0, 500, 532, 80);
        showRoot();
        advance(1); // the history load after the first frame
        return view;
    }
};

TEST_F(SaveFolderTest, ForbiddenCharactersRevertTheWholeEdit)
{
    struct Case {
        QString before, input, after;
        bool message;
    } cases[] = {
        {"", "a", "a", false},
        {"a", "/", "a", true},
        {"x", "a*b", "x", true},
        {"", QString(QChar(0x00A5)), "", true},
        {"", ".", "", true},
        {"", "\\", "", true},
        {"", QString(QChar(0xFFE5)), QString(QChar(0xFFE5)), false},
        {"", "*", "", true},
        {"", "\"", "", true},
        {"", "<", "", true},
        {"", ">", "", true},
        {"", ":", "", true},
        {"", "?", "", true},
        {"", "|", "", true},
        {"", "abcdefghijklmnopq", "abcdefghijklmnop", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        auto* view = make();
        auto* edit = view->tagField()->edit();
        edit->setText(c.before);
        edit->end(false);
        edit->insert(c.input);
        EXPECT_EQ(edit->text(), c.after);
        EXPECT_EQ(view->tagField()->messageLayer() != nullptr, c.message);
        if (c.message) {
            // After a revert, the cursor sits at the end of the restored text.
            EXPECT_EQ(edit->cursorPosition(), c.after.size());
        }
        delete view;
    }
}

TEST_F(SaveFolderTest, ASecondViolationRestartsTheTwoSeconds)
{
    auto* view = make();
    auto* edit = view->tagField()->edit();
    // The message starts at 0. The second violation at 1500 ms restarts it, so it is still shown
    // at 2500 ms and gone at 3500 ms.
    edit->insert("/");
    advance(1500);
    edit->insert("?");
    advance(1000);
    EXPECT_NE(view->tagField()->messageLayer(), nullptr);
    advance(1000);
    EXPECT_EQ(view->tagField()->messageLayer(), nullptr);
}

TEST_F(SaveFolderTest, HistoryPopupHeights)
{
    // The expected heights fit 20 plus 23 per row, capped at five rows. For example, 2 rows gives
    // 20 + 46 = 66, and both 5 and 7 rows give 135.
    EXPECT_EQ(TagTextField::HistoryListHeight(0), 20);
    EXPECT_EQ(TagTextField::HistoryListHeight(2), 66);
    EXPECT_EQ(TagTextField::HistoryListHeight(5), 135);
    EXPECT_EQ(TagTextField::HistoryListHeight(7), 135);
    // tags is set before make(), so each page's history fake starts with that many entries.
    for (size_t count : {0u, 2u, 5u, 7u}) {
        SCOPED_TRACE(count);
        tags.clear();
        for (size_t i = 0; i < count; ++i)
            tags.push_back("t" + std::to_string(i));
        auto* view = make();
        view->tagField()->_handleFocusChange(true);
        QWidget* layer = view->tagField()->historyLayer();
        // With an empty history, focus opens no popup.
        if (count == 0) {
            EXPECT_EQ(layer, nullptr);
        } else {
            ASSERT_NE(layer, nullptr);
            EXPECT_EQ(layer->height(), TagTextField::HistoryListHeight(count));
            const QPoint field = view->tagField()->mapTo(&root, QPoint(0, 0));
            // The popup sits 2 px above the field in root coordinates. It holds one item per tag,
            // even past the five-row height.
            EXPECT_EQ(layer->geometry().top(), field.y() - layer->height() - 2);
            EXPECT_EQ(ChildrenOfType<HistoryListItem>(layer).size(), count);
        }
        delete view;
    }
}

TEST_F(SaveFolderTest, ConfirmByEnterOrRowAndOpenWithTheTypedText)
{
    // Set before make(), so the fake's initial tag list contains old.
    tags = {"old"};
    auto* view = make();
    tagHistory->tags = {"old"}; // the fake's answer to init() took its list
    auto* edit = view->tagField()->edit();
    edit->setFocus();
    QTest::keyClicks(edit, "new");
    // Opening uses the typed text, which is passed to openSaveFolder after the date is read.
    view->pressOpen();
    QTest::keyClick(edit, Qt::Key_Return);
    ProcessEvents();
    EXPECT_TRUE(view->tagField()->confirmed());
    EXPECT_EQ(saveFolder->calls(), (std::vector<std::string>{"getNowDate()", "openSaveFolder(new)", "updateTag(new)"}));
    // Return confirms the tag, which goes both to the save-folder manager and to the tag history.
    EXPECT_EQ(tagHistory->calls(), (std::vector<std::string>{"init()", "onConfirmTag(new)"}));
    // A history row acts on the press.
    view->tagField()->_showHistoryList();
    auto rows = ChildrenOfType<HistoryListItem>(view->tagField()->historyLayer());
    // The confirmed new tag and old make two rows, and the second one is old.
    ASSERT_EQ(rows.size(), 2u);
    // A press alone, without a release, selects the row and updates the tag.
    QTest::mousePress(rows[1], Qt::LeftButton);
    ProcessEvents();
    EXPECT_EQ(edit->text(), "old");
    EXPECT_EQ(saveFolder->calls().back(), "updateTag(old)");
    // The date part of the text is built from the save-folder fake's date.
    EXPECT_EQ(view->dateText(), "/ 20240102 _ ");
}

TEST_F(SaveFolderTest, StripFollowsThePointerAndThePictureTheState)
{
    auto* view = make();
    // Entering the strip focuses the tag edit, and leaving clears the entered state.
    view->setEntered(true);
    EXPECT_TRUE(view->_isEntered());
    EXPECT_TRUE(view->tagField()->edit()->hasFocus());
    view->setEntered(false);
    EXPECT_FALSE(view->_isEntered());
    EXPECT_EQ(view->folderPicture(), kFolderImage);
    // The folder picture follows the folder-image state, not the pointer.
    container.notifier(folderImageStateProvider).showAvailable();
    EXPECT_EQ(view->folderPicture(), kSaveFileAvailableFolderImage);
}

// ---- Folder-path box ----

TEST(FolderPathBox, ExactFitIsLeftAlignedOnePixelMoreShowsTheEnd)
{
    FolderPathTextStyle style;
    const QString path = "/home/user/Documents/Projector drawings";
    const double width = ShowFolderPathText::_getTextWidth(path, style.font);
    const int padding = 10;
    // fit is the measured width rounded up. A box of fit plus both paddings holds the path without
    // overflow, and the text starts at the left padding.
    const int fit = static_cast<int>(std::ceil(width));
    ShowFolderPathText fits(path, fit + 2 * padding, style, padding, 30);
    EXPECT_FALSE(fits.isOverflowing());
    EXPECT_EQ(fits.textLeft(), padding);
    // One pixel less overflows, and the text is moved left so that its end meets the inner right
    // edge at fit - 1 + padding.
    ShowFolderPathText tooWide(path, fit - 1 + 2 * padding, style, padding, 30);
    EXPECT_TRUE(tooWide.isOverflowing());
    // The end of the path sits at the right inner edge.
    EXPECT_DOUBLE_EQ(tooWide.textLeft() + width, fit - 1 + padding);
    // Scrolling to 0 brings the path's start back to the left padding.
    tooWide.setScrollOffset(0);
    EXPECT_EQ(tooWide.textLeft(), padding);
    // A scroll past the end is clamped to maxScroll.
    tooWide.setScrollOffset(1e6);
    EXPECT_DOUBLE_EQ(tooWide.scrollOffset(), tooWide.maxScroll());
}

} // namespace
