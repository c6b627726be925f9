/*
 * Decides each capture cycle which attached projectors get the next frame, and whether that frame
 * must be a whole capture or a display refresh, then lends frames only to the projectors so
 * marked. The decision takes two passes over the attached leases. The first pass records each
 * projector's enable status, collects the modes it can read and works out whether a waiting
 * picture is owed. The second pass sets each send flag by mode, stores the mode for the next
 * cycle's comparison and consumes full-capture and server-control requests. Its results are ORed
 * into m_bAllCapture and m_bDisplayRefresh. SendPictureData reads the marks and the enable status,
 * and can set m_bAllCapture again for the next cycle.
 */
#include "Engine/common/CPictureControllerTRV.h"
#include "Engine/common/ProjectorNegotiationStates.h"
#include "Engine/common/LogSite.h"

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CDisplay.h"
#include "Engine/common/CEncodeChunk.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CPictureData.h"
#include "Engine/common/CProjector.h"
#include "Engine/common/ChannelLog.h"

namespace {


} // namespace

CPictureControllerTRV::~CPictureControllerTRV()
{
    // The capture thread calls the overridden operations: it ends before this
    // layer goes.
    StopProjection();
}

// A non-zero result from GetProjectionMode returns false with whatever the projector wrote into
// mode. With the sub-mode bit set during a slide show, the mode is kept without the bit.
bool CPictureControllerTRV::ReadMode(CProjector* projector, int* mode)
{
    if (projector->GetProjectionMode(mode) != 0)
        return false;
    const bool subMode = (*mode & kSubModeBit) != 0;
    *mode &= ~kSubModeBit;
    if (subMode && !CToolMac::IsPresentation())
        *mode = kModeWaiting;
    return true;
}

// nonSend may be null. The first lease list is released before the generation's decision takes its
// own.
bool CPictureControllerTRV::RequireCaptureProccess(bool* nonSend)
{
    bool nonSendState = false;
    {
        const ProjectorLeaseList::Leases attached = Attached();
        for (const auto& p : attached)
            nonSendState = nonSendState || (p->IsConnected() && p->IsNonSendPconData());
    }
    if (nonSend)
        *nonSend = nonSendState;
    return RequireCaptureProccess();
}

// Returns false without touching any send flag when no enabled projector gave a non-zero readable
// mode.
bool CPictureControllerTRV::RequireCaptureProccess()
{
    const ProjectorLeaseList::Leases attached = Attached();
    int collected = 0;
    bool waitingImage = false;
    for (const auto& lease : attached) {
        CProjector* p = lease.get();
        if (!p->IsConnected())
            continue;
        const int id = p->GetProjectorID();
        // This status is recorded even when the mode cannot be read; the second pass reads it back
        // through IsEnableToSendData.
        const bool enable = p->CanSendToProjector() && !p->IsNowMovieSending() && !p->IsNowReconnecting() &&
                            p->IsStartedProjection() && !p->IsNonSendPconData();
        SetProjectorStatus(id, enable);
        int mode = 0;
        // A projector paused for server control adds no mode here, but the second pass can still
        // mark it.
        if (!enable || p->IsPausedForServerControl() || !ReadMode(p, &mode))
            continue;
        collected |= mode;
        // An owed waiting picture (it could not be loaded) is tried again.
        if (mode == kModeWaiting && (GetProjectorProjectionMode(id) != kModeWaiting || p->IsReceivedServerControl() ||
                                     p->IsScreenFormatOwed() || p->IsRequireAllCaptureFlag() || m_bStillFrameOwed))
            waitingImage = true;
    }
    // collected only tells whether any mode was seen; the combined bits are not used otherwise.
    if (collected == 0)
        return false;

    bool allCapture = false;
    bool displayRefresh = false;
    bool anyRequired = false;
    for (const auto& lease : attached) {
        CProjector* p = lease.get();
        if (!p->IsConnected())
            continue;
        const int id = p->GetProjectorID();
        if (!IsEnableToSendData(id)) {
            SetRequiredSendPictureData(id, false);
            continue;
        }
        const bool serverControl = !p->IsPausedForServerControl() && p->IsReceivedServerControl();
        // A stream begun anew starts with a screen format and a whole picture.
        const bool streamBegun = !p->IsPausedForServerControl() && p->IsScreenFormatOwed();
        int mode = 0;
        const bool readable = ReadMode(p, &mode);
        const int last = GetProjectorProjectionMode(id);
        // An unreadable mode takes the default branch, so the send flag stays as it was and the
        // stored mode is not changed.
        switch (readable ? mode : 0) {
        case kModeLive:
            // In a cycle that sends the waiting picture, live projectors are not marked.
            if (waitingImage) {
                SetRequiredSendPictureData(id, false);
                ControllerLog(L"%ls. %ld. ProjectorID=%d, SetRequiredSendPictureData(false).",
                    LOG_AT(L"CPictureControllerTRV::RequireCaptureProccess"), id);
                break;
            }
            // A projector coming back from waiting needs a display refresh.
            if (last == kModeWaiting)
                displayRefresh = true;
            if (!IsRequiredSendPictureData(id)) {
                SetRequiredSendPictureData(id, true);
                displayRefresh = true;
                ControllerLog(L"%ls. %ld. ProjectorID=%d, SetRequiredSendPictureData(true).",
                    LOG_AT(L"CPictureControllerTRV::RequireCaptureProccess"), id);
            }
            break;
        case kModeWaiting:
            SetRequiredSendPictureData(id, false);
            if (waitingImage) {
                SetRequiredSendPictureData(id, true);
                allCapture = true;
                ControllerLog(L"%ls. %ld. ProjectorID=%d, Now sending waiting image.",
                              LOG_AT(L"CPictureControllerTRV::RequireCaptureProccess"),
                    id);
            }
            break;
        // A paused projector gets a frame only as a refresh right after waiting, or when a full
        // capture, a server-control change or a new stream asks for one.
        case kModePause:
            SetRequiredSendPictureData(id, false);
            if (!waitingImage && last == kModeWaiting) {
                SetRequiredSendPictureData(id, true);
                displayRefresh = true;
            }
            if (p->IsRequireAllCaptureFlag() || serverControl || streamBegun)
                SetRequiredSendPictureData(id, true);
            break;
        default:
            break;
        }
        if (readable)
            SetProjectorProjectionMode(id, mode);
        if (!IsRequiredSendPictureData(id))
            continue;
        anyRequired = true;
        // Requests are consumed only for projectors marked to send, so an unmarked projector keeps
        // its request for a later cycle.
        if (streamBegun)
            allCapture = true;
        if (p->RequireAllCapture()) {
            allCapture = true;
            p->ClearRequireAllCapture();
        }
        // Server control is reset to kNone unless dynamic resolution or pen correction needs it.
        // Otherwise it moves to kInCapture with a frame-buffer change owed, and SendPictureData
        // later sets it to kReceived.
        if (serverControl) {
            if (!p->IsRequiredDynamicClientResolution() && !p->IsSupportInteractivePenCorrection()) {
                p->ReceiveServerControl(ServerControlState::kNone);
            } else {
                p->ReceiveServerControl(ServerControlState::kInCapture);
                SetProjectorNeedCFB(id, true);
            }
            allCapture = true;
        }
    }

    // m_bWaitingImage is replaced every cycle, while the other two flags are ORed, so a flag set
    // earlier survives until it is consumed.
    m_bWaitingImage = waitingImage;
    m_bAllCapture = m_bAllCapture || allCapture;
    m_bDisplayRefresh = m_bDisplayRefresh || displayRefresh;
    return anyRequired;
}

// Returns what HandOverFrames returns. Worked example: a projector marked to send that owes its
// screen format, in a partial frame, keeps its frame-buffer change pending, is lent nothing and
// sets m_bAllCapture.
int CPictureControllerTRV::SendPictureData(bool resolutionChanged, bool wholeFrame)
{
    auto lend = [&](CProjector& p, LentFrames& lent) {
        if (!p.IsConnected())
            return;
        const int id = p.GetProjectorID();
        if (!IsEnableToSendData(id)) {
            // A disabled projector still gets a frame-buffer change owed after a resolution
            // change, so it gets one when it is next sent.
            if (resolutionChanged)
                SetProjectorNeedCFB(id, true);
            return;
        }
        CPictureData* d = AttachedPicture(p);
        if (!d)
            return;
        const bool formatOwed = p.IsScreenFormatOwed();
        // A part of a picture is never a stream's first.
        const bool partStartsStream = formatOwed && !wholeFrame;
        const bool needChange = IsProjectorNeedCFB(id) || resolutionChanged || formatOwed;
        const bool send = IsRequiredSendPictureData(id);
        if (needChange && (!send || partStartsStream)) {
            // Kept for the first frame this projector is sent.
            SetProjectorNeedCFB(id, true);
        } else if (needChange) {
            ControllerLog(L"%ls - ChangeFrameBuffer : projectorID=%d, width=%d, height=%d, Bpp=%d",
                L"CPictureControllerTRV::SendPictureData", id, d->GetResizeWidth(), d->GetResizeHeight(),
                d->GetBpp());
            ControllerLog(L"%ls -  projectorID=%d, WorkAreaSize(offsetX=%d, offsetY=%d, width=%d, height=%d).",
                L"CPictureControllerTRV::SendPictureData", id, d->GetResizeWorkAreaOffsetX(),
                d->GetResizeWorkAreaOffsetY(), d->GetResizeWorkAreaWidth(), d->GetResizeWorkAreaHeight());
            // The frame-buffer change comes before the frame is lent, so the projector has the new
            // size before any picture in it.
            ChangeFrameBuffer(p, *d, resolutionChanged);
            SetProjectorNeedCFB(id, false);
        }
        // No picture before the stream's format (withheld above, did not go
        // out, or a new stream began meanwhile): the next capture is whole.
        if (send && p.IsScreenFormatOwed())
            m_bAllCapture = true;
        else if (send)
            LendFrame(p, *d, lent);
        // Runs whether or not a frame was lent.
        if (p.GetServerControlStatus() >= ServerControlState::kInCapture)
            p.ReceiveServerControl(ServerControlState::kReceived);
    };
    return HandOverFrames(lend, nullptr);
}

#undef PCTRV_FUNCTION
