/*
 * Implements the single-user projector's overrides of the shared network session. It covers a stop
 * that makes the following start return 0 without starting, and the check VerifyPconError that
 * decides whether a failed send is reported. It also sends the movie network error, tells the
 * manager when a reconnect has ended, and decides the audio permission. The manager and session
 * client come from the base accessors through dynamic_cast and may be null, so each method checks
 * them before using them.
 */
#include "Engine/common/CProjectorTRV.h"
#include "Engine/common/LogSite.h"

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CProjectorManagerTRV.h"
#include "Engine/common/CVaskProjectionClientTRV.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/VaskProjectionNotice.h"

CProjectorTRV::~CProjectorTRV()
{
    // The send thread calls SendPictureData: it ends before this layer goes.
    StopSendThread();
}

CVaskProjectionClientTRV* CProjectorTRV::GetVaskProjectionClientTRV()
{
    // dynamic_cast yields null when the base holds a client of another generation; VerifyPconError
    // and NotifyMovieSendingError both check for that.
    return dynamic_cast<CVaskProjectionClientTRV*>(GetVaskProjectionClient());
}

CProjectorManagerTRV* CProjectorTRV::GetProjectorManagerTRV()
{
    return dynamic_cast<CProjectorManagerTRV*>(GetProjectorManager());
}

// ------------------------------------------------------------ start and stop

int CProjectorTRV::StopProjection()
{
    // The flag is atomic and is consumed by the next StartProjection, so the stop's effect on that
    // start does not depend on which thread calls it.
    m_bStopProjectionRan = true;
    return CProjectorNetwork::StopProjection();
}

int CProjectorTRV::StartProjection()
{
    // exchange reads and clears in one step, so exactly one start after a stop is skipped. For
    // example, Stop then Start returns 0 and clears the flag, and a second Start runs the base
    // start. Two stops in a row still skip only one start.
    if (m_bStopProjectionRan.exchange(false)) {
        ControllerLog(L"%ls. %ld. this=%p StopProjection Ran.",
                      LOG_AT(L"CProjectorTRV::StartProjection"), static_cast<void*>(this));
        return 0;
    }
    return CProjectorNetwork::StartProjection();
}

// ------------------------------------------------------------ sending

void CProjectorTRV::PauseAfterFailedSend() { CToolMac::Sleep(kSendErrorPauseMs); }

bool CProjectorTRV::VerifyPconError(bool audio)
{
    bool report = false;
    CProjectorManagerTRV* manager = GetProjectorManagerTRV();
    CVaskProjectionClientTRV* client = GetVaskProjectionClientTRV();
    // From the user's disconnect on, the sends it aborts fail as a matter of
    // course: their failures are not the session's end.
    const bool userEnds = manager && manager->GetSessionEndNotices()->EndsByUser();
    // The report stays false when the manager or client is missing, while the client is
    // disconnecting, or once the user has ended the session. Otherwise the per-channel connecting
    // flag decides.
    if (manager && client && !client->IsNowDisconnecting() && !userEnds)
        report = audio ? client->IsConnectingPconAudioFlg() : client->IsConnectingPconPictureFlg();
    ControllerLog(L"%ls. %ld. projectorID=%d : VerifyPconError bSendErrToUI=%d",
                  LOG_AT(L"CProjectorTRV::VerifyPconError"),
        GetProjectorID(), report ? 1 : 0);
    return report;
}

int CProjectorTRV::NotifyMovieSendingError(int error)
{
    if (!GetVaskProjectionClientTRV())
        return -1;
    // Only a lost connection posts a notice; any other code returns 0 silently, and -1 means no
    // session client of this generation.
    if (error == kErrorConnectionLost) {
        ControllerLog(L"%ls. %ld. projectorID=%d, ERROR_NETWORK_ERROR)",
                      LOG_AT(L"CProjectorTRV::NotifyMovieSendingError"),
            GetProjectorID());
        PostSendError(kPlaceMovieNetwork, kCauseNegativeSend);
    }
    return 0;
}

// ------------------------------------------------------------ notices

void CProjectorTRV::OnSessionNoticeAccepted(int code, const wchar_t* logName)
{
    // Every notice other than a reconnect success is ignored here.
    if (code != e_ReconnectSuccess)
        return;
    ControllerLog(L"%ls. %ld. Callback stating VSF-reconnect.", LOG_AT(logName));
    // Four 32-bit fields make 16 bytes, the kMovieNoticeSize passed as the length. The first field
    // repeats that size, then come the sub-code and the projector ID.
    uint32_t record[4] = {kMovieNoticeSize, kMovieReconnectEnded, static_cast<uint32_t>(GetProjectorID()), 0};
    if (CProjectorManager* manager = GetProjectorManager())
        manager->CallbackMessage(e_MovieSendingStatus, record, kMovieNoticeSize);
}

// ------------------------------------------------------------ permissions

bool CProjectorTRV::GetNewUpdateCanAudioSendingFlg()
{
    if (!GetAudioControlCommand())
        return false;
    int mode = 0;
    // A failed mode query denies audio.
    if (GetProjectionMode(&mode) != 0)
        return false;
    // The sub-mode bit is split off before the mode is compared. A play mode carrying that bit is
    // allowed only while CToolMac::IsPresentation() is true.
    const bool subMode = (mode & kSubModeValue) != 0;
    mode &= ~kSubModeValue;
    if (mode != kModePlay || (subMode && !CToolMac::IsPresentation()))
        return false;
    return CanSendAudioNow();
}
