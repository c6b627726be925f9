#pragma once
// The network manager's view of the computer's network interfaces and of the
// Wi-Fi networks seen by its Wi-Fi adapter (the NIC manager). An abstract
// class: CNICManagerMac implements it over the system's interfaces and Wi-Fi
// radio. The base keeps the plain accessors and the Wi-Fi network list
// (merge, aging, ordering, projector names).
//
// No locks: the network manager serialises every use.
#include <cstdint>
#include <vector>

#include "CIPAddress.h"
#include "CMakeUniqueID.h"
#include "CNetworkAdapterInfoW.h"
#include "ESSIDNameRSSI.h"
#include "INICManagerOwner.h"
#include "LumoraExport.h"
#include "TRVEngineNetworkSetting.h"

class CMartenDongle;
struct dongle_ctrl_command_data_pairing_status;
// Pass-phrase record of the engine; no field is read by the NIC managers.
struct _TRVENGINE_PASSPHRASE_INFO;

// Which interfaces an enumeration lists.
constexpr int NIC_FINDMODE_ALL = 3;
constexpr int NIC_FINDMODE_WIRELESS = 2;

// Reasons of _ESSID_NAME_RSSI::m_ulInvalidReason.
constexpr uint64_t kInvalidSSID_Unprintable = 1;     // the name had bytes outside 0x20..0x7E
constexpr uint64_t kInvalidSSID_GroupRepeated = 2;   // a projector group member whose name repeats
constexpr uint64_t kInvalidSSID_NotProjector = 4;    // protected or infrastructure, no projector network
constexpr uint64_t kInvalidSSID_GroupStandby = 8;    // a projector group member announcing standby
constexpr uint64_t kInvalidSSID_NotProjectorMU = 16; // no projector network, application type 3

// A cancel test with its context.
typedef bool (*IsCancelProcPtr)(void* context);

// One entry of the Wi-Fi network list: one network name and kind.
struct _ESSID_NAME_RSSI {
    int32_t m_nESSIDID = 0;
    char m_szESSID[33] = {};          // display name: bytes outside 0x20..0x7E as '?'
    int32_t m_nRSSI = 0;
    uint64_t m_ulEnumEssidCount = 0;  // scan counter when last seen
    bool m_bSearched = false;
    bool m_bRapidStartSSID = false;
    bool m_bInvalidSSID = false;
    uint64_t m_ulInvalidReason = 0;
    uint8_t m_ucRawSSID[32] = {};
    uint8_t m_ucBSSID[6] = {};
    uint32_t m_nSSIDLength = 0;       // 1 to 32
    uint64_t m_ulExtInfo = 0;
    bool m_bAccessPoint = false;
    bool m_bSecurity = false;
    bool m_bDefaultPassPhrase = false;
    CIPAddress m_cRSIPAddr;
    CIPAddress m_cRSSubnetMask;
    char m_szRSProjectorName[64] = {};
    bool m_bRSStandby = false;
    uint8_t m_ucRSUniqueInfo[6] = {};
    int32_t m_nSSIDInfoKind = 0;
    int32_t m_nSSIDInfoSubKind = 0;
};

// Fills the wide copy from an entry, field by field.
LUMORA_EXPORT void CopyData(_ESSID_NAME_RSSI_W* out, const _ESSID_NAME_RSSI* entry);

class LUMORA_EXPORT CNICManager {
public:
    CNICManager();
    CNICManager(const CNICManager&) = delete;
    CNICManager& operator=(const CNICManager&) = delete;

    // Virtual operations in slot order.
    virtual ~CNICManager();
    virtual int Initialization(int nicFindMode, wchar_t* folder) = 0;
    // Empties the interface list and enumerates anew; the number of interfaces.
    virtual int EnumNetworkAdapterInfo() = 0;
    virtual int GetNICCount();
    virtual int GetNICIndexFromID(int id) = 0;
    // 1 with the record copied (without SSID and DHCP flag), 0 on failure.
    virtual int GetNICInfo(int index, CNetworkAdapterInfoW* out) = 0;
    virtual int GetDefaultNIC();
    virtual int GetDefaultUsbKeyManualNIC();
    virtual int GetDefaultUsbKeyEasyNIC();
    virtual bool GetUsbKeyModeEasy();
    virtual void SetUsbKeyModeEasy(bool easy);
    virtual int GetESSIDCount();
    virtual bool GetESSIDInfo(int index, _ESSID_NAME_RSSI_W* out);
    virtual int GetESSIDIndexFromID(int id);
    virtual bool GetESSIDInfoByUsbKey(wchar_t* ssid, _ESSID_NAME_RSSI_W* out);
    virtual int GetCurrentSSID(INICManagerOwner* owner, wchar_t* out);
    virtual int SetESSID(INICManagerOwner* owner, wchar_t* ssid, int networkType, int securityKind,
                         wchar_t* passPhrase, bool registerSetting) = 0;
    virtual int SetESSID(INICManagerOwner* owner, wchar_t* ssid, bool reconnect, int networkType, int securityKind,
                         wchar_t* passPhrase, bool registerSetting) = 0;
    virtual bool IsWiFiLinkDown();
    virtual bool DisconnectWirelessLAN() = 0;
    virtual int SetInputPassphrase(_TRVENGINE_PASSPHRASE_INFO* info);
    virtual void SetMartenDongle(CMartenDongle* dongle);
    virtual bool SortEssidList(bool rssiOnly);
    virtual int ScanEnumESSID(INICManagerOwner* owner, unsigned int kind, unsigned int reserved) = 0;
    virtual bool GetRSSI(int* rssi) = 0;
    virtual int SetNetworkEnv(int env, int nicIndex) = 0;
    virtual bool IsRollUpFirstSearchCount() = 0;
    virtual int CheckNICState() = 0;
    virtual int CheckNICStateSelected() = 0;
    virtual void BackupFirstMediaConnectFlg() = 0;
    virtual int IsRegisterNetworkSetting(_TRV_ENGINE_CHK_NETWORK_SETTING_INFO* info) = 0;
    virtual int DeleteNetworkSetting(_TRV_ENGINE_DEL_NETWORK_SETTING_INFO* info) = 0;
    virtual void SetApplicationType(int type);
    virtual void SetFindMode(int findMode, bool flag);
    virtual bool WaitAllocateIPAddr(INICManagerOwner* owner);
    virtual int CheckWLANPower(int nic, int nicType, int* status) = 0;
    virtual int SetWLANPower(int nic, int nicType, int power) = 0;
    virtual int CheckConnectESSID(wchar_t* ssid, int networkType, bool* connected, bool flag) = 0;
    virtual void UpdateMartenNICInfo(dongle_ctrl_command_data_pairing_status* status);
    virtual bool UpdateAndWaitToValid(int nicIndex, int timeoutMs, IsCancelProcPtr cancel, void* context);
    virtual bool DeleteOldEssidFromEssidList(int scans);
    virtual _ESSID_NAME_RSSI* GetESSIDInfo(int index);
    virtual void SetNICFindMode(int mode);
    virtual int GetNICFindMode();
    virtual void SetDefaultNIC(int index);
    virtual void SetDefaultUsbKeyManualNIC(int index);
    virtual void SetDefaultUsbKeyEasyNIC(int index);
    virtual void ClearESSIDList();
    virtual CNICManager* ClearNetworkAdapterIntoList() = 0;

    void SetErrorCode(int code) { m_nErrorCode = code; }
    int GetErrorCode() const { return m_nErrorCode; }
    void SetDebugQuickModeFlg(bool on) { m_bDebugQuickMode = on; }

    // The Wi-Fi network list.
    bool AddSSIDList(const uint8_t* name, unsigned int length, int rssi, bool accessPoint, bool security,
                     const uint8_t* bssid, uint64_t extInfo);
    // Recognises projector networks; false only when the work arrays cannot be had.
    bool ParseSSID(INICManagerOwner* owner, bool updateOnly);
    void NotifySearchSSIDInfo(INICManagerOwner* owner);
    int GetValidESSIDCount();
    bool GetValidESSIDInfo(int n, _ESSID_NAME_RSSI_W* out);
    bool SetESSIDSearchedFlg(int index, bool searched);
    void ClearSearchedFlagOfESSIDList();
    uint64_t GetEnumCount() const { return m_ulEnumCount; }

protected:
    // True in the find modes in which a USB key chooses the interface.
    bool IsUsbKeyFindMode() const { return m_nFindMode == 2 || m_nFindMode == 5; }

    int m_nErrorCode = 0;
    int m_nApplicationType = 3;
    int m_nFindMode = 0;
    bool m_bFindFlag = false;
    CMakeUniqueID m_cNICIDMaker;
    CMakeUniqueID m_cSSIDIDMaker;
    std::vector<CNetworkAdapterInfoW*> m_vNICList;
    std::vector<_ESSID_NAME_RSSI*> m_vESSIDList;
    int m_nDefaultNIC = -1;
    int m_nDefaultUsbKeyManualNIC = -1;
    int m_nDefaultUsbKeyEasyNIC = -1;
    bool m_bUsbKeyModeEasy = false;
    bool m_bChangedSSID = false;
    int m_nNICFindMode = 0;
    uint64_t m_ulEnumCount = 0;
    bool m_bDebugQuickMode = false;
};
