// Joins with pass phrases from the caller or the keychain, the network
// environment (remember and roll back), address waits, the current network,
// signal of the joined network and radio power.
#include "NICManagerTestSupport.h"

#include <algorithm>

#include "Engine/Mac/CommonMac_Foundation/CKeyChainWrapper.h"
#include "Engine/common/NICManagerErrors.h"

namespace {

using lumora::platform::FakeRadioEvent;
using lumora::platform::JoinOutcome;
using lumora::platform::JoinResult;
using lumora::platform::MemoryKeychain;
using lumora::test::NICManagerTest;
using lumora::test::RecordingOwner;

// Keeps only the join attempts from the world's radio record, in order; tests clear the record
// before an action so only that action's joins are counted.
std::vector<FakeRadioEvent> Joins(lumora::platform::FakeNetworkWorld& world)
{
    std::vector<FakeRadioEvent> joins;
    for (const FakeRadioEvent& e : world.Record())
        if (e.kind == FakeRadioEvent::Kind::Join)
            joins.push_back(e);
    return joins;
}

// A keychain whose adds fail; everything else as the memory keychain.
class FailingAddKeychain final : public lumora::platform::Keychain {
public:
    // Every add fails with kKeychainFailure while the other calls reach the memory keychain, so a
    // join can succeed and the save alone fail.
    int Add(const std::string&, const std::string&, const std::string&) override { return lumora::platform::kKeychainFailure; }
    int Find(const std::string& s, const std::string& a, std::string* out) override { return inner.Find(s, a, out); }
    int Remove(const std::string& s, const std::string& a) override { return inner.Remove(s, a); }
    int FindLegacy(const std::string& a, std::string* out) override { return inner.FindLegacy(a, out); }
    int RemoveLegacy(const std::string& a) override { return inner.RemoveLegacy(a); }
    MemoryKeychain inner;
};

// Adds a prepared joined interface and helpers to read the keychain.
class JoinTest : public NICManagerTest {
protected:
    // A joined Wi-Fi interface (selected) with networks in the air.
    CNICManagerMac& JoinedManager(int findMode = 2)
    {
        // en1 is joined to the open network Home, with the secured network Projector (security 3)
        // also in the air.
        world.AddInterface(Wifi("en1", "127.0.0.3"));
        home = world.AddWifiNetwork(Network("Home", -45, 0, false));
        secured = world.AddWifiNetwork(Network("Projector", -40, 3, false));
        world.StartAssociated(home);
        CNICManagerMac& m = Make(findMode);
        m.EnumNetworkAdapterInfo();
        // Index 0 is selected, and the record is cleared so joins made during setup are not
        // counted.
        m.SetNIC(0);
        world.ClearRecord();
        return m;
    }
    static lumora::platform::FakeWifiNetwork Network(const std::string& ssid, int rssi, int security, bool ibss)
    {
        auto n = Air(ssid, rssi, security, ibss);
        // Every network gives the interface the same address, so a successful join always leaves
        // en1 addressed.
        n.addressPlan.address = "127.0.0.3";
        return n;
    }
    std::string Stored(const std::string& account)
    {
        std::string secret;
        return keychain.Find(kKeyChainService, account, &secret) == 0 ? secret : std::string("<none>");
    }
    // Indices returned by AddWifiNetwork; they stay -1 until JoinedManager runs.
    int home = -1;
    int secured = -1;
};

// Kind 0 joins with no pass phrase, kind 1 uses the caller's phrase, kind 2 with no caller phrase
// takes the stored one, and an unknown kind such as 9 joins open and ignores the caller's phrase.
TEST_F(JoinTest, SecurityKindsChooseModeAndPassPhrase)
{
    struct Case {
        int kind;
        const wchar_t* callerPassPhrase;
        const char* network;
        std::optional<std::string> used;
    };
    const std::vector<Case> cases = {
        {0, nullptr, "Home", std::nullopt},
        {1, L"default-pp", "Projector", "default-pp"},
        {2, nullptr, "Projector", "stored-pp"},
        {9, L"ignored", "Home", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind);
        lumora::platform::FakeNetworkWorld caseWorld;
        // Each case gets its own world and keychain; the fixture's keychain is installed again at
        // the end of the loop body.
        lumora::test::ScopedNetworkWorld scoped(caseWorld);
        MemoryKeychain caseKeychain;
        lumora::platform::InstallKeychainForTesting(&caseKeychain);
        caseKeychain.Add(kKeyChainService, c.network, "stored-pp");
        caseWorld.AddInterface(Wifi("en1", "127.0.0.3"));
        // The network is secured (3) exactly in the cases that expect a pass phrase to be used.
        caseWorld.AddWifiNetwork(Network(c.network, -40, c.used ? 3 : 0, false));
        CNICManagerMac& m = Make(2);
        m.EnumNetworkAdapterInfo();
        std::wstring name(c.network, c.network + std::strlen(c.network));
        EXPECT_EQ(m.SetESSID(nullptr, name.data(), 1, c.kind, const_cast<wchar_t*>(c.callerPassPhrase), false), 0);
        const auto joins = Joins(caseWorld);
        ASSERT_EQ(joins.size(), 1u);
        EXPECT_EQ(joins[0].ssid, c.network);
        // std::nullopt means the join was made without any pass phrase.
        EXPECT_EQ(joins[0].passPhrase, c.used);
        manager.reset();
        lumora::platform::InstallKeychainForTesting(&keychain);
    }
}

TEST_F(JoinTest, TriesPausesAndResults)
{
    CNICManagerMac& m = JoinedManager();
    auto failing = Network("Flaky", -40, 0, false);
    // Twelve failures are scripted but only ten tries are made; the manual clock shows 10000 ms
    // for them, 1000 ms per try.
    failing.joinOutcomes.assign(12, JoinResult{JoinOutcome::Failed, -1});
    const int flaky = world.AddWifiNetwork(failing);
    uint64_t start = Now();
    EXPECT_EQ(m.SetESSID(nullptr, const_cast<wchar_t*>(L"Flaky"), 1, 0, nullptr, false), kNICError_JoinFailed);
    EXPECT_EQ(Joins(world).size(), 10u);
    EXPECT_EQ(Now() - start, 10000u);

    // A refusal ends the tries at once.
    world.ClearRecord();
    // A refusal ends the tries after the first one, with no pause.
    failing.joinOutcomes = {JoinResult{JoinOutcome::Refused, -3924}};
    world.UpdateWifiNetwork(flaky, failing);
    start = Now();
    EXPECT_EQ(m.SetESSID(nullptr, const_cast<wchar_t*>(L"Flaky"), 1, 0, nullptr, false), kNICError_JoinFailed);
    EXPECT_EQ(Joins(world).size(), 1u);
    EXPECT_EQ(Now() - start, 0u);

    // A cancel between tries gives 1 and saves nothing.
    world.ClearRecord();
    failing.joinOutcomes.assign(3, JoinResult{JoinOutcome::Failed, -1});
    world.UpdateWifiNetwork(flaky, failing);
    RecordingOwner owner;
    // The first cancel query answers false and the second true, so two joins are made; although
    // kind 2 and saving were asked, nothing reaches the keychain.
    owner.cancelAfter = 1;
    EXPECT_EQ(m.SetESSID(&owner, const_cast<wchar_t*>(L"Flaky"), 1, 2, const_cast<wchar_t*>(L"pp"), true), 1);
    EXPECT_EQ(Joins(world).size(), 2u);
    EXPECT_EQ(Stored("Flaky"), "<none>");

    // Unknown network: every try fails.
    EXPECT_EQ(m.SetESSID(nullptr, const_cast<wchar_t*>(L"Nowhere"), 1, 0, nullptr, false), kNICError_JoinFailed);
    // No name, or no Wi-Fi interface selected.
    EXPECT_EQ(m.SetESSID(nullptr, const_cast<wchar_t*>(L""), 1, 0, nullptr, false), kNICError_Failed);
    // With no interface selected there is no Wi-Fi interface to join with.
    m.SetNIC(-1);
    EXPECT_EQ(m.SetESSID(nullptr, const_cast<wchar_t*>(L"Home"), 1, 0, nullptr, false), kNICError_Failed);
}

// Each cancel query moves engine time by 20 s.
class SlowOwner final : public INICManagerOwner {
public:
    // Each cancel query advances the manual clock by 20000 ms through the engine's Sleep.
    bool IsCancel() override
    {
        CToolMac::Sleep(20000);
        return false;
    }
    bool AddRapidStartPJtoPJList(_ESSID_NAME_RSSI_W*, wchar_t*, CIPAddress&, CIPAddress&, unsigned char*, bool,
                                 bool) override
    {
        return false;
    }
    void NotifyUpdateList() override {}
};

TEST_F(JoinTest, ReconnectLimitEndsTheTriesAfter40Seconds)
{
    CNICManagerMac& m = JoinedManager();
    auto failing = Network("Flaky", -40, 0, false);
    failing.joinOutcomes.assign(12, JoinResult{JoinOutcome::Failed, -1});
    world.AddWifiNetwork(failing);
    SlowOwner owner;
    // This overload with true switches on the reconnect time limit, so the tries stop once it has
    // passed; with false all ten tries are made despite the slow owner.
    EXPECT_EQ(m.SetESSID(&owner, const_cast<wchar_t*>(L"Flaky"), true, 1, 0, nullptr, false), kNICError_JoinFailed);
    EXPECT_TRUE(m.ReconnectTimeLimitForTesting());
    // Each pause is 20 s for the cancel query plus 1 s, which puts the second join at 21 s.
    EXPECT_EQ(Joins(world).size(), 2u); // 0 s, then 21 s; at 42 s the limit has passed
    world.ClearRecord();
    EXPECT_EQ(m.SetESSID(&owner, const_cast<wchar_t*>(L"Flaky"), false, 1, 0, nullptr, false), kNICError_JoinFailed);
    EXPECT_EQ(Joins(world).size(), 10u);
}

TEST_F(JoinTest, SavingRules)
{
    CNICManagerMac& m = JoinedManager();
    wchar_t* name = const_cast<wchar_t*>(L"Projector");
    // No pass phrase anywhere.
    EXPECT_EQ(m.SetESSID(nullptr, name, 1, 2, nullptr, true), kNICError_NoPassPhrase);
    EXPECT_TRUE(Joins(world).empty());
    // Kind 1 is never saved.
    EXPECT_EQ(m.SetESSID(nullptr, name, 1, 1, const_cast<wchar_t*>(L"default"), true), 0);
    EXPECT_EQ(Stored("Projector"), "<none>");
    // Kind 2 without registering: nothing saved; with it: saved.
    EXPECT_EQ(m.SetESSID(nullptr, name, 1, 2, const_cast<wchar_t*>(L"first"), false), 0);
    EXPECT_EQ(Stored("Projector"), "<none>");
    EXPECT_EQ(m.SetESSID(nullptr, name, 1, 2, const_cast<wchar_t*>(L"first"), true), 0);
    EXPECT_EQ(Stored("Projector"), "first");
    // Saving the same phrase again still leaves a single item, and a new phrase replaces it.
    EXPECT_EQ(m.SetESSID(nullptr, name, 1, 2, const_cast<wchar_t*>(L"first"), true), 0);
    EXPECT_EQ(keychain.CountItems(MemoryKeychain::kCurrentStore, kKeyChainService, "Projector"), 1u);
    EXPECT_EQ(m.SetESSID(nullptr, name, 1, 2, const_cast<wchar_t*>(L"second"), true), 0);
    EXPECT_EQ(Stored("Projector"), "second");
    // A failed join saves nothing.
    auto wrong = Network("Projector", -40, 3, false);
    // The network now accepts only "second", so the join with "third" fails.
    wrong.requiredPassPhrase = "second";
    world.UpdateWifiNetwork(secured, wrong);
    EXPECT_EQ(m.SetESSID(nullptr, name, 1, 2, const_cast<wchar_t*>(L"third"), true), kNICError_JoinFailed);
    EXPECT_EQ(Stored("Projector"), "second");
    // The keychain refuses the add: -310.
    FailingAddKeychain failing;
    lumora::platform::InstallKeychainForTesting(&failing);
    // The network takes any phrase again, so the join succeeds and only the save fails.
    world.UpdateWifiNetwork(secured, Network("Projector", -40, 3, false));
    EXPECT_EQ(m.SetESSID(nullptr, name, 1, 2, const_cast<wchar_t*>(L"fourth"), true), kNICError_KeychainWrite);
    lumora::platform::InstallKeychainForTesting(&keychain);
}

TEST_F(JoinTest, LegacyPassPhraseIsMigratedOnlyOnceStored)
{
    CNICManagerMac& m = JoinedManager();
    wchar_t* name = const_cast<wchar_t*>(L"Projector");
    // A pass phrase held under another service in the legacy store.
    keychain.AddLegacyItem("Old Service", "Projector", "legacy-pp");
    auto refusing = Network("Projector", -40, 3, false);
    refusing.requiredPassPhrase = "other";
    // The network demands a phrase the legacy item does not hold, so the kind-2 join below fails.
    world.UpdateWifiNetwork(secured, refusing);
    // A failed join keeps the legacy item.
    EXPECT_EQ(m.SetESSID(nullptr, name, 1, 2, nullptr, false), kNICError_JoinFailed);
    EXPECT_EQ(keychain.CountItems(MemoryKeychain::kLegacyStore, "Old Service", "Projector"), 1u);
    // A kind-1 join uses it and keeps it.
    world.UpdateWifiNetwork(secured, Network("Projector", -40, 3, false));
    world.ClearRecord();
    EXPECT_EQ(m.SetESSID(nullptr, name, 1, 1, nullptr, false), 0);
    EXPECT_EQ(Joins(world).at(0).passPhrase, std::optional<std::string>("legacy-pp"));
    EXPECT_EQ(keychain.CountItems(MemoryKeychain::kLegacyStore, "Old Service", "Projector"), 1u);
    EXPECT_EQ(Stored("Projector"), "<none>");
    // A kind-2 join saves it as a current item (although not asked to), then
    // the legacy item goes.
    EXPECT_EQ(m.SetESSID(nullptr, name, 1, 2, nullptr, false), 0);
    EXPECT_EQ(Stored("Projector"), "legacy-pp");
    EXPECT_EQ(keychain.CountItems(MemoryKeychain::kLegacyStore, "Old Service", "Projector"), 0u);
}

// Env values outside 0 to 5 are unsupported; env 1 takes an interface index as its second
// argument, and 5 names no record.
TEST_F(JoinTest, EnvironmentTable)
{
    CNICManagerMac& m = JoinedManager(2);
    EXPECT_EQ(m.SetNetworkEnv(6, 0), kNICError_Unsupported);
    EXPECT_EQ(m.SetNetworkEnv(-1, 0), kNICError_Unsupported);
    // Env 1 in NIC_FINDMODE_ALL only selects.
    EXPECT_EQ(m.SetNetworkEnv(1, 0), 0);
    EXPECT_FALSE(m.RefusedSsidForTesting());
    EXPECT_FALSE(m.ChangedSSIDForTesting());
    EXPECT_EQ(m.SetNetworkEnv(1, 5), kNICError_BadIndex);
    // Rollback with nothing to do.
    EXPECT_EQ(m.SetNetworkEnv(0, -1), 0);
    EXPECT_TRUE(Joins(world).empty());
    // Env 4 remembers the joined network; a second env 4 keeps it.
    EXPECT_EQ(m.SetNetworkEnv(4, 0), 0);
    EXPECT_EQ(m.RefusedSsidForTesting(), std::optional<std::string>("Home"));
    EXPECT_EQ(m.UsedNetworkTypeForTesting(), 1);
    EXPECT_TRUE(m.ChangedSSIDForTesting());
    world.StartAssociated(secured);
    // The record now names Projector, so the second env 4 shows the first remembered network is
    // kept.
    m.UpdateNetworkAdapterInfo();
    EXPECT_EQ(m.SetNetworkEnv(4, 0), 0);
    EXPECT_EQ(m.RefusedSsidForTesting(), std::optional<std::string>("Home"));
    // Env 5 rejoins it (open, security kind 0) and forgets it; the flag stays.
    world.ClearRecord();
    EXPECT_EQ(m.SetNetworkEnv(5, -1), 0);
    ASSERT_EQ(Joins(world).size(), 1u);
    EXPECT_EQ(Joins(world)[0].ssid, "Home");
    EXPECT_FALSE(m.RefusedSsidForTesting());
    EXPECT_TRUE(m.ChangedSSIDForTesting());
    // Env 3 remembers; the rollback to a network that went away fails after ten tries.
    EXPECT_EQ(m.SetNetworkEnv(3, 0), 0);
    ASSERT_TRUE(m.RefusedSsidForTesting());
    // The Home slot now carries another name, so Home is no longer in the air.
    world.UpdateWifiNetwork(home, Network("Gone", -45, 0, false));
    world.ClearRecord();
    const uint64_t start = Now();
    EXPECT_EQ(m.SetNetworkEnv(0, -1), kNICError_JoinFailed);
    EXPECT_EQ(Joins(world).size(), 10u);
    EXPECT_GE(Now() - start, 10000u);
    // The remembered network is forgotten even though the rollback failed.
    EXPECT_FALSE(m.RefusedSsidForTesting());
}

// Env 2 in find mode 5 clears the switch flag before its rollback, so the rollback finds nothing
// and env 2 ends by selecting as env 1 does.
TEST_F(JoinTest, EnvTwoInFindModeFiveClearsTheFlagFirst)
{
    CNICManagerMac& m = JoinedManager(5);
    m.SetUsbKeyModeEasy(true);
    ASSERT_EQ(m.SetNetworkEnv(3, 0), 0);
    ASSERT_TRUE(m.ChangedSSIDForTesting());
    world.ClearRecord();
    // The flag is cleared, so the rollback does nothing and env 1 selects.
    EXPECT_EQ(m.SetNetworkEnv(2, 0), 0);
    EXPECT_FALSE(m.ChangedSSIDForTesting());
    EXPECT_TRUE(Joins(world).empty());
    EXPECT_TRUE(m.DisconnectWirelessLAN()); // no switch made: nothing to leave
}

TEST_F(JoinTest, WaitingForAnAddress)
{
    CNICManagerMac& m = JoinedManager(5);
    // Find mode 5 lists the Wi-Fi interface also while it has no address.
    m.SetUsbKeyModeEasy(true);
    m.SetNIC(0);
    auto slow = Network("Slow", -40, 0, false);
    // The address appears only after three store refreshes.
    slow.refreshesBeforeAddress = 3;
    world.AddWifiNetwork(slow);
    ASSERT_EQ(m.SetESSID(nullptr, const_cast<wchar_t*>(L"Slow"), 1, 0, nullptr, false), 0);
    m.UpdateNetworkAdapterInfo();
    const int before = world.StoreRefreshes();
    // A zero wait returns false without refreshing the store at all.
    EXPECT_FALSE(m.UpdateAndWaitToValid(0, 0, nullptr, nullptr));
    EXPECT_EQ(world.StoreRefreshes(), before);
    const uint64_t start = Now();
    // The address appears within 100 to 1000 ms of engine time.
    EXPECT_TRUE(m.WaitAllocateIPAddr(nullptr));
    EXPECT_GE(Now() - start, 100u);
    EXPECT_LE(Now() - start, 1000u);
    EXPECT_STREQ(m.GetNICInfo(0)->m_cIPAddr.GetString(), "127.0.0.3");
    // A cancel ends the wait with false.
    auto cancel = [](void* context) { return ++*static_cast<int*>(context) > 2; };
    int calls = 0;
    auto never = Network("Never", -40, 0, false);
    never.refreshesBeforeAddress = 1000000;
    world.AddWifiNetwork(never);
    m.WLANServiceForTesting()->ScanEssid(); // joins choose from the last scan
    ASSERT_EQ(m.SetESSID(nullptr, const_cast<wchar_t*>(L"Never"), 1, 0, nullptr, false), 0);
    EXPECT_FALSE(m.UpdateAndWaitToValid(0, 10000, cancel, &calls));
    EXPECT_EQ(calls, 3);
    // Without an address the wait runs out.
    const uint64_t waitStart = Now();
    EXPECT_FALSE(m.WaitAllocateIPAddr(nullptr));
    // The full wait is 10000 ms of engine time.
    EXPECT_EQ(Now() - waitStart, 10000u);
}

TEST_F(JoinTest, ConnectedChecksAndCurrentName)
{
    CNICManagerMac& m = JoinedManager();
    bool connected = true;
    // The answer comes back through the connected flag; the return value stays 0 whether the name
    // matches or not.
    EXPECT_EQ(m.CheckConnectESSID(const_cast<wchar_t*>(L"Home"), 1, &connected, false), 0);
    EXPECT_TRUE(connected);
    EXPECT_EQ(m.CheckConnectESSID(const_cast<wchar_t*>(L"Other"), 1, &connected, false), 0);
    EXPECT_FALSE(connected);
    // The stored record names Home while the radio has moved to another network.
    world.StartAssociated(secured);
    EXPECT_EQ(m.CheckConnectESSID(const_cast<wchar_t*>(L"Home"), 1, &connected, false), 0);
    // The check follows the radio, not the stored record.
    EXPECT_FALSE(connected);

    wchar_t out[128] = L"untouched";
    EXPECT_EQ(m.GetCurrentSSID(nullptr, out), 0); // refreshes first
    EXPECT_EQ(std::wstring(out), L"Projector");
    m.SetNIC(-1);
    EXPECT_EQ(m.CheckConnectESSID(const_cast<wchar_t*>(L"Home"), 1, &connected, false), kNICError_NoSelectedNIC);
}

TEST_F(JoinTest, CurrentNameThatIsNotTextFails)
{
    world.AddInterface(Wifi("en1", "127.0.0.3"));
    // A name whose bytes do not convert to text; GetCurrentSSID fails and leaves the output buffer
    // untouched.
    world.StartAssociated(world.AddWifiNetwork(Network(std::string("Caf\xC3", 4), -40, 0, false)));
    CNICManagerMac& m = Make(2);
    m.EnumNetworkAdapterInfo();
    wchar_t out[128] = L"untouched";
    EXPECT_EQ(m.GetCurrentSSID(nullptr, out), kNICError_Failed);
    EXPECT_EQ(std::wstring(out), L"untouched");
}

TEST_F(JoinTest, WiredSelectionIsNotWifi)
{
    world.AddInterface(Wired("en0", "127.0.0.2"));
    CNICManagerMac& m = Make(2);
    m.EnumNetworkAdapterInfo();
    bool connected = true;
    // With a wired interface selected, each Wi-Fi query fails in its own way.
    EXPECT_EQ(m.CheckConnectESSID(const_cast<wchar_t*>(L"Home"), 1, &connected, false), kNICError_NotWireless);
    wchar_t out[128] = {};
    EXPECT_EQ(m.GetCurrentSSID(nullptr, out), kNICError_Failed);
    int rssi = 0;
    EXPECT_FALSE(m.GetRSSI(&rssi));
}

TEST_F(JoinTest, SignalOfTheJoinedNetwork)
{
    struct Case {
        const char* name;
        bool ibss;
        bool inTables;
        bool found;
    };
    for (const Case& c : {Case{"ad hoc", true, true, true}, Case{"infrastructure", false, true, true},
                          Case{"in neither table", false, false, false}}) {
        SCOPED_TRACE(c.name);
        lumora::platform::FakeNetworkWorld caseWorld;
        lumora::test::ScopedNetworkWorld scoped(caseWorld);
        caseWorld.AddInterface(Wifi("en1", "127.0.0.3"));
        const int joined = caseWorld.AddWifiNetwork(Network("Joined", -48, 0, c.ibss));
        caseWorld.StartAssociated(joined);
        // An empty scan is queued so the explicit ScanEssid below sees no networks and the joined
        // one is in neither table.
        if (!c.inTables)
            caseWorld.QueueScan({});
        CNICManagerMac& m = Make(2);
        m.EnumNetworkAdapterInfo();
        // GetRSSI looks the joined network up in the last scan's results, so a scan is made first.
        m.WLANServiceForTesting()->ScanEssid();
        int rssi = 0;
        EXPECT_EQ(m.GetRSSI(&rssi), c.found);
        if (c.found) {
            EXPECT_EQ(rssi, -48);
        }
        manager.reset();
    }
}

TEST_F(JoinTest, RadioPower)
{
    CNICManagerMac& m = JoinedManager();
    int status = -1;
    // Query kind 1 is unsupported but still writes 0 to the status; kind 2 reports 0 with the
    // radio on and 2 with it off.
    EXPECT_EQ(m.CheckWLANPower(0, 1, &status), kNICError_Unsupported);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(m.CheckWLANPower(0, 2, &status), 0);
    EXPECT_EQ(status, 0);
    world.SetPowerOn(false);
    EXPECT_EQ(m.CheckWLANPower(0, 2, &status), 0);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(m.SetWLANPower(0, 2, 1), 0);
    EXPECT_TRUE(world.IsPowerOn());
    // A failing switch and a radio that cannot be switched give different errors; the latter is
    // also kept as the error code.
    world.SetPowerSwitchFails(true);
    EXPECT_EQ(m.SetWLANPower(0, 2, 0), kNICError_PowerSwitchFailed);
    world.SetCanSwitchPower(false);
    EXPECT_EQ(m.SetWLANPower(0, 2, 0), kNICError_PowerNotSwitchable);
    EXPECT_EQ(m.GetErrorCode(), kNICError_PowerNotSwitchable);
    EXPECT_EQ(m.SetWLANPower(0, 3, 0), kNICError_Unsupported);
}

TEST_F(JoinTest, StoredPassPhraseRecords)
{
    CNICManagerMac& m = JoinedManager();
    keychain.Add(kKeyChainService, "Projector", "pp");
    _TRV_ENGINE_CHK_NETWORK_SETTING_INFO check{};
    std::wcsncpy(check.szSSID, L"Projector", kNetworkSettingNameChars);
    // bRegistered reports whether the keychain holds an item for the name.
    EXPECT_EQ(m.IsRegisterNetworkSetting(&check), 0);
    EXPECT_TRUE(check.bRegistered);
    // A name filling the whole field without a terminator is read within it.
    std::wmemset(check.szSSID, L'x', kNetworkSettingNameChars);
    check.bRegistered = true;
    EXPECT_EQ(m.IsRegisterNetworkSetting(&check), 0);
    EXPECT_FALSE(check.bRegistered);
    _TRV_ENGINE_DEL_NETWORK_SETTING_INFO remove{};
    std::wcsncpy(remove.szSSID, L"Projector", kNetworkSettingNameChars);
    EXPECT_EQ(m.DeleteNetworkSetting(&remove), 0);
    // The item was already removed, so the second delete fails with kNICError_KeychainWrite.
    EXPECT_EQ(m.DeleteNetworkSetting(&remove), kNICError_KeychainWrite);
    std::wmemset(remove.szSSID, L'x', kNetworkSettingNameChars);
    EXPECT_EQ(m.DeleteNetworkSetting(&remove), kNICError_KeychainWrite);
}

TEST_F(JoinTest, LeavingTheNetworkAfterASwitch)
{
    CNICManagerMac& m = JoinedManager();
    // Before any switch there is nothing to leave, so the association with Home stays; after env 4
    // has switched, the network is left.
    EXPECT_TRUE(m.DisconnectWirelessLAN());
    EXPECT_EQ(world.AssociatedNetwork(), std::optional<int>(home));
    ASSERT_EQ(m.SetNetworkEnv(4, 0), 0);
    EXPECT_TRUE(m.DisconnectWirelessLAN());
    EXPECT_EQ(world.AssociatedNetwork(), std::nullopt);
}

} // namespace
