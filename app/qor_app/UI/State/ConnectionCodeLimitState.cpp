/*
 * Gives the connection-code lock-out value a hash and a text form, and defines its provider and
 * its notifier's changes. Each notifier method builds a whole new state from the current count and
 * lock time, passes it to setState, then logs it.
 */
#include "app/qor_app/UI/State/ConnectionCodeLimitState.h"

#include <functional>

namespace lumora::app {

size_t ConnectionCodeLimitState::hashCode() const
{
    // Starts from the type name's hash, then mixes in each field with the same shift-and-add step;
    // swapping the two steps would give different hashes.
    size_t seed = std::hash<std::string>{}("ConnectionCodeLimitState");
    seed ^= std::hash<int>{}(attemptCount) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    // A missing lock time hashes as INT64_MIN, so two states without a lock hash alike, just as ==
    // treats them as equal.
    const int64_t time = lockUntil ? lockUntil->toMSecsSinceEpoch() : INT64_MIN;
    seed ^= std::hash<int64_t>{}(time) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

std::string ConnectionCodeLimitState::toString() const
{
    // For example "ConnectionCodeLimitState(attemptCount: 3, lockUntil: null)".
    return "ConnectionCodeLimitState(attemptCount: " + std::to_string(attemptCount) +
           ", lockUntil: " + (lockUntil ? LockUntilText(*lockUntil) : std::string("null")) + ")";
}

const NotifierProvider<ConnectionCodeLimitNotifier> connectionCodeLimitProvider{
    "connectionCodeLimitProvider", []() { return std::make_unique<ConnectionCodeLimitNotifier>(); }};

// Starts from a default state: no attempts and no lock.
ConnectionCodeLimitNotifier::ConnectionCodeLimitNotifier() : StateNotifier<State>({}) {}

void ConnectionCodeLimitNotifier::loadState(int count, std::optional<QDateTime> lockUntil)
{
    setState({count, lockUntil});
    _logger.d("loadState: " + std::to_string(count) + ", " + (lockUntil ? LockUntilText(*lockUntil) : "null"));
}

int ConnectionCodeLimitNotifier::incrementAttemptCount()
{
    // For example, a count of 2 becomes 3.
    const int count = state().attemptCount + 1;
    // The stored lock-until time stays; only memory drops it.
    setState({count, std::nullopt});
    _logger.d("incrementAttemptCount: " + std::to_string(count));
    return count;
}

void ConnectionCodeLimitNotifier::setLockUntilTime(QDateTime time)
{
    // Keeps the attempt count and replaces only the lock time.
    setState({state().attemptCount, time});
    _logger.d("setLockUntilTime: " + LockUntilText(time));
}

void ConnectionCodeLimitNotifier::resetLockUntilTime()
{
    setState({state().attemptCount, std::nullopt});
    _logger.d("resetLockUntilTime");
}

void ConnectionCodeLimitNotifier::resetState()
{
    // Back to the constructor's state: count 0 and no lock.
    setState({0, std::nullopt});
    _logger.d("resetState");
}

} // namespace lumora::app
