#include "PrivateNetwork.h"

#include <cstdlib>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumora::test {

namespace {
constexpr int kUnavailable = 77;
}

NamespaceResult RunInPrivateNetwork(const std::string& setup, const std::function<bool()>& check)
{
    const pid_t child = fork();
    if (child < 0)
        return NamespaceResult::Unavailable;
    if (child == 0) {
        if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            _exit(kUnavailable);
        const std::string commands = "ip link set lo up" + (setup.empty() ? std::string() : " && " + setup);
        if (std::system(commands.c_str()) != 0)
            _exit(kUnavailable);
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return NamespaceResult::Failed;
    if (WEXITSTATUS(status) == kUnavailable)
        return NamespaceResult::Unavailable;
    return WEXITSTATUS(status) == 0 ? NamespaceResult::Passed : NamespaceResult::Failed;
}

} // namespace lumora::test
