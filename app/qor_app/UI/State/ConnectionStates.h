/*
 * Declares the observable states that the connection screens watch: an eleven-case connection
 * variant, enums for the connection method and for file receipt, a standby record for a parked
 * connect request, two one-flag records, and a folder-picture path. Each state has a notifier
 * derived from StateNotifier. Every notifier method replaces the whole state through setState,
 * mostly with a fixed value, so no state is changed in place. Every state type has a defaulted ==,
 * and text forms come from CaseText, RecordText or TextOf. The providers that create the notifiers
 * are defined in ConnectionStates.cpp.
 */
#pragma once
// The observable states the screens watch and the view models change, with
// their notifiers and application-wide providers.
#include <string>
#include <variant>

#include <QVariant>

#include "Engine/common/LumoraExport.h"
#include "app/qor_app/Entity/AppEntities.h"
#include "app/qor_app/UI/State/StateNotifier.h"
#include "app/qor_app/Utility/TextForm.h"

namespace lumora::app {

// ---- ConnectionState: a closed set of eleven cases.
namespace connection_state {
// The cases without fields compare equal to any other value of the same case. Any two Disconnected
// values are therefore equal.
struct Disconnected { bool operator==(const Disconnected&) const = default; };
struct Connecting { bool operator==(const Connecting&) const = default; };
struct Connected { bool operator==(const Connected&) const = default; };
struct Disconnecting { bool operator==(const Disconnecting&) const = default; };
struct Canceling { bool operator==(const Canceling&) const = default; };
struct Canceled { bool operator==(const Canceled&) const = default; };
// Its member is named messeage; the factory's parameter and the text form's field key use the same
// name.
struct ConnectionError { std::string messeage; bool operator==(const ConnectionError&) const = default; };
struct ConnectionCodeError { std::string message; bool operator==(const ConnectionCodeError&) const = default; };
struct IPAddressConnectionError { std::string message; bool operator==(const IPAddressConnectionError&) const = default; };
struct WiFiChangeError { bool operator==(const WiFiChangeError&) const = default; };
struct KeywordError { bool operator==(const KeywordError&) const = default; };
} // namespace connection_state

// Merges the lambdas passed to when into one callable with an overloaded call operator, which
// std::visit then calls with the held case.
template<class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Lets Overloaded{lambda1, lambda2} deduce its base types from the lambdas themselves.
template<class... F>
Overloaded(F...) -> Overloaded<F...>;

// Wraps a std::variant, so it always holds exactly one case. All changes go through the factories
// or the converting constructor.
class LUMORA_EXPORT ConnectionState {
public:
    using Value = std::variant<connection_state::Disconnected, connection_state::Connecting,
                               connection_state::Connected, connection_state::Disconnecting,
                               connection_state::Canceling, connection_state::Canceled,
                               connection_state::ConnectionError, connection_state::ConnectionCodeError,
                               connection_state::IPAddressConnectionError, connection_state::WiFiChangeError,
                               connection_state::KeywordError>;

    // A default-constructed std::variant holds its first alternative, so this state starts as
    // Disconnected.
    ConnectionState() = default;
    // Any case converts to the state.
    template<class Case>
        requires std::is_constructible_v<Value, Case>
    ConnectionState(Case value) : m_value(std::move(value))
    {
    }
    // Each factory returns its case, which becomes a state through the converting template
    // constructor.
    static ConnectionState disconnected() { return connection_state::Disconnected{}; }
    static ConnectionState connecting() { return connection_state::Connecting{}; }
    static ConnectionState connected() { return connection_state::Connected{}; }
    static ConnectionState disconnecting() { return connection_state::Disconnecting{}; }
    static ConnectionState canceling() { return connection_state::Canceling{}; }
    static ConnectionState canceled() { return connection_state::Canceled{}; }
    // Moves the message into the case, so the caller's string is not copied a second time.
    static ConnectionState connectionError(std::string messeage) { return connection_state::ConnectionError{std::move(messeage)}; }
    static ConnectionState connectionCodeError(std::string message) { return connection_state::ConnectionCodeError{std::move(message)}; }
    static ConnectionState ipAddressConnectionError(std::string message) { return connection_state::IPAddressConnectionError{std::move(message)}; }
    static ConnectionState wifiChangeError() { return connection_state::WiFiChangeError{}; }
    static ConnectionState keywordError() { return connection_state::KeywordError{}; }

    // Exhaustive match: one callable per case (or a generic fallback lambda).
    template<class... F>
    decltype(auto) when(F&&... cases) const
    {
        // Calls the lambda that matches the held case. std::visit needs every lambda to return the
        // same type, and a case with no matching lambda does not compile.
        return std::visit(Overloaded{std::forward<F>(cases)...}, m_value);
    }
    // The type must be one of the eleven cases, or std::holds_alternative does not compile.
    template<class Case>
    bool is() const { return std::holds_alternative<Case>(m_value); }
    // Returns null when a different case is held. The pointer points into this state and is only
    // valid while the state lives and keeps that case.
    template<class Case>
    const Case* as() const { return std::get_if<Case>(&m_value); }

    // Gives the raw variant for callers that visit it themselves.
    const Value& value() const { return m_value; }
    // Two states are equal only when they hold the same case with equal fields. For example,
    // connectionError("a") differs from connectionCodeError("a").
    bool operator==(const ConnectionState&) const = default;
    std::string toString() const;

private:
    // The only data; the type and the fields of the held case make up the whole state.
    Value m_value;
};

// ---- ConnectionMethodState.
enum class ConnectionMethodState { connectionCode, ipAddress, connectionHistory };
// Lists the three enumerators in their declared order; the array size matches the enumerator
// count.
template<>
struct EnumNames<ConnectionMethodState> {
    static constexpr std::string_view type = "ConnectionMethodState";
    static constexpr std::array<std::string_view, 3> names{"connectionCode", "ipAddress", "connectionHistory"};
};
LUMORA_EXPORT std::string StateText(ConnectionMethodState state); // "ConnectionMethodState.ipAddress()"

// ---- ConnectionStandbyState: idle, or a parked connect request.
class LUMORA_EXPORT ConnectionStandbyState {
public:
    // The connect request that is waiting: the method chosen and the details that go with it.
    struct Standby {
        ConnectionMethod method;
        QVariant connectionInfo; // compared by deep equality
        // The defaulted comparison compares method first, then QVariant equality.
        bool operator==(const Standby&) const = default;
    };
    // With no request stored, a default-constructed state is idle.
    ConnectionStandbyState() = default;
    static ConnectionStandbyState idle() { return {}; }
    static ConnectionStandbyState standby(ConnectionMethod method, QVariant connectionInfo)
    {
        ConnectionStandbyState state;
        // The only way to make a non-idle state; this replaces the empty optional.
        state.m_standby = Standby{method, std::move(connectionInfo)};
        return state;
    }
    // True exactly when no request is parked.
    bool isIdle() const { return !m_standby; }
    // Returns a reference to the stored optional, which is empty when idle.
    const std::optional<Standby>& standbyRequest() const { return m_standby; }
    bool operator==(const ConnectionStandbyState&) const = default;
    std::string toString() const;

private:
    // Empty means idle; holding a value means a request is on standby.
    std::optional<Standby> m_standby;
};

// ---- ConnectionSharingState and DisconnectButtonState: plain records.
struct LUMORA_EXPORT ConnectionSharingState {
    // Starts false until the notifier sets it.
    bool isSharingScreen = false;
    bool operator==(const ConnectionSharingState&) const = default;
    // An unset argument keeps the current value. For example, {true}.copyWith() stays {true}, and
    // {true}.copyWith(false) gives {false}.
    ConnectionSharingState copyWith(std::optional<bool> sharing = {}) const { return {sharing.value_or(isSharingScreen)}; }
    // Gives the record's name with its one field.
    std::string toString() const { return RecordText("ConnectionSharingState", {{"isSharingScreen", TextOf(isSharingScreen)}}); }
};

struct LUMORA_EXPORT DisconnectButtonState {
    // False until the notifier enables the button.
    bool enable = false;
    bool operator==(const DisconnectButtonState&) const = default;
    // Same rule as the sharing state: an empty optional keeps enable as it is.
    DisconnectButtonState copyWith(std::optional<bool> enabled = {}) const { return {enabled.value_or(enable)}; }
    std::string toString() const { return RecordText("DisconnectButtonState", {{"enable", TextOf(enable)}}); }
};

// ---- FileReceiveState: eleven cases without fields.
enum class FileReceiveState {
    // Eleven enumerators with no data; the names table below lists them in this order.
    polling, fileReceiving, fileSaving, fileSaveComplete, fileSaveFailed, storageFull, pptxConverting,
    pptxConvertcomplete, pptxConvertFailed, pollingEnd, pollingStop
};
template<>
struct EnumNames<FileReceiveState> {
    static constexpr std::string_view type = "FileReceiveState";
    // Eleven names, one for each enumerator, in the enum's order. Spellings such as
    // pptxConvertcomplete match the enumerators exactly.
    static constexpr std::array<std::string_view, 11> names{"polling", "fileReceiving", "fileSaving",
        "fileSaveComplete", "fileSaveFailed", "storageFull", "pptxConverting", "pptxConvertcomplete",
        "pptxConvertFailed", "pollingEnd", "pollingStop"};
};
LUMORA_EXPORT std::string StateText(FileReceiveState state); // "FileReceiveState.pollingEnd()"

// ---- Folder pictures.
inline constexpr const char* kFolderImage = "assets/images/FolderImage.png";
// One of the two pictures FolderImageStateController switches between; the other is kFolderImage.
inline constexpr const char* kSaveFileAvailableFolderImage = "assets/images/save_file_available_folder_image.png";

// ---- Notifiers.
class LUMORA_EXPORT ConnectionStateNotifier : public StateNotifier<ConnectionState> {
public:
    // Each notifier starts disconnected.
    ConnectionStateNotifier() : StateNotifier(ConnectionState::disconnected()) {}
    void connecting() { setState(ConnectionState::connecting()); }
    void connected() { setState(ConnectionState::connected()); }
    void disconnecting() { setState(ConnectionState::disconnecting()); }
    // Sets the settled Disconnected case; disconnecting() sets the in-between case.
    void disconnect() { setState(ConnectionState::disconnected()); }
    void canceling() { setState(ConnectionState::canceling()); }
    void canceled() { setState(ConnectionState::canceled()); }
    // The message is moved through into the error case.
    void connectionError(std::string message) { setState(ConnectionState::connectionError(std::move(message))); }
    void connectionCodeError(std::string message) { setState(ConnectionState::connectionCodeError(std::move(message))); }
    void ipAddressConnectionError(std::string message) { setState(ConnectionState::ipAddressConnectionError(std::move(message))); }
    void wifiChangeError() { setState(ConnectionState::wifiChangeError()); }
    void keywordError() { setState(ConnectionState::keywordError()); }
};

class LUMORA_EXPORT ConnectionMethodStateNotifier : public StateNotifier<ConnectionMethodState> {
public:
    // Connection code is the method selected when the notifier is created.
    ConnectionMethodStateNotifier() : StateNotifier(ConnectionMethodState::connectionCode) {}
    void useConnectionCodeConnection() { setState(ConnectionMethodState::connectionCode); }
    void useIPAddressConnection() { setState(ConnectionMethodState::ipAddress); }
    void useConnectionHistoryConnection() { setState(ConnectionMethodState::connectionHistory); }
};

class LUMORA_EXPORT ConnectionStandbyStateNotifier : public StateNotifier<ConnectionStandbyState> {
public:
    // Starts with no request parked.
    ConnectionStandbyStateNotifier() : StateNotifier(ConnectionStandbyState::idle()) {}
    void standby(ConnectionMethod method, QVariant connectionInfo)
    {
        // Replaces any request already parked, so only the latest one is kept.
        setState(ConnectionStandbyState::standby(method, std::move(connectionInfo)));
    }
    // Drops the parked request and goes back to idle.
    void reset() { setState(ConnectionStandbyState::idle()); }
};

class LUMORA_EXPORT ConnectionSharingNotifier : public StateNotifier<ConnectionSharingState> {
public:
    // Not sharing at the start.
    ConnectionSharingNotifier() : StateNotifier(ConnectionSharingState{false}) {}
    void setSharingScreen(bool sharing) { setState(ConnectionSharingState{sharing}); }
    // Reads the current flag and stores its opposite, so two calls in a row give back the first
    // value.
    void toggleSharingScreen() { setState(ConnectionSharingState{!state().isSharingScreen}); }
};

class LUMORA_EXPORT DisconnectButtonStateNotifier : public StateNotifier<DisconnectButtonState> {
public:
    // The disconnect button starts disabled.
    DisconnectButtonStateNotifier() : StateNotifier(DisconnectButtonState{false}) {}
    void enable() { setState(DisconnectButtonState{true}); }
    void disable() { setState(DisconnectButtonState{false}); }
};

class LUMORA_EXPORT FileReceiveStateNotifier : public StateNotifier<FileReceiveState> {
public:
    // Starts at pollingEnd rather than polling, so no polling is shown as running at creation.
    FileReceiveStateNotifier() : StateNotifier(FileReceiveState::pollingEnd) {}
    void polling() { setState(FileReceiveState::polling); }
    void fileReceiving() { setState(FileReceiveState::fileReceiving); }
    void fileSaving() { setState(FileReceiveState::fileSaving); }
    void fileSaveComplete() { setState(FileReceiveState::fileSaveComplete); }
    void fileSaveFailed() { setState(FileReceiveState::fileSaveFailed); }
    void storageFull() { setState(FileReceiveState::storageFull); }
    void pptxConverting() { setState(FileReceiveState::pptxConverting); }
    // Sets the enumerator spelled pptxConvertcomplete.
    void pptxConvertComplete() { setState(FileReceiveState::pptxConvertcomplete); }
    void pptxConvertFailed() { setState(FileReceiveState::pptxConvertFailed); }
    void pollingEnd() { setState(FileReceiveState::pollingEnd); }
    void pollingStop() { setState(FileReceiveState::pollingStop); }
};

class LUMORA_EXPORT VisiblePjHistoryNotifier : public StateNotifier<bool> {
public:
    // The history starts hidden.
    VisiblePjHistoryNotifier() : StateNotifier(false) {}
    void show() { setState(true); }
    void hide() { setState(false); }
};

class LUMORA_EXPORT FolderImageStateController : public StateNotifier<std::string> {
public:
    // The state is the picture's path string and starts at kFolderImage; showNothing goes back to
    // that path.
    FolderImageStateController() : StateNotifier(kFolderImage) {}
    void showAvailable() { setState(kSaveFileAvailableFolderImage); }
    void showNothing() { setState(kFolderImage); }
};

// ---- Providers.
LUMORA_EXPORT extern const NotifierProvider<ConnectionStateNotifier> connectionStateProvider;
// Each of these is defined in ConnectionStates.cpp with a factory for its notifier.
LUMORA_EXPORT extern const NotifierProvider<ConnectionMethodStateNotifier> connectionMethodStateProvider;
LUMORA_EXPORT extern const NotifierProvider<ConnectionStandbyStateNotifier> connectionStandbyStateProvider;
LUMORA_EXPORT extern const NotifierProvider<ConnectionSharingNotifier> connectionSharingProvider;
LUMORA_EXPORT extern const NotifierProvider<DisconnectButtonStateNotifier> disconnectButtonStateProvider;
LUMORA_EXPORT extern const NotifierProvider<FileReceiveStateNotifier> fileReceiveStateProvider;
LUMORA_EXPORT extern const NotifierProvider<VisiblePjHistoryNotifier> visiblePjHistoryProvider;
LUMORA_EXPORT extern const NotifierProvider<FolderImageStateController> folderImageStateProvider;

} // namespace lumora::app
