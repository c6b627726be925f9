/*
 * Runs the uninstall script with raised rights through a swappable elevator. createAuthorization
 * asks the current elevator whether elevation is possible and hands out a record pointing at it.
 * executeScriptWithPrivileges first walks the script's resolved path up to the root folder and
 * refuses anything another user could change, then runs "/bin/sh" on it through
 * executeCommandWithPrivileges. That method starts the elevator's program, runs a local event loop
 * until the child finishes or fails to start, and streams the child's merged output into the
 * system log. Records are released with freeAuthorization.
 */
#include "Uninstaller/Authorization.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>

#include <climits>
#include <cstdlib>
#include <string>

#include "Uninstaller/SystemLog.h"

namespace lumora::uninstaller {

namespace {

// The one process-wide elevator, pkexec until InstallElevatorForTesting swaps it; records created
// from it hold its raw pointer, not a share of its ownership.
std::shared_ptr<PrivilegeElevator>& CurrentElevator()
{
    static std::shared_ptr<PrivilegeElevator> elevator = std::make_shared<PkexecElevator>();
    return elevator;
}

// Logs the child's output line by line as it arrives, so a talkative script
// never fills the pipe and stalls.
class OutputDrain {
public:
    // Appends the new bytes and logs every complete line without its newline, keeping a trailing
    // partial line for the next call; e.g. "a\nb" logs "a" and keeps "b".
    void Take(const QByteArray& bytes)
    {
        m_pending += bytes;
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            LogLine("uninstall: %s", m_pending.left(end).constData());
            m_pending.remove(0, end + 1);
        }
    }
    // Logs whatever partial line is left, so output that does not end in a newline still reaches
    // the log.
    void Flush()
    {
        if (!m_pending.isEmpty())
            LogLine("uninstall: %s", m_pending.constData());
        m_pending.clear();
    }

private:
    QByteArray m_pending;
};

} // namespace

PrivilegeElevator::~PrivilegeElevator() = default;

PkexecElevator::PkexecElevator(QString pkexecPath) : m_pkexecPath(std::move(pkexecPath)) {}

// Returns 127 only when the configured path is not executable by this process; nothing else is
// checked before the command starts.
int PkexecElevator::Acquire()
{
    // The user is asked when the command starts; here we only make sure the
    // tool is there.
    return ::access(m_pkexecPath.toLocal8Bit().constData(), X_OK) == 0 ? 0 : 127;
}

QString PkexecElevator::Program(const QString&) const { return m_pkexecPath; }

QStringList PkexecElevator::Arguments(const QString& command, const QStringList& args) const
{
    // E.g. command "/bin/sh" with args {"/x/uninstall.sh"} gives {"/bin/sh", "--",
    // "/x/uninstall.sh"}, so the process is "pkexec /bin/sh -- /x/uninstall.sh".
    return QStringList{command, QStringLiteral("--")} + args;
}

// Only 126 and 127 count as refusals; any other exit code is passed back as the command's result.
bool PkexecElevator::IsRefusal(int exitCode) const { return exitCode == 126 || exitCode == 127; }

// Root, the user pkexec runs the command as.
uid_t PkexecElevator::TrustedOwner() const { return 0; }

CurrentUserElevator::CurrentUserElevator(QString launcher, std::set<int> refusals)
    : m_launcher(std::move(launcher)), m_refusals(std::move(refusals))
{
}

// Always reports success, because running as the current user needs no tool.
int CurrentUserElevator::Acquire() { return 0; }

// Without a launcher the command runs directly; with one, the launcher runs and takes the command
// as its first argument.
QString CurrentUserElevator::Program(const QString& command) const
{
    return m_launcher.isEmpty() ? command : m_launcher;
}

QStringList CurrentUserElevator::Arguments(const QString& command, const QStringList& args) const
{
    return m_launcher.isEmpty() ? args : QStringList{command} + args;
}

// An exit code is a refusal only when it was listed at construction; the default empty set refuses
// none.
bool CurrentUserElevator::IsRefusal(int exitCode) const { return m_refusals.count(exitCode) > 0; }

// The script runs with this user's rights, so it must belong to this user.
uid_t CurrentUserElevator::TrustedOwner() const { return ::getuid(); }

QString UntrustedScriptReason(const QString& path, uid_t owner)
{
    char resolved[PATH_MAX];
    // realpath resolves every symbolic link, so the checks below look at the real file and its
    // real folders; a path that does not exist fails here.
    if (!::realpath(path.toLocal8Bit().constData(), resolved))
        return QStringLiteral("cannot resolve ") + path;
    std::string current = resolved;
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return QString::fromLocal8Bit(current) + QStringLiteral(" is not a regular file");
    // The file itself must belong to `owner`, and its group and others must not be able to write
    // it; root is accepted only for the folders below.
    if (info.st_uid != owner || (info.st_mode & (S_IWGRP | S_IWOTH)))
        return QString::fromLocal8Bit(current) + QStringLiteral(" may be changed by another user");
    // Walks up one folder per pass and checks the root folder last: e.g. "/opt/a/u.sh" checks
    // "/opt/a", "/opt", then "/". A slash at index 0 means the parent is the root folder.
    while (current != "/") {
        const auto slash = current.rfind('/');
        current = slash == 0 ? std::string("/") : current.substr(0, slash);
        if (::lstat(current.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return QString::fromLocal8Bit(current) + QStringLiteral(" is not a folder");
        const bool trustedOwner = info.st_uid == owner || info.st_uid == 0;
        const bool openToOthers = info.st_mode & (S_IWGRP | S_IWOTH);
        // A shared root-owned folder with the sticky bit (/tmp) lets nobody
        // replace an entry they do not own.
        const bool stickyShared = info.st_uid == 0 && (info.st_mode & S_ISVTX);
        // A folder that belongs to another user, or that its group or others can write (unless it
        // is a root-owned sticky folder), could let someone swap the script.
        if (!trustedOwner || (openToOthers && !stickyShared))
            return QString::fromLocal8Bit(current) + QStringLiteral(" may be changed by another user");
    }
    return {};
}

std::shared_ptr<PrivilegeElevator> Authorization::InstallElevatorForTesting(std::shared_ptr<PrivilegeElevator> elevator)
{
    // Passing null installs a fresh pkexec elevator rather than leaving none.
    if (!elevator)
        elevator = std::make_shared<PkexecElevator>();
    return std::exchange(CurrentElevator(), std::move(elevator));
}

bool Authorization::createAuthorization(AuthorizationRef* ref)
{
    if (!ref)
        return false;
    const int status = CurrentElevator()->Acquire();
    if (status != 0) {
        LogLine("Failed to acquire authority. [status:%d]", status);
        // On failure any record already in *ref is freed, so the caller is left with null.
        freeAuthorization(ref);
        return false;
    }
    // Frees any earlier record before storing the new one, so calling this twice does not leak.
    freeAuthorization(ref);
    *ref = new AuthorizationRecord{CurrentElevator().get()};
    return true;
}

void Authorization::freeAuthorization(AuthorizationRef* ref)
{
    if (ref && *ref) {
        delete *ref;
        *ref = nullptr;
    }
}

bool Authorization::executeScriptWithPrivileges(AuthorizationRef ref, const QString& path)
{
    if (!ref || !ref->elevator)
        return false;
    // The trust check runs before any process starts, against the owner the current elevator
    // requires.
    const QString refusal = UntrustedScriptReason(path, ref->elevator->TrustedOwner());
    if (!refusal.isEmpty()) {
        LogLine("script refused: %s", refusal.toLocal8Bit().constData());
        return false;
    }
    int exitCode = 0;
    // The canonical path is passed so the shell is given the resolved file; a start failure or a
    // refusal both land here.
    if (!executeCommandWithPrivileges(ref, QStringLiteral("/bin/sh"), {QFileInfo(path).canonicalFilePath()}, &exitCode)) {
        LogLine("command execute failed.");
        return false;
    }
    // Any nonzero exit fails the script, including -1 for a child that crashed.
    if (exitCode != 0) {
        LogLine("script execute failed. (%d)", exitCode);
        return false;
    }
    return true;
}

bool Authorization::executeCommandWithPrivileges(AuthorizationRef ref, const QString& command,
                                                 const QStringList& args, int* ret)
{
    if (!ref || !ref->elevator || !ret)
        return false;
    PrivilegeElevator& elevator = *ref->elevator;

    QProcess process;
    // Standard error goes into the same drain, and the null device as standard input means the
    // child never waits for input.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    OutputDrain drain;
    QEventLoop loop;
    bool startFailed = false;
    // Each connection uses the loop as its context, so all of them are dropped when the loop is
    // destroyed as this call returns.
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop,
                     [&] { drain.Take(process.readAllStandardOutput()); });
    QObject::connect(&process, &QProcess::finished, &loop, [&] { loop.quit(); });
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        // Only FailedToStart ends the wait from here; other errors do not quit the loop.
        if (error == QProcess::FailedToStart) {
            startFailed = true;
            loop.quit();
        }
    });
    // A start failure may be reported during start() or only afterwards, hence both checks below.
    process.start(elevator.Program(command), elevator.Arguments(command, args));
    // The window keeps painting while we wait; its buttons are disabled.
    if (!startFailed && process.state() != QProcess::NotRunning)
        loop.exec();
    else if (process.state() == QProcess::NotRunning && process.error() == QProcess::FailedToStart)
        startFailed = true;
    // Reads what arrived after the last readyRead signal, then logs a final partial line.
    drain.Take(process.readAllStandardOutput());
    drain.Flush();

    if (startFailed) {
        LogLine("Failed to command. [status:%d]", static_cast<int>(process.error()));
        return false;
    }
    // A crashed child is not checked against the refusal codes; the call succeeds with *ret set to
    // -1.
    if (process.exitStatus() == QProcess::CrashExit) {
        *ret = -1;
        return true;
    }
    const int exitCode = process.exitCode();
    // The refusal check comes before *ret is written, so *ret keeps its earlier value when the
    // call returns false.
    if (elevator.IsRefusal(exitCode)) {
        LogLine("Failed to acquire authority. [status:%d]", exitCode);
        return false;
    }
    *ret = exitCode;
    return true;
}

} // namespace lumora::uninstaller
