// Projection configuration of a multi-user session: this computer's own
// projection mode, the moderator role (request, release, the projector's
// answers and control modes) and the configuration notice.
//
// The fields of the moderator request are guarded by the user-list lock;
// every notice goes up after that lock is released.
#include <cstring>
#include "Engine/common/LogSite.h"

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CProjectorManagerTRV10.h"
#include "Engine/common/CProjectorTRV10.h"
#include "Engine/common/CStLock.h"
#include "Engine/common/CVaskProjectionClientTRV10.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/VaskProjectionNotice.h"

namespace {


// Returned by SetUserMode both when a release is asked without holding the moderator role and when
// a request is asked while already holding it.
constexpr int kModerationNotModerator = -434;
constexpr int kRetModeratorPassword = -802;
constexpr int kModerationProjectionPlay = 1;
// Length bound on the moderator password in characters: the digit buffer has this many bytes, and
// CheckModeratorPassword rejects a password of this length or longer, so at most 15 digits are
// ever written.
constexpr size_t kModeratorPasswordMax = 16;

} // namespace

// ------------------------------------------------------------ own projection mode

int CProjectorManagerTRV10::SetProjectionModeParameter(int projectorId, int mode)
{
    // The configuration test and the own entry's write are one step against
    // the session thread, which changes both under the user-list lock.
    CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
    // Only a session moderated by another user blocks a local mode change; collaboration and
    // moderated-by-me both fall through to the write.
    if (m_cUInfoList.GetProjectionConfiguration() == kProjectionConfigModeratedByOther)
        return kRetModerated;
    return SetProjectionModeParameterSub(projectorId, mode);
}

// Sets the projector's mode, then, when a master projector exists, reads the mode for id -1 back
// into this user's own ProjectionStatus so the user list carries it. The return value is
// SetProjectionMode's result whatever the read-back does.
int CProjectorManagerTRV10::SetProjectionModeParameterSub(int projectorId, int mode)
{
    // Takes no lock: callers may hold the user-list lock.
    const int result = SetProjectionMode(projectorId, mode, true);
    if (GetMasterProjector()) {
        int all = 0;
        GetProjectionModeParameter(-1, &all);
        if (CUserInfo* own = m_cUInfoList.GetUserInfoMySelf())
            own->ProjectionStatus = static_cast<uint32_t>(all);
    }
    // Runs on every path, even when SetProjectionMode failed, so the run status follows whatever
    // state was actually reached.
    UpdateFcnRunStatus();
    return result;
}

// ------------------------------------------------------------ moderator role

int CProjectorManagerTRV10::SetUserMode(int mode, wchar_t* moderatorPassword)
{
    // The configuration read and the writes to m_userMode form one step under the user-list lock,
    // so NextChangeUserModeCmdSub never sees a half-set request.
    CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
    const int configuration = m_cUInfoList.GetProjectionConfiguration();
    // Mode 0 asks to release the role and is allowed only to the current moderator; it arms step 1
    // without a password check, and the session step sends the release.
    if (mode == 0) {
        if (configuration != kProjectionConfigModeratedByMe)
            return kModerationNotModerator;
        ControllerLog(L"%ls. %ld. Set RejectModeration Command!!", LOG_AT(L"CProjectorManagerTRV10::SetUserMode"));
        m_userMode.nRequestUserMode = 0;
        m_userMode.nUserModeStep = 1;
        return 0;
    }
    // Any mode other than 0 or 1 is refused with kRetModerated.
    if (mode != 1)
        return kRetModerated;
    // Mode 1 asks for the role: a user who already moderates gets kModerationNotModerator, and any
    // configuration other than collaboration gets kRetModerated.
    if (configuration == kProjectionConfigModeratedByMe)
        return kModerationNotModerator;
    if (configuration != kProjectionConfigCollaboration)
        return kRetModerated;
    // A failed check returns its own code and leaves m_userMode untouched, so no request is
    // queued.
    const int checked = CheckModeratorPassword(moderatorPassword);
    ControllerLog(L"%ls. %ld. Moderator password check %ls", LOG_AT(L"CProjectorManagerTRV10::SetUserMode"),
        checked == 0 ? L"passed" : L"failed");
    if (checked != 0)
        return checked;
    ControllerLog(L"%ls. %ld. Set RequestModeration Command!!", LOG_AT(L"CProjectorManagerTRV10::SetUserMode"));
    m_userMode.nRequestUserMode = 1;
    m_userMode.nUserModeStep = 1;
    return 0;
}

// Tries the typed digits against each projector that has a moderator password and stops at the
// first that accepts. Success, or no projector having a password at all, sets
// bModeratorPasswordChecked, so later calls in the session skip the check.
int CProjectorManagerTRV10::CheckModeratorPassword(const wchar_t* password)
{
    if (m_session.bModeratorPasswordChecked.load())
        return 0;
    // A null pointer counts as an empty password, length 0.
    const size_t length = password ? std::wcslen(password) : 0;
    const bool present = length > 0;
    // An empty password passes this test and is judged below: it succeeds only if no projector has
    // a password.
    if (present && length >= kModeratorPasswordMax)
        return kRetModeratorPassword;
    unsigned char digits[kModeratorPasswordMax] = {};
    // Each character becomes its offset from '0'; for "427" the buffer starts 4, 2, 7 and the rest
    // stays zero.
    for (size_t i = 0; i < length; ++i)
        digits[i] = static_cast<unsigned char>(static_cast<unsigned char>(password[i]) - '0');
    bool anyPassword = false;
    bool accepted = false;
    for (const auto& entry : GetProjectorList()) {
        auto* projector = dynamic_cast<CProjectorTRV10*>(entry.second);
        if (!projector || !projector->HasModeratorPassword())
            continue;
        anyPassword = true;
        // With an empty password the first password-holding projector ends the loop with
        // anyPassword set and accepted false, so the call fails.
        if (!present)
            break;
        if (projector->CheckModeratorPassword(static_cast<unsigned int>(length), digits)) {
            accepted = true;
            break;
        }
    }
    // The digits are the secret: wipe them.
    volatile unsigned char* wipe = digits;
    // Writing through a volatile pointer keeps the compiler from removing these stores as dead,
    // since the buffer is not read again.
    for (size_t i = 0; i < sizeof digits; ++i)
        wipe[i] = 0;
    // With no password-holding projector, anyPassword stays false, so any input, even a wrong one,
    // is accepted.
    if (accepted || !anyPassword) {
        m_session.bModeratorPasswordChecked = true;
        return 0;
    }
    return kRetModeratorPassword;
}

// Reads under the same lock that guards its writers, so a caller sees 0 (idle), 1 (to send) or 2
// (awaiting an answer) as a whole value.
int CProjectorManagerTRV10::GetUserModeStep()
{
    CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
    return m_userMode.nUserModeStep;
}

// ------------------------------------------------------------ session step

int CProjectorManagerTRV10::NextModerationCmd()
{
    // The user-to-user step runs only when the user-mode step returned 0; the timeout check runs
    // either way.
    int result = NextChangeUserModeCmd();
    if (result == 0)
        result = NextU2UCmd();
    // A negative result from either step is reported once through NotifySessionStepError.
    CheckTimeoutDelivery();
    if (result < 0)
        NotifySessionStepError();
    return result;
}

// The notices are posted here, after NextChangeUserModeCmdSub has released the user-list lock, and
// only when the configuration was reset.
int CProjectorManagerTRV10::NextChangeUserModeCmd()
{
    bool changed = false;
    const int result = NextChangeUserModeCmdSub(&changed);
    if (changed)
        PostOwedNotices({OwedNotice::ConfigurationRequest, OwedNotice::UserList});
    return result;
}

// Drives the request or release armed by SetUserMode: step 1 sends, step 2 waits for the
// projector's answer up to ulUserModeTimeout and then retries, and any send error returns the
// machine to step 0.
int CProjectorManagerTRV10::NextChangeUserModeCmdSub(bool* changed)
{
    *changed = false;
    CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
    if (m_userMode.nUserModeStep == 0)
        return 0;
    if (m_userMode.nUserModeStep == 2) {
        // Example: sent at tick 1000 with a timeout of 5000, ticks up to 6000 keep waiting and
        // tick 6001 falls through to resend.
        if (CToolMac::GetTickCount() - m_userMode.ulUserModeTick <= m_userMode.ulUserModeTimeout)
            return 0;
        ControllerLog(L"%ls. %ld. Update UserMode TimeOut!!",
                      LOG_AT(L"CProjectorManagerTRV10::NextChangeUserModeCmdSub"));
        ControllerLog(L"%ls. %ld. Retry", LOG_AT(L"CProjectorManagerTRV10::NextChangeUserModeCmdSub"));
        m_userMode.nUserModeStep = 1;
    }
    // The configuration is read again on each pass because a control-mode record may have changed
    // it since the request was armed.
    const int configuration = m_cUInfoList.GetProjectionConfiguration();
    int result = 0;
    if (m_userMode.nRequestUserMode == 1) {
        // The session left collaboration before the request went out, so the request is dropped
        // and the UI is told the configuration anew.
        if (configuration != kProjectionConfigCollaboration) {
            ControllerLog(L"%ls. %ld. Executing cannot be done(SendRequestModeration)",
                LOG_AT(L"CProjectorManagerTRV10::NextChangeUserModeCmdSub"));
            m_userMode.nUserModeStep = 0;
            m_userMode.ulUserModeTick = 0;
            *changed = true;
            return 0;
        }
        // On success step 2 starts the answer timer; AnalysisAcceptModeration or
        // AnalysisRejectModeration returns the step to 0.
        result = SendRequestModeration();
        if (result == 0) {
            m_userMode.nUserModeStep = 2;
            m_userMode.ulUserModeTick = CToolMac::GetTickCount();
        } else {
            ControllerLog(L"%ls. %ld. SendRequestModeration Error!!(%d)",
                          LOG_AT(L"CProjectorManagerTRV10::NextChangeUserModeCmdSub"),
                result);
        }
    } else {
        // The role was lost before the release went out, so the release is dropped just as a stale
        // request is.
        if (configuration != kProjectionConfigModeratedByMe) {
            ControllerLog(L"%ls. %ld. Executing cannot be done(SendReleaseModeration)",
                LOG_AT(L"CProjectorManagerTRV10::NextChangeUserModeCmdSub"));
            m_userMode.nUserModeStep = 0;
            m_userMode.ulUserModeTick = 0;
            *changed = true;
            return 0;
        }
        // No answer follows a release, so on success the local state goes straight back to
        // collaboration, the screen lock is cleared and projection returns to play.
        result = SendReleaseModeration();
        if (result == 0) {
            // The release takes effect without an answer.
            m_userMode.nUserModeStep = 0;
            m_userMode.ulUserModeTick = 0;
            m_cUInfoList.SetProjectionMode(0);
            m_session.nConnectUserMode = 0;
            StopSendThumbnail(nullptr);
            ControllerLog(L"%ls. %ld. Un ScreenLock", LOG_AT(L"CProjectorManagerTRV10::NextChangeUserModeCmdSub"));
            SCREEN_LOCK_STATUS_INFO* lock = m_cUInfoList.GetScreenLockStatusInfo();
            lock->nStatus = 0;
            lock->nValue = 0;
            // Called with the user-list lock held, which is why SetProjectionModeParameterSub
            // takes no lock of its own.
            SetProjectionModeParameterSub(-1, kModerationProjectionPlay);
            *changed = true;
        } else {
            ControllerLog(L"%ls. %ld. SendReleaseModeration Error!!(%d)",
                          LOG_AT(L"CProjectorManagerTRV10::NextChangeUserModeCmdSub"),
                result);
        }
    }
    // A failed send leaves step 0 and no retry; the caller sees the error code.
    if (result != 0)
        m_userMode.nUserModeStep = 0;
    return result;
}

namespace {

// Shared checks for request and release: -1 when the projector list is empty, -2 with no master
// projector, -3 with no client, -4 when the send returns nonzero, else 0.
template <typename Send>
int SendModerationCommand(const wchar_t* function, CProjectorManager& manager, CProjector* master, Send send)
{
    if (manager.GetProjectorList().empty()) {
        ControllerLog(L"%ls. %ld. Projector Nothing!!", LOG_AT(function));
        return -1;
    }
    if (!master)
        return -2;
    auto* client = master->GetVaskProjectionClient();
    if (!client) {
        ControllerLog(L"%ls. %ld. GetVaskProjectionClient Error!!", LOG_AT(function));
        return -3;
    }
    const int sent = send(client);
    if (sent != 0) {
        ControllerLog(L"%ls. %ld. Send Error!!(%d)", LOG_AT(function), sent);
        return -4;
    }
    return 0;
}

} // namespace

int CProjectorManagerTRV10::SendRequestModeration()
{
    return SendModerationCommand(L"CProjectorManagerTRV10::SendRequestModeration", *this, GetMasterProjector(),
                                 [](CVaskProjectionClient* client) { return client->RequestModeration(); });
}

int CProjectorManagerTRV10::SendReleaseModeration()
{
    return SendModerationCommand(L"CProjectorManagerTRV10::SendReleaseModeration", *this, GetMasterProjector(),
                                 [](CVaskProjectionClient* client) { return client->ReleaseModeration(); });
}

// Called on connect: a request or release still in flight is dropped, and the requested mode is
// kept in nConnectUserMode with bUserModeRequestInConnect set.
void CProjectorManagerTRV10::ChkUserModeRequest()
{
    CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
    if (m_userMode.nUserModeStep != 0) {
        ControllerLog(L"%ls. %ld. Now UserModeRequest!!", LOG_AT(L"CProjectorManagerTRV10::ChkUserModeRequest"));
        m_userMode.nUserModeStep = 0;
        m_userMode.bUserModeRequestInConnect = true;
        m_session.nConnectUserMode = m_userMode.nRequestUserMode;
    } else {
        // The flag is cleared when nothing was in flight so that an earlier connect's value cannot
        // carry into AnalysisRWDControlModeSub.
        m_userMode.bUserModeRequestInConnect = false;
    }
}

// ------------------------------------------------------------ the projector's answers

int CProjectorManagerTRV10::AnalysisAcceptModeration(ISessionProjector*)
{
    // Both notices go out after the lock is released, whatever the result.
    const int result = AnalysisAcceptModerationSub();
    PostOwedNotices({OwedNotice::ConfigurationRequest, OwedNotice::UserList});
    return result;
}

// Marks this user as moderator, clears the send-status and send-disconnect flags on every user and
// sets each other user's projection status to play.
int CProjectorManagerTRV10::AnalysisAcceptModerationSub()
{
    CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
    m_userMode.nUserModeStep = 0;
    m_userMode.ulUserModeTick = 0;
    m_cUInfoList.SetProjectionMode(1);
    m_session.nConnectUserMode = 1;
    CUserInfo* own = m_cUInfoList.GetUserInfoMySelf();
    for (int i = 0; i < m_cUInfoList.GetUserCount(); ++i) {
        CUserInfo* user = m_cUInfoList.GetUserInfo(i);
        if (!user)
            continue;
        user->bSendProjectionStatus = false;
        user->bSendDisconnect = false;
        // This user's own status is left to SetProjectionModeParameterSub below, which writes the
        // read-back mode.
        if (user == own)
            continue;
        ControllerLog(L"%ls. %ld. User(0x%08x):SetProjectionStatus(Play)",
                      LOG_AT(L"CProjectorManagerTRV10::AnalysisAcceptModerationSub"),
            user->UniqID);
        user->ProjectionStatus = kProjectionStatusPlay;
    }
    StopSendThumbnail(nullptr);
    SetProjectionModeParameterSub(-1, kModerationProjectionPlay);
    return 0;
}

// Category and cause are only logged; any rejection returns the step machine to idle in the same
// way.
int CProjectorManagerTRV10::AnalysisRejectModeration(ISessionProjector*, int category, int cause)
{
    ControllerLog(L"%ls. %ld. Start(Category:%d, Cause:%d)",
                  LOG_AT(L"CProjectorManagerTRV10::AnalysisRejectModeration"), category, cause);
    const int result = AnalysisRejectModerationSub();
    // Only the configuration notice is sent, since the user list is not touched.
    PostOwedNotices({OwedNotice::ConfigurationRequest});
    return result;
}

int CProjectorManagerTRV10::AnalysisRejectModerationSub()
{
    CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
    m_userMode.nUserModeStep = 0;
    m_userMode.ulUserModeTick = 0;
    m_session.nConnectUserMode = 0;
    return 0;
}

// ------------------------------------------------------------ control modes

int CProjectorManagerTRV10::SetRWDControlModeInfo(ISessionProjector*, VASK_RWD_CONTROL_MODE* mode)
{
    // The lock is scoped to this block so UpdateFcnRunStatus runs after it is released.
    int result = 0;
    {
        CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        VASK_RWD_CONTROL_MODE collaboration;
        collaboration.mode = VASK_MDR_CONTROL_COLLAB;
        // A null record is treated as a collaboration record.
        const VASK_RWD_CONTROL_MODE& record = mode ? *mode : collaboration;
        CUserInfo* own = m_cUInfoList.GetUserInfoMySelf();
        ControllerLog(L"%ls. %ld. Mode:%d, moderatorID:0x%0x, MySelfID:0x%0x",
                      LOG_AT(L"CProjectorManagerTRV10::SetRWDControlModeInfo"),
            record.mode, record.user.uniqueID, own ? own->UniqID : 0u);
        const int applied = m_cUInfoList.SetProjectionMode(record.mode, &record.user, nullptr, nullptr);
        if (applied != 0) {
            ControllerLog(L"%ls. %ld. m_cUInfoList.SetProjectionMode Error!!(%d)",
                          LOG_AT(L"CProjectorManagerTRV10::SetRWDControlModeInfo"),
                applied);
            result = -2;
        } else {
            // nConnectUserMode is 1 only when the record leaves this user as moderator; on failure
            // it keeps its old value.
            m_session.nConnectUserMode =
                m_cUInfoList.GetProjectionConfiguration() == kProjectionConfigModeratedByMe ? 1 : 0;
        }
    }
    UpdateFcnRunStatus();
    return result;
}

// Notices are collected while the user-list lock is held and posted after it is released, followed
// by UpdateFcnRunStatus.
int CProjectorManagerTRV10::AnalysisRWDControlMode(ISessionProjector*, VASK_RWD_CONTROL_MODE* mode, bool restarted)
{
    std::vector<OwedNotice> owed;
    const int result = AnalysisRWDControlModeSub(mode, restarted, &owed);
    PostOwedNotices(owed);
    UpdateFcnRunStatus();
    return result;
}

// Applies a control-mode record and decides which notices are owed: the configuration notice when
// the mode changed or a request was pending at connect, the user list when a user was added or
// collaboration resulted, and screen-lock-off when leaving moderation for collaboration.
int CProjectorManagerTRV10::AnalysisRWDControlModeSub(VASK_RWD_CONTROL_MODE* mode, bool restarted,
                                                      std::vector<OwedNotice>* owed)
{
    bool configurationDue = false;
    bool requestFlag = false;
    bool userListDue = false;
    bool screenLockDue = false;
    int result = 0;
    {
        CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        // The connect flag is consumed by one record only; it is cleared even when the apply
        // fails.
        const bool requestInConnect = m_userMode.bUserModeRequestInConnect;
        m_userMode.bUserModeRequestInConnect = false;
        VASK_RWD_CONTROL_MODE collaboration;
        collaboration.mode = VASK_MDR_CONTROL_COLLAB;
        const VASK_RWD_CONTROL_MODE& record = mode ? *mode : collaboration;
        const int before = m_cUInfoList.GetProjectionConfiguration();
        CUserInfo* own = m_cUInfoList.GetUserInfoMySelf();
        ControllerLog(L"%ls. %ld. Mode:%d, moderatorID:0x%0x, MySelfID:0x%0x",
                      LOG_AT(L"CProjectorManagerTRV10::AnalysisRWDControlModeSub"),
            record.mode, record.user.uniqueID, own ? own->UniqID : 0u);
        bool changed = false;
        bool added = false;
        // changed and added are outputs that the rest of this function relies on; they stay false
        // if the apply fails.
        const int applied = m_cUInfoList.SetProjectionMode(record.mode, &record.user, &changed, &added);
        if (applied != 0) {
            ControllerLog(L"%ls. %ld. m_cUInfoList.SetProjectionMode Error!!(%d)",
                LOG_AT(L"CProjectorManagerTRV10::AnalysisRWDControlModeSub"), applied);
            result = -2;
        } else {
            userListDue = added;
            const int after = m_cUInfoList.GetProjectionConfiguration();
            // A request pending at connect forces the configuration notice even if the mode did
            // not change, and makes it a request notice.
            if (changed || requestInConnect) {
                configurationDue = true;
                requestFlag = requestInConnect;
                const bool toModeration =
                    before == kProjectionConfigCollaboration && after == kProjectionConfigModeratedByOther;
                const bool toCollaboration =
                    before == kProjectionConfigModeratedByOther && after == kProjectionConfigCollaboration;
                if (toModeration)
                    ControllerLog(L"%ls. %ld. Collaboration >> Moderation_Participan",
                        LOG_AT(L"CProjectorManagerTRV10::AnalysisRWDControlModeSub"));
                if (toCollaboration)
                    ControllerLog(L"%ls. %ld. Moderation_Participan >> Collaboration",
                        LOG_AT(L"CProjectorManagerTRV10::AnalysisRWDControlModeSub"));
                // Only the two moves between collaboration and moderated-by-other reset projection
                // to play; moves into or out of this user's own moderation do not.
                if (toModeration || toCollaboration)
                    SetProjectionModeParameterSub(-1, kModerationProjectionPlay);
                if (after == kProjectionConfigCollaboration)
                    userListDue = true;
                m_session.nConnectUserMode = after == kProjectionConfigModeratedByMe ? 1 : 0;
            }
            // After a restart, when this user is still moderator, every other active user is
            // flagged for a projection-status notice.
            if (restarted && after == kProjectionConfigModeratedByMe) {
                ControllerLog(L"%ls. %ld. Set NotifyProjectionStatus Flg",
                              LOG_AT(L"CProjectorManagerTRV10::AnalysisRWDControlModeSub"));
                VASK_USER_ID_LIST active;
                m_cUInfoList.GetVaskActiveList(&active);
                for (const VASK_USER_ID& slot : active) {
                    if (slot.isEmpty)
                        continue;
                    CUserInfo* user = m_cUInfoList.GetUserInfoByUniqeID(slot.uniqueID);
                    if (!user || user == own)
                        continue;
                    ControllerLog(L"%ls. %ld.\tTargetUser:UniqueID(0x%08x), Color(%d)",
                        LOG_AT(L"CProjectorManagerTRV10::AnalysisRWDControlModeSub"), user->UniqID, user->Color);
                    user->bSendProjectionStatus = true;
                }
            }
            // Any mode change drops pending moderator notices; when no restart occurred it also
            // clears the reconnect flag, which the restart branch below sets or clears on its own.
            if (changed) {
                ControllerLog(L"%ls. %ld. Reset bNotifyNowProjectionStatus Flg",
                    LOG_AT(L"CProjectorManagerTRV10::AnalysisRWDControlModeSub"));
                for (int i = 0; i < m_cUInfoList.GetUserCount(); ++i)
                    if (CUserInfo* user = m_cUInfoList.GetUserInfo(i))
                        user->bModeratorNoticePending = false;
                if (!restarted) {
                    ControllerLog(L"%ls. %ld. Reset m_bFirstRecvRequireConnectPconAfterReconnect Flg",
                        LOG_AT(L"CProjectorManagerTRV10::AnalysisRWDControlModeSub"));
                    m_session.bFirstRecvRequireConnectPconAfterReconnect = false;
                }
            }
            // After a restart the reconnect flag is set only when another user moderates, so
            // NotifyNowProjectionModeToModerator can act once.
            if (restarted) {
                if (after == kProjectionConfigModeratedByOther) {
                    ControllerLog(L"%ls. %ld. Set m_bFirstRecvRequireConnectPconAfterReconnect",
                        LOG_AT(L"CProjectorManagerTRV10::AnalysisRWDControlModeSub"));
                    m_session.bFirstRecvRequireConnectPconAfterReconnect = true;
                } else {
                    ControllerLog(L"%ls. %ld. Reset m_bFirstRecvRequireConnectPconAfterReconnect Flg",
                        LOG_AT(L"CProjectorManagerTRV10::AnalysisRWDControlModeSub"));
                    m_session.bFirstRecvRequireConnectPconAfterReconnect = false;
                }
            }
            // Thumbnail sending stops on every change unless this user just became moderator.
            if (changed) {
                if (before == after) {
                    StopSendThumbnail(nullptr);
                } else if (after != kProjectionConfigModeratedByMe) {
                    StopSendThumbnail(nullptr);
                    if (after == kProjectionConfigCollaboration) {
                        SCREEN_LOCK_STATUS_INFO* lock = m_cUInfoList.GetScreenLockStatusInfo();
                        lock->nStatus = 0;
                        lock->nValue = 0;
                        screenLockDue = true;
                        // UpdateFcnRunStatus runs after the lock, with the notices.
                    }
                }
            }
        }
        ControllerLog(L"%ls. %ld. End(%d)", LOG_AT(L"CProjectorManagerTRV10::AnalysisRWDControlModeSub"), result);
    }
    // The push order gives the posting order: configuration first, then user list, then screen
    // lock.
    if (configurationDue)
        owed->push_back(requestFlag ? OwedNotice::ConfigurationRequest : OwedNotice::Configuration);
    if (userListDue)
        owed->push_back(OwedNotice::UserList);
    if (screenLockDue)
        owed->push_back(OwedNotice::ScreenLockOff);
    return result;
}

// ------------------------------------------------------------ notices

int CProjectorManagerTRV10::ProjectionConfigurationNotifyUISub(_TRVENGINE_PROJECTION_CONFIGURATION_INFO* record)
{
    CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
    return m_cUInfoList.GetProjectionConfigurationInfo(record) != 0 ? -1 : 0;
}

// Fills a zeroed record under the user-list lock, adds the request flag after the lock is released
// and sends it as the configuration-change callback; returns -1 if the record cannot be filled,
// -101 with no controller, -102 if the callback fails.
int CProjectorManagerTRV10::ProjectionConfigurationNotifyUI(bool request)
{
    _TRVENGINE_PROJECTION_CONFIGURATION_INFO record;
    // Zeroing the record leaves fields that GetProjectionConfigurationInfo does not fill at zero.
    std::memset(&record, 0, sizeof record);
    record.nSize = kTRVEngineProjectionConfigurationSize;
    if (ProjectionConfigurationNotifyUISub(&record) != 0)
        return -1;
    record.reserved1 = request ? 1 : 0;
    if (!m_pProjectionController) {
        ControllerLog(L"%ls. %ld. m_pProjectionController == 0. nRet=%d",
                      LOG_AT(L"CProjectorManagerTRV10::ProjectionConfigurationNotifyUI"),
            -101);
        return -101;
    }
    return CallbackMessage(e_ProjectionConfigurationChange, &record, kTRVEngineProjectionConfigurationSize) != 0
               ? -102
               : 0;
}

// Returns -1 with no projection controller and -3 when the callback fails.
int CProjectorManagerTRV10::ScreenLockStatusNotifyUI(uint32_t value)
{
    ControllerLog(L"%ls. %ld. start(UserUniqID:0x%0x)",
                  LOG_AT(L"CProjectorManagerTRV10::ScreenLockStatusNotifyUI"), value);
    if (!m_pProjectionController) {
        ControllerLog(L"%ls. %ld. m_pProjectionController == 0. nRet=%d",
                      LOG_AT(L"CProjectorManagerTRV10::ScreenLockStatusNotifyUI"), -1);
        return -1;
    }
    // Two 32-bit words, 8 bytes, are sent: the first holds 8 and the second the value passed in.
    uint32_t record[2] = {8, value};
    return CallbackMessage(e_ScreenLockStatus, record, sizeof record) != 0 ? -3 : 0;
}

// Runs only after a restart that left another user as moderator; it flags that moderator for a
// notice and clears the reconnect flag, so a repeat call does nothing.
void CProjectorManagerTRV10::NotifyNowProjectionModeToModerator()
{
    CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
    if (m_cUInfoList.GetProjectionConfiguration() != kProjectionConfigModeratedByOther ||
        !m_session.bFirstRecvRequireConnectPconAfterReconnect.load())
        return;
    if (CUserInfo* moderator = m_cUInfoList.GetUserInfoByUniqeID(m_cUInfoList.GetModeratorUniqeID()))
        moderator->bModeratorNoticePending = true;
    // The flag is cleared even when the moderator's entry is not found, so the notice is tried
    // only once.
    m_session.bFirstRecvRequireConnectPconAfterReconnect = false;
}

#undef MODERATION_FUNCTION
