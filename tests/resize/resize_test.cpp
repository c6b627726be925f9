// The resize entry point against a direct evaluation of each kernel.
#include "ResizeReference.h"
#include "ipp80.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace ref = lumora::test::resizeref;

namespace {

constexpr uint8_t kPadding = 0xEE;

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

const SizeCase kSizes[] = {
    {7, 5, 3, 2},   {5, 7, 11, 13}, {1, 1, 4, 3},  {2, 2, 1, 1},   {2, 1, 5, 2},    {1, 2, 1, 5},   {16, 9, 16, 9},
    {13, 11, 2, 1}, {4, 4, 8, 8},   {9, 3, 4, 3},  {3, 9, 7, 2},   {40, 30, 17, 23}, {2, 2, 2, 2},  {1, 1, 1, 1},
    {6, 1, 2, 1},   {1, 6, 1, 4},   {50, 37, 64, 80},
};

const int kMethods[] = {IRESIZE_NEAREST, IRESIZE_LINEAR, IRESIZE_CUBIC, IRESIZE_SUPER, IRESIZE_LANCZOS};

bool Shrinks(const SizeCase& size)
{
    return size.width <= size.sourceWidth && size.height <= size.sourceHeight;
}

} // namespace

TEST(Resize, EveryMethodMatchesTheDirectKernelEvaluation)
{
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
            const int tolerance = method == IRESIZE_NEAREST ? 0 : 1;
            for (int y = 0; y < size.height; ++y) {
                for (int x = 0; x < size.width; ++x)
                    for (int c = 0; c < 4; ++c)
                        ASSERT_LE(std::abs(target.at(x, y, c) - expected.at(x, y, c)), tolerance)
                            << "x=" << x << " y=" << y << " channel " << c;
                for (int i = size.width * 4; i < target.step; ++i)
                    ASSERT_EQ(target.bytes[static_cast<size_t>(y) * target.step + i], kPadding) << "row padding written";
            }
        }
}

TEST(Resize, LargerPicturesSplitOverThreadsMatchToo)
{
    const ref::Image source = RandomImage(211, 157, 0, 77);
    for (int method : kMethods) {
        SCOPED_TRACE("method " + std::to_string(method));
        Target target(128, 96, 0);
        ASSERT_EQ(Resize(source, target, method), IRESIZE_OK);
        const ref::Image expected = ref::Resize(source, 128, 96, method);
        int worst = 0;
        for (size_t i = 0; i < target.bytes.size(); ++i)
            worst = std::max(worst, std::abs(target.bytes[i] - expected.bytes[i]));
        EXPECT_LE(worst, method == IRESIZE_NEAREST ? 0 : 1);
    }
}

TEST(Resize, ConstantPicturesStayConstantInAllFourChannels)
{
    const uint8_t colour[4] = {0x00, 0x12, 0x80, 0xFF};
    const SizeCase sizes[] = {{9, 7, 3, 2}, {3, 2, 10, 9}, {1, 1, 3, 3}, {5, 5, 5, 5}, {8, 3, 3, 8}};
    for (int method : kMethods)
        for (const SizeCase& size : sizes) {
            if (method == IRESIZE_SUPER && !Shrinks(size))
                continue;
            ref::Image source{size.sourceWidth, size.sourceHeight, size.sourceWidth * 4, {}};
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
        std::vector<uint8_t> destination(256, kPadding);
        EXPECT_EQ(iResize_ipp80(c.nullSource ? nullptr : source.bytes.data(), 6, 4, c.sourceStep, 0, 0, 6, 4,
                                destination.data(), c.dstStep, c.width, c.height, c.method),
                  c.expected);
        EXPECT_EQ(destination, std::vector<uint8_t>(256, kPadding));
    }
}

TEST(Resize, LinearRetryAfterARefusedSuperSamplingWorks)
{
    const ref::Image source = RandomImage(4, 3, 0, 9);
    Target target(9, 7, 0);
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
        ASSERT_EQ(Resize(source, odd, method, -40, 99, 1, 0), IRESIZE_OK);
        EXPECT_EQ(whole.bytes, odd.bytes) << "method " << method;
    }
}
