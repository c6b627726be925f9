#pragma once
// The progress events the engine use case sends to the connection view
// model: an ordered argument list headed by a ConnectionViewStatus.
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "Base/LumoraExport.h"
#include "app/qor_app/Entity/AppEntities.h"

namespace lumora::app {

// Why a connection failed, as the analytics report names it.
enum class ConnectFailedStatusGA {
    internal = 0, connectionCodeSearchFailed, pjNotFound, otherUserConnected, versionError, keywordError,
    wifiChangeFailed, wifiChangeCanceled, searchFailed, searchFailedWhenWirelessManualMode,
    linkupErrorAfterWiFiChanged, other
};
template<>
struct EnumNames<ConnectFailedStatusGA> {
    static constexpr std::string_view type = "ConnectFailedStatusGA";
    static constexpr std::array<std::string_view, 12> names{"internal", "connectionCodeSearchFailed", "pjNotFound",
        "otherUserConnected", "versionError", "keywordError", "wifiChangeFailed", "wifiChangeCanceled",
        "searchFailed", "searchFailedWhenWirelessManualMode", "linkupErrorAfterWiFiChanged", "other"};
};

using ConnectionViewArgument = std::variant<bool, PjInfo, std::vector<PjInfo>, ConnectFailedStatusGA, ErrorCode>;

struct LUMORA_EXPORT ConnectionViewEvent {
    ConnectionViewStatus status;
    std::vector<ConnectionViewArgument> arguments;

    // "[ConnectionViewStatus.pjNotFound, true]"; a PjInfo prints its text form.
    std::string toString() const;
};

using ManageConnectionViewListener = std::function<void(const ConnectionViewEvent&)>;
using DisconnectReasonListener = std::function<void(DisconnectReason)>;

} // namespace lumora::app
