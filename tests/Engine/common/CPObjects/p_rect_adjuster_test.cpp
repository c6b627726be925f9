/*
 * Tests CPRectAdjuster, which keeps separate X and Y range adjusters and applies alignment, unit,
 * minimum, maximum and a screen limit to rectangles. The tests cover stored settings and their
 * zero handling, a maximum of zero meaning the screen size, cutting one or several rectangles into
 * adjusted pieces, checks that combine both axes, and a randomized test that the pieces cover
 * every input pixel.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <random>
#include <vector>

#include "CPObjectsTestSupport.h"
#include "Engine/common/CPObjects/CPRectAdjuster.h"

namespace {

using capture_test::Box;
using capture_test::Boxes;

// Box and CPRect take left, top, width and height in the same order.
CPRect RectOf(const Box& box) { return CPRect(box.left, box.top, box.width, box.height); }

TEST(CPRectAdjuster, SettingsAndDefaults)
{
    CPRectAdjuster defaults;
    EXPECT_EQ(defaults.getName(), "CPRectAdjuster");
    EXPECT_EQ(defaults.toString(),
              "( X( align=0001, unit=0001, min=0001, max=0001, limitPos=0000, limitLen=2560 ) / "
              "Y( align=0001, unit=0001, min=0001, max=0001, limitPos=0000, limitLen=1920 ) )");
    EXPECT_EQ(defaults.getXAdjuster().getName(), "xAdjuster");
    EXPECT_EQ(defaults.getYAdjuster().getName(), "yAdjuster");

    // By the expected array, the arguments are alignX, alignY, unitW, unitH, minW, minH, maxW,
    // maxH, then screen x, y, width and height. A maxW and maxH of 0 come back as the screen's
    // 1920 and 1080.
    CPRectAdjuster adjuster(2, 3, 4, 5, 6, 7, 0, 0, 10, 20, 1920, 1080, "mine");
    EXPECT_EQ(adjuster.getName(), "mine");
    const int expected[] = {2, 3, 4, 5, 6, 7, 1920, 1080, 10, 20, 1920, 1080};
    const int got[] = {adjuster.getAlignX(), adjuster.getAlignY(), adjuster.getUnitW(), adjuster.getUnitH(),
                       adjuster.getMinW(),   adjuster.getMinH(),   adjuster.getMaxW(),  adjuster.getMaxH(),
                       adjuster.getScrX(),   adjuster.getScrY(),   adjuster.getScrW(),  adjuster.getScrH()};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(got[i], expected[i]) << "setting " << i;

    // These setters turn 0 into 1, whereas a maximum of 0 in the constructor becomes the screen
    // size.
    adjuster.setAlignX(0);
    adjuster.setUnitH(0);
    adjuster.setMaxW(0);
    adjuster.setScrW(0); // the screen setters store the value unchanged
    EXPECT_EQ(adjuster.getAlignX(), 1);
    EXPECT_EQ(adjuster.getUnitH(), 1);
    EXPECT_EQ(adjuster.getMaxW(), 1);
    EXPECT_EQ(adjuster.getScrW(), 0);

    const CPRectAdjuster copy(adjuster);
    // A copy gets the default name but the same settings on both axes.
    EXPECT_EQ(copy.getName(), "CPRectAdjuster");
    EXPECT_EQ(copy.getXAdjuster().toString(), adjuster.getXAdjuster().toString());
    EXPECT_EQ(copy.getYAdjuster().toString(), adjuster.getYAdjuster().toString());
}

TEST(CPRectAdjuster, MaximumZeroMeansTheScreen)
{
    // With a maximum of 0, the maxima are the screen size: a full-screen rectangle passes, one a
    // pixel wider fails, and a full-screen input comes back as one piece.
    const CPRectAdjuster adjuster(1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1920, 1080);
    EXPECT_TRUE(adjuster.checkMax(CPRect(0, 0, 1920, 1080)));
    EXPECT_FALSE(adjuster.checkMax(CPRect(0, 0, 1921, 1080)));
    EXPECT_EQ(Boxes(adjuster.getAdjustedRectList(CPRect(0, 0, 1920, 1080))), (std::vector<Box>{{0, 0, 1920, 1080}}));
}

TEST(CPRectAdjuster, Cutting)
{
    struct Case {
        const char* what;
        CPRectAdjuster adjuster;
        Box input;
        std::vector<Box> output;
    };
    // Alignment, unit and minimum 16 with maximum 64 on both axes, over a 1920 by 1920 screen.
    const CPRectAdjuster sixteen(16, 16, 16, 16, 16, 16, 64, 64, 0, 0, 1920, 1920);
    const CPRectAdjuster screen(1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1920, 1080);
    // Alignment 16, unit 8, minimum 48 and maximum 256 on both axes.
    const CPRectAdjuster cells(16, 16, 8, 8, 48, 48, 256, 256, 0, 0, 1920, 1920);
    // For example, x from 100 to 400 becomes (96,256) and (352,48), while y from 10 to 40 aligns
    // down to 0 and grows to the minimum 48. Likewise (20,10) on the sixteen grid becomes (16,16)
    // on each axis.
    const Case cases[] = {
        {"grows to the grid", sixteen, {20, 20, 10, 10}, {{16, 16, 16, 16}}},
        {"already adjusted", sixteen, {32, 48, 64, 16}, {{32, 48, 64, 16}}},
        {"reaches past the screen", screen, {1900, 0, 100, 10}, {}},
        {"reaches past the bottom", screen, {0, 1000, 10, 100}, {}},
        {"starts before the screen", screen, {-1, 0, 10, 10}, {}},
        // Rows first, each row left to right.
        {"grid of covers",
         cells,
         {100, 10, 300, 30},
         {{96, 0, 256, 48}, {352, 0, 48, 48}}},
        {"two rows",
         cells,
         {100, 100, 30, 300},
         {{96, 96, 48, 256}, {96, 352, 48, 48}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = c.adjuster.getAdjustedRectList(RectOf(c.input));
        // The list is named "result", and each piece keeps the default name "CPRect".
        EXPECT_EQ(result.getName(), "result");
        EXPECT_EQ(Boxes(result), c.output);
        for (const CPRect& rect : result.items)
            EXPECT_EQ(rect.getName(), "CPRect");
    }

    CPObjectList<CPRect> many("many");
    // The second rectangle reaches past the 1920 screen and contributes nothing. The other pieces
    // come back in input order in a list named "results".
    many.items = {CPRect(20, 20, 10, 10), CPRect(1900, 1900, 100, 100), CPRect(32, 48, 64, 16)};
    const auto all = sixteen.getAdjustedRectList(many);
    EXPECT_EQ(all.getName(), "results");
    EXPECT_EQ(Boxes(all), (std::vector<Box>{{16, 16, 16, 16}, {32, 48, 64, 16}}));
}

TEST(CPRectAdjuster, ChecksRunXThenY)
{
    // X uses alignment 16, unit 16, minimum 16 and maximum 64; Y uses 8, 8, 8 and 32; the screen
    // is 640 by 480.
    const CPRectAdjuster adjuster(16, 8, 16, 8, 16, 8, 64, 32, 0, 0, 640, 480);
    struct Case {
        Box rect;
        bool align, unit, min, max, limit;
    };
    // A check fails when either axis fails. For example, left 624 plus width 32 ends at 656, past
    // 640, and width 8 fails both unit 16 and minimum 16.
    const Case cases[] = {
        {{16, 8, 32, 16}, true, true, true, true, true},
        {{8, 8, 32, 16}, false, true, true, true, true},
        {{16, 4, 32, 16}, false, true, true, true, true},
        {{16, 8, 24, 16}, true, false, true, true, true},
        {{16, 8, 32, 12}, true, false, true, true, true},
        {{16, 8, 8, 16}, true, false, false, true, true},
        {{16, 8, 32, 40}, true, true, true, false, true},
        {{624, 8, 32, 16}, true, true, true, true, false},
        {{16, 472, 32, 16}, true, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rect);
        const CPRect rect = RectOf(c.rect);
        EXPECT_EQ(adjuster.checkAlign(rect), c.align);
        EXPECT_EQ(adjuster.checkUnit(rect), c.unit);
        EXPECT_EQ(adjuster.checkMin(rect), c.min);
        EXPECT_EQ(adjuster.checkMax(rect), c.max);
        EXPECT_EQ(adjuster.checkLimit(rect), c.limit);
        EXPECT_EQ(adjuster.checkAllAdjusted(rect), c.align && c.unit && c.min && c.max && c.limit);
    }
}

// For random rules and rectangles on the screen: every piece passes the
// checks and lies within the limit, and a non-empty result's union contains
// the input (pieces may overlap and reach past it).
TEST(CPRectAdjuster, AdjustedRectanglesCoverTheInput)
{
    std::mt19937 random(151);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    int nonEmpty = 0;
    for (int round = 0; round < 1500; ++round) {
        const int screenW = pick(64, 640), screenH = pick(64, 480);
        const CPRectAdjuster adjuster(pick(1, 16), pick(1, 16), pick(1, 16), pick(1, 16), pick(1, 32), pick(1, 32),
                                      pick(0, 128), pick(0, 128), 0, 0, screenW, screenH);
        const int left = pick(0, screenW - 1), top = pick(0, screenH - 1);
        // The input lies inside the screen with a width and height of at least 1.
        const CPRect input(left, top, pick(1, screenW - left), pick(1, screenH - top));
        SCOPED_TRACE(::testing::Message() << adjuster.toString() << " input " << input.toString());
        const auto result = adjuster.getAdjustedRectList(input);
        if (result.items.empty())
            continue;
        ++nonEmpty;
        const CPRect limit(0, 0, screenW, screenH);
        for (const CPRect& piece : result.items) {
            ASSERT_TRUE(adjuster.checkAllAdjusted(piece)) << piece.toString();
            // Every piece must pass all checks and lie inside the screen rectangle, which also
            // keeps the pixel marking below within the grid.
            ASSERT_TRUE(limit.contains(piece)) << piece.toString();
        }
        // Every pixel of the input lies in some piece.
        std::vector<char> marked(static_cast<size_t>(screenW) * screenH, 0);
        // Marks each piece's pixels in a row-major screen-sized grid. Overlapping pieces simply
        // mark the same pixels again.
        for (const CPRect& piece : result.items) {
            for (int y = piece.getTop(); y < piece.getBottom(); ++y)
                std::fill_n(marked.begin() + y * screenW + piece.getLeft(), piece.getWidth(), 1);
        }
        // Every input pixel must then be marked by some piece.
        for (int y = input.getTop(); y < input.getBottom(); ++y) {
            for (int x = input.getLeft(); x < input.getRight(); ++x)
                ASSERT_TRUE(marked[static_cast<size_t>(y) * screenW + x]) << "pixel " << x << "," << y;
        }
    }
    // The rules drawn must leave many rectangles coverable for the check to mean anything.
    EXPECT_GT(nonEmpty, 300);
}

} // namespace
