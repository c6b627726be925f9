// QDF2 -> PPTX: a 20-page drawing file with full-HD background images and
// pen strokes through the whole converter (wall time, peak memory, output
// size), and the hand-over of the presentation JSON to the script: parsed
// inside the context versus spliced into script source and compiled.
#include "common/Log.h"
#include "presentation/Qdf2Convert.h"
#include "presentation/library/pptxgenjs/PptxGenWithJsRuntime.h"
#include "presentation/library/pptxgenjs/PptxgenjsLibrary.h"
#include "qdf2/platform/PngCodec.h"

#include <JavaScriptCore/JavaScript.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace qdf_conv;

constexpr int kPages = 20;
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

Bytes buildQdf2()
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(buffer);
    zip_t* zip = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    std::vector<std::string> texts;
    std::vector<Bytes> images;
    texts.reserve(kPages);
    images.reserve(kPages);
    for (int page = 1; page <= kPages; ++page) {
        const std::string image = "bg_" + std::to_string(page) + ".png";
        texts.push_back("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='1920pt' height='1080pt'>"
                        "<image id='background' x='0' y='0' width='1920' height='1080' xlink:href='" + image
                        + "' opacity='1' transform='matrix(1,0,0,1,0,0)'/>" + strokes(page) + "</svg>");
        images.push_back(screenPng(page));
        zip_file_add(zip, ("page_" + std::to_string(page) + ".svg").c_str(),
                     zip_source_buffer(zip, texts.back().data(), texts.back().size(), 0), ZIP_FL_ENC_UTF_8);
        const zip_int64_t index = zip_file_add(zip, image.c_str(),
                                               zip_source_buffer(zip, images.back().data(), images.back().size(), 0),
                                               ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(zip, index, ZIP_CM_STORE, 0);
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

const Bytes& fixture()
{
    static const Bytes bytes = buildQdf2();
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

long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_Qdf2ToPptx_20PagesFullHd(benchmark::State& state)
{
    quiet();
    const Bytes& input = fixture();
    size_t output = 0;
    for (auto _ : state) {
        auto converter = Qdf2Convert::createPresentationConverter();
        Log::setSink(nullptr);
        converter->init(PresentationParam{});
        converter->parseQdf2FileFromBytes(PresentationParam::parseFromBytes(input));
        output = converter->convert(PresentationParam::convert()).presentationData().size();
        benchmark::DoNotOptimize(output);
    }
    state.counters["qdf2_MB"] = input.size() / 1e6;
    state.counters["pptx_MB"] = output / 1e6;
    state.counters["peak_rss_MB"] = peakRssKb() / 1024.0;
}
BENCHMARK(BM_Qdf2ToPptx_20PagesFullHd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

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
BENCHMARK(BM_Qdf2Parse_20PagesFullHd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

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
BENCHMARK(BM_PresentationModelAndJson_20PagesFullHd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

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
        host->convert(json);
        JsEvalResult warm = runtime->evaluateAsync("Qdf2Conv.generate(" + json + ");", std::string("script.js"));
        runtime->handlePromise(std::move(warm));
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
BENCHMARK(BM_HandoverParsedInContext)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);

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
BENCHMARK(BM_HandoverSplicedIntoSource)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);

// The whole generate call both ways.
void BM_GenerateParsedInContext(benchmark::State& state)
{
    Handover& h = handover();
    JSGarbageCollect(h.runtime->context());
    const double before = residentMb();
    for (auto _ : state) {
        benchmark::DoNotOptimize(h.host->convert(h.json));
    }
    state.counters["resident_growth_MB"] = residentMb() - before;
}
BENCHMARK(BM_GenerateParsedInContext)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_GenerateSplicedIntoSource(benchmark::State& state)
{
    Handover& h = handover();
    JSGarbageCollect(h.runtime->context());
    const double before = residentMb();
    for (auto _ : state) {
        JsEvalResult result = h.runtime->evaluateAsync("Qdf2Conv.generate(" + h.json + ");", std::string("script.js"));
        h.runtime->executePendingJob();
        result = h.runtime->handlePromise(std::move(result));
        benchmark::DoNotOptimize(result.stringResult.size());
    }
    state.counters["resident_growth_MB"] = residentMb() - before;
}
BENCHMARK(BM_GenerateSplicedIntoSource)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
