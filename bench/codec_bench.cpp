// FC5 encode and decode speed, size and picture quality on full-HD frames,
// with libjpeg-turbo (quality 80, 4:2:0) and zlib (level 1) on the same
// pixels in the same run.
//
// Frames: real screen content rendered at start (a text page, a dialog, a
// desktop wallpaper; see RealScreenFrames.h) and the synthetic patterns of
// the codec tests. Two views of speed:
//   encode/<content>: one encoder per benchmark thread (FC5 held to one
//     thread), throughput per core on 1 thread and on all cores;
//   frame/<content>: the time to code one frame with all cores (FC5 in
//     bands of rows) against libjpeg-turbo coding it on one thread.
// Throughput is counted in source frame bytes (4 per pixel) for every codec.
#include "FC5FrameEncoder.h"
#include "RealScreenFrames.h"
#include "SmokeRun.h"
#include "codec_resize_bench_reporter.h"

#include "support/ScreenImages.h"
#include "Zvq.h"

#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// kFrameBytes counts 4 bytes per pixel, 1920 x 1080 x 4 = 8,294,400 bytes; every encode and decode
// figure is measured in these source bytes, whatever the coder writes or reads.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;
constexpr size_t kFrameBytes = kPixels * 4;

struct Content {
    std::string name;
    std::vector<uint8_t> bgrx;
};

// A function-local static, filled once by MakeContents; the lambdas built in Register keep
// pointers into this vector, so it must not grow after Register has run, or a reallocation would
// leave those pointers dangling.
std::vector<Content>& Contents()
{
    static std::vector<Content> contents;
    return contents;
}

// Rendered screen frames go in first and the five synthetic patterns after them, so
// Contents().front(), used for the rectangle benchmarks, is the first rendered frame whenever any
// were rendered.
void MakeContents()
{
    // Each rendered frame's pixel buffer is moved into its Content rather than copied.
    for (auto& frame : lumora::bench::RenderRealScreenFrames(kWidth, kHeight))
        Contents().push_back({frame.name, std::move(frame.bgrx)});
    using lumora::test::ScreenContent;
    for (ScreenContent content : {ScreenContent::Text, ScreenContent::Ui, ScreenContent::Gradient, ScreenContent::Photo,
                                  ScreenContent::Noise})
        Contents().push_back({std::string("synthetic_") + lumora::test::ContentName(content),
                              lumora::test::MakeScreenImage(content, kWidth, kHeight, 42).bgrx});
}

// --- coders, each as encode (into a reused buffer) and decode to BGR or BGRX

std::vector<uint8_t> EncodeFc5(const std::vector<uint8_t>& frame, bool lossy)
{
    // The buffer is first sized for the worst case, then cut to the byte count ZvqvEnc returns, so
    // the returned stream keeps its header; every decoder call below skips the first
    // ZVQV_HEADER_SIZE bytes of it.
    std::vector<uint8_t> stream(ZvqvEncMaxBytes(kWidth, kHeight));
    stream.resize(static_cast<size_t>(ZvqvEnc(kWidth, kHeight, frame.data(), stream.data(), lossy, 32)));
    return stream;
}

// One wrapper for either kind of TurboJPEG handle; copying is deleted so each handle is destroyed
// exactly once.
struct TurboHandle {
    explicit TurboHandle(bool compress) : handle(compress ? tjInitCompress() : tjInitDecompress()) {}
    ~TurboHandle() { tjDestroy(handle); }
    TurboHandle(const TurboHandle&) = delete;
    TurboHandle& operator=(const TurboHandle&) = delete;
    tjhandle handle;
};

std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& frame)
{
    TurboHandle jpeg(true);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // A pitch of 0 tells TurboJPEG the rows are packed at width times pixel size; with a null
    // buffer and size 0 the library allocates the output itself, which is why it is copied into
    // the vector and then released with tjFree.
    tjCompress2(jpeg.handle, frame.data(), kWidth, 0, kHeight, TJPF_BGRX, &out, &size, TJSAMP_420, 80, 0);
    std::vector<uint8_t> bytes(out, out + size);
    tjFree(out);
    return bytes;
}

std::vector<uint8_t> EncodeZlib(const std::vector<uint8_t>& frame)
{
    // compressBound is the worst-case size at any level; compress2 overwrites size with the real
    // length, which the vector is then cut to.
    std::vector<uint8_t> packed(compressBound(kFrameBytes));
    uLongf size = packed.size();
    compress2(packed.data(), &size, frame.data(), kFrameBytes, 1);
    packed.resize(size);
    return packed;
}

// --- quality: size and PSNR of each coder's output, measured once

struct Quality {
    double bytesPerPixel = 0;
    double psnr = 0; // infinity when exact
};

// PSNR over the three colour bytes of every pixel; out has outBytesPerPixel.
double Psnr(const std::vector<uint8_t>& source, const uint8_t* out, int outBytesPerPixel)
{
    // Only the first three bytes of each 4-byte source pixel are compared, so the padding byte
    // never counts; out is read with a stride of 3 for FC5's BGR output and 4 for JPEG's BGRX. If
    // every colour byte is off by one, squares / (3 x kPixels) is 1 and the result is 10
    // log10(65025), about 48.1 dB.
    double squares = 0;
    for (size_t i = 0; i < kPixels; ++i)
        for (int c = 0; c < 3; ++c) {
            const int d = static_cast<int>(source[i * 4 + c]) - out[i * outBytesPerPixel + c];
            squares += d * d;
        }
    // A zero error would divide by zero in the formula, so an exact match returns infinity, which
    // QualityText prints as "exact".
    if (squares == 0)
        return INFINITY;
    return 10 * std::log10(255.0 * 255.0 / (squares / (3.0 * kPixels)));
}

std::map<std::string, Quality>& Qualities()
{
    static std::map<std::string, Quality> qualities;
    return qualities;
}

// Keys are written as "coder/content", the form PrintTables builds when it reads them back. zlib
// is lossless, so its PSNR is set to infinity without decoding.
void MeasureQuality(const Content& content)
{
    for (bool lossy : {false, true}) {
        const auto stream = EncodeFc5(content.bgrx, lossy);
        std::vector<uint8_t> out(kPixels * 3);
        // The decoder gets the stream past its header and writes 3 bytes per pixel into out, hence
        // the kPixels * 3 size.
        ZvqvDecChecked(kWidth, kHeight, stream.data() + ZVQV_HEADER_SIZE, stream.size() - ZVQV_HEADER_SIZE,
                       out.data(), out.size());
        Qualities()[(lossy ? "fc5_lossy/" : "fc5_lossless_first/") + content.name] = {
            static_cast<double>(stream.size()) / kPixels, Psnr(content.bgrx, out.data(), 3)};
    }
    {
        const auto jpegBytes = EncodeJpeg(content.bgrx);
        TurboHandle jpeg(false);
        std::vector<uint8_t> out(kFrameBytes);
        tjDecompress2(jpeg.handle, jpegBytes.data(), jpegBytes.size(), out.data(), kWidth, 0, kHeight, TJPF_BGRX, 0);
        Qualities()["turbojpeg_q80_420/" + content.name] = {static_cast<double>(jpegBytes.size()) / kPixels,
                                                            Psnr(content.bgrx, out.data(), 4)};
    }
    Qualities()["zlib_level1/" + content.name] = {static_cast<double>(EncodeZlib(content.bgrx).size()) / kPixels,
                                                  INFINITY};
}

// --- benchmarks

void Finish(benchmark::State& state)
{
    // Bytes are counted as whole 32-bit source frames, so bytes_per_second compares coders by
    // input handled, not by how small their output is.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}

// perThread: FC5 held to the benchmark thread (one encoder per core);
// otherwise the frame is coded in bands on all cores.
void Fc5Encode(benchmark::State& state, const Content* content, bool lossy, bool perThread)
{
    // The stream buffer is allocated once, outside the timed loop. An arena of 1 keeps any TBB
    // work started inside the call on the calling thread, giving one encoder per benchmark thread;
    // automatic lets one frame spread over all cores.
    std::vector<uint8_t> stream(ZvqvEncMaxBytes(kWidth, kHeight));
    tbb::task_arena arena(perThread ? 1 : tbb::task_arena::automatic);
    for (auto _ : state) {
        // execute runs the call inside the arena, so the arena's thread limit applies to any
        // parallel work started there.
        arena.execute([&] { ZvqvEnc(kWidth, kHeight, content->bgrx.data(), stream.data(), lossy, 32); });
        benchmark::DoNotOptimize(stream.data());
    }
    Finish(state);
}

void Fc5Decode(benchmark::State& state, const Content* content, bool lossy)
{
    // The stream is encoded once before the loop, so only decoding is timed.
    const std::vector<uint8_t> stream = EncodeFc5(content->bgrx, lossy);
    std::vector<uint8_t> out(kPixels * 3);
    for (auto _ : state) {
        if (ZvqvDecChecked(kWidth, kHeight, stream.data() + ZVQV_HEADER_SIZE, stream.size() - ZVQV_HEADER_SIZE,
                           out.data(), out.size()) != ZVQV_DEC_OK)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    Finish(state);
}

void JpegEncode(benchmark::State& state, const Content* content)
{
    TurboHandle jpeg(true);
    // The buffer is sized by tjBufSize for the worst case, and TJFLAG_NOREALLOC makes TurboJPEG
    // write into it instead of allocating; target and size are reset on every pass because
    // tjCompress2 overwrites size with the JPEG's length.
    std::vector<uint8_t> out(tjBufSize(kWidth, kHeight, TJSAMP_420));
    for (auto _ : state) {
        unsigned char* target = out.data();
        unsigned long size = out.size();
        if (tjCompress2(jpeg.handle, content->bgrx.data(), kWidth, 0, kHeight, TJPF_BGRX, &target, &size, TJSAMP_420,
                        80, TJFLAG_NOREALLOC) != 0)
            state.SkipWithError("jpeg compress failed");
    }
    Finish(state);
}

void JpegDecode(benchmark::State& state, const Content* content)
{
    const std::vector<uint8_t> jpegBytes = EncodeJpeg(content->bgrx);
    TurboHandle jpeg(false);
    std::vector<uint8_t> out(kFrameBytes);
    for (auto _ : state) {
        if (tjDecompress2(jpeg.handle, jpegBytes.data(), jpegBytes.size(), out.data(), kWidth, 0, kHeight, TJPF_BGRX,
                          0) != 0)
            state.SkipWithError("jpeg decompress failed");
        benchmark::DoNotOptimize(out.data());
    }
    Finish(state);
}

void ZlibEncode(benchmark::State& state, const Content* content)
{
    std::vector<uint8_t> out(compressBound(kFrameBytes));
    for (auto _ : state) {
        // size must hold the buffer's capacity on entry; compress2 replaces it with the compressed
        // length, so it is reset on every pass.
        uLongf size = out.size();
        if (compress2(out.data(), &size, content->bgrx.data(), kFrameBytes, 1) != Z_OK)
            state.SkipWithError("zlib compress failed");
    }
    Finish(state);
}

void ZlibDecode(benchmark::State& state, const Content* content)
{
    const std::vector<uint8_t> packed = EncodeZlib(content->bgrx);
    std::vector<uint8_t> out(kFrameBytes);
    for (auto _ : state) {
        // As with compress2, uncompress reads size as the capacity and overwrites it, so it is set
        // again before each call.
        uLongf size = out.size();
        if (uncompress(out.data(), &size, packed.data(), packed.size()) != Z_OK)
            state.SkipWithError("zlib uncompress failed");
        benchmark::DoNotOptimize(out.data());
    }
    Finish(state);
}

// Rectangles of the capture pipeline, serial against banded, to place the
// size below which a frame stays serial.
struct Rect {
    int width, height;
};
// Full-width strips from 8 to 270 rows, plus two smaller blocks, to find the height at which
// coding in bands starts to beat coding serially.
const Rect kRects[] = {{1920, 8}, {1920, 32}, {1920, 64}, {1920, 128}, {256, 256}, {512, 256}, {1920, 270}};

void RectEncode(benchmark::State& state, const Content* content, Rect rect, bool banded)
{
    // Room for the widest record of each row, times the row count; the rectangle is taken from the
    // start of the content's pixel buffer.
    std::vector<uint8_t> out(fc5::MaxRecordBytes(rect.width) * rect.height);
    // Bands of 32 rows, as the last table's heading reports.
    const fc5::BandPlan plan{32, 0};
    for (auto _ : state) {
        if (banded)
            fc5::EncodeRowsBanded(fc5::Coder::LosslessFirst, content->bgrx.data(), rect.width, rect.height, 4,
                                  out.data(), plan);
        else
            fc5::EncodeRowsSerial(fc5::Coder::LosslessFirst, content->bgrx.data(), rect.width, rect.height, 4,
                                  out.data());
        benchmark::DoNotOptimize(out.data());
    }
    // Only the rectangle's bytes are counted, not a whole frame's, so the rates of serial and
    // banded runs on the same rectangle compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * rect.width * rect.height * 4);
}

std::string RectName(Rect rect, bool banded)
{
    return "fc5_lossless_first/rect/" + std::to_string(rect.width) + "x" + std::to_string(rect.height) +
           (banded ? "/banded" : "/serial");
}

// Indexed by the bool lossy: false gives element 0, the lossless-first coder, and true gives
// element 1.
const char* const kFc5Coders[] = {"fc5_lossless_first", "fc5_lossy"};
const char* const kOthers[] = {"turbojpeg_q80_420", "zlib_level1"};

std::string Name(const std::string& codec, const char* view, const Content& content)
{
    return codec + "/" + view + "/" + content.name;
}

void Register(const std::vector<int>& threadCounts)
{
    using lumora::bench::CasesToRun;
    for (const Content& content : CasesToRun(Contents())) {
        // Each lambda captures this pointer by value; it stays valid because Contents() is not
        // changed after MakeContents.
        const Content* c = &content;
        for (int threads : CasesToRun(threadCounts)) {
            // Threads(n) runs the function on n threads at once, each with its own state and
            // buffers, and UseRealTime reports wall-clock time, so per-core throughput on all
            // cores can be set against one thread.
            const auto add = [&](const std::string& name, auto function) {
                benchmark::RegisterBenchmark(name.c_str(), function)
                    ->Threads(threads)
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
            };
            for (bool lossy : {false, true}) {
                const std::string coder = kFc5Coders[lossy];
                add(Name(coder, "encode", content), [=](benchmark::State& s) { Fc5Encode(s, c, lossy, true); });
                add(Name(coder, "decode", content), [=](benchmark::State& s) { Fc5Decode(s, c, lossy); });
            }
            add(Name(kOthers[0], "encode", content), [=](benchmark::State& s) { JpegEncode(s, c); });
            add(Name(kOthers[0], "decode", content), [=](benchmark::State& s) { JpegDecode(s, c); });
            add(Name(kOthers[1], "encode", content), [=](benchmark::State& s) { ZlibEncode(s, c); });
            add(Name(kOthers[1], "decode", content), [=](benchmark::State& s) { ZlibDecode(s, c); });
        }
        // The frame view is registered once, not per thread count, with perThread false, so FC5
        // uses all cores for one frame; PrintTables reads it at thread count 1.
        for (bool lossy : {false, true})
            benchmark::RegisterBenchmark(Name(kFc5Coders[lossy], "frame", content).c_str(),
                                         [=](benchmark::State& s) { Fc5Encode(s, c, lossy, false); })
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
    }
    // The rectangle benchmarks all read the first content only.
    const Content* text = &Contents().front();
    for (Rect rect : CasesToRun(kRects))
        for (bool banded : {false, true})
            benchmark::RegisterBenchmark(RectName(rect, banded).c_str(),
                                         [=](benchmark::State& s) { RectEncode(s, text, rect, banded); })
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
}

std::string QualityText(double psnr)
{
    if (std::isinf(psnr))
        return "exact";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dB", psnr);
    return text;
}

void PrintTables(const lumora::bench::RecordingReporter& report, const std::vector<int>& threadCounts)
{
    using lumora::bench::MegaBytes;
    using lumora::bench::Ratio;
    // A result is looked up by its benchmark name and thread count; bytes_per_second is the
    // counter that Finish and RectEncode feed through SetBytesProcessed.
    const auto speed = [&](const std::string& codec, const char* view, const Content& content, int threads) {
        return report.Value(Name(codec, view, content), threads, "bytes_per_second");
    };

    std::printf("\nSize and quality of each coder's output (PSNR over the colour bytes)\n");
    std::printf("%-20s", "content");
    for (const char* codec : {"fc5_lossless_first", "fc5_lossy", "turbojpeg_q80_420", "zlib_level1"})
        std::printf(" %26s", codec);
    std::printf("\n");
    for (const Content& content : Contents()) {
        std::printf("%-20s", content.name.c_str());
        for (const char* codec : {"fc5_lossless_first", "fc5_lossy", "turbojpeg_q80_420", "zlib_level1"}) {
            const Quality q = Qualities()[std::string(codec) + "/" + content.name];
            char cell[64];
            std::snprintf(cell, sizeof cell, "%.3f B/px %s", q.bytesPerPixel, QualityText(q.psnr).c_str());
            std::printf(" %26s", cell);
        }
        std::printf("\n");
    }

    std::printf("\nThroughput per core: one encoder per thread (MB/s of 32-bit source frames; ratio = FC5 / other)\n");
    for (int threads : threadCounts) {
        std::printf("\n%d thread%s\n", threads, threads == 1 ? "" : "s");
        std::printf("%-20s %-19s %9s %9s %9s %9s %9s %9s\n", "content", "fc5 coder", "enc MB/s", "dec MB/s",
                    "enc/jpeg", "dec/jpeg", "enc/zlib", "dec/zlib");
        for (const Content& content : Contents())
            for (const char* coder : kFc5Coders) {
                const double encode = speed(coder, "encode", content, threads);
                const double decode = speed(coder, "decode", content, threads);
                std::printf("%-20s %-19s %9.1f %9.1f %9.2f %9.2f %9.2f %9.2f\n", content.name.c_str(), coder,
                            MegaBytes(encode), MegaBytes(decode),
                            Ratio(encode, speed(kOthers[0], "encode", content, threads)),
                            Ratio(decode, speed(kOthers[0], "decode", content, threads)),
                            Ratio(encode, speed(kOthers[1], "encode", content, threads)),
                            Ratio(decode, speed(kOthers[1], "decode", content, threads)));
            }
    }

    std::printf("\nOne frame with all cores: FC5 in bands against libjpeg-turbo on one thread (ms per frame; "
                "ratio = jpeg time / FC5 time)\n");
    std::printf("%-20s %10s %10s %10s %10s %10s\n", "content", "jpeg ms", "fc5 lf ms", "lf ratio", "fc5 ly ms",
                "ly ratio");
    // Turns throughput back into time per frame: at 829.44 MB/s, 8,294,400 bytes take 10 ms. A
    // zero or absent rate gives 0 instead of a division by zero.
    const auto milliseconds = [](double bytesPerSecond) {
        return bytesPerSecond > 0 ? 1e3 * kFrameBytes / bytesPerSecond : 0;
    };
    for (const Content& content : Contents()) {
        // JPEG's time comes from the encode view on one thread, so it is set against FC5 coding
        // the same frame in bands on all cores.
        const double jpeg = milliseconds(speed(kOthers[0], "encode", content, 1));
        const double lossless = milliseconds(speed(kFc5Coders[0], "frame", content, 1));
        const double lossy = milliseconds(speed(kFc5Coders[1], "frame", content, 1));
        std::printf("%-20s %10.2f %10.2f %10.2f %10.2f %10.2f\n", content.name.c_str(), jpeg, lossless,
                    Ratio(jpeg, lossless), lossy, Ratio(jpeg, lossy));
    }

    std::printf("\nRectangles of the first content, lossless-first: serial against bands of 32 rows (us)\n");
    for (Rect rect : kRects) {
        // This holds the rectangle's bytes (4 per pixel); 1e6 times bytes over bytes_per_second
        // gives microseconds, so 1920x8 (61,440 bytes) at 614.4 MB/s takes 100 us.
        const double pixels = static_cast<double>(rect.width) * rect.height * 4;
        const double serial = report.Value(RectName(rect, false), 1, "bytes_per_second");
        const double banded = report.Value(RectName(rect, true), 1, "bytes_per_second");
        // The speed-up is banded throughput over serial throughput; above 1 means the bands win
        // for that rectangle.
        std::printf("%5dx%-5d serial %8.1f  banded %8.1f  speed-up %5.2f\n", rect.width, rect.height,
                    serial > 0 ? 1e6 * pixels / serial : 0, banded > 0 ? 1e6 * pixels / banded : 0,
                    Ratio(banded, serial));
    }
}

} // namespace

int main(int argc, char** argv)
{
    MakeContents(); // before any timing and before threads start
    for (const Content& content : lumora::bench::CasesToRun(Contents()))
        MeasureQuality(content);

    // hardware_concurrency may return 0, hence the floor of 1; threadCounts is {1} on one core and
    // {1, cores} otherwise.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<int> threadCounts{1};
    if (cores > 1)
        threadCounts.push_back(cores);
    // Registration comes before Initialize, so command-line filters still apply to every name
    // registered here.
    Register(threadCounts);

    benchmark::Initialize(&argc, argv);
    lumora::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The tables are printed from the values the reporter recorded during the run.
    PrintTables(reporter, threadCounts);
    benchmark::Shutdown();
    return 0;
}
