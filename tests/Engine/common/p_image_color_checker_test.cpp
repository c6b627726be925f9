/*
 * Tests CPImageColorChecker, which samples every skip-th pixel of a rectangle in a packed pixel
 * buffer and reports distinct sample colours × 100 / samples as an integer percentage.
 * isNaturalImage answers whether that percentage exceeds a threshold. The tests cover the stored
 * constructor values, the integer rounding, how pixel bytes form a colour, and empty or degenerate
 * regions. The last test compares both calls with an independent std::set count over a corpus of
 * pictures.
 */
#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <set>
#include <vector>

#include "Engine/common/CPImageColorChecker.h"
#include "support/ScreenImages.h"

namespace {

// A 4-byte-per-pixel picture whose sample at (x, y) (every `skip` pixels)
// gets colour index i from `colourOf`, all other pixels a fixed grey.
struct Picture {
    int width, height, bytesPerPixel;
    std::vector<unsigned char> pixels;
    // Every byte starts at 0x80, so unsampled pixels share one grey colour.
    Picture(int w, int h, int bpp) : width(w), height(h), bytesPerPixel(bpp), pixels(size_t(w) * h * bpp, 0x80) {}
    // Rows are packed with no padding, so the row stride is width × bytesPerPixel.
    int rowBytes() const { return width * bytesPerPixel; }
    unsigned char* at(int x, int y) { return pixels.data() + (size_t(y) * width + x) * bytesPerPixel; }
};

TEST(CPImageColorChecker, InitialisationStoresTheSixValues)
{
    CPImageColorChecker empty;
    EXPECT_EQ(empty.getPixels(), nullptr);
    // A default-constructed checker holds a null buffer and zeros; the OR of the five getters is 0
    // only if each one is 0.
    EXPECT_EQ(empty.getWidth() | empty.getHeight() | empty.getBpp() | empty.getSkip() |
                  empty.getPercentageThreshold(),
              0);
    unsigned char byte = 0;
    // The constructor takes pixels, width, height, bytes per pixel, skip and threshold in that
    // order.
    CPImageColorChecker checker(&byte, 1, 2, 3, 4, 5);
    EXPECT_EQ(checker.getPixels(), &byte);
    EXPECT_EQ(checker.getWidth(), 1);
    EXPECT_EQ(checker.getHeight(), 2);
    EXPECT_EQ(checker.getBpp(), 3);
    EXPECT_EQ(checker.getSkip(), 4);
    EXPECT_EQ(checker.getPercentageThreshold(), 5);
}

TEST(CPImageColorChecker, PercentagesAndTheNaturalImageCall)
{
    struct Case {
        const char* what;
        int distinctSampleColours; // among the 256 samples of a 64 × 64 picture, skip 4
        int percent;
        bool natural; // at threshold 5
    };
    const Case cases[] = {
        {"one colour", 1, 0, false}, // 100 / 256
        {"fifteen", 15, 5, false},   // 1500 / 256
        {"sixteen", 16, 6, true},    // 1600 / 256
        {"all different", 256, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Picture picture(64, 64, 4);
        int sample = 0;
        for (int y = 0; y < 64; y += 4) {
            for (int x = 0; x < 64; x += 4, ++sample) {
                unsigned char* p = picture.at(x, y);
                // Sample colours cycle through the first distinctSampleColours values, and p[1] =
                // 1 sets them apart from the grey filling.
                p[0] = static_cast<unsigned char>(sample % c.distinctSampleColours);
                p[1] = 1;
                // Pixels between samples are never read.
                picture.at(x + 1, y)[0] = static_cast<unsigned char>(sample);
            }
        }
        CPImageColorChecker checker;
        // The percentage uses integer division, so 15 colours in 256 samples give 1500 / 256 = 5
        // and 16 colours give 6.
        EXPECT_EQ(checker.percentageOfColorVariation(picture.pixels.data(), 4, picture.rowBytes(), 0, 0, 64, 64, 4),
                  c.percent);
        // Threshold 5 is exceeded only from 6 percent upwards, so 15 colours are not natural and
        // 16 are.
        EXPECT_EQ(checker.isNaturalImage(5, picture.pixels.data(), 4, picture.rowBytes(), 0, 0, 64, 64, 4),
                  c.natural);
    }
}

TEST(CPImageColorChecker, SampleColours)
{
    // All four bytes count, also the fourth, which carries no colour.
    Picture four(2, 1, 4);
    four.at(1, 0)[3] = 0x81;
    CPImageColorChecker checker;
    // Two samples differ only in the fourth byte, giving two colours out of two samples, which is
    // 100.
    EXPECT_EQ(checker.percentageOfColorVariation(four.pixels.data(), 4, four.rowBytes(), 0, 0, 2, 1, 1), 100);

    // With more than four bytes per pixel, byte i lands on byte i mod 4:
    // (1, 0, 0, 0, 1) and (2, 0, 0, 0, 0) are the same colour.
    Picture five(2, 1, 5);
    const unsigned char a[5] = {1, 0, 0, 0, 1}, b[5] = {2, 0, 0, 0, 0};
    std::copy(a, a + 5, five.at(0, 0));
    std::copy(b, b + 5, five.at(1, 0));
    // Two samples fold into one colour, giving 1 / 2 = 50.
    EXPECT_EQ(checker.percentageOfColorVariation(five.pixels.data(), 5, five.rowBytes(), 0, 0, 2, 1, 1), 50);

    // A sub-rectangle in a larger buffer is addressed by row bytes.
    Picture big(10, 10, 2);
    big.at(5, 5)[0] = 0;
    // The 2 × 2 region from (4, 4) holds one pixel set to 0 among grey ones, giving 2 colours in 4
    // samples, 50.
    EXPECT_EQ(checker.percentageOfColorVariation(big.pixels.data(), 2, big.rowBytes(), 4, 4, 6, 6, 1), 50);
}

TEST(CPImageColorChecker, RegionsWithoutSamplesAreFlat)
{
    Picture picture(8, 8, 4);
    CPImageColorChecker checker;
    struct Case {
        int left, top, right, bottom, skip, percent;
    };
    const Case cases[] = {
        {4, 0, 4, 8, 1, 0}, // right = left
        {0, 5, 8, 2, 1, 0}, // bottom above top
        {0, 0, 8, 8, 0, 1}, // skip 0 counts as 1: 64 samples, one colour
        {0, 0, 8, 8, -3, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checker.percentageOfColorVariation(picture.pixels.data(), 4, picture.rowBytes(), c.left, c.top,
                                                     c.right, c.bottom, c.skip),
                  c.percent)
            << c.left << "," << c.top << "," << c.right << "," << c.bottom << " skip " << c.skip;
    }
    // A null buffer yields 0 instead of being read.
    EXPECT_EQ(checker.percentageOfColorVariation(nullptr, 4, 32, 0, 0, 8, 8, 1), 0);
    // The empty region gives 0 percent, which does not exceed threshold 0.
    EXPECT_FALSE(checker.isNaturalImage(0, picture.pixels.data(), 4, picture.rowBytes(), 3, 3, 3, 3, 4));
}

// The natural-image call stops counting once the answer is known: on every
// picture of the codec corpus, in 3 and 4 bytes per pixel, its answer and the
// percentage must be those of counting every sample.
TEST(CPImageColorChecker, EarlyAnswerMatchesAFullCountOnTheCodecPictures)
{
    struct Region {
        const char* name;
        int left, top, right, bottom; // in eighths of the picture
    };
    const Region regions[] = {{"whole", 0, 0, 8, 8}, {"inner", 1, 2, 7, 5}, {"strip", 0, 3, 8, 4}};
    for (const lumora::test::ScreenImage& image : lumora::test::CodecCorpus()) {
        for (int bytesPerPixel : {3, 4}) {
            std::vector<uint8_t> pixels = image.Pixels(bytesPerPixel);
            const int rowBytes = image.width * bytesPerPixel;
            for (const Region& region : regions) {
                const int left = image.width * region.left / 8, right = image.width * region.right / 8;
                const int top = image.height * region.top / 8, bottom = image.height * region.bottom / 8;
                for (int skip : {1, 4}) {
                    // Full-resolution counting is limited to pictures no larger than 640 × 480,
                    // since the reference count walks every pixel.
                    if (skip == 1 && image.width * image.height > 640 * 480)
                        continue;
                    SCOPED_TRACE(image.name + " " + region.name + " bpp " + std::to_string(bytesPerPixel) +
                                 " skip " + std::to_string(skip));
                    std::set<uint32_t> distinct;
                    int64_t samples = 0;
                    for (int y = top; y < bottom; y += skip)
                        for (int x = left; x < right; x += skip, ++samples) {
                            const uint8_t* p = &pixels[size_t(y) * rowBytes + size_t(x) * bytesPerPixel];
                            // The reference key packs three or four bytes of each sample, the same
                            // bytes the checker compares.
                            distinct.insert(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                            (bytesPerPixel == 4 ? uint32_t(p[3]) << 24 : 0));
                        }
                    // Same formula as the checker: distinct × 100 / samples in integer arithmetic,
                    // and 0 for a region with no samples.
                    const int percent = samples == 0 ? 0 : int(int64_t(distinct.size()) * 100 / samples);
                    CPImageColorChecker checker;
                    EXPECT_EQ(checker.percentageOfColorVariation(pixels.data(), bytesPerPixel, rowBytes, left, top,
                                                                 right, bottom, skip),
                              percent);
                    // The thresholds include -1, 0 and 100 so both ends are checked; the answer
                    // must be true exactly when the threshold is below the full-count percentage.
                    for (int threshold : {-1, 0, 1, 5, 30, 60, 99, 100}) {
                        EXPECT_EQ(checker.isNaturalImage(threshold, pixels.data(), bytesPerPixel, rowBytes, left,
                                                         top, right, bottom, skip),
                                  threshold < percent)
                            << "threshold " << threshold << ", " << percent << " %";
                    }
                }
            }
        }
    }
}

} // namespace
