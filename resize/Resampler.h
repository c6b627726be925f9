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

// Columns [left, right) and rows [top, bottom) of a picture.
struct Window {
    int left;
    int top;
    int right;
    int bottom;
};

// Resizes the whole source into the whole target. Throws std::bad_alloc
// before anything is written when working memory runs out.
void Resample(Method method, const Picture& source, const TargetPicture& target);

// The same mapping, but only the target pixels whose filter taps read a
// source pixel inside `changed` are written, each with the value Resample
// gives it; the rest of the target is left as it is. `changed` is clipped to
// the source; nothing is written when that leaves it empty.
void ResampleChanged(Method method, const Picture& source, const TargetPicture& target, const Window& changed);

} // namespace ipp80
