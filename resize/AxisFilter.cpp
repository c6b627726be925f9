/*
 * Builds the tap table of one axis of a separable resize. For each destination index it maps the
 * pixel centre into source coordinates and picks a set number of nearby source indices: one for
 * nearest, two for linear, four for cubic or Lanczos, or an area span for super-sampling. It
 * clamps those indices to the source edge and weights them by kernel distance or by overlap. Store
 * then scales each index's weights to sum to one.
 */
#include "AxisFilter.h"

#include <algorithm>
#include <cmath>

namespace ipp80 {

double CubicKernel(double x)
{
    // With these constants the kernel is 4/6 at 0, 1/6 at distance 1 and 0 from distance 2 on, so
    // four taps at an integer position sum to 1/6 + 4/6 + 1/6 = 1.
    constexpr double B = 1.0, C = 2.0;
    x = std::fabs(x);
    if (x < 1.0)
        return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6.0;
    if (x < 2.0)
        return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x + (8 * B + 24 * C)) / 6.0;
    return 0.0;
}

double LanczosKernel(double x)
{
    constexpr double kLobes = 2.0;
    x = std::fabs(x);
    // Guards the 0/0 at the centre, where the limit is 1.
    if (x < 1e-12)
        return 1.0;
    if (x >= kLobes)
        return 0.0;
    const double pix = M_PI * x;
    return kLobes * std::sin(pix) * std::sin(pix / kLobes) / (pix * pix);
}

namespace {

// Edge clamp into [0, size - 1]; the range is only valid for size of at least 1.
int Clamp(int64_t value, int size)
{
    return static_cast<int>(std::clamp<int64_t>(value, 0, size - 1));
}

// Stores one destination index's taps, normalising the weights.
void Store(AxisFilter& filter, int d, const int64_t* sources, const double* weights)
{
    // A zero sum leaves every weight of that index at 0 rather than dividing by zero; otherwise
    // Lanczos weights, which need not sum to one, and super-sampling overlaps, which sum to the
    // source size, become fractions of one.
    double sum = 0;
    for (int t = 0; t < filter.taps; ++t)
        sum += weights[t];
    for (int t = 0; t < filter.taps; ++t) {
        filter.index[static_cast<size_t>(d) * filter.taps + t] = static_cast<int32_t>(sources[t]);
        filter.weight[static_cast<size_t>(d) * filter.taps + t] = static_cast<float>(sum != 0 ? weights[t] / sum : 0);
    }
}

int TapsOf(Method method, int sourceSize, int destinationSize)
{
    switch (method) {
    case Method::Nearest: return 1;
    case Method::Linear: return 2;
    case Method::Cubic:
    case Method::Lanczos: return 4;
    // One more than ceil(source / destination), since a span that long can straddle that many
    // pixels: source 5, destination 3 gives 2 + 1 = 3 taps.
    case Method::Super: return (sourceSize + destinationSize - 1) / destinationSize + 1;
    }
    return 1;
}

} // namespace

AxisFilter BuildAxisFilter(Method method, int sourceSize, int destinationSize)
{
    AxisFilter filter;
    filter.taps = TapsOf(method, sourceSize, destinationSize);
    const size_t entries = static_cast<size_t>(destinationSize) * filter.taps;
    filter.index.resize(entries);
    filter.weight.resize(entries);

    std::vector<int64_t> sources(filter.taps);
    std::vector<double> weights(filter.taps);
    const double scale = static_cast<double>(sourceSize) / destinationSize;

    for (int d = 0; d < destinationSize; ++d) {
        // Centre of destination pixel d in source coordinates: source 4, destination 2 gives s =
        // 0.5 for d = 0, halfway between pixels 0 and 1.
        const double s = (d + 0.5) * scale - 0.5;
        switch (method) {
        case Method::Nearest:
            // floor((d + 0.5) * source / destination), in integers.
            sources[0] = Clamp((2 * static_cast<int64_t>(d) + 1) * sourceSize / (2 * static_cast<int64_t>(destinationSize)),
                               sourceSize);
            weights[0] = 1;
            break;
        case Method::Linear: {
            const double base = std::floor(s);
            const double f = s - base;
            sources[0] = Clamp(static_cast<int64_t>(base), sourceSize);
            // Near an edge both taps can clamp to one pixel: source 2, destination 4, d = 0 gives
            // s = -0.25, base -1, weights 0.25 and 0.75, both on pixel 0.
            sources[1] = Clamp(static_cast<int64_t>(base) + 1, sourceSize);
            weights[0] = 1 - f;
            weights[1] = f;
            break;
        }
        case Method::Cubic:
        case Method::Lanczos: {
            const double base = std::floor(s);
            for (int t = 0; t < 4; ++t) {
                // Taps sit at base - 1 to base + 2, at distances 1 + f, f, 1 - f and 2 - f from s.
                const double position = base - 1 + t;
                sources[t] = Clamp(static_cast<int64_t>(position), sourceSize);
                weights[t] = method == Method::Cubic ? CubicKernel(s - position) : LanczosKernel(s - position);
            }
            break;
        }
        case Method::Super: {
            // Destination pixel d covers [d * src, (d + 1) * src) in units of
            // 1 / dst; source pixel i covers [i * dst, (i + 1) * dst).
            const int64_t begin = static_cast<int64_t>(d) * sourceSize;
            const int64_t end = begin + sourceSize;
            const int64_t first = begin / destinationSize;
            for (int t = 0; t < filter.taps; ++t) {
                const int64_t i = first + t;
                // Source 5, destination 3, d = 1: begin 5, end 10, first 1, overlaps 1, 3 and 1,
                // stored as 0.2, 0.6 and 0.2; taps past the span get overlap 0 and a clamped
                // index.
                const int64_t overlap = std::min(end, (i + 1) * destinationSize) - std::max(begin, i * destinationSize);
                sources[t] = Clamp(i, sourceSize);
                weights[t] = overlap > 0 ? static_cast<double>(overlap) : 0.0;
            }
            break;
        }
        }
        Store(filter, d, sources.data(), weights.data());
    }
    return filter;
}

} // namespace ipp80
