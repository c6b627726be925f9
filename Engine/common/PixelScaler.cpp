/*
 * Bilinear scaling of a 4-byte or 2-byte pixel rectangle into another, either whole or only where
 * a source change reaches. Taps gives, per axis, each destination index's two source indices and
 * blend weight. ScaleWindow blends the four source samples of every destination pixel inside a
 * window of destination columns and rows. ScaleBilinear uses the whole destination as the window;
 * ScaleBilinearChanged narrows it with Readers to the destinations whose taps touch the changed
 * source span on each axis.
 */
#include "Engine/common/PixelScaler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// One destination index's sample: source indices first ≤ second and a weight in [0, 1), blended as
// first + (second − first) × weight; at the far edge second equals first.
struct Tap {
    int first;
    int second;
    double weight; // of the second
};

// Where each destination pixel samples the source along one axis.
std::vector<Tap> Taps(int destinationLength, int sourceLength)
{
    std::vector<Tap> taps(static_cast<size_t>(destinationLength));
    const double scale = static_cast<double>(sourceLength) / destinationLength;
    for (int d = 0; d < destinationLength; ++d) {
        // Centres line up: destination d sits at source position (d + 0.5) × scale − 0.5. Scaling
        // 2 source pixels to 4 gives s = −0.25, 0.25, 0.75, 1.25. Clamping turns the ends into 0
        // and 1, so d = 0 copies source 0, d = 1 and 2 blend sources 0 and 1 with weights 0.25 and
        // 0.75, and d = 3 copies source 1 because second is capped at 1.
        double s = (d + 0.5) * scale - 0.5;
        s = std::clamp(s, 0.0, static_cast<double>(sourceLength - 1));
        const int first = static_cast<int>(std::floor(s));
        const int second = std::min(first + 1, sourceLength - 1);
        taps[static_cast<size_t>(d)] = {first, second, s - first};
    }
    return taps;
}

double Mix(double a, double b, double weight) { return a + (b - a) * weight; }

unsigned Channel1555(uint16_t word, int channel) { return (word >> (5 * channel)) & 0x1F; }

// memcpy reads the 16-bit pixel in the machine's byte order without assuming the row is 2-byte
// aligned.
uint16_t Word(const unsigned char* row, int x)
{
    uint16_t word;
    std::memcpy(&word, row + 2 * static_cast<ptrdiff_t>(x), sizeof word);
    return word;
}

// rowBytes may exceed width × depth when the rectangle sits inside a wider buffer, but it may not
// be shorter.
bool Usable(const PixelScalerSide& side, int bytesPerPixel)
{
    return side.data && side.width >= 1 && side.height >= 1 &&
           side.rowBytes >= static_cast<ptrdiff_t>(side.width) * bytesPerPixel;
}

// The destination indices [first, last) whose two taps reach into the source
// indices [begin, end); first == last when none does. Taps rise with the
// destination index, so the readers form one run.
struct Span {
    int first;
    int last;
};

Span Readers(const std::vector<Tap>& taps, int begin, int end)
{
    const int size = static_cast<int>(taps.size());
    Span span{size, size};
    for (int d = 0; d < size; ++d) {
        const Tap& tap = taps[static_cast<size_t>(d)];
        // A destination reads sources first and second, so it is a reader when [first, second]
        // overlaps [begin, end). For example, scaling 4 columns to 2 gives taps (0, 1) and (2, 3),
        // so a change in column 1 has only destination 0 as reader.
        if (tap.second >= begin && tap.first < end) {
            if (span.first == size)
                span.first = d;
            span.last = d + 1;
        }
    }
    if (span.first == size)
        span.last = size;
    return span;
}

// Destination columns [x.first, x.last) of rows [y.first, y.last).
void ScaleWindow(const PixelScalerSide& destination, const PixelScalerSide& source, int bytesPerPixel,
                 const std::vector<Tap>& xs, const std::vector<Tap>& ys, Span x, Span y)
{
    for (int row = y.first; row < y.last; ++row) {
        const Tap& ty = ys[static_cast<size_t>(row)];
        const unsigned char* top = source.data + ty.first * source.rowBytes;
        const unsigned char* bottom = source.data + ty.second * source.rowBytes;
        unsigned char* out = destination.data + row * destination.rowBytes;
        for (int column = x.first; column < x.last; ++column) {
            const Tap& tx = xs[static_cast<size_t>(column)];
            // Each byte of a 4-byte pixel is blended on its own: first across the two columns of
            // the top and bottom rows, then between those two results by the row weight.
            if (bytesPerPixel == 4) {
                for (int c = 0; c < 4; ++c) {
                    const double upper = Mix(top[4 * tx.first + c], top[4 * tx.second + c], tx.weight);
                    const double lower = Mix(bottom[4 * tx.first + c], bottom[4 * tx.second + c], tx.weight);
                    out[4 * column + c] = static_cast<unsigned char>(std::lround(Mix(upper, lower, ty.weight)));
                }
            } else {
                // The three 5-bit fields are blended the same way. word starts at 0, so bit 15
                // stays 0, and min keeps each rounded value within 5 bits.
                const uint16_t a = Word(top, tx.first), b = Word(top, tx.second);
                const uint16_t c = Word(bottom, tx.first), d = Word(bottom, tx.second);
                uint16_t word = 0;
                for (int channel = 0; channel < 3; ++channel) {
                    const double upper = Mix(Channel1555(a, channel), Channel1555(b, channel), tx.weight);
                    const double lower = Mix(Channel1555(c, channel), Channel1555(d, channel), tx.weight);
                    const unsigned value = static_cast<unsigned>(std::lround(Mix(upper, lower, ty.weight)));
                    word = static_cast<uint16_t>(word | (std::min(value, 31u) << (5 * channel)));
                }
                std::memcpy(out + 2 * static_cast<ptrdiff_t>(column), &word, sizeof word);
            }
        }
    }
}

bool Scalable(const PixelScalerSide& destination, const PixelScalerSide& source, int bytesPerPixel)
{
    return (bytesPerPixel == 4 || bytesPerPixel == 2) && Usable(destination, bytesPerPixel) &&
           Usable(source, bytesPerPixel);
}

} // namespace

bool ScaleBilinear(const PixelScalerSide& destination, const PixelScalerSide& source, int bytesPerPixel)
{
    if (!Scalable(destination, source, bytesPerPixel))
        return false;
    ScaleWindow(destination, source, bytesPerPixel, Taps(destination.width, source.width),
                Taps(destination.height, source.height), Span{0, destination.width}, Span{0, destination.height});
    return true;
}

bool ScaleBilinearChanged(const PixelScalerSide& destination, const PixelScalerSide& source, int bytesPerPixel,
                          const PixelScalerChange& changed)
{
    if (!Scalable(destination, source, bytesPerPixel))
        return false;
    // The change is clipped to the source. A change wholly outside the source, or one with right ≤
    // left or bottom ≤ top, writes nothing and still succeeds.
    const int left = std::max(changed.left, 0), top = std::max(changed.top, 0);
    const int right = std::min(changed.right, source.width), bottom = std::min(changed.bottom, source.height);
    if (left >= right || top >= bottom)
        return true;
    const std::vector<Tap> xs = Taps(destination.width, source.width);
    const std::vector<Tap> ys = Taps(destination.height, source.height);
    // A pixel's four samples are every pairing of its column taps with its row taps. So each pixel
    // in the window x × y reads at least one changed source pixel, and no pixel outside it does.
    const Span x = Readers(xs, left, right), y = Readers(ys, top, bottom);
    ScaleWindow(destination, source, bytesPerPixel, xs, ys, x, y);
    return true;
}
