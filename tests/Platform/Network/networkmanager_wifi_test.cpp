// The Wi-Fi radio over NetworkManager, against python-dbusmock's
// NetworkManager on a private bus of each test's own
// (tests/peers/networkmanager_mock.py), reached as the system bus through
// DBUS_SYSTEM_BUS_ADDRESS: interfaces, scans, joins and their outcomes,
// leaving and returning to the connection from before, power; and no
// interface at all without NetworkManager. Then the engine's Wi-Fi back end
// on the radio the engine uses, whose lines go to the engine's Wi-Fi log
// channel. No pass phrase reaches a log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Mac/NetworkManager/ESSIDService/ESSIDservice.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/RapidStartSsid.h"
#include "Engine/common/RecordingLog.h"
#include "Platform/Network/LinuxNetwork.h"
#include "Platform/Network/NetworkManagerWifi.h"
#include "support/PeerProcess.h"
#include "support/SecretForms.h"
#include "support/TempDir.h"
#include "support/NetworkManagerMockArgument.h"

namespace {

using namespace std::chrono_literals;
using namespace lumora::platform;
using lumora::test::PeerProcess;
using lumora::test::ScopedEnv;

// Object path prefix of the mock's access points; AddAccessPoint expects the mock to answer "OK "
// followed by this prefix and the access point's name.
constexpr char kAccessPoints[] = "/org/freedesktop/NetworkManager/AccessPoint/";
// The mock is given only this pass phrase through PSK, so joins with it are accepted and joins
// with kWrongPassPhrase refused; each test that uses either checks afterwards that neither shows
// up in a log.
constexpr char kRightPassPhrase[] = "projector-pass-7";
constexpr char kWrongPassPhrase[] = "not-the-pass-phrase";

// A network name announcing projector `name`, as projectors make them.
std::string AnnouncingName(const std::string& name, bool defaultPassPhrase)
{
    // Six fixed bytes handed to the generator as its unique part; out has room for 32 bytes plus a
    // terminator, and the generator reports in length how many it wrote. A nonzero return fails
    // the test, but the function still returns what was written.
    static const uint8_t kUnique[6] = {0x02, 0x4C, 0x55, 0x80, 0x00, 0x05};
    char out[33] = {};
    uint32_t length = 0;
    EXPECT_EQ(0, rs_pub_create_rapid_start_ssid_r_v20(reinterpret_cast<const uint8_t*>(name.data()),
                                                      static_cast<uint32_t>(name.size()), kUnique,
                                                      defaultPassPhrase, out, &length));
    return std::string(out, length);
}

// One access point as the mock's AP command takes it, in that command's order: object name, SSID
// bytes, strength, then the flags, WPA and RSN security words and the mode.
struct AccessPoint {
    std::string name; // the mock's object name
    std::string ssid;
    int strength = 70;
    uint32_t flags = 0, wpa = 0, rsn = 0;
    // The ad-hoc row in the scan test sets 1 here and expects ibss to be reported.
    uint32_t mode = 2; // infrastructure
};

// Set in flags alone, with no WPA or RSN bits, this gives a network the scan reports as
// kWifiSecurityOther.
constexpr uint32_t kPrivacy = 0x1;
// In decimal this is 392, the value written literally in the join test's raw AP command; in either
// the WPA or the RSN word it makes the scan report WPA2 Personal.
constexpr uint32_t kPsk = 0x100 | 0x8 | 0x80; // PSK key management, CCMP
// The same ciphers with 802.1X key management in place of PSK; the scan reports such a network as
// kWifiSecurityOther, not WPA2 Personal.
constexpr uint32_t kEnterprise = 0x200 | 0x8 | 0x80;

// What the process writes to standard error while the object lives (a radio
// without a log of its caller's writes there).
class CapturedStandardError {
public:
    // Flushes first so output already buffered goes to the real standard error, keeps a duplicate
    // of descriptor 2 for Restore, then points descriptor 2 at the file; closing the FILE
    // afterwards leaves the file open through the dup2 copy. If the file cannot be opened,
    // standard error stays as it was and Restore still puts back the duplicate.
    explicit CapturedStandardError(const std::filesystem::path& file) : m_file(file)
    {
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        std::FILE* sink = std::fopen(file.c_str(), "w");
        if (sink) {
            dup2(fileno(sink), STDERR_FILENO);
            std::fclose(sink);
        }
    }
    ~CapturedStandardError() { Restore(); }
    CapturedStandardError(const CapturedStandardError&) = delete;
    CapturedStandardError& operator=(const CapturedStandardError&) = delete;

    // Restores standard error before reading, so everything written so far is flushed into the
    // file before it is read; the destructor's later Restore then does nothing.
    std::string Text()
    {
        Restore();
        std::ifstream in(m_file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    void Restore()
    {
        // An m_saved of -1 marks standard error as already restored, so a second call returns at
        // once.
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
    }

    std::filesystem::path m_file;
    int m_saved = -1;
};

// Each test owns one mock NetworkManager process and the environment variable pointing the system
// bus at it; the radio's log lines collect in m_log for failure messages and secret checks.
class NetworkManagerWifiTest : public ::testing::Test {
protected:
    // Starts the stand-in and points the system bus at it.
    void StartBus(std::vector<std::string> args = {})
    {
        // Appended on every start, including the cases that pass their own arguments.
        args.insert(args.end(), {"--max-seconds", "150"});
        m_mock = std::make_unique<PeerProcess>("networkmanager_mock.py", args);
        m_mock->waitReady(30s);
        // The mock's ready line carries the bus address under "address"; without it the test stops
        // here and prints that line.
        const std::optional<std::string> address = m_mock->ready().value("address");
        ASSERT_TRUE(address) << m_mock->ready().line();
        m_bus = std::make_unique<ScopedEnv>("DBUS_SYSTEM_BUS_ADDRESS", address->c_str());
    }

    // One command line out, one answer line back within 20 s; a missing answer becomes "(no
    // answer)", so the comparisons that follow fail on a readable value instead of an empty
    // optional.
    std::string Command(const std::string& line)
    {
        m_mock->writeLine(line);
        return m_mock->readLine(20s).value_or("(no answer)");
    }

    void AddWifiDevice(const std::string& name = "wlan0")
    {
        // rfind from position 0 can only match at the start, so this checks that the answer begins
        // with "OK ".
        ASSERT_EQ(Command("WIFI " + name + " " + name).rfind("OK ", 0), 0u);
    }

    void AddAccessPoint(const AccessPoint& ap, const std::string& device = "wlan0")
    {
        // The SSID goes through MockArgument because the tests' names contain spaces, a NUL and
        // bytes above 0x7F, and one is empty; the numbers go as decimal.
        const std::string answer =
            Command("AP " + device + " " + ap.name + " " + lumora::test::MockArgument(ap.ssid) + " " + std::to_string(ap.strength) + " " +
                    std::to_string(ap.flags) + " " + std::to_string(ap.wpa) + " " + std::to_string(ap.rsn) + " " +
                    std::to_string(ap.mode));
        ASSERT_EQ(answer, "OK " + std::string(kAccessPoints) + ap.name);
    }

    NetworkManagerWifiOptions Options(std::chrono::milliseconds scanTimeout = 20s,
                                      std::chrono::milliseconds joinTimeout = 20s)
    {
        NetworkManagerWifiOptions options;
        options.scanTimeout = scanTimeout;
        options.joinTimeout = joinTimeout;
        // The callback captures this, so the fixture must outlive each radio built from these
        // options; the lock guards m_log, which Log() reads.
        options.log = [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_logMutex);
            m_log += line + "\n";
        };
        return options;
    }

    std::string Log()
    {
        std::lock_guard<std::mutex> lock(m_logMutex);
        return m_log;
    }

    // The networks of one scan, by name.
    static const WifiNetwork* Named(const std::vector<WifiNetwork>& networks, const std::string& ssid)
    {
        // Returns the first network with exactly that SSID, or null; the pointer points into the
        // given vector and is valid only while that vector lives.
        for (const WifiNetwork& network : networks)
            if (network.ssid == ssid)
                return &network;
        return nullptr;
    }

    // Members are destroyed in reverse order, so m_bus puts the environment back before m_mock is
    // destroyed.
    std::unique_ptr<PeerProcess> m_mock;
    std::unique_ptr<ScopedEnv> m_bus;
    std::mutex m_logMutex;
    std::string m_log;
};

TEST_F(NetworkManagerWifiTest, TheInterfacesAreTheWifiDevicesInTheManagersOrder)
{
    StartBus();
    // An Ethernet device is registered first to show that devices other than Wi-Fi are left out,
    // while the Wi-Fi ones keep the manager's order.
    ASSERT_EQ(Command("ETHERNET eth0 eth0").rfind("OK ", 0), 0u);
    AddWifiDevice("wlan0");
    AddWifiDevice("wlp2s0");
    NetworkManagerWifiRadio radio(Options());
    EXPECT_EQ(radio.WifiInterfaceNames(), (std::vector<std::string>{"wlan0", "wlp2s0"}));
    // The default interface is the first Wi-Fi device, wlan0.
    std::unique_ptr<WifiInterface> wifi = radio.OpenDefaultInterface();
    ASSERT_NE(wifi, nullptr);
    EXPECT_EQ(wifi->Name(), "wlan0");
    EXPECT_EQ(wifi->PciVendorId(), std::nullopt) << "no such device in sysfs";

    // The engine's radio takes the same devices from the same bus.
    EXPECT_EQ(CurrentWifiRadio().WifiInterfaceNames(), (std::vector<std::string>{"wlan0", "wlp2s0"}));
}

TEST_F(NetworkManagerWifiTest, WithoutNetworkManagerOrWifiDeviceThereIsNoInterfaceAndNoError)
{
    struct Case {
        const char* what;
        std::vector<std::string> mockArgs; // empty: no bus at all
        bool ethernetOnly;
    };
    const Case cases[] = {
        {"NetworkManager absent from the bus", {"--no-networkmanager"}, false},
        {"NetworkManager without a Wi-Fi device", {}, true},
        {"no system bus", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both are cleared before each case so the previous mock and its bus address do not carry
        // into the next; the bus variable goes first.
        m_bus.reset();
        m_mock.reset();
        std::unique_ptr<lumora::test::TempDir> nowhere;
        std::unique_ptr<ScopedEnv> missing;
        // A mock runs for the first two cases; only the third, with no arguments and no Ethernet,
        // has no bus at all.
        if (c.ethernetOnly || !c.mockArgs.empty()) {
            StartBus(c.mockArgs);
            if (c.ethernetOnly) {
                ASSERT_EQ(Command("ETHERNET eth0 eth0").rfind("OK ", 0), 0u);
            }
        } else {
            // The third case points the system bus at a socket path inside an empty temporary
            // directory, so connecting fails; both objects live until the end of the iteration.
            nowhere = std::make_unique<lumora::test::TempDir>();
            const std::string address = "unix:path=" + (nowhere->path() / "no-bus").string();
            missing = std::make_unique<ScopedEnv>("DBUS_SYSTEM_BUS_ADDRESS", address.c_str());
        }
        NetworkManagerWifiRadio radio(Options());
        // In each case the test's radio and the engine's radio give an empty list and no
        // interface, rather than an error.
        EXPECT_TRUE(radio.WifiInterfaceNames().empty());
        EXPECT_EQ(radio.OpenDefaultInterface(), nullptr);
        EXPECT_TRUE(CurrentWifiRadio().WifiInterfaceNames().empty());
        EXPECT_EQ(CurrentWifiRadio().OpenDefaultInterface(), nullptr);
    }
}

TEST_F(NetworkManagerWifiTest, AScanReportsEveryAccessPointWithItsNameStrengthSecurityAndMode)
{
    StartBus();
    AddWifiDevice();
    struct Expected {
        AccessPoint ap;
        int rssi;
        int security;
        bool ibss;
    };
    // Built up in steps because a literal would end at the embedded NUL; the name mixes UTF-8, a
    // byte that is not valid UTF-8, a control byte and a NUL, so SSIDs must be carried as bytes.
    std::string nonAscii = "Caf\xC3\xA9 \xFF\x01";
    nonAscii += '\0';
    nonAscii += "x";
    // Thirty-two bytes, the longest SSID 802.11 allows.
    const std::string longest(32, '\x7F');
    // The expected RSSI values fit strength × 0.6 − 100, rounded: 50 gives −70, 33 gives −80.2 and
    // so −80, 99 gives −40.6 and so −41.
    const std::vector<Expected> table = {
        {{"open", AnnouncingName("Meeting Room", true), 100}, -40, kWifiSecurityOpen, false},
        {{"psk", AnnouncingName("Hall", false), 0, kPrivacy, 0, kPsk}, -100, kWifiSecurityWpa2Personal, false},
        {{"wpa", "OldRouter", 50, kPrivacy, kPsk, 0}, -70, kWifiSecurityWpa2Personal, false},
        {{"hidden", "", 33, kPrivacy, 0, kPsk}, -80, kWifiSecurityWpa2Personal, false},
        {{"bytes", nonAscii, 1}, -99, kWifiSecurityOpen, false},
        {{"longest", longest, 99}, -41, kWifiSecurityOpen, false},
        {{"wep", "Wep", 60, kPrivacy}, -64, kWifiSecurityOther, false},
        {{"enterprise", "Office", 60, kPrivacy, 0, kEnterprise}, -64, kWifiSecurityOther, false},
        {{"adhoc", "Direct", 60, 0, 0, 0, 1}, -64, kWifiSecurityOpen, true},
    };
    for (const Expected& row : table)
        AddAccessPoint(row.ap);

    NetworkManagerWifiRadio radio(Options());
    std::unique_ptr<WifiInterface> wifi = radio.OpenDefaultInterface();
    ASSERT_NE(wifi, nullptr);
    const std::optional<std::vector<WifiNetwork>> scan = wifi->ScanAll();
    ASSERT_TRUE(scan) << Log();
    // The mock counts calls; the single ScanAll so far has asked for exactly one scan.
    EXPECT_EQ(Command("CALLS RequestScan"), "CALLS 1");
    // Results come in the order the access points were added, which is why they are compared by
    // index.
    ASSERT_EQ(scan->size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].ap.name);
        const WifiNetwork& network = (*scan)[i];
        EXPECT_EQ(network.ssid, table[i].ap.ssid);
        EXPECT_EQ(network.rssi, table[i].rssi);
        EXPECT_EQ(network.securityMode, table[i].security);
        EXPECT_EQ(network.ibss, table[i].ibss);
        EXPECT_NE(network.handle, 0u);
        // Handles are nonzero and differ within one scan.
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(network.handle, (*scan)[j].handle);
    }
    // A later scan names the same access points by the same handles.
    const std::optional<std::vector<WifiNetwork>> again = wifi->ScanAll();
    ASSERT_TRUE(again);
    ASSERT_EQ(again->size(), scan->size());
    for (size_t i = 0; i < scan->size(); ++i)
        EXPECT_EQ((*again)[i].handle, (*scan)[i].handle);
}

TEST_F(NetworkManagerWifiTest, AScanThatNeverFinishesOrIsRefusedGivesNothing)
{
    StartBus();
    AddWifiDevice();
    AddAccessPoint({"open", "Somewhere"});
    NetworkManagerWifiRadio radio(Options(500ms));
    std::unique_ptr<WifiInterface> wifi = radio.OpenDefaultInterface();
    ASSERT_NE(wifi, nullptr);
    // "silent" leaves the scan unfinished, so ScanAll gives up only after the 500 ms scan timeout;
    // "fail" refuses the scan, and for it no time is checked.
    for (const char* mode : {"silent", "fail"}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(Command(std::string("SCAN ") + mode), "OK");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(wifi->ScanAll(), std::nullopt);
        if (std::string(mode) == "silent") {
            EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms);
        }
    }
    // With scans completing again, a result comes back, so an earlier failed scan leaves the radio
    // usable.
    ASSERT_EQ(Command("SCAN update"), "OK");
    EXPECT_TRUE(wifi->ScanAll()) << "the radio scans again";
}

TEST_F(NetworkManagerWifiTest, AJoinAddsAVolatileConnectionAndReportsItsOutcome)
{
    StartBus();
    AddWifiDevice();
    // The AP command written out by hand: flags 1 is kPrivacy and 392 in the RSN word is kPsk.
    ASSERT_EQ(Command("AP wlan0 home 486f6d65 80 1 0 392 2"), std::string("OK ") + kAccessPoints + "home");
    const std::string saved = Command("SAVED wlan0 Home home");
    ASSERT_EQ(saved.rfind("OK ", 0), 0u) << saved;
    // The SAVED answer is "OK ", the connection's identifier and more; this takes the text from
    // position 3 up to the next space.
    const std::string savedConnection = saved.substr(3, saved.find(' ', 3) - 3);

    struct Case {
        const char* what;
        const char* behaviour;             // OUTCOME of the access point
        std::optional<std::string> passPhrase;
        JoinOutcome outcome;
        int code;
    };
    // A wrong or missing pass phrase makes the mock report code 3; codes 3, 9 and 10 count as
    // Refused and 5 as Failed, and with no outcome at all the join times out as Failed with
    // kWifiJoinTimedOut.
    const Case cases[] = {
        {"the right pass phrase", "check", kRightPassPhrase, JoinOutcome::Joined, 0},
        {"a wrong pass phrase", "check", kWrongPassPhrase, JoinOutcome::Refused, 3},
        {"no pass phrase for a protected network", "check", std::nullopt, JoinOutcome::Refused, 3},
        {"missing secrets", "deactivate 9", kRightPassPhrase, JoinOutcome::Refused, 9},
        {"a failed login", "deactivate 10", kRightPassPhrase, JoinOutcome::Refused, 10},
        {"another failure", "deactivate 5", kRightPassPhrase, JoinOutcome::Failed, 5},
        {"no outcome", "hang", kRightPassPhrase, JoinOutcome::Failed, kWifiJoinTimedOut},
    };
    const std::string projector = AnnouncingName("Board Room", false);
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case adds a fresh access point with the same SSID so its PSK and OUTCOME settings
        // start clean; the scan therefore holds every earlier one too, and the loop below keeps
        // the last.
        const std::string name = "projector" + std::to_string(index++);
        AddAccessPoint({name, projector, 90, kPrivacy, 0, kPsk});
        ASSERT_EQ(Command("PSK " + name + " " + lumora::test::MockArgument(kRightPassPhrase)), "OK");
        ASSERT_EQ(Command("OUTCOME " + name + " " + c.behaviour), "OK");

        // Only the hanging case shortens the join timeout, to 500 ms, so the test does not wait
        // the full 20 s.
        NetworkManagerWifiRadio radio(Options(20s, std::string(c.behaviour) == "hang" ? 500ms : 20s));
        std::unique_ptr<WifiInterface> wifi = radio.OpenDefaultInterface();
        ASSERT_NE(wifi, nullptr);
        const std::optional<std::vector<WifiNetwork>> scan = wifi->ScanAll();
        ASSERT_TRUE(scan);
        const WifiNetwork* network = nullptr;
        for (const WifiNetwork& seen : *scan)
            if (seen.ssid == projector)
                network = &seen; // the newest access point comes last
        ASSERT_NE(network, nullptr);

        const std::optional<std::string_view> passPhrase =
            c.passPhrase ? std::optional<std::string_view>(*c.passPhrase) : std::nullopt;
        const JoinResult result = wifi->Associate(network, passPhrase);
        EXPECT_EQ(result.outcome, c.outcome) << Log();
        EXPECT_EQ(result.code, c.code);
        // Each join adds a volatile connection bound to this device and access point, with
        // autoconnect off; without a pass phrase neither key management nor a PSK is sent.
        EXPECT_EQ(Command("LASTJOIN"), "LASTJOIN persist=volatile device=/org/freedesktop/NetworkManager/Devices/wlan0 "
                                       "specific=" + std::string(kAccessPoints) + name + " ssid=" + lumora::test::MockArgument(projector) +
                                           " mode=infrastructure autoconnect=0 keymgmt=" +
                                           (c.passPhrase ? "wpa-psk psk=" + lumora::test::MockArgument(*c.passPhrase) : "- psk=-"));
        const std::string state = Command("STATE");
        if (c.outcome == JoinOutcome::Joined) {
            EXPECT_EQ(wifi->AssociatedSsid(), projector);
            EXPECT_NE(state.find(":volatile"), std::string::npos) << state;
            wifi->Disassociate();
        } else {
            EXPECT_EQ(wifi->AssociatedSsid(), std::nullopt);
        }
        // Whatever the outcome, the user's networks are as they were and
        // nothing of ours is left behind.
        const std::string after = Command("STATE");
        // The connection list ends with only the user's saved connection.
        EXPECT_EQ(after.substr(after.find("connections=")), "connections=" + savedConnection + ":saved");
        if (std::string(c.behaviour) == "hang") {
            EXPECT_EQ(Command("CALLS DeactivateConnection"), "CALLS 2") << "the activation was called off";
        }
        if (c.passPhrase) {
            // FindSecret answers empty when no form of the pass phrase appears in the text.
            EXPECT_EQ(lumora::test::FindSecret(Log(), *c.passPhrase), "");
            EXPECT_EQ(lumora::test::FindSecret(Log(), kRightPassPhrase), "");
        }
    }
}

TEST_F(NetworkManagerWifiTest, LeavingDeactivatesOurConnectionAndReturningReactivatesTheOneFromBefore)
{
    StartBus();
    AddWifiDevice();
    AddAccessPoint({"home", "Home", 80, 0, 0, 0});
    AddAccessPoint({"office", "Office \xE2\x98\x95", 80, kPrivacy, 0, kPsk});
    const std::string projector = AnnouncingName("Lobby", false);
    AddAccessPoint({"projector", projector, 90, kPrivacy, 0, kPsk});
    ASSERT_EQ(Command("PSK projector " + lumora::test::MockArgument(kRightPassPhrase)), "OK");

    struct Case {
        const char* what;
        const char* before;     // the access point of the user's connection
        bool engineNamesIt;     // the engine finds that network in the scan
    };
    const Case cases[] = {
        {"an open network, named by the engine", "home", true},
        {"a protected network, which the engine names by nothing", "office", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string saved = Command(std::string("SAVED wlan0 Before-") + c.before + " " + c.before);
        ASSERT_EQ(saved.rfind("OK ", 0), 0u) << saved;
        const std::string savedConnection = saved.substr(3, saved.find(' ', 3) - 3);

        NetworkManagerWifiRadio radio(Options());
        std::unique_ptr<WifiInterface> wifi = radio.OpenDefaultInterface();
        ASSERT_NE(wifi, nullptr);
        const std::optional<std::vector<WifiNetwork>> scan = wifi->ScanAll();
        ASSERT_TRUE(scan);
        // The scan names the user's network by its SSID, which differs from the access point's
        // object name.
        const WifiNetwork* before = Named(*scan, std::string(c.before) == "home" ? "Home" : "Office \xE2\x98\x95");
        ASSERT_NE(before, nullptr);
        const std::string beforeSsid = before->ssid;
        // The saved connection is active from the start, so the radio already reports its SSID.
        EXPECT_EQ(wifi->AssociatedSsid(), beforeSsid);

        ASSERT_EQ(wifi->Associate(Named(*scan, projector), kRightPassPhrase).outcome, JoinOutcome::Joined) << Log();
        EXPECT_EQ(wifi->AssociatedSsid(), projector);

        wifi->Disassociate();
        std::string state = Command("STATE");
        // An empty active list shows as "active=" followed directly by a space.
        EXPECT_NE(state.find("active= "), std::string::npos) << "nothing active: " << state;
        EXPECT_EQ(wifi->AssociatedSsid(), std::nullopt);

        // For the protected network the engine passes no network at all; either way no pass phrase
        // is given, and the radio reactivates the saved connection, with specific "/" when no
        // access point was named.
        const JoinResult back = wifi->Associate(c.engineNamesIt ? before : nullptr, std::nullopt);
        EXPECT_EQ(back.outcome, JoinOutcome::Joined) << Log();
        EXPECT_EQ(Command("LASTACTIVATE"),
                  "LASTACTIVATE connection=" + savedConnection + " device=/org/freedesktop/NetworkManager/Devices/wlan0 " +
                      "specific=" + (c.engineNamesIt ? std::string(kAccessPoints) + c.before : std::string("/")));
        EXPECT_EQ(wifi->AssociatedSsid(), beforeSsid);
        state = Command("STATE");
        EXPECT_EQ(state.find(":volatile"), std::string::npos) << "no connection of ours is left: " << state;
        EXPECT_NE(state.find(savedConnection + ":2"), std::string::npos) << "the saved one is active: " << state;
        // The mock's count runs across both cases; each case joined the projector once, so after
        // case k it stands at k, and the return adds nothing to it.
        EXPECT_EQ(Command("CALLS AddAndActivateConnection2"),
                  "CALLS " + std::to_string(&c - cases + 1)) << "returning adds no connection";
        EXPECT_EQ(lumora::test::FindSecret(Log(), kRightPassPhrase), "");
    }
}

// The engine's Wi-Fi back end on the engine's radio, as the NIC manager uses
// it: it lists the projector's network, joins it with the pass phrase (a
// wrong one is refused), leaves, and rejoins the network from before by name
// in open mode without pass phrase, as its roll-back does.
TEST_F(NetworkManagerWifiTest, TheEnginesWifiBackEndJoinsAProjectorNetworkAndReturnsToTheOneFromBefore)
{
    StartBus();
    AddWifiDevice();
    AddAccessPoint({"home", "Home", 80, kPrivacy, 0, kPsk});
    const std::string saved = Command("SAVED wlan0 Home home");
    ASSERT_EQ(saved.rfind("OK ", 0), 0u) << saved;
    const std::string savedConnection = saved.substr(3, saved.find(' ', 3) - 3);
    const std::string projector = AnnouncingName("Board Room", false);
    AddAccessPoint({"projector", projector, 90, kPrivacy, 0, kPsk});
    ASSERT_EQ(Command("PSK projector " + lumora::test::MockArgument(kRightPassPhrase)), "OK");

    lumora::test::TempDir dir;
    // RecordingLog on g_pESSIDLog collects the engine's Wi-Fi channel, while standard error is
    // captured to show the radio writes nothing there.
    lumora::test::RecordingLog essidLog(&g_pESSIDLog);
    CapturedStandardError radioLog(dir / "stderr.txt");
    // The service comes from CreateESSIDService and goes back through ReleaseESSIDService, hence
    // the function-pointer deleter.
    std::unique_ptr<ESSIDservice, void (*)(ESSIDservice*)> wifi(CreateESSIDService(), &ReleaseESSIDService);
    ASSERT_NE(wifi, nullptr);
    EXPECT_TRUE(wifi->IsPower());

    std::unique_ptr<ESSIDTable> networks = wifi->CreateAPEssid();
    ASSERT_NE(networks, nullptr);
    const ESSIDEntry* entry = networks->Find(projector);
    ASSERT_NE(entry, nullptr);
    // The entry carries the RSSI that WifiRssiFromStrength makes of the mock's strength 90, and
    // WPA2 Personal security.
    EXPECT_EQ(*entry, (ESSIDEntry{WifiRssiFromStrength(90), kESSIDSecurityMode_WPA2Personal}));
    EXPECT_TRUE(networks->Contains("Home"));
    // The saved Home connection is active before anything is joined.
    EXPECT_EQ(wifi->CopyCurrentEssid(), std::optional<std::string>("Home"));

    EXPECT_EQ(wifi->SetEssid(projector, false, kESSIDSecurityMode_WPA2Personal, kWrongPassPhrase),
              kESSIDError_Refused);
    EXPECT_EQ(wifi->SetEssid(projector, false, kESSIDSecurityMode_WPA2Personal, kRightPassPhrase),
              kESSIDError_Success);
    EXPECT_EQ(wifi->CopyCurrentEssid(), projector);
    EXPECT_NE(Command("LASTJOIN").find("persist=volatile"), std::string::npos);

    EXPECT_EQ(wifi->Disassociate(), 0);
    EXPECT_EQ(wifi->CopyCurrentEssid(), std::nullopt);
    // Roll-back names Home in open mode without a pass phrase, though Home is protected; the saved
    // connection is reactivated rather than a new one added, so the activation names no access
    // point.
    EXPECT_EQ(wifi->SetEssid("Home", false, kESSIDSecurityMode_Open, std::nullopt), kESSIDError_Success);
    EXPECT_EQ(Command("LASTACTIVATE"), "LASTACTIVATE connection=" + savedConnection +
                                           " device=/org/freedesktop/NetworkManager/Devices/wlan0 specific=/");
    EXPECT_EQ(wifi->CopyCurrentEssid(), std::optional<std::string>("Home"));
    const std::string state = Command("STATE");
    EXPECT_EQ(state.substr(state.find("connections=")), "connections=" + savedConnection + ":saved");

    // The service is released before the logs are read, so lines written while it shuts down are
    // included.
    wifi.reset();
    // The radio's lines are on the engine's Wi-Fi channel, not on standard
    // error.
    const std::string standardError = radioLog.Text();
    std::string channel;
    for (const std::string& line : essidLog.Lines())
        channel += line + "\n";
    // Both the join and the return to the saved connection must appear on the channel, after the
    // interface name.
    EXPECT_NE(channel.find("WifiRadio. wlan0: return to " + savedConnection), std::string::npos) << channel;
    EXPECT_NE(channel.find("WifiRadio. wlan0: join "), std::string::npos) << channel;
    EXPECT_EQ(standardError.find("lumora wifi:"), std::string::npos) << standardError;
    for (const char* secret : {kRightPassPhrase, kWrongPassPhrase}) {
        EXPECT_EQ(lumora::test::FindSecret(channel, secret), "") << secret;
        EXPECT_EQ(lumora::test::FindSecret(standardError, secret), "") << secret;
    }
}

TEST_F(NetworkManagerWifiTest, PowerFollowsWirelessEnabledAndSwitchesWhenPermitted)
{
    StartBus();
    AddWifiDevice();
    NetworkManagerWifiRadio radio(Options());
    std::unique_ptr<WifiInterface> wifi = radio.OpenDefaultInterface();
    ASSERT_NE(wifi, nullptr);
    EXPECT_TRUE(wifi->IsPowerOn());
    // Before any PERMISSION command the mock gives no answer for the enable-disable-wifi
    // permission, and that counts as not allowed; so do "no" and "auth".
    EXPECT_FALSE(wifi->CanSwitchPower()) << "no answer for enable-disable-wifi";
    for (const char* answer : {"no", "auth"}) {
        ASSERT_EQ(Command(std::string("PERMISSION ") + answer), "OK");
        EXPECT_FALSE(wifi->CanSwitchPower()) << answer;
    }
    ASSERT_EQ(Command("PERMISSION yes"), "OK");
    EXPECT_TRUE(wifi->CanSwitchPower());

    // SetPower changes the mock's wireless-enabled state, which STATE reports first as power=0 or
    // power=1, and IsPowerOn follows it.
    EXPECT_TRUE(wifi->SetPower(false));
    EXPECT_EQ(Command("STATE").rfind("STATE power=0", 0), 0u);
    EXPECT_FALSE(wifi->IsPowerOn());
    EXPECT_TRUE(wifi->SetPower(true));
    EXPECT_EQ(Command("STATE").rfind("STATE power=1", 0), 0u);
    EXPECT_TRUE(wifi->IsPowerOn());
}

} // namespace
