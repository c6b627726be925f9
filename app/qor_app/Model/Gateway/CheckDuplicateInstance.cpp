/*
 * Runs pgrep on a worker thread and turns its output into process ids. A match counts only if it
 * is not this process and runs the same executable file. The decision is kept in decide, a pure
 * function over pgrep's exit code and text. The executable test comes from the options and
 * defaults to RunsSameExecutable. Every failure is logged and answers false, so a failure never
 * reports a duplicate.
 */
#include "app/qor_app/Model/Gateway/CheckDuplicateInstance.h"

#include <QProcess>
#include <QStringList>
#include <sys/stat.h>
#include <unistd.h>

#include "app/qor_app/Utility/UiHandoff.h"

namespace lumora::app {

// If either stat fails (for example, the process has already ended), the answer is false, so a
// process is never counted unless the file match is confirmed.
bool RunsSameExecutable(pid_t pid)
{
    struct stat own {};
    struct stat other {};
    if (stat("/proc/self/exe", &own) != 0)
        return false;
    const std::string path = "/proc/" + std::to_string(pid) + "/exe";
    if (stat(path.c_str(), &other) != 0)
        return false;
    return own.st_dev == other.st_dev && own.st_ino == other.st_ino;
}

CheckDuplicateInstanceMac::CheckDuplicateInstanceMac(Logger logger, DuplicateCheckOptions options)
    : m_logger(std::move(logger)), m_options(std::move(options))
{
    // If the options do not supply a test, the /proc comparison is used.
    if (!m_options.runsOurExecutable)
        m_options.runsOurExecutable = &RunsSameExecutable;
}

bool CheckDuplicateInstanceMac::decide(int exitCode, const std::string& output, pid_t ownPid) const
{
    // pgrep exits non-zero when nothing matches, so any non-zero code means no duplicate, without
    // reading the output.
    if (exitCode != 0)
        return false;
    // For example, output "123\n456\n" splits into "123", "456" and "". The empty piece is skipped
    // below.
    const QStringList parts = QString::fromStdString(output).split(QLatin1Char('\n'));
    std::vector<pid_t> pids;
    for (const QString& part : parts) {
        const QString trimmed = part.trimmed();
        if (trimmed.isEmpty())
            continue;
        bool ok = false;
        const long value = trimmed.toLong(&ok, 10);
        // A line that is not a number throws. isAppDupllicated catches it, logs it and answers
        // false.
        if (!ok)
            throw std::invalid_argument("not a process id: " + trimmed.toStdString());
        pids.push_back(static_cast<pid_t>(value));
    }
    for (pid_t pid : pids) {
        // Another process of this application, not merely one whose command
        // line holds the name (a wrapper, an editor, the uninstaller).
        if (pid != ownPid && m_options.runsOurExecutable(pid))
            return true;
    }
    return false;
}

Task<bool> CheckDuplicateInstanceMac::isAppDupllicated()
{
    const pid_t ownPid = getpid();
    try {
        // The lambda runs on another thread, so it captures these copies and never reads
        // m_options.
        const std::string program = m_options.program;
        const std::string pattern = m_options.pattern;
        struct Outcome {
            int exitCode = -1;
            std::string output;
            std::string error;
        };
        auto job = RunOffUiThread([program, pattern]() {
            Outcome outcome;
            QProcess process;
            // The arguments go straight to the program with no shell, so a pattern containing
            // spaces stays a single argument.
            process.start(QString::fromStdString(program), {QStringLiteral("-f"), QString::fromStdString(pattern)});
            // The process gets 5 s to start and 10 s to finish. A run that hangs is killed, with
            // up to 1 s more to reap it.
            if (!process.waitForStarted(5000)) {
                outcome.error = process.errorString().toStdString();
                return outcome;
            }
            if (!process.waitForFinished(10000)) {
                process.kill();
                process.waitForFinished(1000);
                outcome.error = "pgrep did not end";
                return outcome;
            }
            if (process.exitStatus() != QProcess::NormalExit) {
                outcome.error = "pgrep crashed";
                return outcome;
            }
            outcome.exitCode = process.exitCode();
            outcome.output = process.readAllStandardOutput().toStdString();
            return outcome;
        });
        // Errors from the worker come back as text. Turning them into an exception sends every
        // failure through the single catch below.
        const Outcome outcome = co_await job;
        if (!outcome.error.empty())
            throw std::runtime_error(outcome.error);
        const bool duplicated = decide(outcome.exitCode, outcome.output, ownPid);
        co_return duplicated;
    } catch (const std::exception& error) {
        m_logger.e(std::string("isAppDupllicated: ") + error.what());
        co_return false;
    }
}

// Uses the default options: pgrep, the application's name as pattern, and the /proc executable
// test.
std::shared_ptr<CheckDuplicateInstanceMac> createCheckDuplicationUsecase()
{
    return std::make_shared<CheckDuplicateInstanceMac>(Logger("CheckDuplicateInstance"));
}

} // namespace lumora::app
