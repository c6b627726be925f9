#include "Engine/common/CVaskProjectionClientStatusRule.h"

#include <cstdint>

namespace {

using RuleStatus = VaskClientStatus;

constexpr uint32_t StatusBit(RuleStatus status)
{
    const int value = static_cast<int>(status);
    return value >= 0 && value < 32 ? 1u << value : 0u;
}

constexpr uint32_t kSessionStatuses =
    StatusBit(RuleStatus::Connected) | StatusBit(RuleStatus::PconConnecting) | StatusBit(RuleStatus::Pause) |
    StatusBit(RuleStatus::Sending);

// A session can end (Init) or fail (Error) at any point.
constexpr uint32_t kFromAnyStatus = StatusBit(RuleStatus::Init) | StatusBit(RuleStatus::Error);

// The statuses that may follow `from`, besides kFromAnyStatus and `from`:
// the changes the connect road, the reconnect and the analysis of received
// messages make. The projector's messages move a session between its
// statuses in any order, also before the session is accepted.
constexpr uint32_t StatusSuccessors(RuleStatus from)
{
    constexpr uint32_t kLost = StatusBit(RuleStatus::ReqReconnect);
    switch (from) {
    case RuleStatus::Init: return StatusBit(RuleStatus::WaitMaster) | StatusBit(RuleStatus::ReqConnect);
    case RuleStatus::WaitMaster: return StatusBit(RuleStatus::ReqConnect);
    case RuleStatus::ReqConnect:
        return StatusBit(RuleStatus::ReqConnect2) | StatusBit(RuleStatus::Connecting) | kLost;
    case RuleStatus::ReqConnect2:
        return StatusBit(RuleStatus::WaitMaster) | StatusBit(RuleStatus::ReqConnect) |
               StatusBit(RuleStatus::Connecting) | kLost;
    case RuleStatus::Connecting:
    case RuleStatus::Connected: return StatusBit(RuleStatus::ReqConnect) | kSessionStatuses | kLost;
    case RuleStatus::PconConnecting:
    case RuleStatus::Pause:
    case RuleStatus::Sending: return kSessionStatuses | kLost;
    case RuleStatus::Error: return kLost;
    case RuleStatus::ReqReconnect: return StatusBit(RuleStatus::ReqConnect);
    }
    return 0;
}

} // namespace

bool CVaskProjectionClientStatusRule::IsLegal(VaskClientStatus from, VaskClientStatus to)
{
    if (to == from)
        return true;
    return ((kFromAnyStatus | StatusSuccessors(from)) & StatusBit(to)) != 0;
}

CVaskProjectionClientStatusRule::Change CVaskProjectionClientStatusRule::Apply(VaskClientStatus current,
                                                                               VaskClientStatus requested)
{
    if (IsLegal(current, requested))
        return Change{requested, false};
    return Change{current, true};
}
