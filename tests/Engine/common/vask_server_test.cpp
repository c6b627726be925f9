// The UDP search server: start and restart rules, bind retries, datagram
// length, stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "SearchTestSupport.h"
#include "Engine/common/CVaskServer.h"
#include "Platform/Clock/Clock.h"
#include "support/LoopbackBlock.h"
#include "support/ScopedTestHook.h"
#include "support/WaitUntil.h"

using lumora::test::HexZeros;
using lumora::test::kSearchWaitLimit;
using lumora::test::WaitUntil;

namespace {

// The server and sender addresses are this program's own (no other test
// program binds them), so the ports on them are free to choose.
constexpr int kPort = 46330;
// Host numbers 71 and 72 of this program's own loopback block keep these sockets apart from other
// test programs.
const std::string gServerAddress = lumora::test::LoopbackAddress(71);
const std::string gSenderAddress = lumora::test::LoopbackAddress(72);
// The strings above are defined earlier in the same file, so they are initialised first and these
// pointers stay valid for the program's lifetime.
const char* const kServerAddress = gServerAddress.c_str();
const char* const kSenderAddress = gSenderAddress.c_str();

// One delivered datagram, copied out of the server's buffer inside the callback.
struct Received {
    std::string local;
    std::string sender;
    std::vector<char> data;
    // Starts at 1 so a 0 here proves the server placed a zero byte right after the data.
    char after = 1;   // the byte after the data
};

class Inbox {
public:
    // Runs on the server's thread; it copies the datagram and the byte just past it, then wakes
    // any WaitFor.
    static int Callback(void* user, CIPAddress& local, CIPAddress& sender, char* data, int length)
    {
        auto* inbox = static_cast<Inbox*>(user);
        std::lock_guard<std::mutex> lock(inbox->m_mutex);
        inbox->m_received.push_back({local.GetString(), sender.GetString(), std::vector<char>(data, data + length), data[length]});
        inbox->m_changed.notify_all();
        return 0;
    }

    // The predicate form also returns at once when the datagrams arrived before the wait began,
    // and ignores spurious wake-ups.
    bool WaitFor(size_t count, std::chrono::seconds limit = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_received.size() >= count; });
    }

    // Returns a copy under the lock, since the vector may reallocate when the server thread
    // appends.
    Received At(size_t index)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received.at(index);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Received> m_received;
};

// Counts how often the thread body runs, to tell a kept thread from a new one.
class CountingServer : public CVaskServer {
public:
    // Stopping the thread here, while `runs` and the override still exist, keeps the thread from
    // calling into a half-destroyed object.
    ~CountingServer() override { EndVaskServer(); }
    // Each new server thread enters Run once, so `runs` counts thread starts.
    int Run(void* parameter) override
    {
        ++runs;
        return CVaskServer::Run(parameter);
    }
    std::atomic<int> runs{0};
};

// Port 0 lets the system pick one; a failed bind closes the socket and returns -1.
int BoundUdpSocket(const char* address, int port, bool reuse)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    if (reuse)
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(static_cast<unsigned short>(port));
    inet_pton(AF_INET, address, &in.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof(in)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// An ASSERT failure here only returns from this helper; the calling test continues.
void SendDatagram(int fd, const char* address, int port, const std::vector<char>& data)
{
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(static_cast<unsigned short>(port));
    inet_pton(AF_INET, address, &in.sin_addr);
    ASSERT_EQ(sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&in), sizeof(in)),
              static_cast<ssize_t>(data.size()));
}

TEST(CVaskServer, DeliversDatagramsWithSenderAndLocalAddress)
{
    Inbox inbox;
    CVaskServer server;
    CIPAddress local(kServerAddress, 0);
    ASSERT_EQ(server.StartVaskServer(7, local, kPort, &Inbox::Callback, &inbox, true), 0);
    ASSERT_TRUE(server.IsCreatedSocketFlg());
    // The interface id passed to StartVaskServer is reported back unchanged.
    EXPECT_EQ(server.GetNICID(), 7);

    const int sender = BoundUdpSocket(kSenderAddress, 0, false);
    SendDatagram(sender, kServerAddress, kPort, {'T', 'Q', 'L', 'S'});
    ASSERT_TRUE(inbox.WaitFor(1));
    const Received first = inbox.At(0);
    EXPECT_EQ(first.local, kServerAddress);
    EXPECT_EQ(first.sender, kSenderAddress);
    EXPECT_EQ(first.data, (std::vector<char>{'T', 'Q', 'L', 'S'}));
    EXPECT_EQ(first.after, 0);
    close(sender);
    // After stopping, the server reports neither a running thread nor a socket.
    EXPECT_EQ(server.EndVaskServer(), 0);
    EXPECT_FALSE(server.IsRunThread());
    EXPECT_FALSE(server.IsCreatedSocketFlg());
}

TEST(CVaskServer, LongDatagramIsCutTo2047Bytes)
{
    Inbox inbox;
    CVaskServer server;
    CIPAddress local(kServerAddress, 0);
    ASSERT_EQ(server.StartVaskServer(0, local, kPort + 1, &Inbox::Callback, &inbox, true), 0);
    // The repeating a–z pattern lets std::equal confirm the kept 2047 bytes are the first ones, in
    // order.
    std::vector<char> big(3000);
    for (size_t index = 0; index < big.size(); ++index)
        big[index] = static_cast<char>('a' + index % 26);
    const int sender = BoundUdpSocket(kSenderAddress, 0, false);
    SendDatagram(sender, kServerAddress, kPort + 1, big);
    ASSERT_TRUE(inbox.WaitFor(1));
    const Received received = inbox.At(0);
    ASSERT_EQ(received.data.size(), 2047u);
    EXPECT_TRUE(std::equal(received.data.begin(), received.data.end(), big.begin()));
    // Even a cut datagram is followed by a zero byte.
    EXPECT_EQ(received.after, 0);
    close(sender);
}

TEST(CVaskServer, RestartWithTheSameParametersKeepsTheThread)
{
    Inbox inbox;
    CountingServer server;
    CIPAddress local(kServerAddress, 0);
    ASSERT_EQ(server.StartVaskServer(1, local, kPort + 2, &Inbox::Callback, &inbox, true), 0);
    // Same interface id, address and port; only the CIPAddress's own port differs, and the start
    // is treated as a repeat.
    CIPAddress same(kServerAddress, 9999);   // the port of the address is not compared
    EXPECT_EQ(server.StartVaskServer(1, same, kPort + 2, &Inbox::Callback, &inbox, true), 0);
    EXPECT_EQ(server.runs.load(), 1);
    EXPECT_TRUE(server.IsCreatedSocketFlg());

    // Another port: the old thread stops and releases its port, a new one runs.
    EXPECT_EQ(server.StartVaskServer(1, local, kPort + 3, &Inbox::Callback, &inbox, true), 0);
    EXPECT_EQ(server.runs.load(), 2);
    EXPECT_TRUE(server.IsCreatedSocketFlg());
    // Binding the old port without address reuse succeeds only if the previous thread closed its
    // socket.
    const int old = BoundUdpSocket(kServerAddress, kPort + 2, false);
    EXPECT_GE(old, 0);
    close(old);

    // Another interface id alone also restarts.
    EXPECT_EQ(server.StartVaskServer(2, local, kPort + 3, &Inbox::Callback, &inbox, true), 0);
    EXPECT_EQ(server.runs.load(), 3);
    EXPECT_EQ(server.GetNICID(), 2);
}

TEST(CVaskServer, TakenPortEndsAfterTheBindRetries)
{
    // The blocker does not ask for address reuse: Linux would otherwise let
    // both sockets have the port.
    const int blocker = BoundUdpSocket(kServerAddress, kPort + 4, false);
    ASSERT_GE(blocker, 0);
    // Clock time runs 100 times faster, so the 26 bind-retry waits of 200 ms (5.2 s) take about 52
    // ms of real time; the hook restores the clock when the scope ends.
    lumora::platform::ScaledClock fast(100.0);   // the 26 waits of 200 ms take about 52 ms
    lumora::test::ScopedTestHook installed(lumora::platform::InstallClockForTesting, &fast);

    Inbox inbox;
    CVaskServer server;
    CIPAddress local(kServerAddress, 0);
    // The start still returns 0; the bind failure shows only in the thread's exit code.
    EXPECT_EQ(server.StartVaskServer(0, local, kPort + 4, &Inbox::Callback, &inbox, true), 0);
    EXPECT_FALSE(server.IsCreatedSocketFlg());
    EXPECT_TRUE(WaitUntil([&] { return !server.IsRunThread(); }, kSearchWaitLimit));
    int unused = 0;
    EXPECT_EQ(server.GetExitCode(&unused), CVaskServer::kExitBindFailed);
    EXPECT_FALSE(server.IsCreatedSocketFlg());
    server.EndVaskServer();
    close(blocker);
}

TEST(CVaskServer, StopDuringBindRetriesEndsWithZero)
{
    // No fast clock here, so the thread is still in its bind retries when the stop comes.
    const int blocker = BoundUdpSocket(kServerAddress, kPort + 5, false);
    ASSERT_GE(blocker, 0);
    Inbox inbox;
    CVaskServer server;
    CIPAddress local(kServerAddress, 0);
    ASSERT_EQ(server.StartVaskServer(0, local, kPort + 5, &Inbox::Callback, &inbox, false), 0);
    EXPECT_TRUE(server.IsRunThread());
    server.EndVaskServer();
    EXPECT_FALSE(server.IsRunThread());
    int unused = 0;
    // A stop during the retries gives kExitStopped, not kExitBindFailed.
    EXPECT_EQ(server.GetExitCode(&unused), CVaskServer::kExitStopped);
    close(blocker);
}

TEST(CVaskServer, StopIsHonouredWithinTheReceiveTimeOut)
{
    Inbox inbox;
    CVaskServer server;
    CIPAddress local(kServerAddress, 0);
    ASSERT_EQ(server.StartVaskServer(0, local, kPort + 6, &Inbox::Callback, &inbox, true), 0);
    // Only the kill flag is raised; the thread must notice it on its own at the end of a receive
    // time-out.
    server.SetKillFlg(true);
    // About 60 ms are expected; a second leaves room for a loaded machine.
    EXPECT_TRUE(WaitUntil([&] { return !server.IsRunThread(); }, std::chrono::milliseconds(1000)));
    int unused = 0;
    EXPECT_EQ(server.GetExitCode(&unused), CVaskServer::kExitStopped);
    server.EndVaskServer();
}

TEST(CVaskServer, InvalidAddressEndsAtOnceAndNeverStartedServerEnds)
{
    CVaskServer idle;
    // Ending a server that never started returns 0, and its interface id is still -1.
    EXPECT_EQ(idle.EndVaskServer(), 0);
    EXPECT_EQ(idle.GetNICID(), -1);

    // The thread ends before it would set its run flag; the start still waits
    // out its budget, which a fast clock shortens.
    lumora::platform::ScaledClock fast(100.0);
    lumora::test::ScopedTestHook installed(lumora::platform::InstallClockForTesting, &fast);
    Inbox inbox;
    CVaskServer server;
    // A default-constructed address, which the thread cannot create a socket for.
    CIPAddress invalid;
    EXPECT_EQ(server.StartVaskServer(0, invalid, kPort + 7, &Inbox::Callback, &inbox, true), 0);
    server.EndVaskServer();
    int unused = 0;
    // kExitNoSocket, unlike the bind-failure code, is reached without any bind retries.
    EXPECT_EQ(server.GetExitCode(&unused), CVaskServer::kExitNoSocket);
    EXPECT_FALSE(server.IsCreatedSocketFlg());
}

} // namespace
