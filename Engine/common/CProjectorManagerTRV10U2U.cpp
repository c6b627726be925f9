// User-to-user commands of the multi-user manager: commands to another
// user, the user-to-user step of the session thread, received commands and
// their free-format kinds, thumbnails in both directions, the screen lock,
// and the disconnect that follows the master projector's answer.
//
// Everything about users is under the user-list lock; notices are posted
// after it is released.
#include "Engine/common/CProjectorManagerTRV10.h"
#include "Engine/common/LogSite.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CProjectorTRV10.h"
#include "Engine/common/CStLock.h"
#include "Engine/common/CVaskProjectionClientTRV10.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/VaskCommands.h"
#include "Engine/common/VaskProjectionNotice.h"

namespace {


// Bits of a command's flags word. AcceptU2UCommandLocked tests each bit on its own, and a single
// command may carry several of them.
constexpr uint8_t U2U_FLAGS_FROM_MODERATOR = 1;
constexpr uint8_t U2U_FLAGS_TO_MODERATOR = 2;
constexpr uint8_t U2U_FLAGS_TO_ALL = 4;

// kU2UNotModerator is returned by the moderator-only requests when this user does not moderate the
// session. kU2UNotSupported is returned when the session lacks thumbnail support.
constexpr int kU2UNotModerator = -433;
constexpr int kU2UNotSupported = -460;
// kRetOwnUser and kRetUserLeaving refuse a command aimed at this user itself or at a user already
// marked Disconnect.
constexpr int kRetOwnUser = -436;
constexpr int kRetUserLeaving = -437;
// Result code carried by the connect-failed notice that PostU2UFollowUp posts after a moderator's
// disconnect command arrives.
constexpr int ENGINE_ERROR_NOTIFY_DISCONNECT_MODERATOR = -438;

// Mode bits can be combined. The helpers below test stop before pause, so stop outranks pause and
// pause outranks play.
constexpr uint32_t kModePlay = 1;
constexpr uint32_t kModeStop = 2;
constexpr uint32_t kModePause = 4;

// Free-format kinds.
constexpr uint32_t kFreeThumbnailOnce = 1;
// Values of a free-format command's first word, handled in AnalysisU2UCommandFreeFormatLocked.
// Screen lock is taken earlier by U2UFreeFormatLocked, so its notices can be posted after the lock
// is released.
constexpr uint32_t kFreeThumbnailRepeat = 2;
constexpr uint32_t kFreeThumbnailStop = 3;
constexpr uint32_t kFreeThumbnailAsk = 4;
constexpr uint32_t kFreeThumbnailData = 5;
constexpr uint32_t kFreeScreenLock = 6;
constexpr uint32_t kFreeScreenLockAsk = 7;

// Screen-lock request states.
constexpr uint32_t kLockNothing = 0;
// Values of the screen-lock nStatus. NextU2UCmd sends for ToAsking or ToAll on the moderator side
// and for AskModerator on the participant side, and each send resets the value to Nothing.
constexpr uint32_t kLockToAsking = 1;
constexpr uint32_t kLockToAll = 2;
constexpr uint32_t kLockAskModerator = 3;

// Command code and status value of a projection mode.
int CommandOfMode(uint32_t mode) { return (mode & kModeStop) ? 4 : (mode & kModePause) ? 3 : 2; }
// Mode 6 (stop and pause) gives command 4 and status 3; mode 4 gives 3 and 2; mode 1 or 0 gives 2
// and 1.
uint32_t StatusOfMode(uint32_t mode) { return (mode & kModeStop) ? 3 : (mode & kModePause) ? 2 : 1; }

// The cast gives null for a null projector or for one of another kind.
CProjectorTRV10* AsTRV10Projector(CProjector* projector) { return dynamic_cast<CProjectorTRV10*>(projector); }

// Clears every pending mark together, so NextU2UCmd sends nothing more to this user until a new
// request sets a mark again.
void ClearCommandMarks(CUserInfo* user)
{
    user->bSendProjectionStatus = false;
    user->bSendDisconnect = false;
    user->bModeratorNoticePending = false;
}

} // namespace

// ------------------------------------------------------------ commands to another user

int CProjectorManagerTRV10::SetProjectionModeOtherUser(unsigned int userId, int, int mode)
{
    {
        // The lock lives in an inner scope so it is released before UserListNotifyUI runs.
        CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        if (m_cUInfoList.GetProjectionConfiguration() != kProjectionConfigModeratedByMe)
            return kU2UNotModerator;
        CUserInfo* user = m_cUInfoList.GetUserInfoByUniqeID(userId);
        if (!user)
            return -5;
        if (user == m_cUInfoList.GetUserInfoMySelf())
            return kRetOwnUser;
        if (user->Disconnect)
            return kRetUserLeaving;
        ControllerLog(L"%ls. %ld. Set U2U Command(ProjectionStatus)!!",
                      LOG_AT(L"CProjectorManagerTRV10::SetProjectionModeOtherUser"));
        ControllerLog(L"%ls. %ld. UserUniqID : 0x%08x",
                      LOG_AT(L"CProjectorManagerTRV10::SetProjectionModeOtherUser"), userId);
        // Logs the status before it is overwritten below.
        ControllerLog(L"%ls. %ld. ProjectionStatus : %d",
                      LOG_AT(L"CProjectorManagerTRV10::SetProjectionModeOtherUser"), user->ProjectionStatus);
        // Only marks the user. The command goes out on the session thread's next NextU2UCmd, which
        // clears the mark once the send succeeds.
        user->bSendProjectionStatus = true;
        user->ProjectionStatus = static_cast<uint32_t>(mode);
    }
    // Runs after the user-list lock is released.
    UserListNotifyUI(false);
    return 0;
}

int CProjectorManagerTRV10::DisConnectProjectorOtherUser(unsigned int userId, _TRVENGINE_CONNECTPROJLIST*)
{
    // Same checks and results as SetProjectionModeOtherUser, but the lock covers the whole call
    // and the UI is not notified.
    CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
    if (m_cUInfoList.GetProjectionConfiguration() != kProjectionConfigModeratedByMe)
        return kU2UNotModerator;
    CUserInfo* user = m_cUInfoList.GetUserInfoByUniqeID(userId);
    if (!user)
        return -5;
    if (user == m_cUInfoList.GetUserInfoMySelf())
        return kRetOwnUser;
    if (user->Disconnect)
        return kRetUserLeaving;
    ControllerLog(L"%ls. %ld. Set U2U Command(Disconnect)!!",
                  LOG_AT(L"CProjectorManagerTRV10::DisConnectProjectorOtherUser"));
    ControllerLog(L"%ls. %ld. UserUniqID : 0x%08x",
                  LOG_AT(L"CProjectorManagerTRV10::DisConnectProjectorOtherUser"), userId);
    // Sent by SendU2UCommandStatus as command code 1, which a receiver maps to
    // U2UDisconnectLocked.
    user->bSendDisconnect = true;
    return 0;
}

// ------------------------------------------------------------ the user-to-user step

int CProjectorManagerTRV10::NextU2UCmd()
{
    // Delivery notices are collected while the lock is held and posted only after it is released,
    // as the file requires.
    std::vector<share_information::DeliveryInformation> notices;
    int result = 0;
    {
        CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        // Results -1, -2 and -3 mean no projector, no multi-user master, or no client on the
        // master. In those cases nothing is sent and every mark is kept.
        if (GetProjectorList().empty()) {
            ControllerLog(L"%ls. %ld. Projector Nothing!!", LOG_AT(L"CProjectorManagerTRV10::NextU2UCmd"));
            return -1;
        }
        // Every user-to-user command goes out through the master projector's client, whichever
        // users it is meant for.
        CProjectorTRV10* master = AsTRV10Projector(GetMasterProjector());
        if (!master) {
            ControllerLog(L"%ls. %ld. Master Projector Nothing!!", LOG_AT(L"CProjectorManagerTRV10::NextU2UCmd"));
            return -2;
        }
        CVaskProjectionClientTRV10* client = master->GetVaskProjectionClientTRV10();
        if (!client)
            return -3;
        SCREEN_LOCK_STATUS_INFO* lock = m_cUInfoList.GetScreenLockStatusInfo();
        switch (m_cUInfoList.GetProjectionConfiguration()) {
        // Participant side: the lock question to the moderator goes first, then any pending status
        // report. A later send overwrites result, so the return value reflects the last send
        // tried.
        case kProjectionConfigModeratedByOther: {
            CUserInfo* moderator = m_cUInfoList.GetModeratorUserInfo();
            if (!moderator)
                break;
            if (lock->nStatus == kLockAskModerator)
                result = SendU2UCommandScreenLock(client);
            // A moderator who is leaving gets no report; clearing the marks here stops the pending
            // notice below from being sent.
            if (moderator->Disconnect)
                ClearCommandMarks(moderator);
            if (moderator->bModeratorNoticePending) {
                result = SendU2UCommandStatus(client, moderator, true);
                // On failure the marks stay set, so the same report is tried again on the next
                // step.
                if (result == 0)
                    ClearCommandMarks(moderator);
            }
            break;
        }
        case kProjectionConfigModeratedByMe: {
            // Moderator side, in this order: the thumbnail request, the screen lock, the queued
            // delivery control, then each other user's status or disconnect command.
            if (m_moderatorRequests.thumbnail.bOn)
                result = SendU2UCommandThumbnail(client);
            if (lock->nStatus == kLockToAsking || lock->nStatus == kLockToAll)
                result = SendU2UCommandScreenLock(client);
            bool sent = false;
            // Its result replaces result only when something was actually sent.
            const int delivery = TakeQueuedDeliveryControl(&notices, &sent);
            if (sent)
                result = delivery;
            CUserInfo* own = m_cUInfoList.GetUserInfoMySelf();
            // Each other user is handled independently; a failure leaves that user's marks set for
            // the next step, while later users are still tried.
            for (int i = 0; i < m_cUInfoList.GetUserCount(); ++i) {
                CUserInfo* user = m_cUInfoList.GetUserInfo(i);
                if (!user || user == own)
                    continue;
                if (user->Disconnect) {
                    ClearCommandMarks(user);
                    continue;
                }
                if (!user->bSendProjectionStatus && !user->bSendDisconnect)
                    continue;
                // Only the last user's outcome survives in result.
                result = SendU2UCommandStatus(client, user, false);
                if (result == 0)
                    ClearCommandMarks(user);
            }
            break;
        }
        default: break;
        }
    }
    // Posted outside the lock; the vector is empty unless the moderator branch queued something.
    for (const auto& notice : notices)
        PostDeliveryInformation(notice);
    return result;
}

// Serves two callers. The moderator path (notifyNow false) sends marked commands to a user; the
// participant path (true) reports this user's own status to the moderator.
int CProjectorManagerTRV10::SendU2UCommandStatus(CVaskProjectionClientTRV10* client, CUserInfo* user, bool notifyNow)
{
    if (!client || !user)
        return 0;
    if (!notifyNow) {
        // Both commands can go out in one call: status first, then disconnect. Any failure returns
        // before the other is sent, and the caller keeps the marks.
        const auto code = static_cast<unsigned int>(CommandOfMode(user->ProjectionStatus));
        if (user->bSendProjectionStatus && client->U2UCommand(U2U_FLAGS_FROM_MODERATOR, code, user) != 0) {
            ControllerLog(L"%ls. %ld. SendCommand:U2UCommand(ProjectionStatus) Error!!",
                          LOG_AT(L"CProjectorManagerTRV10::SendU2UCommandStatus"));
            return -4;
        }
        if (user->bSendDisconnect && client->U2UCommand(U2U_FLAGS_FROM_MODERATOR, 1, user) != 0) {
            ControllerLog(L"%ls. %ld. SendCommand:U2UCommand(Disconnect) Error!!",
                          LOG_AT(L"CProjectorManagerTRV10::SendU2UCommandStatus"));
            return -5;
        }
        return 0;
    }
    // Without a pending notice the participant path sends nothing and still returns 0.
    if (!user->bModeratorNoticePending)
        return 0;
    CUserInfo* own = m_cUInfoList.GetUserInfoMySelf();
    if (!own) {
        ControllerLog(L"%ls. %ld. GetUserInfoMySelf Error!!(%d)",
                      LOG_AT(L"CProjectorManagerTRV10::SendU2UCommandStatus"), -6);
        return -6;
    }
    // The report carries the status value of this user's own mode; the moderator compares it in
    // U2UNotifyStatusLocked.
    if (client->U2UCommandNotifyStatus(U2U_FLAGS_TO_MODERATOR, StatusOfMode(own->ProjectionStatus), user) != 0) {
        ControllerLog(L"%ls. %ld. SendCommand:U2UCommandNotifyStatus Error!!",
                      LOG_AT(L"CProjectorManagerTRV10::SendU2UCommandStatus"));
        return -7;
    }
    return 0;
}

// ------------------------------------------------------------ thumbnails, moderator side

int CProjectorManagerTRV10::SetSendRequestThumbnailInformation(
    _TRVENGINE_REQUEST_SHARE_INFORMATION_THUMBNAIL_DATA* request)
{
    // The lock is taken here, so SetSendRequestThumbnailFlg below runs with the user list held.
    CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
    if (m_cUInfoList.GetProjectionConfiguration() != kProjectionConfigModeratedByMe)
        return kU2UNotModerator;
    if (!m_session.bSupportRWDThumbnail.load())
        return kU2UNotSupported;
    if (!request)
        return -5;
    // A request aimed at chosen users must name at least one; a request for all users ignores
    // nCount.
    if (!request->bAllUsers && request->nCount == 0)
        return -5;
    // For all users, a count of 0 and a null id list are passed, which SetSendRequestThumbnailFlg
    // reads as every user except this one.
    SetSendRequestThumbnailFlg(request->bRequest, request->bAllUsers ? 0 : request->nCount,
                               request->bAllUsers ? nullptr : request->nUserUniqID, request->nInterval,
                               request->nWidth, request->nHeight, request->nJpegCompressionRatio,
                               request->nMaxBlockSize, request->nDelay);
    return 0;
}

void CProjectorManagerTRV10::SetSendRequestThumbnailFlg(bool on, uint32_t count, const uint32_t* ids,
                                                        int32_t interval, int32_t width, int32_t height,
                                                        int32_t ratio, int32_t blockSize, int32_t delay)
{
    // Does nothing unless this user is the moderator; the caller is not told.
    CUserInfo* own = m_cUInfoList.GetUserInfoMySelf();
    if (!own || own != m_cUInfoList.GetModeratorUserInfo())
        return;
    ControllerLog(L"%ls. %ld. start(%ld, %ld, 0x%x, %ld, %ld, %ld, %ld, %ld)",
                  LOG_AT(L"CProjectorManagerTRV10::SetSendRequestThumbnailFlg"),
        static_cast<long>(on), static_cast<long>(count), ids ? ids[0] : 0u, static_cast<long>(interval),
        static_cast<long>(blockSize), static_cast<long>(width), static_cast<long>(height), static_cast<long>(delay));
    ThumbnailSending& sending = m_moderatorRequests.thumbnail;
    // The send state (bSent and last tick) is reset on every call, so a new request starts with an
    // immediate send. Turning the request off keeps the stored values for the next request.
    sending = ThumbnailSending{};
    sending.bOn = on;
    if (!on)
        return;
    // The given value is used if positive, else the stored one if positive, else the default.
    // Width 0 with 320 stored gives 320; with 0 stored it gives the default width.
    auto positive = [](int32_t given, int32_t stored, int32_t fallback) {
        return given > 0 ? given : stored > 0 ? stored : fallback;
    };
    ThumbnailValues& values = m_thumbnailValues;
    // Interval differs from the others: 0 is accepted and means one send; only a negative value
    // falls back to the stored value or 0.
    values.nInterval = interval >= 0 ? interval : values.nInterval >= 0 ? values.nInterval : 0;
    values.nRatio = positive(ratio, values.nRatio, _THUMBNAIL_TRANSFER_INFO::kDefaultJpegCompressionRatio);
    values.nMaxBlockSize = positive(blockSize, values.nMaxBlockSize, _THUMBNAIL_TRANSFER_INFO::kDefaultMaxBlockSize);
    values.nWidth = positive(width, values.nWidth, _THUMBNAIL_TRANSFER_INFO::kDefaultWidth);
    values.nHeight = positive(height, values.nHeight, _THUMBNAIL_TRANSFER_INFO::kDefaultHeight);
    values.nDelay = positive(delay, values.nDelay, 100);
    int marked = 0;
    for (int i = 0; i < m_cUInfoList.GetUserCount(); ++i) {
        CUserInfo* user = m_cUInfoList.GetUserInfo(i);
        if (!user || user == own)
            continue;
        // A null id list targets every other user. Otherwise only users whose UniqID is among the
        // first count ids are marked.
        const bool target = !ids || std::find(ids, ids + count, user->UniqID) != ids + count;
        user->bThumbnailRequested = target ? 1 : 0;
        marked += target ? 1 : 0;
    }
    // With no user marked, the request is switched off, so NextU2UCmd never sends it.
    if (marked == 0)
        sending.bOn = false;
    ControllerLog(L"%ls. %ld. end", LOG_AT(L"CProjectorManagerTRV10::SetSendRequestThumbnailFlg"));
}

CProjectorManagerTRV10::ThumbnailRequest CProjectorManagerTRV10::GetThumbnailRequest()
{
    CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
    // Returns a copy taken under the lock, so the caller never reads the live state while the
    // session thread changes it.
    return ThumbnailRequest{m_moderatorRequests.thumbnail, m_thumbnailValues};
}

// Called by NextU2UCmd with the user-list lock held. It changes the send state without taking the
// lock again.
int CProjectorManagerTRV10::SendU2UCommandThumbnail(CVaskProjectionClientTRV10* client)
{
    ThumbnailSending& request = m_moderatorRequests.thumbnail;
    const ThumbnailValues& values = m_thumbnailValues;
    if (!request.bOn || !client)
        return 0;
    const uint64_t now = CToolMac::GetTickCount();
    // Throttles repeating requests. With interval 1000 and the last send at tick 5000, tick 5600
    // is skipped and tick 6000 sends.
    if (request.bSent && values.nInterval > 0 &&
        now - request.ullLastSendTick < static_cast<uint64_t>(values.nInterval))
        return 0;
    e_command_u2u_free_data data;
    // A repeating request is carried as a one-time request re-sent every interval, so the subcode
    // is always the one-time kind.
    data.subCode = kFreeThumbnailOnce;
    data.value[0] = static_cast<uint32_t>(values.nWidth);
    data.value[1] = static_cast<uint32_t>(values.nHeight);
    data.value[2] = static_cast<uint32_t>(values.nRatio);
    data.value[3] = static_cast<uint32_t>(values.nMaxBlockSize);
    data.value[4] = static_cast<uint32_t>(values.nDelay);
    if (client->U2UCommandFreeFormat(U2U_FLAGS_FROM_MODERATOR, &data, nullptr, nullptr, 0,
                                     e_U2U_COMMAND_TARGET_THUMBNAIL_REQUEST) != 0) {
        ControllerLog(L"%ls. %ld. SendCommand:U2UCommandFreeFormat(Thumbnail) Error!!",
                      LOG_AT(L"CProjectorManagerTRV10::SendU2UCommandThumbnail"));
        return -5;
    }
    // A repeating request stays on and records its tick; an interval of 0 sends once and switches
    // the request off.
    if (values.nInterval > 0) {
        request.ullLastSendTick = now;
        request.bSent = true;
    } else
        request.bOn = false;
    return 0;
}

// ------------------------------------------------------------ screen lock

int CProjectorManagerTRV10::SendU2UCommandScreenLock(CVaskProjectionClientTRV10* client)
{
    // Called by NextU2UCmd with the user-list lock held.
    SCREEN_LOCK_STATUS_INFO* lock = m_cUInfoList.GetScreenLockStatusInfo();
    if (!client)
        return 0;
    e_command_u2u_free_data data;
    switch (lock->nStatus) {
    case kLockToAsking:
    case kLockToAll: {
        // For ToAsking, the send happens only if some connected user still has a lock request. If
        // none does, the status stays as it is and nothing is sent.
        if (lock->nStatus == kLockToAsking) {
            bool anyMarked = false;
            for (int i = 0; i < m_cUInfoList.GetUserCount(); ++i) {
                const CUserInfo* user = m_cUInfoList.GetUserInfo(i);
                anyMarked |= user && !user->Disconnect && user->bScreenLockRequest;
            }
            if (!anyMarked)
                return 0;
        }
        data.subCode = kFreeScreenLock;
        // Only bit 0 of the stored value is sent.
        data.value[0] = lock->nValue & 1;
        // ToAsking addresses only the users who asked; ToAll broadcasts to everyone.
        if (client->U2UCommandFreeFormat(U2U_FLAGS_FROM_MODERATOR, &data, nullptr, nullptr, 0,
                                         lock->nStatus == kLockToAsking ? e_U2U_COMMAND_TARGET_SCREEN_LOCK
                                                                        : e_U2U_COMMAND_TARGET_ALL) != 0) {
            ControllerLog(L"%ls. %ld. SendCommand:U2UCommandFreeFormat(ScreenLock) Error!!",
                LOG_AT(L"CProjectorManagerTRV10::SendU2UCommandScreenLock"));
            return -5;
        }
        // Status and request marks are reset only after a successful send; a failure returns -5
        // and the same send is tried on the next step.
        lock->nStatus = kLockNothing;
        for (int i = 0; i < m_cUInfoList.GetUserCount(); ++i)
            if (CUserInfo* user = m_cUInfoList.GetUserInfo(i))
                user->bScreenLockRequest = 0;
        return 0;
    }
    case kLockAskModerator: {
        // Without a known moderator the question is dropped, not kept for later.
        CUserInfo* moderator = m_cUInfoList.GetModeratorUserInfo();
        if (!moderator) {
            lock->nStatus = kLockNothing;
            return 0;
        }
        data.subCode = kFreeScreenLockAsk;
        if (client->U2UCommandFreeFormat(U2U_FLAGS_TO_MODERATOR, &data, moderator, nullptr, 0,
                                         e_U2U_COMMAND_TARGET_USER) != 0) {
            ControllerLog(L"%ls. %ld. SendCommand:U2UCommandFreeFormat(ScreenLockRequest) Error!!",
                LOG_AT(L"CProjectorManagerTRV10::SendU2UCommandScreenLock"));
            return -5;
        }
        lock->nStatus = kLockNothing;
        return 0;
    }
    default: return 0;
    }
}

// Takes effect on the session thread's next NextU2UCmd, which broadcasts the value and resets the
// status.
int CProjectorManagerTRV10::SetRequestClientScreenLokStatus(unsigned int value)
{
    CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
    if (m_cUInfoList.GetProjectionConfiguration() != kProjectionConfigModeratedByMe)
        return kU2UNotModerator;
    SCREEN_LOCK_STATUS_INFO* lock = m_cUInfoList.GetScreenLockStatusInfo();
    lock->nStatus = kLockToAll;
    lock->nValue = value;
    return 0;
}

int CProjectorManagerTRV10::GetRequestClientScreenLokStatus(unsigned int* value)
{
    CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
    if (value)
        *value = m_cUInfoList.GetScreenLockStatusInfo()->nValue;
    return 0;
}

// Queues the first lock exchange after connecting: a participant asks its moderator, a moderator
// pushes its value to all. Any other configuration leaves the status alone.
int CProjectorManagerTRV10::AfterConnect(bool)
{
    CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
    const int configuration = m_cUInfoList.GetProjectionConfiguration();
    if (configuration == kProjectionConfigModeratedByOther)
        m_cUInfoList.GetScreenLockStatusInfo()->nStatus = kLockAskModerator;
    else if (configuration == kProjectionConfigModeratedByMe)
        m_cUInfoList.GetScreenLockStatusInfo()->nStatus = kLockToAll;
    return 0;
}

// ------------------------------------------------------------ thumbnails, participant side

void CProjectorManagerTRV10::SetThumbnailSinkForTesting(ThumbnailSink sink)
{
    // The sink replaces the controller in StartSendThumbnail.
    m_fnThumbnailSinkForTesting = std::move(sink);
}

int CProjectorManagerTRV10::StartSendThumbnail(CUserInfo*, int32_t width, int32_t height, int32_t ratio,
                                               int32_t blockSize, int32_t delay, int32_t interval,
                                               bool fromProjector, bool encrypt)
{
    // With monitoring disallowed, the request is ignored and 0 is returned, as if sending had
    // started.
    if (!m_bAllowModeratorMonitoring.load())
        return 0;
    _THUMBNAIL_TRANSFER_INFO info;
    info.bEnable = 1;
    // Interval 0 means one thumbnail; any other value repeats.
    info.bRunOnce = interval == 0 ? 1 : 0;
    info.bReplyFlag = fromProjector ? 1 : 0;
    info.bEncrypt = encrypt ? 1 : 0;
    info.nOffset = delay;
    info.nJpegCompressionRatio = ratio != 0 ? ratio : _THUMBNAIL_TRANSFER_INFO::kDefaultJpegCompressionRatio;
    info.nMaxBlockSize = blockSize != 0 ? blockSize : _THUMBNAIL_TRANSFER_INFO::kDefaultMaxBlockSize;
    // Width and height fall back together: if either is 0, both take the defaults.
    if (width == 0 || height == 0) {
        width = _THUMBNAIL_TRANSFER_INFO::kDefaultWidth;
        height = _THUMBNAIL_TRANSFER_INFO::kDefaultHeight;
    }
    info.nWidth = width;
    info.nHeight = height;
    info.nInterval = interval;
    if (m_fnThumbnailSinkForTesting)
        return m_fnThumbnailSinkForTesting(&info);
    // Returns -1 when there is neither a test sink nor a controller.
    return m_pProjectionController ? m_pProjectionController->SetTransferThumbnailInfo(&info) : -1;
}

// Scans users from *index for one whose thumbnail is complete. It copies that thumbnail into item
// and frees the user's copy.
int CProjectorManagerTRV10::GetThumbnailData(int* index, _SHARE_INFORMATION_MGR_DATA* item)
{
    CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
    const int count = m_cUInfoList.GetUserCount();
    // A negative index starts from 0.
    int position = *index < 0 ? 0 : *index;
    CUserInfo* user = nullptr;
    for (; position < count; ++position) {
        user = m_cUInfoList.GetUserInfo(position);
        // A null user ends the scan with -1 rather than being skipped.
        if (!user)
            return -1;
        if (user->ShareInfo.bComplete)
            break;
    }
    if (position >= count || !user)
        return -1;
    // The complete flag is cleared, so the same thumbnail is never handed out twice.
    user->ShareInfo.bComplete = false;
    *index = position;
    ControllerLog(L"%ls. %ld. Target!(UserUniqID:0x%0x)",
                  LOG_AT(L"CProjectorManagerTRV10::GetThumbnailData"), user->UniqID);
    const uint32_t length = user->ShareInfo.pData ? user->ShareInfo.nDataSize : 0;
    // item owns its buffer. It is reused when large enough, otherwise replaced; at least 1 byte is
    // allocated so an empty thumbnail still gets a valid pointer. A failed allocation leaves
    // capacity 0 and returns -2.
    if (!item->pData || item->nCapacity < length) {
        delete[] item->pData;
        item->pData = new (std::nothrow) unsigned char[length > 0 ? length : 1];
        item->nCapacity = item->pData ? length : 0;
        if (!item->pData)
            return -2;
    }
    item->nUserUniqID = user->UniqID;
    item->nValue1 = user->ShareInfo.nWidth;
    item->nValue2 = user->ShareInfo.nHeight;
    item->nLength = length;
    if (length > 0)
        std::memcpy(item->pData, user->ShareInfo.pData, length);
    // The user's data is freed only after the copy, so a failed allocation above leaves the
    // thumbnail in place but no longer marked complete.
    delete[] user->ShareInfo.pData;
    user->ShareInfo.pData = nullptr;
    user->ShareInfo.nDataSize = 0;
    // The index moves past the user taken. With 3 users, taking user 2 wraps the index to 0 and
    // returns 1; taking user 0 leaves index 1 and returns 0.
    ++*index;
    if (*index >= count) {
        *index = 0;
        return 1;
    }
    return 0;
}

int CProjectorManagerTRV10::ThumbnailNotifyUI(_SHARE_INFORMATION_MGR_DATA* item)
{
    ControllerLog(L"%ls. %ld. start(UserUniqID:0x%0x)",
                  LOG_AT(L"CProjectorManagerTRV10::ThumbnailNotifyUI"), item ? item->nUserUniqID : 0u);
    if (!m_pProjectionController) {
        ControllerLog(L"%ls. %ld. m_pProjectionController == 0. nRet=%d",
                      LOG_AT(L"CProjectorManagerTRV10::ThumbnailNotifyUI"), -1);
        return -1;
    }
    if (!item)
        return -1;
    share_information::ThumbnailNotice notice(item->nUserUniqID, item->nValue1, item->nValue2, item->nLength,
                                              item->pData);
    // Any non-zero result from the callback becomes -3.
    return CallbackMessage(e_NotifyThumbnail, notice.bytes, share_information::kThumbnailNoticeSize) != 0 ? -3 : 0;
}

int CProjectorManagerTRV10::ThumbnailErrorNotifyUI(uint32_t kind, uint32_t error, uint32_t category, uint32_t cause)
{
    if (!m_pProjectionController) {
        ControllerLog(L"%ls. %ld. m_pProjectionController == 0. nRet=%d",
                      LOG_AT(L"CProjectorManagerTRV10::ThumbnailErrorNotifyUI"), -1);
        return -1;
    }
    share_information::ThumbnailErrorNotice notice(kind, error, category, cause);
    const int result =
        CallbackMessage(e_NotifyThumbnail, notice.bytes, share_information::kThumbnailErrorNoticeSize) != 0 ? -3 : 0;
    ControllerLog(L"%ls. %ld. end", LOG_AT(L"CProjectorManagerTRV10::ThumbnailErrorNotifyUI"));
    return result;
}

// ------------------------------------------------------------ received commands

int CProjectorManagerTRV10::AnalysisU2UCommand(ISessionProjector* projector,
                                               vask_records::e_command_u2u_command* command, VASK_INVOICE* invoice,
                                               VASK_OCTET_STRING* payload)
{
    // Parses a received command under the user-list lock. Notices it causes are posted only after
    // the lock is released.
    if (!command)
        return -1;
    const bool fromProjector = (command->flags & U2U_FLAGS_FROM_PJ) != 0;
    // Only commands flagged as coming from a projector may arrive without an invoice.
    if (!invoice && !fromProjector)
        return -1;
    // projectorId is -1 without a projector. position starts at 0 and is set by
    // AcceptU2UCommandLocked for addressed commands.
    U2UReceived received{projector, command, invoice, payload, fromProjector,
                         projector ? projector->GetProjectorID() : -1, 0};
    U2UFollowUp followUp;
    {
        CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        // A rejected command still returns 0; the reason is only logged.
        if (!AcceptU2UCommandLocked(&received))
            return 0;
        (this->*U2UHandlerOf(command->code))(received, &followUp);
        ControllerLog(L"%ls. %ld. End(%d)", LOG_AT(L"CProjectorManagerTRV10::AnalysisU2UCommand"), 0);
    }
    PostU2UFollowUp(received.projectorId, followUp);
    return 0;
}

CProjectorManagerTRV10::U2UHandler CProjectorManagerTRV10::U2UHandlerOf(int code)
{
    struct Entry {
        int code;
        U2UHandler handler;
    };
    // A linear search of a fixed table; any code not listed goes to U2UUnknownLocked, which only
    // logs.
    static constexpr Entry kHandlers[] = {
        {1, &CProjectorManagerTRV10::U2UDisconnectLocked},
        {2, &CProjectorManagerTRV10::U2UPlayLocked},
        {3, &CProjectorManagerTRV10::U2UPauseLocked},
        {4, &CProjectorManagerTRV10::U2UStopLocked},
        {VASK_U2U_CMD_FREE_FORMAT, &CProjectorManagerTRV10::U2UFreeFormatLocked},
        {-5, &CProjectorManagerTRV10::U2UThumbnailErrorLocked},
        {VASK_U2U_CMD_NOTIFY_STATUS, &CProjectorManagerTRV10::U2UNotifyStatusLocked},
    };
    for (const Entry& entry : kHandlers)
        if (entry.code == code)
            return entry.handler;
    return &CProjectorManagerTRV10::U2UUnknownLocked;
}

bool CProjectorManagerTRV10::AcceptU2UCommandLocked(U2UReceived* received)
{
    const vask_records::e_command_u2u_command* command = received->command;
    const VASK_INVOICE* invoice = received->invoice;
    const int configuration = m_cUInfoList.GetProjectionConfiguration();
    CUserInfo* own = m_cUInfoList.GetUserInfoMySelf();
    const uint32_t ownId = own ? own->UniqID : 0;
    // Code -2 is always rejected, before any flag checks.
    if (command->code == -2) {
        ControllerLog(L"%ls. %ld. Reject Command!!(%d, %d, %d)",
                      LOG_AT(L"CProjectorManagerTRV10::AnalysisU2UCommand"), command->word[0],
            command->word[1], command->word[2]);
        return false;
    }
    // A command from a user that claims moderator origin is accepted only while this user is a
    // participant, and only when the invoice sender is the current moderator.
    if (!received->fromProjector && (command->flags & U2U_FLAGS_FROM_MODERATOR)) {
        if (configuration != kProjectionConfigModeratedByOther) {
            ControllerLog(L"%ls. %ld. Not ModerationMode(Participant)!!",
                          LOG_AT(L"CProjectorManagerTRV10::AnalysisU2UCommand"));
            return false;
        }
        CUserInfo* moderator = m_cUInfoList.GetModeratorUserInfo();
        if (!moderator || !invoice || invoice->from.uniqueID != moderator->UniqID) {
            ControllerLog(L"%ls. %ld. FromUser is Not Moderator!!",
                          LOG_AT(L"CProjectorManagerTRV10::AnalysisU2UCommand"));
            return false;
        }
    }
    // A command for the moderator is accepted only while this user is the moderator.
    if ((command->flags & U2U_FLAGS_TO_MODERATOR) && configuration != kProjectionConfigModeratedByMe) {
        ControllerLog(L"%ls. %ld. Not Moderator!!", LOG_AT(L"CProjectorManagerTRV10::AnalysisU2UCommand"));
        return false;
    }
    // An addressed command must list this user's id. The invoice is non-null here because a
    // command without the projector flag and without an invoice was refused in AnalysisU2UCommand.
    if (!(command->flags & (U2U_FLAGS_TO_ALL | U2U_FLAGS_FROM_PJ))) {
        const auto& targets = invoice->toList;
        auto found = std::find_if(targets.begin(), targets.end(),
                                  [&](const VASK_USER_ID& user) { return user.uniqueID == ownId; });
        if (!own || found == targets.end()) {
            ControllerLog(L"%ls. %ld. Not Target!!", LOG_AT(L"CProjectorManagerTRV10::AnalysisU2UCommand"));
            return false;
        }
        // The index of this user in the address list. If the own id is third in toList, position
        // is 2, which later staggers one-time thumbnail replies.
        received->position = static_cast<int>(found - targets.begin());
    } else if (invoice && own && invoice->from.uniqueID == ownId) {
        ControllerLog(L"%ls. %ld. Not Target!!", LOG_AT(L"CProjectorManagerTRV10::AnalysisU2UCommand"));
        return false;
    }
    return true;
}

void CProjectorManagerTRV10::U2UDisconnectLocked(const U2UReceived& received, U2UFollowUp* followUp)
{
    ControllerLog(L"%ls. %ld. Disconnect!!", LOG_AT(L"CProjectorManagerTRV10::AnalysisU2UCommand"));
    ControllerLog(L"%ls. %ld. Ret(ProjID:%d):ENGINE_ERROR_NOTIFY_DISCONNECT_MODERATOR",
        LOG_AT(L"CProjectorManagerTRV10::AnalysisU2UCommand"), received.projectorId);
    // Posted after the lock is released, as a connect-failed notice with the moderator-disconnect
    // code.
    followUp->disconnect = true;
}

void CProjectorManagerTRV10::U2UPlayLocked(const U2UReceived&, U2UFollowUp*)
{
    ControllerLog(L"%ls. %ld. Play!!", LOG_AT(L"CProjectorManagerTRV10::AnalysisU2UCommand"));
    SetProjectionModeParameterSub(-1, static_cast<int>(kModePlay));
}

void CProjectorManagerTRV10::U2UPauseLocked(const U2UReceived&, U2UFollowUp*)
{
    ControllerLog(L"%ls. %ld. Pause!!", LOG_AT(L"CProjectorManagerTRV10::AnalysisU2UCommand"));
    SetProjectionModeParameterSub(-1, static_cast<int>(kModePause));
}

void CProjectorManagerTRV10::U2UStopLocked(const U2UReceived&, U2UFollowUp*)
{
    ControllerLog(L"%ls. %ld. Stop!!", LOG_AT(L"CProjectorManagerTRV10::AnalysisU2UCommand"));
    SetProjectionModeParameterSub(-1, static_cast<int>(kModeStop));
}

void CProjectorManagerTRV10::U2UFreeFormatLocked(const U2UReceived& received, U2UFollowUp* followUp)
{
    const vask_records::e_command_u2u_command* command = received.command;
    // Screen lock is handled here rather than in the free-format analysis, so the UI notice and
    // the run-status update can be posted after the lock is released. Only bit 0 is kept.
    if (command->word[0] == kFreeScreenLock) {
        ControllerLog(L"%ls. %ld. ScreenLockStatus", LOG_AT(L"CProjectorManagerTRV10::AnalysisU2UCommandFreeFormat"));
        followUp->lockValue = command->word[1] & 1;
        m_cUInfoList.GetScreenLockStatusInfo()->nValue = followUp->lockValue;
        followUp->screenLock = true;
        return;
    }
    AnalysisU2UCommandFreeFormatLocked(received.projector, received.position, received.command, received.invoice,
                                       received.payload, received.fromProjector);
}

void CProjectorManagerTRV10::U2UThumbnailErrorLocked(const U2UReceived& received, U2UFollowUp* followUp)
{
    followUp->errorCategory = received.command->word[1];
    followUp->errorCause = received.command->word[2];
    // Category and cause are always recorded, but the error notice is posted only for category 7.
    followUp->thumbnailError = followUp->errorCategory == 7;
}

void CProjectorManagerTRV10::U2UNotifyStatusLocked(const U2UReceived& received, U2UFollowUp*)
{
    // Reported by a participant. The moderator compares it with the mode it last set for that
    // user.
    const uint32_t status = received.command->word[0];
    ControllerLog(L"%ls. %ld. NoticeStatus!!(status:%d)", LOG_AT(L"CProjectorManagerTRV10::AnalysisU2UCommand"),
                  status);
    if (!received.invoice)
        return;
    CUserInfo* sender = m_cUInfoList.GetUserInfoByUniqeID(received.invoice->from.uniqueID);
    if (!sender) {
        ControllerLog(L"%ls. %ld. UserNothing!!", LOG_AT(L"CProjectorManagerTRV10::AnalysisU2UCommand"));
        return;
    }
    if (sender->Disconnect) {
        ControllerLog(L"%ls. %ld. UserDisconnet!!", LOG_AT(L"CProjectorManagerTRV10::AnalysisU2UCommand"));
        return;
    }
    const uint32_t expected = StatusOfMode(sender->ProjectionStatus);
    ControllerLog(expected == 3   ? L"%ls. %ld. pcUserInfo->nProjectionStatus:STOP"
        : expected == 2 ? L"%ls. %ld. pcUserInfo->nProjectionStatus:PAUSE"
                        : L"%ls. %ld. pcUserInfo->nProjectionStatus:PLAY",
        LOG_AT(L"CProjectorManagerTRV10::AnalysisU2UCommand"));
    // Example: the sender's stored mode has the pause bit, so 2 is expected. If the report says 1,
    // the mark is set again and NextU2UCmd re-sends the mode command.
    if (expected != status) {
        ControllerLog(L"%ls. %ld. Status NotEqual!!", LOG_AT(L"CProjectorManagerTRV10::AnalysisU2UCommand"));
        sender->bSendProjectionStatus = true;
    }
}

void CProjectorManagerTRV10::U2UUnknownLocked(const U2UReceived& received, U2UFollowUp*)
{
    ControllerLog(L"%ls. %ld. Unknown Command!!(%d)", LOG_AT(L"CProjectorManagerTRV10::AnalysisU2UCommand"),
                  received.command->code);
}

void CProjectorManagerTRV10::PostU2UFollowUp(int projectorId, const U2UFollowUp& followUp)
{
    // Runs without the user-list lock, in this order: the disconnect notice, the lock update, then
    // the thumbnail error.
    if (followUp.disconnect)
        PostConnectNotice(e_ConnectFailed, projectorId, ENGINE_ERROR_NOTIFY_DISCONNECT_MODERATOR, 0, 0);
    if (followUp.screenLock) {
        // Refreshed before the UI is told, because GetFcnRunStatus depends on the lock value just
        // stored.
        UpdateFcnRunStatus();
        ScreenLockStatusNotifyUI(followUp.lockValue);
    }
    if (followUp.thumbnailError)
        ThumbnailErrorNotifyUI(1, share_information::ThumbnailErrorFromCause(followUp.errorCause),
                               followUp.errorCategory, followUp.errorCause);
}

int CProjectorManagerTRV10::AnalysisU2UCommandFreeFormatLocked(ISessionProjector* projector, int position,
                                                               vask_records::e_command_u2u_command* command,
                                                               VASK_INVOICE* invoice, VASK_OCTET_STRING* payload,
                                                               bool fromProjector)
{
    const uint32_t* word = command->word;
    // Without an invoice there is no sender, so thumbnail start and stop calls get null.
    CUserInfo* sender = invoice ? m_cUInfoList.GetUserInfoByUniqeID(invoice->from.uniqueID) : nullptr;
    const bool encrypt = m_session.bUseRWDShareInformationEncryption.load();
    switch (word[0]) {
    case kFreeThumbnailOnce:
        // Each addressee's delay is its position in the address list times word[5]. Position 2
        // with 100 gives 200, so replies do not all come at once. Interval 0 means one thumbnail.
        StartSendThumbnail(sender, static_cast<int32_t>(word[1]), static_cast<int32_t>(word[2]),
                           static_cast<int32_t>(word[3]), static_cast<int32_t>(word[4]),
                           static_cast<int32_t>(static_cast<uint32_t>(position) * word[5]), 0, fromProjector, encrypt);
        break;
    case kFreeThumbnailRepeat:
        // A repeating request starts with no delay and uses word[5] as its interval.
        StartSendThumbnail(sender, static_cast<int32_t>(word[1]), static_cast<int32_t>(word[2]),
                           static_cast<int32_t>(word[3]), static_cast<int32_t>(word[4]), 0,
                           static_cast<int32_t>(word[5]), fromProjector, encrypt);
        break;
    case kFreeThumbnailStop:
        ControllerLog(L"%ls. %ld. RequestStopThumbnail",
                      LOG_AT(L"CProjectorManagerTRV10::AnalysisU2UCommandFreeFormat"));
        StopSendThumbnail(sender);
        break;
    case kFreeThumbnailAsk: ControllerLog(L"%ls. %ld. IsRequestThumbnail",
                                          LOG_AT(L"CProjectorManagerTRV10::AnalysisU2UCommandFreeFormat")); break;
    case kFreeThumbnailData: {
        if (!payload || !payload->data || payload->length < 1) {
            ControllerLog(L"%ls. %ld. ExtensionParameter(ThumbnailData) Nothing!!",
                          LOG_AT(L"CProjectorManagerTRV10::AnalysisU2UCommandFreeFormat"));
            break;
        }
        const uint8_t* bytes = payload->data;
        uint32_t length = payload->length;
        std::vector<unsigned char> plain;
        CProjectorTRV10* trv10 = projector ? AsTRV10Projector(GetProjector(projector->GetProjectorID())) : nullptr;
        // Decryption happens only when the command's last byte is set and the projector reports
        // encrypted information; otherwise the payload is used as received.
        if (command->lastByte != 0 && trv10 && trv10->IsEncryptInfo()) {
            ControllerLog(L"%ls. %ld. Run Decrypt !!", LOG_AT(L"CProjectorManagerTRV10::AnalysisU2UCommandFreeFormat"));
            // Copied so the payload itself is never passed in for decryption.
            plain.assign(bytes, bytes + length);
            unsigned char* out = nullptr;
            int outLength = 0;
            // A failed decryption drops this block; nothing is handed to the user list.
            if (trv10->DecryptData(plain.data(), length, &out, &outLength) != 0 || !out || outLength < 0) {
                ControllerLog(L"%ls. %ld. Decrypt Error!!",
                              LOG_AT(L"CProjectorManagerTRV10::AnalysisU2UCommandFreeFormat"));
                break;
            }
            bytes = out;
            length = static_cast<uint32_t>(outLength);
        }
        // Without an invoice the sender is unknown, so the block is dropped even after decryption.
        if (!invoice)
            break;
        // The block header is rebuilt from the command words, and the block goes to the user list
        // under the sender's id.
        e_u2u_command_free_data_param_thumbnail_data header{};
        header.nWidth = word[1];
        header.nHeight = word[2];
        header.info.nSequence = word[3];
        header.info.nTotalSize = word[4];
        header.info.nBlockCount = word[5];
        header.info.nBlockNo = word[6];
        m_cUInfoList.RecvThumbnailData(&header, &invoice->from, bytes, length);
        break;
    }
    case kFreeScreenLockAsk: {
        if (!invoice)
            break;
        if (!sender) {
            ControllerLog(L"%ls. %ld. Unknown User", LOG_AT(L"CProjectorManagerTRV10::AnalysisU2UCommandFreeFormat"));
            break;
        }
        SCREEN_LOCK_STATUS_INFO* lock = m_cUInfoList.GetScreenLockStatusInfo();
        // While a lock for all is already pending, that broadcast covers this asker too, so no
        // request mark is set.
        if (lock->nStatus != kLockToAll) {
            lock->nStatus = kLockToAsking;
            sender->bScreenLockRequest = 1;
        }
        break;
    }
    default: break;
    }
    return 0;
}

// ------------------------------------------------------------ disconnect after the master's answer

int CProjectorManagerTRV10::AnalysisRecvDisconnectCmd(ISessionProjector* projector, int replyId, int, int)
{
    ControllerLog(L"%ls. %ld. Start(Cmd:%d)", LOG_AT(L"CProjectorManagerTRV10::AnalysisRecvDisconnectCmd"), replyId);
    CProjector* owner = projector ? GetProjector(projector->GetProjectorID()) : nullptr;
    // Only the master's answer chooses the next disconnect command; a mirror's answer is just
    // logged.
    if (IsMasterProjector(owner)) {
        ControllerLog(L"%ls. %ld. Projector is Master", LOG_AT(L"CProjectorManagerTRV10::AnalysisRecvDisconnectCmd"));
        // When the master refuses to end the session, this user leaves alone. The UI is told
        // first, then only the master's session is dropped.
        if (replyId == e_cmd_reject_terminate_session) {
            ControllerLog(L"%ls. %ld. Ret(ProjID:%d):ENGINE_ERROR_DISCONNECT_MYSELFONLY",
                LOG_AT(L"CProjectorManagerTRV10::AnalysisRecvDisconnectCmd"), owner->GetProjectorID());
            DisconnectMyselfNotifyUI(owner);
            ControllerLog(L"%ls. %ld. Set NextRunDisconnectCmd is _e_NextRunDisconnectCmdDropMaster",
                LOG_AT(L"CProjectorManagerTRV10::AnalysisRecvDisconnectCmd"));
            // Stored in the atomic that NextDisconnectCmd consumes on the session thread.
            m_session.nNextRunDisconnectCmd = _e_NextRunDisconnectCmdDropMaster;
        } else if (replyId == e_cmd_terminated_session) {
            ControllerLog(L"%ls. %ld. Set NextRunDisconnectCmd is _e_NextRunDisconnectCmdTerminateMirror",
                LOG_AT(L"CProjectorManagerTRV10::AnalysisRecvDisconnectCmd"));
            m_session.nNextRunDisconnectCmd = _e_NextRunDisconnectCmdTerminateMirror;
        } else {
            ControllerLog(L"%ls. %ld. Set NextRunDisconnectCmd is _e_NextRunDisconnectCmdDropMirror",
                LOG_AT(L"CProjectorManagerTRV10::AnalysisRecvDisconnectCmd"));
            m_session.nNextRunDisconnectCmd = _e_NextRunDisconnectCmdDropMirror;
        }
    } else {
        ControllerLog(L"%ls. %ld. Projector is Mirror", LOG_AT(L"CProjectorManagerTRV10::AnalysisRecvDisconnectCmd"));
    }
    ControllerLog(L"%ls. %ld. End(%d)", LOG_AT(L"CProjectorManagerTRV10::AnalysisRecvDisconnectCmd"), 0);
    return 0;
}

int CProjectorManagerTRV10::NextDisconnectCmd()
{
    // 0 means no command is pending.
    const int command = m_session.nNextRunDisconnectCmd.load();
    if (command == 0)
        return 0;
    // Drop-master targets only the master; the terminate and drop-mirror commands target only the
    // mirrors.
    const bool toMaster = command == _e_NextRunDisconnectCmdDropMaster;
    const bool terminate = command == _e_NextRunDisconnectCmdTerminateMirror;
    ControllerLog(toMaster ? L"%ls. %ld. Target Projector is Master" : L"%ls. %ld. Target Projector is Mirror",
        LOG_AT(L"CProjectorManagerTRV10::NextDisconnectCmd"));
    ControllerLog(terminate ? L"%ls. %ld. Use Command is Terminate Session" : L"%ls. %ld. Use Command is Drop Session",
        LOG_AT(L"CProjectorManagerTRV10::NextDisconnectCmd"));
    const auto& projectors = GetProjectorList();
    // With no projectors the command is not taken, so it stays pending for a later pass.
    if (projectors.empty()) {
        ControllerLog(L"%ls. %ld. Projector Nothing!!", LOG_AT(L"CProjectorManagerTRV10::NextDisconnectCmd"));
        return 0;
    }
    // Taken by exchange: a command set while this one runs stays for the
    // next pass.
    int expected = command;
    m_session.nNextRunDisconnectCmd.compare_exchange_strong(expected, 0);
    for (const auto& entry : projectors) {
        CProjector* projector = entry.second;
        const bool master = IsMasterProjector(projector);
        if (master != toMaster)
            continue;
        CVaskProjectionClient* client = projector->GetVaskProjectionClient();
        if (!client)
            continue;
        if (master)
            ControllerLog(L"%ls. %ld. Run DisconnectProjector(ID:%d)",
                          LOG_AT(L"CProjectorManagerTRV10::NextDisconnectCmd"), entry.first);
        // terminate decides between ending and dropping the session on each targeted projector.
        client->DisconnectProjector(terminate, false);
    }
    return 0;
}

