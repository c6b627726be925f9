/*
 * Checks CRectMatrix, which splits a picture into blocks of a given size (16x16 here) and takes
 * marks as pixel areas, block indexes or all at once. GetMarkedRectList hands the marks back as
 * boxes in pixels clamped to the picture, clearing each box's blocks when asked. Table cases pin
 * edge behaviour. ReferenceMatrix restates the merging walk on a plain 0/1 grid, so pattern and
 * random tests can compare every returned box and every remaining mark with it. A last test covers
 * adding, de-duplicating, sorting and copying in CRectList.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Engine/common/CRectList.h"
#include "Engine/common/CRectMatrix.h"

// Found by argument lookup: tagRECT lives in the global namespace.
static bool operator==(const tagRECT& a, const tagRECT& b) { return CRectList::EqualRect(&a, &b); }

// Prints a rectangle in gtest failure messages as (left,top)-(right,bottom).
static std::ostream& operator<<(std::ostream& os, const tagRECT& r)
{
    return os << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}

namespace {

using Rects = std::vector<tagRECT>;

// Reserves maxCount slots and shrinks the vector to the count the matrix reports filling.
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
    ASSERT_EQ(matrix.CreateMatrix(c.width, c.height, 16, 16), 0);
    for (const tagRECT& r : c.marked)
        matrix.AddMarkRect(r);
    for (int index : c.at)
        matrix.MarkAt(index);
    EXPECT_EQ(Take(matrix, 256), c.expected);
    EXPECT_TRUE(Take(matrix, 256).empty()) << "every returned block is cleared";
}

// 1000x700 has 63 block columns, the last (992..1008) clamped to 1000, and 44 rows, the last
// (688..704) clamped to 700. An area marks every block it touches: {17,5,33,40} touches columns
// 1..2 and rows 0..2, giving 16..48 by 0..48. Index 20*63+30 is row 20, column 30, giving 480,320.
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

// Before CreateMatrix there are no blocks, so marks are ignored and nothing is returned.
// Afterwards indexes below 0 or at 63*44 are ignored, and a zero width fails with -1.
TEST(ChangeMatrix, GeometryAndBlockAccess)
{
    CRectMatrix matrix;
    EXPECT_EQ(matrix.GetBlockNumX(), 0);
    matrix.MarkAt(0);
    EXPECT_FALSE(matrix.IsMarked(0));
    tagRECT out{};
    EXPECT_EQ(matrix.GetMarkedRectList(&out, 1, true), 0);

    ASSERT_EQ(matrix.CreateMatrix(1000, 700, 16, 16), 0);
    EXPECT_EQ(matrix.GetBlockNumX(), 63);
    EXPECT_EQ(matrix.GetBlockNumY(), 44);
    EXPECT_EQ(matrix.GetWidth(), 1000);
    EXPECT_EQ(matrix.GetHeight(), 700);
    EXPECT_EQ(matrix.GetBlockSizeX(), 16);
    EXPECT_EQ(matrix.GetBlockSizeY(), 16);
    matrix.MarkAt(-1);
    matrix.MarkAt(63 * 44);
    EXPECT_FALSE(matrix.IsMarked(63 * 44));
    matrix.MarkAt(5);
    EXPECT_TRUE(matrix.IsMarked(5));
    matrix.RefreshAt(5);
    EXPECT_FALSE(matrix.IsMarked(5));
    matrix.MarkAll();
    EXPECT_EQ(Take(matrix, 256), (Rects{{0, 0, 1000, 700}}));
    matrix.MarkAll();
    matrix.RefreshMatrix();
    EXPECT_TRUE(Take(matrix, 256).empty());
    matrix.ReleaseMatrix();
    EXPECT_EQ(matrix.GetBlockNumX(), 0);
    EXPECT_EQ(matrix.CreateMatrix(0, 10, 16, 16), -1);
}

TEST(ChangeMatrix, MaximumLeavesTheRestMarked)
{
    // Areas in one block row merge, so 300 separate areas need 300 rows.
    CRectMatrix tall;
    // Areas every 32 pixels leave an empty block row between them, so none merge. The first call
    // stops at 256, and the second returns the other 44, starting at pixel row 256*32.
    ASSERT_EQ(tall.CreateMatrix(64, 16 * 600, 16, 16), 0);
    for (int i = 0; i < 300; ++i)
        tall.AddMarkRect({0, i * 32, 4, i * 32 + 4});
    Rects first = Take(tall, 256);
    ASSERT_EQ(first.size(), 256u);
    EXPECT_EQ(first[255], (tagRECT{0, 255 * 32, 16, 255 * 32 + 16}));
    Rects second = Take(tall, 256);
    ASSERT_EQ(second.size(), 44u);
    EXPECT_EQ(second.front(), (tagRECT{0, 256 * 32, 16, 256 * 32 + 16}));
    EXPECT_TRUE(Take(tall, 256).empty());
}

TEST(ChangeMatrix, WithoutClearingTheSameRectangleRepeats)
{
    CRectMatrix matrix;
    ASSERT_EQ(matrix.CreateMatrix(320, 240, 16, 16), 0);
    matrix.AddMarkRect({20, 20, 30, 30});
    // Without clearing, every call finds the same first marked block, so three slots hold three
    // copies. Only the clearing call removes it.
    EXPECT_EQ(Take(matrix, 3, false), (Rects{{16, 16, 32, 32}, {16, 16, 32, 32}, {16, 16, 32, 32}}));
    EXPECT_EQ(Take(matrix, 256), (Rects{{16, 16, 32, 32}}));
}

// Random areas, taken until nothing is left: every changed pixel is inside
// a returned rectangle and nothing lies outside the matrix.
TEST(ChangeMatrix, EveryChangedPixelIsReturned)
{
    // Areas span 1 to 80 pixels each way, clipped to the picture. Rectangles are taken 1 to 4 at a
    // time, so unreturned marks carry into the next call.
    std::mt19937 random(20240611);
    const int width = 333, height = 217;
    for (int round = 0; round < 400; ++round) {
        CRectMatrix matrix;
        ASSERT_EQ(matrix.CreateMatrix(width, height, 16, 16), 0);
        std::vector<unsigned char> changed(width * height, 0), covered(width * height, 0);
        const int areas = 1 + random() % 8;
        for (int i = 0; i < areas; ++i) {
            int x0 = random() % width, y0 = random() % height;
            int x1 = x0 + 1 + random() % 80, y1 = y0 + 1 + random() % 80;
            x1 = std::min(x1, width);
            y1 = std::min(y1, height);
            matrix.AddMarkRect({x0, y0, x1, y1});
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    changed[y * width + x] = 1;
        }
        for (int pass = 0; pass < 100; ++pass) {
            Rects rects = Take(matrix, 1 + random() % 4);
            if (rects.empty())
                break;
            for (const tagRECT& r : rects) {
                ASSERT_GE(r.left, 0);
                ASSERT_GE(r.top, 0);
                ASSERT_LE(r.right, width);
                ASSERT_LE(r.bottom, height);
                ASSERT_LT(r.left, r.right);
                ASSERT_LT(r.top, r.bottom);
                for (int64_t y = r.top; y < r.bottom; ++y)
                    for (int64_t x = r.left; x < r.right; ++x)
                        covered[y * width + x] = 1;
            }
        }
        for (int i = 0; i < width * height; ++i)
            ASSERT_TRUE(!changed[i] || covered[i]) << "round " << round << " pixel " << i % width << "," << i / width;
    }
}

// The merging rule written out plainly over a grid of 0/1 blocks: the
// matrix must answer exactly this (the encoder and the projector see these
// rectangles), however it finds its marked blocks.
class ReferenceMatrix {
public:
    // Copies the geometry and a 0/1 snapshot of every block through the public accessors, so the
    // reference never shares state with the matrix.
    explicit ReferenceMatrix(const CRectMatrix& matrix)
        : m_columns(matrix.GetBlockNumX()), m_rows(matrix.GetBlockNumY()), m_width(matrix.GetWidth()),
          m_height(matrix.GetHeight()), m_blockWidth(matrix.GetBlockSizeX()), m_blockHeight(matrix.GetBlockSizeY()),
          m_blocks(size_t(m_columns) * m_rows)
    {
        for (int i = 0; i < m_columns * m_rows; ++i)
            m_blocks[i] = matrix.IsMarked(i) ? 1 : 0;
    }
    const std::vector<unsigned char>& Blocks() const { return m_blocks; }

    // Until maxCount boxes are found: find the first marked block in row-major order, grow a box
    // from it, clear the whole box when asked, and emit it in pixels. Without clearing, the same
    // box is found every time.
    Rects Take(int maxCount, bool clear)
    {
        Rects out;
        while (int(out.size()) < maxCount) {
            int top = -1, firstColumn = -1;
            for (int row = 0; row < m_rows && top < 0; ++row) {
                for (int column = 0; column < m_columns && top < 0; ++column) {
                    if (Marked(column, row)) {
                        top = row;
                        firstColumn = column;
                    }
                }
            }
            if (top < 0)
                break;
            // The top row's marked blocks right of the first; the blocks with
            // a marked block below them link the box downwards.
            int left = firstColumn, right = firstColumn, bottom = top;
            // A link column is marked both in this row and in the next, so each later row's walk
            // starts from a marked block.
            int linkLeft = -1, linkRight = -1;
            for (int column = firstColumn; column < m_columns; ++column) {
                if (!Marked(column, top))
                    continue;
                // right reaches the top row's last marked block even across gaps, which is why
                // far-apart areas in one block row give a single wide box.
                right = column;
                if (Marked(column, top + 1)) {
                    if (linkLeft < 0)
                        linkLeft = column;
                    linkRight = column;
                }
            }
            // Each further row: the run leftwards from the left link, every
            // marked block between the links, the run rightwards from the
            // right link.
            while (linkLeft >= 0 && bottom + 1 < m_rows) {
                const int row = ++bottom;
                int newLeft = -1, newRight = -1;
                for (int column = linkLeft; column >= 0 && Marked(column, row); --column) {
                    left = std::min(left, column);
                    if (Marked(column, row + 1))
                        newLeft = column;
                }
                // Stops before linkRight, which the rightward run starts from.
                for (int column = linkLeft; column < linkRight; ++column) {
                    if (!Marked(column, row))
                        continue;
                    right = std::max(right, column);
                    if (Marked(column, row + 1))
                        newRight = column;
                }
                for (int column = linkRight; column < m_columns && Marked(column, row); ++column) {
                    right = std::max(right, column);
                    if (Marked(column, row + 1))
                        newRight = column;
                }
                // If only one side found a link, both links take it. With none, the box ends at
                // this row.
                linkLeft = newLeft >= 0 ? newLeft : newRight;
                linkRight = newRight >= 0 ? newRight : newLeft;
            }
            // Clearing empties every block in the box, linked or not. Take
            // MeetingAreasKeepTheirPixels: the top row marks columns 0..9 with a link at 9, and
            // rows 1 and 2 extend only column 9. Row 2 has nothing below it, so the box is columns
            // 0..9, rows 0..2, and the column-2 area below comes out next.
            if (clear) {
                for (int row = top; row <= bottom; ++row)
                    for (int column = left; column <= right; ++column)
                        m_blocks[size_t(row) * m_columns + column] = 0;
            }
            // Computed in 64 bits, then clamped to the picture edges, which cuts the partly
            // outside last column and row.
            out.push_back({std::int64_t(left) * m_blockWidth, std::int64_t(top) * m_blockHeight,
                           std::min<std::int64_t>(std::int64_t(right + 1) * m_blockWidth, m_width),
                           std::min<std::int64_t>(std::int64_t(bottom + 1) * m_blockHeight, m_height)});
        }
        return out;
    }

private:
    // Anything outside the grid counts as unmarked, which ends the runs at the edges and the
    // downward walk at the last row.
    bool Marked(int column, int row) const
    {
        return column >= 0 && column < m_columns && row >= 0 && row < m_rows &&
               m_blocks[size_t(row) * m_columns + column] != 0;
    }

    int m_columns, m_rows, m_width, m_height, m_blockWidth, m_blockHeight;
    std::vector<unsigned char> m_blocks;
};

// Snapshot of the matrix's marks in index order, compared with the reference after each round.
std::vector<unsigned char> BlocksOf(const CRectMatrix& matrix)
{
    std::vector<unsigned char> blocks(size_t(matrix.GetBlockNumX()) * matrix.GetBlockNumY());
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = matrix.IsMarked(int(i)) ? 1 : 0;
    return blocks;
}

// Takes rectangles from the matrix and the reference in rounds of maxCount
// until both are empty (or after `rounds`): the same rectangles, the same
// blocks left marked.
void ExpectSameAsReference(CRectMatrix& matrix, int maxCount, bool clear, const std::string& what, int rounds = 0)
{
    // The reference starts from the matrix's current marks, then both take the same batches.
    ReferenceMatrix reference(matrix);
    if (rounds <= 0)
        rounds = clear ? matrix.GetBlockNumX() * matrix.GetBlockNumY() + 1 : 2;
    for (int round = 0; round < rounds; ++round) {
        const Rects expected = reference.Take(maxCount, clear);
        ASSERT_EQ(Take(matrix, maxCount, clear), expected) << what << ", round " << round;
        ASSERT_EQ(BlocksOf(matrix), reference.Blocks()) << what << ", round " << round;
        if (expected.empty())
            return;
    }
}

struct MarkPattern {
    const char* name;
    bool (*marked)(int column, int row, int columns, int rows);
};

// Shapes aimed at the merge walk: single corners, stripes, checkerboards and diagonals that touch
// only at corners, staircases whose links move right each row, and a comb whose teeth hang from
// one top row.
const MarkPattern kPatterns[] = {
    {"empty", [](int, int, int, int) { return false; }},
    {"full", [](int, int, int, int) { return true; }},
    {"top left", [](int c, int r, int, int) { return c == 0 && r == 0; }},
    {"top right", [](int c, int r, int columns, int) { return c == columns - 1 && r == 0; }},
    {"bottom left", [](int c, int r, int, int rows) { return c == 0 && r == rows - 1; }},
    {"bottom right", [](int c, int r, int columns, int rows) { return c == columns - 1 && r == rows - 1; }},
    {"middle", [](int c, int r, int columns, int rows) { return c == columns / 2 && r == rows / 2; }},
    {"row stripes", [](int, int r, int, int) { return r % 2 == 0; }},
    {"column stripes", [](int c, int, int, int) { return c % 3 == 1; }},
    {"checkerboard", [](int c, int r, int, int) { return (c + r) % 2 == 0; }},
    {"diagonal", [](int c, int r, int, int) { return c == r; }},
    {"anti-diagonal", [](int c, int r, int columns, int) { return c + r == columns - 1; }},
    {"last column", [](int c, int, int columns, int) { return c == columns - 1; }},
    {"frame",
     [](int c, int r, int columns, int rows) { return c == 0 || r == 0 || c == columns - 1 || r == rows - 1; }},
    {"staircase", [](int c, int r, int, int) { return c / 3 == r || c / 3 == r + 1; }},
    {"comb", [](int c, int r, int, int rows) { return r == 0 || (c % 4 == 0 && r < rows - 1); }},
};

// Sizes in blocks: below, at and past the eight blocks read at once, and a
// 1920x1080 display's grid.
const int kGridSizes[][2] = {{1, 1}, {1, 9}, {7, 3}, {8, 8}, {9, 5}, {16, 4}, {17, 11}, {33, 2}, {120, 68}};

TEST(ChangeMatrix, PatternsGiveTheReferenceRectangles)
{
    // Every grid, pattern, batch size and clear setting. The 7x3 grid, for example, gets a 107x45
    // picture, so its last block column and row are clamped.
    for (const auto& [columns, rows] : kGridSizes) {
        for (const MarkPattern& pattern : kPatterns) {
            for (const int maxCount : {1, 3, 256}) {
                for (const bool clear : {true, false}) {
                    CRectMatrix matrix;
                    // The last block column and row are partly outside the picture.
                    ASSERT_EQ(matrix.CreateMatrix(columns * 16 - 5, rows * 16 - 3, 16, 16), 0);
                    for (int row = 0; row < rows; ++row)
                        for (int column = 0; column < columns; ++column)
                            if (pattern.marked(column, row, columns, rows))
                                matrix.MarkAt(row * columns + column);
                    ASSERT_NO_FATAL_FAILURE(ExpectSameAsReference(matrix, maxCount, clear,
                                          std::string(pattern.name) + " on " + std::to_string(columns) + "x" +
                                              std::to_string(rows) + ", at most " + std::to_string(maxCount) +
                                              (clear ? ", clearing" : ", keeping")));
                }
            }
        }
    }
}

// Random marks made every way the matrix offers (areas, single blocks set
// and cleared, all, none), with rectangles taken in between.
TEST(ChangeMatrix, RandomMarksGiveTheReferenceRectangles)
{
    // Steps mix MarkAll, RefreshMatrix, per-block marks and clears at one density, and areas that
    // may start up to 10 pixels outside or be empty. Batch sizes and round counts vary so that
    // marks carry between steps.
    std::mt19937 random(7151);
    for (int round = 0; round < 600; ++round) {
        const int columns = 1 + int(random() % 40), rows = 1 + int(random() % 30);
        CRectMatrix matrix;
        ASSERT_EQ(matrix.CreateMatrix(columns * 16, rows * 16, 16, 16), 0);
        const int density = int(random() % 100);
        for (int step = 0; step < 4; ++step) {
            const int kind = int(random() % 10);
            if (kind == 0) {
                matrix.MarkAll();
            } else if (kind == 1) {
                matrix.RefreshMatrix();
            } else if (kind < 5) {
                for (int i = 0; i < columns * rows; ++i)
                    if (int(random() % 100) < density)
                        matrix.MarkAt(i);
            } else if (kind < 7) {
                for (int i = 0; i < columns * rows; ++i)
                    if (int(random() % 100) < density)
                        matrix.RefreshAt(i);
            } else {
                for (int areas = int(random() % 6); areas > 0; --areas) {
                    const int x = int(random() % (columns * 16 + 20)) - 10, y = int(random() % (rows * 16 + 20)) - 10;
                    matrix.AddMarkRect({x, y, x + int(random() % 200), y + int(random() % 120)});
                }
            }
            // Only part of them, sometimes: the rest stays for the next step.
            const int maxCount = 1 + int(random() % 8);
            // 0 lets ExpectSameAsReference run until both are empty.
            const int rounds = random() % 2 ? 1 + int(random() % 3) : 0;
            ASSERT_NO_FATAL_FAILURE(ExpectSameAsReference(matrix, maxCount, random() % 4 != 0,
                                  "round " + std::to_string(round) + " step " + std::to_string(step), rounds));
        }
    }
}

TEST(RectList, AddSortOptimizeAndCopy)
{
    CRectList list;
    tagRECT a{0, 0, 10, 10};
    list.Add(&a);
    // A null pointer is not added, so the list holds three rectangles.
    list.Add(nullptr);
    list.Add(0, 0, 10, 10);
    list.Add(5, 5, 6, 6);
    EXPECT_EQ(list.Size(), 3);
    // Only the exact duplicate is dropped; the rectangle lying inside it stays.
    list.Optimize();
    ASSERT_EQ(list.Size(), 2);
    EXPECT_EQ(*list.GetList()[0], (tagRECT{0, 0, 10, 10}));
    EXPECT_EQ(*list.GetList()[1], (tagRECT{5, 5, 6, 6}));

    CRectList order;
    order.Add(3, 0, 4, 0);
    order.Add(1, 5, 9, 5);
    order.Add(1, 2, 4, 9);
    order.Add(1, 1, 4, 3);
    // Orders by left, then by top, as the four expected entries show.
    order.Sort();
    EXPECT_EQ(*order.GetList()[0], (tagRECT{1, 1, 4, 3}));
    EXPECT_EQ(*order.GetList()[1], (tagRECT{1, 2, 4, 9}));
    EXPECT_EQ(*order.GetList()[2], (tagRECT{1, 5, 9, 5}));
    EXPECT_EQ(*order.GetList()[3], (tagRECT{3, 0, 4, 0}));

    EXPECT_FALSE(CRectList::EqualRect(&a, nullptr));
    // CopyRects writes this list's rectangles into the list passed in, replacing its contents. It
    // fails for an empty source or a null destination.
    EXPECT_FALSE(CRectList().CopyRects(&order.GetList()));
    EXPECT_FALSE(list.CopyRects(nullptr));
    EXPECT_TRUE(list.CopyRects(&order.GetList()));
    ASSERT_EQ(order.Size(), 2);
    EXPECT_NE(order.GetList()[0], list.GetList()[0]) << "copies, not shared";
    EXPECT_EQ(*order.GetList()[1], (tagRECT{5, 5, 6, 6}));
    list.Clear();
    EXPECT_EQ(list.Size(), 0);
}

} // namespace
