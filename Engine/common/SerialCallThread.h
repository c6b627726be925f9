#pragma once
// Calls handed over to run later, one at a time and in the order given, on
// a thread of their own. The thread starts with the first call of a burst
// and ends when none is left; Drain waits for every call handed over before
// it ends and joins the thread.
//
// For work that must not run on the thread that asks for it, because that
// thread is among the ones the work waits for.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

class SerialCallThread {
public:
    SerialCallThread() = default;
    ~SerialCallThread() { Drain(); }
    SerialCallThread(const SerialCallThread&) = delete;
    SerialCallThread& operator=(const SerialCallThread&) = delete;

    void Post(std::function<void()> call)
    {
        std::thread finished;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_calls.push_back(std::move(call));
            if (m_running)
                return;
            m_running = true;
            finished = std::move(m_thread);
            m_thread = std::thread(&SerialCallThread::Run, this);
        }
        // The thread of an earlier burst has left Run already.
        if (finished.joinable())
            finished.join();
    }

    // Returns once no call is queued or running and the thread is joined.
    // On the thread itself it returns at once: it cannot wait for itself.
    void Drain()
    {
        std::thread ended;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            if (m_running && m_thread.get_id() == std::this_thread::get_id())
                return;
            m_idle.wait(lock, [&] { return !m_running; });
            ended = std::move(m_thread);
        }
        if (ended.joinable())
            ended.join();
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        while (!m_calls.empty()) {
            std::function<void()> call = std::move(m_calls.front());
            m_calls.pop_front();
            lock.unlock();
            call();
            call = nullptr;
            lock.lock();
        }
        m_running = false;
        m_idle.notify_all();
    }

    std::mutex m_lock;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_calls; // under m_lock
    bool m_running = false;                    // under m_lock: a thread runs the calls
    std::thread m_thread;                      // under m_lock
};
