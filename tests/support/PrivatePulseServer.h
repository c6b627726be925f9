#pragma once
// A PulseAudio server of the test's own: a private runtime folder and home,
// no default script, the native protocol on a socket in that folder, no idle
// exit, no real-time or high-priority request, no message bus, and one null
// sink as the initial default. It runs once it has said READY=1 on its
// readiness socket and answers there; ended when the object goes away. Tests
// skip when pulseaudio is not installed; a server that is installed but does
// not answer is a failure, with its log.
#include <sys/types.h>

#include <string>

#include "TempDir.h"

namespace lumora::test {

class PrivatePulseServer {
public:
    // `sinkName` names the null sink ("speaker" unless a test needs the
    // name a library looks for).
    explicit PrivatePulseServer(const std::string& sinkName = "speaker");
    ~PrivatePulseServer();
    PrivatePulseServer(const PrivatePulseServer&) = delete;
    PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

    static bool Available();
    // Whether the server answers on its socket.
    bool Running() const { return m_running; }
    // "unix:<folder>/native", for $PULSE_SERVER.
    const std::string& ServerString() const { return m_server; }
    // Runs a pactl command against this server; its exit status and output.
    int Pactl(const std::string& arguments, std::string* output = nullptr) const;
    // What the server wrote to its log so far.
    std::string Log() const;

private:
    TempDir m_dir;
    pid_t m_pid = -1;
    std::string m_server;
    bool m_running = false;
};

} // namespace lumora::test
