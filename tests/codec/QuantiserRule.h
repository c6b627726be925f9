#pragma once
// The FC5 delta tables written down as the format defines them, and the
// quantiser rule applied by brute force, for checking the codec's tables.
#include <algorithm>
#include <cstdlib>

namespace lumora::test::fc5rule {

struct OffsetRow {
    int firstP;
    int offsets[15]; // q = 1..15
};

inline constexpr OffsetRow kRows[15] = {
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

struct Bound {
    int magnitude;
    int lowest;
};

inline constexpr Bound kBounds[] = {{1, 1},    {4, 3},    {11, 7},   {24, 16},  {40, 32},   {48, 32},
                                    {56, 48},  {72, 64},  {80, 64},  {88, 80},  {104, 96},  {112, 96},
                                    {120, 112}, {144, 128}, {176, 160}, {208, 192}, {240, 224}};

inline int Offset(int q, int p)
{
    if (q == 0)
        return 0;
    const OffsetRow* row = &kRows[0];
    for (const OffsetRow& candidate : kRows)
        if (candidate.firstP <= p)
            row = &candidate;
    return row->offsets[q - 1];
}

inline int LowerBound(int magnitude)
{
    for (const Bound& bound : kBounds)
        if (bound.magnitude == magnitude)
            return bound.lowest;
    std::abort();
}

// Index for coding x against p by the rule: the largest offset of the sign
// of x - p whose lower bound is at most |x - p|, at its smallest q.
inline int Index(int p, int m, int sign)
{
    int best = 0, bestQ = 0;
    for (int q = 1; q <= 15; ++q) {
        const int offset = Offset(q, p);
        if ((offset > 0 ? 1 : -1) != sign || LowerBound(std::abs(offset)) > m)
            continue;
        if (std::abs(offset) > best) {
            best = std::abs(offset);
            bestQ = q;
        }
    }
    return bestQ;
}

// The component a decoder rebuilds when x is delta-coded against p.
inline int Rebuilt(int p, int x)
{
    if (x == p)
        return p;
    const int q = Index(p, std::abs(x - p), x > p ? 1 : -1);
    return std::clamp(p + Offset(q, p), 0, 255);
}

} // namespace lumora::test::fc5rule
