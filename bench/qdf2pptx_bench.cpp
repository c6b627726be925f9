// QDF2 -> PPTX: a 20-page drawing file with full-HD background images and
// pen strokes through the whole converter (wall time, peak memory, output
// size), split into its phases, the same for a heavy 72 MB file whose photo
// backgrounds need cuts, and a few realistic drawing pages (photo
// backgrounds larger than the screen, so each needs a real cut, with strokes,
// shapes and a placed photo); the background codec steps; and the hand-over
// of the presentation JSON to the script: parsed inside the context versus
// spliced into script source and compiled.
#include "common/Log.h"
#include "presentation/PresentationConverter.h"
#include "presentation/Qdf2Convert.h"
#include "presentation/library/pptxgenjs/PptxGenWithJsRuntime.h"
#include "presentation/library/pptxgenjs/PptxgenjsLibrary.h"
#include "qdf2/platform/PngCodec.h"
#include "SmokeRun.h"

#include <JavaScriptCore/JavaScript.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <zip.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace qdf_conv;

// The pages of the drawing most benchmarks here convert; a smoke run, which
// only checks that they run, draws two of them.
const int kPages = static_cast<int>(lumora::bench::RunCount(20, 2));
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

// A screen-like picture: smooth gradients with noisy blocks, so the PNG
// is neither trivial nor incompressible.
Bytes screenPng(int page)
{
    RgbaImage image{kWidth, kHeight, std::vector<uint8_t>(size_t{kWidth} * kHeight * 4)};
    std::mt19937 random(page);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint8_t* pixel = &image.pixels[(size_t{y} * kWidth + x) * 4];
            const bool noisy = ((x / 64 + y / 64 + page) % 5) == 0;
            pixel[0] = static_cast<uint8_t>(x * 255 / kWidth);
            pixel[1] = static_cast<uint8_t>(y * 255 / kHeight);
            pixel[2] = noisy ? static_cast<uint8_t>(random()) : static_cast<uint8_t>(page * 10);
            pixel[3] = 255;
        }
    }
    return encodePng(image);
}

std::string strokes(int page)
{
    std::mt19937 random(1000 + page);
    std::uniform_int_distribution<int> coordinate(0, 1000);
    std::string svg;
    for (int s = 0; s < 40; ++s) {
        std::string points;
        for (int p = 0; p < 60; ++p) {
            points += std::to_string(coordinate(random) + 400) + "," + std::to_string(coordinate(random)) + " ";
        }
        svg += "<polyline id='s" + std::to_string(s) + "' points='" + points
               + "' stroke='rgb(100%,0%,0%)' stroke-width='4' stroke-linecap='round' stroke-linejoin='round'"
                 " transform='matrix(1,0,0,1,0,0)'/>";
    }
    svg += "<rect id='r' x='100' y='100' width='300' height='200' fill='rgb(0%,50%,100%)' stroke-width='2' transform='matrix(1,0,0,1,0,0)'/>";
    svg += "<ellipse id='e' cx='900' cy='500' rx='120' ry='80' stroke-width='3' transform='matrix(1,0,0,1,0,0)'/>";
    return svg;
}

struct FixturePage {
    std::string svg;
    std::vector<std::pair<std::string, Bytes>> images;
};

Bytes zipPages(const std::vector<FixturePage>& pages)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(buffer);
    zip_t* zip = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    for (size_t page = 0; page < pages.size(); ++page) {
        const std::string& text = pages[page].svg;
        zip_file_add(zip, ("page_" + std::to_string(page + 1) + ".svg").c_str(),
                     zip_source_buffer(zip, text.data(), text.size(), 0), ZIP_FL_ENC_UTF_8);
        for (const auto& [name, png] : pages[page].images) {
            const zip_int64_t index = zip_file_add(zip, name.c_str(), zip_source_buffer(zip, png.data(), png.size(), 0),
                                                   ZIP_FL_ENC_UTF_8);
            zip_set_file_compression(zip, index, ZIP_CM_STORE, 0);
        }
    }
    zip_close(zip);
    zip_source_open(buffer);
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    Bytes bytes(static_cast<size_t>(size));
    zip_source_read(buffer, bytes.data(), bytes.size());
    zip_source_close(buffer);
    zip_source_free(buffer);
    return bytes;
}

Bytes buildQdf2()
{
    std::vector<FixturePage> pages;
    for (int page = 1; page <= kPages; ++page) {
        const std::string image = "bg_" + std::to_string(page) + ".png";
        pages.push_back({"<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='1920pt' height='1080pt'>"
                         "<image id='background' x='0' y='0' width='1920' height='1080' xlink:href='" + image
                             + "' opacity='1' transform='matrix(1,0,0,1,0,0)'/>" + strokes(page) + "</svg>",
                         {{image, screenPng(page)}}});
    }
    return zipPages(pages);
}

const Bytes& fixture()
{
    static const Bytes bytes = buildQdf2();
    return bytes;
}

// A photograph-like picture: smooth value noise over four scales with a
// little grain, the kind of image deflate finds hard.
RgbaImage photo(uint32_t width, uint32_t height, int seed)
{
    RgbaImage image{width, height, std::vector<uint8_t>(size_t{width} * height * 4)};
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::normal_distribution<float> grain(0.0f, 2.0f);
    const int scales[4] = {256, 64, 16, 4};
    const float weights[4] = {0.55f, 0.25f, 0.12f, 0.08f};
    std::vector<std::vector<float>> lattices;
    for (int scale : scales) {
        std::vector<float> lattice(size_t(width / scale + 2) * (height / scale + 2) * 3);
        for (float& value : lattice) {
            value = unit(random);
        }
        lattices.push_back(std::move(lattice));
    }
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            float colour[3] = {0, 0, 0};
            for (int o = 0; o < 4; ++o) {
                const int scale = scales[o];
                const int across = static_cast<int>(width) / scale + 2;
                const float fx = float(x) / scale;
                const float fy = float(y) / scale;
                const int ix = int(fx);
                const int iy = int(fy);
                float tx = fx - ix;
                float ty = fy - iy;
                tx = tx * tx * (3 - 2 * tx);
                ty = ty * ty * (3 - 2 * ty);
                for (int k = 0; k < 3; ++k) {
                    auto at = [&](int a, int b) { return lattices[o][(size_t(b) * across + a) * 3 + k]; };
                    const float top = at(ix, iy) * (1 - tx) + at(ix + 1, iy) * tx;
                    const float bottom = at(ix, iy + 1) * (1 - tx) + at(ix + 1, iy + 1) * tx;
                    colour[k] += weights[o] * (top * (1 - ty) + bottom * ty);
                }
            }
            uint8_t* pixel = &image.pixels[(size_t{y} * width + x) * 4];
            for (int k = 0; k < 3; ++k) {
                pixel[k] = static_cast<uint8_t>(std::fmin(255.0f, std::fmax(0.0f, colour[k] * 255 + grain(random))));
            }
            pixel[3] = 255;
        }
    }
    return image;
}

constexpr int kRealisticPages = 4;

// Drawing pages as a teacher leaves them: a photo larger than the screen,
// moved so that only part of it shows, pen strokes, a few shapes and a
// placed photo.
Bytes buildRealisticQdf2()
{
    std::vector<FixturePage> pages;
    for (int page = 1; page <= kRealisticPages; ++page) {
        const std::string background = "photo_bg_" + std::to_string(page) + ".png";
        const std::string placed = "photo_" + std::to_string(page) + ".png";
        const std::string identity = " transform='matrix(1,0,0,1,0,0)'";
        std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='1920pt' height='1080pt'>"
                          "<image id='background' x='-" + std::to_string(120 * page) + "' y='-90' width='2400' height='1350' xlink:href='"
                          + background + "' opacity='1'" + identity + "/>" + strokes(page)
                          + "<line id='l' x1='100' y1='900' x2='1700' y2='950' stroke='rgb(0%,0%,0%)' stroke-width='6'" + identity + "/>"
                          + "<polygon id='t' points='1500,100 1700,300 1300,300' fill='rgb(90%,10%,10%)' stroke-width='2'" + identity + "/>"
                          + "<image id='photo' x='1200' y='600' width='480' height='320' xlink:href='" + placed + "' opacity='1'" + identity + "/>"
                          + "</svg>";
        pages.push_back({svg, {{background, encodePng(photo(2400, 1350, page))}, {placed, encodePng(photo(480, 320, 100 + page))}}});
    }
    return zipPages(pages);
}

const Bytes& realisticFixture()
{
    static const Bytes bytes = buildRealisticQdf2();
    return bytes;
}

// A photograph's worth of bytes that deflate can barely shrink: a colour
// gradient whose low bits are grain (as scripts/sample_drawing.py makes them).
RgbaImage grainyPhoto(uint32_t width, uint32_t height, int seed)
{
    constexpr int kGrainBits = 5;
    constexpr uint8_t kGrainMask = (1u << kGrainBits) - 1;
    RgbaImage image{width, height, std::vector<uint8_t>(size_t{width} * height * 4)};
    std::mt19937 random(seed);
    for (uint32_t y = 0; y < height; ++y) {
        const auto shade = static_cast<uint8_t>(y * 255 / height);
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* pixel = &image.pixels[(size_t{y} * width + x) * 4];
            const uint32_t grain = random();
            const uint8_t base[3] = {static_cast<uint8_t>(x * 255 / width), static_cast<uint8_t>(seed * 37 + x * 128 / width),
                                     static_cast<uint8_t>(255 - x * 255 / width)};
            for (int k = 0; k < 3; ++k) {
                pixel[k] = static_cast<uint8_t>(((base[k] ^ shade) & ~kGrainMask) | ((grain >> (8 * k)) & kGrainMask));
            }
            pixel[3] = 255;
        }
    }
    return image;
}

constexpr int kHeavyPages = 20;
constexpr int kHeavyCroppedPages = 10;

// The heavy drawing: 20 full-HD pages of pen strokes, the first 10 over a
// grainy photo larger than the screen and moved so that it must be cut, the
// others over a full-HD screen picture; about 72 MB, nearly all of it PNG.
Bytes buildHeavyQdf2()
{
    std::vector<FixturePage> pages;
    const std::string identity = " transform='matrix(1,0,0,1,0,0)'";
    for (int page = 1; page <= kHeavyPages; ++page) {
        const bool cropped = page <= kHeavyCroppedPages;
        const std::string image = (cropped ? "photo_bg_" : "bg_") + std::to_string(page) + ".png";
        const std::string placement = cropped ? "x='-" + std::to_string(4 * page) + "' y='-" + std::to_string(3 * page)
                                                    + "' width='2112' height='1188'"
                                              : "x='0' y='0' width='1920' height='1080'";
        pages.push_back({"<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='1920pt' height='1080pt'>"
                         "<image id='background' " + placement + " xlink:href='" + image + "' opacity='1'" + identity + "/>"
                             + strokes(page) + "</svg>",
                         {{image, cropped ? encodePngFast(grainyPhoto(2112, 1188, page)) : screenPng(page)}}});
    }
    return zipPages(pages);
}

const Bytes& heavyFixture()
{
    static const Bytes bytes = buildHeavyQdf2();
    return bytes;
}

const Bytes& onePageFixture()
{
    static const Bytes bytes = [] {
        std::vector<FixturePage> pages;
        pages.push_back({"<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='1920pt' height='1080pt'>"
                         "<image id='background' x='0' y='0' width='1920' height='1080' xlink:href='bg.png' opacity='1' transform='matrix(1,0,0,1,0,0)'/>"
                             + strokes(1) + "</svg>",
                         {{"bg.png", screenPng(1)}}});
        return zipPages(pages);
    }();
    return bytes;
}

void quiet()
{
    setenv("LUMORA_RESOURCES_DIR", LUMORA_RESOURCES_DIR, 0);
    Log::config();
    Log::setSink(nullptr);
}

// Resident memory now, in megabytes.
double residentMb()
{
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1e6);
}

// Starts a new peak of resident memory for this process (Linux 4.0 and
// later); the peak then read is that of what ran since. Memory an earlier run
// freed but the allocator kept is handed back first, so that each run's peak
// is its own, as in a fresh process.
void resetPeakResident()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The peak resident memory (VmHWM), in megabytes.
double peakResidentMb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0.0;
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One whole conversion split into its phases: adding the file (unzip, page
// parsing, background checks and cuts), the presentation model and its JSON,
// and the script drawing and writing the archive. The script host's start
// (context and scripts) is its own phase. Peak memory is that of the
// conversion alone: the peak is reset before it starts.
void runPhases(benchmark::State& state, const Bytes& input)
{
    quiet();
    double start = 0, parse = 0, model = 0, script = 0, json = 0, output = 0, peak = 0, growth = 0;
    for (auto _ : state) {
        resetPeakResident();
        const double before = residentMb();
        auto t = std::chrono::steady_clock::now();
        auto runtime = getRuntime();
        auto host = getPptxgenjs(runtime);
        PptxgenjsLibrary library(host);
        library.init(std::nullopt);
        Log::setSink(nullptr);
        start += msSince(t);

        t = std::chrono::steady_clock::now();
        PresentationConverter converter(std::make_unique<PptxgenjsLibrary>(nullptr));
        Log::setSink(nullptr);
        converter.parseQdf2FileFromBytes(PresentationParam::parseFromBytes(input));
        parse += msSince(t);

        t = std::chrono::steady_clock::now();
        PresentationImages images;
        const std::string text = library._toPresentation(converter.containers(), &images).toJsonText();
        model += msSince(t);

        t = std::chrono::steady_clock::now();
        const std::vector<uint8_t> pptx = host->convert(text, images.binaries());
        script += msSince(t);
        json = text.size();
        output = pptx.size();
        peak = std::max(peak, peakResidentMb());
        growth = std::max(growth, peakResidentMb() - before);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["host_start_ms"] = start / n;
    state.counters["parse_ms"] = parse / n;
    state.counters["model_json_ms"] = model / n;
    state.counters["script_ms"] = script / n;
    state.counters["json_MB"] = json / 1e6;
    state.counters["qdf2_MB"] = input.size() / 1e6;
    state.counters["pptx_MB"] = output / 1e6;
    state.counters["peak_rss_MB"] = peak;
    state.counters["peak_growth_MB"] = growth;
}

void BM_Phases_20PagesFullHd(benchmark::State& state) { runPhases(state, fixture()); }
BENCHMARK(BM_Phases_20PagesFullHd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(lumora::bench::RunCount(3));

void BM_Phases_RealisticDrawingPages(benchmark::State& state) { runPhases(state, realisticFixture()); }
void BM_Phases_Heavy72MB(benchmark::State& state) { runPhases(state, heavyFixture()); }

// A one-page drawing the way the application converts it: a new converter
// (script context and scripts included), the file, the presentation.
void BM_Qdf2ToPptx_OnePage(benchmark::State& state)
{
    quiet();
    const Bytes& input = onePageFixture();
    for (auto _ : state) {
        auto converter = Qdf2Convert::createPresentationConverter();
        Log::setSink(nullptr);
        converter->init(PresentationParam{});
        converter->parseQdf2FileFromBytes(PresentationParam::parseFromBytes(input));
        benchmark::DoNotOptimize(converter->convert(PresentationParam::convert()).presentationData().size());
    }
}
BENCHMARK(BM_Qdf2ToPptx_OnePage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(lumora::bench::RunCount(5));

// A whole conversion the way the application makes it: a new converter
// (script context and scripts included), the file's bytes handed over, the
// presentation. peak_rss_MB is the process's peak, the fixture it keeps for
// every run included; conversion_MB is what the conversion added to what was
// resident before it, the file's bytes included (as a fresh process reading
// the file would hold them).
void runEndToEnd(benchmark::State& state, const Bytes& input)
{
    quiet();
    size_t output = 0;
    double peak = 0;
    double conversion = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Bytes file = input;
        resetPeakResident();
        // In MiB, as the peak is read.
        const double before = (residentMb() * 1e6 - static_cast<double>(file.size())) / (1024.0 * 1024.0);
        state.ResumeTiming();
        auto converter = Qdf2Convert::createPresentationConverter();
        Log::setSink(nullptr);
        converter->init(PresentationParam{});
        converter->parseQdf2FileFromBytes(PresentationParam::parseFromBytes(std::move(file)));
        output = converter->convert(PresentationParam::convert()).presentationData().size();
        benchmark::DoNotOptimize(output);
        peak = std::max(peak, peakResidentMb());
        conversion = std::max(conversion, peakResidentMb() - before);
    }
    state.counters["qdf2_MB"] = input.size() / 1e6;
    state.counters["pptx_MB"] = output / 1e6;
    state.counters["peak_rss_MB"] = peak;
    state.counters["conversion_MB"] = conversion;
}

void BM_Qdf2ToPptx_20PagesFullHd(benchmark::State& state) { runEndToEnd(state, fixture()); }
// The heavy drawing: half its pages need a cut of a large photo.
void BM_Qdf2ToPptx_Heavy72MB(benchmark::State& state) { runEndToEnd(state, heavyFixture()); }

// One full-HD background's crop work, split into its codec steps.
void BM_BackgroundPngDecode(benchmark::State& state)
{
    const Bytes png = screenPng(1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(decodePng(png));
    }
    state.counters["png_MB"] = png.size() / 1e6;
}
BENCHMARK(BM_BackgroundPngDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BackgroundPngEncode(benchmark::State& state)
{
    const RgbaImage image = decodePng(screenPng(1));
    for (auto _ : state) {
        benchmark::DoNotOptimize(encodePng(image));
    }
}
BENCHMARK(BM_BackgroundPngEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

// The cut's encoder against the standard one: arg 0 a screen picture, 1 a
// photograph; size_ratio is the fast PNG's size over the standard one's.
void BM_BackgroundPngEncodeFast(benchmark::State& state)
{
    const RgbaImage image = state.range(0) == 0 ? decodePng(screenPng(1)) : photo(kWidth, kHeight, 7);
    const double standard = static_cast<double>(encodePng(image).size());
    size_t size = 0;
    for (auto _ : state) {
        size = encodePngFast(image).size();
        benchmark::DoNotOptimize(size);
    }
    state.counters["size_ratio"] = size / standard;
    state.counters["png_MB"] = size / 1e6;
}
BENCHMARK(BM_BackgroundPngEncodeFast)->ArgsProduct({lumora::bench::ArgsToRun({0, 1})})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BackgroundPngEncodeStandardPhoto(benchmark::State& state)
{
    const RgbaImage image = photo(kWidth, kHeight, 7);
    for (auto _ : state) {
        benchmark::DoNotOptimize(encodePng(image));
    }
}
BENCHMARK(BM_BackgroundPngEncodeStandardPhoto)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(lumora::bench::RunCount(3));

// Adding the file alone: unzip, SVG parsing, image and background checks.
void BM_Qdf2Parse_20PagesFullHd(benchmark::State& state)
{
    quiet();
    auto converter = Qdf2Convert::createPresentationConverter();
    Log::setSink(nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        converter = Qdf2Convert::createPresentationConverter();
        Log::setSink(nullptr);
        state.ResumeTiming();
        converter->parseQdf2FileFromBytes(PresentationParam::parseFromBytes(fixture()));
    }
}
BENCHMARK(BM_Qdf2Parse_20PagesFullHd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(lumora::bench::RunCount(3));

// Building the presentation model and its JSON (background crops included).
void BM_PresentationModelAndJson_20PagesFullHd(benchmark::State& state)
{
    quiet();
    auto converter = Qdf2Convert::createPresentationConverter();
    Log::setSink(nullptr);
    converter->parseQdf2FileFromBytes(PresentationParam::parseFromBytes(fixture()));
    for (auto _ : state) {
        benchmark::DoNotOptimize(PptxgenjsLibrary(nullptr)._toPresentation(converter->containers()).toJsonText());
    }
}
BENCHMARK(BM_PresentationModelAndJson_20PagesFullHd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(lumora::bench::RunCount(3));

// The presentation JSON of the fixture and a host with the scripts loaded.
struct Handover {
    std::string json;
    std::shared_ptr<JavascriptRuntimeWrapper> runtime;
    std::shared_ptr<PptxGenWithJsRuntime> host;

    Handover()
    {
        quiet();
        runtime = getRuntime();
        host = getPptxgenjs(runtime);
        auto converter = Qdf2Convert::createPresentationConverter();
        Log::setSink(nullptr);
        converter->parseQdf2FileFromBytes(PresentationParam::parseFromBytes(fixture()));
        json = PptxgenjsLibrary(nullptr)._toPresentation(converter->containers()).toJsonText();
        host->init();
        // Stand-in callee that only touches the argument, so the hand-over
        // itself is what is measured.
        runtime->evaluateAsync("function countSlides(presentation) { return presentation.slides.length; }");
        // Both ways once, so neither run pays for warming up the engine.
        runtime->evaluateCallWithJson("countSlides", json, std::string("script.js"));
        runtime->evaluateAsync("countSlides(" + json + ");", std::string("script.js"));
        JSGarbageCollect(runtime->context());
    }
};

Handover& handover()
{
    static Handover shared;
    return shared;
}

void BM_HandoverParsedInContext(benchmark::State& state)
{
    Handover& h = handover();
    JSGarbageCollect(h.runtime->context());
    const double before = residentMb();
    for (auto _ : state) {
        const JsEvalResult result = h.runtime->evaluateCallWithJson("countSlides", h.json, std::string("script.js"));
        if (result.stringResult != std::to_string(kPages)) {
            state.SkipWithError("unexpected result");
        }
    }
    state.counters["json_MB"] = h.json.size() / 1e6;
    state.counters["resident_growth_MB"] = residentMb() - before;
}
BENCHMARK(BM_HandoverParsedInContext)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(lumora::bench::RunCount(5))->Repetitions(lumora::bench::RunCount(5))->ReportAggregatesOnly(true);

void BM_HandoverSplicedIntoSource(benchmark::State& state)
{
    Handover& h = handover();
    JSGarbageCollect(h.runtime->context());
    const double before = residentMb();
    for (auto _ : state) {
        const JsEvalResult result = h.runtime->evaluateAsync("countSlides(" + h.json + ");", std::string("script.js"));
        if (result.stringResult != std::to_string(kPages)) {
            state.SkipWithError("unexpected result");
        }
    }
    state.counters["json_MB"] = h.json.size() / 1e6;
    state.counters["resident_growth_MB"] = residentMb() - before;
}
BENCHMARK(BM_HandoverSplicedIntoSource)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(lumora::bench::RunCount(5))->Repetitions(lumora::bench::RunCount(5))->ReportAggregatesOnly(true);

// The whole generate call, with its images, is measured by the phase
// benchmarks above: images no longer cross as JSON text.

// The larger drawings of the phase and whole-conversion benchmarks. A smoke
// run covers each of the two with its first drawing alone: the larger ones
// would take it most of a minute from a sanitizer tree, fixtures included.
void RegisterLargerDrawings()
{
    const std::pair<const char*, void (*)(benchmark::State&)> larger[] = {
        {"BM_Phases_RealisticDrawingPages", BM_Phases_RealisticDrawingPages},
        {"BM_Phases_Heavy72MB", BM_Phases_Heavy72MB},
        {"BM_Qdf2ToPptx_20PagesFullHd", BM_Qdf2ToPptx_20PagesFullHd},
        {"BM_Qdf2ToPptx_Heavy72MB", BM_Qdf2ToPptx_Heavy72MB},
    };
    for (const auto& [name, function] : larger)
        benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
}

} // namespace

int main(int argc, char** argv)
{
    if (!lumora::bench::IsSmokeRun())
        RegisterLargerDrawings();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
