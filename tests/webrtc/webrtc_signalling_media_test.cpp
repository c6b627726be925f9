// WebRTC from the projector's request to frames on its screen: the
// projector peer asks for WebRTC (292), the multi-user session client makes
// its offer through the projection controller's wrapper and the real media
// library (293), the peer's answerer answers (294), and the screen of a
// private Xvfb arrives as VP8 frames. Library failures reach the engine as
// notice 2 with -461 through the controller's callback, both a refused
// answer and an error the running pipeline reports.
//
// The manager's session step is the double's (WebRTCSessionDoubles.h): the
// multi-user manager's own step is built elsewhere; this test needs only
// that the step asks the client for its offer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Mac/CommonMac/CWebRTCWrapperMac.h"
#include "Engine/common/CPerformanceInfo.h"
#include "Engine/common/CProjectionController.h"
#include "Engine/common/CProjectorManager.h"
#include "Engine/common/Capability/Capability.h"
#include "Engine/common/Capability/CapabilityList.h"
#include "Engine/common/ISessionDisplay.h"
#include "Engine/common/VaskProjectionNotice.h"
#include "Platform/Display/Display.h"
#include "AudioDriver/AudioDeviceConstants.h"
#include "PrivatePulseServer.h"
#include "PrivateXvfb.h"
#include "ProjectorTestSupport.h"
#include "SessionTestSupport.h"
#include "WebRTCSessionDoubles.h"
#include "support/LoopbackBlock.h"

#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using namespace lumora::test;
using lumora::platform::FakeDisplaySystem;

std::string HexOf(const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The engine's side of the controller's callback: every notice 2 kept.
struct EngineNotices {
    std::mutex mutex;
    std::vector<CONNECT_RETINFO> failed;
    static int32_t Callback(void* context, int code, void* data, int size)
    {
        auto* self = static_cast<EngineNotices*>(context);
        if (code == e_ConnectFailed && data && size >= static_cast<int>(sizeof(CONNECT_RETINFO))) {
            CONNECT_RETINFO notice;
            std::memcpy(&notice, data, sizeof notice);
            std::lock_guard lock(self->mutex);
            self->failed.push_back(notice);
        }
        return 0;
    }
    std::vector<CONNECT_RETINFO> Failed()
    {
        std::lock_guard lock(mutex);
        return failed;
    }
};

// Notice 2 for all projectors (-1) with the WebRTC result -461.
void ExpectWebRTCFailure(const CONNECT_RETINFO& notice)
{
    const uint32_t code = notice.nMessageCode;
    const int32_t projector = static_cast<int32_t>(notice.nProjectorID);
    const int32_t result = notice.nRetCode;
    EXPECT_EQ(code, 2u);
    EXPECT_EQ(projector, -1);
    EXPECT_EQ(result, -461);
}

struct Stats {
    int frames = 0, width = 0, height = 0, r = 0, g = 0, b = 0, opus = 0;
};

class SessionDisplay : public ISessionDisplay {
public:
    unsigned int GetDisplayID() override { return 1; }
    int GetWidth() override { return 640; }
    int GetHeight() override { return 480; }
    int GetBpp() override { return 32; }
};

class MediaClient : public CVaskProjectionClientTRV10 {
public:
    int OpenPictureControl(bool) override { return 0; }
};

void AddVP8(Capability& block) { block.addRectEncodingInfo(0xFE, 0x01, 1, 1, 1, 1, 1, 1, 1920, 1080, 0, 0); }

class WebRTCSignallingMedia : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_xvfb = new PrivateXvfb(PrivateXvfb::Options{640, 480, 24, true});
        if (PrivatePulseServer::Available())
            s_pulse = new PrivatePulseServer(kDevice_UID);
        if (s_xvfb->Running()) {
            setenv("DISPLAY", s_xvfb->Name().c_str(), 1);
            PaintScreen();
        }
        if (s_pulse && s_pulse->Running())
            setenv("PULSE_SERVER", s_pulse->ServerString().c_str(), 1);
        CWebRTCWrapperMac::SetLibraryPathForTesting(std::string(LUMORA_BUNDLE_DIR) +
                                                    "/Frameworks/libWebRTCManager.so");
    }
    static void TearDownTestSuite()
    {
        CWebRTCWrapperMac::SetLibraryPathForTesting("");
        if (s_window)
            XCloseDisplay(s_window);
        delete s_pulse;
        delete s_xvfb;
    }

    // A window over the whole screen in one colour: R 200, G 40, B 90.
    static void PaintScreen()
    {
        s_window = XOpenDisplay(s_xvfb->Name().c_str());
        ASSERT_NE(nullptr, s_window);
        const int screen = DefaultScreen(s_window);
        Window window = XCreateSimpleWindow(s_window, RootWindow(s_window, screen), 0, 0, 640, 480, 0, 0,
                                            (200ul << 16) | (40ul << 8) | 90ul);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        XChangeWindowAttributes(s_window, window, CWOverrideRedirect, &attributes);
        XMapRaised(s_window, window);
        XSync(s_window, False);
    }

    void SetUp() override
    {
        if (!s_xvfb->Running())
            GTEST_SKIP() << "Xvfb is not installed";
        if (!s_pulse)
            GTEST_SKIP() << "pulseaudio is not installed (the library captures sound from it)";
        ASSERT_TRUE(s_pulse->Running()) << s_pulse->Log();
        CPerformanceInfo::ResetProcessSettingsForTesting();
        // The controller's own display list: one display the size of the
        // Xvfb screen that the library captures.
        lumora::platform::InstallDisplaySystemForTesting(&fakeDisplays);
        fakeDisplays.SetGeometry(1, lumora::platform::DisplayGeometry{0, 0, 640, 480, 32, true});

        // The projection controller as the engine initialises it; its
        // wrapper is started with the controller's own callback, as its
        // connect does for a projector that uses WebRTC.
        CProjectorManager::RegisterFactory(3, []() -> CProjectorManager* { return new TestManager(); });
        projectionController = std::make_unique<CProjectionController>();
        initRecord = std::make_unique<_TRVENGINE_PRJCTRL_INITINFO>();
        std::memset(initRecord.get(), 0, sizeof *initRecord);
        initRecord->nSize = kPrjCtrlInitInfoSize;
        initRecord->nApplicationType = 3;
        initRecord->pCallback = EngineNotices::Callback;
        initRecord->pCallbackContext = &engine;
        std::strcpy(initRecord->szClientIdentifier, "TQLS100");
        initRecord->nFlags = kPrjCtrlFlagInstallLess;
        ASSERT_EQ(projectionController->Initialize(initRecord.get()), 0);
        _WEBRTC_INFO_INIT init{CProjectionController::CallbackWebRTC, projectionController.get()};
        ASSERT_EQ(projectionController->GetWebRTCWrapper()->Init(&init), 0) << "the media library did not load";

        // The session client with the owners of the signalling tests; the
        // manager hands it the real controller.
        peerAddress = LoopbackBlock::Current().Address(9);
        manager.controller = projectionController.get();
        projector.manager = &manager;
        projector.record.m_cLocalIPAddr.SetAddr("127.0.0.1");
        projector.record.m_cProjectorIPAddr.SetAddr(peerAddress.c_str());
        projector.capability = &logBlock;
        VASK_USER_ID own;
        own.name = L"me";
        own.uniqueID = 0x1234;
        manager.users.SetUserInfoMySelf(CUserInfo(own));
        AddVP8(blockA);
        capabilities.add(&blockA);
        performance.SetPerformance(3);
        client->Initialize();
        client->SetProjector(&projector, &manager);
        client->SetPerformanceInfo(&performance);
        wchar_t keyword[16] = L"key";
        client->ConnectProjector(&display, keyword, &capabilities, false, 0, nullptr);
        client->SetConnectFlag(true, false);

        peer = std::make_unique<PeerProcess>("webrtc_peer.py", std::vector<std::string>{
                                                                   "--address", peerAddress, "--media",
                                                                   "--max-seconds", "240"});
        peer->waitReady(30s);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(static_cast<uint16_t>(peer->port()));
        inet_pton(AF_INET, peerAddress.c_str(), &where.sin_addr);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
        client->AssignVaskSocket(fd);
        // The projector asks for WebRTC in an accepted session.
        PlaceConnectStatus(*client, VaskClientStatus::Connected);
    }

    void TearDown() override
    {
        if (peer)
            peer->writeLine("QUIT");
        client.reset();
        projectionController.reset(); // the wrapper's Uninit: no callback after it
        peer.reset();
        CProjectorManager::RegisterFactory(3, nullptr);
        lumora::platform::InstallDisplaySystemForTesting(nullptr);
        CPerformanceInfo::ResetProcessSettingsForTesting();
    }

    // Lets the client analyse what the peer sent for up to `slice`.
    void PumpFor(std::chrono::milliseconds slice)
    {
        const auto end = std::chrono::steady_clock::now() + slice;
        while (std::chrono::steady_clock::now() < end)
            if (WaitReadable(client->GetVaskSocket(), 50ms))
                client->ReceiveVaskData();
    }

    // The peer's next line starting with `prefix`, pumping the client
    // meanwhile (bounded; a passing run never waits this long).
    std::string NextFromPeer(const std::string& prefix, std::chrono::seconds limit = 60s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            PumpFor(50ms);
            if (auto line = peer->readLine(50ms)) {
                if (line->rfind(prefix, 0) == 0)
                    return *line;
                if (line->rfind("ERR", 0) == 0)
                    return *line;
            }
        }
        return "(nothing)";
    }

    Stats ReadStats()
    {
        peer->writeLine("STATS");
        Stats stats;
        const std::string line = NextFromPeer("STATS ", 20s);
        std::sscanf(line.c_str(), "STATS frames=%d width=%d height=%d r=%d g=%d b=%d opus=%d", &stats.frames,
                    &stats.width, &stats.height, &stats.r, &stats.g, &stats.b, &stats.opus);
        return stats;
    }

    // 292 from the projector, then the manager's session step with the offer.
    void RequestOffer(int width, int height)
    {
        peer->writeLine("292 " + std::to_string(width) + " " + std::to_string(height) + " 1");
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (!client->IsSendOfferSDP() && std::chrono::steady_clock::now() < end)
            PumpFor(100ms);
        ASSERT_TRUE(client->IsSendOfferSDP()) << "292 did not arrive";
        manager.SendWebRTCCmd(*client);
        ASSERT_EQ(manager.offerResults.back(), 0) << "no offer went out";
    }

    Stats WaitForFrames(int count)
    {
        Stats stats;
        for (int i = 0; i < 150 && stats.frames < count; ++i)
            stats = ReadStats();
        return stats;
    }

    bool WaitForFailedNotice(std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (engine.Failed().empty() && std::chrono::steady_clock::now() < end)
            PumpFor(100ms);
        return !engine.Failed().empty();
    }

    static PrivateXvfb* s_xvfb;
    static PrivatePulseServer* s_pulse;
    static Display* s_window;

    FakeDisplaySystem fakeDisplays;
    EngineNotices engine;
    std::unique_ptr<_TRVENGINE_PRJCTRL_INITINFO> initRecord;
    std::unique_ptr<CProjectionController> projectionController;
    std::string peerAddress;
    CallLog log;
    WebRTCManager manager{log};
    WebRTCProjector projector{log};
    SessionDisplay display;
    Capability blockA;
    Capability logBlock;
    CapabilityList capabilities;
    CPerformanceInfo performance;
    std::unique_ptr<MediaClient> client = std::make_unique<MediaClient>();
    std::unique_ptr<PeerProcess> peer;
};

PrivateXvfb* WebRTCSignallingMedia::s_xvfb = nullptr;
PrivatePulseServer* WebRTCSignallingMedia::s_pulse = nullptr;
Display* WebRTCSignallingMedia::s_window = nullptr;

TEST_F(WebRTCSignallingMedia, RequestOfferAnswerThenFramesOfTheRequestedSizeAndColour)
{
    RequestOffer(320, 240);
    const std::string offer = NextFromPeer("RECV 293");
    ASSERT_EQ(offer.rfind("RECV 293", 0), 0u) << offer;
    EXPECT_NE(offer.find(HexOf("VP8/90000")), std::string::npos);
    EXPECT_NE(offer.find(HexOf("a=candidate:")), std::string::npos);
    ASSERT_EQ(NextFromPeer("ANSWERED"), "ANSWERED");

    const Stats stats = WaitForFrames(10);
    EXPECT_GE(stats.frames, 10);
    EXPECT_EQ(stats.width, 320);
    EXPECT_EQ(stats.height, 240);
    EXPECT_NEAR(stats.r, 200, 16);
    EXPECT_NEAR(stats.g, 40, 16);
    EXPECT_NEAR(stats.b, 90, 16);
    EXPECT_FALSE(client->IsWebRTCStopped());
    EXPECT_TRUE(engine.Failed().empty());

    // The projector ends WebRTC (296): the client stops the library and the
    // stream ends.
    peer->writeLine("296");
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!client->IsWebRTCStopped() && std::chrono::steady_clock::now() < end)
        PumpFor(100ms);
    ASSERT_TRUE(client->IsWebRTCStopped());
    const int after = ReadStats().frames;
    PumpFor(1000ms);
    EXPECT_LE(ReadStats().frames, after + 1);

    // The next request makes a new offer that streams again.
    peer->writeLine("RESET");
    ASSERT_EQ(NextFromPeer("RESET"), "RESET");
    RequestOffer(160, 120);
    ASSERT_EQ(NextFromPeer("ANSWERED"), "ANSWERED");
    const Stats again = WaitForFrames(5);
    EXPECT_GE(again.frames, 5);
    EXPECT_EQ(again.width, 160);
    EXPECT_TRUE(engine.Failed().empty());
}

TEST_F(WebRTCSignallingMedia, RefusedAnswerPostsNotice2WithMinus461)
{
    peer->writeLine("auto off");
    RequestOffer(160, 120);
    ASSERT_EQ(NextFromPeer("RECV 293").rfind("RECV 293", 0), 0u);
    peer->writeLine("294 " + HexOf("not a session description"));
    ASSERT_TRUE(WaitForFailedNotice(30s));
    const auto failed = engine.Failed();
    ASSERT_EQ(failed.size(), 1u);
    ExpectWebRTCFailure(failed[0]);
}

TEST_F(WebRTCSignallingMedia, PipelineErrorWhileStreamingPostsNotice2WithMinus461)
{
    // A sound server of this test alone, ended while the stream runs: the
    // capture fails on the library's thread and its error reaches the
    // controller's WebRTC callback.
    auto pulse = std::make_unique<PrivatePulseServer>(kDevice_UID);
    ASSERT_TRUE(pulse->Running()) << pulse->Log();
    setenv("PULSE_SERVER", pulse->ServerString().c_str(), 1);
    RequestOffer(160, 120);
    ASSERT_EQ(NextFromPeer("ANSWERED"), "ANSWERED");
    EXPECT_GE(WaitForFrames(5).frames, 5);
    ASSERT_TRUE(engine.Failed().empty());

    pulse.reset();
    setenv("PULSE_SERVER", s_pulse->ServerString().c_str(), 1);
    ASSERT_TRUE(WaitForFailedNotice(30s));
    for (const CONNECT_RETINFO& notice : engine.Failed())
        ExpectWebRTCFailure(notice);
}

} // namespace
