/*
 * Waits for a child process to end within a time limit and reaps it, returning its raw waitpid
 * status, or nullopt if it has not ended. Where a process descriptor can be opened, the wait polls
 * it for readability; otherwise it re-checks with WaitUntil. EndChild sends SIGTERM, waits out the
 * grace period, then sends SIGKILL and blocks until the child is reaped.
 */
#include "support/ChildEnd.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "support/WaitUntil.h"

namespace lumora::test {

namespace {

// The status of a child that has ended, collected without blocking.
std::optional<int> Collect(pid_t pid)
{
    int status = 0;
    pid_t collected = 0;
    // A call interrupted by a signal is retried; any other failure, or a child still running,
    // yields nullopt.
    do
        collected = waitpid(pid, &status, WNOHANG);
    while (collected < 0 && errno == EINTR);
    if (collected == pid)
        return status;
    return std::nullopt;
}

} // namespace

int OpenChildEndDescriptor(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

std::optional<int> WaitForChildEnd(pid_t pid, std::chrono::milliseconds limit)
{
    if (std::optional<int> status = Collect(pid))
        return status;
    const int ended = OpenChildEndDescriptor(pid);
    if (ended < 0) {
        // ESRCH means the process is already gone, so it is collected directly.
        if (errno == ESRCH)
            return Collect(pid);
        // No process descriptors here: the child is checked every couple of
        // milliseconds instead.
        std::optional<int> status;
        WaitUntil(
            [&] {
                status = Collect(pid);
                return status.has_value();
            },
            limit);
        return status;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd descriptor{ended, POLLIN, 0};
        // Poll returns once the descriptor is readable, which happens when the child ends, or when
        // the remaining time runs out; after an EINTR the remaining time is recomputed.
        if (poll(&descriptor, 1, static_cast<int>(std::max<int64_t>(left.count(), 0))) < 0 && errno == EINTR)
            continue;
        break;
    }
    close(ended);
    return Collect(pid);
}

int EndChild(pid_t pid, std::chrono::milliseconds grace)
{
    kill(pid, SIGTERM);
    if (std::optional<int> status = WaitForChildEnd(pid, grace))
        return *status;
    kill(pid, SIGKILL);
    int status = 0;
    pid_t collected = 0;
    do
        collected = waitpid(pid, &status, 0);
    while (collected < 0 && errno == EINTR);
    // The status is -1 when waitpid fails, for example if the child was already reaped.
    return collected == pid ? status : -1;
}

} // namespace lumora::test
