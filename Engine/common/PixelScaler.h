#pragma once
// Portable bilinear scaler of one pixel rectangle into another: pixel
// centres line up, taps beyond the edge repeat the edge pixel, results are
// rounded to nearest. 4-byte pixels are scaled byte by byte; 2-byte pixels
// are x1-5-5-5 words (low byte first) scaled per 5-bit channel, bit 15 left 0.
#include <cstddef>

#include "Base/LumoraExport.h"

struct LUMORA_EXPORT PixelScalerSide {
    unsigned char* data; // the rectangle's first pixel
    int width;
    int height;
    ptrdiff_t rowBytes; // of the whole buffer
};

// false (nothing written) for a depth other than 2 or 4 bytes, a null
// buffer, a size below 1 or rows shorter than width × depth.
LUMORA_EXPORT bool ScaleBilinear(const PixelScalerSide& destination, const PixelScalerSide& source,
                                 int bytesPerPixel);

// Source columns [left, right) and rows [top, bottom) that changed.
struct LUMORA_EXPORT PixelScalerChange {
    int left;
    int top;
    int right;
    int bottom;
};

// The same scaling, written only where it can differ from an earlier one of
// the same source after the source changed inside `changed` (clipped to the
// source): those destination pixels get the values ScaleBilinear gives them,
// the others are left as they are. false (nothing written) as ScaleBilinear;
// true with nothing written when the clipped change is empty.
LUMORA_EXPORT bool ScaleBilinearChanged(const PixelScalerSide& destination, const PixelScalerSide& source,
                                        int bytesPerPixel, const PixelScalerChange& changed);
