#pragma once
// Separable resize of 4-channel 8-bit pictures, rows in parallel.
#include "AxisFilter.h"

#include <cstdint>

namespace ipp80 {

struct Picture {
    const uint8_t* pixels;
    int width;
    int height;
    int step;
};

struct TargetPicture {
    uint8_t* pixels;
    int width;
    int height;
    int step;
};

// Resizes the whole source into the whole target. Throws std::bad_alloc
// before anything is written when working memory runs out.
void Resample(Method method, const Picture& source, const TargetPicture& target);

} // namespace ipp80
