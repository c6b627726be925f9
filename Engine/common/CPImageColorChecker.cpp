#include "Engine/common/CPImageColorChecker.h"

#include <cstddef>
#include <cstdint>
#include <vector>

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

namespace {

// The distinct colours seen so far, in an open-addressing table that grows
// by doubling (one allocation per growth, not one per colour).
class DistinctColours {
public:
    // Adds the colour; true when it was not there yet.
    bool insert(uint32_t colour)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        const uint64_t key = colour;
        for (size_t at = slotOf(colour);; at = (at + 1) & m_mask) {
            if (m_slots[at] == key)
                return false;
            if (m_slots[at] == kEmpty) {
                m_slots[at] = key;
                ++m_count;
                return true;
            }
        }
    }
    size_t size() const { return m_count; }

private:
    // No 32-bit colour has this value.
    static constexpr uint64_t kEmpty = ~uint64_t{0};

    size_t slotOf(uint32_t colour) const
    {
        return static_cast<size_t>((colour * 0x9E3779B97F4A7C15ULL) >> 32) & m_mask;
    }
    void grow()
    {
        std::vector<uint64_t> old(m_slots.empty() ? 64 : m_slots.size() * 2, kEmpty);
        old.swap(m_slots);
        m_mask = m_slots.size() - 1;
        for (uint64_t key : old) {
            if (key == kEmpty)
                continue;
            size_t at = slotOf(static_cast<uint32_t>(key));
            while (m_slots[at] != kEmpty)
                at = (at + 1) & m_mask;
            m_slots[at] = key;
        }
    }

    std::vector<uint64_t> m_slots;
    size_t m_mask = 0;
    size_t m_count = 0;
};

// A pixel's colour: its bytes packed little-endian, byte i added at byte
// i mod 4.
uint32_t ColourAt(const unsigned char* pixel, int bytesPerPixel)
{
    if (bytesPerPixel == 4)
        return static_cast<uint32_t>(pixel[0]) | static_cast<uint32_t>(pixel[1]) << 8 |
               static_cast<uint32_t>(pixel[2]) << 16 | static_cast<uint32_t>(pixel[3]) << 24;
    uint64_t colour = 0;
    for (int i = 0; i < bytesPerPixel; ++i)
        colour += static_cast<uint64_t>(pixel[i]) << (8 * (i % 4));
    return static_cast<uint32_t>(colour);
}

// Samples one per `step` pixels of every `step`-th row and stops as soon as
// `enough` says so; gives the distinct colours counted and the samples the
// region holds (whether or not all were read).
template <class Enough>
void CountDistinct(const unsigned char* pixels, int bytesPerPixel, int rowBytes, int left, int top, int right,
                   int bottom, int skip, Enough enough, int64_t* distinct, int64_t* samples)
{
    const int64_t step = skip < 1 ? 1 : skip;
    const int64_t columns = right > left ? (static_cast<int64_t>(right) - left + step - 1) / step : 0;
    const int64_t rows = bottom > top ? (static_cast<int64_t>(bottom) - top + step - 1) / step : 0;
    *samples = columns * rows;
    *distinct = 0;
    if (!pixels || *samples == 0)
        return;
    DistinctColours colours;
    for (int64_t y = top; y < bottom; y += step) {
        const unsigned char* row = pixels + static_cast<ptrdiff_t>(y) * rowBytes;
        for (int64_t x = left; x < right; x += step) {
            if (colours.insert(ColourAt(row + static_cast<ptrdiff_t>(x) * bytesPerPixel, bytesPerPixel)) &&
                enough(static_cast<int64_t>(colours.size()), *samples)) {
                *distinct = static_cast<int64_t>(colours.size());
                return;
            }
        }
    }
    *distinct = static_cast<int64_t>(colours.size());
}

} // namespace

bool CPImageColorChecker::isNaturalImage(int threshold, unsigned char* pixels, int bytesPerPixel, int rowBytes,
                                         int left, int top, int right, int bottom, int skip) const
{
    // The percentage lies in 0..100: past either end the answer is known.
    if (threshold < 0)
        return true;
    if (threshold >= 100)
        return false;
    // distinct × 100 / samples > threshold, truncated, holds from
    // distinct × 100 >= (threshold + 1) × samples on; the count only grows.
    const auto enough = [threshold](int64_t distinct, int64_t samples) {
        return distinct * 100 >= (static_cast<int64_t>(threshold) + 1) * samples;
    };
    int64_t distinct = 0, samples = 0;
    CountDistinct(pixels, bytesPerPixel, rowBytes, left, top, right, bottom, skip, enough, &distinct, &samples);
    return samples > 0 && enough(distinct, samples);
}

int CPImageColorChecker::percentageOfColorVariation(unsigned char* pixels, int bytesPerPixel, int rowBytes, int left,
                                                    int top, int right, int bottom, int skip) const
{
    int64_t distinct = 0, samples = 0;
    CountDistinct(pixels, bytesPerPixel, rowBytes, left, top, right, bottom, skip,
                  [](int64_t, int64_t) { return false; }, &distinct, &samples);
    if (samples == 0)
        return 0;
    return static_cast<int>(distinct * 100 / samples);
}
