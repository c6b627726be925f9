#pragma once
// Engine time. Every tick, sleep and timed wait of the engine goes through
// the installed clock: the monotonic system clock in production, a manual or
// scaled clock in tests (so 15 s keep-alives run in milliseconds).
#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <vector>

#include "Base/LumoraExport.h"

namespace lumora::platform {

class LUMORA_EXPORT Clock {
public:
    Clock() = default;
    // A clock goes only once every other thread that read it while it was
    // installed has ended: one that still runs may hold it across a wait.
    // Otherwise the process stops here, naming those threads, instead of
    // leaving them a freed clock.
    virtual ~Clock();
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;
    // Monotonic engine time in microseconds.
    virtual uint64_t NowMicroseconds() = 0;
    // Blocks the calling thread for the given engine time.
    virtual void SleepMicroseconds(uint64_t duration) = 0;
    // How long a timed wait for the given engine time really blocks.
    virtual uint64_t RealWaitMicroseconds(uint64_t duration) = 0;
    // Called when a timed wait of the given engine time ran out.
    virtual void TimedWaitExpired(uint64_t duration) {}

private:
    friend class ClockReaders;
    // Threads that read this clock while it was installed and have not
    // ended; guarded by the readers' lock.
    std::vector<pthread_t> m_readerThreads;
};

// CLOCK_MONOTONIC and nanosleep.
class LUMORA_EXPORT MonotonicClock final : public Clock {
public:
    uint64_t NowMicroseconds() override;
    void SleepMicroseconds(uint64_t duration) override;
    uint64_t RealWaitMicroseconds(uint64_t duration) override { return duration; }
};

// Engine time runs `factor` times faster than real time.
class LUMORA_EXPORT ScaledClock final : public Clock {
public:
    explicit ScaledClock(double factor);
    uint64_t NowMicroseconds() override;
    void SleepMicroseconds(uint64_t duration) override;
    uint64_t RealWaitMicroseconds(uint64_t duration) override;

private:
    double m_factor;
    uint64_t m_realStart;
};

// Real time plus the steps a test takes: the engine runs at real speed, so a
// slow machine stretches no time-out, and a long wait is skipped by a Step
// once the engine is known to be in it. A sleep ends when engine time passes
// its end, whether by real time or by a step.
class LUMORA_EXPORT SteppedClock final : public Clock {
public:
    uint64_t NowMicroseconds() override;
    void SleepMicroseconds(uint64_t duration) override;
    uint64_t RealWaitMicroseconds(uint64_t duration) override { return duration; }
    void Step(uint64_t duration);

private:
    std::mutex m_mutex;
    std::condition_variable m_stepped;
    uint64_t m_offset = 0;
};

// Engine time moves only when told. With auto-advance (the default) a sleep
// or an expired timed wait moves the time by its own duration and returns at
// once; without it a sleep blocks until Advance has moved the time past its
// end. Timed waits never block longer than one real millisecond.
class LUMORA_EXPORT ManualClock final : public Clock {
public:
    // Starts at the real monotonic time now, so ticks taken before it was
    // installed stay in the past.
    explicit ManualClock(bool autoAdvance = true);
    ManualClock(uint64_t startMicroseconds, bool autoAdvance);
    uint64_t NowMicroseconds() override;
    void SleepMicroseconds(uint64_t duration) override;
    uint64_t RealWaitMicroseconds(uint64_t duration) override;
    void TimedWaitExpired(uint64_t duration) override;
    void Advance(uint64_t duration);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_now;
    bool m_autoAdvance;
};

// The clock the engine uses now.
LUMORA_EXPORT Clock& CurrentClock();

// Test-only hook: installs a clock (null restores the monotonic one) and
// returns the one installed before. The caller keeps the clock alive while it
// is installed. Going back to the monotonic clock, like destroying a clock,
// stops the process when another thread that read the clock still runs: the
// threads a test starts end before its clock goes.
LUMORA_EXPORT Clock* InstallClockForTesting(Clock* clock);

// Real CLOCK_MONOTONIC now, and a deadline after it for timed waits on
// condition variables created with CLOCK_MONOTONIC.
LUMORA_EXPORT timespec MonotonicNow();
LUMORA_EXPORT timespec DeadlineAfter(timespec start, uint64_t microseconds);

} // namespace lumora::platform
