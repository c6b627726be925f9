#pragma once
// A direct, unoptimised resize written from the kernel definitions, to check
// the library against: every destination pixel is the normalised 2-D sum
// over all source pixels the kernels reach, in double precision.
//
// Mapping: s = (d + 0.5) * source / destination - 0.5; taps outside the
// picture repeat the edge pixel; no kernel widening when shrinking.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace lumora::test::resizeref {

struct Image {
    int width = 0, height = 0, step = 0;
    std::vector<uint8_t> bytes; // step x height

    uint8_t at(int x, int y, int c) const { return bytes[static_cast<size_t>(y) * step + x * 4 + c]; }
};

inline double Linear(double x)
{
    x = std::fabs(x);
    return x < 1 ? 1 - x : 0;
}

inline double Cubic(double x) // B = 1, C = 2
{
    const double B = 1, C = 2;
    x = std::fabs(x);
    if (x < 1)
        return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6;
    if (x < 2)
        return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x + (8 * B + 24 * C)) / 6;
    return 0;
}

inline double Sinc(double x)
{
    return x == 0 ? 1 : std::sin(M_PI * x) / (M_PI * x);
}

inline double Lanczos2(double x)
{
    return std::fabs(x) < 2 ? Sinc(x) * Sinc(x / 2) : 0;
}

// (source index, weight) pairs for destination index d on one axis.
inline std::vector<std::pair<int, double>> Taps(int method, int d, int source, int destination)
{
    std::vector<std::pair<int, double>> taps;
    const auto clampIndex = [source](long i) { return static_cast<int>(std::clamp<long>(i, 0, source - 1)); };
    const double scale = static_cast<double>(source) / destination;
    if (method == 1) {
        taps.emplace_back(clampIndex(static_cast<long>(std::floor((d + 0.5) * scale))), 1.0);
    } else if (method == 8) {
        const double begin = d * scale, end = (d + 1) * scale;
        for (int i = 0; i < source; ++i) {
            const double overlap = std::min(end, i + 1.0) - std::max(begin, static_cast<double>(i));
            if (overlap > 1e-12)
                taps.emplace_back(i, overlap);
        }
    } else {
        const double s = (d + 0.5) * scale - 0.5;
        for (long i = static_cast<long>(std::floor(s)) - 3; i <= static_cast<long>(std::floor(s)) + 3; ++i) {
            const double x = s - static_cast<double>(i);
            const double w = method == 2 ? Linear(x) : method == 4 ? Cubic(x) : Lanczos2(x);
            if (w != 0)
                taps.emplace_back(clampIndex(i), w);
        }
    }
    double sum = 0;
    for (const auto& tap : taps)
        sum += tap.second;
    for (auto& tap : taps)
        tap.second /= sum;
    return taps;
}

inline Image Resize(const Image& source, int width, int height, int method)
{
    Image out{width, height, width * 4, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        const auto rows = Taps(method, y, source.height, height);
        for (int x = 0; x < width; ++x) {
            const auto columns = Taps(method, x, source.width, width);
            for (int c = 0; c < 4; ++c) {
                double sum = 0;
                for (const auto& row : rows)
                    for (const auto& column : columns)
                        sum += row.second * column.second * source.at(column.first, row.first, c);
                out.bytes[static_cast<size_t>(y) * out.step + x * 4 + c] =
                    static_cast<uint8_t>(std::lround(std::clamp(sum, 0.0, 255.0)));
            }
        }
    }
    return out;
}

} // namespace lumora::test::resizeref
