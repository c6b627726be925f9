#pragma once
// Shared fixture of the NIC manager tests: a scripted network world, engine
// time on a manual clock (sleeps advance it at once), an in-memory keychain
// and an owner that records what the manager asks of it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CIPAddress.h"
#include "CNICManagerMac.h"
#include "CToolMac.h"
#include "ESSIDNameRSSI.h"
#include "Engine/Mac/NetworkManager/FakeNetworkWorldEnvironment.h"
#include "INICManagerOwner.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Keychain/Keychain.h"
#include "Platform/Network/FakeNetworkWorld.h"

namespace lumora::test {

struct Announcement {
    std::wstring ssid;
    std::wstring projectorName;
    std::string address;
    std::string mask;
    std::vector<unsigned char> unique;
    bool standby = false;
    bool updateOnly = false;
};

class RecordingOwner final : public INICManagerOwner {
public:
    bool IsCancel() override
    {
        ++cancelQueries;
        return cancelAfter >= 0 && cancelQueries > cancelAfter;
    }
    bool AddRapidStartPJtoPJList(_ESSID_NAME_RSSI_W* entry, wchar_t* projectorName, CIPAddress& address,
                                 CIPAddress& mask, unsigned char* uniqueInfo, bool standby, bool updateOnly) override
    {
        Announcement a;
        a.ssid = entry->m_szESSID;
        a.projectorName = projectorName;
        a.address = address.GetString();
        a.mask = mask.GetString();
        a.unique.assign(uniqueInfo, uniqueInfo + 6);
        a.standby = standby;
        a.updateOnly = updateOnly;
        announcements.push_back(a);
        return produceRecords;
    }
    void NotifyUpdateList() override { ++updateNotices; }

    int cancelAfter = -1; // queries answered false before the answer turns true; -1 never
    int cancelQueries = 0;
    bool produceRecords = true;
    std::vector<Announcement> announcements;
    int updateNotices = 0;
};

class NICManagerTest : public ::testing::Test {
protected:
    NICManagerTest()
    {
        lumora::platform::InstallClockForTesting(&clock);
        lumora::platform::InstallKeychainForTesting(&keychain);
        CNICManagerMac::ResetLastScanTimeForTesting();
        // Engine ticks (counted from their first read) well past the
        // pre-scan interval, so a first scan is due.
        CToolMac::GetTickCount();
        CToolMac::Sleep(7000);
    }
    ~NICManagerTest() override
    {
        manager.reset();
        lumora::platform::InstallKeychainForTesting(nullptr);
        lumora::platform::InstallClockForTesting(nullptr);
    }

    // The manager is made once the world is scripted: its Wi-Fi back end
    // opens the radio at construction.
    CNICManagerMac& Make(int findMode, int nicFindMode = -1, int applicationType = 3)
    {
        if (nicFindMode < 0)
            nicFindMode = (findMode == 0 || findMode == 2 || findMode == 5) ? NIC_FINDMODE_ALL : NIC_FINDMODE_WIRELESS;
        manager = std::make_unique<CNICManagerMac>();
        manager->Initialization(nicFindMode, nullptr);
        manager->SetApplicationType(applicationType);
        manager->SetFindMode(findMode, false);
        manager->SetDebugQuickModeFlg(false);
        return *manager;
    }

public:
    static lumora::platform::FakeInterface Wired(const std::string& name, const std::string& address)
    {
        lumora::platform::FakeInterface i;
        i.name = name;
        i.address = address;
        i.router = "127.0.0.254";
        return i;
    }
    static lumora::platform::FakeInterface Wifi(const std::string& name, const std::string& address)
    {
        lumora::platform::FakeInterface i = Wired(name, address);
        i.wifi = true;
        i.active = !address.empty();
        return i;
    }
    static lumora::platform::FakeWifiNetwork Air(const std::string& ssid, int rssi, int security, bool ibss)
    {
        lumora::platform::FakeWifiNetwork n;
        n.ssid = ssid;
        n.rssi = rssi;
        n.securityMode = security;
        n.ibss = ibss;
        return n;
    }
    static std::string Narrow(const wchar_t* text)
    {
        std::string out;
        for (; *text; ++text)
            out += static_cast<char>(*text);
        return out;
    }
protected:
    uint64_t Now() { return CToolMac::GetTickCount(); }

    lumora::platform::ManualClock clock;
    lumora::platform::MemoryKeychain keychain;
    lumora::platform::FakeNetworkWorld world;
    ScopedNetworkWorld scopedWorld{world};
    std::unique_ptr<CNICManagerMac> manager;
};

} // namespace lumora::test
