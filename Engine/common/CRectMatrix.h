#pragma once
// A grid of blocks over a picture that collects change notices and hands
// them out again as a few merged, block-aligned rectangles. One byte per
// block: 1 marked, 0 clear, and counts of the marked blocks (per block row
// and in all) so that a clear matrix and clear rows cost nothing to pass
// over (a capture pass asks for the rectangles far more often than anything
// is marked). No locking: the owner guards it.
#include <vector>

#include "Base/LumoraExport.h"
#include "Engine/common/RectTypes.h"

class LUMORA_EXPORT CRectMatrix {
public:
    CRectMatrix();
    virtual ~CRectMatrix();
    CRectMatrix(const CRectMatrix&) = delete;
    CRectMatrix& operator=(const CRectMatrix&) = delete;

    // Releases the old blocks and makes ⌈width ÷ blockWidth⌉ × ⌈height ÷
    // blockHeight⌉ clear blocks. -1 (and no blocks) for a size below 1.
    int CreateMatrix(int width, int height, int blockWidth, int blockHeight);
    // Frees the blocks and zeroes the geometry.
    void ReleaseMatrix();
    // Clears every block.
    void RefreshMatrix();

    // Indices outside the matrix, or a matrix without blocks, are ignored.
    void MarkAt(int index);
    void RefreshAt(int index);
    bool IsMarked(int index) const;
    void MarkAll();

    // Marks every block the rectangle touches (at least one), clamped to
    // the matrix.
    void AddMarkRect(const tagRECT& rect);
    // Writes at most maxCount merged rectangles of marked blocks into out
    // (room for maxCount, at least 1) and answers how many; with clear the
    // blocks of each returned box are cleared. Blocks past the maximum stay
    // marked.
    int GetMarkedRectList(tagRECT* out, int maxCount, bool clear);

    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    int GetBlockSizeX() const { return m_nBlockSizeX; }
    int GetBlockSizeY() const { return m_nBlockSizeY; }
    int GetBlockNumX() const { return m_nBlockNumX; }
    int GetBlockNumY() const { return m_nBlockNumY; }

private:
    bool Marked(int column, int row) const { return m_pBlocks[row * m_nBlockNumX + column] != 0; }
    bool MarkedBelow(int column, int row) const { return row + 1 < m_nBlockNumY && Marked(column, row + 1); }
    int BlockCount() const { return m_nBlockNumX * m_nBlockNumY; }
    unsigned char* RowOf(int row) const { return m_pBlocks + static_cast<size_t>(row) * m_nBlockNumX; }
    // The first marked column of `row` in [from, end), or end.
    int NextMarked(int row, int from, int end) const;
    // Calls visit(column) for each marked column of `row` in [from, end),
    // left to right.
    template <class Visit>
    void ForEachMarked(int row, int from, int end, Visit visit) const;
    // Marked blocks of `row` in [from, to].
    int CountMarked(int row, int from, int to) const;
    // Sets columns [from, to] of `row` to `mark` (0 or 1), keeping the counts.
    void SetSpan(int row, int from, int to, unsigned char mark);

    unsigned char* m_pBlocks = nullptr;
    std::vector<int> m_rowMarks; // marked blocks in each block row
    int m_nMarked = 0;           // marked blocks in all
    int m_nBlockSizeX = 0;
    int m_nBlockSizeY = 0;
    int m_nBlockNumX = 0;
    int m_nBlockNumY = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
};
