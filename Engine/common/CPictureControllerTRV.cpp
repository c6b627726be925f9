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
        const bool enable = p->CanSendToProjector() && !p->IsNowMovieSending() && !p->IsNowReconnecting() &&
                            p->IsStartedProjection() && !p->IsNonSendPconData();
        SetProjectorStatus(id, enable);
        int mode = 0;
        if (!enable || p->IsPausedForServerControl() || !ReadMode(p, &mode))
            continue;
        collected |= mode;
        // An owed waiting picture (it could not be loaded) is tried again.
        if (mode == kModeWaiting && (GetProjectorProjectionMode(id) != kModeWaiting || p->IsReceivedServerControl() ||
                                     p->IsRequireAllCaptureFlag() || m_bStillFrameOwed))
            waitingImage = true;
    }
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
        int mode = 0;
        const bool readable = ReadMode(p, &mode);
        const int last = GetProjectorProjectionMode(id);
        switch (readable ? mode : 0) {
        case kModeLive:
            if (waitingImage) {
                SetRequiredSendPictureData(id, false);
                ControllerLog(L"%ls. %ld. ProjectorID=%d, SetRequiredSendPictureData(false).",
                    LOG_AT(L"CPictureControllerTRV::RequireCaptureProccess"), id);
                break;
            }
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
        case kModePause:
            SetRequiredSendPictureData(id, false);
            if (!waitingImage && last == kModeWaiting) {
                SetRequiredSendPictureData(id, true);
                displayRefresh = true;
            }
            if (p->IsRequireAllCaptureFlag() || serverControl)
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
        if (p->RequireAllCapture()) {
            allCapture = true;
            p->ClearRequireAllCapture();
        }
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

    m_bWaitingImage = waitingImage;
    m_bAllCapture = m_bAllCapture || allCapture;
    m_bDisplayRefresh = m_bDisplayRefresh || displayRefresh;
    return anyRequired;
}

int CPictureControllerTRV::SendPictureData(bool resolutionChanged)
{
    if (!m_pDisplay || !m_pDisplay->IsEnabledDisplay())
        return -1;
    const ProjectorLeaseList::Leases attached = Attached();
    uint64_t chunks = 0;
    uint64_t area = 0;
    uint64_t bytes = 0;
    for (const auto& lease : attached) {
        CProjector* p = lease.get();
        if (!p->IsConnected())
            continue;
        const int id = p->GetProjectorID();
        if (!IsEnableToSendData(id)) {
            if (resolutionChanged)
                SetProjectorNeedCFB(id, true);
            continue;
        }
        auto found = m_mapAttachPicture.find(p);
        if (found == m_mapAttachPicture.end() || !found->second)
            continue;
        CPictureData* d = found->second;
        const bool needChange = IsProjectorNeedCFB(id) || resolutionChanged;
        const bool send = IsRequiredSendPictureData(id);
        if (needChange && !send) {
            // Kept for the first frame this projector is sent.
            SetProjectorNeedCFB(id, true);
        } else if (needChange) {
            ControllerLog(L"%ls - ChangeFrameBuffer : projectorID=%d, width=%d, height=%d, Bpp=%d",
                L"CPictureControllerTRV::SendPictureData", id, d->GetResizeWidth(), d->GetResizeHeight(),
                d->GetBpp());
            ControllerLog(L"%ls -  projectorID=%d, WorkAreaSize(offsetX=%d, offsetY=%d, width=%d, height=%d).",
                L"CPictureControllerTRV::SendPictureData", id, d->GetResizeWorkAreaOffsetX(),
                d->GetResizeWorkAreaOffsetY(), d->GetResizeWorkAreaWidth(), d->GetResizeWorkAreaHeight());
            p->ChangeConfiguration(d->GetResizeWidth(), d->GetResizeHeight(), d->GetBpp(), m_pDisplay->GetWidth(),
                                   m_pDisplay->GetHeight(), d->GetResizeWorkAreaOffsetX(),
                                   d->GetResizeWorkAreaOffsetY(), d->GetResizeWorkAreaWidth(),
                                   d->GetResizeWorkAreaHeight(), resolutionChanged);
            p->ReceiveServerControl(ServerControlState::kNone);
            SetProjectorNeedCFB(id, false);
        }
        if (send) {
            CEncodeChunkList* frame = d->GetEncodeChunkList();
            if (frame && frame->GetSize() > 0) {
                p->SetSendData(frame);
                p->SetSendSignal();
                chunks += frame->GetSize();
                area += frame->GetAllAreaSize();
                bytes += frame->GetAllDataSize();
            }
        }
        if (p->GetServerControlStatus() >= ServerControlState::kInCapture)
            p->ReceiveServerControl(ServerControlState::kReceived);
    }
    m_cPerformanceRecorder.AddCaptureTime(13, static_cast<unsigned long>(chunks));
    m_cPerformanceRecorder.AddCaptureTime(14, static_cast<unsigned long>(area));
    m_cPerformanceRecorder.AddCaptureTime(15, static_cast<unsigned long>(bytes));
    return 0;
}

#undef PCTRV_FUNCTION
