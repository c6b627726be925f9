/*
 * Counts wrong connection codes and runs timed lock-outs of the code entry. The count and the
 * lock-until time are kept twice: in the shared notifier state that the screens read, and in the
 * use-case store that survives a restart. Each change updates the state first and then writes the
 * store. `initCheck` restores both at start and either resumes a pending lock or clears an expired
 * one. `countConnectionCodeError` raises the count and, at a threshold, stores a lock-until time
 * and starts a single-shot timer that calls `onLock` now and `onUnlock` when it ends.
 */
#include "app/qor_app/UI/ViewModel/ConnectionCodeLimitManager.h"

#include <algorithm>

namespace lumora::app {

// Builds its own use case, with its own logger, and delegates to the constructor that takes the
// store.
ConnectionCodeLimitManager::ConnectionCodeLimitManager(ProviderRef& ref, std::function<void(int)> lock,
                                                       std::function<void()> unlock)
    : ConnectionCodeLimitManager(ref, std::move(lock), std::move(unlock),
                                 std::make_shared<ConnectionCodeLimitUsecase>(Logger("ConnectionCodeLimitUsecase")))
{
}

ConnectionCodeLimitManager::ConnectionCodeLimitManager(ProviderRef& ref, std::function<void(int)> lock,
                                                       std::function<void()> unlock,
                                                       std::shared_ptr<ConnectionCodeLimitUsecase> store)
    : onLock(std::move(lock)), onUnlock(std::move(unlock)), _state(ref.notifier(connectionCodeLimitProvider)),
      _store(std::move(store))
{
}

ConnectionCodeLimitManager::~ConnectionCodeLimitManager() { _cancelTimer(); }

// Only exact thresholds lock: 25 or 31 give none, so after a lock at 30 the next nine wrong codes
// pass without one and 40 locks again.
std::optional<int> ConnectionCodeLimitManager::LockMinutes(int n)
{
    if (n == 10)
        return 1;
    if (n == 20)
        return 5;
    if (n >= 30 && n % 10 == 0)
        return 10;
    return std::nullopt;
}

int ConnectionCodeLimitManager::attemptCount() const { return _state.state().attemptCount; }

Task<void> ConnectionCodeLimitManager::initCheck()
{
    // The coroutine holds its own reference to the store across each suspension.
    auto store = _store;
    const int count = co_await store->getConnectionCodeAttemptCount();
    const auto lockUntil = co_await store->getLockUntil();
    _state.loadState(count, lockUntil);
    const auto loaded = _state.state();
    // Without a stored lock-until time there is no lock-out to resume.
    if (!loaded.lockUntil)
        co_return;
    // A stored time whose count maps to no lock is left as it is and starts no timer.
    const auto minutes = LockMinutes(loaded.attemptCount);
    if (!minutes)
        co_return;
    // A time still in the future resumes the timer for what remains; a time already passed while
    // the app was closed is cleared from the state and the store.
    if (AppWallClock().now() < *loaded.lockUntil)
        _startTimer(*loaded.lockUntil, *minutes);
    else
        co_await resetLockUntilTime();
}

Task<void> ConnectionCodeLimitManager::countConnectionCodeError()
{
    auto store = _store;
    // The count is raised before the threshold check, so the tenth wrong code is the one that
    // locks.
    const int count = _state.incrementAttemptCount();
    co_await store->setConnectionCodeAttemptCount(count);
    const auto minutes = LockMinutes(_state.state().attemptCount);
    if (!minutes)
        co_return;
    // Example: at 20 wrong codes the lock is 5 minutes, so lock-until is now plus 300,000 ms.
    const QDateTime lockUntil = AppWallClock().now().addMSecs(int64_t(*minutes) * 60'000);
    _state.setLockUntilTime(lockUntil);
    co_await store->setLockUntil(lockUntil);
    _startTimer(lockUntil, *minutes);
}

Task<void> ConnectionCodeLimitManager::resetConnectionCodeError()
{
    // A running lock-out keeps running.
    auto store = _store;
    _state.resetState();
    co_await store->setConnectionCodeAttemptCount(0);
}

Task<void> ConnectionCodeLimitManager::resetLockUntilTime()
{
    auto store = _store;
    _state.resetLockUntilTime();
    co_await store->setLockUntil(std::nullopt);
}

void ConnectionCodeLimitManager::_startTimer(const QDateTime& lockUntil, int minutes)
{
    // The stored time is zone-less local time: after a clock change the
    // remaining time could exceed the lock-out the banner announces.
    const int64_t full = int64_t(minutes) * 60'000;
    // Example, 5-minute lock: 120,000 ms left stays 120,000; a time already passed gives a
    // negative value, clamped to 0, so the timer ends at once; a clock set back gives more than
    // 300,000, capped at 300,000.
    const int64_t remaining = std::clamp<int64_t>(AppWallClock().now().msecsTo(lockUntil), 0, full);
    // Any earlier timer is dropped first, so only one lock-out runs and a stale timer cannot
    // unlock early.
    _cancelTimer();
    if (onLock)
        onLock(minutes);
    // The callback captures `this`; the destructor cancels the timer, so it does not fire after
    // the manager is gone.
    _timer = AppTimerFactory().singleShot(std::chrono::milliseconds(remaining), [this]() { _endTimer(); });
}

void ConnectionCodeLimitManager::_endTimer()
{
    // Clearing the lock-until time is not awaited: the UI is unlocked at once while the store
    // write finishes in the background.
    FireAndForget(resetLockUntilTime(), m_logger, "resetLockUntilTime");
    if (onUnlock)
        onUnlock();
    _cancelTimer();
}

void ConnectionCodeLimitManager::_cancelTimer()
{
    // Cancelling and then resetting the handle leaves `_timer` empty, which the next `_startTimer`
    // relies on.
    if (_timer)
        _timer->cancel();
    _timer.reset();
}

} // namespace lumora::app
