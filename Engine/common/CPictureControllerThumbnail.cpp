// Thumbnails of the desktop for the multi-user master projector: the request
// taken over from the requesting thread, and each thumbnail sent as numbered
// user-to-user free-format blocks through the master's session.
#include <algorithm>
#include <new>

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CDisplay.h"
#include "Engine/common/CPictureController.h"
#include "Engine/common/CProjector.h"
#include "Engine/common/CStLock.h"
#include "Engine/common/ControllerLog.h"
#include "Engine/common/VaskU2UCommand.h"

namespace {

// The pending and current thumbnail requests of every picture controller.
LUMORA_SYNCRO_MUTEX(sSYNCRO_NAME_UPDATE_THUMBNAIL_INFO);

// Log prefixes for the three thumbnail entry points.
constexpr const wchar_t* kSetInfo = L"CPictureController::SetTransferThumbnailInfo()";
constexpr const wchar_t* kUpdateInfo = L"CPictureController::UpdateThumbnailInfo()";
constexpr const wchar_t* kCore = L"CPictureController::SendThumbnailCore()";

} // namespace

// Only stores the request under the lock and marks it pending; the capture side takes it over in
// UpdateThumbnailInfo. Always returns 0.
int CPictureController::SetTransferThumbnailInfo(_THUMBNAIL_TRANSFER_INFO* info)
{
    CStLock lock(&sSYNCRO_NAME_UPDATE_THUMBNAIL_INFO, true);
    m_bThumbnailInfoPending = true;
    if (info) {
        m_stPendingThumbnailInfo = *info;
        PJ_LOG(L"%ls param(Resolution:%dx%d, JpegCompressionRatio:%d, MaxBlockSize%d, RunOnce:%d, Interval:%d, "
               L"Offset:%d)",
               kSetInfo, info->nWidth, info->nHeight, info->nJpegCompressionRatio, info->nMaxBlockSize,
               static_cast<int>(info->bRunOnce), info->nInterval, info->nOffset);
    } else {
        // Zeroed, so the take-over turns thumbnails off.
        m_stPendingThumbnailInfo = _THUMBNAIL_TRANSFER_INFO{};
        m_stPendingThumbnailInfo.nJpegCompressionRatio = 0;
        m_stPendingThumbnailInfo.nMaxBlockSize = 0;
        m_stPendingThumbnailInfo.nWidth = 0;
        m_stPendingThumbnailInfo.nHeight = 0;
        PJ_LOG(L"%ls param(NULL)", kSetInfo);
    }
    return 0;
}

// Takes a pending request only when none is valid. SendThumbnail clears validity after each
// attempt, so a new request waits for the current one to be tried once. A request with bEnable 0
// is never valid, so the next one is taken at once.
void CPictureController::UpdateThumbnailInfo()
{
    CStLock lock(&sSYNCRO_NAME_UPDATE_THUMBNAIL_INFO, true);
    if (!m_bThumbnailInfoPending || m_bThumbnailInfoValid)
        return;
    PJ_LOG(L"%ls Update!!", kUpdateInfo);
    m_stThumbnailInfo = m_stPendingThumbnailInfo;
    m_bThumbnailInfoValid = m_stThumbnailInfo.bEnable != 0;
    m_bThumbnailInfoPending = false;
    // Re-enables the single creation-error log for the new request.
    m_bThumbnailErrorLogged = false;
    // The offset is kept apart from the tick: one moved back by a negative
    // offset would go below 0 in the first moments of the process.
    m_ullThumbnailTimeBase = CToolMac::GetTickCount();
    m_nThumbnailOffset = m_stThumbnailInfo.nOffset;
}

// Returns 0 on every path. Worked example: an offset of 500 with an interval of 1000 sends the
// first thumbnail 1500 ms after take-over. After a completed send the offset becomes 0, so later
// thumbnails go every 1000 ms.
int CPictureController::SendThumbnail(CDisplay* display, bool wholeDisplay)
{
    UpdateThumbnailInfo();
    if (!m_stThumbnailInfo.bEnable)
        return 0;
    const uint64_t now = CToolMac::GetTickCount();
    // The difference is signed, so a negative offset can bring the first send forward.
    const auto waited = static_cast<int64_t>(now - m_ullThumbnailTimeBase);
    if (waited < int64_t{m_nThumbnailOffset} + m_stThumbnailInfo.nInterval)
        return 0;
    SendThumbnailCore(display, wholeDisplay, static_cast<unsigned long>(now));
    // Validity is cleared under the lock after each attempt, so a pending request can be taken on
    // the next call.
    CStLock lock(&sSYNCRO_NAME_UPDATE_THUMBNAIL_INFO, true);
    m_bThumbnailInfoValid = false;
    return 0;
}

// A thumbnail cut into blocks of at most `chunk` bytes of the JPEG.
struct CPictureController::ThumbnailBlocks {
    // Start of the JPEG held by the display; each block reads a slice of it.
    const unsigned char* jpeg = nullptr;
    unsigned int length = 0;
    // Bytes of the JPEG per block, computed as the room left in maxBlock by the encryption;
    // unencrypted blocks are cut at the same size.
    unsigned int chunk = 0;
    unsigned int count = 0;
    // Capacity of m_pEncryptBuffer given to the encryption, after clamping to
    // kThumbnailMaxBlockSize.
    unsigned int maxBlock = 0;
    unsigned char flags = 0;
    bool encrypted = false;
};

// Returns -1 when there is no display. A value from the master path ends the call without
// restarting the timer or applying run-once, so the thumbnail is tried again next cycle. With no
// master, the thumbnail counts as sent.
int CPictureController::SendThumbnailCore(CDisplay* display, bool wholeDisplay, unsigned long now)
{
    PJ_LOG(L"%ls start", kCore);
    auto finish = [&](int value) {
        PJ_LOG(L"%ls end(%d)", kCore, value);
        return value;
    };
    if (!display)
        display = m_pDisplay;
    if (!display) {
        PJ_LOG(L"%ls pDisplay is null", kCore);
        return finish(-1);
    }
    // The master's lease is held to the end: taking it off waits for this
    // thumbnail, and only for it.
    const ProjectorLeaseList::Lease master = ThumbnailMaster();
    if (master) {
        if (const std::optional<int> ended = SendThumbnailToMaster(*master, display, wholeDisplay))
            return finish(*ended);
    }
    // A run-once request clears bEnable, so SendThumbnail sends nothing more until a new request
    // comes.
    if (m_stThumbnailInfo.bRunOnce)
        m_stThumbnailInfo.bEnable = 0;
    m_ullThumbnailTimeBase = now;
    m_nThumbnailOffset = 0;
    return finish(0);
}

// Returns the first attached projector for which GetTRV10MasterPrj is true, or an empty lease.
ProjectorLeaseList::Lease CPictureController::ThumbnailMaster() const
{
    for (const auto& p : Attached()) {
        if (p->GetTRV10MasterPrj())
            return p;
    }
    return {};
}

// Returns nullopt only when every block went out. It returns 0 while reconnecting or when the
// block size is below the minimum, -2 when no thumbnail was made, -3 when no buffer is available
// and -4 when the cipher leaves no room.
std::optional<int> CPictureController::SendThumbnailToMaster(CProjector& master, CDisplay* display,
                                                              bool wholeDisplay)
{
    _THUMBNAIL_TRANSFER_INFO& info = m_stThumbnailInfo;
    if (master.IsNowReconnecting()) {
        PJ_LOG(L"%ls NowReconnecting...", kCore);
        return 0;
    }
    if (info.nMaxBlockSize < kThumbnailMinBlockSize) {
        PJ_LOG(L"%ls ThumbnailMaxBlockSize Error!!(Size:%d)", kCore, info.nMaxBlockSize);
        return 0;
    }
    const int made = display->StoreThumbnailImageOfDesktopWindow(info.nWidth, info.nHeight, wholeDisplay,
                                                                 info.nJpegCompressionRatio);
    const unsigned char* jpeg = display->GetThumbnailJpegBuffer();
    const int total = display->GetThumbnailJpegSize();
    if (made < 0 || !jpeg || total <= 0) {
        // The request stays; its sizes are refused the same way each
        // cycle, so one line per request is enough.
        if (!m_bThumbnailErrorLogged)
            PJ_LOG(L"%ls Create Thumnail Error!!", kCore);
        m_bThumbnailErrorLogged = true;
        return -2;
    }
    PJ_LOG(L"%ls nLengthTotal:%d", kCore, total);

    ThumbnailBlocks blocks;
    blocks.jpeg = jpeg;
    blocks.flags = info.bReplyFlag ? kU2UFlagReply : kU2UFlagNormal;
    // The clamp is written into the stored request, so it holds for later thumbnails too.
    if (info.nMaxBlockSize > kThumbnailMaxBlockSize)
        info.nMaxBlockSize = kThumbnailMaxBlockSize;
    blocks.maxBlock = static_cast<unsigned int>(info.nMaxBlockSize);
    if (!ReserveThumbnailBuffer(blocks.maxBlock))
        return -3;
    blocks.chunk = master.GetNecessaryEncryptMaxBuffSize(blocks.maxBlock);
    PJ_LOG(L"%ls EncryptMaxBuffSize:%d", kCore, static_cast<int>(blocks.chunk));
    if (blocks.chunk == 0 || blocks.chunk > blocks.maxBlock) {
        // The cipher's overhead leaves no room for data in a block.
        return -4;
    }
    blocks.length = static_cast<unsigned int>(total);
    // Rounds up. Worked example: 10000 bytes in chunks of 4000 make 3 blocks of 4000, 4000 and
    // 2000.
    blocks.count = (blocks.length + blocks.chunk - 1) / blocks.chunk;
    // Blocks are encrypted only when the request asks for it and the master has encryption info.
    blocks.encrypted = info.bEncrypt && master.IsEncryptInfo();

    // The first failing block stops the rest, and the sequence is not advanced, so a retry reuses
    // the same number.
    for (unsigned int i = 0; i < blocks.count; ++i) {
        if (const std::optional<int> ended = SendThumbnailBlock(master, blocks, i))
            return ended;
    }
    ++m_nThumbnailSequence;
    return std::nullopt;
}

// Reallocates only when the buffer is missing or smaller than maxBlock, and never shrinks it. A
// failed allocation leaves the size at 0 and returns false.
bool CPictureController::ReserveThumbnailBuffer(unsigned int maxBlock)
{
    // The buffer is the capacity given to the encryption, so it grows
    // with a request of a larger block size.
    if (!m_pEncryptBuffer || m_nEncryptBufferSize < maxBlock) {
        PJ_LOG(L"%ls Old BuffSize :%d", kCore, static_cast<int>(m_nEncryptBufferSize));
        delete[] m_pEncryptBuffer;
        m_pEncryptBuffer = new (std::nothrow) unsigned char[maxBlock];
        m_nEncryptBufferSize = m_pEncryptBuffer ? maxBlock : 0;
        PJ_LOG(L"%ls New BuffSize :%d", kCore, static_cast<int>(m_nEncryptBufferSize));
    }
    if (!m_pEncryptBuffer) {
        PJ_LOG(L"%ls buffer is null", kCore);
        return false;
    }
    return true;
}

std::optional<int> CPictureController::SendThumbnailBlock(CProjector& master, const ThumbnailBlocks& blocks,
                                                           unsigned int index)
{
    // The session is checked again before each block, since it can drop between blocks.
    if (master.IsNowReconnecting()) {
        PJ_LOG(L"%ls Now Reconnecting...", kCore);
        return 0;
    }
    if (!master.IsVaskConnected()) {
        PJ_LOG(L"%ls Not Vask Session!!", kCore);
        return 0;
    }
    unsigned char* slice = const_cast<unsigned char*>(blocks.jpeg) + static_cast<size_t>(index) * blocks.chunk;
    // The last block takes what is left: in the example above, index 2 gives 10000 - 8000 = 2000.
    unsigned int size = std::min(blocks.chunk, blocks.length - index * blocks.chunk);
    unsigned char* payload = slice;
    if (blocks.encrypted) {
        unsigned char* out = m_pEncryptBuffer;
        unsigned int outLength = 0;
        // Anything but 0 leaves the buffer without the block.
        if (master.EncryptData(slice, size, &out, blocks.maxBlock, &outLength) != 0 || !out ||
            outLength > blocks.maxBlock) {
            // Freeing the buffer makes ReserveThumbnailBuffer allocate a new one for the next
            // thumbnail.
            delete[] m_pEncryptBuffer;
            m_pEncryptBuffer = nullptr;
            m_nEncryptBufferSize = 0;
            return -4;
        }
        PJ_LOG(L"%ls Encrypt!!", kCore);
        payload = out;
        size = outLength;
    } else {
        PJ_LOG(L"%ls NonEncrypt!!", kCore);
    }
    e_command_u2u_free_data header;
    header.subCode = kThumbnailBlockType;
    header.value[0] = static_cast<uint32_t>(m_stThumbnailInfo.nWidth);
    header.value[1] = static_cast<uint32_t>(m_stThumbnailInfo.nHeight);
    header.value[2] = m_nThumbnailSequence;
    // value[3] is the whole JPEG's length before any encryption, not this block's size.
    header.value[3] = blocks.length;
    header.value[4] = blocks.count;
    header.value[5] = index;
    // lastByte tells whether this block's payload is encrypted.
    header.lastByte = blocks.encrypted ? 1 : 0;
    PJ_LOG(L"%ls Sequence:%d %d/%d nBuffSize:%d", kCore, static_cast<int>(m_nThumbnailSequence),
           static_cast<int>(index), static_cast<int>(blocks.count), static_cast<int>(size));
    // A negative result from the send stops the thumbnail with -5.
    if (master.SendU2UFreeFormatCommand(blocks.flags, &header, payload, static_cast<int>(size)) < 0)
        return -5;
    return std::nullopt;
}
