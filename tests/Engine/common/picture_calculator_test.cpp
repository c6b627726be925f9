#include <gtest/gtest.h>

#include "Engine/common/CEncodeMemoryData.h"
#include "Engine/common/CPictureCalculator.h"

namespace {

TEST(CPictureCalculator, Gcd)
{
    EXPECT_EQ(CPictureCalculator::gcd(1920, 1080), 120);
    EXPECT_EQ(CPictureCalculator::gcd(1080, 1920), 120);
    EXPECT_EQ(CPictureCalculator::gcd(9, 0), 9);
    EXPECT_EQ(CPictureCalculator::gcd(-12, 8), -4); // the remainder keeps the dividend's sign
    EXPECT_EQ(CPictureCalculator::gcd(INT32_MIN, -1), -1);
}

TEST(CPictureCalculator, Margins)
{
    struct Case {
        double srcW, srcH, dstW, dstH;
        double marginW, marginH;
    };
    const Case cases[] = {
        {1920, 1080, 1280, 800, 0, 120},  // 1.6 snaps to 8 : 5
        {1920, 1080, 1024, 768, 0, 360},  // 4 : 3
        {1366, 768, 1920, 1080, 10, 6},   // 16 : 9, then raised to whole multiples of the terms
        {1920, 1080, 1920, 1080, 0, 0},
        // 5 : 4 on 16 : 9: the width is short; both sizes then rise to multiples of 16 and 9.
        {1280, 1024, 1920, 1080, 544, 2},
        // 1.45 lies between the 4 : 3 and 8 : 5 ranges: 29 : 20 is kept.
        {1450, 1000, 1450, 1000, 0, 0},
        {1000, 1000, 1450, 1000, 450, 0},
        {1000, 1000, 1000, 1000, 0, 0},   // 1 : 1 is no common ratio, kept
        {1000, 1000, 900, 1000, 0, 125},  // 0.9 snaps to 8 : 9
        {1000, 1000, 650, 1000, 0, 500},  // 0.65 snaps to 2 : 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.srcW << "x" << c.srcH << " to " << c.dstW << "x" << c.dstH);
        double mw = -1, mh = -1;
        CPictureCalculator::CalcMargin(c.srcW, c.srcH, c.dstW, c.dstH, &mw, &mh);
        EXPECT_EQ(mw, c.marginW);
        EXPECT_EQ(mh, c.marginH);
    }
}

TEST(CPictureCalculator, GridSizes)
{
    double gw = -1, gh = -1;
    CPictureCalculator::CalcGridSize(1920, 1200, 1280, 800, &gw, &gh, 350, 240);
    EXPECT_EQ(gw, 240); // the largest divisor of 1920 up to 350 that is a multiple of 3; 320 is not
    EXPECT_EQ(gh, 240);
    CPictureCalculator::CalcGridSize(1920, 1080, 1920, 1080, &gw, &gh, 350, 240);
    EXPECT_EQ(gw, 320);
    EXPECT_EQ(gh, 216);
    // No divisor up to the limit is a multiple of the base: the base itself.
    CPictureCalculator::CalcGridSize(1000, 1000, 999, 7, &gw, &gh, 350, 240);
    EXPECT_EQ(gw, 1000);
    EXPECT_EQ(gh, 1000);
}

TEST(CPictureCalculator, SizesOfZeroOrLessGiveZero)
{
    struct Case {
        double a, b, c, d;
    };
    const Case cases[] = {{0, 1080, 1280, 800}, {1920, -1, 1280, 800}, {1920, 1080, 0, 800},
                          {1920, 1080, 1280, -800}, {1920, 1080, 0.5, 800}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " " << c.b << " " << c.c << " " << c.d);
        double mw = -1, mh = -1, gw = -1, gh = -1;
        CPictureCalculator::CalcMargin(c.a, c.b, c.c, c.d, &mw, &mh);
        EXPECT_EQ(mw, 0);
        EXPECT_EQ(mh, 0);
        CPictureCalculator::CalcGridSize(c.a, c.b, c.c, c.d, &gw, &gh, 350, 240);
        EXPECT_EQ(gw, 0);
        EXPECT_EQ(gh, 0);
    }
    // Null outputs are skipped.
    CPictureCalculator::CalcMargin(1920, 1080, 1280, 800, nullptr, nullptr);
    CPictureCalculator::CalcGridSize(1920, 1080, 1280, 800, nullptr, nullptr, 350, 240);
}

TEST(CEncodeMemoryData, OwnsItsBuffer)
{
    CEncodeMemoryData data(new unsigned char[64], 64);
    EXPECT_EQ(data.GetBufferSize(), 64u);
    data.Release();
    EXPECT_EQ(data.GetBufferSize(), 0u);
    EXPECT_EQ(data.GetBuffer(), nullptr);
    data.Release(); // nothing more

    CEncodeMemoryData bufferless(nullptr, 10);
    bufferless.Release();
    EXPECT_EQ(bufferless.GetBufferSize(), 0u);
    // The destructor frees a buffer still held (checked by the sanitizers).
    CEncodeMemoryData held(new unsigned char[16], 16);
}

} // namespace
