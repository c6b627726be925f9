#pragma once
// Administrator rights for the uninstall script. The elevator says how a
// command is run with raised rights: pkexec for real, or the current user
// for tests. The four class operations keep the shape the window expects: an
// authorization is acquired, a script is run through "/bin/sh" and waited
// for while the window keeps painting, the authorization is freed.
#include <sys/types.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <set>

namespace lumora::uninstaller {

class PrivilegeElevator {
public:
    virtual ~PrivilegeElevator();
    // 0 when commands can be elevated, else the status to report (127 when
    // the elevation tool is missing).
    virtual int Acquire() = 0;
    // The program and arguments that run `command args` with raised rights.
    virtual QString Program(const QString& command) const = 0;
    virtual QStringList Arguments(const QString& command, const QStringList& args) const = 0;
    // Exit codes of the elevation tool itself that mean "not authorised".
    virtual bool IsRefusal(int exitCode) const = 0;
    // The owner a script and its folders must have to be run: nobody else
    // may be able to change what runs with the raised rights.
    virtual uid_t TrustedOwner() const = 0;
};

// pkexec: runs as root after polkit has asked the user. 126 (dismissed or
// not authorised) and 127 (no authority or no agent) are refusals.
class PkexecElevator final : public PrivilegeElevator {
public:
    explicit PkexecElevator(QString pkexecPath = QStringLiteral("/usr/bin/pkexec"));
    int Acquire() override;
    QString Program(const QString& command) const override;
    QStringList Arguments(const QString& command, const QStringList& args) const override;
    bool IsRefusal(int exitCode) const override;
    uid_t TrustedOwner() const override;

private:
    QString m_pkexecPath;
};

// Runs the command as the current user, optionally through a launcher that
// plays the elevation tool (tests use one answering 126). No rights gained.
class CurrentUserElevator final : public PrivilegeElevator {
public:
    explicit CurrentUserElevator(QString launcher = {}, std::set<int> refusals = {});
    int Acquire() override;
    QString Program(const QString& command) const override;
    QStringList Arguments(const QString& command, const QStringList& args) const override;
    bool IsRefusal(int exitCode) const override;
    uid_t TrustedOwner() const override;

private:
    QString m_launcher;
    std::set<int> m_refusals;
};

// What an acquired authorization holds.
struct AuthorizationRecord {
    PrivilegeElevator* elevator = nullptr;
};
using AuthorizationRef = AuthorizationRecord*;

class Authorization {
public:
    // The elevator the uninstaller uses (pkexec unless a test installed
    // another); returns the one it replaces.
    static std::shared_ptr<PrivilegeElevator> InstallElevatorForTesting(std::shared_ptr<PrivilegeElevator> elevator);

    // True with *ref set; false (and *ref freed) with "Failed to acquire
    // authority. [status:%d]" logged.
    static bool createAuthorization(AuthorizationRef* ref);
    static void freeAuthorization(AuthorizationRef* ref);
    // Runs "/bin/sh <path>"; false when the start failed ("command execute
    // failed.") or the script did not exit with 0 ("script execute failed.
    // (%d)"). A script that is not a regular file owned by the trusted owner,
    // closed to writers other than its owner up to the root folder, is
    // refused before it runs.
    static bool executeScriptWithPrivileges(AuthorizationRef ref, const QString& path);
    // Starts the command with raised rights and waits for it while the event
    // loop runs, draining its output into the log. *ret is its exit code, or
    // -1 when it ended by a signal. False when it could not be started or the
    // elevation was refused.
    static bool executeCommandWithPrivileges(AuthorizationRef ref, const QString& command,
                                             const QStringList& args, int* ret);
};

// Why `path` may not be run with raised rights for `owner`; empty when it may.
QString UntrustedScriptReason(const QString& path, uid_t owner);

} // namespace lumora::uninstaller
