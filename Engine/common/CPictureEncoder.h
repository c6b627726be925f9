#pragma once
// Colour-filters and compresses the pixels of one rectangle with the
// compressor of its encode type and carves the encoded bytes from the
// condition's encode memory, so encoding a frame allocates nothing itself.
//
// Buffer contract: the caller's pixel buffer, the translation memory and
// every per-task translation buffer hold at least kBufferBytesPerPixel bytes
// per pixel of the rectangle (the picture data sizes them so); the encoded
// bytes are written back into the pixel buffer within that room.
#include <list>

#include "Base/LumoraExport.h"
#include "Engine/common/RectTypes.h"

class CExternalProcess;
class CMemList;
class CPictureCompressor;
class CPictureCompressorJPEGMac;

class LUMORA_EXPORT CPictureEncoder {
public:
    static constexpr int ERROR_SUCCESS_ = 0;
    static constexpr int ERROR_FAILED_ANYWAY = -1;
    static constexpr int ERROR_FAILED_TO_SELECT_COMPRESSOR = -2;
    static constexpr int ERROR_FAILED_TO_COMPRESS = -3;

    static constexpr int kBufferBytesPerPixel = 16;

    // Compressor slots, in the encoder's order.
    enum Slot { kSlotJPEG, kSlotLZO, kSlotZVQ, kSlotType4, kSlotRAW32, kSlotRAW16, kSlotRAWEX, kSlotRAWEX16, kSlots };

    CPictureEncoder();
    virtual ~CPictureEncoder();
    CPictureEncoder(const CPictureEncoder&) = delete;
    CPictureEncoder& operator=(const CPictureEncoder&) = delete;

    virtual void SetTranslationMemory(unsigned char* memory);
    virtual void SetEncodeMemory(CMemList* memory);
    virtual unsigned char* GetTransrationBuffer();
    // With index -1: a chunk of size + padding carved from the encode
    // memory (null when it has no room); any other index registers the size
    // for that index and gives null.
    virtual unsigned char* GetEncodeBuffer(int size, int index);

    // Makes and initialises the compressors; 0, or -1 … -8 (no -4) for the
    // first that cannot be made or initialised.
    int Initialize(bool synchronous);
    void Release();

    CPictureCompressor* selectCompressor(int type);
    void SetAllocPaddingSize(int head, int tail);
    int GetHeadPaddingSize() const { return m_nHeadPadding; }
    int GetTailPaddingSize() const { return m_nTailPadding; }
    void setBigEndianColor(bool bigEndian) { m_bBigEndianColor = bigEndian; }
    bool isColorBigEndian() const { return m_bBigEndianColor; }
    void setRequiredRawEx16bitColor(bool required) { m_bRawEx16bitColor = required; }
    bool isRequiredRawEx16bitColor() const { return m_bRawEx16bitColor; }
    // Passed to the LZO compressor, when there is one.
    void RequireLowerBpp(bool lower);
    // Reads each stage's type; nothing else. 0.
    int SetExternalProecess(std::list<CExternalProcess*>* processes);
    CPictureCompressorJPEGMac* GetCPictureCompressorJPEGT();

    // 0 with the chunk in *block; -1 (no memory, or the encode memory is
    // full: no chunk), -2 (no compressor) or -3 (compression failed).
    int Encode(int type, void* pixels, tagRECT* rect, int bpp, void** block, int* blockSize, int* encodedSize);
    // Encode on a parallel task with its own translation buffer: registers
    // the size for the index and leaves *block null.
    int EncodeMulti(int type, void* pixels, tagRECT* rect, int bpp, void** block, int* blockSize, int* encodedSize,
                    void* work, int index);
    // On one thread after the tasks: carves the index's chunk and copies its
    // encoded bytes behind the head padding; null without memory or room.
    unsigned char* CopyEncodeBufferMulti(int index, unsigned char* bytes);

    // Test seam: makes the compressor of a slot (null: cannot be made).
    // Null restores the real compressors; returns the previous factory.
    using CompressorFactory = CPictureCompressor* (*)(int slot);
    static CompressorFactory InstallCompressorFactoryForTesting(CompressorFactory factory);

private:
    // Steps shared by Encode and EncodeMulti: filter into `translation`,
    // compress back into the pixels; the count or a negative result.
    int Compress(int type, void* pixels, const tagRECT* rect, int bpp, unsigned char* translation);

    unsigned char* m_pTranslationMemory = nullptr;
    CMemList* m_pEncodeMemory = nullptr;
    bool m_bBigEndianColor = false;
    int m_nHeadPadding = 0;
    int m_nTailPadding = 0;
    bool m_bRawEx16bitColor = false;
    CPictureCompressor* m_pCompressors[kSlots] = {};
};
