/*
 * Converts runs of packed pixels between the capture formats. DoFilter looks up the source and
 * target format pair in a fixed table and calls the matching static converter. Pairs of equal
 * formats copy the bytes with memmove. The other pairs go through ForEachPixel, which hands each
 * whole source pixel to a small per-pixel function. ReadWord16 and ReadWord32 assemble words low
 * byte first, and LUT widens 5-bit channels to the full 0 to 255 range.
 */
#include "Engine/common/CColorFilter.h"

#include <cstring>

#include "Base/ByteWriter.h"

namespace {

// Both readers take the lowest byte first, whatever the machine's byte order is.
uint16_t ReadWord16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t ReadWord32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Runs `convert(out, in)` over every whole source pixel.
template <size_t InBytes, size_t OutBytes, class Convert>
int ForEachPixel(void* dest, void* src, unsigned long srcBytes, Convert convert)
{
    if (!dest || !src)
        return -1;
    auto* out = static_cast<uint8_t*>(dest);
    auto* in = static_cast<const uint8_t*>(src);
    // A trailing partial pixel is dropped: 10 bytes of 4-byte pixels give 2 pixels, and the last 2
    // bytes are not read.
    const unsigned long pixels = srcBytes / InBytes;
    for (unsigned long i = 0; i < pixels; ++i)
        convert(out + i * OutBytes, in + i * InBytes);
    return 0;
}

int CopyBytes(void* dest, void* src, unsigned long srcBytes)
{
    if (!dest || !src)
        return -1;
    // memmove allows dest and src to overlap, and the whole byte count is copied, including any
    // partial pixel.
    std::memmove(dest, src, srcBytes);
    return 0;
}

void BgrToRgb565(uint8_t* out, const uint8_t* in)
{
    const uint8_t b = in[0], g = in[1], r = in[2];
    // Builds a low-byte-first R5-G6-B5 word from B, G, R bytes. The low byte gets green bits 4 to
    // 2 above blue's top 5 bits, and the high byte gets red's top 5 bits above green's top 3.
    // White gives 0xFFFF, and G 0x80 alone gives the word 0x0400.
    out[0] = static_cast<uint8_t>(((g * 8) & 0xE0) | (b >> 3));
    out[1] = static_cast<uint8_t>((r & 0xF8) | (g >> 5));
}

void X1555ToBgr(uint8_t* out, const uint8_t* in)
{
    // Shifts each 5-bit channel of an x-R5-G5-B5 word to the top of its byte and leaves the low 3
    // bits zero. A full channel of 31 therefore gives 248, where LUT would give 255. The top bit
    // of the word is ignored.
    const uint16_t w = ReadWord16(in);
    out[0] = static_cast<uint8_t>((w & 0x1F) << 3);
    out[1] = static_cast<uint8_t>((w & 0x3E0) >> 2);
    out[2] = static_cast<uint8_t>((w & 0x7C00) >> 7);
}

} // namespace

const uint8_t CColorFilter::LUT[32] = {0,   8,   16,  24,  32,  41,  49,  57,  65,  74,  82,
                                       90,  98,  106, 115, 123, 131, 139, 148, 156, 164, 172,
                                       180, 189, 197, 205, 213, 222, 230, 238, 246, 255};

uint16_t CColorFilter::ARGB1555ToRGB565(uint16_t w)
{
    // Shifts red and green up one bit, keeps blue in place and sets the new lowest green bit.
    // Green 31 becomes 63 and green 0 becomes 1. The top bit moves out of the 16-bit result.
    return static_cast<uint16_t>((w & 0x1F) | ((w & 0xFFE0) << 1) | 0x20);
}

uint16_t CColorFilter::ARGB8888_RGB565(uint32_t w)
{
    // Takes the top 5, 6 and 5 bits of bytes 2, 1 and 0 of the word. For example, 0x00FF8000 gives
    // red 31, green 32 and blue 0, which is the word 0xFC00.
    return static_cast<uint16_t>(((w >> 8) & 0xF800) | ((w >> 5) & 0x7E0) | ((w >> 3) & 0x1F));
}

void CColorFilter::ARGB8888_BGR888(uint32_t w, uint8_t* out)
{
    out[0] = static_cast<uint8_t>(w & 0xFF);
    out[1] = static_cast<uint8_t>((w >> 8) & 0xFF);
    out[2] = static_cast<uint8_t>((w >> 16) & 0xFF);
}

void CColorFilter::ARGB1555ToBGR888(uint16_t w, uint8_t* out)
{
    // Byte 0 gets blue and byte 2 gets red; ARGB1555ToRGB888 writes the same channels in reverse
    // order.
    out[0] = LUT[w & 0x1F];
    out[1] = LUT[(w >> 5) & 0x1F];
    out[2] = LUT[(w >> 10) & 0x1F];
}

void CColorFilter::ARGB1555ToRGB888(uint16_t w, uint8_t* out)
{
    out[0] = LUT[(w >> 10) & 0x1F];
    out[1] = LUT[(w >> 5) & 0x1F];
    out[2] = LUT[w & 0x1F];
}

void CColorFilter::ARGB1555ToARGB8888(uint16_t w, uint8_t* out)
{
    // The first output byte is always 0; the source's top bit is not carried over.
    out[0] = 0;
    out[1] = LUT[(w >> 10) & 0x1F];
    out[2] = LUT[(w >> 5) & 0x1F];
    out[3] = LUT[w & 0x1F];
}

int CColorFilter::DoFilterLE32toLE32(void* d, void* s, unsigned long n) { return CopyBytes(d, s, n); }
int CColorFilter::DoFilterLE24toLE24(void* d, void* s, unsigned long n) { return CopyBytes(d, s, n); }
int CColorFilter::DoFilterLE16toLE16(void* d, void* s, unsigned long n) { return CopyBytes(d, s, n); }
int CColorFilter::DoFilterBE32toBE32(void* d, void* s, unsigned long n) { return CopyBytes(d, s, n); }
int CColorFilter::DoFilterBE16toBE16(void* d, void* s, unsigned long n) { return CopyBytes(d, s, n); }

int CColorFilter::DoFilterLE32toLE24(void* d, void* s, unsigned long n)
{
    return ForEachPixel<4, 3>(d, s, n, [](uint8_t* out, const uint8_t* in) { std::memcpy(out, in, 3); });
}

// The 32-bit and 24-bit sources share BgrToRgb565, which reads only the first three bytes of a
// pixel.
int CColorFilter::DoFilterLE32toLE16(void* d, void* s, unsigned long n) { return ForEachPixel<4, 2>(d, s, n, BgrToRgb565); }

int CColorFilter::DoFilterLE24toLE16(void* d, void* s, unsigned long n) { return ForEachPixel<3, 2>(d, s, n, BgrToRgb565); }

int CColorFilter::DoFilterLE24toLE32(void* d, void* s, unsigned long n)
{
    return ForEachPixel<3, 4>(d, s, n, [](uint8_t* out, const uint8_t* in) {
        std::memcpy(out, in, 3);
        out[3] = 0;
    });
}

int CColorFilter::DoFilterLE16toLE32(void* d, void* s, unsigned long n)
{
    return ForEachPixel<2, 4>(d, s, n, [](uint8_t* out, const uint8_t* in) {
        X1555ToBgr(out, in);
        out[3] = 0;
    });
}

int CColorFilter::DoFilterLE16toLE24(void* d, void* s, unsigned long n) { return ForEachPixel<2, 3>(d, s, n, X1555ToBgr); }

int CColorFilter::DoFilterLE1555toLE565(void* d, void* s, unsigned long n)
{
    return ForEachPixel<2, 2>(d, s, n,
                              [](uint8_t* out, const uint8_t* in) { ByteWriter(out, 2).u16le(ARGB1555ToRGB565(ReadWord16(in))); });
}

int CColorFilter::DoFilterBE32toLE32(void* d, void* s, unsigned long n)
{
    // Read as a word and written back in the same byte order.
    return ForEachPixel<4, 4>(d, s, n, [](uint8_t* out, const uint8_t* in) { std::memcpy(out, in, 4); });
}

int CColorFilter::DoFilterBE32toLE24(void* d, void* s, unsigned long n)
{
    // ReadWord32 reads low byte first, so each pixel's first three bytes are written in their own
    // order, as DoFilterLE32toLE24 does.
    return ForEachPixel<4, 3>(d, s, n, [](uint8_t* out, const uint8_t* in) { ARGB8888_BGR888(ReadWord32(in), out); });
}

int CColorFilter::DoFilterBE32toLE16(void* d, void* s, unsigned long n)
{
    return ForEachPixel<4, 2>(d, s, n,
                              [](uint8_t* out, const uint8_t* in) { ByteWriter(out, 2).u16le(ARGB8888_RGB565(ReadWord32(in))); });
}

int CColorFilter::DoFilterBE16toLE24(void* d, void* s, unsigned long n)
{
    // Widens through LUT, so a full 5-bit channel becomes 255 rather than the 248 that
    // DoFilterLE16toLE24's shifts give.
    return ForEachPixel<2, 3>(d, s, n, [](uint8_t* out, const uint8_t* in) { ARGB1555ToBGR888(ReadWord16(in), out); });
}

int CColorFilter::DoFilterBE16toLE16(void* d, void* s, unsigned long n) { return DoFilterLE1555toLE565(d, s, n); }

int CColorFilter::DoFilterBE16toBE32(void* d, void* s, unsigned long n)
{
    return ForEachPixel<2, 4>(d, s, n, [](uint8_t* out, const uint8_t* in) { ARGB1555ToARGB8888(ReadWord16(in), out); });
}

int CColorFilter::DoFilterBE16toBE24(void* d, void* s, unsigned long n)
{
    return ForEachPixel<2, 3>(d, s, n, [](uint8_t* out, const uint8_t* in) { ARGB1555ToRGB888(ReadWord16(in), out); });
}

// The first table entry matching sourceFormat and targetFormat runs; for example, source 32 with
// target 16 calls DoFilterLE32toLE16. A pair that is not in the table returns 0 and leaves dest
// untouched, so a result of 0 alone does not show that anything was written.
int CColorFilter::DoFilter(void* dest, void* src, unsigned long srcBytes) const
{
    if (!dest || !src)
        return -1;
    using Conversion = int (*)(void*, void*, unsigned long);
    struct Pair {
        int source;
        int target;
        Conversion convert;
    };
    static constexpr Pair kPairs[] = {
        {32, 32, DoFilterLE32toLE32},   {24, 24, DoFilterLE24toLE24},    {16, 16, DoFilterLE16toLE16},
        {-32, -32, DoFilterBE32toBE32}, {-16, -16, DoFilterBE16toBE16},  {32, 24, DoFilterLE32toLE24},
        {32, 16, DoFilterLE32toLE16},   {24, 16, DoFilterLE24toLE16},    {24, 32, DoFilterLE24toLE32},
        {16, 32, DoFilterLE16toLE32},   {16, 24, DoFilterLE16toLE24},    {16, kFormatRGB565, DoFilterLE1555toLE565},
        {-32, 32, DoFilterBE32toLE32},  {-32, 24, DoFilterBE32toLE24},   {-32, 16, DoFilterBE32toLE16},
        {-16, 24, DoFilterBE16toLE24},  {-16, 16, DoFilterBE16toLE16},   {-16, -32, DoFilterBE16toBE32},
        {-16, -24, DoFilterBE16toBE24},
    };
    for (const Pair& pair : kPairs) {
        if (pair.source == sourceFormat && pair.target == targetFormat)
            return pair.convert(dest, src, srcBytes);
    }
    return 0;
}

int CColorFilter::DoFilter(void* dest, void* src, unsigned long srcBytes, int targetFormat, int sourceFormat)
{
    // The arguments are passed target first, in the order the constructor takes them.
    return CColorFilter(targetFormat, sourceFormat).DoFilter(dest, src, srcBytes);
}
