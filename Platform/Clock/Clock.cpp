/*
 * Sends every engine time read through one installed Clock, falling back to a MonotonicClock that
 * lives for the whole process, and implements the four clock kinds. ClockReaders records, for each
 * clock, the threads that read it while it was installed. CurrentClock registers the caller on its
 * first read, and a thread-local destructor unregisters it when the thread exits. Installing null
 * over a clock, or destroying a clock, aborts the process if another registered thread still runs.
 * Registration changes happen under one mutex that is never freed, and a thread that reads the
 * same clock again skips that mutex.
 */
#include "Platform/Clock/Clock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace lumora::platform {

namespace {

constexpr uint64_t kMicrosPerSecond = 1000000;
constexpr long kNanosPerSecond = 1000000000L;

uint64_t RealMonotonicMicroseconds()
{
    timespec now = MonotonicNow();
    // For example, tv_sec 2 and tv_nsec 500000 give 2000500 µs.
    return static_cast<uint64_t>(now.tv_sec) * kMicrosPerSecond + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

void RealSleepMicroseconds(uint64_t duration)
{
    // For example, 2500000 µs splits into {2 s, 500000000 ns}.
    timespec remaining{static_cast<time_t>(duration / kMicrosPerSecond),
                       static_cast<long>(duration % kMicrosPerSecond) * 1000};
    // Signals interrupt nanosleep; continue with what is left.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

// Never destroyed: engine threads still read it while the process exits.
MonotonicClock& SystemClock()
{
    static auto* clock = new MonotonicClock;
    return *clock;
}

std::atomic<Clock*> g_installedClock{nullptr};

} // namespace

// Which threads read which installed clock. A thread registers the first
// time it reads a clock and leaves when it ends; a clock that goes while
// another registered thread still runs stops the process. So a clock a
// thread has registered with is alive for as long as that thread runs.
class ClockReaders {
public:
    // The installed clock, with the calling thread registered as its reader.
    static Clock* ReadInstalled()
    {
        Clock* installed = g_installedClock.load(std::memory_order_acquire);
        // This path takes no lock. Null means the system clock is in use. A clock equal to
        // t_lastRead was already handled on this thread.
        if (!installed || installed == t_lastRead)
            return installed;
        std::lock_guard lock(Lock());
        // The clock is loaded again under the lock, because Install may have swapped it between
        // the two loads.
        installed = g_installedClock.load(std::memory_order_acquire);
        if (installed) {
            const pthread_t self = pthread_self();
            auto& readers = installed->m_readerThreads;
            // A thread past its own thread-local destructors can no longer
            // be told to leave: it reads unregistered on its way out.
            if (!t_readsEnded && std::find_if(readers.begin(), readers.end(), [&](pthread_t t) {
                                     return pthread_equal(t, self);
                                 }) == readers.end()) {
                // The thread is recorded in two places: on the clock, for StopIfOthersRead, and in
                // the thread's own list, so that ThreadReads' destructor can remove it when the
                // thread exits.
                readers.push_back(self);
                t_reads.clocks.push_back(installed);
            }
            t_lastRead = installed;
        }
        return installed;
    }

    static Clock* Install(Clock* clock)
    {
        std::lock_guard lock(Lock());
        Clock* previous = g_installedClock.exchange(clock, std::memory_order_acq_rel);
        // Only installing null checks the previous clock's readers. Swapping one non-null clock
        // for another performs no check.
        if (!clock && previous)
            StopIfOthersRead(*previous, "was uninstalled");
        return previous;
    }

    static void Leave(Clock& clock)
    {
        std::lock_guard lock(Lock());
        // Destroying the installed clock always aborts, because CurrentClock would keep handing it
        // out.
        if (g_installedClock.load(std::memory_order_acquire) == &clock)
            Fail("a clock was destroyed while still installed");
        StopIfOthersRead(clock, "was destroyed");
        // The destroying thread's own entries are removed, so its later exit does not touch the
        // freed clock.
        Forget(clock, pthread_self());
        if (!t_readsEnded)
            std::erase(t_reads.clocks, &clock);
        if (t_lastRead == &clock)
            t_lastRead = nullptr;
    }

private:
    struct ThreadReads {
        std::vector<Clock*> clocks;
        ~ThreadReads()
        {
            std::lock_guard lock(Lock());
            for (Clock* clock : clocks)
                Forget(*clock, pthread_self());
            // After this, a read on this thread from a later thread-local destructor no longer
            // pushes into the destroyed `clocks` vector.
            t_readsEnded = true;
        }
    };

    // Never destroyed: threads leave after static destruction began.
    static std::mutex& Lock()
    {
        static auto* lock = new std::mutex;
        return *lock;
    }

    static void Forget(Clock& clock, pthread_t thread)
    {
        std::erase_if(clock.m_readerThreads, [&](pthread_t t) { return pthread_equal(t, thread); });
    }

    static void StopIfOthersRead(const Clock& clock, const char* what)
    {
        std::string others;
        for (pthread_t thread : clock.m_readerThreads) {
            // The calling thread is skipped, because it is the one that uninstalls or destroys the
            // clock.
            if (pthread_equal(thread, pthread_self()))
                continue;
            char name[32] = "?";
            pthread_getname_np(thread, name, sizeof name);
            others += others.empty() ? "" : ", ";
            others += name;
        }
        if (others.empty())
            return;
        const std::string message = std::string("a test clock ") + what +
                                    " while threads that read it still run (" + others +
                                    "): end the threads a test starts before its clock goes";
        Fail(message.c_str());
    }

    [[noreturn]] static void Fail(const char* message)
    {
        std::fprintf(stderr, "lumora: %s\n", message);
        std::fflush(stderr);
        std::abort();
    }

    static thread_local ThreadReads t_reads;
    static thread_local bool t_readsEnded;
    static thread_local Clock* t_lastRead;
};

thread_local ClockReaders::ThreadReads ClockReaders::t_reads;
thread_local bool ClockReaders::t_readsEnded = false;
thread_local Clock* ClockReaders::t_lastRead = nullptr;

Clock::~Clock() { ClockReaders::Leave(*this); }

timespec MonotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

timespec DeadlineAfter(timespec start, uint64_t microseconds)
{
    timespec deadline = start;
    // For example, start {5 s, 900000000 ns} plus 200000 µs gives 1100000000 ns, which carries to
    // {6 s, 100000000 ns}. A single carry is enough when start.tv_nsec is below one second.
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
    // A zero duration returns at once, without a system call.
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
    // Engine time equals real time at construction and then runs faster. For example, at factor
    // 10, two real seconds later it reads m_realStart + 20 s.
    return m_realStart + static_cast<uint64_t>(static_cast<double>(realElapsed) * m_factor);
}

void ScaledClock::SleepMicroseconds(uint64_t duration)
{
    if (duration)
        RealSleepMicroseconds(RealWaitMicroseconds(duration));
}

uint64_t ScaledClock::RealWaitMicroseconds(uint64_t duration)
{
    // For example, a 15 s engine wait at factor 1000 blocks for 15000 µs of real time.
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
    // The end is measured in engine time. Step raises m_offset and wakes this wait, which then
    // recomputes `now`, so a step past `end` returns at once. Otherwise the loop waits again for
    // the real time that is left.
    const uint64_t end = RealMonotonicMicroseconds() + m_offset + duration;
    for (;;) {
        const uint64_t now = RealMonotonicMicroseconds() + m_offset;
        if (now >= end)
            return;
        // wait_for releases m_mutex, so Step can run meanwhile. A spurious wakeup only leads to
        // another pass of the loop.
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
        // With auto-advance, the sleep moves time forward itself and wakes threads that are
        // blocked in a sleep without auto-advance.
        m_now += duration;
        m_changed.notify_all();
        return;
    }
    const uint64_t end = m_now + duration;
    // The predicate absorbs spurious wakeups. Only Advance or TimedWaitExpired can raise m_now.
    m_changed.wait(lock, [&] { return m_now >= end; });
}

// This caps a timed wait's real blocking at 1000 µs: 500 gives 500, and 15000000 gives 1000.
uint64_t ManualClock::RealWaitMicroseconds(uint64_t duration) { return duration < 1000 ? duration : 1000; }

void ManualClock::TimedWaitExpired(uint64_t duration)
{
    // Without auto-advance, an expired wait leaves engine time where it is.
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
    Clock* installed = ClockReaders::ReadInstalled();
    // With nothing installed, this falls back to the monotonic clock, which is never destroyed.
    return installed ? *installed : SystemClock();
}

Clock* InstallClockForTesting(Clock* clock) { return ClockReaders::Install(clock); }

} // namespace lumora::platform
