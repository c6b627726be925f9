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

    // co_await worker.run([]{ ... }): the job's result or exception, on the UI thread.
    template<class F>
    auto run(F job)
    {
        using T = std::invoke_result_t<F>;
        return OffUiThreadResult<T>(std::function<T()>(std::move(job)),
                                    [this](std::function<void()> step) { post(std::move(step)); });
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
