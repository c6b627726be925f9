// The keyword, pass-phrase and same-code dialogs over a fake connection
// manager, and the connection-restriction and satisfaction dialogs over an
// in-memory preference store.
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

#include "app/qor_app/UI/State/ConnectionStates.h"
#include "app/qor_app/UI/State/ManagedConnectionInfoListState.h"
#include "app/qor_app/UI/ViewModel/SurveyDialogViewModels.h"
#include "app/qor_app/UI/Widget/Dialog/ConnectionDialogParts.h"
#include "app/qor_app/UI/Widget/Dialog/ConnectionDialogService.h"
#include "app/qor_app/UI/Widget/Dialog/DialogButtons.h"
#include "app/qor_app/UI/Widget/Dialog/DialogHost.h"
#include "app/qor_app/UI/Widget/Dialog/KeyWordDialog.h"
#include "app/qor_app/UI/Widget/Dialog/PassPhraseDialog.h"
#include "app/qor_app/UI/Widget/Dialog/SameConnectionCodeListDialog.h"
#include "app/qor_app/UI/Widget/Dialog/SurveyDialogs.h"
#include "app/qor_app/UI/Widget/Input/FieldInput.h"
#include "app/qor_app/UI/Widget/SmallButtons.h"
#include "app/qor_app/UI/Widget/WidgetLookup.h"
#include "app/qor_app/Utility/AppTime.h"
#include "support/AppTestEnvironment.h"
#include "support/DrawingDataFakes.h"
#include "ui/UiFakes.h"

using namespace lumora::app;
using lumora::test::ProcessEvents;

namespace {

// The result of a dialog task, once it has completed.
template<class T>
struct Outcome {
    // value is empty until the awaited task returns, and done turns true only after value has been
    // set.
    std::optional<T> value;
    bool done = false;
};

// Wraps the dialog task in a coroutine that awaits it and fills the shared Outcome. The wrapper
// goes into a function-static vector, so it outlives the test that started it and any later test
// can still read the result.
std::shared_ptr<Outcome<int>> Capture(Task<int> task)
{
    auto outcome = std::make_shared<Outcome<int>>();
    auto keep = std::make_shared<Task<void>>([](Task<int> task, std::shared_ptr<Outcome<int>> out) -> Task<void> {
        out->value = co_await task;
        out->done = true;
    }(std::move(task), outcome));
    static std::vector<std::shared_ptr<Task<void>>> running;
    running.push_back(keep);
    return outcome;
}

// Builds a projector with the given name. The keyword flag defaults to false.
PjInfoPtr Projector(std::string name, bool keyword = false)
{
    auto pj = std::make_shared<PjInfo>();
    pj->name = std::move(name);
    pj->needKeyword = keyword;
    return pj;
}

class ConnectionDialogTest : public ::testing::Test {
protected:
    // The manual timer factory makes the dialogs' delays run only when a test calls
    // timers.advance. The window must be active before any focus is checked, so SetUp waits for
    // that and fails the test if it does not happen.
    void SetUp() override
    {
        InstallTimerFactoryForTesting(&timers);
        root.resize(532, 645);
        root.show();
        root.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
        ProcessEvents();
    }
    void TearDown() override
    {
        // Every open route is closed with -1 so that dialogs left open by a test do not carry into
        // the next one. The pending events are processed before the timer factory is removed.
        for (DialogRoute* route : DialogHost::of(&root)->routes())
            route->close(-1);
        ProcessEvents();
        InstallTimerFactoryForTesting(nullptr);
    }
    template<class D>
    D* TopDialog()
    {
        // Returns null when no route is open or when the top route's content is not a D.
        DialogRoute* route = DialogHost::of(&root)->topRoute();
        return route ? dynamic_cast<D*>(route->content()) : nullptr;
    }
    // Tests drive connection state changes through this notifier to imitate the manager's reports.
    ConnectionStateNotifier& states() { return container.notifier(connectionStateProvider); }
    void Click(QAbstractButton* button)
    {
        ASSERT_NE(button, nullptr);
        // ASSERT_NE returns only from Click, so a test that calls it with a null button goes on
        // after the failure.
        QTest::mouseClick(button, Qt::LeftButton);
        ProcessEvents();
    }

    lumora::test::AppTestEnvironment environment;
    ManualTimerFactory timers;
    ProviderContainer container;
    lumora::test::FakeConnectionManager manager;
    lumora::test::FakeAnalyticsManager analytics;
    // Members are destroyed in reverse order, so root and its dialogs go before the analytics
    // fake, the manager, the container and the timers they hold references to.
    QWidget root;
};

// ---- Keyword ----

TEST_F(ConnectionDialogTest, KeywordBoxesFilterPasteAndBackspace)
{
    auto result = Capture(showKeyWordDialog(&root, Projector("PJ-A", true), manager, container));
    ProcessEvents();
    auto* dialog = TopDialog<KeyWordDialog>();
    ASSERT_NE(dialog, nullptr);
    const auto& boxes = dialog->textKeywordControllers();
    // Focus goes to box 1 only after the first frame, which is why events are processed before
    // this check.
    EXPECT_EQ(QApplication::focusWidget(), boxes[0]) << "box 1 takes the focus after the first frame";

    // Typed letters, a space and a dash, and an inserted full-width digit are all dropped. A
    // pasted "1234" then keeps only "1" and moves the focus to box 2.
    QTest::keyClicks(boxes[0], "a -");
    boxes[0]->insert(QString::fromUtf8("\uFF11"));
    EXPECT_EQ(boxes[0]->text(), QString()) << "letters, spaces, punctuation and full-width digits are dropped";
    boxes[0]->insert("1234");
    ProcessEvents();
    EXPECT_EQ(boxes[0]->text(), QString("1"));
    EXPECT_EQ(QApplication::focusWidget(), boxes[1]);
    QTest::keyClick(boxes[1], '2');
    EXPECT_EQ(QApplication::focusWidget(), boxes[2]);
    // A backspace in an empty box moves the focus back one box and clears that box.
    QTest::keyClick(boxes[2], Qt::Key_Backspace);
    EXPECT_EQ(QApplication::focusWidget(), boxes[1]);
    EXPECT_EQ(boxes[1]->text(), QString()) << "Backspace in empty box 3 deletes box 2's digit";
    boxes[0]->setFocus();
    boxes[0]->setCursorPosition(0);
    boxes[0]->setText("");
    // In box 1, with the box empty and the cursor at 0, a backspace moves nothing.
    QTest::keyClick(boxes[0], Qt::Key_Backspace);
    EXPECT_EQ(QApplication::focusWidget(), boxes[0]) << "nothing happens in box 1";
    EXPECT_FALSE(result->done);
}

TEST_F(ConnectionDialogTest, KeywordOkConnectsAndRefusalsClearTheBoxes)
{
    auto result = Capture(showKeyWordDialog(&root, Projector("PJ-A", true), manager, container));
    ProcessEvents();
    auto* dialog = TopDialog<KeyWordDialog>();
    const auto& boxes = dialog->textKeywordControllers();
    // Each round types 4821 into whichever box has the focus, relying on the move to the next box
    // after each digit, and then submits with Return in box 4.
    for (int refusal = 0; refusal < 3; ++refusal) {
        SCOPED_TRACE(refusal);
        boxes[0]->setFocus();
        ProcessEvents();
        for (char digit : std::string("4821"))
            QTest::keyClick(QApplication::focusWidget(), digit);
        ASSERT_TRUE(dialog->okEnabled());
        QTest::keyClick(boxes[3], Qt::Key_Return);
        EXPECT_TRUE(dialog->connecting());
        EXPECT_TRUE(dialog->connectingLineVisible());
        EXPECT_FALSE(dialog->cancelEnabled());
        // The connect call is delayed by 100 ms, which the manual timers release only when
        // advanced.
        EXPECT_TRUE(manager.calls().empty()) << "100 ms pass before the attempt";
        timers.advance(std::chrono::milliseconds(100));
        EXPECT_EQ(manager.calls(), (std::vector<std::string>{"startConnect(PJ-A, 4821)"}));
        manager.clear();
        // A keywordError after connecting clears all boxes, puts the focus back in box 1, shows
        // the error line and re-enables Cancel. OK stays off until four digits are entered again.
        states().connecting();
        states().keywordError();
        ProcessEvents();
        EXPECT_EQ(dialog->getKeyword(), "");
        EXPECT_EQ(QApplication::focusWidget(), boxes[0]);
        EXPECT_TRUE(dialog->errorLineVisible());
        EXPECT_TRUE(dialog->cancelEnabled());
        EXPECT_FALSE(dialog->okEnabled());
    }
    // The fourth refusal arrives as connectionError while connecting.
    boxes[0]->setFocus();
    for (char digit : std::string("4821"))
        QTest::keyClick(QApplication::focusWidget(), digit);
    Click(dialog->buttons()->okButton());
    timers.advance(std::chrono::milliseconds(100));
    // A connectionError that arrives while connecting closes the dialog with -1.
    states().connectionError("Connection failed due to projector keyword mismatch.");
    ProcessEvents();
    ASSERT_TRUE(result->done);
    EXPECT_EQ(result->value, -1);
}

TEST_F(ConnectionDialogTest, KeywordConnectionErrorWhileNotConnectingIsIgnored)
{
    // A connectionError before any attempt leaves the dialog open, but a connected state closes it
    // with 0 even though nothing was submitted.
    auto result = Capture(showKeyWordDialog(&root, Projector("PJ-A", true), manager, container));
    ProcessEvents();
    states().connectionError("x");
    ProcessEvents();
    EXPECT_FALSE(result->done);
    states().connected();
    ProcessEvents();
    EXPECT_EQ(result->value, 0);
}

TEST_F(ConnectionDialogTest, KeywordCancelClosesWithMinusOne)
{
    auto result = Capture(showKeyWordDialog(&root, Projector("PJ-A", true), manager, container));
    ProcessEvents();
    // Cancel before any attempt closes with -1 at once and makes no manager call.
    Click(TopDialog<KeyWordDialog>()->buttons()->cancelButton());
    EXPECT_EQ(result->value, -1);
    EXPECT_TRUE(manager.calls().empty());
}

// ---- Pass phrase ----

TEST_F(ConnectionDialogTest, PassPhraseLengthAndCharacters)
{
    // The field echoes as a password, and saving is on by default. One character enables Connect,
    // and input is cut at 63 characters whether typed or pasted. Non-ASCII text and spaces are
    // kept, and one bullet is shown per character.
    auto result = Capture(showPassPhraseDialog(&root, Projector("PJ-B"), manager, container));
    ProcessEvents();
    auto* dialog = TopDialog<PassPhraseDialog>();
    QLineEdit* field = dialog->field();
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dialog->saveFlag());
    field->setFocus();
    QTest::keyClick(field, 'x');
    EXPECT_TRUE(dialog->connectEnabled()) << "one character is enough";
    field->clear();
    const QString sixtyThree(63, QChar('k'));
    QTest::keyClicks(field, sixtyThree + "Z");
    EXPECT_EQ(field->text(), sixtyThree) << "a 64th character is cut";
    field->clear();
    field->insert(sixtyThree + "ZZ");
    EXPECT_EQ(field->text(), sixtyThree) << "also when pasted";
    field->clear();
    const QString unusual = QString::fromUtf8("pa ss \u00E9\u00DF\u4E2D");
    field->insert(unusual);
    EXPECT_EQ(field->text(), unusual);
    EXPECT_EQ(dialog->field()->displayText(), QString(unusual.size(), QChar(0x2022)));
    // Unchecking the box makes the recorded call carry false, whereas the later tests leave it
    // checked and get true.
    Click(dialog->checkBox());
    EXPECT_FALSE(dialog->saveFlag());
    Click(dialog->buttons()->okButton());
    EXPECT_FALSE(dialog->inputEnabled());
    EXPECT_TRUE(dialog->connectingLineVisible());
    timers.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(manager.calls(), (std::vector<std::string>{"startSimpleAPConnect(PJ-B, false)"}));
    states().connecting();
    states().connected();
    ProcessEvents();
    EXPECT_EQ(result->value, 0);
}

// Cancel while connecting disables Cancel and sends cancelConnect after the 100 ms delay. The
// dialog stays open through canceling and closes with -1 only on canceled.
TEST_F(ConnectionDialogTest, PassPhraseCancelWhileConnectingWaitsForCanceled)
{
    auto result = Capture(showPassPhraseDialog(&root, Projector("PJ-B"), manager, container));
    ProcessEvents();
    auto* dialog = TopDialog<PassPhraseDialog>();
    dialog->field()->insert("secret phrase");
    Click(dialog->buttons()->okButton());
    timers.advance(std::chrono::milliseconds(100));
    states().connecting();
    manager.clear();
    Click(dialog->buttons()->cancelButton());
    EXPECT_FALSE(dialog->cancelEnabled());
    EXPECT_FALSE(result->done) << "Cancel while connecting does not close at once";
    timers.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(manager.calls(), (std::vector<std::string>{"cancelConnect()"}));
    states().canceling();
    EXPECT_FALSE(result->done);
    states().canceled();
    ProcessEvents();
    EXPECT_EQ(result->value, -1);
}

TEST_F(ConnectionDialogTest, PassPhraseEnterAfterWifiChangeErrorResends)
{
    auto result = Capture(showPassPhraseDialog(&root, Projector("PJ-B"), manager, container));
    ProcessEvents();
    auto* dialog = TopDialog<PassPhraseDialog>();
    // A connectionError before an attempt keeps the dialog open here too.
    states().connectionError("not connecting");
    ProcessEvents();
    EXPECT_FALSE(result->done) << "a connectionError while not connecting leaves it open";
    dialog->field()->insert("retry me");
    dialog->field()->setFocus();
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    timers.advance(std::chrono::milliseconds(100));
    states().connecting();
    // A wifiChangeError keeps the typed phrase and the enabled input and shows the error line, so
    // Return sends the same request again.
    states().wifiChangeError();
    ProcessEvents();
    EXPECT_TRUE(dialog->errorLineVisible());
    EXPECT_TRUE(dialog->inputEnabled());
    EXPECT_EQ(dialog->field()->text(), QString("retry me"));
    dialog->field()->setFocus();
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    timers.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(manager.calls(), (std::vector<std::string>{"startSimpleAPConnect(PJ-B, true)",
                                                         "startSimpleAPConnect(PJ-B, true)"}));
    EXPECT_FALSE(result->done);
}

// Collects every log record at verbose level while a marker phrase goes through a connect, a Wi-Fi
// error, a resend and a cancel. Then it checks that no message or tag contains the marker.
TEST_F(ConnectionDialogTest, PassPhraseNeverReachesALog)
{
    const std::string marker = "MARKER-pass-7f3a";
    std::vector<LogRecord> logs;
    SetLogLevel(LogLevel::verbose);
    SetLogSink([&](const LogRecord& record) { logs.push_back(record); });
    // The service's factory always returns the fixture's manager, whatever widget it is given.
    ConnectionDialogService service(container, [this](QWidget*) { return &manager; });
    auto first = Capture(service.showPassPhraseDialog(&root, Projector("PJ-B")));
    ProcessEvents();
    auto* dialog = TopDialog<PassPhraseDialog>();
    dialog->field()->insert(QString::fromStdString(marker));
    Click(dialog->buttons()->okButton());
    timers.advance(std::chrono::milliseconds(100));
    states().connecting();
    states().wifiChangeError();
    Click(dialog->buttons()->okButton());
    timers.advance(std::chrono::milliseconds(100));
    states().connecting();
    Click(dialog->buttons()->cancelButton());
    timers.advance(std::chrono::milliseconds(100));
    states().canceled();
    ProcessEvents();
    EXPECT_EQ(first->value, -1);
    // The sink and the level are reset before the checks, so a failed expectation cannot leave
    // them set for later tests.
    SetLogSink(nullptr);
    SetLogLevel(LogLevel::off);
    for (const LogRecord& record : logs) {
        EXPECT_EQ(record.message.find(marker), std::string::npos) << record.message;
        EXPECT_EQ(record.tag.find(marker), std::string::npos);
    }
}

// ---- Same code ----

class SameCodeTest : public ConnectionDialogTest {
protected:
    // Indices start at 0, and the date uses the index after the increment, so the first entry gets
    // "12/01 10:00" and the second "12/02 10:00".
    void SetHistory(std::vector<std::pair<std::string, std::string>> nameAndNickname)
    {
        std::vector<ConnectionHistoryInfo> stored;
        int index = 0;
        for (const auto& [name, nickname] : nameAndNickname) {
            ConnectionHistoryInfo info;
            info.index = index++;
            info.pjName = name;
            info.nickname = nickname;
            info.lastConnectionDate = "12/0" + std::to_string(index) + " 10:00";
            stored.push_back(info);
        }
        // Loads the entries straight into the history provider that the same-code dialog reads
        // from the container.
        container.notifier(connectionHistoryListProvider).init(stored);
    }
};

// Two projectors with the same name stay separate rows. Row 0 is selected first, and a click on
// row 1 selects only that row.
TEST_F(SameCodeTest, DefaultRowAndEqualNamesStayApart)
{
    auto first = Projector("PJ-SAME");
    auto second = Projector("PJ-SAME");
    auto result = Capture(showSameConnectionCodeListDialog(&root, {first, second}, manager, container));
    ProcessEvents();
    auto* dialog = TopDialog<SameConnectionCodeListDialog>();
    EXPECT_EQ(dialog->selectedRow(), 0);
    auto radios = ChildrenOfType<same_code::RadioMark>(dialog->list());
    ASSERT_EQ(radios.size(), 2);
    Click(radios[1]);
    EXPECT_EQ(dialog->selectedRow(), 1);
    EXPECT_FALSE(radios[0]->isChecked()) << "rows with equal names are not selected together";
    EXPECT_TRUE(radios[1]->isChecked());
    Click(dialog->buttons()->okButton());
    // After OK the button stays off, and the connect call goes out with no timer advance and a
    // null keyword.
    EXPECT_FALSE(dialog->okEnabled());
    EXPECT_EQ(manager.calls(), (std::vector<std::string>{"startConnect(PJ-SAME, null)"}));
    states().connecting();
    states().connected();
    ProcessEvents();
    EXPECT_EQ(result->value, 0);
}

TEST_F(SameCodeTest, OkWithoutAClickConnectsTheFirstRow)
{
    // Told apart by a field the fake records: the keyword flag is not shown,
    // so the name carries the row.
    auto result = Capture(showSameConnectionCodeListDialog(&root, {Projector("PJ-1"), Projector("PJ-2")}, manager,
                                                           container));
    ProcessEvents();
    Click(TopDialog<SameConnectionCodeListDialog>()->buttons()->okButton());
    EXPECT_EQ(manager.calls(), (std::vector<std::string>{"startConnect(PJ-1, null)"}));
    // Here a connectionError right after OK, with no connecting state before it, closes the dialog
    // with -1.
    states().connectionError("failed");
    ProcessEvents();
    EXPECT_EQ(result->value, -1);
}

// PJ-1 has two history entries and shows the nickname of the first. PJ-9 has none and shows the
// placeholder text on a white box, with an empty date.
TEST_F(SameCodeTest, NicknamesFromTheFirstHistoryEntryAndThePlaceholder)
{
    SetHistory({{"PJ-1", "Hall"}, {"PJ-1", "Old name"}});
    auto result = Capture(showSameConnectionCodeListDialog(&root, {Projector("PJ-1"), Projector("PJ-9")}, manager,
                                                           container));
    ProcessEvents();
    auto nicknames = ChildrenOfType<same_code::NicknameTextField>(TopDialog<SameConnectionCodeListDialog>()->list());
    ASSERT_EQ(nicknames.size(), 2);
    EXPECT_TRUE(nicknames[0]->hasNickname());
    EXPECT_EQ(nicknames[0]->shownText(), QString("Hall"));
    EXPECT_FALSE(nicknames[1]->hasNickname());
    EXPECT_EQ(nicknames[1]->shownText(), QString("Nickname"));
    const QImage placeholder = nicknames[1]->grab().toImage();
    EXPECT_EQ(placeholder.pixelColor(75, 3).rgba(), 0xFFFFFFFFu) << "white box";
    auto dates = TopDialog<SameConnectionCodeListDialog>()->findChildren<QLabel*>("SameCodeDate");
    ASSERT_EQ(dates.size(), 2);
    EXPECT_EQ(dates[0]->text(), QString("12/01 10:00"));
    EXPECT_EQ(dates[1]->text(), QString());
}

TEST_F(SameCodeTest, CancelBeforeOkClosesAtOnce)
{
    auto result = Capture(showSameConnectionCodeListDialog(&root, {Projector("A"), Projector("B")}, manager, container));
    ProcessEvents();
    Click(TopDialog<SameConnectionCodeListDialog>()->buttons()->cancelButton());
    EXPECT_EQ(result->value, -1);
    EXPECT_TRUE(manager.calls().empty());
}

TEST_F(SameCodeTest, CancelDuringAnAttemptCancelsItAndWaitsForCanceled)
{
    auto result = Capture(showSameConnectionCodeListDialog(&root, {Projector("A"), Projector("B")}, manager, container));
    ProcessEvents();
    auto* dialog = TopDialog<SameConnectionCodeListDialog>();
    Click(dialog->buttons()->okButton());
    states().connecting();
    manager.clear();
    Click(dialog->buttons()->cancelButton());
    // The second Cancel click adds no call, so only one cancelConnect is recorded, and the dialog
    // waits for canceled before closing with -1.
    Click(dialog->buttons()->cancelButton());
    EXPECT_EQ(manager.calls(), (std::vector<std::string>{"cancelConnect()"}));
    EXPECT_FALSE(result->done);
    states().canceling();
    states().canceled();
    ProcessEvents();
    EXPECT_EQ(result->value, -1);
}

TEST_F(SameCodeTest, WifiChangeErrorReenablesOk)
{
    auto result = Capture(showSameConnectionCodeListDialog(&root, {Projector("A"), Projector("B")}, manager, container));
    ProcessEvents();
    auto* dialog = TopDialog<SameConnectionCodeListDialog>();
    Click(dialog->buttons()->okButton());
    EXPECT_FALSE(dialog->okEnabled());
    states().connecting();
    // A wifiChangeError after an attempt turns OK back on, and Cancel then closes the dialog at
    // once.
    states().wifiChangeError();
    ProcessEvents();
    EXPECT_TRUE(dialog->okEnabled());
    Click(dialog->buttons()->cancelButton());
    EXPECT_EQ(result->value, -1) << "no attempt runs after the failed Wi-Fi change";
}

// ---- Restriction and satisfaction ----

class SurveyDialogTest : public ConnectionDialogTest {
protected:
    // Records each write as a "key=value" string, so tests compare the stored keys and values as
    // text.
    std::shared_ptr<lumora::test::MemoryPersistence> store = std::make_shared<lumora::test::MemoryPersistence>();
};

TEST_F(SurveyDialogTest, RestrictionCancelStoresNothingOkStoresTheFlag)
{
    auto viewModel = std::make_shared<ConnectionRestrictionDialogViewModel>(
        std::make_shared<ConnectionRestrictionDialogUsecase>(store, Logger("test")));
    bool answer = true;
    bool done = false;
    // run captures answer and done by reference. The returned task is held in a local, which keeps
    // it alive for the rest of the test.
    auto run = [&]() -> Task<void> {
        answer = co_await showConnectionRestrictionDialog(&root, Logger("test"), viewModel, &analytics);
        done = true;
    };
    auto first = run();
    ProcessEvents();
    DialogRoute* route = DialogHost::of(&root)->topRoute();
    EXPECT_EQ(route->findChild<QLabel*>("ConnectionRestrictionMessage")->text(),
              QString("Connect to the projector directly.\nThe current Wi-Fi network will be disconnected. Continue "
                      "connecting?\nWe recommend connecting to the same network as the projector."));
    // Checking the box and then cancelling answers false and writes nothing. Across the two runs
    // the event's arguments follow the box state and then the answer.
    Click(route->findChild<AppCheckBox*>("ConnectionRestrictionCheckBox"));
    Click(route->findChild<DialogCancelButtonMac*>("DialogCancelButton"));
    ProcessEvents();
    EXPECT_TRUE(done);
    EXPECT_FALSE(answer);
    EXPECT_TRUE(store->writes.empty()) << "Cancel with the box checked stores nothing";
    EXPECT_EQ(analytics.calls(), (std::vector<std::string>{"sendConnectRestrictionDialogEvent(true, false)"}));

    done = false;
    analytics.clear();
    auto second = run();
    ProcessEvents();
    // The second dialog opens with the box unchecked, so OK stores 0 for the do-not-show key.
    Click(DialogHost::of(&root)->topRoute()->findChild<DialogOkButtonMac*>("DialogOkButton"));
    ProcessEvents();
    EXPECT_TRUE(done);
    EXPECT_TRUE(answer);
    EXPECT_EQ(store->writes, (std::vector<std::string>{"NotShowConnectionRestrictionDialog=0"}));
    EXPECT_EQ(analytics.calls(), (std::vector<std::string>{"sendConnectRestrictionDialogEvent(false, true)"}));
}

TEST_F(SurveyDialogTest, SatisfactionMiddleLevelSendsThree)
{
    auto viewModel = std::make_shared<SatisfactionSurveyViewModel>(
        std::make_shared<SatisfactionSurveyDialogUsecase>(store, Logger("test")));
    bool done = false;
    auto run = [&]() -> Task<void> {
        co_await showSatisfactionDialog(&root, Logger("test"), viewModel, &analytics);
        done = true;
    };
    auto task = run();
    ProcessEvents();
    auto* dialog = TopDialog<SatisfactionDialog>();
    ASSERT_NE(dialog, nullptr);
    // No level is selected at first and Send stays disabled. Button index 2 gives level 3, so
    // levels count from one while the buttons count from zero.
    EXPECT_EQ(dialog->selectedLevel(), -1);
    EXPECT_FALSE(dialog->sendButton()->isEnabled());
    EXPECT_EQ(SatisfactionLevelAsset(0, false), QString("assets/images/level0_noselect.svg"));
    EXPECT_EQ(SatisfactionLevelAsset(0, true), QString("assets/images/level0_select.svg"));
    Click(dialog->levelButton(2));
    ProcessEvents();
    EXPECT_EQ(dialog->selectedLevel(), 3);
    EXPECT_EQ(dialog->levelButton(2)->shownAsset(), QString("assets/images/level2_select.svg"));
    ASSERT_TRUE(dialog->sendButton()->isEnabled());
    Click(dialog->sendButton());
    ProcessEvents();
    EXPECT_TRUE(done);
    EXPECT_EQ(analytics.calls(), (std::vector<std::string>{"sendSatisfactionSurveyResult(3)"}));
    // Sending stores the do-not-show flag as 0 and marks the survey as answered.
    EXPECT_EQ(store->writes,
              (std::vector<std::string>{"NotShowSatisfactionDialog=0", "SatisfactionAlreadyAnswered=1"}));
}

TEST_F(SurveyDialogTest, SatisfactionCloseWithTheBoxStoresDoNotShowOnly)
{
    auto viewModel = std::make_shared<SatisfactionSurveyViewModel>(
        std::make_shared<SatisfactionSurveyDialogUsecase>(store, Logger("test")));
    bool done = false;
    auto run = [&]() -> Task<void> {
        co_await showSatisfactionDialog(&root, Logger("test"), viewModel, &analytics);
        done = true;
    };
    auto task = run();
    ProcessEvents();
    auto* dialog = TopDialog<SatisfactionDialog>();
    // Closing with the box checked stores only the do-not-show flag and sends no result, even
    // though a level was picked.
    Click(dialog->levelButton(0));
    Click(dialog->checkBox());
    Click(dialog->closeButton());
    ProcessEvents();
    EXPECT_TRUE(done);
    EXPECT_EQ(store->writes, (std::vector<std::string>{"NotShowSatisfactionDialog=1"}));
    EXPECT_TRUE(analytics.calls().empty());
}

TEST(FieldInputRule, FilterThenLimit)
{
    struct Case {
        const char* before;
        bool selection;
        const char* edited;
        int caret;
        const char* text;
    };
    // Each case gives the text before the edit, whether a selection was replaced, the edited text
    // and the caret. Characters are filtered first and the limit of 3 is applied second. "a1b2c3"
    // becomes "123". A full "192" with no selection refuses the insert and stays "192", while with
    // a selection "5" replaces it. "12345" is cut to "123".
    const Case cases[] = {
        {"", false, "a1b2c3", 6, "123"}, // filtered before the limit
        {"192", false, "1292", 2, "192"}, // refused: full, no selection
        {"192", true, "5", 1, "5"},
        {"", false, "12345", 5, "123"},
    };
    for (const Case& c : cases) {
        // Only digits and dots pass the filter, and 3 is the length limit.
        auto result = FilteredFieldInput::Apply(c.before, c.selection, c.edited, c.caret,
                                                [](QChar ch) { return IsAsciiDigit(ch) || ch == '.'; }, 3);
        EXPECT_EQ(result.text, QString(c.text)) << c.edited;
    }
}

} // namespace
