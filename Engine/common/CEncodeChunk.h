#pragma once
// One encoded frame: an ordered list of chunks, each one rectangle of the
// sent picture with its encode type and encoded bytes, plus an optional
// screen-format change. The picture data fills a list per frame; the send
// threads of the projectors read it while the picture thread waits.
#include <cstdint>
#include <deque>

#include "Base/LumoraExport.h"
#include "Engine/common/RectTypes.h"

class LUMORA_EXPORT CEncodeChunk {
public:
    CEncodeChunk() = default;
    ~CEncodeChunk();
    CEncodeChunk(const CEncodeChunk&) = delete;
    CEncodeChunk& operator=(const CEncodeChunk&) = delete;

    void SetEncodeType(int type) { m_nEncodeType = type; }
    int GetEncodeType() const { return m_nEncodeType; }
    void SetRect(const tagRECT& rect) { m_rect = rect; }
    tagRECT GetRect() const { return m_rect; }
    void SetBpp(int bpp) { m_nBpp = bpp; }
    int GetBpp() const { return m_nBpp; }
    void SetBuffer(unsigned char* buffer) { m_pBuffer = buffer; }
    unsigned char* GetBuffer() const { return m_pBuffer; }
    void SetBufferSize(int size) { m_nBufferSize = size; }
    int GetBufferSize() const { return m_nBufferSize; }
    void SetHeadPaddingSize(int size) { m_nHeadPaddingSize = size; }
    int GetHeadPaddingSize() const { return m_nHeadPaddingSize; }
    void SetEncodeSize(unsigned int size) { m_nEncodeSize = size; }
    unsigned int GetEncodeSize() const { return m_nEncodeSize; }
    void SetVolm2HoxeIncluding(bool including) { m_bVolm2HoxeIncluding = including; }
    bool IsVolm2HoxeIncluding() const { return m_bVolm2HoxeIncluding; }
    void SetEncodeTime(int microseconds) { m_nEncodeTime = microseconds; }
    int GetEncodeTime() const { return m_nEncodeTime; }
    // The chunk frees its buffer in the destructor only while this is set.
    void SetOwnsBuffer(bool owns) { m_bOwnsBuffer = owns; }
    bool IsOwnsBuffer() const { return m_bOwnsBuffer; }

    int64_t GetLeft() const { return m_rect.left; }
    int64_t GetTop() const { return m_rect.top; }
    int64_t GetWidth() const { return m_rect.right - m_rect.left; }
    int64_t GetHeight() const { return m_rect.bottom - m_rect.top; }

    // Copies the source; with move it takes over the source's buffer (the
    // source's buffer and size become empty), without it copies the bytes
    // into a new buffer. The ownership flag is not changed. False without a
    // source, or when the copy could not be allocated.
    bool copy(CEncodeChunk* source, bool move);

private:
    int m_nEncodeType = 0;
    tagRECT m_rect{};
    int m_nBpp = 0;
    int m_nBufferSize = 0;
    unsigned char* m_pBuffer = nullptr;
    bool m_bOwnsBuffer = false;
    int m_nHeadPaddingSize = 0;
    unsigned int m_nEncodeSize = 0;
    bool m_bVolm2HoxeIncluding = false;
    int m_nEncodeTime = 0;
};

class LUMORA_EXPORT CEncodeChunkList {
public:
    CEncodeChunkList() = default;
    ~CEncodeChunkList() { Release(); }
    CEncodeChunkList(const CEncodeChunkList&) = delete;
    CEncodeChunkList& operator=(const CEncodeChunkList&) = delete;

    // Takes ownership; a null chunk is ignored.
    void AddChunk(CEncodeChunk* chunk, bool atFront);
    // Null when the index is negative or not below the count.
    CEncodeChunk* GetChunk(int index) const;
    int GetSize() const { return static_cast<int>(m_chunks.size()); }
    // Sum of the buffer sizes (head padding included).
    int64_t GetAllDataSize() const;
    // Sum of width × height.
    int64_t GetAllAreaSize() const;
    // Deletes every chunk; the screen-format fields stay.
    void Release();

    void SetRectType(int type) { m_nRectType = type; }
    int GetRectType() const { return m_nRectType; }

    void SetChangeScreenFormat(int width, int height, int bpp);
    void SetChangeScreenFormat(int width, int height, int bpp, int value1, int value2, int value3, int value4,
                               int value5, int value6, bool flag);
    void ClearChangeScreenFormat();
    bool IsChangeScreenFormat() const { return m_bChangeScreenFormat; }
    int GetScreenFormatWidth() const { return m_nScreenWidth; }
    int GetScreenFormatHeight() const { return m_nScreenHeight; }
    int GetScreenFormatBpp() const { return m_nScreenBpp; }
    // The six values and the flag of the ten-argument form.
    const int* GetScreenFormatExValues() const { return m_nScreenExValues; }
    bool IsScreenFormatEx() const { return m_bScreenFormatEx; }

private:
    std::deque<CEncodeChunk*> m_chunks;
    int m_nScreenWidth = 0;
    int m_nScreenHeight = 0;
    int m_nScreenBpp = 0;
    bool m_bChangeScreenFormat = false;
    int m_nRectType = 0;
    int m_nScreenExValues[6] = {};
    bool m_bScreenFormatEx = false;
};
