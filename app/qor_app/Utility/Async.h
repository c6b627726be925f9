#pragma once
// Asynchronous operations of the application: C++20 coroutines returning
// QCoro::Task<T>, run on the UI thread, interleaving only where they wait.
// A task awaits only our own awaitables: the timer factory (AppTime.h), a
// job run off the UI thread and resumed on it (UiHandoff.h), a dialog result or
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

#include "Base/LumoraExport.h"
#include "app/qor_app/Utility/Logger.h"
#include "app/qor_app/Utility/UiHandoff.h"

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

// co_await RunOnWorker(work): runs `work` on a pool thread and resumes the
// awaiting task on the UI thread with its result or exception.
template<class F>
auto RunOnWorker(F work)
{
    using T = std::invoke_result_t<F>;
    return OffUiThreadResult<T>(std::function<T()>(std::move(work)),
                                [](std::function<void()> run) { QThreadPool::globalInstance()->start(std::move(run)); });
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
