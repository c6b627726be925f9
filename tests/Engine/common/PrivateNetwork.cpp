/*
 * Runs test checks in forked children that unshare their network, and builds a second namespace
 * linked to the check's one by a veth pair. RunInPrivateNetworkReporting forks a child that leaves
 * the network, brings up loopback and the set-up commands, runs the check, and writes any failure
 * text into a pipe before exiting with a status code. The parent reads that pipe to its end, reaps
 * the child and maps the exit status to an outcome. FarNamespace forks a holder child that
 * unshares and then blocks on a release pipe. The constructor joins the holder's namespace by pid
 * and configures the far end through Inside. The destructor closes the release pipe so the holder
 * exits.
 */
#include "PrivateNetwork.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumora::test {

namespace {

// Exit statuses the child uses to report that no namespace could be made (77) or that the set-up
// commands failed (78). Status 1 means the check itself failed.
constexpr int kUnavailable = 77;
constexpr int kSetupFailed = 78;

// Retries partial writes and EINTR. It stops quietly on any other error or on a zero-byte write,
// so the report can be cut short.
void WriteAll(int fd, const std::string& text)
{
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        written += static_cast<size_t>(count);
    }
}

// Runs shell commands and returns their exit status and joined output.
int RunCommands(const std::string& commands, std::string& output)
{
    // Merges stderr into the pipe so failures show their messages. pclose returns the raw wait
    // status rather than the exit code, so any nonzero value counts as a failure.
    FILE* pipe = popen((commands + " 2>&1").c_str(), "r");
    if (!pipe) {
        output = std::string("cannot run the shell: ") + std::strerror(errno);
        return -1;
    }
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe))
        output += buffer.data();
    return pclose(pipe);
}

[[noreturn]] void RunChild(int report, const std::string& setup, const std::function<std::string()>& check)
{
    // Tries a network namespace alone first, which needs privilege. It then falls back to one
    // inside a new user namespace, which an unprivileged user may be allowed to make.
    if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        WriteAll(report, std::string("unshare: ") + std::strerror(errno));
        _exit(kUnavailable);
    }
    // Loopback always comes up first. The set-up commands are chained with &&, so they run only if
    // that succeeded.
    const std::string commands = "ip link set lo up" + (setup.empty() ? std::string() : " && " + setup);
    std::string output;
    const int status = RunCommands(commands, output);
    if (status != 0) {
        WriteAll(report, "set-up command failed (status " + std::to_string(status) + "): " + commands + "\n" + output);
        _exit(kSetupFailed);
    }
    // An exception must not leave the child: the test program it is a copy
    // of would carry on in it.
    std::string failed;
    try {
        failed = check();
    } catch (const std::exception& error) {
        failed = std::string("the check threw: ") + error.what();
    } catch (...) {
        failed = "the check threw";
    }
    WriteAll(report, failed);
    // Uses _exit so the child, a copy of the test program, runs none of the program's exit
    // handlers. An empty failure text means success.
    _exit(failed.empty() ? 0 : 1);
}

} // namespace

NamespaceOutcome RunInPrivateNetworkReporting(const std::string& setup, const std::function<std::string()>& check)
{
    int report[2];
    if (pipe(report) != 0)
        return {NamespaceResult::Failed, std::string("pipe: ") + std::strerror(errno)};
    const pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return {NamespaceResult::Failed, std::string("fork: ") + std::strerror(errno)};
    }
    if (child == 0) {
        close(report[0]);
        RunChild(report[1], setup, check);
    }
    // Closes the parent's write end so read sees end-of-file once the child's copy closes at exit.
    close(report[1]);
    std::string detail;
    char buffer[512];
    // Drains the report before waitpid, so a long report cannot leave the child stuck on a full
    // pipe.
    for (;;) {
        const ssize_t count = read(report[0], buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        detail.append(buffer, static_cast<size_t>(count));
    }
    close(report[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return {NamespaceResult::Failed, "the namespace child was lost"};
    if (!WIFEXITED(status))
        return {NamespaceResult::Failed, "the namespace child ended by signal " + std::to_string(WTERMSIG(status))};
    switch (WEXITSTATUS(status)) {
    case 0:
        return {NamespaceResult::Passed, {}};
    case kUnavailable:
        return {NamespaceResult::Unavailable, detail};
    case 1:
        return {NamespaceResult::Failed, "failed: " + detail};
    // Covers status 78 and any unexpected status.
    default:
        return {NamespaceResult::Failed, detail.empty() ? "exit status " + std::to_string(WEXITSTATUS(status)) : detail};
    }
}

NamespaceResult RunInPrivateNetwork(const std::string& setup, const std::function<bool()>& check)
{
    // A false result becomes a failure named "the check". Failures are printed because the
    // returned value carries no detail.
    const NamespaceOutcome outcome =
        RunInPrivateNetworkReporting(setup, [&] { return check() ? std::string() : std::string("the check"); });
    if (outcome.result == NamespaceResult::Failed)
        std::fprintf(stderr, "private network: %s\n", outcome.detail.c_str());
    return outcome.result;
}

FarNamespace::FarNamespace(const std::string& nearAddress, const std::string& farAddress)
{
    int ready[2];
    int release[2];
    if (pipe(ready) != 0) {
        m_failure = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    if (pipe(release) != 0) {
        m_failure = std::string("pipe: ") + std::strerror(errno);
        close(ready[0]);
        close(ready[1]);
        return;
    }
    m_holder = fork();
    if (m_holder == 0) {
        close(ready[0]);
        close(release[1]);
        // Only calls that need no lock: the parent may have threads.
        const char made = unshare(CLONE_NEWNET) == 0 ? 'y' : 'n';
        if (write(ready[1], &made, 1) != 1)
            _exit(1);
        close(ready[1]);
        char ignored;
        // Blocks until the parent closes m_release, keeping the namespace alive as long as the
        // holder lives.
        while (read(release[0], &ignored, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    m_release = release[1];
    char made = 'n';
    // The holder answers with one byte, 'y' or 'n'. A failed fork or an early exit leaves
    // `answered` false.
    const bool answered = m_holder > 0 && read(ready[0], &made, 1) == 1;
    close(ready[0]);
    if (!answered || made != 'y') {
        m_failure = "the far namespace could not be made";
        return;
    }
    const std::string pid = std::to_string(m_holder);
    // Creates the veth peer directly in the holder's namespace, found by its pid. near0 stays in
    // the caller's namespace.
    if (!Run("ip link add near0 type veth peer name far0 netns " + pid + " && ip addr add " + nearAddress +
             "/24 dev near0 && ip link set near0 up"))
        return;
    const std::string farSetup =
        "ip link set lo up && ip addr add " + farAddress + "/24 dev far0 && ip link set far0 up";
    // The lambda drops Run's result, so m_failure is checked as well.
    if (!Inside([&] { Run(farSetup); }) || !m_failure.empty())
        return;
}

FarNamespace::~FarNamespace()
{
    // Closing the release pipe ends the holder's read with end-of-file; waitpid then reaps it.
    if (m_release != -1)
        close(m_release);
    if (m_holder > 0) {
        int status = 0;
        waitpid(m_holder, &status, 0);
    }
}

bool FarNamespace::Inside(const std::function<void()>& work)
{
    // Uses thread-self because setns moves only the calling thread. The own handle is opened first
    // so the thread can come back.
    const int own = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int far = open(("/proc/" + std::to_string(m_holder) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
    const bool entered = own != -1 && far != -1 && setns(far, CLONE_NEWNET) == 0;
    // Saves errno before close calls can change it.
    const int error = errno;
    if (entered) {
        work();
        // Failing to return exits with status 78.
        if (setns(own, CLONE_NEWNET) != 0)
            _exit(kSetupFailed);
    } else {
        m_failure = std::string("entering the far namespace: ") + std::strerror(error);
    }
    if (own != -1)
        close(own);
    if (far != -1)
        close(far);
    return entered;
}

bool FarNamespace::SetNearLink(bool up)
{
    return Run(std::string("ip link set near0 ") + (up ? "up" : "down"));
}

bool FarNamespace::Run(const std::string& commands)
{
    std::string output;
    const int status = RunCommands(commands, output);
    if (status != 0)
        m_failure = "command failed (status " + std::to_string(status) + "): " + commands + "\n" + output;
    return status == 0;
}

// Joins the names of the false conditions with ", ". For example,
// {{"a",true},{"b",false},{"c",false}} gives "b, c"; all true gives an empty string, meaning
// passed.
std::string FailedConditions(std::initializer_list<std::pair<const char*, bool>> conditions)
{
    std::string failed;
    for (const auto& [name, held] : conditions)
        if (!held)
            failed += (failed.empty() ? "" : ", ") + std::string(name);
    return failed;
}

} // namespace lumora::test
