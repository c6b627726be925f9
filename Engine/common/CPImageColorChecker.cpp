#include "Engine/common/CPImageColorChecker.h"

#include <cstddef>
#include <cstdint>
#include <unordered_set>

CPImageColorChecker::CPImageColorChecker() { initialize(); }

CPImageColorChecker::CPImageColorChecker(unsigned char* pixels, int width, int height, int bytesPerPixel, int skip,
                                         int threshold)
{
    initialize(pixels, width, height, bytesPerPixel, skip, threshold);
}

void CPImageColorChecker::initialize() { initialize(nullptr, 0, 0, 0, 0, 0); }

void CPImageColorChecker::initialize(unsigned char* pixels, int width, int height, int bytesPerPixel, int skip,
                                     int threshold)
{
    setPixels(pixels);
    setWidth(width);
    setHeight(height);
    setBpp(bytesPerPixel);
    setSkip(skip);
    setPercentageThreshold(threshold);
}

bool CPImageColorChecker::isNaturalImage(int threshold, unsigned char* pixels, int bytesPerPixel, int rowBytes,
                                         int left, int top, int right, int bottom, int skip) const
{
    return threshold < percentageOfColorVariation(pixels, bytesPerPixel, rowBytes, left, top, right, bottom, skip);
}

int CPImageColorChecker::percentageOfColorVariation(unsigned char* pixels, int bytesPerPixel, int rowBytes, int left,
                                                    int top, int right, int bottom, int skip) const
{
    if (!pixels)
        return 0;
    const int64_t step = skip < 1 ? 1 : skip;
    std::unordered_set<uint64_t> distinct;
    int64_t samples = 0;
    for (int64_t y = top; y < bottom; y += step) {
        const unsigned char* row = pixels + static_cast<ptrdiff_t>(y) * rowBytes;
        for (int64_t x = left; x < right; x += step) {
            const unsigned char* pixel = row + static_cast<ptrdiff_t>(x) * bytesPerPixel;
            uint64_t colour = 0;
            for (int i = 0; i < bytesPerPixel; ++i)
                colour += static_cast<uint64_t>(pixel[i]) << (8 * (i % 4));
            distinct.insert(colour & 0xFFFFFFFFu);
            ++samples;
        }
    }
    if (samples == 0)
        return 0;
    return static_cast<int>(static_cast<int64_t>(distinct.size()) * 100 / samples);
}
