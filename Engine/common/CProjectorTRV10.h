#pragma once
// The projector object of the multi-user generation: the master mark, the
// projector's last layout answer, the moderator password it sent, the
// counter-mode key exchange values, encryption of the information shared
// between computers, this computer's thumbnail, and sending pictures and
// sound with this generation's failure rules and reconnect wait.
//
// Its session client is a CVaskProjectionClientTRV10 and its manager a
// CProjectorManagerTRV10; the session client reaches it through
// ISessionProjectorTRV10.
#include <atomic>
#include <cstdint>

#include "Engine/common/CProjectorNetwork.h"
#include "Engine/common/CProjectorTRV10KeyExchange.h"
#include "Engine/common/CProjectorTRV10State.h"
#include "Engine/common/SessionOwnersTRV10.h"

class CProjectorManagerTRV10;
class CUserInfo;
class CVaskProjectionClientTRV10;

class LUMORA_EXPORT CProjectorTRV10 : public CProjectorNetworkSession<CProjectorTRV10, ISessionProjectorTRV10> {
public:
    // The log names of the operations the shared steps run for it.
    static constexpr OperationLogNames kLogNames{L"CProjectorTRV10::SendPictureData", L"CProjectorTRV10::SendAudioData",
                                                L"CProjectorTRV10::CallbackMessage"};
    // The reconnect wait reports a failure this long after it began.
    static constexpr uint64_t kReconnectWaitMs = 2500;
    // The cause of a send that the projector reset (send result 1).
    static constexpr int kSendResultReset = 1;
    // Bit of SendU2UFreeFormatCommand's flags: no moderator target.
    static constexpr unsigned char kU2UFlagNoInvoice = 16;

    explicit CProjectorTRV10(CProjectorManager* manager) : CProjectorNetworkSession(manager) {}
    ~CProjectorTRV10() override;
    CProjectorTRV10(const CProjectorTRV10&) = delete;
    CProjectorTRV10& operator=(const CProjectorTRV10&) = delete;

    // Overridden virtual operations of CProjector, in their slot order.
    bool IsAllowFCN() override;
    void SetTRV10MasterPrj(bool master) override;
    bool GetTRV10MasterPrj() override;
    void SetLayoutSeqInfo(unsigned int sequence, bool accept, int category, int cause, int updateUser) override;
    int GetLayoutSeqInfo(_RECV_UPDATE_LAYOUT_INFO* out) override;
    int SendU2UFreeFormatCommand(unsigned char flags, e_command_u2u_free_data* data, unsigned char* payload,
                                 int size) override;
    bool IsEncryptInfo() override;
    unsigned int GetNecessaryEncryptMaxBuffSize(unsigned int size) override;
    int EncryptData(unsigned char* data, unsigned int length, unsigned char** out, unsigned int capacity,
                    unsigned int* outLength) override;
    int DecryptData(unsigned char* data, unsigned int length, unsigned char** out, int* outLength) override;
    int GetMyThumbnail(unsigned int width, unsigned int height, unsigned int quality, unsigned char** out) override;
    bool GetNewUpdateCanAudioSendingFlg() override;
    bool GetNewUpdateCanAudioSendingFlgCore() override;
    int NextReconnectCmd() override;
    bool VerifyPconError(bool audio) override;

    // Accessors of the manager and the session client.
    void SetUserInfoMySelf(CUserInfo* user) { m_pUserInfoMySelf = user; }
    CUserInfo* GetUserInfoMySelf() const { return m_pUserInfoMySelf.load(); }
    CProjectorManagerTRV10* GetProjectorManagerTRV10();
    CVaskProjectionClientTRV10* GetVaskProjectionClientTRV10();
    bool CheckModeratorPassword(unsigned int length, unsigned char* bytes);
    unsigned char* GetDEK() override;

    // ISessionProjector: this projector answers the multi-user queries.
    ISessionProjectorTRV10* GetProjectorTRV10() override { return this; }

    // ISessionProjectorTRV10 (the session parameters both generations ask
    // come from CProjectorNetworkSession).
    int GetRWDVersion() override;
    const char* GetPublicKey() override;
    const unsigned char* GetSignature() override;
    void UpdateClientRandom(unsigned char* data, unsigned int length) override;
    bool UpdateDEK(unsigned char* data, int length) override;
    uint64_t GetRC() override { return m_cKeyExchange.GetRC(); }
    uint64_t GetRS() override { return m_cKeyExchange.GetRS(); }
    uint64_t GetTK() override { return m_cKeyExchange.GetTK(); }
    int GetEncryptType(bool on) override { return CProjectorNetwork::GetEncryptType(on); }
    int SetEncryptInfo(int type, unsigned char* key, bool keepCounter) override
    {
        return CProjectorNetwork::SetEncryptInfo(type, key, keepCounter);
    }
    void SetModeratorPassword(unsigned int length, unsigned char* bytes) override;
    bool HasModeratorPassword() override;
    void SetSharedWBPinCode(unsigned int length, unsigned char* bytes) override
    {
        CProjectorNetwork::SetSharedWBPinCode(length, bytes);
    }
    unsigned int GetSharedWBPinCode(unsigned char* out) override { return CProjectorNetwork::GetSharedWBPinCode(out); }
    void GetUseFCNInfo(int* protocol, int* connType, int* version, int* port) override
    {
        CProjectorNetwork::GetUseFCNInfo(protocol, connType, version, port);
    }
    void SetUseFCNInfo(int protocol, int connType, int version, int port, int devices) override
    {
        CProjectorNetwork::SetUseFCNInfo(protocol, connType, version, port, devices);
    }
    int GetUseFcvnMultiTouchFlg() override { return CProjectorNetwork::GetUseFcvnMultiTouchFlg(); }
    int GetConnectMaxUserNum() override { return CProjectorNetwork::GetConnectMaxUserNum(); }
    bool IsRequiredDynamicClientResolution() override { return CProjectorNetwork::IsRequiredDynamicClientResolution(); }
    void RequireDynamicClientResolution(bool value) override
    {
        CProjectorNetwork::RequireDynamicClientResolution(value);
    }
    void SetClientResolution(unsigned char id) override { CProjectorNetwork::SetClientResolution(id); }
    unsigned char GetMultiClientResolution() override { return CProjectorNetwork::GetMultiClientResolution(); }
    void SetMultiClientResolution(unsigned char id) override { CProjectorNetwork::SetMultiClientResolution(id); }
    void SetMultiHighResoMode(bool value) override { CProjectorNetwork::SetMultiHighResoMode(value); }
    void SetClientResolutionStatus(int status) override { CProjectorNetwork::SetClientResolutionStatus(status); }
    void SetNonSendPconDataFlg(bool value) override { CProjectorNetwork::SetNonSendPconDataFlg(value); }
    void SetPicturePartition(int partition) override { CProjectorNetwork::SetPicturePartition(partition); }
    int GetProjectionMode(int* mode) override { return CProjectorNetwork::GetProjectionMode(mode); }
    int GetPicturePartition() override { return CProjectorNetwork::GetPicturePartition(); }
    bool IsNonSendPconData() override { return CProjectorNetwork::IsNonSendPconData(); }

protected:
    // Pictures wait while the projector's reset is being waited out.
    int RefusePictureSend(const wchar_t* logName) override;
    // A reset send waits for the reconnect; any other failure is reported.
    void ReactToFailedSend(int place, int cause, const wchar_t* logName) override;
    // The projection controller's initial status.
    int InitialProjectionMode() override;
    // The manager's pen-forwarding run status follows the projection.
    void OnProjectionStartedByProjector() override;

private:

    // Set by the manager at connect, read by the session threads.
    std::atomic<bool> m_bTRV10MasterPrj{false};
    CProjectorTRV10LayoutSeq m_cLayoutSeqInfo;
    std::atomic<CUserInfo*> m_pUserInfoMySelf{nullptr};
    CProjectorTRV10ModeratorPassword m_cModeratorPassword;
    CProjectorTRV10KeyExchange m_cKeyExchange; // RC, RS, TK and the DEK
};
