#pragma once
// Asynchronous operations of the application: C++20 coroutines returning
// QCoro::Task<T>, run on the UI thread, interleaving only where they wait.
// A task awaits only our own awaitables: the timer factory (AppTime.h), a
// worker-thread result resumed on the UI thread (below), a dialog result or
// an engine event.
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <qcoro/qcorotask.h>

#include "Engine/common/LumoraExport.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

template<class T = void>
using Task = QCoro::Task<T>;

// Starts a task nobody awaits. Its top frame catches and logs everything, so
// an exception cannot vanish inside an unawaited task.
LUMORA_EXPORT void FireAndForget(Task<void> task, Logger logger, std::string what = {});

// The context object of a task that belongs to a widget: after every wait the
// task asks `alive()` and ends when the widget is gone.
class ContextGuard {
public:
    explicit ContextGuard(QObject* context) : m_context(context) {}
    bool alive() const { return !m_context.isNull(); }
    explicit operator bool() const { return alive(); }

private:
    QPointer<QObject> m_context;
};

// Runs `work` on a pool thread and resumes the awaiting task on the UI thread
// (the thread of the application object) with its result or exception.
template<class T>
class WorkerResult {
public:
    explicit WorkerResult(std::function<T()> work) : m_state(std::make_shared<State>()) { m_state->work = std::move(work); }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> awaiting)
    {
        auto state = m_state;
        QObject* uiThreadObject = QCoreApplication::instance();
        QThreadPool::globalInstance()->start([state, awaiting, uiThreadObject]() {
            try {
                if constexpr (std::is_void_v<T>)
                    state->work();
                else
                    state->value.emplace(state->work());
            } catch (...) {
                state->error = std::current_exception();
            }
            QMetaObject::invokeMethod(uiThreadObject, [awaiting]() { awaiting.resume(); }, Qt::QueuedConnection);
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
        std::function<T()> work;
        std::conditional_t<std::is_void_v<T>, std::optional<Empty>, std::optional<T>> value;
        std::exception_ptr error;
    };
    std::shared_ptr<State> m_state;
};

template<class F>
auto RunOnWorker(F work)
{
    using T = std::invoke_result_t<F>;
    return WorkerResult<T>(std::function<T()>(std::move(work)));
}

// Resumes the awaiting task when `complete` is called (once); the completion
// may come from any code on the UI thread, e.g. a dialog that closes or an
// engine event posted to the UI thread.
template<class T>
class Completion {
public:
    Completion() : m_state(std::make_shared<State>()) {}

    void complete(T value)
    {
        if (m_state->value)
            return;
        m_state->value.emplace(std::move(value));
        if (auto waiting = std::exchange(m_state->waiting, nullptr))
            waiting.resume();
    }
    bool isCompleted() const { return m_state->value.has_value(); }

    auto operator co_await() const
    {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->value.has_value(); }
            void await_suspend(std::coroutine_handle<> awaiting) { state->waiting = awaiting; }
            T await_resume() { return *state->value; }
        };
        return Awaiter{m_state};
    }

private:
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiting;
    };
    std::shared_ptr<State> m_state;
};

} // namespace lumora::app
