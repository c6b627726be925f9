#pragma once
// The state of one connection attempt of the engine use case: everything a
// search, its matching, the access-point detour, the connect and its end
// events leave behind. Every search starts a fresh record, so nothing of the
// last attempt reaches the next one.
#include <optional>
#include <string>
#include <vector>

#include "app/qor_app/Entity/AppEntities.h"

namespace lumora::app {

struct ConnectionAttempt {
    ConnectionMethod connectionMethod = ConnectionMethod::connectionCode;
    // The method's input; cleared by a connected or failed event.
    std::optional<std::string> typedConnectionCode;
    std::optional<ConnectionHistoryInfo> searchHistoryInfo;
    std::optional<std::string> searchIpAddress;
    // Reported by the search, in report order.
    std::vector<PjInfo> foundProjectors;
    // The search was a manual one; sent with several events.
    bool isManualSearch = false;
    // The person asked to cancel; consumed by the next search end or disconnected event.
    bool isCanceled = false;
    // The projector of the last engine connect that started.
    std::optional<PjInfo> targetProjector;
    // The access point tried with the remembered pass phrase, while that try runs.
    std::optional<PjInfo> passPhraseRetryProjector;
    bool isPassPhraseRetry = false;
    // The attempt goes through the projector's access point, which is left on
    // failure or disconnection.
    bool isAccessPointPending = false;
    bool isPreSearchDone = false;
    // Append the projector's SSID to the history once connected.
    bool isWriteSSIDHistory = false;
    // The restriction question was already put in this attempt.
    bool isRestrictionDialogShown = false;

    // Projectors compare by identity (see PjInfo): two records are equal only
    // when they hold no projector, as a freshly started one does.
    bool operator==(const ConnectionAttempt&) const = default;
};

} // namespace lumora::app
