// A search against the Python projector peer on loopback: UDP broadcast and
// unicast with replies arriving on the search server, TCP searches and the
// display-keyword request.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "SearchTestSupport.h"
#include "Engine/common/CVaskClient.h"
#include "Engine/common/CVaskServer.h"
#include "support/LoopbackBlock.h"
#include "support/PeerProcess.h"
#include "support/WaitUntil.h"

using lumora::test::PeerProcess;
using namespace std::chrono_literals;

using lumora::test::HexZeros;
using lumora::test::kSearchWaitLimit;
using lumora::test::WaitUntil;

namespace {

// The searching PC is 127.0.0.1 (the source the system gives datagrams to
// loopback addresses); the projectors live on this program's own addresses
// and their search port is the one the peer reports.
constexpr const char* kOwn = "127.0.0.1";

// Hex of the 20-byte search commands from 127.0.0.1, as the peer prints them.
const std::string kSearchBroadcastHex = "54514c53303130307f0000010100000000000000";
// The same 20 bytes are expected for a unicast UDP search and for a TCP search request; the peer
// prints each received request with its hex as the last space-separated field.
const std::string kSearchUnicastHex = "54514c53303130307f0000010200000000000000";
// Compared against the request the peer sees on the TCP connection opened by
// SendVaskDisplayKeyword.
const std::string kDisplayKeywordHex = "54514c53303130307f0000012b00000000000000";

std::string Local(int host)
{
    return lumora::test::LoopbackAddress(host);
}

// Builds the six-byte unique id a record is looked up by; the first five bytes are fixed, so
// "0a0b0c0d0e01" in a peer config matches Unique(0x01).
std::array<unsigned char, 6> Unique(unsigned char last)
{
    return {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, last};
}

// Reads the peer's report lines until one satisfies `match`; the lines read
// on the way are kept in `seen`.
std::optional<std::string> WaitForLine(PeerProcess& peer, const std::function<bool(const std::string&)>& match,
                                       std::vector<std::string>* seen = nullptr, std::chrono::milliseconds limit = 10s)
{
    // The deadline is fixed once, so all reads together never wait longer than `limit`, however
    // many non-matching lines arrive.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // Each read gets only the time still left; an empty result (time-out or the peer's output
        // ending) stops the wait at once, even before the deadline.
        auto line = peer.readLine(left);
        if (!line)
            return std::nullopt;
        // Lines that do not match are still consumed from the peer's output, so a later
        // WaitForLine cannot see them; `seen` is the only way to inspect them afterwards.
        if (seen)
            seen->push_back(*line);
        if (match(*line))
            return line;
    }
    return std::nullopt;
}

bool StartsWith(const std::string& line, const std::string& prefix)
{
    // rfind with start position 0 can only match at the beginning, which makes this a prefix test.
    return line.rfind(prefix, 0) == 0;
}

// The client keeps the projector records, the server listens on searchServerPort where the peer
// sends its answers, and OnDatagram hands every received datagram from the server to the client.
class PeerSearch : public ::testing::Test {
protected:
    // Runs on the server's receive thread; it parses each datagram into the client's records with
    // a default-initialised option and counts it, so tests can wait for a given number of answers.
    static int OnDatagram(void* user, CIPAddress& local, CIPAddress& sender, char* data, int length)
    {
        auto* self = static_cast<PeerSearch*>(user);
        _TRVENGINE_ANALYSIS_SEARCHDATA_OPTION option{};
        self->client.AnalysisVaskSearchData(local, sender, reinterpret_cast<unsigned char*>(data), length, &option);
        // Atomic because it is incremented on the server thread and read by the test thread inside
        // WaitUntil.
        ++self->delivered;
        return 0;
    }

    void SetUp() override
    {
        // Kind 0 with no dongle object; TearDown repeats the same call.
        client.Initialize(0, nullptr);
        CIPAddress mask("255.0.0.0", 0);
        CIPAddress router("127.0.0.254", 0);
        CIPAddress broadcast("127.255.255.255", 0);
        client.SetSvrIPAddr(own, mask, router, broadcast);
        // "lab" is the SSID the PJ-A record is later expected to carry.
        client.SetESSID("lab", false, 1, false, false);
        client.SetSearchFlg(true);
        // Binds own:searchServerPort, the same port StartPeer gives the peer as its reply_port, so
        // every answer comes back through OnDatagram.
        ASSERT_EQ(server.StartVaskServer(0, own, searchServerPort, &PeerSearch::OnDatagram, this, true), 0);
        ASSERT_TRUE(server.IsCreatedSocketFlg());
    }

    void TearDown() override
    {
        // The client is reset before the server stops, while the server may still be delivering
        // datagrams to it.
        client.Initialize(0, nullptr);
        server.EndVaskServer();
    }

    // The EXPECT reports the missing id's last byte; on a miss the default-constructed info is
    // still returned, so later field checks fail too.
    CLIENTINFO Record(unsigned char last)
    {
        CLIENTINFO info;
        const auto unique = Unique(last);
        EXPECT_TRUE(client.GetClientInfoByUniqInfo(unique.data(), &info)) << int(last);
        return info;
    }

    // Unlike Record, a miss here raises no failure, so it can be polled inside WaitUntil while the
    // record does not exist yet.
    bool HasRecord(unsigned char last, uint32_t flags)
    {
        CLIENTINFO info;
        const auto unique = Unique(last);
        return client.GetClientInfoByUniqInfo(unique.data(), &info) && info.flags == flags;
    }

    // Starts the peer playing `projectors` (127.0.0.N written for the
    // program's own addresses) and takes its search port.
    PeerProcess& StartPeer(const std::string& projectors)
    {
        // Port 0 lets the peer choose its search port, which is read back after start-up;
        // reply_port points its answers at this fixture's search server.
        const std::string config = R"({"port": 0, "reply_port": )" + std::to_string(searchServerPort) +
                                   R"(, "broadcast": "127.255.255.255", "max_seconds": 50, "projectors": [)" +
                                   lumora::test::InOwnBlock(projectors) + "]}";
        // emplace replaces any earlier peer; the port is only valid once waitReady has returned.
        peer.emplace("projector_peer.py", std::vector<std::string>{config});
        peer->waitReady();
        projectorPort = peer->port();
        return *peer;
    }

    // Chosen when the fixture is constructed, before SetUp binds the search server to it.
    const int searchServerPort = lumora::test::FreePort(kOwn);
    int projectorPort = 0;
    std::optional<PeerProcess> peer;
    CIPAddress own{kOwn, 0};
    CVaskClient client;
    CVaskServer server;
    std::atomic<int> delivered{0};
};

TEST_F(PeerSearch, BroadcastAndUnicastPassFindsSeveralProjectors)
{
    // PJ-OLD has no platform, PJ-C sends only message 3, PJ-D sends 21 before 3 after a 50 ms
    // delay with a zeroed header address, and PJ-SILENT never answers.
    PeerProcess& peer = StartPeer(R"(
        {"address": "127.0.0.2", "name": "PJ-A", "unique": "0a0b0c0d0e01", "status": 1, "type": 5, "platform": 5,
         "max_users": 4, "current_users": 1, "random": "112233445566", "tcp": false},
        {"address": "127.0.0.3", "name": "PJ-OLD", "unique": "0a0b0c0d0e02", "status": 2, "type": 2, "platform": null,
         "tcp": false},
        {"address": "127.0.0.4", "name": "PJ-C", "unique": "0a0b0c0d0e03", "type": 6, "platform": 6, "tcp": false,
         "scenario": {"order": ["3"]}},
        {"address": "127.0.0.5", "name": "PJ-D", "unique": "0a0b0c0d0e04", "type": 7, "platform": 7, "tcp": false,
         "header_address": "zero", "scenario": {"order": ["21", "3"], "delay_ms": 50}},
        {"address": "127.0.0.6", "name": "PJ-SILENT", "unique": "0a0b0c0d0e05", "type": 5, "platform": 5,
         "tcp": false, "scenario": {"silent": true}})");

    // true with no target sends the broadcast search to the peer's search port.
    ASSERT_EQ(client.SendVaskSearch(true, nullptr, projectorPort), 0);
    int old = 0, awaiting = 0, capabilityOnly = 0, complete = 0;
    // The counts are polled together until the expected split is reached: one old projector, one
    // whose record is awaiting more, and two complete ones (PJ-A and PJ-D); capabilityOnly is only
    // printed on failure.
    EXPECT_TRUE(WaitUntil([&] {
        client.GetClientCountEX(15, &old, &awaiting, &capabilityOnly, &complete);
        return old == 1 && awaiting == 1 && complete == 2;
    }, kSearchWaitLimit)) << old << " " << awaiting << " " << capabilityOnly << " " << complete;
    // Four records for five projectors: the silent one leaves none.
    EXPECT_EQ(client.GetClientCount(), 4);

    // Every projector saw the 20-byte broadcast search carrying our address.
    for (const char* name : {"PJ-A", "PJ-OLD", "PJ-C", "PJ-D", "PJ-SILENT"}) {
        const auto line = WaitForLine(peer, [&](const std::string& text) {
            return StartsWith(text, std::string("UDP ") + name + " 127.0.0.1:");
        });
        ASSERT_TRUE(line) << name;
        // The hex after the last space is the search command exactly as it arrived.
        EXPECT_EQ(line->substr(line->rfind(' ') + 1), kSearchBroadcastHex) << name;
    }

    const CLIENTINFO a = Record(0x01);
    EXPECT_STREQ(a.name, "PJ-A");
    EXPECT_STREQ(a.pjAddress.GetString(), Local(2).c_str());
    // Flags 3 marks a record that got both answers; PJ-C, which only replied, is checked for flags
    // 1 below.
    EXPECT_EQ(a.flags, 3u);
    EXPECT_EQ(a.type, 5u);
    EXPECT_EQ(a.maxUserNum, 4u);
    EXPECT_EQ(a.currentUserNum, 1u);
    // The last byte of PJ-A's configured random "112233445566".
    EXPECT_EQ(a.randomData[5], 0x66);
    EXPECT_TRUE(a.sameSubnet);
    EXPECT_STREQ(a.ownAddress.GetString(), kOwn);
    EXPECT_STREQ(a.ssid, "lab");
    EXPECT_EQ(a.capability[6], 5);
    const CLIENTINFO d = Record(0x04);   // capabilities came first, then the reply
    EXPECT_EQ(d.flags, 3u);
    // Although PJ-D's header address is zeroed, its record must still show the address it was
    // served from.
    EXPECT_STREQ(d.pjAddress.GetString(), Local(5).c_str());
    EXPECT_EQ(Record(0x03).flags, 1u);
    EXPECT_EQ(Record(0x02).type, 2u);

    // A unicast search to one projector; identical answers change nothing.
    {
        // The braces end the client lock before Record queries the client again.
        auto clients = client.LockClients();
        for (int index = 0; index < clients.Count(); ++index)
            clients.ClearUpdated(index);
    }
    // Snapshot of datagrams handled so far; PJ-A answers a unicast search with two datagrams,
    // hence the wait for before + 2 below.
    const int before = delivered.load();
    CIPAddress target(Local(2).c_str(), 0);
    ASSERT_EQ(client.SendVaskSearch(false, &target, projectorPort), 0);
    const auto unicast = WaitForLine(peer, [](const std::string& text) { return StartsWith(text, "UDP PJ-A "); });
    ASSERT_TRUE(unicast);
    EXPECT_EQ(unicast->substr(unicast->rfind(' ') + 1), kSearchUnicastHex);
    ASSERT_TRUE(WaitUntil([&] { return delivered.load() >= before + 2; }, kSearchWaitLimit));
    // An answer identical to the stored one leaves the cleared flag down.
    EXPECT_FALSE(Record(0x01).updated);
    EXPECT_EQ(client.GetClientCount(), 4);

    // The projector's state changes: the next answer marks the record.
    peer.writeLine("set PJ-A status 4");
    ASSERT_TRUE(WaitForLine(peer, [](const std::string& text) { return StartsWith(text, "OK set"); }));
    const int again = delivered.load();
    ASSERT_EQ(client.SendVaskSearch(false, &target, projectorPort), 0);
    ASSERT_TRUE(WaitUntil([&] { return delivered.load() >= again + 2; }, kSearchWaitLimit));
    EXPECT_TRUE(Record(0x01).updated);
    EXPECT_EQ(Record(0x01).status, 4u);
    // PJ-C was not searched, so its flag stays cleared.
    EXPECT_FALSE(Record(0x03).updated);

    // Another PC declares two of them busy.
    peer.writeLine("break_into " + Local(9) + " " + kOwn + " " + std::to_string(searchServerPort) + " " + Local(2) + "," +
                   Local(3));
    // Records 0x01 and 0x02 are the two projectors named; polled because the notice arrives on the
    // server thread.
    EXPECT_TRUE(WaitUntil([&] { return Record(0x01).notBreak && Record(0x02).notBreak; }, kSearchWaitLimit));
    EXPECT_FALSE(Record(0x03).notBreak);
}

TEST_F(PeerSearch, TcpSearchReassemblesARepliesSplitAcrossSegments)
{
    // The reply is cut into pieces of 7, 20, 50 and 1000 bytes with pauses between them, so the
    // first read returns less than a 20-byte header.
    PeerProcess& peer = StartPeer(R"(
        {"address": "127.0.0.2", "name": "PJ-T", "unique": "0a0b0c0d0e21", "type": 5, "platform": 5, "udp": false,
         "max_users": 3, "scenario": {"split": [7, 20, 50, 1000], "split_pause_ms": 40}})");

    CIPAddress target(Local(2).c_str(), 0);
    ASSERT_EQ(client.SendVaskSearchTCP(target, projectorPort), 0);
    const auto request = WaitForLine(peer, [](const std::string& text) { return StartsWith(text, "TCP PJ-T "); });
    ASSERT_TRUE(request);
    EXPECT_EQ(request->substr(request->rfind(' ') + 1), kSearchUnicastHex);
    // The peer reports it sent messages 3 and 21 over TCP; segments=5 shows the four split sizes
    // plus the remainder went out separately.
    const auto sent = WaitForLine(peer, [](const std::string& text) { return StartsWith(text, "SENT PJ-T tcp 3,21"); });
    ASSERT_TRUE(sent);
    EXPECT_NE(sent->find("segments=5"), std::string::npos);

    // Flags 3 shows both messages were reassembled from the pieces.
    EXPECT_TRUE(WaitUntil([&] { return HasRecord(0x21, 3); }, kSearchWaitLimit));
    EXPECT_EQ(Record(0x21).maxUserNum, 3u);
    EXPECT_STREQ(Record(0x21).pjAddress.GetString(), Local(2).c_str());
    // Zero means the TCP search thread counts no connection that failed to stand.
    EXPECT_EQ(client.GetNotConnectTCPSocketCount(), 0);
    // A complete reply ends the thread, which closes the connection.
    EXPECT_TRUE(WaitForLine(peer, [](const std::string& text) { return StartsWith(text, "TCP-CLOSED PJ-T"); }));
    // Releases the finished search threads before TearDown resets the client.
    client.ClearSearchTCPThreadList();
}

TEST_F(PeerSearch, TcpSearchRetriesARefusedTarget)
{
    // The projector opens its TCP listener only 1500 ms after start, so the first connection
    // attempts are refused.
    PeerProcess& peer = StartPeer(R"(
        {"address": "127.0.0.2", "name": "PJ-LATE", "unique": "0a0b0c0d0e22", "type": 5, "platform": 5,
         "udp": false, "scenario": {"tcp_listen_after_ms": 1500}})");

    CIPAddress target(Local(2).c_str(), 0);
    ASSERT_EQ(client.SendVaskSearchTCP(target, projectorPort), 0);
    // Each refused attempt fails and is tried again 200 ms later, until the
    // projector listens.
    std::vector<std::string> seen;
    // Every line before the accept is kept in `seen`, since WaitForLine would otherwise discard
    // them.
    ASSERT_TRUE(WaitForLine(peer, [](const std::string& text) { return StartsWith(text, "TCP-ACCEPT PJ-LATE"); }, &seen));
    // A TCP-LISTEN line before the accept shows the connection succeeded only after the projector
    // began listening.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const std::string& text) { return StartsWith(text, "TCP-LISTEN"); }));
    EXPECT_TRUE(WaitUntil([&] { return HasRecord(0x22, 3); }, kSearchWaitLimit));
    EXPECT_EQ(client.GetNotConnectTCPSocketCount(), 0);
    client.ClearSearchTCPThreadList();
}

TEST_F(PeerSearch, TcpReplyBodyAboveTheBufferIsRefusedAndRetried)
{
    // The peer announces a reply body of 8173 bytes, which the client's read refuses.
    PeerProcess& peer = StartPeer(R"(
        {"address": "127.0.0.2", "name": "PJ-BIG", "unique": "0a0b0c0d0e23", "type": 5, "platform": 5,
         "udp": false, "scenario": {"oversize_body": 8173}})");

    CIPAddress target(Local(2).c_str(), 0);
    ASSERT_EQ(client.SendVaskSearchTCP(target, projectorPort), 0);
    // The failed read ends the attempt: the connection closes and a new one follows.
    ASSERT_TRUE(WaitForLine(peer, [](const std::string& text) { return StartsWith(text, "TCP-CLOSED PJ-BIG"); }));
    // A new accept after the close shows the search thread tries again rather than ending.
    ASSERT_TRUE(WaitForLine(peer, [](const std::string& text) { return StartsWith(text, "TCP-ACCEPT PJ-BIG"); }));
    // No record is made from the refused reply.
    EXPECT_EQ(client.GetClientCount(), 0);
    client.ClearSearchTCPThreadList();
}

TEST_F(PeerSearch, DisplayKeywordSendsCommand43AndHoldsTheConnection)
{
    PeerProcess& peer = StartPeer(R"(
        {"address": "127.0.0.2", "name": "PJ-K", "unique": "0a0b0c0d0e31", "type": 5, "platform": 5, "udp": false})");

    CIPAddress projector(Local(2).c_str(), 0);
    // Sends the display-keyword command from `own` to the projector on the peer's search port over
    // TCP.
    ASSERT_EQ(client.SendVaskDisplayKeyword(&own, &projector, projectorPort), 0);
    const auto request = WaitForLine(peer, [](const std::string& text) { return StartsWith(text, "TCP PJ-K "); });
    ASSERT_TRUE(request);
    EXPECT_EQ(request->substr(request->rfind(' ') + 1), kDisplayKeywordHex);
    const auto closed = WaitForLine(peer, [](const std::string& text) { return StartsWith(text, "TCP-CLOSED PJ-K"); });
    ASSERT_TRUE(closed);
    // Ten sleeps of 100 ms separate the command from the close; sleeps never run short.
    const int held = std::stoi(closed->substr(closed->find("held_ms=") + 8));
    // 950 rather than 1000 leaves room for rounding in the peer's measurement.
    EXPECT_GE(held, 950);
    // Ends and releases the display-keyword thread before TearDown.
    client.DeleteDisplayKeywordTCPThread();
}

} // namespace
