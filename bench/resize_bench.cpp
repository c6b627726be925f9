// Resize of a full-HD frame to 1280x720 and 1024x768 with each method, on
// one thread and on all cores, against libswscale with its closest method
// (point, bilinear, bicubic, area, Lanczos with a 2-lobe window) in the same
// run. libswscale keeps its own kernels: it widens them when shrinking and
// uses its default bicubic shape, so the comparison is of speed only.
#include "codec_resize_bench_reporter.h"

#include "support/ScreenImages.h"
#include "ipp80.h"

#include <benchmark/benchmark.h>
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
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Size {
    int width, height;
};
const Size kTargets[] = {{1280, 720}, {1024, 768}};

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

const std::vector<uint8_t>& Source()
{
    static const std::vector<uint8_t> frame =
        lumora::test::MakeScreenImage(lumora::test::ScreenContent::Photo, kWidth, kHeight, 42).bgrx;
    return frame;
}

std::string SizeName(const Size& size)
{
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

void Finish(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 4);
}

void Ours(benchmark::State& state, MethodInfo method, Size size, int threads)
{
    const std::vector<uint8_t>& source = Source();
    std::vector<uint8_t> out(static_cast<size_t>(size.width) * size.height * 4);
    tbb::task_arena arena(threads);
    for (auto _ : state) {
        int status = 0;
        arena.execute([&] {
            status = iResize_ipp80(source.data(), kWidth, kHeight, kWidth * 4, 0, 0, kWidth, kHeight, out.data(),
                                   size.width * 4, size.width, size.height, method.method);
        });
        if (status != IRESIZE_OK)
            state.SkipWithError("resize failed");
        benchmark::DoNotOptimize(out.data());
    }
    Finish(state);
}

void Swscale(benchmark::State& state, MethodInfo method, Size size, int threads)
{
    SwsContext* context = sws_alloc_context();
    av_opt_set_int(context, "srcw", kWidth, 0);
    av_opt_set_int(context, "srch", kHeight, 0);
    av_opt_set_int(context, "src_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(context, "dstw", size.width, 0);
    av_opt_set_int(context, "dsth", size.height, 0);
    av_opt_set_int(context, "dst_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(context, "sws_flags", method.swsFlags, 0);
    av_opt_set_int(context, "threads", threads, 0);
    if (method.swsFlags == SWS_LANCZOS)
        av_opt_set_double(context, "param0", 2.0, 0);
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
    if (av_frame_get_buffer(source, 0) < 0 || av_frame_get_buffer(out, 0) < 0) {
        state.SkipWithError("frame allocation failed");
    } else {
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(source->data[0] + static_cast<size_t>(y) * source->linesize[0],
                        Source().data() + static_cast<size_t>(y) * kWidth * 4, kWidth * 4);
        for (auto _ : state) {
            if (sws_scale_frame(context, out, source) < 0)
                state.SkipWithError("swscale failed");
            benchmark::DoNotOptimize(out->data[0]);
        }
    }
    av_frame_free(&source);
    av_frame_free(&out);
    sws_freeContext(context);
    Finish(state);
}

std::string Name(const char* library, const MethodInfo& method, const Size& size, int threads)
{
    return std::string(library) + "/" + method.name + "/" + SizeName(size) + "/threads_" + std::to_string(threads);
}

} // namespace

int main(int argc, char** argv)
{
    Source();
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<int> threadCounts{1};
    if (cores > 1)
        threadCounts.push_back(cores);

    for (const MethodInfo& method : kMethods)
        for (const Size& size : kTargets)
            for (int threads : threadCounts) {
                benchmark::RegisterBenchmark(Name("ipp80", method, size, threads).c_str(), Ours, method, size, threads)
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark(Name("swscale", method, size, threads).c_str(), Swscale, method, size,
                                             threads)
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
            }

    benchmark::Initialize(&argc, argv);
    lumora::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nResize of %dx%d BGRA (MB/s of source; ratio = ipp80 / libswscale, >1 means ipp80 is faster)\n",
                kWidth, kHeight);
    std::printf("%-9s %-10s %8s %11s %11s %7s\n", "method", "target", "threads", "ipp80 MB/s", "swscale MB/s",
                "ratio");
    for (const MethodInfo& method : kMethods)
        for (const Size& size : kTargets)
            for (int threads : threadCounts) {
                const double ours = reporter.Value(Name("ipp80", method, size, threads), 1, "bytes_per_second");
                const double theirs = reporter.Value(Name("swscale", method, size, threads), 1, "bytes_per_second");
                std::printf("%-9s %-10s %8d %11.1f %11.1f %7.2f\n", method.name, SizeName(size).c_str(), threads,
                            lumora::bench::MegaBytes(ours), lumora::bench::MegaBytes(theirs),
                            lumora::bench::Ratio(ours, theirs));
            }
    benchmark::Shutdown();
    return 0;
}
