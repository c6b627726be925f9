#pragma once
// Helpers of the session transport tests: the per-run loopback address block,
// the socket seam (counted, shortened and failing socket calls), a session
// client that forwards its notices to the recording owners and records the
// messages it is handed, the projector peer's session side, a connected
// loopback TCP pair, and a clock that moves in lockstep with a sleeping
// thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CVaskProjectionClientConnect.h"
#include "Engine/common/CVaskProjectionClientTRV10.h"
#include "Engine/common/CWQSSocketWrapping.h"
#include "Platform/Clock/Clock.h"
#include "RecordingSessionOwners.h"
#include "support/OwnedClock.h"
#include "support/PeerProcess.h"
#include "support/WaitUntil.h"
#include "ClientStatusPath.h"

namespace lumora::test {

// ---------------------------------------------------------------- addresses

// This run's block of loopback addresses, 127.a.b.0/24, from the process id:
// two runs of the suite never share one, even on the fixed protocol ports.
inline std::string RunAddress(int host)
{
    const int pid = static_cast<int>(getpid());
    const int a = 16 + pid % 224;
    const int b = (pid / 224) % 256;
    return "127." + std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(host);
}

// ---------------------------------------------------------------- socket seam

// What the seam does to every network socket call while it is installed.
struct SocketScript {
    std::mutex mutex;
    std::atomic<int> recvCalls{0};
    std::atomic<int> sendCalls{0};
    std::atomic<int> maxSend{0}; // 0: no shortening
    std::atomic<int> maxRecv{0};
    // The unsent-byte count reads 0: for tests whose engine clock runs far
    // ahead of the kernel's acknowledgements.
    std::atomic<bool> nothingUnsent{false};
    std::deque<int> recvErrors;  // errno of the next recv calls, -1 returned
    std::deque<int> sendErrors;
    std::vector<uint64_t> sendTicks; // engine tick of every send

    void FailRecv(int error)
    {
        std::lock_guard lock(mutex);
        recvErrors.push_back(error);
    }
    void FailSend(int error)
    {
        std::lock_guard lock(mutex);
        sendErrors.push_back(error);
    }
    std::vector<uint64_t> SendTicks()
    {
        std::lock_guard lock(mutex);
        return sendTicks;
    }
};

class ScriptedSocket : public CWQSSocketNormal {
public:
    explicit ScriptedSocket(SocketScript& script) : m_script(script) {}

    int recv(int fd, char* buffer, int length, int flags) override
    {
        ++m_script.recvCalls;
        if (Injected(m_script.recvErrors))
            return -1;
        const int limit = m_script.maxRecv.load();
        return CWQSSocketNormal::recv(fd, buffer, limit > 0 ? std::min(length, limit) : length, flags);
    }
    int send(int fd, const char* data, int length, int flags) override
    {
        ++m_script.sendCalls;
        {
            std::lock_guard lock(m_script.mutex);
            m_script.sendTicks.push_back(CToolMac::GetTickCount());
        }
        if (Injected(m_script.sendErrors))
            return -1;
        const int limit = m_script.maxSend.load();
        return CWQSSocketNormal::send(fd, data, limit > 0 ? std::min(length, limit) : length, flags);
    }
    int getsockopt(int fd, int level, int option, char* value, unsigned int* length) override
    {
        if (m_script.nothingUnsent.load() && level == SOL_SOCKET && option == SO_NWRITE) {
            const int zero = 0;
            std::memcpy(value, &zero, sizeof zero);
            return 0;
        }
        return CWQSSocketNormal::getsockopt(fd, level, option, value, length);
    }
    int GetLastError() override { return m_injected ? m_injected : CWQSSocketNormal::GetLastError(); }

private:
    bool Injected(std::deque<int>& errors)
    {
        std::lock_guard lock(m_script.mutex);
        m_injected = 0;
        if (errors.empty())
            return false;
        m_injected = errors.front();
        errors.pop_front();
        return true;
    }

    SocketScript& m_script;
    int m_injected = 0;
};

// Installs the seam for one scope.
class ScopedSocketSeam : public WqsSocketFactoryForTesting {
public:
    ScopedSocketSeam() { InstallSocketForTesting(this); }
    ~ScopedSocketSeam() override { InstallSocketForTesting(nullptr); }
    CWQSSocketWrapping* MakeNetworkSocket(WQS_PROTOCOL) override { return new ScriptedSocket(script); }

    SocketScript script;
};

// ---------------------------------------------------------------- client

// A multi-user client whose notices reach the recording projector and whose
// analysis records each message it is handed and returns its length.
class TestSessionClient : public CVaskProjectionClientTRV10 {
public:
    int CallbackMessage(int code, void* data, int size) override
    {
        ISessionProjector* projector = GetProjector();
        return projector ? projector->CallbackMessage(code, data, size) : -1;
    }
    int AnalyzeVaskData(unsigned char* data, int length, bool) override
    {
        std::lock_guard lock(m_mutex);
        m_messages.emplace_back(data, data + length);
        return length;
    }
    std::vector<std::vector<uint8_t>> Messages()
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    void SetDisconnectByProjector(bool value) { m_bDisconnectByProjector = value; }
    int ConnectThreadStatus() { return GetVaskConnect()->GetConnectStatus(); }
    uint64_t RetryTick(int index) const { return m_nRetryTickCounts[index].load(); }

private:
    std::mutex m_mutex;
    std::vector<std::vector<uint8_t>> m_messages;
};

// Owners wired together, with a record for the given addresses.
struct SessionOwners {
    SessionOwners(const std::string& computer, const std::string& projector)
    {
        manager.controller = &controller;
        this->projector.manager = &manager;
        this->projector.record.m_cLocalIPAddr.SetAddr(computer.c_str());
        this->projector.record.m_cProjectorIPAddr.SetAddr(projector.c_str());
    }
    RecordingSessionController controller;
    RecordingSessionManager manager;
    RecordingSessionProjector projector;
};

// A client initialised and tied to the owners, with its connect flag set.
inline std::unique_ptr<TestSessionClient> MakeClient(SessionOwners& owners)
{
    auto client = std::make_unique<TestSessionClient>();
    client->Initialize();
    client->SetProjector(&owners.projector, &owners.manager);
    client->SetConnectFlag(true, false);
    return client;
}

// The message a peer projector sends: payload byte i is (31 * i + 7) & 255.
inline std::vector<uint8_t> PeerMessage(const std::string& projectorAddress, uint32_t command, uint32_t payload)
{
    std::vector<uint8_t> bytes = {'T', 'Q', 'L', 'S', '0', '1', '0', '0'};
    in_addr address{};
    inet_pton(AF_INET, projectorAddress.c_str(), &address);
    const auto* raw = reinterpret_cast<const uint8_t*>(&address.s_addr);
    bytes.insert(bytes.end(), raw, raw + 4);
    for (uint32_t word : {command, payload})
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(word >> shift));
    for (uint32_t i = 0; i < payload; ++i)
        bytes.push_back(static_cast<uint8_t>((31 * i + 7) & 0xFF));
    return bytes;
}

// ---------------------------------------------------------------- peer

// The projector peer's session side, one projector per entry.
class SessionPeer {
public:
    struct Projector {
        std::string name;
        std::string address;
        std::string extra; // further JSON members of the entry, e.g. "\"scenario\": {...}"
    };

    // `script`: the session side to run (the multi-user side builds on it).
    explicit SessionPeer(const std::vector<Projector>& projectors, int maxSeconds = 90,
                         const std::string& script = "projector_peer.py")
        : m_process(script, {Config(projectors, maxSeconds)})
    {
        std::istringstream ready(m_process.waitReady());
        std::string token;
        ready >> token;
        while (ready >> token) {
            const auto equals = token.find('=');
            const auto colon = token.rfind(':');
            m_ports[token.substr(0, equals)] = std::stoi(token.substr(colon + 1));
        }
    }

    int Port(const std::string& name) { return m_ports.at(name); }
    void Send(const std::string& line) { m_process.writeLine(line); }

    // The next report line starting with `prefix`; the lines on the way are kept.
    std::optional<std::string> WaitFor(const std::string& prefix,
                                       std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        for (auto it = m_seen.begin(); it != m_seen.end(); ++it) {
            if (it->rfind(prefix, 0) == 0) {
                std::string line = *it;
                m_seen.erase(it);
                return line;
            }
        }
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            auto line = m_process.readLine(left);
            if (!line)
                return std::nullopt;
            if (line->rfind(prefix, 0) == 0)
                return line;
            m_seen.push_back(*line);
        }
        return std::nullopt;
    }

    // Every line read so far plus what arrives within `limit`.
    std::vector<std::string> Drain(std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            auto line = m_process.readLine(left);
            if (!line)
                break;
            m_seen.push_back(*line);
        }
        std::vector<std::string> lines(m_seen.begin(), m_seen.end());
        m_seen.clear();
        return lines;
    }

private:
    static std::string Config(const std::vector<Projector>& projectors, int maxSeconds)
    {
        std::string text = "{\"session\": true, \"max_seconds\": " + std::to_string(maxSeconds) + ", \"projectors\": [";
        for (size_t i = 0; i < projectors.size(); ++i) {
            text += i ? ", " : "";
            text += "{\"name\": \"" + projectors[i].name + "\", \"address\": \"" + projectors[i].address + "\"";
            if (!projectors[i].extra.empty())
                text += ", " + projectors[i].extra;
            text += "}";
        }
        return text + "]}";
    }

    PeerProcess m_process;
    std::map<std::string, int> m_ports;
    std::deque<std::string> m_seen;
};

// Waits until the descriptor is readable (real time).
inline bool WaitReadable(int fd, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval wait{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>((limit.count() % 1000) * 1000)};
    return ::select(fd + 1, &set, nullptr, nullptr, &wait) > 0;
}

// Connects a client to a peer projector through the connect thread.
inline bool ConnectToPeer(TestSessionClient& client, SessionOwners& owners, int port)
{
    // The connect-sequence server opens the connection of a client asked to connect.
    PlaceConnectStatus(client, VaskClientStatus::ReqConnect);
    if (client.ConnectTCP(owners.projector.record.m_cLocalIPAddr, owners.projector.record.m_cProjectorIPAddr, port) !=
        0)
        return false;
    WaitUntil([&] { return client.ConnectThreadStatus() != CVaskProjectionClientConnect::kStatusRunning; },
              std::chrono::seconds(20));
    return client.ConnectThreadStatus() == CVaskProjectionClientConnect::kStatusConnected;
}

// ---------------------------------------------------------------- loopback pair

// A connected TCP pair on this run's block; `far` is the test's end.
struct LoopbackPair {
    LoopbackPair()
    {
        const std::string address = RunAddress(200);
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        inet_pton(AF_INET, address.c_str(), &where.sin_addr);
        ::bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof where);
        socklen_t length = sizeof where;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&where), &length);
        ::listen(listener, 1);
        near = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(near, reinterpret_cast<sockaddr*>(&where), sizeof where);
        far = ::accept(listener, nullptr, nullptr);
        ::close(listener);
    }
    ~LoopbackPair()
    {
        if (far >= 0)
            ::close(far);
    }
    // Reads what has arrived at the far end; counts whole 20-byte keep-alives.
    int ReadKeepAlives()
    {
        unsigned char buffer[4096];
        for (;;) {
            const ssize_t count = ::recv(far, buffer, sizeof buffer, MSG_DONTWAIT);
            if (count <= 0)
                break;
            m_bytes.insert(m_bytes.end(), buffer, buffer + count);
        }
        while (m_bytes.size() >= 20) {
            const uint32_t payload = m_bytes[16] | m_bytes[17] << 8 | m_bytes[18] << 16 | m_bytes[19] << 24;
            if (m_bytes.size() < 20 + payload)
                break;
            const uint32_t command = m_bytes[12] | m_bytes[13] << 8 | m_bytes[14] << 16 | m_bytes[15] << 24;
            keepAlives += command == 10;
            m_bytes.erase(m_bytes.begin(), m_bytes.begin() + 20 + payload);
        }
        return keepAlives;
    }
    int near = -1; // handed to the client, which closes it
    int far = -1;
    int keepAlives = 0;

private:
    std::vector<unsigned char> m_bytes;
};

// ---------------------------------------------------------------- clocks

// Installs a clock for one scope. Declare it (and its clock) before whatever
// starts engine threads in that scope, so they end before it goes; a fixture
// whose members run threads owns its clock (lumora::test::OwnedClock).
class ScopedEngineClock {
public:
    explicit ScopedEngineClock(lumora::platform::Clock& clock) { lumora::platform::InstallClockForTesting(&clock); }
    ~ScopedEngineClock() { lumora::platform::InstallClockForTesting(nullptr); }
    ScopedEngineClock(const ScopedEngineClock&) = delete;
    ScopedEngineClock& operator=(const ScopedEngineClock&) = delete;
};

// Engine time that moves one sleep (or timed wait that ran out) at a time:
// each Step waits until a new one has begun and then ends it by moving the
// time by its length. Free()
// lets every later sleep move the time at once.
class LockstepClock : public lumora::platform::Clock {
public:
    LockstepClock() : m_now(lumora::platform::CurrentClock().NowMicroseconds()) {}

    uint64_t NowMicroseconds() override
    {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    void SleepMicroseconds(uint64_t duration) override
    {
        std::unique_lock lock(m_mutex);
        // Only the first thread that sleeps moves in lockstep; others (a test
        // thread in a drain wait) move the time at once.
        if (!m_gated)
            m_gated = std::this_thread::get_id();
        if (m_free || *m_gated != std::this_thread::get_id()) {
            m_now += duration;
            return;
        }
        const uint64_t ticket = ++m_sleeps;
        m_durations[ticket] = duration;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_free || m_released >= ticket; });
    }
    uint64_t RealWaitMicroseconds(uint64_t duration) override { return std::min<uint64_t>(duration, 1000); }
    // A timed wait that ran out (a keep-alive's pause) moves like a sleep.
    void TimedWaitExpired(uint64_t duration) override { SleepMicroseconds(duration); }

    // Ends the next sleep; false when none began within the real limit.
    bool Step(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, limit, [&] { return m_free || m_sleeps > m_released; }))
            return false;
        if (m_free)
            return true;
        ++m_released;
        m_now += m_durations[m_released];
        m_durations.erase(m_released);
        m_changed.notify_all();
        return true;
    }
    void Free()
    {
        std::lock_guard lock(m_mutex);
        m_free = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_now;
    uint64_t m_sleeps = 0;
    uint64_t m_released = 0;
    std::map<uint64_t, uint64_t> m_durations;
    bool m_free = false;
    std::optional<std::thread::id> m_gated;
};

} // namespace lumora::test
