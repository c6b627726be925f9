/*
 * Wraps the FC5 row codec. Before encoding, compress checks the depth, the size, and that the
 * codec's largest possible stream for this size fits the output room, so the codec is never given
 * less room than it may use. Codec calls are serialised by a process-wide mutex when
 * m_bNeedSyncroProcess is set.
 */
#include "Engine/Mac/CommonMac/CPictureCompressorZVQMac.h"

#include "Engine/common/CStLock.h"
#include "codec/Zvq.h"

namespace {
// Serialises codec calls process-wide when the encoder asks for it.
LUMORA_SYNCRO_MUTEX(sSYNCRO_NAME_COMPRESS_ZVQ);
} // namespace

int CPictureCompressorZVQMac::getRequiredBpp(int bpp)
{
    // 16-bit input is asked for as 24-bit, since compress takes only ±24 and ±32.
    switch (bpp) {
    case 32:
    case -32:
        return 32;
    case 24:
    case -24:
    case 16:
    case -16:
        return 24;
    default:
        return 0;
    }
}

size_t CPictureCompressorZVQMac::MaxStreamBytes(int width, int height) { return ZvqvEncMaxBytes(width, height); }

int CPictureCompressorZVQMac::compress(unsigned char* out, unsigned char* in, int width, int height, int bpp)
{
    return compress(out, m_outputCapacity, in, width, height, bpp);
}

int CPictureCompressorZVQMac::compress(unsigned char* out, size_t capacity, unsigned char* in, int width, int height,
                                       int bpp)
{
    if (bpp != 32 && bpp != 24 && bpp != -32 && bpp != -24)
        return -1;
    // The codec receives only the magnitude of the depth.
    const int depth = bpp < 0 ? -bpp : bpp;
    if (width < 1 || height < 1)
        return -3;
    if (capacity == 0)
        capacity = kOutputBytesPerPixel * static_cast<size_t>(width) * static_cast<size_t>(height);
    // For example, 100 × 10 with no stated capacity gets 16 × 1000 = 16000 bytes of room, and the
    // call is refused if the codec's bound for that size is larger.
    if (MaxStreamBytes(width, height) > capacity)
        return -3;
    // The lock covers only the encode; the checks above need none.
    CStLock lock(&sSYNCRO_NAME_COMPRESS_ZVQ, m_bNeedSyncroProcess);
    const int written = ZvqvEnc(width, height, in, out, m_nMode, depth);
    // A codec result below 1 is reported as -3.
    return written < 1 ? -3 : written;
}
