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

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <string>

namespace qdf_conv {
namespace {

// Appended to each image element so it carries an identity transform. It uses single quotes so it
// can sit inside strings built with double-quoted attributes.
const std::string kIdentity = R"( transform='matrix(1,0,0,1,0,0)')";

// Gives the same red, green and blue as patternPixel, but XORs alpha with x*7+y so alpha changes
// between neighbours too. Pixels are row-major, four bytes each.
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

// Groups the flat byte buffer into Rgba values, so it compares directly with DecodedImage::pixels.
std::vector<test::Rgba> rgbaPixels(const RgbaImage& image)
{
    std::vector<test::Rgba> pixels;
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        pixels.push_back({image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]});
    }
    return pixels;
}

// The sizes cover a single pixel, a single column, a single row and odd widths. Each fast encoding
// must decode in libpng to exactly the source pixels. It must also decode in the converter's own
// decoder to the same pixels as the standard encoder's output.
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
    // An empty image and a 2 by 2 image with 15 bytes instead of 16 are both refused.
    EXPECT_THROW(encodePngFast(RgbaImage{}), PngCodecError);
    EXPECT_THROW(encodePngFast(RgbaImage{2, 2, std::vector<uint8_t>(15)}), PngCodecError);
}

// Judging from these checks, the first two arguments are the image size and the rest the wanted
// rectangle. It counts as whole only when, after clipping, it starts at 0,0 and spans the full
// image.
TEST(CropRectangle, KeepsTheWholeImageOnlyWhenItCoversIt)
{
    EXPECT_TRUE(cropRectangle(960, 540, 0, 0, 960, 540).coversWhole(960, 540));
    EXPECT_TRUE(cropRectangle(960, 540, -20, -10, 4000, 4000).coversWhole(960, 540));
    EXPECT_FALSE(cropRectangle(960, 540, 1, 0, 960, 540).coversWhole(960, 540));
    EXPECT_FALSE(cropRectangle(960, 540, 0, 0, 959, 540).coversWhole(960, 540));
    // Clipping to the image edge: 100 - 90 leaves width 10, and 50 - 45 leaves height 5.
    const CropRectangle clipped = cropRectangle(100, 50, 90, 45, 30, 30);
    EXPECT_EQ(clipped.x, 90u);
    EXPECT_EQ(clipped.y, 45u);
    EXPECT_EQ(clipped.width, 10u);
    EXPECT_EQ(clipped.height, 5u);
    // A zero-width image and a zero-width rectangle are both refused.
    EXPECT_THROW(cropRectangle(0, 5, 0, 0, 1, 1), PngCodecError);
    EXPECT_THROW(cropRectangle(5, 5, 0, 0, 0, 1), PngCodecError);
}

// An Adam7-interlaced RGBA PNG of the image: libpng's simplified writer
// never interlaces.
test::Bytes interlacedPng(const RgbaImage& image)
{
    struct Output {
        test::Bytes bytes;
    } output;
    // Uses libpng's full write API because the Adam7 interlacing is set in png_set_IHDR.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // On any libpng error, control jumps back here. The structs are destroyed and an empty result
    // returned after the test is marked failed.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng refused to write the interlaced fixture";
        return {};
    }
    // The capture-less lambda converts to the plain function pointer libpng needs. It appends
    // every chunk libpng emits to the Output passed as the io pointer.
    png_set_write_fn(
        png, &output,
        [](png_structp writer, png_bytep data, size_t length) {
            auto* out = static_cast<Output*>(png_get_io_ptr(writer));
            out->bytes.insert(out->bytes.end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_ADAM7,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_bytep> rows(image.height);
    for (uint32_t y = 0; y < image.height; ++y) {
        // libpng's row type is non-const, but writing only reads the rows.
        rows[y] = const_cast<png_bytep>(image.pixels.data() + size_t{y} * image.width * 4);
    }
    // png_write_image runs the interlace passes over the full rows by itself.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return output.bytes;
}

TEST(CutWhileDecoding, GivesTheBytesOfCroppingTheDecodedImageAndEncodingIt)
{
    struct Source {
        const char* name;
        test::Bytes png;
    };
    // All four sources share the 130 by 70 pattern and differ only in stored layout and
    // interlacing.
    const std::vector<Source> sources = {
        {"rgba", test::patternPng(130, 70, PNG_FORMAT_RGBA)},
        {"rgb", test::patternPng(130, 70, PNG_FORMAT_RGB)},
        {"gray", test::patternPng(130, 70, PNG_FORMAT_GRAY)},
        {"interlaced", interlacedPng(patternImage(130, 70))},
    };
    struct Rect {
        int64_t left, top, width, height;
    };
    // For example, the second cut starts at 100,40, so its rectangle is clipped to 30 by 30.
    const std::vector<Rect> cuts = {
        {10, 6, 96, 54},    // inside
        {100, 40, 96, 54},  // over the right and bottom edges
        {-5, -5, 50, 50},   // origin clamped into the image
        {0, 69, 130, 1},    // the last row
        {129, 0, 1, 70},    // the last column
        {0, 0, 1, 1},
    };
    for (const Source& source : sources) {
        const RgbaImage decoded = decodePng(source.png);
        for (const Rect& r : cuts) {
            // The cut must report the same rectangle as cropRectangle. Its PNG must equal, byte
            // for byte, the fast encoding of the reference path: decode, crop, then encode.
            const PngCut made = cutPngFast(source.png, r.left, r.top, r.width, r.height);
            const CropRectangle expected = cropRectangle(130, 70, r.left, r.top, r.width, r.height);
            EXPECT_EQ(made.rect.x, expected.x);
            EXPECT_EQ(made.rect.y, expected.y);
            EXPECT_EQ(made.rect.width, expected.width);
            EXPECT_EQ(made.rect.height, expected.height);
            ASSERT_TRUE(made.png.has_value()) << source.name << " " << r.left << "," << r.top;
            EXPECT_EQ(*made.png, encodePngFast(cropImage(decoded, r.left, r.top, r.width, r.height)))
                << source.name << " " << r.left << "," << r.top << " " << r.width << "x" << r.height;
        }
        // A rectangle that keeps the whole image makes no PNG: the stored one
        // serves.
        for (const Rect& r : {Rect{0, 0, 130, 70}, Rect{-3, -2, 4000, 4000}}) {
            const PngCut made = cutPngFast(source.png, r.left, r.top, r.width, r.height);
            EXPECT_TRUE(made.rect.coversWhole(130, 70)) << source.name;
            EXPECT_FALSE(made.png.has_value()) << source.name;
        }
    }
}

TEST(CutWhileDecoding, RefusesWhatDecodingAndCroppingRefuseWithTheSameReason)
{
    const test::Bytes good = test::patternPng(40, 30, PNG_FORMAT_RGBA);
    // Cutting the file in half drops the end of the image data and the closing chunks.
    test::Bytes truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    test::Bytes corrupted = good;
    corrupted[corrupted.size() / 2] ^= 0x5A;   // inside the image data: a bad checksum
    struct Case {
        const char* name;
        test::Bytes png;
        int64_t width;   // of the rectangle at the origin, 30 rows high
    };
    // A zero width makes cropping refuse even a good image. In the truncated case it shows that
    // both paths report the same first error, whichever step fails first.
    const std::vector<Case> cases = {
        {"not a PNG", test::bytesOf("GIF89a, not a PNG at all"), 20},
        {"empty", {}, 20},
        {"truncated", truncated, 20},
        {"corrupted", corrupted, 20},
        {"truncated, empty rectangle", truncated, 0},
        {"empty rectangle", good, 0},
    };
    for (const Case& c : cases) {
        std::string expected;
        // The reference path must throw; its message becomes the expected one. If it does not
        // throw, expected stays empty and the failure is recorded.
        try {
            cropImage(decodePng(c.png), 0, 0, c.width, 30);
            ADD_FAILURE() << c.name << ": the reference path took it";
        } catch (const PngCodecError& error) {
            expected = error.what();
        }
        // The fast path must refuse the same input with the same message.
        try {
            cutPngFast(c.png, 0, 0, c.width, 30);
            ADD_FAILURE() << c.name << ": taken";
        } catch (const PngCodecError& error) {
            EXPECT_EQ(std::string(error.what()), expected) << c.name;
        }
    }
}

// Unlike Pptx, it owns the archive bytes, so it can be built straight from a converter result.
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
    // Converts the pointer to bool: true only when the archive opened.
    bool opened() const { return m_zip; }

    // Reads an entry as raw bytes; a missing entry gives an empty result.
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
        // The relationships of slide N list its targets. The first target under ../media/ is taken
        // as the background picture.
        const test::Bytes rels = entry("ppt/slides/_rels/slide" + std::to_string(slide) + ".xml.rels");
        const std::string text(rels.begin(), rels.end());
        std::smatch match;
        // Without a readable rels entry or any media target, the result is empty.
        if (!std::regex_search(text, match, std::regex(R"re(Target="\.\./media/([^"]+)")re"))) {
            return {};
        }
        return entry("ppt/media/" + match[1].str());
    }

private:
    test::Bytes m_bytes;
    zip_t* m_zip = nullptr;
};

// Copies a rectangle row by row. DecodedImage::at does no bounds check, so the rectangle must lie
// inside the image.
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

// Expected cuts: page 2 at (-10,-6) gives left 10, top 6, size 96 by 54, which lies inside 130 by
// 70. Page 3 at (-100,-40) gives left 100, top 40, and is clipped to 130 - 100 = 30 by 70 - 40 =
// 30.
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
    // Both PNGs are stored uncompressed in the drawing-data archive.
    const test::Bytes file = test::buildZip({
        {"page_1.svg", test::bytesOf(test::svgPage(background("whole.png", "0", "0"), "96pt", "54pt"))},
        {"page_2.svg", test::bytesOf(test::svgPage(background("large.png", "-10", "-6"), "96pt", "54pt"))},
        {"page_3.svg", test::bytesOf(test::svgPage(background("large.png", "-100", "-40"), "96pt", "54pt"))},
        {"whole.png", whole, true},
        {"large.png", large, true},
    });

    // With overwrite 0, a resources directory already set in the environment is kept.
    setenv("LUMORA_RESOURCES_DIR", LUMORA_BUNDLE_DIR "/Resources", 0);
    Log::setSink(nullptr);
    auto converter = Qdf2Convert::createPresentationConverter();
    Log::setSink(nullptr);
    converter->init(PresentationParam{});
    // The file must be read with no element skipped.
    EXPECT_TRUE(converter->parseQdf2FileFromBytes(PresentationParam::parseFromBytes(file)).skipElems().empty());
    const Qdf2Container& container = converter->containers().at(0);
    // One cut entry per page. Page 1 needs no new PNG because its background already matches the
    // screen.
    ASSERT_EQ(container.backgroundCuts.size(), 3u);
    EXPECT_FALSE(container.backgroundCuts[0].png.has_value());   // handed on as stored
    EXPECT_TRUE(container.backgroundCuts[1].png.has_value());

    // Converting yields the PPTX bytes, which are opened here to find each slide's background
    // picture.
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
    // Every slide's picture, decoded by libpng, must match the expected size and every pixel.
    for (const Expected& e : expected) {
        const test::Bytes picture = pptx.slideBackground(e.slide);
        ASSERT_FALSE(picture.empty()) << "slide " << e.slide;
        const test::DecodedImage decoded = test::decodeIndependently(picture);
        EXPECT_EQ(decoded.width, e.pixels.width) << "slide " << e.slide;
        EXPECT_EQ(decoded.height, e.pixels.height) << "slide " << e.slide;
        EXPECT_TRUE(decoded.pixels == e.pixels.pixels) << "slide " << e.slide;
    }
}

// Both pages place the same image at the same offset, so a single cut entry must serve both.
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
    // Left and top are the negated x and y of the element.
    EXPECT_EQ(checked.backgroundCuts[0].left, 10);
    EXPECT_EQ(checked.backgroundCuts[0].top, 6);
}

// Each image keeps its bytes only if some page still draws it as stored.
TEST(BackgroundCut, OnlyImagesNoPageDrawsFromLetGoOfTheirBytes)
{
    // Screen 48 x 27. "cut" is only ever a cut background; "shared" is cut on
    // page 2 and drawn as a picture on page 3; "whole" fills the screen, so it
    // is drawn as stored; "second" is page 1's second background, drawn as a
    // picture.
    auto image = [](const std::string& id, const std::string& href, const std::string& x) {
        return R"(<image id=")" + id + R"(" x=")" + x + R"(" y="-2" width="64" height="40" xlink:href=")" + href
               + R"(" opacity="1")" + kIdentity + "/>";
    };
    Qdf2Container container;
    container.screenWidth = Number(48);
    container.screenHeight = Number(27);
    for (const char* name : {"cut.png", "shared.png", "second.png"}) {
        container.images.push_back({name, "image/png", test::patternPng(64, 40, PNG_FORMAT_RGBA)});
    }
    container.images.push_back({"whole.png", "image/png", test::patternPng(48, 27, PNG_FORMAT_RGB)});
    const std::vector<std::string> pages = {
        image("background_1", "cut.png", "-5") + image("background_2", "second.png", "0"),
        image("background", "shared.png", "-3"),
        R"(<image id="background" x="0" y="0" width="48" height="27" xlink:href="whole.png" opacity="1")" + kIdentity
            + "/>" + image("photo", "shared.png", "4"),
    };
    for (size_t page = 0; page < pages.size(); ++page) {
        container.pages.push_back(Qdf2Page::fromString("page_" + std::to_string(page + 1) + ".svg",
                                                       test::svgPage(pages[page], "48pt", "27pt")));
    }
    const Qdf2Container checked = skipUndecodableBackgrounds(container);
    std::map<std::string, bool> kept;
    // Marks each image as kept when its data is still non-empty after the check.
    for (const Qdf2Image& stored : checked.images) {
        kept[stored.filename] = !stored.data.empty();
    }
    EXPECT_EQ(kept, (std::map<std::string, bool>{{"cut.png", false}, {"shared.png", true}, {"second.png", true},
                                                 {"whole.png", true}}));

    // Every slide still draws, its pictures the same as from the untouched
    // images.
    PptxgenjsLibrary library(nullptr);
    for (size_t page = 0; page < checked.pages.size(); ++page) {
        PresentationImages released;
        PresentationImages untouched;
        // Each page is drawn twice: once from the checked container with released bytes, and once
        // from a copy with the original images restored.
        const PptxgenjsSlide drawn = library._toSlide(checked, checked.pages[page], &released);
        Qdf2Container withBytes = checked;
        withBytes.images = container.images;
        library._toSlide(withBytes, withBytes.pages[page], &untouched);
        // Both drawings must hand over the same number of binaries with identical bytes, so
        // releasing bytes changes no picture.
        ASSERT_EQ(released.binaries().size(), untouched.binaries().size()) << page;
        for (size_t at = 0; at < released.binaries().size(); ++at) {
            const auto& a = released.binaries()[at].bytes;
            const auto& b = untouched.binaries()[at].bytes;
            EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << "page " << page + 1 << " image " << at;
        }
        EXPECT_TRUE(drawn.background.has_value()) << page;
    }
}

// Pages of a drawing, each with its own background placed off the origin,
// so that every page needs a cut.
Qdf2Container pagesWithBackgroundsToCut(int pages)
{
    Qdf2Container container;
    container.screenWidth = Number(48);
    container.screenHeight = Number(27);
    for (int page = 1; page <= pages; ++page) {
        const std::string href = "bg_" + std::to_string(page) + ".png";
        container.images.push_back({href, "image/png", test::patternPng(64 + page, 40, PNG_FORMAT_RGBA)});
        const std::string element = R"(<image id="background" x="-)" + std::to_string(page % 7) + R"(" y="-3" width="64" height="40" xlink:href=")"
                                    + href + R"(" opacity="1")" + kIdentity + "/>";
        container.pages.push_back(
            Qdf2Page::fromString("page_" + std::to_string(page) + ".svg", test::svgPage(element, "48pt", "27pt")));
    }
    return container;
}

TEST(BackgroundCut, NoMoreImagesAreDecodingAtOnceThanTheWorkersAndTheCutsStayTheSame)
{
    const Qdf2Container container = pagesWithBackgroundsToCut(24);
    const Qdf2Container unbounded = skipUndecodableBackgrounds(container);
    ASSERT_EQ(unbounded.backgroundCuts.size(), 24u);
    // For each worker limit, the peak number of images decoding at once must be between 1 and the
    // limit. None may still be decoding afterwards, and the result must equal the unbounded run.
    for (size_t workers : {size_t{1}, size_t{2}, size_t{3}}) {
        ConcurrencyGauge decoding;
        const Qdf2Container bounded = skipUndecodableBackgrounds(container, {workers, &decoding});
        EXPECT_GE(decoding.peak(), 1u) << workers;
        EXPECT_LE(decoding.peak(), workers);
        EXPECT_EQ(decoding.now(), 0u) << workers;
        EXPECT_EQ(bounded, unbounded) << workers << " workers";
    }
}

} // namespace
} // namespace qdf_conv

namespace qdf_conv {
namespace {

// Keeps what the library hands to the script host.
class RecordingHost final : public PptxgenjsInterface {
public:
    void init() override {}
    // Stores the JSON and copies each binary under its name; a repeated name overwrites the
    // earlier copy. The two returned bytes only mark that this host answered.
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

// Page 1's background fills the 96 by 54 screen. Page 2's is offset, so it is cut. The photo
// appears on both pages.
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

    // No image is inlined: the JSON holds no Base64 or data URI and stays under 4000 bytes.
    EXPECT_EQ(host->json.find("base64"), std::string::npos);
    EXPECT_EQ(host->json.find("data:"), std::string::npos);
    EXPECT_LT(host->json.size(), 4000u);
    const Json model = Json::parse(host->json);
    const Json& first = model["slides"][0];
    const Json& second = model["slides"][1];
    ASSERT_TRUE(first["background"].is_string());
    EXPECT_EQ(host->binaries.at(first["background"].get<std::string>()), whole);
    // Slide 2's background is the cut PNG, not the stored large image.
    const test::Bytes& cutPng = host->binaries.at(second["background"].get<std::string>());
    EXPECT_EQ(cutPng, *containers[0].backgroundCuts[1].png);
    // The photo is handed over once for both slides.
    EXPECT_EQ(first["objects"][0]["data"], second["objects"][0]["data"]);
    EXPECT_EQ(host->binaries.at(first["objects"][0]["data"].get<std::string>()), photo);
    // Exactly three binaries go over: the whole background, the cut, and the photo once.
    EXPECT_EQ(host->binaries.size(), 3u);
}

TEST(ImageHandOver, ScriptSeesBinariesAndTypedArrayResultsComeBackAsBytes)
{
    JavascriptRuntimeWrapper runtime;
    // The script reads the model's field and the named binary's length, first byte and last byte.
    runtime.evaluateAsync("function look(model, images) {"
                          "  var a = images.first; return model.want + ':' + a.length + ':' + a[0] + ',' + a[a.length - 1]; }");
    const test::Bytes first = {7, 1, 2, 250};
    // The binaries map passes bytes 7, 1, 2, 250 as images.first, so the expected result is
    // "first:4:7,250".
    const JsEvalResult seen = runtime.evaluateCallWithJson("look", R"({"want":"first"})", {{"first", first}});
    EXPECT_FALSE(seen.isError) << seen.stringResult;
    EXPECT_EQ(seen.stringResult, "first:4:7,250");

    struct Case {
        const char* script;
        std::optional<test::Bytes> bytes;
    };
    // A typed array, a subarray view (only its window 8, 7, 6), an ArrayBuffer and an empty array
    // all come back as bytes. A string or an array-like object gives no bytes.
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
        // A result that is not bytes must still report a non-empty string.
        if (!c.bytes) {
            EXPECT_FALSE(result.stringResult.empty()) << c.script;
        }
    }
}

} // namespace
} // namespace qdf_conv
