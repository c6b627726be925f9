// Threads meeting on one session client: keep-alive sends, a server-side
// receive loop and a close from a third thread; and a notice handler that
// closes the socket from inside the receive operation.
#include <gtest/gtest.h>

#include <thread>

#include "Engine/common/CKeepAlive.h"
#include "SearchTestSupport.h"
#include "SessionTestSupport.h"
#include "ClientStatusPath.h"
#include "support/WaitUntil.h"

using namespace lumora::test;
using lumora::platform::ManualClock;
using namespace std::chrono_literals;

namespace {

const uint64_t kTickBase = CToolMac::GetTickCount();

// Keep-alive sends, a server loop that receives, and a close made from a third thread all act on
// one client; after the close, the socket must be -1 and the keep-alive thread must have stopped.
TEST(SessionTransportThreads, KeepAliveReceiveAndCloseOnOneClient)
{
    ManualClock clock; // keep-alives every 100 real microseconds or so
    ScopedEngineClock scoped{clock};
    ScopedSocketSeam seam;
    seam.script.nothingUnsent = true;
    // A 5 ms keep-alive on the peer keeps traffic arriving while the threads run.
    SessionPeer peer({{"PJ", RunAddress(2), R"("keepalive_ms": 5)"}});
    SessionOwners owners(RunAddress(1), RunAddress(2));
    auto client = MakeClient(owners);
    ASSERT_TRUE(ConnectToPeer(*client, owners, peer.Port("PJ")));
    PlaceConnectStatus(*client, VaskClientStatus::Connected);
    ASSERT_EQ(client->GetKeepAlive()->StartKeepAlive(client->GetPCIPAddress(), e_KeepAlive_TCP, client.get()), 0);

    std::atomic<bool> stop{false};
    std::atomic<int> delivered{0};
    // The loop ends after 20000 passes, when stop is set, when the socket is -1 or ended by the
    // peer, or when a receive returns a negative value.
    std::thread server([&] {
        // The server's loop: select on the control socket, then receive.
        for (int pass = 0; pass < 20000 && !stop.load(); ++pass) {
            const int fd = client->GetVaskSocket();
            if (fd == -1 || client->IsVaskSocketEndedByPeer())
                break;
            // The short 5 ms wait lets the loop check stop and the socket state again often.
            if (!WaitReadable(fd, 5ms))
                continue;
            const int result = client->ReceiveVaskData();
            if (result > 0)
                ++delivered;
            if (result < 0)
                break;
        }
    });
    // The test waits for five deliveries, so the close comes while data is still flowing.
    ASSERT_TRUE(WaitUntil([&] { return delivered.load() >= 5; }, kSearchWaitLimit));
    std::thread closer([&] { client->CloseVaskSocket(); });
    closer.join();
    stop = true;
    server.join();
    EXPECT_EQ(client->GetVaskSocket(), -1);
    // Closing the socket also ends the keep-alive thread.
    EXPECT_FALSE(client->GetKeepAlive()->IsRunThread());
    lumora::platform::InstallClockForTesting(nullptr);
}

// The notice handler runs on the server thread inside ReceiveVaskData, closes the socket, then
// sends on it; that receive must return -13 and the handler must run only once.
TEST(SessionTransportThreads, NoticeHandlerClosesFromInsideTheReceive)
{
    SessionPeer peer({{"PJ", RunAddress(2), ""}});
    SessionOwners owners(RunAddress(1), RunAddress(2));
    auto client = MakeClient(owners);
    ASSERT_TRUE(ConnectToPeer(*client, owners, peer.Port("PJ")));
    ASSERT_TRUE(peer.WaitFor("ACCEPT PJ"));
    std::atomic<int> closes{0};
    owners.projector.onNotice = [&](int) {
        client->CloseVaskSocket();
        auto message = PeerMessage(RunAddress(1), 6, 0);
        client->SendVaskData(message.data(), static_cast<int>(message.size()));
        ++closes;
    };
    std::thread server([&] {
        peer.Send("reset PJ");
        int result = 0;
        // Loops until a receive returns a nonzero value or the socket is closed, at most 100
        // times.
        for (int i = 0; i < 100 && result == 0; ++i) {
            const int fd = client->GetVaskSocket();
            if (fd == -1)
                break;
            WaitReadable(fd, 100ms);
            result = client->ReceiveVaskData();
        }
        EXPECT_EQ(result, -13);
    });
    server.join();
    EXPECT_EQ(closes.load(), 1);
    EXPECT_EQ(client->GetVaskSocket(), -1);
}

} // namespace
