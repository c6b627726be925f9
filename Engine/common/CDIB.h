#pragma once
// The pipeline's bitmap: width, height, depth, rows padded to a multiple of
// 64 bytes and one pixel buffer that it may or may not own. An owned buffer
// is released with std::free, so buffers handed over with SetBuffer(owned)
// come from std::malloc or std::calloc.
#include "Base/LumoraExport.h"
#include "Engine/common/RectTypes.h"

class LUMORA_EXPORT CDIB {
public:
    static constexpr int kRowAlignment = 64;

    CDIB() = default;
    virtual ~CDIB() { CDIB::Release(); }
    CDIB(const CDIB&) = delete;
    CDIB& operator=(const CDIB&) = delete;

    // Releases the old buffer, then allocates a zero-filled height × row
    // bytes buffer, copying that many bytes from source when given. -1 when
    // it cannot be allocated (or the geometry is negative or too large).
    virtual int CreateBuffer(int width, int height, int bitsPerPixel, void* source);
    // Releases the old buffer and adopts the caller's with its size and ownership.
    virtual int SetBuffer(int width, int height, int bitsPerPixel, void* pixels, int size, bool owned);
    // Frees an owned buffer and clears the geometry; the ownership flag stays.
    virtual void Release();

    // Sets every byte of the buffer.
    void FillBuffer(unsigned char value);

    // Copies the smaller of the two sizes; -1 when a bitmap is null.
    static int CopyBuffer(CDIB* destination, CDIB* source);
    // Copies the smaller of the two rectangles' widths and heights row by row
    // (source depth, no conversion); answers the bytes copied, -1 for a null
    // argument or a rectangle starting outside its bitmap, -2 for a bitmap
    // without buffer. Parts reaching past a bitmap's right or bottom edge, or
    // past a buffer's size, are not copied.
    static int CopyBuffer(CDIB* destination, CDIB* source, const tagRECT* destinationRect, const tagRECT* sourceRect);

    // width × bytes per pixel rounded up to a multiple of 64.
    static int RowBytesFor(int width, int bitsPerPixel);

    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    int GetBpp() const { return m_nBpp; }
    int GetRowBytes() const { return m_nRowBytes; }
    int GetSize() const { return m_nSize; }
    unsigned char* GetPtr() const { return m_pPixels; }
    bool IsOwner() const { return m_bOwnPixels; }

private:
    void StoreGeometry(int width, int height, int bitsPerPixel);

    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nBpp = 0;
    int m_nRowBytes = 0;
    int m_nSize = 0;
    unsigned char* m_pPixels = nullptr;
    bool m_bOwnPixels = true;
};
