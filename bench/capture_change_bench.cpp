// Change detection of a 1920x1080x32 display: the stream bringing its shared
// frame up to date, the marking of the dirty rectangles, and a capture pass (merged rectangles and
// one copy per rectangle into the capture image), for three kinds of
// change, on the fake display system and on a private Xvfb. Each is printed
// as its time per change over the time of one memcpy of the frame measured
// in the same run (goal: at most 2).
//
// Fake rows exclude drawing the change (timing paused). Xvfb rows include
// the X server drawing it and the damage round trip, since the stream only
// sees what the server reports.
#include <X11/Xlib.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Mac/CommonMac/CDisplayMac.h"
#include "Engine/Mac/CommonMac/CDisplayManagerMac.h"
#include "Platform/Display/Display.h"
#include "SmokeRun.h"
#include "codec_resize_bench_reporter.h"
#include "support/PrivateXvfb.h"

using namespace lumora::platform;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 4;

enum Scenario { kScrollingText, kMovingWindow, kVideoRegion };
const char* const kScenarioNames[] = {"scrolling text", "moving window", "video region"};

// The change of step `step`: rectangles to repaint, each with its colour.
struct Paint {
    DisplayRect rect;
    uint32_t pixel;
};
std::vector<Paint> ChangeOf(Scenario scenario, int step)
{
    const uint32_t tone = 0x00101010u * uint32_t(step % 15 + 1);
    switch (scenario) {
    case kScrollingText: // a text pane scrolled by a line: all of it repainted
        return {{{160, 90, 1600, 900}, tone ^ 0x00FFFFFF}};
    case kMovingWindow: { // a 480x360 window moved 16 pixels: old and new places
        const int x = 100 + (step % 80) * 16;
        return {{{x - 16, 300, 16, 360}, 0x00303030}, {{x, 300, 480, 360}, tone}};
    }
    case kVideoRegion: // a 854x480 video area, every pixel new
        return {{{533, 300, 854, 480}, tone}};
    }
    return {};
}

std::vector<DisplayRect> RectsOf(const std::vector<Paint>& paints)
{
    std::vector<DisplayRect> rects;
    for (const Paint& paint : paints)
        rects.push_back(paint.rect);
    return rects;
}

void SetFrameRate(benchmark::State& state)
{
    state.counters["frames MB/s"] = benchmark::Counter(double(kFrameBytes) * double(state.iterations()) / 1e6,
                                                       benchmark::Counter::kIsRate);
}

void BM_FrameMemcpy(benchmark::State& state)
{
    std::vector<unsigned char> from(kFrameBytes, 0x5A), to(kFrameBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kFrameBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    SetFrameRate(state);
}
BENCHMARK(BM_FrameMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChangeOnFake(benchmark::State& state)
{
    const auto scenario = static_cast<Scenario>(state.range(0));
    FakeDisplaySystem fake;
    InstallDisplaySystemForTesting(&fake);
    fake.SetGeometry(1, DisplayGeometry{0, 0, kWidth, kHeight, 32, true});
    {
        CDisplayManagerMac manager;
        manager.CreateDisplayList();
        auto* display = dynamic_cast<CDisplayMac*>(manager.GetDisplay(1));
        display->StartCapture();
        fake.Damage(1, {{0, 0, kWidth, kHeight}});
        display->DoCapture(false);
        int step = 0;
        for (auto _ : state) {
            state.PauseTiming();
            const std::vector<Paint> paints = ChangeOf(scenario, step++);
            for (const Paint& paint : paints)
                fake.Fill(1, paint.rect, paint.pixel);
            state.ResumeTiming();
            fake.Damage(1, RectsOf(paints)); // the frame handed on and the marking
            while (display->DoCapture(false) == 0 && display->GetUpdateRectList(false)->Size() == CDisplayMac::kMaxRects) {
            }
        }
        display->EndCapture();
    }
    InstallDisplaySystemForTesting(nullptr);
    SetFrameRate(state);
}

void BM_ChangeOnXvfb(benchmark::State& state)
{
    const auto scenario = static_cast<Scenario>(state.range(0));
    if (!lumora::test::PrivateXvfb::Available()) {
        state.SkipWithError("Xvfb is not installed");
        return;
    }
    lumora::test::PrivateXvfb xvfb(lumora::test::PrivateXvfb::Options{kWidth, kHeight, 24, true});
    ::Display* client = xvfb.Running() ? XOpenDisplay(xvfb.Name().c_str()) : nullptr;
    auto system = client ? OpenX11DisplaySystem(xvfb.Name()) : nullptr;
    if (!system) {
        if (client)
            XCloseDisplay(client);
        state.SkipWithError("the private Xvfb did not start");
        return;
    }
    InstallDisplaySystemForTesting(system.get());
    const Window root = DefaultRootWindow(client);
    GC gc = XCreateGC(client, root, 0, nullptr);
    XWarpPointer(client, 0, root, 0, 0, 0, 0, kWidth - 2, kHeight - 2);
    XSync(client, False);
    {
        CDisplayManagerMac manager;
        manager.CreateDisplayList();
        auto* display = dynamic_cast<CDisplayMac*>(manager.GetDisplay(-1));
        display->StartCapture();
        // The first whole frame.
        const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < settle &&
               (display->DoCapture(false) != 0 || display->GetUpdateRectList(false)->Size() == 0))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        int step = 0;
        for (auto _ : state) {
            const std::vector<Paint> paints = ChangeOf(scenario, step++);
            for (const Paint& paint : paints) {
                XSetForeground(client, gc, paint.pixel);
                XFillRectangle(client, root, gc, paint.rect.x, paint.rect.y, unsigned(paint.rect.width),
                               unsigned(paint.rect.height));
            }
            XSync(client, False);
            // Capture passes until the change's last pixel has come back.
            const DisplayRect& last = paints.back().rect;
            const int probeX = last.x + last.width - 1 + display->GetMarginOffsetX();
            const int probeY = last.y + last.height - 1 + display->GetMarginOffsetY();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            bool seen = false;
            while (!seen && std::chrono::steady_clock::now() < deadline) {
                if (display->DoCapture(false) != 0) {
                    std::this_thread::yield(); // leave the cores to the server and the stream
                    continue;
                }
                for (tagRECT* r : display->GetUpdateRectList(false)->GetList())
                    seen = seen || (probeX >= r->left && probeX < r->right && probeY >= r->top && probeY < r->bottom);
                // Polling without a pause would take the core from the server
                // and the stream that bring the change: a real capture pass
                // comes every few tens of milliseconds, not back to back.
                if (!seen)
                    std::this_thread::yield();
            }
            if (!seen) {
                state.SkipWithError("a change did not come back");
                break;
            }
        }
        display->EndCapture();
    }
    XFreeGC(client, gc);
    InstallDisplaySystemForTesting(nullptr);
    system.reset();
    XCloseDisplay(client);
    SetFrameRate(state);
}
std::string NameOf(const char* kind, int scenario)
{
    std::string name = std::string(kind) + "_" + kScenarioNames[scenario];
    for (char& c : name)
        if (c == ' ')
            c = '_';
    return name;
}

} // namespace

int main(int argc, char** argv)
{
    const int scenarios[] = {0, 1, 2};
    for (int scenario : lumora::bench::CasesToRun(scenarios)) {
        benchmark::RegisterBenchmark(NameOf("BM_ChangeOnFake", scenario).c_str(), BM_ChangeOnFake)
            ->Arg(scenario)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(NameOf("BM_ChangeOnXvfb", scenario).c_str(), BM_ChangeOnXvfb)
            ->Arg(scenario)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    lumora::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double memcpyRate = reporter.Value("BM_FrameMemcpy", 1, "frames MB/s");
    std::printf("\nTime per change / memcpy of the 1920x1080x32 frame (goal: at most 2)\n");
    std::printf("%-16s %10s %10s\n", "change", "fake", "Xvfb");
    for (int scenario = 0; scenario < 3; ++scenario) {
        auto ratio = [&](const char* name) {
            const double rate = reporter.Value(NameOf(name, scenario), 1, "frames MB/s");
            return rate > 0 ? memcpyRate / rate : 0.0;
        };
        std::printf("%-16s %10.2f %10.2f\n", kScenarioNames[scenario], ratio("BM_ChangeOnFake"),
                    ratio("BM_ChangeOnXvfb"));
    }
    benchmark::Shutdown();
    return 0;
}
