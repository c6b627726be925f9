#pragma once
// Hand-offs between a worker thread and the UI thread that ThreadSanitizer
// can follow: results travel through a mutex-guarded mailbox, and the queued
// call that wakes the UI thread carries no data (Qt's own locks are not
// visible to the sanitizer, so data that only Qt hands over looks racy).
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>

#include "Base/LumoraExport.h"

namespace lumora::app {

// Makes the UI thread's receiver of the hand-over; called on the UI thread
// before anything is handed to it.
LUMORA_EXPORT void PrepareUiHandoff();

// Runs `task` on the UI thread (after PrepareUiHandoff), after every task
// handed over before it: tasks run in the order they were handed over.
LUMORA_EXPORT void RunOnUiThread(std::function<void()> task);

// Resumes `handle` on the UI thread (after PrepareUiHandoff).
LUMORA_EXPORT void ResumeOnUiThread(std::coroutine_handle<> handle);

// Starts a closure somewhere off the UI thread: a thread of its own, the
// pool, a serial worker.
using OffUiThreadStart = std::function<void(std::function<void()>)>;

// The one way a task leaves the UI thread: `start` runs the job elsewhere, and
// the awaiting task resumes on the UI thread with its result or exception.
template<class T>
class OffUiThreadResult {
public:
    OffUiThreadResult(std::function<T()> job, OffUiThreadStart start)
        : m_state(std::make_shared<State>()), m_start(std::move(start))
    {
        m_state->job = std::move(job);
    }
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        PrepareUiHandoff();
        m_start([state = m_state, awaiting]() mutable {
            try {
                if constexpr (std::is_void_v<T>)
                    state->job();
                else
                    state->value.emplace(state->job());
            } catch (...) {
                state->error = std::current_exception();
            }
            // The UI side keeps the last reference: the result (an exception
            // among them) is released there, not here.
            state.reset();
            ResumeOnUiThread(awaiting);
        });
    }
    T await_resume()
    {
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*m_state->value);
    }

private:
    struct Empty {};
    struct State {
        std::function<T()> job;
        std::conditional_t<std::is_void_v<T>, std::optional<Empty>, std::optional<T>> value;
        std::exception_ptr error;
    };
    std::shared_ptr<State> m_state;
    OffUiThreadStart m_start;
};

// co_await RunOffUiThread(job): runs `job` on a thread of its own.
template<class F>
auto RunOffUiThread(F job)
{
    using T = std::invoke_result_t<F>;
    return OffUiThreadResult<T>(std::function<T()>(std::move(job)),
                                [](std::function<void()> run) { std::thread(std::move(run)).detach(); });
}

} // namespace lumora::app
