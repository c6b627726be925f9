#pragma once
// Compressor over the FC5 row codec: 24- or 32-bit pixels to one codec
// stream (a 16-byte header, then one record per row). Lossless while
// m_nMode is 0, which it stays: nothing in the system changes it.
#include <cstddef>

#include "Engine/common/CPictureCompressor.h"

class LUMORA_EXPORT CPictureCompressorZVQMac : public CPictureCompressor {
public:
    // Room callers of compress give per pixel of the rectangle, when they
    // do not state their output's capacity.
    static constexpr size_t kOutputBytesPerPixel = 16;

    // The stream's size; -1 for a depth other than ±24 or ±32; -3 when the
    // codec produced nothing or its largest stream for this size could
    // exceed the output capacity (nothing is written then).
    int compress(unsigned char* out, unsigned char* in, int width, int height, int bpp) override;
    // The bounded form: capacity 0 means 16 bytes per pixel.
    int compress(unsigned char* out, size_t capacity, unsigned char* in, int width, int height, int bpp) override;
    int getRequiredBpp(int bpp) override;

    int getMode() const { return m_nMode; }
    // The real size of the output buffers the caller passes to the unbounded
    // compress (0: unknown).
    void setOutputCapacity(size_t capacity) { m_outputCapacity = capacity; }

    // Largest stream of the codec for this size: 16 + height × (2 × width + 5).
    static size_t MaxStreamBytes(int width, int height);

protected:
    int m_nMode = 0;
    size_t m_outputCapacity = 0;
};
