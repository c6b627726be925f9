// The NIC manager with the engine's own Wi-Fi back end on the system's radio,
// which is NetworkManager: python-dbusmock's NetworkManager on a private bus
// of this test's own (tests/peers/networkmanager_mock.py), reached as the
// system bus through DBUS_SYSTEM_BUS_ADDRESS. The manager remembers the
// network the computer is on, lists a projector announced in its access
// point's name, joins that access point with the pass phrase the person
// typed (a wrong one is refused), and returns to the network from before.
// No pass phrase reaches the engine's logs in any form.
//
// The interfaces come from a store of this test (one Wi-Fi interface with a
// loopback address, on the network NetworkManager has active on it), as the
// kernel reports them on a machine NetworkManager runs: no program may touch
// the machine's own network.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/Mac/NetworkManager/CNICManagerMac.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/INICManagerOwner.h"
#include "Engine/common/NICManagerErrors.h"
#include "Engine/common/RapidStartSsid.h"
#include "Engine/common/RecordingLog.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Keychain/Keychain.h"
#include "Platform/Network/NetworkManagerWifi.h"
#include "Platform/Network/NetworkServiceStore.h"
#include "support/PeerProcess.h"
#include "support/SecretForms.h"
#include "support/TempDir.h"
#include "support/NetworkManagerMockArgument.h"

namespace {

using namespace std::chrono_literals;
using lumora::test::PeerProcess;
using lumora::test::RecordingLog;
using lumora::test::ScopedEnv;

constexpr char kTypedPassPhrase[] = "Board-Room-7731";
constexpr char kWrongPassPhrase[] = "not-the-pass-phrase";
constexpr char kDevice[] = "/org/freedesktop/NetworkManager/Devices/wlan0";
constexpr char kAccessPoints[] = "/org/freedesktop/NetworkManager/AccessPoint/";
const uint8_t kUnique[6] = {0x00, 0x1B, 0x2C, 0x11, 0x22, 0x33};

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The access-point name of a projector, made with the network-name encoder.
std::string ProjectorSsid(const std::string& name)
{
    char out[33] = {};
    uint32_t length = 0;
    EXPECT_EQ(rs_pub_create_rapid_start_ssid_r_v20(reinterpret_cast<const uint8_t*>(name.data()),
                                                   static_cast<uint32_t>(name.size()), kUnique, false, out, &length),
              0u);
    return std::string(out, length);
}

// The one Wi-Fi interface wlan0 with a loopback address, joined to the
// network NetworkManager has active on it (asked of NetworkManager at each
// read, as the kernel would tell it).
class WifiInterfaceStore final : public lumora::platform::NetworkServiceStore {
public:
    std::vector<lumora::platform::NetworkService> CopyServices() override
    {
        lumora::platform::NetworkService service;
        service.serviceId = service.deviceName = service.userDefinedName = service.interfaceName = "wlan0";
        service.wifiHardware = true;
        service.addresses = {"127.0.0.3"};
        service.subnetMasks = {"255.0.0.0"};
        service.broadcastAddresses = {"127.255.255.255"};
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_wifi)
            m_wifi = m_radio.OpenDefaultInterface();
        if (m_wifi)
            service.ssid = m_wifi->AssociatedSsid().value_or("");
        return {service};
    }

private:
    static lumora::platform::NetworkManagerWifiOptions Quiet()
    {
        lumora::platform::NetworkManagerWifiOptions options;
        options.log = [](const std::string&) {};
        return options;
    }

    std::mutex m_mutex;
    lumora::platform::NetworkManagerWifiRadio m_radio{Quiet()};
    std::unique_ptr<lumora::platform::WifiInterface> m_wifi;
};

struct Announcement {
    std::wstring ssid;
    std::wstring projectorName;
    std::vector<unsigned char> unique;
};

class AnnouncementsOwner final : public INICManagerOwner {
public:
    bool IsCancel() override { return false; }
    bool AddRapidStartPJtoPJList(_ESSID_NAME_RSSI_W* entry, wchar_t* projectorName, CIPAddress&, CIPAddress&,
                                 unsigned char* uniqueInfo, bool, bool) override
    {
        announcements.push_back({entry->m_szESSID, projectorName, {uniqueInfo, uniqueInfo + 6}});
        return true;
    }
    void NotifyUpdateList() override {}

    std::vector<Announcement> announcements;
};

class NICManagerOverNetworkManager : public ::testing::Test {
protected:
    NICManagerOverNetworkManager()
    {
        lumora::platform::InstallClockForTesting(&m_clock);
        lumora::platform::InstallKeychainForTesting(&m_keychain);
        CNICManagerMac::ResetLastScanTimeForTesting();
        // Engine time well past the pre-scan interval: a first scan is due.
        CToolMac::GetTickCount();
        CToolMac::Sleep(7000);
    }
    ~NICManagerOverNetworkManager() override
    {
        m_manager.reset();
        lumora::platform::InstallKeychainForTesting(nullptr);
        lumora::platform::InstallClockForTesting(nullptr);
    }

    void StartBus()
    {
        m_mock = std::make_unique<PeerProcess>("networkmanager_mock.py", std::vector<std::string>{"--max-seconds", "150"});
        m_mock->waitReady(30s);
        const std::optional<std::string> address = m_mock->ready().value("address");
        ASSERT_TRUE(address) << m_mock->ready().line();
        m_bus = std::make_unique<ScopedEnv>("DBUS_SYSTEM_BUS_ADDRESS", address->c_str());
    }

    std::string Command(const std::string& line)
    {
        m_mock->writeLine(line);
        return m_mock->readLine(20s).value_or("(no answer)");
    }

    // A protected (WPA2 personal) access point of wlan0.
    void AddAccessPoint(const std::string& name, const std::string& ssid, int strength)
    {
        ASSERT_EQ(Command("AP wlan0 " + name + " " + lumora::test::MockArgument(ssid) + " " + std::to_string(strength) + " 1 0 392 2"),
                  "OK " + std::string(kAccessPoints) + name);
    }

    // The manager as the application's find mode (manual and easy) makes
    // it, on the store of this test.
    CNICManagerMac& Make()
    {
        m_manager = std::make_unique<CNICManagerMac>();
        m_manager->UseServiceStoreForTesting(&m_store);
        m_manager->Initialization(NIC_FINDMODE_ALL, nullptr);
        m_manager->SetApplicationType(3);
        m_manager->SetFindMode(5, false);
        m_manager->SetDebugQuickModeFlg(false);
        return *m_manager;
    }

    std::unique_ptr<PeerProcess> m_mock;
    std::unique_ptr<ScopedEnv> m_bus;
    lumora::platform::ManualClock m_clock;
    lumora::platform::MemoryKeychain m_keychain;
    WifiInterfaceStore m_store;
    std::unique_ptr<CNICManagerMac> m_manager;
};

TEST_F(NICManagerOverNetworkManager, ListsTheAnnouncedProjectorJoinsItWithTheTypedPassPhraseAndReturns)
{
    StartBus();
    ASSERT_EQ(Command("WIFI wlan0 wlan0").rfind("OK ", 0), 0u);
    AddAccessPoint("home", "Home", 80);
    const std::string saved = Command("SAVED wlan0 Home home");
    ASSERT_EQ(saved.rfind("OK ", 0), 0u) << saved;
    const std::string savedConnection = saved.substr(3, saved.find(' ', 3) - 3);
    const std::string projector = ProjectorSsid("Board Room");
    AddAccessPoint("projector", projector, 90);
    ASSERT_EQ(Command("PSK projector " + lumora::test::MockArgument(kTypedPassPhrase)), "OK");

    RecordingLog wifiLog(&g_pESSIDLog);
    RecordingLog searchLog(&g_pPrjSearchLog);
    CNICManagerMac& manager = Make();
    // The store's interface comes first; the addresses of the machine's
    // own interfaces follow (read only, never used here).
    ASSERT_GE(manager.EnumNetworkAdapterInfo(), 1);
    manager.SetUsbKeyModeEasy(true);
    ASSERT_EQ(manager.GetDefaultNIC(), 0);
    ASSERT_TRUE(manager.IsWirelessLAN());

    // The network the computer is on is remembered, to return to, as before
    // a join of a projector's access point.
    ASSERT_EQ(manager.SetNetworkEnv(4, 0), 0);
    EXPECT_EQ(manager.RefusedSsidForTesting(), std::optional<std::string>("Home"));

    // The scan lists the access point and the projector its name announces.
    AnnouncementsOwner owner;
    ASSERT_EQ(manager.ScanEnumESSID(&owner, 2, 0), 0);
    ASSERT_EQ(owner.announcements.size(), 1u);
    EXPECT_EQ(owner.announcements[0].ssid, Wide(projector));
    EXPECT_EQ(owner.announcements[0].projectorName, L"Board Room");
    // The name carries the device half of the unique information.
    ASSERT_EQ(owner.announcements[0].unique.size(), 6u);
    EXPECT_EQ(std::vector<unsigned char>(owner.announcements[0].unique.begin() + 3, owner.announcements[0].unique.end()),
              std::vector<unsigned char>(kUnique + 3, kUnique + 6));
    bool secured = false;
    for (int i = 0; i < manager.GetESSIDCount(); ++i)
        if (std::string(manager.GetESSIDInfo(i)->m_szESSID) == projector)
            secured = manager.GetESSIDInfo(i)->m_bSecurity;
    EXPECT_TRUE(secured);

    // The join with the pass phrase the person typed; a wrong one is
    // refused at once and leaves the computer where it was.
    std::wstring ssid = Wide(projector);
    std::wstring wrong = Wide(kWrongPassPhrase);
    std::wstring typed = Wide(kTypedPassPhrase);
    EXPECT_EQ(manager.SetESSID(&owner, ssid.data(), false, 1, 2, wrong.data(), false), kNICError_JoinFailed);
    EXPECT_EQ(Command("CALLS AddAndActivateConnection2"), "CALLS 1") << "a refusal is not tried again";
    ASSERT_EQ(manager.SetESSID(&owner, ssid.data(), false, 1, 2, typed.data(), false), 0) << Command("STATE");
    EXPECT_EQ(Command("LASTJOIN"), "LASTJOIN persist=volatile device=" + std::string(kDevice) + " specific=" +
                                       kAccessPoints + "projector ssid=" + lumora::test::MockArgument(projector) +
                                       " mode=infrastructure autoconnect=0 keymgmt=wpa-psk psk=" +
                                       lumora::test::MockArgument(kTypedPassPhrase));
    // As after every join, the interface is read again once it has its
    // address; it is on the projector's network now.
    ASSERT_TRUE(manager.WaitAllocateIPAddr(&owner));
    bool joined = false;
    ASSERT_EQ(manager.CheckConnectESSID(ssid.data(), 0, &joined, true), 0);
    EXPECT_TRUE(joined);

    // Back to the network from before: NetworkManager's own connection of
    // it, activated again; nothing of the projector's is left.
    ASSERT_EQ(manager.SetNetworkEnv(0, -1), 0);
    EXPECT_EQ(Command("LASTACTIVATE"),
              "LASTACTIVATE connection=" + savedConnection + " device=" + kDevice + " specific=/");
    const std::string state = Command("STATE");
    EXPECT_EQ(state.substr(state.find("connections=")), "connections=" + savedConnection + ":saved");
    EXPECT_NE(state.find(savedConnection + ":2"), std::string::npos) << state;
    wchar_t current[128] = {};
    ASSERT_EQ(manager.GetCurrentSSID(nullptr, current), 0);
    EXPECT_EQ(std::wstring(current), L"Home");

    // The radio's own lines are on the engine's Wi-Fi channel; neither pass
    // phrase is in any log, in any form.
    EXPECT_TRUE(wifiLog.Contains("WifiRadio. wlan0: join ")) << "the radio's join";
    EXPECT_TRUE(wifiLog.Contains("WifiRadio. wlan0: return to " + savedConnection));
    std::string logs;
    for (const RecordingLog* log : {&wifiLog, &searchLog})
        for (const std::string& line : log->Lines())
            logs += line + "\n";
    for (const char* secret : {kTypedPassPhrase, kWrongPassPhrase})
        EXPECT_EQ(lumora::test::FindSecret(logs, secret), "") << secret;
}

} // namespace
