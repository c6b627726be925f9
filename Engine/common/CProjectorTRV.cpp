#include "Engine/common/CProjectorTRV.h"
#include "Engine/common/LogSite.h"

#include <cstring>

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CPictureControlCommand.h"
#include "Engine/common/CProjectorManagerTRV.h"
#include "Engine/common/CVaskProjectionClientTRV.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/VaskProjectionNotice.h"

namespace {


// The value word of a projector command notice (the fourth 32-bit word).
bool ReadTRVCommandValue(const void* data, int size, uint32_t* value)
{
    if (!data || size < 16)
        return false;
    std::memcpy(value, static_cast<const unsigned char*>(data) + 12, sizeof *value);
    return true;
}

} // namespace

CProjectorTRV::CProjectorTRV(CProjectorManager* manager) : CProjectorNetwork(manager) {}

CProjectorTRV::~CProjectorTRV()
{
    // The send thread calls SendPictureData: it ends before this layer goes.
    StopSendThread();
}

CVaskProjectionClientTRV* CProjectorTRV::GetVaskProjectionClientTRV()
{
    return dynamic_cast<CVaskProjectionClientTRV*>(GetVaskProjectionClient());
}

CProjectorManagerTRV* CProjectorTRV::GetProjectorManagerTRV()
{
    return dynamic_cast<CProjectorManagerTRV*>(GetProjectorManager());
}

// ------------------------------------------------------------ start and stop

int CProjectorTRV::StopProjection()
{
    m_bStopProjectionRan = true;
    return CProjectorNetwork::StopProjection();
}

int CProjectorTRV::StartProjection()
{
    if (m_bStopProjectionRan.exchange(false)) {
        ControllerLog(L"%ls. %ld. this=%p StopProjection Ran.",
                      LOG_AT(L"CProjectorTRV::StartProjection"), static_cast<void*>(this));
        return 0;
    }
    return CProjectorNetwork::StartProjection();
}

// ------------------------------------------------------------ sending

void CProjectorTRV::PostError(int place, int cause)
{
    CONNECT_RETINFO notice{};
    FillSendErrorNotice(&notice, GetProjectorID(), place, cause);
    if (CVaskProjectionClient* client = GetVaskProjectionClient())
        client->CallbackMessage(kNoticeError, &notice, sizeof notice);
}

int CProjectorTRV::SendPictureData(CEncodeChunkList* frame)
{
    std::shared_ptr<CPictureControlCommand> picture = GetPictureControlCommand();
    if (!picture)
        return -1;
    if (!frame)
        return -2;
    m_cPerformanceRecorder.InitSnedTime();
    m_cPerformanceRecorder.StartRecordSendTime(kSendTimeSlot);

    int result = 0;
    CVaskProjectionClientNetwork* client = GetVaskProjectionClientNetwork();
    if (CanSendToProjector() && client && client->IsConnectingPconPicture())
        result = picture->SendPictureCommand(frame);

    if (result != 0 && VerifyPconError(false)) {
        CToolMac::Sleep(kSendErrorPauseMs);
        const int code = result < 0 ? kCauseNegativeSend : result;
        ControllerLog(L"%ls. %ld. projectorID=%d, Error SendPconPictureData (nErrorCode=%d)",
                      LOG_AT(L"CProjectorTRV::SendPictureData"),
            GetProjectorID(), code);
        PostError(kPlacePictureChannel, code);
    }

    m_cPerformanceRecorder.StopRecordSendTime(kSendTimeSlot);
    m_cPerformanceRecorder.AddSendTime(0, CToolMac::GetTickCount());
    m_cPerformanceRecorder.OutputSendTime(GetProjectorID());
    return result;
}

int CProjectorTRV::SendAudioData(CMemList* blocks)
{
    if (!blocks)
        return -3;
    int result = 0;
    std::shared_ptr<CPictureControlCommand> audio = GetAudioControlCommand();
    if (IsCanAudioSending() && audio)
        result = audio->SendAudioCommand(blocks);
    if (result != 0 && VerifyPconError(true)) {
        CToolMac::Sleep(kSendErrorPauseMs);
        const int code = result < 0 ? kCauseNegativeSend : result;
        ControllerLog(L"%ls. %ld. Error SendPconAudioData (nErroCode=%d)",
                      LOG_AT(L"CProjectorTRV::SendAudioData"), code);
        PostError(kPlaceAudioChannel, code);
    }
    return result;
}

bool CProjectorTRV::VerifyPconError(bool audio)
{
    bool report = false;
    CVaskProjectionClientTRV* client = GetVaskProjectionClientTRV();
    if (GetProjectorManagerTRV() && client && !client->IsNowDisconnecting())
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
    if (error == kErrorConnectionLost) {
        ControllerLog(L"%ls. %ld. projectorID=%d, ERROR_NETWORK_ERROR)",
                      LOG_AT(L"CProjectorTRV::NotifyMovieSendingError"),
            GetProjectorID());
        PostError(kPlaceMovieNetwork, kCauseNegativeSend);
    }
    return 0;
}

// ------------------------------------------------------------ notices

int CProjectorTRV::CallbackMessage(int code, void* data, int size)
{
    ControllerLog(L"%ls. %ld. nCode=%d pParam=%p nParamSize=%d ",
                  LOG_AT(L"CProjectorTRV::CallbackMessage"), code, data, size);
    int result = CProjectorNetwork::CallbackMessage(code, data, size);
    if (result != 0) {
        ControllerLog(L"%ls. %ld. CallbackMessage nRet=%d", LOG_AT(L"CProjectorTRV::CallbackMessage"), result);
        return result;
    }
    if (code == e_ReconnectSuccess) {
        ControllerLog(L"%ls. %ld. Callback stating VSF-reconnect.", LOG_AT(L"CProjectorTRV::CallbackMessage"));
        uint32_t record[4] = {kMovieNoticeSize, kMovieReconnectEnded, static_cast<uint32_t>(GetProjectorID()), 0};
        if (CProjectorManager* manager = GetProjectorManager())
            manager->CallbackMessage(e_MovieSendingStatus, record, kMovieNoticeSize);
    }
    if (code == e_ConnectSuccess) {
        result = StartProjection();
        if (result != 0) {
            ControllerLog(L"%ls. %ld. StartProjection nRet=%d", LOG_AT(L"CProjectorTRV::CallbackMessage"), result);
            return result;
        }
    }
    if ((code == e_ConnectSuccess || code == e_ReconnectSuccess) && CanSendToProjector()) {
        CVaskProjectionClient* client = GetVaskProjectionClient();
        if (client && !client->IsSupportedServerControl())
            SetStartedProjection(true);
        result = SetProjectionMode(kModePlay);
        if (result != 0) {
            ControllerLog(L"%ls. %ld. SetProjectionMode nRet=%d", LOG_AT(L"CProjectorTRV::CallbackMessage"), result);
            return result;
        }
        return 0;
    }
    uint32_t value = 0;
    if (code == e_ProjectorCommand && ReadTRVCommandValue(data, size, &value) && value == 2 && CanSendToProjector() &&
        !IsStartedProjection()) {
        SetStartedProjection(true);
        int mode = kModePlay;
        const int pending = m_nPendingModeParameter.exchange(-1);
        if (pending != -1)
            mode = pending;
        result = SetProjectionMode(mode);
        if (result != 0) {
            ControllerLog(L"%ls. %ld. SetProjectionMode nRet=%d", LOG_AT(L"CProjectorTRV::CallbackMessage"), result);
            return result;
        }
    }
    return 0;
}

// ------------------------------------------------------------ permissions

bool CProjectorTRV::GetNewUpdateCanAudioSendingFlg()
{
    if (!GetAudioControlCommand())
        return false;
    int mode = 0;
    if (GetProjectionMode(&mode) != 0)
        return false;
    const bool subMode = (mode & kSubModeValue) != 0;
    mode &= ~kSubModeValue;
    if (mode != kModePlay || (subMode && !CToolMac::IsPresentation()))
        return false;
    if (!CanSendToProjector())
        return false;
    CVaskProjectionClientNetwork* client = GetVaskProjectionClientNetwork();
    return client && client->IsConnectingPconAudio();
}

#undef TRV_FUNCTION
