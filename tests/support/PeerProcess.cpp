/*
 * Starts a Python peer as a child with pipes on its standard input and output, reads its output as
 * lines, and parses the READY line's key=value words into a ReadyReport. Output is buffered in
 * m_pending across calls, so readLine and waitReady share one stream, and any line waitReady
 * passes over is gone. stop, which the destructor also runs, closes the input, ends the child
 * through EndChild and keeps its status, so later calls return the same value.
 */
#include "support/PeerProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "support/ChildEnd.h"

namespace lumora::test {

namespace {
std::string pythonProgram()
{
    const char* fromEnvironment = std::getenv("LUMORA_PYTHON");
    // A LUMORA_PYTHON that is set but empty counts as unset.
    return fromEnvironment && *fromEnvironment ? fromEnvironment : LUMORA_PYTHON;
}
} // namespace

ReadyReport::ReadyReport(std::string line) : m_line(std::move(line))
{
    std::istringstream words(m_line);
    std::string word;
    words >> word; // READY
    while (words >> word) {
        // The split is at the first '=': "addresses=a=b" gives key "addresses" and value "a=b". A
        // repeated key keeps its last value.
        const auto equals = word.find('=');
        if (equals == std::string::npos)
            m_words.push_back(word);
        else
            m_values[word.substr(0, equals)] = word.substr(equals + 1);
    }
}

std::optional<std::string> ReadyReport::value(const std::string& key) const
{
    const auto found = m_values.find(key);
    if (found == m_values.end())
        return std::nullopt;
    return found->second;
}

int ReadyReport::port(const std::string& key) const
{
    const auto text = value(key);
    if (!text)
        throw std::runtime_error("the peer's READY line names no " + key + ": " + m_line);
    size_t used = 0;
    int port = -1;
    try {
        // Exceptions from stoi are swallowed; used then stays 0 and the check below rejects the
        // text. "40123x" stops at 5 of 6 characters and is rejected too.
        port = std::stoi(*text, &used);
    } catch (const std::exception&) {
    }
    if (used != text->size() || port <= 0 || port > 65535)
        throw std::runtime_error("the peer's READY line has a bad " + key + ": " + m_line);
    return port;
}

std::vector<std::string> ReadyReport::addresses(const std::string& key) const
{
    std::vector<std::string> list;
    const auto text = value(key);
    if (!text)
        return list;
    std::istringstream items(*text);
    std::string item;
    // Empty items are dropped, so "a,,b" gives two addresses.
    while (std::getline(items, item, ','))
        if (!item.empty())
            list.push_back(item);
    return list;
}

PeerProcess::PeerProcess(const std::string& script, const std::vector<std::string>& args)
{
    const std::string path = script.starts_with('/') ? script : std::string(LUMORA_PEERS_DIR) + "/" + script;
    int out[2];
    int in[2];
    if (pipe(out) != 0 || pipe(in) != 0)
        throw std::runtime_error("pipe failed");
    const std::string python = pythonProgram();
    // Python's -u leaves its output unbuffered, so each line reaches the pipe as soon as it is
    // printed.
    std::vector<std::string> argv{python, "-u", path};
    argv.insert(argv.end(), args.begin(), args.end());

    m_pid = fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        // The out pipe carries the child's standard output to the parent, and the in pipe carries
        // the parent's lines to the child's standard input.
        dup2(out[1], STDOUT_FILENO);
        dup2(in[0], STDIN_FILENO);
        close(out[0]);
        close(out[1]);
        close(in[0]);
        close(in[1]);
        std::vector<char*> raw;
        for (auto& arg : argv)
            raw.push_back(arg.data());
        raw.push_back(nullptr);
        execv(python.c_str(), raw.data());
        // A failed exec ends the child with 127, which stop then reports in its wait status.
        _exit(127);
    }
    // The parent drops the child's ends, so read sees end of file once the child closes its
    // output.
    close(out[1]);
    close(in[0]);
    m_stdout = out[0];
    m_stdin = in[1];
}

PeerProcess::~PeerProcess()
{
    stop();
}

std::optional<std::string> PeerProcess::readLine(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto newline = m_pending.find('\n');
        if (newline != std::string::npos) {
            std::string line = m_pending.substr(0, newline);
            m_pending.erase(0, newline + 1);
            return line;
        }
        if (m_stdout < 0)
            return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd descriptor{m_stdout, POLLIN, 0};
        const int ready = poll(&descriptor, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char buffer[4096];
        const ssize_t count = read(m_stdout, buffer, sizeof(buffer));
        // At end of output, or on a read error, the descriptor is closed. The loop then returns
        // any complete buffered lines, then nothing; a last line without a newline is never
        // returned.
        if (count <= 0) {
            close(m_stdout);
            m_stdout = -1;
            continue;
        }
        m_pending.append(buffer, static_cast<size_t>(count));
    }
}

std::string PeerProcess::waitReady(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Once the deadline has passed, lines already buffered are still returned.
        auto line = readLine(left.count() > 0 ? left : std::chrono::milliseconds(0));
        if (!line)
            throw std::runtime_error("test peer did not get ready");
        // Lines before READY are discarded.
        if (line->starts_with("READY")) {
            m_ready = ReadyReport(*line);
            return *line;
        }
    }
}

void PeerProcess::writeLine(const std::string& line)
{
    const std::string text = line + "\n";
    // After stop the write is skipped silently, and a short write counts as a failure.
    if (m_stdin >= 0 && write(m_stdin, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("cannot write to test peer");
}

int PeerProcess::stop()
{
    if (m_status)
        return *m_status;
    if (m_pid <= 0)
        return -1;
    // The peer's input is closed before it is signalled, so it sees end of input.
    if (m_stdin >= 0) {
        close(m_stdin);
        m_stdin = -1;
    }
    m_status = EndChild(m_pid, std::chrono::seconds(2));
    if (m_stdout >= 0) {
        close(m_stdout);
        m_stdout = -1;
    }
    return *m_status;
}

} // namespace lumora::test
