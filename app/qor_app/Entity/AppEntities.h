/*
 * Declares the enumerations and value records that the screens and view models pass around. Each
 * enumeration is paired with an EnumNames specialisation giving its type name and a names array
 * whose entry i is the member with ordinal i. The records compare with defaulted ==, and build
 * their text through RecordText from (field, text) pairs in field order. WizardsState alone offers
 * copyWith. PjInfo declares no equality and is passed as a shared pointer to const.
 */
#pragma once
// Entity and value types the screens and the view models share. Records are
// immutable values with field-wise equality, copy-with-changes and the text
// form "Type(field: value, ...)"; enumerations print as "Enum.member".
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/qor_app/Utility/TextForm.h"

namespace lumora::app {

// The names array follows declaration order: a new member needs its name at the same position, or
// every later name shifts.
enum class ConnectionMethod { connectionCode = 0, history = 1, ipAddress = 2 };
template<>
struct EnumNames<ConnectionMethod> {
    static constexpr std::string_view type = "ConnectionMethod";
    static constexpr std::array<std::string_view, 3> names{"connectionCode", "history", "ipAddress"};
};

// Ordinals run from 0 to 7 implicitly, matching the eight names.
enum class ConnectionListState {
    disconnecting = 0, disconnected, connecting, connected, canceling, canceled, connectionFailed, pjNotFound
};
template<>
struct EnumNames<ConnectionListState> {
    static constexpr std::string_view type = "ConnectionListState";
    static constexpr std::array<std::string_view, 8> names{"disconnecting", "disconnected", "connecting",
        "connected", "canceling", "canceled", "connectionFailed", "pjNotFound"};
};

// Ordinals do not follow the rate: mbps7, mbps15 and mbps25 take 6, 7 and 8 after kbps256. Sorting
// the members would renumber them.
enum class BandwidthControl { noControl = 0, mbps4, mbps2, mbps1, kbps512, kbps256, mbps7, mbps15, mbps25 };
template<>
struct EnumNames<BandwidthControl> {
    static constexpr std::string_view type = "BandwidthControl";
    static constexpr std::array<std::string_view, 9> names{"noControl", "mbps4", "mbps2", "mbps1", "kbps512",
        "kbps256", "mbps7", "mbps15", "mbps25"};
};

enum class DialogType { error = 0, warning = 1, information = 2 };
template<>
struct EnumNames<DialogType> {
    static constexpr std::string_view type = "DialogType";
    static constexpr std::array<std::string_view, 3> names{"error", "warning", "information"};
};

// Ordinal 5 is unassigned; the internal-error dialog shows the ordinal.
enum class ErrorCode {
    unknown = 0,
    libraryNotFound = 1,
    QuorvUtilsInitializeInternalError = 2,
    disconnectError = 3,
    connectionCodeSearchError = 4,
    ipAddressConnectError = 6,
    callbackManageConnectionViewError = 7,
    showPassPhraseDialogError = 8,
    showKeyWordDialogError = 9,
    showConnectionListDialogError = 10,
    showConnectionRestrictionDialogError = 11,
    connectedError = 12,
};
template<>
struct EnumNames<ErrorCode> {
    static constexpr std::string_view type = "ErrorCode";
    // Index 5 holds the placeholder "5", so that ipAddressConnectError (6) and every later member
    // find their names at their ordinals; thirteen entries cover 0 to 12.
    static constexpr std::array<std::string_view, 13> names{"unknown", "libraryNotFound",
        "QuorvUtilsInitializeInternalError", "disconnectError", "connectionCodeSearchError", "5",
        "ipAddressConnectError", "callbackManageConnectionViewError", "showPassPhraseDialogError",
        "showKeyWordDialogError", "showConnectionListDialogError", "showConnectionRestrictionDialogError",
        "connectedError"};
};

// The five application options, in their order.
struct AppOption {
    bool isUsageSurvey = false;
    bool isConnectAndProjection = false;
    BandwidthControl projectionBand = BandwidthControl::noControl;
    bool isResidentApp = false;
    bool isShowHistory = false;

    // Compares all five fields, so a different projectionBand alone makes two options unequal.
    bool operator==(const AppOption&) const = default;
    std::string toString() const
    {
        // Pairs print in field order; the band prints as, say, "projectionBand:
        // BandwidthControl.noControl".
        return RecordText("AppOption", {{"isUsageSurvey", TextOf(isUsageSurvey)},
                                        {"isConnectAndProjection", TextOf(isConnectAndProjection)},
                                        {"projectionBand", TextOf(projectionBand)},
                                        {"isResidentApp", TextOf(isResidentApp)},
                                        {"isShowHistory", TextOf(isShowHistory)}});
    }
};

// A found projector, as far as the screens and the dialogs read it. A plain
// record with identity equality: it is shared by pointer.
struct PjInfo {
    std::string name;
    bool needKeyword = false;
    int securityType = 0;
    bool isFindManualMode = false;
    std::string ssid;
};
using PjInfoPtr = std::shared_ptr<const PjInfo>;

// One connection-history entry, as far as the screens read it.
struct ConnectionHistoryInfo {
    std::string pjName;
    std::string lastConnectionDate; // "MM/dd kk:mm"
    std::string nickname;
    bool isPinned = false;
    int index = 0;
    int pinIndex = -1;

    // The defaulted equality compares all six fields, index and pinIndex included.
    bool operator==(const ConnectionHistoryInfo&) const = default;
    std::string toString() const
    {
        return RecordText("ConnectionHistoryInfo", {{"pjName", pjName}, {"lastConnectionDate", lastConnectionDate},
                                                    {"nickname", nickname}, {"isPinned", TextOf(isPinned)},
                                                    {"index", TextOf(index)}, {"pinIndex", TextOf(pinIndex)}});
    }
};

// One row of the history list.
struct ManagedConnectionInfo {
    int index = 0;
    ConnectionHistoryInfo connectionHistoryInfo;
    ConnectionListState connectionState = ConnectionListState::disconnected;
    std::string errrorMessage;

    // Equality goes through the nested record's own ==, so every history field takes part.
    bool operator==(const ManagedConnectionInfo&) const = default;
    std::string toString() const
    {
        // The history record's whole text form is nested here as a single value.
        return RecordText("ManagedConnectionInfo", {{"index", TextOf(index)},
                                                    {"connectionHistoryInfo", connectionHistoryInfo.toString()},
                                                    {"connectionState", TextOf(connectionState)},
                                                    {"errrorMessage", errrorMessage}});
    }
};

// The pages of the first-run wizard that are still due.
struct WizardsState {
    // All four pages start out due, so a default WizardsState shows the whole wizard.
    bool showPrivacyStatementView = true;
    bool showUsageSurveyView = true;
    bool showResidentAppView = true;
    bool showSaveLocationView = true;

    bool operator==(const WizardsState&) const = default;
    // Each argument left empty keeps the current flag: copyWith({}, false) turns off only the
    // usage-survey page.
    WizardsState copyWith(std::optional<bool> privacy = {}, std::optional<bool> usage = {},
                          std::optional<bool> resident = {}, std::optional<bool> saveLocation = {}) const
    {
        // The brace list fills the fields by position, so the arguments must stay in the fields'
        // declared order, or values would land in the wrong flags.
        return {privacy.value_or(showPrivacyStatementView), usage.value_or(showUsageSurveyView),
                resident.value_or(showResidentAppView), saveLocation.value_or(showSaveLocationView)};
    }
    std::string toString() const
    {
        return RecordText("WizardsState", {{"showPrivacyStatementView", TextOf(showPrivacyStatementView)},
                                           {"showUsageSurveyView", TextOf(showUsageSurveyView)},
                                           {"showResidentAppView", TextOf(showResidentAppView)},
                                           {"showSaveLocationView", TextOf(showSaveLocationView)}});
    }
};

} // namespace lumora::app
