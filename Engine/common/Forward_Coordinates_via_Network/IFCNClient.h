/*
 * The base stores what Init validates and the capability flags SetPrjSupportInfo records, and
 * SelectUseFCNVersion decides from them. Derived classes supply Start, Stop and the projector id,
 * and most other hooks are no-ops returning 0.
 */
#pragma once
// The pen-forwarding client as its owner sees it: capability choice,
// initialisation and the start and stop of the receive thread.
#include <atomic>
#include <cstdint>

#include "CIPAddress.h"
#include "Forward_Coordinates_via_Network/FCNRecords.h"
#include "LumoraExport.h"

class IFCNTranslater;

class LUMORA_EXPORT IFCNClient {
public:
    // Support flags, in the order SetPrjSupportInfo takes them.
    enum SupportFlag { kSupport = 0, kTCP, kUDP, kRFBPlus, kOverCommand, kAES, kDES, kAESCounterMode, kSupportCount };

    IFCNClient();
    virtual ~IFCNClient();
    IFCNClient(const IFCNClient&) = delete;
    IFCNClient& operator=(const IFCNClient&) = delete;

    virtual int Init(int projectorId, CIPAddress& computerAddress, CIPAddress& projectorAddress, int port,
                     int encryptType, unsigned char* key, IFCNTranslater* translater, int maxX, int maxY,
                     bool sendIdentifier, unsigned int identifier, bool displayFlag, int displayX, int displayY,
                     int displayWidth, int displayHeight, unsigned long long rc, unsigned long long rs,
                     unsigned char* dek);
    virtual void SetFCNRunStatus(bool run);
    virtual void SetApplicationType(int type);
    virtual int LaunchModule(int, int type, bool);
    virtual int EndModule();
    virtual int SetInitAppDataNPWI(void*);
    virtual void SetInitFlg(bool);
    virtual int CheckLaunchModule(bool);
    virtual void SetFCNProjectorMaxPos(int x, int y);
    virtual int Start() = 0;
    virtual int Stop() = 0;
    virtual int GetProjectorID() = 0;
    virtual int GetFCNVersion();
    virtual int SetPrjSupportInfo(bool support, bool tcp, bool udp, bool rfbPlus, bool overCommand, bool aes,
                                  bool des, bool aesCounterMode, int maxVersion, int minVersion, int maxX, int maxY,
                                  bool sendIdentifier, unsigned int identifier);
    virtual void SetUseFCNInfo(int, int, int, int, int useValue);
    virtual void GetUseFCNInfo(int* protocol, int* connectType, int* zero, int* fourth);
    virtual bool StillRunning();
    virtual int SelectUseFCNVersion();

    // Read-only views for the owner and tests.
    int GetApplicationType() const { return m_nApplicationType; }
    int GetUseValue() const { return m_nUseValue; }
    bool IsInitialized() const { return m_bInitialized; }
    bool GetFCNRunStatus() const { return m_bRunStatus.load(); }

protected:
    IFCNTranslater* m_pTranslater = nullptr;
    bool m_bInitialized = false;
    // -1 until Init stores a non-negative id.
    int32_t m_nProjectorID = -1;
    CIPAddress m_cComputerAddress;
    CIPAddress m_cProjectorAddress;
    int32_t m_nPort = 0;
    int32_t m_nEncryptType = 0;
    // Filled from Init's key, eight bytes.
    unsigned char m_ucKey[8] = {};
    // Reset to 0 by each SelectUseFCNVersion call, and GetFCNVersion returns it.
    int32_t m_nSelectVersion = 0;
    int32_t m_nSelectProtocol = 1;
    int32_t m_nSelectConnectType = 1;
    int32_t m_nUseValue4 = 0;
    // Starts at 1, and SetUseFCNInfo replaces it only while the selected version is 0.
    int32_t m_nUseValue = 1;
    // Indexed by SupportFlag.
    bool m_bSupport[kSupportCount] = {};
    int32_t m_nMaxVersion = 0;
    int32_t m_nMinVersion = 0;
    // Init requires both maxima above 0, but SetFCNProjectorMaxPos and SetPrjSupportInfo store
    // them as given.
    int32_t m_nMaxX = 0;
    int32_t m_nMaxY = 0;
    bool m_bSendIdentifier = false;
    uint32_t m_unIdentifier = 0;
    // 3 until SetApplicationType or LaunchModule replaces it.
    int32_t m_nApplicationType = 3;
    std::atomic<bool> m_bRunStatus{true}; // written by the owner, read by the receive thread
    bool m_bDisplayFlag = false;
    // x, y, width, height, in Init's argument order.
    int32_t m_nDisplay[4] = {};
    uint64_t m_ullRC = 0;
    uint64_t m_ullRS = 0;
    unsigned char m_ucDEK[16] = {};
};
