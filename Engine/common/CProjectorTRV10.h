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

class LUMORA_EXPORT CProjectorTRV10 : public CProjectorNetwork, public ISessionProjectorTRV10 {
public:
    // The reconnect wait reports a failure this long after it began.
    static constexpr uint64_t kReconnectWaitMs = 2500;
    // The cause of a send that the projector reset (send result 1).
    static constexpr int kSendResultReset = 1;
    // The cause a negative send result is reported with.
    static constexpr int kCauseNegativeSend = 11;
    // The performance recorder's slot of picture sends.
    static constexpr int kSendTimeSlot = 3;
    // Bit of SendU2UFreeFormatCommand's flags: no moderator target.
    static constexpr unsigned char kU2UFlagNoInvoice = 16;

    explicit CProjectorTRV10(CProjectorManager* manager);
    ~CProjectorTRV10() override;
    CProjectorTRV10(const CProjectorTRV10&) = delete;
    CProjectorTRV10& operator=(const CProjectorTRV10&) = delete;

    // Overridden virtual operations of CProjector, in their slot order.
    int SendPictureData(CEncodeChunkList* frame) override;
    int SendAudioData(CMemList* blocks) override;
    int CallbackMessage(int code, void* data, int size) override;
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
    // Added: whether a data-channel failure is to be reported.
    virtual bool VerifyPconError(bool audio);

    // Accessors of the manager and the session client.
    void SetUserInfoMySelf(CUserInfo* user) { m_pUserInfoMySelf = user; }
    CUserInfo* GetUserInfoMySelf() const { return m_pUserInfoMySelf.load(); }
    CProjectorManagerTRV10* GetProjectorManagerTRV10();
    CVaskProjectionClientTRV10* GetVaskProjectionClientTRV10();
    bool CheckModeratorPassword(unsigned int length, unsigned char* bytes);
    unsigned char* GetDEK() override;

    // ISessionProjector: this projector answers the multi-user queries.
    ISessionProjectorTRV10* GetProjectorTRV10() override { return this; }

    // ISessionProjectorTRV10.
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
    int GetAudioRAW_Frequency() override { return CProjectorNetwork::GetAudioRAW_Frequency(); }
    int GetAudioRAW_Quantize() override { return CProjectorNetwork::GetAudioRAW_Quantize(); }
    int GetAudioRAW_Channel() override { return CProjectorNetwork::GetAudioRAW_Channel(); }
    int GetMinimumSettingImageWidth(int pictures) override
    {
        return CProjectorNetwork::GetMinimumSettingImageWidth(pictures);
    }
    int GetMinimumSettingImageHeight(int pictures) override
    {
        return CProjectorNetwork::GetMinimumSettingImageHeight(pictures);
    }
    bool IsRequiredDynamicClientResolution() override { return CProjectorNetwork::IsRequiredDynamicClientResolution(); }
    void RequireDynamicClientResolution(bool value) override
    {
        CProjectorNetwork::RequireDynamicClientResolution(value);
    }
    unsigned char GetClientResolution() override { return CProjectorNetwork::GetClientResolution(); }
    void SetClientResolution(unsigned char id) override { CProjectorNetwork::SetClientResolution(id); }
    unsigned char GetMultiClientResolution() override { return CProjectorNetwork::GetMultiClientResolution(); }
    void SetMultiClientResolution(unsigned char id) override { CProjectorNetwork::SetMultiClientResolution(id); }
    void SetMultiHighResoMode(bool value) override { CProjectorNetwork::SetMultiHighResoMode(value); }
    int GetClientResolutionStatus() override { return CProjectorNetwork::GetClientResolutionStatus(); }
    void SetClientResolutionStatus(int status) override { CProjectorNetwork::SetClientResolutionStatus(status); }
    bool GetClientResolutionSize(unsigned char id, int* width, int* height) override
    {
        return CProjectorNetwork::GetClientResolutionSize(id, width, height);
    }
    void SetWaitReconnect(bool wait, int place, int cause) override
    {
        CProjectorNetwork::SetWaitReconnect(wait, place, cause);
    }
    void SetNonSendPconDataFlg(bool value) override { CProjectorNetwork::SetNonSendPconDataFlg(value); }
    void SetPicturePartition(int partition) override { CProjectorNetwork::SetPicturePartition(partition); }
    void ReceiveServerControl(int state) override { CProjectorNetwork::ReceiveServerControl(state); }
    int SetProjectionMode(int mode) override { return CProjectorNetwork::SetProjectionMode(mode); }
    int GetProjectionMode(int* mode) override { return CProjectorNetwork::GetProjectionMode(mode); }
    int GetPicturePartition() override { return CProjectorNetwork::GetPicturePartition(); }
    bool IsNonSendPconData() override { return CProjectorNetwork::IsNonSendPconData(); }

private:
    // Posts the send error notice (2, -406, place, cause) through the
    // session client.
    void PostSendError(int place, int cause);

    // Set by the manager at connect, read by the session threads.
    std::atomic<bool> m_bTRV10MasterPrj{false};
    CProjectorTRV10LayoutSeq m_cLayoutSeqInfo;
    std::atomic<CUserInfo*> m_pUserInfoMySelf{nullptr};
    CProjectorTRV10ModeratorPassword m_cModeratorPassword;
    CProjectorTRV10KeyExchange m_cKeyExchange; // RC, RS, TK and the DEK
};
