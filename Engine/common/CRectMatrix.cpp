#include "CRectMatrix.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

CRectMatrix::CRectMatrix() { ReleaseMatrix(); }

CRectMatrix::~CRectMatrix() { ReleaseMatrix(); }

int CRectMatrix::CreateMatrix(int width, int height, int blockWidth, int blockHeight)
{
    ReleaseMatrix();
    if (width < 1 || height < 1 || blockWidth < 1 || blockHeight < 1)
        return -1;
    const int columns = (width + blockWidth - 1) / blockWidth;
    const int rows = (height + blockHeight - 1) / blockHeight;
    m_pBlocks = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(columns) * rows, 1));
    if (!m_pBlocks)
        return -1;
    m_nWidth = width;
    m_nHeight = height;
    m_nBlockSizeX = blockWidth;
    m_nBlockSizeY = blockHeight;
    m_nBlockNumX = columns;
    m_nBlockNumY = rows;
    return 0;
}

void CRectMatrix::ReleaseMatrix()
{
    std::free(m_pBlocks);
    m_pBlocks = nullptr;
    m_nBlockSizeX = m_nBlockSizeY = m_nBlockNumX = m_nBlockNumY = m_nWidth = m_nHeight = 0;
}

void CRectMatrix::RefreshMatrix()
{
    if (m_pBlocks)
        std::memset(m_pBlocks, 0, BlockCount());
}

void CRectMatrix::MarkAt(int index)
{
    if (m_pBlocks && index >= 0 && index < BlockCount())
        m_pBlocks[index] = 1;
}

void CRectMatrix::RefreshAt(int index)
{
    if (m_pBlocks && index >= 0 && index < BlockCount())
        m_pBlocks[index] = 0;
}

bool CRectMatrix::IsMarked(int index) const
{
    return m_pBlocks && index >= 0 && index < BlockCount() && m_pBlocks[index] != 0;
}

void CRectMatrix::MarkAll()
{
    if (m_pBlocks)
        std::memset(m_pBlocks, 1, BlockCount());
}

void CRectMatrix::AddMarkRect(const tagRECT& rect)
{
    if (!m_pBlocks)
        return;
    // Only the blocks holding the rectangle's pixels: the returned box covers
    // its last column and row itself, so no extra column or row is needed.
    const auto clampTo = [](int64_t value, int count) {
        return static_cast<int>(std::clamp<int64_t>(value, 0, count - 1));
    };
    const int64_t firstColumn = rect.left / m_nBlockSizeX;
    const int64_t firstRow = rect.top / m_nBlockSizeY;
    const int64_t lastColumn = std::max(firstColumn, (rect.right - 1) / m_nBlockSizeX);
    const int64_t lastRow = std::max(firstRow, (rect.bottom - 1) / m_nBlockSizeY);
    const int c0 = clampTo(firstColumn, m_nBlockNumX), c1 = clampTo(lastColumn, m_nBlockNumX);
    const int r0 = clampTo(firstRow, m_nBlockNumY), r1 = clampTo(lastRow, m_nBlockNumY);
    for (int row = r0; row <= r1; ++row)
        std::memset(m_pBlocks + row * m_nBlockNumX + c0, 1, c1 - c0 + 1);
}

int CRectMatrix::GetMarkedRectList(tagRECT* out, int maxCount, bool clear)
{
    if (!m_pBlocks || !out || maxCount < 1)
        return 0;
    int count = 0;
    int searchRow = 0;
    while (count < maxCount) {
        int top = -1, firstColumn = -1;
        for (int row = searchRow; row < m_nBlockNumY && top < 0; ++row) {
            const void* hit = std::memchr(m_pBlocks + row * m_nBlockNumX, 1, m_nBlockNumX);
            if (!hit) {
                searchRow = row + 1;
                continue;
            }
            top = row;
            firstColumn = static_cast<int>(static_cast<const unsigned char*>(hit) - (m_pBlocks + row * m_nBlockNumX));
        }
        if (top < 0)
            break;

        int left = firstColumn, right = firstColumn, bottom = top;
        int linkLeft = -1, linkRight = -1;
        for (int column = firstColumn; column < m_nBlockNumX; ++column) {
            if (!Marked(column, top))
                continue;
            right = column;
            if (MarkedBelow(column, top)) {
                if (linkLeft < 0)
                    linkLeft = column;
                linkRight = column;
            }
        }
        while (linkLeft >= 0 && bottom + 1 < m_nBlockNumY) {
            const int row = ++bottom;
            int newLeft = -1, newRight = -1;
            for (int column = linkLeft; column >= 0 && Marked(column, row); --column) {
                left = std::min(left, column);
                if (MarkedBelow(column, row))
                    newLeft = column;
            }
            for (int column = linkLeft; column < linkRight; ++column) {
                if (!Marked(column, row))
                    continue;
                right = std::max(right, column);
                if (MarkedBelow(column, row))
                    newRight = column;
            }
            for (int column = linkRight; column < m_nBlockNumX && Marked(column, row); ++column) {
                right = std::max(right, column);
                if (MarkedBelow(column, row))
                    newRight = column;
            }
            if (newLeft < 0)
                newLeft = newRight;
            if (newRight < 0)
                newRight = newLeft;
            linkLeft = newLeft;
            linkRight = newRight;
        }

        if (clear) {
            for (int row = top; row <= bottom; ++row)
                std::memset(m_pBlocks + row * m_nBlockNumX + left, 0, right - left + 1);
        }
        // The whole box, so every cleared block is read.
        tagRECT& rect = out[count++];
        rect.left = static_cast<int64_t>(left) * m_nBlockSizeX;
        rect.top = static_cast<int64_t>(top) * m_nBlockSizeY;
        rect.right = static_cast<int64_t>(right + 1) * m_nBlockSizeX;
        rect.bottom = static_cast<int64_t>(bottom + 1) * m_nBlockSizeY;
        rect.left = std::max<int64_t>(rect.left, 0);
        rect.top = std::max<int64_t>(rect.top, 0);
        rect.right = std::min<int64_t>(rect.right, m_nWidth);
        rect.bottom = std::min<int64_t>(rect.bottom, m_nHeight);
    }
    return count;
}
