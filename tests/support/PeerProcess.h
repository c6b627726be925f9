#pragma once
// Runs a test peer (a Python program of tests/peers/) as a child process.
// The peer prints one line starting with "READY" once it listens; later lines
// are its reports. The child is ended when the object goes away.
//
// The READY line names where the peer listens as key=value words, e.g.
// "READY port=40123 addresses=127.5.6.2,127.5.6.3": peers bind port 0 (or
// a port handed to them) and tests use what the peer reports. Peers bind
// addresses of the test program's own block (support/LoopbackBlock.h).
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumora::test {

// The words of a READY line: "key=value" words by key, the others in order.
class ReadyReport {
public:
    ReadyReport() = default;
    explicit ReadyReport(std::string line);

    const std::string& line() const { return m_line; }
    std::optional<std::string> value(const std::string& key) const;
    // The port under `key`; throws when it is missing or not a port.
    int port(const std::string& key = "port") const;
    // The comma-separated addresses under `key` (empty when missing).
    std::vector<std::string> addresses(const std::string& key = "addresses") const;
    // Words without "=", after READY.
    const std::vector<std::string>& words() const { return m_words; }

private:
    std::string m_line;
    std::map<std::string, std::string> m_values;
    std::vector<std::string> m_words;
};

class PeerProcess {
public:
    // script: a file name below tests/peers/, or an absolute path.
    PeerProcess(const std::string& script, const std::vector<std::string>& args);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Waits for the "READY" line and returns it; throws when the peer exits
    // or says nothing within the time-out. The default only bounds a peer
    // that never starts: an interpreter's start on a loaded two-core machine
    // has taken over 10 s, and the wait ends as soon as the line comes.
    std::string waitReady(std::chrono::milliseconds timeout = std::chrono::seconds(60));

    // What the READY line said (empty before waitReady returned).
    const ReadyReport& ready() const { return m_ready; }
    int port(const std::string& key = "port") const { return m_ready.port(key); }
    std::vector<std::string> addresses(const std::string& key = "addresses") const { return m_ready.addresses(key); }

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
    ReadyReport m_ready;
};

} // namespace lumora::test
