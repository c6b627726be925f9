#pragma once
// Values that the analytics events carry.
#include <array>
#include <string>
#include <string_view>

#include "app/qor_app/Utility/TextForm.h"

namespace lumora::app {

// Why a connection failed, as "ConnectionFailed" reports it.
enum class ConnectFailedStatusGA {
    internal = 0, connectionCodeSearchFailed, pjNotFound, otherUserConnected, versionError, keywordError,
    wifiChangeFailed, wifiChangeCanceled, searchFailed, searchFailedWhenWirelessManualMode,
    linkupErrorAfterWiFiChanged, other
};
template<>
struct EnumNames<ConnectFailedStatusGA> {
    static constexpr std::string_view type = "ConnectFailedStatusGA";
    static constexpr std::array<std::string_view, 12> names{"internal", "connectionCodeSearchFailed", "pjNotFound",
        "otherUserConnected", "versionError", "keywordError", "wifiChangeFailed", "wifiChangeCanceled", "searchFailed",
        "searchFailedWhenWirelessManualMode", "linkupErrorAfterWiFiChanged", "other"};
};

// The text "ConnectionFailed" reports for each reason.
inline std::string ReportedText(ConnectFailedStatusGA reason)
{
    static constexpr std::array<std::string_view, 12> texts{"Internal", "ConnectionCodeSearchFailed", "PJNotFound",
        "OtherUserConnected", "VersionError", "KeywordError", "WifiChangeFailed", "WifiChangeCanceled", "SearchFailed",
        "SearchFailedWhenWirelessManualMode", "LinkupErrorAfterWifiChanged", "Other"};
    auto index = static_cast<size_t>(reason);
    return index < texts.size() ? std::string(texts[index]) : "Other";
}

} // namespace lumora::app
