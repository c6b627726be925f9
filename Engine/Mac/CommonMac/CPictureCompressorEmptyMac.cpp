/*
 * Compressors with no output: each compress returns 0 without writing, and only the LZO depth
 * choice holds logic.
 */
#include "Engine/Mac/CommonMac/CPictureCompressorEmptyMac.h"

#include "Engine/common/CColorFilter.h"

int CPictureCompressorLZOMac::getRequiredBpp(int bpp)
{
    // For example, 24 gives 16 while m_bRequireLowerBpp is set and 32 otherwise; 16 gives the
    // colour filter's 565 format value, and any unlisted depth gives 0.
    switch (bpp) {
    case 16:
        return CColorFilter::kFormatRGB565;
    case -16:
        return 16;
    case 24:
    case -24:
    case 32:
    case -32:
        return m_bRequireLowerBpp ? 16 : 32;
    default:
        return 0;
    }
}

int CPictureCompressorLZOMac::compress(unsigned char*, unsigned char*, int, int, int) { return 0; }

int CPictureCompressorZLIBMac::compress(unsigned char*, unsigned char*, int, int, int) { return 0; }

int CPictureCompressorNop::compress(unsigned char*, unsigned char*, int, int, int) { return 0; }

int CCompressProcessLZO::Compress(unsigned char*, unsigned char*, unsigned int) { return 0; }
