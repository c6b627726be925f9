#pragma once
// The end of a test's child process (a peer, a private server), seen when it
// happens: the wait blocks on the child's process descriptor, so it returns
// as soon as the child is gone and the limit only bounds a child that hangs.
#include <sys/types.h>

#include <chrono>
#include <optional>

namespace lumora::test {

// A descriptor that becomes readable when the child ends (a pidfd), or -1
// where the kernel offers none. The caller closes it.
int OpenChildEndDescriptor(pid_t pid);

// The child's wait status once it has ended (it is reaped), or nothing when
// it still runs after `limit`.
std::optional<int> WaitForChildEnd(pid_t pid, std::chrono::milliseconds limit);

// SIGTERM, up to `grace` for the child to end, then SIGKILL; its wait status
// (-1 when it was not a child to collect).
int EndChild(pid_t pid, std::chrono::milliseconds grace);

} // namespace lumora::test
