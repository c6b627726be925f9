#include <gtest/gtest.h>
#include <random>

#include "CPObjectsTestSupport.h"
#include "Engine/common/CPObjects/CPRangeAdjuster.h"

namespace {

using capture_test::Span;
using capture_test::Spans;
using Spans_t = std::vector<Span>;

TEST(CPRangeAdjuster, ConstructionRules)
{
    CPRangeAdjuster defaults;
    EXPECT_EQ(defaults.toString(), "( align=0001, unit=0001, min=0001, max=2560, limitPos=0000, limitLen=1280 )");
    EXPECT_EQ(defaults.getName(), "CPRangeAdjuster");
    EXPECT_EQ(defaults.getLimit().getName(), "CPRange"); // getLimit answers a copy
    EXPECT_EQ(defaults.getLimitEndPos(), 1280);

    CPRangeAdjuster zeroMax(16, 8, 48, 0, 100, 1920);
    EXPECT_EQ(zeroMax.getMax(), 1920);
    EXPECT_EQ(zeroMax.getLimitPos(), 100);
    EXPECT_EQ(zeroMax.getName(), "CPRangeAdjuster");

    CPRangeAdjuster zeros(0, 0, 0, 0, 0, 0, "z");
    EXPECT_EQ(zeros.getAlign(), 1);
    EXPECT_EQ(zeros.getUnit(), 1);
    EXPECT_EQ(zeros.getMin(), 1);
    EXPECT_EQ(zeros.getMax(), 1); // 0 → the limit's length 0 → 1
    EXPECT_EQ(zeros.getName(), "z");

    CPRangeAdjuster adjuster("a");
    adjuster.setAlign(0);
    EXPECT_EQ(adjuster.getAlign(), 1);
    adjuster.setUnit(-4); // negative values are stored as given
    EXPECT_EQ(adjuster.getUnit(), -4);
    adjuster.setLimitPosLen(-5, 30);
    EXPECT_EQ(adjuster.getLimitEndPos(), 25);

    const CPRangeAdjuster copy(zeroMax);
    EXPECT_EQ(copy.toString(), zeroMax.toString());
    CPRangeAdjuster assigned;
    assigned = adjuster;
    EXPECT_EQ(assigned.getName(), "a");
    EXPECT_EQ(assigned.getLimitPos(), -5);
}

TEST(CPRangeAdjuster, SingleChecks)
{
    CPRangeAdjuster adjuster(16, 8, 48, 256, -32, 1952);
    struct Case {
        Span range;
        bool align, unit, min, max, limit;
    };
    const Case cases[] = {
        {{96, 48}, true, true, true, true, true},
        {{-32, 48}, true, true, true, true, true},  // negative multiple of the alignment
        {{-16, 48}, true, true, true, true, true},
        {{-24, 48}, false, true, true, true, true}, // remainder -8
        {{100, 48}, false, true, true, true, true},
        {{96, 44}, true, false, false, true, true},
        // Ranges are passed by value, and a copy of a negative length is (0, 1).
        {{96, -8}, true, false, false, true, true},
        {{96, 264}, true, true, true, false, true},
        {{-48, 48}, true, true, true, true, false},
        {{1904, 16}, true, true, false, true, true},
        {{1904, 24}, true, true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.range.first << "," << c.range.second);
        CPRange range(0, 0);
        range.setPosLen(c.range.first, c.range.second);
        EXPECT_EQ(adjuster.checkAlign(range), c.align);
        EXPECT_EQ(adjuster.checkUnit(range), c.unit);
        EXPECT_EQ(adjuster.checkMin(range), c.min);
        EXPECT_EQ(adjuster.checkMax(range), c.max);
        EXPECT_EQ(adjuster.checkLimit(range), c.limit);
        EXPECT_EQ(adjuster.checkAllAdjusted(range), c.align && c.unit && c.min && c.max && c.limit);
    }
}

TEST(CPRangeAdjuster, ValidityAndGcd)
{
    struct Case {
        int align, unit, min, max;
        bool valid;
    };
    const Case cases[] = {
        {10, 7, 1, 10, false}, // no multiple of 7 between 10 and 10
        {16, 8, 48, 256, true},
        {1, 9, 1, 8, false},   // unit above max
        {1, 1, 9, 8, false},   // min above max
        {32, 1, 1, 16, false}, // max below align
        {1, 8, 17, 20, false}, // no multiple of 8 between 17 and 20
        {8, 8, 8, 64, true},
        {1, 2, 1, 8, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPRangeAdjuster(c.align, c.unit, c.min, c.max, 0, 1920).isValidCondition(), c.valid)
            << c.align << " " << c.unit << " " << c.min << " " << c.max;

    EXPECT_EQ(CPRangeAdjuster::gcd(1920, 1080), 120);
    EXPECT_EQ(CPRangeAdjuster::gcd(7, 0), 7);
    EXPECT_EQ(CPRangeAdjuster::gcd(0, 7), 7);
    EXPECT_EQ(CPRangeAdjuster::gcd(INT32_MIN, -1), -1);
}

TEST(CPRangeAdjuster, CuttingExamples)
{
    struct Case {
        int align, unit, min, max, limitPos, limitLen;
        Span range;
        Spans_t cover;
    };
    const Case cases[] = {
        {16, 8, 48, 256, 0, 1920, {100, 30}, {{96, 48}}},
        {16, 8, 48, 256, 0, 1920, {100, 300}, {{96, 256}, {352, 48}}},
        {16, 8, 48, 256, 0, 1920, {10, 600}, {{0, 256}, {256, 256}, {512, 104}}},
        {16, 8, 48, 256, 0, 1920, {1900, 20}, {{1872, 48}}},
        {1, 2, 1, 8, 0, 40, {33, 7}, {{32, 8}}},
        {8, 8, 8, 64, 0, 100, {90, 10}, {}},
        {8, 8, 8, 64, 0, 100, {0, 100}, {}},
        {1, 1, 1, 2560, 0, 1280, {1270, 20}, {}},   // reaches past the limit
        {1, 1, 1, 2560, 0, 1280, {-5, 20}, {}},     // starts before it
        {1, 1, 1, 2560, 0, 1280, {100, 200}, {{100, 200}}},
        {16, 16, 16, 64, 0, 1920, {20, 10}, {{16, 16}}},
        {16, 16, 16, 64, 0, 1920, {32, 64}, {{32, 64}}}, // already adjusted
        // Negative positions: the first start is the alignment point at or
        // before the range's start, never after it.
        {16, 16, 16, 64, -64, 128, {-40, 8}, {{-48, 16}}},
        {16, 16, 16, 64, -64, 128, {-64, 100}, {{-64, 64}, {0, 48}}},
        {1, 1, 1, 1920, 0, 1920, {1900, 100}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "(" << c.range.first << "," << c.range.second << ") align " << c.align
                                          << " unit " << c.unit << " min " << c.min << " max " << c.max);
        const CPRangeAdjuster adjuster(c.align, c.unit, c.min, c.max, c.limitPos, c.limitLen);
        const auto cover = adjuster.getAdjustedRangeListRecursive(CPRange(c.range.first, c.range.second));
        EXPECT_EQ(cover.getName(), "adjustResult");
        EXPECT_EQ(Spans(cover), c.cover);
    }
}

TEST(CPRangeAdjuster, BiteFromLeft)
{
    const CPRangeAdjuster adjuster(1, 2, 1, 8, 0, 40);
    CPRange piece, rest;
    // Without the exactness demand the piece may stop short of the end.
    ASSERT_TRUE(adjuster.biteFromLeft(CPRange(33, 7), piece, rest, false));
    EXPECT_EQ(Span(piece.getPos(), piece.getLen()), Span(33, 6));
    EXPECT_EQ(Span(rest.getPos(), rest.getLen()), Span(39, 1));
    // With it, the start moves left until a piece reaches the end.
    ASSERT_TRUE(adjuster.biteFromLeft(CPRange(33, 7), piece, rest, true));
    EXPECT_EQ(Span(piece.getPos(), piece.getLen()), Span(32, 8));
    EXPECT_TRUE(rest.isEmpty());

    // The shortest piece that still reaches the end.
    const CPRangeAdjuster wide(16, 8, 48, 256, 0, 1920);
    ASSERT_TRUE(wide.biteFromLeft(CPRange(100, 30), piece, rest, false));
    EXPECT_EQ(Span(piece.getPos(), piece.getLen()), Span(96, 48));
    EXPECT_EQ(Span(rest.getPos(), rest.getLen()), Span(144, -14));

    // Non-positive alignments or units find nothing (the search would not end).
    CPRangeAdjuster negative(16, 8, 48, 256, 0, 1920);
    negative.setAlign(-16);
    EXPECT_FALSE(negative.biteFromLeft(CPRange(100, 30), piece, rest, false));
    EXPECT_TRUE(negative.getAdjustedRangeListRecursive(CPRange(100, 30)).items.empty());
    negative.setAlign(16);
    negative.setUnit(-8);
    EXPECT_TRUE(negative.getAdjustedRangeListRecursive(CPRange(100, 30)).items.empty());
}

TEST(CPRangeAdjuster, IterativeCutting)
{
    struct Case {
        int align, unit, min, max, limitLen;
        Span range;
        Spans_t cover;
    };
    const Case cases[] = {
        {8, 8, 8, 64, 100, {0, 100}, {{0, 64}}}, // the last piece cannot end at 100
        {16, 8, 48, 256, 1920, {10, 600}, {{0, 256}, {256, 256}, {512, 104}}},
        {16, 8, 48, 256, 1920, {100, 30}, {{96, 48}}},
        {10, 7, 1, 10, 1920, {0, 30}, {}}, // invalid condition
        // Past the limit the last piece is replaced by one ending at the limit.
        {1, 1, 1, 10, 100, {95, 10}, {{95, 5}}},
        {4, 4, 4, 8, 98, {93, 5}, {}}, // no piece ending at the limit passes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.range.first << "," << c.range.second);
        const CPRangeAdjuster adjuster(c.align, c.unit, c.min, c.max, 0, c.limitLen);
        EXPECT_EQ(Spans(adjuster.getAdjustedRangeList(CPRange(c.range.first, c.range.second))), c.cover);
    }
}

// Every cover passes the checks, stays in the limit (checkLimit), leaves no
// gap and spans the range, for random rules and ranges inside the limit.
TEST(CPRangeAdjuster, CoverProperties)
{
    std::mt19937 random(20261213);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    int covered = 0;
    for (int round = 0; round < 4000; ++round) {
        const int align = pick(1, 32), unit = pick(1, 32), min = pick(1, 96), max = pick(1, 300);
        const int limitPos = pick(-64, 64), limitLen = pick(1, 700);
        const CPRangeAdjuster adjuster(align, unit, min, max, limitPos, limitLen);
        const int pos = pick(limitPos, limitPos + limitLen - 1);
        const int len = pick(1, limitPos + limitLen - pos);
        SCOPED_TRACE(::testing::Message() << adjuster.toString() << " range " << pos << "," << len);
        const auto cover = adjuster.getAdjustedRangeListRecursive(CPRange(pos, len));
        if (cover.items.empty())
            continue;
        ++covered;
        int64_t reached = pos;
        for (const CPRange& piece : cover.items) {
            ASSERT_TRUE(adjuster.checkAllAdjusted(piece)) << piece.toString();
            ASSERT_LE(piece.getPos(), reached) << "gap before " << piece.toString();
            reached = std::max<int64_t>(reached, piece.getEndPos());
        }
        ASSERT_GE(reached, pos + len);
    }
    // The rules drawn must leave many ranges coverable for the check to mean anything.
    EXPECT_GT(covered, 1000);
}

} // namespace
