#include "Engine/common/PixelScaler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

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

uint16_t Word(const unsigned char* row, int x)
{
    uint16_t word;
    std::memcpy(&word, row + 2 * static_cast<ptrdiff_t>(x), sizeof word);
    return word;
}

bool Usable(const PixelScalerSide& side, int bytesPerPixel)
{
    return side.data && side.width >= 1 && side.height >= 1 &&
           side.rowBytes >= static_cast<ptrdiff_t>(side.width) * bytesPerPixel;
}

} // namespace

bool ScaleBilinear(const PixelScalerSide& destination, const PixelScalerSide& source, int bytesPerPixel)
{
    if ((bytesPerPixel != 4 && bytesPerPixel != 2) || !Usable(destination, bytesPerPixel) ||
        !Usable(source, bytesPerPixel))
        return false;
    const std::vector<Tap> xs = Taps(destination.width, source.width);
    const std::vector<Tap> ys = Taps(destination.height, source.height);
    for (int y = 0; y < destination.height; ++y) {
        const Tap& ty = ys[static_cast<size_t>(y)];
        const unsigned char* top = source.data + ty.first * source.rowBytes;
        const unsigned char* bottom = source.data + ty.second * source.rowBytes;
        unsigned char* out = destination.data + y * destination.rowBytes;
        for (int x = 0; x < destination.width; ++x) {
            const Tap& tx = xs[static_cast<size_t>(x)];
            if (bytesPerPixel == 4) {
                for (int c = 0; c < 4; ++c) {
                    const double upper = Mix(top[4 * tx.first + c], top[4 * tx.second + c], tx.weight);
                    const double lower = Mix(bottom[4 * tx.first + c], bottom[4 * tx.second + c], tx.weight);
                    out[4 * x + c] = static_cast<unsigned char>(std::lround(Mix(upper, lower, ty.weight)));
                }
            } else {
                const uint16_t a = Word(top, tx.first), b = Word(top, tx.second);
                const uint16_t c = Word(bottom, tx.first), d = Word(bottom, tx.second);
                uint16_t word = 0;
                for (int channel = 0; channel < 3; ++channel) {
                    const double upper = Mix(Channel1555(a, channel), Channel1555(b, channel), tx.weight);
                    const double lower = Mix(Channel1555(c, channel), Channel1555(d, channel), tx.weight);
                    const unsigned value = static_cast<unsigned>(std::lround(Mix(upper, lower, ty.weight)));
                    word = static_cast<uint16_t>(word | (std::min(value, 31u) << (5 * channel)));
                }
                std::memcpy(out + 2 * static_cast<ptrdiff_t>(x), &word, sizeof word);
            }
        }
    }
    return true;
}
