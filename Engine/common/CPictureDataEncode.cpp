// Sequential encoding of a frame's send rectangles into its chunk list.
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <numeric>
#include <memory>
#include <vector>

#include "Engine/Mac/CommonMac/CPictureEncoderMac.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CDIB.h"
#include "Engine/common/CEncodeChunk.h"
#include "Engine/common/CEncodeMemoryData.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CMemList.h"
#include "Engine/common/CPictureData.h"
#include "Engine/common/PictureStreamFormat.h"

int CPictureData::CreateSendData(int resendType)
{
    // The type in force before a resend is kept so that it comes back after either encoder has
    // run, and m_bResendEncoding stays set only for this call, which keeps both encoders from
    // marking the resend matrix.
    const int keptType = m_nEncodeType;
    if (resendType != 0) {
        m_nEncodeType = GetResendEncodeType();
        m_bResendEncoding = true;
    }
    // One type is decided per send rectangle, in list order; both encoders read this vector by
    // position, so it has to stay in step with m_SendRectList.
    const std::vector<int> types = DecideEncodeTypes();
    const bool allJPEG = std::all_of(types.begin(), types.end(), [](int type) { return type == kEncodeJPEG; });
    // The parallel path is taken only when TBB is chosen, the page size is 4096 bytes, and every
    // rectangle comes out JPEG. That holds when the fixed type is JPEG, or when the per-rectangle
    // choice gave JPEG everywhere. For example, a per-rectangle frame with one ZLIB rectangle has
    // allJPEG false and is encoded in sequence.
    const bool parallel = DecideWhetherToUseTBB() && sysconf(_SC_PAGESIZE) == 4096 &&
                          (m_nEncodeType == kEncodeJPEG || (m_nEncodeType == kEncodePerRect && allJPEG));
    // Any nonzero encoder result becomes -3. The parallel path logs and skips single blocks that
    // fail, so only its precondition results can reach this point.
    const int result = (parallel ? EncodeJPEGInParallel(types) : EncodeInSequence(types)) != 0 ? -3 : 0;
    if (m_bResendEncoding) {
        m_nEncodeType = keptType;
        m_bResendEncoding = false;
    }
    return result;
}

// Runs the sequential encoder with freshly decided types, without the resend switch or the choice
// of path made in CreateSendData.
int CPictureData::DoEncoding() { return EncodeInSequence(DecideEncodeTypes()); }

// Same as DoEncoding but always runs the parallel JPEG encoder, whatever the types are.
int CPictureData::DoEncodingJPEGForTBB() { return EncodeJPEGInParallel(DecideEncodeTypes()); }

int CPictureData::EncodeInSequence(const std::vector<int>& types)
{
    // The -1 return comes before any memory is touched. The -2 bpp check comes after
    // GetEncodeMemory, so by then the chosen chunk list has already been released and its memory
    // cleared.
    if (!m_pPictureEncoder)
        return -1;
    if (!m_pTranslationBuffer) {
        // The translation buffer is allocated lazily, once, zero-filled, at max width × max height
        // × kBufferBytesPerPixel. Nonpositive dimensions give 0 bytes, and calloc is then asked
        // for 1 byte rather than 0.
        const size_t bytes = static_cast<size_t>(m_nMaxWidth > 0 ? m_nMaxWidth : 0) *
                             static_cast<size_t>(m_nMaxHeight > 0 ? m_nMaxHeight : 0) * kBufferBytesPerPixel;
        m_pTranslationBuffer = static_cast<unsigned char*>(std::calloc(bytes > 0 ? bytes : 1, 1));
    }
    m_pPictureEncoder->SetTranslationMemory(m_pTranslationBuffer);
    // GetEncodeMemory picks this frame's half of the double buffer and points m_pEncodeChunkList
    // at it. It must run before encoding, because EncodeRectInBands adds chunks to that list.
    CMemList* memory = GetEncodeMemory();
    m_pPictureEncoder->SetEncodeMemory(memory);
    if (m_nBpp < 16)
        return -2;
    const int count = m_SendRectList.Size();
    // m_nPastTime is multiplied by 1000 in 64 bits and split evenly over the rectangles, and each
    // chunk's encode time gets one share. For example, 3 over 4 rectangles gives 3000 / 4 = 750.
    // With no rectangles the share is 0 and nothing is divided.
    const int pastShare = count > 0 ? static_cast<int>(static_cast<int64_t>(m_nPastTime) * 1000 / count) : 0;
    int result = 0;
    size_t index = 0;
    for (const tagRECT* rect : m_SendRectList.GetList()) {
        // index walks types alongside the list, so entry n of types belongs to the nth rectangle.
        int type = types[index++];
        if (type == kEncodeZLIB) // no ZLIB compressor: sent as JPEG
            type = kEncodeJPEG;
        result = EncodeRectInBands(type, *rect, pastShare, memory);
    }
    // The rect type chosen in CreateResizeRect (1 for scanline bands, 0 for aligned pieces) is set
    // on the list once all chunks are in.
    m_pEncodeChunkList->SetRectType(m_nRectType);
    return result;
}

namespace {

// A replacement for tbb::parallel_for, installed by tests; null means TBB runs the loops. Being
// atomic, it can be swapped while other threads read it.
std::atomic<CPictureData::ParallelRunner> gParallelRunner{nullptr};

// Chunks framed with a Tight header, whose length field has 22 bits.
bool IsTightEncodeType(int type)
{
    return type == CPictureData::kEncodeJPEG || type == CPictureData::kEncodeLZO || type == CPictureData::kEncodeZVQ;
}

// Dividing before multiplying keeps the intermediate small: 4 and 6 give 4 / 2 × 6 = 12. Both
// arguments must be nonzero, which the caller ensures with std::max(…, 1).
int LeastCommonMultiple(int a, int b)
{
    return a / std::gcd(a, b) * b;
}

} // namespace

// Returns the runner that was installed before, so a test can put it back.
CPictureData::ParallelRunner CPictureData::InstallParallelRunnerForTesting(ParallelRunner runner)
{
    return gParallelRunner.exchange(runner);
}

void CPictureData::RunParallel(int count, const std::function<void(int)>& body)
{
    // The runner is loaded once per call. Body runs for indices 0 to count-1 in whatever order and
    // on whatever threads the runner picks, so it should write only state owned by its index.
    if (ParallelRunner runner = gParallelRunner.load())
        runner(count, body);
    else
        tbb::parallel_for(0, count, body);
}

// The split point is half the height rounded down to a multiple of the LCM of the Y alignment and
// unit height, so both bands stay aligned. For height 100, alignY 8 and unit 4, step is 8 and the
// bands are 48 and 52 high. Height 10 with step 8 gives 0 and is refused by the minimum check.
bool CPictureData::SplitIntoBands(const tagRECT& rect, tagRECT* top, tagRECT* bottom) const
{
    const int height = static_cast<int>(rect.bottom - rect.top);
    const int step = LeastCommonMultiple(std::max(m_nAlignY, 1), std::max(m_nUnitHeight, 1));
    const int upper = height / 2 / step * step;
    const int minimum = std::max(m_nMinHeight, 1);
    if (upper < minimum || height - upper < minimum)
        return false;
    *top = rect;
    top->bottom = rect.top + upper;
    *bottom = rect;
    bottom->top = top->bottom;
    return true;
}

// Encodes one rectangle into one chunk. When a Tight-framed result is too long for its header, the
// block is dropped and the rectangle is encoded again as an upper and a lower band, recursively,
// until each band fits or can no longer be split. The result is 0, or the first nonzero result of
// the bands. Upper chunks are added before lower ones.
int CPictureData::EncodeRectInBands(int type, const tagRECT& rect, int pastShare, CMemList* memory)
{
    const uint64_t start = CToolMac::GetMicroTickCount();
    unsigned char* pixels = nullptr;
    unsigned long size = 0;
    // With pixels null, the rows are packed into the shared m_pLinearBuffer. A zero return means
    // the rectangle lies outside the resize picture or is larger than that buffer.
    if (GetLinearMemory(&rect, m_pResizeDIB, &pixels, &size, 1) == 0)
        return -1; // left out of the frame, as a failed encoding
    // The edge is drawn into the packed copy only; the resize picture itself is left as it was.
    if (m_bShowRectEdge)
        DrawRectEdge(&rect, m_pResizeDIB, &pixels, type);
    tagRECT area = rect;
    void* block = nullptr;
    int blockSize = 0, encodedSize = 0;
    // The encoder returns the block it took from the encode memory, along with its size and the
    // encoded length. The chunk records rect, not area.
    const int result = m_pPictureEncoder->Encode(type, pixels, &area, m_nBpp, &block, &blockSize, &encodedSize);
    if (result != 0)
        return result;
    if (IsTightEncodeType(type) && static_cast<uint32_t>(encodedSize) > picture_stream::kTightMaxEncodedSize) {
        memory->ReleaseLast(); // the block the encoder just took
        tagRECT upper{}, lower{};
        if (!SplitIntoBands(rect, &upper, &lower)) {
            if (g_pPrjControllerLog)
                g_pPrjControllerLog->outW(L"%ls Encode Error!! - too large to send - Encode=%d, x=%d, y=%d, w=%d, h=%d",
                                          L"CPictureData::EncodeRectInBands()", type, static_cast<int>(rect.left),
                                          static_cast<int>(rect.top), static_cast<int>(rect.right - rect.left),
                                          static_cast<int>(rect.bottom - rect.top));
            return -1;
        }
        const int first = EncodeRectInBands(type, upper, pastShare, memory);
        const int second = EncodeRectInBands(type, lower, pastShare, memory);
        return first != 0 ? first : second;
    }
    // The chunk points into the encode memory block, so that memory must not be cleared while the
    // chunk list still holds it.
    auto* chunk = new CEncodeChunk();
    chunk->SetRect(rect);
    chunk->SetBuffer(static_cast<unsigned char*>(block));
    chunk->SetBufferSize(blockSize);
    chunk->SetEncodeSize(static_cast<unsigned int>(encodedSize));
    chunk->SetBpp(m_nBpp);
    chunk->SetEncodeType(type);
    chunk->SetHeadPaddingSize(m_pPictureEncoder->GetHeadPaddingSize());
    chunk->SetVolm2HoxeIncluding(m_bVolm2HoxeIncluding);
    m_pEncodeChunkList->AddChunk(chunk, true);
    // Only JPEG rectangles from normal passes are marked, so the resend walk in
    // UpdateResendRectList revisits only areas that were last sent as JPEG.
    if (!m_bResendEncoding && type == kEncodeJPEG)
        m_ResendMatrix.AddMarkRect(rect);
    // Each chunk's time is the microseconds this call took plus its past-time share. A split
    // rectangle's bands each measure only their own encoding.
    chunk->SetEncodeTime(static_cast<int>(CToolMac::GetMicroTickCount() - start) + pastShare);
    return 0;
}

// Returns a per-index buffer from the map, creating it on first use. insert reports a new entry
// only once per index, and that entry gets a zeroed buffer of max width × max height ×
// kBufferBytesPerPixel, with 1 standing in for nonpositive sizes. Later frames reuse the same
// buffer.
unsigned char* CPictureData::IndexBuffer(MemoryMap& map, int index)
{
    MemoryMap::accessor entry;
    if (map.insert(entry, index)) {
        const size_t bytes = static_cast<size_t>(m_nMaxWidth > 0 ? m_nMaxWidth : 1) *
                             static_cast<size_t>(m_nMaxHeight > 0 ? m_nMaxHeight : 1) * kBufferBytesPerPixel;
        entry->second = new CEncodeMemoryData(new unsigned char[bytes](), static_cast<unsigned long>(bytes));
    }
    return entry->second->GetBuffer();
}

int CPictureData::EncodeJPEGInParallel(const std::vector<int>& types)
{
    if (!m_pPictureEncoder)
        return -1;
    if (!m_pTranslationBuffer) {
        const size_t bytes = static_cast<size_t>(m_nMaxWidth > 0 ? m_nMaxWidth : 0) *
                             static_cast<size_t>(m_nMaxHeight > 0 ? m_nMaxHeight : 0) * kBufferBytesPerPixel;
        m_pTranslationBuffer = static_cast<unsigned char*>(std::calloc(bytes > 0 ? bytes : 1, 1));
    }
    CMemList* memory = GetEncodeMemoryMulti();
    m_pPictureEncoder->SetEncodeMemory(memory);
    if (m_nBpp < 16)
        return -2;
    const uint64_t start = CToolMac::GetMicroTickCount();
    // The rectangles are copied into a vector so that tasks can reach them by index.
    const std::vector<tagRECT*> rects(m_SendRectList.GetList().begin(), m_SendRectList.GetList().end());
    const int count = static_cast<int>(rects.size());
    const int pastShare = count > 0 ? static_cast<int>(static_cast<int64_t>(m_nPastTime) * 1000 / count) : 0;
    // One slot per index: each task writes only its own.
    std::vector<std::unique_ptr<CEncodeChunk>> results(rects.size());
    // Keeps each task's packed input for CopyEncodeBufferMulti in the ordered pass.
    std::vector<unsigned char*> inputs(rects.size(), nullptr);
    // Rectangles whose chunk is too long to frame: banded on the calling thread.
    std::vector<int> oversized(rects.size(), -1);
    RunParallel(count, [&](int i) {
        const tagRECT* rect = rects[static_cast<size_t>(i)];
        const wchar_t* const where = L"CPictureData::DoEncodingJPEGForTBB()";
        if (!rect) {
            if (g_pPrjControllerLog)
                g_pPrjControllerLog->outW(L"%ls pRect == 0", where);
            return;
        }
        int type = types[static_cast<size_t>(i)];
        if (type == kEncodeZLIB)
            type = kEncodeJPEG;
        // Each index has its own input and work buffers, so tasks share no scratch memory; the
        // index also goes to EncodeMulti.
        unsigned char* input = IndexBuffer(m_LinearMemoryMap, i);
        unsigned char* work = IndexBuffer(m_WorkMemoryMap, i);
        unsigned long size = 0;
        tagRECT area = *rect;
        void* block = nullptr;
        int blockSize = 0, encodedSize = 0;
        int encoded = -1;
        // Because input is non-null, GetLinearMemory packs into it. A zero return leaves encoded
        // at -1, and the block is logged as an encode error.
        if (GetLinearMemory(rect, m_pResizeDIB, &input, &size, 1) != 0) {
            if (m_bShowRectEdge)
                DrawRectEdge(rect, m_pResizeDIB, &input, type);
            encoded = m_pPictureEncoder->EncodeMulti(type, input, &area, m_nBpp, &block, &blockSize, &encodedSize,
                                                     work, i);
        }
        if (encoded != 0) {
            if (g_pPrjControllerLog)
                g_pPrjControllerLog->outW(L"%ls Encode Error!! - block No.%d - Encode=%d, x=%d, y=%d, w=%d, h=%d",
                                          where, i, type, static_cast<int>(rect->left), static_cast<int>(rect->top),
                                          static_cast<int>(rect->right - rect->left),
                                          static_cast<int>(rect->bottom - rect->top));
            return;
        }
        // The oversized result is only recorded here. The ordered pass encodes it again on the
        // calling thread through EncodeRectInBands, which splits it with the sequential encoder.
        if (IsTightEncodeType(type) && static_cast<uint32_t>(encodedSize) > picture_stream::kTightMaxEncodedSize) {
            oversized[static_cast<size_t>(i)] = type;
            return;
        }
        // The chunk gets no buffer yet; its bytes are copied into the frame's memory later, in
        // index order.
        auto chunk = std::make_unique<CEncodeChunk>();
        chunk->SetRect(*rect);
        chunk->SetBufferSize(blockSize);
        chunk->SetEncodeSize(static_cast<unsigned int>(encodedSize));
        chunk->SetBpp(m_nBpp);
        chunk->SetEncodeType(type);
        chunk->SetHeadPaddingSize(m_pPictureEncoder->GetHeadPaddingSize());
        chunk->SetVolm2HoxeIncluding(m_bVolm2HoxeIncluding);
        inputs[static_cast<size_t>(i)] = input;
        results[static_cast<size_t>(i)] = std::move(chunk);
    });
    // On the calling thread, in index order: the chunks' bytes go into the
    // frame's memory and the JPEG areas into the resend matrix.
    for (int i = 0; i < count; ++i) {
        if (oversized[static_cast<size_t>(i)] >= 0) {
            // The banded path reads the translation memory, which this function sets only when an
            // oversized rectangle turns up.
            m_pPictureEncoder->SetTranslationMemory(m_pTranslationBuffer);
            (void)EncodeRectInBands(oversized[static_cast<size_t>(i)], *rects[static_cast<size_t>(i)], pastShare,
                                    memory);
            continue;
        }
        std::unique_ptr<CEncodeChunk>& chunk = results[static_cast<size_t>(i)];
        if (!chunk)
            continue;
        // Copies block i's encoded bytes into the frame's shared encode memory. A null return
        // means no room is left, and the chunk is then freed with its unique_ptr.
        unsigned char* block = m_pPictureEncoder->CopyEncodeBufferMulti(i, inputs[static_cast<size_t>(i)]);
        if (!block) {
            if (g_pPrjControllerLog)
                g_pPrjControllerLog->outW(L"%ls Encode Error!! - no room in the encode memory - block No.%d",
                                          L"CPictureData::DoEncodingJPEGForTBB()", i);
            continue;
        }
        chunk->SetBuffer(block);
        // Same rule as the sequential path: resend passes leave the resend matrix alone.
        if (!m_bResendEncoding && chunk->GetEncodeType() == kEncodeJPEG)
            m_ResendMatrix.AddMarkRect(chunk->GetRect());
        m_pEncodeChunkList->AddChunk(chunk.release(), true);
    }
    // The whole parallel run's time is split evenly over every chunk in the list, banded ones
    // included, and this replaces the times EncodeRectInBands set. For example, 12000 µs over 4
    // chunks gives 3000 each, plus pastShare.
    const int chunks = m_pEncodeChunkList->GetSize();
    if (chunks > 0) {
        const int share = static_cast<int>((CToolMac::GetMicroTickCount() - start) / static_cast<uint64_t>(chunks));
        for (int i = 0; i < chunks; ++i)
            m_pEncodeChunkList->GetChunk(i)->SetEncodeTime(share + pastShare);
    }
    m_pEncodeChunkList->SetRectType(m_nRectType);
    // After the preconditions the result is 0; failed blocks were logged and left out of the list.
    return 0;
}
