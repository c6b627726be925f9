/*
 * Tests CPObject naming and printing and CPRange construction, equality, AND/OR, distance and the
 * overlap predicates, containment, text forms and 32-bit wraparound. Table-driven tests run each
 * row under SCOPED_TRACE so a failing row identifies itself.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "CPObjectsTestSupport.h"
#include "Engine/common/CPObjects/CPRange.h"

namespace {

using capture_test::Span;
using capture_test::Spans;
using Spans_t = std::vector<Span>;

TEST(CPObject, NameAndTextForms)
{
    CPObject unnamed;
    EXPECT_EQ(unnamed.getName(), "no name");
    CPObject named("thing");
    EXPECT_EQ(named.getName(), "thing");
    char address[32];
    // The expected text embeds the object's own address as printed by %p.
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(&named));
    EXPECT_EQ(named.toString(), std::string("addr=") + address + ", name=\"thing\"");
    // initialize resets the name to the default "no name".
    named.initialize();
    EXPECT_EQ(named.getName(), "no name");

    // print writes the base form and the object's own form.
    CPRange range(5, 10, "r");
    char* text = nullptr;
    size_t size = 0;
    // open_memstream collects the println output in a growing buffer. After fclose, text holds the
    // null-terminated result and must be freed.
    FILE* out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    range.println(out);
    std::fclose(out);
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(&range));
    // The expected output is the bracketed base form, then " = { ", the range's own form, " }" and
    // a newline.
    EXPECT_EQ(std::string(text),
              std::string("[addr=") + address + ", name=\"r\"] = { ( pos=0005, len=0010, endpos=0015 ) }\n");
    std::free(text);
}

TEST(CPRange, ConstructionAndLabels)
{
    struct Case {
        const char* what;
        CPRange range;
        int pos, len;
        const char* name;
    };
    const CPRange limit(3, 4, "limitRange");
    // A negative length in the constructor yields the default (0, 1), while a zero length keeps
    // the given position.
    const Case cases[] = {
        {"nothing", CPRange(), 0, 1, "CPRange"},
        {"name alone", CPRange(std::string("n")), 0, 1, "n"},
        {"empty name", CPRange(std::string()), 0, 1, "CPRange"},
        {"values", CPRange(7, 9), 7, 9, "CPRange"},
        {"negative length", CPRange(5, -3), 0, 1, "CPRange"},
        {"zero length keeps position", CPRange(5, 0, "z"), 5, 0, "z"},
        {"range and name", CPRange(limit, "other"), 3, 4, "other"},
        {"copy", CPRange(limit), 3, 4, "CPRange"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.range.getPos(), c.pos);
        EXPECT_EQ(c.range.getLen(), c.len);
        EXPECT_EQ(c.range.getName(), c.name);
    }
    // Assignment copies the source's name, unlike copy construction, which gives "CPRange".
    CPRange assigned;
    assigned = limit;
    EXPECT_EQ(assigned.getName(), "limitRange");
    EXPECT_TRUE(assigned.equals(limit));

    CPRange range;
    // The default length of 1 is not empty. setLen stores -3 unchanged, unlike the constructor,
    // and a negative length counts as empty.
    EXPECT_FALSE(range.isEmpty());
    range.setLen(-3);
    EXPECT_EQ(range.getLen(), -3);
    EXPECT_TRUE(range.isEmpty());
    range.setPosLen(10, 4);
    range.setEmpty();
    EXPECT_EQ(range.getPos(), 10);
    EXPECT_TRUE(range.isEmpty());
}

TEST(CPRange, EqualityForms)
{
    // operator== compares ends, equals compares lengths: they differ only for
    // lengths whose ends wrap around, never for plain ranges.
    EXPECT_TRUE(CPRange(2, 3, "a") == CPRange(2, 3, "b"));
    EXPECT_TRUE(CPRange(2, 3, "a").equals(CPRange(2, 3, "b")));
    EXPECT_FALSE(CPRange(2, 3) == CPRange(2, 4));
    EXPECT_FALSE(CPRange(2, 3).equals(CPRange(1, 3)));
}

TEST(CPRange, AndOrTable)
{
    struct Case {
        Span a, b;
        Spans_t andResult, orResult;
        int distance;
    };
    // For a partial overlap the distance is minus the overlap: (0,10) and (5,10) share 5..10,
    // giving -5. For containment it is not, since (0,10) and (2,3) give -8 while they share 3. A
    // gap gives a positive distance, so (0,5) and (10,5) give 5.
    const Case cases[] = {
        {{0, 10}, {5, 10}, {{5, 5}}, {{0, 15}}, -5},
        {{5, 10}, {0, 10}, {{5, 5}}, {{0, 15}}, -5},
        {{0, 5}, {5, 5}, {}, {{0, 10}}, 0},
        {{5, 5}, {0, 5}, {}, {{0, 10}}, 0},
        {{0, 10}, {2, 3}, {{2, 3}}, {{0, 10}}, -8},
        {{2, 3}, {0, 10}, {{2, 3}}, {{0, 10}}, -8},
        {{0, 5}, {10, 5}, {}, {{0, 5}, {10, 5}}, 5},
        {{10, 5}, {0, 5}, {}, {{0, 5}, {10, 5}}, 5},
        {{4, 4}, {4, 4}, {{4, 4}}, {{4, 4}}, -4},
        {{-10, 4}, {-8, 10}, {{-8, 2}}, {{-10, 12}}, -2},
        // An empty range starting inside the other is their common part.
        {{0, 10}, {10, 0}, {{10, 0}}, {{0, 10}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "(" << c.a.first << "," << c.a.second << ") and (" << c.b.first << ","
                                          << c.b.second << ")");
        const CPRange a(c.a.first, c.a.second), b(c.b.first, c.b.second);
        const auto both = a.opAND(b);
        EXPECT_EQ(both.getName(), "ranges_AND");
        EXPECT_EQ(Spans(both), c.andResult);
        const auto either = a.opOR(b);
        EXPECT_EQ(either.getName(), "ranges_OR");
        EXPECT_EQ(Spans(either), c.orResult);
        EXPECT_EQ(a.distance(b), c.distance);
        // The three predicates must split exactly on the sign of distance.
        EXPECT_EQ(a.isOverlap(b), c.distance < 0);
        EXPECT_EQ(a.isContact(b), c.distance == 0);
        EXPECT_EQ(a.isExclusive(b), c.distance > 0);
        // overlapCount must equal the summed lengths of the AND result, for example 5 for (0,10)
        // and (5,10).
        int common = 0;
        for (const Span& s : c.andResult)
            common += s.second;
        EXPECT_EQ(a.overlapCount(b), common);
    }
}

TEST(CPRange, Contains)
{
    // (8,5) ends at 13, past 10. A range starting where the container ends is not contained, as
    // the last row shows.
    EXPECT_FALSE(CPRange(0, 10).contains(CPRange(8, 5)));
    EXPECT_TRUE(CPRange(0, 10).contains(CPRange(2, 3)));
    EXPECT_TRUE(CPRange(0, 10).contains(CPRange(0, 10)));
    EXPECT_FALSE(CPRange(2, 3).contains(CPRange(0, 10)));
    EXPECT_FALSE(CPRange(0, 5).contains(CPRange(5, 5)));
}

TEST(CPRange, TextForms)
{
    // Fields are padded to four characters, and a minus sign takes one of them: -3 prints as -003.
    EXPECT_EQ(CPRange(5, 10).toString(), "( pos=0005, len=0010, endpos=0015 )");
    EXPECT_EQ(CPRange(-3, 2).toString(), "( pos=-003, len=0002, endpos=-001 )");
    CPObjectList<CPRange> list("list");
    // Each item's form is followed by ", " inside braces, and an empty list prints "{ }".
    EXPECT_EQ(list.toString(), "{ }");
    list.items.push_back(CPRange(5, 10));
    EXPECT_EQ(list.toString(), "{ ( pos=0005, len=0010, endpos=0015 ), }");
    list.items.push_back(CPRange(0, 1));
    EXPECT_EQ(list.toString(),
              "{ ( pos=0005, len=0010, endpos=0015 ), ( pos=0000, len=0001, endpos=0001 ), }");
    CPObjectList<CPRange> copy("other");
    copy = list;
    EXPECT_EQ(copy.getName(), "list");
    EXPECT_EQ(copy.items.size(), 2u);
}

TEST(CPRange, ExtremeValuesDoNotOverflow)
{
    // Ends wrap in 32-bit arithmetic instead of being undefined.
    CPRange range(INT32_MAX, 0);
    // INT32_MAX plus a length of 10 wraps to a negative end instead of being undefined.
    range.setLen(10);
    EXPECT_LT(range.getEndPos(), 0);
    EXPECT_EQ(CPRange(INT32_MIN, 5).distance(CPRange(INT32_MAX - 3, 2)), -9);
}

} // namespace
