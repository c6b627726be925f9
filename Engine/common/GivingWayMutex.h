#pragma once
// A recursive mutex for a list that one thread walks cycle after cycle: the
// walking thread can give way between two cycles to the threads waiting for
// the list, so a cycle that starts again without sleeping (nothing left of
// its interval) does not take the mutex back before them every time.
#include <atomic>
#include <mutex>
#include <thread>

class GivingWayMutex {
public:
    void lock()
    {
        m_waiting.fetch_add(1, std::memory_order_acq_rel);
        m_mutex.lock();
        m_waiting.fetch_sub(1, std::memory_order_acq_rel);
    }
    bool try_lock() { return m_mutex.try_lock(); }
    void unlock() { m_mutex.unlock(); }

    // Called without holding the mutex: lets the threads waiting now take
    // it first (bounded, so a waiter that never runs cannot stop the caller).
    void GiveWay()
    {
        for (int i = 0; i < kRounds && m_waiting.load(std::memory_order_acquire) > 0; ++i)
            std::this_thread::yield();
    }

private:
    static constexpr int kRounds = 10000;
    std::recursive_mutex m_mutex;
    std::atomic<int> m_waiting{0};
};
