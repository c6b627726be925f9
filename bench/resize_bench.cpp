// Resize with each method, on one thread and on all cores, against
// libswscale with its closest method (point, bilinear, bicubic, area,
// Lanczos with a 2-lobe window) in the same run.
//
// Two kinds of rows:
//   shrink  1920x1080 -> 1280x720 and 1024x768: unequal work. ipp80 keeps
//           its kernel width (as its mapping says) while libswscale widens
//           its kernels to antialias, so these ratios flatter ipp80.
//   enlarge 1280x720 -> 1920x1080: both use their nominal kernels, the
//           comparison at equal work.
// Nearest neighbour is compared with a plain pixel-copy loop (an index per
// column, rows split over the same threads), not libswscale's pipeline.
#include "SmokeRun.h"
#include "codec_resize_bench_reporter.h"

#include "support/ScreenImages.h"
#include "ipp80.h"

#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Size {
    int width, height;
};

struct Case {
    // kind is only printed; whether super-sampling applies is decided in main from the widths, not
    // from this string.
    const char* kind; // "shrink" or "enlarge"
    Size source, target;
};
const Case kCases[] = {
    {"shrink", {1920, 1080}, {1280, 720}},
    {"shrink", {1920, 1080}, {1024, 768}},
    {"enlarge", {1280, 720}, {1920, 1080}},
};

// Pairs an ipp80 method constant with the label used in benchmark names and the libswscale flag it
// is compared against; swsFlags goes unused for nearest, which is paired with the plain copy loop.
struct MethodInfo {
    int method;
    const char* name;
    int swsFlags;
};
const MethodInfo kMethods[] = {
    {IRESIZE_NEAREST, "nearest", SWS_POINT},  {IRESIZE_LINEAR, "linear", SWS_BILINEAR},
    {IRESIZE_CUBIC, "cubic", SWS_BICUBIC},    {IRESIZE_SUPER, "super", SWS_AREA},
    {IRESIZE_LANCZOS, "lanczos2", SWS_LANCZOS},
};

// Generates each source frame once per size and caches it in a function-local map; std::map keeps
// references stable when later sizes are inserted, so the returned reference stays valid. main
// calls this for every case before registering, so generation falls outside the timed loops.
const std::vector<uint8_t>& Source(Size size)
{
    static std::map<std::pair<int, int>, std::vector<uint8_t>> frames;
    auto& frame = frames[{size.width, size.height}];
    // An empty vector marks a size not yet generated; every call passes the same seed.
    if (frame.empty())
        frame = lumora::test::MakeScreenImage(lumora::test::ScreenContent::Photo, size.width, size.height, 42).bgrx;
    return frame;
}

// e.g. {1920, 1080} gives "1920x1080".
std::string SizeName(const Size& size)
{
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// e.g. "1920x1080_to_1280x720", the size column of the table and part of each benchmark name.
std::string CaseName(const Case& c)
{
    return SizeName(c.source) + "_to_" + SizeName(c.target);
}

// Counted in source bytes, as before; the ratios compare time per call.
void Finish(benchmark::State& state, const Case& c)
{
    // e.g. 1920 × 1080 × 4 = 8,294,400 bytes per call, counted from the source even when
    // enlarging; main divides this same figure by bytes_per_second to get back ms per call, so
    // both sides of a ratio are scaled alike.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * c.source.width * c.source.height * 4);
}

// Times one ipp80 resize per iteration into a target buffer allocated once, outside the loop.
void Ours(benchmark::State& state, MethodInfo method, Case c, int threads)
{
    const Size size = c.target;
    const std::vector<uint8_t>& source = Source(c.source);
    std::vector<uint8_t> out(static_cast<size_t>(size.width) * size.height * 4);
    // Running the call inside this arena caps any TBB parallel work it starts at threads workers,
    // so threads_1 rows use one core.
    tbb::task_arena arena(threads);
    for (auto _ : state) {
        int status = 0;
        arena.execute([&] {
            // Both images use tight strides of width × 4 bytes.
            status = iResize_ipp80(source.data(), c.source.width, c.source.height, c.source.width * 4, 0, 0,
                                   c.source.width, c.source.height, out.data(), size.width * 4, size.width,
                                   size.height, method.method);
        });
        // A non-OK status marks the run as errored rather than reporting the time of a failed
        // call.
        if (status != IRESIZE_OK)
            state.SkipWithError("resize failed");
        // Keeps the written output observable so the call is not optimised away.
        benchmark::DoNotOptimize(out.data());
    }
    Finish(state, c);
}

// The plain loop nearest neighbour is measured against: one source column
// index per destination column, rows over the threads of the arena.
void PlainCopy(benchmark::State& state, Case c, int threads)
{
    const Size size = c.target;
    const std::vector<uint8_t>& source = Source(c.source);
    std::vector<uint8_t> out(static_cast<size_t>(size.width) * size.height * 4);
    // A column map computed once and shared by all rows, so the inner loop is one indexed 32-bit
    // load and store per pixel.
    std::vector<int> columns(size.width);
    for (int x = 0; x < size.width; ++x)
        columns[x] = static_cast<int>((2 * static_cast<int64_t>(x) + 1) * c.source.width / (2 * size.width));
    tbb::task_arena arena(threads);
    for (auto _ : state) {
        arena.execute([&] {
            // Rows are split into TBB ranges with a grain of 4; each row is written by one task
            // only, so tasks never share output.
            tbb::parallel_for(tbb::blocked_range<int>(0, size.height, 4), [&](const tbb::blocked_range<int>& rows) {
                for (int y = rows.begin(); y != rows.end(); ++y) {
                    // Same centre rule for rows: for 1080→720, y=719 maps to 1,554,120/1440 =
                    // 1079.
                    const int sourceRow = static_cast<int>((2 * static_cast<int64_t>(y) + 1) * c.source.height /
                                                           (2 * size.height));
                    // Each BGRX pixel moves as one uint32_t, so channel order does not matter.
                    const uint32_t* in =
                        reinterpret_cast<const uint32_t*>(source.data()) + static_cast<size_t>(sourceRow) * c.source.width;
                    uint32_t* to = reinterpret_cast<uint32_t*>(out.data()) + static_cast<size_t>(y) * size.width;
                    for (int x = 0; x < size.width; ++x)
                        to[x] = in[columns[x]];
                }
            });
        });
        benchmark::DoNotOptimize(out.data());
    }
    Finish(state, c);
}

// Builds one libswscale context per benchmark with the same sizes, BGRA in and out, the matching
// flag and the thread count; only sws_scale_frame is inside the timed loop.
void Swscale(benchmark::State& state, MethodInfo method, Case c, int threads)
{
    const Size size = c.target;
    const int kWidth = c.source.width, kHeight = c.source.height;
    SwsContext* context = sws_alloc_context();
    av_opt_set_int(context, "srcw", kWidth, 0);
    av_opt_set_int(context, "srch", kHeight, 0);
    av_opt_set_int(context, "src_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(context, "dstw", size.width, 0);
    av_opt_set_int(context, "dsth", size.height, 0);
    av_opt_set_int(context, "dst_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(context, "sws_flags", method.swsFlags, 0);
    av_opt_set_int(context, "threads", threads, 0);
    // The lanczos2 row sets the Lanczos parameter to 2.
    if (method.swsFlags == SWS_LANCZOS)
        av_opt_set_double(context, "param0", 2.0, 0);
    // On init failure the context is freed here, since the cleanup below is not reached.
    if (sws_init_context(context, nullptr, nullptr) < 0) {
        state.SkipWithError("swscale init failed");
        sws_freeContext(context);
        return;
    }
    // Reference-counted frames, so libswscale neither copies the source nor
    // allocates per call, and its slice threads can run.
    AVFrame* source = av_frame_alloc();
    AVFrame* out = av_frame_alloc();
    source->format = AV_PIX_FMT_BGRA;
    source->width = kWidth;
    source->height = kHeight;
    out->format = AV_PIX_FMT_BGRA;
    out->width = size.width;
    out->height = size.height;
    // av_frame_get_buffer may pad rows, so linesize[0] can exceed width × 4 and the copy below
    // goes row by row.
    if (av_frame_get_buffer(source, 0) < 0 || av_frame_get_buffer(out, 0) < 0) {
        state.SkipWithError("frame allocation failed");
    } else {
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(source->data[0] + static_cast<size_t>(y) * source->linesize[0],
                        Source(c.source).data() + static_cast<size_t>(y) * kWidth * 4, kWidth * 4);
        for (auto _ : state) {
            // A negative return marks the run as errored.
            if (sws_scale_frame(context, out, source) < 0)
                state.SkipWithError("swscale failed");
            benchmark::DoNotOptimize(out->data[0]);
        }
    }
    // Frames and context are released on both paths, after a frame-allocation error too.
    av_frame_free(&source);
    av_frame_free(&out);
    sws_freeContext(context);
    Finish(state, c);
}

// e.g. "swscale/lanczos2/1280x720_to_1920x1080/threads_8"; main rebuilds these exact strings to
// look results up, so registration and report must build them alike.
std::string Name(const char* library, const MethodInfo& method, const Case& c, int threads)
{
    return std::string(library) + "/" + method.name + "/" + CaseName(c) + "/threads_" + std::to_string(threads);
}

} // namespace

int main(int argc, char** argv)
{
    using lumora::bench::CasesToRun;
    // Builds every source frame before any benchmark runs.
    for (const Case& c : CasesToRun(kCases))
        Source(c.source);
    // hardware_concurrency may return 0; the max keeps cores at least 1, and a single-core machine
    // gets only threads_1 rows.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<int> threadCounts{1};
    if (cores > 1)
        threadCounts.push_back(cores);

    // Real time rather than CPU time, because the work runs on arena or libswscale threads and the
    // main thread's CPU time would undercount it.
    const auto add = [](const std::string& name, auto function) {
        benchmark::RegisterBenchmark(name.c_str(), function)->UseRealTime()->Unit(benchmark::kMillisecond);
    };
    for (const MethodInfo& method : kMethods)
        for (const Case& c : CasesToRun(kCases))
            for (int threads : CasesToRun(threadCounts)) {
                // Only the enlarge case has a wider target, so super gets just the two shrink
                // cases per thread count.
                if (method.method == IRESIZE_SUPER && c.target.width > c.source.width)
                    continue; // super-sampling only shrinks
                add(Name("ipp80", method, c, threads), [=](benchmark::State& s) { Ours(s, method, c, threads); });
                // Nearest is paired with PlainCopy, every other method with Swscale.
                if (method.method == IRESIZE_NEAREST)
                    add(Name("plain_copy", method, c, threads), [=](benchmark::State& s) { PlainCopy(s, c, threads); });
                else
                    add(Name("swscale", method, c, threads),
                        [=](benchmark::State& s) { Swscale(s, method, c, threads); });
            }

    benchmark::Initialize(&argc, argv);
    lumora::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nResize of BGRA frames (ms per call; ratio = other time / ipp80 time, >1 means ipp80 is faster)\n");
    std::printf("Nearest is compared with a plain pixel-copy loop; the others with libswscale. Shrink rows are not\n"
                "equal work (libswscale widens its kernels to antialias); enlarge rows are.\n");
    std::printf("%-9s %-8s %-24s %8s %10s %10s %7s\n", "method", "kind", "size", "threads", "ipp80 ms", "other ms",
                "ratio");
    for (const MethodInfo& method : kMethods)
        for (const Case& c : kCases)
            for (int threads : threadCounts) {
                if (method.method == IRESIZE_SUPER && c.target.width > c.source.width)
                    continue;
                const double bytes = static_cast<double>(c.source.width) * c.source.height * 4;
                // Turns a rate back into ms per call: 8,294,400 bytes at 4.1472e9 bytes/s gives 2
                // ms; a rate of zero or less prints 0 instead of dividing by it.
                const auto ms = [bytes](double bytesPerSecond) { return bytesPerSecond > 0 ? 1e3 * bytes / bytesPerSecond : 0; };
                const double ours = ms(reporter.Value(Name("ipp80", method, c, threads), 1, "bytes_per_second"));
                // Nearest rows read the plain_copy results, matching how main registered them.
                const char* other = method.method == IRESIZE_NEAREST ? "plain_copy" : "swscale";
                const double theirs = ms(reporter.Value(Name(other, method, c, threads), 1, "bytes_per_second"));
                // The ratio column is theirs over ours, so above 1 means ipp80 took less time.
                std::printf("%-9s %-8s %-24s %8d %10.2f %10.2f %7.2f\n", method.name, c.kind, CaseName(c).c_str(),
                            threads, ours, theirs, lumora::bench::Ratio(theirs, ours));
            }
    benchmark::Shutdown();
    return 0;
}
