/*
 * Starts Xvfb as a child process that picks its own display number and writes it to a pipe through
 * -displayfd. The constructor reads that number up to a newline, within 30 seconds, and Running is
 * true only once it has. Available only searches PATH for the program and starts nothing. The
 * destructor sends SIGTERM and waits for the child, whether or not it ever reported a display.
 */
#include "PrivateXvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace lumora::test {

namespace {

constexpr int kStartTimeoutMs = 30000;

} // namespace

bool PrivateXvfb::Available()
{
    const char* path = std::getenv("PATH");
    std::string paths = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The <= lets an entry after the last colon be checked too. For "/usr/bin:/bin" the loop tries
    // /usr/bin, then /bin, then stops at npos; empty entries are skipped.
    while (start <= paths.size()) {
        const size_t end = paths.find(':', start);
        const std::string dir = paths.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/Xvfb").c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

PrivateXvfb::PrivateXvfb(const Options& options)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    const std::string screen =
        std::to_string(options.width) + "x" + std::to_string(options.height) + "x" + std::to_string(options.depth);
    // Everything the child needs is made before fork: it only execs.
    const int displayFd = dup(fds[1]); // without close-on-exec: the server writes here
    std::vector<std::string> args{"Xvfb", "-displayfd", std::to_string(displayFd), "-screen", "0", screen,
                                  "-nolisten", "tcp", "-noreset", "+extension", "RANDR"};
    if (!options.sharedMemory) {
        args.push_back("-extension");
        args.push_back("MIT-SHM");
    }
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    m_pid = fork();
    if (m_pid == 0) {
        if (devNull >= 0) {
            dup2(devNull, STDIN_FILENO);
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
        }
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    if (devNull >= 0)
        close(devNull);
    if (displayFd >= 0)
        close(displayFd);
    // Once the parent has closed its write ends, the child is the only writer left, so if exec
    // fails or Xvfb exits early the read returns 0 and the loop ends with an empty name.
    close(fds[1]);
    if (m_pid < 0) {
        close(fds[0]);
        return;
    }
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd fd{fds[0], POLLIN, 0};
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        // Waiting at least 1 ms keeps a deadline just passed from giving poll a zero or negative
        // timeout, and a negative timeout would wait forever.
        if (poll(&fd, 1, std::max(left, 1)) <= 0)
            break;
        char c = 0;
        if (read(fds[0], &c, 1) != 1)
            break;
        // Xvfb writes the number and then a newline, so "99\n" becomes ":99". A timeout, an error
        // or end of file leaves the name empty.
        if (c == '\n') {
            m_name = ":" + number;
            break;
        }
        number += c;
    }
    close(fds[0]);
}

PrivateXvfb::~PrivateXvfb()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
}

} // namespace lumora::test
