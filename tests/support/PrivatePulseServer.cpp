/*
 * Starts a pulseaudio server as a child inside the object's own directory, with its own home,
 * runtime directory, socket and null sink, and waits for it to report readiness on a notification
 * socket. m_running is set only after the server said ready and "pactl info" then succeeded. The
 * destructor ends any child still recorded in m_pid. Pactl runs pactl through the shell against
 * this server's socket, and Log returns what the server wrote.
 */
#include "PrivatePulseServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/ChildEnd.h"

namespace lumora::test {

namespace {

// This limit bounds a server that never gets ready. Where a child-end descriptor exists, a server
// that ends earlier is noticed at once.
constexpr auto kStartTimeout = std::chrono::seconds(30);

bool OnPath(const char* program)
{
    const char* path = std::getenv("PATH");
    // Each PATH entry is tried for an executable file; an unset PATH falls back to
    // "/usr/bin:/bin".
    std::stringstream paths(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(paths, dir, ':'))
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

// The datagram socket a server started with $NOTIFY_SOCKET reports its
// readiness on ("READY=1", the service manager's protocol).
class ReadinessSocket {
public:
    explicit ReadinessSocket(std::string path) : m_path(std::move(path))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path must also hold the terminating zero. A longer path leaves m_fd at -1, and
        // WaitReady then returns false.
        if (m_path.size() >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~ReadinessSocket()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    ReadinessSocket(const ReadinessSocket&) = delete;
    ReadinessSocket& operator=(const ReadinessSocket&) = delete;

    const std::string& Path() const { return m_path; }

    // True once the server said READY=1; false when it ended first or the
    // limit passed.
    bool WaitReady(pid_t server, std::chrono::milliseconds limit) const
    {
        if (m_fd < 0)
            return false;
        // Without a child-end descriptor only the socket is polled, so a server that dies is
        // noticed only when the limit passes.
        const int ended = OpenChildEndDescriptor(server);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        bool ready = false;
        while (!ready) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd descriptors[2] = {{m_fd, POLLIN, 0}, {ended, POLLIN, 0}};
            const int count = poll(descriptors, ended >= 0 ? 2 : 1, static_cast<int>(left.count()));
            if (count < 0 && errno == EINTR)
                continue;
            // An event on the child-end descriptor means the server ended before it said it was
            // ready.
            if (count <= 0 || descriptors[1].revents != 0)
                break;
            char message[256];
            // One byte is kept for the terminator that strstr needs. Messages without READY=1 are
            // ignored, and the wait goes on.
            const ssize_t length = recv(m_fd, message, sizeof message - 1, 0);
            if (length > 0) {
                message[length] = 0;
                ready = std::strstr(message, "READY=1") != nullptr;
            }
        }
        if (ended >= 0)
            close(ended);
        return ready;
    }

private:
    std::string m_path;
    int m_fd = -1;
};

std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

bool PrivatePulseServer::Available() { return OnPath("pulseaudio") && OnPath("pactl"); }

PrivatePulseServer::PrivatePulseServer(const std::string& sinkName)
{
    const std::string root = m_dir.path().string();
    const std::string home = root + "/home";
    const std::string runtime = root + "/run";
    mkdir(home.c_str(), 0700);
    mkdir(runtime.c_str(), 0700);
    const std::string socket = root + "/native";
    m_server = "unix:" + socket;
    // The notification socket is bound before the fork, so it already exists when the server sends
    // READY=1.
    const ReadinessSocket readiness(root + "/notify");

    std::vector<std::string> args{"pulseaudio",
                                  "--daemonize=no",
                                  "-n",
                                  "--use-pid-file=no",
                                  "--exit-idle-time=-1",
                                  "--realtime=no",
                                  "--high-priority=no",
                                  "--log-target=stderr",
                                  "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket,
                                  "--load=module-null-sink sink_name=" + sinkName};
    // envp holds only these entries, so the server inherits nothing else from the test's
    // environment.
    std::vector<std::string> env{"HOME=" + home, "XDG_RUNTIME_DIR=" + runtime, "PULSE_RUNTIME_PATH=" + runtime,
                                 "XDG_CONFIG_HOME=" + home + "/.config", "PATH=/usr/bin:/bin",
                                 // A server on a shared session bus claims a well-known name there;
                                 // a second one on the machine then exits at start.
                                 "DBUS_SESSION_BUS_ADDRESS=disabled:",
                                 // The server says READY=1 here once its modules are loaded.
                                 "NOTIFY_SOCKET=" + readiness.Path()};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string logPath = root + "/server.log";
    // These are opened before the fork with O_CLOEXEC. The dup2 copies in the child survive the
    // exec, but the originals do not.
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    m_pid = fork();
    if (m_pid == 0) {
        if (devNull >= 0)
            dup2(devNull, STDIN_FILENO);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
        }
        execvpe("pulseaudio", argv.data(), envp.data());
        _exit(127);
    }
    if (log >= 0)
        close(log);
    if (devNull >= 0)
        close(devNull);
    // A failed fork leaves m_pid negative, so the destructor has no child to end.
    if (m_pid < 0)
        return;
    if (!readiness.WaitReady(m_pid, kStartTimeout)) {
        int status = 0;
        // A server that has already ended is reaped here and forgotten, so the destructor signals
        // nothing. One that is still running keeps m_pid and is ended by the destructor.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid)
            m_pid = -1;
        return;
    }
    m_running = Pactl("info") == 0;
}

PrivatePulseServer::~PrivatePulseServer()
{
    if (m_pid > 0)
        EndChild(m_pid, std::chrono::seconds(10));
}

int PrivatePulseServer::Pactl(const std::string& arguments, std::string* output) const
{
    // Only the server address is quoted; the arguments go to the shell as they are. The 2>&1 puts
    // pactl's errors into the output too.
    const std::string command = "PULSE_SERVER=" + Quote(m_server) + " pactl " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    const int status = pclose(pipe);
    if (output)
        *output = text;
    // Returns the exit code, or -1 when popen failed or the shell did not exit normally. The
    // output is filled whatever the status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string PrivatePulseServer::Log() const
{
    // server.log holds the server's standard output and error, which the constructor redirected
    // there.
    std::ifstream in(m_dir.path() / "server.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace lumora::test
