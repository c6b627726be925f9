/*
 * The multi-user manager's status transitions are decided here. Each status maps to a bit mask of
 * allowed successors, and a transition is legal when it repeats the status or its bit is in the
 * mask. Apply first works out the status a report leads to, counting session starts against the
 * connect list. Checked then keeps that change or replaces it with a refusal that holds the
 * current status.
 */
#include "Engine/common/CProjectorManagerStatusRule.h"

#include <cstdint>

#include "Engine/common/CProjectorManagerTRV10Rules.h"

namespace {

using S = ManagerStatus;

constexpr uint32_t Bit(S status)
{
    const int value = static_cast<int>(status);
    // Values outside 0..31 give an empty mask, so they can never be a legal successor.
    return value >= 0 && value < 32 ? 1u << value : 0u;
}

// A connection of the group can be lost once a session is up.
constexpr uint32_t kLossOrStop = Bit(S::ReconnectBegin) | Bit(S::Stop);

// The statuses that may follow `from`, besides `from` itself.
constexpr uint32_t Successors(S from)
{
    switch (from) {
    case S::NotConnect: return Bit(S::JoinNetwork) | Bit(S::Stop);
    case S::JoinNetwork: return Bit(S::Connecting) | Bit(S::Stop);
    case S::Connecting: return Bit(S::ConnectingRest) | Bit(S::Session) | kLossOrStop;
    case S::ConnectingRest: return Bit(S::Session) | kLossOrStop;
    case S::Session: return kLossOrStop;
    case S::ReconnectBegin: return Bit(S::Reconnecting) | Bit(S::Stop);
    // Reconnecting has no Stop or loss edge: it can only move on once every session is back.
    case S::Reconnecting: return Bit(S::ReconnectingGetUser);
    case S::ReconnectingGetUser:
        return Bit(S::WaitUserList) | Bit(S::Session) | Bit(S::Reconnecting) | kLossOrStop;
    case S::WaitUserList: return Bit(S::Session) | Bit(S::Reconnecting) | kLossOrStop;
    // Stop has no successors, so only repeating Stop is legal.
    case S::Stop: return 0;
    }
    return 0;
}

} // namespace

bool CProjectorManagerStatusRule::IsLegal(ManagerStatus from, ManagerStatus to)
{
    return to == from || (Successors(from) & Bit(to)) != 0;
}

CProjectorManagerStatusRule::Change CProjectorManagerStatusRule::ApplyOutsideReconnecting(ManagerStatus current,
                                                                                      ManagerStatus reported,
                                                                                      int& sessionStartCount,
                                                                                      int connectCount)
{
    const bool afterReconnect = current == S::ReconnectingGetUser || current == S::WaitUserList;
    // Coming back from a reconnect, a Session report ends it with a notice and is not counted as a
    // new session start.
    if (current == S::ReconnectingGetUser && reported == S::WaitUserList)
        return Change{S::WaitUserList};
    if (afterReconnect && reported == S::Session)
        return Change{S::Session, ENGINE_ERROR_RECONNECT_END};
    if (reported == S::Session) {
        // With connectCount 3 in Connecting, the first report gives ConnectingRest, the second
        // stays there, and the third gives Session. The count is never reset here.
        ++sessionStartCount;
        if (sessionStartCount < connectCount)
            return Change{current == S::Connecting ? S::ConnectingRest : current};
        return Change{S::Session};
    }
    if (reported == S::Reconnecting)
        return Change{S::Reconnecting, ENGINE_ERROR_RECONNECT_START, true};
    return Change{reported};
}

CProjectorManagerStatusRule::Change CProjectorManagerStatusRule::Checked(ManagerStatus current, Change change)
{
    if (IsLegal(current, change.status))
        return change;
    // A refusal keeps the current status and drops any notice or reconnecting flag the change
    // carried.
    Change refused;
    refused.status = current;
    refused.refused = true;
    refused.refusedStatus = change.status;
    return refused;
}
