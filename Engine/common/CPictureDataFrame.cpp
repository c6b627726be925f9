// Per-frame steps of the picture data before encoding: the update
// rectangles, the resend walk, the resize of the changed cells and the
// choice of the frame's chunk list and memory.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "Engine/Mac/CommonMac/CGeometoryMac.h"
#include "Engine/common/CDIB.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CMemList.h"
#include "Engine/common/CPictureData.h"

namespace {

// The product is formed in 64 bits before dividing, so 1000 × 1920 / 1280 gives 1500 without
// overflow. A zero denominator gives 0.
int ScaleCoordinate(int64_t value, int numerator, int denominator)
{
    return denominator == 0 ? 0 : static_cast<int>(value * numerator / denominator);
}

} // namespace

// Replaces the update rectangles with list's, in order. A null list returns -1 and leaves the
// current list as it is.
int CPictureData::UpdateRectList(CRectList* list)
{
    if (!list)
        return -1;
    m_UpdateRectList.Clear();
    for (const tagRECT* rect : list->GetList())
        m_UpdateRectList.Add(rect);
    return 0;
}

// In default mode the given picture becomes the source; otherwise the source is always the trimmed
// picture, whatever is passed.
void CPictureData::SetTrimmDIB(CDIB* picture) { m_pSourceDIB = m_bDefaultPicData ? picture : m_pTrimmedDIB; }

// Returns -1 for null arguments, and -2 when there is no trimmed picture or the update list cannot
// be set. In default mode the picture and rectangles are used as given. Otherwise the pixels are
// copied into the trimmed picture, and the update rectangles are given in its coordinates.
int CPictureData::UpdateDIBAndRect(CDIB* picture, CRectList* changed, int captureOffsetX, int captureOffsetY,
                                   bool wholeFrame)
{
    if (!picture || !changed)
        return -1;
    if (m_bDefaultPicData) {
        if (UpdateRectList(changed) != 0)
            return -2;
        m_pSourceDIB = picture;
        return 0;
    }
    if (!m_pTrimmedDIB)
        return -2;
    CRectList local;
    // Only the first changed rectangle is used, shrunk by the capture offsets on every side.
    // Rectangle (0,0,1920,1080) with offsets 10 and 20 reads (10,20,1910,1060). The trimmed
    // picture is zero-filled first, so everything outside the display area is 0. An empty changed
    // list copies nothing and leaves the update list empty.
    if (wholeFrame) {
        if (changed->Size() > 0) {
            const tagRECT& r = *changed->GetList().front();
            const tagRECT source{r.left + captureOffsetX, r.top + captureOffsetY, r.right - captureOffsetX,
                                 r.bottom - captureOffsetY};
            const tagRECT target{m_nTrimmedOffsetX, m_nTrimmedOffsetY, m_nTrimmedOffsetX + m_nDispWidth,
                                 m_nTrimmedOffsetY + m_nDispHeight};
            m_pTrimmedDIB->FillBuffer(0);
            CDIB::CopyBuffer(m_pTrimmedDIB, picture, &target, &source);
            local.Add(0, 0, m_pTrimmedDIB->GetWidth(), m_pTrimmedDIB->GetHeight());
        }
    } else {
        // Each changed rectangle is moved by the trimmed offset minus the capture offset. For
        // example, trimmed X 100 with capture X 40 moves it right by 60.
        const int moveX = m_nTrimmedOffsetX - captureOffsetX, moveY = m_nTrimmedOffsetY - captureOffsetY;
        for (const tagRECT* r : changed->GetList()) {
            const tagRECT moved{r->left + moveX, r->top + moveY, r->right + moveX, r->bottom + moveY};
            CDIB::CopyBuffer(m_pTrimmedDIB, picture, &moved, r);
            local.Add(&moved);
        }
    }
    if (UpdateRectList(&local) != 0)
        return -2;
    m_pSourceDIB = m_pTrimmedDIB;
    return 0;
}

// Sets up one step of the resend walk. m_nResendLine is the last row visited, and -1 after
// ResetResendInfo, so the first step looks at row 0. A resendType of 0 returns -1. If the scratch
// matrix cannot be made, the line goes back to 0 and nothing is sent.
int CPictureData::UpdateResendRectList(int resendType)
{
    if (resendType == 0)
        return -1;
    m_UpdateRectList.Clear();
    CRectMatrix scratch;
    if (scratch.CreateMatrix(m_ResendMatrix.GetWidth(), m_ResendMatrix.GetHeight(), m_ResendMatrix.GetBlockSizeX(),
                             m_ResendMatrix.GetBlockSizeY()) != 0) {
        m_nResendLine = 0;
        return 0;
    }
    const int rows = scratch.GetBlockNumY(), cols = scratch.GetBlockNumX();
    const int cellW = scratch.GetBlockSizeX(), cellH = scratch.GetBlockSizeY();
    // Whole cells are marked through their pixel rectangles: the merged
    // rectangles then cover every cell taken out of the resend matrix.
    auto markCell = [&](int column, int row) {
        scratch.AddMarkRect(tagRECT{column * cellW, row * cellH, (column + 1) * cellW, (row + 1) * cellH});
    };
    // A row equal to rows means nothing is sent this step. Once stored, it ends the walk until
    // ResetResendInfo.
    int row = rows;
    // Type 1 moves down exactly one row per call and resends every cell of that row, marked or
    // not. With 4 rows after a reset, the calls give rows 0, 1, 2 and 3, and then 4, which stops
    // the walk.
    if (resendType == 1) {
        if (m_nResendLine < rows) {
            row = m_nResendLine + 1;
            if (row < rows)
                for (int column = 0; column < cols; ++column)
                    markCell(column, row);
        }
    } else {
        // Other types search down from the next row for the first row with any marked cell. Those
        // cells are cleared in the resend matrix and sent, one row per call. When no row has a
        // mark, row stays at rows.
        for (int candidate = m_nResendLine + 1; candidate < rows; ++candidate) {
            bool found = false;
            for (int column = 0; column < cols; ++column) {
                const int index = candidate * cols + column;
                if (m_ResendMatrix.IsMarked(index)) {
                    m_ResendMatrix.RefreshAt(index);
                    markCell(column, candidate);
                    found = true;
                }
            }
            if (found) {
                row = candidate;
                break;
            }
        }
    }
    m_nResendLine = row;
    if (row >= rows)
        return 0;
    // The marked cells are read back as at most kMaxMergedRects rectangles.
    std::vector<tagRECT> merged(kMaxMergedRects);
    const int count = scratch.GetMarkedRectList(merged.data(), kMaxMergedRects, true);
    CRectList trimmed;
    for (int i = 0; i < count; ++i) {
        const tagRECT& r = merged[static_cast<size_t>(i)];
        // Resize coordinates are turned back into trimmed ones, with the width ratio on both axes,
        // as in TransformRectList. For example, resize 960 and trimmed 1920 map 64 to 128.
        trimmed.Add(ScaleCoordinate(r.left, m_nTrimmedWidth, m_nResizeWidth),
                    ScaleCoordinate(r.top, m_nTrimmedWidth, m_nResizeWidth),
                    ScaleCoordinate(r.right, m_nTrimmedWidth, m_nResizeWidth),
                    ScaleCoordinate(r.bottom, m_nTrimmedWidth, m_nResizeWidth));
    }
    return UpdateRectList(&trimmed);
}

void CPictureData::ResetResendInfo()
{
    // Clears every mark and sets the line to -1, so the next resend step starts again at row 0.
    m_ResendMatrix.RefreshMatrix();
    m_nResendLine = -1;
}

int CPictureData::CreateResizeData()
{
    // The parallel choice here depends only on TBB and the page size, not on the encode types.
    // When resizing fails, the send rectangles are not rebuilt.
    const bool parallel = DecideWhetherToUseTBB() && sysconf(_SC_PAGESIZE) == 4096;
    const int result = parallel ? CreateResizeDIBForTBB() : CreateResizeDIB();
    if (result != 0)
        return -1;
    CreateResizeRect();
    return 0;
}

// Gives cell (column, row) of the grid in trimmed and resize coordinates. Cell sizes are rounded
// down by integer division, so the callers' loops can reach one column or row past the grid. Its
// edges are then clamped and logged. For example, resize width 1000 over 3 columns gives 333-pixel
// cells, and column 3 spans 999 to 1332, clamped to 1000.
CPictureData::ResizeCell CPictureData::CellAt(int column, int row, const wchar_t* where) const
{
    const int destW = m_nResizeWidth / m_nGridColumns, destH = m_nResizeHeight / m_nGridRows;
    const int srcW = m_nTrimmedWidth / m_nGridColumns, srcH = m_nTrimmedHeight / m_nGridRows;
    ResizeCell cell{{column * srcW, row * srcH, (column + 1) * srcW, (row + 1) * srcH},
                    {column * destW, row * destH, (column + 1) * destW, (row + 1) * destH}};
    auto cut = [where](auto& edge, int limit, const wchar_t* format) {
        if (edge > limit) {
            if (g_pDispCaptureLog)
                g_pDispCaptureLog->outW(format, where, static_cast<int>(edge), limit);
            edge = limit;
        }
    };
    cut(cell.source.right, m_nTrimmedWidth, L"%ls overflow srcRect.right %d %d ");
    cut(cell.source.bottom, m_nTrimmedHeight, L"%ls overflow srcRect.bottom %d %d ");
    cut(cell.destination.right, m_nResizeWidth, L"%ls overflow destRect.right %d %d ");
    cut(cell.destination.bottom, m_nResizeHeight, L"%ls overflow destRect.bottom %d %d ");
    return cell;
}

// Returns the bounding box of every overlap between an update rectangle and the cell, or nothing
// when none overlaps. For cell (0,0,640,360), rectangles (100,100,200,200) and (600,300,700,400)
// give (100,100,640,360). Rectangles that only touch an edge do not count.
std::optional<tagRECT> CPictureData::ChangedPartOf(const tagRECT& cellSource) const
{
    std::optional<tagRECT> part;
    for (const tagRECT* r : m_UpdateRectList.GetList()) {
        const tagRECT overlap{std::max(r->left, cellSource.left), std::max(r->top, cellSource.top),
                              std::min(r->right, cellSource.right), std::min(r->bottom, cellSource.bottom)};
        if (overlap.left >= overlap.right || overlap.top >= overlap.bottom)
            continue;
        if (!part) {
            part = overlap;
            continue;
        }
        part->left = std::min(part->left, overlap.left);
        part->top = std::min(part->top, overlap.top);
        part->right = std::max(part->right, overlap.right);
        part->bottom = std::max(part->bottom, overlap.bottom);
    }
    return part;
}

int CPictureData::ResizeChangedPart(const ResizeCell& cell) const
{
    // In this testing mode, the whole cell is resized when any update rectangle touches it, shared
    // edges included.
    if (m_bWholeCellResizeForTesting) {
        const bool touched = std::any_of(m_UpdateRectList.GetList().begin(), m_UpdateRectList.GetList().end(),
                                         [&](const tagRECT* r) {
                                             return r->left <= cell.source.right && cell.source.left <= r->right &&
                                                    r->top <= cell.source.bottom && cell.source.top <= r->bottom;
                                         });
        return touched ? m_pGeometory->ResizeWithDIB(m_pSourceDIB, cell.source, m_pResizeDIB, cell.destination,
                                                     m_nResizeType, m_nBpp)
                       : 0;
    }
    const std::optional<tagRECT> changed = ChangedPartOf(cell.source);
    if (!changed)
        return 0;
    return m_pGeometory->ResizeChangedWithDIB(m_pSourceDIB, cell.source, m_pResizeDIB, cell.destination, *changed,
                                              m_nResizeType, m_nBpp);
}

int CPictureData::CreateResizeDIB()
{
    if (m_nBpp < 16)
        return -1;
    // Without its own resize picture, the source is used as it is and nothing is scaled.
    if (!m_bOwnResizeDIB) {
        m_pResizeDIB = m_pSourceDIB;
        return 0;
    }
    if (!m_pGeometory || !m_pSourceDIB || !m_pResizeDIB || m_nGridColumns < 1 || m_nGridRows < 1)
        return -1;
    // Full-screen mode resizes the whole trimmed picture in one call and skips the grid.
    if (m_bResizeFullScreen)
        return m_pGeometory->ResizeWithDIB(m_pSourceDIB, tagRECT{0, 0, m_nTrimmedWidth, m_nTrimmedHeight},
                                           m_pResizeDIB, tagRECT{0, 0, m_nResizeWidth, m_nResizeHeight},
                                           m_nResizeType, m_nBpp);
    const int destW = m_nResizeWidth / m_nGridColumns, destH = m_nResizeHeight / m_nGridRows;
    // Cells under one pixel would stop the loops from advancing, so the resize is refused.
    if (destW < 1 || destH < 1)
        return -1;
    // One cell that fails spoils the frame: the first failure is the result.
    for (int row = 0; row * destH < m_nResizeHeight; ++row) {
        for (int column = 0; column * destW < m_nResizeWidth; ++column) {
            const int result = ResizeChangedPart(CellAt(column, row, L"CPictureData::CreateResizeDIB()"));
            if (result != 0)
                return result;
        }
    }
    return 0;
}

int CPictureData::CreateResizeDIBForTBB()
{
    if (m_nBpp < 16)
        return -1;
    if (!m_bOwnResizeDIB) {
        m_pResizeDIB = m_pSourceDIB;
        return 0;
    }
    if (!m_pGeometory || !m_pSourceDIB || !m_pResizeDIB || m_nGridColumns < 1 || m_nGridRows < 1)
        return -1;
    if (m_bResizeFullScreen)
        return m_pGeometory->ResizeWithDIB(m_pSourceDIB, tagRECT{0, 0, m_nTrimmedWidth, m_nTrimmedHeight},
                                           m_pResizeDIB, tagRECT{0, 0, m_nResizeWidth, m_nResizeHeight},
                                           m_nResizeType, m_nBpp);
    const int destW = m_nResizeWidth / m_nGridColumns, destH = m_nResizeHeight / m_nGridRows;
    if (destW < 1 || destH < 1)
        return -1;
    // Rounding up gives the same counts as the sequential loops. For 1000 / 333 that is 4 columns.
    const int rows = (m_nResizeHeight + destH - 1) / destH, columns = (m_nResizeWidth + destW - 1) / destW;
    // Cells are disjoint in the resize picture, so the tasks never write the
    // same pixels. One cell that fails spoils the frame.
    std::atomic<bool> failed{false};
    // Every cell is attempted even after a failure. The result is -1, not the failing cell's own
    // code, and failed is atomic because many tasks set it.
    RunParallel(rows, [&](int row) {
        RunParallel(columns, [&](int column) {
            if (ResizeChangedPart(CellAt(column, row, L"CPictureData::CreateResizeDIBForTBB()")) != 0)
                failed = true;
        });
    });
    return failed ? -1 : 0;
}

bool CPictureData::IsEncodeTypeAllJPEG() const
{
    // The same test CreateSendData makes, run on freshly decided types.
    const std::vector<int> types = DecideEncodeTypes();
    return std::all_of(types.begin(), types.end(), [](int type) { return type == kEncodeJPEG; });
}

std::vector<int> CPictureData::DecideEncodeTypes() const
{
    std::vector<int> types;
    types.reserve(static_cast<size_t>(std::max(m_SendRectList.Size(), 0)));
    for (const tagRECT* rect : m_SendRectList.GetList())
        types.push_back(rect ? DecideEncodeType(*rect) : kEncodeJPEG);
    return types;
}

// Picks this frame's encode memory and chunk list. Slot 0 is always created. With double
// buffering, the slots alternate between frames: index 0 uses slot 0 and sets the index to 1, and
// index 1 uses slot 1, creating it if needed, and sets the index back to 0. Without double
// buffering, slot 0 is always used. New memories are sized by CalcEncodeMemorySize.
template <class MemoryType>
MemoryType* CPictureData::ChooseEncodeMemory(MemoryType** memories)
{
    auto make = [this](MemoryType*& memory) {
        if (!memory) {
            memory = new MemoryType();
            memory->Init(static_cast<unsigned long>(CalcEncodeMemorySize()));
        }
    };
    make(memories[0]);
    int half = 0;
    if (m_bUseDoubleBuffer) {
        if (m_nEncodeBufferIndex != 0) {
            make(memories[1]);
            m_nEncodeBufferIndex = 0;
            half = 1;
        } else {
            m_nEncodeBufferIndex = 1;
        }
    }
    m_pEncodeChunkList = &m_EncodeChunkList[half];
    // The chunks of the chosen list point into its memory, so the list is released before that
    // memory is cleared.
    m_pEncodeChunkList->Release();
    // The chunks and their room go back for this frame; the multi-thread
    // list's own Clear forgets only its announced sizes, so both are needed
    // or the block fills up frame after frame.
    memories[half]->CMemList::Clear();
    memories[half]->Clear();
    return memories[half];
}

CMemList* CPictureData::GetEncodeMemory() { return ChooseEncodeMemory(m_pEncodeMemory); }

CMemListMultiThread* CPictureData::GetEncodeMemoryMulti() { return ChooseEncodeMemory(m_pEncodeMemoryMulti); }
