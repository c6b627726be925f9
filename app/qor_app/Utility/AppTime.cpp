/*
 * Implements the application's time seams: monotonic time from the platform clock, plus a global
 * wall clock and timer factory that tests can swap through install hooks. Qt timers fire from the
 * event loop. The manual factory keeps its timers in a map ordered by due time and fires them only
 * from advance.
 */
#include "app/qor_app/Utility/AppTime.h"

#include <QPointer>
#include <QTimer>

#include "Platform/Clock/Clock.h"

namespace lumora::app {

std::chrono::microseconds MonotonicNow()
{
    return std::chrono::microseconds(lumora::platform::CurrentClock().NowMicroseconds());
}

WallClock::~WallClock() = default;
TimerHandle::~TimerHandle() = default;
TimerFactory::~TimerFactory() = default;

namespace {

// Null installed pointers mean the system clock and the Qt factory are used.
SystemWallClock g_systemWallClock;
WallClock* g_wallClock = nullptr;
QtTimerFactory g_qtTimers;
TimerFactory* g_timers = nullptr;

// Holds the timer through a QPointer, so once the timer deletes itself after firing, isActive
// reports false and cancel does nothing.
class QtTimerHandle final : public TimerHandle {
public:
    explicit QtTimerHandle(QTimer* timer) : m_timer(timer) {}
    void cancel() override
    {
        if (m_timer) {
            m_timer->stop();
            m_timer->deleteLater();
            // Clearing the pointer makes a second cancel do nothing.
            m_timer = nullptr;
        }
    }
    bool isActive() const override { return m_timer && m_timer->isActive(); }

private:
    QPointer<QTimer> m_timer;
};

} // namespace

WallClock& AppWallClock() { return g_wallClock ? *g_wallClock : g_systemWallClock; }

void InstallWallClockForTesting(WallClock* clock) { g_wallClock = clock; }

void Delay::await_suspend(std::coroutine_handle<> awaiting)
{
    // The handle is stored in the awaiter so the timer stays referenced while the coroutine is
    // suspended.
    m_timer = m_factory.singleShot(m_duration, [awaiting]() { awaiting.resume(); });
}

std::shared_ptr<TimerHandle> QtTimerFactory::singleShot(std::chrono::milliseconds delay, std::function<void()> callback)
{
    // The timer has no parent. It deletes itself when it fires or is cancelled.
    auto* timer = new QTimer();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, callback = std::move(callback)]() {
        timer->deleteLater();
        callback();
    });
    timer->start(delay);
    return std::make_shared<QtTimerHandle>(timer);
}

struct ManualTimerFactory::Entry {
    std::function<void()> callback;
    bool done = false;
};

class ManualTimerFactory::Handle final : public TimerHandle {
public:
    explicit Handle(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) {}
    void cancel() override
    {
        m_entry->done = true;
        m_entry->callback = nullptr;
    }
    bool isActive() const override { return !m_entry->done; }

private:
    std::shared_ptr<Entry> m_entry;
};

std::shared_ptr<TimerHandle> ManualTimerFactory::singleShot(std::chrono::milliseconds delay, std::function<void()> callback)
{
    auto entry = std::make_shared<Entry>();
    entry->callback = std::move(callback);
    // Keys are due time plus a sequence number, so equal due times fire in scheduling order.
    // Negative delays are clamped to zero. At now 50, two 10 ms timers get keys (60,0) and (60,1).
    m_pending[{m_now + std::max(delay, std::chrono::milliseconds(0)), m_sequence++}] = entry;
    return std::make_shared<Handle>(entry);
}

void ManualTimerFactory::advance(std::chrono::milliseconds by)
{
    const auto target = m_now + by;
    // The first entry is re-read each pass, so timers scheduled by callbacks also fire if they
    // fall due by the target.
    while (!m_pending.empty() && m_pending.begin()->first.first <= target) {
        auto node = m_pending.extract(m_pending.begin());
        m_now = node.key().first;
        auto entry = node.mapped();
        if (entry->done)
            continue;
        // The entry is marked done and its callback moved out before the call, so it reports
        // inactive while running.
        entry->done = true;
        auto callback = std::move(entry->callback);
        if (callback)
            callback();
    }
    // Time ends at the target even when nothing was due.
    m_now = target;
}

size_t ManualTimerFactory::pendingCount() const
{
    size_t count = 0;
    for (const auto& [key, entry] : m_pending)
        count += entry->done ? 0 : 1;
    return count;
}

TimerFactory& AppTimerFactory() { return g_timers ? *g_timers : g_qtTimers; }

void InstallTimerFactoryForTesting(TimerFactory* factory) { g_timers = factory; }

} // namespace lumora::app
