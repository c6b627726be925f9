// The control channel against the projector peer on loopback: framing of
// received messages cut at chosen offsets, peer resets and closes, paced and
// plain sends, datagrams, the TCP connect thread and the keep-alive's
// supervision. Addresses come from this run's loopback block.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <optional>
#include <thread>

#include "Engine/common/CKeepAlive.h"
#include "PrivateNetwork.h"
#include "SearchTestSupport.h"
#include "SessionTestSupport.h"
#include "ClientStatusPath.h"
#include "support/WaitUntil.h"

using namespace lumora::test;
using lumora::platform::ManualClock;
using namespace std::chrono_literals;

namespace {

const uint64_t kTickBase = CToolMac::GetTickCount();

// Turns each byte into two lowercase hex digits, high nibble first, so {0x0a, 0xff} gives "0aff";
// the tests search the peer's MSG lines for this text to recognise a whole message.
std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// One projector of the peer and one connected client.
class ControlChannel : public ::testing::Test {
protected:
    // Builds a peer with the single projector "PJ" at RunAddress(2), passing `extra` into its
    // configuration for scenarios, then connects a fresh client and waits until the peer reports
    // the accept.
    void Start(const std::string& extra = "")
    {
        peer = std::make_unique<SessionPeer>(std::vector<SessionPeer::Projector>{{"PJ", RunAddress(2), extra}});
        client = MakeClient(owners);
        ASSERT_TRUE(ConnectToPeer(*client, owners, peer->Port("PJ")));
        ASSERT_TRUE(peer->WaitFor("ACCEPT PJ"));
    }
    void Command(const std::string& line, const std::string& answer)
    {
        // The peer answers every control line with a fixed text; waiting for it keeps the peer's
        // action ordered before the client's next call.
        peer->Send(line);
        ASSERT_TRUE(peer->WaitFor(answer)) << line;
    }
    // Sends the next staged piece and waits until it can be read.
    void Piece()
    {
        Command("piece PJ", "PIECE PJ");
        ASSERT_TRUE(WaitReadable(client->GetVaskSocket()));
    }
    // Calls the receive operation until it gives something other than 0, at
    // most `calls` times, waiting for readability in between.
    int ReceiveUntilResult(int calls = 50)
    {
        // A result of 0 means no complete message yet; anything else is either a whole message's
        // length or a negative error code, so the loop stops on it. The bound is about 50 × 200 ms
        // of waiting.
        int result = 0;
        for (int i = 0; i < calls && result == 0; ++i) {
            result = client->ReceiveVaskData();
            if (result == 0)
                WaitReadable(client->GetVaskSocket(), 200ms);
        }
        return result;
    }
    // The client's destruction runs on the real clock; a test's own clock
    // stays alive for any thread still holding it.
    void TearDown() override
    {
        // The monotonic clock is installed before the client goes, so whatever its destruction
        // waits for is measured in real time, not on a manual clock nobody advances.
        engineClock.Install<lumora::platform::MonotonicClock>();
        client.reset();
    }
    // The sockets the client makes while it is installed keep its script.
    ScopedSocketSeam& UseSeam() { return seam.emplace(); }

    // Declared first: both go after the client and every thread it ran.
    lumora::test::OwnedClock engineClock;
    // Empty unless UseSeam is called; declared before the client, so it is destroyed after it and
    // the client's sockets never outlive their script.
    std::optional<ScopedSocketSeam> seam;
    // Computer at RunAddress(1) and projector at RunAddress(2), matching the projector Start gives
    // the peer.
    SessionOwners owners{RunAddress(1), RunAddress(2)};
    std::unique_ptr<SessionPeer> peer;
    std::unique_ptr<TestSessionClient> client;
};

TEST_F(ControlChannel, FramingOfMessagesCutAtGivenOffsets)
{
    // `payload` is the byte count after the 20-byte header, `cuts` the offsets where the peer
    // splits the staged message ("-" for none) and `pieces` how many parts that makes.
    struct Row {
        const char* name;
        int payload;
        const char* cuts;
        int pieces;
    };
    // 8172 + 20 = 8192 is the largest whole message accepted. For "payload in three pieces" the 50
    // bytes go as 25, 10 and 15, split at offsets 25 and 35.
    const Row rows[] = {
        {"largest payload", 8172, "-", 1},     {"header as 7 + 13", 0, "7", 2},
        {"header as 7 + 6 + 7", 0, "7,13", 3}, {"payload in three pieces", 30, "25,35", 3},
        {"20 bytes as 12 + 8", 0, "12", 2},
    };
    Start();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Stages a message with id 5 and the row's payload; nothing is sent until a piece is asked
        // for.
        Command("stage PJ 5 " + std::to_string(row.payload) + " " + row.cuts, "OK stage");
        // Every piece but the last leaves the message incomplete: receive gives 0 and keeps the
        // bytes pending.
        for (int piece = 0; piece + 1 < row.pieces; ++piece) {
            Piece();
            EXPECT_EQ(client->ReceiveVaskData(), 0);
            EXPECT_GT(client->GetPendingReceiveLength(), 0);
        }
        Piece();
        // The last piece completes it; for "header as 7 + 6 + 7" the result is 20, a bare header.
        EXPECT_EQ(ReceiveUntilResult(), 20 + row.payload);
        ASSERT_FALSE(client->Messages().empty());
        EXPECT_EQ(client->Messages().back(), PeerMessage(RunAddress(2), 5, row.payload));
        EXPECT_EQ(client->GetPendingReceiveLength(), 0);
    }
    // Over all rows, incomplete pieces were never reported to the projector owner as a failure.
    EXPECT_EQ(owners.projector.Notices().size(), 0u);
}

TEST_F(ControlChannel, OversizedHeaderIsAReceiveError)
{
    Start();
    // A header announcing 8173 bytes, one more than the largest payload accepted above, is
    // refused.
    Command("header PJ 8173", "OK header");
    ASSERT_TRUE(WaitReadable(client->GetVaskSocket()));
    EXPECT_EQ(ReceiveUntilResult(), -13);
    const auto notices = owners.projector.Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].code, e_ConnectFailed);
    // The same -406 / 97 / 11 record that a peer reset produces below.
    EXPECT_EQ(notices[0].ConnectRecord().nRetCode, -406);
    EXPECT_EQ(notices[0].ConnectRecord().nRetCategory, 97);
    EXPECT_EQ(notices[0].ConnectRecord().nRetCause, 11);
}

TEST_F(ControlChannel, ConnectFlagClearReadsNothing)
{
    ScopedSocketSeam& seam = UseSeam();
    Start();
    // With the flag clear, receive returns 0 without even calling recv, which the unchanged
    // recvCalls count shows; setting it again reads the waiting 20-byte message.
    client->SetConnectFlag(false, false);
    Command("stage PJ 5 0 -", "OK stage");
    Piece();
    const int before = seam.script.recvCalls.load();
    EXPECT_EQ(client->ReceiveVaskData(), 0);
    EXPECT_EQ(seam.script.recvCalls.load(), before);
    client->SetConnectFlag(true, false);
    EXPECT_EQ(ReceiveUntilResult(), 20);
}

TEST_F(ControlChannel, WouldBlockAndTimeOutMidMessageKeepTheBytes)
{
    ScopedSocketSeam& seam = UseSeam();
    Start();
    // A 30-byte payload cut at offset 25, so the first piece is 25 of the 50 bytes.
    Command("stage PJ 5 30 25", "OK stage");
    Piece();
    EXPECT_EQ(client->ReceiveVaskData(), 0);
    EXPECT_EQ(client->GetPendingReceiveLength(), 25);
    // A would-block or timed-out recv in the middle of a message gives 0 and keeps the 25 bytes
    // already taken.
    for (int error : {EAGAIN, ETIMEDOUT}) {
        seam.script.FailRecv(error);
        EXPECT_EQ(client->ReceiveVaskData(), 0) << error;
        EXPECT_EQ(client->GetPendingReceiveLength(), 25) << error;
    }
    Piece();
    // The second piece's 25 bytes join the kept ones: 25 + 25 = 50 = 20 + 30.
    EXPECT_EQ(ReceiveUntilResult(), 50);
    EXPECT_EQ(client->Messages().back(), PeerMessage(RunAddress(2), 5, 30));
    EXPECT_EQ(owners.projector.Notices().size(), 0u);
    // A reset reported by the socket ends the session.
    seam.script.FailRecv(ECONNRESET);
    EXPECT_EQ(client->ReceiveVaskData(), -13);
    EXPECT_EQ(owners.projector.CountNotices(e_ConnectFailed), 1);
}

TEST_F(ControlChannel, PeerResetIsAReceiveError)
{
    Start();
    Command("reset PJ", "RESET PJ");
    ASSERT_TRUE(WaitReadable(client->GetVaskSocket()));
    EXPECT_EQ(ReceiveUntilResult(), -13);
    const auto notices = owners.projector.Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].code, e_ConnectFailed);
    // The notice is 1112 bytes long and carries projector ID 7 and the same -406 / 97 / 11 record
    // as an oversized header.
    EXPECT_EQ(notices[0].length, 1112);
    EXPECT_EQ(notices[0].ConnectRecord().nProjectorID, 7u);
    EXPECT_EQ(notices[0].ConnectRecord().nRetCode, -406);
    EXPECT_EQ(notices[0].ConnectRecord().nRetCategory, 97);
    EXPECT_EQ(notices[0].ConnectRecord().nRetCause, 11);
}

TEST(ControlChannelClose, PeerCloseAfterADisconnectOrder)
{
    struct Row {
        const char* name;
        VaskClientStatus status;
        bool partial;
        int notices;
    };
    // With disconnect-by-projector set, a peer close always ends in -14 and status Init. A close
    // notice follows only when the status was not already Init, including in the middle of a
    // partial message.
    const Row rows[] = {{"accepted session", VaskClientStatus::Connected, false, 1},
                        {"status already 0", VaskClientStatus::Init, false, 0},
                        {"inside a partial message", VaskClientStatus::Sending, true, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SessionPeer peer({{"PJ", RunAddress(2), ""}});
        SessionOwners owners(RunAddress(1), RunAddress(2));
        auto client = MakeClient(owners);
        ASSERT_TRUE(ConnectToPeer(*client, owners, peer.Port("PJ")));
        ASSERT_TRUE(peer.WaitFor("ACCEPT PJ"));
        client->SetDisconnectByProjector(true);
        PlaceConnectStatus(*client, row.status);
        if (row.partial) {
            peer.Send("stage PJ 5 30 25");
            ASSERT_TRUE(peer.WaitFor("OK stage"));
            peer.Send("piece PJ");
            ASSERT_TRUE(peer.WaitFor("PIECE PJ"));
            ASSERT_TRUE(WaitReadable(client->GetVaskSocket()));
            EXPECT_EQ(client->ReceiveVaskData(), 0);
        }
        peer.Send("close PJ");
        ASSERT_TRUE(peer.WaitFor("CLOSE PJ"));
        int result = 0;
        // Up to 50 rounds of waiting for readability and receiving, until the close turns into a
        // nonzero result.
        for (int i = 0; i < 50 && result == 0; ++i) {
            ASSERT_TRUE(WaitReadable(client->GetVaskSocket()));
            result = client->ReceiveVaskData();
        }
        EXPECT_EQ(result, -14);
        EXPECT_EQ(client->GetConnectStatus(), VaskClientStatus::Init);
        EXPECT_EQ(owners.projector.CountNotices(e_ConnectClose), row.notices);
        EXPECT_EQ(owners.projector.Notices().size(), static_cast<size_t>(row.notices));
        for (const auto& notice : owners.projector.Notices()) {
            EXPECT_EQ(notice.length, 1112);
            // Close notices are 1112 bytes long with return code 0, unlike the -406 of a failure.
            EXPECT_EQ(notice.ConnectRecord().nRetCode, 0);
        }
    }
}

TEST_F(ControlChannel, PeerCloseOtherwiseIsLeftToTheKeepAlive)
{
    ScopedSocketSeam& seam = UseSeam();
    Start();
    // No disconnect order and no disconnect flag here, so the peer's close is not taken as the end
    // of the session.
    PlaceConnectStatus(*client, VaskClientStatus::Sending);
    Command("close PJ", "CLOSE PJ");
    ASSERT_TRUE(WaitReadable(client->GetVaskSocket()));
    const int before = seam.script.recvCalls.load();
    EXPECT_EQ(client->ReceiveVaskData(), 0);
    // Exactly one recv sees the end of stream; it marks the socket as ended by the peer but leaves
    // it open.
    EXPECT_EQ(seam.script.recvCalls.load(), before + 1);
    EXPECT_TRUE(client->IsVaskSocketEndedByPeer());
    EXPECT_NE(client->GetVaskSocket(), -1);
    // Once marked, receives return 0 without calling recv again. No notice is sent and the status
    // stays Sending until the keep-alive acts.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(client->ReceiveVaskData(), 0);
    EXPECT_EQ(seam.script.recvCalls.load(), before + 1);
    EXPECT_EQ(owners.projector.Notices().size(), 0u);
    EXPECT_EQ(client->GetConnectStatus(), VaskClientStatus::Sending);
    // Closing clears the mark.
    client->CloseVaskSocket();
    EXPECT_FALSE(client->IsVaskSocketEndedByPeer());
    // With no socket, receive gives -14, as in SendsWithoutASocket.
    EXPECT_EQ(client->ReceiveVaskData(), -14);
}

TEST_F(ControlChannel, PeerCloseDuringADisconnect)
{
    Start();
    // With the disconnect flag set, the peer's close ends in -14 but, unlike the accepted-session
    // row above, no close notice is sent.
    client->SetDisconnectFlag(1);
    Command("close PJ", "CLOSE PJ");
    ASSERT_TRUE(WaitReadable(client->GetVaskSocket()));
    EXPECT_EQ(ReceiveUntilResult(), -14);
    EXPECT_EQ(owners.projector.Notices().size(), 0u);
}

TEST(ControlChannelTwoClients, StalledPayloadHoldsUpNobody)
{
    SessionPeer peer({{"PJ", RunAddress(2), ""}, {"PJ2", RunAddress(3), ""}});
    SessionOwners ownersA(RunAddress(1), RunAddress(2));
    SessionOwners ownersB(RunAddress(1), RunAddress(3));
    auto a = MakeClient(ownersA);
    auto b = MakeClient(ownersB);
    ASSERT_TRUE(ConnectToPeer(*a, ownersA, peer.Port("PJ")));
    ASSERT_TRUE(ConnectToPeer(*b, ownersB, peer.Port("PJ2")));
    // The trailing space keeps "ACCEPT PJ2" from matching this line.
    ASSERT_TRUE(peer.WaitFor("ACCEPT PJ "));
    ASSERT_TRUE(peer.WaitFor("ACCEPT PJ2"));

    // A header announcing 100 bytes that never come.
    peer.Send("stage PJ 5 100 20");
    ASSERT_TRUE(peer.WaitFor("OK stage"));
    peer.Send("piece PJ");
    ASSERT_TRUE(peer.WaitFor("PIECE PJ"));
    ASSERT_TRUE(WaitReadable(a->GetVaskSocket()));
    const auto start = std::chrono::steady_clock::now();
    // The missing 100 bytes make a's receives return 0 at once instead of blocking.
    EXPECT_EQ(a->ReceiveVaskData(), 0);
    EXPECT_EQ(a->ReceiveVaskData(), 0);
    auto message = PeerMessage(RunAddress(1), 6, 8);
    // b's send finishes while a is mid-message, and the whole check takes under 2 s; the peer then
    // logs id 6 and 28 = 20 + 8 bytes.
    EXPECT_EQ(b->SendVaskData(message.data(), static_cast<int>(message.size())), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_TRUE(peer.WaitFor("MSG PJ2 6 28"));
    // a still holds exactly the 20 header bytes.
    EXPECT_EQ(a->GetPendingReceiveLength(), 20);
}

// ---------------------------------------------------------------- sends

TEST_F(ControlChannel, PacedSendGivesUpWhenThePeerNeverReads)
{
    // The 20 ms pacing steps move the engine time at once.
    engineClock.Install<ManualClock>();
    // The peer never reads, so the 8020-byte messages fill the socket buffers until the client
    // reports bytes it could not send; the loop stops there or after 500 sends.
    Start(R"("scenario": {"never_read": true})");
    std::vector<uint8_t> message = PeerMessage(RunAddress(1), 6, 8000);
    for (int i = 0; i < 500 && client->GetNotSentBytes() == 0; ++i)
        ASSERT_EQ(client->SendVaskData(message.data(), static_cast<int>(message.size())), 0) << i;
    ASSERT_GT(client->GetNotSentBytes(), 0);
    const uint64_t before = CToolMac::GetTickCount();
    // The further send gives up with -2 after at least 400 pacing steps of 20 ticks, 8000 in all,
    // which the manual clock passes without real waiting.
    EXPECT_EQ(client->SendVaskData(message.data(), static_cast<int>(message.size())), -2);
    EXPECT_GE(CToolMac::GetTickCount() - before, 400u * 20u);
}

TEST_F(ControlChannel, ShortenedSendsAreCompletedInOrder)
{
    ScopedSocketSeam& seam = UseSeam();
    // Each send call on the client's sockets takes at most 7 bytes.
    seam.script.maxSend = 7;
    Start();
    PlaceConnectStatus(*client, VaskClientStatus::Connected);
    // Odd ids (101, 103) go through SendVaskData and even ids (100, 102, 104) through SendTCP,
    // interleaved on the one socket.
    for (uint32_t id = 100; id < 105; ++id) {
        auto message = PeerMessage(RunAddress(1), id, 40);
        if (id % 2)
            ASSERT_EQ(client->SendVaskData(message.data(), static_cast<int>(message.size())), 0);
        else
            ASSERT_TRUE(client->SendTCP(message.data(), static_cast<int>(message.size())));
    }
    // The peer must log the five 60-byte messages whole and in id order, so each shortened send
    // was finished before the next message began.
    for (uint32_t id = 100; id < 105; ++id) {
        auto line = peer->WaitFor("MSG PJ ");
        ASSERT_TRUE(line);
        EXPECT_NE(line->find(Hex(PeerMessage(RunAddress(1), id, 40))), std::string::npos) << *line;
    }
    // A 60-byte message needs 9 calls of at most 7 bytes (8 × 7 = 56, then 4), so five need at
    // least 45.
    EXPECT_GE(seam.script.sendCalls.load(), 5 * 9);
}

TEST_F(ControlChannel, SendsWithoutASocket)
{
    // Never connected, so there is no socket.
    client = MakeClient(owners);
    unsigned char data[20] = {};
    // Without a socket: the paced send gives -11, SendTCP false and receive -14.
    EXPECT_EQ(client->SendVaskData(data, 20), -11);
    EXPECT_FALSE(client->SendTCP(data, 20));
    EXPECT_EQ(client->ReceiveVaskData(), -14);
}

TEST_F(ControlChannel, DatagramsToTheProjectorPort)
{
    // The peer runs but the client never connects over TCP; only datagrams are used.
    peer = std::make_unique<SessionPeer>(std::vector<SessionPeer::Projector>{{"PJ", RunAddress(2), ""}});
    client = MakeClient(owners);
    auto message = PeerMessage(RunAddress(1), 257, 30);
    // A copy of the 50-byte request (id 257, 30-byte payload) is handed to the client as its kept
    // connect command.
    auto* saved = new unsigned char[message.size()];
    std::copy(message.begin(), message.end(), saved);
    client->SaveVaskConnectCommandData(saved, static_cast<int>(message.size()));
    PlaceConnectStatus(*client, VaskClientStatus::ReqConnect);
    // The network layer's form sends the kept request as a datagram.
    EXPECT_EQ(client->CVaskProjectionClientNetwork::SendVaskConnectCommand(), 0);
    EXPECT_EQ(client->GetConnectStatus(), VaskClientStatus::Connecting);
    auto line = peer->WaitFor("UDP PJ ");
    ASSERT_TRUE(line);
    // The peer logs the datagram's id and total length: 257 and 20 + 30.
    EXPECT_NE(line->find(" 257 50"), std::string::npos) << *line;
    auto keepAlive = PeerMessage(RunAddress(1), 10, 0);
    // A 20-byte datagram with id 10 and no payload, logged as " 10 20".
    EXPECT_EQ(client->SendUDPVaskData(keepAlive.data(), 20), 0);
    line = peer->WaitFor("UDP PJ ");
    ASSERT_TRUE(line);
    EXPECT_NE(line->find(" 10 20"), std::string::npos) << *line;
}

TEST(ControlChannelNetwork, DatagramToAnUnreachableHostCountsAsSent)
{
    const auto result = RunInPrivateNetwork("ip route add unreachable 10.99.0.0/16", [] {
        SessionOwners owners("127.0.0.1", "10.99.1.2");
        auto client = MakeClient(owners);
        unsigned char data[20] = {'T', 'Q', 'L', 'S'};
        CIPAddress computer("127.0.0.1", 0);
        CIPAddress unreachable("10.99.1.2", 0);
        return client->SendUDP(computer, unreachable, 3620, data, 20) && unreachable.GetPort() == 0 &&
               client->SendUDPVaskData(data, 20) == 0;
    });
    // Skipped where no private namespace can be made.
    if (result == NamespaceResult::Unavailable)
        GTEST_SKIP() << "no private network namespace here";
    EXPECT_EQ(result, NamespaceResult::Passed);
}

// ---------------------------------------------------------------- connect thread

TEST_F(ControlChannel, ConnectsToThePeer)
{
    Start();
    // After Start the connect thread reports 0 and the session is at ReqConnect2, and a 24-byte
    // message (id 6, 4-byte payload) reaches the peer.
    EXPECT_EQ(client->ConnectThreadStatus(), 0);
    EXPECT_EQ(client->GetConnectStatus(), VaskClientStatus::ReqConnect2);
    auto message = PeerMessage(RunAddress(1), 6, 4);
    EXPECT_EQ(client->SendVaskData(message.data(), static_cast<int>(message.size())), 0);
    EXPECT_TRUE(peer->WaitFor("MSG PJ 6 24"));
}

TEST(ConnectThreadLoopback, ListenerlessAddressCountsAsConnectedUntilTheFirstSend)
{
    // Declared first: goes after the client and its threads.
    lumora::test::OwnedClock engineClock;
    // The failing send's pacing steps move the engine time at once.
    engineClock.Install<ManualClock>();
    // Nothing listens for RunAddress(9), yet ConnectToPeer with port 9 still succeeds.
    SessionOwners owners(RunAddress(1), RunAddress(9));
    auto client = MakeClient(owners);
    ASSERT_TRUE(ConnectToPeer(*client, owners, 9));
    unsigned char data[20] = {'T', 'Q', 'L', 'S'};
    // The failure only shows at the first send, which returns nonzero.
    EXPECT_NE(client->SendVaskData(data, 20), 0);
    // The client's destruction runs on the real clock.
    engineClock.Install<lumora::platform::MonotonicClock>();
}

TEST(ConnectThreadNetwork, BlackHoledAddressTimesOutAndASecondStartJoins)
{
    // The computer is 192.0.2.1 on a tunnel interface that no program reads:
    // what is sent to 192.0.2.50 through it is dropped without an answer.
    const auto result = RunInPrivateNetwork(
        "ip tuntap add pc0 mode tun && ip addr add 192.0.2.1/24 dev pc0 && ip link set pc0 up", [] {
            // The projector address is on the tun link, so connection attempts to it get no answer
            // and can only time out.
            SessionOwners owners("192.0.2.1", "192.0.2.50");
            auto client = MakeClient(owners);
            auto& record = owners.projector.record;
            PlaceConnectStatus(*client, VaskClientStatus::ReqConnect);
            // ConnectTCP returns 0 at once while the thread runs, which its status 1 shows; the
            // status becomes -11 once the attempt times out, within 30 s.
            if (client->ConnectTCP(record.m_cLocalIPAddr, record.m_cProjectorIPAddr, 3620) != 0 ||
                client->ConnectThreadStatus() != 1)
                return false;
            if (!WaitUntil([&] { return client->ConnectThreadStatus() != 1; }, 30s) ||
                client->ConnectThreadStatus() != -11)
                return false;
            // A start while the previous connect runs waits for it and joins it.
            client->CloseVaskSocket();
            // Second start after the timeout; the third start below comes while this one is still
            // running.
            if (client->ConnectTCP(record.m_cLocalIPAddr, record.m_cProjectorIPAddr, 3620) != 0)
                return false;
            client->CloseVaskSocket();
            if (client->ConnectTCP(record.m_cLocalIPAddr, record.m_cProjectorIPAddr, 3620) != 0 ||
                client->ConnectThreadStatus() != 1)
                return false;
            // The joined start runs on its own thread (status 1) and times out to -11 like the
            // first.
            return WaitUntil([&] { return client->ConnectThreadStatus() == -11; }, 30s);
        });
    if (result == NamespaceResult::Unavailable)
        GTEST_SKIP() << "no private network namespace here";
    EXPECT_EQ(result, NamespaceResult::Passed);
}

// ---------------------------------------------------------------- disconnect reply

// The projector's end of the control connection, in the far namespace: it
// listens on its command port and later reads what came, answering nothing.
int ListenAsProjector(FarNamespace& far, const char* address)
{
    // The socket is made inside the far namespace, so it listens on that side of the link; a bind
    // or listen failure closes it and returns -1. The backlog of 1 is enough for the single
    // client.
    int listener = -1;
    far.Inside([&] {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(CVaskProjectionClientNetwork::kProjectorCommandPort);
        inet_pton(AF_INET, address, &at.sin_addr);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener, 1) != 0) {
            ::close(listener);
            listener = -1;
        }
    });
    return listener;
}

// Whether `length` bytes arrive on `fd` within the limit.
bool Arrives(int fd, size_t length)
{
    // Polls with non-blocking reads for up to 10 s, adding up what arrives; would-block, errors
    // and end of stream add nothing. The 20-byte request counts as arrived even when it comes in
    // several reads.
    size_t taken = 0;
    return WaitUntil(
        [&] {
            char buffer[256];
            const ssize_t count = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            taken += count > 0 ? static_cast<size_t>(count) : 0;
            return taken >= length;
        },
        10s);
}

// The computer (192.0.2.1) leaves a session with a projector (192.0.2.20)
// at the far end of a link, which takes what it is sent and answers
// nothing. Over a working link the leave request is taken and the reply
// gets its time, however long the projector stays quiet; a request queued
// after the computer's link went down can never leave, and no reply to it
// can come: the wait ends at the next check, with the reply that was due,
// and without a moment of engine time passing.
TEST(DisconnectReply, WaitsForAProjectorThatTookTheRequestNotForOneTheLinkCannotReach)
{
    // Each case builds its own namespace, link and client.
    for (const bool linkDown : {false, true}) {
        SCOPED_TRACE(linkDown ? "link down" : "link up");
        LUMORA_EXPECT_IN_PRIVATE_NETWORK("", [linkDown]() -> std::string {
            FarNamespace far("192.0.2.1", "192.0.2.20");
            if (!far.Failure().empty())
                return far.Failure();
            const int listener = ListenAsProjector(far, "192.0.2.20");
            if (listener == -1)
                return "the projector's listener: " + far.Failure();
            ManualClock clock; // engine time moves only where the test says
            ScopedEngineClock scoped{clock};
            clock.Advance(1000 * 1000); // past the engine's first tick, whose stamps read 1
            SessionOwners owners("192.0.2.1", "192.0.2.20");
            auto client = MakeClient(owners);
            // The projector's end is accepted only after a successful connect; the listener is
            // then closed, since one connection is all the test uses.
            const bool connected = ConnectToPeer(*client, owners, CVaskProjectionClientNetwork::kProjectorCommandPort);
            const int projectorEnd = connected ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
            ::close(listener);
            if (projectorEnd == -1)
                return "the connection to the projector";
            // The link goes down after the session is made, so only the coming request is
            // affected.
            if (linkDown && !far.SetNearLink(false))
                return far.Failure();
            // The drop request (260), as a user's disconnect sends it: taken
            // into the send queue whether or not the link can carry it.
            const bool queued = client->DisconnectProjector(false, false) == 0;
            // Close notices counted before the check, so only the one the check produces is
            // compared.
            const int before = owners.projector.CountNotices(e_ConnectClose);
            std::string failed;
            if (linkDown) {
                // With the link down, the first check ends the wait and reports the close; the
                // second returns false, so the close is reported only once.
                const bool ended = client->CheckDisconnectTimeout();
                const bool once = !client->CheckDisconnectTimeout();
                failed = FailedConditions({{"the request queued", queued},
                                           {"the wait ended at once", ended},
                                           {"only once", once},
                                           {"the session reported closed",
                                            owners.projector.CountNotices(e_ConnectClose) == before + 1}});
            } else {
                // With the link up the 20-byte request must reach the projector's end before any
                // timing is checked.
                const bool arrived = Arrives(projectorEnd, 20);
                // The condition itself: the projector quiet past the time
                // after which one that acknowledges nothing counts as gone.
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(CVaskProjectionClientNetwork::kSilentProjectorMs + 300));
                // Real time has passed the silent-projector limit but engine time has not moved,
                // so the check keeps waiting.
                const bool waits = !client->CheckDisconnectTimeout();
                // Exactly kDisconnectTimeoutMs of engine time after the request is still within
                // the wait; one more second, below, makes it overdue.
                clock.Advance(CVaskProjectionClientNetwork::kDisconnectTimeoutMs * 1000);
                const bool stillWithinItsTime = !client->CheckDisconnectTimeout();
                clock.Advance(1000 * 1000);
                const bool overdue = client->CheckDisconnectTimeout();
                failed = FailedConditions({{"the request queued", queued},
                                           {"the request reached the projector", arrived},
                                           {"the reply waited for", waits},
                                           {"for its whole time", stillWithinItsTime},
                                           {"then overdue", overdue}});
            }
            ::close(projectorEnd);
            return failed;
        });
    }
}

// ---------------------------------------------------------------- keep-alive

TEST_F(ControlChannel, KeepAliveSupervisionWithASilentPeer)
{
    ScopedSocketSeam& seam = UseSeam();
    // Tells the socket script that no bytes are left unsent; the peer's "silent" scenario sends
    // nothing back.
    seam.script.nothingUnsent = true;
    Start(R"("scenario": {"silent": true})");
    PlaceConnectStatus(*client, VaskClientStatus::Connected);
    // Installed after Start, so only the keep-alive's timing runs on the manual clock.
    engineClock.Install<ManualClock>();
    const uint64_t start = CToolMac::GetTickCount();
    ASSERT_EQ(client->StartKeepAlive(), 0); // mode 2
    // The keep-alive thread advances through its waits on its own; up to 60 s of real time is
    // allowed for the one failure notice.
    ASSERT_TRUE(WaitUntil([&] { return owners.projector.CountNotices(e_ConnectFailed) == 1; }, 60s));
    const auto sends = seam.script.SendTicks();
    ASSERT_FALSE(sends.empty());
    // The first keep-alive goes 15000 to 15300 ticks after the start, and the failure 45000 to
    // 45300 ticks after that send.
    EXPECT_GE(sends.front() - start, 15000u);
    EXPECT_LE(sends.front() - start, 15300u);
    const auto notice = owners.projector.Notices().front();
    EXPECT_GE(notice.tick - sends.front(), 45000u);
    EXPECT_LE(notice.tick - sends.front(), 45300u);
    EXPECT_EQ(notice.ConnectRecord().nRetCode, -406);
    EXPECT_EQ(notice.ConnectRecord().nRetCategory, 97);
    // Cause 13 tells this silent-peer failure apart from the 11 of resets and oversized headers.
    EXPECT_EQ(notice.ConnectRecord().nRetCause, 13);
    // The keep-alive itself is a 20-byte message with id 10 and no payload.
    EXPECT_TRUE(peer->WaitFor("MSG PJ 10 20"));
}

} // namespace
