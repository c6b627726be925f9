/*
 * Reduces a list of collected numbers to its gcd, lcm, smallest or largest value. It works in 64
 * bits and clamps back to int, so no step overflows.
 */
#include "Engine/common/Capability/CapCalc.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int64_t kIntMax = std::numeric_limits<int>::max();

// INT_MIN negates to 2147483648, which fits here but not in int.
int64_t magnitude(int value) { return value < 0 ? -static_cast<int64_t>(value) : value; }

int64_t gcdOfMagnitudes(int64_t a, int64_t b)
{
    while (b != 0) {
        const int64_t rest = a % b;
        a = b;
        b = rest;
    }
    return a;
}

// gcd(INT_MIN, 0) is 2147483648, which comes back as the largest int.
int saturate(int64_t value) { return static_cast<int>(std::min(value, kIntMax)); }

} // namespace

int CapCalc::gcd(int a, int b) const { return saturate(gcdOfMagnitudes(magnitude(a), magnitude(b))); }

int CapCalc::lcm(int a, int b) const
{
    if (a == 0 || b == 0)
        return 0;
    const int64_t x = magnitude(a);
    const int64_t y = magnitude(b);
    // x / gcd * y stays within 64 bits for any two 32-bit magnitudes.
    return saturate(x / gcdOfMagnitudes(x, y) * y);
}

int CapCalc::calcGcd() const
{
    if (values.empty())
        return 0;
    int result = values.front();
    // The first step is gcd(front, front), the front's magnitude: {8, 12} gives 8, then 4.
    for (int value : values)
        result = gcd(result, value);
    return result;
}

int CapCalc::calcLcm() const
{
    if (values.empty())
        return 0;
    int result = values.front();
    // {4, 6} gives 4, then 4 / 2 * 6 = 12; any 0 makes the result 0.
    for (int value : values)
        result = lcm(result, value);
    return result;
}

int CapCalc::calcMin() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }

int CapCalc::calcMax() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }

bool CapCalc::isAllValueSame() const
{
    return !values.empty() && std::all_of(values.begin(), values.end(), [&](int v) { return v == values.front(); });
}
