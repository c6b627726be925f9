/*
 * Manages a connect of the multi-user generation, where a single ConnectProjector call starts the
 * servers and connects every listed projector. It first rebuilds the user list with this
 * computer's own entry and clears the layout, the request records and the status tally. It then
 * picks the master as the front of the ordered projector records and finally reports JoinNetwork.
 * Status changes are decided by CProjectorManagerStatusRule under the connect-status mutex, and
 * the notices they cause are posted after it is released. Incoming notices pass through
 * CProjectorManagerTRV10NoticeFilter before ForwardToController hands them up. The server end that
 * brings the running count to zero gives the final close to m_sessionEnd.
 */
#include "Engine/common/CProjectorManagerTRV10.h"
#include "Engine/common/LogSite.h"

#include <cstring>
#include <vector>

#include "Base/ByteWriter.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CProjectorLogManager.h"
#include "Engine/common/CProjectorLogTransfer.h"
#include "Engine/common/CProjectorTRV10.h"
#include "Engine/common/CStLock.h"
#include "Engine/common/CVaskProjectionClientTRV10.h"
#include "Engine/common/Capability/CapabilityList.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/VaskProjectionNotice.h"

// A recursive mutex, so a thread that already holds it can lock it again. It guards m_cUInfoList,
// m_userMode, m_moderatorRequests and the queued delivery controls.
pthread_mutex_t sSYNCRO_NAME_ACCESS_USER_LIST = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
// Guards m_layout, the layout-update steps and flags.
LUMORA_SYNCRO_MUTEX(sSYNCRO_NAME_TRV10_UPDATE_LAYOUT);
// Guards the delivery transfer state and its clearing in the destructor.
LUMORA_SYNCRO_MUTEX(gSYNCRO_NAME_SHARE_INFORMATION_MGR);

namespace {

// The manager connect status: held only to decide a change. The change's
// notices are posted once it is released, so their receiver may come back
// to ReportSessionStatus.
LUMORA_SYNCRO_MUTEX(sSYNCRO_NAME_TRV10_CONNECTSTATUS);


// The delivery-information notice of an error: 27 bytes, zero-filled; size,
// status 3 (error), detail, error kind, category, cause.
constexpr int kDeliveryNoticeSize = 27;
// Written as 32-bit little-endian words by NotifyDeliveryErrorOnReconnect.
constexpr uint32_t kDeliveryStatusError = 3;
constexpr uint32_t kDeliveryErrorReconnect = 6;

// The generation's factories, registered once at load.
const bool kTRV10ManagerRegistered = CProjectorManager::RegisterGeneration<CProjectorManagerTRV10, CProjectorTRV10>(
    CProjectorManager::kApplicationTypeTRV10);

} // namespace

// The constructor only references the registration flag from the unnamed namespace.
CProjectorManagerTRV10::CProjectorManagerTRV10() { (void)kTRV10ManagerRegistered; }

CProjectorManagerTRV10::~CProjectorManagerTRV10()
{
    // The share-information thread is ended first, before the servers stop and before the state it
    // uses is cleared.
    m_cShareInfomationMgr.EndThread();
    StopVaskServerList();
    CStLock lock(&gSYNCRO_NAME_SHARE_INFORMATION_MGR, true);
    // The log info is cleared while the transfer object still exists, since ClearProjectorLogInfo
    // does nothing once the pointer is reset.
    ClearDeliveryInfo(true);
    ClearProjectorLogInfo(true);
    m_pProjectorLogTransfer.reset();
    m_pProjectorLogManager.reset();
}

// ------------------------------------------------------------ receive state

void CProjectorManagerTRV10::ClearDeliveryInfo(bool all) { m_cDelivery.ClearDeliveryInfo(all); }

// Does nothing when no log transfer was created.
void CProjectorManagerTRV10::ClearProjectorLogInfo(bool all)
{
    if (m_pProjectorLogTransfer)
        m_pProjectorLogTransfer->ClearProjectorLogInfo(all);
}

// ------------------------------------------------------------ preparing a connect

int CProjectorManagerTRV10::PrepareConnectProjector(_TRVENGINE_CONNECTPROJLIST* list)
{
    // Unlike the single-user generation, this prepare starts no servers and sets no counts;
    // ConnectProjector does both.
    if (!list) {
        ControllerLog(L"%ls. %ld. pConnectInfo == 0. nRet=%d",
                      LOG_AT(L"CProjectorManagerTRV10::PrepareConnectProjector"), -1);
        return -1;
    }
    CreateCapabilityListMap(list);
    PrepareConnectClientResolution(list);
    PrepareConnectMaxUserNum(list);
    SetMinimumResolution(list);
    return 0;
}

// Decides dynamic client resolution for each listed projector, skipping ids with no projector or
// no info record. bExistUser is only logged.
int CProjectorManagerTRV10::PrepareConnectClientResolution(_TRVENGINE_CONNECTPROJLIST* list)
{
    if (!list)
        return -1;
    for (uint32_t i = 0; i < list->nCount; ++i) {
        const int id = ConnectEntry(list, i)->nProjectorID;
        CProjector* projector = GetProjector(id);
        _CProjectorInfo* info = projector ? projector->GetProjectorInfo() : nullptr;
        if (!info)
            continue;
        const bool existUser = info->m_nStatus != kProjectorStatusStandby;
        const bool dynamic = CProjectorManagerTRV10ConnectRules::DynamicClientResolution(
            *info, projector->GetCapability()->isSupportClientResolution());
        ControllerLog(L"%ls. %ld. nProjectorID=%d, bDynamicCliReso=%d. bExistUser=%d.",
            LOG_AT(L"CProjectorManagerTRV10::PrepareConnectClientResolution"), id, dynamic ? 1 : 0, existUser ? 1 : 0);
        projector->RequireDynamicClientResolution(dynamic);
    }
    return 0;
}

// Collects the capability and info record of every listed projector that exists. It computes one
// user limit from all of them and gives that same limit to each. With no projectors found, the
// rule gets empty inputs and nothing is set.
int CProjectorManagerTRV10::PrepareConnectMaxUserNum(_TRVENGINE_CONNECTPROJLIST* list)
{
    if (!list)
        return -1;
    CapabilityList capabilities;
    std::vector<const _CProjectorInfo*> records;
    std::vector<CProjector*> projectors;
    for (uint32_t i = 0; i < list->nCount; ++i) {
        CProjector* projector = GetProjector(ConnectEntry(list, i)->nProjectorID);
        if (!projector)
            continue;
        projectors.push_back(projector);
        capabilities.add(projector->GetCapability());
        records.push_back(projector->GetProjectorInfo());
    }
    const int limit = CProjectorManagerTRV10ConnectRules::MaxUserNum(records, capabilities);
    ControllerLog(L"%ls. %ld. MaxUserNum for this connection : %d.",
                  LOG_AT(L"CProjectorManagerTRV10::PrepareConnectMaxUserNum"), limit);
    for (CProjector* projector : projectors)
        projector->SetConnectMaxUserNum(limit);
    return 0;
}

// ------------------------------------------------------------ connecting

int CProjectorManagerTRV10::ConnectProjector(_TRVENGINE_CONNECTPROJLIST* list, CDisplay* display, wchar_t* userName,
                                             bool audio)
{
    // A new connect restarts the status machine.
    m_nTRV10ConnectStatus = ManagerStatus::NotConnect;
    ControllerLog(L"%ls. %ld. m_nTRV10ConnectStatus=%d",
                  LOG_AT(L"CProjectorManagerTRV10::ConnectProjector"), static_cast<int>(m_nTRV10ConnectStatus.load()));
    // The status was already reset above, so a null list still leaves NotConnect.
    if (!list)
        return -1;
    // The own id and the master come from listed projectors: without one
    // there is nothing to connect.
    bool anyListed = false;
    // The scan stops at the first listed id that has a projector.
    for (uint32_t i = 0; i < list->nCount && !anyListed; ++i)
        anyListed = GetProjector(ConnectEntry(list, i)->nProjectorID) != nullptr;
    if (!anyListed) {
        ControllerLog(L"%ls. %ld. No listed projector. nRet=%d",
                      LOG_AT(L"CProjectorManagerTRV10::ConnectProjector"), -1);
        return -1;
    }

    {
        // The own user's unique id comes from the first entry of the manager's projector list, not
        // from the connect list, and is 0 when that list is empty or the entry has no info. The
        // control-pad flag is the inverse of bNoControlPad.
        CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        m_cUInfoList.RemoveAll();
        CUserInfo own;
        own.name = userName ? userName : L"";
        const auto& projectors = GetProjectorList();
        _CProjectorInfo* first = projectors.empty() ? nullptr : projectors.begin()->second->GetProjectorInfo();
        own.UniqID = first ? first->m_cLocalIPAddr.GetAddrN32() : 0;
        own.HasControlPad = list->bNoControlPad == 0;
        if (!m_cUInfoList.SetUserInfoMySelf(own)) {
            ControllerLog(L"%ls. %ld. UserInfo Create", LOG_AT(L"CProjectorManagerTRV10::ConnectProjector"));
            // A failure to store the own user returns -7 before any server starts.
            return -7;
        }
        m_cUInfoList.SetHasControlPad(list->bNoControlPad == 0);
        m_userMode = UserModeRequest{};
        m_moderatorRequests = ModeratorRequests{};
    }
    {
        CStLock lock(&sSYNCRO_NAME_TRV10_UPDATE_LAYOUT, true);
        m_layout = LayoutUpdate{};
    }
    {
        CStLock lock(&sSYNCRO_NAME_TRV10_CONNECTSTATUS, true);
        // The tally is cleared under the same lock that ReportSessionStatus uses to read it.
        m_statusTally = StatusTally{};
    }
    m_session.Reset();
    m_sessionEnd.Reset();
    // Connect mode is 0 while the servers start and the projectors connect; the list's mode is set
    // once they have all been asked.
    SetConnectMode(0);

    const int started = StartVaskServerList(list);
    if (started != 0) {
        ControllerLog(L"%ls. %ld. CreateVaskServer nRet=%d",
                      LOG_AT(L"CProjectorManagerTRV10::ConnectProjector"), started);
        return -2;
    }
    // The running count is set only after the list started without error; a failed start returns
    // -2 with the count untouched.
    m_cRunningServers.Started(static_cast<int>(GetServerList().size()));

    ControllerLog(L"%ls. %ld. CreateProjectorlist start", LOG_AT(L"CProjectorManagerTRV10::ConnectProjector"));
    // Insert keeps the records in the master order, and the front record's projector becomes
    // master. With no records masterId is -1, which matches no entry, so no projector is master.
    m_vecProjectorInfo.clear();
    for (uint32_t i = 0; i < list->nCount; ++i) {
        CProjector* projector = GetProjector(ConnectEntry(list, i)->nProjectorID);
        if (projector && projector->GetProjectorInfo())
            CProjectorManagerTRV10MasterOrder::Insert(m_vecProjectorInfo, projector->GetProjectorInfo());
    }
    const int masterId = m_vecProjectorInfo.empty() ? -1 : m_vecProjectorInfo.front()->m_ProjectorID;
    if (!m_vecProjectorInfo.empty())
        ControllerLog(L"%ls. %ld. nMasterPrjID=%ls.", LOG_AT(L"CProjectorManagerTRV10::ConnectProjector"),
            m_vecProjectorInfo.front()->m_szProjectorName);

    CUserInfo* own = m_cUInfoList.GetUserInfoMySelf();
    // Each found projector gets the display and its master flag, and only the master gets the own
    // user info. A missing capability list returns -3 and a failed connect returns -4, after
    // earlier entries have already been asked to connect.
    for (uint32_t i = 0; i < list->nCount; ++i) {
        _TRVENGINE_CONNECTPROJ_ENTRY* entry = ConnectEntry(list, i);
        CProjector* projector = GetProjector(entry->nProjectorID);
        if (!projector)
            continue;
        projector->SetAttachDisplay(display);
        const bool master = entry->nProjectorID == masterId;
        projector->SetTRV10MasterPrj(master);
        if (master)
            if (auto* trv10 = dynamic_cast<CProjectorTRV10*>(projector))
                trv10->SetUserInfoMySelf(own);
        CapabilityList* capabilities = GetConnectCapabilityList(entry->nProjectorID);
        if (!capabilities) {
            ControllerLog(L"%ls. %ld. Not found CapabilityList.", LOG_AT(L"CProjectorManagerTRV10::ConnectProjector"));
            return -3;
        }
        ControllerLog(L"%ls. %ld. Connect", LOG_AT(L"CProjectorManagerTRV10::ConnectProjector"));
        // The keyword comes straight from the entry, the count is 0, and the quick-connection flag
        // and the list's mode are passed through.
        const int result = projector->ConnectProjector(entry->wszKeyword, 0, capabilities, audio,
                                                       list->bQuickConnection != 0, list->nConnectMode);
        if (result != 0) {
            ControllerLog(L"%ls. %ld. ConnectProjector nRet=%d",
                          LOG_AT(L"CProjectorManagerTRV10::ConnectProjector"), result);
            return -4;
        }
    }
    // The status rule uses this listed count as the number of sessions that must start.
    m_session.nConnectProjectorCount = static_cast<int>(list->nCount);
    SetConnectMode(list->nConnectMode);
    // JoinNetwork is reported here only for the TRV10 application type.
    if (GetApplicationType() == kApplicationTypeTRV10)
        ReportSessionStatus(ManagerStatus::JoinNetwork);
    return 0;
}

// ------------------------------------------------------------ parameters

int CProjectorManagerTRV10::SetProjectionParametersInfo(int parameterId, void* data, int size)
{
    // The record is read only by the flag parameters, and for those a null record is ignored with
    // a return of 0.
    auto* record = static_cast<TRVENGINE_PARAMINFO_COMMONDATA*>(data);
    switch (parameterId) {
    case kParamScreenDivision: {
        ControllerLog(L"%ls. %ld. Parameter is PARAM_SCREENDIVSION",
                      LOG_AT(L"CProjectorManagerTRV10::SetProjectionParametersInfo"));
        const int result = UpdateActiveList(static_cast<_TRVENGINE_MULTILAYOUT*>(data));
        // A moderated layout result leaves a user-list notice pending and is still returned to the
        // caller.
        if (result == kRetModerated)
            m_session.bPendingUserListNotify = true;
        return result;
    }
    case kParamAllowModeratorMonitoring:
        if (!record)
            return 0;
        m_bAllowModeratorMonitoring = record->nData != 0;
        ControllerLog(L"%ls. %ld. Parameter is PARAM_ALLOW_MODERATOR_MONITORING(%d)",
            LOG_AT(L"CProjectorManagerTRV10::SetProjectionParametersInfo"), record->nData);
        return 0;
    case kParamUploadProjectorLog:
        if (!record)
            return 0;
        m_bProjectorLogsSending = record->nData != 0;
        ControllerLog(L"%ls. %ld. Parameter is PARAM_UPLOAD_PROJECTOR_LOG value=%d.",
            LOG_AT(L"CProjectorManagerTRV10::SetProjectionParametersInfo"), record->nData);
        return 0;
    case kParamUseWebRTC:
        if (!record)
            return 0;
        m_bUseWebRTC = record->nData != 0;
        ControllerLog(L"%ls. %ld. Parameter is PARAM_USE_WEBRTC value=%d.",
                      LOG_AT(L"CProjectorManagerTRV10::SetProjectionParametersInfo"),
            record->nData);
        return 0;
    default:
        // Any other parameter id goes to the network base.
        return CProjectorManagerNetwork::SetProjectionParametersInfo(parameterId, data, size);
    }
}

// ------------------------------------------------------------ this computer on a screen

void CProjectorManagerTRV10::SetCurrentStatusOfMyself(const VASK_USER_ID_LIST* active)
{
    // Marks this computer active when any non-empty entry of the list has its unique id. Without a
    // list or an own user, the flag is left unchanged.
    if (!active)
        return;
    CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
    CUserInfo* own = m_cUInfoList.GetUserInfoMySelf();
    if (!own)
        return;
    bool found = false;
    for (const VASK_USER_ID& user : *active)
        if (!user.isEmpty && user.uniqueID == own->UniqID)
            found = true;
    m_session.bMyselfUserActive = found;
    ControllerLog(L"%ls. %ld. m_bMyselfUserActive=%d.",
                  LOG_AT(L"CProjectorManagerTRV10::SetCurrentStatusOfMyself"), found ? 1 : 0);
}

void CProjectorManagerTRV10::SetCurrentStatusOfMyself()
{
    // The active list is copied under the lock, and the overload called below takes the lock again
    // itself.
    VASK_USER_ID_LIST active;
    {
        CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        if (!m_cUInfoList.GetUserInfoMySelf())
            return;
        m_cUInfoList.GetVaskActiveList(&active);
    }
    SetCurrentStatusOfMyself(&active);
}

void CProjectorManagerTRV10::SetCurrentStatusOfMyself(const _TRVENGINE_MULTILAYOUT* layout)
{
    // Only layout type 0 with exactly 4 screens is checked; any other layout leaves the flag
    // unchanged.
    if (!layout || layout->nLayoutType != 0 || layout->nScreenCount != 4)
        return;
    CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
    CUserInfo* own = m_cUInfoList.GetUserInfoMySelf();
    if (!own)
        return;
    bool found = false;
    // A screen counts only when its type is 1 and it carries the own user's id.
    for (const _TRVENGINE_MULTILAYOUT_SCREEN& screen : layout->screens)
        if (screen.nType == 1 && screen.UserUniqID == own->UniqID)
            found = true;
    m_session.bMyselfUserActive = found;
    ControllerLog(L"%ls. %ld. m_bMyselfUserActive=%d.",
                  LOG_AT(L"CProjectorManagerTRV10::SetCurrentStatusOfMyself"), found ? 1 : 0);
}

bool CProjectorManagerTRV10::IsHasControlPad()
{
    CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
    CUserInfo* own = m_cUInfoList.GetUserInfoMySelf();
    // Returns false when no own user exists.
    return own && own->HasControlPad;
}

void CProjectorManagerTRV10::UpdateFcnRunStatus()
{
    const bool run = GetFcnRunStatus();
    ControllerLog(L"%ls. %ld. bRunStatus=%d", LOG_AT(L"CProjectorManagerTRV10::UpdateFcnRunStatus"), run ? 1 : 0);
    // The run status reaches only projectors that are CProjectorNetwork; others are skipped by the
    // dynamic_cast.
    for (const auto& entry : GetProjectorList())
        if (auto* network = dynamic_cast<CProjectorNetwork*>(entry.second))
            network->SetFcnRunStatus(run);
}

void CProjectorManagerTRV10::StopSendThumbnail(CUserInfo*)
{
    ControllerLog(L"%ls. %ld.", LOG_AT(L"CProjectorManagerTRV10::StopSendThumbnail"));
    // A test sink, when set, replaces the controller call.
    if (m_fnThumbnailSinkForTesting)
        m_fnThumbnailSinkForTesting(nullptr);
    else if (m_pProjectionController)
        m_pProjectionController->SetTransferThumbnailInfo(nullptr);
}

bool CProjectorManagerTRV10::IsConnecting()
{
    // An atomic read with no lock; JoinNetwork does not count as connecting here.
    const ManagerStatus status = m_nTRV10ConnectStatus.load();
    return status == ManagerStatus::Connecting || status == ManagerStatus::ConnectingRest;
}

// ------------------------------------------------------------ layout state

void CProjectorManagerTRV10::ResetUpdateLayoutState()
{
    CStLock lock(&sSYNCRO_NAME_TRV10_UPDATE_LAYOUT, true);
    m_layout = LayoutUpdate{};
}

// Each part is copied under its own lock, one after another, so the parts need not come from the
// same moment.
CProjectorManagerTRV10::SessionRecords CProjectorManagerTRV10::GetSessionRecordsForTesting()
{
    SessionRecords records;
    {
        CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        records.userMode = m_userMode;
        records.moderatorRequests = m_moderatorRequests;
    }
    {
        CStLock lock(&sSYNCRO_NAME_TRV10_UPDATE_LAYOUT, true);
        records.layout = m_layout;
    }
    {
        CStLock lock(&sSYNCRO_NAME_TRV10_CONNECTSTATUS, true);
        records.statusTally = m_statusTally;
    }
    records.session = m_session.Load();
    return records;
}

int CProjectorManagerTRV10::GetUpdateLayoutStep()
{
    CStLock lock(&sSYNCRO_NAME_TRV10_UPDATE_LAYOUT, true);
    return m_layout.own.nUpdateLayoutStep;
}

bool CProjectorManagerTRV10::AnyUpdateLayoutFlag()
{
    CStLock lock(&sSYNCRO_NAME_TRV10_UPDATE_LAYOUT, true);
    // True when any of the own layout flags is set or another user is updating.
    return m_layout.own.bReqUpdateLayout || m_layout.own.bReqUpdateMirrorLayout || m_layout.own.bRetryUpdateLayout || m_layout.own.bAcceptMyLayout ||
           m_layout.own.bReqKeyEmulationLan || m_layout.bOtherUserUpdating;
}

void CProjectorManagerTRV10::SetUpdateLayoutStepForTesting(int step, bool flags)
{
    CStLock lock(&sSYNCRO_NAME_TRV10_UPDATE_LAYOUT, true);
    m_layout.own.nUpdateLayoutStep = step;
    m_layout.own.bReqUpdateLayout = m_layout.own.bReqUpdateMirrorLayout = m_layout.own.bRetryUpdateLayout = flags;
    m_layout.own.bAcceptMyLayout = m_layout.own.bReqKeyEmulationLan = m_layout.bOtherUserUpdating = flags;
}

void CProjectorManagerTRV10::SetUpdateLayoutStepOnlyForTesting(int step)
{
    CStLock lock(&sSYNCRO_NAME_TRV10_UPDATE_LAYOUT, true);
    m_layout.own.nUpdateLayoutStep = step;
}

// ------------------------------------------------------------ connect status

bool CProjectorManagerTRV10::AnyClientRetrying()
{
    for (const auto& entry : GetProjectorList()) {
        // Clients that are not CVaskProjectionClientTRV10 are skipped.
        auto* client = dynamic_cast<CVaskProjectionClientTRV10*>(entry.second->GetVaskProjectionClient());
        if (client && client->GetRetryConnectingFlg())
            return true;
    }
    return false;
}

// Always returns 0. It decides the change under the connect-status lock, where the rule gets the
// current and reported status, a check for retrying clients, the session start count and the
// listed count. After the lock is released it posts a status error with projector id -1 when the
// rule gives a return code, and a delivery error when the change entered Reconnecting while a
// delivery was active.
int CProjectorManagerTRV10::ReportSessionStatus(ManagerStatus status)
{
    constexpr wchar_t kReport[] = L"CProjectorManagerTRV10::ReportSessionStatus";
    int noticeRetCode = 0;
    bool deliveryBroken = false;
    {
        CStLock lock(&sSYNCRO_NAME_TRV10_CONNECTSTATUS, true);
        const ManagerStatus current = m_nTRV10ConnectStatus.load();
        // AnyClientRetrying is passed as a callable, so the rule can ask about retrying clients
        // while the lock is held.
        const auto change = CProjectorManagerStatusRule::Apply(
            current, status, [this] { return AnyClientRetrying(); }, m_statusTally.nSessionStartCount,
            m_session.nConnectProjectorCount.load());
        if (change.refused)
            ControllerLog(L"%ls. %ld. Refused change from %d to %d (reported %d) Error!!", LOG_AT(kReport),
                          static_cast<int>(current), static_cast<int>(change.refusedStatus), static_cast<int>(status));
        if (current == ManagerStatus::Reconnecting && change.status == ManagerStatus::ReconnectingGetUser)
            ControllerLog(L"%ls. %ld. Change Status: VASK_RECONNECTING_GETUSER", LOG_AT(kReport));
        if (change.status == ManagerStatus::Stop && current != ManagerStatus::Stop)
            ControllerLog(L"%ls. %ld Stop VaskServer.(Reject Master Session)", LOG_AT(kReport));
        if (change.status != current)
            ControllerLog(L"%ls. %ld. Status %d -> %d", LOG_AT(kReport), static_cast<int>(current),
                          static_cast<int>(change.status));
        m_nTRV10ConnectStatus = change.status;
        noticeRetCode = change.noticeRetCode;
        // The delivery status is read under the lock, but the notice and its clearing happen after
        // the lock is released.
        deliveryBroken = change.enteredReconnecting && m_session.nDeliveryStatus.load() != kDeliveryStateNone;
    }
    if (noticeRetCode != 0)
        PostConnectNotice(e_ConnectStatusError, -1, noticeRetCode, 0, 0);
    if (deliveryBroken)
        NotifyDeliveryErrorOnReconnect();
    return 0;
}

void CProjectorManagerTRV10::NotifyDeliveryErrorOnReconnect()
{
    ControllerLog(L"%ls. %ld. Delivery NotifyError!!", LOG_AT(L"CProjectorManagerTRV10::ReportSessionStatus"));
    // The zero-filled buffer leaves every byte not written below at 0, including the detail,
    // category and cause.
    unsigned char notice[kDeliveryNoticeSize] = {};
    ByteWriter out(notice, sizeof notice);
    out.u32le(kDeliveryNoticeSize);
    out.u32le(kDeliveryStatusError);
    out.skip(4);
    out.u32le(kDeliveryErrorReconnect); // detail 0, error kind 6, category 0, cause 0
    // The error notice goes up before the delivery state is cleared.
    CallbackMessage(e_NotifyDeliveryInformation, notice, kDeliveryNoticeSize);
    {
        // A control still queued belongs to the delivery this notice ends:
        // sent after the reconnect, it would run ahead of the next request.
        CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        m_session.nDeliveryStatus = kDeliveryStateNone;
        m_moderatorRequests.deliveryControls.clear();
    }
    // The transfer is ended under the share-information lock, the same lock the destructor holds
    // while it clears delivery info.
    CStLock share(&gSYNCRO_NAME_SHARE_INFORMATION_MGR, true);
    m_cDelivery.EndTransfer();
}

// Builds a CONNECT_RETINFO with the given fields and sends it through this manager's own
// CallbackMessage, so it passes the notice filter like any other notice.
int CProjectorManagerTRV10::PostConnectNotice(int code, int projectorId, int retCode, int category, int cause)
{
    CONNECT_RETINFO notice{};
    notice.nSize = kConnectRetInfoSize;
    notice.nMessageCode = static_cast<uint32_t>(code);
    notice.nProjectorID = static_cast<uint32_t>(projectorId);
    notice.nRetCode = retCode;
    notice.nRetCategory = category;
    notice.nRetCause = cause;
    return CallbackMessage(code, &notice, sizeof notice);
}

bool CProjectorManagerTRV10::IsMasterProjector(CProjector* projector)
{
    // A null projector is not master.
    return projector && projector->GetTRV10MasterPrj();
}

void CProjectorManagerTRV10::ConnectCancel()
{
    ControllerLog(L"%ls. %ld. start", LOG_AT(L"CProjectorManagerTRV10::ConnectCancel"));
    // Every projector except the master gets a cancel failure before the status is driven to Stop.
    for (const auto& entry : GetProjectorList()) {
        if (IsMasterProjector(entry.second))
            continue;
        PostConnectNotice(e_ConnectFailed, entry.first, ENGINE_ERROR_CANCEL, 0, 0);
        ControllerLog(L"%ls. %ld. Ret(ProjID:%d):ENGINE_ERROR_CANCEL",
                      LOG_AT(L"CProjectorManagerTRV10::ConnectCancel"), entry.first);
    }
    ReportSessionStatus(ManagerStatus::Stop);
    ControllerLog(L"%ls. %ld. end", LOG_AT(L"CProjectorManagerTRV10::ConnectCancel"));
}

// ------------------------------------------------------------ disconnecting

int CProjectorManagerTRV10::DisconnectProjector(int projectorId, bool terminate)
{
    // An id with no projector returns -1.
    CProjector* projector = GetProjector(projectorId);
    if (!projector)
        return -1;
    const bool master = IsMasterProjector(projector);
    bool notifyMyselfOnly = false;
    int configuration = 0;
    {
        CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        configuration = m_cUInfoList.GetProjectionConfiguration();
    }
    // Configuration 3 turns a terminating disconnect into a plain one, and for the master the UI
    // then hears of a disconnect of this computer only.
    if (terminate && configuration == 3) {
        terminate = false;
        if (master)
            notifyMyselfOnly = true;
    }
    if (master)
        StopSendThumbnail(nullptr);
    int result = CProjectorManagerNetwork::DisconnectProjector(projectorId, terminate);
    if (result != 0) {
        // An invalid socket is treated as success, but the master's terminate handling below still
        // runs.
        if (result == kInvalidSocket) {
            ControllerLog(L"%ls. %ld. Socket is INVALID_SOCKET",
                          LOG_AT(L"CProjectorManagerTRV10::DisconnectProjector"));
            result = 0;
        }
        // A failed terminating disconnect of the master also marks the next disconnect command to
        // drop the mirror.
        if (master && terminate) {
            notifyMyselfOnly = true;
            ControllerLog(L"%ls. %ld. SetNextRunDisconnectCmdDropMirrorFlg!!",
                          LOG_AT(L"CProjectorManagerTRV10::DisconnectProjector"));
            SetNextRunDisconnectCmdDropMirrorFlg();
        }
    }
    if (notifyMyselfOnly) {
        ControllerLog(L"%ls. %ld. Ret(ProjID:%d):ENGINE_ERROR_DISCONNECT_MYSELFONLY",
                      LOG_AT(L"CProjectorManagerTRV10::DisconnectProjector"),
            projectorId);
        DisconnectMyselfNotifyUI(projector);
    }
    return result;
}

int CProjectorManagerTRV10::DisconnectMyselfNotifyUI(CProjector* projector)
{
    return PostConnectNotice(e_ConnectFailed, projector ? projector->GetProjectorID() : -1,
                             ENGINE_ERROR_DISCONNECT_MYSELFONLY, 0, 0);
}

void CProjectorManagerTRV10::SetNextRunDisconnectCmdDropMirrorFlg()
{
    int expected = 0;
    // The flag is set only when no next command is pending (0); an existing command is kept.
    if (m_session.nNextRunDisconnectCmd.compare_exchange_strong(expected, _e_NextRunDisconnectCmdDropMirror))
        ControllerLog(L"%ls. %ld. Set NextRunDisconnectCmd is _e_NextRunDisconnectCmdDropMirror",
            LOG_AT(L"CProjectorManagerTRV10::SetNextRunDisconnectCmdDropMirrorFlg"));
}

// ------------------------------------------------------------ ending and notices

void CProjectorManagerTRV10::ConnectEnd(CVaskProjectionServer*, int code, int category, int cause)
{
    ControllerLog(L"%ls. %ld. Start ", LOG_AT(L"CProjectorManagerTRV10::ConnectEnd"));
    // Only the end that brings the count of running servers to zero reports.
    // The count is exact, so no pause is needed to let the others end first:
    // a pause here would only hold up every disconnect and quit.
    if (!m_cRunningServers.Ended()) {
        ControllerLog(L"%ls. %ld. End ", LOG_AT(L"CProjectorManagerTRV10::ConnectEnd"));
        return;
    }
    ControllerLog(L"%ls. %ld. CONNECT_RETINFO(nRetCode=%d, nRetCategory=%d, nRetCause=%d)",
                  LOG_AT(L"CProjectorManagerTRV10::ConnectEnd"), code,
        category, cause);
    // The close carries the session's recorded cause when it has one (a loss
    // found on another thread, a user's disconnect).
    m_sessionEnd.ServersEnded(SessionEndCause{code, category, cause});
}

int CProjectorManagerTRV10::CallbackMessage(int code, void* data, int size)
{
    // Every notice, including those this manager posts itself, goes through the notice filter with
    // this manager.
    return CProjectorManagerTRV10NoticeFilter::CallbackMessage(*this, code, data, size);
}

int CProjectorManagerTRV10::ForwardToController(int code, void* data, int size)
{
    // Returns -1 when no controller is attached.
    return m_pProjectionController ? m_pProjectionController->CallbackMessage(code, data, size) : -1;
}

#undef TRV10MGR_FUNCTION
