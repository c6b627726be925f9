// The Wi-Fi service over the scripted network world: scan tables, joins,
// the adapter work-around, power, association and the paths without Wi-Fi.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Engine/common/CLogManager.h"
#include "Engine/Mac/NetworkManager/ESSIDService/ESSIDservice.h"
#include "Engine/Mac/NetworkManager/ESSIDService/ESSIDservice_CoreWLAN.h"
#include "Engine/Mac/NetworkManager/FakeNetworkWorldEnvironment.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Network/FakeNetworkWorld.h"
#include "Platform/Network/LinuxNetwork.h"
#include "Engine/common/RecordingLog.h"

// Installs the fake network world as a test environment before any test runs, so the service's
// platform calls reach the fake and not the Linux backends.
LUMORA_INSTALL_FAKE_NETWORK_WORLD_ENVIRONMENT();

namespace {

using lumora::platform::FakeInterface;
using lumora::platform::FakeNetworkWorld;
using lumora::platform::FakeRadioEvent;
using lumora::platform::FakeWifiNetwork;
using lumora::platform::JoinOutcome;
using lumora::platform::JoinResult;
using lumora::test::RecordingLog;
using lumora::test::ScopedNetworkWorld;
using Kind = FakeRadioEvent::Kind;

// Engine time that moves only by sleeps; each sleep is also written to the
// Wi-Fi log channel, so a test sees where it fell between the service's lines.
class SleepRecordingClock final : public lumora::platform::Clock {
public:
    // Starts at one second and moves only when SleepMicroseconds is called, so any change a test
    // sees is a sleep the service made.
    uint64_t NowMicroseconds() override { return m_now.load(); }
    void SleepMicroseconds(uint64_t duration) override
    {
        m_now += duration;
        // The logged value is in milliseconds: a 1000000 µs sleep appears as "SLEEP 1000".
        if (g_pESSIDLog)
            g_pESSIDLog->outA("SLEEP %llu", static_cast<unsigned long long>(duration / 1000));
    }
    // Returns the requested duration capped at 1000 µs; for example, 250 gives 250 and 5000 gives
    // 1000.
    uint64_t RealWaitMicroseconds(uint64_t duration) override { return duration < 1000 ? duration : 1000; }

private:
    std::atomic<uint64_t> m_now{1000000};
};

size_t CountEvents(const std::vector<FakeRadioEvent>& record, Kind kind)
{
    return static_cast<size_t>(
        std::count_if(record.begin(), record.end(), [kind](const FakeRadioEvent& event) { return event.kind == kind; }));
}

std::vector<FakeRadioEvent> EventsOf(const std::vector<FakeRadioEvent>& record, Kind kind)
{
    std::vector<FakeRadioEvent> events;
    for (const FakeRadioEvent& event : record)
        if (event.kind == kind)
            events.push_back(event);
    return events;
}

// Index of the first log line holding `part` at or after `from`; -1 when none.
long LineIndex(const RecordingLog& log, const std::string& part, long from = 0)
{
    // Works on a copy of the lines taken once, so lines logged during the search do not shift it.
    const std::vector<std::string> lines = log.Lines();
    // Starting from an earlier match's index lets a test check that lines came in order.
    for (size_t i = static_cast<size_t>(from); i < lines.size(); ++i)
        if (lines[i].find(part) != std::string::npos)
            return static_cast<long>(i);
    return -1;
}

// security and ibss are optional, so a test can build a network whose scan entry leaves either one
// out.
FakeWifiNetwork Network(const std::string& ssid, int rssi, std::optional<int> security, std::optional<bool> ibss)
{
    FakeWifiNetwork network;
    network.ssid = ssid;
    network.rssi = rssi;
    network.securityMode = security;
    network.ibss = ibss;
    return network;
}

class ESSIDServiceTest : public ::testing::Test {
protected:
    void SetUp() override { lumora::platform::InstallClockForTesting(&clock); }
    // The service is destroyed while the test clock is still installed; the clock is uninstalled
    // only afterwards.
    void TearDown() override
    {
        service.reset();
        lumora::platform::InstallClockForTesting(nullptr);
    }

    void AddWifiInterface()
    {
        FakeInterface wifi;
        wifi.name = "wl0";
        wifi.wifi = true;
        wifi.active = false;
        world.AddInterface(wifi);
    }

    ESSIDservice_CoreWLAN& MakeService()
    {
        // Narrowed with static_cast because the tests use the CoreWLAN type's testing hooks; the
        // factory test uses dynamic_cast to check that this is the type made.
        service.reset(static_cast<ESSIDservice_CoreWLAN*>(CreateESSIDService()));
        return *service;
    }

    // Declared before scopedWorld, so the world outlives the scope that installs it.
    FakeNetworkWorld world;
    ScopedNetworkWorld scopedWorld{world};
    SleepRecordingClock clock;
    // Records every line written through g_pESSIDLog for as long as the fixture lives.
    RecordingLog log{&g_pESSIDLog};
    std::unique_ptr<ESSIDservice_CoreWLAN> service;
};

TEST_F(ESSIDServiceTest, ScanSplitsNetworksIntoInfrastructureAndAdHocTablesInScanOrder)
{
    AddWifiInterface();
    // Longer than 32 bytes, yet the table below keeps it whole.
    const std::string longName(33, 'L');            // only the fake can give more than 32 bytes
    const std::string binaryName("\x00\xff%s\n", 5); // any byte values, no terminator
    world.AddWifiNetwork(Network("Office", -40, 0, false));
    world.AddWifiNetwork(Network("Lab", -60, 3, true));
    world.AddWifiNetwork(Network("Office", -55, 0, true));         // same name, ad hoc: its own entry
    world.AddWifiNetwork(Network("Office", -70, 3, false));        // duplicate: the first sighting stays
    // A network with no security mode goes in neither table, and the next one, with no ibss value,
    // is left out too.
    world.AddWifiNetwork(Network("NoSecurity", -30, std::nullopt, false));
    world.AddWifiNetwork(Network("NoIbss", -30, 0, std::nullopt));
    // Empty names are dropped as well.
    world.AddWifiNetwork(Network("", -20, 0, false));               // hidden network
    world.AddWifiNetwork(Network(longName, -65, 3, false));
    world.AddWifiNetwork(Network(binaryName, -75, 0, false));
    world.AddWifiNetwork(Network("Lab", -80, 0, true));            // duplicate ad hoc

    ESSIDservice& wifi = MakeService();
    ASSERT_TRUE(wifi.NeedsScanEssid());
    ASSERT_TRUE(wifi.ScanEssid());
    EXPECT_FALSE(wifi.NeedsScanEssid());

    // Rows keep scan order, the first sighting of each name wins, and ibss decides the table.
    // Office therefore appears once in each table, taken from its first infrastructure sighting
    // and its first ad hoc sighting.
    const std::vector<ESSIDTable::Row> expectedAP = {
        {"Office", {-40, 0}}, {longName, {-65, 3}}, {binaryName, {-75, 0}}};
    const std::vector<ESSIDTable::Row> expectedAdhoc = {{"Lab", {-60, 3}}, {"Office", {-55, 0}}};
    EXPECT_EQ(wifi.GetAPEssid().Rows(), expectedAP);
    EXPECT_EQ(wifi.GetAdhocEssid().Rows(), expectedAdhoc);
    EXPECT_TRUE(wifi.ContainsAPEssid("Office"));
    EXPECT_TRUE(wifi.ContainsAPEssid(binaryName));
    EXPECT_FALSE(wifi.ContainsAPEssid("Lab"));
    // Names compare as whole byte strings, embedded zero included, so the first two bytes of
    // binaryName find nothing.
    EXPECT_FALSE(wifi.ContainsAPEssid(std::string("\x00\xff", 2))); // a prefix is another name
    EXPECT_FALSE(wifi.ContainsAPEssid(""));
    ASSERT_NE(wifi.GetAPEssid().Find("Office"), nullptr);
    EXPECT_EQ(wifi.GetAPEssid().Find("Office")->Value(kESSIDKey_RSSI), -40);
    EXPECT_EQ(wifi.GetAPEssid().Find("Office")->Value(kESSIDKey_Security), 0);
    EXPECT_EQ(wifi.GetAdhocEssid().Find("Lab")->Value(kESSIDKey_Security), 3);
    // A key that the row does not hold answers with no value rather than zero.
    EXPECT_EQ(wifi.GetAdhocEssid().Find("Lab")->Value("other"), std::nullopt);
}

TEST_F(ESSIDServiceTest, TablesAreLiveAndCopiesAreNot)
{
    AddWifiInterface();
    const int first = world.AddWifiNetwork(Network("First", -40, 0, true));
    const int second = world.AddWifiNetwork(Network("Second", -50, 0, false));
    // Each scan takes the next queued list, so the first scan sees only First (ad hoc) and the
    // second sees only Second (infrastructure).
    world.QueueScan({first});
    world.QueueScan({second});

    ESSIDservice& wifi = MakeService();
    const ESSIDTable& liveAdhoc = wifi.GetAdhocEssid();
    // The first Create call scans and returns a copy of the ad hoc table, while the reference
    // taken above follows the service's own table.
    std::unique_ptr<ESSIDTable> copy = wifi.CreateAdhocEssid();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->Contains("First"));
    EXPECT_TRUE(liveAdhoc.Contains("First"));

    std::unique_ptr<ESSIDTable> apCopy = wifi.CreateAPEssid(); // scans again
    ASSERT_NE(apCopy, nullptr);
    EXPECT_TRUE(apCopy->Contains("Second"));
    // The second scan found no ad hoc network, so the live table emptied while the copy kept
    // First.
    EXPECT_TRUE(liveAdhoc.Empty()); // the next scan emptied the live table
    EXPECT_TRUE(copy->Contains("First"));
    // Create calls scan but leave this flag alone.
    EXPECT_TRUE(wifi.NeedsScanEssid()); // only ScanEssid clears it
}

TEST_F(ESSIDServiceTest, FailedScanKeepsPreviousTablesAndResults)
{
    AddWifiInterface();
    world.AddWifiNetwork(Network("Kept", -40, 0, false));
    world.AddWifiNetwork(Network("KeptAdhoc", -50, 3, true));
    ESSIDservice_CoreWLAN& wifi = MakeService();
    ASSERT_TRUE(wifi.ScanEssid());
    const ESSIDTable apBefore = wifi.GetAPEssid();
    const ESSIDTable adhocBefore = wifi.GetAdhocEssid();
    const size_t resultsBefore = wifi.LatestScanResultsForTesting()->size();

    // Two failures are queued because ScanEssid consumes the first and CreateAdhocEssid, which
    // scans again, consumes the second.
    world.QueueScanFailure();
    world.QueueScanFailure();
    EXPECT_FALSE(wifi.ScanEssid());
    // A failed scan gives no copy at all, not an empty one.
    EXPECT_EQ(wifi.CreateAdhocEssid(), nullptr);
    EXPECT_EQ(wifi.GetAPEssid(), apBefore);
    EXPECT_EQ(wifi.GetAdhocEssid(), adhocBefore);
    ASSERT_TRUE(wifi.LatestScanResultsForTesting().has_value());
    EXPECT_EQ(wifi.LatestScanResultsForTesting()->size(), resultsBefore);
}

TEST_F(ESSIDServiceTest, FirstScanEssidClearsNeedsScanEvenWhenItFails)
{
    AddWifiInterface();
    world.QueueScanFailure();
    ESSIDservice& wifi = MakeService();
    EXPECT_TRUE(wifi.NeedsScanEssid());
    EXPECT_FALSE(wifi.ScanEssid());
    EXPECT_FALSE(wifi.NeedsScanEssid());
    // The queue is now empty, so this scan succeeds, and the flag stays clear.
    EXPECT_TRUE(wifi.ScanEssid()); // and it never comes back
    EXPECT_FALSE(wifi.NeedsScanEssid());
}

struct JoinCase {
    const char* label;
    std::string name;
    bool adhoc;
    int securityMode;
    std::optional<std::string> passPhrase;
    // Id of the network the join must target, counting the test's AddWifiNetwork calls from 0.
    int expectedNetwork; // -1: the join is asked without a network
    int expectedResult;
    int expectedSystemCode;
};

class ESSIDServiceJoinTest : public ESSIDServiceTest, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(ESSIDServiceJoinTest, ChoosesTheFirstMatchByNameIbssAndModeAndMapsTheOutcome)
{
    const JoinCase& c = GetParam();
    AddWifiInterface();
    // Every candidate named Proj shares that name, so the choice rests on ibss, security mode and
    // order.
    world.AddWifiNetwork(Network("Proj", -30, std::nullopt, false)); // 0: no security mode, never chosen
    world.AddWifiNetwork(Network("Proj", -40, 0, false));            // 1
    FakeWifiNetwork secured = Network("Proj", -50, 3, false);        // 2
    secured.requiredPassPhrase = "correct horse";
    world.AddWifiNetwork(secured);
    // Matches FirstOfTwoSecured just as network 2 does, but network 2 is met first and so wins.
    world.AddWifiNetwork(Network("Proj", -60, 3, false)); // 3: same name and mode, met later
    world.AddWifiNetwork(Network("Proj", -70, 3, true));  // 4
    FakeWifiNetwork flaky = Network("Flaky", -40, 0, false);       // 5
    flaky.joinOutcomes = {{JoinOutcome::Failed, -3906}};
    world.AddWifiNetwork(flaky);
    FakeWifiNetwork refusing = Network("Refusing", -40, 3, false); // 6
    refusing.joinOutcomes = {{JoinOutcome::Refused, -3900}};
    world.AddWifiNetwork(refusing);
    // A join asked without a network: refused for ad hoc names, failed otherwise.
    world.SetJoinWithoutNetworkResult(c.adhoc ? JoinResult{JoinOutcome::Refused, -3900}
                                              : JoinResult{JoinOutcome::Failed, -3905});

    ESSIDservice& wifi = MakeService();
    ASSERT_TRUE(wifi.ScanEssid());
    std::optional<std::string_view> passPhrase;
    if (c.passPhrase)
        passPhrase = *c.passPhrase;
    // The pass phrase is passed through as given, and the join event below must record exactly it.
    EXPECT_EQ(wifi.SetEssid(c.name, c.adhoc, c.securityMode, passPhrase), c.expectedResult);

    const std::vector<FakeRadioEvent> joins = EventsOf(world.Record(), Kind::Join);
    // Each SetEssid issues exactly one join, whether or not a matching network was found.
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0].networkId, c.expectedNetwork);
    EXPECT_EQ(joins[0].passPhrase, c.passPhrase);
    EXPECT_TRUE(log.Contains("SetEssid start"));
    EXPECT_TRUE(log.Contains("SetEssid Result(from OS)=" + std::to_string(c.expectedSystemCode)));
    EXPECT_TRUE(log.Contains("SetEssid Result(kESSIDError_)=" + std::to_string(c.expectedResult)));
    // The log only notes that a pass phrase was given; no line may hold its text.
    if (c.passPhrase) {
        EXPECT_TRUE(log.Contains("passPhrase=given"));
        for (const std::string& line : log.Lines())
            EXPECT_EQ(line.find(*c.passPhrase), std::string::npos) << line;
    }
}

// AdHocByIbss asks for Proj, ad hoc, mode 3, so networks 0 to 3 fail the ibss test and 4 is
// chosen. NoAdHocOpenRefusedWithoutNetwork asks for ad hoc mode 0, which no network matches, so
// the join goes out with no network and takes the refused result set for ad hoc names.
// WrongPassPhraseRefused still picks network 2, and the fake then rejects the phrase.
INSTANTIATE_TEST_SUITE_P(
    Cases, ESSIDServiceJoinTest,
    ::testing::Values(
        JoinCase{"OpenInfrastructure", "Proj", false, 0, std::nullopt, 1, kESSIDError_Success, 0},
        JoinCase{"FirstOfTwoSecured", "Proj", false, 3, "correct horse", 2, kESSIDError_Success, 0},
        JoinCase{"WrongPassPhraseRefused", "Proj", false, 3, "wrong", 2, kESSIDError_Refused, -3924},
        JoinCase{"AdHocByIbss", "Proj", true, 3, "any", 4, kESSIDError_Success, 0},
        JoinCase{"NoAdHocOpenRefusedWithoutNetwork", "Proj", true, 0, std::nullopt, -1, kESSIDError_Refused, -3900},
        JoinCase{"UnknownNameFailsWithoutNetwork", "Elsewhere", false, 0, std::nullopt, -1, kESSIDError_Failed,
                 -3905},
        JoinCase{"ScriptedFailure", "Flaky", false, 0, std::nullopt, 5, kESSIDError_Failed, -3906},
        JoinCase{"ScriptedRefusal", "Refusing", false, 3, "pw", 6, kESSIDError_Refused, -3900}),
    [](const ::testing::TestParamInfo<JoinCase>& info) { return std::string(info.param.label); });

TEST_F(ESSIDServiceTest, SetEssidScansOnlyWhenNoResultsAndReusesOldResults)
{
    AddWifiInterface();
    const int early = world.AddWifiNetwork(Network("Early", -40, 0, false));
    // Queues a scan that sees Early alone.
    world.QueueScan({early});
    ESSIDservice& wifi = MakeService();

    // No scan results exist yet, so SetEssid scans once before choosing.
    EXPECT_EQ(wifi.SetEssid("Early", false, 0, std::nullopt), kESSIDError_Success);
    EXPECT_EQ(CountEvents(world.Record(), Kind::Scan), 1u);
    EXPECT_TRUE(wifi.ContainsAPEssid("Early")); // the first scan filled the tables

    // A network that appears later is not seen: the join does not scan again.
    world.AddWifiNetwork(Network("Late", -40, 0, false));
    // Results are already present, so SetEssid does not rescan; Late stays unknown and the join
    // goes out with no network (-1).
    EXPECT_EQ(wifi.SetEssid("Late", false, 0, std::nullopt), kESSIDError_Failed);
    EXPECT_EQ(CountEvents(world.Record(), Kind::Scan), 1u);
    const std::vector<FakeRadioEvent> joins = EventsOf(world.Record(), Kind::Join);
    ASSERT_EQ(joins.size(), 2u);
    EXPECT_EQ(joins[0].networkId, early);
    EXPECT_EQ(joins[1].networkId, -1);
}

struct WorkAroundCase {
    const char* label;
    std::optional<uint32_t> vendorId;
    JoinResult joinOutcome;
    bool expectFlag;
    bool expectWorkAround;
};

class ESSIDServiceWorkAroundTest : public ESSIDServiceTest, public ::testing::WithParamInterface<WorkAroundCase> {};

TEST_P(ESSIDServiceWorkAroundTest, ExtraScanAndPauseOnlyForTheVendorAndOnlyAfterAJoin)
{
    const WorkAroundCase& c = GetParam();
    AddWifiInterface();
    // An empty vendor id is the not-PCI case.
    world.SetPciVendorId(c.vendorId);
    FakeWifiNetwork network = Network("Proj", -40, 0, false);
    network.joinOutcomes = {c.joinOutcome};
    world.AddWifiNetwork(network);

    ESSIDservice_CoreWLAN& wifi = MakeService();
    // The flag is decided when the service is made, from the vendor id alone; the join outcome
    // plays no part in it.
    EXPECT_EQ(wifi.NeedsBeaconWorkAroundForTesting(), c.expectFlag);
    EXPECT_TRUE(log.Contains("_needsBeaconWorkAround setup 1."));
    EXPECT_EQ(log.Contains("_needsBeaconWorkAround setup found."), c.expectFlag);
    EXPECT_TRUE(log.Contains(std::string("_needsBeaconWorkAround = ") + (c.expectFlag ? "1" : "0")));

    ASSERT_TRUE(wifi.ScanEssid());
    // The clock moves only through service sleeps, so the difference is exactly the work-around
    // pause.
    const uint64_t before = clock.NowMicroseconds();
    wifi.SetEssid("Proj", false, 0, std::nullopt);
    const uint64_t paused = clock.NowMicroseconds() - before;

    EXPECT_EQ(CountEvents(world.Record(), Kind::WorkAroundScan), c.expectWorkAround ? 1u : 0u);
    EXPECT_EQ(CountEvents(world.Record(), Kind::Scan), 1u); // the work-around scan is a scan of its own
    // The pause is one second, 1000000 µs, after a successful join on the flagged vendor, and
    // there is no pause otherwise.
    EXPECT_EQ(paused, c.expectWorkAround ? 1000000u : 0u);
    if (c.expectWorkAround) {
        // Each search starts at the previous match, so finding all three proves that start, sleep
        // and finish came in that order.
        const long start = LineIndex(log, "_needsBeaconWorkAround start");
        const long sleep = LineIndex(log, "SLEEP 1000", start);
        const long finish = LineIndex(log, "_needsBeaconWorkAround finish", sleep);
        EXPECT_GE(start, 0);
        EXPECT_GT(sleep, start);
        EXPECT_GT(finish, sleep);
    } else {
        EXPECT_FALSE(log.Contains("_needsBeaconWorkAround start"));
    }
}

// Refused and failed joins still set the flag but skip the work-around; other vendors and non-PCI
// adapters never set it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ESSIDServiceWorkAroundTest,
    ::testing::Values(
        WorkAroundCase{"VendorJoined", kBeaconWorkAroundVendorId, {JoinOutcome::Joined, 0}, true, true},
        WorkAroundCase{"VendorRefused", kBeaconWorkAroundVendorId, {JoinOutcome::Refused, -3924}, true, false},
        WorkAroundCase{"VendorFailed", kBeaconWorkAroundVendorId, {JoinOutcome::Failed, -3905}, true, false},
        WorkAroundCase{"OtherVendorJoined", 0x8086, {JoinOutcome::Joined, 0}, false, false},
        WorkAroundCase{"NotPciJoined", std::nullopt, {JoinOutcome::Joined, 0}, false, false}),
    [](const ::testing::TestParamInfo<WorkAroundCase>& info) { return std::string(info.param.label); });

struct PowerCase {
    const char* label;
    bool startOn;
    int request;
    bool canSwitch;
    bool switchFails;
    bool expectedResult;
    bool expectedPowerAfter;
    uint64_t expectedPauseMs;
};

class ESSIDServicePowerTest : public ESSIDServiceTest, public ::testing::WithParamInterface<PowerCase> {};

TEST_P(ESSIDServicePowerTest, SwitchesAndPausesOnTheEngineClock)
{
    const PowerCase& c = GetParam();
    AddWifiInterface();
    world.SetPowerOn(c.startOn);
    world.SetCanSwitchPower(c.canSwitch);
    world.SetPowerSwitchFails(c.switchFails);
    ESSIDservice& wifi = MakeService();
    EXPECT_EQ(wifi.IsPower(), c.startOn);
    EXPECT_EQ(wifi.IsEnable(), c.startOn);
    EXPECT_EQ(wifi.IsSupportSetPower(), c.canSwitch);

    const uint64_t before = clock.NowMicroseconds();
    // Only a request of 1 asks for power on; 0, 2 and -1 all ask for off.
    EXPECT_EQ(wifi.SetPower(c.request), c.expectedResult);
    // Every switch attempt pauses 2000 ms, even one that fails, and there is no pause when
    // switching is not supported.
    EXPECT_EQ(clock.NowMicroseconds() - before, c.expectedPauseMs * 1000);
    EXPECT_EQ(wifi.IsPower(), c.expectedPowerAfter);

    const std::vector<FakeRadioEvent> switches = EventsOf(world.Record(), Kind::PowerSwitch);
    if (!c.canSwitch) {
        EXPECT_TRUE(switches.empty());
    } else {
        ASSERT_EQ(switches.size(), 1u);
        // The switch sent to the radio is "on" only for request 1.
        EXPECT_EQ(switches[0].powerOn, c.request == 1);
    }
}

// In SwitchFailsStillPauses the attempt is made and paused for, but SetPower answers false and the
// power stays on.
INSTANTIATE_TEST_SUITE_P(
    Cases, ESSIDServicePowerTest,
    ::testing::Values(PowerCase{"Off", true, 0, true, false, true, false, 2000},
                      PowerCase{"On", false, 1, true, false, true, true, 2000},
                      PowerCase{"TwoMeansOff", true, 2, true, false, true, false, 2000},
                      PowerCase{"MinusOneMeansOff", true, -1, true, false, true, false, 2000},
                      PowerCase{"SwitchFailsStillPauses", true, 0, true, true, false, true, 2000},
                      PowerCase{"UnsupportedNoPause", true, 0, false, false, false, true, 0}),
    [](const ::testing::TestParamInfo<PowerCase>& info) { return std::string(info.param.label); });

TEST_F(ESSIDServiceTest, CurrentNetworkAndDisassociate)
{
    AddWifiInterface();
    // A name holding a control byte is returned byte for byte.
    const std::string name("Joined\x01", 7);
    const int joined = world.AddWifiNetwork(Network(name, -40, 0, false));
    ESSIDservice& wifi = MakeService();
    // Nothing is associated yet, so there is no current name.
    EXPECT_EQ(wifi.CopyCurrentEssid(), std::nullopt);

    world.StartAssociated(joined);
    EXPECT_EQ(wifi.CopyCurrentEssid(), name);
    // Disassociate answers 0, and the next query finds no current network.
    EXPECT_EQ(wifi.Disassociate(), 0);
    EXPECT_EQ(wifi.CopyCurrentEssid(), std::nullopt);
    EXPECT_EQ(CountEvents(world.Record(), Kind::Disassociate), 1u);
    EXPECT_EQ(wifi.Disassociate(), 0); // also when not joined
}

struct NoWifiCase {
    const char* label;
    bool wifiInterface;
    const char* initError;
};

class ESSIDServiceWithoutWifiTest : public ESSIDServiceTest, public ::testing::WithParamInterface<NoWifiCase> {};

TEST_P(ESSIDServiceWithoutWifiTest, ObjectIsCompleteAndReportsNothing)
{
    const NoWifiCase& c = GetParam();
    FakeInterface wired;
    wired.name = "eth0";
    wired.address = "127.0.0.2";
    // A wired interface is present in both cases, so the service must pick out Wi-Fi rather than
    // take any interface.
    world.AddInterface(wired);
    if (c.wifiInterface) {
        AddWifiInterface();
        // The Wi-Fi interface exists, but no radio handle can be obtained for it.
        world.SetInterfaceHandleAvailable(false);
    }
    world.AddWifiNetwork(Network("Proj", -40, 0, false));

    ESSIDservice_CoreWLAN& wifi = MakeService();
    EXPECT_FALSE(wifi.HasInterfaceForTesting());
    EXPECT_TRUE(log.Contains(std::string("init Err: ") + c.initError));
    EXPECT_TRUE(log.Contains(std::string("isAvairableAirport=") + (c.wifiInterface ? "1" : "0")));
    EXPECT_FALSE(wifi.NeedsBeaconWorkAroundForTesting());

    EXPECT_FALSE(wifi.IsPower());
    EXPECT_TRUE(log.Contains("IsPower Invalid _cwInterface value."));
    EXPECT_FALSE(wifi.IsEnable());
    EXPECT_FALSE(wifi.IsSupportSetPower());
    const uint64_t before = clock.NowMicroseconds();
    // Without a radio, SetPower fails before its pause, so the clock does not move.
    EXPECT_FALSE(wifi.SetPower(1));
    EXPECT_EQ(clock.NowMicroseconds(), before);
    EXPECT_EQ(wifi.CreateAdhocEssid(), nullptr);
    EXPECT_EQ(wifi.CreateAPEssid(), nullptr);
    EXPECT_FALSE(wifi.ScanEssid());
    EXPECT_FALSE(wifi.NeedsScanEssid());
    EXPECT_TRUE(wifi.GetAPEssid().Empty());
    EXPECT_TRUE(wifi.GetAdhocEssid().Empty());
    EXPECT_EQ(wifi.SetEssid("Proj", false, 0, std::nullopt), kESSIDError_Failed);
    EXPECT_TRUE(log.Contains("SetEssid Result(from OS)=-1"));
    EXPECT_EQ(wifi.CopyCurrentEssid(), std::nullopt);
    EXPECT_EQ(wifi.Disassociate(), 0);
    // The count is 1 even here, as it is for the service made with Wi-Fi in the factory test.
    EXPECT_EQ(wifi.ScanTimes(), 1);
    // Every call was answered by the service alone; the world recorded no event.
    EXPECT_TRUE(world.Record().empty()); // nothing reached the radio
}

INSTANTIATE_TEST_SUITE_P(Cases, ESSIDServiceWithoutWifiTest,
                         ::testing::Values(NoWifiCase{"NoWifiInterface", false, "init Err: isAvairableAirport error."},
                                           NoWifiCase{"NoRadioHandle", true, "init Err: Wireless is not available."}),
                         [](const ::testing::TestParamInfo<NoWifiCase>& info) {
                             return std::string(info.param.label);
                         });

TEST_F(ESSIDServiceTest, FactoryMakesTheRadioServiceAndReleaseIgnoresNull)
{
    AddWifiInterface();
    ESSIDservice* made = CreateESSIDService();
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<ESSIDservice_CoreWLAN*>(made), nullptr);
    EXPECT_EQ(made->ScanTimes(), 1);
    ReleaseESSIDService(made);
    // Releasing null is accepted and has no visible effect.
    ReleaseESSIDService(nullptr);
    EXPECT_STREQ(kESSIDKey_RSSI, "kESSIDKey_RSSI");
    EXPECT_STREQ(kESSIDKey_Security, "kESSIDKey_Security");
}

// Holds whatever the test order: the environment installed the fake before main.
TEST_F(ESSIDServiceTest, WithTheFakeInstalledNoCallReachesTheLinuxBackends)
{
    AddWifiInterface();
    world.AddWifiNetwork(Network("Proj", -40, 0, false));
    ESSIDservice& wifi = MakeService();
    wifi.ScanEssid();
    wifi.SetEssid("Proj", false, 0, "secret");
    wifi.IsPower();
    wifi.SetPower(1);
    wifi.CopyCurrentEssid();
    wifi.Disassociate();
    lumora::platform::CurrentNetworkServiceStore().CopyServices();
    std::vector<lumora::platform::InterfaceAddressEntry> entries;
    lumora::platform::CurrentInterfaceAddressList().List(&entries);
    lumora::platform::CurrentWifiRadio().WifiInterfaceNames();
    {
        // Between two tests only the environment's base world is installed.
        FakeNetworkWorld other;
        // Installed and removed inside a scope; afterwards the calls must still reach a fake
        // world.
        ScopedNetworkWorld scoped(other);
    }
    lumora::platform::CurrentNetworkServiceStore().CopyServices();
    // The Linux backend counter stays 0 only if every call above, including those after the nested
    // scope, reached a fake.
    EXPECT_EQ(lumora::platform::LinuxNetworkBackendCallsForTesting(), 0u);
}

} // namespace
