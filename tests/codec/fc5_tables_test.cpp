// The codec's constant tables against the format's own definitions.
#include "FC5Tables.h"
#include "QuantiserRule.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace rule = lumora::test::fc5rule;

TEST(FC5Tables, DictionaryStartsWithTheEightFixedColours)
{
    const uint32_t expected[8] = {0xFFFFFF, 0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(fc5::DICTIONARY[i], expected[i]) << "position " << i;
}

TEST(FC5Tables, OffsetTableMatchesEveryRangeOfP)
{
    for (int p = 0; p < 256; ++p) {
        // Index 0 stands for no offset, so its row must be zero for every p; rows 1 to 15 are
        // checked against the rule's Offset.
        EXPECT_EQ(fc5::FC5I_Q_TABLE[0][p], 0) << "p=" << p;
        for (int q = 1; q < 16; ++q)
            ASSERT_EQ(fc5::FC5I_Q_TABLE[q][p], rule::Offset(q, p)) << "q=" << q << " p=" << p;
    }
}

TEST(FC5Tables, QuantiserFollowsTheRuleForEveryPAndM)
{
    for (int p = 0; p < 256; ++p)
        for (int m = 1; m < 256; ++m) {
            // Each entry packs two 4-bit indexes for the same distance m = |x - p|: the low nibble
            // for x above p, the high nibble for x below it. m = 0 is never looked up.
            const uint8_t entry = fc5::FC5_Q_TABLE[p][m];
            ASSERT_EQ(entry & 0x0F, rule::Index(p, m, 1)) << "x > p, p=" << p << " m=" << m;
            ASSERT_EQ(entry >> 4, rule::Index(p, m, -1)) << "x < p, p=" << p << " m=" << m;
        }
}

TEST(FC5Tables, EveryPossibleDifferenceHasANonZeroIndexOfAtMost14)
{
    for (int p = 0; p < 256; ++p)
        for (int x = 0; x < 256; ++x) {
            // Equal values are left out here; the worked cases show that they give index 0 with
            // rebuilt equal to p.
            if (x == p)
                continue;
            unsigned rebuilt = 0;
            // Quantise returns the index and writes the reconstructed value through its third
            // argument.
            const unsigned q = fc5::Quantise(p, x, rebuilt);
            ASSERT_GE(q, 1u) << "p=" << p << " x=" << x;
            const uint8_t entry = fc5::FC5_Q_TABLE[p][std::abs(x - p)];
            // The returned index must match the nibble chosen by direction. For example, p = 48
            // and x = 47 take the high nibble of entry [48][1].
            ASSERT_EQ(q, x > p ? entry & 0x0Fu : entry >> 4u) << "p=" << p << " x=" << x;
            ASSERT_LE(q, 14u) << "p=" << p << " x=" << x;
            // The chosen offset points the right way and never overshoots
            // past what the rule's bounds allow.
            ASSERT_EQ(static_cast<int>(rebuilt), rule::Rebuilt(p, x)) << "p=" << p << " x=" << x;
            ASSERT_EQ(rebuilt > static_cast<unsigned>(p), x > p) << "p=" << p << " x=" << x;
        }
}

TEST(FC5Tables, WorkedQuantiserCases)
{
    struct Case {
        unsigned p, x, index, rebuilt;
    };
    // Each row gives p, x, the expected index and the reconstructed value. {48, 49} and {48, 47}
    // show the same distance taking a different index in each direction.
    const Case cases[] = {
        {64, 255, 14, 208}, // +144 is the largest step up from 64
        {48, 49, 2, 49},    // +1 at p = 48
        {48, 47, 1, 47},    // -1 at p = 48
        {0, 255, 14, 240},
        {255, 0, 14, 15},
        {100, 100, 0, 100},
        {0, 0, 0, 0},
        {255, 255, 0, 255},
        {200, 210, 6, 211}, // m = 10: +11 (bound 7) is the largest step allowed
    };
    for (const Case& c : cases) {
        unsigned rebuilt = 0;
        EXPECT_EQ(fc5::Quantise(c.p, c.x, rebuilt), c.index) << "p=" << c.p << " x=" << c.x;
        EXPECT_EQ(rebuilt, c.rebuilt) << "p=" << c.p << " x=" << c.x;
    }
}
