#pragma once
// One worker thread that runs jobs in the order they were posted; a task on
// the UI thread awaits a job's result and is resumed on the UI thread. Used
// for work that is slow and must stay on one thread (the presentation
// converter and its script context belong to the thread that made them).
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

#include <QCoreApplication>
#include <QMetaObject>

#include "Base/LumoraExport.h"
#include "app/qor_app/Utility/UiHandoff.h"

namespace lumora::app {

class LUMORA_EXPORT SerialWorker {
public:
    SerialWorker();
    // Runs the jobs already posted, then joins the thread.
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Runs `job` on the worker after the jobs posted before; nobody waits.
    void post(std::function<void()> job);

    template<class T>
    class Result {
    public:
        Result(SerialWorker& worker, std::function<T()> job) : m_worker(worker), m_state(std::make_shared<State>())
        {
            m_state->job = std::move(job);
        }
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> awaiting)
        {
            auto state = m_state;
            PrepareUiHandoff();
            m_worker.post([state, awaiting]() mutable {
                try {
                    if constexpr (std::is_void_v<T>)
                        state->job();
                    else
                        state->value.emplace(state->job());
                } catch (...) {
                    state->error = std::current_exception();
                }
                state.reset();  // the UI side releases the result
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
        SerialWorker& m_worker;
        std::shared_ptr<State> m_state;
    };

    // co_await worker.run([]{ ... }): the job's result or exception, on the UI thread.
    template<class F>
    auto run(F job)
    {
        using T = std::invoke_result_t<F>;
        return Result<T>(*this, std::function<T()>(std::move(job)));
    }

private:
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace lumora::app
