#pragma once
// The projector manager of the multi-user generation: the session's users,
// the projectors of one connection with the master first, the manager
// connect status that the connect-sequence servers and session clients
// drive, the connect itself, cancel, disconnect, the end-of-connection
// notice and the filter every notice goes through on its way up.
//
// The connect-sequence servers reach it as IProjectionServerManager, the
// session clients as ISessionProjectorManagerTRV10.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <pthread.h>
#include <set>
#include <vector>

#include "Engine/common/AtomicRecord.h"
#include "Engine/common/CProjectorManagerNetwork.h"
#include "Engine/common/CProjectorManagerTRV10NoticeFilter.h"
#include "Engine/common/CProjectorManagerStatusRule.h"
#include "Engine/common/CProjectorManagerTRV10Rules.h"
#include "Engine/common/CShareInfomationMgr.h"
#include "Engine/common/CTRV10DeliveryReceiver.h"
#include "Engine/common/TRV10ShareInformationRecords.h"
#include "Engine/common/ThumbnailTransferInfo.h"
#include "Engine/common/CUserInfoList.h"
#include "Engine/common/ProjectionServerOwners.h"
#include "Engine/common/SessionOwnersTRV10.h"
#include "Engine/common/SessionEndNotices.h"

class CProjectorLogManager;
class CProjectorLogTransfer;
class CProjectorTRV10;
class CVaskProjectionClientTRV10;

// The user list, the moderation state, the user-to-user marks, the screen
// lock and the delivery-control queue of the multi-user manager. Recursive:
// the pen-forwarding run status reads the user list and is updated both from
// steps that hold this lock and from steps that do not.
LUMORA_EXPORT extern pthread_mutex_t sSYNCRO_NAME_ACCESS_USER_LIST;
// The layout-update state of the multi-user manager.
LUMORA_EXPORT extern pthread_mutex_t sSYNCRO_NAME_TRV10_UPDATE_LAYOUT;
// Reassembly of delivery and projector-log blocks and their hand-over to the
// share-information thread.
LUMORA_EXPORT extern pthread_mutex_t gSYNCRO_NAME_SHARE_INFORMATION_MGR;

// One block-wise transfer being received: sequence number, bytes received,
// total size, last block number, total blocks.
struct TRV10_RECEIVE_WORDS {
    uint32_t nSequenceNo = 0;
    uint32_t nRecvSize = 0;
    uint32_t nTotalSize = 0;
    uint32_t nLastBlockNo = 0;
    uint32_t nTotalBlocks = 0;
};

class LUMORA_EXPORT CProjectorManagerTRV10 : public CProjectorManagerNetwork,
                                             public ISessionProjectorManagerTRV10,
                                             public IProjectionServerManager,
                                             public IShareInformationSource,
                                             private CProjectorManagerTRV10NoticeFilter::Host {
public:
    static constexpr uint64_t kDefaultTimeoutMs = 10000;
    // Parameter ids this generation handles itself.
    static constexpr int kParamScreenDivision = 8;
    static constexpr int kParamAllowModeratorMonitoring = 21;
    static constexpr int kParamUploadProjectorLog = 25;
    static constexpr int kParamUseWebRTC = 32;
    static constexpr int kRetModerated = -433;
    // The session socket was already closed at a disconnect.
    static constexpr int kInvalidSocket = -100;

    CProjectorManagerTRV10();
    ~CProjectorManagerTRV10() override;

    // Overrides of the base slots, in their order.
    int ConnectProjector(_TRVENGINE_CONNECTPROJLIST* list, CDisplay* display, wchar_t* userName, bool audio) override;
    using CProjectorManagerNetwork::ConnectProjector;
    int DisconnectProjector(int projectorId, bool terminate) override;
    void NoteUserDisconnect() override { m_sessionEnd.RecordUserDisconnect(); }
    int PrepareConnectProjector(_TRVENGINE_CONNECTPROJLIST* list) override;
    int SetProjectionParametersInfo(int parameterId, void* data, int size) override;
    int CallbackMessage(int code, void* data, int size) override;
    bool IsConnecting() override;
    int PrepareConnectClientResolution(_TRVENGINE_CONNECTPROJLIST* list) override;
    int SetProjectionModeParameter(int projectorId, int mode) override;
    int SetUserMode(int mode, wchar_t* moderatorPassword) override;
    // Appended: the own projection mode without the participant test.
    int SetProjectionModeParameterSub(int projectorId, int mode) override;

    // Connect preparation.
    int PrepareConnectMaxUserNum(_TRVENGINE_CONNECTPROJLIST* list);
    // Parameter 8: the next four-screen layout (null: the current one again).
    int UpdateActiveList(_TRVENGINE_MULTILAYOUT* layout);
    int InitializeActiveList();

    // Layout updates (CProjectorManagerTRV10Layout.cpp).
    int NextMalutiLayoutCmdSub();
    int SendVaskUpdateActiveList();
    int SendVaskMirrorUpdateActiveList();
    int AnalysisAcceptUpdateActiveListSub(ISessionProjector* projector, uint32_t sequence, VASK_USER_ID* updater,
                                          VASK_USER_ID_LIST* active, VASK_USER_ID_LIST* reserve);
    int AnalysisRejectUpdateActiveListSub(ISessionProjector* projector, uint32_t sequence, int category, int cause);
    int AnalysisAcceptMirrorUpdateActiveListSub(ISessionProjector* projector, uint32_t sequence,
                                                VASK_USER_ID* updater, VASK_USER_ID_LIST* active,
                                                VASK_USER_ID_LIST* reserve);
    int AnalysisAcceptMirrorUpdateActiveListSubSub(ISessionProjector* projector, uint32_t sequence);
    int AnalysisRejectMirrorUpdateActiveListSub(ISessionProjector* projector, uint32_t sequence, int category,
                                                int cause);
    int AnalysisUserListSub(uint32_t sequence, VASK_USER_ID_LIST* active, VASK_USER_ID_LIST* reserve,
                            VASK_USER_ID_LIST* all, bool firstUser);
    bool GetCurrentAcceptSeqNo(uint32_t* sequence);
    // Call with the layout lock held.
    void IsEndUpdateLayout(bool* ended, int* result);
    int LayoutNotifyUI(VASK_USER_ID* updater, VASK_USER_ID_LIST* active, VASK_USER_ID_LIST* reserve);
    int UserListNotifyUI(bool next);
    int CreateNotifyDataLayout(unsigned char** record, uint32_t* size, VASK_USER_ID* updater,
                               VASK_USER_ID_LIST* active, VASK_USER_ID_LIST* reserve);
    int CreateDataNotifyUserListInfo(unsigned char** record, uint32_t* size, bool next);
    int DeliveryInfoNotifyUI(unsigned char* data, int size);

    // Projection modes and moderation (CProjectorManagerTRV10Moderation.cpp).
    int CheckModeratorPassword(const wchar_t* password);
    int NextChangeUserModeCmd();
    int NextChangeUserModeCmdSub(bool* changed);
    int SendRequestModeration();
    int SendReleaseModeration();
    int AnalysisAcceptModerationSub();
    int AnalysisRejectModerationSub();
    int ProjectionConfigurationNotifyUI(bool request);
    int ProjectionConfigurationNotifyUISub(_TRVENGINE_PROJECTION_CONFIGURATION_INFO* record);
    int ScreenLockStatusNotifyUI(uint32_t value);
    // The user-to-user step and the delivery time-outs
    // (CProjectorManagerTRV10U2U.cpp, CProjectorManagerTRV10Delivery.cpp).
    virtual int NextU2UCmd();
    virtual void CheckTimeoutDelivery();
    // State readers for the session's tests and the engine.
    int GetUserModeStep();
    bool IsModeratorPasswordChecked() const { return m_session.bModeratorPasswordChecked.load(); }
    bool IsFirstRecvRequireConnectPconAfterReconnect() const
    {
        return m_session.bFirstRecvRequireConnectPconAfterReconnect.load();
    }
    bool IsOtherUserUpdating();

    // Connect status (status values TRV10STATUS_*).
    ManagerStatus GetTRV10ConnectStatus() override { return m_nTRV10ConnectStatus.load(); }
    // Puts the machine in `status` without a report, for tests that start
    // from a status the group reaches on its own.
    void SetConnectStatusForTesting(ManagerStatus status) { m_nTRV10ConnectStatus = status; }
    int ReportSessionStatus(ManagerStatus status) override;
    void ConnectCancel() override;
    int DisconnectMyselfNotifyUI(CProjector* projector);
    void SetNextRunDisconnectCmdDropMirrorFlg();
    int GetNextRunDisconnectCmd() const { return m_session.nNextRunDisconnectCmd.load(); }
    void ConnectEnd(CVaskProjectionServer* server, int code, int category, int cause) override;

    // This computer on a screen of the active list.
    void SetCurrentStatusOfMyself();
    void SetCurrentStatusOfMyself(const VASK_USER_ID_LIST* active) override;
    void SetCurrentStatusOfMyself(const _TRVENGINE_MULTILAYOUT* layout);
    bool IsActiveStatusOfMyself() const { return m_session.bMyselfUserActive.load(); }
    bool IsHasControlPad() override;
    void UpdateFcnRunStatus();
    // Pen forwarding may run (CProjectorManagerTRV10Status.cpp).
    virtual bool GetFcnRunStatus();
    void StopSendThumbnail(CUserInfo* user);

    // Accessors of the session clients and servers.
    CUserInfoList* GetUserInfoList() override { return &m_cUInfoList; }
    PROJECTOR_INFO_LIST GetProjectorInfoList() override { return m_vecProjectorInfo; }
    int GetUseConnectUserMode() override { return m_session.nConnectUserMode.load(); }
    void SetCheckConnectSSIDFlg(bool joined) override { m_session.bCheckConnectSSID = joined; }
    void SetSupportRWDThumbnailFlg(bool value) override { m_session.bSupportRWDThumbnail = value; }
    bool GetSupportRWDThumbnailFlg() override { return m_session.bSupportRWDThumbnail.load(); }
    void SetSupportRWDImageDeliveryFlg(bool value) override { m_session.bSupportRWDImageDelivery = value; }
    bool GetSupportRWDImageDeliveryFlg() override { return m_session.bSupportRWDImageDelivery.load(); }
    void SetUseRWDShareInformationEncryption(bool value) override { m_session.bUseRWDShareInformationEncryption = value; }
    bool GetUseRWDShareInformationEncryption() const { return m_session.bUseRWDShareInformationEncryption.load(); }
    bool GetIsProjectorLogsSending() override { return m_bProjectorLogsSending.load(); }
    bool GetIsUseWebRTC() override;
    bool GetAllowModeratorMonitoring() const { return m_bAllowModeratorMonitoring.load(); }
    bool IsPendingUserListNotify() const { return m_session.bPendingUserListNotify.load(); }
    int GetConnectProjectorCount() const { return m_session.nConnectProjectorCount.load(); }
    // The connect-sequence servers still running.
    int GetRunningServerCount() const { return m_cRunningServers.Running(); }
    void SetRunningServersForTesting(int count)
    {
        m_sessionEnd.Reset();
        m_cRunningServers.Started(count);
    }

    // Delivery and projector-log receive state (filled by the transfers).
    void ClearDeliveryInfo(bool all);
    void ClearProjectorLogInfo(bool all);
    // Where the delivery transfers stand: none, a control request queued,
    // waiting for the master projector's data, or receiving it.
    static constexpr int kDeliveryStateNone = 0;
    static constexpr int kDeliveryStateRequested = 1;
    static constexpr int kDeliveryStateWaiting = 2;
    static constexpr int kDeliveryStateReceiving = 3;
    int GetDeliveryStatus() const { return m_session.nDeliveryStatus.load(); }
    void SetDeliveryStatusForTesting(int status) { m_session.nDeliveryStatus = status; }
    // Layout-update state (the layout steps fill it).
    int GetUpdateLayoutStep();
    void SetUpdateLayoutStepForTesting(int step, bool flags);
    // Only the step: the retry mark of an earlier round stays.
    void SetUpdateLayoutStepOnlyForTesting(int step);
    bool AnyUpdateLayoutFlag();

    // ISessionProjectorManager: this manager answers the multi-user queries.
    ISessionProjectorManagerTRV10* GetProjectorManagerTRV10() override { return this; }
    bool IsEndFlg() override { return CProjectorManagerNetwork::IsEndFlg(); }

    // IProjectionServerManager.
    bool IsTRVManager() override { return false; }
    int GetConncectMode() override { return CProjectorManagerNetwork::GetConncectMode(); }
    INetworkManager* GetNetworkManager() override { return CProjectorManagerNetwork::GetNetworkManager(); }
    void SetServerRecvWaitOKCount(int) override {}
    int ConfirmClientResolutions() override { return CProjectorManagerNetwork::ConfirmClientResolutions(); }
    // Session steps of the server thread; the steps' own work lands with
    // the layout, moderation and WebRTC features (0 until then).
    int NextDisconnectCmd() override;
    int GetUserListCmd() override;
    int NextMalutiLayoutCmd() override;
    int NextModerationCmd() override;
    int SendWebRTCCmd() override;
    int NextReconnectCmd() override { return CProjectorManagerNetwork::NextReconnectCmd(); }

    // ISessionProjectorManagerTRV10: operations the layout, moderation,
    // user-to-user and delivery features fill (0 until then).
    void ChkUserModeRequest() override;
    int AfterConnect(bool reconnected) override;
    void NotifyNowProjectionModeToModerator() override;
    int AnalysisAcceptUpdateActiveList(ISessionProjector* projector, uint32_t sequence, VASK_USER_ID* updater,
                                       VASK_USER_ID_LIST* active, VASK_USER_ID_LIST* reserve) override;
    int AnalysisRejectUpdateActiveList(ISessionProjector* projector, uint32_t sequence, int category,
                                       int cause) override;
    int AnalysisAcceptMirrorUpdateActiveList(ISessionProjector* projector, uint32_t sequence, VASK_USER_ID* updater,
                                             VASK_USER_ID_LIST* active, VASK_USER_ID_LIST* reserve) override;
    int AnalysisRejectMirrorUpdateActiveList(ISessionProjector* projector, uint32_t sequence, int category,
                                             int cause) override;
    int AnalysisAcceptModeration(ISessionProjector* projector) override;
    int AnalysisRejectModeration(ISessionProjector* projector, int category, int cause) override;
    int AnalysisU2UCommand(ISessionProjector* projector, vask_records::e_command_u2u_command* command,
                           VASK_INVOICE* invoice, VASK_OCTET_STRING* payload) override;
    int AnalysisUserList(ISessionProjector* projector, uint32_t sequence, VASK_USER_ID_LIST* active,
                         VASK_USER_ID_LIST* reserve, VASK_USER_ID_LIST* all, bool firstUser) override;
    int SetRWDControlModeInfo(ISessionProjector* projector, VASK_RWD_CONTROL_MODE* mode) override;
    int AnalysisRWDControlMode(ISessionProjector* projector, VASK_RWD_CONTROL_MODE* mode, bool restarted) override;
    int AnalysisRecvDisconnectCmd(ISessionProjector* projector, int replyId, int category, int cause) override;
    int AnalysisDeliveryData(ISessionProjector* projector, vask_records::e_command_delivery_data* record,
                             VASK_OCTET_STRING* data, bool udp) override;
    int AnalysisControlDelivery(ISessionProjector* projector,
                                vask_records::e_command_control_delivery* record) override;
    int AnalysisNotifyDeliveryData(ISessionProjector* projector,
                                   vask_records::e_command_notify_delivery* record) override;
    // Projector logs (CProjectorManagerTRV10Logs.cpp): 290 under the
    // user-list lock, 291 under gSYNCRO_NAME_SHARE_INFORMATION_MGR.
    int AnalysisReplyProjectorLogs(ISessionProjector* projector,
                                   vask_records::e_command_reply_projector_logs* record) override;
    int AnalysisProjectorLogs(ISessionProjector* projector, vask_records::e_command_send_projector_logs* record,
                              VASK_OCTET_STRING* octets) override;
    unsigned char* GetRequestProjectorLogsExtParamData() override;
    int GetRequestProjectorLogsExtParamLength() override;
    SessionEndNotices* GetSessionEndNotices() override { return &m_sessionEnd; }
    // Callers hold gSYNCRO_NAME_SHARE_INFORMATION_MGR.
    int InitializeProjectorLogData(uint32_t totalSize, uint32_t totalBlock, uint32_t blockNo);
    int SendProjectorLogs();
    // A log manager with fixed common values, before the first log message.
    void SetProjectorLogManagerForTesting(std::unique_ptr<CProjectorLogManager> logManager);
    // The log receive state, for tests (under gSYNCRO_NAME_SHARE_INFORMATION_MGR).
    bool IsProjectorLogReceiving();
    int GetResultReplyPJLog();

    // WebRTC queries, the suspend notice (CProjectorManagerTRV10Status.cpp).
    int IsWebRTCMode(int projectorId, bool* webRTC) override;
    int GetWebRTCEncodeMethod(int projectorId, int* method) override;
    void NotifySuspendOS() override;

    // User-to-user commands, thumbnails and screen lock
    // (CProjectorManagerTRV10U2U.cpp).
    int SetProjectionModeOtherUser(unsigned int userId, int unused, int mode) override;
    int DisConnectProjectorOtherUser(unsigned int userId, _TRVENGINE_CONNECTPROJLIST* unused) override;
    int SetSendRequestThumbnailInformation(_TRVENGINE_REQUEST_SHARE_INFORMATION_THUMBNAIL_DATA* request) override;
    int SetRequestClientScreenLokStatus(unsigned int value) override;
    int GetRequestClientScreenLokStatus(unsigned int* value) override;
    bool IsDisconnecting() override { return m_session.nNextRunDisconnectCmd.load() != 0; }
    int SendU2UCommandStatus(CVaskProjectionClientTRV10* client, CUserInfo* user, bool notifyNow);
    int SendU2UCommandThumbnail(CVaskProjectionClientTRV10* client);
    int SendU2UCommandScreenLock(CVaskProjectionClientTRV10* client);
    // Call with the user-list lock held.
    void SetSendRequestThumbnailFlg(bool on, uint32_t count, const uint32_t* ids, int32_t interval, int32_t width,
                                    int32_t height, int32_t ratio, int32_t blockSize, int32_t delay);
    int StartSendThumbnail(CUserInfo* sender, int32_t width, int32_t height, int32_t ratio, int32_t blockSize,
                           int32_t delay, int32_t interval, bool fromProjector, bool encrypt);
    int ThumbnailErrorNotifyUI(uint32_t kind, uint32_t error, uint32_t category, uint32_t cause);
    int ThumbnailNotifyUI(_SHARE_INFORMATION_MGR_DATA* item);
    int GetThumbnailData(int* index, _SHARE_INFORMATION_MGR_DATA* item);
    // The moderator's thumbnail request as the user-to-user step sends it:
    // whether it is on and when it last went out, and the values it asks for.
    struct ThumbnailSending {
        bool bOn = false;
        bool bSent = false; // ullLastSendTick holds a send (a tick of 0 is a tick too)
        uint64_t ullLastSendTick = 0;
        bool operator==(const ThumbnailSending&) const = default;
    };
    struct ThumbnailValues {
        int32_t nInterval = -1;
        int32_t nMaxBlockSize = -1;
        int32_t nRatio = -1;
        int32_t nWidth = -1;
        int32_t nHeight = -1;
        int32_t nDelay = -1;
    };
    struct ThumbnailRequest : ThumbnailSending, ThumbnailValues {};
    ThumbnailRequest GetThumbnailRequest();
    // Test hook: what StartSendThumbnail/StopSendThumbnail hand the projection
    // controller (null: the controller itself).
    using ThumbnailSink = std::function<int(_THUMBNAIL_TRANSFER_INFO*)>;
    void SetThumbnailSinkForTesting(ThumbnailSink sink);
    void SetNextRunDisconnectCmdForTesting(int command) { m_session.nNextRunDisconnectCmd = command; }

    // Delivery transfers (CProjectorManagerTRV10Delivery.cpp).
    int SetSendRequestDeliveryInformation(_TRVENGINE_CONTROL_DELIVERY* request) override;
    int ControlDelivery(_TRVENGINE_CONTROL_DELIVERY* request) override;
    static uint8_t SetDeliveryParmission(const _TRVENGINE_CONTROL_DELIVERY* request);
    void RequestResendDeliverData();
    int GetDeliveryData(_SHARE_INFORMATION_MGR_DATA* item);
    int DeliveryNotifyUI(_SHARE_INFORMATION_MGR_DATA* item);
    // The receive state; the caller holds the share-information lock.
    CTRV10DeliveryReceiver& GetDeliveryReceiverLocked() { return m_cDelivery; }
    size_t GetQueuedDeliveryControlCount();

    // The share-information thread.
    int ShareInformationNotify(_e_ShareInformationNotifyPhase* phase, int* index,
                               _SHARE_INFORMATION_MGR_DATA* item) override;
    void StartShareInformationThread() override;
    void EndShareInformationThread() override;
    bool StillRunning() override;
    CShareInfomationMgr& GetShareInfomationMgr() { return m_cShareInfomationMgr; }

protected:
    IProjectionServerManager* GetProjectionServerManager() override { return this; }

private:
    // CProjectorManagerTRV10NoticeFilter::Host.
    bool HasProjectionController() override { return m_pProjectionController != nullptr; }
    int ForwardToController(int code, void* data, int size) override;
    int GetConnectModeOfList() override { return m_nConnectMode.load(); }
    bool GetCheckConnectSSIDFlg() override { return m_session.bCheckConnectSSID.load(); }
    void ResetUpdateLayoutState() override;

    // Posts a CONNECT_RETINFO notice through CallbackMessage.
    int PostConnectNotice(int code, int projectorId, int retCode, int category, int cause);
    // The delivery error notice when status 6 begins during a delivery.
    void NotifyDeliveryErrorOnReconnect();
    // Whether a session client of the projectors still retries its connection.
    bool AnyClientRetrying();
    // Layout helpers; the caller holds the layout lock.
    void ResetUpdateLayoutStateLocked();
    int InitializeActiveListLocked();
    int UpdateActiveListLocked(_TRVENGINE_MULTILAYOUT* layout);
    // Notices owed by a step that held a lock, posted after it in order.
    enum class OwedNotice { UserList, UserListNext, Layout, LayoutEmpty, Configuration, ConfigurationRequest,
                            ScreenLockOff };
    void PostOwedNotices(const std::vector<OwedNotice>& owed, VASK_USER_ID* updater = nullptr,
                         VASK_USER_ID_LIST* active = nullptr, VASK_USER_ID_LIST* reserve = nullptr);
    // The sub-step of a control-mode message; fills the notices it makes due.
    int AnalysisRWDControlModeSub(VASK_RWD_CONTROL_MODE* mode, bool restarted, std::vector<OwedNotice>* owed);
    CProjector* GetMasterProjector();
    // The session's failure of a step: notice 2 of all projectors, -406/97/11.
    void NotifySessionStepError();
    bool IsMasterProjector(CProjector* projector);

    CUserInfoList m_cUInfoList;
    // Written under the status lock; read without it.
    std::atomic<ManagerStatus> m_nTRV10ConnectStatus{ManagerStatus::NotConnect};
    PROJECTOR_INFO_LIST m_vecProjectorInfo;

    // The state of one connect, in records by the lock that guards them.
    // ConnectProjector starts each afresh by assigning the whole record (an
    // atomic record by its Reset()); a field added to a record starts afresh
    // with it. Settings made through parameters before a connect
    // (m_bAllowModeratorMonitoring, m_bProjectorLogsSending, m_bUseWebRTC)
    // are no session state and stay outside.

    // Under the status lock: the session-start reports counted toward
    // Session.
    struct StatusTally {
        int nSessionStartCount = 0;
        bool operator==(const StatusTally&) const = default;
    };
    StatusTally m_statusTally;

    // Under sSYNCRO_NAME_TRV10_UPDATE_LAYOUT: this computer's own layout
    // update, and another user's update seen from here. Status Reconnecting
    // starts the whole record afresh; an own update that ends starts `own`
    // afresh.
    struct OwnLayoutUpdate {
        int nUpdateLayoutStep = 0;
        bool bReqUpdateLayout = false;
        bool bReqUpdateMirrorLayout = false;
        bool bRetryUpdateLayout = false;
        bool bAcceptMyLayout = false;
        bool bReqKeyEmulationLan = false;
        uint64_t ulUpdateLayoutTick = 0;
        uint64_t ulUpdateLayoutTimeout = kDefaultTimeoutMs;
        bool operator==(const OwnLayoutUpdate&) const = default;
    };
    struct LayoutUpdate {
        OwnLayoutUpdate own;
        bool bOtherUserUpdating = false;
        uint64_t ulOtherUserUpdateTick = 0;
        uint64_t ulOtherUserUpdateTimeout = kDefaultTimeoutMs;
        bool operator==(const LayoutUpdate&) const = default;
    };
    LayoutUpdate m_layout;

    // Under sSYNCRO_NAME_ACCESS_USER_LIST: the moderator-mode request.
    struct UserModeRequest {
        int nUserModeStep = 0;
        int nRequestUserMode = 0;
        bool bUserModeRequestInConnect = false;
        uint64_t ulUserModeTick = 0;
        uint64_t ulUserModeTimeout = kDefaultTimeoutMs;
        bool operator==(const UserModeRequest&) const = default;
    };
    UserModeRequest m_userMode;
    // Under sSYNCRO_NAME_ACCESS_USER_LIST: what this computer, as moderator,
    // asks of the others and the user-to-user step has still to send: the
    // thumbnail request (its targets are marks in this session's user list)
    // and the queued delivery controls (the queue's first is sent while the
    // delivery status says requested).
    struct ModeratorRequests {
        ThumbnailSending thumbnail;
        std::vector<_TRVENGINE_CONTROL_DELIVERY> deliveryControls;
        bool operator==(const ModeratorRequests&) const = default;
    };
    ModeratorRequests m_moderatorRequests;
    // Under sSYNCRO_NAME_ACCESS_USER_LIST, kept across connects: the
    // thumbnail values last asked for, which a later request's invalid
    // values fall back on.
    ThumbnailValues m_thumbnailValues;

    // Without a lock: flags that the controller, the server threads and the
    // session clients read and write one at a time (the delivery status
    // changes under the user-list lock, see CProjectorManagerTRV10Delivery).
#define LUMORA_TRV10_MANAGER_SESSION_FIELDS(X)                                                                 \
    X(bool, bFirstRecvUserList, true)                                                                          \
    X(int, nConnectProjectorCount, 0)                                                                          \
    X(int, nNextRunDisconnectCmd, 0)                                                                           \
    X(int, nConnectUserMode, 0)                                                                                \
    X(bool, bMyselfUserActive, true)                                                                           \
    X(bool, bFirstRecvRequireConnectPconAfterReconnect, false)                                                 \
    X(bool, bPendingUserListNotify, false)                                                                     \
    X(bool, bCheckConnectSSID, false)                                                                          \
    X(int, nDeliveryStatus, kDeliveryStateNone)                                                                \
    X(bool, bSupportRWDThumbnail, false)                                                                       \
    X(bool, bSupportRWDImageDelivery, false)                                                                   \
    X(bool, bUseRWDShareInformationEncryption, true)                                                           \
    X(bool, bModeratorPasswordChecked, false)
    LUMORA_ATOMIC_RECORD(SessionFlags, LUMORA_TRV10_MANAGER_SESSION_FIELDS);
#undef LUMORA_TRV10_MANAGER_SESSION_FIELDS
    SessionFlags m_session;

public:
    // The records as they stand, for the tests that check a new connect
    // starts each afresh.
    struct SessionRecords {
        StatusTally statusTally;
        LayoutUpdate layout;
        UserModeRequest userMode;
        ModeratorRequests moderatorRequests;
        SessionFlags::Values session;
        bool operator==(const SessionRecords&) const = default;
    };
    SessionRecords GetSessionRecordsForTesting();

private:
    // Delivery receive state, under gSYNCRO_NAME_SHARE_INFORMATION_MGR.
    CTRV10DeliveryReceiver m_cDelivery;
    ThumbnailSink m_fnThumbnailSinkForTesting;
    std::atomic<bool> m_bAllowModeratorMonitoring{true};
    // The projector-log manager and the log exchange over it, made at the
    // first log message (the agent information is read then); the creation
    // time is the manager's. Under gSYNCRO_NAME_SHARE_INFORMATION_MGR.
    CProjectorLogTransfer* ProjectorLogTransfer();
    const std::time_t m_tProjectorLogCreation = std::time(nullptr);
    std::unique_ptr<CProjectorLogManager> m_pProjectorLogManager;
    std::unique_ptr<CProjectorLogTransfer> m_pProjectorLogTransfer;
    std::atomic<bool> m_bProjectorLogsSending{false};
    std::atomic<bool> m_bUseWebRTC{true};

    // The connect-sequence servers started by the last connect and not
    // ended yet; the end that brings it to zero posts the close notice.
    CProjectorManagerTRV10ServerCount m_cRunningServers;
    // The session's end, told once with its cause: the close of the last
    // server and the losses the clients find.
    SessionEndNotices m_sessionEnd{[this](const SessionEndCause& cause) {
        PostConnectNotice(e_ConnectClose, -1, cause.code, cause.category, cause.cause);
    }};

    // Last member: ended first, while everything it reads still exists.
    CShareInfomationMgr m_cShareInfomationMgr;

    // Delivery helpers (CProjectorManagerTRV10Delivery.cpp).
    int32_t DeliveryTick();
    // The moderator's queued control request inside the user-to-user step;
    // the caller holds the user-list lock. Fills the notice to post after it.
    int TakeQueuedDeliveryControl(std::vector<share_information::DeliveryInformation>* notices, bool* sent);
    // A received user-to-user command as its handler sees it.
    struct U2UReceived {
        ISessionProjector* projector;
        vask_records::e_command_u2u_command* command;
        VASK_INVOICE* invoice;
        VASK_OCTET_STRING* payload;
        bool fromProjector;
        int projectorId;
        int position; // this computer's place among the command's targets
    };
    // What a received command leaves to post once the user-list lock is
    // released.
    struct U2UFollowUp {
        bool disconnect = false;
        bool screenLock = false;
        uint32_t lockValue = 0;
        bool thumbnailError = false;
        uint32_t errorCategory = 0;
        uint32_t errorCause = 0;
    };
    // The handlers of received commands, one per command code; the caller
    // holds the user-list lock.
    using U2UHandler = void (CProjectorManagerTRV10::*)(const U2UReceived&, U2UFollowUp*);
    // The handler of a code; an unknown code gets the one that logs it.
    static U2UHandler U2UHandlerOf(int code);
    // Whether this computer takes a received command: not a refusal, from
    // the moderator when it says so, to a moderator only when this computer
    // moderates, and addressed to this computer (whose place among the
    // targets it sets). The caller holds the user-list lock.
    bool AcceptU2UCommandLocked(U2UReceived* received);
    void U2UDisconnectLocked(const U2UReceived& received, U2UFollowUp* followUp);
    void U2UPlayLocked(const U2UReceived& received, U2UFollowUp* followUp);
    void U2UPauseLocked(const U2UReceived& received, U2UFollowUp* followUp);
    void U2UStopLocked(const U2UReceived& received, U2UFollowUp* followUp);
    void U2UFreeFormatLocked(const U2UReceived& received, U2UFollowUp* followUp);
    void U2UThumbnailErrorLocked(const U2UReceived& received, U2UFollowUp* followUp);
    void U2UNotifyStatusLocked(const U2UReceived& received, U2UFollowUp* followUp);
    void U2UUnknownLocked(const U2UReceived& received, U2UFollowUp* followUp);
    // Posts what the received command left to do, after the lock.
    void PostU2UFollowUp(int projectorId, const U2UFollowUp& followUp);
    // Free-format kinds 1 to 5 and 7; the caller holds the user-list lock
    // (kind 6, the screen lock, is handled by U2UFreeFormatLocked, whose
    // notice is posted after the lock).
    int AnalysisU2UCommandFreeFormatLocked(ISessionProjector* projector, int position,
                                           vask_records::e_command_u2u_command* command, VASK_INVOICE* invoice,
                                           VASK_OCTET_STRING* payload, bool fromProjector);
    void SendResendRequests(uint32_t sequence, const std::vector<uint32_t>& blocks);
    int PostDeliveryInformation(const share_information::DeliveryInformation& record);
    CVaskProjectionClientTRV10* GetMasterClient();
};
