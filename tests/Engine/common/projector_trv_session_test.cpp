// Whole older-generation connections through the projection controller, with
// the real manager, projectors, session clients, connect-sequence servers and
// picture controller, against the projector peer (tests/peers/session_peer.py
// with its older connect sequence and data-channel sink) on this program's
// loopback block. Frames come from the fake display system.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "Engine/Mac/CommonMac/CPRCKController.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CPictureControllerTRV.h"
#include "Engine/common/CProjectionController.h"
#include "Engine/common/CProjectorManagerTRV.h"
#include "Engine/common/CProjectorTRV.h"
#include "Engine/common/VaskProjectionNotice.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Display/Display.h"
#include "ConnectSequenceTestSupport.h"
#include "ProjectorTRV10TestSupport.h"
#include "ProjectorTestSupport.h"
#include "RecordingLog.h"
#include "SessionTestSupport.h"
#include "support/WaitUntil.h"

using lumora::test::LoopbackAddress;
using lumora::test::SessionPeer;
using lumora::test::WaitUntil;
using trv10_test::Notice;
using trv10_test::NoticeRecorder;

namespace {

// Each wait below is bounded by this: a guard against a hang, not a tuned pause.
constexpr std::chrono::seconds kWaitLimit{30};

class QuietKit : public CPRCKController {
public:
    void UpdatePRCKStatus() override {}
    int RumCommand(int) override { return 0; }
};

std::string OlderProjector() { return "\"pcon\": true, \"connect\": {\"generation\": \"trv\"}"; }

class OlderConnection : public ::testing::Test {
protected:
    void SetUp() override
    {
        lumora::platform::InstallDisplaySystemForTesting(&fake);
        fake.SetGeometry(1, lumora::platform::DisplayGeometry{0, 0, 320, 240, 32, true});
        controller = std::make_unique<CProjectionController>();
        controller->SetPRCKControllerForTesting(std::make_unique<QuietKit>());
    }
    void TearDown() override
    {
        // The controller's threads end before the peer and the display go.
        controller.reset();
        peer.reset();
        lumora::platform::InstallDisplaySystemForTesting(nullptr);
    }

    void Initialize()
    {
        record = std::make_unique<_TRVENGINE_PRJCTRL_INITINFO>();
        std::memset(record.get(), 0, sizeof *record);
        record->nSize = kPrjCtrlInitInfoSize;
        record->nApplicationType = CProjectorManager::kApplicationTypeTRV;
        record->pCallback = &NoticeRecorder::Callback;
        record->pCallbackContext = &notices;
        record->pNetworkManager = &network;
        std::strcpy(record->szClientIdentifier, "TQLS100");
        record->nFlags = kPrjCtrlFlagInstallLess;
        ASSERT_EQ(controller->Initialize(record.get()), 0);
        ASSERT_NE(dynamic_cast<CProjectorManagerTRV*>(controller->GetCProjectorManager()), nullptr);
    }

    // A projector at 127.a.b.`host` seen from the computer's 127.a.b.`local`.
    void AddProjector(int id, int host, int local)
    {
        _CProjectorInfo info =
            lumora::test::MakeProjectorInfo(id, LoopbackAddress(local), LoopbackAddress(host), 320, 240);
        info.m_cLocalSubnetMask.SetAddr("255.255.255.0");
        info.m_nMinImageWidth = 320;
        info.m_nMinImageHeight = 240;
        ASSERT_EQ(controller->AddProjector(&info), 0);
    }

    std::vector<unsigned char> List(const std::vector<int>& ids)
    {
        std::vector<unsigned char> bytes(ConnectProjListSize(static_cast<uint32_t>(ids.size())), 0);
        auto* list = reinterpret_cast<_TRVENGINE_CONNECTPROJLIST*>(bytes.data());
        list->nSize = static_cast<uint32_t>(bytes.size());
        list->nApplicationKind = 0;
        list->nCount = static_cast<uint32_t>(ids.size());
        for (size_t i = 0; i < ids.size(); ++i) {
            _TRVENGINE_CONNECTPROJ_ENTRY* entry = CProjectorManagerNetwork::ConnectEntry(list, static_cast<uint32_t>(i));
            entry->nSize = sizeof *entry;
            entry->nProjectorID = ids[i];
            entry->nDisplayID = 1;
            std::wcsncpy(entry->wszKeyword, L"KEY", 16);
        }
        return bytes;
    }

    std::vector<int> EngineIds(int code)
    {
        std::vector<int> ids;
        for (const Notice& notice : notices.Of(code))
            ids.push_back(static_cast<int32_t>(notice.record.nProjectorID));
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // The bytes the peer's data-channel sink holds for one projector.
    long PeerDataBytes(const std::string& name)
    {
        peer->Send("pcon " + name);
        long total = 0;
        for (int i = 0; i < 16; ++i) {
            auto line = peer->WaitFor("PCON", std::chrono::seconds(10));
            if (!line)
                return -1;
            std::istringstream words(*line);
            std::string tag, who;
            int channel = 0;
            long length = 0;
            words >> tag >> who;
            if (tag == "PCON-END")
                return total;
            words >> channel >> length;
            total += length;
        }
        return total;
    }

    // Engine time the test installs for one wait. Declared first: its clocks
    // outlive the controller, whose threads may still be in a wait that
    // began on one.
    lumora::test::OwnedClock engineClock;
    lumora::test::RecordingLog log{&g_pPrjControllerLog};
    lumora::platform::FakeDisplaySystem fake;
    lumora::test::FakeNetworkManager network;
    NoticeRecorder notices;
    std::unique_ptr<CProjectionController> controller;
    std::unique_ptr<_TRVENGINE_PRJCTRL_INITINFO> record;
    std::unique_ptr<SessionPeer> peer;
};

TEST_F(OlderConnection, TwoProjectorsProjectAndTheLastServerPostsOneClose)
{
    peer = std::make_unique<SessionPeer>(std::vector<SessionPeer::Projector>{
        {"A", LoopbackAddress(2), OlderProjector()}, {"B", LoopbackAddress(3), OlderProjector()}});
    Initialize();
    // Two computer addresses: one connect-sequence server each.
    AddProjector(1, 2, 1);
    AddProjector(2, 3, 5);
    auto list = List({1, 2});
    ASSERT_EQ(controller->ConnectProjector(reinterpret_cast<_TRVENGINE_CONNECTPROJLIST*>(list.data()), nullptr), 0);
    auto* manager = dynamic_cast<CProjectorManagerTRV*>(controller->GetCProjectorManager());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetServerList().size(), 2u);
    EXPECT_NE(dynamic_cast<CPictureControllerTRV*>(controller->GetAttachManager().GetPictureController(1)), nullptr);

    const bool replied = peer->WaitFor("REPLIED A 5", std::chrono::seconds(30)).has_value();
    if (!replied) {
        for (const std::string& line : log.Lines())
            std::printf("%s\n", line.c_str());
    }
    ASSERT_TRUE(replied);
    ASSERT_TRUE(peer->WaitFor("REPLIED B 5", std::chrono::seconds(30)));
    ASSERT_TRUE(WaitUntil([&] { return EngineIds(e_ConnectSuccess).size() == 3; }, kWaitLimit));
    EXPECT_EQ(EngineIds(e_ConnectSuccess), (std::vector<int>{-1, 1, 2})) << "each projector, then the group";
    EXPECT_EQ(manager->GetTRV10ConnectStatus(), ManagerStatus::Session);

    // Frames captured from the fake display reach both projectors' data
    // channels through the older generation's decision.
    fake.Fill(1, {0, 0, 160, 120}, 0x00FF0000);
    fake.Damage(1, {{0, 0, 160, 120}});
    long a = 0;
    long b = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            a = PeerDataBytes("A");
            b = PeerDataBytes("B");
            return a > 1000 && b > 1000;
        },
        std::chrono::seconds(60)))
        << "A " << a << " bytes, B " << b << " bytes";

    // Both projectors close their sessions at once: each close goes up, the
    // group's close once, and the last server's end posts the final close.
    peer->Send("order A 273 0100000002000000");
    peer->Send("order B 273 0100000002000000");
    ASSERT_TRUE(WaitUntil([&] { return manager->GetRunningServerCount() == 0; }, std::chrono::seconds(60)));
    ASSERT_TRUE(WaitUntil([&] { return EngineIds(e_ConnectClose).size() >= 4; }, kWaitLimit));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(EngineIds(e_ConnectClose), (std::vector<int>{-1, -1, 1, 2}));
    const auto closes = notices.Of(e_ConnectClose);
    EXPECT_EQ(closes.back().record.nRetCode, 0) << "the last server's close";

    // The capture thread still runs: an ending thread's notice 14 and the
    // disconnect-end wait (50 x 100 ms of engine time) give the engine nothing.
    controller->CallbackMessage(e_AllThreadsEnded, nullptr, 0);
    {
        engineClock.Install<lumora::platform::ManualClock>(true);
        const size_t checksBefore = log.Count("DisconnectCheck: End(1)");
        EXPECT_EQ(controller->CallbackMessage(e_DisconnectEnd, nullptr, 0), 0);
        EXPECT_EQ(log.Count("DisconnectCheck: End(1)") - checksBefore, 50u) << "asked 50 times, 100 ms apart";
        // Back to real time; the manual clock stays for the threads that read it.
        engineClock.Install<lumora::platform::MonotonicClock>();
    }
    EXPECT_TRUE(notices.Of(e_AllThreadsEnded).empty());
    EXPECT_TRUE(notices.Of(e_DisconnectEnd).empty());

    // A display that changed size while captured, with projectors that cannot
    // change their frame buffer: one notice 4 asking for a reconnect.
    fake.SetGeometry(1, lumora::platform::DisplayGeometry{0, 0, 640, 480, 32, true});
    EXPECT_EQ(controller->CallCheckDisplaySettings(0), 1);
    const auto changes = notices.Of(e_ResolutionChange);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].record.nRetCode, -428);
    EXPECT_EQ(changes[0].record.nRetCause, 0);

    // The disconnect ends every thread; the last one's notice 14 reaches the
    // engine once.
    EXPECT_EQ(controller->DisconnectProjector(nullptr, 0), 0);
    EXPECT_TRUE(WaitUntil([&] { return !controller->StillRunning(); }, kWaitLimit));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(notices.Of(e_AllThreadsEnded).size(), 1u);
}

TEST_F(OlderConnection, CapturedDisplayThatGoesAwayCannotBeRead)
{
    // No projector answers: the connect road still starts the capture.
    Initialize();
    AddProjector(1, 7, 1);
    auto list = List({1});
    ASSERT_EQ(controller->ConnectProjector(reinterpret_cast<_TRVENGINE_CONNECTPROJLIST*>(list.data()), nullptr), 0);
    CDisplay* display = controller->GetAttachManager().GetAttachedDisplay(1);
    ASSERT_NE(display, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return controller->GetAttachManager().StillRunning(); }, kWaitLimit));
    // The capture thread logs this once its display is being captured.
    ASSERT_TRUE(WaitUntil([&] { return log.Contains("Start Capture."); }, kWaitLimit));
    fake.RemoveDisplay(1);
    EXPECT_LT(controller->CallCheckDisplaySettings(1), 0);
    const auto changes = notices.Of(e_ResolutionChange);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].record.nRetCode, -429);
    EXPECT_EQ(changes[0].record.nRetCause, 1);
    EXPECT_EQ(controller->DisconnectProjector(nullptr, 0), 0);
}

} // namespace
