// The capture road end to end: an X client draws scripted scenes (a moving
// 200 x 200 box, scrolling text lines) on a private Xvfb; the picture
// controller of that display captures, encodes and hands the frames to the
// master projector of a real multi-user session, whose send thread frames
// them onto the picture data channel of the projector peer
// (tests/peers/session_peer_trv10.py, read by tests/peers/picture_stream.py).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "Engine/common/CAttachManager.h"
#include "Engine/common/CPerformanceInfo.h"
#include "Engine/common/CPictureController.h"
#include "Platform/Display/Display.h"
#include "ProjectorTRV10TestSupport.h"
#include "SessionTestSupport.h"
#include "support/PrivateXvfb.h"
#include "support/WaitUntil.h"

// After the engine and test headers, whose names the X macros would hit.
#include <X11/Xlib.h>

using namespace trv10_test;
using lumora::test::LoopbackAddress;
using lumora::test::SessionPeer;
using lumora::test::WaitUntil;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Each wait below is bounded by this: a guard against a hang, not a tuned pause.
constexpr std::chrono::seconds kWaitLimit{30};

std::vector<std::string> Split(const std::string& text, const std::string& separator)
{
    std::vector<std::string> parts;
    size_t at = 0;
    while (true) {
        const size_t next = text.find(separator, at);
        parts.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos)
            return parts;
        at = next + separator.size();
    }
}

// What the peer read from the picture channel: its screen formats and
// pictures, the first picture's area, and whether a later picture touched
// the moving box's path or the text pane (on the 1024 x 768 panel, the
// display scaled by 1.6).
struct PictureChannel {
    bool reported = false;
    std::string report;
    bool parsed = false;
    std::vector<std::string> malformed;
    int formats = 0;
    int pictures = 0;
    long firstArea = 0;
    bool boxSeen = false;
    bool textSeen = false;

    explicit PictureChannel(const std::optional<std::string>& line)
        : reported(line.has_value()), report(line.value_or("no report"))
    {
        const size_t ok = report.find(" OK ");
        parsed = ok != std::string::npos;
        if (!parsed)
            return;
        struct Rect {
            int x, y, w, h;
            bool Meets(const Rect& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
        };
        const Rect boxPath{32, 64, 896, 320};
        const Rect textPane{32, 480, 960, 256};
        for (const std::string& message : Split(report.substr(ok + 4), " | ")) {
            std::istringstream words(message);
            std::string kind;
            words >> kind;
            if (kind == "S") {
                ++formats;
                continue;
            }
            if (kind != "P")
                continue;
            std::string address, chunk;
            int count = 0;
            words >> address >> count;
            while (words >> chunk) {
                // kind:x,y,w,h:size:crc[:jpeg=WxH]
                const std::vector<std::string> fields = Split(chunk, ":");
                std::vector<std::string> r;
                if (fields.size() >= 4)
                    r = Split(fields[1], ",");
                if (r.size() != 4) {
                    malformed.push_back(chunk);
                    continue;
                }
                const Rect rect{std::stoi(r[0]), std::stoi(r[1]), std::stoi(r[2]), std::stoi(r[3])};
                if (pictures == 0)
                    firstArea += static_cast<long>(rect.w) * rect.h;
                else {
                    boxSeen = boxSeen || rect.Meets(boxPath);
                    textSeen = textSeen || rect.Meets(textPane);
                }
            }
            ++pictures;
        }
    }
    // The first picture whole, changes after it, both scenes among them.
    bool Complete() const
    {
        return parsed && malformed.empty() && firstArea >= 1024L * 768 && pictures >= 5 && boxSeen && textSeen;
    }
};

class XvfbSession : public ManagerBench {
protected:
    void SetUp() override
    {
        if (!lumora::test::PrivateXvfb::Available())
            GTEST_SKIP() << "Xvfb is not installed";
        xvfb = std::make_unique<lumora::test::PrivateXvfb>(
            lumora::test::PrivateXvfb::Options{kWidth, kHeight, 24, true});
        ASSERT_TRUE(xvfb->Running());
        client = XOpenDisplay(xvfb->Name().c_str());
        ASSERT_NE(client, nullptr);
        system = lumora::platform::OpenX11DisplaySystem(xvfb->Name());
        ASSERT_NE(system, nullptr);
        lumora::platform::InstallDisplaySystemForTesting(system.get());
        root = DefaultRootWindow(client);
        gc = XCreateGC(client, root, 0, nullptr);
        Fill(0, 0, kWidth, kHeight, 0x00304050);
        XSync(client, False);
        ManagerBench::SetUp();
    }
    void TearDown() override
    {
        ManagerBench::TearDown();
        peer.reset();
        lumora::platform::InstallDisplaySystemForTesting(nullptr);
        system.reset();
        if (client) {
            XFreeGC(client, gc);
            XCloseDisplay(client);
        }
        xvfb.reset();
    }
    void Fill(int x, int y, int w, int h, unsigned long pixel)
    {
        XSetForeground(client, gc, pixel);
        XFillRectangle(client, root, gc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
    }
    // Step `step` of the scenes: the box moves 20 px right, the text pane
    // scrolls by a line and gets a new one.
    void Draw(int step)
    {
        const int x = 20 + (step % 18) * 20;
        Fill(x - 20, 40, 20, 200, 0x00304050);
        Fill(x, 40, 200, 200, 0x00E04020);
        XCopyArea(client, root, root, gc, 20, 300 + 16, 600, 160 - 16, 20, 300);
        Fill(20, 300 + 160 - 16, 600, 16, 0x00F0F0F0);
        XSetForeground(client, gc, 0x00101010);
        for (int c = 0; c < 50; ++c)
            if ((c + step) % 7 != 0)
                XFillRectangle(client, root, gc, 24 + c * 12, 300 + 160 - 14, 8, 10);
        XSync(client, False);
    }

    struct StopPicturesFirst {
        CProjectionController& controller;
        ~StopPicturesFirst() { controller.GetAttachManager().RemovePictureControllerList(); }
    };
    struct EndManagerFirst {
        std::unique_ptr<CProjectorManagerTRV10>& manager;
        ~EndManagerFirst() { manager.reset(); }
    };

    std::unique_ptr<lumora::test::PrivateXvfb> xvfb;
    ::Display* client = nullptr;
    ::Window root = 0;
    GC gc = nullptr;
    std::unique_ptr<lumora::platform::DisplaySystem> system;
    CPerformanceInfo performance;
    std::unique_ptr<SessionPeer> peer;
    std::vector<unsigned char> list;
};

TEST_F(XvfbSession, FramesDrawnOnTheServerReachThePeersPictureChannel)
{
    EndManagerFirst endManager{manager};
    StopPicturesFirst stopPictures{controller};
    peer = std::make_unique<SessionPeer>(
        std::vector<SessionPeer::Projector>{
            {"M", LoopbackAddress(2),
             "\"tcp_port\": 3620, \"udp_port\": null, \"pcon\": true, \"pcon_parse\": [\"0\"], \"multiuser\": {}, "
             "\"connect\": {\"generation\": \"trv10\", \"user_id\": 4660}"}},
        120, "session_peer_trv10.py");
    AddProjector({1, 2, 3, {0, 0, 0, 0, 0, 9}, 0, 1, false, 6});
    list = List({1});
    ASSERT_EQ(manager->PrepareConnectProjector(AsList(list)), 0);
    ASSERT_EQ(manager->ConnectProjector(AsList(list), nullptr, const_cast<wchar_t*>(L"me"), false), 0);
    ASSERT_TRUE(WaitUntil([&] { return manager->GetTRV10ConnectStatus() == ManagerStatus::Session; }, kWaitLimit));
    // The picture format is the one the start-session request announced.
    const auto connect = peer->WaitFor("CONNECT M ", std::chrono::seconds(30));
    ASSERT_TRUE(connect);
    EXPECT_NE(connect->find(" size=1024x768 "), std::string::npos) << *connect;
    CProjectorTRV10* master = Projector(1);
    ASSERT_TRUE(master->GetTRV10MasterPrj());
    // The projector's request for the data channels (272, in the clear).
    peer->Send("send M {\"id\": 272, \"header_only\": true}");
    CVaskProjectionClientNetwork* client = master->GetVaskProjectionClientNetwork();
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return client->GetPconPictureSocket() != -1; }, kWaitLimit));

    CDisplayManager& displays = controller.GetDisplayManager();
    displays.Initialize(CProjectorManager::kApplicationTypeTRV10);
    ASSERT_EQ(displays.CreateDisplayList(), 0);
    CAttachManager& attach = controller.GetAttachManager();
    attach.Initialize(&controller, &displays, manager.get(), CProjectorManager::kApplicationTypeTRV10);
    performance.Initialize(3, 0, 3);
    ASSERT_EQ(attach.CreatePictureController(1, -1), 0);
    ASSERT_EQ(attach.SetPerformanceInfo(&performance), 0);
    ASSERT_EQ(attach.PrepareProjection(), 0);
    CDisplay* display = attach.GetAttachedDisplay(1);
    ASSERT_NE(display, nullptr);
    const int displayId = static_cast<int>(display->GetDisplayID());
    CPictureController* pc = attach.GetPictureController(displayId);
    ASSERT_NE(pc, nullptr);

    master->SetStartedProjection(true);
    master->SetProjectionMode(CPictureController::kModeLive);
    master->StartProjection(); // -1 when the connect road has started its send thread already
    ASSERT_EQ(attach.StartProjection(displayId), 0);
    // The scenes, a step every 50 ms; the first whole frame goes out at once.
    for (int step = 0; step < 20; ++step) {
        Draw(step);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The changes through to the peer, then a stop before the last reading.
    const auto readChannel = [&] {
        peer->Send("pcon M");
        return PictureChannel(peer->WaitFor("PCON-PARSED M 0 ", std::chrono::seconds(30)));
    };
    EXPECT_TRUE(WaitUntil([&] { return readChannel().Complete(); }, kWaitLimit,
                          [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }));
    ASSERT_EQ(attach.StopProjection(displayId), 0);
    master->StopProjection();

    const PictureChannel channel = readChannel();
    if (!channel.reported) {
        for (const std::string& line : peer->Drain(std::chrono::seconds(2)))
            ADD_FAILURE() << line.substr(0, 300);
    }
    ASSERT_TRUE(channel.parsed) << channel.report;
    for (const std::string& chunk : channel.malformed)
        ADD_FAILURE() << "malformed chunk " << chunk;

    // The first picture is the whole panel; later pictures carry the moving
    // box and the scrolled text pane. (This projector takes no new screen
    // formats, so none is sent: the format stays the announced one.)
    EXPECT_EQ(channel.formats, 0) << channel.report;
    EXPECT_GE(channel.firstArea, 1024L * 768) << "the first picture is whole";
    EXPECT_GE(channel.pictures, 5) << "changes follow the first picture";
    EXPECT_TRUE(channel.boxSeen);
    EXPECT_TRUE(channel.textSeen);

    manager->ReportSessionStatus(ManagerStatus::Stop);
}

} // namespace
