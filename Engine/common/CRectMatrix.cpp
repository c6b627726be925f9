/*
 * Keeps a grid over an image area, one byte per block, to collect changed regions and turn them
 * back into rectangles. AddMarkRect marks the blocks a pixel rectangle covers. GetMarkedRectList
 * repeatedly takes the first marked block and grows a box down through the marked blocks linked to
 * it. It returns the box in pixels and can clear it. Per-row and total mark counts are kept in
 * step with the bytes by each marking method, so empty rows are skipped and full rows are set
 * without counting. Rows are scanned eight blocks per 64-bit word.
 */
#include "Engine/common/CRectMatrix.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Blocks are read eight at a time: a block byte is 0 or 1, so a word of
// them has one bit set per marked block.
constexpr int kWordBlocks = sizeof(uint64_t);
// Every byte is 1: all eight blocks of the word are marked.
constexpr uint64_t kAllMarked = 0x0101010101010101u;

uint64_t LoadWord(const unsigned char* blocks)
{
    uint64_t word;
    // memcpy reads eight bytes at any alignment without an aliasing violation.
    std::memcpy(&word, blocks, sizeof word);
    return word;
}

// The place in memory order of the first marked block of a non-zero word.
int FirstMarkedIn(uint64_t word)
{
    if constexpr (std::endian::native == std::endian::little)
        return std::countr_zero(word) / 8;
    else
        return std::countl_zero(word) / 8;
}

// The word without its first marked block (memory order).
uint64_t WithoutFirstMarked(uint64_t word)
{
    if constexpr (std::endian::native == std::endian::little)
        return word & (word - 1);
    else
        return word & ~(uint64_t{1} << (63 - std::countl_zero(word)));
}

} // namespace

CRectMatrix::CRectMatrix() { ReleaseMatrix(); }

CRectMatrix::~CRectMatrix() { ReleaseMatrix(); }

int CRectMatrix::CreateMatrix(int width, int height, int blockWidth, int blockHeight)
{
    ReleaseMatrix();
    if (width < 1 || height < 1 || blockWidth < 1 || blockHeight < 1)
        return -1;
    // Partial blocks at the edges count as whole: width 100 with 16-pixel blocks gives 7 columns.
    const int columns = (width + blockWidth - 1) / blockWidth;
    const int rows = (height + blockHeight - 1) / blockHeight;
    // calloc starts every block unmarked, matching the zeroed row counts.
    m_pBlocks = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(columns) * rows, 1));
    if (!m_pBlocks)
        return -1;
    m_rowMarks.assign(rows, 0);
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
    m_rowMarks.clear();
    m_nMarked = 0;
    m_nBlockSizeX = m_nBlockSizeY = m_nBlockNumX = m_nBlockNumY = m_nWidth = m_nHeight = 0;
}

void CRectMatrix::RefreshMatrix()
{
    if (!m_pBlocks)
        return;
    std::memset(m_pBlocks, 0, BlockCount());
    std::fill(m_rowMarks.begin(), m_rowMarks.end(), 0);
    m_nMarked = 0;
}

void CRectMatrix::MarkAt(int index)
{
    // The unmarked test makes a repeated mark leave the counts unchanged.
    if (m_pBlocks && index >= 0 && index < BlockCount() && !m_pBlocks[index]) {
        m_pBlocks[index] = 1;
        ++m_rowMarks[index / m_nBlockNumX];
        ++m_nMarked;
    }
}

void CRectMatrix::RefreshAt(int index)
{
    if (m_pBlocks && index >= 0 && index < BlockCount() && m_pBlocks[index]) {
        m_pBlocks[index] = 0;
        --m_rowMarks[index / m_nBlockNumX];
        --m_nMarked;
    }
}

bool CRectMatrix::IsMarked(int index) const
{
    return m_pBlocks && index >= 0 && index < BlockCount() && m_pBlocks[index] != 0;
}

void CRectMatrix::MarkAll()
{
    if (!m_pBlocks)
        return;
    std::memset(m_pBlocks, 1, BlockCount());
    // Every row becomes full, which lets SetSpan set or clear spans without counting.
    std::fill(m_rowMarks.begin(), m_rowMarks.end(), m_nBlockNumX);
    m_nMarked = BlockCount();
}

int CRectMatrix::NextMarked(int row, int from, int end) const
{
    const unsigned char* blocks = RowOf(row);
    int column = from;
    // Whole words first, then the tail byte by byte. end is exclusive and is returned when nothing
    // is marked.
    for (; column + kWordBlocks <= end; column += kWordBlocks) {
        if (const uint64_t word = LoadWord(blocks + column))
            return column + FirstMarkedIn(word);
    }
    for (; column < end; ++column) {
        if (blocks[column])
            return column;
    }
    return end;
}

template <class Visit>
void CRectMatrix::ForEachMarked(int row, int from, int end, Visit visit) const
{
    const unsigned char* blocks = RowOf(row);
    int column = from;
    for (; column + kWordBlocks <= end; column += kWordBlocks) {
        uint64_t word = LoadWord(blocks + column);
        if (word == kAllMarked) {
            // Changed areas are mostly whole runs of blocks: no search.
            for (int k = 0; k < kWordBlocks; ++k)
                visit(column + k);
            continue;
        }
        // Otherwise each marked block is visited in memory order by taking the first one off the
        // word.
        for (; word != 0; word = WithoutFirstMarked(word))
            visit(column + FirstMarkedIn(word));
    }
    for (; column < end; ++column) {
        if (blocks[column])
            visit(column);
    }
}

int CRectMatrix::CountMarked(int row, int from, int to) const
{
    const unsigned char* blocks = RowOf(row);
    int count = 0;
    int column = from;
    // to is inclusive: columns 0 to 9 read one word for 0–7, then bytes 8 and 9.
    for (; column + kWordBlocks <= to + 1; column += kWordBlocks)
        count += std::popcount(LoadWord(blocks + column));
    for (; column <= to; ++column)
        count += blocks[column];
    return count;
}

void CRectMatrix::SetSpan(int row, int from, int to, unsigned char mark)
{
    int& marks = m_rowMarks[row];
    const int span = to - from + 1;
    int change = 0;
    // A full row cannot gain marks, and an empty row gains the whole span, so only a partly marked
    // row is counted.
    if (mark) {
        if (marks == m_nBlockNumX)
            return;
        change = span - (marks == 0 ? 0 : CountMarked(row, from, to));
    } else {
        if (marks == 0)
            return;
        // Clearing a full row removes the whole span without counting.
        change = -(marks == m_nBlockNumX ? span : CountMarked(row, from, to));
    }
    marks += change;
    m_nMarked += change;
    // The change is worked out before the bytes are written, because CountMarked must see the old
    // bytes.
    std::memset(RowOf(row) + from, mark, span);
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
    // right and bottom are exclusive: {0,0,16,16} with 16-pixel blocks gives last column (16-1)/16
    // = 0, one block. The max keeps an empty or inverted rectangle to its first block.
    const int64_t lastColumn = std::max(firstColumn, (rect.right - 1) / m_nBlockSizeX);
    const int64_t lastRow = std::max(firstRow, (rect.bottom - 1) / m_nBlockSizeY);
    // Clamping moves rectangles that lie partly or wholly outside the grid onto its edge blocks.
    const int c0 = clampTo(firstColumn, m_nBlockNumX), c1 = clampTo(lastColumn, m_nBlockNumX);
    const int r0 = clampTo(firstRow, m_nBlockNumY), r1 = clampTo(lastRow, m_nBlockNumY);
    for (int row = r0; row <= r1; ++row)
        SetSpan(row, c0, c1, 1);
}

int CRectMatrix::GetMarkedRectList(tagRECT* out, int maxCount, bool clear)
{
    if (!m_pBlocks || !out || maxCount < 1)
        return 0;
    int count = 0;
    int searchRow = 0;
    while (count < maxCount && m_nMarked > 0) {
        int top = -1, firstColumn = -1;
        // Empty rows are skipped, and searchRow moves past them so later boxes do not scan them
        // again. The found row is kept because it may still hold marks.
        for (int row = searchRow; row < m_nBlockNumY && top < 0; ++row) {
            if (m_rowMarks[row] == 0) {
                searchRow = row + 1;
                continue;
            }
            top = row;
            firstColumn = NextMarked(row, 0, m_nBlockNumX);
        }
        if (top < 0)
            break;

        int left = firstColumn, right = firstColumn, bottom = top;
        int linkLeft = -1, linkRight = -1;
        // The top row spans from its first to its last marked block, gaps included. linkLeft and
        // linkRight track the outermost columns whose block below is marked.
        ForEachMarked(top, firstColumn, m_nBlockNumX, [&](int column) {
            right = column;
            if (MarkedBelow(column, top)) {
                if (linkLeft < 0)
                    linkLeft = column;
                linkRight = column;
            }
        });
        // Each further row widens the box with the marked runs reaching left from linkLeft and
        // right from linkRight. The columns that continue downward become the next link span.
        // Growth stops when none continues or the grid ends.
        while (linkLeft >= 0 && bottom + 1 < m_nBlockNumY) {
            const int row = ++bottom;
            int newLeft = -1, newRight = -1;
            for (int column = linkLeft; column >= 0 && Marked(column, row); --column) {
                left = std::min(left, column);
                if (MarkedBelow(column, row))
                    newLeft = column;
            }
            ForEachMarked(row, linkLeft, linkRight, [&](int column) {
                right = std::max(right, column);
                if (MarkedBelow(column, row))
                    newRight = column;
            });
            for (int column = linkRight; column < m_nBlockNumX && Marked(column, row); ++column) {
                right = std::max(right, column);
                if (MarkedBelow(column, row))
                    newRight = column;
            }
            // When only one side found a continuing column, the link span collapses to it.
            if (newLeft < 0)
                newLeft = newRight;
            if (newRight < 0)
                newRight = newLeft;
            linkLeft = newLeft;
            linkRight = newRight;
        }

        // Clearing goes by box, not by linked blocks, so unrelated marks inside the box are
        // cleared as well.
        if (clear) {
            for (int row = top; row <= bottom; ++row)
                SetSpan(row, left, right, 0);
        }
        // The whole box, so every cleared block is read.
        tagRECT& rect = out[count++];
        // Block indices become pixels: with 16-pixel blocks, columns 2–4 give left 32 and right
        // 80. The last block is then cut to the image size.
        rect.left = static_cast<int64_t>(left) * m_nBlockSizeX;
        rect.top = static_cast<int64_t>(top) * m_nBlockSizeY;
        rect.right = static_cast<int64_t>(right + 1) * m_nBlockSizeX;
        rect.bottom = static_cast<int64_t>(bottom + 1) * m_nBlockSizeY;
        rect.left = std::max<int64_t>(rect.left, 0);
        rect.top = std::max<int64_t>(rect.top, 0);
        rect.right = std::min<int64_t>(rect.right, m_nWidth);
        rect.bottom = std::min<int64_t>(rect.bottom, m_nHeight);
    }
    // At most maxCount boxes per call. When clear is set, marks not yet returned stay for the next
    // call.
    return count;
}
