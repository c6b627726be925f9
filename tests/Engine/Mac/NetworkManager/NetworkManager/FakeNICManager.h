/*
 * Provides a CNICManager double whose interface list, scan list and answers come from public
 * fields, and which records each join, scan and environment call for later checks. AddNIC puts
 * heap records in the inherited m_vNICList; ClearNetworkAdapterIntoList, also run by the
 * destructor, deletes them. Both SetESSID forms go through a private Join that snapshots the
 * arguments and a cancel answer. The joins and scans lists and the scan list are read under one
 * mutex, and Joins and Scans return copies.
 */
#pragma once
// A NIC manager double: scripted interfaces and answers, and a record of the
// calls the network manager makes. It also stands for the dongle's NIC
// manager, which answers CheckNICState 0 once paired.
#include <atomic>
#include <cwchar>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Engine/common/CNICManager.h"

namespace lumora::test {

// One record per SetESSID call: a null ssid is kept as an empty string and a null pass phrase as
// an empty optional, so null and "" stay distinct.
struct NICJoin {
    bool plain = false;  // the ad hoc form
    std::wstring ssid;
    bool reconnect = false;
    int networkType = 0;
    int securityKind = 0;
    std::optional<std::wstring> passPhrase;
    bool registerSetting = false;
    bool ownerCancelled = false;  // the network manager's IsCancel during the call
};

class FakeNICManager : public CNICManager {
public:
    // An interface record with the given id, name and address.
    void AddNIC(uint32_t id, const wchar_t* name, const char* address, bool wireless = false, bool readable = true)
    {
        // The record belongs to m_vNICList until ClearNetworkAdapterIntoList deletes it;
        // unreadable gets one flag per record at the same index.
        auto* nic = new CNetworkAdapterInfoW();
        nic->m_nNICID = id;
        std::wcsncpy(nic->m_szUserDefinedName, name, 127);
        std::wcsncpy(nic->m_szAdapterName, name, 259);
        nic->m_cIPAddr.SetAddr(address);
        // Every record gets the same mask and broadcast; only the address and, through SetGateway,
        // the gateway differ.
        nic->m_cSubnetMask.SetAddr("255.0.0.0");
        nic->m_cBloadcastAddr.SetAddr("127.255.255.255");
        nic->m_bWireless = wireless;
        m_vNICList.push_back(nic);
        unreadable.push_back(!readable);
    }
    ~FakeNICManager() override { ClearNetworkAdapterIntoList(); }
    // at() throws std::out_of_range for an index past the list.
    void SetGateway(size_t index, const char* address) { m_vNICList.at(index)->m_cGatewayAddr.SetAddr(address); }

    int Initialization(int nicFindMode, wchar_t*) override
    {
        initialisedWith = nicFindMode;
        SetNICFindMode(nicFindMode);
        return initResult;
    }
    int EnumNetworkAdapterInfo() override { return GetNICCount(); }
    // Gives the list position of the id, or -1 when none matches.
    int GetNICIndexFromID(int id) override
    {
        for (size_t i = 0; i < m_vNICList.size(); ++i)
            if (static_cast<int>(m_vNICList[i]->m_nNICID) == id)
                return static_cast<int>(i);
        return -1;
    }
    int GetNICInfo(int index, CNetworkAdapterInfoW* out) override
    {
        // Out-of-range or unreadable entries answer 0 and leave out untouched; otherwise the
        // record is copied and 1 returned.
        if (index < 0 || index >= GetNICCount() || unreadable[static_cast<size_t>(index)])
            return 0;
        *out = *m_vNICList[static_cast<size_t>(index)];
        return 1;
    }
    int SetESSID(INICManagerOwner* owner, wchar_t* ssid, int networkType, int securityKind, wchar_t* passPhrase,
                 bool registerSetting) override
    {
        // true marks the six-argument form, whose reconnect is recorded as false.
        return Join(true, owner, ssid, false, networkType, securityKind, passPhrase, registerSetting);
    }
    int SetESSID(INICManagerOwner* owner, wchar_t* ssid, bool reconnect, int networkType, int securityKind,
                 wchar_t* passPhrase, bool registerSetting) override
    {
        return Join(false, owner, ssid, reconnect, networkType, securityKind, passPhrase, registerSetting);
    }
    bool DisconnectWirelessLAN() override
    {
        ++disconnects;
        return true;
    }
    int ScanEnumESSID(INICManagerOwner*, unsigned int kind, unsigned int) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        scans.push_back(kind);
        return scanResult;
    }
    // The scripted scan list stands for the NIC manager's own.
    using CNICManager::GetESSIDInfo;
    int GetESSIDCount() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(essids.size());
    }
    bool GetESSIDInfo(int index, _ESSID_NAME_RSSI_W* out) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (index < 0 || index >= static_cast<int>(essids.size()) || !out)
            return false;
        *out = essids[static_cast<size_t>(index)];
        return true;
    }
    bool GetESSIDInfoByUsbKey(wchar_t* ssid, _ESSID_NAME_RSSI_W* out) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Compares at most 33 wide characters; a null ssid matches nothing, and out may be null to
        // test presence only.
        for (const _ESSID_NAME_RSSI_W& entry : essids)
            if (ssid && std::wcsncmp(entry.m_szESSID, ssid, 33) == 0) {
                if (out)
                    *out = entry;
                return true;
            }
        return false;
    }
    bool GetRSSI(int* rssi) override
    {
        *rssi = currentRSSI;
        return rssiAnswers;
    }
    int SetNetworkEnv(int env, int nicIndex) override
    {
        envCalls.emplace_back(env, nicIndex);
        // Environments 1 to 3 also make nicIndex the default NIC; for example SetNetworkEnv(2, 1)
        // records (2, 1) and selects index 1.
        if (env == 1 || env == 2 || env == 3)
            SetDefaultNIC(nicIndex);
        return envResult;
    }
    bool IsRollUpFirstSearchCount() override { return false; }
    // Both state queries give nicState, so 0 stands for a paired dongle.
    int CheckNICState() override { return nicState; }
    int CheckNICStateSelected() override { return nicState; }
    void BackupFirstMediaConnectFlg() override {}
    int IsRegisterNetworkSetting(_TRV_ENGINE_CHK_NETWORK_SETTING_INFO*) override { return 0; }
    int DeleteNetworkSetting(_TRV_ENGINE_DEL_NETWORK_SETTING_INFO*) override { return 0; }
    int CheckWLANPower(int, int, int* status) override
    {
        if (status)
            *status = 1;
        return 0;
    }
    int SetWLANPower(int, int, int) override { return 0; }
    int CheckConnectESSID(wchar_t*, int, bool* connected, bool) override
    {
        // Never reports a connection.
        if (connected)
            *connected = false;
        return 0;
    }
    bool WaitAllocateIPAddr(INICManagerOwner*) override { return addressComes; }
    // Only counts the reports.
    void UpdateMartenNICInfo(dongle_ctrl_command_data_pairing_status*) override { ++pairingUpdates; }
    CNICManager* ClearNetworkAdapterIntoList() override
    {
        for (CNetworkAdapterInfoW* nic : m_vNICList)
            delete nic;
        m_vNICList.clear();
        return this;
    }

    std::vector<unsigned> Scans()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return scans;
    }
    std::vector<NICJoin> Joins()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return joins;
    }

    int initResult = 0;
    int initialisedWith = -1;
    int envResult = 0;
    int joinResult = 0;
    int nicState = 0;
    int scanResult = 0;
    int currentRSSI = -50;
    bool rssiAnswers = true;
    std::vector<_ESSID_NAME_RSSI_W> essids;  // set before the manager is made
    bool addressComes = true;
    std::atomic<int> disconnects{0};
    std::atomic<int> pairingUpdates{0};
    std::vector<std::pair<int, int>> envCalls;
    std::vector<unsigned> scans;
    std::vector<bool> unreadable;
    // The network manager as the cancel test of joins made without a pass-on.
    INICManagerOwner* cancelProbe = nullptr;

private:
    int Join(bool plain, INICManagerOwner* owner, wchar_t* ssid, bool reconnect, int networkType, int securityKind,
             wchar_t* passPhrase, bool registerSetting)
    {
        NICJoin join;
        join.plain = plain;
        join.ssid = ssid ? ssid : L"";
        join.reconnect = reconnect;
        join.networkType = networkType;
        join.securityKind = securityKind;
        if (passPhrase)
            join.passPhrase = std::wstring(passPhrase);
        join.registerSetting = registerSetting;
        // The given owner is asked if there is one, otherwise cancelProbe; IsCancel is asked once,
        // before the lock, and joinResult is returned whatever it says.
        INICManagerOwner* probe = owner ? owner : cancelProbe;
        join.ownerCancelled = probe && probe->IsCancel();
        std::lock_guard<std::mutex> lock(m_mutex);
        joins.push_back(join);
        return joinResult;
    }

    std::mutex m_mutex;
    std::vector<NICJoin> joins;
};

} // namespace lumora::test
