// The projector-log exchange end to end: the multi-user session client
// against the projector peer on loopback, which checks the query list of the
// log request (289) against its own table and answers with 290 and the reply
// in numbered 291 blocks. A manager double hands both messages to the log
// exchange; a controller double records what would be queued for upload.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <zlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Engine/common/CProjectionController.h"
#include "Engine/common/CProjectorLogManager.h"
#include "Engine/common/CProjectorLogTransfer.h"
#include "Engine/common/Capability/Capability.h"
#include "SessionTestSupport.h"
#include "WebRTCSessionDoubles.h"
#include "ClientStatusPath.h"
#include "support/WaitUntil.h"

using namespace lumora::test;

namespace {

using Bytes = std::vector<unsigned char>;

// Exposes the state of the client's background connect thread, which the fixture polls to learn
// when the TCP connect started in Start has finished.
class PeerClient : public CVaskProjectionClientTRV10 {
public:
    int ConnectThreadStatus() { return GetVaskConnect()->GetConnectStatus(); }
};

// Stands in for the projection controller. Each hand-over is copied together with its kind and
// reported as accepted with 0, so the test can later inflate and read what would have been queued
// for upload.
class UploadRecorder : public CProjectionController {
public:
    int SendProjectorStatusLog(unsigned char* data, int length) override
    {
        uploads.push_back({"status", Bytes(data, data + length)});
        return 0;
    }
    int SendProjectorConfigLog(unsigned char* data, int length) override
    {
        uploads.push_back({"config", Bytes(data, data + length)});
        return 0;
    }
    // Kept in call order; the first test expects the status document before the configuration
    // document.
    std::vector<std::pair<std::string, Bytes>> uploads;
};

// The manager's side of messages 289 to 291, as the multi-user manager wires it.
class LogSessionManager : public WebRTCManager {
public:
    // Holds references only, so the log manager and the transfer must outlive this object; the
    // fixture declares both before the manager.
    LogSessionManager(CallLog& log, CProjectorLogManager& logs, CProjectorLogTransfer& transfer)
        : WebRTCManager(log), m_logs(logs), m_transfer(transfer)
    {
    }
    // Supplies the query list of request 289 from the log manager, the list the peer compares
    // against its own table; the length below comes from the same manager and must match it.
    unsigned char* GetRequestProjectorLogsExtParamData() override { return m_logs.GetProjectorLogCommandList(); }
    int GetRequestProjectorLogsExtParamLength() override { return m_logs.GetSizeOfProjectorLogCommandList(); }
    // Forwards the 290 record to the transfer and keeps each result in order of arrival for the
    // test to compare; the client gets back that same result.
    int AnalysisReplyProjectorLogs(ISessionProjector* projector,
                                   vask_records::e_command_reply_projector_logs* record) override
    {
        replyResults.push_back(m_transfer.AnalysisReplyProjectorLogs(projector, record));
        return replyResults.back();
    }
    // Forwards each numbered 291 block with its bytes; the number of stored results is what Pump
    // waits on to know that all blocks have arrived.
    int AnalysisProjectorLogs(ISessionProjector* projector, vask_records::e_command_send_projector_logs* record,
                              VASK_OCTET_STRING* octets) override
    {
        blockResults.push_back(m_transfer.AnalysisProjectorLogs(projector, record, octets));
        return blockResults.back();
    }

    std::vector<int> replyResults;
    std::vector<int> blockResults;

private:
    CProjectorLogManager& m_logs;
    CProjectorLogTransfer& m_transfer;
};

// Decompresses in a single call into a 64 KiB buffer, which is enough for the small documents of
// these tests; a larger output would not reach Z_STREAM_END and the expectation would fail.
Bytes Inflate(const Bytes& gzip)
{
    z_stream stream{};
    // A window value of 31 is 15 plus 16, which makes zlib expect a gzip header and trailer rather
    // than a zlib wrapper.
    EXPECT_EQ(inflateInit2(&stream, 31), Z_OK);
    Bytes out(1 << 16);
    stream.next_in = const_cast<Bytef*>(gzip.data());
    stream.avail_in = static_cast<uInt>(gzip.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    // Shrinks the buffer to the bytes actually produced.
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return out;
}

// Parsing throws on text that is not JSON, which fails the test at the point of reading.
nlohmann::json Document(const Bytes& gzip)
{
    const Bytes text = Inflate(gzip);
    return nlohmann::json::parse(std::string(text.begin(), text.end()));
}

class ProjectorLogPeer : public ::testing::Test {
protected:
    // Starts a peer process with one projector "PJ", wires the doubles into the projector record
    // and connects the client over TCP; the mode string chooses how the peer answers the log
    // request.
    void Start(const std::string& mode)
    {
        const std::string computer = RunAddress(43);
        const std::string projectorAddress = RunAddress(44);
        // An empty mode leaves the multiuser section without a projector_logs key.
        std::string multiuser = "{}";
        if (!mode.empty())
            multiuser = "{\"projector_logs\": \"" + mode + "\"}";
        peer = std::make_unique<SessionPeer>(
            std::vector<SessionPeer::Projector>{
                {"PJ", projectorAddress, "\"udp_port\": null, \"pcon\": true, \"multiuser\": " + multiuser}},
            90, "session_peer_trv10.py");
        // Both gates of the log request are opened here: the sending setting on the manager and
        // the projector-logs capability. The third test closes one gate at a time after Start.
        manager.controller = &controller;
        manager.logsSending = true;
        projector.manager = &manager;
        projector.capability = &capability;
        capability.setSupportProjectorlogs(true);
        projector.record.m_cLocalIPAddr.SetAddr(computer.c_str());
        projector.record.m_cLocalSubnetMask.SetAddr("255.255.255.0");
        projector.record.m_cProjectorIPAddr.SetAddr(projectorAddress.c_str());
        // The unique ID 0x1234 is 4660, the uid the peer sends back in the 258 of StartSession, so
        // the session start names this PC as its user.
        VASK_USER_ID own;
        own.name = L"me";
        own.uniqueID = 0x1234;
        manager.users.SetUserInfoMySelf(CUserInfo(own));
        // The client is initialized and given the projector and the manager, and its status is
        // placed at ReqConnect, all before ConnectTCP is called.
        client->Initialize();
        client->SetProjector(&projector, &manager);
        client->SetConnectFlag(true, false);
        PlaceConnectStatus(*client, VaskClientStatus::ReqConnect);
        ASSERT_EQ(client->ConnectTCP(projector.record.m_cLocalIPAddr, projector.record.m_cProjectorIPAddr,
                                     peer->Port("PJ")),
                  0);
        // Waits up to 30 seconds for the connect thread to leave its running state, then requires
        // that it ended connected rather than failed.
        WaitUntil([&] { return client->ConnectThreadStatus() != CVaskProjectionClientConnect::kStatusRunning; },
                  std::chrono::seconds(30));
        ASSERT_EQ(client->ConnectThreadStatus(), CVaskProjectionClientConnect::kStatusConnected);
        // The peer has reported the accepted connection, so a later Send reaches this client.
        ASSERT_TRUE(peer->WaitFor("ACCEPT PJ"));
    }
    // Also called directly by the tests between cases. The client is destroyed before the peer it
    // talks to, and a repeated call on pointers that are already empty does nothing.
    void TearDown() override
    {
        client.reset();
        peer.reset();
    }
    // The session-start reply 258 (keep-alive kind 1, this PC as the user).
    void StartSession()
    {
        // The status is moved to Connecting first, then the peer sends the 258; its uid 4660
        // equals the 0x1234 set in Start.
        PlaceConnectStatus(*client, VaskClientStatus::Connecting);
        peer->Send("send PJ {\"id\":258,\"block\":\"0100\",\"ext\":[[5,{\"name\":\"me\",\"uid\":4660,\"color\":1,"
                   "\"s1\":false,\"s2\":false}]]}");
    }
    // Drives the client's receive path on the test thread. It waits in 20 ms slices for the socket
    // to become readable and lets the client read, until done is true. It returns false after the
    // limit (20 seconds by default), or as soon as the client has no socket.
    bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            // Fetched anew on each turn because the client may close its socket while handling a
            // message, after which this returns -1.
            const int fd = client->GetVaskSocket();
            if (fd == -1)
                return false;
            if (WaitReadable(fd, std::chrono::milliseconds(20)))
                client->ReceiveVaskData();
        }
        return true;
    }

    // Members are built in declaration order: the log manager and the recording controller before
    // the transfer that refers to them, and all of them before the manager double that takes
    // references. The client, declared last, is destroyed first.
    std::unique_ptr<SessionPeer> peer;
    CallLog log;
    CProjectorLogManager logs{1704164645, "11111111-2222-4333-8444-555555555555", "en_US"};
    UploadRecorder controller;
    CProjectorLogTransfer transfer{logs, &controller};
    LogSessionManager manager{log, logs, transfer};
    MultiUserProjector projector{log};
    Capability capability;
    std::unique_ptr<PeerClient> client = std::make_unique<PeerClient>();
};

// With both gates open and mode "inorder", the client asks after session start and the peer
// answers with a 290 and three blocks; the test waits for three block results before reading the
// peer's report.
TEST_F(ProjectorLogPeer, RequestAfterSessionStartAndLogsHandedOverInOrder)
{
    Start("inorder");
    StartSession();
    ASSERT_TRUE(Pump([&] { return manager.blockResults.size() == 3; }));
    const auto report = peer->WaitFor("LOGS PJ");
    ASSERT_TRUE(report);
    // The peer confirms that the query list matched its table and that blocks 1 to 3 came in that
    // order.
    EXPECT_EQ(*report, "LOGS PJ queries=ok blocks=1,2,3");
    EXPECT_TRUE(client->IsProjectorLogRequestSent());
    // One 290 was handled with 0 and each of the three blocks was accepted with 0; the third
    // completes the reply and triggers both uploads.
    EXPECT_EQ(manager.replyResults, std::vector<int>{0});
    EXPECT_EQ(manager.blockResults, (std::vector<int>{0, 0, 0}));

    // Status comes before configuration; each is a gzip stream that Document inflates and parses.
    ASSERT_EQ(controller.uploads.size(), 2u);
    EXPECT_EQ(controller.uploads[0].first, "status");
    EXPECT_EQ(controller.uploads[1].first, "config");
    const auto status = Document(controller.uploads[0].second);
    const auto config = Document(controller.uploads[1].second);
    // The decoded values are the peer's answers without the end marker.
    const auto& device = status["Devices"][0];
    EXPECT_EQ(device["DeviceSerial"], "SNO=PEER42");
    EXPECT_EQ(device["FirmwareVersion"], "VER=\"2.10\"");
    EXPECT_EQ(device["LocalTime"], "2026/12/14\x01" "10:00");
    EXPECT_FALSE(device.contains("MaintenanceInfo")); // both dates "ERR"
    EXPECT_EQ(device["UsageInfo"], (nlohmann::json{{"TotalLamphours", "LAMP=1200"}}));
    const auto& configured = config["Devices"][0];
    EXPECT_EQ(configured["ConfigInfo"]["ProjectorName"], "Room\\1/A");
    EXPECT_EQ(configured["ConfigInfo"]["Volume"], "VOL=\x7f" "5");
    EXPECT_FALSE(configured.contains("StatusInfo")); // a negative status and nothing else
    EXPECT_EQ(status["Agent"]["AgentOS"], "mac");
}

// For each mode the peer misbehaves in one way. Each case lists the expected results of the 290
// and of every block in arrival order, and the number of uploads. -1002 marks a refused block, -2
// a failed transfer, and -1001 a block refused after a failing 290.
TEST_F(ProjectorLogPeer, BlocksOutOfOrderRepeatedSkippedOrRefused)
{
    struct Case {
        const char* mode;
        std::vector<int> replies;
        std::vector<int> blocks;
        size_t uploads;
    };
    const Case cases[] = {
        {"outoforder", {0}, {-1002, 0, -2}, 0},
        {"repeated", {0}, {0, -1002, 0, 0}, 2},
        {"skipping", {0}, {0, -2, 0, 0, 0}, 2}, // a failed transfer does not block the next
        {"failed", {-1001}, {-1001, -1001, -1001}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Each case starts from a fresh client and peer, but the log manager, transfer and
        // controller survive from the previous case, so their results, uploads and stored reply
        // are cleared first.
        TearDown();
        client = std::make_unique<PeerClient>();
        manager.replyResults.clear();
        manager.blockResults.clear();
        controller.uploads.clear();
        // true drops the assembled reply as well, not only the state of a transfer in progress.
        transfer.ClearProjectorLogInfo(true);
        Start(c.mode);
        StartSession();
        // The expected number of block results tells when the peer has sent all of its blocks for
        // this case.
        ASSERT_TRUE(Pump([&] { return manager.blockResults.size() == c.blocks.size(); }));
        ASSERT_TRUE(peer->WaitFor("LOGS PJ queries=ok"));
        EXPECT_EQ(manager.replyResults, c.replies);
        EXPECT_EQ(manager.blockResults, c.blocks);
        EXPECT_EQ(controller.uploads.size(), c.uploads);
        // Reset what the 290 of -1 stored for the next case.
        vask_records::e_command_reply_projector_logs good;
        transfer.AnalysisReplyProjectorLogs(&projector, &good);
    }
}

// Variant 0 turns the sending setting off with the capability on; variant 1 does the reverse. Each
// closes one gate alone, and in both cases no 289 may be sent.
TEST_F(ProjectorLogPeer, NoRequestWithoutTheSettingOrTheCapability)
{
    for (int variant = 0; variant < 2; ++variant) {
        TearDown();
        client = std::make_unique<PeerClient>();
        Start("inorder");
        // Set after the connect and before the 258, so these gates apply to the session start that
        // follows.
        manager.logsSending = variant != 0;
        capability.setSupportProjectorlogs(variant == 0);
        StartSession();
        ASSERT_TRUE(Pump([&] { return client->GetConnectStatus() == VaskClientStatus::Connected; }));
        EXPECT_FALSE(client->IsProjectorLogRequestSent());
        // Only 300 ms are spent waiting for a report that must not come.
        EXPECT_FALSE(peer->WaitFor("LOGS PJ", std::chrono::milliseconds(300)));
        // Stops the client's keep-alive before the next variant tears this client down.
        client->StopKeepAlive();
    }
}

// With the projector not marked as master, the session still reaches Connected but the client
// sends no log request.
TEST_F(ProjectorLogPeer, OnlyTheMasterAsks)
{
    Start("inorder");
    projector.master = false;
    StartSession();
    ASSERT_TRUE(Pump([&] { return client->GetConnectStatus() == VaskClientStatus::Connected; }));
    EXPECT_FALSE(client->IsProjectorLogRequestSent());
}

} // namespace
