#pragma once
// Time for the application, through seams that tests drive:
// - monotonic "now" from the platform clock (InstallClockForTesting);
// - wall-clock dates and times from the application's replaceable clock;
// - delays and one-shot timers from the timer factory, whose test form fires
//   only when the test advances it.
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include <QDateTime>

#include "Engine/common/LumoraExport.h"

namespace lumora::app {

// Monotonic time from the platform clock.
LUMORA_EXPORT std::chrono::microseconds MonotonicNow();

// Wall-clock local date and time.
class LUMORA_EXPORT WallClock {
public:
    virtual ~WallClock();
    virtual QDateTime now() const = 0;
};

class LUMORA_EXPORT SystemWallClock final : public WallClock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// A wall clock that shows what the test sets.
class LUMORA_EXPORT FixedWallClock final : public WallClock {
public:
    explicit FixedWallClock(QDateTime now) : m_now(std::move(now)) {}
    QDateTime now() const override { return m_now; }
    void set(QDateTime now) { m_now = std::move(now); }
    void advance(std::chrono::milliseconds by) { m_now = m_now.addMSecs(by.count()); }

private:
    QDateTime m_now;
};

LUMORA_EXPORT WallClock& AppWallClock();
// Test-only hook: null restores the system clock. The caller keeps the clock
// alive while it is installed.
LUMORA_EXPORT void InstallWallClockForTesting(WallClock* clock);

// A scheduled one-shot timer; cancelling a fired or cancelled timer does
// nothing. Dropping the handle does not cancel.
class LUMORA_EXPORT TimerHandle {
public:
    virtual ~TimerHandle();
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

class TimerFactory;

// co_await Delay(factory, 4s): resumes the task after the delay, on the UI
// thread.
class LUMORA_EXPORT Delay {
public:
    Delay(TimerFactory& factory, std::chrono::milliseconds duration) : m_factory(factory), m_duration(duration) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting);
    void await_resume() const noexcept {}

private:
    TimerFactory& m_factory;
    std::chrono::milliseconds m_duration;
    std::shared_ptr<TimerHandle> m_timer;
};

class LUMORA_EXPORT TimerFactory {
public:
    virtual ~TimerFactory();
    // Calls `callback` once, on the UI thread, after `delay`.
    virtual std::shared_ptr<TimerHandle> singleShot(std::chrono::milliseconds delay, std::function<void()> callback) = 0;
    Delay delay(std::chrono::milliseconds duration) { return Delay(*this, duration); }
};

// Qt timers on the UI thread's event loop.
class LUMORA_EXPORT QtTimerFactory final : public TimerFactory {
public:
    std::shared_ptr<TimerHandle> singleShot(std::chrono::milliseconds delay, std::function<void()> callback) override;
};

// Fires only from advance(): timers due within the advanced span fire in due
// order (equal due times in scheduling order), each seeing now() at its due
// time; timers scheduled while advancing fire too if due within the span.
class LUMORA_EXPORT ManualTimerFactory final : public TimerFactory {
public:
    std::shared_ptr<TimerHandle> singleShot(std::chrono::milliseconds delay, std::function<void()> callback) override;
    void advance(std::chrono::milliseconds by);
    std::chrono::milliseconds now() const { return m_now; }
    size_t pendingCount() const;

private:
    struct Entry;
    class Handle;
    std::chrono::milliseconds m_now{0};
    uint64_t m_sequence = 0;
    std::map<std::pair<std::chrono::milliseconds, uint64_t>, std::shared_ptr<Entry>> m_pending;
};

LUMORA_EXPORT TimerFactory& AppTimerFactory();
// Test-only hook: null restores the Qt timer factory. The caller keeps the
// factory alive while it is installed.
LUMORA_EXPORT void InstallTimerFactoryForTesting(TimerFactory* factory);

} // namespace lumora::app
