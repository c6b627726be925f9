/*
 * Gives the connection states their text forms and defines the application-wide providers.
 * ConnectionState's text comes from one visit over its eleven cases, and the error cases add their
 * message as a field. The two enum states take their case names from the EnumNames tables in the
 * header. Each provider is built by one small template that pairs a name with a factory for a
 * fresh notifier.
 */
#include "app/qor_app/UI/State/ConnectionStates.h"

namespace lumora::app {

using namespace connection_state;

std::string ConnectionState::toString() const
{
    constexpr std::string_view type = "ConnectionState";
    // Each lambda takes one exact case type and there is no generic fallback. If a case is added
    // to the variant without a lambda here, the call no longer compiles.
    return when([&](const Disconnected&) { return CaseText(type, "disconnected"); },
                [&](const Connecting&) { return CaseText(type, "connecting"); },
                [&](const Connected&) { return CaseText(type, "connected"); },
                [&](const Disconnecting&) { return CaseText(type, "disconnecting"); },
                [&](const Canceling&) { return CaseText(type, "canceling"); },
                [&](const Canceled&) { return CaseText(type, "canceled"); },
                [&](const ConnectionError& e) { return CaseText(type, "connectionError", {{"messeage", e.messeage}}); },
                [&](const ConnectionCodeError& e) { return CaseText(type, "connectionCodeError", {{"message", e.message}}); },
                [&](const IPAddressConnectionError& e) {
                    // Field keys follow each member's name as declared, so ConnectionError's key
                    // is "messeage".
                    return CaseText(type, "ipAddressConnectionError", {{"message", e.message}});
                },
                [&](const WiFiChangeError&) { return CaseText(type, "wifiChangeError"); },
                [&](const KeywordError&) { return CaseText(type, "keywordError"); });
}

std::string StateText(ConnectionMethodState state)
{
    // The enum's name and the member's name both come from the EnumNames specialization in the
    // header.
    return CaseText(EnumNames<ConnectionMethodState>::type, EnumMemberName(state));
}

// Built the same way as the method state's text, using the eleven file-receive names.
std::string StateText(FileReceiveState state) { return CaseText(EnumNames<FileReceiveState>::type, EnumMemberName(state)); }

std::string ConnectionStandbyState::toString() const
{
    // An idle state has no fields, so its text is only the case name.
    if (!m_standby)
        return CaseText("ConnectionStandbyState", "idle");
    // A parked request shows both its method and its connection info, each through TextOf.
    return CaseText("ConnectionStandbyState", "standby",
                    {{"method", TextOf(m_standby->method)}, {"connectionInfo", TextOf(m_standby->connectionInfo)}});
}

// The factory lambda captures nothing and builds a default-constructed notifier. Each notifier
// therefore starts from the initial state its constructor sets.
template<class N>
static NotifierProvider<N> MakeProvider(const char* name)
{
    return {name, []() { return std::make_unique<N>(); }};
}

// One provider for each notifier declared in the header, each named after its own variable.
const NotifierProvider<ConnectionStateNotifier> connectionStateProvider =
    MakeProvider<ConnectionStateNotifier>("connectionStateProvider");
const NotifierProvider<ConnectionMethodStateNotifier> connectionMethodStateProvider =
    MakeProvider<ConnectionMethodStateNotifier>("connectionMethodStateProvider");
const NotifierProvider<ConnectionStandbyStateNotifier> connectionStandbyStateProvider =
    MakeProvider<ConnectionStandbyStateNotifier>("connectionStandbyStateProvider");
const NotifierProvider<ConnectionSharingNotifier> connectionSharingProvider =
    MakeProvider<ConnectionSharingNotifier>("connectionSharingProvider");
const NotifierProvider<DisconnectButtonStateNotifier> disconnectButtonStateProvider =
    MakeProvider<DisconnectButtonStateNotifier>("disconnectButtonStateProvider");
const NotifierProvider<FileReceiveStateNotifier> fileReceiveStateProvider =
    MakeProvider<FileReceiveStateNotifier>("fileReceiveStateProvider");
const NotifierProvider<VisiblePjHistoryNotifier> visiblePjHistoryProvider =
    MakeProvider<VisiblePjHistoryNotifier>("visiblePjHistoryProvider");
const NotifierProvider<FolderImageStateController> folderImageStateProvider =
    MakeProvider<FolderImageStateController>("folderImageStateProvider");

} // namespace lumora::app
