/*
 * Builds the messages sent to a projector (picture frames, screen format, identifier and audio)
 * and hands them to a caller's send callback, either in plain form or encrypted.
 * CPictureControlCommand keeps the channel settings under m_mutex and serialises whole messages
 * with m_sendOrder. Each send takes a snapshot with TakeChannel and builds its message in a
 * short-lived helper, which writes headers and then payload through DataCallback. Without an
 * encoder, each piece goes straight to the callback. With an encoder, the pieces go into the
 * shared staging buffer, are encrypted block by block as they arrive, are padded by
 * FinishEncryption and leave in a single callback. After BeginStreamOwingScreenFormat, pictures
 * are refused until a screen format is sent for that stream.
 */
#include "Engine/common/CPictureControlCommand.h"
#include "Engine/common/LogSite.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "Base/ByteWriter.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CEncodeChunk.h"
#include "Engine/common/CEncoder.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CMemList.h"
#include "Engine/common/CPerformanceInfo.h"
#include "Engine/common/Encrypt.h"
#include "Engine/common/PictureStreamFormat.h"

namespace ps = picture_stream;

namespace {

// Largest message handed to the cipher and the send callback in one piece.
constexpr uint64_t kMaxMessageSize = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());

// Left, top, width and height as four big-endian 16-bit values.
void PutChunkRect(ByteWriter& out, const CEncodeChunk& chunk)
{
    out.u16be(static_cast<uint16_t>(chunk.GetLeft()));
    out.u16be(static_cast<uint16_t>(chunk.GetTop()));
    out.u16be(static_cast<uint16_t>(chunk.GetWidth()));
    out.u16be(static_cast<uint16_t>(chunk.GetHeight()));
}

// Types 0, 5 and 6 share the tight header, with JPEG, LZO and FC5 control bytes respectively.
// Their encoded size must fit that header's 22-bit length (7 + 7 + 8 bits), so Parse checks them
// against kTightMaxEncodedSize.
bool IsTightType(int type) { return type == 0 || type == 5 || type == 6; }

} // namespace

// ---- set-up record --------------------------------------------------------

void _PCONSETUP_PARAM::Clear()
{
    address = CIPAddress();
    nEncryptType = 0;
    nRC = 0;
    nRS = 0;
    nTK = 0;
    std::memset(DEK, 0, sizeof DEK);
    nCounterStart = 0;
}

void _PCONSETUP_PARAM::Copy(const _PCONSETUP_PARAM* other)
{
    // A null or self source is a no-op; on self, memcpy of DEK would overlap itself.
    if (!other || other == this)
        return;
    address = other->address;
    nEncryptType = other->nEncryptType;
    nRC = other->nRC;
    nRS = other->nRS;
    nTK = other->nTK;
    std::memcpy(DEK, other->DEK, sizeof DEK);
    nCounterStart = other->nCounterStart;
}

// ---- shared staging -------------------------------------------------------

unsigned char* CPictureStagingBuffer::Reserve(size_t size)
{
    // The buffer only grows. A request that fits returns the current block without touching its
    // contents.
    if (size <= m_nCapacity)
        return m_pData.get();
    // The old block is freed before the new one is made, so both never exist at once, and its
    // content is not carried over. A failed allocation leaves capacity 0 and returns null.
    m_pData.reset();
    m_nCapacity = 0;
    m_pData.reset(new (std::nothrow) unsigned char[size]);
    if (m_pData)
        m_nCapacity = size;
    return m_pData.get();
}

void CPictureStagingBuffer::Trim()
{
    // A block larger than kKeptCapacity is dropped after each picture or audio send, so one large
    // frame does not keep its memory. A smaller block is kept for reuse.
    if (m_nCapacity <= kKeptCapacity)
        return;
    m_pData.reset();
    m_nCapacity = 0;
}

CPictureControlCommandStage::~CPictureControlCommandStage() = default;

void CPictureControlCommandStage::SetCallbacks(PConSendCallback send, PConFrameSizeCallback frameSize, void* context)
{
    m_pSendCallback = send;
    m_pFrameSizeCallback = frameSize;
    m_pContext = context;
}

// In staging mode the bound is checked in 64 bits, so offset plus size cannot wrap, and overflow
// returns -1 with nothing written. Pieces of at least kDirectEncryptMinimum bytes past the cipher
// base are encrypted as they are staged. Shorter pieces are copied in plain form and encrypted
// later in place. In direct mode a non-zero callback result is returned and the offset is not
// advanced.
int CPictureControlCommandStage::DataCallback(const unsigned char* data, unsigned int size)
{
    if (m_pStaging) {
        if (static_cast<uint64_t>(m_nWriteOffset) + size > m_nStagingSize)
            return -1;
        if (m_pCipher && size >= kDirectEncryptMinimum && m_nWriteOffset >= m_nCipherBase) {
            StageEncrypted(data, size);
            return 0;
        }
        if (size > 0)
            std::memcpy(m_pStaging + m_nWriteOffset, data, size);
    } else {
        const int result = m_pSendCallback(m_pContext, const_cast<unsigned char*>(data), size);
        if (result != 0)
            return result;
    }
    m_nWriteOffset += size;
    return 0;
}

int CPictureControlCommandStage::Encrypt(unsigned char* buffer, unsigned int written, unsigned int total,
                                         CEncoder* encoder)
{
    if (!encoder)
        return 0;
    const int block = encoder->blockSize();
    // Returns 0 with no encoder, with a block size below 1, when total is not a whole number of
    // blocks, or when written exceeds total. Callers compare the result with total.
    if (block <= 0 || total % static_cast<unsigned int>(block) != 0 || written > total)
        return 0;
    // Each pad byte holds the pad length: a total of 32 with 27 written adds five bytes of value
    // 5. When written equals total, nothing is added.
    std::memset(buffer + written, static_cast<int>(total - written), total - written);
    return encoder->encrypt(buffer, static_cast<int>(total));
}

// `base` is the first byte to encrypt. It is the stream header size for pictures and screen
// format, and 0 for audio, whose whole message is encrypted. m_nEncryptedUpTo always stays a whole
// number of blocks past the base.
void CPictureControlCommandStage::BeginEncryption(CEncoder* encoder, unsigned int base)
{
    m_pCipher = encoder;
    m_nCipherBase = base;
    m_nEncryptedUpTo = base;
    m_bCipherFailed = false;
}

// With a block of 16, base 0, nothing yet encrypted, offset 40 and a 100-byte piece: 8 plain bytes
// bring the offset to 48. Bytes 0..48 are then encrypted in place, 80 bytes are encrypted straight
// from the piece to 48..128, and the last 12 bytes are copied in plain form, ending at offset 140
// with m_nEncryptedUpTo 128.
void CPictureControlCommandStage::StageEncrypted(const unsigned char* data, unsigned int size)
{
    const auto block = static_cast<unsigned int>(std::max(m_pCipher->blockSize(), 1));
    unsigned char* staging = m_pStaging;
    // Copy up to the next block boundary of the encrypted part.
    const unsigned int head = std::min(size, (block - (m_nWriteOffset - m_nCipherBase) % block) % block);
    std::memcpy(staging + m_nWriteOffset, data, head);
    m_nWriteOffset += head;
    data += head;
    size -= head;
    const unsigned int whole = size - size % block;
    if (whole > 0) {
        // What was staged before in place, then the piece's whole blocks
        // straight from its own memory: the same bytes as one pass at the
        // end, without copying the piece first.
        const unsigned int pending = m_nWriteOffset - m_nEncryptedUpTo;
        // A cipher failure is only recorded, and staging goes on. FinishEncryption reports it, so
        // the message is not sent.
        if (pending > 0 && m_pCipher->encrypt(staging + m_nEncryptedUpTo, static_cast<int>(pending)) !=
                               static_cast<int>(pending))
            m_bCipherFailed = true;
        if (m_pCipher->encrypt(staging + m_nWriteOffset, const_cast<unsigned char*>(data), static_cast<int>(whole)) !=
            static_cast<int>(whole))
            m_bCipherFailed = true;
        m_nWriteOffset += whole;
        m_nEncryptedUpTo = m_nWriteOffset;
        data += whole;
        size -= whole;
    }
    std::memcpy(staging + m_nWriteOffset, data, size);
    m_nWriteOffset += size;
}

bool CPictureControlCommandStage::FinishEncryption(CEncoder* encoder)
{
    // Without a cipher set by BeginEncryption, everything from m_nCipherBase is encrypted here.
    // Otherwise only the part not yet encrypted is, together with the pad.
    const unsigned int from = m_pCipher ? m_nEncryptedUpTo : m_nCipherBase;
    // The staged size is base + block header + body + pad, and `from` lies whole blocks past the
    // base, so `total` is a whole number of blocks.
    const unsigned int total = m_nStagingSize - from;
    const bool done = Encrypt(m_pStaging + from, m_nWriteOffset - from, total, encoder) == static_cast<int>(total);
    return done && !m_bCipherFailed;
}

void CPictureControlCommandStage::EncryptedOverhead(CEncoder* encoder, uint64_t body, unsigned int* headerSize,
                                                    unsigned int* pad)
{
    // A negative header size counts as 0, and a block below 1 counts as 1, which gives no pad.
    const uint64_t header = static_cast<uint64_t>(std::max(encoder->headerSize(), 0));
    const uint64_t block = static_cast<uint64_t>(std::max(encoder->blockSize(), 1));
    *headerSize = static_cast<unsigned int>(header);
    *pad = static_cast<unsigned int>((block - (header + body) % block) % block);
}

int CPictureControlCommandStage::AllocateStaging(uint64_t size, int zeroCode, int allocCode)
{
    // Callers pass their own codes: -4 and -5 for pictures and screen format, -3 and -4 for audio.
    if (size == 0)
        return zeroCode;
    // Sizes go to the cipher as int and to the callback as unsigned int, so anything above
    // INT32_MAX is refused.
    if (size > kMaxMessageSize)
        return allocCode;
    // Not zero-filled: every byte is written before the buffer is sent (the
    // headers, the body, and the pad by Encrypt; a block header the encoder
    // does not give is zeroed where it is staged).
    m_pStaging = m_pStagingBuffer->Reserve(size);
    if (!m_pStaging)
        return allocCode;
    m_nStagingSize = static_cast<unsigned int>(size);
    m_nWriteOffset = 0;
    return 0;
}

int CPictureControlCommandStage::StageBlockHeader(CEncoder* encoder, unsigned int headerSize, unsigned int body)
{
    if (headerSize == 0)
        return 0;
    // The block header takes the plaintext body length. It lies past the cipher base, so it is
    // encrypted with the body.
    const unsigned char* header = encoder->headerData(body);
    if (header)
        return DataCallback(header, headerSize);
    if (static_cast<uint64_t>(m_nWriteOffset) + headerSize > m_nStagingSize)
        return -1;
    std::memset(m_pStaging + m_nWriteOffset, 0, headerSize);
    m_nWriteOffset += headerSize;
    return 0;
}

// ---- picture, screen-format and identifier messages ----------------------

CPictureControlCommandHelper::~CPictureControlCommandHelper() = default;

// The bandwidth and pacing switch are read once per helper, so they hold for the whole frame. The
// bandwidth-control level is read again for each chunk in Pace.
int CPictureControlCommandHelper::Setup(const _PCONSETUP_PARAM* param)
{
    if (!param)
        return -1;
    m_param.Copy(param);
    m_nBandwidth = CPerformanceInfo::GetBandwidthControl();
    m_bPacing = CPerformanceInfo::UseBandwidthControl();
    return 0;
}

int CPictureControlCommandHelper::ChunkHeaderSize(int encodeType)
{
    // Unknown types give 0, which makes Parse refuse the frame.
    switch (encodeType) {
    case 0:
    case 5:
    case 6: return ps::kTightHeaderSize;
    case 1:
    case 2: return ps::kRawHeaderSize;
    case 3: return ps::kExHeaderSize;
    default: return 0;
    }
}

// Returns -1 for a null frame, -2 for a null size, and kErrorFrameNotFramable otherwise. Null
// chunks are skipped here and in MakeCommandData, so the counted and written bytes agree. The
// payload is summed in 64 bits. The frame is only remembered, so it must stay unchanged until
// CreateCommandWithEncoder.
int CPictureControlCommandHelper::Parse(CEncodeChunkList* frame, unsigned int* size)
{
    if (!frame)
        return -1;
    if (!size)
        return -2;
    uint64_t payload = ps::kRectsHeaderSize;
    for (int i = 0; i < frame->GetSize(); ++i) {
        const CEncodeChunk* chunk = frame->GetChunk(i);
        if (!chunk)
            continue;
        const int bufferSize = chunk->GetBufferSize();
        if (bufferSize < 0 || (bufferSize > 0 && !chunk->GetBuffer()))
            return kErrorFrameNotFramable;
        if (IsTightType(chunk->GetEncodeType()) && chunk->GetEncodeSize() > ps::kTightMaxEncodedSize)
            return kErrorFrameNotFramable;
        // Without a chunk header the projector cannot find where the next
        // chunk starts, so such a frame is never written.
        if (ChunkHeaderSize(chunk->GetEncodeType()) == 0) {
            if (g_pPrjControllerLog)
                g_pPrjControllerLog->outW(L"%ls. %ld. encode type %d has no chunk header: frame refused",
                                          LOG_AT(L"CPictureControlCommandHelper::Parse"),
                                          chunk->GetEncodeType());
            return kErrorFrameNotFramable;
        }
        payload += static_cast<uint64_t>(ChunkHeaderSize(chunk->GetEncodeType())) + static_cast<uint64_t>(bufferSize);
    }
    // Room for the stream header, block header and pad of an encrypted form.
    if (payload + ps::kStreamHeaderSize + 2 * ps::kBlockHeaderSize > kMaxMessageSize)
        return kErrorFrameNotFramable;
    m_pFrame = frame;
    m_nPayloadLength = static_cast<unsigned int>(payload);
    *size = ps::kStreamHeaderSize + m_nPayloadLength;
    return 0;
}

int CPictureControlCommandHelper::GetHeaderSize() const { return ps::kStreamHeaderSize; }

unsigned int CPictureControlCommandHelper::GetCommandSize() const { return GetHeaderSize() + m_nPayloadLength; }

int CPictureControlCommandHelper::GetExHeaderSize() { return ps::kExHeaderSize; }

const unsigned char* CPictureControlCommandHelper::MakeVNesHeader(unsigned int length, bool littleEndianLength)
{
    // Returns a member buffer that the next call overwrites. An address that is not IPv4 leaves
    // its four bytes zero.
    unsigned char* header = m_streamHeader;
    std::memset(header, 0, sizeof m_streamHeader);
    std::memcpy(header, ps::kMagic, 4);
    std::memcpy(header + 4, ps::kVersion, 4);
    if (m_param.address.IsIPv4())
        m_param.address.GetAddrNB(header + ps::kStreamHeaderAddressOffset, 4);
    ByteWriter out(header, sizeof m_streamHeader);
    out.skip(ps::kStreamHeaderLengthOffset);
    // Pictures write the length big-endian; screen format and identifier write it little-endian.
    if (littleEndianLength)
        out.u32le(length);
    else
        out.u32be(length);
    return header;
}

const unsigned char* CPictureControlCommandHelper::MakeRectsHeader(int count)
{
    ByteWriter out(m_rectsHeader, sizeof m_rectsHeader);
    // Two zero bytes, then the chunk count as a big-endian 16-bit value.
    out.u16be(0);
    out.u16be(static_cast<uint16_t>(count));
    return m_rectsHeader;
}

const unsigned char* CPictureControlCommandHelper::MakeTightHeader(const CEncodeChunk& chunk, uint8_t control)
{
    unsigned char* header = m_tightHeader;
    ByteWriter out(m_tightHeader, sizeof m_tightHeader);
    PutChunkRect(out, chunk);
    out.u32be(ps::kTightEncoding);
    const uint32_t size = chunk.GetEncodeSize();
    // Bytes 12 to 15 are set directly after the writer's 12 bytes. The size takes 7 bits with the
    // high bit set, then 7 more with the high bit set, then 8 bits, always three bytes: 300
    // becomes 0xAC, 0x82, 0x00.
    header[12] = control;
    header[13] = static_cast<unsigned char>((size & 0x7F) | 0x80);
    header[14] = static_cast<unsigned char>(((size >> 7) & 0x7F) | 0x80);
    header[15] = static_cast<unsigned char>((size >> 14) & 0xFF);
    return header;
}

const unsigned char* CPictureControlCommandHelper::MakeRawHeader(const CEncodeChunk& chunk)
{
    ByteWriter out(m_rawHeader, sizeof m_rawHeader);
    PutChunkRect(out, chunk);
    out.u32be(0);
    return m_rawHeader;
}

const unsigned char* CPictureControlCommandHelper::MakeExHeader(const CEncodeChunk& chunk)
{
    unsigned char* header = m_exHeader;
    // Zeroed first because skip(10) leaves those bytes as they were.
    std::memset(header, 0, sizeof m_exHeader);
    ByteWriter out(m_exHeader, sizeof m_exHeader);
    PutChunkRect(out, chunk);
    out.u32be(ps::kTightEncoding);
    out.u8(ps::kExControl);
    out.u8(chunk.IsVolm2HoxeIncluding() && chunk.GetBpp() == 16 ? ps::kExDepthOlderFamilies16
                                                                : ps::kExDepthDefault);
    out.skip(10);
    // The size here is a full 32-bit value, so no 22-bit limit applies to this type.
    out.u32be(chunk.GetEncodeSize());
    return header;
}

// Returns the header's size, or 0 with a null header for types that have none.
int CPictureControlCommandHelper::MakeChunkHeader(const CEncodeChunk& chunk, const unsigned char** header)
{
    switch (chunk.GetEncodeType()) {
    case 0: *header = MakeTightHeader(chunk, ps::kTightControlJPEG); break;
    case 5: *header = MakeTightHeader(chunk, ps::kTightControlLZO); break;
    case 6: *header = MakeTightHeader(chunk, ps::kTightControlFC5); break;
    case 1:
    case 2: *header = MakeRawHeader(chunk); break;
    case 3: *header = MakeExHeader(chunk); break;
    default: *header = nullptr; return 0;
    }
    return ChunkHeaderSize(chunk.GetEncodeType());
}

int CPictureControlCommandHelper::MakeCommandHeader(CEncoder* encoder, unsigned int length, bool littleEndianLength,
                                                    unsigned int body, unsigned int headerSize)
{
    // The stream header is written while the offset is still below the cipher base, so it stays
    // plain. A block header follows only when an encoder is given.
    const int result = DataCallback(MakeVNesHeader(length, littleEndianLength), ps::kStreamHeaderSize);
    if (result != 0 || !encoder)
        return result;
    return StageBlockHeader(encoder, headerSize, body);
}

int64_t CPictureControlCommandHelper::PacingWaitMicroseconds(bool pacing, int level, int64_t bandwidth,
                                                             const CEncodeChunk& chunk)
{
    // Levels 6 to 8 are governed by the quality controller; a bandwidth of
    // 0 or less (the settings file can give 0) means no limit.
    if (!pacing || level >= 6 || bandwidth <= 0)
        return -1;
    const double bytes = static_cast<double>(chunk.GetEncodeSize()) + chunk.GetHeadPaddingSize() +
                         ps::kPacingChunkOverhead;
    // The budget is the time in microseconds that the chunk's bytes take at `bandwidth` bytes per
    // second: 50,000 bytes at 1,000,000 B/s is 50,000 µs. An encode time of 20,000 then leaves
    // 30,000.
    const auto budget = static_cast<int64_t>(1000000.0 / (static_cast<double>(bandwidth) / bytes));
    return std::max<int64_t>(0, budget - chunk.GetEncodeTime());
}

void CPictureControlCommandHelper::Pace(const CEncodeChunk& chunk)
{
    const int64_t wait =
        PacingWaitMicroseconds(m_bPacing, CPerformanceInfo::GetBandwidthControlEnum(), m_nBandwidth, chunk);
    if (wait < 0)
        return;
    // Rounded to the nearest millisecond: 30,000 µs sleeps 30 ms, 400 µs sleeps 0. In staged form
    // the bytes are only buffered here, and the whole message still leaves in one call at the end.
    CToolMac::Sleep(static_cast<unsigned int>(static_cast<double>(wait) / 1000.0 + 0.5));
}

int CPictureControlCommandHelper::MakeCommandData()
{
    // The count includes null chunks, which get no header or bytes.
    int result = DataCallback(MakeRectsHeader(m_pFrame->GetSize()), ps::kRectsHeaderSize);
    if (result != 0)
        return result;
    for (int i = 0; i < m_pFrame->GetSize(); ++i) {
        const CEncodeChunk* chunk = m_pFrame->GetChunk(i);
        if (!chunk)
            continue;
        const unsigned char* header = nullptr;
        const int headerSize = MakeChunkHeader(*chunk, &header);
        if (headerSize > 0 && (result = DataCallback(header, static_cast<unsigned int>(headerSize))) != 0)
            return result;
        if ((result = DataCallback(chunk->GetBuffer(), static_cast<unsigned int>(chunk->GetBufferSize()))) != 0)
            return result;
        Pace(*chunk);
    }
    return 0;
}

int CPictureControlCommandHelper::CreateCommandWithEncoder(CEncoder* encoder)
{
    // Returns -1 without a send callback, -2 without a context and -3 before a successful Parse.
    if (!m_pSendCallback)
        return -1;
    if (!m_pContext)
        return -2;
    if (!m_pFrame)
        return -3;
    unsigned int headerSize = 0, pad = 0;
    if (encoder) {
        EncryptedOverhead(encoder, m_nPayloadLength, &headerSize, &pad);
        // The staging holds the plain stream header, the block header, the payload and the pad.
        const int result = AllocateStaging(uint64_t{ps::kStreamHeaderSize} + m_nPayloadLength + headerSize + pad, -4, -5);
        if (result != 0)
            return result;
        BeginEncryption(encoder, ps::kStreamHeaderSize);
    }
    const unsigned int overhead = headerSize + pad;
    // The announced size is exactly what leaves: in plain form as many callbacks, in encrypted
    // form as one.
    if (m_pFrameSizeCallback)
        m_pFrameSizeCallback(m_pContext, ps::kStreamHeaderSize + m_nPayloadLength + overhead);
    // The length field counts everything after the stream header, including the block header and
    // pad. The block header itself gets only the plain payload length.
    int result = MakeCommandHeader(encoder, m_nPayloadLength + overhead, false, m_nPayloadLength, headerSize);
    if (result == 0)
        result = MakeCommandData();
    // In plain form every piece has already been sent by DataCallback.
    if (result != 0 || !encoder)
        return result;
    // -8 means a cipher pass failed, either during staging or for the final blocks.
    if (!FinishEncryption(encoder))
        return -8;
    return m_pSendCallback(m_pContext, m_pStaging, m_nStagingSize);
}

int CPictureControlCommandHelper::CreateScreenFormatCommandWithEncoder(CEncoder* encoder, int width, int height,
                                                                       int bpp, const SETWORKAREAINFO* workArea)
{
    if (!m_pSendCallback)
        return -1;
    if (!m_pContext)
        return -2;
    // Zero-filled, so skipped bytes stay 0 and an unsupported depth leaves the whole pixel format
    // zero.
    unsigned char body[ps::kScreenFormatWorkAreaBodySize] = {};
    const unsigned int bodySize = workArea ? ps::kScreenFormatWorkAreaBodySize : ps::kScreenFormatBodySize;
    body[0] = workArea ? ps::kScreenFormatWorkAreaType : ps::kScreenFormatType;
    ByteWriter out(body, sizeof body);
    out.skip(4);
    out.u16be(static_cast<uint16_t>(width));
    out.u16be(static_cast<uint16_t>(height));
    // Depths 32 and 24 are both announced as 32-bit colour with maxima 255 and shifts 16, 8 and 0.
    // Depth 16 is announced as 5-6-5, with maxima 31, 63, 31 and shifts 11, 5 and 0.
    if (bpp == 32 || bpp == 24 || bpp == 16) {
        const bool full = bpp != 16;
        out.u8(full ? 32 : 16);
        out.u8(full ? 32 : 16);
        out.u8(0); // big-endian flag
        out.u8(1); // true colour
        // The colour maxima are little-endian, while width and height above are big-endian.
        out.u16le(full ? 255 : 31);
        out.u16le(full ? 255 : 63);
        out.u16le(full ? 255 : 31);
        out.u8(full ? 16 : 11);
        out.u8(full ? 8 : 5);
        out.u8(0);
    }
    if (workArea) {
        const uint16_t values[6] = {workArea->nDisplayWidth,    workArea->nDisplayHeight,
                                    workArea->nWorkAreaOffsetX, workArea->nWorkAreaOffsetY,
                                    workArea->nWorkAreaWidth,   workArea->nWorkAreaHeight};
        // The six work-area values follow from offset 24, big-endian, and only the longer body
        // carries them.
        ByteWriter area(body + 24, sizeof body - 24);
        for (uint16_t value : values)
            area.u16be(value);
    }
    unsigned int headerSize = 0, pad = 0;
    if (encoder) {
        EncryptedOverhead(encoder, bodySize, &headerSize, &pad);
        const int result = AllocateStaging(uint64_t{ps::kStreamHeaderSize} + bodySize + headerSize + pad, -4, -5);
        if (result != 0)
            return result;
        BeginEncryption(encoder, ps::kStreamHeaderSize);
    }
    const unsigned int overhead = headerSize + pad;
    if (m_pFrameSizeCallback)
        m_pFrameSizeCallback(m_pContext, ps::kStreamHeaderSize + bodySize + overhead);
    int result = MakeCommandHeader(encoder, bodySize + overhead, true, bodySize, headerSize);
    if (result == 0)
        result = DataCallback(body, bodySize);
    if (result != 0 || !encoder)
        return result;
    if (!FinishEncryption(encoder))
        return -8;
    return m_pSendCallback(m_pContext, m_pStaging, m_nStagingSize);
}

int CPictureControlCommandHelper::CreateIdentifier2(const unsigned char* identifier, unsigned char kind,
                                                    unsigned char parameter, unsigned char* out,
                                                    unsigned int* outLength)
{
    // Nothing is sent here; the message is built into `out`, which must hold kIdentifierSize
    // bytes. Each failure is logged with its code.
    if (!m_pSendCallback) {
        g_pPrjControllerLog->outW(L"%ls. %ld. -1",
                                  LOG_AT(L"CPictureControlCommandHelper::CreateIdentifier2"));
        return -1;
    }
    if (!m_pContext) {
        g_pPrjControllerLog->outW(L"%ls. %ld. -2",
                                  LOG_AT(L"CPictureControlCommandHelper::CreateIdentifier2"));
        return -2;
    }
    if (!identifier || !out || !outLength) {
        g_pPrjControllerLog->outW(L"%ls. %ld. -3",
                                  LOG_AT(L"CPictureControlCommandHelper::CreateIdentifier2"));
        return -3;
    }
    // The size is still announced on the channel, as for any message.
    if (m_pFrameSizeCallback)
        m_pFrameSizeCallback(m_pContext, ps::kIdentifierSize);
    std::memcpy(out, MakeVNesHeader(ps::kIdentifierBodySize, true), ps::kStreamHeaderSize);
    unsigned char* body = out + ps::kStreamHeaderSize;
    std::memset(body, 0, ps::kIdentifierBodySize);
    body[0] = ps::kIdentifierType;
    // Exactly four identifier bytes are copied; the rest of the body stays zero apart from kind
    // and parameter.
    std::memcpy(body + 4, identifier, 4);
    body[8] = kind;
    body[9] = parameter;
    *outLength = ps::kIdentifierSize;
    return 0;
}

// ---- audio messages -------------------------------------------------------

CPictureControlCommandAudioHelper::~CPictureControlCommandAudioHelper() = default;

int CPictureControlCommandAudioHelper::Setup(const _PCONSETUP_PARAM* param)
{
    if (!param)
        return -1;
    // Unlike the picture helper, this Setup refuses an invalid address, returning -2.
    if (param->address.IsInvalid())
        return -2;
    m_param.Copy(param);
    return 0;
}

int CPictureControlCommandAudioHelper::GetHeaderSize() const { return ps::kAudioHeaderSize; }

unsigned int CPictureControlCommandAudioHelper::GetCommandSize() const { return GetHeaderSize() + m_nPayloadLength; }

int CPictureControlCommandAudioHelper::CreateAudioCommandWithEncoder(CEncoder* encoder, CMemList* block)
{
    if (!m_pSendCallback)
        return -1;
    if (!m_pContext)
        return -2;
    // A null block also returns -1, the same code as a missing send callback.
    if (!block)
        return -1;
    const uint64_t pcmSize = block->GetAllSize();
    // An oversize block returns -4 when encrypting and -1 otherwise.
    if (pcmSize + ps::kAudioHeaderSize + 2 * ps::kBlockHeaderSize > kMaxMessageSize)
        return encoder ? -4 : -1;
    const unsigned int n = static_cast<unsigned int>(pcmSize);
    m_nPayloadLength = n;
    ByteWriter header(m_audioHeader, sizeof m_audioHeader);
    header.u8(ps::kAudioType);
    // The length is the PCM size alone, little-endian, without the audio header.
    header.u32le(n);
    // PCM is read as one run of GetAllSize bytes from the first pointer, so the list's data must
    // be contiguous.
    const unsigned char* pcm = block->GetFirstPtr();
    if (!encoder) {
        int result = DataCallback(m_audioHeader, ps::kAudioHeaderSize);
        if (result == 0 && n > 0)
            result = DataCallback(pcm, n);
        return result;
    }
    unsigned int headerSize = 0, pad = 0;
    const unsigned int body = ps::kAudioHeaderSize + n;
    EncryptedOverhead(encoder, body, &headerSize, &pad);
    int result = AllocateStaging(uint64_t{body} + headerSize + pad, -3, -4);
    if (result != 0)
        return result;
    // Base 0: the whole audio message, header included, is encrypted, unlike pictures, whose
    // stream header stays plain.
    BeginEncryption(encoder, 0);
    result = StageBlockHeader(encoder, headerSize, body);
    if (result == 0)
        result = DataCallback(m_audioHeader, ps::kAudioHeaderSize);
    if (result == 0 && n > 0)
        result = DataCallback(pcm, n);
    if (result != 0)
        return result;
    if (!FinishEncryption(encoder))
        return -8;
    return m_pSendCallback(m_pContext, m_pStaging, m_nStagingSize);
}

// ---- the channel object ---------------------------------------------------

CPictureControlCommand::CPictureControlCommand() { m_param.Clear(); }

CPictureControlCommand::~CPictureControlCommand() = default;

// Returns -1 for a null record, -2 for an invalid address, -3 without a send callback and -4
// without a context. An encryption type other than the two handled leaves no encoder, so messages
// go in plain form.
int CPictureControlCommand::Setup(_PCONSETUP_PARAM* param, PConSendCallback send, PConFrameSizeCallback frameSize,
                                  void* context)
{
    if (!param)
        return -1;
    if (param->address.IsInvalid())
        return -2;
    if (!send)
        return -3;
    if (!context)
        return -4;
    _PCONSETUP_PARAM record;
    record.Copy(param);
    // The new encoder is made before the lock: its key generation takes long.
    std::shared_ptr<CEncoder> encoder;
    if (record.nEncryptType == ps::kEncryptAESECB) {
        unsigned char pnKey[Encrypt::kKeySize];
        Encrypt::copyPNKey(pnKey);
        unsigned char key[2 * Encrypt::kKeySize];
        // The AES key is the PN key written twice in a row.
        std::memcpy(key, pnKey, Encrypt::kKeySize);
        std::memcpy(key + Encrypt::kKeySize, pnKey, Encrypt::kKeySize);
        encoder.reset(Encrypt::createAESEncoder(key));
    } else if (record.nEncryptType == ps::kEncryptAESCounter) {
        encoder.reset(Encrypt::createAESZKCTREncoder(record.nCounterStart, nullptr, 0));
        if (encoder) {
            encoder->setRC(record.nRC);
            encoder->setRS(record.nRS);
            encoder->setDEK(record.DEK, _PCONSETUP_PARAM::kDEKSize);
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_param.Copy(&record);
    m_pSendCallback = send;
    m_pFrameSizeCallback = frameSize;
    m_pContext = context;
    // A send already under way keeps the old encoder through its own shared_ptr until it finishes.
    m_pEncoder = std::move(encoder);
    // Pending counter keys belonged to the replaced encoder, so they are dropped.
    m_bKeysPending = false;
    return 0;
}

CPictureControlCommand::Channel CPictureControlCommand::TakeChannel()
{
    // Called only with m_sendOrder held. The snapshot lets Setup run meanwhile without changing a
    // message that is being built.
    Channel channel;
    bool keys = false;
    unsigned long long rc = 0;
    unsigned long long rs = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        channel.param.Copy(&m_param);
        channel.encoder = m_pEncoder;
        channel.send = m_pSendCallback;
        channel.frameSize = m_pFrameSizeCallback;
        channel.context = m_pContext;
        channel.stream = m_nStream;
        channel.screenFormatOwed = m_bScreenFormatOwed;
        keys = m_bKeysPending;
        rc = m_nPendingRC;
        rs = m_nPendingRS;
        // Pending keys are applied at most once, by whichever send takes them first.
        m_bKeysPending = false;
    }
    // Only the holder of the send order uses an encoder, so the keys change
    // between two messages, never inside one.
    if (keys && channel.encoder) {
        channel.encoder->setRC(rc);
        channel.encoder->setRS(rs);
    }
    return channel;
}

void CPictureControlCommand::BeginStreamOwingScreenFormat()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The stream number lets a format send still under way for an older stream leave the new
    // stream's owed flag set.
    ++m_nStream;
    m_bScreenFormatOwed = true;
}

bool CPictureControlCommand::IsScreenFormatOwed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bScreenFormatOwed;
}

int CPictureControlCommand::SendPictureCommand(CEncodeChunkList* frame)
{
    if (!frame)
        return -1;
    std::lock_guard<std::mutex> order(m_sendOrder);
    const Channel channel = TakeChannel();
    // Decided with the send order held: no format of this stream can be
    // under way, so the picture could only come before it.
    if (channel.screenFormatOwed)
        return kErrorScreenFormatOwed;
    CPictureControlCommandHelper helper;
    helper.Setup(&channel.param);
    helper.SetCallbacks(channel.send, channel.frameSize, channel.context);
    helper.UseStagingBuffer(&m_staging);
    unsigned int size = 0;
    const int parsed = helper.Parse(frame, &size);
    // Parse's -1 and -2 cannot occur here because frame and size are set, so any other result is
    // 0.
    if (parsed == CPictureControlCommandHelper::kErrorFrameNotFramable)
        return parsed;
    const int result = helper.CreateCommandWithEncoder(channel.encoder.get());
    // Trimmed after every picture, so a large frame's staging is not kept.
    m_staging.Trim();
    return result;
}

int CPictureControlCommand::SendScreenFormatCommand(int width, int height, int bpp, SETWORKAREAINFO* workArea)
{
    if (width < 1 || height < 1)
        return -1;
    std::lock_guard<std::mutex> order(m_sendOrder);
    const Channel channel = TakeChannel();
    CPictureControlCommandHelper helper;
    helper.Setup(&channel.param);
    helper.SetCallbacks(channel.send, channel.frameSize, channel.context);
    helper.UseStagingBuffer(&m_staging);
    const int result =
        helper.CreateScreenFormatCommandWithEncoder(channel.encoder.get(), width, height, bpp, workArea);
    if (result == 0 && channel.screenFormatOwed) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // With stream 3 owing a format and BeginStreamOwingScreenFormat moving to 4 during this
        // send, the flag stays set for stream 4.
        if (m_nStream == channel.stream)
            m_bScreenFormatOwed = false;
    }
    return result;
}

int CPictureControlCommand::CreateIdentifierCommand(unsigned char* identifier, unsigned char kind,
                                                    unsigned char parameter, unsigned char* out,
                                                    unsigned int* outLength)
{
    // Its size is announced on the channel like any message's.
    std::lock_guard<std::mutex> order(m_sendOrder);
    // Neither staging nor the encoder is used for an identifier. Taking the channel still applies
    // any pending counter keys.
    const Channel channel = TakeChannel();
    CPictureControlCommandHelper helper;
    const int setup = helper.Setup(&channel.param);
    if (setup != 0) {
        g_pPrjControllerLog->outW(L"%ls. %ld. failed to Setup()",
                                  LOG_AT(L"CPictureControlCommand::CreateIdentifierCommand"));
        return setup;
    }
    helper.SetCallbacks(channel.send, channel.frameSize, channel.context);
    return helper.CreateIdentifier2(identifier, kind, parameter, out, outLength);
}

int CPictureControlCommand::SendAudioCommand(CMemList* block)
{
    if (!block)
        return -1;
    std::lock_guard<std::mutex> order(m_sendOrder);
    const Channel channel = TakeChannel();
    CPictureControlCommandAudioHelper helper;
    const int setup = helper.Setup(&channel.param);
    if (setup != 0)
        return setup;
    // Audio announces no frame size.
    helper.SetCallbacks(channel.send, nullptr, channel.context);
    helper.UseStagingBuffer(&m_staging);
    const int result = helper.CreateAudioCommandWithEncoder(channel.encoder.get(), block);
    m_staging.Trim();
    return result;
}

unsigned char* CPictureControlCommand::GetEncryptKey()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Null when Setup made no encoder for the encryption type.
    return m_pEncoder ? m_pEncoder->getEncryptKey() : nullptr;
}

unsigned char* CPictureControlCommand::GetEncryptKeyPN()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pEncoder ? m_pEncoder->getEncryptKeyPN() : nullptr;
}

void CPictureControlCommand::SetZKCTRKeys(unsigned long long rc, unsigned long long rs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Keys are ignored when there is no encoder.
    if (!m_pEncoder)
        return;
    // The keys are applied by the next TakeChannel, between messages. When this is called several
    // times before a send, the last values win.
    m_bKeysPending = true;
    m_nPendingRC = rc;
    m_nPendingRS = rs;
}
