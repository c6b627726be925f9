// One frame of the picture data (UpdateDIBAndRect + CreateResizeData +
// CreateSendData) for a 1920x1080 display sent to a 1024x768 panel, against
// public libraries doing the same job on the same rectangles in the same run:
// a copy of the changed rectangles onto the canvas, libswscale (area
// averaging) for the resize of the changed region, libjpeg-turbo (quality 50,
// 4:2:0, as the engine's JPEG compressor) for each send rectangle.
//
// Scenes, each a cycle of four frames:
//   scrolling_text  a 1200x900 text area scrolled by 24 rows a frame
//   moving_window   a 640x420 window moving 40 px right and 10 px down
//   video           an 854x480 photo-like region replaced every frame
// One and two worker threads (a TBB arena of that size).
#include "SmokeRun.h"
#include "codec_resize_bench_reporter.h"

#include "Engine/common/CDIB.h"
#include "Engine/common/CPictureData.h"
#include "Engine/common/CRectList.h"
#include "Engine/common/Capability/Capability.h"
#include "Engine/common/Capability/CapabilityList.h"
#include "support/ScreenImages.h"

#include <benchmark/benchmark.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <turbojpeg.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using lumora::test::MakeScreenImage;
using lumora::test::ScreenContent;

// Display and panel sizes of the single condition measured; the engine's trimmed and resized
// geometry follow from them and Baseline reads it back.
constexpr int kDisplayW = 1920, kDisplayH = 1080;
constexpr int kPanelW = 1024, kPanelH = 768;
// Each scene is a cycle of this many frames, and both benchmark loops index frames modulo it.
constexpr int kFrames = 4;
constexpr int kJpegQuality = 50;

// After any of the scene builders below, displays and changed each hold kFrames entries, frame k
// being displays[k] with changed area changed[k].
struct Scene {
    const char* name;
    std::vector<std::vector<uint8_t>> displays; // kFrames BGRX pictures
    std::vector<tagRECT> changed;               // per frame, display space
};

// Copies image rows from image row offsetY onwards to the display with top-left (left, top),
// stopping at the display's bottom edge and clipping rows at its right edge; at k = 0 the 996-row
// text image placed at row 100 is cut to 980 rows.
void Paste(std::vector<uint8_t>& display, const lumora::test::ScreenImage& image, int left, int top, int offsetY = 0)
{
    for (int y = 0; y < image.height - offsetY && top + y < kDisplayH; ++y)
        std::memcpy(&display[(static_cast<size_t>(top + y) * kDisplayW + left) * 4],
                    &image.bgrx[static_cast<size_t>(y + offsetY) * image.width * 4],
                    static_cast<size_t>(std::min(image.width, kDisplayW - left)) * 4);
}

std::vector<uint8_t> Background()
{
    return MakeScreenImage(ScreenContent::Ui, kDisplayW, kDisplayH, 1).bgrx;
}

Scene ScrollingText()
{
    Scene scene{"scrolling_text", {}, {}};
    // The image is 24 * kFrames rows taller than the 900-row area, so the largest offset, 24 * 3 =
    // 72, still leaves 924 rows to show.
    const auto text = MakeScreenImage(ScreenContent::Text, 1200, 900 + 24 * kFrames, 2);
    const auto background = Background();
    for (int k = 0; k < kFrames; ++k) {
        auto display = background;
        Paste(display, text, 200, 100, 24 * k);
        scene.displays.push_back(std::move(display));
        // The whole text area changes every frame, since every line moves up by 24 rows.
        scene.changed.push_back({200, 100, 1400, 1000});
    }
    return scene;
}

Scene MovingWindow()
{
    Scene scene{"moving_window", {}, {}};
    const auto window = MakeScreenImage(ScreenContent::Ui, 640, 420, 9);
    const auto background = Background();
    // Window position for frame k: (200, 300)-(840, 720) at k = 0 and (320, 330)-(960, 750) at k =
    // 3.
    auto at = [](int k) { return tagRECT{200 + 40 * k, 300 + 10 * k, 840 + 40 * k, 720 + 10 * k}; };
    for (int k = 0; k < kFrames; ++k) {
        auto display = background;
        Paste(display, window, at(k).left, at(k).top);
        scene.displays.push_back(std::move(display));
        // Frame 0's previous frame is frame 3 because the benchmarks loop the cycle, so the
        // changed rectangle is the union of old and new window; for k = 0 that is (200, 300)-(960,
        // 750).
        const tagRECT now = at(k), before = at((k + kFrames - 1) % kFrames);
        scene.changed.push_back({std::min(now.left, before.left), std::min(now.top, before.top),
                                 std::max(now.right, before.right), std::max(now.bottom, before.bottom)});
    }
    return scene;
}

Scene Video()
{
    Scene scene{"video", {}, {}};
    const auto background = Background();
    for (int k = 0; k < kFrames; ++k) {
        auto display = background;
        // A different image each frame, pasted at (533, 300), so the changed rectangle is exactly
        // its 854x480 area.
        Paste(display, MakeScreenImage(ScreenContent::Photo, 854, 480, 20 + k), 533, 300);
        scene.displays.push_back(std::move(display));
        scene.changed.push_back({533, 300, 1387, 780});
    }
    return scene;
}

const std::vector<Scene>& Scenes()
{
    // Static so the scenes live for the whole program, as the registered benchmarks hold pointers
    // to them.
    static const std::vector<Scene> scenes = {ScrollingText(), MovingWindow(), Video()};
    return scenes;
}

// A JPEG-only projector of platform 9 with a 1024x768 panel.
struct Condition {
    Capability block;
    CapabilityList list;
    Condition()
    {
        block.setPlatformAndVariation(9, 0);
        block.setPanelResolution(kPanelW, kPanelH);
        block.addFramebufferResolutionInfo(2, kPanelW, kPanelH);
        block.addRectEncodingInfo(new RectEncodingInfo(7, 9, 8, 2, 8, 2, 16, 16, 0, 0, 0, 0));
        // The list is given the block's address; block is declared first, so it is constructed
        // before this call.
        list.add(&block);
    }
};

// The picture data of the condition, with the scene's captures loaded and
// a whole first frame already sent.
struct Engine {
    Condition condition;
    CPictureData data;
    // One capture per scene frame, indexed by k like Scene::displays.
    std::vector<std::unique_ptr<CDIB>> captures;
    // Filled once during construction and reused by Baseline, so both sides encode the same
    // rectangles.
    std::vector<std::vector<tagRECT>> sendRects; // per frame, resize space

    explicit Engine(const Scene& scene)
    {
        data.SetDefaultPicData(false);
        data.Initialize(kDisplayW, kDisplayH, 32, &condition.list, kPanelW, kPanelH, 0, 0);
        for (const auto& display : scene.displays) {
            auto dib = std::make_unique<CDIB>();
            dib->CreateBuffer(kDisplayW, kDisplayH, 32, nullptr);
            // Copied row by row because the DIB's row pitch is read from GetRowBytes rather than
            // assumed to be the packed kDisplayW * 4 of the scene picture.
            for (int y = 0; y < kDisplayH; ++y)
                std::memcpy(dib->GetPtr() + static_cast<size_t>(y) * dib->GetRowBytes(),
                            &display[static_cast<size_t>(y) * kDisplayW * 4], kDisplayW * 4);
            captures.push_back(std::move(dib));
        }
        // A full-screen first frame sets up the picture data, so the frames after it carry only
        // their changed rectangles.
        Frame(scene, 0, true);
        // One pass over the cycle records each frame's send rectangles and ends on frame kFrames -
        // 1, so the timed loop that starts at k = 0 follows the frame its wrap-around changed
        // rectangle was built from; these calls also add to phase.
        for (int k = 0; k < kFrames; ++k) {
            Frame(scene, k, false);
            std::vector<tagRECT> rects;
            // Copied by value so the recorded set does not depend on later Frame calls.
            for (const tagRECT* rect : data.GetSendRectList().GetList())
                rects.push_back(*rect);
            sendRects.push_back(rects);
        }
    }
    int Frame(const Scene& scene, int k, bool whole)
    {
        using Clock = std::chrono::steady_clock;
        CRectList changed;
        const tagRECT r = whole ? tagRECT{0, 0, kDisplayW, kDisplayH} : scene.changed[k];
        changed.Add(r.left, r.top, r.right, r.bottom);
        const auto t0 = Clock::now();
        // The three return codes are OR-ed, so result is 0 only if all three calls return 0;
        // RunEngine treats any other value as a failed frame.
        int result = data.UpdateDIBAndRect(captures[k].get(), &changed, 0, 0, whole);
        const auto t1 = Clock::now();
        result |= data.CreateResizeData();
        const auto t2 = Clock::now();
        result |= data.CreateSendData(0);
        const auto t3 = Clock::now();
        // Milliseconds per phase accumulate across calls; RunEngine divides them by the iteration
        // count.
        phase[0] += std::chrono::duration<double, std::milli>(t1 - t0).count();
        phase[1] += std::chrono::duration<double, std::milli>(t2 - t1).count();
        phase[2] += std::chrono::duration<double, std::milli>(t3 - t2).count();
        return result;
    }
    double phase[3] = {0, 0, 0}; // ms spent in the three calls
};

// The same job with public libraries.
struct Baseline {
    // Canvas geometry is the engine's trimmed size and offset and the resize size is its resized
    // picture, so the baseline copies and scales to the same sizes as the engine.
    int canvasW, canvasH, offsetX, offsetY, resizeW, resizeH;
    std::vector<uint8_t> canvas, resized;
    // References into the scene and the Engine's send rectangles, so a Baseline must not outlive
    // either; RunBaseline declares it after the Engine it reads.
    const Scene& scene;
    const std::vector<std::vector<tagRECT>>& sendRects;
    // Per frame: the canvas area fed to libswscale, the area it fills in the resized picture, and
    // a context sized for that pair.
    struct Region {
        tagRECT source, target;
        SwsContext* context = nullptr;
    };
    std::vector<Region> regions; // per frame

    Baseline(const Scene& s, const Engine& engine)
        : canvasW(engine.data.GetTrimmedWidth()), canvasH(engine.data.GetTrimmedHeight()),
          offsetX(engine.data.GetTrimmedOffsetX()), offsetY(engine.data.GetTrimmedOffsetY()),
          resizeW(engine.data.GetResizeWidth()), resizeH(engine.data.GetResizeHeight()),
          canvas(static_cast<size_t>(canvasW) * canvasH * 4), resized(static_cast<size_t>(resizeW) * resizeH * 4),
          scene(s), sendRects(engine.sendRects)
    {
        const double sx = static_cast<double>(resizeW) / canvasW, sy = static_cast<double>(resizeH) / canvasH;
        for (int k = 0; k < kFrames; ++k) {
            // The changed rectangle on the canvas, widened to whole target pixels.
            const tagRECT c = scene.changed[k];
            Region region;
            // The changed rectangle is moved by the trim offset, scaled, and rounded outwards;
            // with sx = 0.5, a left edge at canvas x 201 gives floor(100.5) = 100 and a right edge
            // at 401 gives ceil(200.5) = 201.
            region.target = {static_cast<long>(std::floor((c.left + offsetX) * sx)),
                             static_cast<long>(std::floor((c.top + offsetY) * sy)),
                             static_cast<long>(std::ceil((c.right + offsetX) * sx)),
                             static_cast<long>(std::ceil((c.bottom + offsetY) * sy))};
            region.target.right = std::min<long>(region.target.right, resizeW);
            region.target.bottom = std::min<long>(region.target.bottom, resizeH);
            // The source is the canvas area that maps back onto the target, clamped to the canvas;
            // in the same example target left 100 maps back to canvas x 200, one pixel left of the
            // changed edge.
            region.source = {static_cast<long>(region.target.left / sx), static_cast<long>(region.target.top / sy),
                             std::min<long>(canvasW, static_cast<long>(std::ceil(region.target.right / sx))),
                             std::min<long>(canvasH, static_cast<long>(std::ceil(region.target.bottom / sy)))};
            // One context per frame because the region sizes differ between frames in
            // moving_window (760x450 for frame 0, 680x430 for the others); building them here
            // keeps context setup out of the timed loop.
            region.context = sws_getContext(
                static_cast<int>(region.source.right - region.source.left),
                static_cast<int>(region.source.bottom - region.source.top), AV_PIX_FMT_BGRA,
                static_cast<int>(region.target.right - region.target.left),
                static_cast<int>(region.target.bottom - region.target.top), AV_PIX_FMT_BGRA, SWS_AREA, nullptr,
                nullptr, nullptr);
            regions.push_back(region);
        }
    }
    ~Baseline()
    {
        for (Region& region : regions)
            sws_freeContext(region.context);
    }
    bool Frame(int k, std::vector<tjhandle>& encoders, std::vector<unsigned char*>& buffers)
    {
        const tagRECT c = scene.changed[k];
        const auto& display = scene.displays[k];
        // Only the changed rows are copied onto the persistent canvas, shifted by the trim offset;
        // pixels from earlier frames stay in place elsewhere.
        for (long y = c.top; y < c.bottom; ++y)
            std::memcpy(&canvas[(static_cast<size_t>(y + offsetY) * canvasW + c.left + offsetX) * 4],
                        &display[(static_cast<size_t>(y) * kDisplayW + c.left) * 4],
                        static_cast<size_t>(c.right - c.left) * 4);
        const Region& region = regions[k];
        // Plane pointers start at each rectangle's top-left while strides stay the full canvas and
        // resized widths, so libswscale reads and writes the sub-rectangles in place.
        const uint8_t* source[1] = {&canvas[(static_cast<size_t>(region.source.top) * canvasW + region.source.left) * 4]};
        const int sourceStride[1] = {canvasW * 4};
        uint8_t* target[1] = {&resized[(static_cast<size_t>(region.target.top) * resizeW + region.target.left) * 4]};
        const int targetStride[1] = {resizeW * 4};
        // sws_scale returns the height of the output slice, so 0 or a negative error code fails
        // the frame.
        if (sws_scale(region.context, source, sourceStride, 0, static_cast<int>(region.source.bottom - region.source.top),
                      target, targetStride) <= 0)
            return false;
        const auto& rects = sendRects[k];
        // int rather than bool because std::vector<bool> packs bits, and concurrent writes to
        // different elements from parallel tasks would race.
        std::vector<int> ok(rects.size(), 0);
        tbb::parallel_for(0, static_cast<int>(rects.size()), [&](int i) {
            const tagRECT& r = rects[static_cast<size_t>(i)];
            // The arena slot of the running thread selects the encoder and buffer, so no TurboJPEG
            // handle or output buffer is used by two tasks at once.
            const int slot = tbb::this_task_arena::current_thread_index();
            // size starts at the worst-case bound for this rectangle; with TJFLAG_NOREALLOC
            // tjCompress2 writes into the preallocated slot buffer, and the local out pointer
            // leaves buffers unchanged.
            unsigned long size = tjBufSize(static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top),
                                           TJSAMP_420);
            unsigned char* out = buffers[static_cast<size_t>(slot)];
            ok[static_cast<size_t>(i)] =
                tjCompress2(encoders[static_cast<size_t>(slot)],
                            &resized[(static_cast<size_t>(r.top) * resizeW + r.left) * 4],
                            static_cast<int>(r.right - r.left), resizeW * 4, static_cast<int>(r.bottom - r.top),
                            TJPF_BGRX, &out, &size, TJSAMP_420, kJpegQuality, TJFLAG_NOREALLOC) == 0;
        });
        // A frame succeeds only if every rectangle encoded; a frame with no send rectangles counts
        // as a success.
        return std::all_of(ok.begin(), ok.end(), [](int v) { return v != 0; });
    }
};

std::string Name(const char* side, const Scene& scene, int threads)
{
    // For example engine/video/threads_2; main builds the same names to find each run in the
    // reporter.
    return std::string(side) + "/" + scene.name + "/threads_" + std::to_string(threads);
}

void RunEngine(benchmark::State& state, const Scene* scene, int threads)
{
    // The arena caps TBB concurrency at the requested thread count; construction and every frame
    // run inside it.
    tbb::task_arena arena(threads);
    std::unique_ptr<Engine> engine;
    arena.execute([&] { engine = std::make_unique<Engine>(*scene); });
    int k = 0;
    // Construction already ran frames through Frame, so the phase totals are cleared to count only
    // the timed iterations.
    std::fill(std::begin(engine->phase), std::end(engine->phase), 0.0);
    for (auto _ : state) {
        int result = 0;
        arena.execute([&] { result = engine->Frame(*scene, k, false); });
        if (result != 0)
            state.SkipWithError("frame failed");
        k = (k + 1) % kFrames;
    }
    size_t rects = 0;
    for (const auto& frame : engine->sendRects)
        rects += frame.size();
    // Average over the cycle recorded at construction, not over the timed iterations.
    state.counters["send_rects_per_frame"] = static_cast<double>(rects) / kFrames;
    // At least 1, so a run with no iterations divides by 1 instead of 0.
    const double frames = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["copy_ms"] = engine->phase[0] / frames;
    state.counters["resize_ms"] = engine->phase[1] / frames;
    state.counters["encode_ms"] = engine->phase[2] / frames;
    // kIsRate divides iterations / 1000 by elapsed seconds and kInvert turns that into seconds per
    // thousand frames, that is ms per frame: 500 frames in 2 s give 0.25, inverted to 4 ms.
    state.counters["ms_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 1e3, benchmark::Counter::kIsRate |
                                                                             benchmark::Counter::kInvert);
}

void RunBaseline(benchmark::State& state, const Scene* scene, int threads)
{
    tbb::task_arena arena(threads);
    // The Engine is built only to supply canvas geometry and send rectangles; none of its work is
    // timed here.
    std::unique_ptr<Engine> engine;
    arena.execute([&] { engine = std::make_unique<Engine>(*scene); });
    Baseline baseline(*scene, *engine);
    std::vector<tjhandle> encoders;
    std::vector<unsigned char*> buffers;
    // threads + 1 encoder and buffer pairs, indexed by arena slot; each buffer holds the 4:2:0
    // bound of the whole panel.
    for (int i = 0; i <= threads; ++i) {
        encoders.push_back(tjInitCompress());
        buffers.push_back(tjAlloc(static_cast<int>(tjBufSize(kPanelW, kPanelH, TJSAMP_420))));
    }
    int k = 0;
    for (auto _ : state) {
        bool ok = false;
        arena.execute([&] { ok = baseline.Frame(k, encoders, buffers); });
        if (!ok)
            state.SkipWithError("baseline frame failed");
        k = (k + 1) % kFrames;
    }
    for (size_t i = 0; i < encoders.size(); ++i) {
        tjDestroy(encoders[i]);
        tjFree(buffers[i]);
    }
    // The same metric as the engine side, so the two can be divided directly.
    state.counters["ms_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 1e3, benchmark::Counter::kIsRate |
                                                                             benchmark::Counter::kInvert);
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<int> threadCounts{1, 2};
    for (const Scene& scene : lumora::bench::CasesToRun(Scenes()))
        for (int threads : lumora::bench::CasesToRun(threadCounts)) {
            // Real time so that work done on TBB worker threads counts toward each frame.
            benchmark::RegisterBenchmark(Name("engine", scene, threads).c_str(),
                                         [s = &scene, threads](benchmark::State& st) { RunEngine(st, s, threads); })
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(Name("baseline", scene, threads).c_str(),
                                         [s = &scene, threads](benchmark::State& st) { RunBaseline(st, s, threads); })
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
    benchmark::Initialize(&argc, argv);
    lumora::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nOne 1920x1080 frame to a 1024x768 panel (ms per frame; ratio = baseline / engine, >1 means the "
                "engine is faster)\n");
    std::printf("Baseline: canvas copy + libswscale area resize of the changed region + libjpeg-turbo per send "
                "rectangle\n");
    std::printf("%-15s %8s %11s %12s %7s %11s %8s %10s %10s\n", "scene", "threads", "engine ms", "baseline ms",
                "ratio", "send rects", "copy ms", "resize ms", "encode ms");
    // The table walks every scene and thread count, not only the cases run; a missing run reads as
    // 0 from Value, and its ratio as 0.
    for (const Scene& scene : Scenes())
        for (int threads : threadCounts) {
            // Thread count 1 is Google Benchmark's own thread count, which none of these
            // registrations change; the TBB thread count is part of the name.
            const double ours = reporter.Value(Name("engine", scene, threads), 1, "ms_per_frame");
            const double theirs = reporter.Value(Name("baseline", scene, threads), 1, "ms_per_frame");
            const double rects = reporter.Value(Name("engine", scene, threads), 1, "send_rects_per_frame");
            const std::string engine = Name("engine", scene, threads);
            // Ratio is baseline over engine, so 2.00 means the engine took half the baseline's
            // time per frame.
            std::printf("%-15s %8d %11.2f %12.2f %7.2f %11.1f %8.2f %10.2f %10.2f\n", scene.name, threads, ours,
                        theirs, lumora::bench::Ratio(theirs, ours), rects, reporter.Value(engine, 1, "copy_ms"),
                        reporter.Value(engine, 1, "resize_ms"), reporter.Value(engine, 1, "encode_ms"));
        }
    benchmark::Shutdown();
    return 0;
}
