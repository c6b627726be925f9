// Threads meeting in the search client: receive threads feed replies while
// the search thread re-initialises, counts and reads, and TCP search threads
// hand replies over while Initialize stops them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "SearchTestSupport.h"
#include "Engine/common/CVaskClient.h"
#include "support/Hex.h"
#include "support/LoopbackBlock.h"

using lumora::test::FromHex;

using lumora::test::HexZeros;

namespace {

// The client's own address, passed by Prepare both as the first and the third argument of
// SetSvrIPAddr.
constexpr const char* kOwn = "127.0.0.1";
// The projector listens on an address of this program's own.
const std::string gProjector = lumora::test::LoopbackAddress(2);
// Worked out once, before any test runs, so TcpProjector binds the same port that the second test
// passes to SendVaskSearchTCP.
const int kPort = lumora::test::FreePort(gProjector);

// Search reply 3 and capability reply 21 of one projector (unique 0A0B0C0D0E01).
const std::string kReply =
    "54 51 4C 53 30 31 30 30 7F 00 00 02 03 00 00 00 4A 00 00 00 "
    "01 00 00 00 50 4A " + HexZeros(30) + "01 00 05 00 00 00 00 00 00 00 00 00 "
    "0A 0B 0C 0D 0E 01 50 4A " + HexZeros(14) + "7F 00 00 02";
const std::string kCapability =
    "54 51 4C 53 30 31 30 30 7F 00 00 02 15 00 00 00 1A 04 00 00 "
    "0A 0B 0C 0D 0E 01 50 4A " + HexZeros(14) + "00 00 00 00 "
    "00 07 00 00 01 04 05 00 00 00 " + HexZeros(1024 - 10);
const std::string kBreakInto =
    "54 51 4C 53 30 31 30 30 7F 00 00 09 11 00 00 00 30 00 00 00 "
    "00 00 00 00 01 00 00 00 7F 00 00 09 7F 00 00 02 " + HexZeros(32);

// Both tests call this again after every Initialize, so each round of searching starts with the
// same address settings and the search flag set.
void Prepare(CVaskClient& client)
{
    CIPAddress own(kOwn, 0);
    CIPAddress mask("255.0.0.0", 0);
    CIPAddress broadcast("127.255.255.255", 0);
    client.SetSvrIPAddr(own, mask, own, broadcast);
    client.SetSearchFlg(true);
}

// Four feeder threads and one reader thread run against the client while the main thread calls
// Initialize 50 times. No values are checked; the test passes when every thread finishes and
// joins.
TEST(SearchClientThreads, FeedersReadersAndInitializeMeet)
{
    CVaskClient client;
    // The client is set up before any thread starts, so the first feeder call already finds a
    // prepared client.
    client.Initialize(0, nullptr);
    Prepare(client);
    // Shared by the feeder and reader lambdas through the by-reference capture. Each thread stops
    // at 400 rounds or once this is set, whichever comes first.
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int feeder = 0; feeder < 4; ++feeder) {
        threads.emplace_back([&, feeder] {
            // Each feeder keeps its own copies of the messages because it overwrites bytes in
            // them; shared buffers would race inside the test itself.
            std::vector<uint8_t> messages[] = {FromHex(kReply), FromHex(kCapability), FromHex(kBreakInto)};
            CIPAddress local(kOwn, 0);
            CIPAddress sender("127.0.0.2", 3620);
            for (int round = 0; round < 400 && !stop; ++round) {
                // The messages cycle by round: 0 is the search reply, 1 is the capability reply, 2
                // is kBreakInto.
                std::vector<uint8_t>& message = messages[round % 3];
                // Several projectors: the last byte of the unique information varies.
                const size_t uniqueLast = round % 3 == 0 ? 20 + 48 + 5 : 20 + 5;
                if (round % 3 != 2)
                    message[uniqueLast] = static_cast<uint8_t>(feeder * 16 + round % 8);
                // A fresh zeroed option for every call, so nothing carries over from one analysis
                // to the next.
                _TRVENGINE_ANALYSIS_SEARCHDATA_OPTION option{};
                client.AnalysisVaskSearchData(local, sender, message.data(), static_cast<int>(message.size()), &option);
            }
        });
    }
    // The reader thread counts, reads entry 0 and clears the updated marks while the feeders add
    // clients and Initialize resets them.
    threads.emplace_back([&] {
        for (int round = 0; round < 400 && !stop; ++round) {
            int old = 0, awaiting = 0, only = 0, complete = 0;
            client.GetClientCountEX(15, &old, &awaiting, &only, &complete);
            CLIENTINFO info;
            client.GetClientInfo(0, &info);
            // clients is destroyed at the end of each round, so whatever it holds is given up
            // before the next count and does not block the feeders across rounds.
            auto clients = client.LockClients();
            for (int index = 0; index < clients.Count(); ++index)
                clients.ClearUpdated(index);
        }
    });
    // Re-initialising while the other threads run is the collision the test is after. Prepare
    // follows each Initialize so that later feeds still find a configured client.
    for (int round = 0; round < 50; ++round) {
        client.Initialize(0, nullptr);
        Prepare(client);
        std::this_thread::yield();
    }
    // Set only after the last Initialize, so all 50 resets overlap with threads that may still be
    // running.
    stop = true;
    for (auto& thread : threads)
        thread.join();
    SUCCEED();
}

// A projector on loopback that answers every TCP search with 3 then 21.
class TcpProjector {
public:
    // Binds the listener to gProjector:kPort and starts Serve only after listen, so the first poll
    // already watches a listening socket. SO_REUSEADDR lets the port be bound again while earlier
    // connections on it linger in TIME_WAIT.
    TcpProjector()
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(kPort);
        inet_pton(AF_INET, gProjector.c_str(), &in.sin_addr);
        EXPECT_EQ(bind(m_listener, reinterpret_cast<sockaddr*>(&in), sizeof(in)), 0);
        listen(m_listener, 16);
        m_thread = std::thread([this] { Serve(); });
    }

    // The thread is joined before the listener is closed, so Serve never polls or accepts on a
    // closed descriptor. Serve sees m_stop within one 10 ms poll.
    ~TcpProjector()
    {
        m_stop = true;
        m_thread.join();
        close(m_listener);
    }

private:
    // Every request that arrives gets both replies back in a single send on its own connection,
    // which is then closed.
    void Serve()
    {
        std::vector<uint8_t> answer = FromHex(kReply);
        const std::vector<uint8_t> capability = FromHex(kCapability);
        answer.insert(answer.end(), capability.begin(), capability.end());
        // Each idle round waits at most 10 ms, so m_stop is checked at that rate. The 2000-round
        // cap ends Serve on its own after roughly 20 seconds without connections.
        for (int round = 0; round < 2000 && !m_stop; ++round) {
            pollfd ready{m_listener, POLLIN, 0};
            if (poll(&ready, 1, 10) != 1)
                continue;
            const int connection = accept(m_listener, nullptr, nullptr);
            if (connection < 0)
                continue;
            char request[20];
            pollfd readable{connection, POLLIN, 0};
            // An answer is sent only when exactly 20 request bytes arrive within 2 seconds;
            // MSG_WAITALL keeps recv waiting for all 20. MSG_NOSIGNAL turns a send to a client
            // that has already closed into an error instead of SIGPIPE.
            if (poll(&readable, 1, 2000) == 1 && recv(connection, request, sizeof(request), MSG_WAITALL) == 20)
                send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
            // Closed whether or not an answer went out, so each connection carries at most one
            // exchange.
            close(connection);
        }
    }

    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Over 8 rounds the test starts three TCP searches and reads counts while the replies come in. The
// next Initialize then has to stop those search threads. The final check shows that no unconnected
// TCP socket is left afterwards.
TEST(SearchClientThreads, InitializeStopsTcpSearchThreadsThatHandRepliesOver)
{
    TcpProjector projector;
    CVaskClient client;
    for (int round = 0; round < 8; ++round) {
        client.Initialize(0, nullptr);
        Prepare(client);
        // The port is left 0 here and given to SendVaskSearchTCP separately.
        CIPAddress target(gProjector.c_str(), 0);
        for (int thread = 0; thread < 3; ++thread)
            ASSERT_EQ(client.SendVaskSearchTCP(target, kPort), 0);
        // Read while the threads feed replies in.
        for (int look = 0; look < 20; ++look) {
            int complete = 0;
            // Only the complete count is asked for; the other three outputs are passed as null.
            client.GetClientCountEX(8, nullptr, nullptr, nullptr, &complete);
            client.GetNotConnectTCPSocketCount();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // This Initialize has no Prepare after it, so the check sees the state Initialize leaves
    // behind.
    client.Initialize(0, nullptr);
    EXPECT_EQ(client.GetNotConnectTCPSocketCount(), 0);
}

} // namespace
