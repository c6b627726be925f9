// The pen receive client against the projector peer's pen source on
// loopback: the peer builds and encrypts packets with its own code.
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include <unistd.h>

#include "Engine/common/CLogManager.h"
#include "PenTestSupport.h"
#include "RecordingLog.h"
#include "SessionCryptoTestSupport.h"
#include "support/PeerProcess.h"
#include "support/WaitUntil.h"

using namespace pen_test;

namespace {

// This run's loopback block, 127.a.b.0/24, from the process id.
std::string RunAddress(int host)
{
    // The second octet is 16 + pid % 224, which lies in 16..239, and the third is (pid / 224) %
    // 256. For example, pid 1000 gives 127.120.4.host. Host 40 is the computer and 41 the
    // projector.
    const int pid = static_cast<int>(getpid());
    return "127." + std::to_string(16 + pid % 224) + "." + std::to_string((pid / 224) % 256) + "." +
           std::to_string(host);
}

// The key, the two 64-bit values and the data key go both into the peer's configuration and into
// the client's Init, so both sides use the same material.
const char kKeyHex[] = "0102030405060708";
const char kDekHex[] = "00112233445566778899aabbccddeeff";
constexpr unsigned long long kRC = 0x1122334455667788ULL;
constexpr unsigned long long kRS = 0x0A0B0C0D0E0F1011ULL;

class PenPeer {
public:
    // The peer gets its role, address, encryption type and key material as one JSON argument, with
    // a limit of 120 seconds.
    explicit PenPeer(int encryption)
        : m_peer("projector_peer.py",
                 {"{\"pen\": true, \"address\": \"" + RunAddress(41) + "\", \"port\": 0, \"encryption\": " +
                  std::to_string(encryption) + ", \"key\": \"" + kKeyHex + "\", \"rc\": " + std::to_string(kRC) +
                  ", \"rs\": " + std::to_string(kRS) + ", \"dek\": \"" + kDekHex + "\", \"max_seconds\": 120}"})
    {
        // The ready line ends with ":port", and the port is read from after its last colon.
        const std::string ready = m_peer.waitReady();
        port = std::stoi(ready.substr(ready.rfind(':') + 1));
    }
    // Sending quit on destruction ends the peer process at the end of each scope.
    ~PenPeer() { m_peer.writeLine("quit"); }

    // Sends one command line and returns the reply, or "none" if no line arrives within 20
    // seconds.
    std::string Ask(const std::string& line)
    {
        m_peer.writeLine(line);
        const auto answer = m_peer.readLine(std::chrono::seconds(20));
        return answer ? *answer : std::string("none");
    }

    int port = 0;

private:
    lumora::test::PeerProcess m_peer;
};

class PenPeerTest : public ::testing::Test {
protected:
    PenPeerTest() { m_provider.failKeyGeneration = true; } // decryption needs no key pair

    // The application type and maxima are set before Init. The client id is 5, so pen keys read (5
    // << 16) plus the pen id. The peer is told to accept only after Start.
    void Connect(PenPeer& peer, int encryption, bool sendIdentifier = false, int applicationType = 3)
    {
        CIPAddress computer(RunAddress(40).c_str(), 0);
        CIPAddress projector(RunAddress(41).c_str(), 0);
        unsigned char key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        const auto dek = lumora::test::FromHex(kDekHex);
        m_client.SetApplicationType(applicationType);
        m_client.SetFCNProjectorMaxPos(1280, 800);
        ASSERT_EQ(m_client.Init(5, computer, projector, peer.port, encryption, key, &m_translater, sendIdentifier,
                                0xA1B2C3D4, false, 0, 0, 0, 0, kRC, kRS, const_cast<unsigned char*>(dek.data())),
                  0);
        ASSERT_EQ(m_client.Start(), 0);
        ASSERT_EQ(peer.Ask("accept"), "ACCEPTED");
    }
    // Waits for the translater's end event and returns the first end code, or 1 when none was
    // recorded.
    int End()
    {
        EXPECT_TRUE(m_translater.WaitEnd());
        const auto ends = m_translater.Ends();
        return ends.empty() ? 1 : ends.front().second;
    }

    // m_scoped follows m_provider, so it installs a provider that already exists. m_client,
    // declared last, is destroyed first, before the translater and the provider.
    session_test::TestCryptoProvider m_provider;
    session_test::ScopedProvider m_scoped{&m_provider};
    lumora::test::RecordingLog m_log{&g_pPrjControllerLog};
    RecordingTranslater m_translater;
    CFCNClient m_client;
};

// The peer answers each send with the byte count it wrote, which must match the client's size
// table for each type. The client id equals the type, so the first key is (type << 16) + 1.
TEST_F(PenPeerTest, SizeTableForEveryEncryptionType)
{
    struct Case {
        int type, pen, touch, first;
    } cases[] = {{0, 44, 62, 24}, {1, 68, 84, 52}, {3, 52, 68, 36}};
    for (const Case& c : cases) {
        RecordingTranslater translater;
        PenPeer peer(c.type);
        CFCNClient client;
        CIPAddress computer(RunAddress(40).c_str(), 0);
        CIPAddress projector(RunAddress(41).c_str(), 0);
        unsigned char key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        auto dek = lumora::test::FromHex(kDekHex);
        client.SetFCNProjectorMaxPos(1280, 800);
        ASSERT_EQ(client.Init(c.type, computer, projector, peer.port, c.type, key, &translater, false, 0, false, 0,
                              0, 0, 0, kRC, kRS, dek.data()),
                  0);
        ASSERT_EQ(client.Start(), 0);
        ASSERT_EQ(peer.Ask("accept"), "ACCEPTED");
        // Of these five sends, only the two kind-206 pens are delivered. The touch and the 205 are
        // consumed, and kind 209 sent as a first part alone ends the run with 0.
        EXPECT_EQ(peer.Ask("pen 206 1 1 640 400"), "SENT " + std::to_string(c.pen)) << c.type;
        EXPECT_EQ(peer.Ask("touch"), "SENT " + std::to_string(c.touch)) << c.type;
        EXPECT_EQ(peer.Ask("pen 205 1 1 10 10"), "SENT " + std::to_string(c.pen)) << c.type;
        EXPECT_EQ(peer.Ask("pen 206 2 0 1280 800 30"), "SENT " + std::to_string(c.pen)) << c.type;
        EXPECT_EQ(peer.Ask("first 209"), "SENT " + std::to_string(c.first)) << c.type;
        ASSERT_TRUE(translater.WaitEnd()) << c.type;
        EXPECT_EQ(translater.Ends().front(), std::make_pair(c.type, 0)) << c.type;
        const auto events = translater.Events();
        ASSERT_EQ(events.size(), 2u) << c.type;
        EXPECT_EQ(events[0].llPenKey, (int64_t(c.type) << 16) + 1);
        // The 1280 by 800 maxima give scales of 51 and 81, so X 1280 in the second pen gives
        // 65280.
        EXPECT_EQ(events[0].x, 640 * 51);
        EXPECT_EQ(events[0].y, 400 * 81);
        EXPECT_EQ(events[0].ullButtons, 1u);
        EXPECT_EQ(events[0].ullCarried, 0xC0FFEEu);
        EXPECT_EQ(events[1].x, 65280);
        EXPECT_EQ(events[1].ullButtons, 0u);
        client.Stop();
    }
}

TEST_F(PenPeerTest, CutPacketsAreDeliveredOnce)
{
    // Type 3 pen packets are 52 bytes. The split lists include 36, the type-3 first-part boundary,
    // and 40, inside the pen block.
    PenPeer peer(3);
    Connect(peer, 3);
    EXPECT_EQ(peer.Ask("pen 206 1 1 100 100 30"), "SENT 52");
    EXPECT_EQ(peer.Ask("pen 206 1 1 200 200 5,13,22,40"), "SENT 52");
    EXPECT_EQ(peer.Ask("pen 206 1 1 300 300 36"), "SENT 52");
    // All three split packets must arrive before the shutdown is sent.
    ASSERT_TRUE(m_translater.WaitEvents(3));
    EXPECT_EQ(peer.Ask("first 209"), "SENT 36");
    EXPECT_EQ(End(), 0);
    const auto events = m_translater.Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].x, 200 * 51);
    EXPECT_EQ(events[2].x, 300 * 51);
}

TEST_F(PenPeerTest, ShutdownEndsWithZeroAndNoFurtherReads)
{
    PenPeer peer(1);
    Connect(peer, 1);
    // The pen sent after the shutdown must not be delivered, and the peer must report the
    // connection closed.
    peer.Ask("pen 206 1 1 100 100");
    peer.Ask("first 209");
    EXPECT_EQ(End(), 0);
    peer.Ask("pen 206 1 1 200 200");
    EXPECT_EQ(peer.Ask("closed"), "CLOSED");
    EXPECT_EQ(m_translater.Events().size(), 1u);
    EXPECT_TRUE(m_log.Contains("ID(5) Shutdown"));
}

TEST_F(PenPeerTest, HeaderSizeFieldTable)
{
    // Over the socket, the 1024 row ends with 0 because the later 209 is read. The 1025 row ends
    // at that header with -406 before anything is delivered.
    struct Case {
        int size, code;
        size_t delivered;
    } cases[] = {{1024, 0, 1}, {1025, -406, 0}};
    for (const Case& c : cases) {
        RecordingTranslater translater;
        PenPeer peer(0);
        CFCNClient client;
        CIPAddress computer(RunAddress(40).c_str(), 0);
        CIPAddress projector(RunAddress(41).c_str(), 0);
        client.SetFCNProjectorMaxPos(1280, 800);
        client.Init(0, computer, projector, peer.port, 0, nullptr, &translater, false, 0, false, 0, 0, 0, 0, 0, 0,
                    nullptr);
        client.Start();
        ASSERT_EQ(peer.Ask("accept"), "ACCEPTED");
        // The number after "-" goes into the header's size field.
        peer.Ask("pen 206 1 1 100 100 - " + std::to_string(c.size));
        peer.Ask("first 209");
        ASSERT_TRUE(translater.WaitEnd());
        EXPECT_EQ(translater.Ends().front().second, c.code) << c.size;
        EXPECT_EQ(translater.Events().size(), c.delivered) << c.size;
        client.Stop();
    }
}

TEST_F(PenPeerTest, UnknownKindDeliversNothingAndTheNextPenIsRead)
{
    PenPeer peer(3);
    Connect(peer, 3);
    // For type 3, a first part alone with unknown kind 127 is 36 bytes. The client logs it and
    // reads the next packet.
    EXPECT_EQ(peer.Ask("first 127"), "SENT 36");
    peer.Ask("pen 206 4 1 100 100");
    ASSERT_TRUE(m_translater.WaitEvents(1));
    EXPECT_EQ(m_translater.Events()[0].llPenKey, (5 << 16) + 4);
    EXPECT_TRUE(m_log.Contains("ID(5) Unknown"));
    // An unknown kind followed by bytes that are not a header.
    peer.Ask("first 127");
    peer.Ask("raw " + std::string(80, '5'));
    // Eighty '5' characters cannot form a header, so the run ends with -406 and the pen count
    // stays at one.
    EXPECT_EQ(End(), -406);
    EXPECT_EQ(m_translater.Events().size(), 1u);
}

TEST_F(PenPeerTest, RunStatusFalseDeliversNothing)
{
    PenPeer peer(1);
    // Run status is set before Connect starts the thread. No packet is delivered, but the 209
    // still ends the run with 0.
    m_client.SetFCNRunStatus(false);
    Connect(peer, 1);
    peer.Ask("pen 206 1 1 100 100");
    peer.Ask("pen 206 1 0 100 100");
    peer.Ask("first 209");
    EXPECT_EQ(End(), 0);
    EXPECT_TRUE(m_translater.Events().empty());
}

TEST_F(PenPeerTest, ResetEndsWithMinus406)
{
    PenPeer peer(0);
    Connect(peer, 0);
    peer.Ask("pen 206 1 1 100 100");
    ASSERT_TRUE(m_translater.WaitEvents(1));
    // A reset from the peer ends the run with -406.
    EXPECT_EQ(peer.Ask("reset"), "RESET");
    EXPECT_EQ(End(), -406);
}

TEST_F(PenPeerTest, NothingListeningEndsWithMinus401)
{
    // Bind a port, then close it: nothing listens there.
    int port = 0;
    {
        PenPeer peer(0);
        port = peer.port;
    }
    CIPAddress computer(RunAddress(40).c_str(), 0);
    CIPAddress projector(RunAddress(41).c_str(), 0);
    m_client.SetFCNProjectorMaxPos(1280, 800);
    ASSERT_EQ(m_client.Init(5, computer, projector, port, 0, nullptr, &m_translater, false, 0, false, 0, 0, 0, 0, 0,
                            0, nullptr),
              0);
    ASSERT_EQ(m_client.Start(), 0);
    // -401 is the end code when the connection cannot be made.
    EXPECT_EQ(End(), -401);
    // The end event comes from the thread itself, just before the thread
    // ends: wait for it to finish.
    EXPECT_TRUE(lumora::test::WaitUntil([&] { return !m_client.StillRunning(); }, std::chrono::seconds(30)));
}

// Byte 9 of the identifier body is 00 for application type 3 and ff for type 5.
TEST_F(PenPeerTest, IdentifierBytesTable)
{
    struct Case {
        int applicationType;
        const char* byte9;
    } cases[] = {{3, "00"}, {5, "ff"}};
    for (const Case& c : cases) {
        RecordingTranslater translater;
        PenPeer peer(0);
        CFCNClient client;
        CIPAddress computer(RunAddress(40).c_str(), 0);
        CIPAddress projector(RunAddress(41).c_str(), 0);
        client.SetApplicationType(c.applicationType);
        client.SetFCNProjectorMaxPos(1280, 800);
        client.Init(0, computer, projector, peer.port, 0, nullptr, &translater, true, 0xA1B2C3D4, false, 0, 0, 0, 0,
                    0, 0, nullptr);
        client.Start();
        ASSERT_EQ(peer.Ask("accept"), "ACCEPTED");
        // Header: magic, version, the computer address, zero, size 16; body:
        // 208, identifier big-endian, 2, the application byte.
        unsigned char address[4];
        // GetAddrNB gives the computer address in network byte order, the four bytes the header
        // carries after the version.
        computer.GetAddrNB(address, 4);
        const std::string expected = "IDENT 545a4d4230363030" + session_test::Hex(address, 4) + "00000000" +
                                     "10000000" + "d0000000a1b2c3d402" + c.byte9 + "000000000000";
        EXPECT_EQ(peer.Ask("identifier"), expected) << c.applicationType;
        // Stopping the client after the identifier ends the run with code 0.
        client.Stop();
        ASSERT_TRUE(translater.WaitEnd());
        EXPECT_EQ(translater.Ends().front().second, 0);
    }
}

} // namespace
