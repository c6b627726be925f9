#pragma once
// The NIC manager over the system's interfaces and Wi-Fi radio: the
// interface list from the network service store and the interface-address
// list, the Wi-Fi network list from the Wi-Fi back end's scan tables, joins
// with pass phrases kept in the user's keychain, and the network
// environment (remembering and restoring the network the computer was on).
//
// Every wait runs on engine time (CToolMac). No locks: the network manager
// serialises every use.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Engine/common/CNICManager.h"
#include "Engine/Mac/NetworkManager/ESSIDService/ESSIDservice.h"
#include "Platform/StringObject/StringObject.h"

namespace lumora::platform {
class NetworkServiceStore;
}

// Waits and limits, in engine milliseconds.
constexpr unsigned int kScanSettleMs = 500;
constexpr uint64_t kScanWaitMs = 5000;
constexpr unsigned int kScanWaitStepMs = 500;
constexpr uint64_t kPreScanIntervalMs = 6000;
constexpr int kJoinTries = 10;
constexpr unsigned int kJoinPauseMs = 1000;
constexpr uint64_t kReconnectLimitMs = 40000;
constexpr unsigned int kAddressPollMs = 100;
constexpr int kAddressWaitMs = 10000;

class LUMORA_EXPORT CNICManagerMac : public CNICManager {
public:
    CNICManagerMac();
    ~CNICManagerMac() override;

    int Initialization(int nicFindMode, wchar_t* folder) override;
    int EnumNetworkAdapterInfo() override;
    int GetNICIndexFromID(int id) override;
    int GetNICInfo(int index, CNetworkAdapterInfoW* out) override;
    void SetUsbKeyModeEasy(bool easy) override;
    int GetCurrentSSID(INICManagerOwner* owner, wchar_t* out) override;
    int SetESSID(INICManagerOwner* owner, wchar_t* ssid, int networkType, int securityKind, wchar_t* passPhrase,
                 bool registerSetting) override;
    int SetESSID(INICManagerOwner* owner, wchar_t* ssid, bool reconnect, int networkType, int securityKind,
                 wchar_t* passPhrase, bool registerSetting) override;
    bool IsWiFiLinkDown() override;
    bool DisconnectWirelessLAN() override;
    int ScanEnumESSID(INICManagerOwner* owner, unsigned int kind, unsigned int reserved) override;
    bool GetRSSI(int* rssi) override;
    int SetNetworkEnv(int env, int nicIndex) override;
    bool IsRollUpFirstSearchCount() override;
    int CheckNICState() override;
    int CheckNICStateSelected() override;
    void BackupFirstMediaConnectFlg() override;
    int IsRegisterNetworkSetting(_TRV_ENGINE_CHK_NETWORK_SETTING_INFO* info) override;
    int DeleteNetworkSetting(_TRV_ENGINE_DEL_NETWORK_SETTING_INFO* info) override;
    bool WaitAllocateIPAddr(INICManagerOwner* owner) override;
    int CheckWLANPower(int nic, int nicType, int* status) override;
    int SetWLANPower(int nic, int nicType, int power) override;
    int CheckConnectESSID(wchar_t* ssid, int networkType, bool* connected, bool flag) override;
    bool UpdateAndWaitToValid(int nicIndex, int timeoutMs, IsCancelProcPtr cancel, void* context) override;
    CNICManager* ClearNetworkAdapterIntoList() override;

    // The join itself, with the name as text (not virtual).
    int SetESSID(INICManagerOwner* owner, CFStringRef ssid, int networkType, int securityKind, wchar_t* passPhrase,
                 bool registerSetting);

    // The stored record itself (valid until the next enumeration), or null
    // with error -4.
    CNetworkAdapterInfoW* GetNICInfo(int index);
    // Refreshes the stored records from a fresh enumeration, matched by
    // service id; the number of records updated. Adds nothing.
    int UpdateNetworkAdapterInfo();
    // Selects an interface: -1 or a listed index; -4 otherwise.
    int SetNIC(int index);
    bool IsWirelessLAN();

    // Enumeration passes into a given list.
    int GetCurrentNetworkAdapterInfo(std::vector<CNetworkAdapterInfoW*>& list);
    void GetCurrentNetworkAdapterInfo_SystemConfiguration(std::vector<CNetworkAdapterInfoW*>& list);
    void GetCurrentNetworkAdapterInfo_ifconfig(std::vector<CNetworkAdapterInfoW*>& list);

    // Merges one scan table of the Wi-Fi back end into the network list.
    bool AddSSIDListFromESSIDDic(const ESSIDTable& table, bool accessPoint);
    // The first list entry whose display name equals `name`, or null.
    _ESSID_NAME_RSSI* GetESSIDElement(const char* name);
    // Lists the back end's ad hoc table without a new scan; 0 or -307, -318, -319.
    int EnumESSID(bool keepOld);

    // Forgets the process-wide last scan: the next pass counts as the first.
    static void ResetLastScanTimeForTesting();

    // Test views.
    ESSIDservice* WLANServiceForTesting() const { return m_WLANService; }
    // Reads the interfaces from `store` instead of the system's store (the
    // radio stays the system's).
    void UseServiceStoreForTesting(lumora::platform::NetworkServiceStore* store) { m_hDynamicStore = store; }
    std::optional<std::string> RefusedSsidForTesting() const;
    int UsedNetworkTypeForTesting() const { return m_usedNetworkType; }
    bool ChangedSSIDForTesting() const { return m_bChangedSSID; }
    bool ReconnectTimeLimitForTesting() const { return m_bReconnectTimeLimit; }

private:
    // Step and option bits of a scan pass.
    enum : unsigned int {
        kStepPreScan = 1u << 0,
        kStepMain = 1u << 1,
        kStepPostScan = 1u << 2,
        kOptParse = 1u << 8,
        kOptNotify = 1u << 9,
        kOptSettle = 1u << 10,
        kOptWait = 1u << 11,
        kOptUpdate = 1u << 12,
        kOptNoSort = 1u << 13,
    };
    int ScanEnumSSIDCore(INICManagerOwner* owner, unsigned int steps);
    void ScanIfDue();
    // True while the last scan is younger than kScanWaitMs; false when none ran.
    static bool LastScanIsSettling();
    void RecomputeDefaults(const std::vector<CNetworkAdapterInfoW*>& list, bool storePass);
    int RememberJoinedNetwork(int env, int nicIndex);
    int RollBack();
    // The joined network's name of a record, bounded by its length field.
    static std::string RecordSsid(const CNetworkAdapterInfoW& record);

    lumora::platform::NetworkServiceStore* m_hDynamicStore = nullptr;
    ESSIDservice* m_WLANService = nullptr;
    CFStringRef m_refusedSsid = nullptr;
    int m_usedNetworkType = 0;
    bool m_bReconnectTimeLimit = false;
    bool m_bWiFiLinkDown = false;
};
