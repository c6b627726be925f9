#pragma once
// JPEG compressor: packed 32-bit (B, G, R, x) or 16-bit (x1-5-5-5) pixels to
// a complete JPEG file at quality m_nQuality (default 50). It keeps no
// per-call state, so parallel encoding tasks may share one object.
#include <cstddef>

#include "Engine/common/CPictureCompressor.h"

class LUMORA_EXPORT CPictureCompressorJPEGMac : public CPictureCompressor {
public:
    static constexpr int kDefaultQuality = 50;
    // Room callers of compress give per pixel of the rectangle.
    static constexpr size_t kOutputBytesPerPixel = 16;

    CPictureCompressorJPEGMac() = default;
    ~CPictureCompressorJPEGMac() override;

    // The JPEG file's size, or 0 when it could not be made (unsupported
    // depth, width or height not positive, encoder failure, or a file larger
    // than the output room: the output capacity when set, else 16 bytes per
    // pixel). Rows are packed; 16-bit rows of an odd width are accepted.
    int compress(unsigned char* out, unsigned char* in, int width, int height, int bpp) override;
    // The bounded form: capacity 0 means 16 bytes per pixel.
    int compress(unsigned char* out, size_t capacity, unsigned char* in, int width, int height, int bpp) override;
    int getRequiredBpp(int bpp) override;

    void setQuality(int quality) { m_nQuality = quality; }
    int getQuality() const { return m_nQuality; }
    // The real size of the output buffers the caller passes to the unbounded
    // compress (0: unknown).
    void setOutputCapacity(size_t capacity) { m_outputCapacity = capacity; }

    // The bounded encoder behind compress; bits is the required depth: 32
    // (B, G, R, x) or 16 (x1-5-5-5, widened to 8-bit channels first). Other
    // depths, big-endian ones included, make no image and give 0.
    static int Engine64bitCompress(unsigned char* out, size_t capacity, unsigned char const* in, int width,
                                   int height, int bits, int quality);

protected:
    int m_nQuality = kDefaultQuality;
    size_t m_outputCapacity = 0;
};
