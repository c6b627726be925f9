// The projection controller's notice funnel, display-change notices, WebRTC
// sound flag and errors, parameter routing and the dongle's notices.
#include <cstring>
#include "Engine/common/LogSite.h"

#include "Engine/Mac/CommonMac/CPRCKController.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CMartenDongle.h"
#include "Engine/common/CProjectionController.h"
#include "Engine/common/CProjectorManager.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/INetworkManager.h"
#include "Engine/common/VaskProjectionNotice.h"

namespace {

// Copies four bytes from an arbitrary byte offset through memcpy, so notice buffers need no
// alignment for int32_t. The value is read in host byte order. The caller must already have
// checked that offset plus four lies inside the buffer.
int32_t ReadInt32(const void* data, std::size_t offset)
{
    int32_t value;
    std::memcpy(&value, static_cast<const unsigned char*>(data) + offset, sizeof value);
    return value;
}

} // namespace

// Callback and context are replaced together under m_callbackMutex, so a reader taking the same
// lock never pairs a new callback with an old context.
void CProjectionController::SetEngineCallback(ProjectionEngineCallback callback, void* context)
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_pCallback = callback;
    m_pCallbackContext = context;
}

// Builds the notice on the stack and hands it straight to the engine callback, bypassing the
// routing in CallbackMessage. The pointer is valid only for the duration of the call. Returns
// kErrorNoRecord when no callback is set, otherwise whatever the callback returns.
int CProjectionController::PostConnectRetInfo(int code, int projectorId, int retCode, int category, int cause)
{
    CONNECT_RETINFO notice{};
    notice.nSize = sizeof notice;
    notice.nMessageCode = static_cast<uint32_t>(code);
    notice.nProjectorID = static_cast<uint32_t>(projectorId);
    notice.nRetCode = retCode;
    notice.nRetCategory = category;
    notice.nRetCause = cause;
    // Snapshot of the callback pair, taken under the lock so the call below can run unlocked.
    ProjectionEngineCallback callback;
    void* context;
    {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        callback = m_pCallback;
        context = m_pCallbackContext;
    }
    if (!callback)
        return kErrorNoRecord;
    return callback(context, code, &notice, sizeof notice);
}

// While StillRunning reports true nothing is posted and 0 is returned, so the end notice goes out
// only from a later call that finds every thread stopped.
int CProjectionController::PostAllThreadsEnded()
{
    if (StillRunning())
        return 0;
    return PostConnectRetInfo(e_AllThreadsEnded, -1, 0, 0, 0);
}

// The order of the checks matters. A missing callback stops everything, including audio start and
// LED updates. Connect success may start audio and is then forwarded. Dongle LED updates change
// lights but never consume the notice. Projector-command notices with a known value, movie-sending
// status, all-threads-ended and disconnect-end notices are handled here and never reach the engine
// as sent. Everything else is forwarded unchanged.
int CProjectionController::CallbackMessage(int code, void* data, int size)
{
    ProjectionEngineCallback callback;
    void* context;
    {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        callback = m_pCallback;
        context = m_pCallbackContext;
    }
    if (!callback) {
        ControllerLog(L"%ls. %ld. No engine callback (notice %d)\n",
            LOG_AT(L"CProjectionController::CallbackMessage"), code);
        return kErrorNoRecord;
    }
    // A failed audio start is only logged, and the success notice is still forwarded below.
    if (code == e_ConnectSuccess && m_bAudioSending.load()) {
        if (m_cAudioController.StartProjection() != 0)
            ControllerLog(L"%ls. %ld. Audio projection did not start\n",
                LOG_AT(L"CProjectionController::CallbackMessage"));
    }
    CMartenDongle* dongle = m_pMartenDongle.load();
    // LED handling runs only in the dongle mode with a dongle attached, and never for connect
    // success. Notices other than the two handled below leave the LED as it is.
    if (IsMartenMode() && dongle && code != e_ConnectSuccess) {
        // Only a connect-failed notice whose nRetCode equals kRetCodeConnectionLost turns the LED
        // flashing orange. A null or shorter payload, or any other return code, leaves the LED
        // unchanged.
        if (code == e_ConnectFailed && data && size >= static_cast<int>(offsetof(CONNECT_RETINFO, nRetCategory)) &&
            ReadInt32(data, offsetof(CONNECT_RETINFO, nRetCode)) == kRetCodeConnectionLost) {
            ControllerLog(L"%ls Notify Status (Flashing orange)\n", L"CProjectionController::CallbackMessage");
            dongle->LEDControlPhaseNotify(_e_MartenLedPhaseNotifys_Status);
            dongle->LEDControl(_e_MartenLedStatus_FlashingOrange);
        } else if (code == e_UserListUpdate) {
            dongle->LEDControlPhaseNotify(_e_MartenLedPhaseNotifys_Status);
            // Bit 0 of byte 4 of the payload chooses the pattern. For example, 0x03 gives firefly
            // and 0x02 gives plain blue. A null payload, or one of four bytes or fewer, also gives
            // plain blue.
            const bool firefly = data && size > 4 && (static_cast<const unsigned char*>(data)[4] & 1) != 0;
            if (firefly) {
                ControllerLog(L"%ls Notify Status (Blue firefly lights up)\n", L"CProjectionController::CallbackMessage");
                dongle->LEDControl(_e_MartenLedStatus_BlueFirefly);
            } else {
                ControllerLog(L"%ls Notify Status (Lights blue)\n", L"CProjectionController::CallbackMessage");
                dongle->LEDControl(_e_MartenLedStatus_Blue);
            }
        }
    }
    // The payload carries the projector id at byte 8 and a value at byte 12. Values 0, 1 and 4 to
    // 7 go to the kit, and 2 and 3 go to movie-sending control. Both paths return 0 without
    // telling the engine. Any other value, or a payload under 16 bytes, falls through and is
    // forwarded.
    if (code == e_ProjectorCommand && data && size >= 16) {
        const int projectorId = ReadInt32(data, 8);
        const int value = ReadInt32(data, 12);
        if (value == 0 || value == 1 || (value >= 4 && value <= 7)) {
            // With no kit the command is dropped but still reported as handled.
            if (CPRCKController* kit = PRCK())
                kit->RumCommand(value);
            return 0;
        }
        if (value == 2 || value == 3) {
            SetServerCtrlMovieSending(projectorId, value);
            return 0;
        }
    }
    // These notices are always consumed with 0, even when the payload is null or short. Sub-code 0
    // sets VSF status, 1 starts a reconnect and 2 ends one. Other sub-codes do nothing.
    if (code == e_MovieSendingStatus) {
        if (data && size >= 16) {
            const int subCode = ReadInt32(data, 4);
            const int projectorId = ReadInt32(data, 8);
            const int value = ReadInt32(data, 12);
            if (subCode == 0)
                SetMovieSendingVSFStatus(value);
            else if (subCode == 1)
                StartReconnectMovieSending(projectorId);
            else if (subCode == 2)
                EndReconnectMovieSending(projectorId);
        }
        return 0;
    }
    // Reposted as a fresh notice only when nothing is still running. Otherwise it is swallowed
    // with 0.
    if (code == e_AllThreadsEnded)
        return PostAllThreadsEnded();
    // WebRTC is shut down first. Then StillRunning is polled up to kDisconnectEndTries times with
    // kDisconnectEndPauseMs sleeps, blocking the caller meanwhile. The disconnect-end notice
    // itself is never forwarded. If threads still run after the last try, 0 is returned and
    // all-threads-ended is not posted here.
    if (code == e_DisconnectEnd) {
        if (m_bUseWebRTC.load())
            m_cWebRTCWrapper.Uninit();
        for (int i = 0; i < kDisconnectEndTries; ++i) {
            if (!StillRunning())
                return PostConnectRetInfo(e_AllThreadsEnded, -1, 0, 0, 0);
            CToolMac::Sleep(kDisconnectEndPauseMs);
        }
        return 0;
    }
    // Called without the lock: the engine may call back into the controller.
    return callback(context, code, data, size);
}

// ---------------------------------------------------------------- display change

void CProjectionController::_CallbackDisplayChange(void* context, uint32_t flags)
{
    // Static trampoline for display-change events. A null context is ignored.
    if (auto* controller = static_cast<CProjectionController*>(context))
        controller->CallCheckDisplaySettings(static_cast<int>(flags));
}

// Exactly one resolution-change notice goes out per call. Retcode 0 is posted here when no change
// was found, while a found change has already been posted by CheckDisplaySettings with its own
// code. nRetCause is 1 for any nonzero flag.
int CProjectionController::CallCheckDisplaySettings(int flag)
{
    const int answer = CheckDisplaySettings(flag);
    if (answer == 0)
        PostConnectRetInfo(e_ResolutionChange, -1, 0, 0, flag != 0 ? 1 : 0);
    return answer;
}

// A nonzero answer means the displays changed, so the list is refreshed before notifying. A
// negative answer maps to -429. A positive answer maps to -428 when the manager asks for a
// reconnect, otherwise 0. For example, answer 1 with no manager posts retcode 0.
int CProjectionController::CheckDisplaySettings(int flag)
{
    const int answer = m_cDisplayManager.CheckChangingDisplaySettings();
    if (answer != 0) {
        m_cDisplayManager.UpdateDisplayList();
        int code = 0;
        if (answer < 0)
            code = -429;
        else if (m_pProjectorManager && m_pProjectorManager->IsNeededReconnectForDisplayChange())
            code = -428;
        PostConnectRetInfo(e_ResolutionChange, -1, code, 0, flag != 0 ? 1 : 0);
    }
    return answer;
}

// ---------------------------------------------------------------- WebRTC

void CProjectionController::UpdateWebRTCAudioTransferPj(bool canSendAudio)
{
    // Each of the three setters stores one input and recomputes the combined flag. Audio goes over
    // WebRTC only when the projector, the user setting and the performance level all allow it.
    m_bWebRTCAudioTransferPj = canSendAudio;
    UpdateWebRTCAudioTransfer();
}

void CProjectionController::UpdateWebRTCAudioTransferSetting(bool enabled)
{
    m_bWebRTCAudioTransferSetting = enabled;
    UpdateWebRTCAudioTransfer();
}

void CProjectionController::UpdateWebRTCAudioTransferSettingPerformance(bool allowed)
{
    m_bWebRTCAudioTransferSettingPerformance = allowed;
    UpdateWebRTCAudioTransfer();
}

// The mutex makes compare-and-update one step, so racing setters cannot call SetAudioEnabled out
// of order. The wrapper is called only on a real change. For example, with the other two inputs
// true, performance going false to true calls SetAudioEnabled(true) once, and repeating that
// setter does nothing.
void CProjectionController::UpdateWebRTCAudioTransfer()
{
    std::lock_guard<std::mutex> lock(m_webRTCAudioMutex);
    const bool effective = m_bWebRTCAudioTransferPj.load() && m_bWebRTCAudioTransferSetting.load() &&
                           m_bWebRTCAudioTransferSettingPerformance.load();
    if (effective == m_bWebRTCAudioTransfer.load())
        return;
    ControllerLog(L"%ls. %ld. WebRTC audio transfer=%d\n",
        LOG_AT(L"CProjectionController::UpdateWebRTCAudioTransfer"), effective ? 1 : 0);
    m_bWebRTCAudioTransfer = effective;
    m_cWebRTCWrapper.SetAudioEnabled(effective);
}

// Static trampoline. A null context returns -1 without reading the info.
int32_t CProjectionController::CallbackWebRTC(void* context, _WEBRTC_INFO_CALLBACK* info)
{
    if (!context)
        return -1;
    return static_cast<CProjectionController*>(context)->CallbackWebRTCCore(info);
}

// Only the first 32 bits of the info record are read, and a null info gives 0. Every callback,
// whatever that value, is treated as an error.
int CProjectionController::CallbackWebRTCCore(_WEBRTC_INFO_CALLBACK* info)
{
    int32_t first = 0;
    if (info)
        std::memcpy(&first, info, sizeof first);
    ControllerLog(L"%ls. %ld. WebRTC callback %d\n", LOG_AT(L"CProjectionController::CallbackWebRTCCore"),
        first);
    NotifyWebRTCError(first);
    return 0;
}

// The value is ignored, and every error becomes the same connect-failed notice with retcode -461.
// It is posted through PostConnectRetInfo, so CallbackMessage's dongle LED handling does not run
// for it.
void CProjectionController::NotifyWebRTCError(int)
{
    PostConnectRetInfo(e_ConnectFailed, -1, -461, 0, 0);
}

// ---------------------------------------------------------------- parameters

int CProjectionController::SetProjectionParametersInfo(int paramId, void* record, int size)
{
    // The manager always sees the parameter first, and its result is what gets returned. The local
    // routing below runs whatever that result is, so a parameter can take effect here even when
    // the manager rejected it.
    const int result =
        m_pProjectorManager ? m_pProjectorManager->SetProjectionParametersInfo(paramId, record, size) : kErrorNoManager;
    // Each case null-checks data before reading nData, the value field of the common record.
    const auto* data = static_cast<const TRVENGINE_PARAMINFO_COMMONDATA*>(record);
    switch (paramId) {
    case PARAM_LAYEREDWINDOW:
    case PARAM_DISPLAY_12:
    case PARAM_DISPLAY_18:
        m_cDisplayManager.SetDisplayParametersInfo(paramId, record, size);
        break;
    case PARAM_AUDIOTRANSFER:
        // Needs the record: without one nothing changes.
        if (data) {
            m_cAudioController.SetAudioParametersInfo(paramId, record, size);
            UpdateWebRTCAudioTransferSetting(data->nData != 0);
        }
        break;
    case PARAM_PERFORMANCE:
        if (data)
            UpdatePerformanceInfo(data->nData);
        break;
    case PARAM_OPT_CLIRESO_NETWORK:
        if (data)
            SetOptionCliResoNetwork(data->nData != 0);
        break;
    case PARAM_BAND_CONTROL:
        if (data)
            SetOptionBandWidthControlEnum(data->nData);
        break;
    case PARAM_SCREEN_SHARING_ON_CONNECT:
        // A nonzero value maps to 1 and zero maps to 2. Without this parameter the member keeps
        // whatever value it already had.
        if (data)
            m_nInitialProjectionStatus = data->nData != 0 ? 1 : 2;
        break;
    default:
        break;
    }
    return result;
}

int CProjectionController::GetProjectionParametersInfo(int paramId, void* record, int* size)
{
    // Ids other than the three listed return 0 without touching record or size, so an unknown id
    // looks like success.
    switch (paramId) {
    case PARAM_AUDIODRIVER:
        return m_cAudioController.GetAudioParametersInfo(paramId, record, size);
    case PARAM_ALLOW_AUDIOTRANSFER:
    case PARAM_MOVIESENDING_SUPPORT:
        return m_pProjectorManager ? m_pProjectorManager->GetProjectionParametersInfo(paramId, record, size)
                                   : kErrorNoManager;
    default:
        return 0;
    }
}

void CProjectionController::SetMartenModeParametersInfo(int paramId, int value)
{
    // Wraps one integer in a common-data record and routes it through SetProjectionParametersInfo,
    // so the manager and the local handlers both see it. A nonzero result is only logged.
    TRVENGINE_PARAMINFO_COMMONDATA record{sizeof(TRVENGINE_PARAMINFO_COMMONDATA), paramId, -1, value};
    if (const int result = SetProjectionParametersInfo(paramId, &record, sizeof record); result != 0)
        ControllerLog(L"%ls. %ld. Parameter %d not set (%d)\n",
            LOG_AT(L"CProjectionController::SetMartenModeParametersInfo"), paramId, result);
}

void CProjectionController::SetOptionCliResoNetwork(bool enable)
{
    // The CPerformanceInfo setter is static, and the attach manager is then handed
    // m_cPerformanceInfo so it reads the new option.
    CPerformanceInfo::SetCliResoNetworkOption(enable);
    m_cAttachManager.SetPerformanceInfo(&m_cPerformanceInfo);
}

// The audio permission that follows from the new level is pushed to the dongle, if any, and into
// the combined WebRTC flag. Only then are the attach manager and the audio controller refreshed.
void CProjectionController::SetOptionBandWidthControlEnum(int level)
{
    CPerformanceInfo::SetBandwidthControlEnum(level);
    const bool canSend = CPerformanceInfo::CanAudioSending();
    if (CMartenDongle* dongle = m_pMartenDongle.load())
        dongle->SetCanAudioSendingPerformance(canSend);
    UpdateWebRTCAudioTransferSettingPerformance(canSend);
    m_cAttachManager.SetPerformanceInfo(&m_cPerformanceInfo);
    m_cAudioController.SetPerformanceInfo(&m_cPerformanceInfo);
}

// ---------------------------------------------------------------- dongle

int CProjectionController::SetMartenDongleStatus(int status)
{
    // Status 0 requests a dongle reset and 1 a pairing connection. Other values, or no dongle, do
    // nothing. Always returns 0.
    CMartenDongle* dongle = m_pMartenDongle.load();
    if (!dongle)
        return 0;
    if (status == 0)
        dongle->RequestDongleReset();
    else if (status == 1)
        dongle->RequestPairingConnection();
    return 0;
}

int CProjectionController::CallbackMartenError(void* context, int code, void* data, int size)
{
    // Static trampolines. A null context returns 0 without action.
    if (auto* controller = static_cast<CProjectionController*>(context))
        return controller->CallbackMartenErrorCore(code, data, size);
    return 0;
}

int CProjectionController::CallbackMartenDisconnect(void* context)
{
    if (auto* controller = static_cast<CProjectionController*>(context))
        controller->NotifyDisconnectMarten();
    return 0;
}

int CProjectionController::CallbackMartenErrorCore(int, void*, int)
{
    // Code and payload are ignored, so any dongle error is treated as a disconnect.
    NotifyDisconnectMarten();
    return 0;
}

void CProjectionController::NotifyDisconnectMarten()
{
    // Only the thread that takes the flag from true to false posts.
    if (m_bNotifyDongleGone.exchange(false))
        CallbackMessage(e_DongleDisconnect, nullptr, 0);
}

int INetworkManager::CallbackMartenNwInfo(void* context, int command, void* data, int size,
                                          dongle_ctrl_command_dongle_info* info)
{
    auto* manager = static_cast<INetworkManager*>(context);
    // Static trampoline for dongle network info. A null context returns 0.
    return manager ? manager->CallbackMartenNwInfoCore(command, data, size, info) : 0;
}
