#pragma once
// Values that the analytics events carry. ConnectFailedStatusGA itself is
// declared with the connection events.
#include <array>
#include <string>
#include <string_view>

#include "app/qor_app/Entity/ConnectionViewEvent.h"
#include "app/qor_app/Utility/TextForm.h"

namespace lumora::app {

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
