// FC5 encode and decode speed and size on full-HD screen-like frames, with
// libjpeg-turbo (quality 80, 4:2:0) and zlib (level 1) on the same pixels in
// the same run. Throughput is counted in source frame bytes (4 per pixel)
// for every codec, so the ratios compare time per frame.
#include "codec_resize_bench_reporter.h"

#include "support/ScreenImages.h"
#include "Zvq.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using lumora::test::ScreenContent;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kFrameBytes = static_cast<size_t>(kWidth) * kHeight * 4;

const ScreenContent kContents[] = {ScreenContent::Text, ScreenContent::Ui, ScreenContent::Gradient,
                                   ScreenContent::Photo, ScreenContent::Noise};

const std::vector<uint8_t>& Frame(ScreenContent content)
{
    static std::map<ScreenContent, std::vector<uint8_t>> frames;
    auto found = frames.find(content);
    if (found == frames.end())
        found = frames.emplace(content, lumora::test::MakeScreenImage(content, kWidth, kHeight, 42).bgrx).first;
    return found->second;
}

std::vector<uint8_t> EncodeFc5(const std::vector<uint8_t>& frame, bool lossy)
{
    std::vector<uint8_t> stream(ZvqvEncMaxBytes(kWidth, kHeight));
    stream.resize(static_cast<size_t>(ZvqvEnc(kWidth, kHeight, frame.data(), stream.data(), lossy, 32)));
    return stream;
}

void Finish(benchmark::State& state, size_t encodedBytes)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
    // Every thread codes the same frame: report the size once, not summed.
    state.counters["bytes_per_pixel"] =
        benchmark::Counter(static_cast<double>(encodedBytes) / (kWidth * kHeight), benchmark::Counter::kAvgThreads);
}

void Fc5Encode(benchmark::State& state, ScreenContent content, bool lossy)
{
    const std::vector<uint8_t>& frame = Frame(content);
    std::vector<uint8_t> stream(ZvqvEncMaxBytes(kWidth, kHeight));
    int size = 0;
    for (auto _ : state) {
        size = ZvqvEnc(kWidth, kHeight, frame.data(), stream.data(), lossy, 32);
        benchmark::DoNotOptimize(stream.data());
    }
    Finish(state, static_cast<size_t>(size));
}

void Fc5Decode(benchmark::State& state, ScreenContent content, bool lossy)
{
    const std::vector<uint8_t> stream = EncodeFc5(Frame(content), lossy);
    std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 3);
    for (auto _ : state) {
        if (ZvqvDecChecked(kWidth, kHeight, stream.data() + ZVQV_HEADER_SIZE, stream.size() - ZVQV_HEADER_SIZE,
                           out.data(), out.size()) != ZVQV_DEC_OK)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    Finish(state, stream.size());
}

struct TurboHandle {
    explicit TurboHandle(bool compress) : handle(compress ? tjInitCompress() : tjInitDecompress()) {}
    ~TurboHandle() { tjDestroy(handle); }
    tjhandle handle;
};

std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& frame)
{
    TurboHandle jpeg(true);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(jpeg.handle, frame.data(), kWidth, 0, kHeight, TJPF_BGRX, &out, &size, TJSAMP_420, 80, 0);
    std::vector<uint8_t> bytes(out, out + size);
    tjFree(out);
    return bytes;
}

void JpegEncode(benchmark::State& state, ScreenContent content)
{
    const std::vector<uint8_t>& frame = Frame(content);
    TurboHandle jpeg(true);
    std::vector<uint8_t> out(tjBufSize(kWidth, kHeight, TJSAMP_420));
    unsigned long size = 0;
    for (auto _ : state) {
        unsigned char* target = out.data();
        size = out.size();
        if (tjCompress2(jpeg.handle, frame.data(), kWidth, 0, kHeight, TJPF_BGRX, &target, &size, TJSAMP_420, 80,
                        TJFLAG_NOREALLOC) != 0)
            state.SkipWithError("jpeg compress failed");
    }
    Finish(state, size);
}

void JpegDecode(benchmark::State& state, ScreenContent content)
{
    const std::vector<uint8_t> jpegBytes = EncodeJpeg(Frame(content));
    TurboHandle jpeg(false);
    std::vector<uint8_t> out(kFrameBytes);
    for (auto _ : state) {
        if (tjDecompress2(jpeg.handle, jpegBytes.data(), jpegBytes.size(), out.data(), kWidth, 0, kHeight, TJPF_BGRX,
                          0) != 0)
            state.SkipWithError("jpeg decompress failed");
        benchmark::DoNotOptimize(out.data());
    }
    Finish(state, jpegBytes.size());
}

void ZlibEncode(benchmark::State& state, ScreenContent content)
{
    const std::vector<uint8_t>& frame = Frame(content);
    std::vector<uint8_t> out(compressBound(kFrameBytes));
    uLongf size = 0;
    for (auto _ : state) {
        size = out.size();
        if (compress2(out.data(), &size, frame.data(), kFrameBytes, 1) != Z_OK)
            state.SkipWithError("zlib compress failed");
    }
    Finish(state, size);
}

void ZlibDecode(benchmark::State& state, ScreenContent content)
{
    const std::vector<uint8_t>& frame = Frame(content);
    std::vector<uint8_t> packed(compressBound(kFrameBytes));
    uLongf packedSize = packed.size();
    compress2(packed.data(), &packedSize, frame.data(), kFrameBytes, 1);
    std::vector<uint8_t> out(kFrameBytes);
    for (auto _ : state) {
        uLongf size = out.size();
        if (uncompress(out.data(), &size, packed.data(), packedSize) != Z_OK)
            state.SkipWithError("zlib uncompress failed");
        benchmark::DoNotOptimize(out.data());
    }
    Finish(state, packedSize);
}

struct Codec {
    const char* name;
    void (*encode)(benchmark::State&, ScreenContent);
    void (*decode)(benchmark::State&, ScreenContent);
};

const Codec kCodecs[] = {
    {"fc5_lossless_first", [](benchmark::State& s, ScreenContent c) { Fc5Encode(s, c, false); },
     [](benchmark::State& s, ScreenContent c) { Fc5Decode(s, c, false); }},
    {"fc5_lossy", [](benchmark::State& s, ScreenContent c) { Fc5Encode(s, c, true); },
     [](benchmark::State& s, ScreenContent c) { Fc5Decode(s, c, true); }},
    {"turbojpeg_q80_420", JpegEncode, JpegDecode},
    {"zlib_level1", ZlibEncode, ZlibDecode},
};

std::string Name(const char* codec, const char* direction, ScreenContent content)
{
    return std::string(codec) + "/" + direction + "/" + lumora::test::ContentName(content);
}

void PrintRatios(const lumora::bench::RecordingReporter& report, const std::vector<int>& threadCounts)
{
    using lumora::bench::MegaBytes;
    using lumora::bench::Ratio;
    std::printf("\nFC5 against the public codecs (MB/s of 32-bit source frames; ratio = FC5 / other)\n");
    for (int threads : threadCounts) {
        std::printf("\n%d thread%s\n", threads, threads == 1 ? "" : "s");
        std::printf("%-9s %-19s %9s %9s %8s %8s %9s %9s %9s %9s\n", "content", "fc5 coder", "enc MB/s", "dec MB/s",
                    "B/pixel", "jpeg B/p", "enc/jpeg", "dec/jpeg", "enc/zlib", "dec/zlib");
        for (ScreenContent content : kContents) {
            const auto value = [&](const char* codec, const char* direction, const char* counter) {
                return report.Value(Name(codec, direction, content), threads, counter);
            };
            const double jpegEncode = value("turbojpeg_q80_420", "encode", "bytes_per_second");
            const double jpegDecode = value("turbojpeg_q80_420", "decode", "bytes_per_second");
            const double zlibEncode = value("zlib_level1", "encode", "bytes_per_second");
            const double zlibDecode = value("zlib_level1", "decode", "bytes_per_second");
            for (const char* coder : {"fc5_lossless_first", "fc5_lossy"}) {
                const double encode = value(coder, "encode", "bytes_per_second");
                const double decode = value(coder, "decode", "bytes_per_second");
                std::printf("%-9s %-19s %9.1f %9.1f %8.3f %8.3f %9.2f %9.2f %9.2f %9.2f\n",
                            lumora::test::ContentName(content), coder, MegaBytes(encode), MegaBytes(decode),
                            value(coder, "encode", "bytes_per_pixel"),
                            value("turbojpeg_q80_420", "encode", "bytes_per_pixel"), Ratio(encode, jpegEncode),
                            Ratio(decode, jpegDecode), Ratio(encode, zlibEncode), Ratio(decode, zlibDecode));
            }
        }
        std::printf("zlib level 1 bytes per pixel:");
        for (ScreenContent content : kContents)
            std::printf(" %s %.3f", lumora::test::ContentName(content),
                        report.Value(Name("zlib_level1", "encode", content), threads, "bytes_per_pixel"));
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv)
{
    for (ScreenContent content : kContents)
        Frame(content); // made before any timing and before threads start

    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<int> threadCounts{1};
    if (cores > 1)
        threadCounts.push_back(cores);

    for (const Codec& codec : kCodecs)
        for (ScreenContent content : kContents)
            for (int threads : threadCounts) {
                benchmark::RegisterBenchmark(Name(codec.name, "encode", content).c_str(), codec.encode, content)
                    ->Threads(threads)
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark(Name(codec.name, "decode", content).c_str(), codec.decode, content)
                    ->Threads(threads)
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
            }

    benchmark::Initialize(&argc, argv);
    lumora::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter, threadCounts);
    benchmark::Shutdown();
    return 0;
}
