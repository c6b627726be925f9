// The resize entry point against a direct evaluation of each kernel.
#include "ResizeReference.h"
#include "ipp80.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace ref = lumora::test::resizeref;

namespace {

// Every byte outside the pixels is preset to this value, so a write past a row, or into a refused
// destination, shows up as a changed byte.
constexpr uint8_t kPadding = 0xEE;

// Each row holds width * 4 random bytes followed by extraStep padding bytes; for example width 7
// and extraStep 12 give step 40, and bytes 28 to 39 of each row stay kPadding. The seed makes
// every picture reproducible.
ref::Image RandomImage(int width, int height, int extraStep, uint32_t seed)
{
    ref::Image image{width, height, width * 4 + extraStep, {}};
    image.bytes.assign(static_cast<size_t>(image.step) * height, kPadding);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < width * 4; ++i)
            image.bytes[static_cast<size_t>(y) * image.step + i] = static_cast<uint8_t>(random());
    return image;
}

// Target uses the same layout as ref::Image but is prefilled entirely with kPadding, so any byte
// the resize leaves alone is recognisable afterwards.
struct Target {
    Target(int width, int height, int extraStep)
        : width(width), height(height), step(width * 4 + extraStep),
          bytes(static_cast<size_t>(step) * height, kPadding)
    {
    }
    uint8_t at(int x, int y, int c) const { return bytes[static_cast<size_t>(y) * step + x * 4 + c]; }
    int width, height, step;
    std::vector<uint8_t> bytes;
};

// A negative roiWidth or roiHeight stands for the whole source dimension, and the region defaults
// to the origin, so Resize(source, target, method) describes the whole picture.
int Resize(const ref::Image& source, Target& target, int method, int roiX = 0, int roiY = 0, int roiWidth = -1,
           int roiHeight = -1)
{
    return iResize_ipp80(source.bytes.data(), source.width, source.height, source.step, roiX, roiY,
                         roiWidth < 0 ? source.width : roiWidth, roiHeight < 0 ? source.height : roiHeight,
                         target.bytes.data(), target.step, target.width, target.height, method);
}

struct SizeCase {
    int sourceWidth, sourceHeight, width, height;
};

// The cases cover shrinking, enlarging, same size, single pixels, and mixed directions, such as
// 9x3 to 4x3 (width shrinks, height unchanged) and 3x9 to 7x2 (width grows, height shrinks).
const SizeCase kSizes[] = {
    {7, 5, 3, 2},   {5, 7, 11, 13}, {1, 1, 4, 3},  {2, 2, 1, 1},   {2, 1, 5, 2},    {1, 2, 1, 5},   {16, 9, 16, 9},
    {13, 11, 2, 1}, {4, 4, 8, 8},   {9, 3, 4, 3},  {3, 9, 7, 2},   {40, 30, 17, 23}, {2, 2, 2, 2},  {1, 1, 1, 1},
    {6, 1, 2, 1},   {1, 6, 1, 4},   {50, 37, 64, 80},
};

const int kMethods[] = {IRESIZE_NEAREST, IRESIZE_LINEAR, IRESIZE_CUBIC, IRESIZE_SUPER, IRESIZE_LANCZOS};

// Equal sizes count as shrinking, so 16x9 to 16x9 qualifies; super-sampling is only run on these
// cases because the entry refuses to enlarge with it.
bool Shrinks(const SizeCase& size)
{
    return size.width <= size.sourceWidth && size.height <= size.sourceHeight;
}

} // namespace

TEST(Resize, EveryMethodMatchesTheDirectKernelEvaluation)
{
    // The seed is incremented per case, so every method and size pair gets a different picture.
    uint32_t seed = 1;
    for (int method : kMethods)
        for (const SizeCase& size : kSizes) {
            if (method == IRESIZE_SUPER && !Shrinks(size))
                continue;
            SCOPED_TRACE("method " + std::to_string(method) + ", " + std::to_string(size.sourceWidth) + "x" +
                         std::to_string(size.sourceHeight) + " -> " + std::to_string(size.width) + "x" +
                         std::to_string(size.height));
            const ref::Image source = RandomImage(size.sourceWidth, size.sourceHeight, 12, seed++);
            Target target(size.width, size.height, 8); // row steps larger than the rows on both sides
            ASSERT_EQ(Resize(source, target, method), IRESIZE_OK);
            const ref::Image expected = ref::Resize(source, size.width, size.height, method);
            // Nearest picks a single source pixel and must match exactly; the filtering methods
            // may round a channel one step differently from the double-precision reference.
            const int tolerance = method == IRESIZE_NEAREST ? 0 : 1;
            for (int y = 0; y < size.height; ++y) {
                for (int x = 0; x < size.width; ++x)
                    for (int c = 0; c < 4; ++c)
                        ASSERT_LE(std::abs(target.at(x, y, c) - expected.at(x, y, c)), tolerance)
                            << "x=" << x << " y=" << y << " channel " << c;
                // The bytes from width * 4 up to the row step (8 here) must still hold kPadding,
                // because the destination step is larger than the row.
                for (int i = size.width * 4; i < target.step; ++i)
                    ASSERT_EQ(target.bytes[static_cast<size_t>(y) * target.step + i], kPadding) << "row padding written";
            }
        }
}

TEST(Resize, LargerPicturesSplitOverThreadsMatchToo)
{
    // 211x157 to 128x96 is larger than any size in kSizes. With a zero extra step on both sides,
    // the target buffer and the reference image share one layout and can be compared byte by byte.
    const ref::Image source = RandomImage(211, 157, 0, 77);
    for (int method : kMethods) {
        SCOPED_TRACE("method " + std::to_string(method));
        Target target(128, 96, 0);
        ASSERT_EQ(Resize(source, target, method), IRESIZE_OK);
        const ref::Image expected = ref::Resize(source, 128, 96, method);
        int worst = 0;
        // The buffers are compared flat, padding-free, and the worst difference over all bytes is
        // checked once per method.
        for (size_t i = 0; i < target.bytes.size(); ++i)
            worst = std::max(worst, std::abs(target.bytes[i] - expected.bytes[i]));
        EXPECT_LE(worst, method == IRESIZE_NEAREST ? 0 : 1);
    }
}

// Because every method normalises its weights to sum to one, a constant picture must come out
// exactly constant. Using 0x00 and 0xFF as channel values checks that the negative lobes of cubic
// and Lanczos neither push a value past either end nor lose a step.
TEST(Resize, ConstantPicturesStayConstantInAllFourChannels)
{
    const uint8_t colour[4] = {0x00, 0x12, 0x80, 0xFF};
    const SizeCase sizes[] = {{9, 7, 3, 2}, {3, 2, 10, 9}, {1, 1, 3, 3}, {5, 5, 5, 5}, {8, 3, 3, 8}};
    for (int method : kMethods)
        for (const SizeCase& size : sizes) {
            if (method == IRESIZE_SUPER && !Shrinks(size))
                continue;
            ref::Image source{size.sourceWidth, size.sourceHeight, size.sourceWidth * 4, {}};
            // Pixels are appended one at a time, so the step equals width * 4 and there is no
            // padding.
            for (int i = 0; i < size.sourceWidth * size.sourceHeight; ++i)
                source.bytes.insert(source.bytes.end(), colour, colour + 4);
            Target target(size.width, size.height, 0);
            ASSERT_EQ(Resize(source, target, method), IRESIZE_OK);
            for (size_t i = 0; i < target.bytes.size(); ++i)
                ASSERT_EQ(target.bytes[i], colour[i % 4]) << "method " << method << " byte " << i;
        }
}

TEST(Resize, RefusedCallsLeaveTheDestinationUntouched)
{
    // The source is 6x4, so its row needs 24 bytes; a 3-wide destination row needs 12. The cases
    // one byte short (23 and 11) must be refused with IRESIZE_ERR_STEP.
    const ref::Image source = RandomImage(6, 4, 0, 5);
    struct Case {
        const char* name;
        int method, sourceStep, width, height, dstStep, expected;
        bool nullSource;
    };
    const Case cases[] = {
        {"method 3", 3, 24, 3, 2, 12, IRESIZE_ERR_METHOD, false},
        {"method 0", 0, 24, 3, 2, 12, IRESIZE_ERR_METHOD, false},
        {"method 5", 5, 24, 3, 2, 12, IRESIZE_ERR_METHOD, false},
        {"method 32", 32, 24, 3, 2, 12, IRESIZE_ERR_METHOD, false},
        {"method -1", -1, 24, 3, 2, 12, IRESIZE_ERR_METHOD, false},
        {"unknown method beats bad sizes", 6, 24, 0, 0, 0, IRESIZE_ERR_METHOD, true},
        {"null source", 2, 24, 3, 2, 12, IRESIZE_ERR_NULL, true},
        {"zero destination width", 2, 24, 0, 2, 12, IRESIZE_ERR_SIZE, false},
        {"negative destination height", 2, 24, 3, -2, 12, IRESIZE_ERR_SIZE, false},
        {"source step below the row", 2, 23, 3, 2, 12, IRESIZE_ERR_STEP, false},
        {"destination step below the row", 2, 24, 3, 2, 11, IRESIZE_ERR_STEP, false},
        {"super-sampling cannot enlarge width", 8, 24, 7, 2, 28, IRESIZE_ERR_SUPER_ENLARGE, false},
        {"super-sampling cannot enlarge height", 8, 24, 3, 5, 12, IRESIZE_ERR_SUPER_ENLARGE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both entries must apply the same checks in the same order, each against a fresh 256-byte
        // buffer that must come back unchanged.
        for (iResize_ipp80_function entry : {iResize_ipp80, iResizeChanged_ipp80}) {
            std::vector<uint8_t> destination(256, kPadding);
            EXPECT_EQ(entry(c.nullSource ? nullptr : source.bytes.data(), 6, 4, c.sourceStep, 0, 0, 6, 4,
                            destination.data(), c.dstStep, c.width, c.height, c.method),
                      c.expected);
            EXPECT_EQ(destination, std::vector<uint8_t>(256, kPadding));
        }
    }
    // A changed rectangle of negative size is refused too.
    for (const auto& [width, height] : {std::pair{-1, 2}, std::pair{2, -1}}) {
        std::vector<uint8_t> destination(256, kPadding);
        // The rectangle (1, 1) is inside the picture; only its negative width or height causes the
        // refusal.
        EXPECT_EQ(iResizeChanged_ipp80(source.bytes.data(), 6, 4, 24, 1, 1, width, height, destination.data(), 12, 3,
                                       2, IRESIZE_LINEAR),
                  IRESIZE_ERR_SIZE);
        EXPECT_EQ(destination, std::vector<uint8_t>(256, kPadding));
    }
}

TEST(Resize, LinearRetryAfterARefusedSuperSamplingWorks)
{
    const ref::Image source = RandomImage(4, 3, 0, 9);
    Target target(9, 7, 0);
    // The same target is reused after the refusal, which checks that a refused super-sampling call
    // does not disturb a following linear call on it.
    ASSERT_EQ(Resize(source, target, IRESIZE_SUPER), IRESIZE_ERR_SUPER_ENLARGE);
    ASSERT_EQ(Resize(source, target, IRESIZE_LINEAR), IRESIZE_OK);
    const ref::Image expected = ref::Resize(source, 9, 7, IRESIZE_LINEAR);
    for (size_t i = 0; i < target.bytes.size(); ++i)
        ASSERT_LE(std::abs(target.bytes[i] - expected.bytes[i]), 1) << "byte " << i;
}

TEST(Resize, RegionArgumentsChangeNothing)
{
    const ref::Image source = RandomImage(23, 17, 4, 21);
    for (int method : kMethods) {
        Target whole(11, 9, 0), odd(11, 9, 0);
        ASSERT_EQ(Resize(source, whole, method), IRESIZE_OK);
        // Resize ignores the region arguments: even an offset outside the picture with a 1x0 size
        // gives the same bytes as the whole-picture call.
        ASSERT_EQ(Resize(source, odd, method, -40, 99, 1, 0), IRESIZE_OK);
        EXPECT_EQ(whole.bytes, odd.bytes) << "method " << method;
    }
}

namespace {

struct ChangedCase {
    const char* name;
    SizeCase size;
    int left, top, width, height; // the changed rectangle, source pixels
};

// Scale factors below and above one, odd and even, and changed rectangles
// at the corners and edges of the picture, of one pixel, of the whole
// picture and beyond it.
const ChangedCase kChangedCases[] = {
    {"one pixel inside, shrinking by 5/3", {40, 30, 24, 18}, 17, 11, 1, 1},
    {"top-left pixel, enlarging by 7/3", {15, 12, 35, 28}, 0, 0, 1, 1},
    {"bottom-right pixel, shrinking by 3/7", {49, 35, 21, 15}, 48, 34, 1, 1},
    {"right column, enlarging by 11/5", {25, 20, 55, 44}, 24, 0, 1, 20},
    {"bottom row, odd shrink on one axis only", {33, 27, 33, 11}, 0, 26, 33, 1},
    {"block across the middle, shrinking by 7/2", {63, 49, 18, 14}, 20, 13, 9, 17},
    {"block at the left edge, enlarging by 13/4", {12, 16, 39, 52}, 0, 5, 3, 4},
    {"whole picture, 3/2 down", {36, 24, 24, 16}, 0, 0, 36, 24},
    {"reaching beyond the picture", {20, 20, 13, 29}, 15, 12, 40, 40},
    {"starting before the picture", {20, 20, 29, 13}, -5, -3, 8, 6},
    {"same size", {17, 13, 17, 13}, 8, 6, 2, 3},
    {"one-pixel picture enlarged", {1, 1, 5, 3}, 0, 0, 1, 1},
};

// The picture with the changed rectangle (clipped) filled with new values.
ref::Image Changed(ref::Image picture, const ChangedCase& c, uint32_t seed)
{
    // The rectangle is clipped to the picture before filling, so "starting before the picture"
    // (-5, -3, 8x6) fills x 0..2 and y 0..2, and a zero-width rectangle changes nothing.
    std::mt19937 random(seed);
    for (int y = std::max(c.top, 0); y < std::min(c.top + c.height, picture.height); ++y)
        for (int x = std::max(c.left, 0); x < std::min(c.left + c.width, picture.width); ++x)
            for (int channel = 0; channel < 4; ++channel)
                picture.bytes[static_cast<size_t>(y) * picture.step + x * 4 + channel] = static_cast<uint8_t>(random());
    return picture;
}

int ResizeChanged(const ref::Image& source, Target& target, int method, const ChangedCase& c)
{
    // The rectangle is passed to the library unclipped, as written in the case.
    return iResizeChanged_ipp80(source.bytes.data(), source.width, source.height, source.step, c.left, c.top, c.width,
                                c.height, target.bytes.data(), target.step, target.width, target.height, method);
}

} // namespace

// A destination scaled whole from the old picture and then rescaled only
// where the change reaches it equals the new picture scaled whole, byte for
// byte, padding included.
TEST(ResizeChanged, EqualsAWholeResizeOfTheChangedPicture)
{
    uint32_t seed = 100;
    for (int method : kMethods)
        for (const ChangedCase& c : kChangedCases) {
            if (method == IRESIZE_SUPER && !Shrinks(c.size))
                continue;
            SCOPED_TRACE(std::string(c.name) + ", method " + std::to_string(method));
            const ref::Image before = RandomImage(c.size.sourceWidth, c.size.sourceHeight, 8, seed++);
            const ref::Image after = Changed(before, c, seed++);
            // Both targets carry 12 bytes of row padding, so the byte-for-byte comparison also
            // covers padding the changed call must not touch.
            Target whole(c.size.width, c.size.height, 12), region(c.size.width, c.size.height, 12);
            ASSERT_EQ(Resize(after, whole, method), IRESIZE_OK);
            // The region target is first built from the old picture and then patched from the new
            // one; the order matters, because the patch only rewrites pixels the change can reach.
            ASSERT_EQ(Resize(before, region, method), IRESIZE_OK);
            ASSERT_EQ(ResizeChanged(after, region, method, c), IRESIZE_OK);
            for (size_t i = 0; i < whole.bytes.size(); ++i)
                ASSERT_EQ(region.bytes[i], whole.bytes[i]) << "x=" << (i % whole.step) / 4 << " y=" << i / whole.step;
        }
}

// Only the neighbourhood of the change is written: a pixel more than the
// filter's reach (two source pixels, super-sampling's whole cell) away from
// the changed rectangle, in destination pixels, keeps what it had.
TEST(ResizeChanged, WritesOnlyNearTheChange)
{
    uint32_t seed = 500;
    for (int method : kMethods)
        for (const ChangedCase& c : kChangedCases) {
            if (method == IRESIZE_SUPER && !Shrinks(c.size))
                continue;
            SCOPED_TRACE(std::string(c.name) + ", method " + std::to_string(method));
            const ref::Image source = RandomImage(c.size.sourceWidth, c.size.sourceHeight, 0, seed++);
            // The target starts as pure padding and only the changed call runs, so any byte that
            // differs from kPadding was written by it.
            Target target(c.size.width, c.size.height, 0);
            ASSERT_EQ(ResizeChanged(source, target, method, c), IRESIZE_OK);
            const double scaleX = static_cast<double>(c.size.width) / c.size.sourceWidth;
            const double scaleY = static_cast<double>(c.size.height) / c.size.sourceHeight;
            // The reach is at least two source pixels, the radius of the cubic and Lanczos
            // kernels, or the shrink ratio plus one to cover a super-sampling cell; for example 63
            // to 18 gives 63 / 18 + 1 = 4.
            const int reachX = std::max(2, c.size.sourceWidth / c.size.width + 1);
            const int reachY = std::max(2, c.size.sourceHeight / c.size.height + 1);
            // The window is mapped to destination pixels with one pixel of margin. For "one pixel
            // inside", 40 to 24 gives scaleX 0.6 and reachX 2, so left = (17 - 2) * 0.6 - 1 = 8
            // and right = (17 + 1 + 2) * 0.6 + 1 = 13.
            const double left = (c.left - reachX) * scaleX - 1, right = (c.left + c.width + reachX) * scaleX + 1;
            const double top = (c.top - reachY) * scaleY - 1, bottom = (c.top + c.height + reachY) * scaleY + 1;
            for (int y = 0; y < target.height; ++y)
                for (int x = 0; x < target.width; ++x) {
                    if (x >= left && x <= right && y >= top && y <= bottom)
                        continue;
                    for (int channel = 0; channel < 4; ++channel)
                        ASSERT_EQ(target.at(x, y, channel), kPadding) << "x=" << x << " y=" << y;
                }
        }
}

TEST(ResizeChanged, AChangeOutsideThePictureWritesNothing)
{
    const ref::Image source = RandomImage(9, 7, 0, 3);
    const ChangedCase outside[] = {
        {"right of it", {9, 7, 4, 3}, 9, 0, 5, 7},
        {"below it", {9, 7, 4, 3}, 0, 7, 9, 2},
        {"empty", {9, 7, 4, 3}, 3, 3, 0, 2},
        {"far away", {9, 7, 4, 3}, 2147483000, -2147483000, 2000, 2000},
    };
    for (int method : kMethods)
        for (const ChangedCase& c : outside) {
            Target target(4, 3, 0);
            EXPECT_EQ(ResizeChanged(source, target, method, c), IRESIZE_OK) << c.name;
            // The call still returns IRESIZE_OK, but the target must stay all padding.
            EXPECT_EQ(target.bytes, std::vector<uint8_t>(target.bytes.size(), kPadding)) << c.name << " " << method;
        }
}
