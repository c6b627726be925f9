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

constexpr const wchar_t* kSetInfo = L"CPictureController::SetTransferThumbnailInfo()";
constexpr const wchar_t* kUpdateInfo = L"CPictureController::UpdateThumbnailInfo()";
constexpr const wchar_t* kCore = L"CPictureController::SendThumbnailCore()";

} // namespace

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

void CPictureController::UpdateThumbnailInfo()
{
    CStLock lock(&sSYNCRO_NAME_UPDATE_THUMBNAIL_INFO, true);
    if (!m_bThumbnailInfoPending || m_bThumbnailInfoValid)
        return;
    PJ_LOG(L"%ls Update!!", kUpdateInfo);
    m_stThumbnailInfo = m_stPendingThumbnailInfo;
    m_bThumbnailInfoValid = m_stThumbnailInfo.bEnable != 0;
    m_bThumbnailInfoPending = false;
    m_bThumbnailErrorLogged = false;
    const int64_t base = static_cast<int64_t>(CToolMac::GetTickCount()) + m_stThumbnailInfo.nOffset;
    m_ullThumbnailTimeBase = static_cast<uint64_t>(std::max<int64_t>(0, base));
}

int CPictureController::SendThumbnail(CDisplay* display, bool wholeDisplay)
{
    UpdateThumbnailInfo();
    if (!m_stThumbnailInfo.bEnable)
        return 0;
    const uint64_t now = CToolMac::GetTickCount();
    const int64_t due = static_cast<int64_t>(m_ullThumbnailTimeBase) + m_stThumbnailInfo.nInterval;
    if (static_cast<int64_t>(now) < due)
        return 0;
    SendThumbnailCore(display, wholeDisplay, static_cast<unsigned long>(now));
    CStLock lock(&sSYNCRO_NAME_UPDATE_THUMBNAIL_INFO, true);
    m_bThumbnailInfoValid = false;
    return 0;
}

int CPictureController::SendThumbnailCore(CDisplay* display, bool wholeDisplay, unsigned long now)
{
    PJ_LOG(L"%ls start", kCore);
    int result = 0;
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
    _THUMBNAIL_TRANSFER_INFO& info = m_stThumbnailInfo;

    // The master's lease is held to the end: taking it off waits for this
    // thumbnail, and only for it.
    ProjectorLeaseList::Lease master;
    for (const auto& p : Attached()) {
        if (p->GetTRV10MasterPrj()) {
            master = p;
            break;
        }
    }
    if (master) {
        if (master->IsNowReconnecting()) {
            PJ_LOG(L"%ls NowReconnecting...", kCore);
            return finish(0);
        }
        if (info.nMaxBlockSize < kThumbnailMinBlockSize) {
            PJ_LOG(L"%ls ThumbnailMaxBlockSize Error!!(Size:%d)", kCore, info.nMaxBlockSize);
            return finish(0);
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
            return finish(-2);
        }
        PJ_LOG(L"%ls nLengthTotal:%d", kCore, total);

        const unsigned char flags = info.bReplyFlag ? kU2UFlagReply : kU2UFlagNormal;
        if (info.nMaxBlockSize > kThumbnailMaxBlockSize)
            info.nMaxBlockSize = kThumbnailMaxBlockSize;
        const unsigned int maxBlock = static_cast<unsigned int>(info.nMaxBlockSize);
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
            return finish(-3);
        }

        const unsigned int chunk = master->GetNecessaryEncryptMaxBuffSize(maxBlock);
        PJ_LOG(L"%ls EncryptMaxBuffSize:%d", kCore, static_cast<int>(chunk));
        if (chunk == 0 || chunk > maxBlock) {
            // The cipher's overhead leaves no room for data in a block.
            return finish(-4);
        }
        const unsigned int length = static_cast<unsigned int>(total);
        const unsigned int count = (length + chunk - 1) / chunk;
        const bool encrypted = info.bEncrypt && master->IsEncryptInfo();

        for (unsigned int i = 0; i < count; ++i) {
            if (master->IsNowReconnecting()) {
                PJ_LOG(L"%ls Now Reconnecting...", kCore);
                return finish(0);
            }
            if (!master->IsVaskConnected()) {
                PJ_LOG(L"%ls Not Vask Session!!", kCore);
                return finish(0);
            }
            unsigned char* slice = const_cast<unsigned char*>(jpeg) + static_cast<size_t>(i) * chunk;
            unsigned int size = std::min(chunk, length - i * chunk);
            unsigned char* payload = slice;
            if (encrypted) {
                unsigned char* out = m_pEncryptBuffer;
                unsigned int outLength = 0;
                // Anything but 0 leaves the buffer without the block.
                if (master->EncryptData(slice, size, &out, maxBlock, &outLength) != 0 || !out ||
                    outLength > maxBlock) {
                    delete[] m_pEncryptBuffer;
                    m_pEncryptBuffer = nullptr;
                    m_nEncryptBufferSize = 0;
                    return finish(-4);
                }
                PJ_LOG(L"%ls Encrypt!!", kCore);
                payload = out;
                size = outLength;
            } else {
                PJ_LOG(L"%ls NonEncrypt!!", kCore);
            }
            e_command_u2u_free_data header;
            header.subCode = kThumbnailBlockType;
            header.value[0] = static_cast<uint32_t>(info.nWidth);
            header.value[1] = static_cast<uint32_t>(info.nHeight);
            header.value[2] = m_nThumbnailSequence;
            header.value[3] = length;
            header.value[4] = count;
            header.value[5] = i;
            header.lastByte = encrypted ? 1 : 0;
            PJ_LOG(L"%ls Sequence:%d %d/%d nBuffSize:%d", kCore, static_cast<int>(m_nThumbnailSequence),
                   static_cast<int>(i), static_cast<int>(count), static_cast<int>(size));
            if (master->SendU2UFreeFormatCommand(flags, &header, payload, static_cast<int>(size)) < 0)
                return finish(-5);
        }
        ++m_nThumbnailSequence;
    }
    if (info.bRunOnce)
        info.bEnable = 0;
    m_ullThumbnailTimeBase = now;
    return finish(result);
}
