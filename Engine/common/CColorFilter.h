#pragma once
// Converts a run of packed pixels between the capture formats. Format codes
// are bits per pixel: 32 (B, G, R, x), 24 (B, G, R), 16 (a low-byte-first
// word: x-R5-G5-B5 as a source, R5-G6-B5 as the target of 32/24-bit
// sources), 565 (R5-G6-B5) and -32, -24, -16 for big-endian sources.
// Unsupported pairs convert nothing; the caller sizes the destination.
#include <cstdint>

#include "Base/LumoraExport.h"

class LUMORA_EXPORT CColorFilter {
public:
    CColorFilter() = default;
    CColorFilter(int targetFormat, int sourceFormat) : targetFormat(targetFormat), sourceFormat(sourceFormat) {}

    // -1 when a buffer is null, else 0.
    int DoFilter(void* dest, void* src, unsigned long srcBytes) const;
    static int DoFilter(void* dest, void* src, unsigned long srcBytes, int targetFormat, int sourceFormat);

    static int DoFilterLE32toLE32(void* dest, void* src, unsigned long srcBytes);
    static int DoFilterLE24toLE24(void* dest, void* src, unsigned long srcBytes);
    static int DoFilterLE16toLE16(void* dest, void* src, unsigned long srcBytes);
    static int DoFilterBE32toBE32(void* dest, void* src, unsigned long srcBytes);
    static int DoFilterBE16toBE16(void* dest, void* src, unsigned long srcBytes);
    static int DoFilterLE32toLE24(void* dest, void* src, unsigned long srcBytes);
    static int DoFilterLE32toLE16(void* dest, void* src, unsigned long srcBytes);
    static int DoFilterLE24toLE16(void* dest, void* src, unsigned long srcBytes);
    static int DoFilterLE24toLE32(void* dest, void* src, unsigned long srcBytes);
    static int DoFilterLE16toLE32(void* dest, void* src, unsigned long srcBytes);
    static int DoFilterLE16toLE24(void* dest, void* src, unsigned long srcBytes);
    static int DoFilterLE1555toLE565(void* dest, void* src, unsigned long srcBytes);
    static int DoFilterBE32toLE32(void* dest, void* src, unsigned long srcBytes);
    static int DoFilterBE32toLE24(void* dest, void* src, unsigned long srcBytes);
    static int DoFilterBE32toLE16(void* dest, void* src, unsigned long srcBytes);
    static int DoFilterBE16toLE24(void* dest, void* src, unsigned long srcBytes);
    static int DoFilterBE16toLE16(void* dest, void* src, unsigned long srcBytes);
    static int DoFilterBE16toBE32(void* dest, void* src, unsigned long srcBytes);
    static int DoFilterBE16toBE24(void* dest, void* src, unsigned long srcBytes);

    static uint16_t ARGB1555ToRGB565(uint16_t word);
    static uint16_t ARGB8888_RGB565(uint32_t word);
    static void ARGB8888_BGR888(uint32_t word, uint8_t* out);
    static void ARGB1555ToBGR888(uint16_t word, uint8_t* out);
    static void ARGB1555ToRGB888(uint16_t word, uint8_t* out);
    static void ARGB1555ToARGB8888(uint16_t word, uint8_t* out);

    // Widens a 5-bit channel to 8 bits: LUT[i] = i * 255 / 31.
    static const uint8_t LUT[32];

    static constexpr int kFormatRGB565 = 565;

    int targetFormat = 24;
    int sourceFormat = 32;
};
