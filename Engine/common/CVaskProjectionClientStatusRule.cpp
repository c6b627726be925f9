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

// The statuses that follow any status: the session ends, fails or a connect
// starts.
constexpr uint32_t kFromAnyStatus = StatusBit(RuleStatus::Init) | StatusBit(RuleStatus::Error) |
                                    StatusBit(RuleStatus::WaitMaster) | StatusBit(RuleStatus::ReqConnect);

// The statuses that may follow `from`, besides kFromAnyStatus and `from`.
constexpr uint32_t StatusSuccessors(RuleStatus from)
{
    switch (from) {
    case RuleStatus::Init:
    case RuleStatus::WaitMaster: return 0;
    case RuleStatus::Error: return StatusBit(RuleStatus::ReqReconnect);
    case RuleStatus::ReqConnect:
        return StatusBit(RuleStatus::ReqConnect2) | StatusBit(RuleStatus::Connecting) |
               StatusBit(RuleStatus::ReqReconnect);
    case RuleStatus::ReqConnect2: return StatusBit(RuleStatus::Connecting) | StatusBit(RuleStatus::ReqReconnect);
    case RuleStatus::Connecting:
    case RuleStatus::Connected:
    case RuleStatus::PconConnecting:
    case RuleStatus::Pause:
    case RuleStatus::Sending: return kSessionStatuses | StatusBit(RuleStatus::ReqReconnect);
    case RuleStatus::ReqReconnect: return 0;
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
