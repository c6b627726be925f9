/*
 * Decides whether a folder's disk has room by running "df -k -- path" on a worker thread and
 * reading the available column. RunDf records a start failure, a timeout or the exit status with
 * the output. checkStorage turns each failure into an AppException, logs it and rethrows;
 * otherwise it passes the output to enoughSpaceFromDfOutput.
 */
#include "app/qor_app/Utility/UiHandoff.h"
#include "app/qor_app/Model/Gateway/StorageCheck.h"

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "app/qor_app/Utility/AppException.h"

namespace lumora::app {

StorageCheckIF::~StorageCheckIF() = default;

namespace {

struct DfOutcome {
    int exitCode = -1;
    bool timedOut = false;
    bool started = true;
    std::string out;
    std::string err;
};

DfOutcome RunDf(const std::string& path, std::chrono::milliseconds timeout)
{
    DfOutcome outcome;
    QProcess process;
    // "--" stops a path that begins with '-' from being read as an option. -k makes the columns
    // count 1024-byte blocks.
    process.start("df", {"-k", "--", QString::fromStdString(path)});
    if (!process.waitForStarted(static_cast<int>(timeout.count()))) {
        outcome.started = false;
        outcome.err = process.errorString().toStdString();
        return outcome;
    }
    // On timeout the process is killed and given one more second to exit. The outcome is then
    // returned without output.
    if (!process.waitForFinished(static_cast<int>(timeout.count()))) {
        process.kill();
        process.waitForFinished(1000);
        outcome.timedOut = true;
        return outcome;
    }
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.out = process.readAllStandardOutput().toStdString();
    outcome.err = process.readAllStandardError().toStdString();
    return outcome;
}

} // namespace

bool StorageCheckMac::enoughSpaceFromDfOutput(const std::string& output, const Logger& logger)
{
    QStringList lines = QString::fromStdString(output).split('\n');
    if (lines.size() < 2)
        throw AppException("Unexpected output from df command.");
    static const QRegularExpression whiteSpace("\\s+");
    QStringList fields = lines[1].split(whiteSpace);
    if (fields.size() < 4)
        throw AppException("Unexpected format of df output.");
    bool parsed = false;
    qlonglong blocks = fields[3].toLongLong(&parsed);
    if (!parsed || blocks < 0)
        throw AppException("Failed to parse available space.");
    // A block count whose byte value would overflow qlonglong is far larger than the requirement,
    // so it counts as enough.
    if (blocks > std::numeric_limits<qlonglong>::max() / 1024)
        return true;
    // Example: 102400 blocks give 104857600 bytes, exactly kRequiredBytes, so the check passes;
    // 102399 blocks fail.
    int64_t freeBytes = static_cast<int64_t>(blocks) * 1024;
    logger.d("freeSpaceInBytes: " + std::to_string(freeBytes));
    // 0 blocks is a full disk, not a parse failure.
    return freeBytes >= kRequiredBytes;
}

Task<bool> StorageCheckMac::checkStorage(std::string path)
{
    try {
        // The awaitable is a local: GCC 12 mishandles closures that are temporaries of a co_await expression.
        auto run = RunOffUiThread([path, timeout = m_timeout]() { return RunDf(path, timeout); });
        DfOutcome outcome = co_await run;
        if (outcome.timedOut)
            throw AppException("TimeoutException: df did not finish within " + std::to_string(m_timeout.count()) +
                               " ms");
        if (!outcome.started || outcome.exitCode != 0)
            throw AppException("Failed to execute df command: " + outcome.err);
        co_return enoughSpaceFromDfOutput(outcome.out, m_logger);
    } catch (const std::exception& error) {
        m_logger.e(std::string("Error checking storage: ") + error.what());
        // The failure is logged, then rethrown so the caller still sees it.
        throw;
    }
}

std::shared_ptr<StorageCheckIF> StorageCheckFactory::createStorageCheck()
{
    return std::make_shared<StorageCheckMac>();
}

} // namespace lumora::app
