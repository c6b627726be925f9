#pragma once
// Compressors kept for encodings this system does not produce: each writes
// nothing and answers 0 bytes. CCompressProcessLZO is the matching empty
// external LZO stage (process type 1); nothing creates one.
#include "Engine/common/CExternalProcess.h"
#include "Engine/common/CPictureCompressor.h"

class LUMORA_EXPORT CPictureCompressorLZOMac : public CPictureCompressor {
public:
    int compress(unsigned char* out, unsigned char* in, int width, int height, int bpp) override;
    // 16 → 565, -16 → 16, ±24 and ±32 → 16 with the lower-depth flag, else 32.
    int getRequiredBpp(int bpp) override;
};

class LUMORA_EXPORT CPictureCompressorZLIBMac : public CPictureCompressor {
public:
    int compress(unsigned char* out, unsigned char* in, int width, int height, int bpp) override;
    int getRequiredBpp(int bpp) override { return bpp; }
};

class LUMORA_EXPORT CPictureCompressorNop : public CPictureCompressor {
public:
    int compress(unsigned char* out, unsigned char* in, int width, int height, int bpp) override;
    int getRequiredBpp(int) override { return 0; }
};

class LUMORA_EXPORT CCompressProcessLZO : public CExternalProcess {
public:
    static constexpr int kProcessType = 1;

    CCompressProcessLZO() { m_nProcessType = kProcessType; }
    ~CCompressProcessLZO() override { CCompressProcessLZO::Release(); }

    int Initialize() override { return 0; }
    void Release() override {}
    int Compress(unsigned char* out, unsigned char* in, unsigned int size);
};
