#pragma once
// The network layer every network projector shares, whatever its protocol
// generation: the connect with the right keyword and encryption, the picture
// and audio command builders of the data channels, the channel set-up
// records and identifier messages, the share-information encoders, the
// shared-whiteboard PIN, the screen format and the pen-forwarding client;
// and the steps every generation takes to send pictures and sound and to
// react to its session client's notices, with hooks for what a generation
// does differently.
#include <cstdint>
#include <memory>
#include <mutex>
#include <pthread.h>

#include "Engine/common/CProjector.h"
#include "Engine/common/Forward_Coordinates_via_Network/CFCNClient.h"

class CEncoder;
class CPictureControlCommand;
struct _PCONSETUP_PARAM;

// The share-information encryption type and both encoders of every network
// projector (also taken by the multi-user projector's encrypt and decrypt).
LUMORA_EXPORT extern pthread_mutex_t stSYNCRO_NAME_ENCRYPT_SHARE_INFORMATION;

class LUMORA_EXPORT CProjectorNetwork : public CProjector {
public:
    void AbortPictureSending() override;
    void AbortAudioSending() override;
    static constexpr int kKeywordChars = 16;
    // The narrow keyword: at most 16 bytes and a terminator.
    static constexpr int kNarrowKeywordSize = 17;
    static constexpr int kPinMaxLength = 15;
    static constexpr int kPenPort = 3621;
    static constexpr uint64_t kFCNOnlyReconnectWaitMs = 2500;
    // Share-information encryption types.
    static constexpr int kShareEncryptNone = 0;
    static constexpr int kShareEncryptAES = 1;
    static constexpr int kShareEncryptDES = 2;
    static constexpr int kShareEncryptCounter = 3;
    // How a generation names its sending and notice operations in the log.
    struct OperationLogNames {
        const wchar_t* sendPicture;
        const wchar_t* sendAudio;
        const wchar_t* callbackMessage;
    };
    // The cause a negative send result is reported with.
    static constexpr int kCauseNegativeSend = 11;
    // The performance recorder's slot of picture sends.
    static constexpr int kSendTimeSlot = 3;

    explicit CProjectorNetwork(CProjectorManager* manager);
    ~CProjectorNetwork() override;

    // Slots of CProjector this layer fills.
    int ConnectProjector(wchar_t* keyword, int count, CapabilityList* capabilities, bool audio,
                         bool quickConnection, int connectKind) override;
    bool IsConnected() override;
    bool IsVaskConnected() override;
    int DisconnectProjector(bool flag) override;
    bool IsNowReconnecting() override;
    int SendMovieSendingControl(int mode, int value, bool request) override;
    int ChangeConfiguration(int width, int height, int bpp) override;
    int ChangeConfiguration(int width, int height, int bpp, int displayWidth, int displayHeight, int workX,
                            int workY, int workWidth, int workHeight, bool flag) override;
    bool IsAllowFCN() override;
    int StartFCN() override;
    int StopFCN() override;
    int CheckFCNFunction() override;
    void GetUseFCNInfo(int* protocol, int* connectionType, int* version, int* port) override;
    void SetUseFCNInfo(int protocol, int connectionType, int version, int port, int deviceCount) override;
    int InitFCN(int projectorId, CIPAddress& computer, CIPAddress& projector, int port, IFCNTranslater* translater,
                bool flag, unsigned int value) override;
    unsigned char* GetEncryptKey() override;
    int SendUpdateClientResolution(unsigned char id) override;
    bool IsEncryptInfo() override;
    bool StillRunning() override;

    // Slots this layer appends.
    virtual void SetFcnRunStatus(bool run);
    virtual int NextReconnectCmd() { return 0; }
    // Whether a failed send on a data channel is reported to the user; each
    // generation has its rule (this layer reports none).
    virtual bool VerifyPconError(bool audio);

    // The counter-mode key exchange values (RC, RS, TK and the 128 DEK
    // bytes); a generation that keeps them overrides these. Zero and null
    // here.
    virtual uint64_t GetRC() { return 0; }
    virtual uint64_t GetRS() { return 0; }
    virtual uint64_t GetTK() { return 0; }
    virtual unsigned char* GetDEK() { return nullptr; }

    // ISessionProjector operations of the network layer.
    bool IsNetworkProjector() override { return true; }
    void SetupPictureControlImage() override;
    void SetupPictureControlAudio() override;
    bool IsScreenFormatOwed() override;
    int CreateIdentifierPicture(unsigned char* id, unsigned char parameter, unsigned char* out,
                                unsigned int* length) override;
    int CreateIdentifierAudio(unsigned char* id, unsigned char parameter, unsigned char* out,
                              unsigned int* length) override;
    void GetEncryptInfo(encrypt_info* info) override;
    void SetSharedWBPinCode(unsigned int length, unsigned char* pin) override;
    unsigned int GetSharedWBPinCode(unsigned char* pin) override;

    // Encryption of the share information: type 0 none, 1 AES with the
    // session key, 2 DES (no encoder), 3 counter mode. 1 when a session
    // encoder exists afterwards, else 0.
    virtual int SetEncryptInfo(int type, unsigned char* key, bool keepCounter);
    int GetShareEncryptType();
    // The session client seen as a network client; null when it is not one.
    CVaskProjectionClientNetwork* GetVaskProjectionClientNetwork();

    // Pen-only reconnect step (manager's session thread).
    void NextFCNOnlyReconnectCmd(bool encryptOn);

    // The narrow keyword the last connect chose (for the counter encoder).
    const char* GetNarrowKeyword() const { return m_szKeyword; }
    // Fills the set-up record of a channel (picture or audio).
    void FillSetupParam(_PCONSETUP_PARAM* param, bool audio);

    // The channel builders as they are now; the audio one is null when the
    // connect asked for no audio. A connect or disconnect on the caller's
    // thread replaces them while the session thread sets a channel up and
    // the send thread builds messages: each user holds what it was given
    // until it is done, so a replaced builder outlives its last use.
    std::shared_ptr<CPictureControlCommand> GetPictureControlCommand() const;
    std::shared_ptr<CPictureControlCommand> GetAudioControlCommand() const;
    CFCNClient& GetFCNClient() { return m_cFCNClient; }

    // Builder callbacks, with the projector as context.
    static int PictureSendCallback(void* context, unsigned char* data, unsigned int size);
    static int AudioSendCallback(void* context, unsigned char* data, unsigned int size);
    static int FrameSizeCallback(void* context, unsigned int size);

    // The keyword a connect uses: the default keyword unless the projector
    // needs the user's one; at most 16 characters, always terminated.
    // `encryptType` as GetEncryptType gives it.
    static void ChooseKeyword(wchar_t out[kKeywordChars + 1], const wchar_t* userKeyword, int encryptType,
                              bool needKeyword, bool connectionIdentifier, bool quickConnection,
                              bool dongleKind);

protected:
    // The steps of a generation's SendPictureData, SendAudioData and
    // CallbackMessage, the same in every generation; the hooks below hold
    // what differs. `logName` names the generation's operation in the log.
    int SendPictureWithFailureRule(CEncodeChunkList* frame, const wchar_t* logName);
    int SendAudioWithFailureRule(CMemList* blocks, const wchar_t* logName);
    int ReactToSessionNotice(int code, void* data, int size, const wchar_t* logName);
    // Posts the send error notice (2, -406, place, cause) through the
    // session client.
    void PostSendError(int place, int cause);
    // Sound can go out now: the projector takes data and the audio channel
    // is connected.
    bool CanSendAudioNow();

    // Hooks of those steps. A nonzero result refuses a picture send before
    // anything goes out.
    virtual int RefusePictureSend(const wchar_t* logName);
    // Runs on a reported send failure before it is logged.
    virtual void PauseAfterFailedSend() {}
    // What a reported send failure leads to (by default its error notice).
    virtual void ReactToFailedSend(int place, int cause, const wchar_t* logName);
    // A session notice the projector layer accepted, before the connect
    // steps run.
    virtual void OnSessionNoticeAccepted(int code, const wchar_t* logName);
    // The mode a projection the projector started begins in, unless a mode
    // is pending.
    virtual int InitialProjectionMode() { return kModePlay; }
    // After a projection the projector started got its mode.
    virtual void OnProjectionStartedByProjector() {}

    // Builds a command builder; tests may fail it.
    virtual std::unique_ptr<CPictureControlCommand> CreatePictureControlCommand();
    // Puts both builders in place together (null drops one).
    void ReplaceControlCommands(std::shared_ptr<CPictureControlCommand> picture,
                                std::shared_ptr<CPictureControlCommand> audio);
    // Drops the builders (connect and disconnect); one still in use is freed
    // by its last user.
    void DeleteControlCommands() { ReplaceControlCommands(nullptr, nullptr); }
    // The share-information encoders, under the encryption lock.
    CEncoder* GetSessionEncoderLocked() const { return m_pSessionEncoder; }
    CEncoder* GetCounterEncoderLocked() const { return m_pCounterEncoder; }

    CFCNClient m_cFCNClient;
    uint32_t m_nPinLength = 0;
    unsigned char m_ucPin[kPinMaxLength] = {};
    char m_szKeyword[kNarrowKeywordSize] = {};
    int32_t m_nShareEncryptType = 0; // under the encryption lock
    CEncoder* m_pSessionEncoder = nullptr;  // under the encryption lock
    CEncoder* m_pCounterEncoder = nullptr;  // under the encryption lock
    std::mutex m_mtxPin;

private:
    // Held only to copy or swap the two pointers below.
    mutable std::mutex m_mtxCommands;
    std::shared_ptr<CPictureControlCommand> m_pPictureCommand;
    std::shared_ptr<CPictureControlCommand> m_pAudioCommand;
};

// A network projector of one generation (`Generation`, which derives from
// this and names its operations in `Generation::kLogNames`) together with the
// session interface that generation's session client asks. The sending and
// notice operations run the shared steps of CProjectorNetwork; the session
// parameters both interfaces declare are answered here from the projector
// layer.
template <class Generation, class SessionInterface>
class CProjectorNetworkSession : public CProjectorNetwork, public SessionInterface {
public:
    using CProjectorNetwork::CProjectorNetwork;

    int SendPictureData(CEncodeChunkList* frame) override
    {
        return SendPictureWithFailureRule(frame, Generation::kLogNames.sendPicture);
    }
    int SendAudioData(CMemList* blocks) override
    {
        return SendAudioWithFailureRule(blocks, Generation::kLogNames.sendAudio);
    }
    int CallbackMessage(int code, void* data, int size) override
    {
        return ReactToSessionNotice(code, data, size, Generation::kLogNames.callbackMessage);
    }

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
    unsigned char GetClientResolution() override { return CProjectorNetwork::GetClientResolution(); }
    bool GetClientResolutionSize(unsigned char id, int* width, int* height) override
    {
        return CProjectorNetwork::GetClientResolutionSize(id, width, height);
    }
    int GetClientResolutionStatus() override { return CProjectorNetwork::GetClientResolutionStatus(); }
    void SetWaitReconnect(bool wait, int place, int cause) override
    {
        CProjectorNetwork::SetWaitReconnect(wait, place, cause);
    }
    void ReceiveServerControl(int state) override { CProjectorNetwork::ReceiveServerControl(state); }
    int SetProjectionMode(int mode) override { return CProjectorNetwork::SetProjectionMode(mode); }
};
