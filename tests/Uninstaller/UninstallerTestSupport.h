/*
 * Test helpers for the uninstaller. PrivateHome points HOME and the XDG config and runtime
 * variables into one temporary folder for its lifetime. CapturedLog swaps in a log sink that
 * records lines and puts the previous sink back when it ends. RunProgram starts a program with the
 * current environment, so the program inherits those variables. RunWindowEvents lets Qt deliver
 * events between a wait's checks, and WriteFile creates a file together with its folders and mode.
 */
#pragma once
// Shared by the uninstaller's tests: a private home and runtime folder, log
// capture, and running a program to its end.
#include <sys/stat.h>

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/ScopedTestHook.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "Uninstaller/SystemLog.h"

namespace lumora::uninstaller::test {

// HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR inside one temporary folder, for
// this process and the programs it starts.
class PrivateHome {
public:
    // The initializers use m_root, which works because m_root is declared before the paths and the
    // variables. The runtime folder gets mode 0700, as the XDG base directory rules require of
    // XDG_RUNTIME_DIR.
    PrivateHome()
        : m_home(m_root / "home"), m_config(m_root / "home/.config"), m_runtime(m_root / "run"),
          m_homeEnv("HOME", m_home.c_str()), m_configEnv("XDG_CONFIG_HOME", m_config.c_str()),
          m_runtimeEnv("XDG_RUNTIME_DIR", m_runtime.c_str())
    {
        std::filesystem::create_directories(m_config);
        std::filesystem::create_directories(m_runtime);
        ::chmod(m_runtime.c_str(), 0700);
    }
    const std::filesystem::path& root() const { return m_root.path(); }
    const std::filesystem::path& home() const { return m_home; }
    // A file path inside the private config folder; the file itself is not created here.
    std::filesystem::path sharedState() const { return m_config / "com.corvane.Projector.SharedState.plist"; }

private:
    lumora::test::TempDir m_root;
    std::filesystem::path m_home, m_config, m_runtime;
    lumora::test::ScopedEnv m_homeEnv, m_configEnv, m_runtimeEnv;
};

// Collects the log lines for one scope.
class CapturedLog {
public:
    CapturedLog()
    {
        // The sink runs on whichever thread logs, so each line is appended under m_mutex. The
        // previous sink is kept so the destructor can restore it.
        m_previous = InstallLogSinkForTesting([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(line);
        });
    }
    ~CapturedLog() { InstallLogSinkForTesting(std::move(m_previous)); }
    // Returns a copy taken under the lock, so callers can go through it while logging continues.
    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    // Matches whole lines exactly, not substrings.
    bool contains(const std::string& line) const
    {
        for (const auto& each : lines())
            if (each == line)
                return true;
        return false;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    LogSink m_previous;
};

struct ProgramResult {
    int exitCode = -1;
    bool crashed = false;
    std::string out, err;
};

// Runs a program to its end (at most `limit`), with this process's environment.
inline ProgramResult RunProgram(const QString& program, const QStringList& args,
                                std::chrono::seconds limit = std::chrono::seconds(120))
{
    QProcess process;
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process.start(program, args);
    ProgramResult result;
    // Both waits take milliseconds. If the program never starts, the result keeps exitCode -1 and
    // crashed false.
    if (!process.waitForStarted(static_cast<int>(limit.count() * 1000)))
        return result;
    process.waitForFinished(static_cast<int>(limit.count() * 1000));
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

using lumora::test::WaitUntil;

// Between a wait's checks the window's events run.
inline void RunWindowEvents()
{
    // Delivers pending events for up to 20 ms, then sleeps 5 ms so a polling wait does not spin.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

inline void WriteFile(const std::filesystem::path& path, const std::string& content, mode_t mode = 0644)
{
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream is flushed and closed at the end of this statement, before chmod sets
    // the mode.
    std::ofstream(path, std::ios::binary) << content;
    ::chmod(path.c_str(), mode);
}

} // namespace lumora::uninstaller::test
