#pragma once
// Raw picture compressors: the colour filter's output as it stands, rows of
// width pixels packed, top row first. Each takes only its own depth (-1
// otherwise): RAW32 32 bits, RAWEX 24, RAWEX16 16, and RAW16 16-bit x1-5-5-5
// pixels turned into R5-G6-B5. The output needs width × height × depth / 8 bytes.
#include "Engine/common/CPictureCompressor.h"

class LUMORA_EXPORT CPictureCompressorRAW32Mac : public CPictureCompressor {
public:
    int compress(unsigned char* out, unsigned char* in, int width, int height, int bpp) override;
    int getRequiredBpp(int bpp) override;
};

class LUMORA_EXPORT CPictureCompressorRAW16Mac : public CPictureCompressor {
public:
    int compress(unsigned char* out, unsigned char* in, int width, int height, int bpp) override;
    int getRequiredBpp(int bpp) override;
};

class LUMORA_EXPORT CPictureCompressorRAWEXMac : public CPictureCompressor {
public:
    int compress(unsigned char* out, unsigned char* in, int width, int height, int bpp) override;
    int getRequiredBpp(int bpp) override;
};

// RAWEX for 16-bit colour of the older projector families.
class LUMORA_EXPORT CPictureCompressorRAWEX16Mac : public CPictureCompressor {
public:
    int compress(unsigned char* out, unsigned char* in, int width, int height, int bpp) override;
    int getRequiredBpp(int bpp) override;
};
