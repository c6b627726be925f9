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

#include "Base/LumoraExport.h"
#include "app/qor_app/Utility/TextForm.h"

namespace lumora::app {

enum class ConnectionMethod { connectionCode = 0, history = 1, ipAddress = 2 };
template<>
struct EnumNames<ConnectionMethod> {
    static constexpr std::string_view type = "ConnectionMethod";
    static constexpr std::array<std::string_view, 3> names{"connectionCode", "history", "ipAddress"};
};

enum class ConnectionListState {
    disconnecting = 0, disconnected, connecting, connected, canceling, canceled, connectionFailed, pjNotFound
};
template<>
struct EnumNames<ConnectionListState> {
    static constexpr std::string_view type = "ConnectionListState";
    static constexpr std::array<std::string_view, 8> names{"disconnecting", "disconnected", "connecting",
        "connected", "canceling", "canceled", "connectionFailed", "pjNotFound"};
};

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

    bool operator==(const AppOption&) const = default;
    std::string toString() const
    {
        return RecordText("AppOption", {{"isUsageSurvey", TextOf(isUsageSurvey)},
                                        {"isConnectAndProjection", TextOf(isConnectAndProjection)},
                                        {"projectionBand", TextOf(projectionBand)},
                                        {"isResidentApp", TextOf(isResidentApp)},
                                        {"isShowHistory", TextOf(isShowHistory)}});
    }
};

enum class ConnectMode { manual = 0, easy = 1 };
template<>
struct EnumNames<ConnectMode> {
    static constexpr std::string_view type = "ConnectMode";
    static constexpr std::array<std::string_view, 2> names{"manual", "easy"};
};

enum class ProjectionStatus { play = 0, stop = 1 };
template<>
struct EnumNames<ProjectionStatus> {
    static constexpr std::string_view type = "ProjectionStatus";
    static constexpr std::array<std::string_view, 2> names{"play", "stop"};
};

enum class PjStatus { standby = 0, using_, mirroring, appUsing, notSupport, search, needPreConnectSearch, nothing };
template<>
struct EnumNames<PjStatus> {
    static constexpr std::string_view type = "PjStatus";
    static constexpr std::array<std::string_view, 8> names{"standby", "using", "mirroring", "appUsing",
        "notSupport", "search", "needPreConnectSearch", "nothing"};
};

enum class SecurityType { none = 0, noNeedPassphraseAsDefault = 1, needPassphrase = 2 };
template<>
struct EnumNames<SecurityType> {
    static constexpr std::string_view type = "SecurityType";
    static constexpr std::array<std::string_view, 3> names{"none", "noNeedPassphraseAsDefault", "needPassphrase"};
};

enum class OtherAppInfo { none = 0, rwd = 1, rwdMax = 2, tqls = 3 };
template<>
struct EnumNames<OtherAppInfo> {
    static constexpr std::string_view type = "OtherAppInfo";
    static constexpr std::array<std::string_view, 4> names{"none", "rwd", "rwdMax", "tqls"};
};

enum class SearchResult { success = 0, errorChangeSSID = 1, errorNicNotFound = 2 };
template<>
struct EnumNames<SearchResult> {
    static constexpr std::string_view type = "SearchResult";
    static constexpr std::array<std::string_view, 3> names{"success", "errorChangeSSID", "errorNicNotFound"};
};

enum class ConnectFailedReason {
    versionError = 0, illegalKeyword, wifiChangeFailed, wifiChangeCanceled, searchFailed,
    searchFailedWhenWirelessManualMode, linkupErrorAfterWiFiChanged, other
};
template<>
struct EnumNames<ConnectFailedReason> {
    static constexpr std::string_view type = "ConnectFailedReason";
    static constexpr std::array<std::string_view, 8> names{"versionError", "illegalKeyword", "wifiChangeFailed",
        "wifiChangeCanceled", "searchFailed", "searchFailedWhenWirelessManualMode", "linkupErrorAfterWiFiChanged",
        "other"};
};

enum class DisconnectReason { none = 0, networkError, pjPowerOff, internalError, other };
template<>
struct EnumNames<DisconnectReason> {
    static constexpr std::string_view type = "DisconnectReason";
    static constexpr std::array<std::string_view, 5> names{"none", "networkError", "pjPowerOff", "internalError",
        "other"};
};

enum class SaveFileErrorCode { createFolderError = 0, createFileError = 1, otherError = 2 };
template<>
struct EnumNames<SaveFileErrorCode> {
    static constexpr std::string_view type = "SaveFileErrorCode";
    static constexpr std::array<std::string_view, 3> names{"createFolderError", "createFileError", "otherError"};
};

// The progress events the engine use case reports to the connection manager.
enum class ConnectionViewStatus {
    showPassPhraseInput = 0, showKeywordInput, showConnectionListDialog, showConnectionRestrictionDialog,
    connecting, connected, canceled, disconnected, connectionFailed, pjNotFound, keywordError,
    connectionCodeSearchFailed, alreadyConnected, wifiChangeFailed, internalError, rwdVersionError
};
template<>
struct EnumNames<ConnectionViewStatus> {
    static constexpr std::string_view type = "ConnectionViewStatus";
    static constexpr std::array<std::string_view, 16> names{"showPassPhraseInput", "showKeywordInput",
        "showConnectionListDialog", "showConnectionRestrictionDialog", "connecting", "connected", "canceled",
        "disconnected", "connectionFailed", "pjNotFound", "keywordError", "connectionCodeSearchFailed",
        "alreadyConnected", "wifiChangeFailed", "internalError", "rwdVersionError"};
};

// The results of the engine's initialisation; each carries the engine's id.
enum class InitializeResult {
    successAudioDriverLoadFailedandNothingEasyNic = 0, successAudioDriverLoadError, successNothingEasyNic, success,
    engineInitalizeError, driverandServiceError, otherMutexError, myMutexError, internalError
};
template<>
struct EnumNames<InitializeResult> {
    static constexpr std::string_view type = "InitializeResult";
    static constexpr std::array<std::string_view, 9> names{"successAudioDriverLoadFailedandNothingEasyNic",
        "successAudioDriverLoadError", "successNothingEasyNic", "success", "engineInitalizeError",
        "driverandServiceError", "otherMutexError", "myMutexError", "internalError"};
};
LUMORA_EXPORT int InitializeResultId(InitializeResult result);
// Throws std::invalid_argument("Invalid id: <id>") for an id no value carries.
LUMORA_EXPORT InitializeResult InitializeResultFromId(int id);

enum class FirewallSettingResult { success = 0 };
template<>
struct EnumNames<FirewallSettingResult> {
    static constexpr std::string_view type = "FirewallSettingResult";
    static constexpr std::array<std::string_view, 1> names{"success"};
};

// A projector found by a search. Identity equality: it is shared by pointer
// and matched by `id`.
struct PjInfo {
    int32_t id = 0;
    std::string ssid;
    std::string name;
    std::string ipAddress;
    std::string uniqInfo;
    PjStatus pjStatus = PjStatus::standby;
    SecurityType securityType = SecurityType::none;
    bool needKeyword = false;
    bool isFindManualMode = false;
    bool isFindEasyMode = false;
    bool bNetworkPathWireless = false;
    std::string randomData;
    OtherAppInfo otherAppInfo = OtherAppInfo::none;
    int nRWDVersion = 0;

    PjInfo() = default;
    PjInfo(const PjInfo&) = default;
    PjInfo& operator=(const PjInfo&) = default;
    bool operator==(const PjInfo& other) const { return this == &other; }
    LUMORA_EXPORT std::string toString() const;
};
using PjInfoPtr = std::shared_ptr<const PjInfo>;

// A connect request.
struct ConnectInfo {
    ConnectMode connectMode = ConnectMode::manual;
    std::string userName;
    std::string keyword;
};

// The request of the search that joins a projector's access point first.
struct ConnectPreSearchInfo {
    ConnectMode connectMode = ConnectMode::easy;
    std::string passPhrase;
    bool isUsePassPhrase = false;
};

// One connection-history entry; fields in the order of its JSON keys.
struct ConnectionHistoryInfo {
    int index = 0;
    std::string pjName;
    std::string lastConnectionDate; // "MM/dd kk:mm"
    std::string ipAddress;
    std::string ssid;
    std::string uniqInfo;
    std::string nickname;
    bool isConnectedManual = false;
    bool isPinned = false;
    int pinIndex = -1;

    bool operator==(const ConnectionHistoryInfo&) const = default;
    ConnectionHistoryInfo copyWith(std::optional<int> newIndex, std::optional<std::string> newNickname = {},
                                   std::optional<bool> newIsPinned = {}, std::optional<int> newPinIndex = {}) const
    {
        ConnectionHistoryInfo copy = *this;
        if (newIndex)
            copy.index = *newIndex;
        if (newNickname)
            copy.nickname = *newNickname;
        if (newIsPinned)
            copy.isPinned = *newIsPinned;
        if (newPinIndex)
            copy.pinIndex = *newPinIndex;
        return copy;
    }
    std::string toString() const
    {
        return RecordText("ConnectionHistoryInfo",
                          {{"index", TextOf(index)}, {"pjName", pjName}, {"lastConnectionDate", lastConnectionDate},
                           {"ipAddress", ipAddress}, {"ssid", ssid}, {"uniqInfo", uniqInfo}, {"nickname", nickname},
                           {"isConnectedManual", TextOf(isConnectedManual)}, {"isPinned", TextOf(isPinned)},
                           {"pinIndex", TextOf(pinIndex)}});
    }
    // Whether this entry stands for the same projector as `target`: same
    // name, and same unique information or (target found by its address)
    // same address. Not symmetric: the manual flag is the target's.
    bool isSameProjectorAs(const ConnectionHistoryInfo& target) const
    {
        return pjName == target.pjName &&
               (uniqInfo == target.uniqInfo || (ipAddress == target.ipAddress && target.isConnectedManual));
    }
};

// One row of the history list.
struct ManagedConnectionInfo {
    int index = 0;
    ConnectionHistoryInfo connectionHistoryInfo;
    ConnectionListState connectionState = ConnectionListState::disconnected;
    std::string errrorMessage;

    bool operator==(const ManagedConnectionInfo&) const = default;
    ManagedConnectionInfo copyWith(std::optional<ConnectionHistoryInfo> entry,
                                   std::optional<ConnectionListState> state = {},
                                   std::optional<std::string> message = {}) const
    {
        return {index, entry.value_or(connectionHistoryInfo), state.value_or(connectionState),
                message.value_or(errrorMessage)};
    }
    LUMORA_EXPORT size_t hashCode() const;
    std::string toString() const
    {
        return RecordText("ManagedConnectionInfo", {{"index", TextOf(index)},
                                                    {"connectionHistoryInfo", connectionHistoryInfo.toString()},
                                                    {"connectionState", TextOf(connectionState)},
                                                    {"errrorMessage", errrorMessage}});
    }
};

// One entry of the tag history.
struct TagInfo {
    std::string name;
    int id = 0;

    bool operator==(const TagInfo&) const = default;
    std::string toString() const { return RecordText("TagInfo", {{"name", name}, {"id", TextOf(id)}}); }
};

// The pages of the first-run wizard that are still due.
struct WizardsState {
    bool showPrivacyStatementView = true;
    bool showUsageSurveyView = true;
    bool showResidentAppView = true;
    bool showSaveLocationView = true;

    bool operator==(const WizardsState&) const = default;
    WizardsState copyWith(std::optional<bool> privacy = {}, std::optional<bool> usage = {},
                          std::optional<bool> resident = {}, std::optional<bool> saveLocation = {}) const
    {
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
