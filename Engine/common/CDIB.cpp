/*
 * Manages the bitmap's pixel buffer and the copies between bitmaps. CreateBuffer and SetBuffer
 * each release the old buffer and store the new geometry before taking a buffer, and Release frees
 * a buffer only when it is marked as owned. Row and buffer sizes are worked out in 64 bits and
 * refused when they exceed int. The rectangle copy clips to both bitmaps' edges and checks each
 * row against both buffer sizes.
 */
#include "Engine/common/CDIB.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

int64_t RowBytes64(int64_t width, int bitsPerPixel)
{
    // Bytes per pixel is bitsPerPixel / 8, so depths under 8 give a zero-byte row. Width 100 at 24
    // bits is 300 bytes, which rounds up to 320.
    const int64_t bytes = width * (bitsPerPixel / 8);
    return (bytes + CDIB::kRowAlignment - 1) / CDIB::kRowAlignment * CDIB::kRowAlignment;
}

} // namespace

int CDIB::RowBytesFor(int width, int bitsPerPixel)
{
    const int64_t rowBytes = RowBytes64(width, bitsPerPixel);
    // -1 stands for a row too wide for int, which CreateBuffer refuses.
    return rowBytes > std::numeric_limits<int>::max() ? -1 : static_cast<int>(rowBytes);
}

void CDIB::StoreGeometry(int width, int height, int bitsPerPixel)
{
    m_nWidth = width;
    m_nHeight = height;
    m_nBpp = bitsPerPixel;
    m_nRowBytes = RowBytesFor(width, bitsPerPixel);
}

int CDIB::CreateBuffer(int width, int height, int bitsPerPixel, void* source)
{
    Release();
    // The geometry stays stored when a check below fails, leaving width and height set with no
    // buffer and a size of 0.
    StoreGeometry(width, height, bitsPerPixel);
    if (width < 0 || height < 0 || bitsPerPixel < 0 || m_nRowBytes < 0)
        return -1;
    // Height 2 with 320-byte rows gives 640 bytes.
    const int64_t size = static_cast<int64_t>(height) * m_nRowBytes;
    if (size > std::numeric_limits<int>::max())
        return -1;
    m_nSize = static_cast<int>(size);
    // calloc(0) may answer null; a zero-sized bitmap still gets a buffer.
    m_pPixels = static_cast<unsigned char*>(std::calloc(size > 0 ? static_cast<size_t>(size) : 1, 1));
    if (!m_pPixels) {
        m_nSize = 0;
        return -1;
    }
    // The ownership flag is set only here; Release leaves it as it was.
    m_bOwnPixels = true;
    if (source && size > 0)
        std::memcpy(m_pPixels, source, static_cast<size_t>(size));
    return 0;
}

int CDIB::SetBuffer(int width, int height, int bitsPerPixel, void* pixels, int size, bool owned)
{
    Release();
    StoreGeometry(width, height, bitsPerPixel);
    // The pointer, size and ownership are taken without checks, and a null buffer is accepted.
    m_pPixels = static_cast<unsigned char*>(pixels);
    m_nSize = size;
    m_bOwnPixels = owned;
    return 0;
}

void CDIB::Release()
{
    if (m_bOwnPixels)
        std::free(m_pPixels);
    m_pPixels = nullptr;
    m_nWidth = 0;
    m_nHeight = 0;
    m_nBpp = 0;
    m_nRowBytes = 0;
    m_nSize = 0;
}

void CDIB::FillBuffer(unsigned char value)
{
    if (m_pPixels && m_nSize > 0)
        std::memset(m_pPixels, value, static_cast<size_t>(m_nSize));
}

int CDIB::CopyBuffer(CDIB* destination, CDIB* source)
{
    if (!destination || !source)
        return -1;
    // A bitmap without a buffer counts as size 0, so nothing is copied and 0 is still returned.
    const int size = std::min(destination->m_pPixels ? destination->m_nSize : 0, source->m_pPixels ? source->m_nSize : 0);
    if (size > 0)
        std::memmove(destination->m_pPixels, source->m_pPixels, static_cast<size_t>(size));
    return 0;
}

int CDIB::CopyBuffer(CDIB* destination, CDIB* source, const tagRECT* destinationRect, const tagRECT* sourceRect)
{
    if (!destination || !source || !destinationRect || !sourceRect)
        return -1;
    if (!destination->m_pPixels || !source->m_pPixels)
        return -2;
    const tagRECT& d = *destinationRect;
    const tagRECT& s = *sourceRect;
    if (d.left < 0 || d.top < 0 || s.left < 0 || s.top < 0)
        return -1;
    const int64_t sourcePixelBytes = source->m_nBpp / 8;
    const int64_t destinationPixelBytes = destination->m_nBpp / 8;
    int64_t width = std::min(d.right - d.left, s.right - s.left);
    int64_t height = std::min(d.bottom - d.top, s.bottom - s.top);
    // Nothing past either bitmap's right or bottom edge.
    width = std::min({width, static_cast<int64_t>(source->m_nWidth) - s.left});
    height = std::min({height, static_cast<int64_t>(source->m_nHeight) - s.top,
                       static_cast<int64_t>(destination->m_nHeight) - d.top});
    if (width <= 0 || height <= 0 || sourcePixelBytes <= 0)
        return 0;
    int64_t rowCopy = width * sourcePixelBytes;
    // The destination's right edge is applied in bytes, because the two depths may differ. A
    // destination 100 pixels wide at 4 bytes with d.left 90 leaves 40 bytes per row.
    const int64_t destinationRowRoom =
        static_cast<int64_t>(destination->m_nWidth) * destinationPixelBytes - d.left * destinationPixelBytes;
    rowCopy = std::min(rowCopy, destinationRowRoom);
    if (rowCopy <= 0)
        return 0;
    int64_t copied = 0;
    for (int64_t row = 0; row < height; ++row) {
        const int64_t from = (s.top + row) * source->m_nRowBytes + s.left * sourcePixelBytes;
        const int64_t to = (d.top + row) * destination->m_nRowBytes + d.left * destinationPixelBytes;
        // The copy stops at the first row that would pass either buffer's end; rows already copied
        // stay in place and count in the result.
        if (from + rowCopy > source->m_nSize || to + rowCopy > destination->m_nSize)
            break;
        std::memmove(destination->m_pPixels + to, source->m_pPixels + from, static_cast<size_t>(rowCopy));
        copied += rowCopy;
    }
    return copied > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(copied);
}
