/*
 * Compresses one rectangle of pixels with the compressor chosen by its encode type, then copies
 * the encoded bytes into a chunk of the encode memory framed by head and tail padding. Initialize
 * fills the compressor slots and Release deletes them. Compress colour-filters the pixels into a
 * translation buffer and has the compressor write its output back over the pixel buffer. Encode
 * carves its chunk at once. EncodeMulti only registers the padded size under an index;
 * CopyEncodeBufferMulti later carves that index's chunk and copies the bytes. Compressors come
 * from a swappable factory, which tests can replace.
 */
#include "Engine/common/CPictureEncoder.h"

#include <atomic>
#include <cstring>

#include "Engine/Mac/CommonMac/CPictureCompressorEmptyMac.h"
#include "Engine/Mac/CommonMac/CPictureCompressorJPEGMac.h"
#include "Engine/Mac/CommonMac/CPictureCompressorRawMac.h"
#include "Engine/Mac/CommonMac/CPictureCompressorZVQMac.h"
#include "Engine/common/CColorFilter.h"
#include "Engine/common/CExternalProcess.h"
#include "Engine/common/CMemList.h"

namespace {

// Makes a new compressor for a slot, owned by the caller. kSlotType4 and any value outside the
// listed slots give null.
CPictureCompressor* MakeRealCompressor(int slot)
{
    switch (slot) {
    case CPictureEncoder::kSlotJPEG: return new CPictureCompressorJPEGMac;
    case CPictureEncoder::kSlotLZO: return new CPictureCompressorLZOMac;
    case CPictureEncoder::kSlotZVQ: return new CPictureCompressorZVQMac;
    case CPictureEncoder::kSlotRAW32: return new CPictureCompressorRAW32Mac;
    case CPictureEncoder::kSlotRAW16: return new CPictureCompressorRAW16Mac;
    case CPictureEncoder::kSlotRAWEX: return new CPictureCompressorRAWEXMac;
    case CPictureEncoder::kSlotRAWEX16: return new CPictureCompressorRAWEX16Mac;
    default: return nullptr;
    }
}

// Atomic, so a test can install or restore a factory while encoders on other threads are making
// compressors. Null selects the real compressors.
std::atomic<CPictureEncoder::CompressorFactory> gCompressorFactory{nullptr};

CPictureCompressor* MakeCompressor(int slot)
{
    CPictureEncoder::CompressorFactory factory = gCompressorFactory.load();
    // The factory alone decides what a slot gets while one is installed; it may return null to
    // make Initialize fail at that step.
    return factory ? factory(slot) : MakeRealCompressor(slot);
}

} // namespace

CPictureEncoder::CompressorFactory CPictureEncoder::InstallCompressorFactoryForTesting(CompressorFactory factory)
{
    // The previous factory is returned so a test can put it back afterwards.
    return gCompressorFactory.exchange(factory);
}

CPictureEncoder::CPictureEncoder() = default;

CPictureEncoder::~CPictureEncoder() { Release(); }

void CPictureEncoder::SetTranslationMemory(unsigned char* memory) { m_pTranslationMemory = memory; }

void CPictureEncoder::SetEncodeMemory(CMemList* memory) { m_pEncodeMemory = memory; }

unsigned char* CPictureEncoder::GetTransrationBuffer() { return m_pTranslationMemory; }

// The chunk size is the encoded size plus both paddings; for example size 1000, head 16 and tail 8
// give 1024. A negative size or no encode memory gives null before anything is registered or
// carved.
unsigned char* CPictureEncoder::GetEncodeBuffer(int size, int index)
{
    if (!m_pEncodeMemory || size < 0)
        return nullptr;
    const unsigned long padded = static_cast<unsigned long>(size) + static_cast<unsigned long>(m_nHeadPadding) +
                                 static_cast<unsigned long>(m_nTailPadding);
    if (index == -1) {
        const int chunk = m_pEncodeMemory->Alloc(padded);
        return chunk < 0 ? nullptr : m_pEncodeMemory->GetPtr(chunk);
    }
    // The padded size, so the chunk carved later has room for the padding.
    m_pEncodeMemory->SetSize(padded, index);
    return nullptr;
}

// Release runs first, so initialising again deletes the earlier compressors. On a failure the
// slots filled by earlier steps stay filled until the next Release or the destructor.
int CPictureEncoder::Initialize(bool synchronous)
{
    Release();
    struct Step {
        Slot slot;
        bool synchronous;
        int makeFailure;
        int initFailure;
    };
    // Only the ZVQ and LZO steps pass the synchronous flag on. kSlotType4 has no step, so
    // Initialize never fills that slot. The RAWEX and RAWEX16 steps share -7 as their make
    // failure.
    static constexpr Step kSteps[] = {
        {kSlotJPEG, false, -1, -1},   {kSlotZVQ, true, -2, -2},    {kSlotLZO, true, -3, -3},
        {kSlotRAW32, false, -5, -5},  {kSlotRAW16, false, -6, -6}, {kSlotRAWEX, false, -7, -7},
        {kSlotRAWEX16, false, -7, -8},
    };
    for (const Step& step : kSteps) {
        CPictureCompressor* compressor = MakeCompressor(step.slot);
        if (!compressor)
            return step.makeFailure;
        if (step.synchronous)
            compressor->NeedSyncroPorcess(synchronous);
        if (compressor->initialize() != 0) {
            // Only the compressor that failed to initialise is deleted here; it never reached its
            // slot.
            delete compressor;
            return step.initFailure;
        }
        m_pCompressors[step.slot] = compressor;
    }
    return ERROR_SUCCESS_;
}

void CPictureEncoder::Release()
{
    // Each slot is reset to null after its delete, so Release may run again, as the destructor
    // does after an explicit call.
    for (CPictureCompressor*& compressor : m_pCompressors) {
        delete compressor;
        compressor = nullptr;
    }
}

// Type 3 picks the 16-bit RAWEX compressor when setRequiredRawEx16bitColor(true) was called. Type
// 4 reads kSlotType4, which Initialize leaves null, so Compress answers -2 for it.
CPictureCompressor* CPictureEncoder::selectCompressor(int type)
{
    switch (type) {
    case 0: return m_pCompressors[kSlotJPEG];
    case 1: return m_pCompressors[kSlotRAW32];
    case 2: return m_pCompressors[kSlotRAW16];
    case 3: return m_pCompressors[m_bRawEx16bitColor ? kSlotRAWEX16 : kSlotRAWEX];
    case 4: return m_pCompressors[kSlotType4];
    case 5: return m_pCompressors[kSlotLZO];
    case 6: return m_pCompressors[kSlotZVQ];
    default: return nullptr;
    }
}

void CPictureEncoder::SetAllocPaddingSize(int head, int tail)
{
    m_nHeadPadding = head;
    m_nTailPadding = tail;
}

void CPictureEncoder::RequireLowerBpp(bool lower)
{
    // Does nothing before Initialize or after Release, when the LZO slot is empty.
    if (m_pCompressors[kSlotLZO])
        m_pCompressors[kSlotLZO]->RequireLowerBpp(lower);
}

int CPictureEncoder::SetExternalProecess(std::list<CExternalProcess*>* processes)
{
    if (processes)
        for (CExternalProcess* process : *processes)
            if (process)
                (void)process->GetExtProcessType();
    return ERROR_SUCCESS_;
}

CPictureCompressorJPEGMac* CPictureEncoder::GetCPictureCompressorJPEGT()
{
    return static_cast<CPictureCompressorJPEGMac*>(m_pCompressors[kSlotJPEG]);
}

int CPictureEncoder::Compress(int type, void* pixels, const tagRECT* rect, int bpp, unsigned char* translation)
{
    // The compressor is checked before the arguments, so an unknown type gives -2 even when the
    // buffers are null.
    CPictureCompressor* compressor = selectCompressor(type);
    if (!compressor)
        return ERROR_FAILED_TO_SELECT_COMPRESSOR;
    if (!pixels || !rect || !translation)
        return ERROR_FAILED_ANYWAY;
    const int64_t width = rect->right - rect->left;
    const int64_t height = rect->bottom - rect->top;
    const int bytesPerPixel = bpp / 8;
    // For example, a 1920×1080 rectangle at 32 bpp gives 4 bytes per pixel and 2,073,600 pixels,
    // well under the 1<<26 (67,108,864) pixel cap. Depths below 8 bpp give 0 bytes per pixel and
    // are rejected.
    if (width < 1 || height < 1 || bytesPerPixel < 1 || width * height > (int64_t{1} << 26))
        return ERROR_FAILED_TO_COMPRESS;
    // A negated depth tells the compressor and the filter that the source colour is big-endian.
    const int signedDepth = m_bBigEndianColor ? -bpp : bpp;
    const int required = compressor->getRequiredBpp(signedDepth);
    const unsigned long sourceBytes = static_cast<unsigned long>(width * height * bytesPerPixel);
    // The filter reads width×height×bytesPerPixel source bytes from the pixels and writes them
    // into the translation buffer at the depth the compressor asked for. For 1920×1080 at 32 bpp
    // that is 8,294,400 bytes.
    if (CColorFilter::DoFilter(translation, pixels, sourceBytes, required, signedDepth) != 0)
        return ERROR_FAILED_TO_COMPRESS;
    // This is the room the buffer contract promises in the pixel buffer: 16 bytes per pixel, which
    // is 33,177,600 bytes for 1920×1080.
    const size_t capacity = static_cast<size_t>(width * height) * kBufferBytesPerPixel;
    const int count = compressor->compress(static_cast<unsigned char*>(pixels), capacity, translation,
                                           static_cast<int>(width), static_cast<int>(height), required);
    // A count of 0 is a failure too (the JPEG compressor's failure, the
    // empty compressors' only answer): no zero-byte chunk reaches a projector.
    return count > 0 ? count : ERROR_FAILED_TO_COMPRESS;
}

int CPictureEncoder::Encode(int type, void* pixels, tagRECT* rect, int bpp, void** block, int* blockSize,
                            int* encodedSize)
{
    if (!block || !blockSize || !encodedSize)
        return ERROR_FAILED_ANYWAY;
    *block = nullptr;
    // Uses the encoder's single translation memory. Parallel tasks use EncodeMulti with their own
    // buffers instead.
    const int count = Compress(type, pixels, rect, bpp, m_pTranslationMemory);
    if (count < 0)
        return count;
    *blockSize = count + m_nHeadPadding;
    *encodedSize = count;
    unsigned char* chunk = GetEncodeBuffer(count, -1);
    if (!chunk)
        return ERROR_FAILED_ANYWAY; // full encode memory: no chunk
    // The compressor left the encoded bytes at the start of the pixel buffer. They go behind the
    // head padding, and the tail padding is left as carved.
    std::memcpy(chunk + m_nHeadPadding, pixels, static_cast<size_t>(count));
    *block = chunk;
    return ERROR_SUCCESS_;
}

int CPictureEncoder::EncodeMulti(int type, void* pixels, tagRECT* rect, int bpp, void** block, int* blockSize,
                                 int* encodedSize, void* work, int index)
{
    if (!block || !blockSize || !encodedSize)
        return ERROR_FAILED_ANYWAY;
    *block = nullptr;
    // The task's own work buffer replaces the shared translation memory, so tasks do not overwrite
    // each other's filtered pixels.
    const int count = Compress(type, pixels, rect, bpp, static_cast<unsigned char*>(work));
    if (count < 0)
        return count;
    *blockSize = count + m_nHeadPadding;
    *encodedSize = count;
    // This call only records the padded size under the index and returns null. Its chunk is carved
    // later by CopyEncodeBufferMulti.
    GetEncodeBuffer(count, index);
    return ERROR_SUCCESS_;
}

unsigned char* CPictureEncoder::CopyEncodeBufferMulti(int index, unsigned char* bytes)
{
    if (!m_pEncodeMemory || !bytes)
        return nullptr;
    const int chunkIndex = m_pEncodeMemory->AllocWithIndex(index);
    if (chunkIndex < 0)
        return nullptr;
    // This is the padded size EncodeMulti registered for the index. With 1024 registered, head 16
    // and tail 8, the copy takes 1000 bytes. The paddings must be the same as when EncodeMulti
    // ran, or the copied count differs from the encoded count.
    const unsigned long padded = m_pEncodeMemory->GetSize(index);
    const unsigned long padding = static_cast<unsigned long>(m_nHeadPadding) + static_cast<unsigned long>(m_nTailPadding);
    // A registered size smaller than both paddings would make the unsigned subtraction wrap
    // around, so it gives null instead.
    if (padded < padding)
        return nullptr;
    unsigned char* chunk = m_pEncodeMemory->GetPtr(chunkIndex);
    if (!chunk)
        return nullptr;
    std::memcpy(chunk + m_nHeadPadding, bytes, padded - padding);
    return chunk;
}
