/*
 * Builds every codec table at compile time, each from the one before. kRanges gives each previous
 * component p a row of 15 offsets, and MakeOffsets spreads these into kOffsets. FillDirection then
 * picks, for each difference, the offset that FC5_Q_TABLE stores. kRebuilt adds those offsets to
 * p, and kDeltaCode packs the chosen index with its rebuilt value. Editing kRanges or LowerBound
 * therefore changes all four tables together.
 */
#include "FC5Tables.h"

#include <array>

namespace fc5 {
namespace {

// Offsets for q = 1..15, one row per range of the previous component.
struct OffsetRange {
    int firstP;
    int offsets[15];
};

// Rows must stay in ascending firstP order, because MakeOffsets selects the last row whose firstP
// is at most p.
constexpr OffsetRange kRanges[15] = {
    {0, {1, 4, 11, 24, 40, 56, 72, 88, 104, 120, 144, 176, 208, 240, 240}},
    {1, {-1, 1, 4, 11, 24, 40, 56, 72, 88, 112, 144, 176, 208, 240, 240}},
    {3, {-1, 1, -4, 4, 11, 24, 40, 56, 80, 112, 144, 176, 208, 240, 240}},
    {7, {-1, 1, -4, 4, -11, 11, 24, 48, 80, 112, 144, 176, 208, 240, 240}},
    {16, {-1, 1, -4, 4, -11, 11, -24, 24, 48, 80, 112, 144, 176, 208, 208}},
    {32, {-1, 1, -4, 4, -11, 11, -24, 24, -48, 48, 80, 112, 144, 176, 176}},
    {64, {-1, 1, -4, 4, -11, 11, -24, 24, -48, 48, -80, 80, 112, 144, 144}},
    {96, {-1, 1, -4, 4, -11, 11, -24, 24, -48, 48, -80, 80, -112, 112, 112}},
    {160, {-1, 1, -4, 4, -11, 11, -24, 24, -48, 48, -80, 80, -112, -144, -144}},
    {192, {-1, 1, -4, 4, -11, 11, -24, 24, -48, 48, -80, -112, -144, -176, -176}},
    {224, {-1, 1, -4, 4, -11, 11, -24, 24, -48, -80, -112, -144, -176, -208, -208}},
    {240, {-1, 1, -4, 4, -11, 11, -24, -48, -80, -112, -144, -176, -208, -240, -240}},
    {249, {-1, 1, -4, 4, -11, -24, -40, -56, -80, -112, -144, -176, -208, -240, -240}},
    {253, {-1, 1, -4, -11, -24, -40, -56, -72, -88, -112, -144, -176, -208, -240, -240}},
    {255, {-1, -4, -11, -24, -40, -56, -72, -88, -104, -120, -144, -176, -208, -240, -240}},
};

// Smallest difference for which an offset magnitude may be chosen.
constexpr int LowerBound(int magnitude)
{
    // The default bound, 65536, is above any difference (at most 255), so a magnitude missing from
    // this switch is never admitted.
    switch (magnitude) {
    case 1: return 1;
    case 4: return 3;
    case 11: return 7;
    case 24: return 16;
    case 40: return 32;
    case 48: return 32;
    case 56: return 48;
    case 72: return 64;
    case 80: return 64;
    case 88: return 80;
    case 104: return 96;
    case 112: return 96;
    case 120: return 112;
    case 144: return 128;
    case 176: return 160;
    case 208: return 192;
    case 240: return 224;
    default: return 1 << 16; // never chosen
    }
}

using OffsetTable = std::array<std::array<int16_t, 256>, 16>;
using QuantiserTable = std::array<std::array<uint8_t, 256>, 256>;

constexpr OffsetTable MakeOffsets()
{
    // The q = 0 row stays all zero, so index 0 rebuilds p unchanged.
    OffsetTable table{};
    for (int p = 0; p < 256; ++p) {
        int range = 0;
        // Example: for p = 5 the rows starting at 0, 1 and 3 qualify and the row at 7 does not, so
        // range becomes 2.
        while (range + 1 < 15 && kRanges[range + 1].firstP <= p)
            ++range;
        for (int q = 1; q < 16; ++q)
            table[q][p] = static_cast<int16_t>(kRanges[range].offsets[q - 1]);
    }
    return table;
}

constexpr OffsetTable kOffsets = MakeOffsets();

// Fills one nibble of every FC5_Q_TABLE[p][m]: for each difference m in
// direction sign, the largest offset of that sign whose lower bound is at
// most m, written as the smallest q that holds it. Offsets are admitted in
// order of their bounds as m grows, so the table is built in one pass.
constexpr void FillDirection(QuantiserTable& table, int p, int sign, int shift)
{
    struct Candidate {
        int bound;
        int magnitude;
        int q;
    };
    Candidate candidates[15]{};
    int count = 0;
    for (int q = 1; q < 16; ++q) {
        const int offset = kOffsets[q][p];
        // Offsets of the other sign are left to the call for the opposite direction.
        if ((offset < 0 ? -1 : 1) != sign)
            continue;
        const int magnitude = offset < 0 ? -offset : offset;
        Candidate candidate{LowerBound(magnitude), magnitude, q};
        int at = count++;
        // Insertion sort by bound keeps the candidates in admission order for the single pass over
        // m below.
        while (at > 0 && candidates[at - 1].bound > candidate.bound) { // stable: equal offsets keep q order
            candidates[at] = candidates[at - 1];
            --at;
        }
        candidates[at] = candidate;
    }
    int admitted = 0;
    int bestMagnitude = 0;
    int bestQ = 0;
    // A difference below every admitted bound keeps bestQ 0. Example for p = 0, m = 5: the bounds
    // 1 and 3 are admitted, so offset 4 at q = 2 is chosen.
    for (int m = 1; m < 256; ++m) {
        for (; admitted < count && candidates[admitted].bound <= m; ++admitted) {
            // With strict > an equal magnitude admitted later cannot replace an earlier one. For p
            // = 0, offset 240 appears at q = 14 and at q = 15, and q = 14 wins, so 15 is never
            // written.
            if (candidates[admitted].magnitude > bestMagnitude) {
                bestMagnitude = candidates[admitted].magnitude;
                bestQ = candidates[admitted].q;
            }
        }
        // The OR relies on the zeroed table from MakeQuantiser, with the positive direction in the
        // low nibble and the negative one in the high nibble.
        table[p][m] = static_cast<uint8_t>(table[p][m] | bestQ << shift);
    }
}

constexpr QuantiserTable MakeQuantiser()
{
    QuantiserTable table{};
    for (int p = 0; p < 256; ++p) {
        FillDirection(table, p, 1, 0);
        FillDirection(table, p, -1, 4);
    }
    return table;
}

} // namespace

constexpr std::array<uint32_t, 8> DICTIONARY = {0xFFFFFF, 0x000000, 0x0000FF, 0x00FF00,
                                                0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00};
// The offsets are exposed unchanged, including the all-zero q = 0 row.
constexpr std::array<std::array<int16_t, 256>, 16> FC5I_Q_TABLE = kOffsets;
constexpr std::array<std::array<uint8_t, 256>, 256> FC5_Q_TABLE = MakeQuantiser();

namespace {

constexpr std::array<std::array<uint8_t, 256>, 16> MakeRebuilt()
{
    std::array<std::array<uint8_t, 256>, 16> table{};
    for (int q = 0; q < 16; ++q)
        for (int p = 0; p < 256; ++p) {
            const int value = p + FC5I_Q_TABLE[q][p];
            // Clamping keeps a rebuilt component within 0..255 whatever the offset.
            table[q][p] = static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
        }
    return table;
}

} // namespace

constexpr std::array<std::array<uint8_t, 256>, 16> kRebuilt = MakeRebuilt();

namespace {

constexpr std::array<std::array<uint16_t, 256>, 256> MakeDeltaCodes()
{
    std::array<std::array<uint16_t, 256>, 256> table{};
    for (int p = 0; p < 256; ++p)
        for (int x = 0; x < 256; ++x) {
            // The difference selects the nibble: the low one when x is above p, the high one when
            // x is below. Equal values code as 0.
            const int q = x == p ? 0 : x > p ? (FC5_Q_TABLE[p][x - p] & 0x0F) : (FC5_Q_TABLE[p][p - x] >> 4);
            // Packing index << 8 | rebuilt lets Quantise get both results from one lookup.
            table[p][x] = static_cast<uint16_t>(q << 8 | kRebuilt[q][p]);
        }
    return table;
}

} // namespace

constexpr std::array<std::array<uint16_t, 256>, 256> kDeltaCode = MakeDeltaCodes();

} // namespace fc5
