#pragma once
// PC side of the USB wireless dongle link: control messages to the dongle,
// the Vask control channel and the Pcon picture and audio channels. Each
// device kind (the USB dongle, the pseudo dongle over TCP) derives from it
// and supplies the device operations that move bytes.
#include <cstdint>
#include <cwchar>

#include "EncryptInfo.h"
#include "LumoraExport.h"

struct _MARTEN_INFO {
    wchar_t simulatorAddress[46];
    wchar_t localAddress[46];
};

#pragma pack(push, 1)
struct dongle_ctrl_command_dongle_info {
    char version[8];
    char subVersion[8];
};

struct dongle_ctrl_command {
    uint8_t reportId;       // size class: 1 = 128, 3 = 1024, 4 = 4096 bytes
    uint8_t moreFragments;
    uint8_t reserved[2];
    uint32_t commandId;
    uint32_t payloadLength;
    uint8_t payload[4084];
};
#pragma pack(pop)
static_assert(sizeof(dongle_ctrl_command_dongle_info) == 16);
static_assert(sizeof(dongle_ctrl_command) == 4096);

enum _e_MartenPconKind { _e_MartenPconKind_Image = 0, _e_MartenPconKind_Audio = 1 };
enum _e_MartenAudioControl { _e_MartenAudioControl_Off = 0, _e_MartenAudioControl_On = 1 };
enum _e_MartenLedPhaseNotifys { _e_MartenLedPhaseNotifys_Init = 0, _e_MartenLedPhaseNotifys_Status = 1 };
enum _e_MartenLedStatus {
    _e_MartenLedStatus_Blue = 2,
    _e_MartenLedStatus_BlueFirefly = 3,
    _e_MartenLedStatus_FlashingOrange = 6,
};

class LUMORA_EXPORT CMartenDongle {
public:
    using PairingCallback = int (*)(void*, int, void*, int, dongle_ctrl_command_dongle_info*);
    using ErrorCallback = int (*)(void*, int, void*, int);
    using DisconnectCallback = int (*)(void*);

    CMartenDongle() = default;
    virtual ~CMartenDongle() = default;
    CMartenDongle(const CMartenDongle&) = delete;
    CMartenDongle& operator=(const CMartenDongle&) = delete;

    // Device operations, in their fixed order.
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
    int Initialize(bool unused, _MARTEN_INFO* info, PairingCallback pairing, void* pairingContext,
                   ErrorCallback error, void* errorContext, DisconnectCallback disconnect, void* disconnectContext);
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
    virtual int ConnectVask(bool waitForWrite) = 0;
    virtual int DisconnectVask() = 0;
    virtual int SendVaskCmd(const char* data, int length) = 0;
    virtual int RecvVaskCmd(char* buffer, int size) = 0;
    virtual int GetVaskConnectStatus() = 0;
    virtual int SelectVaskRecv() = 0;
    virtual int GetLastErrorVask() = 0;
    virtual int ConnectImagePcon(unsigned char* identifier, int identifierLength) = 0;
    virtual int DisconnectImagePcon() = 0;
    virtual int SendImagePcon(char channel, char* data, int length) = 0;
    virtual int GetImagePconConnectStatus() = 0;
    virtual int GetLastErrorImagePcon() = 0;
    virtual int ConnectAudioPcon(encrypt_info* encryption, unsigned char* identifier, int identifierLength) = 0;
    virtual int DisconnectAudioPcon() = 0;

    int ResponseSendVaskCmd();
    void SetPcon1FrameSize(int size);
    int GetAudioPconConnectStatus();
    void SetCanAudioSendingPJ(bool allowed, bool sendAlways);
    void SetCanAudioSendingPerformance(bool allowed);

    // Called by the device kinds.
    int AnalysisRecvCtrlDeviceData(char* buffer, int length);
    int NotifyDeviceAccessError(int code, void* data, int length);
    void NotifyDeviceDisconnect();

    static CMartenDongle* instance;
    static int m_nFindMode;
};
