// The multi-user manager's WebRTC step of the session thread, its WebRTC
// queries, the pen-forwarding run status and the suspend notice.
#include "Engine/common/CLogManager.h"
#include "Engine/common/LogSite.h"
#include "Engine/common/CProjectorManagerTRV10.h"
#include "Engine/common/CProjectorTRV10.h"
#include "Engine/common/CStLock.h"
#include "Engine/common/CVaskProjectionClientTRV10.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/VaskProjectionNotice.h"

namespace {


// kUnknownProjector is returned when the id names no projector; kNoRecord is returned when the
// output pointer is null.
constexpr int kUnknownProjector = -4;
constexpr int kNoRecord = -5;
constexpr int kStatusProjectionPlay = 1;
constexpr uint32_t kScreenLockOn = 1;

// The multi-user session client of a projector; null for any other.
CVaskProjectionClientTRV10* ClientTRV10(CProjector* projector)
{
    // The dynamic_cast gives null for clients of other kinds, so every caller skips or defaults
    // those projectors instead of failing.
    return projector ? dynamic_cast<CVaskProjectionClientTRV10*>(projector->GetVaskProjectionClient()) : nullptr;
}

} // namespace

// ------------------------------------------------------------ WebRTC

int CProjectorManagerTRV10::SendWebRTCCmd()
{
    // One pass of the session thread's WebRTC step. Each multi-user client is visited once, and
    // the pass always returns 0.
    for (const auto& [id, projector] : GetProjectorList()) {
        CVaskProjectionClientTRV10* client = ClientTRV10(projector);
        if (!client)
            continue;
        // A client that is disconnecting gets no offer and no flag updates at all.
        if (client->IsNowDisconnecting()) {
            ControllerLog(L"%ls. %ld. Skip!!(ID:%d)", LOG_AT(L"CProjectorManagerTRV10::SendWebRTCCmd"), id);
            continue;
        }
        // The flag is cleared before the offer goes out, so one request produces one offer even if
        // sending takes a while.
        if (client->IsSendOfferSDP()) {
            ControllerLog(L"%ls. %ld. Target!!(ID:%d)", LOG_AT(L"CProjectorManagerTRV10::SendWebRTCCmd"), id);
            client->SetIsSendOfferSDP(false);
            client->SendWebRTCOfferSDP();
        }
        // These three refreshes run on every pass for each live client, whether or not an offer
        // was sent.
        client->UpdateUseWebRTCFlg();
        client->UpdatePlayStateData();
        client->CheckReconnectWebRTCSetting();
    }
    return 0;
}

int CProjectorManagerTRV10::IsWebRTCMode(int projectorId, bool* webRTC)
{
    // The output is set to false before the lookup, so an unknown projector (-4) or a
    // non-multi-user client still leaves a defined value.
    if (!webRTC)
        return kNoRecord;
    *webRTC = false;
    CProjector* projector = GetProjector(projectorId);
    if (!projector)
        return kUnknownProjector;
    // A client of another kind leaves false and still returns 0; only an unknown id returns an
    // error.
    if (CVaskProjectionClientTRV10* client = ClientTRV10(projector))
        *webRTC = client->IsWebRTCMode();
    return 0;
}

// Same pattern as IsWebRTCMode: the output is 0 unless a multi-user client reports an encoder.
int CProjectorManagerTRV10::GetWebRTCEncodeMethod(int projectorId, int* method)
{
    if (!method)
        return kNoRecord;
    *method = 0;
    CProjector* projector = GetProjector(projectorId);
    if (!projector)
        return kUnknownProjector;
    if (CVaskProjectionClientTRV10* client = ClientTRV10(projector))
        *method = client->GetWebRTCEncoder();
    return 0;
}

bool CProjectorManagerTRV10::GetIsUseWebRTC()
{
    // WebRTC carries the picture of a single projector only.
    return m_vecProjectorInfo.size() == 1 && m_bUseWebRTC.load();
}

// ------------------------------------------------------------ pen forwarding

bool CProjectorManagerTRV10::GetFcnRunStatus()
{
    // The user-list lock is held for the whole check, because the configuration, the screen-lock
    // value and the active screen count all live in the user list.
    CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
    // A participant whose moderator has turned the lock bit on can never forward pens, whatever
    // the projectors are doing.
    if (m_cUInfoList.GetProjectionConfiguration() == kProjectionConfigModeratedByOther &&
        (m_cUInfoList.GetScreenLockStatusInfo()->nValue & kScreenLockOn) != 0) {
        ControllerLog(L"%ls. %ld. Lock:On", LOG_AT(L"CProjectorManagerTRV10::GetFcnRunStatus"));
        return false;
    }
    // Only the first connected projector whose mode can be read decides: the loop breaks after it,
    // and unreadable or disconnected projectors are passed over.
    for (const auto& entry : GetProjectorList()) {
        CProjector* projector = entry.second;
        int mode = 0;
        if (!projector || !projector->IsConnected() || projector->GetProjectionModeParameter(&mode) != 0)
            continue;
        // Example: mode 2 (stop) has no play bit, so the result is false; mode 1 lets the check go
        // on.
        if ((mode & kStatusProjectionPlay) == 0) {
            ControllerLog(L"%ls. %ld. ProjectionMode:NotPlay", LOG_AT(L"CProjectorManagerTRV10::GetFcnRunStatus"));
            return false;
        }
        break;
    }
    // Exactly one active screen is required; zero screens also gives false.
    if (m_cUInfoList.GetNowActiveScreenCount() != 1) {
        ControllerLog(L"%ls. %ld. ScreenNum:Not1", LOG_AT(L"CProjectorManagerTRV10::GetFcnRunStatus"));
        return false;
    }
    return true;
}

// ------------------------------------------------------------ suspend

void CProjectorManagerTRV10::NotifySuspendOS()
{
    // Each early return below leaves the controller without the suspend notice.
    constexpr wchar_t kFunction[] = L"CProjectorManagerTRV10::NotifySuspendOS";
    // The manager-level status is checked first; after that, any single client in Error or Init
    // also suppresses the notice.
    if (m_nTRV10ConnectStatus.load() == ManagerStatus::NotConnect) {
        ControllerLog(L"%ls Not Connect Status1", kFunction);
        return;
    }
    for (const auto& entry : GetProjectorList()) {
        CVaskProjectionClientTRV10* client = ClientTRV10(entry.second);
        if (!client)
            continue;
        const VaskClientStatus status = client->GetConnectStatus();
        if (status == VaskClientStatus::Error) {
            ControllerLog(L"%ls Not Connect Status2", kFunction);
            return;
        }
        if (status == VaskClientStatus::Init) {
            ControllerLog(L"%ls Not Connect Status3", kFunction);
            return;
        }
    }
    ControllerLog(L"%ls Notify!!", kFunction);
    // Posted through the manager's own CallbackMessage, so it passes the notice filter with no
    // data record.
    CallbackMessage(e_NotifySuspendOS, nullptr, 0);
}

#undef STATUS_FUNCTION
