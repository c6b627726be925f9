#pragma once
// The NIC manager of the dongle connect modes: the USB wireless dongle stands
// in for the computer's network. It offers one pseudo interface whose state
// follows the dongle's pairing reports, and joins a projector by asking the
// dongle to pair. Operations on real interfaces answer with fixed values.
#include <atomic>
#include <cstdint>

#include "Base/LumoraExport.h"
#include "Engine/common/CNICManager.h"

class LUMORA_EXPORT CNICManagerMartenDongle : public CNICManager {
public:
    // Pairing status values of the dongle's reports.
    static constexpr int kPairingInitial = 0;
    static constexpr int kPairingBusy = 1;
    static constexpr int kPairingError = 2;
    static constexpr int kPairingEstablished = 3;
    static constexpr int kPairingDisconnected = 4;

    // Waiting for one pairing request: periods of 100 ms, at most 101.
    static constexpr int kPollPeriodMs = 100;
    static constexpr int kMaxWaitCount = 100;
    static constexpr int kMaxRequests = 2;

    CNICManagerMartenDongle();
    ~CNICManagerMartenDongle() override;

    int Initialization(int nicFindMode, wchar_t* folder) override;
    int EnumNetworkAdapterInfo() override;
    int GetNICCount() override;
    int GetNICIndexFromID(int id) override;
    int GetNICInfo(int index, CNetworkAdapterInfoW* out) override;
    int GetDefaultNIC() override;
    int GetCurrentSSID(INICManagerOwner* owner, wchar_t* out) override;
    int SetESSID(INICManagerOwner* owner, wchar_t* ssid, int networkType, int securityKind, wchar_t* passPhrase,
                 bool registerSetting) override;
    int SetESSID(INICManagerOwner* owner, wchar_t* ssid, bool reconnect, int networkType, int securityKind,
                 wchar_t* passPhrase, bool registerSetting) override;
    bool IsWiFiLinkDown() override;
    bool DisconnectWirelessLAN() override;
    int SetInputPassphrase(_TRVENGINE_PASSPHRASE_INFO* info) override;
    void SetMartenDongle(CMartenDongle* dongle) override;
    int ScanEnumESSID(INICManagerOwner* owner, unsigned int kind, unsigned int reserved) override;
    bool GetRSSI(int* rssi) override;
    int SetNetworkEnv(int env, int nicIndex) override;
    bool IsRollUpFirstSearchCount() override;
    int CheckNICState() override;
    int CheckNICStateSelected() override;
    void BackupFirstMediaConnectFlg() override;
    int IsRegisterNetworkSetting(_TRV_ENGINE_CHK_NETWORK_SETTING_INFO* info) override;
    int DeleteNetworkSetting(_TRV_ENGINE_DEL_NETWORK_SETTING_INFO* info) override;
    int CheckWLANPower(int nic, int nicType, int* status) override;
    int SetWLANPower(int nic, int nicType, int power) override;
    int CheckConnectESSID(wchar_t* ssid, int networkType, bool* connected, bool flag) override;
    void UpdateMartenNICInfo(dongle_ctrl_command_data_pairing_status* status) override;
    CNICManager* ClearNetworkAdapterIntoList() override;

    int GetPairingStatus() const { return m_ePairingStatus.load(); }

private:
    // The pairing join shared by both SetESSID forms.
    int SetESSIDCore(INICManagerOwner* owner);
    // Closes the dongle's channels and asks it to pair; false when refused.
    bool RequestPairing();

    // Written by the dongle's report thread, polled by the joining thread.
    std::atomic<int> m_ePairingStatus{kPairingError};
    std::atomic<uint32_t> m_nPseudoAddress{0}; // network order; 0 = invalid
    CNetworkAdapterInfoW* m_pPseudoNIC;
    std::atomic<CMartenDongle*> m_pMartenDongle{nullptr};
};
