/*
 * Computes how much to pad a captured picture so its aspect matches the projector's, and how large
 * the grid cells cut from it may be. CalcMargin reduces the destination size by its gcd and snaps
 * ratios near a common one through kRatioSnaps. It then rounds the padded size to whole ratio
 * units. CalcGridSize uses gcd to find the smallest source run that maps onto whole destination
 * pixels, then picks the largest cell under a limit that is a multiple of that run.
 */
#include "Engine/common/CPictureCalculator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

struct RatioSnap {
    double from;
    double below;
    int width;
    int height;
};

// Aspects close to a common picture ratio are treated as that ratio.
constexpr RatioSnap kRatioSnaps[] = {
    {0.6, 0.7, 2, 3},   {0.75, 0.84, 4, 5}, {0.84, 0.94, 8, 9},  {1.15, 1.18, 21, 18}, {1.2, 1.4, 4, 3},
    {1.5, 1.7, 8, 5},   {1.7, 1.9, 16, 9},  {2.3, 2.4, 21, 9},   {2.5, 2.7, 8, 3},
};

void Store(double* out, double value)
{
    if (out)
        *out = value;
}

// The largest i in 1..limit dividing `size` that is a multiple of `base`, or base.
double LargestCell(double size, double base, int limit)
{
    // Sizes are truncated to whole pixels. With a limit below 1 the loop does not run and base is
    // returned.
    const int64_t whole = static_cast<int64_t>(size);
    const int64_t step = static_cast<int64_t>(base);
    // A divisor of the size is never larger than it.
    for (int64_t i = std::min<int64_t>(limit, whole); i >= 1; --i) {
        if (whole % i == 0 && step != 0 && i % step == 0)
            return static_cast<double>(i);
    }
    return base;
}

} // namespace

// gcd(0, 0) is 0, and the sign follows the operands, so gcd(4, -6) is -2. The callers below pass
// sizes of at least 1, so for them the result is positive and never zero.
int CPictureCalculator::gcd(int a, int b)
{
    while (b != 0) {
        // a % -1 is 0; computing it for INT_MIN would overflow.
        const int remainder = b == -1 ? 0 : a % b;
        a = b;
        b = remainder;
    }
    return a;
}

void CPictureCalculator::CalcMargin(double srcWidth, double srcHeight, double dstWidth, double dstHeight,
                                    double* marginWidth, double* marginHeight)
{
    Store(marginWidth, 0);
    Store(marginHeight, 0);
    // Below 1 the truncated sizes would divide by zero.
    if (!(srcWidth > 0 && srcHeight > 0 && dstWidth >= 1 && dstHeight >= 1) || dstWidth > INT32_MAX ||
        dstHeight > INT32_MAX)
        return;
    const int g = gcd(static_cast<int>(dstWidth), static_cast<int>(dstHeight));
    double rw = dstWidth / g;
    double rh = dstHeight / g;
    // A 1366x768 destination reduces by 2 to 683:384, an aspect of about 1.778, and is treated as
    // 16:9.
    const double aspect = rw / rh;
    for (const RatioSnap& snap : kRatioSnaps) {
        if (aspect >= snap.from && aspect < snap.below) {
            rw = snap.width;
            rh = snap.height;
            break;
        }
    }
    // Tracing a 1366x768 source to a 1024x768 destination: the ratio is 4:3, mw = 1024 - 1366 is
    // negative and becomes 0, and mh = ceil(1024.5) - 768 = 257. The unit rounding below then
    // gives 2 and 258, so the padded picture is 1368x1026, which is 342 units of 4:3.
    double mw = std::ceil(rw * srcHeight / rh) - srcWidth;
    double mh = std::ceil(rh * srcWidth / rw) - srcHeight;
    if (mw < 0)
        mw = 0;
    if (mh < 0)
        mh = 0;
    // Each padded side is rounded up to a whole number of ratio units, so both sides hold the same
    // count of units.
    const int64_t termW = static_cast<int64_t>(rw);
    const int64_t termH = static_cast<int64_t>(rh);
    if (termW > 0)
        mw += static_cast<double>((termW - static_cast<int64_t>(srcWidth + mw) % termW) % termW);
    if (termH > 0)
        mh += static_cast<double>((termH - static_cast<int64_t>(srcHeight + mh) % termH) % termH);
    Store(marginWidth, mw);
    Store(marginHeight, mh);
}

void CPictureCalculator::CalcGridSize(double width, double height, double dstWidth, double dstHeight,
                                      double* gridWidth, double* gridHeight, int maxGridWidth, int maxGridHeight)
{
    Store(gridWidth, 0);
    Store(gridHeight, 0);
    if (!(width >= 1 && height >= 1 && dstWidth >= 1 && dstHeight >= 1) || width > INT32_MAX ||
        height > INT32_MAX || dstWidth > INT32_MAX || dstHeight > INT32_MAX)
        return;
    // width / gcd(width, dstWidth) source pixels map onto a whole number of destination pixels. A
    // width of 1920 shown at 1280 gives 3, and LargestCell with a limit of 64 then picks 60.
    const double bw = width / gcd(static_cast<int>(width), static_cast<int>(dstWidth));
    const double bh = height / gcd(static_cast<int>(height), static_cast<int>(dstHeight));
    Store(gridWidth, LargestCell(width, bw, maxGridWidth));
    Store(gridHeight, LargestCell(height, bh, maxGridHeight));
}
