#pragma once
// Brings a session client to a status the way a session gets there: through
// changes the status rule allows, so a test's set-up never asks the client
// for a change it refuses.
#include <array>
#include <deque>
#include <map>
#include <vector>

#include "Engine/common/CVaskProjectionClient.h"
#include "Engine/common/CVaskProjectionClientStatusRule.h"

namespace lumora::test {

inline constexpr std::array<VaskClientStatus, 11> kEveryClientStatus = {
    VaskClientStatus::Init,       VaskClientStatus::WaitMaster,     VaskClientStatus::ReqConnect,
    VaskClientStatus::ReqConnect2, VaskClientStatus::Connecting,    VaskClientStatus::Connected,
    VaskClientStatus::PconConnecting, VaskClientStatus::Pause,      VaskClientStatus::Sending,
    VaskClientStatus::Error,      VaskClientStatus::ReqReconnect};

// The shortest chain of legal changes from `from` to `to`, ending with `to`
// (just `to` when they are equal); empty when `to` cannot be reached.
inline std::vector<VaskClientStatus> ClientStatusPath(VaskClientStatus from, VaskClientStatus to)
{
    if (from == to)
        return {to};
    std::map<VaskClientStatus, VaskClientStatus> cameFrom;
    std::deque<VaskClientStatus> open{from};
    cameFrom.emplace(from, from);
    while (!open.empty()) {
        const VaskClientStatus at = open.front();
        open.pop_front();
        for (VaskClientStatus next : kEveryClientStatus) {
            if (cameFrom.count(next) || !CVaskProjectionClientStatusRule::IsLegal(at, next))
                continue;
            cameFrom.emplace(next, at);
            if (next == to) {
                std::vector<VaskClientStatus> path{to};
                for (VaskClientStatus step = at; step != from; step = cameFrom.at(step))
                    path.insert(path.begin(), step);
                return path;
            }
            open.push_back(next);
        }
    }
    return {};
}

inline void PlaceConnectStatus(CVaskProjectionClient& client, VaskClientStatus to)
{
    for (VaskClientStatus step : ClientStatusPath(client.GetConnectStatus(), to))
        client.SetConnectStatus(step);
}

} // namespace lumora::test
