// The projection controller with the real multi-user generation behind it:
// the initial projection parameter applied by a projector when it is first
// allowed to send, the connect road when the WebRTC library cannot be loaded,
// and the projector logs reaching the upload server as the right kinds, at
// the update server the preferences or the environment name.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Mac/CommonMac/CHttpCommunicationMgr.h"
#include "Engine/Mac/CommonMac/CPRCKController.h"
#include "Engine/Mac/CommonMac/CProjectorLogAgentInfoMac.h"
#include "Engine/Mac/CommonMac/CWebRTCWrapperMac.h"
#include "Engine/common/CMartenDongle.h"
#include "Engine/common/CProjectionController.h"
#include "Engine/common/CProjectorManagerTRV10.h"
#include "Engine/common/CProjectorTRV10.h"
#include "Engine/common/CVaskProjectionClient.h"
#include "Engine/common/MartenDongleProtocol.h"
#include "Engine/common/VaskProjectionNotice.h"
#include "Platform/Display/Display.h"
#include "Platform/Plist/Plist.h"
#include "ProjectorTRV10TestSupport.h"
#include "ProjectorTestSupport.h"
#include "RecordingLog.h"
#include "support/PeerProcess.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "ClientStatusPath.h"

using lumora::test::LoopbackAddress;
using trv10_test::NoticeRecorder;
using namespace std::chrono_literals;

namespace {

// Both hooks do nothing: the status update is empty and every remote-control command answers 0, so
// the controller's kit has no effect on these tests.
class QuietKit : public CPRCKController {
public:
    void UpdatePRCKStatus() override {}
    int RumCommand(int) override { return 0; }
};

class ControllerRoads : public ::testing::Test {
protected:
    // The fake display system is installed before the controller is made, with display 1 at 320 by
    // 240 and 32 bits, and the quiet kit replaces the controller's own.
    void SetUp() override
    {
        lumora::platform::InstallDisplaySystemForTesting(&fake);
        fake.SetGeometry(1, lumora::platform::DisplayGeometry{0, 0, 320, 240, 32, true});
        controller = std::make_unique<CProjectionController>();
        controller->SetPRCKControllerForTesting(std::make_unique<QuietKit>());
    }
    // The controller is deleted first, while the fake display system is still installed, and only
    // then is the display system taken away.
    void TearDown() override
    {
        controller.reset();
        lumora::platform::InstallDisplaySystemForTesting(nullptr);
    }

    // The record is zeroed before its fields are set, so every field not named here is 0, and the
    // fixture holds it so it stays alive after Initialize returns.
    void Initialize(int applicationType)
    {
        record = std::make_unique<_TRVENGINE_PRJCTRL_INITINFO>();
        std::memset(record.get(), 0, sizeof *record);
        record->nSize = kPrjCtrlInitInfoSize;
        record->nApplicationType = applicationType;
        record->pCallback = &NoticeRecorder::Callback;
        record->pCallbackContext = &notices;
        std::strcpy(record->szClientIdentifier, "TQLS100");
        record->nFlags = kPrjCtrlFlagInstallLess;
        ASSERT_EQ(controller->Initialize(record.get()), 0);
    }

    // Both addresses are loopback ones; when a capability is given, its serialized bytes replace
    // the projector's capability field, cut to the field's size, and the field is zeroed first so
    // a shorter serialization leaves zeros after it.
    void AddProjector(int id, const Capability* capability = nullptr)
    {
        _CProjectorInfo info = lumora::test::MakeProjectorInfo(id, LoopbackAddress(1), LoopbackAddress(2), 320, 240);
        if (capability) {
            CapBytes bytes = capability->serialize();
            std::memset(info.m_ucCapability, 0, sizeof info.m_ucCapability);
            std::memcpy(info.m_ucCapability, bytes.data(), std::min<size_t>(bytes.size(), sizeof info.m_ucCapability));
        }
        ASSERT_EQ(controller->AddProjector(&info), 0);
    }

    // Builds the 16-byte parameter record of size, id, -1 and value, the layout the records test
    // checks byte by byte.
    void SetParameter(int id, int value)
    {
        TRVENGINE_PARAMINFO_COMMONDATA parameter{16, id, -1, value};
        controller->SetProjectionParametersInfo(id, &parameter, 16);
    }

    lumora::test::RecordingLog log{&g_pPrjControllerLog};
    lumora::platform::FakeDisplaySystem fake;
    NoticeRecorder notices;
    std::unique_ptr<CProjectionController> controller;
    std::unique_ptr<_TRVENGINE_PRJCTRL_INITINFO> record;
};

// Each case sets the parameter and then puts the projector back to not started and mode 4, so the
// mode read after the command can only come from the parameter: 0 gives mode 2 and 1 gives mode 1.
TEST_F(ControllerRoads, InitialProjectionParameterIsAppliedWhenTheProjectorMayFirstSend)
{
    struct Case {
        int parameter; // value of parameter 33
        int mode;      // the projector's mode once the projector resumed this computer
    };
    const Case cases[] = {{0, 2}, {1, 1}};
    Initialize(CProjectorManager::kApplicationTypeTRV10);
    AddProjector(1);
    // dynamic_cast gives null unless the manager built a CProjectorTRV10 for id 1, and the ASSERT
    // turns that into a failure rather than a crash.
    auto* projector = dynamic_cast<CProjectorTRV10*>(controller->GetCProjectorManager()->GetProjector(1));
    ASSERT_NE(projector, nullptr);
    // The session reached the sending state.
    lumora::test::PlaceConnectStatus(*projector->GetVaskProjectionClient(), VaskClientStatus::Sending);
    ASSERT_TRUE(projector->CanSendToProjector());
    for (const Case& c : cases) {
        SetParameter(PARAM_SCREEN_SHARING_ON_CONNECT, c.parameter);
        projector->SetStartedProjection(false);
        projector->SetProjectionMode(4);
        // Notice 5 with value 2: the projector lets this computer send.
        int32_t command[4] = {16, e_ProjectorCommand, 1, 2};
        EXPECT_EQ(projector->CallbackMessage(e_ProjectorCommand, command, 16), 0);
        EXPECT_TRUE(projector->IsStartedProjection());
        int mode = 0;
        projector->GetProjectionMode(&mode);
        EXPECT_EQ(mode, c.mode) << "parameter " << c.parameter;
    }
}

// PathHook points the library path at a file that does not exist and sets the path again in its
// destructor, which runs however the test leaves this scope, including through a failed ASSERT.
TEST_F(ControllerRoads, WebRTCLibraryThatCannotBeLoadedFailsTheConnect)
{
    struct PathHook {
        PathHook() { CWebRTCWrapperMac::SetLibraryPathForTesting("/nonexistent/libWebRTCManager.so"); }
        ~PathHook() { CWebRTCWrapperMac::SetLibraryPathForTesting(""); }
    } hook;
    Initialize(CProjectorManager::kApplicationTypeTRV10);
    Capability capability;
    capability.setPlatform(7);
    capability.setPanelWidth(320);
    capability.setPanelHeight(240);
    capability.addRectEncodingInfo(254, 1, 1, 1, 1, 1, 1, 1, 1920, 1080, 0, 0);
    // The ASSERT makes sure the capability advertises WebRTC VP8, so the connect below takes the
    // WebRTC road and not another.
    ASSERT_TRUE(capability.isSupportWebRTCVP8());
    AddProjector(1, &capability);
    // ConnectProjListSize(1) sizes a zeroed buffer for the header and one entry, and list views
    // those bytes in place.
    std::vector<unsigned char> bytes(ConnectProjListSize(1), 0);
    auto* list = reinterpret_cast<_TRVENGINE_CONNECTPROJLIST*>(bytes.data());
    list->nSize = static_cast<uint32_t>(bytes.size());
    list->nApplicationKind = 3;
    list->nCount = 1;
    list->Entries[0].nSize = sizeof(_TRVENGINE_CONNECTPROJ_ENTRY);
    list->Entries[0].nProjectorID = 1;
    list->Entries[0].nDisplayID = 1;
    // The connect fails with -408, yet ShouldUseWebRTC still reports the WebRTC choice, so the
    // failure came after WebRTC was chosen; the disconnect that follows must still return 0.
    EXPECT_EQ(controller->ConnectProjector(list, nullptr), -408);
    EXPECT_TRUE(controller->ShouldUseWebRTC(nullptr)) << "the connect chose WebRTC";
    EXPECT_EQ(controller->DisconnectProjector(nullptr, 0), 0);
}

// ---------------------------------------------------------------- projector logs

// The upload server peer (tests/peers/upload_server.py): HTTPS on a port of
// its own with a certificate only this test trusts; reports each request.
class UploadServer {
public:
    // Starts the peer with the temporary directory, waits up to 30 seconds for its ready report,
    // and takes the port and the certificate path from that report; the certificate is an empty
    // string when the report has none.
    explicit UploadServer(const lumora::test::TempDir& dir)
    {
        m_peer = std::make_unique<lumora::test::PeerProcess>(
            "upload_server.py", std::vector<std::string>{"--dir", dir.path().string()});
        m_peer->waitReady(30s);
        m_port = m_peer->port();
        m_certificate = m_peer->ready().value("certificate").value_or("");
    }
    // The settings aim the uploader at the peer's loopback port and trust the peer's certificate
    // through caFile, with a 10-second connect timeout and a 10-second idle timeout.
    HttpUploadSettings Settings() const
    {
        HttpUploadSettings settings;
        settings.serverHost = "127.0.0.1:" + std::to_string(m_port);
        settings.caFile = m_certificate;
        settings.connectTimeoutMs = 10000;
        settings.idleTimeoutSeconds = 10;
        return settings;
    }
    // The path of the next request.
    std::optional<std::string> NextPath()
    {
        // Each read waits up to 20 seconds; lines with fewer than three words or without the
        // REQUEST tag are skipped, and a read that returns nothing ends the search with nullopt.
        while (std::optional<std::string> line = m_peer->readLine(20s)) {
            std::istringstream words(*line);
            std::string tag, method, path;
            if (words >> tag >> method >> path && tag == "REQUEST")
                return method + " " + path;
        }
        return std::nullopt;
    }

private:
    std::unique_ptr<lumora::test::PeerProcess> m_peer;
    int m_port = 0;
    std::string m_certificate;
};

TEST_F(ControllerRoads, ProjectorLogsReachTheUploadServerAsStatusAndConfiguration)
{
    // The proxy variables are removed so the uploader connects straight to the loopback peer and
    // not through a proxy named in the environment.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(name);
    lumora::test::TempDir dir;
    UploadServer server(dir);
    Initialize(CProjectorManager::kApplicationTypeTRV10);
    CHttpCommunicationMgr& uploader = controller->GetHttpCommunicationMgr();
    uploader.SetUploadSettings(server.Settings());
    _HTTP_SETTING_INFO settings{};
    // Start gets a zeroed setting record; the server address was already given by
    // SetUploadSettings above.
    ASSERT_EQ(uploader.Start(&settings), 0);

    unsigned char status[] = {'s', 't', 'a', 't', 'u', 's'};
    unsigned char config[] = {'c', 'o', 'n', 'f'};
    EXPECT_EQ(controller->SendProjectorStatusLog(status, sizeof status), 0);
    EXPECT_EQ(controller->SendProjectorConfigLog(config, sizeof config), 0);
    // The paths are expected in the order the logs were sent, status before config.
    EXPECT_EQ(server.NextPath(), std::optional<std::string>("POST /v1/firmware/status"));
    EXPECT_EQ(server.NextPath(), std::optional<std::string>("POST /v1/firmware/config"));
    // An item the queue cannot take is refused.
    EXPECT_EQ(controller->SendProjectorStatusLog(status, -1), -1002);
    uploader.Stop();
}

TEST_F(ControllerRoads, TheUpdateServerIsThePreferencesOrTheEnvironmentsAndOffWithoutEither)
{
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(name);
    lumora::test::TempDir dir;
    UploadServer server(dir);
    const HttpUploadSettings served = server.Settings();
    lumora::test::TempDir home;
    // HOME points at a temporary folder, so PreferenceFilePath falls inside it and the test never
    // writes a real preference file; the CA variable lets the uploader trust the peer's
    // certificate.
    lumora::test::ScopedEnv homeFolder("HOME", home.path().c_str());
    lumora::test::ScopedEnv trust(CProjectorLogAgentInfoPlatform::kUpdateServerCaFileVariable, served.caFile.c_str());
    const std::string preferences = CProjectorLogAgentInfoPlatform::PreferenceFilePath();
    // The preference file's parent folder is created once here, so WritePlistFile can write into
    // it in every case.
    std::filesystem::create_directories(std::filesystem::path(preferences).parent_path());

    struct Case {
        const char* what;
        std::optional<std::string> preference; // UpdateServerHost in the preference file
        std::optional<std::string> variable;   // LUMORA_UPDATE_SERVER_HOST
        bool arrives;
    };
    // The last case puts an unreachable port in the preference and the peer in the variable, so
    // logs that arrive show the variable is used over the preference.
    const Case cases[] = {
        {"neither: off", std::nullopt, std::nullopt, false},
        {"the preference", served.serverHost, std::nullopt, true},
        {"the variable", std::nullopt, served.serverHost, true},
        {"the variable over the preference", "127.0.0.1:1", served.serverHost, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file from the previous case is removed first, so a case without a preference finds
        // no file.
        std::filesystem::remove(preferences);
        if (c.preference)
            lumora::platform::WritePlistFile(preferences,
                                             lumora::platform::PlistValue::Dictionary(
                                                 {{CProjectorLogAgentInfoPlatform::kUpdateServerHostKey,
                                                   lumora::platform::PlistValue::String(*c.preference)}}));
        // A case without a variable passes a null value; this ScopedEnv lasts only for the current
        // iteration.
        lumora::test::ScopedEnv variable(CProjectorLogAgentInfoPlatform::kUpdateServerHostVariable,
                                         c.variable ? c.variable->c_str() : nullptr);
        // The recorder is made before the controller is rebuilt, so it counts only the lines
        // written during this case.
        lumora::test::RecordingLog log(&g_pPrjControllerLog);
        // The controller is deleted and made again after the preference file and the variable are
        // in place, so each case starts from its own settings.
        TearDown();
        SetUp();
        Initialize(CProjectorManager::kApplicationTypeTRV10);
        CHttpCommunicationMgr& uploader = controller->GetHttpCommunicationMgr();
        _HTTP_SETTING_INFO settings{};
        ASSERT_EQ(uploader.Start(&settings), 0);

        unsigned char status[] = {'s', 't', 'a', 't', 'u', 's'};
        unsigned char config[] = {'c', 'o', 'n', 'f'};
        EXPECT_EQ(controller->SendProjectorStatusLog(status, sizeof status), 0);
        EXPECT_EQ(controller->SendProjectorConfigLog(config, sizeof config), 0);
        if (c.arrives) {
            EXPECT_EQ(server.NextPath(), std::optional<std::string>("POST /v1/firmware/status"));
            EXPECT_EQ(server.NextPath(), std::optional<std::string>("POST /v1/firmware/config"));
        } else {
            // In the off case nothing reaches the peer, so the wait is on the log instead: one "no
            // update server is set" line per log, for up to 30 seconds; the EXPECT then requires
            // exactly two.
            lumora::test::WaitUntil([&] { return log.Count("no update server is set") >= 2; }, 30s);
            EXPECT_EQ(log.Count("no update server is set"), 2u) << "both logs dropped";
        }
        uploader.Stop();
    }
}

// ---------------------------------------------------------------- dongle mode

// The pseudo dongle against tests/peers/dongle_simulator.py.
class DongleMode : public ControllerRoads {
protected:
    // The base TearDown deletes the controller before the dongle's Destroy is called.
    void TearDown() override
    {
        ControllerRoads::TearDown();
        CMartenDongle::Destroy();
    }
    // The simulator and the local side get two different loopback addresses; the simulator is told
    // its address and to run at most 60 seconds, and its ready report is awaited before the
    // controller is initialised.
    void Start()
    {
        const std::string simulator = LoopbackAddress(140);
        const std::string local = LoopbackAddress(141);
        peer.emplace("dongle_simulator.py",
                     std::vector<std::string>{R"({"address": ")" + simulator + R"(", "max_seconds": 60})"});
        peer->waitReady();
        record = std::make_unique<_TRVENGINE_PRJCTRL_INITINFO>();
        std::memset(record.get(), 0, sizeof *record);
        record->nSize = kPrjCtrlInitInfoSize;
        record->nApplicationType = CProjectorManager::kApplicationTypeTRV10;
        // Connect kind 4 is one of the kinds IsMartenMode accepts, as the services test's
        // DongleKinds shows, and the ASSERTs below confirm dongle mode and a dongle object.
        record->nConnectKind = 4;
        record->pCallback = &NoticeRecorder::Callback;
        record->pCallbackContext = &notices;
        // The zero-initialised info leaves a 0 after each address, which is widened one char at a
        // time into the wide arrays before the whole struct is copied into MartenInfo.
        _MARTEN_INFO info{};
        for (size_t i = 0; i < simulator.size(); ++i)
            info.simulatorAddress[i] = static_cast<wchar_t>(simulator[i]);
        for (size_t i = 0; i < local.size(); ++i)
            info.localAddress[i] = static_cast<wchar_t>(local[i]);
        std::memcpy(record->MartenInfo, &info, sizeof info);
        ASSERT_EQ(controller->Initialize(record.get()), 0);
        ASSERT_TRUE(controller->IsMartenMode());
        ASSERT_NE(controller->GetMartenDongle(), nullptr);
    }
    // The next request the simulator received with this id: "payload=<hex>".
    std::optional<std::string> NextRequest(int id)
    {
        // A line counts when it starts with "RECV id=<id> "; the payload is what follows
        // "payload=", whose 8 characters are skipped. At most 200 lines are read, each waiting up
        // to 10 seconds, and a timeout ends the search.
        const std::string prefix = "RECV id=" + std::to_string(id) + " ";
        for (int lines = 0; lines < 200; ++lines) {
            auto line = peer->readLine(10s);
            if (!line)
                return std::nullopt;
            if (line->rfind(prefix, 0) == 0)
                return line->substr(line->find("payload=") + 8);
        }
        return std::nullopt;
    }
    std::optional<lumora::test::PeerProcess> peer;
};

TEST_F(DongleMode, NoticesDriveTheDonglesLightAndItsStatusRequests)
{
    Start();
    // Start-up: the link asks for pairing.
    ASSERT_TRUE(NextRequest(_e_MartenCtrlCmd_RequestPairingConnection));

    // A lost connection flashes orange.
    CONNECT_RETINFO lost{};
    lost.nSize = kConnectRetInfoSize;
    lost.nMessageCode = e_ConnectFailed;
    lost.nRetCode = -406;
    controller->CallbackMessage(e_ConnectFailed, &lost, sizeof lost);
    // The payloads are 4-byte little-endian words in hex, so "01000000" is 1 and "06000000" is 6.
    EXPECT_EQ(NextRequest(_e_MartenCtrlCmd_LEDControlPhaseNotify), std::optional<std::string>("01000000"));
    EXPECT_EQ(NextRequest(_e_MartenCtrlCmd_LEDControl), std::optional<std::string>("06000000"));

    // The user list: blue firefly while the flag is set, else blue.
    unsigned char firefly[8] = {8, 0, 0, 0, 1, 0, 0, 0};
    controller->CallbackMessage(e_UserListUpdate, firefly, sizeof firefly);
    EXPECT_EQ(NextRequest(_e_MartenCtrlCmd_LEDControl), std::optional<std::string>("03000000"));
    unsigned char blue[8] = {8, 0, 0, 0, 0, 0, 0, 0};
    controller->CallbackMessage(e_UserListUpdate, blue, sizeof blue);
    EXPECT_EQ(NextRequest(_e_MartenCtrlCmd_LEDControl), std::optional<std::string>("02000000"));

    // Status 0 resets the dongle, 1 asks for pairing.
    EXPECT_EQ(controller->SetMartenDongleStatus(0), 0);
    EXPECT_TRUE(NextRequest(_e_MartenCtrlCmd_DongleResetRequest));
    EXPECT_EQ(controller->SetMartenDongleStatus(1), 0);
    EXPECT_TRUE(NextRequest(_e_MartenCtrlCmd_RequestPairingConnection));

    // Two link errors: the dongle is gone once.
    CProjectionController::CallbackMartenError(controller.get(), -1, nullptr, 0);
    CProjectionController::CallbackMartenError(controller.get(), -1, nullptr, 0);
    EXPECT_EQ(notices.Of(e_DongleDisconnect).size(), 1u);
}

} // namespace
