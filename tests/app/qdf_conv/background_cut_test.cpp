// Background images cut once when a file is added: the fast PNG encoder, and
// the pictures in the finished PPTX decoded and compared pixel for pixel with
// the stored images (a background at the screen's size is handed on as it is,
// one placed off the origin is cut to the screen); and the images' way into
// the script as binaries named by the JSON, and the archive's way out.
#include "presentation/PresentationConverter.h"
#include "presentation/Qdf2Convert.h"
#include "presentation/library/pptxgenjs/PptxgenjsLibrary.h"
#include "qdf2/platform/PngCodec.h"

#include "Qdf2Fixtures.h"
#include "common/Log.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zip.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <string>

namespace qdf_conv {
namespace {

const std::string kIdentity = R"( transform='matrix(1,0,0,1,0,0)')";

RgbaImage patternImage(uint32_t width, uint32_t height)
{
    RgbaImage image{width, height, std::vector<uint8_t>(size_t{width} * height * 4)};
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const test::Rgba pixel = test::patternPixel(x, y);
            uint8_t* at = &image.pixels[(size_t{y} * width + x) * 4];
            at[0] = pixel.r;
            at[1] = pixel.g;
            at[2] = pixel.b;
            at[3] = static_cast<uint8_t>(pixel.a ^ (x * 7 + y));   // alpha varies too
        }
    }
    return image;
}

std::vector<test::Rgba> rgbaPixels(const RgbaImage& image)
{
    std::vector<test::Rgba> pixels;
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        pixels.push_back({image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]});
    }
    return pixels;
}

TEST(FastPngEncoder, DecodesToTheSamePixelsAsTheStandardEncoder)
{
    struct Case {
        uint32_t width;
        uint32_t height;
    };
    for (const Case c : {Case{1, 1}, Case{1, 9}, Case{9, 1}, Case{3, 2}, Case{33, 17}, Case{257, 130}}) {
        const RgbaImage image = patternImage(c.width, c.height);
        const test::Bytes fast = encodePngFast(image);
        const test::DecodedImage independent = test::decodeIndependently(fast);
        EXPECT_EQ(independent.width, c.width);
        EXPECT_EQ(independent.height, c.height);
        EXPECT_EQ(independent.pixels, rgbaPixels(image)) << c.width << "x" << c.height;
        const RgbaImage ours = decodePng(fast);
        EXPECT_EQ(ours.pixels, decodePng(encodePng(image)).pixels) << c.width << "x" << c.height;
    }
    EXPECT_THROW(encodePngFast(RgbaImage{}), PngCodecError);
    EXPECT_THROW(encodePngFast(RgbaImage{2, 2, std::vector<uint8_t>(15)}), PngCodecError);
}

TEST(CropRectangle, KeepsTheWholeImageOnlyWhenItCoversIt)
{
    EXPECT_TRUE(cropRectangle(960, 540, 0, 0, 960, 540).coversWhole(960, 540));
    EXPECT_TRUE(cropRectangle(960, 540, -20, -10, 4000, 4000).coversWhole(960, 540));
    EXPECT_FALSE(cropRectangle(960, 540, 1, 0, 960, 540).coversWhole(960, 540));
    EXPECT_FALSE(cropRectangle(960, 540, 0, 0, 959, 540).coversWhole(960, 540));
    const CropRectangle clipped = cropRectangle(100, 50, 90, 45, 30, 30);
    EXPECT_EQ(clipped.x, 90u);
    EXPECT_EQ(clipped.y, 45u);
    EXPECT_EQ(clipped.width, 10u);
    EXPECT_EQ(clipped.height, 5u);
    EXPECT_THROW(cropRectangle(0, 5, 0, 0, 1, 1), PngCodecError);
    EXPECT_THROW(cropRectangle(5, 5, 0, 0, 0, 1), PngCodecError);
}

class PptxMedia {
public:
    // libzip reads from the bytes, so the reader keeps them.
    explicit PptxMedia(test::Bytes bytes) : m_bytes(std::move(bytes))
    {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = zip_source_buffer_create(m_bytes.data(), m_bytes.size(), 0, &error);
        m_zip = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
        if (source && !m_zip) {
            zip_source_free(source);
        }
        zip_error_fini(&error);
    }
    ~PptxMedia()
    {
        if (m_zip) {
            zip_discard(m_zip);
        }
    }
    bool opened() const { return m_zip; }

    test::Bytes entry(const std::string& name) const
    {
        zip_stat_t stat;
        if (zip_stat(m_zip, name.c_str(), 0, &stat) != 0) {
            return {};
        }
        test::Bytes content(stat.size);
        zip_file_t* file = zip_fopen(m_zip, name.c_str(), 0);
        if (!file) {
            return {};
        }
        zip_fread(file, content.data(), content.size());
        zip_fclose(file);
        return content;
    }

    // The picture the slide's background refers to.
    test::Bytes slideBackground(int slide) const
    {
        const test::Bytes rels = entry("ppt/slides/_rels/slide" + std::to_string(slide) + ".xml.rels");
        const std::string text(rels.begin(), rels.end());
        std::smatch match;
        if (!std::regex_search(text, match, std::regex(R"re(Target="\.\./media/([^"]+)")re"))) {
            return {};
        }
        return entry("ppt/media/" + match[1].str());
    }

private:
    test::Bytes m_bytes;
    zip_t* m_zip = nullptr;
};

test::DecodedImage cut(const test::DecodedImage& image, uint32_t left, uint32_t top, uint32_t width, uint32_t height)
{
    test::DecodedImage part{width, height, {}};
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            part.pixels.push_back(image.at(left + x, top + y));
        }
    }
    return part;
}

TEST(BackgroundCut, PptxPicturesAreTheStoredPixelsWholeOrCutToTheScreen)
{
    // Screen 96 x 54; page 1's background fills it, page 2's is placed at
    // (-10, -6) on a larger picture and page 3's hangs over the right edge.
    const test::Bytes whole = test::patternPng(96, 54, PNG_FORMAT_RGB);
    const test::Bytes large = test::patternPng(130, 70, PNG_FORMAT_RGBA);
    auto background = [](const std::string& href, const std::string& x, const std::string& y) {
        return R"(<image id="background" x=")" + x + R"(" y=")" + y + R"(" width="130" height="70" xlink:href=")" + href
               + R"(" opacity="1")" + kIdentity + "/>";
    };
    const test::Bytes file = test::buildZip({
        {"page_1.svg", test::bytesOf(test::svgPage(background("whole.png", "0", "0"), "96pt", "54pt"))},
        {"page_2.svg", test::bytesOf(test::svgPage(background("large.png", "-10", "-6"), "96pt", "54pt"))},
        {"page_3.svg", test::bytesOf(test::svgPage(background("large.png", "-100", "-40"), "96pt", "54pt"))},
        {"whole.png", whole, true},
        {"large.png", large, true},
    });

    setenv("LUMORA_RESOURCES_DIR", LUMORA_BUNDLE_DIR "/Resources", 0);
    Log::setSink(nullptr);
    auto converter = Qdf2Convert::createPresentationConverter();
    Log::setSink(nullptr);
    converter->init(PresentationParam{});
    EXPECT_TRUE(converter->parseQdf2FileFromBytes(PresentationParam::parseFromBytes(file)).skipElems().empty());
    const Qdf2Container& container = converter->containers().at(0);
    ASSERT_EQ(container.backgroundCuts.size(), 3u);
    EXPECT_FALSE(container.backgroundCuts[0].png.has_value());   // handed on as stored
    EXPECT_TRUE(container.backgroundCuts[1].png.has_value());

    const PptxMedia pptx(converter->convert(PresentationParam::convert()).presentationData());
    ASSERT_TRUE(pptx.opened());
    // The whole picture goes into the presentation byte for byte.
    EXPECT_EQ(pptx.slideBackground(1), whole);

    const test::DecodedImage largePixels = test::decodeIndependently(large);
    struct Expected {
        int slide;
        test::DecodedImage pixels;
    };
    const std::vector<Expected> expected = {
        {1, test::decodeIndependently(whole)},
        {2, cut(largePixels, 10, 6, 96, 54)},
        {3, cut(largePixels, 100, 40, 30, 30)},
    };
    for (const Expected& e : expected) {
        const test::Bytes picture = pptx.slideBackground(e.slide);
        ASSERT_FALSE(picture.empty()) << "slide " << e.slide;
        const test::DecodedImage decoded = test::decodeIndependently(picture);
        EXPECT_EQ(decoded.width, e.pixels.width) << "slide " << e.slide;
        EXPECT_EQ(decoded.height, e.pixels.height) << "slide " << e.slide;
        EXPECT_TRUE(decoded.pixels == e.pixels.pixels) << "slide " << e.slide;
    }
}

TEST(BackgroundCut, ACutIsMadeOnceForPagesSharingABackground)
{
    const test::Bytes large = test::patternPng(130, 70, PNG_FORMAT_RGBA);
    const std::string element = R"(<image id="background" x="-10" y="-6" width="130" height="70" xlink:href="large.png" opacity="1")"
                                + kIdentity + "/>";
    Qdf2Container container;
    container.screenWidth = Number(96);
    container.screenHeight = Number(54);
    container.images.push_back({"large.png", "image/png", large});
    for (const char* name : {"page_1.svg", "page_2.svg"}) {
        container.pages.push_back(Qdf2Page::fromString(name, test::svgPage(element, "96pt", "54pt")));
    }
    const Qdf2Container checked = skipUndecodableBackgrounds(container);
    ASSERT_EQ(checked.backgroundCuts.size(), 1u);
    EXPECT_EQ(checked.backgroundCuts[0].href, "large.png");
    EXPECT_EQ(checked.backgroundCuts[0].left, 10);
    EXPECT_EQ(checked.backgroundCuts[0].top, 6);
}

} // namespace
} // namespace qdf_conv

namespace qdf_conv {
namespace {

// Keeps what the library hands to the script host.
class RecordingHost final : public PptxgenjsInterface {
public:
    void init() override {}
    std::vector<uint8_t> convert(const std::string& json, const std::vector<ScriptBinary>& images) override
    {
        this->json = json;
        for (const ScriptBinary& image : images) {
            binaries[image.name] = test::Bytes(image.bytes.begin(), image.bytes.end());
        }
        return {'P', 'K'};
    }
    std::string json;
    std::map<std::string, test::Bytes> binaries;
};

TEST(ImageHandOver, TheJsonNamesTheImagesAndTheBytesGoAsBinaries)
{
    const test::Bytes whole = test::patternPng(96, 54, PNG_FORMAT_RGB);
    const test::Bytes large = test::patternPng(130, 70, PNG_FORMAT_RGBA);
    const test::Bytes photo = test::patternPng(8, 4, PNG_FORMAT_RGBA);
    auto image = [](const std::string& id, const std::string& href, const std::string& x) {
        return R"(<image id=")" + id + R"(" x=")" + x + R"(" y="0" width="8" height="4" xlink:href=")" + href
               + R"(" opacity="1")" + kIdentity + "/>";
    };
    Qdf2Container container;
    container.screenWidth = Number(96);
    container.screenHeight = Number(54);
    container.images = {{"whole.png", "image/png", whole}, {"large.png", "image/png", large}, {"photo.png", "image/png", photo}};
    container.pages.push_back(Qdf2Page::fromString(
        "page_1.svg", test::svgPage(image("background", "whole.png", "0") + image("p", "photo.png", "5"), "96pt", "54pt")));
    container.pages.push_back(Qdf2Page::fromString(
        "page_2.svg", test::svgPage(image("background", "large.png", "-3") + image("q", "photo.png", "7"), "96pt", "54pt")));
    const std::vector<Qdf2Container> containers = {skipUndecodableBackgrounds(container)};

    auto host = std::make_shared<RecordingHost>();
    PptxgenjsLibrary library(host);
    EXPECT_EQ(library.convert(containers), (test::Bytes{'P', 'K'}));

    EXPECT_EQ(host->json.find("base64"), std::string::npos);
    EXPECT_EQ(host->json.find("data:"), std::string::npos);
    EXPECT_LT(host->json.size(), 4000u);
    const Json model = Json::parse(host->json);
    const Json& first = model["slides"][0];
    const Json& second = model["slides"][1];
    ASSERT_TRUE(first["background"].is_string());
    EXPECT_EQ(host->binaries.at(first["background"].get<std::string>()), whole);
    const test::Bytes& cutPng = host->binaries.at(second["background"].get<std::string>());
    EXPECT_EQ(cutPng, *containers[0].backgroundCuts[1].png);
    // The photo is handed over once for both slides.
    EXPECT_EQ(first["objects"][0]["data"], second["objects"][0]["data"]);
    EXPECT_EQ(host->binaries.at(first["objects"][0]["data"].get<std::string>()), photo);
    EXPECT_EQ(host->binaries.size(), 3u);
}

TEST(ImageHandOver, ScriptSeesBinariesAndTypedArrayResultsComeBackAsBytes)
{
    JavascriptRuntimeWrapper runtime;
    runtime.evaluateAsync("function look(model, images) {"
                          "  var a = images.first; return model.want + ':' + a.length + ':' + a[0] + ',' + a[a.length - 1]; }");
    const test::Bytes first = {7, 1, 2, 250};
    const JsEvalResult seen = runtime.evaluateCallWithJson("look", R"({"want":"first"})", {{"first", first}});
    EXPECT_FALSE(seen.isError) << seen.stringResult;
    EXPECT_EQ(seen.stringResult, "first:4:7,250");

    struct Case {
        const char* script;
        std::optional<test::Bytes> bytes;
    };
    const std::vector<Case> cases = {
        {"new Uint8Array([1, 2, 3])", test::Bytes{1, 2, 3}},
        {"new Uint8Array([9, 8, 7, 6, 5]).subarray(1, 4)", test::Bytes{8, 7, 6}},
        {"new Uint8Array([4, 5]).buffer", test::Bytes{4, 5}},
        {"new Uint8Array(0)", test::Bytes{}},
        {"'AQID'", std::nullopt},
        {"({length: 3})", std::nullopt},
    };
    for (const Case& c : cases) {
        JsEvalResult result = runtime.evaluateAsync(std::string("Promise.resolve(") + c.script + ")");
        result = runtime.handlePromise(std::move(result), PromiseValueForm::bytesOrJsonText);
        EXPECT_EQ(runtime.bytesOf(result.rawResult), c.bytes) << c.script;
        if (!c.bytes) {
            EXPECT_FALSE(result.stringResult.empty()) << c.script;
        }
    }
}

} // namespace
} // namespace qdf_conv
