/*
 * Tests CRectMatrix, a grid of fixed-size blocks laid over a width by height area. Pixel
 * rectangles from AddMarkRect or block indices from MarkAt mark blocks, and GetMarkedRectList
 * merges the marked blocks into pixel rectangles clamped to the area, unmarking them when asked.
 * CreateMatrix must succeed first; before it, marking does nothing and no rectangles come back.
 * Later tests cover the cap on returned rectangles, repeats without clearing, a randomised check
 * that every changed pixel is covered, and CRectList's add, sort, optimize and copy.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "CRectList.h"
#include "CRectMatrix.h"

// Found by argument lookup: tagRECT lives in the global namespace.
static bool operator==(const tagRECT& a, const tagRECT& b) { return CRectList::EqualRect(&a, &b); }

// Lets gtest print a failing tagRECT as (left,top)-(right,bottom).
static std::ostream& operator<<(std::ostream& os, const tagRECT& r)
{
    return os << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}

namespace {

using Rects = std::vector<tagRECT>;

// The buffer is sized to maxCount and then shrunk to the count GetMarkedRectList reports, so only
// filled rectangles remain.
Rects Take(CRectMatrix& matrix, int maxCount, bool clear = true)
{
    Rects out(maxCount);
    out.resize(matrix.GetMarkedRectList(out.data(), maxCount, clear));
    return out;
}

struct MatrixCase {
    const char* name;
    int width, height;
    Rects marked;         // given to AddMarkRect
    std::vector<int> at;  // given to MarkAt
    Rects expected;       // what one GetMarkedRectList(256, clear) gives
};

class ChangeMatrixCases : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(ChangeMatrixCases, GivesTheMergedRectangles)
{
    const MatrixCase& c = GetParam();
    CRectMatrix matrix;
    // All cases use 16 x 16 blocks; 0 means success.
    ASSERT_EQ(matrix.CreateMatrix(c.width, c.height, 16, 16), 0);
    for (const tagRECT& r : c.marked)
        matrix.AddMarkRect(r);
    for (int index : c.at)
        matrix.MarkAt(index);
    EXPECT_EQ(Take(matrix, 256), c.expected);
    // A second call finds nothing, which shows that clearing unmarked every block the first call
    // returned.
    EXPECT_TRUE(Take(matrix, 256).empty()) << "every returned block is cleared";
}

// With width 1000 there are 63 block columns, the last starting at 992 and clamped to 1000, so x
// 990..1000 covers blocks 976..992 and 992..1000. Index 20 * 63 + 30 is row 20, column 30, so x
// 480, y 320. Area 17..33 touches blocks 1 and 2, giving 16..48. Marks in one block row merge into
// a single span from the first to the last marked block, while an unmarked row between areas keeps
// them apart. A zero-size rect at 40,40 marks block 32..48, and -50..20 is clamped to 0..20,
// giving blocks 0..32.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ChangeMatrixCases,
    ::testing::Values(
        MatrixCase{"OneBlockArea", 1000, 700, {{0, 0, 16, 16}}, {}, {{0, 0, 16, 16}}},
        MatrixCase{"RightEdgeClamped", 1000, 700, {{990, 0, 1000, 10}}, {}, {{976, 0, 1000, 16}}},
        MatrixCase{"BottomRightCorner", 1000, 700, {{999, 699, 1000, 700}}, {}, {{992, 688, 1000, 700}}},
        MatrixCase{"SingleBlockByIndex", 1000, 700, {}, {20 * 63 + 30}, {{480, 320, 496, 336}}},
        MatrixCase{"UnalignedArea", 1920, 1080, {{17, 5, 33, 40}}, {}, {{16, 0, 48, 48}}},
        MatrixCase{"FarApartInOneBlockRow", 1920, 1080, {{0, 0, 10, 10}, {1900, 2, 1910, 12}}, {},
                   {{0, 0, 1920, 16}}},
        MatrixCase{"TouchingVertically", 1920, 1080, {{0, 0, 32, 16}, {16, 16, 64, 32}}, {}, {{0, 0, 64, 32}}},
        MatrixCase{"OneEmptyRowApart", 1920, 1080, {{0, 0, 32, 16}, {0, 32, 32, 48}}, {},
                   {{0, 0, 32, 16}, {0, 32, 32, 48}}},
        // Areas meeting at a block column: the whole box is returned, so the
        // changed pixels (32..39, 48..63) are read.
        MatrixCase{"MeetingAreasKeepTheirPixels", 1920, 1080, {{0, 0, 160, 16}, {144, 16, 160, 48}, {32, 48, 40, 100}},
                   {}, {{0, 0, 160, 48}, {32, 48, 48, 112}}},
        MatrixCase{"EmptyRectangleMarksOneBlock", 1920, 1080, {{40, 40, 40, 40}}, {}, {{32, 32, 48, 48}}},
        MatrixCase{"PartlyOutsideIsClamped", 100, 100, {{-50, -50, 20, 20}}, {}, {{0, 0, 32, 32}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChangeMatrix, GeometryAndBlockAccess)
{
    CRectMatrix matrix;
    // Before CreateMatrix there are no blocks, so MarkAt is ignored and no rectangle comes back.
    EXPECT_EQ(matrix.GetBlockNumX(), 0);
    matrix.MarkAt(0);
    EXPECT_FALSE(matrix.IsMarked(0));
    tagRECT out{};
    EXPECT_EQ(matrix.GetMarkedRectList(&out, 1, true), 0);

    ASSERT_EQ(matrix.CreateMatrix(1000, 700, 16, 16), 0);
    // Block counts round up: 1000 / 16 = 62.5 gives 63 and 700 / 16 = 43.75 gives 44.
    EXPECT_EQ(matrix.GetBlockNumX(), 63);
    EXPECT_EQ(matrix.GetBlockNumY(), 44);
    EXPECT_EQ(matrix.GetWidth(), 1000);
    EXPECT_EQ(matrix.GetHeight(), 700);
    EXPECT_EQ(matrix.GetBlockSizeX(), 16);
    EXPECT_EQ(matrix.GetBlockSizeY(), 16);
    // Indices outside 0..63*44-1 are ignored, both -1 and one past the last block.
    matrix.MarkAt(-1);
    matrix.MarkAt(63 * 44);
    EXPECT_FALSE(matrix.IsMarked(63 * 44));
    matrix.MarkAt(5);
    EXPECT_TRUE(matrix.IsMarked(5));
    matrix.RefreshAt(5);
    EXPECT_FALSE(matrix.IsMarked(5));
    matrix.MarkAll();
    // Every block marked merges into one rectangle clamped to the 1000 x 700 area.
    EXPECT_EQ(Take(matrix, 256), (Rects{{0, 0, 1000, 700}}));
    matrix.MarkAll();
    // RefreshMatrix unmarks every block without returning any rectangle.
    matrix.RefreshMatrix();
    EXPECT_TRUE(Take(matrix, 256).empty());
    matrix.ReleaseMatrix();
    EXPECT_EQ(matrix.GetBlockNumX(), 0);
    // A zero width makes CreateMatrix fail with -1.
    EXPECT_EQ(matrix.CreateMatrix(0, 10, 16, 16), -1);
}

TEST(ChangeMatrix, MaximumLeavesTheRestMarked)
{
    // Areas in one block row merge, so 300 separate areas need 300 rows.
    CRectMatrix tall;
    // Width 64 gives 4 block columns and the height gives 600 block rows.
    ASSERT_EQ(tall.CreateMatrix(64, 16 * 600, 16, 16), 0);
    // Area i starts at y = i * 32, which is block row 2i, so an unmarked row always lies between
    // two areas and none merge.
    for (int i = 0; i < 300; ++i)
        tall.AddMarkRect({0, i * 32, 4, i * 32 + 4});
    Rects first = Take(tall, 256);
    ASSERT_EQ(first.size(), 256u);
    // Only 256 rectangles fit, and the last one is area 255 widened to its full block, 0..16 wide
    // and 16 tall.
    EXPECT_EQ(first[255], (tagRECT{0, 255 * 32, 16, 255 * 32 + 16}));
    Rects second = Take(tall, 256);
    // The 44 areas past the limit stay marked and come back in the next call, top one first.
    ASSERT_EQ(second.size(), 44u);
    EXPECT_EQ(second.front(), (tagRECT{0, 256 * 32, 16, 256 * 32 + 16}));
    EXPECT_TRUE(Take(tall, 256).empty());
}

TEST(ChangeMatrix, WithoutClearingTheSameRectangleRepeats)
{
    CRectMatrix matrix;
    ASSERT_EQ(matrix.CreateMatrix(320, 240, 16, 16), 0);
    matrix.AddMarkRect({20, 20, 30, 30});
    // Without clearing, the block at 16..32 stays marked, so the same rectangle fills each of the
    // three slots.
    EXPECT_EQ(Take(matrix, 3, false), (Rects{{16, 16, 32, 32}, {16, 16, 32, 32}, {16, 16, 32, 32}}));
    EXPECT_EQ(Take(matrix, 256), (Rects{{16, 16, 32, 32}}));
}

// Random areas, taken until nothing is left: every changed pixel is inside
// a returned rectangle and nothing lies outside the matrix.
TEST(ChangeMatrix, EveryChangedPixelIsReturned)
{
    // A fixed seed makes every round repeatable.
    std::mt19937 random(20240611);
    const int width = 333, height = 217;
    for (int round = 0; round < 400; ++round) {
        CRectMatrix matrix;
        ASSERT_EQ(matrix.CreateMatrix(width, height, 16, 16), 0);
        std::vector<unsigned char> changed(width * height, 0), covered(width * height, 0);
        const int areas = 1 + random() % 8;
        for (int i = 0; i < areas; ++i) {
            int x0 = random() % width, y0 = random() % height;
            // Each area is 1 to 80 pixels on a side and is then clipped so the changed pixels stay
            // inside the matrix.
            int x1 = x0 + 1 + random() % 80, y1 = y0 + 1 + random() % 80;
            x1 = std::min(x1, width);
            y1 = std::min(y1, height);
            matrix.AddMarkRect({x0, y0, x1, y1});
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    changed[y * width + x] = 1;
        }
        for (int pass = 0; pass < 100; ++pass) {
            // A random maxCount of 1 to 4 forces many partial calls, so marks left over from one
            // call must survive into the next; 100 passes bound the loop.
            Rects rects = Take(matrix, 1 + random() % 4);
            if (rects.empty())
                break;
            for (const tagRECT& r : rects) {
                ASSERT_GE(r.left, 0);
                ASSERT_GE(r.top, 0);
                ASSERT_LE(r.right, width);
                ASSERT_LE(r.bottom, height);
                // Every returned rectangle must have positive width and height.
                ASSERT_LT(r.left, r.right);
                ASSERT_LT(r.top, r.bottom);
                for (int64_t y = r.top; y < r.bottom; ++y)
                    for (int64_t x = r.left; x < r.right; ++x)
                        covered[y * width + x] = 1;
            }
        }
        // Every changed pixel must be covered; covered pixels that never changed are allowed.
        for (int i = 0; i < width * height; ++i)
            ASSERT_TRUE(!changed[i] || covered[i]) << "round " << round << " pixel " << i % width << "," << i / width;
    }
}

TEST(RectList, AddSortOptimizeAndCopy)
{
    CRectList list;
    tagRECT a{0, 0, 10, 10};
    list.Add(&a);
    // A null pointer is not added, so the list holds three entries.
    list.Add(nullptr);
    list.Add(0, 0, 10, 10);
    list.Add(5, 5, 6, 6);
    EXPECT_EQ(list.Size(), 3);
    // Optimize drops the duplicate 0,0,10,10 but keeps 5,5,6,6 even though it lies inside the
    // first rect.
    list.Optimize();
    ASSERT_EQ(list.Size(), 2);
    EXPECT_EQ(*list.GetList()[0], (tagRECT{0, 0, 10, 10}));
    EXPECT_EQ(*list.GetList()[1], (tagRECT{5, 5, 6, 6}));

    CRectList order;
    order.Add(3, 0, 4, 0);
    order.Add(1, 5, 9, 5);
    order.Add(1, 2, 4, 9);
    order.Add(1, 1, 4, 3);
    // Sort orders by left and then by top, as these four rects show.
    order.Sort();
    EXPECT_EQ(*order.GetList()[0], (tagRECT{1, 1, 4, 3}));
    EXPECT_EQ(*order.GetList()[1], (tagRECT{1, 2, 4, 9}));
    EXPECT_EQ(*order.GetList()[2], (tagRECT{1, 5, 9, 5}));
    EXPECT_EQ(*order.GetList()[3], (tagRECT{3, 0, 4, 0}));

    EXPECT_FALSE(CRectList::EqualRect(&a, nullptr));
    // CopyRects copies this list into the target and returns false when the source is empty or the
    // target is null.
    EXPECT_FALSE(CRectList().CopyRects(&order.GetList()));
    EXPECT_FALSE(list.CopyRects(nullptr));
    EXPECT_TRUE(list.CopyRects(&order.GetList()));
    ASSERT_EQ(order.Size(), 2);
    // The target receives its own copies: its pointers differ from the source's.
    EXPECT_NE(order.GetList()[0], list.GetList()[0]) << "copies, not shared";
    EXPECT_EQ(*order.GetList()[1], (tagRECT{5, 5, 6, 6}));
    list.Clear();
    EXPECT_EQ(list.Size(), 0);
}

} // namespace
