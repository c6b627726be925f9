// The observable states the screens watch.
#include <gtest/gtest.h>

#include "app/qor_app/UI/State/ConnectionStates.h"

namespace {

using namespace lumora::app;

// Each provider is read through a ProviderRef over a new container, so every expectation checks a
// starting value before any notifier has run.
TEST(ObservableStates, AFreshApplicationShowsTheInitialValues)
{
    ProviderContainer container;
    ProviderRef ref(container);
    EXPECT_EQ(ref.read(connectionStateProvider), ConnectionState::disconnected());
    EXPECT_EQ(ref.read(connectionMethodStateProvider), ConnectionMethodState::connectionCode);
    EXPECT_TRUE(ref.read(connectionStandbyStateProvider).isIdle());
    EXPECT_FALSE(ref.read(connectionSharingProvider).isSharingScreen);
    EXPECT_FALSE(ref.read(disconnectButtonStateProvider).enable);
    EXPECT_EQ(ref.read(fileReceiveStateProvider), FileReceiveState::pollingEnd);
    EXPECT_FALSE(ref.read(visiblePjHistoryProvider));
    EXPECT_EQ(ref.read(folderImageStateProvider), "assets/images/FolderImage.png");
}

TEST(ObservableStates, NotifierOperationsSetTheirValues)
{
    ProviderContainer container;
    auto& connection = container.notifier(connectionStateProvider);
    // Each case pairs an operation with the text of the state it leaves; the cases run in order on
    // one notifier, so each line checks only the state set by its own operation.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { connection.connecting(); }, "ConnectionState.connecting()"},
        {[&] { connection.connected(); }, "ConnectionState.connected()"},
        {[&] { connection.disconnecting(); }, "ConnectionState.disconnecting()"},
        {[&] { connection.canceling(); }, "ConnectionState.canceling()"},
        {[&] { connection.canceled(); }, "ConnectionState.canceled()"},
        {[&] { connection.connectionError("No projector"); }, "ConnectionState.connectionError(messeage: No projector)"},
        {[&] { connection.connectionCodeError("bad code"); }, "ConnectionState.connectionCodeError(message: bad code)"},
        {[&] { connection.ipAddressConnectionError("bad ip"); },
         "ConnectionState.ipAddressConnectionError(message: bad ip)"},
        {[&] { connection.wifiChangeError(); }, "ConnectionState.wifiChangeError()"},
        {[&] { connection.keywordError(); }, "ConnectionState.keywordError()"},
        {[&] { connection.disconnect(); }, "ConnectionState.disconnected()"},
    };
    for (const auto& [operation, text] : cases) {
        operation();
        // toString prints the variant's kind and its fields, e.g. connectionError("No projector")
        // gives "ConnectionState.connectionError(messeage: No projector)".
        EXPECT_EQ(connection.state().toString(), text);
    }
    // The loop ended in the disconnected state, so an error state is set again here to check is,
    // as and when on a variant that carries a field.
    connection.connectionError("x");
    ASSERT_TRUE(connection.state().is<connection_state::ConnectionError>());
    // as gives access to the held variant's fields; it is read only after is has confirmed the
    // kind.
    EXPECT_EQ(connection.state().as<connection_state::ConnectionError>()->messeage, "x");
    // Exhaustive match with a generic fallback for the other cases.
    auto shown = connection.state().when([](const connection_state::ConnectionError& e) { return e.messeage; },
                                         [](const auto&) { return std::string("-"); });
    // The first lambda matches ConnectionError, so the generic fallback that returns "-" is not
    // taken.
    EXPECT_EQ(shown, "x");
    // Two kinds with the same message are unequal, so equality compares the kind as well as the
    // fields.
    EXPECT_NE(ConnectionState::connectionError("a"), ConnectionState::connectionCodeError("a"));

    auto& method = container.notifier(connectionMethodStateProvider);
    method.useIPAddressConnection();
    // StateText prints a plain enum value in the same "Type.value()" form as the variant states.
    EXPECT_EQ(StateText(method.state()), "ConnectionMethodState.ipAddress()");
    method.useConnectionHistoryConnection();
    EXPECT_EQ(method.state(), ConnectionMethodState::connectionHistory);

    auto& files = container.notifier(fileReceiveStateProvider);
    files.pptxConvertComplete();
    EXPECT_EQ(files.state(), FileReceiveState::pptxConvertcomplete);
    EXPECT_EQ(StateText(files.state()), "FileReceiveState.pptxConvertcomplete()");

    // The folder image state is an asset path; showNothing brings back the starting path checked
    // in the first test.
    auto& folder = container.notifier(folderImageStateProvider);
    folder.showAvailable();
    EXPECT_EQ(folder.state(), "assets/images/save_file_available_folder_image.png");
    folder.showNothing();
    EXPECT_EQ(folder.state(), "assets/images/FolderImage.png");

    auto& history = container.notifier(visiblePjHistoryProvider);
    history.show();
    EXPECT_TRUE(history.state());
    history.hide();
    EXPECT_FALSE(history.state());

    auto& button = container.notifier(disconnectButtonStateProvider);
    button.enable();
    // toString lists the field by name, in the form "Type(field: value)".
    EXPECT_EQ(button.state().toString(), "DisconnectButtonState(enable: true)");
    button.disable();
    EXPECT_FALSE(button.state().enable);
}

TEST(ObservableStates, ToggleSharingTwiceRestoresTheValue)
{
    // The sharing notifier is built on its own, without a container; the listener ignores both
    // arguments and only counts calls.
    ConnectionSharingNotifier sharing;
    int told = 0;
    auto subscription = sharing.addListener([&](const auto&, const auto&) { ++told; });
    sharing.toggleSharingScreen();
    EXPECT_TRUE(sharing.state().isSharingScreen);
    sharing.toggleSharingScreen();
    EXPECT_EQ(sharing.state(), ConnectionSharingState{false});
    // Each toggle notifies the listener once, so two toggles give a count of 2.
    EXPECT_EQ(told, 2);
    sharing.setSharingScreen(true);
    EXPECT_EQ(sharing.state().toString(), "ConnectionSharingState(isSharingScreen: true)");
    // copyWith returns a new state with the flag replaced, here false, which compares equal to a
    // state built directly.
    EXPECT_EQ(sharing.state().copyWith(false), ConnectionSharingState{false});
}

TEST(ObservableStates, StandbyComparesItsConnectionInfoByContent)
{
    // row builds a nested map and list, so equality must compare the contents; each call builds a
    // separate object.
    auto row = [](const char* name) {
        return QVariant(QVariantMap{{"index", 3}, {"names", QVariantList{name, QVariantMap{{"pinned", true}}}}});
    };
    ConnectionStandbyStateNotifier standby;
    standby.standby(ConnectionMethod::history, row("A"));
    EXPECT_EQ(standby.state(), ConnectionStandbyState::standby(ConnectionMethod::history, row("A")));
    // A different name inside the nested list makes the states unequal.
    EXPECT_NE(standby.state(), ConnectionStandbyState::standby(ConnectionMethod::history, row("B")));
    // The same connection info with another method is also unequal, so both parts take part in the
    // comparison.
    EXPECT_NE(standby.state(), ConnectionStandbyState::standby(ConnectionMethod::ipAddress, row("A")));
    // Maps print as {key: value} and lists as [..], nested levels included.
    EXPECT_EQ(standby.state().toString(),
              "ConnectionStandbyState.standby(method: ConnectionMethod.history, "
              "connectionInfo: {index: 3, names: [A, {pinned: true}]})");
    // reset returns the state to idle whatever it held.
    standby.reset();
    EXPECT_EQ(standby.state().toString(), "ConnectionStandbyState.idle()");
}

} // namespace
