/*
 * Checks CPRect by reducing each rect to a Box of left, top, width and height and comparing it and
 * the label against tables of expected values. The cases show that a negative width or height
 * falls back to the default 0,0,1,1 box while a zero size keeps its position, that the setters
 * store raw values without that fallback, and that overlap, containment and equality agree for
 * overlapping, touching, disjoint and nested pairs. opAND and opOR return CPObjectList results cut
 * into cells in column order, and the text forms use zero-padded four-digit fields.
 */
#include <gtest/gtest.h>

#include "CPObjectsTestSupport.h"
#include "Engine/common/CPObjects/CPRect.h"

namespace {

using capture_test::Box;
using capture_test::Boxes;

// Flattens a rect to a Box so that comparisons look only at geometry, never at the label.
Box Of(const CPRect& rect) { return {rect.getLeft(), rect.getTop(), rect.getWidth(), rect.getHeight()}; }

TEST(CPRect, Construction)
{
    struct Case {
        const char* what;
        CPRect rect;
        Box box;
        // The expected label; "CPRect" is what comes back whenever no label or an empty one is
        // given.
        const char* name;
    };
    // The "copy" case expects the default label, so copy construction drops "source", while the
    // assignment further down keeps it.
    const CPRect source(3, 4, 5, 6, "source");
    const Case cases[] = {
        {"nothing", CPRect(), {0, 0, 1, 1}, "CPRect"},
        {"label", CPRect(std::string("l")), {0, 0, 1, 1}, "l"},
        {"values", CPRect(5, 6, 7, 8), {5, 6, 7, 8}, "CPRect"},
        {"negative width", CPRect(5, 5, -3, 10), {0, 0, 1, 1}, "CPRect"},
        {"negative height", CPRect(5, 5, 3, -10), {0, 0, 1, 1}, "CPRect"},
        {"zero size keeps position", CPRect(5, 5, 0, 0), {5, 5, 0, 0}, "CPRect"},
        {"ranges", CPRect(CPRange(1, 2), CPRange(3, 4), "r"), {1, 3, 2, 4}, "r"},
        {"ranges, one negative", CPRect(CPRange(7, 2), [] {
             CPRange y(3, 4);
             // setLen gives the y range a negative length after construction, and the range
             // constructor of CPRect then falls back to the default box as it does for a negative
             // height.
             y.setLen(-1);
             return y;
         }()), {0, 0, 1, 1}, "CPRect"},
        {"rect and label", CPRect(source, "again"), {3, 4, 5, 6}, "again"},
        {"empty label", CPRect(source, ""), {3, 4, 5, 6}, "CPRect"},
        {"copy", CPRect(source), {3, 4, 5, 6}, "CPRect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Of(c.rect), c.box);
        EXPECT_EQ(c.rect.getName(), c.name);
    }
    CPRect assigned;
    assigned = source;
    EXPECT_EQ(assigned.getName(), "source");
    EXPECT_EQ(Of(assigned), (Box{3, 4, 5, 6}));
    // Zero size counts as empty; the default 1x1 box does not.
    EXPECT_TRUE(CPRect(5, 5, 0, 0).isEmpty());
    EXPECT_FALSE(CPRect().isEmpty());
}

TEST(CPRect, AccessorsAndSetters)
{
    // Right is left plus width (10 + 30 = 40), bottom is top plus height (20 + 40 = 60), area is
    // 30 * 40 = 1200.
    CPRect rect(10, 20, 30, 40);
    EXPECT_EQ(rect.getRight(), 40);
    EXPECT_EQ(rect.getBottom(), 60);
    EXPECT_EQ(rect.getArea(), 1200);
    rect.setLeft(15); // the right edge moves with it
    EXPECT_EQ(rect.getRight(), 45);
    // setRight keeps left at 15 and derives the width, 25 - 15 = 10.
    rect.setRight(25);
    EXPECT_EQ(rect.getWidth(), 10);
    rect.setBottom(10); // the setters store what they are given
    // Top is still 20, so bottom 10 gives height 10 - 20 = -10 with no clamping, and that negative
    // height makes the rect empty.
    EXPECT_EQ(rect.getHeight(), -10);
    EXPECT_TRUE(rect.isEmpty());
    // Right and bottom are exclusive here: width 11 - 1 = 10, height 22 - 2 = 20.
    rect.setLeftTopRightBottom(1, 2, 11, 22);
    EXPECT_EQ(Of(rect), (Box{1, 2, 10, 20}));
    rect.setLeftTopWidthHeight(4, 3, 2, 1);
    EXPECT_EQ(Of(rect), (Box{4, 3, 2, 1}));
    rect.setEmpty();
    EXPECT_EQ(Of(rect), (Box{4, 3, 0, 0}));
    // The label "x" given with the range does not survive into the rect.
    rect.setXRange(CPRange(7, 8, "x"));
    EXPECT_EQ(rect.getXRange().getName(), "CPRange"); // a copy of the range comes back
    rect.setRect(CPRect(9, 9, 9, 9));
    EXPECT_EQ(Of(rect), (Box{9, 9, 9, 9}));
    // The first range is x (start 1, length 1), the second is y (start 2, length 2).
    rect.setRect(CPRange(1, 1), CPRange(2, 2));
    EXPECT_EQ(Of(rect), (Box{1, 2, 1, 2}));
}

TEST(CPRect, OverlapMeasures)
{
    struct Case {
        Box a, b;
        int overlapped;
        bool contains;
    };
    // Right and bottom edges are exclusive, so rects sharing an edge overlap by 0; the first pair
    // overlaps in 5 x 5 = 25 and the nested one in 4 x 5 = 20.
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, 25, false},
        {{0, 0, 10, 10}, {10, 0, 10, 10}, 0, false}, // shared edge
        {{0, 0, 10, 10}, {0, 10, 10, 10}, 0, false},
        {{0, 0, 10, 10}, {20, 20, 5, 5}, 0, false},
        {{0, 0, 10, 10}, {2, 3, 4, 5}, 20, true},
        {{0, 0, 10, 10}, {0, 0, 10, 10}, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " and " << c.b);
        const CPRect a(c.a.left, c.a.top, c.a.width, c.a.height, "a");
        const CPRect b(c.b.left, c.b.top, c.b.width, c.b.height, "b");
        EXPECT_EQ(a.getOverlappedArea(b), c.overlapped);
        EXPECT_EQ(a.isOverlap(b), c.overlapped > 0);
        EXPECT_EQ(a.isExclusive(b), c.overlapped == 0);
        EXPECT_FALSE(a.isContact(b));
        EXPECT_EQ(a.distance(b), 0);
        EXPECT_EQ(a.contains(b), c.contains);
        // Box equality compares all four fields, matching what equals checks on the rects.
        EXPECT_EQ(a.equals(b), c.a == c.b);
    }
    // Labels never count.
    EXPECT_TRUE(CPRect(1, 2, 3, 4, "x").equals(CPRect(1, 2, 3, 4, "y")));
}

TEST(CPRect, UnionAndIntersection)
{
    struct Case {
        Box a, b;
        std::vector<Box> orCells, andCells;
    };
    // In the first case the x breaks 0, 5, 10, 15 and y breaks 0, 5, 10, 15 give a 3 x 3 grid; the
    // seven cells covered by either rect form the union and the centre cell 5,5,5,5 the
    // intersection.
    const Case cases[] = {
        {{0, 0, 10, 10},
         {5, 5, 10, 10},
         // column by column, each column top to bottom
         {{0, 0, 5, 5}, {0, 5, 5, 5}, {5, 0, 5, 5}, {5, 5, 5, 5}, {5, 10, 5, 5}, {10, 5, 5, 5}, {10, 10, 5, 5}},
         {{5, 5, 5, 5}}},
        {{0, 0, 10, 10}, {20, 0, 10, 10}, {{0, 0, 10, 10}, {20, 0, 10, 10}}, {}},
        {{0, 0, 10, 10}, {0, 0, 10, 10}, {{0, 0, 10, 10}}, {{0, 0, 10, 10}}},
        {{0, 0, 10, 10}, {10, 0, 10, 10}, {{0, 0, 10, 10}, {10, 0, 10, 10}}, {}}, // shared edge
        {{0, 0, 10, 10}, {2, 2, 2, 2}, {{0, 0, 2, 2}, {0, 2, 2, 2}, {0, 4, 2, 6}, {2, 0, 2, 2}, {2, 2, 2, 2},
                                        {2, 4, 2, 6}, {4, 0, 6, 2}, {4, 2, 6, 2}, {4, 4, 6, 6}},
         {{2, 2, 2, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " and " << c.b);
        const CPRect a(c.a.left, c.a.top, c.a.width, c.a.height);
        const CPRect b(c.b.left, c.b.top, c.b.width, c.b.height);
        const auto both = a.opAND(b);
        const auto either = a.opOR(b);
        // opOR names its result list "rects_opResult".
        EXPECT_EQ(either.getName(), "rects_opResult");
        EXPECT_EQ(Boxes(either), c.orCells);
        EXPECT_EQ(Boxes(both), c.andCells);
        if (!both.items.empty()) {
            EXPECT_EQ(both.items[0].getName(), "CPRect"); // list members are copies
        }
        // opANY with 3 gives an empty list for every pair in the table.
        EXPECT_TRUE(a.opANY(b, 3).items.empty());
    }
}

TEST(CPRect, TextForms)
{
    // The format is (left,top)-(right,bottom)[widthxheight], so 1 + 30 = 31 and 2 + 40 = 42.
    EXPECT_EQ(CPRect(1, 2, 30, 40).toString(), "(0001,0002)-(0031,0042)[0030x0040]");
    CPObjectList<CPRect> list("rects");
    list.items.push_back(CPRect(1, 2, 30, 40));
    list.items.push_back(CPRect());
    // Each item is followed by ", ", including the last, and the default rect prints as 0,0 to
    // 1,1.
    EXPECT_EQ(list.toString(), "{ (0001,0002)-(0031,0042)[0030x0040], (0000,0000)-(0001,0001)[0001x0001], }");
}

} // namespace
