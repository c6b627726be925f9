#pragma once
// A PulseAudio server of the test's own (private runtime folder, its socket
// on the file system) with the virtual device's null sink; its address is
// empty when pulseaudio is not installed or does not start.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "AudioDriver/AudioDeviceConstants.h"

namespace lumora::test {

// A PulseAudio server of the test's own with the virtual device's null sink.
class PrivatePulse {
public:
    // `name` tells apart two servers of one process.
    explicit PrivatePulse(const std::string& name = "")
    {
        if (access("/usr/bin/pulseaudio", X_OK) != 0)
            return;
        m_dir = std::string(::testing::TempDir()) + "/pulse-" + std::to_string(getpid()) + name;
        mkdir(m_dir.c_str(), 0700);
        const std::string socket = m_dir + "/native";
        m_pid = fork();
        if (m_pid == 0) {
            setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
            setenv("HOME", m_dir.c_str(), 1);
            const std::string sink = std::string("module-null-sink sink_name=") + kDevice_UID;
            const std::string native = "module-native-protocol-unix auth-anonymous=1 socket=" + socket;
            execl("/usr/bin/pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                  "--use-pid-file=no", "--disallow-module-loading", "-L", sink.c_str(), "-L", native.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 100 && access(socket.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (access(socket.c_str(), F_OK) == 0)
            m_server = "unix:" + socket;
    }
    ~PrivatePulse()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& Server() const { return m_server; }

private:
    pid_t m_pid = -1;
    std::string m_dir;
    std::string m_server;
};

} // namespace lumora::test
