// The other-connection-methods page and its IP address entry: the key and
// paste rules as one table, the Connect rule, validity and the canonical
// address handed on, the button and status lines by state, the standby case,
// and the page leaving after a connection by IP address.
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "app/qor_app/UI/State/ConnectionStates.h"
#include "app/qor_app/UI/View/AnotherConnectionView.h"
#include "app/qor_app/UI/View/IPAddressTab.h"
#include "app/qor_app/UI/Widget/SmallButtons.h"
#include "app/qor_app/UI/Widget/WaitableButton.h"
#include "app/qor_app/Utility/AppTime.h"
#include "support/AppTestEnvironment.h"
#include "ui/UiFakes.h"

using namespace lumora::app;
using lumora::test::ProcessEvents;

namespace {

class IPAddressTabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The manual timer factory goes in before the tab is built, so the 100 ms wait after a
        // Connect or Cancel click ends only when a test calls timers.advance. TearDown removes the
        // factory only after the tab is deleted.
        InstallTimerFactoryForTesting(&timers);
        root.resize(532, 645);
        // root is the tab's parent, yet TearDown deletes the tab itself. Qt takes a deleted child
        // off its parent, so root does not delete it a second time when root is destroyed.
        tab = new IPAddressTab(container, manager, Logger("test"), analytics, &root);
        root.show();
        root.activateWindow();
        // The focus checks need an active window: QApplication::focusWidget returns null while no
        // widget of the application has focus. Without this, focusedPosition would give -1 and
        // Send would fail its assertion.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
        ProcessEvents();
    }
    void TearDown() override
    {
        delete tab;
        InstallTimerFactoryForTesting(nullptr);
    }
    // Returns null when the focus is on something that is not a QLineEdit, or on nothing. Send
    // asserts on that before sending any key.
    QLineEdit* focused() { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); }
    // Maps the focused widget to a field index from 0 to 3. Any focus outside the four fields,
    // including no focus at all, gives -1.
    int focusedPosition()
    {
        for (int i = 0; i < 4; ++i) {
            if (QApplication::focusWidget() == tab->field(i))
                return i;
        }
        return -1;
    }
    // "<Backspace>", "<Left>", "<Right>", "<Enter>", "<SelectAll>" (anchored
    // at the start), "paste:TEXT", or characters typed one by one.
    void Send(const std::string& token)
    {
        // The field is taken once for the named keys. "<SelectAll>" puts the anchor at 0 and the
        // caret at the end, and "paste:" goes through QLineEdit::insert at the caret, replacing
        // any selection.
        QLineEdit* field = focused();
        ASSERT_NE(field, nullptr) << "no field has the focus before " << token;
        if (token == "<Backspace>")
            QTest::keyClick(field, Qt::Key_Backspace);
        else if (token == "<Left>")
            QTest::keyClick(field, Qt::Key_Left);
        else if (token == "<Right>")
            QTest::keyClick(field, Qt::Key_Right);
        else if (token == "<Enter>")
            QTest::keyClick(field, Qt::Key_Return);
        else if (token == "<SelectAll>")
            field->setSelection(0, field->text().size());
        else if (token.rfind("paste:", 0) == 0)
            field->insert(QString::fromStdString(token.substr(6)));
        else {
            for (char c : token) {
                // focused() is fetched again for each character because the tab may pass focus on
                // while typing. For "192.168", the third digit moves focus to field 2, so "168"
                // must go to that field, not the first.
                QTest::keyClick(focused(), c);
                // Events are processed after every character so that a focus move caused by one
                // key takes effect before the next key is sent.
                ProcessEvents();
            }
        }
        ProcessEvents();
    }
    // setText bypasses the key rules, so a part such as "256" or "00" lands in the field as given.
    // The validity test relies on this to reach its error path.
    void Fill(std::array<const char*, 4> texts)
    {
        for (int i = 0; i < 4; ++i)
            tab->field(i)->setText(texts[i]);
    }
    void SetStates(ConnectionMethodState method, ConnectionState state)
    {
        // The method is set before the state so that the tab judges the state under the intended
        // method. Under ipAddress, "connecting" shows Cancel; under connectionCode it does not.
        auto& methods = container.notifier(connectionMethodStateProvider);
        if (method == ConnectionMethodState::ipAddress)
            methods.useIPAddressConnection();
        else if (method == ConnectionMethodState::connectionHistory)
            methods.useConnectionHistoryConnection();
        else
            methods.useConnectionCodeConnection();
        auto& states = container.notifier(connectionStateProvider);
        // Dispatches on the alternative held by the state. Any alternative not listed, such as
        // ConnectionState::disconnected(), falls through to states.disconnect().
        state.when([&](const connection_state::Connecting&) { states.connecting(); },
                   [&](const connection_state::Canceling&) { states.canceling(); },
                   [&](const connection_state::Canceled&) { states.canceled(); },
                   [&](const connection_state::Connected&) { states.connected(); },
                   [&](const connection_state::ConnectionError& e) { states.connectionError(e.messeage); },
                   [&](const connection_state::IPAddressConnectionError& e) { states.ipAddressConnectionError(e.message); },
                   [&](const auto&) { states.disconnect(); });
        ProcessEvents();
    }
    std::vector<std::string> texts()
    {
        std::vector<std::string> out;
        for (int i = 0; i < 4; ++i)
            out.push_back(tab->field(i)->text().toStdString());
        return out;
    }

    // Members are built in declaration order and destroyed in reverse. So the environment outlives
    // everything else, and the container, manager and analytics fakes outlive root and the tab.
    lumora::test::AppTestEnvironment environment;
    ManualTimerFactory timers;
    ProviderContainer container;
    lumora::test::FakeConnectionManager manager;
    lumora::test::FakeAnalyticsManager analytics;
    QWidget root;
    // Non-owning in practice: it is parented to root but deleted in TearDown, before the timer
    // factory is uninstalled.
    IPAddressTab* tab = nullptr;
};

TEST_F(IPAddressTabTest, FirstShownWithEmptyFieldsAndFocusInFieldOne)
{
    EXPECT_EQ(texts(), (std::vector<std::string>{"", "", "", ""}));
    EXPECT_EQ(focusedPosition(), 0);
    EXPECT_FALSE(tab->isConnectEnabled());
    EXPECT_FALSE(tab->showsCancel());
    // A disabled Connect leaves the button with no action at all, rather than an action that does
    // nothing.
    EXPECT_EQ(tab->button()->action(), nullptr) << "Connect is disabled";
    // The raw keyboard node takes no focus, so focus can only rest on one of the four fields.
    EXPECT_EQ(tab->rawKeyboardFocusNode()->focusPolicy(), Qt::NoFocus);
}

struct KeyCase {
    const char* name;
    std::array<const char*, 4> initial;
    // Index of the field given focus before the keys are sent.
    int focus;
    int caret; // -1: end of the text
    std::vector<std::string> keys;
    std::vector<std::string> fields;
    // Expected index of the focused field afterwards, or -1 when focus left the four fields.
    int focusAfter;
    int caretAfter; // -1: not checked
    bool connectEnabled;
    // Calls the fake connection manager must have recorded, in order; empty means nothing was
    // started.
    std::vector<std::string> calls;
};

TEST_F(IPAddressTabTest, KeyAndPasteRules)
{
    const KeyCase cases[] = {
        {"three digits move on", {"", "", "", ""}, 0, 0, {"192"}, {"192", "", "", ""}, 1, 0, false, {}},
        {"dot in empty field 1", {"", "", "", ""}, 0, 0, {"."}, {"", "", "", ""}, 1, -1, false, {}},
        {"dot in empty field 2", {"", "", "", ""}, 1, 0, {"."}, {"", "", "", ""}, 2, -1, false, {}},
        {"dot in empty field 3", {"", "", "", ""}, 2, 0, {"."}, {"", "", "", ""}, 3, -1, false, {}},
        {"1 2 dot in field 2", {"", "", "", ""}, 1, 0, {"12."}, {"", "12", "", ""}, 2, -1, false, {}},
        {"1 2 dot in field 4 stays", {"", "", "", ""}, 3, 0, {"12."}, {"", "", "", "12"}, 3, 2, false, {}},
        {"paste a whole address", {"", "", "", ""}, 0, 0, {"paste:192.168.0.1"}, {"192", "", "", ""}, 1, -1, false, {}},
        {"paste 1.2 drops the dot", {"", "", "", ""}, 0, 0, {"paste:1.2"}, {"12", "", "", ""}, 1, -1, false, {}},
        {"letters dropped", {"", "", "", ""}, 0, 0, {"a1b"}, {"1", "", "", ""}, 0, 1, false, {}},
        {"dot refused in a full field", {"192", "", "", ""}, 0, -1, {"."}, {"192", "", "", ""}, 0, 3, false, {}},
        {"dot right after a full part is dropped", {"", "", "", ""}, 0, 0, {"192", "."}, {"192", "", "", ""}, 1, 0,
         false, {}},
        {"dot in an empty field reached by the arrows moves on", {"", "", "", ""}, 0, 0,
         {"192", "<Left>", "<Right>", "."}, {"192", "", "", ""}, 2, -1, false, {}},
        {"single digit in field 1 is sent", {"1", "00", "0", ""}, 3, 0, {"5", "<Enter>"}, {"1", "00", "0", "5"}, 3, -1,
         true, {"startIPAddressConnectionSearch(1.0.0.5)"}},
        {"10 0 0 5 is sent", {"10", "0", "0", ""}, 3, 0, {"5", "<Enter>"}, {"10", "0", "0", "5"}, 3, -1, true,
         {"startIPAddressConnectionSearch(10.0.0.5)"}},
        {"an empty field keeps Connect off", {"10", "0", "", ""}, 3, 0, {"5", "<Enter>"}, {"10", "0", "", "5"}, 3, -1,
         false, {}},
        {"10 00 0 5 is sent canonical", {"10", "00", "0", ""}, 3, 0, {"5", "<Enter>"}, {"10", "00", "0", "5"}, 3, -1,
         true, {"startIPAddressConnectionSearch(10.0.0.5)"}},
        {"leading zeros are sent canonical", {"192", "168", "001", "01"}, 3, -1, {"0", "<Enter>"},
         {"192", "168", "001", "010"}, 3, -1, true, {"startIPAddressConnectionSearch(192.168.1.10)"}},
        {"backspace at the start of field 3", {"", "168", "5", ""}, 2, 0, {"<Backspace>"}, {"", "16", "5", ""}, 1, 2,
         false, {}},
        {"backspace in empty field 2 with empty field 1", {"", "", "", ""}, 1, 0, {"<Backspace>"}, {"", "", "", ""}, 0,
         -1, false, {}},
        {"backspace over a selection from the start", {"192", "168", "", ""}, 1, -1, {"<SelectAll>", "<Backspace>"},
         {"19", "", "", ""}, 0, 2, false, {}},
        {"backspace in empty field 1 does nothing", {"", "", "", ""}, 0, 0, {"<Backspace>"}, {"", "", "", ""}, 0, 0,
         false, {}},
        {"left inside field 2", {"", "16", "", ""}, 1, -1, {"<Left>"}, {"", "16", "", ""}, 1, 1, false, {}},
        {"left at the start of field 2", {"19", "16", "", ""}, 1, 0, {"<Left>"}, {"19", "16", "", ""}, 0, 2, false, {}},
        {"left at the start of field 2, field 1 full", {"192", "16", "", ""}, 1, 0, {"<Left>"},
         {"192", "16", "", ""}, 0, -1, false, {}},
        {"right at the end of field 1", {"19", "1", "", ""}, 0, -1, {"<Right>"}, {"19", "1", "", ""}, 1, 1, false, {}},
        {"left in field 1 stays", {"19", "", "", ""}, 0, 0, {"<Left>"}, {"19", "", "", ""}, 0, 0, false, {}},
        {"right in field 4 stays", {"", "", "", "5"}, 3, -1, {"<Right>"}, {"", "", "", "5"}, 3, 1, false, {}},
    };
    // Every case reuses the one tab. manager.clear() and Fill reset the recorded calls and the
    // texts, so one case's calls do not show up in the next.
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        manager.clear();
        Fill(c.initial);
        tab->field(c.focus)->setFocus(Qt::OtherFocusReason);
        // A caret of -1 becomes the text length, e.g. 3 for "192", placing the caret at the end.
        tab->field(c.focus)->setCursorPosition(c.caret < 0 ? tab->field(c.focus)->text().size() : c.caret);
        ProcessEvents();
        for (const std::string& key : c.keys)
            Send(key);
        EXPECT_EQ(texts(), c.fields);
        EXPECT_EQ(focusedPosition(), c.focusAfter);
        // The caret is checked only when the case asks for it and a field still has focus, since
        // focused() is null otherwise.
        if (c.caretAfter >= 0 && focused()) {
            EXPECT_EQ(focused()->cursorPosition(), c.caretAfter);
        }
        EXPECT_EQ(tab->isConnectEnabled(), c.connectEnabled);
        EXPECT_FALSE(tab->hideCursor()) << "the caret shows again after the frame";
        EXPECT_EQ(manager.calls(), c.calls);
    }
}

// Whole addresses typed as people type them, digits and dots, into field 1.
TEST_F(IPAddressTabTest, TypedAddressesFillTheFourFields)
{
    struct Case {
        const char* typed;
        std::vector<std::string> fields;
        int focusAfter;
        bool connectEnabled;
    };
    // "255255255255" has no dots, yet every third digit moves focus on, filling all four parts.
    // "192.168.1" ends in field 3 (index 2) with field 4 empty, so Connect stays off.
    const Case cases[] = {
        {"192.168.1.10", {"192", "168", "1", "10"}, 3, true},
        {"10.232.7.2", {"10", "232", "7", "2"}, 3, true},
        {"10.0.0.5", {"10", "0", "0", "5"}, 3, true},
        {"192.0.2.20", {"192", "0", "2", "20"}, 3, true},
        {"1.2.3.4", {"1", "2", "3", "4"}, 3, true},
        {"192.168.001.010", {"192", "168", "001", "010"}, 3, true},
        {"255255255255", {"255", "255", "255", "255"}, 3, true},
        // A doubled dot still leaves a part empty, as it does without a full
        // part before it.
        {"192.168..1", {"192", "168", "", "1"}, 3, false},
        {"1..2.3", {"1", "", "2", "3"}, 3, false},
        {"192.168.1", {"192", "168", "1", ""}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Fill({"", "", "", ""});
        tab->field(0)->setFocus(Qt::OtherFocusReason);
        ProcessEvents();
        Send(c.typed);
        EXPECT_EQ(texts(), c.fields);
        EXPECT_EQ(focusedPosition(), c.focusAfter);
        EXPECT_EQ(tab->isConnectEnabled(), c.connectEnabled);
        // Checks the button widget itself against the tab's flag, not just the flag.
        EXPECT_EQ(tab->button()->isEnabled(), c.connectEnabled);
    }
}

TEST_F(IPAddressTabTest, ValidityAndTheInvalidAddressError)
{
    const std::pair<const char*, bool> table[] = {
        {"192.168.0.1", true}, {"0.0.0.0", true},    {"255.255.255.255", true}, {"010.00.0.5", true},
        {"256.1.1.1", false},  {"1.2.3", false},     {"1.2.3.4.5", false},      {"1..3.4", false},
        {"1.2.3.", false},     {"-1.2.3.4", false},  {"1.2.3.999", false},      {"", false},
    };
    // The check is static, so the table needs no tab state.
    for (const auto& [address, valid] : table)
        EXPECT_EQ(IPAddressTab::_isValidIPAddress(address), valid) << address;

    Fill({"256", "11", "1", "1"});
    ProcessEvents();
    // Connect is on even though "256" is out of range. Together with the key cases, this shows the
    // enable rule looks only at whether each field has text.
    ASSERT_TRUE(tab->isConnectEnabled());
    QTest::mouseClick(tab->button(), Qt::LeftButton);
    // Advancing 100 ms lets the waitable button run its action. Only then is the address checked.
    timers.advance(std::chrono::milliseconds(100));
    ProcessEvents();
    const ConnectionState state = container.notifier(connectionStateProvider).state();
    // An invalid address becomes an IPAddressConnectionError state in the provider, and no search
    // is started.
    ASSERT_TRUE(state.is<connection_state::IPAddressConnectionError>());
    EXPECT_EQ(state.as<connection_state::IPAddressConnectionError>()->message,
              "IP address is invalid. Please enter valid IP address.");
    EXPECT_TRUE(manager.calls().empty()) << "nothing is started";
    EXPECT_TRUE(analytics.calls().empty());
    EXPECT_EQ(texts(), (std::vector<std::string>{"256", "11", "1", "1"}));
    EXPECT_TRUE(tab->errorLineVisible()) << "shown before any connection by IP address";
    EXPECT_EQ(tab->errorLineText(), "IP address is invalid. Please enter valid IP address.");
}

TEST_F(IPAddressTabTest, ConnectButtonStartsTheSearchAndSendsTheEvent)
{
    Fill({"192", "168", "0", "20"});
    ProcessEvents();
    QTest::mouseClick(tab->button(), Qt::LeftButton);
    // The check runs right after the click, before any time has passed.
    EXPECT_TRUE(manager.calls().empty()) << "the waitable button waits 100 ms";
    timers.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(manager.calls(), (std::vector<std::string>{"startIPAddressConnectionSearch(192.168.0.20)"}));
    // The Connect click is reported to analytics once, tagged IPAddress.
    EXPECT_EQ(analytics.calls(), (std::vector<std::string>{"sendConnectButtonEvent(IPAddress)"}));
}

struct DisplayCase {
    const char* name;
    ConnectionMethodState method;
    ConnectionState state;
    // Whether the standby provider holds an IP address connection during this case.
    bool standby;
    bool cancel;
    bool connectingLine;
    bool errorLine;
    const char* errorText;
};

TEST_F(IPAddressTabTest, ButtonAndStatusByState)
{
    using M = ConnectionMethodState;
    // Cancel and the connecting line follow the connecting state only under ipAddress, as "code
    // connecting" shows. Standby shows both even under connectionCode after connected. "standby
    // over an error" shows the error line as well as Cancel.
    const DisplayCase cases[] = {
        {"connecting", M::ipAddress, ConnectionState::connecting(), false, true, true, false, ""},
        {"canceling", M::ipAddress, ConnectionState::canceling(), false, true, false, false, ""},
        {"error", M::ipAddress, ConnectionState::connectionError("Connection to the projector failed."), false, false,
         false, true, "Connection to the projector failed."},
        {"canceled", M::ipAddress, ConnectionState::canceled(), false, false, false, false, ""},
        {"connected", M::ipAddress, ConnectionState::connected(), false, false, false, false, ""},
        {"code connecting", M::connectionCode, ConnectionState::connecting(), false, false, false, false, ""},
        {"code error", M::connectionCode, ConnectionState::connectionError("x"), false, false, false, false, ""},
        {"standby", M::connectionCode, ConnectionState::connected(), true, true, true, false, ""},
        {"standby over an error", M::ipAddress, ConnectionState::connectionError("failed"), true, true, true, true,
         "failed"},
    };
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Standby is reset in every case without it, because all cases share one container and
        // would otherwise inherit the previous case's standby.
        auto& standby = container.notifier(connectionStandbyStateProvider);
        if (c.standby)
            standby.standby(ConnectionMethod::ipAddress, QVariant("192.0.2.20"));
        else
            standby.reset();
        SetStates(c.method, c.state);
        EXPECT_EQ(tab->showsCancel(), c.cancel);
        EXPECT_EQ(tab->connectingLineVisible(), c.connectingLine);
        EXPECT_EQ(tab->errorLineVisible(), c.errorLine);
        if (c.errorLine) {
            EXPECT_EQ(tab->errorLineText().toStdString(), c.errorText);
        }
    }
}

TEST_F(IPAddressTabTest, CancelInStandbyOnlyLogsAndCancelWhileConnectingCancels)
{
    std::vector<LogRecord> logs;
    SetLogLevel(LogLevel::verbose);
    SetLogSink([&](const LogRecord& record) { logs.push_back(record); });
    container.notifier(connectionStandbyStateProvider).standby(ConnectionMethod::ipAddress, QVariant("192.0.2.20"));
    SetStates(ConnectionMethodState::connectionCode, ConnectionState::connected());
    ASSERT_TRUE(tab->showsCancel());
    ASSERT_TRUE(tab->connectingLineVisible());
    QTest::mouseClick(tab->button(), Qt::LeftButton);
    timers.advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(manager.calls().empty()) << "Cancel in standby changes nothing";
    ASSERT_FALSE(logs.empty());
    // Cancel in standby leaves its only trace as an error-level record, the last one written.
    EXPECT_EQ(logs.back().level, LogLevel::error);

    container.notifier(connectionStandbyStateProvider).reset();
    SetStates(ConnectionMethodState::ipAddress, ConnectionState::connecting());
    ASSERT_TRUE(tab->showsCancel());
    QTest::mouseClick(tab->button(), Qt::LeftButton);
    timers.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(manager.calls(), (std::vector<std::string>{"cancelConnect()"}));
    EXPECT_TRUE(tab->isConnectEnabled());
    SetLogSink(nullptr);
    SetLogLevel(LogLevel::off);
}

TEST_F(IPAddressTabTest, EnterWhileConnectingRunsConnectAgain)
{
    Fill({"192", "168", "0", "20"});
    SetStates(ConnectionMethodState::ipAddress, ConnectionState::connecting());
    tab->field(3)->setFocus(Qt::OtherFocusReason);
    ProcessEvents();
    // Enter starts the search without any timer advance, so unlike a click it does not wait 100
    // ms. It does so even while the state is connecting.
    Send("<Enter>");
    EXPECT_EQ(manager.calls(), (std::vector<std::string>{"startIPAddressConnectionSearch(192.168.0.20)"}));
}

TEST_F(IPAddressTabTest, AfterCanceledTheConnectRuleRunsAgain)
{
    Fill({"192", "168", "0", "20"});
    SetStates(ConnectionMethodState::ipAddress, ConnectionState::connecting());
    // Emptying a field while connecting turns the Connect rule's result off.
    tab->field(3)->setText("");
    ProcessEvents();
    EXPECT_FALSE(tab->isConnectEnabled());
    // The button shows Cancel here, so the click cancels rather than connects.
    QTest::mouseClick(tab->button(), Qt::LeftButton);
    timers.advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(tab->isConnectEnabled()) << "set by Cancel without looking at the fields";
    SetStates(ConnectionMethodState::ipAddress, ConnectionState::canceled());
    // disconnected has no branch of its own in SetStates and reaches states.disconnect() through
    // the catch-all. This change after canceled makes the tab run the field rule again.
    SetStates(ConnectionMethodState::ipAddress, ConnectionState::disconnected());
    EXPECT_FALSE(tab->isConnectEnabled()) << "the change after canceled runs the rule";
}

// ---- The page ----

class AnotherConnectionViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The callback stands in for leaving the page, and pops counts how often it is called.
        page = new AnotherConnectionView(container, manager, [this]() { ++pops; }, Logger("test"), analytics, &root);
        root.resize(532, 645);
        root.show();
        ProcessEvents();
    }
    void TearDown() override { delete page; }
    lumora::test::AppTestEnvironment environment;
    ProviderContainer container;
    lumora::test::FakeConnectionManager manager;
    lumora::test::FakeAnalyticsManager analytics;
    QWidget root;
    AnotherConnectionView* page = nullptr;
    int pops = 0;
};

TEST_F(AnotherConnectionViewTest, BackLeavesAndSendsMain)
{
    // The back button's image path is checked before the click.
    EXPECT_EQ(page->backButton()->asset(), QString("assets/images/BackButtonWin.png"));
    QTest::mouseClick(page->backButton(), Qt::LeftButton);
    EXPECT_EQ(pops, 1);
    // Leaving by Back reports the Main screen view once.
    EXPECT_EQ(analytics.calls(), (std::vector<std::string>{"sendScreenView(Main)"}));
    EXPECT_EQ(page->findChild<QLabel*>("AnotherConnectionTitle")->text(),
              QString("Try the following methods if you cannot connect using the connection code."));
}

TEST_F(AnotherConnectionViewTest, LeavesOnceAfterAConnectionByIPAddressOnly)
{
    auto& methods = container.notifier(connectionMethodStateProvider);
    auto& states = container.notifier(connectionStateProvider);
    methods.useConnectionCodeConnection();
    states.connected();
    methods.useConnectionHistoryConnection();
    states.disconnect();
    states.connected();
    EXPECT_EQ(pops, 0) << "connections by code or history leave the page where it is";
    // Under ipAddress, connecting then connected twice gives one pop, not two: a second connected
    // does not leave again.
    methods.useIPAddressConnection();
    states.connecting();
    states.connected();
    states.connected();
    EXPECT_EQ(pops, 1);
    EXPECT_EQ(analytics.calls(), (std::vector<std::string>{"sendScreenView(Main)"}));
}

TEST_F(AnotherConnectionViewTest, AGonePageIgnoresALaterConnection)
{
    // The page is deleted before any notification. A later IP address connection then reaches no
    // callback, so the page's reaction ends with it.
    delete page;
    page = nullptr;
    container.notifier(connectionMethodStateProvider).useIPAddressConnection();
    container.notifier(connectionStateProvider).connected();
    EXPECT_EQ(pops, 0);
}

} // namespace
