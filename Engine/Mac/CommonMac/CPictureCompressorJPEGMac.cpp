/*
 * Encodes packed 32-bit B, G, R, x or 16-bit x1-5-5-5 pixels into a JPEG file with TurboJPEG at
 * 4:2:0 subsampling. compress picks the output room (the stated capacity, else 16 bytes per pixel)
 * and the required depth. Engine64bitCompress widens 16-bit pixels into a temporary 32-bit buffer
 * and clamps the quality to 1–100. CompressBgrx makes one encoder call, and the file's size is
 * returned only when the whole file fits the room; otherwise the result is 0.
 */
#include "Engine/Mac/CommonMac/CPictureCompressorJPEGMac.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <turbojpeg.h>
#include <vector>

#include "Engine/common/CColorFilter.h"

namespace {

constexpr int kMinQuality = 1;
constexpr int kMaxQuality = 100;
constexpr int kSubsampling = TJSAMP_420;

// x1-5-5-5 words (low byte first) to B, G, R, x with full-range channels.
void Widen1555(const unsigned char* in, unsigned char* out, size_t pixels)
{
    for (size_t i = 0; i < pixels; ++i) {
        // Each word is read low byte first, so the result does not depend on host byte order; each
        // 5-bit field indexes CColorFilter::LUT to get an 8-bit channel.
        const uint16_t w = static_cast<uint16_t>(in[2 * i] | in[2 * i + 1] << 8);
        out[4 * i + 0] = CColorFilter::LUT[w & 0x1F];
        out[4 * i + 1] = CColorFilter::LUT[(w >> 5) & 0x1F];
        out[4 * i + 2] = CColorFilter::LUT[(w >> 10) & 0x1F];
        // The fourth byte is padding, which TJPF_BGRX ignores.
        out[4 * i + 3] = 0;
    }
}

// One TurboJPEG compression of packed B, G, R, x rows. When the output room
// holds the largest file the picture can give, the encoder writes straight
// into it; otherwise into its own buffer, copied only when it fits.
int CompressBgrx(unsigned char* out, size_t capacity, const unsigned char* bgrx, int width, int height, int quality)
{
    tjhandle handle = tjInitCompress();
    if (!handle)
        return 0;
    // tjBufSize gives the largest file possible for this size and subsampling, or -1 on error.
    const unsigned long worstCase = tjBufSize(width, height, kSubsampling);
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    int flags = 0;
    // With room for the worst case, the encoder writes into out directly, and TJFLAG_NOREALLOC
    // stops it from growing that buffer. Otherwise jpeg stays null and the encoder allocates its
    // own buffer.
    if (worstCase != static_cast<unsigned long>(-1) && capacity >= worstCase) {
        jpeg = out;
        size = worstCase;
        flags = TJFLAG_NOREALLOC;
    }
    int result = 0;
    // The file is kept only if it fits both the capacity and an int; a file in an
    // encoder-allocated buffer is copied out and then freed below.
    if (tjCompress2(handle, bgrx, width, width * 4, height, TJPF_BGRX, &jpeg, &size, kSubsampling, quality, flags) ==
            0 &&
        jpeg && size > 0 && size <= capacity && size <= static_cast<unsigned long>(INT32_MAX)) {
        if (jpeg != out)
            std::memcpy(out, jpeg, size);
        result = static_cast<int>(size);
    }
    // Only an encoder-allocated buffer is freed; out belongs to the caller.
    if (jpeg && jpeg != out)
        tjFree(jpeg);
    tjDestroy(handle);
    return result;
}

} // namespace

CPictureCompressorJPEGMac::~CPictureCompressorJPEGMac() = default;

int CPictureCompressorJPEGMac::getRequiredBpp(int bpp)
{
    // The sign of the colour order is kept: 24 and 32 give 32, while -24 and -32 give -32, which
    // Engine64bitCompress then answers with 0.
    switch (bpp) {
    case 16:
        return 16;
    case 24:
    case 32:
        return 32;
    case -24:
    case -32:
        return -32;
    case -16:
        return -16;
    default:
        return 0;
    }
}

int CPictureCompressorJPEGMac::compress(unsigned char* out, unsigned char* in, int width, int height, int bpp)
{
    return compress(out, m_outputCapacity, in, width, height, bpp);
}

int CPictureCompressorJPEGMac::compress(unsigned char* out, size_t capacity, unsigned char* in, int width, int height,
                                        int bpp)
{
    if (width <= 0 || height <= 0)
        return 0;
    // For example, 640 × 480 with no stated capacity gets 16 × 307200 = 4915200 bytes of room.
    if (capacity == 0)
        capacity = kOutputBytesPerPixel * static_cast<size_t>(width) * static_cast<size_t>(height);
    return Engine64bitCompress(out, capacity, in, width, height, getRequiredBpp(bpp), m_nQuality);
}

int CPictureCompressorJPEGMac::Engine64bitCompress(unsigned char* out, size_t capacity, unsigned char const* in,
                                                   int width, int height, int bits, int quality)
{
    // Only little-endian 16- and 32-bit pixels make an image; other depths
    // give no data, as the encoder expects.
    if (!out || !in || width <= 0 || height <= 0 || (bits != 16 && bits != 32))
        return 0;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Keeps pixels × 4, which is the widened buffer and the 32-bit row stride, within the int
    // range.
    if (pixels > static_cast<size_t>(INT32_MAX) / 4)
        return 0;
    std::vector<unsigned char> widened;
    const unsigned char* bgrx = in;
    if (bits == 16) {
        // An allocation failure gives 0 instead of an exception.
        try {
            widened.resize(pixels * 4);
        } catch (const std::bad_alloc&) {
            return 0;
        }
        Widen1555(in, widened.data(), pixels);
        bgrx = widened.data();
    }
    return CompressBgrx(out, capacity, bgrx, width, height, std::clamp(quality, kMinQuality, kMaxQuality));
}
