// Projector logs through the real multi-user manager: the projector peer
// (tests/peers/session_peer_trv10.py) answers the master's log request with
// 290 and numbered 291 blocks; the manager's log exchange builds, compresses
// and hands both logs to the projection controller, whose uploader posts
// them to the upload server peer (tests/peers/upload_server.py). Both peers
// run on this program's loopback block.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "Engine/Mac/CommonMac/CProjectorLogAgentInfoMac.h"
#include "Engine/common/CProjectorLogManager.h"
#include "Engine/common/Capability/Capability.h"
#include "ProjectorTRV10TestSupport.h"
#include "RecordingLog.h"
#include "SessionTestSupport.h"
#include "Platform/Plist/Plist.h"
#include "support/Hex.h"
#include "support/PeerProcess.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

using namespace trv10_test;
using lumora::test::LoopbackAddress;
using lumora::test::PeerProcess;
using lumora::test::RecordingLog;
using lumora::test::SessionPeer;
using lumora::test::TempDir;
using lumora::test::WaitUntil;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<unsigned char>;

// Fixed agent identifier given to the log manager; the status log must carry it as
// AgentIdentifier, and no line of the controller log may contain it.
constexpr const char* kIdentifier = "11111111-2222-4333-8444-555555555555";

// Each wait below is bounded by this: a guard against a hang, not a tuned pause.
constexpr std::chrono::seconds kWaitLimit{30};

// One request as the upload server peer reported it; body is empty when the peer printed "-", and
// encoding is empty when no content-encoding header was listed.
struct Upload {
    std::string path;
    Bytes body;
    std::string encoding;
};

// The upload server peer: one line per request it received.
class UploadServer {
public:
    // Blocks until the peer's ready line, because the host needs its port and the CA file its
    // certificate; an absent certificate becomes an empty CA file.
    explicit UploadServer(const TempDir& dir)
        : m_peer("upload_server.py", {"--dir", dir.path().string(), "--lifetime", "120"})
    {
        m_peer.waitReady(30s);
        m_host = "127.0.0.1:" + std::to_string(m_peer.port());
        m_certificate = m_peer.ready().value("certificate").value_or("");
    }

    // "REQUEST <method> <path> <body hex or -> <name=value|...>"
    std::optional<Upload> Next(std::chrono::milliseconds limit)
    {
        // Lines that are not REQUEST lines, or have fewer than four fields, are skipped. A
        // readLine that gives nothing within the limit ends the loop with nullopt, which the tests
        // read as no further upload.
        while (std::optional<std::string> line = m_peer.readLine(limit)) {
            std::istringstream in(*line);
            std::string tag, method, hex, headers;
            Upload upload;
            if (!(in >> tag >> method >> upload.path >> hex) || tag != "REQUEST")
                continue;
            // The rest of the line after the body is the header list; it keeps its leading space,
            // which the search below does not mind.
            std::getline(in, headers);
            if (hex != "-")
                upload.body = lumora::test::FromHex(hex);
            const auto at = headers.find("content-encoding=");
            if (at != std::string::npos)
                upload.encoding = headers.substr(at + 17, headers.find('|', at) - at - 17);
            return upload;
        }
        return std::nullopt;
    }

    HttpUploadSettings Settings() const
    {
        HttpUploadSettings settings;
        settings.serverHost = m_host;
        settings.caFile = m_certificate;
        settings.connectTimeoutMs = 10000;
        settings.idleTimeoutSeconds = 10;
        return settings;
    }

private:
    PeerProcess m_peer;
    std::string m_host;
    std::string m_certificate;
};

// Unpacks one gzip body and parses it as JSON. Only a body that inflates to at most 65536 bytes in
// one Z_FINISH call reaches Z_STREAM_END; a larger one fails the expectation.
nlohmann::json Inflated(const Bytes& gzip)
{
    z_stream stream{};
    // A window-bits value of 31 (15 plus 16) makes zlib expect a gzip header and trailer rather
    // than a raw zlib stream.
    EXPECT_EQ(inflateInit2(&stream, 31), Z_OK);
    Bytes out(1 << 16);
    stream.next_in = const_cast<Bytef*>(gzip.data());
    stream.avail_in = static_cast<uInt>(gzip.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    // Trims the 64 KiB buffer to what was actually written, so parse sees no trailing zero bytes.
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return nlohmann::json::parse(std::string(out.begin(), out.end()));
}

std::string PeerEntry(const std::string& logMode)
{
    // An empty mode gives an empty multiuser object. "inorder" gives {"projector_logs":
    // "inorder"}, which selects how that projector peer answers the log request.
    const std::string multiuser = logMode.empty() ? "{}" : "{\"projector_logs\": \"" + logMode + "\"}";
    return "\"tcp_port\": 3620, \"udp_port\": null, \"pcon\": true, \"multiuser\": " + multiuser +
           ", \"connect\": {\"generation\": \"trv10\", \"user_id\": 4660}";
}

class ProjectorLogsThroughManager : public ManagerBench {
protected:
    // Declared after the RecordingLog in each test, so it is destroyed first: the manager ends
    // while the log is still recording, and before the fixture's TearDown.
    struct EndManagerFirst {
        std::unique_ptr<CProjectorManagerTRV10>& manager;
        ~EndManagerFirst() { manager.reset(); }
    };

    static void SetUpTestSuite()
    {
        // Cleared once for the whole suite, so proxy variables from the environment take no part
        // in these runs.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(name);
    }

    void SetUp() override
    {
        ManagerBench::SetUp();
        // Installed before the log parameter is set, so every log exchange of this fixture is
        // built with the fixed identifier and locale.
        manager->SetProjectorLogManagerForTesting(
            std::make_unique<CProjectorLogManager>(1704164645, kIdentifier, "en_US"));
        SetParameter(CProjectorManagerTRV10::kParamUploadProjectorLog, 1);
        // The server starts after the manager bench, and its settings are handed to the uploader
        // before Start; Start with zeroed settings must return 0.
        server = std::make_unique<UploadServer>(dir);
        CHttpCommunicationMgr& uploader = controller.GetHttpCommunicationMgr();
        uploader.SetUploadSettings(server->Settings());
        _HTTP_SETTING_INFO settings{};
        ASSERT_EQ(uploader.Start(&settings), 0);
    }
    void TearDown() override
    {
        // The manager goes first, so no log exchange can reach the uploader after it stops. The
        // peers are ended last.
        manager.reset();
        controller.GetHttpCommunicationMgr().Stop();
        peer.reset();
        server.reset();
    }

    void SetParameter(int id, int value)
    {
        // The record carries its own size, the parameter id, -1 and the value. Set must return 0
        // for the test to go on.
        TRVENGINE_PARAMINFO_COMMONDATA record{sizeof(TRVENGINE_PARAMINFO_COMMONDATA), id, -1, value};
        ASSERT_EQ(manager->SetProjectionParametersInfo(id, &record, sizeof record), 0);
    }

    // Projectors in the peer's order (name, host, id); the master is the one
    // of version 3. Every projector announces projector logs.
    struct Listed {
        const char* name;
        int host;
        int id;
        uint32_t version;
        std::string logMode;
    };
    // Starts the session peer with one entry per projector, then registers the same projectors
    // with the manager, prepares, connects and waits for Session. Prepare has to run first:
    // ConnectProjector without it returns -3.
    void Connect(const std::vector<Listed>& listed)
    {
        std::vector<SessionPeer::Projector> entries;
        for (const Listed& p : listed)
            entries.push_back({p.name, LoopbackAddress(p.host), PeerEntry(p.logMode)});
        peer = std::make_unique<SessionPeer>(entries, 90, "session_peer_trv10.py");
        std::vector<int> ids;
        for (const Listed& p : listed) {
            // The id is also the last of the six address bytes, which keeps each projector's entry
            // distinct.
            AddProjector({p.id, p.host, p.version, {0, 0, 0, 0, 0, static_cast<uint8_t>(p.id)}, 0, 1, false, 6});
            Projector(p.id)->GetCapability()->setSupportProjectorlogs(true);
            ids.push_back(p.id);
        }
        list = List(ids);
        ASSERT_EQ(manager->PrepareConnectProjector(AsList(list)), 0);
        ASSERT_EQ(manager->ConnectProjector(AsList(list), nullptr, const_cast<wchar_t*>(L"me"), false), 0);
        ASSERT_TRUE(WaitUntil([&] { return manager->GetTRV10ConnectStatus() == ManagerStatus::Session; }, kWaitLimit));
    }

    // Blocks the manager has handled: each logs its start or its refusal.
    static size_t HandledBlocks(const RecordingLog& log)
    {
        // Counts log lines from AnalysisProjectorLogs() that record either a start or an error, so
        // refused blocks count as handled too.
        size_t count = 0;
        for (const std::string& line : log.Lines())
            if (line.find("AnalysisProjectorLogs()") != std::string::npos &&
                (line.find("Start(") != std::string::npos || line.find("is error") != std::string::npos))
                ++count;
        return count;
    }

    TempDir dir;
    std::unique_ptr<UploadServer> server;
    std::unique_ptr<SessionPeer> peer;
    std::vector<unsigned char> list;
};

TEST_F(ProjectorLogsThroughManager, MasterAsksOnceAndBothLogsReachTheUploadServerStatusFirst)
{
    RecordingLog log(&g_pPrjControllerLog);
    EndManagerFirst endFirst{manager};
    // Two mirrors of version 2 and one master of version 3 at host 2. Only the master's entry asks
    // its peer for the "inorder" log mode.
    Connect({{"A", 3, 1, 2, ""}, {"B", 4, 2, 2, ""}, {"M", 2, 3, 3, "inorder"}});

    // The peer reports the queries it saw and the numbers of the 291 blocks it sent to the master.
    const auto report = peer->WaitFor("LOGS M", 30s);
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, "LOGS M queries=ok blocks=1,2,3");

    // Uploads are read in arrival order: the status log must come before the config log.
    const std::optional<Upload> status = server->Next(30s);
    ASSERT_TRUE(status);
    const std::optional<Upload> config = server->Next(30s);
    ASSERT_TRUE(config);
    EXPECT_EQ(status->path, "/v1/firmware/status");
    EXPECT_EQ(config->path, "/v1/firmware/config");
    EXPECT_EQ(status->encoding, "gzip");
    const nlohmann::json statusLog = Inflated(status->body);
    const nlohmann::json configLog = Inflated(config->body);
    EXPECT_EQ(statusLog["Header"]["CreateDateTime"], "2024-01-02T03:04:05Z");
    EXPECT_EQ(statusLog["Agent"]["AgentIdentifier"], kIdentifier);
    EXPECT_EQ(statusLog["Devices"][0]["DeviceSerial"], "SNO=PEER42");
    // MaintenanceInfo must be absent from the status log's first device.
    EXPECT_FALSE(statusLog["Devices"][0].contains("MaintenanceInfo"));
    EXPECT_EQ(configLog["Devices"][0]["ConfigInfo"]["ProjectorName"], "Room\\1/A");
    EXPECT_EQ(manager->GetResultReplyPJLog(), 0);
    EXPECT_FALSE(manager->IsProjectorLogReceiving());

    // The mirrors are never asked, and the master only once.
    EXPECT_FALSE(peer->WaitFor("LOGS", 500ms));
    EXPECT_FALSE(server->Next(500ms));
    // Nothing of the logs' contents in the log file.
    for (const std::string& line : log.Lines()) {
        EXPECT_EQ(line.find("PEER42"), std::string::npos) << line;
        EXPECT_EQ(line.find(kIdentifier), std::string::npos) << line;
    }

    // Three listed projectors: no WebRTC, whatever parameter 32 says.
    EXPECT_FALSE(manager->GetIsUseWebRTC());
    // Every session client is in the session: the suspend notice goes up.
    notices.Clear();
    // Notices are cleared first, so exactly one suspend notice, carrying no data, counts.
    manager->NotifySuspendOS();
    EXPECT_EQ(notices.Of(e_NotifySuspendOS).size(), 1u);
    EXPECT_FALSE(notices.Of(e_NotifySuspendOS)[0].hasData);
}

TEST_F(ProjectorLogsThroughManager, ANewConnectAsksAgain)
{
    RecordingLog log(&g_pPrjControllerLog);
    EndManagerFirst endFirst{manager};
    Connect({{"M", 2, 1, 3, "inorder"}});
    // Two rounds on one peer. After the first round the session is stopped, the test waits for the
    // close notice and for every server to end, then connects again with the same list; the second
    // round ends the loop while still in session.
    for (int session = 0; session < 2; ++session) {
        SCOPED_TRACE(session);
        ASSERT_TRUE(peer->WaitFor("LOGS M queries=ok blocks=1,2,3", 30s));
        for (const char* path : {"/v1/firmware/status", "/v1/firmware/config"}) {
            const auto upload = server->Next(30s);
            ASSERT_TRUE(upload);
            EXPECT_EQ(upload->path, path);
        }
        if (session == 1)
            break;
        manager->ReportSessionStatus(ManagerStatus::Stop);
        ASSERT_TRUE(WaitUntil([&] { return !notices.Of(e_ConnectClose).empty(); }, kWaitLimit));
        ASSERT_TRUE(WaitUntil([&] { return manager->GetRunningServerCount() == 0; }, kWaitLimit));
        ASSERT_EQ(manager->ConnectProjector(AsList(list), nullptr, const_cast<wchar_t*>(L"me"), false), 0);
        ASSERT_TRUE(WaitUntil([&] { return manager->GetTRV10ConnectStatus() == ManagerStatus::Session; }, kWaitLimit));
    }
}

// The update server as a person sets it, with nothing handed to the uploader
// by the test: the UpdateServerHost text of the preference file, or the
// environment variable over another host in the file; the settings are taken
// as the projection controller's initialisation takes them. The test
// server's certificate is trusted through its variable.
TEST_F(ProjectorLogsThroughManager, BothLogsReachTheUpdateServerTheSettingsName)
{
    // HOME points at a temporary folder for the length of the test, and the server's certificate
    // file is named through the CA variable.
    TempDir home;
    lumora::test::ScopedEnv homeFolder("HOME", home.path().c_str());
    const HttpUploadSettings served = server->Settings();
    lumora::test::ScopedEnv trust(CProjectorLogAgentInfoPlatform::kUpdateServerCaFileVariable, served.caFile.c_str());
    const std::string preferences = CProjectorLogAgentInfoPlatform::PreferenceFilePath();
    std::filesystem::create_directories(std::filesystem::path(preferences).parent_path());
    struct Case {
        const char* what;
        std::string preference; // UpdateServerHost
        const char* variable;   // LUMORA_UPDATE_SERVER_HOST; null: unset
    };
    // In the second case the preference file names another host, so only the variable leads to the
    // test server.
    const Case cases[] = {
        {"the preference", served.serverHost, nullptr},
        {"the variable over the preference", "127.0.0.1:1", served.serverHost.c_str()},
    };
    RecordingLog log(&g_pPrjControllerLog);
    EndManagerFirst endFirst{manager};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lumora::platform::WritePlistFile(preferences,
                                         lumora::platform::PlistValue::Dictionary(
                                             {{CProjectorLogAgentInfoPlatform::kUpdateServerHostKey,
                                               lumora::platform::PlistValue::String(c.preference)}}));
        // With a null value the variable is unset for this case.
        lumora::test::ScopedEnv variable(CProjectorLogAgentInfoPlatform::kUpdateServerHostVariable, c.variable);
        // The settings are read again after the file and the variable are in place, the way the
        // controller's initialisation reads them.
        controller.GetHttpCommunicationMgr().SetUploadSettings(CProjectorLogAgentInfoPlatform().UploadSettings());
        // The first case connects fresh; the second case stops the running session and reconnects.
        if (&c == cases) {
            Connect({{"M", 2, 1, 3, "inorder"}});
        } else {
            manager->ReportSessionStatus(ManagerStatus::Stop);
            ASSERT_TRUE(WaitUntil([&] { return !notices.Of(e_ConnectClose).empty(); }, kWaitLimit));
            ASSERT_TRUE(WaitUntil([&] { return manager->GetRunningServerCount() == 0; }, kWaitLimit));
            ASSERT_EQ(manager->ConnectProjector(AsList(list), nullptr, const_cast<wchar_t*>(L"me"), false), 0);
            ASSERT_TRUE(WaitUntil([&] { return manager->GetTRV10ConnectStatus() == ManagerStatus::Session; }, kWaitLimit));
        }
        ASSERT_TRUE(peer->WaitFor("LOGS M queries=ok blocks=1,2,3", 30s));
        const std::optional<Upload> status = server->Next(30s);
        const std::optional<Upload> config = server->Next(30s);
        ASSERT_TRUE(status && config);
        EXPECT_EQ(status->path, "/v1/firmware/status");
        EXPECT_EQ(config->path, "/v1/firmware/config");
        EXPECT_EQ(Inflated(status->body)["Devices"][0]["DeviceSerial"], "SNO=PEER42");
        EXPECT_EQ(Inflated(config->body)["Devices"][0]["ConfigInfo"]["ProjectorName"], "Room\\1/A");
    }
}

// One peer log mode and what the manager must make of it.
struct ModeCase {
    const char* mode;
    int replyResult;     // what the manager stored from 290
    size_t blocks;       // 291 messages the peer sends
    bool uploaded;       // both logs reach the upload server
};

class ProjectorLogModes : public ProjectorLogsThroughManager, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ProjectorLogModes, OnlyACompleteInOrderTransferIsUploaded)
{
    const ModeCase& c = GetParam();
    RecordingLog log(&g_pPrjControllerLog);
    EndManagerFirst endFirst{manager};
    Connect({{"M", 2, 1, 3, c.mode}});
    ASSERT_TRUE(peer->WaitFor("LOGS M queries=ok", 30s));
    // Waits until the controller log shows as many handled blocks as the peer sends for this mode.
    ASSERT_TRUE(WaitUntil([&] { return HandledBlocks(log) == c.blocks; }, kWaitLimit));
    EXPECT_EQ(manager->GetResultReplyPJLog(), c.replyResult);
    // A refused or abandoned transfer leaves no reception running.
    EXPECT_FALSE(manager->IsProjectorLogReceiving());
    if (c.uploaded) {
        const auto status = server->Next(30s);
        const auto config = server->Next(30s);
        ASSERT_TRUE(status && config);
        EXPECT_EQ(status->path, "/v1/firmware/status");
        EXPECT_EQ(config->path, "/v1/firmware/config");
        EXPECT_EQ(Inflated(status->body)["Devices"][0]["DeviceSerial"], "SNO=PEER42");
    }
    // Checked in every mode: after the expected uploads, nothing more arrives within one second.
    EXPECT_FALSE(server->Next(1s)) << "nothing else was queued";

    // One listed projector: WebRTC follows parameter 32.
    EXPECT_TRUE(manager->GetIsUseWebRTC());
    SetParameter(CProjectorManagerTRV10::kParamUseWebRTC, 0);
    EXPECT_FALSE(manager->GetIsUseWebRTC());
}

// Each instance is named after its mode.
INSTANTIATE_TEST_SUITE_P(Peer, ProjectorLogModes,
                         ::testing::Values(ModeCase{"repeated", 0, 4, true}, ModeCase{"skipping", 0, 5, true},
                                           ModeCase{"outoforder", 0, 3, false}, ModeCase{"failed", -1, 3, false}),
                         [](const auto& info) { return std::string(info.param.mode); });

} // namespace
