#pragma once
// Base of the picture compressors: each turns the pixels of one rectangle
// into the bytes of one chunk. A depth is in bits per pixel; a negative depth
// means big-endian colour order; 565 asks the colour filter for R5-G6-B5.
#include <cstddef>

#include "Base/LumoraExport.h"

class LUMORA_EXPORT CPictureCompressor {
public:
    virtual ~CPictureCompressor();
    virtual int initialize() { return 0; }
    // Bytes written to out, or a negative error.
    virtual int compress(unsigned char* out, unsigned char* in, int width, int height, int bpp) = 0;
    // The same with the real room of `out` given per call, so parallel tasks
    // sharing one compressor write no field. Compressors whose output never
    // exceeds width × height × 4 bytes (raw, empty) keep this forwarding form.
    virtual int compress(unsigned char* out, size_t capacity, unsigned char* in, int width, int height, int bpp)
    {
        (void)capacity;
        return compress(out, in, width, height, bpp);
    }
    // The depth the compressor wants its input in; 0 when it cannot take bpp.
    virtual int getRequiredBpp(int bpp) = 0;

    void NeedSyncroPorcess(bool need) { m_bNeedSyncroProcess = need; }
    void RequireLowerBpp(bool lower) { m_bRequireLowerBpp = lower; }

protected:
    bool m_bNeedSyncroProcess = false;
    bool m_bRequireLowerBpp = false;
};
