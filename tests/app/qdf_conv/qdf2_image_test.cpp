// Data URIs of embedded images, and the crop to the screen checked pixel by
// pixel against an independent decode.
#include "LogCapture.h"
#include "Qdf2Fixtures.h"
#include "qdf2/Qdf2Container.h"
#include "qdf2/platform/Base64.h"
#include "qdf2/platform/PngCodec.h"

#include <gtest/gtest.h>
#include <png.h>

#include <limits>

namespace qdf_conv {
namespace {

// Every data URI these tests read must start with this text; decodeDataUri checks it before
// stripping it off.
const std::string kPrefix = "data:image/png;base64,";

// Builds an image element with only an href and a numeric position; every other field keeps its
// default, so the crop depends only on x, y and the screen size passed to the call.
ImageElement placedImage(const std::string& href, Number x, Number y)
{
    ImageElement image;
    image.href = href;
    image.x = Length::number(x);
    image.y = Length::number(y);
    return image;
}

// The Base64 tail and the PNG are decoded with the test helpers, not with the encoder under test,
// so the pixels are checked against a separate reading of the same bytes.
test::DecodedImage decodeDataUri(const std::string& uri)
{
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void; after a wrong prefix the decode still runs on the remaining text.
    EXPECT_EQ(uri.substr(0, kPrefix.size()), kPrefix);
    return test::decodeIndependently(test::decodeBase64(uri.substr(kPrefix.size())));
}

class Qdf2ImageTest : public ::testing::Test {
protected:
    // The log member is constructed before SetUp runs, so the capture is already in place when
    // logging is configured.
    void SetUp() override { Log::config(); }
    test::LogCapture log;
};

TEST(Base64Test, StandardVectors)
{
    // Plain texts of length 0 to 6 cover each padding count: one byte gives two '=', two bytes
    // give one, three give none.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases)
        EXPECT_EQ(base64Encode(test::bytesOf(plain)), encoded);
    // These three bytes encode to '+' and '/', the last two characters of the standard alphabet,
    // rather than the '-' and '_' of the URL-safe one.
    EXPECT_EQ(base64Encode({0xFB, 0xFF, 0xBF}), "+/+/");
}

TEST_F(Qdf2ImageTest, UncroppedDataUriHoldsTheStoredBytes)
{
    // The uncropped URI must carry exactly these bytes, so the pattern PNG is kept to compare
    // against.
    const Bytes png = test::patternPng(5, 3, PNG_FORMAT_RGBA);
    // Two entries share the name a.png; the lookup must return the first one, the pattern PNG, not
    // the one-byte entry after it. x.png holds three bytes that are not a PNG.
    const std::vector<Qdf2Image> images = {{"x.png", "image/png", {1, 2, 3}}, {"a.png", "image/png", png},
                                           {"a.png", "image/png", {9}}};
    // Without the crop flag and a screen size, the stored bytes are encoded as they are.
    const auto uri = Qdf2Utils::getImageBase64String(placedImage("a.png", 0, 0), images);
    ASSERT_TRUE(uri);
    EXPECT_EQ(*uri, kPrefix + base64Encode(png));
    EXPECT_EQ(test::decodeBase64(uri->substr(kPrefix.size())), png);

    // Names compare exactly: a different letter case or a path prefix finds nothing.
    EXPECT_FALSE(Qdf2Utils::getImageBase64String(placedImage("A.png", 0, 0), images));
    EXPECT_FALSE(Qdf2Utils::getImageBase64String(placedImage("images/a.png", 0, 0), images));
    // Without a crop the data is never decoded.
    EXPECT_EQ(*Qdf2Utils::getImageBase64String(placedImage("x.png", 0, 0), images), kPrefix + "AQID");
    // Neither the hits nor the misses above write a log record.
    EXPECT_TRUE(log.records().empty());
}

TEST_F(Qdf2ImageTest, CropCutsThePartOnTheScreen)
{
    const uint32_t width = 400, height = 300;
    const std::vector<Qdf2Image> images = {{"bg.png", "image/png", test::patternPng(width, height, PNG_FORMAT_RGBA)}};
    // left and top are the source pixel where the cut must start, and cutWidth and cutHeight its
    // size; a negative x or y means the image reaches past the screen's top-left corner.
    struct Case {
        Number x, y;
        std::optional<Number> screenWidth, screenHeight;
        uint32_t left, top, cutWidth, cutHeight;
    };
    // First case: the image at -100,-50 puts the screen origin at pixel 100,50, and a 200 by 100
    // screen cuts exactly that. Second: fractions truncate toward zero, so -100.9 gives 100 and
    // 200.7 gives 200. Fourth: from 100,50 only 300 by 250 of the 400 by 300 pixels remain. The
    // last three push the origin past the image, and it clamps to the last column or row so a cut
    // of at least one pixel remains.
    const Case cases[] = {
        {-100, -50, Number(200), Number(100), 100, 50, 200, 100},
        {Number(-100.9), Number(-50.2), Number(200.7), Number(100.99), 100, 50, 200, 100},
        {0, 0, Number(1920), Number(1080), 0, 0, 400, 300},        // clipped at the edges
        {-100, -50, Number(1920), Number(1080), 100, 50, 300, 250},
        {30, 40, Number(10), Number(10), 0, 0, 10, 10},             // image to the right: origin clamps to 0
        {-1000, -1000, Number(5), Number(5), 399, 299, 1, 1},      // origin clamps into the image
        {Number(-1e300), Number(1e300), Number(3), Number(2), 399, 0, 1, 2},
        {Number(std::numeric_limits<int64_t>::min()), 0, Number(1), Number(1), 399, 0, 1, 1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The screen height is passed before the screen width.
        const auto uri = Qdf2Utils::getImageBase64String(placedImage("bg.png", c.x, c.y), images, true,
                                                         c.screenHeight, c.screenWidth);
        ASSERT_TRUE(uri) << i;
        // Every pixel of the cut must equal the pattern pixel at the shifted position, so an
        // origin off by one in either direction fails.
        const test::DecodedImage cut = decodeDataUri(*uri);
        ASSERT_EQ(cut.width, c.cutWidth) << i;
        ASSERT_EQ(cut.height, c.cutHeight) << i;
        for (uint32_t y = 0; y < cut.height; ++y)
            for (uint32_t x = 0; x < cut.width; ++x)
                ASSERT_EQ(cut.at(x, y), test::patternPixel(c.left + x, c.top + y)) << i << " at " << x << "," << y;
    }
}

TEST_F(Qdf2ImageTest, CropOfEveryStoredFormatMatchesAnIndependentDecode)
{
    // Color, gray, gray with alpha and a BGRA byte order; the cut is compared with an independent
    // decode of the same file rather than with pattern pixels, since the gray formats do not keep
    // the pattern's colors.
    const uint32_t formats[] = {PNG_FORMAT_RGBA, PNG_FORMAT_RGB, PNG_FORMAT_GRAY, PNG_FORMAT_GA, PNG_FORMAT_BGRA};
    for (uint32_t format : formats) {
        const Bytes png = test::patternPng(64, 48, format);
        const test::DecodedImage whole = test::decodeIndependently(png);
        // The image at -10,-7 with screen height 30 and width 20 cuts from pixel 10,7; that fits
        // inside 64 by 48, giving 20 wide and 30 high.
        const auto uri = Qdf2Utils::getImageBase64String(placedImage("p.png", -10, -7), {{"p.png", "image/png", png}},
                                                         true, Number(30), Number(20));
        ASSERT_TRUE(uri);
        const test::DecodedImage cut = decodeDataUri(*uri);
        ASSERT_EQ(cut.width, 20u) << format;
        ASSERT_EQ(cut.height, 30u) << format;
        for (uint32_t y = 0; y < cut.height; ++y)
            for (uint32_t x = 0; x < cut.width; ++x)
                ASSERT_EQ(cut.at(x, y), whole.at(x + 10, y + 7)) << format << " at " << x << "," << y;
    }
}

TEST_F(Qdf2ImageTest, CropsThatCannotBeMadeAreErrors)
{
    // The second entry carries a PNG name but holds plain text.
    const std::vector<Qdf2Image> images = {{"bg.png", "image/png", test::patternPng(8, 8, PNG_FORMAT_RGBA)},
                                           {"bad.png", "image/png", test::bytesOf("not a png")}};
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* href;
        Number x, y;
        std::optional<Number> screenWidth, screenHeight;
    };
    // Every case must throw PngCodecError: a missing, zero or negative screen size, a size that
    // truncates below one pixel, an infinite or NaN position, an infinite size, or data that does
    // not decode as a PNG.
    const Case cases[] = {
        {"bg.png", 0, 0, std::nullopt, std::nullopt},   // empty rectangle
        {"bg.png", 0, 0, Number(0), Number(8)},
        {"bg.png", 0, 0, Number(8), Number(0)},
        {"bg.png", 0, 0, Number(-5), Number(8)},
        {"bg.png", 0, 0, Number(0.9), Number(8)},        // truncates to 0
        {"bg.png", Number(inf), 0, Number(8), Number(8)},
        {"bg.png", 0, Number(std::nan("")), Number(8), Number(8)},
        {"bg.png", 0, 0, Number(inf), Number(8)},
        {"bad.png", 0, 0, Number(8), Number(8)},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_THROW(Qdf2Utils::getImageBase64String(placedImage(c.href, c.x, c.y), images, true, c.screenHeight,
                                                     c.screenWidth),
                     PngCodecError)
            << i;
    }
    // A missing image is absent, not an error, with or without crop.
    EXPECT_FALSE(Qdf2Utils::getImageBase64String(placedImage("none.png", 0, 0), images, true, Number(8), Number(8)));
}

TEST(PngCodecTest, DamagedAndOversizedImagesAreErrors)
{
    const Bytes good = test::patternPng(16, 16, PNG_FORMAT_RGBA);
    Bytes damaged = good;
    // XOR with 0x55 changes four bits of the middle byte, leaving the signature at the start
    // intact.
    damaged[damaged.size() / 2] ^= 0x55;
    // Empty input, the 8-byte signature alone, half the file, the damaged file, and a gray image
    // 16385 pixels wide, one more than 16384.
    const Bytes cases[] = {
        {},
        Bytes(good.begin(), good.begin() + 8),
        Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2)),
        damaged,
        test::patternPng(16385, 1, PNG_FORMAT_GRAY), // wider than allowed
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_THROW(decodePng(cases[i]), PngCodecError) << i;

    // The undamaged file still decodes, so the refusals above come from the damage.
    const RgbaImage image = decodePng(good);
    EXPECT_EQ(image.width, 16u);
    // An empty image can be neither cropped nor encoded, and neither can a 2 by 2 image whose
    // pixel buffer holds only 3 bytes.
    EXPECT_THROW(cropImage(RgbaImage{}, 0, 0, 1, 1), PngCodecError);
    EXPECT_THROW(encodePng(RgbaImage{}), PngCodecError);
    EXPECT_THROW(encodePng(RgbaImage{2, 2, std::vector<uint8_t>(3)}), PngCodecError);
}

} // namespace
} // namespace qdf_conv
