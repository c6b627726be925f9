#include "PrivateNetwork.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumora::test {

namespace {

constexpr int kUnavailable = 77;
constexpr int kSetupFailed = 78;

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
    if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        WriteAll(report, std::string("unshare: ") + std::strerror(errno));
        _exit(kUnavailable);
    }
    const std::string commands = "ip link set lo up" + (setup.empty() ? std::string() : " && " + setup);
    std::string output;
    const int status = RunCommands(commands, output);
    if (status != 0) {
        WriteAll(report, "set-up command failed (status " + std::to_string(status) + "): " + commands + "\n" + output);
        _exit(kSetupFailed);
    }
    const std::string failed = check();
    WriteAll(report, failed);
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
    close(report[1]);
    std::string detail;
    char buffer[512];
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
    default:
        return {NamespaceResult::Failed, detail.empty() ? "exit status " + std::to_string(WEXITSTATUS(status)) : detail};
    }
}

NamespaceResult RunInPrivateNetwork(const std::string& setup, const std::function<bool()>& check)
{
    const NamespaceOutcome outcome =
        RunInPrivateNetworkReporting(setup, [&] { return check() ? std::string() : std::string("the check"); });
    if (outcome.result == NamespaceResult::Failed)
        std::fprintf(stderr, "private network: %s\n", outcome.detail.c_str());
    return outcome.result;
}

std::string FailedConditions(std::initializer_list<std::pair<const char*, bool>> conditions)
{
    std::string failed;
    for (const auto& [name, held] : conditions)
        if (!held)
            failed += (failed.empty() ? "" : ", ") + std::string(name);
    return failed;
}

} // namespace lumora::test
