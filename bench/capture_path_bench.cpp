// The whole capture road on a private 1920x1080 Xvfb: the X11 display stream
// and its change matrix, the picture controller's capture pass (picture data
// with the resize to a 1280x800 panel and the FC5/JPEG encoding), the hand-over
// of the encoded frame to a projector's send thread, and that thread framing
// it with CPictureControlCommand into a send callback that only counts bytes.
// Against a baseline doing the same job the plain way in the same run: a
// whole-frame MIT-SHM read of the root window, libswscale to the panel size
// and libjpeg-turbo (quality 80, 4:2:0) of the whole panel picture.
//
// Scenes: scrolling text (a 1200x900 pane scrolled by a line, a new line of
// glyph-sized marks), a moving 480x360 window (16 px a frame) and an 854x480
// video region replaced every frame. The process (and so the X server it
// starts) and the TBB arena are held to 2 cores.
//
// Each frame is timed from the moment the X server has drawn the change
// (XSync returned) to the moment the projector's send thread has framed it
// (latency); frames per second is the number of frames over the run's time.
// The capture thread's 33 ms cycle is not part of the road measured here: the
// capture pass is called back to back, as fast as frames come through.
#include <sched.h>

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <turbojpeg.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Mac/CommonMac/CDisplayManagerMac.h"
#include "Engine/common/CAttachManager.h"
#include "Engine/common/CDisplay.h"
#include "Engine/common/CEncodeChunk.h"
#include "Engine/common/CPerformanceInfo.h"
#include "Engine/common/CPictureControlCommand.h"
#include "Engine/common/CPictureController.h"
#include "Engine/common/CProjectionController.h"
#include "Platform/Display/Display.h"
#include "ProjectorTestSupport.h"
#include "SmokeRun.h"
#include "codec_resize_bench_reporter.h"
#include "support/PrivateXvfb.h"

// After the engine headers, whose names the X macros would hit.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "Platform/Display/X11Support.h"

using namespace lumora::platform;
using lumora::test::TestManager;
using lumora::test::TestProjector;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kPanelW = 1280;
constexpr int kPanelH = 800;
constexpr int kCores = 2;
constexpr int kFramesPerRun = 240;

enum Scene { kScrollingText, kMovingWindow, kVideoRegion };
const char* const kSceneNames[] = {"scrolling_text", "moving_window", "video_region"};

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// ---- the scenes, drawn by an X client ------------------------------------

class Painter {
public:
    explicit Painter(::Display* client) : m_client(client), m_root(DefaultRootWindow(client))
    {
        m_gc = XCreateGC(client, m_root, 0, nullptr);
        XSetGraphicsExposures(client, m_gc, False);
        // Four video pictures, a smooth pattern that moves and changes colour.
        for (int k = 0; k < 4; ++k) {
            std::vector<uint32_t>& pixels = m_video[k];
            pixels.resize(size_t(kVideoW) * kVideoH);
            for (int y = 0; y < kVideoH; ++y)
                for (int x = 0; x < kVideoW; ++x) {
                    const uint32_t r = uint32_t((x * 3 + k * 40) & 0xFF);
                    const uint32_t g = uint32_t((y * 2 + x / 3 + k * 25) & 0xFF);
                    const uint32_t b = uint32_t(((x ^ y) + k * 60) & 0xFF);
                    pixels[size_t(y) * kVideoW + size_t(x)] = r << 16 | g << 8 | b;
                }
            m_videoImage[k] = XCreateImage(client, DefaultVisual(client, DefaultScreen(client)), 24, ZPixmap, 0,
                                           reinterpret_cast<char*>(pixels.data()), kVideoW, kVideoH, 32,
                                           kVideoW * 4);
        }
    }
    ~Painter()
    {
        for (XImage*& image : m_videoImage) {
            image->data = nullptr; // owned by the vector
            XDestroyImage(image);
        }
        XFreeGC(m_client, m_gc);
    }

    void Background()
    {
        Fill(0, 0, kWidth, kHeight, 0x00305070);
        Fill(kTextX, kTextY, kTextW, kTextH, 0x00F8F8F8);
        XSync(m_client, False);
    }

    // Draws step `step` of the scene and returns once the server has drawn it.
    void Step(Scene scene, int step)
    {
        switch (scene) {
        case kScrollingText: {
            // The pane repainted one line further down the text: every line's
            // glyph-sized marks move up by a line.
            Fill(kTextX, kTextY, kTextW, kTextH, 0x00F8F8F8);
            XSetForeground(m_client, m_gc, 0x00202020);
            std::vector<XRectangle> marks;
            for (int line = 0; line < kTextH / kLine; ++line) {
                const int text = line + step; // the line of the text shown here
                for (int x = 8; x + 9 < kTextW; x += 11) {
                    if ((x / 11 + text) % 9 == 0)
                        continue; // a space
                    const int h = 10 + (x * 7 + text * 13) % 6;
                    marks.push_back({short(kTextX + x), short(kTextY + line * kLine + 20 - h), 8, (unsigned short)h});
                }
            }
            XFillRectangles(m_client, m_root, m_gc, marks.data(), int(marks.size()));
            break;
        }
        case kMovingWindow: {
            const int from = 80 + (step % 80) * 16;
            const int to = 80 + ((step + 1) % 80) * 16;
            if (to > from) {
                XCopyArea(m_client, m_root, m_root, m_gc, from, 300, 480, 360, to, 300);
                Fill(from, 300, to - from, 360, 0x00305070);
            } else { // back to the left edge
                Fill(from, 300, 480, 360, 0x00305070);
                Fill(to, 300, 480, 360, 0x00E0E0E0);
                Fill(to, 300, 480, 28, 0x00204080);
                Fill(to + 20, 350, 300, 12, 0x00404040);
            }
            break;
        }
        case kVideoRegion:
            XPutImage(m_client, m_root, m_gc, m_videoImage[step % 4], 0, 0, kVideoX, kVideoY, kVideoW, kVideoH);
            break;
        }
        XSync(m_client, False);
    }

    // The window of the moving-window scene at its first place.
    void DrawWindow()
    {
        Fill(80, 300, 480, 360, 0x00E0E0E0);
        Fill(80, 300, 480, 28, 0x00204080);
        Fill(100, 350, 300, 12, 0x00404040);
        XSync(m_client, False);
    }

private:
    static constexpr int kTextX = 360, kTextY = 90, kTextW = 1200, kTextH = 900, kLine = 24;
    static constexpr int kVideoX = 533, kVideoY = 300, kVideoW = 854, kVideoH = 480;

    void Fill(int x, int y, int w, int h, unsigned long pixel)
    {
        XSetForeground(m_client, m_gc, pixel);
        XFillRectangle(m_client, m_root, m_gc, x, y, unsigned(w), unsigned(h));
    }

    ::Display* m_client;
    Window m_root;
    GC m_gc;
    std::vector<uint32_t> m_video[4];
    XImage* m_videoImage[4] = {};
};

// ---- the private X server ----------------------------------------------------

struct Server {
    Server() : xvfb(lumora::test::PrivateXvfb::Options{kWidth, kHeight, 24, true})
    {
        if (!xvfb.Running())
            return;
        client = XOpenDisplay(xvfb.Name().c_str());
        if (!client)
            return;
        system = OpenX11DisplaySystem(xvfb.Name());
        if (!system)
            return;
        painter = std::make_unique<Painter>(client);
        const Window root = DefaultRootWindow(client);
        XWarpPointer(client, 0, root, 0, 0, 0, 0, kWidth - 2, kHeight - 2);
        painter->Background();
    }
    ~Server()
    {
        painter.reset();
        system.reset();
        if (client)
            XCloseDisplay(client);
    }
    bool Ready() const { return system != nullptr && painter != nullptr; }

    lumora::test::PrivateXvfb xvfb;
    ::Display* client = nullptr;
    std::unique_ptr<DisplaySystem> system;
    std::unique_ptr<Painter> painter;
};

void Prepare(Server& server, Scene scene)
{
    server.painter->Background();
    if (scene == kMovingWindow)
        server.painter->DrawWindow();
}

struct Latencies {
    std::vector<double> ms;
    void Report(benchmark::State& state, Clock::duration total) const
    {
        if (ms.empty())
            return;
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        const auto at = [&](double q) { return sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))]; };
        state.counters["fps"] = double(ms.size()) / std::chrono::duration<double>(total).count();
        state.counters["median_ms"] = at(0.5);
        state.counters["p99_ms"] = at(0.99);
    }
};

// ---- the engine's road ----------------------------------------------------------

struct CountingSink {
    std::atomic<uint64_t> bytes{0};
    static int Send(void* context, unsigned char* data, unsigned int size)
    {
        auto* sink = static_cast<CountingSink*>(context);
        sink->bytes += size;
        benchmark::DoNotOptimize(data[0]);
        return 0;
    }
};

// A connected projector that frames every lent frame in the clear into the
// counting sink, on its own send thread.
class FramingProjector : public TestProjector {
public:
    explicit FramingProjector(CProjectorManager* manager) : TestProjector(manager)
    {
        _PCONSETUP_PARAM param;
        param.Clear();
        param.address = CIPAddress("192.0.2.10", 0);
        param.nEncryptType = 0;
        m_command.Setup(&param, CountingSink::Send, nullptr, &sink);
    }
    using TestProjector::StopSendThread;
    ~FramingProjector() override { StopSendThread(); }
    bool IsConnected() override { return true; }
    bool IsVaskConnected() override { return true; }
    bool CanSendToProjector() override { return true; }
    int ChangeConfiguration(int, int, int) override { return 0; }
    int ChangeConfiguration(int, int, int, int, int, int, int, int, int, bool) override { return 0; }
    int SendPictureData(CEncodeChunkList* frame) override
    {
        m_command.SendPictureCommand(frame);
        ++sentFrames;
        return 0;
    }

    CountingSink sink;

private:
    CPictureControlCommand m_command;
};

class FramingManager : public TestManager {
public:
    CProjector* MakeProjector(_CProjectorInfo*) override { return new FramingProjector(this); }
};

void BM_EngineRoad(benchmark::State& state)
{
    const auto scene = static_cast<Scene>(state.range(0));
    if (!lumora::test::PrivateXvfb::Available()) {
        state.SkipWithError("Xvfb is not installed");
        return;
    }
    Server server;
    if (!server.Ready()) {
        state.SkipWithError("the private Xvfb did not start");
        return;
    }
    InstallDisplaySystemForTesting(server.system.get());
    CPerformanceInfo::SetBandwidthControlEnum(0);
    Latencies latencies;
    Clock::duration total{};
    {
        auto displays = std::make_unique<CDisplayManagerMac>();
        displays->CreateDisplayList();
        CProjectionController controller;
        FramingManager projectors;
        CAttachManager attach;
        CPerformanceInfo performance;
        projectors.Initialize(&controller, 3);
        attach.Initialize(&controller, displays.get(), &projectors, 3);
        performance.Initialize(3, 0, 3);

        _CProjectorInfo info = lumora::test::MakeProjectorInfo(1, "127.0.0.1", "127.0.0.2", kPanelW, kPanelH);
        info.m_nMinImageWidth = kPanelW;
        info.m_nMinImageHeight = kPanelH;
        projectors.AddProjector(&info);
        auto* projector = static_cast<FramingProjector*>(projectors.GetProjector(1));
        CDisplay* display = displays->GetDisplay(-1);
        const int displayId = static_cast<int>(display->GetDisplayID());
        attach.CreatePictureController(1, displayId);
        attach.SetPerformanceInfo(&performance);
        CPictureController* pc = attach.GetPictureController(displayId);
        projector->SetStartedProjection(true);
        projector->SetProjectionMode(CPictureController::kModeLive);
        bool ready = pc && pc->PrepareProjection() == 0 && projector->StartProjection() == 0 && pc->StartCapture() == 0;

        // One pass of the capture cycle's work; true when a frame with new
        // changes went to the projector and its send thread has framed it. A
        // resend (the last areas again at a better quality, sent while the
        // screen is still) is framed too but carries no change: it is not
        // counted, or a step would end before its change was even captured.
        auto pass = [&]() -> bool {
            const int before = projector->sentFrames.load();
            bool nonSend = false;
            if (!pc->RequireCaptureProccess(&nonSend))
                return false;
            if (pc->CaptureProccess(false) != CPictureController::kCaptureSent)
                return false;
            const bool resend = pc->GetResendType() != CPictureController::kResendTypeNone;
            // A frame without chunks is not lent: nothing to wait for.
            const auto limit = Clock::now() + std::chrono::seconds(2);
            while (projector->sentFrames.load() == before && Clock::now() < limit)
                std::this_thread::yield();
            return !resend && projector->sentFrames.load() != before;
        };
        // The first whole frame and the scene's starting picture, until half a
        // second passes without a new change: waiting for a set number of
        // frames would spin to the time limit once the screen is still.
        Prepare(server, scene);
        const auto settle = Clock::now() + std::chrono::seconds(20);
        int settled = 0;
        auto lastChange = Clock::now();
        auto stillChanging = [&] { return settled == 0 || Clock::now() - lastChange < std::chrono::milliseconds(500); };
        while (ready && Clock::now() < settle && stillChanging())
            if (pass()) {
                ++settled;
                lastChange = Clock::now();
            }
        ready = ready && settled > 0;

        int step = 0;
        for (auto _ : state) {
            if (!ready)
                break;
            const auto start = Clock::now();
            server.painter->Step(scene, step++);
            const auto drawn = Clock::now();
            const auto deadline = drawn + std::chrono::seconds(5);
            bool sent = false;
            while (!sent && Clock::now() < deadline)
                sent = pass();
            if (!sent) {
                state.SkipWithError("a change did not reach the projector");
                break;
            }
            const auto handed = Clock::now();
            latencies.ms.push_back(Ms(handed - drawn));
            total += handed - start;
        }
        if (!ready)
            state.SkipWithError("the picture controller did not start");
        state.counters["MB_framed"] = double(projector->sink.bytes.load()) / 1e6;
        if (pc)
            pc->EndCapture();
        projector->StopSendThread();
        attach.RemovePictureControllerList();
        projectors.ClearProjectorListCore();
    }
    InstallDisplaySystemForTesting(nullptr);
    latencies.Report(state, total);
}

// ---- the baseline: whole frame, libswscale, libjpeg-turbo ----------------------

void BM_Baseline(benchmark::State& state)
{
    const auto scene = static_cast<Scene>(state.range(0));
    if (!lumora::test::PrivateXvfb::Available()) {
        state.SkipWithError("Xvfb is not installed");
        return;
    }
    Server server;
    if (!server.Ready()) {
        state.SkipWithError("the private Xvfb did not start");
        return;
    }
    ::Display* reader = XOpenDisplay(server.xvfb.Name().c_str());
    if (!reader) {
        state.SkipWithError("no second connection to the Xvfb");
        return;
    }
    Latencies latencies;
    Clock::duration total{};
    {
        x11::SharedImage image(reader);
        SwsContext* scaler = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kPanelW, kPanelH, AV_PIX_FMT_BGRA,
                                            SWS_AREA, nullptr, nullptr, nullptr);
        std::vector<uint8_t> panel(size_t(kPanelW) * kPanelH * 4);
        tjhandle encoder = tjInitCompress();
        unsigned char* jpeg = tjAlloc(int(tjBufSize(kPanelW, kPanelH, TJSAMP_420)));
        uint64_t jpegBytes = 0;
        Prepare(server, scene);
        int step = 0;
        for (auto _ : state) {
            const auto start = Clock::now();
            server.painter->Step(scene, step++);
            const auto drawn = Clock::now();
            if (!image.Read(0, 0, kWidth, kHeight)) {
                state.SkipWithError("the root window could not be read");
                break;
            }
            const uint8_t* source[1] = {image.Pixels()};
            const int sourceStride[1] = {image.RowBytes()};
            uint8_t* target[1] = {panel.data()};
            const int targetStride[1] = {kPanelW * 4};
            sws_scale(scaler, source, sourceStride, 0, kHeight, target, targetStride);
            unsigned long size = tjBufSize(kPanelW, kPanelH, TJSAMP_420);
            tjCompress2(encoder, panel.data(), kPanelW, kPanelW * 4, kPanelH, TJPF_BGRX, &jpeg, &size, TJSAMP_420, 80,
                        TJFLAG_NOREALLOC | TJFLAG_FASTDCT);
            jpegBytes += size;
            const auto handed = Clock::now();
            latencies.ms.push_back(Ms(handed - drawn));
            total += handed - start;
        }
        state.counters["MB_framed"] = double(jpegBytes) / 1e6;
        tjFree(jpeg);
        tjDestroy(encoder);
        sws_freeContext(scaler);
    }
    XCloseDisplay(reader);
    latencies.Report(state, total);
}

std::string NameOf(const char* kind, int scene) { return std::string(kind) + "_" + kSceneNames[scene]; }

// The first `cores` processors this process may run on.
void HoldToCores(int cores)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
            ++taken;
        }
    sched_setaffinity(0, sizeof chosen, &chosen);
}

} // namespace

int main(int argc, char** argv)
{
    // Before any thread or the X server starts, so all of them inherit it.
    HoldToCores(kCores);
    tbb::global_control arena(tbb::global_control::max_allowed_parallelism, kCores);
    const int scenes[] = {0, 1, 2};
    for (int scene : lumora::bench::CasesToRun(scenes)) {
        benchmark::RegisterBenchmark(NameOf("BM_EngineRoad", scene).c_str(), BM_EngineRoad)
            ->Arg(scene)
            ->Iterations(lumora::bench::RunCount(kFramesPerRun, 8))
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(NameOf("BM_Baseline", scene).c_str(), BM_Baseline)
            ->Arg(scene)
            ->Iterations(lumora::bench::RunCount(kFramesPerRun, 8))
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    lumora::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nCapture road on a 1920x1080 Xvfb to a 1280x800 panel, %d cores "
                "(goals: at least 30 fps, p99 at most 50 ms)\n",
                kCores);
    std::printf("%-16s %8s %10s %8s | %8s %10s %8s | %12s\n", "scene", "fps", "median ms", "p99 ms", "base fps",
                "median ms", "p99 ms", "time/base");
    for (int scene = 0; scene < 3; ++scene) {
        auto value = [&](const char* kind, const char* counter) {
            return reporter.Value(NameOf(kind, scene), 1, counter);
        };
        const double fps = value("BM_EngineRoad", "fps");
        const double baseFps = value("BM_Baseline", "fps");
        std::printf("%-16s %8.1f %10.2f %8.2f | %8.1f %10.2f %8.2f | %12.2f\n", kSceneNames[scene], fps,
                    value("BM_EngineRoad", "median_ms"), value("BM_EngineRoad", "p99_ms"), baseFps,
                    value("BM_Baseline", "median_ms"), value("BM_Baseline", "p99_ms"),
                    fps > 0 ? baseFps / fps : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
