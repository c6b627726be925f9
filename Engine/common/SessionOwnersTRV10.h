#pragma once
// What the multi-user session client asks of its owners beyond
// SessionOwners.h: the multi-user projector manager (user lists, moderation,
// the connect sequence's status, handlers of received replies) and the
// multi-user projector object (key exchange, passwords, pen forwarding,
// client resolution, projection mode). The base owner interfaces answer the
// queries GetProjectorManagerTRV10 and GetProjectorTRV10 with these.
#include <cstdint>

#include "Engine/common/CVaskExtParam.h"
#include "Engine/common/SessionOwners.h"
#include "Engine/common/VaskExtParam.h"
#include "Engine/common/VaskReceivedRecords.h"

class CUserInfoList;
class SessionEndNotices;

// The multi-user projector manager (CProjectorManagerTRV10).
class ISessionProjectorManagerTRV10 {
public:
    virtual ~ISessionProjectorManagerTRV10() = default;

    // Lists of the session.
    virtual CUserInfoList* GetUserInfoList() = 0;        // null when there is none
    virtual PROJECTOR_INFO_LIST GetProjectorInfoList() = 0;
    // Takes a pending user-mode request as the connect user mode.
    virtual void ChkUserModeRequest() = 0;
    virtual int GetUseConnectUserMode() = 0;             // 1 = moderator requested

    // The connect sequence.
    virtual void ConnectCancel() = 0;
    virtual int AfterConnect(bool reconnected) = 0;
    virtual int ReportSessionStatus(ManagerStatus status) = 0;
    virtual ManagerStatus GetTRV10ConnectStatus() = 0;
    virtual bool IsConnecting() = 0;
    virtual bool IsHasControlPad() = 0;
    virtual void SetCurrentStatusOfMyself(const VASK_USER_ID_LIST* active) = 0;
    virtual void NotifyNowProjectionModeToModerator() = 0;
    virtual int SetProjectionModeParameterSub(int value, int sub) = 0;

    // Handlers of received replies; negative is a failure.
    virtual int AnalysisAcceptUpdateActiveList(ISessionProjector* projector, uint32_t sequence, VASK_USER_ID* user,
                                               VASK_USER_ID_LIST* active, VASK_USER_ID_LIST* reserve) = 0;
    virtual int AnalysisRejectUpdateActiveList(ISessionProjector* projector, uint32_t value1, int value2,
                                               int value3) = 0;
    virtual int AnalysisAcceptMirrorUpdateActiveList(ISessionProjector* projector, uint32_t sequence,
                                                     VASK_USER_ID* user, VASK_USER_ID_LIST* active,
                                                     VASK_USER_ID_LIST* reserve) = 0;
    virtual int AnalysisRejectMirrorUpdateActiveList(ISessionProjector* projector, uint32_t value1, int value2,
                                                     int value3) = 0;
    virtual int AnalysisAcceptModeration(ISessionProjector* projector) = 0;
    virtual int AnalysisRejectModeration(ISessionProjector* projector, int category, int cause) = 0;
    virtual int AnalysisU2UCommand(ISessionProjector* projector, vask_records::e_command_u2u_command* record,
                                   VASK_INVOICE* invoice, VASK_OCTET_STRING* octets) = 0;
    // -417 is a failure that is not reported.
    virtual int AnalysisUserList(ISessionProjector* projector, uint32_t sequence, VASK_USER_ID_LIST* active,
                                 VASK_USER_ID_LIST* reserve, VASK_USER_ID_LIST* all, bool firstUser) = 0;
    virtual int SetRWDControlModeInfo(ISessionProjector* projector, VASK_RWD_CONTROL_MODE* mode) = 0;
    virtual int AnalysisRWDControlMode(ISessionProjector* projector, VASK_RWD_CONTROL_MODE* mode,
                                       bool fromConnectReply) = 0;
    virtual int AnalysisRecvDisconnectCmd(ISessionProjector* projector, int replyId, int category, int cause) = 0;

    // Handlers whose results the client ignores.
    virtual int AnalysisDeliveryData(ISessionProjector* projector, vask_records::e_command_delivery_data* record,
                                     VASK_OCTET_STRING* octets, bool fromDatagram) = 0;
    virtual int AnalysisControlDelivery(ISessionProjector* projector,
                                        vask_records::e_command_control_delivery* record) = 0;
    virtual int AnalysisNotifyDeliveryData(ISessionProjector* projector,
                                           vask_records::e_command_notify_delivery* record) = 0;
    virtual int AnalysisReplyProjectorLogs(ISessionProjector* projector,
                                           vask_records::e_command_reply_projector_logs* record) = 0;
    virtual int AnalysisProjectorLogs(ISessionProjector* projector, vask_records::e_command_send_projector_logs* record,
                                      VASK_OCTET_STRING* octets) = 0;

    // Plain flags set from 258.
    virtual void SetSupportRWDThumbnailFlg(bool value) = 0;
    virtual void SetSupportRWDImageDeliveryFlg(bool value) = 0;
    virtual bool GetSupportRWDThumbnailFlg() = 0;
    virtual bool GetSupportRWDImageDeliveryFlg() = 0;
    virtual void SetUseRWDShareInformationEncryption(bool value) = 0;

    // WebRTC and projector logs: the use setting (only with exactly one
    // projector targeted), the upload setting of projector logs and the
    // serialised list of log queries (null / 0 when empty).
    virtual bool GetIsUseWebRTC() { return false; }
    virtual bool GetIsProjectorLogsSending() { return false; }
    virtual unsigned char* GetRequestProjectorLogsExtParamData() { return nullptr; }
    virtual int GetRequestProjectorLogsExtParamLength() { return 0; }

    // Where the session's end is told once (null: each notice goes up as it
    // comes).
    virtual SessionEndNotices* GetSessionEndNotices() { return nullptr; }
};

// The multi-user projector object (CProjectorTRV10 and its network bases).
class ISessionProjectorTRV10 {
public:
    virtual ~ISessionProjectorTRV10() = default;

    // The elected master of the session.
    virtual bool GetTRV10MasterPrj() = 0;
    virtual int GetRWDVersion() = 0;

    // Counter-mode key exchange of the session encoder: null / false without
    // an encoder.
    virtual const char* GetPublicKey() = 0;
    virtual const unsigned char* GetSignature() = 0; // 32 bytes
    virtual void UpdateClientRandom(unsigned char* data, unsigned int length) = 0;
    virtual bool UpdateDEK(unsigned char* data, int length) = 0;
    virtual uint64_t GetRC() = 0;
    virtual uint64_t GetRS() = 0;
    virtual uint64_t GetTK() = 0;
    virtual int GetEncryptType(bool mode) = 0;
    virtual int SetEncryptInfo(int type, unsigned char* key, bool keepSessionEncoder) = 0;

    // Passwords: 1 to 15 bytes kept, null or 0 clears, 16 or more ignored.
    virtual void SetModeratorPassword(unsigned int length, unsigned char* bytes) = 0;
    virtual bool HasModeratorPassword() = 0;
    virtual void SetSharedWBPinCode(unsigned int length, unsigned char* bytes) = 0;
    virtual unsigned int GetSharedWBPinCode(unsigned char* out) = 0;

    // Pen and touch forwarding.
    virtual bool IsAllowFCN() = 0;
    virtual void GetUseFCNInfo(int* protocol, int* connType, int* version, int* port) = 0;
    virtual void SetUseFCNInfo(int protocol, int connType, int version, int port, int devices) = 0;
    virtual int GetUseFcvnMultiTouchFlg() = 0;

    // Session parameters.
    virtual int GetConnectMaxUserNum() = 0;
    virtual int GetAudioRAW_Frequency() = 0;
    virtual int GetAudioRAW_Quantize() = 0;
    virtual int GetAudioRAW_Channel() = 0;
    virtual int GetMinimumSettingImageWidth(int pictures) = 0;
    virtual int GetMinimumSettingImageHeight(int pictures) = 0;

    // Client resolution.
    virtual bool IsRequiredDynamicClientResolution() = 0;
    virtual void RequireDynamicClientResolution(bool value) = 0;
    virtual unsigned char GetClientResolution() = 0;
    virtual void SetClientResolution(unsigned char id) = 0;
    virtual unsigned char GetMultiClientResolution() = 0;
    virtual void SetMultiClientResolution(unsigned char id) = 0;
    virtual void SetMultiHighResoMode(bool value) = 0;
    virtual int GetClientResolutionStatus() = 0;
    virtual void SetClientResolutionStatus(int status) = 0;
    // The picture size of a client-resolution id for this projector's screen
    // type and panel (the client-resolution manager); false when unknown.
    virtual bool GetClientResolutionSize(unsigned char id, int* width, int* height) = 0;

    // Projection state.
    virtual void SetWaitReconnect(bool wait, int value1, int value2) = 0;
    virtual void SetNonSendPconDataFlg(bool value) = 0;
    virtual void SetPicturePartition(int partition) = 0;
    virtual void ReceiveServerControl(int state) = 0;
    virtual int SetProjectionMode(int mode) = 0;
    // 0 and the mode (16 added for the sub-mode); -1 when there is none.
    virtual int GetProjectionMode(int* mode)
    {
        if (mode)
            *mode = -1;
        return -1;
    }
    virtual int GetPicturePartition() { return 0; }
    // No picture or sound data goes on the data channels (WebRTC carries it).
    virtual bool IsNonSendPconData() { return false; }
};
