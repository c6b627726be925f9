#include "Platform/Clock/Clock.h"

#include <atomic>
#include <cerrno>
#include <chrono>

namespace lumora::platform {

namespace {

constexpr uint64_t kMicrosPerSecond = 1000000;
constexpr long kNanosPerSecond = 1000000000L;

uint64_t RealMonotonicMicroseconds()
{
    timespec now = MonotonicNow();
    return static_cast<uint64_t>(now.tv_sec) * kMicrosPerSecond + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

void RealSleepMicroseconds(uint64_t duration)
{
    timespec remaining{static_cast<time_t>(duration / kMicrosPerSecond),
                       static_cast<long>(duration % kMicrosPerSecond) * 1000};
    // Signals interrupt nanosleep; continue with what is left.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

MonotonicClock& SystemClock()
{
    static MonotonicClock clock;
    return clock;
}

std::atomic<Clock*> g_installedClock{nullptr};

} // namespace

Clock::~Clock() = default;

timespec MonotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

timespec DeadlineAfter(timespec start, uint64_t microseconds)
{
    timespec deadline = start;
    deadline.tv_sec += static_cast<time_t>(microseconds / kMicrosPerSecond);
    deadline.tv_nsec += static_cast<long>(microseconds % kMicrosPerSecond) * 1000;
    if (deadline.tv_nsec >= kNanosPerSecond) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= kNanosPerSecond;
    }
    return deadline;
}

uint64_t MonotonicClock::NowMicroseconds() { return RealMonotonicMicroseconds(); }

void MonotonicClock::SleepMicroseconds(uint64_t duration)
{
    if (duration)
        RealSleepMicroseconds(duration);
}

ScaledClock::ScaledClock(double factor)
    : m_factor(factor > 0 ? factor : 1.0), m_realStart(RealMonotonicMicroseconds())
{
}

uint64_t ScaledClock::NowMicroseconds()
{
    uint64_t realElapsed = RealMonotonicMicroseconds() - m_realStart;
    return m_realStart + static_cast<uint64_t>(static_cast<double>(realElapsed) * m_factor);
}

void ScaledClock::SleepMicroseconds(uint64_t duration)
{
    if (duration)
        RealSleepMicroseconds(RealWaitMicroseconds(duration));
}

uint64_t ScaledClock::RealWaitMicroseconds(uint64_t duration)
{
    return static_cast<uint64_t>(static_cast<double>(duration) / m_factor);
}

uint64_t SteppedClock::NowMicroseconds()
{
    std::lock_guard lock(m_mutex);
    return RealMonotonicMicroseconds() + m_offset;
}

void SteppedClock::SleepMicroseconds(uint64_t duration)
{
    std::unique_lock lock(m_mutex);
    const uint64_t end = RealMonotonicMicroseconds() + m_offset + duration;
    for (;;) {
        const uint64_t now = RealMonotonicMicroseconds() + m_offset;
        if (now >= end)
            return;
        m_stepped.wait_for(lock, std::chrono::microseconds(end - now));
    }
}

void SteppedClock::Step(uint64_t duration)
{
    std::lock_guard lock(m_mutex);
    m_offset += duration;
    m_stepped.notify_all();
}

ManualClock::ManualClock(bool autoAdvance) : ManualClock(RealMonotonicMicroseconds(), autoAdvance) {}

ManualClock::ManualClock(uint64_t startMicroseconds, bool autoAdvance)
    : m_now(startMicroseconds), m_autoAdvance(autoAdvance)
{
}

uint64_t ManualClock::NowMicroseconds()
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

void ManualClock::SleepMicroseconds(uint64_t duration)
{
    std::unique_lock lock(m_mutex);
    if (m_autoAdvance) {
        m_now += duration;
        m_changed.notify_all();
        return;
    }
    const uint64_t end = m_now + duration;
    m_changed.wait(lock, [&] { return m_now >= end; });
}

uint64_t ManualClock::RealWaitMicroseconds(uint64_t duration) { return duration < 1000 ? duration : 1000; }

void ManualClock::TimedWaitExpired(uint64_t duration)
{
    if (!m_autoAdvance)
        return;
    std::lock_guard lock(m_mutex);
    m_now += duration;
    m_changed.notify_all();
}

void ManualClock::Advance(uint64_t duration)
{
    std::lock_guard lock(m_mutex);
    m_now += duration;
    m_changed.notify_all();
}

Clock& CurrentClock()
{
    Clock* installed = g_installedClock.load(std::memory_order_acquire);
    return installed ? *installed : SystemClock();
}

Clock* InstallClockForTesting(Clock* clock) { return g_installedClock.exchange(clock, std::memory_order_acq_rel); }

} // namespace lumora::platform
