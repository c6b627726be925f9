#include "PrivatePulseServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace lumora::test {

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(30);

bool OnPath(const char* program)
{
    const char* path = std::getenv("PATH");
    std::stringstream paths(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(paths, dir, ':'))
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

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
    std::vector<std::string> env{"HOME=" + home, "XDG_RUNTIME_DIR=" + runtime, "PULSE_RUNTIME_PATH=" + runtime,
                                 "XDG_CONFIG_HOME=" + home + "/.config", "PATH=/usr/bin:/bin",
                                 // A server on a shared session bus claims a well-known name there;
                                 // a second one on the machine then exits at start.
                                 "DBUS_SESSION_BUS_ADDRESS=disabled:"};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string logPath = root + "/server.log";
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
    if (m_pid < 0)
        return;
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        if (access(socket.c_str(), F_OK) == 0 && Pactl("info") == 0) {
            m_running = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

PrivatePulseServer::~PrivatePulseServer()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

int PrivatePulseServer::Pactl(const std::string& arguments, std::string* output) const
{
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
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string PrivatePulseServer::Log() const
{
    std::ifstream in(m_dir.path() / "server.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace lumora::test
