/*
 * Raw compressors copy or convert pixels without compressing them. RawByteCount checks that the
 * caller's depth is the compressor's own and computes the byte count; CopyRaw then moves those
 * bytes, and RAW16 converts them word by word. A refused call gives -1.
 */
#include "Engine/Mac/CommonMac/CPictureCompressorRawMac.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "Engine/common/CColorFilter.h"

namespace {

// Capture depths every raw form accepts, in either colour order.
bool IsCaptureDepth(int bpp)
{
    switch (bpp) {
    case 16:
    case 24:
    case 32:
    case -16:
    case -24:
    case -32:
        return true;
    default:
        return false;
    }
}

// width × height × depth / 8, or -1 for a refused call.
int64_t RawByteCount(const unsigned char* out, const unsigned char* in, int width, int height, int bpp, int own)
{
    // A negative depth never matches, because each compressor's own depth is positive.
    if (bpp != own || !out || !in || width < 0 || height < 0)
        return -1;
    // For example, 100 × 50 at 24 bits gives 100 × 50 × 3 = 15000 bytes; a count above the int
    // range is refused.
    const int64_t bytes = static_cast<int64_t>(width) * height * (own / 8);
    return bytes > std::numeric_limits<int>::max() ? -1 : bytes;
}

int CopyRaw(unsigned char* out, const unsigned char* in, int width, int height, int bpp, int own)
{
    const int64_t bytes = RawByteCount(out, in, width, height, bpp, own);
    // memmove allows out and in to overlap; a zero-sized picture copies nothing and gives 0.
    if (bytes > 0)
        std::memmove(out, in, static_cast<size_t>(bytes));
    return static_cast<int>(bytes);
}

} // namespace

// getRequiredBpp asks for 32-bit pixels for any capture depth; compress accepts only 32.
int CPictureCompressorRAW32Mac::getRequiredBpp(int bpp) { return IsCaptureDepth(bpp) ? 32 : 0; }

int CPictureCompressorRAW32Mac::compress(unsigned char* out, unsigned char* in, int width, int height, int bpp)
{
    return CopyRaw(out, in, width, height, bpp, 32);
}

int CPictureCompressorRAW16Mac::getRequiredBpp(int bpp) { return IsCaptureDepth(bpp) ? 16 : 0; }

int CPictureCompressorRAW16Mac::compress(unsigned char* out, unsigned char* in, int width, int height, int bpp)
{
    const int64_t bytes = RawByteCount(out, in, width, height, bpp, 16);
    // Steps through whole 16-bit words; when the call is refused, bytes is -1, the loop does not
    // run, and -1 is returned.
    for (int64_t i = 0; i + 1 < bytes; i += 2) {
        uint16_t word;
        // memcpy reads and writes each word without needing it aligned.
        std::memcpy(&word, in + i, sizeof word);
        word = CColorFilter::ARGB1555ToRGB565(word);
        std::memcpy(out + i, &word, sizeof word);
    }
    return static_cast<int>(bytes);
}

int CPictureCompressorRAWEXMac::getRequiredBpp(int bpp) { return IsCaptureDepth(bpp) ? 24 : 0; }

int CPictureCompressorRAWEXMac::compress(unsigned char* out, unsigned char* in, int width, int height, int bpp)
{
    return CopyRaw(out, in, width, height, bpp, 24);
}

int CPictureCompressorRAWEX16Mac::getRequiredBpp(int bpp) { return IsCaptureDepth(bpp) ? 16 : 0; }

int CPictureCompressorRAWEX16Mac::compress(unsigned char* out, unsigned char* in, int width, int height, int bpp)
{
    return CopyRaw(out, in, width, height, bpp, 16);
}
