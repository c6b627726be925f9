#pragma once
// PC side of the USB wireless dongle link: control messages to the dongle,
// the Vask control channel and the Pcon picture and audio channels. Each
// device kind (the USB dongle, the pseudo dongle over TCP) derives from it
// and supplies the device operations that move bytes; everything above them
// is shared.
//
// One object exists per process (Create/GetInstance/Destroy). Requests wait
// for their answers on the caller's thread by polling; the device kind
// delivers received messages on its own thread through
// AnalysisRecvCtrlDeviceData.
#include <atomic>
#include <cstdint>
#include <cwchar>

#include "Engine/common/EncryptInfo.h"
#include "Base/LumoraExport.h"
#include "Engine/common/MartenDongleProtocol.h"

// Callbacks the owners of the link register with Initialize: the network
// manager's pairing-status callback, the projection controller's access-error
// and dongle-gone callbacks. Their results are not looked at.
typedef int (*CallbackMartenNwInfo)(void* context, int commandId, void* record, int recordLength,
                                    dongle_ctrl_command_dongle_info* dongleInfo);
typedef int (*CallbackMartenError)(void* context, int code, void* data, int length);
typedef int (*CallbackMartenDisconnect)(void* context);

class LUMORA_EXPORT CMartenDongle {
public:
    using PairingCallback = CallbackMartenNwInfo;
    using ErrorCallback = CallbackMartenError;
    using DisconnectCallback = CallbackMartenDisconnect;

    CMartenDongle();
    virtual ~CMartenDongle();
    CMartenDongle(const CMartenDongle&) = delete;
    CMartenDongle& operator=(const CMartenDongle&) = delete;

    // Device operations, in their fixed order; each device kind supplies them.
    virtual bool CheckDevice() { return true; }
    virtual bool FindDevice(_MARTEN_INFO* info) = 0;
    virtual int ConnectCtrlDevice() = 0;
    virtual int DisconnectCtrlDevice() = 0;
    virtual int StartRecvCtrlDeviceProcessing() = 0;
    virtual int EndRecvCtrlDeviceProcessing() = 0;
    virtual int Send(dongle_ctrl_command* message, unsigned long size) = 0;
    virtual int GetSendResult(int* written) = 0;
    virtual int ConnectImagePconDevice() = 0;
    virtual int DisconnectImagePconDevice() = 0;
    virtual int SendImagePconDevice(char* command, int commandLength, char* data, int dataLength) = 0;

    // Lifecycle of the process's one object.
    static bool Create(int connectType);
    static CMartenDongle* GetInstance();
    static void Destroy();
    int GetFindMode();
    int Initialize(bool unused, _MARTEN_INFO* info, CallbackMartenNwInfo pairing, void* pairingContext,
                   CallbackMartenError error, void* errorContext, CallbackMartenDisconnect disconnect,
                   void* disconnectContext);
    // Shuts the link down and deletes the process's object.
    int UnInitialize();

    // Requests to the dongle.
    int RequestDongleInfo();
    int RequestPairingConnection();
    void GetPairingConnectionStatus();
    void SettingPassPhraseInfo(wchar_t* passPhrase);
    void LEDControl(_e_MartenLedStatus status);
    void LEDControlPhaseNotify(_e_MartenLedPhaseNotifys phase);
    int AudioControl(_e_MartenAudioControl control);
    int RequestDongleReset();

    // Channel operations the socket layer's dongle adapters call. They are
    // virtual so that a test can stand in for the link.
    virtual int ConnectVask(bool waitForWrite);
    virtual int DisconnectVask();
    virtual int SendVaskCmd(const char* data, int length);
    virtual int RecvVaskCmd(char* buffer, int size);
    virtual int GetVaskConnectStatus();
    virtual int SelectVaskRecv();
    virtual int GetLastErrorVask();
    virtual int ConnectImagePcon(unsigned char* identifier, int identifierLength);
    virtual int DisconnectImagePcon();
    virtual int SendImagePcon(char channel, char* data, int length);
    virtual int GetImagePconConnectStatus();
    virtual int GetLastErrorImagePcon();
    virtual int ConnectAudioPcon(encrypt_info* encryption, unsigned char* identifier, int identifierLength);
    virtual int DisconnectAudioPcon();

    int ResponseSendVaskCmd();
    void SetPcon1FrameSize(int size);
    int GetAudioPconConnectStatus();
    void SetCanAudioSendingPJ(bool allowed, bool sendAlways);
    void SetCanAudioSendingPerformance(bool allowed);

    // Called by the device kinds.
    int AnalysisRecvCtrlDeviceData(char* buffer, int length);
    int NotifyDeviceAccessError(int code, void* data, int length);
    void NotifyDeviceDisconnect();

    static std::atomic<CMartenDongle*> instance;
    static std::atomic<int> m_nFindMode;

private:
    class RequestScope;

    struct VaskSlot {
        int state = marten::kSlotEmpty;
        uint8_t data[marten::kRingSlotSize];
        uint32_t length = 0;
        uint32_t readPosition = 0;
    };

    struct InitializeState {
        std::atomic<int> phase{-1};              // -1 until Initialize sent its LED phase, then 0
        std::atomic<int> dongleResetResponse{-1}; // -1 none, 0 success, 1 failure
        std::atomic<bool> resetReplyReceived{false};
    };

    struct VaskState {
        std::atomic<int> tcpStatus{marten::kChannelClosed};
        VaskSlot ring[marten::kRingSlots];        // guarded by gSYNCRO_MARTEN_DONGLE
        int readIndex = 0;                        // guarded by gSYNCRO_MARTEN_DONGLE
        int writeIndex = 0;                       // guarded by gSYNCRO_MARTEN_DONGLE
        std::atomic<int> tcpSendResponse{-1};
        bool ringError = false;                   // guarded by gSYNCRO_MARTEN_DONGLE
        std::atomic<int> lastErrCode{0};
    };

    struct CtrlParams {
        dongle_ctrl_command_dongle_info dongleInfo{}; // guarded by gSYNCRO_MARTEN_DONGLE
        InitializeState initialize;
        VaskState vask;
    };

    struct PconImageParams {
        std::atomic<int> status{marten::kChannelClosed};
        std::atomic<int> lastErrCode{0};
        uint8_t staging[marten::kStagingSize];    // the picture sender's alone
        int stagedLength = 0;
        std::atomic<int> frameSize{0};
        int frameBytes = 0;
        std::atomic<bool> senderWaiting{false};
        std::atomic<uint32_t> flowNow{marten::kFlowSend};
        std::atomic<uint32_t> flowNext{marten::kFlowSend}; // written under gSYNCRO_MARTEN_DONGLE
    };

    struct PconAudioParams {
        std::atomic<int> status{marten::kChannelClosed};
        std::atomic<bool> projectorPermission{false};
    };

    struct Callbacks {
        CallbackMartenNwInfo pairing = nullptr;
        void* pairingContext = nullptr;
        CallbackMartenError error = nullptr;
        void* errorContext = nullptr;
        CallbackMartenDisconnect disconnect = nullptr;
        void* disconnectContext = nullptr;
    };

    // Request path; the caller holds the request lock through `scope`.
    int SendRequest(RequestScope& scope, uint32_t commandId, const void* payload, uint32_t payloadLength);
    int SendValueRequest(uint32_t commandId, uint32_t value);
    int SendCtrlDevice(RequestScope& scope, dongle_ctrl_command* message, bool waitForWrite, unsigned long size);
    int WaitForAnswer(uint32_t commandId, uint64_t start, uint32_t kind);
    // 1 success, -1 failure, 0 keep polling.
    int AnswerState(uint32_t commandId, uint32_t kind);
    int PconRequest(uint32_t commandId, uint32_t kind, const encrypt_info* encryption,
                    const unsigned char* identifier, int identifierLength);

    // Receive side.
    int HandleMessage(uint32_t commandId, uint8_t moreFragments, const uint8_t* payload, size_t available,
                      uint32_t payloadLength);
    int HandlePairingStatus(const uint8_t* payload);
    int StoreVaskData(const uint8_t* data, uint32_t length, bool moreFragments);
    void ClearVaskState();
    void ClearSlot(VaskSlot& slot);

    // Picture path.
    void ApplyFlowControlIfPossible();
    int SendImagePconCore(char channel, const char* data, int length);
    int WritePicture(char channel, bool endsFrame);

    // Audio.
    void UpdateAudio(bool effectiveBefore, bool sendAlways);
    bool AudioEffective() const;

    Callbacks CopyCallbacks();

    Callbacks m_callbacks; // guarded by gSYNCRO_MARTEN_DONGLE
    CtrlParams m_stCtrlParams;
    PconImageParams m_stPconImageParams;
    PconAudioParams m_stPconAudioParams;
    std::atomic<bool> m_bCanAudioSendingPerformance{false};
};
