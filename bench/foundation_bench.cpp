// The foundation's picture paths against the public libraries doing the same
// job in the same run: the JPEG compressor against TurboJPEG called directly,
// and the colour filter's 32 -> 16 bit conversion against libswscale.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <turbojpeg.h>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "Engine/common/CColorFilter.h"
#include "Engine/Mac/CommonMac/CPictureCompressorJPEGMac.h"
#include "codec_resize_bench_reporter.h"

namespace {

// Full-HD size shared by every benchmark here, so all four work on the same 1920 * 1080 * 4 =
// 8,294,400-byte BGRX picture.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// Passed only to the direct TurboJPEG call; the engine compressor below is given no quality here.
constexpr int kQuality = 50;

// A screen-like picture: flat areas, gradients and some fine detail.
const std::vector<unsigned char>& Screen()
{
    // Built once, on the first call, by a static initialiser and then shared; the benchmarks that
    // store it in a local vector take a copy, while the TurboJPEG one reads it in place.
    static const std::vector<unsigned char> pixels = [] {
        std::vector<unsigned char> p(static_cast<size_t>(kWidth) * kHeight * 4);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                unsigned char* px = &p[(static_cast<size_t>(y) * kWidth + x) * 4];
                // Every third 16-row band holds dark text pixels where (7x + 13y) mod 11 is below
                // 4, about 4 in 11 pixels; for example x = 1, y = 0 gives 7, so that pixel takes
                // the gradient instead.
                bool text = (y / 16) % 3 == 0 && ((x * 7 + y * 13) % 11) < 4;
                px[0] = text ? 20 : static_cast<unsigned char>(200 + x % 40);
                px[1] = text ? 20 : static_cast<unsigned char>(120 + y % 100);
                // Bytes are B, G, R in memory order to match TJPF_BGRX and AV_PIX_FMT_BGR0 below;
                // the largest value here is (1919 + 1079) / 12 = 249, so the cast never wraps.
                px[2] = text ? 20 : static_cast<unsigned char>((x + y) / 12);
                // The fourth byte stays 0 and is ignored by both the BGRX and BGR0 formats.
                px[3] = 0;
            }
        }
        return p;
    }();
    return pixels;
}

// kIsRate makes the library divide the counter by the run's elapsed seconds, so bytes / 1e6
// becomes MB per second; counting input bytes lets each engine run and its library counterpart be
// compared as throughput.
void SetRate(benchmark::State& state, size_t bytesPerIteration)
{
    state.counters["MB/s"] =
        benchmark::Counter(static_cast<double>(bytesPerIteration) * state.iterations() / 1e6,
                           benchmark::Counter::kIsRate);
}

void BM_JpegCompressor(benchmark::State& state)
{
    std::vector<unsigned char> out(static_cast<size_t>(kWidth) * kHeight * 4);
    std::vector<unsigned char> in = Screen();
    CPictureCompressorJPEGMac compressor;
    // Output capacity equals the raw BGRX size, so the compressed frame gets as much room as its
    // input.
    compressor.setOutputCapacity(out.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(compressor.compress(out.data(), in.data(), kWidth, kHeight, 32));
    SetRate(state, in.size());
}
BENCHMARK(BM_JpegCompressor)->Unit(benchmark::kMillisecond);

void BM_TurboJpegDirect(benchmark::State& state)
{
    tjhandle handle = tjInitCompress();
    const std::vector<unsigned char>& in = Screen();
    unsigned char* jpeg = nullptr;
    // With a null buffer and no TJFLAG_NOREALLOC, tjCompress2 allocates the JPEG buffer on the
    // first iteration and reuses or grows it afterwards; it is released once with tjFree after the
    // loop.
    unsigned long size = 0;
    for (auto _ : state) {
        tjCompress2(handle, in.data(), kWidth, kWidth * 4, kHeight, TJPF_BGRX, &jpeg, &size, TJSAMP_420, kQuality, 0);
        benchmark::DoNotOptimize(size);
    }
    tjFree(jpeg);
    tjDestroy(handle);
    SetRate(state, in.size());
}
BENCHMARK(BM_TurboJpegDirect)->Unit(benchmark::kMillisecond);

void BM_ColorFilter32to16(benchmark::State& state)
{
    std::vector<unsigned char> in = Screen();
    std::vector<unsigned char> out(static_cast<size_t>(kWidth) * kHeight * 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(CColorFilter::DoFilter(out.data(), in.data(), in.size(), 16, 32));
    SetRate(state, in.size());
}
BENCHMARK(BM_ColorFilter32to16)->Unit(benchmark::kMillisecond);

void BM_Swscale32to16(benchmark::State& state)
{
    std::vector<unsigned char> in = Screen();
    std::vector<unsigned char> out(static_cast<size_t>(kWidth) * kHeight * 2);
    // Same size in and out with SWS_POINT, so libswscale only converts BGR0 to little-endian
    // RGB565 and no scaling filter is measured; the context is made once outside the timed loop.
    SwsContext* context = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGR0, kWidth, kHeight, AV_PIX_FMT_RGB565LE,
                                         SWS_POINT, nullptr, nullptr, nullptr);
    const uint8_t* sources[1] = {in.data()};
    const int sourceStrides[1] = {kWidth * 4};
    uint8_t* targets[1] = {out.data()};
    const int targetStrides[1] = {kWidth * 2};
    for (auto _ : state)
        benchmark::DoNotOptimize(sws_scale(context, sources, sourceStrides, 0, kHeight, targets, targetStrides));
    sws_freeContext(context);
    SetRate(state, in.size());
}
BENCHMARK(BM_Swscale32to16)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    lumora::bench::RecordingReporter reporter;
    // The recording reporter keeps every iteration run so the ratios can be read back after all
    // benchmarks finish.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Thread count 1 because none of these benchmarks sets Threads; a missing run reads as 0 and
    // Ratio then prints 0 instead of dividing by zero. Above 1 means the engine path had the
    // higher MB/s.
    std::printf("JPEG compressor / TurboJPEG direct throughput: %.2f\n",
                lumora::bench::Ratio(reporter.Value("BM_JpegCompressor", 1, "MB/s"),
                                     reporter.Value("BM_TurboJpegDirect", 1, "MB/s")));
    std::printf("colour filter 32->16 / libswscale throughput: %.2f\n",
                lumora::bench::Ratio(reporter.Value("BM_ColorFilter32to16", 1, "MB/s"),
                                     reporter.Value("BM_Swscale32to16", 1, "MB/s")));
    benchmark::Shutdown();
    return 0;
}
