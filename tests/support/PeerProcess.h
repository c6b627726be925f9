#pragma once
// Runs a test peer (a Python program of tests/peers/) as a child process.
// The peer prints one line starting with "READY" once it listens; later lines
// are its reports. The child is ended when the object goes away.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace lumora::test {

class PeerProcess {
public:
    // script: a file name below tests/peers/, or an absolute path.
    PeerProcess(const std::string& script, const std::vector<std::string>& args);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Waits for the "READY" line and returns it; throws when the peer exits
    // or says nothing within the time-out.
    std::string waitReady(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // The next line the peer printed, or nothing after the time-out or at its end.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);

    // Writes one line to the peer's standard input.
    void writeLine(const std::string& line);

    // Ends the peer (SIGTERM, then SIGKILL) and returns its exit status.
    int stop();

private:
    int m_pid = -1;
    int m_stdout = -1;
    int m_stdin = -1;
    std::string m_pending;
    std::optional<int> m_status;
};

} // namespace lumora::test
