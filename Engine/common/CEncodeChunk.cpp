/*
 * Implements the chunk's buffer ownership and copying, and the list's ownership, totals and
 * screen-format state. A chunk frees its buffer on destruction only while its ownership flag is
 * set. copy either takes over or duplicates the source buffer and copies every other field. The
 * list holds raw chunk pointers in a deque and deletes them in Release and in its destructor. It
 * keeps the screen-format change apart from the chunks.
 */
#include "Engine/common/CEncodeChunk.h"

#include <cstring>
#include <new>

CEncodeChunk::~CEncodeChunk()
{
    if (m_bOwnsBuffer)
        delete[] m_pBuffer;
}

bool CEncodeChunk::copy(CEncodeChunk* source, bool move)
{
    // Copying a chunk onto itself returns true and changes nothing; a null source returns false.
    if (!source || source == this)
        return source != nullptr;
    unsigned char* buffer = nullptr;
    int size = 0;
    if (move) {
        buffer = source->m_pBuffer;
        size = source->m_nBufferSize;
        source->m_pBuffer = nullptr;
        source->m_nBufferSize = 0;
    } else if (source->m_nBufferSize > 0 && source->m_pBuffer) {
        buffer = new (std::nothrow) unsigned char[static_cast<size_t>(source->m_nBufferSize)];
        if (!buffer)
            return false;
        std::memcpy(buffer, source->m_pBuffer, static_cast<size_t>(source->m_nBufferSize));
        size = source->m_nBufferSize;
    }
    // The old buffer is freed only once the new one exists, so a failed allocation leaves this
    // chunk unchanged; the pointer check keeps a moved-in buffer that equals the current one from
    // being freed.
    if (m_bOwnsBuffer && m_pBuffer != buffer)
        delete[] m_pBuffer;
    m_nEncodeType = source->m_nEncodeType;
    m_rect = source->m_rect;
    m_nBpp = source->m_nBpp;
    m_pBuffer = buffer;
    m_nBufferSize = size;
    m_nHeadPaddingSize = source->m_nHeadPaddingSize;
    m_nEncodeSize = source->m_nEncodeSize;
    m_bVolm2HoxeIncluding = source->m_bVolm2HoxeIncluding;
    m_nEncodeTime = source->m_nEncodeTime;
    return true;
}

void CEncodeChunkList::AddChunk(CEncodeChunk* chunk, bool atFront)
{
    if (!chunk)
        return;
    if (atFront)
        m_chunks.push_front(chunk);
    else
        m_chunks.push_back(chunk);
}

CEncodeChunk* CEncodeChunkList::GetChunk(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_chunks.size())
        return nullptr;
    return m_chunks[static_cast<size_t>(index)];
}

int64_t CEncodeChunkList::GetAllDataSize() const
{
    // Example: chunks of 100 and 40 bytes give 140. The 64-bit total keeps a sum of many int sizes
    // from overflowing.
    int64_t total = 0;
    for (const CEncodeChunk* chunk : m_chunks)
        total += chunk->GetBufferSize();
    return total;
}

int64_t CEncodeChunkList::GetAllAreaSize() const
{
    int64_t total = 0;
    // GetWidth and GetHeight return int64_t, so the product is computed in 64 bits. Example: 1920
    // × 1080 adds 2073600.
    for (const CEncodeChunk* chunk : m_chunks)
        total += chunk->GetWidth() * chunk->GetHeight();
    return total;
}

void CEncodeChunkList::Release()
{
    for (CEncodeChunk* chunk : m_chunks)
        delete chunk;
    m_chunks.clear();
}

void CEncodeChunkList::SetChangeScreenFormat(int width, int height, int bpp)
{
    m_nScreenWidth = width;
    m_nScreenHeight = height;
    m_nScreenBpp = bpp;
    m_bChangeScreenFormat = true;
}

void CEncodeChunkList::SetChangeScreenFormat(int width, int height, int bpp, int value1, int value2, int value3,
                                             int value4, int value5, int value6, bool flag)
{
    const int values[6] = {value1, value2, value3, value4, value5, value6};
    std::memcpy(m_nScreenExValues, values, sizeof values);
    m_bScreenFormatEx = flag;
    // Delegating sets the basic fields and the change flag the same way as the short form, which
    // in turn leaves the six values and the flag as they were.
    SetChangeScreenFormat(width, height, bpp);
}

void CEncodeChunkList::ClearChangeScreenFormat()
{
    m_nScreenWidth = 0;
    m_nScreenHeight = 0;
    m_nScreenBpp = 0;
    m_bChangeScreenFormat = false;
    std::memset(m_nScreenExValues, 0, sizeof m_nScreenExValues);
    m_bScreenFormatEx = false;
}
