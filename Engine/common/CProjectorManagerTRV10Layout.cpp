// The four-screen layout of a multi-user session: this computer's own layout
// changes (master first, then the mirrors), the changes other users make, the
// user list after connects and reconnects, and the layout and user-list
// notices.
//
// Lock order: the status lock, then the layout lock, then the user-list lock.
// Notices go up only after the layout and user-list locks are released.
#include <cstring>
#include "Engine/common/LogSite.h"
#include <memory>

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CProjectorManagerTRV10.h"
#include "Engine/common/CProjectorTRV10.h"
#include "Engine/common/CStLock.h"
#include "Engine/common/CVaskProjectionClientTRV10.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/VaskProjectionNotice.h"

namespace {


// Returned by UpdateActiveListLocked while another user's layout update is flagged; callers get it
// instead of queuing a request of their own.
constexpr int kRetOtherUserUpdating = -417;
constexpr int kRetUserDisconnecting = -437;
// SetNextMultiLayout reports a disconnecting user with -10, and UpdateActiveListLocked turns that
// into kRetUserDisconnecting (-437); any other failure becomes -5.
constexpr int kUserListUserDisconnecting = -10;
// Passed as the cause of the connect-failed notice that NotifySessionStepError posts whenever a
// step of the layout exchange fails.
constexpr int kSessionCauseStepError = 11;
// Recorded on a projector by the master's accept: 2 when this computer's own user made the update,
// 1 for another user. IsEndUpdateLayout reads it back to tell whose update was rejected.
constexpr int kUpdateUserOther = 1;
constexpr int kUpdateUserMyself = 2;

// The one reject pair the code treats apart from the others. The master's reject maps it to 1
// instead of -5, and IsEndUpdateLayout lets it cause a single retry of this computer's own update.
bool IsOperatingReject(int category, int cause) { return category == 4 && cause == 4; }

// The cast yields null when the session projector is not a CProjector, and callers then skip
// recording the answer on it.
CProjector* AsProjector(ISessionProjector* projector) { return dynamic_cast<CProjector*>(projector); }

} // namespace

// ------------------------------------------------------------ helpers

CProjector* CProjectorManagerTRV10::GetMasterProjector()
{
    // Returns the first master in the list's iteration order. Null means no master, which
    // SendVaskUpdateActiveList and GetUserListCmd treat as a failure.
    for (const auto& entry : GetProjectorList())
        if (IsMasterProjector(entry.second))
            return entry.second;
    return nullptr;
}

void CProjectorManagerTRV10::NotifySessionStepError()
{
    // Every failed step posts the same connect-failed notice with a connection-lost code, the
    // session category and cause 11, so the user interface cannot tell one failed step from
    // another.
    PostConnectNotice(e_ConnectFailed, -1, kRetCodeConnectionLost, kRetCategorySession, kSessionCauseStepError);
}

void CProjectorManagerTRV10::ResetUpdateLayoutStateLocked()
{
    // Returns the whole own-update record to its default value, including the step and every
    // request flag. Every caller holds the layout lock; IsEndUpdateLayout reaches it only from
    // callers that took that lock.
    m_layout.own = OwnLayoutUpdate{};
}

bool CProjectorManagerTRV10::IsOtherUserUpdating()
{
    // The flag is read under the layout lock because every write to it happens under that lock, in
    // the answer handlers, the timeout check and IsEndUpdateLayout.
    CStLock lock(&sSYNCRO_NAME_TRV10_UPDATE_LAYOUT, true);
    return m_layout.bOtherUserUpdating;
}

void CProjectorManagerTRV10::PostOwedNotices(const std::vector<OwedNotice>& owed, VASK_USER_ID* updater,
                                             VASK_USER_ID_LIST* active, VASK_USER_ID_LIST* reserve)
{
    // Posts the notices in the order given, so a duplicate entry posts twice. Each notice builds
    // its record under the user-list lock, so this runs with neither the layout nor the user-list
    // lock held, as the file's lock rule requires.
    for (OwedNotice notice : owed) {
        switch (notice) {
        case OwedNotice::UserList: UserListNotifyUI(false); break;
        case OwedNotice::UserListNext: UserListNotifyUI(true); break;
        case OwedNotice::Layout: LayoutNotifyUI(updater, active, reserve); break;
        case OwedNotice::LayoutEmpty: LayoutNotifyUI(nullptr, nullptr, nullptr); break;
        case OwedNotice::Configuration: ProjectionConfigurationNotifyUI(false); break;
        case OwedNotice::ConfigurationRequest: ProjectionConfigurationNotifyUI(true); break;
        case OwedNotice::ScreenLockOff: ScreenLockStatusNotifyUI(0); break;
        }
    }
}

// ------------------------------------------------------------ the user's request

int CProjectorManagerTRV10::UpdateActiveList(_TRVENGINE_MULTILAYOUT* layout)
{
    // The locked part runs in its own scope, so the End log and the return happen after the layout
    // lock is released. AnalysisUserList also calls this with a null layout once a reconnect ends.
    ControllerLog(L"%ls. %ld. Start", LOG_AT(L"CProjectorManagerTRV10::UpdateActiveList"));
    int result = 0;
    {
        CStLock lock(&sSYNCRO_NAME_TRV10_UPDATE_LAYOUT, true);
        result = UpdateActiveListLocked(layout);
    }
    ControllerLog(L"%ls. %ld. End(%d)", LOG_AT(L"CProjectorManagerTRV10::UpdateActiveList"), result);
    return result;
}

int CProjectorManagerTRV10::UpdateActiveListLocked(_TRVENGINE_MULTILAYOUT* layout)
{
    // The caller holds the layout lock, so the user-list lock is taken second, as the lock order
    // requires. Nothing is sent here: the request flag set below is picked up by
    // NextMalutiLayoutCmdSub on the next session step.
    CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
    if (m_cUInfoList.GetProjectionConfiguration() == kProjectionConfigModeratedByOther)
        return kRetModerated;
    // While another user's update is open, own requests are refused rather than queued. The flag
    // clears when that update ends in IsEndUpdateLayout or times out in NextMalutiLayoutCmd.
    if (m_layout.bOtherUserUpdating) {
        ControllerLog(L"%ls. %ld. Other User Updating...", LOG_AT(L"CProjectorManagerTRV10::UpdateActiveList"));
        return kRetOtherUserUpdating;
    }
    const int result = m_cUInfoList.SetNextMultiLayout(layout);
    if (result != 0) {
        ControllerLog(L"%ls. %ld. m_cUInfoList.SetNextMultiLayout Error!!(%d)",
                      LOG_AT(L"CProjectorManagerTRV10::UpdateActiveList"), result);
        // For example, -10 from the user list becomes -437, and -3 becomes -5; the request flag
        // stays unset on any failure.
        return result == kUserListUserDisconnecting ? kRetUserDisconnecting : -5;
    }
    // NextMalutiLayoutCmdSub sends to the master only when this flag is set and the step is 0, so
    // a second request made while one is in flight waits until the step returns to 0.
    m_layout.own.bReqUpdateLayout = true;
    return 0;
}

int CProjectorManagerTRV10::InitializeActiveList()
{
    CStLock lock(&sSYNCRO_NAME_TRV10_UPDATE_LAYOUT, true);
    return InitializeActiveListLocked();
}

int CProjectorManagerTRV10::InitializeActiveListLocked()
{
    // The connect mode is read before the user-list lock is taken; modes 3 and 4 pass true to
    // InitializeMultiLayout and every other mode passes false.
    const int mode = GetConncectMode();
    {
        CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        if (m_cUInfoList.InitializeMultiLayout(mode == 3 || mode == 4) != 0) {
            ControllerLog(L"%ls. %ld. m_cUInfoList.InitializeMultiLayout() Error!!",
                          LOG_AT(L"CProjectorManagerTRV10::InitializeActiveList"));
            return -5;
        }
    }
    // After initialising, a fresh own update is requested and the mirror and retry flags are
    // cleared. The step and its tick are left as they were.
    m_layout.own.bReqUpdateLayout = true;
    m_layout.own.bReqUpdateMirrorLayout = false;
    m_layout.own.bRetryUpdateLayout = false;
    return 0;
}

// ------------------------------------------------------------ session step

int CProjectorManagerTRV10::NextMalutiLayoutCmd()
{
    // exchange(false) reads and clears the flag in one atomic step, so each time the flag is set
    // it yields exactly one notice.
    if (m_session.bPendingUserListNotify.exchange(false))
        UserListNotifyUI(false);

    bool keyEmulation = false;
    {
        CStLock lock(&sSYNCRO_NAME_TRV10_UPDATE_LAYOUT, true);
        // The flag is copied under the layout lock and the sends run without it, so the notices
        // posted on failure are not posted while the lock is held.
        keyEmulation = m_layout.own.bReqKeyEmulationLan;
    }
    if (keyEmulation) {
        // The command goes to every projector in list order, master included. A projector without
        // a client stops the loop, and the projectors after it get nothing. A failed send posts
        // the notices, but the loop keeps going.
        for (const auto& entry : GetProjectorList()) {
            auto* client = entry.second->GetVaskProjectionClient();
            if (!client)
                break;
            _CProjectorInfo* info = entry.second->GetProjectorInfo();
            ControllerLog(L"%ls. %ld. %ls, SendCommand:U2UCommand(KeyEmuration)",
                          LOG_AT(L"CProjectorManagerTRV10::NextMalutiLayoutCmd"),
                info ? info->m_szProjectorName : L"");
            if (client->U2UCommandKeyEmuration(1) != 0) {
                ControllerLog(L"%ls. %ld. SendCommand:U2UCommand(KeyEmuration) Error!!",
                              LOG_AT(L"CProjectorManagerTRV10::NextMalutiLayoutCmd"));
                NotifySessionStepError();
                UserListNotifyUI(false);
            }
        }
        // The flag is cleared even if some sends failed or were skipped, so key emulation is not
        // sent again until IsEndUpdateLayout requests it.
        CStLock lock(&sSYNCRO_NAME_TRV10_UPDATE_LAYOUT, true);
        m_layout.own.bReqKeyEmulationLan = false;
    }

    const int result = NextMalutiLayoutCmdSub();
    if (result < 0) {
        ControllerLog(L"%ls. %ld. Call UserListNotifyUI()", LOG_AT(L"CProjectorManagerTRV10::NextMalutiLayoutCmd"));
        NotifySessionStepError();
        UserListNotifyUI(false);
    }

    bool timedOut = false;
    {
        CStLock lock(&sSYNCRO_NAME_TRV10_UPDATE_LAYOUT, true);
        // For example, with the tick at 1000, a timeout of 5000 and now at 6001, the difference is
        // 5001, which is more than 5000. The flag is cleared so UpdateActiveListLocked accepts own
        // requests again, and the notice is posted after the lock is released.
        if (m_layout.bOtherUserUpdating &&
            CToolMac::GetTickCount() - m_layout.ulOtherUserUpdateTick > m_layout.ulOtherUserUpdateTimeout) {
            ControllerLog(L"%ls. %ld. Other User Update Timeout!!",
                          LOG_AT(L"CProjectorManagerTRV10::NextMalutiLayoutCmd"));
            m_layout.bOtherUserUpdating = false;
            timedOut = true;
        }
    }
    if (timedOut) {
        ControllerLog(L"%ls. %ld. Call UserListNotifyUI()", LOG_AT(L"CProjectorManagerTRV10::NextMalutiLayoutCmd"));
        UserListNotifyUI(false);
    }
    return result;
}

// Drives this computer's own update. Step 0 is idle, step 1 is set once the master was sent the
// layout, and step 2 once every mirror was sent it. The whole pass runs under the layout lock, and
// only the owed notice waits until the lock is released.
int CProjectorManagerTRV10::NextMalutiLayoutCmdSub()
{
    int result = 0;
    bool owedUserList = false;
    {
        CStLock lock(&sSYNCRO_NAME_TRV10_UPDATE_LAYOUT, true);
        const uint64_t now = CToolMac::GetTickCount();
        // A send stuck in step 1 or 2 restarts: the step goes back to 0 and a request is set, so
        // the block below sends to the master again in this same pass. For example, a tick of
        // 2000, a timeout of 3000 and now at 5001 trigger it.
        if ((m_layout.own.nUpdateLayoutStep == 1 || m_layout.own.nUpdateLayoutStep == 2) &&
            now - m_layout.own.ulUpdateLayoutTick > m_layout.own.ulUpdateLayoutTimeout) {
            ControllerLog(L"%ls. %ld. Update Layout TimeOut!!",
                          LOG_AT(L"CProjectorManagerTRV10::NextMalutiLayoutCmdSub"));
            ControllerLog(L"%ls. %ld. Retry", LOG_AT(L"CProjectorManagerTRV10::NextMalutiLayoutCmdSub"));
            m_layout.own.nUpdateLayoutStep = 0;
            m_layout.own.bReqKeyEmulationLan = m_layout.own.bReqUpdateMirrorLayout = m_layout.own.bAcceptMyLayout = false;
            m_layout.own.bReqUpdateLayout = true;
        }
        if (m_layout.own.nUpdateLayoutStep == 0 && m_layout.own.bReqUpdateLayout) {
            int configuration = 0;
            {
                // The user-list lock is held only to read the configuration, and it is taken
                // inside the layout lock, as the lock order requires.
                CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
                configuration = m_cUInfoList.GetProjectionConfiguration();
            }
            // When another user moderates, the own request is dropped instead of sent, and a
            // user-list notice is owed.
            if (configuration == kProjectionConfigModeratedByOther) {
                ResetUpdateLayoutStateLocked();
                owedUserList = true; // posted once the lock is released
            } else {
                ControllerLog(L"%ls. %ld. Call SendVaskUpdateActiveList()",
                              LOG_AT(L"CProjectorManagerTRV10::NextMalutiLayoutCmdSub"));
                // SendVaskUpdateActiveList runs while the layout lock is held. On failure the step
                // stays 0 and the reset at the end of this pass discards the own-update state.
                result = SendVaskUpdateActiveList();
                if (result != 0) {
                    ControllerLog(L"%ls. %ld. SendVaskUpdateActiveList Error!!(%d)",
                                  LOG_AT(L"CProjectorManagerTRV10::NextMalutiLayoutCmdSub"),
                        result);
                } else {
                    // The tick starts the timeout checked above. The accept and mirror flags are
                    // cleared so that answers left from an earlier attempt cannot advance this
                    // one.
                    m_layout.own.nUpdateLayoutStep = 1;
                    m_layout.own.bReqUpdateLayout = false;
                    m_layout.own.ulUpdateLayoutTick = CToolMac::GetTickCount();
                    m_layout.own.bAcceptMyLayout = m_layout.own.bReqUpdateMirrorLayout = false;
                }
            }
        }
        // The mirror flag is set only by the master's accept of this computer's own layout when
        // mirrors exist. It is cleared first, so each accept leads to at most one attempt at the
        // mirrors.
        if (result == 0 && m_layout.own.nUpdateLayoutStep == 1 && m_layout.own.bReqUpdateMirrorLayout) {
            m_layout.own.bReqUpdateMirrorLayout = false;
            int mirrors = 0;
            for (const auto& entry : GetProjectorList())
                if (!IsMasterProjector(entry.second))
                    ++mirrors;
            ControllerLog(L"%ls. %ld. Call SendVaskMirrorUpdateActiveList()",
                          LOG_AT(L"CProjectorManagerTRV10::NextMalutiLayoutCmdSub"));
            // SendVaskMirrorUpdateActiveList stops at the first failure, so success means the
            // count equals the number of mirrors. For example, with 3 mirrors and a failure at the
            // second, the count is 1, not 3, and the result is -4. Moving to step 2 does not
            // refresh the tick, so the timeout still runs from the send to the master.
            if (SendVaskMirrorUpdateActiveList() != mirrors) {
                ControllerLog(L"%ls. %ld. Send Error !!", LOG_AT(L"CProjectorManagerTRV10::NextMalutiLayoutCmdSub"));
                result = -4;
            } else {
                m_layout.own.nUpdateLayoutStep = 2;
            }
        }
        // Any failure in this pass, whether sending to the master or to the mirrors, discards the
        // whole own-update state.
        if (result != 0)
            ResetUpdateLayoutStateLocked();
    }
    // Posted only after the layout lock is released, as the lock rule requires.
    if (owedUserList)
        UserListNotifyUI(false);
    return result;
}

int CProjectorManagerTRV10::SendVaskUpdateActiveList()
{
    // Only the master is sent the layout here; the mirrors get it in a later pass, after the
    // master accepts.
    if (GetProjectorList().empty()) {
        ControllerLog(L"%ls. %ld. Projector Nothing!!", LOG_AT(L"CProjectorManagerTRV10::SendVaskUpdateActiveList"));
        return -1;
    }
    {
        CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        // SetSendMultiLayout prepares the layout under the user-list lock, and that lock is
        // released before the send. The caller holds the layout lock, so the lock order is kept.
        if (m_cUInfoList.SetSendMultiLayout() != 0) {
            ControllerLog(L"%ls. %ld. m_cUInfoList.SetSendMultiLayout()!!",
                          LOG_AT(L"CProjectorManagerTRV10::SendVaskUpdateActiveList"));
            return -1;
        }
    }
    CProjector* master = GetMasterProjector();
    if (!master)
        return -1;
    auto* client = master->GetVaskProjectionClient();
    if (!client) {
        ControllerLog(L"%ls. %ld. GetVaskProjectionClient Error!!",
                      LOG_AT(L"CProjectorManagerTRV10::SendVaskUpdateActiveList"));
        return -1;
    }
    _CProjectorInfo* info = master->GetProjectorInfo();
    ControllerLog(L"%ls. %ld. %ls, SendCommand:UpdateActiveList",
                  LOG_AT(L"CProjectorManagerTRV10::SendVaskUpdateActiveList"),
        info ? info->m_szProjectorName : L"");
    if (client->UpdateActiveList() != 0) {
        ControllerLog(L"%ls. %ld. pcEPClient->UpdateActiveList Error!!",
                      LOG_AT(L"CProjectorManagerTRV10::SendVaskUpdateActiveList"));
        return -5;
    }
    // The status of this computer's own user is set only after the master took the command.
    SetCurrentStatusOfMyself();
    return 0;
}

int CProjectorManagerTRV10::SendVaskMirrorUpdateActiveList()
{
    // Counts consecutive successful sends to mirrors. A missing client or a failed send ends the
    // loop, so the count falls short of the mirror count and the caller reports -4.
    int sent = 0;
    for (const auto& entry : GetProjectorList()) {
        if (IsMasterProjector(entry.second))
            continue;
        auto* client = entry.second->GetVaskProjectionClient();
        if (!client)
            break;
        _CProjectorInfo* info = entry.second->GetProjectorInfo();
        ControllerLog(L"%ls. %ld. %ls, SendCommand:UpdateMirrorActiveList",
                      LOG_AT(L"CProjectorManagerTRV10::SendVaskMirrorUpdateActiveList"),
            info ? info->m_szProjectorName : L"");
        if (client->UpdateMirrorActiveList() != 0)
            break;
        ++sent;
    }
    return sent;
}

int CProjectorManagerTRV10::GetUserListCmd()
{
    // Does nothing and returns 0 unless a reconnect is waiting to fetch the user list.
    if (m_nTRV10ConnectStatus.load() != ManagerStatus::ReconnectingGetUser)
        return 0;
    CProjector* master = GetMasterProjector();
    auto* client = master ? master->GetVaskProjectionClient() : nullptr;
    // A missing master or client counts as -1. On success the status moves to WaitUserList, and
    // AnalysisUserList then moves it to Session.
    const int result = client ? client->GetUserList() : -1;
    if (result == 0)
        ReportSessionStatus(ManagerStatus::WaitUserList);
    else
        NotifySessionStepError();
    return result;
}

// ------------------------------------------------------------ answers of the master

int CProjectorManagerTRV10::AnalysisAcceptUpdateActiveList(ISessionProjector* projector, uint32_t sequence,
                                                           VASK_USER_ID* updater, VASK_USER_ID_LIST* active,
                                                           VASK_USER_ID_LIST* reserve)
{
    // The helper returns a negative value on error, 1 for another user's update, 2 when this
    // computer's own accept arrived outside step 1, and 0 for an own accept. Only the negative and
    // 1 cases post a notice here.
    const int result = AnalysisAcceptUpdateActiveListSub(projector, sequence, updater, active, reserve);
    if (result < 0) {
        ControllerLog(L"%ls. %ld. Call UserListNotifyUI()",
                      LOG_AT(L"CProjectorManagerTRV10::AnalysisAcceptUpdateActiveList"));
        UserListNotifyUI(false);
    } else if (result == 1) {
        ControllerLog(L"%ls. %ld. Call LayoutNotifyUI()",
                      LOG_AT(L"CProjectorManagerTRV10::AnalysisAcceptUpdateActiveList"));
        {
            CStLock lock(&sSYNCRO_NAME_TRV10_UPDATE_LAYOUT, true);
            m_layout.bOtherUserUpdating = true;
            // Pending own requests are dropped only while the own update is idle. An own update
            // already in flight keeps its flags, and IsEndUpdateLayout settles it.
            if (m_layout.own.nUpdateLayoutStep == 0) {
                ControllerLog(L"%ls. %ld. Reset Update Layout Flg",
                              LOG_AT(L"CProjectorManagerTRV10::AnalysisAcceptUpdateActiveList"));
                m_layout.own.bReqUpdateLayout = m_layout.own.bReqUpdateMirrorLayout = m_layout.own.bRetryUpdateLayout = m_layout.own.bAcceptMyLayout = false;
            }
            m_layout.ulOtherUserUpdateTick = CToolMac::GetTickCount();
        }
        // The layout notice carries the master's lists and is posted after the layout lock is
        // released.
        LayoutNotifyUI(updater, active, reserve);
    }
    // Without a control pad, the user-list analysis runs at once for this sequence, with null
    // lists and firstUser set to false.
    if (!IsHasControlPad())
        AnalysisUserList(projector, sequence, nullptr, nullptr, nullptr, false);
    return result;
}

int CProjectorManagerTRV10::AnalysisAcceptUpdateActiveListSub(ISessionProjector* projector, uint32_t sequence,
                                                              VASK_USER_ID* updater, VASK_USER_ID_LIST* active,
                                                              VASK_USER_ID_LIST* reserve)
{
    // The whole analysis runs under the layout lock. The user-list lock is scoped to the do-block,
    // so it is released before the reset and the recording below. The early return of 2 releases
    // both locks through their destructors.
    CStLock lock(&sSYNCRO_NAME_TRV10_UPDATE_LAYOUT, true);
    ControllerLog(L"%ls. %ld. unSequenceNo:%d",
                  LOG_AT(L"CProjectorManagerTRV10::AnalysisAcceptUpdateActiveListSub"), sequence);
    int result = 0;
    bool myself = false;
    do {
        if (GetProjectorList().empty()) {
            ControllerLog(L"%ls. %ld. ProjectorCount:0",
                          LOG_AT(L"CProjectorManagerTRV10::AnalysisAcceptUpdateActiveListSub"));
            result = -1;
            break;
        }
        CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        CUserInfo* own = m_cUInfoList.GetUserInfoMySelf();
        if (!own) {
            ControllerLog(L"%ls. %ld. GetUserInfoMySelf() Error!!",
                          LOG_AT(L"CProjectorManagerTRV10::AnalysisAcceptUpdateActiveListSub"));
            result = -1;
            break;
        }
        // A null updater counts as another user.
        myself = updater && updater->uniqueID == own->UniqID;
        if (myself) {
            // An own accept outside step 1, for example after a timeout reset the step to 0,
            // returns 2 before the user list is updated and without recording anything on the
            // projector.
            if (m_layout.own.nUpdateLayoutStep != 1) {
                ControllerLog(L"%ls. %ld. Not Updating!!",
                              LOG_AT(L"CProjectorManagerTRV10::AnalysisAcceptUpdateActiveListSub"));
                return 2;
            }
            m_layout.own.bAcceptMyLayout = true;
        }
        // The user list is updated for own accepts and for other users' accepts alike.
        if (m_cUInfoList.UpdateActiveList(sequence, updater, active, reserve) != 0) {
            ControllerLog(L"%ls. %ld. m_cUInfoList.UpdateActiveList() Error!!",
                LOG_AT(L"CProjectorManagerTRV10::AnalysisAcceptUpdateActiveListSub"));
            result = -1;
            break;
        }
    } while (false);
    if (result == -1) {
        ControllerLog(L"%ls. %ld. Error!!", LOG_AT(L"CProjectorManagerTRV10::AnalysisAcceptUpdateActiveListSub"));
        ResetUpdateLayoutStateLocked();
        return result;
    }
    // The record holds who made the update. IsEndUpdateLayout later uses it to decide whether a
    // reject ends this computer's own update or another one.
    if (CProjector* target = AsProjector(projector))
        target->SetLayoutSeqInfo(sequence, true, 0, 0, myself ? kUpdateUserMyself : kUpdateUserOther);
    if (!myself) {
        ControllerLog(L"%ls. %ld. OtherUser!!", LOG_AT(L"CProjectorManagerTRV10::AnalysisAcceptUpdateActiveListSub"));
        return 1;
    }
    // With mirrors, the next session step sends to them. With only the master, the step stays 1,
    // and IsEndUpdateLayout ends the update once the user list for this sequence arrives.
    bool anyMirror = false;
    for (const auto& entry : GetProjectorList())
        anyMirror = anyMirror || !IsMasterProjector(entry.second);
    if (anyMirror) {
        ControllerLog(L"%ls. %ld. Next Update Mirror Layout",
                      LOG_AT(L"CProjectorManagerTRV10::AnalysisAcceptUpdateActiveListSub"));
        m_layout.own.bReqUpdateMirrorLayout = true;
    } else {
        ControllerLog(L"%ls. %ld. Waiting...", LOG_AT(L"CProjectorManagerTRV10::AnalysisAcceptUpdateActiveListSub"));
    }
    return 0;
}

int CProjectorManagerTRV10::AnalysisRejectUpdateActiveList(ISessionProjector* projector, uint32_t sequence,
                                                           int category, int cause)
{
    const int result = AnalysisRejectUpdateActiveListSub(projector, sequence, category, cause);
    // A result of 1, meaning a reject outside step 1 or the paired reject, and any error both post
    // a user-list notice. Only -5 can be negative here.
    if (result == 1 || result < 0)
        UserListNotifyUI(false);
    return result;
}

int CProjectorManagerTRV10::AnalysisRejectUpdateActiveListSub(ISessionProjector*, uint32_t sequence, int category,
                                                              int cause)
{
    CStLock lock(&sSYNCRO_NAME_TRV10_UPDATE_LAYOUT, true);
    ControllerLog(L"%ls. %ld. unSequenceNo:%d",
                  LOG_AT(L"CProjectorManagerTRV10::AnalysisRejectUpdateActiveListSub"), sequence);
    // A reject that arrives outside step 1 is ignored and leaves the own-update state as it is.
    if (m_layout.own.nUpdateLayoutStep != 1) {
        ControllerLog(L"%ls. %ld. Not Updating!!",
                      LOG_AT(L"CProjectorManagerTRV10::AnalysisRejectUpdateActiveListSub"));
        return 1;
    }
    ControllerLog(L"%ls. %ld. Category:%d, nCause:%d",
                  LOG_AT(L"CProjectorManagerTRV10::AnalysisRejectUpdateActiveListSub"), category, cause);
    // Every reject other than the paired one is an error, -5. Both kinds discard the own-update
    // state; a retry happens only through IsEndUpdateLayout.
    int result = -5;
    if (IsOperatingReject(category, cause)) {
        ControllerLog(L"%ls. %ld. Operating OtherUser",
                      LOG_AT(L"CProjectorManagerTRV10::AnalysisRejectUpdateActiveListSub"));
        result = 1;
    } else {
        ControllerLog(L"%ls. %ld. Error!!", LOG_AT(L"CProjectorManagerTRV10::AnalysisRejectUpdateActiveListSub"));
    }
    ResetUpdateLayoutStateLocked();
    return result;
}

// ------------------------------------------------------------ answers of the mirrors

int CProjectorManagerTRV10::AnalysisAcceptMirrorUpdateActiveList(ISessionProjector* projector, uint32_t sequence,
                                                                 VASK_USER_ID* updater, VASK_USER_ID_LIST* active,
                                                                 VASK_USER_ID_LIST* reserve)
{
    const int result = AnalysisAcceptMirrorUpdateActiveListSub(projector, sequence, updater, active, reserve);
    // A result of 6 (the update ended and is settled) or a negative one posts a user-list notice.
    // 1 marks another user's update and posts the layout, while 0 and 3 post nothing.
    if (result == 6 || result < 0) {
        UserListNotifyUI(false);
    } else if (result == 1) {
        ControllerLog(L"%ls. %ld. Call LayoutNotifyUI()",
                      LOG_AT(L"CProjectorManagerTRV10::AnalysisAcceptMirrorUpdateActiveList"));
        {
            CStLock lock(&sSYNCRO_NAME_TRV10_UPDATE_LAYOUT, true);
            m_layout.bOtherUserUpdating = true;
            m_layout.ulOtherUserUpdateTick = CToolMac::GetTickCount();
        }
        LayoutNotifyUI(updater, active, reserve);
    }
    return result;
}

int CProjectorManagerTRV10::AnalysisAcceptMirrorUpdateActiveListSub(ISessionProjector* projector, uint32_t sequence,
                                                                    VASK_USER_ID*, VASK_USER_ID_LIST*,
                                                                    VASK_USER_ID_LIST*)
{
    CStLock lock(&sSYNCRO_NAME_TRV10_UPDATE_LAYOUT, true);
    return AnalysisAcceptMirrorUpdateActiveListSubSub(projector, sequence);
}

namespace {

// Steps 1 to 5 shared by a mirror's accept and reject; the caller holds the
// layout lock. `store` records the answer on the projector.
template <typename Store, typename EndTest>
int MirrorAnswer(const wchar_t* function, uint32_t sequence, bool held, uint32_t highest, int step,
                 bool otherUpdating, Store store, EndTest endTest)
{
    ControllerLog(L"%ls. %ld. unSequenceNo:%d", LOG_AT(function), sequence);
    // An answer older than the highest answer already recorded belongs to an earlier update. It is
    // dropped before it is stored; for example, with the highest at 12, sequence 11 returns 0.
    if (held && highest > sequence) {
        ControllerLog(L"%ls. %ld. Other PC", LOG_AT(function));
        return 0;
    }
    if (step == 2)
        ControllerLog(L"%ls. %ld. Mirror Projector Updating...", LOG_AT(function));
    else if (otherUpdating)
        ControllerLog(L"%ls. %ld. Other User Updating...", LOG_AT(function));
    else
        ControllerLog(L"%ls. %ld. Unknown", LOG_AT(function));
    // Computed from the highest sequence read before the store. An answer that is the first
    // recorded, or that carries a higher sequence than any recorded, may belong to another user's
    // update. For example, with the highest at 11, sequence 12 may return 1, and sequence 11
    // returns 3.
    const bool maybeOther = !held || highest < sequence;
    store();
    bool ended = false;
    int result = 0;
    // The end test runs after the store, so this answer counts toward the end. An ended update
    // returns its own result: 6, -4, or 0 for a retry.
    endTest(&ended, &result);
    if (ended) {
        ControllerLog(L"%ls. %ld. Update End(%d)", LOG_AT(function), result);
        return result;
    }
    if (maybeOther) {
        ControllerLog(L"%ls. %ld. maybe OtherUser!!", LOG_AT(function));
        return 1;
    }
    ControllerLog(L"%ls. %ld. Now Updating...", LOG_AT(function));
    return 3;
}

} // namespace

int CProjectorManagerTRV10::AnalysisAcceptMirrorUpdateActiveListSubSub(ISessionProjector* projector,
                                                                       uint32_t sequence)
{
    // Read before the answer is stored, so MirrorAnswer can compare this answer with the answers
    // already recorded.
    uint32_t highest = 0;
    const bool held = GetCurrentAcceptSeqNo(&highest);
    return MirrorAnswer(
        L"CProjectorManagerTRV10::AnalysisAcceptMirrorUpdateActiveListSubSub", sequence, held, highest,
        m_layout.own.nUpdateLayoutStep, m_layout.bOtherUserUpdating,
        [&] {
            // A mirror's accept records no user: its flag is 0, and only the master's record says
            // whose update it is.
            if (CProjector* target = AsProjector(projector))
                target->SetLayoutSeqInfo(sequence, true, 0, 0, 0);
        },
        [&](bool* ended, int* result) { IsEndUpdateLayout(ended, result); });
}

int CProjectorManagerTRV10::AnalysisRejectMirrorUpdateActiveList(ISessionProjector* projector, uint32_t sequence,
                                                                 int category, int cause)
{
    const int result = AnalysisRejectMirrorUpdateActiveListSub(projector, sequence, category, cause);
    if (result == 6 || result < 0) {
        UserListNotifyUI(false);
    } else if (result == 1) {
        ControllerLog(L"%ls. %ld. Call LayoutNotifyUI()",
                      LOG_AT(L"CProjectorManagerTRV10::AnalysisRejectMirrorUpdateActiveList"));
        {
            CStLock lock(&sSYNCRO_NAME_TRV10_UPDATE_LAYOUT, true);
            m_layout.bOtherUserUpdating = true;
            m_layout.ulOtherUserUpdateTick = CToolMac::GetTickCount();
        }
        // A reject carries no lists: the record stays all zero.
        LayoutNotifyUI(nullptr, nullptr, nullptr);
    }
    return result;
}

int CProjectorManagerTRV10::AnalysisRejectMirrorUpdateActiveListSub(ISessionProjector* projector, uint32_t sequence,
                                                                    int category, int cause)
{
    CStLock lock(&sSYNCRO_NAME_TRV10_UPDATE_LAYOUT, true);
    uint32_t highest = 0;
    const bool held = GetCurrentAcceptSeqNo(&highest);
    return MirrorAnswer(
        L"CProjectorManagerTRV10::AnalysisRejectMirrorUpdateActiveListSub", sequence, held, highest,
        m_layout.own.nUpdateLayoutStep, m_layout.bOtherUserUpdating,
        [&] {
            // A reject is recorded with its category and cause, which IsEndUpdateLayout reads back
            // when it picks the result.
            if (CProjector* target = AsProjector(projector))
                target->SetLayoutSeqInfo(sequence, false, category, cause, 0);
        },
        [&](bool* ended, int* result) { IsEndUpdateLayout(ended, result); });
}

// ------------------------------------------------------------ end of an update

bool CProjectorManagerTRV10::GetCurrentAcceptSeqNo(uint32_t* sequence)
{
    // Returns the highest sequence among the projectors with a valid recorded answer. With none,
    // it returns false and leaves *sequence untouched; for example, valid answers 7 and 9 yield 9.
    bool any = false;
    uint32_t highest = 0;
    for (const auto& entry : GetProjectorList()) {
        _RECV_UPDATE_LAYOUT_INFO info;
        if (entry.second->GetLayoutSeqInfo(&info) == 0 || !info.bValid)
            continue;
        if (!any || info.unSequenceNo > highest)
            highest = info.unSequenceNo;
        any = true;
    }
    if (any && sequence)
        *sequence = highest;
    return any;
}

// Callers hold the layout lock, since this writes the layout state. An update ends only when the
// user list has reached the highest answered sequence and every projector in the list has answered
// that sequence.
void CProjectorManagerTRV10::IsEndUpdateLayout(bool* ended, int* result)
{
    *ended = false;
    *result = 0;
    uint32_t current = 0;
    if (!GetCurrentAcceptSeqNo(&current)) {
        ControllerLog(L"%ls. %ld. Not Recv Accept/Reject Cmd", LOG_AT(L"CProjectorManagerTRV10::IsEndUpdateLayout"));
        return;
    }
    ControllerLog(L"%ls. %ld. Chk unSequenceNo:%d", LOG_AT(L"CProjectorManagerTRV10::IsEndUpdateLayout"), current);
    uint32_t listSequence = 0;
    {
        CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        listSequence = m_cUInfoList.GetUserListSeqNo();
    }
    // For example, with answers at 9 and the user list at 8, the update waits for the user list.
    if (current > listSequence) {
        ControllerLog(L"%ls. %ld. Not Recv UserList", LOG_AT(L"CProjectorManagerTRV10::IsEndUpdateLayout"));
        return;
    }
    bool allAccepted = true;
    bool anyReject = false;
    int category = 0;
    int cause = 0;
    int updateUser = 0;
    int answered = 0;
    for (const auto& entry : GetProjectorList()) {
        _RECV_UPDATE_LAYOUT_INFO info;
        // Answers for older sequences are skipped and do not count toward the total.
        if (entry.second->GetLayoutSeqInfo(&info) == 0 || !info.bValid || info.unSequenceNo != current)
            continue;
        ControllerLog(L"%ls. %ld. Projector(%d):bAccept:%d, nCategory:%d, nCause:%d, nUpdateUserFlg:%d",
            LOG_AT(L"CProjectorManagerTRV10::IsEndUpdateLayout"), entry.first, info.bAccept, info.nCategory, info.nCause,
            info.nUpdateUserFlg);
        // Only the master's record sets a non-zero flag, and a later non-zero flag overwrites an
        // earlier one.
        if (info.nUpdateUserFlg != 0)
            updateUser = info.nUpdateUserFlg;
        // For example, rejects (4,4) then (2,3) keep 2/3; (2,3) then (4,4) also keep 2/3; a single
        // (4,4) keeps 4/4.
        if (!info.bAccept) {
            allAccepted = false;
            // A 4/4 reject counts only as the first reject.
            if (!IsOperatingReject(info.nCategory, info.nCause) || !anyReject) {
                category = info.nCategory;
                cause = info.nCause;
            }
            anyReject = true;
        }
        ++answered;
    }
    const int projectors = static_cast<int>(GetProjectorList().size());
    // For example, 2 answers from 3 projectors means the update has not ended yet.
    if (answered < projectors) {
        ControllerLog(L"%ls. %ld. Not Recv Accept/Reject Cmd(%d/%d)",
                      LOG_AT(L"CProjectorManagerTRV10::IsEndUpdateLayout"), answered,
            projectors);
        return;
    }
    ControllerLog(L"%ls. %ld. bAccept:%d, nCategory:%d, nCause:%d",
                  LOG_AT(L"CProjectorManagerTRV10::IsEndUpdateLayout"), allAccepted ? 1 : 0,
        category, cause);
    *ended = true;
    // Once every answer is in, the other-user flag clears whatever the outcome.
    m_layout.bOtherUserUpdating = false;
    // True only if an own update is in flight and the master accepted this computer's own layout.
    const bool ownAccepted = m_layout.own.nUpdateLayoutStep != 0 && m_layout.own.bAcceptMyLayout;
    if (allAccepted) {
        ControllerLog(L"%ls. %ld. Result Success!!", LOG_AT(L"CProjectorManagerTRV10::IsEndUpdateLayout"));
        *result = 6;
        // Only an accepted own update is closed here. An own update still waiting in step 1 while
        // another user's update ends keeps its state.
        if (ownAccepted) {
            ControllerLog(L"%ls. %ld. Reset Update Layout Flg", LOG_AT(L"CProjectorManagerTRV10::IsEndUpdateLayout"));
            m_layout.own.nUpdateLayoutStep = 0;
            m_layout.own.bReqUpdateMirrorLayout = m_layout.own.bRetryUpdateLayout = m_layout.own.bAcceptMyLayout = false;
            CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
            // Key emulation is requested from the user list and sent on the next session step. The
            // user-list lock is taken inside the layout lock, as the lock order requires.
            m_layout.own.bReqKeyEmulationLan = m_cUInfoList.IsRequestChangeInputSrcLan();
        } else {
            ControllerLog(L"%ls. %ld. Reset Other User Update Layout Flg",
                          LOG_AT(L"CProjectorManagerTRV10::IsEndUpdateLayout"));
        }
        return;
    }
    ControllerLog(L"%ls. %ld. Result Error!!", LOG_AT(L"CProjectorManagerTRV10::IsEndUpdateLayout"));
    // A reject of an update this computer did not make is reported as 6, like an accept. The own
    // state is cleared only if the master had accepted this computer's own layout.
    if (m_layout.own.nUpdateLayoutStep == 0 || updateUser != kUpdateUserMyself) {
        ControllerLog(L"%ls. %ld. Other PC", LOG_AT(L"CProjectorManagerTRV10::IsEndUpdateLayout"));
        *result = 6;
        if (ownAccepted) {
            ControllerLog(L"%ls. %ld. Reset Update Layout Flg", LOG_AT(L"CProjectorManagerTRV10::IsEndUpdateLayout"));
            m_layout.own.nUpdateLayoutStep = 0;
            m_layout.own.bReqKeyEmulationLan = false;
            m_layout.own.bReqUpdateMirrorLayout = m_layout.own.bRetryUpdateLayout = m_layout.own.bAcceptMyLayout = false;
        }
        return;
    }
    ControllerLog(L"%ls. %ld. My PC", LOG_AT(L"CProjectorManagerTRV10::IsEndUpdateLayout"));
    // The paired reject gets one retry: bRetryUpdateLayout is set then, so a second paired reject,
    // like any other reject, ends the update with -4 and a reset.
    if (!IsOperatingReject(category, cause) || m_layout.own.bRetryUpdateLayout) {
        if (IsOperatingReject(category, cause))
            ControllerLog(L"%ls. %ld. OtherUserUpdating...", LOG_AT(L"CProjectorManagerTRV10::IsEndUpdateLayout"));
        ControllerLog(L"%ls. %ld. Error!!", LOG_AT(L"CProjectorManagerTRV10::IsEndUpdateLayout"));
        *result = -4;
        ResetUpdateLayoutStateLocked();
        return;
    }
    ControllerLog(L"%ls. %ld. OtherUserUpdating...", LOG_AT(L"CProjectorManagerTRV10::IsEndUpdateLayout"));
    ControllerLog(L"%ls. %ld. Retry", LOG_AT(L"CProjectorManagerTRV10::IsEndUpdateLayout"));
    *result = 0;
    // The retry goes back to step 0 with a request set, so the next NextMalutiLayoutCmdSub sends
    // the layout to the master again.
    m_layout.own.nUpdateLayoutStep = 0;
    m_layout.own.bReqKeyEmulationLan = false;
    m_layout.own.bReqUpdateLayout = true;
    m_layout.own.bReqUpdateMirrorLayout = false;
    m_layout.own.bRetryUpdateLayout = true;
    m_layout.own.bAcceptMyLayout = false;
}

// ------------------------------------------------------------ user list

int CProjectorManagerTRV10::AnalysisUserList(ISessionProjector*, uint32_t sequence, VASK_USER_ID_LIST* active,
                                             VASK_USER_ID_LIST* reserve, VASK_USER_ID_LIST* all, bool firstUser)
{
    int result = AnalysisUserListSub(sequence, active, reserve, all, firstUser);
    // Results 6 and negative post the plain notice, 4 posts the initialise notice, and 7 and the
    // remaining results post nothing.
    if (result == 6 || result < 0) {
        ControllerLog(L"%ls. %ld. Call UserListNotifyUI()", LOG_AT(L"CProjectorManagerTRV10::AnalysisUserList"));
        UserListNotifyUI(false);
    } else if (result == 4) {
        ControllerLog(L"%ls. %ld. Call UserListNotifyUI(Initialize)",
                      LOG_AT(L"CProjectorManagerTRV10::AnalysisUserList"));
        UserListNotifyUI(true);
    } else if (result == 7) {
        ControllerLog(L"%ls. %ld. UserList Not NotifyUI", LOG_AT(L"CProjectorManagerTRV10::AnalysisUserList"));
    }
    const ManagerStatus status = m_nTRV10ConnectStatus.load();
    // In either reconnect state, a successful analysis ends the reconnect. The status becomes
    // Session, and the own layout is requested again; the request's result replaces this one, and
    // a moderated session is not an error.
    if (result >= 0 && (status == ManagerStatus::ReconnectingGetUser || status == ManagerStatus::WaitUserList)) {
        ReportSessionStatus(ManagerStatus::Session);
        result = UpdateActiveList(nullptr);
        if (result == kRetModerated)
            result = 0;
    }
    // Runs after every analysis, failed ones included.
    UpdateFcnRunStatus();
    return result;
}

int CProjectorManagerTRV10::AnalysisUserListSub(uint32_t sequence, VASK_USER_ID_LIST* active,
                                                VASK_USER_ID_LIST* reserve, VASK_USER_ID_LIST* all, bool firstUser)
{
    // The layout lock first (lock order), then the user list's.
    CStLock lock(&sSYNCRO_NAME_TRV10_UPDATE_LAYOUT, true);
    {
        CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        ControllerLog(L"%ls. %ld. Call m_cUInfoList.UpdateUserList()",
                      LOG_AT(L"CProjectorManagerTRV10::AnalysisUserListSub"));
        ControllerLog(L"%ls. %ld. unSequenceNo:%d", LOG_AT(L"CProjectorManagerTRV10::AnalysisUserListSub"), sequence);
        // A positive result returns 5 before any end check. A negative one returns -1 and leaves
        // the layout state untouched.
        const int updated = m_cUInfoList.UpdateUserList(sequence, all, active, reserve);
        if (updated > 0)
            return 5;
        if (updated < 0) {
            ControllerLog(L"%ls. %ld. m_cUInfoList.UpdateUserList() Error!!",
                          LOG_AT(L"CProjectorManagerTRV10::AnalysisUserListSub"));
            return -1;
        }
    }
    // During any update the user list may be the last piece IsEndUpdateLayout waits for, so the
    // end test runs here, and its result is returned when the update ends.
    if (m_layout.own.nUpdateLayoutStep != 0 || m_layout.bOtherUserUpdating) {
        bool ended = false;
        int result = 0;
        IsEndUpdateLayout(&ended, &result);
        if (ended) {
            ControllerLog(L"%ls. %ld. Update End(%d)", LOG_AT(L"CProjectorManagerTRV10::AnalysisUserListSub"), result);
            return result;
        }
        ControllerLog(L"%ls. %ld. Not Update End", LOG_AT(L"CProjectorManagerTRV10::AnalysisUserListSub"));
        return 0;
    }
    // exchange(false) means only the first user list received is checked. A first list with other
    // users on it falls through to 6.
    if (m_session.bFirstRecvUserList.exchange(false)) {
        ControllerLog(L"%ls. %ld. First Recv", LOG_AT(L"CProjectorManagerTRV10::AnalysisUserListSub"));
        if (firstUser || (all && all->size() == 1)) {
            ControllerLog(L"%ls. %ld. Initialize!!", LOG_AT(L"CProjectorManagerTRV10::AnalysisUserListSub"));
            // The user-list lock was released above, and the layout lock is still held, so this
            // initialisation keeps the lock order.
            const int initialised = InitializeActiveListLocked();
            if (initialised != 0)
                return initialised;
            return GetConncectMode() != 0 ? 7 : 4;
        }
    }
    return 6;
}

// ------------------------------------------------------------ notices

namespace {

// Frees with delete[] to match the new[] in the record builders, so a record is freed on every
// path out of the notice functions.
struct FreeRecord {
    void operator()(unsigned char* bytes) const { delete[] bytes; }
};
using RecordBuffer = std::unique_ptr<unsigned char[], FreeRecord>;

} // namespace

// Calls the list twice: first with a null buffer, which must return 1 and the size, then to fill
// the buffer. The buffer has one extra zeroed byte. The caller owns *record only when this returns
// 0; on failure *record and *size are left untouched.
int CProjectorManagerTRV10::CreateNotifyDataLayout(unsigned char** record, uint32_t* size, VASK_USER_ID* updater,
                                                   VASK_USER_ID_LIST* active, VASK_USER_ID_LIST* reserve)
{
    CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
    uint32_t needed = 0;
    if (m_cUInfoList.GetMultiLayout(nullptr, &needed, nullptr, nullptr, nullptr) != 1)
        return -1;
    if (needed == 0)
        return -2;
    auto* bytes = new (std::nothrow) unsigned char[needed + 1]();
    if (!bytes)
        return -3;
    if (m_cUInfoList.GetMultiLayout(reinterpret_cast<_TRVENGINE_MULTILAYOUT*>(bytes), &needed, updater, active,
                                    reserve) != 0) {
        delete[] bytes;
        return -4;
    }
    *record = bytes;
    *size = needed;
    return 0;
}

// Builds the user-list record in the same two calls as the layout record, with next passed to
// both.
int CProjectorManagerTRV10::CreateDataNotifyUserListInfo(unsigned char** record, uint32_t* size, bool next)
{
    CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
    uint32_t needed = 0;
    if (m_cUInfoList.GetUserListInfo(nullptr, &needed, next) != 1)
        return -1;
    if (needed == 0)
        return -2;
    auto* bytes = new (std::nothrow) unsigned char[needed + 1]();
    if (!bytes)
        return -3;
    if (m_cUInfoList.GetUserListInfo(reinterpret_cast<_TRVENGINE_USERLIST_INFO*>(bytes), &needed, next) != 0) {
        delete[] bytes;
        return -4;
    }
    *record = bytes;
    *size = needed;
    return 0;
}

int CProjectorManagerTRV10::LayoutNotifyUI(VASK_USER_ID* updater, VASK_USER_ID_LIST* active,
                                           VASK_USER_ID_LIST* reserve)
{
    ControllerLog(L"%ls. %ld. start", LOG_AT(L"CProjectorManagerTRV10::LayoutNotifyUI"));
    // On failure bytes stays null, so the guard holds nothing. The record is built even without a
    // controller, and it is freed when this returns, so the callback has it only during the call.
    unsigned char* bytes = nullptr;
    uint32_t size = 0;
    int result = CreateNotifyDataLayout(&bytes, &size, updater, active, reserve);
    RecordBuffer record(bytes);
    if (result == 0) {
        if (!m_pProjectionController) {
            result = -101;
            ControllerLog(L"%ls. %ld. m_pProjectionController == 0. nRet=%d",
                          LOG_AT(L"CProjectorManagerTRV10::LayoutNotifyUI"), result);
        } else if (CallbackMessage(e_LayoutUpdate, record.get(), static_cast<int>(size)) != 0) {
            result = -102;
        }
    }
    ControllerLog(L"%ls. %ld. end", LOG_AT(L"CProjectorManagerTRV10::LayoutNotifyUI"));
    return result;
}

// Same flow as LayoutNotifyUI: -101 without a controller and -102 when the callback fails. The
// record is freed once the callback returns.
int CProjectorManagerTRV10::UserListNotifyUI(bool next)
{
    ControllerLog(L"%ls. %ld. start", LOG_AT(L"CProjectorManagerTRV10::UserListNotifyUI"));
    unsigned char* bytes = nullptr;
    uint32_t size = 0;
    int result = CreateDataNotifyUserListInfo(&bytes, &size, next);
    RecordBuffer record(bytes);
    if (result == 0) {
        if (!m_pProjectionController) {
            result = -101;
            ControllerLog(L"%ls. %ld. m_pProjectionController == 0. nRet=%d",
                          LOG_AT(L"CProjectorManagerTRV10::UserListNotifyUI"), result);
        } else if (CallbackMessage(e_UserListUpdate, record.get(), static_cast<int>(size)) != 0) {
            result = -102;
        }
    }
    ControllerLog(L"%ls. %ld. end", LOG_AT(L"CProjectorManagerTRV10::UserListNotifyUI"));
    return result;
}

// Passes the caller's buffer unchanged, and the caller keeps it. Returns -1 without a controller
// and -3 when the callback fails.
int CProjectorManagerTRV10::DeliveryInfoNotifyUI(unsigned char* data, int size)
{
    if (!m_pProjectionController)
        return -1;
    return CallbackMessage(e_NotifyDeliveryInformation, data, size) != 0 ? -3 : 0;
}

#undef LAYOUT_FUNCTION
