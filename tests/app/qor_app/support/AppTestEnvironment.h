#pragma once
// Every application test runs with HOME and the XDG folders inside a private
// temporary folder, so no test touches the user's files; the process-wide
// preference store is reloaded from there and no channel host is installed.
#include <QEventLoop>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/qor_app/Model/Driver/PreferenceStore.h"
#include "app/qor_app/Utility/Async.h"
#include "app/qor_app/Utility/Logger.h"
#include "app/qor_app/Utility/MethodChannel.h"
#include "support/TempDir.h"

namespace lumora::test {

// Runs the UI thread's event loop until the task has finished and gives its
// result or throws its exception. (A task that finishes before the loop
// starts is handled too.)
template<class T>
T Wait(lumora::app::Task<T> task)
{
    struct Result {
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
        std::exception_ptr error;
        bool done = false;
    } result;
    QEventLoop loop;
    auto run = [](lumora::app::Task<T>& task, Result& result, QEventLoop& loop) -> lumora::app::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                result.value = true;
            } else {
                result.value.emplace(co_await task);
            }
        } catch (...) {
            result.error = std::current_exception();
        }
        result.done = true;
        loop.quit();
    };
    auto top = run(task, result, loop);
    if (!result.done)
        loop.exec();
    if (result.error)
        std::rethrow_exception(result.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result.value);
}

class AppTestEnvironment {
public:
    AppTestEnvironment()
        : m_home("HOME", m_root.path().c_str()), m_config("XDG_CONFIG_HOME", (m_root / "config").c_str()),
          m_data("XDG_DATA_HOME", (m_root / "data").c_str()), m_runtime("XDG_RUNTIME_DIR", (m_root / "run").c_str())
    {
        std::filesystem::create_directories(m_root / "run");
        std::filesystem::create_directories(m_root / "config");
        std::filesystem::permissions(m_root / "run", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        lumora::app::PreferenceStore::resetSharedForTesting();
        lumora::app::InstallMethodChannelHost(nullptr);
    }
    ~AppTestEnvironment()
    {
        lumora::app::PreferenceStore::resetSharedForTesting();
        lumora::app::InstallMethodChannelHost(nullptr);
    }
    const TempDir& root() const { return m_root; }

private:
    TempDir m_root;
    ScopedEnv m_home, m_config, m_data, m_runtime;
};

// Captures the application's log records while it lives.
class LogCapture {
public:
    LogCapture()
    {
        lumora::app::SetLogLevel(lumora::app::LogLevel::verbose);
        lumora::app::SetLogSink([this](const lumora::app::LogRecord& record) { m_records.push_back(record); });
    }
    ~LogCapture()
    {
        lumora::app::SetLogSink(nullptr);
        lumora::app::SetLogLevel(lumora::app::LogLevel::off);
    }
    const std::vector<lumora::app::LogRecord>& records() const { return m_records; }
    bool contains(const std::string& text) const
    {
        for (const auto& record : m_records)
            if (record.message.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    std::vector<lumora::app::LogRecord> m_records;
};

} // namespace lumora::test
