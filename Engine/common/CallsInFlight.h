#pragma once
// Calls made into other code with no lock held, counted by the thread that
// makes them, so that whoever ends what those calls use can first wait for
// them to return. It never waits for its own thread's calls: code called
// out to may end the very thing that called it.
//
// Enter a call while the pointer it uses is still published (under the lock
// that guards it); the one who unpublishes it then waits here before ending
// it.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

class CallsInFlight {
public:
    // The call entered, until it is left at the end of its scope.
    class Entered {
    public:
        explicit Entered(CallsInFlight& calls) : m_calls(calls) {}
        ~Entered() { m_calls.Leave(); }
        Entered(const Entered&) = delete;
        Entered& operator=(const Entered&) = delete;

    private:
        CallsInFlight& m_calls;
    };

    [[nodiscard]] Entered EnterCall()
    {
        Enter();
        return Entered(*this);
    }

    void Enter()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_callers.push_back({std::this_thread::get_id(), m_nextTicket++});
    }

    void Leave()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            const std::thread::id self = std::this_thread::get_id();
            // The latest call of this thread: calls nest.
            auto it = std::find_if(m_callers.rbegin(), m_callers.rend(),
                                   [&](const Caller& caller) { return caller.thread == self; });
            if (it != m_callers.rend())
                m_callers.erase(std::next(it).base());
        }
        m_ended.notify_all();
    }

    // Whether the calling thread is inside a call it entered here: code
    // reached from such a call must not wait for what that call holds up.
    bool CallerIsInside()
    {
        const std::thread::id self = std::this_thread::get_id();
        std::lock_guard<std::mutex> lock(m_lock);
        return std::any_of(m_callers.begin(), m_callers.end(),
                           [&](const Caller& caller) { return caller.thread == self; });
    }

    // Returns once the calls other threads had entered before this one was
    // made have ended. Calls entered later are not waited for, so a steady
    // stream of them cannot hold the waiter back.
    void WaitForOtherThreads()
    {
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock<std::mutex> lock(m_lock);
        const uint64_t before = m_nextTicket;
        m_ended.wait(lock, [&] {
            return std::none_of(m_callers.begin(), m_callers.end(), [&](const Caller& caller) {
                return caller.thread != self && caller.ticket < before;
            });
        });
    }

private:
    struct Caller {
        std::thread::id thread;
        uint64_t ticket;
    };

    std::mutex m_lock;
    std::condition_variable m_ended;
    std::vector<Caller> m_callers;
    uint64_t m_nextTicket = 0;
};
