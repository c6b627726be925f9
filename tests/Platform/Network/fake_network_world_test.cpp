// The scripted network world: what the store, the address list and the radio
// report, how a join moves the Wi-Fi interface, and the record of requests.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <net/if.h>
#include <optional>
#include <thread>
#include <vector>

#include "Platform/Network/FakeNetworkWorld.h"

namespace {

using namespace lumora::platform;
using Kind = FakeRadioEvent::Kind;

// Converts an IPv4 address to dotted text. The buffer is zeroed, so a failing inet_ntop yields an
// empty string.
std::string Dotted(in_addr address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// Returns the first service with the given id, or null if there is none. The pointer points into
// the vector, so it is valid only while that vector lives.
const NetworkService* ServiceNamed(const std::vector<NetworkService>& services, const std::string& id)
{
    for (const NetworkService& service : services)
        if (service.serviceId == id)
            return &service;
    return nullptr;
}

// Builds an active wired interface with router 127.0.0.1. Its listing decides whether the store,
// the address list or both show it.
FakeInterface Wired(const std::string& name, const std::string& address, FakeListing listing)
{
    FakeInterface interface;
    interface.name = name;
    interface.address = address;
    interface.router = "127.0.0.1";
    interface.listing = listing;
    return interface;
}

// Builds a Wi-Fi interface that is not active and has no address.
FakeInterface WifiInterfaceDown(const std::string& name)
{
    FakeInterface interface;
    interface.name = name;
    interface.wifi = true;
    interface.active = false;
    return interface;
}

TEST(FakeNetworkWorld, StoreAndAddressListShowWhatTheScriptLists)
{
    FakeNetworkWorld world;
    world.AddInterface(Wired("en0", "127.0.0.2", FakeListing::Both));
    world.AddInterface(Wired("utun0", "127.0.0.3", FakeListing::AddressList)); // a tunnel
    world.AddInterface(Wired("en5", "127.0.0.4", FakeListing::Store));
    FakeInterface inactiveWired = Wired("en7", "", FakeListing::Both);
    inactiveWired.active = false;
    world.AddInterface(inactiveWired);
    world.AddInterface(WifiInterfaceDown("en1"));

    // Services come back in the order the interfaces were added. utun0 is missing because it is
    // listed in the address list only, which leaves four of the five.
    const std::vector<NetworkService> services = world.CopyServices();
    ASSERT_EQ(services.size(), 4u);
    EXPECT_EQ(services[0].serviceId, "en0");
    EXPECT_EQ(services[1].serviceId, "en5");
    EXPECT_EQ(services[2].serviceId, "en7");
    EXPECT_EQ(services[3].serviceId, "en1");
    const NetworkService& en0 = services[0];
    EXPECT_TRUE(en0.IsActive());
    EXPECT_EQ(en0.interfaceName, "en0");
    EXPECT_EQ(en0.addresses, std::vector<std::string>{"127.0.0.2"});
    EXPECT_EQ(en0.subnetMasks, std::vector<std::string>{"255.0.0.0"});
    EXPECT_EQ(en0.broadcastAddresses, std::vector<std::string>{"127.255.255.255"});
    EXPECT_EQ(en0.router, "127.0.0.1");
    EXPECT_TRUE(en0.ethernetType);
    EXPECT_FALSE(en0.wifiHardware);
    EXPECT_FALSE(en0.configuredByDhcp);
    const NetworkService& wifi = services[3];
    EXPECT_FALSE(wifi.IsActive()); // device name only
    EXPECT_EQ(wifi.deviceName, "en1");
    EXPECT_TRUE(wifi.addresses.empty());
    EXPECT_TRUE(wifi.wifiHardware);
    EXPECT_TRUE(wifi.ssid.empty());

    std::vector<InterfaceAddressEntry> entries;
    ASSERT_EQ(world.List(&entries), 0);
    ASSERT_EQ(entries.size(), 2u); // en0 and the tunnel; inactive and store-only ones are absent
    EXPECT_EQ(entries[0].name, "en0");
    EXPECT_EQ(entries[1].name, "utun0");
    for (const InterfaceAddressEntry& entry : entries) {
        EXPECT_EQ(entry.family, AF_INET);
        EXPECT_TRUE(entry.hasAddress);
        EXPECT_EQ(entry.flags & IFF_LOOPBACK, 0u);
        EXPECT_NE(entry.flags & IFF_UP, 0u);
        EXPECT_EQ(Dotted(entry.broadcast), "127.255.255.255");
        EXPECT_EQ(Dotted(entry.netmask), "255.0.0.0");
    }
    EXPECT_EQ(Dotted(entries[1].address), "127.0.0.3");

    // Only en1 is scripted as Wi-Fi.
    EXPECT_EQ(world.WifiInterfaceNames(), std::vector<std::string>{"en1"});
}

class FakeJoinRefreshTest : public ::testing::TestWithParam<int> {};

// The parameter is the number of store refreshes after the join that still see en1 without an
// address. The refresh after those shows the address plan.
TEST_P(FakeJoinRefreshTest, JoinMovesTheWifiInterfaceToItsPlanAfterTheScriptedRefreshes)
{
    const int refreshes = GetParam();
    FakeNetworkWorld world;
    world.AddInterface(Wired("en0", "127.0.0.2", FakeListing::Both));
    world.AddInterface(WifiInterfaceDown("en1"));
    FakeWifiNetwork network;
    network.ssid = "DIRECT-proj";
    // The plan fields are address, mask, broadcast and router, in that order, as the checks below
    // read them back.
    network.addressPlan = {"127.0.0.9", "255.255.255.0", "127.255.255.255", "127.0.0.1"};
    network.refreshesBeforeAddress = refreshes;
    world.AddWifiNetwork(network);

    std::unique_ptr<WifiInterface> radio = world.OpenDefaultInterface();
    ASSERT_NE(radio, nullptr);
    EXPECT_EQ(radio->Name(), "en1");
    auto scan = radio->ScanAll();
    ASSERT_TRUE(scan.has_value());
    ASSERT_EQ(scan->size(), 1u);
    EXPECT_EQ(radio->Associate(&scan->front(), std::nullopt).outcome, JoinOutcome::Joined);
    EXPECT_EQ(radio->AssociatedSsid(), "DIRECT-proj");

    std::vector<InterfaceAddressEntry> entries;
    // During each refresh before the address arrives, en1 already reports the SSID but stays
    // inactive. List shows only en0 during those refreshes.
    for (int i = 0; i < refreshes; ++i) {
        const std::vector<NetworkService> services = world.CopyServices();
        const NetworkService* wifi = ServiceNamed(services, "en1");
        ASSERT_NE(wifi, nullptr);
        EXPECT_FALSE(wifi->IsActive()) << "refresh " << i;
        EXPECT_EQ(wifi->ssid, "DIRECT-proj");
        ASSERT_EQ(world.List(&entries), 0);
        EXPECT_EQ(entries.size(), 1u);
    }
    const std::vector<NetworkService> services = world.CopyServices();
    const NetworkService* wifi = ServiceNamed(services, "en1");
    ASSERT_NE(wifi, nullptr);
    EXPECT_TRUE(wifi->IsActive());
    EXPECT_EQ(wifi->addresses, std::vector<std::string>{"127.0.0.9"});
    EXPECT_EQ(wifi->subnetMasks, std::vector<std::string>{"255.255.255.0"});
    EXPECT_EQ(wifi->router, "127.0.0.1");
    ASSERT_EQ(world.List(&entries), 0);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(Dotted(entries[1].address), "127.0.0.9");
    // Only CopyServices calls count as refreshes: the loop's calls plus the one after it. With
    // refreshes = 3 that makes 4. The List calls are not counted.
    EXPECT_EQ(world.StoreRefreshes(), refreshes + 1);

    radio->Disassociate();
    // Disassociating makes en1 inactive at once, without waiting for another refresh.
    EXPECT_FALSE(ServiceNamed(world.CopyServices(), "en1")->IsActive());
    EXPECT_EQ(radio->AssociatedSsid(), std::nullopt);
}

// A parameter of 0 means the address appears on the first refresh after the join.
INSTANTIATE_TEST_SUITE_P(Refreshes, FakeJoinRefreshTest, ::testing::Values(0, 1, 3));

TEST(FakeNetworkWorld, JoinOutcomesFollowThePerTryScriptAndTheRecordKeepsThePassPhrase)
{
    FakeNetworkWorld world;
    world.AddInterface(WifiInterfaceDown("en1"));
    FakeWifiNetwork network;
    network.ssid = "Secured";
    network.securityMode = kWifiSecurityWpa2Personal;
    network.requiredPassPhrase = "open sesame";
    // Scripted outcomes are used one per Associate call, in order, whatever pass phrase is given.
    // Once they run out, the required pass phrase decides the result.
    network.joinOutcomes = {{JoinOutcome::Failed, -3906}, {JoinOutcome::Refused, -3900}, {JoinOutcome::Joined, 0}};
    world.AddWifiNetwork(network);
    std::unique_ptr<WifiInterface> radio = world.OpenDefaultInterface();
    const WifiNetwork seen = radio->ScanAll()->front();
    EXPECT_EQ(seen.securityMode, kWifiSecurityWpa2Personal);
    EXPECT_EQ(seen.ibss, false);

    struct Try {
        std::optional<std::string_view> passPhrase;
        JoinOutcome outcome;
        int code;
    };
    const std::vector<Try> tries = {
        {"wrong", JoinOutcome::Failed, -3906},             // scripted
        {"wrong", JoinOutcome::Refused, -3900},            // scripted
        {std::nullopt, JoinOutcome::Joined, 0},            // scripted, whatever the pass phrase
        {"wrong", JoinOutcome::Refused, FakeNetworkWorld::kRefusedCode}, // the script is used up
        {std::nullopt, JoinOutcome::Refused, FakeNetworkWorld::kRefusedCode},
        {"open sesame", JoinOutcome::Joined, 0},
    };
    // A Joined try sets AssociatedSsid, and any later failed try clears it. For example, try 2
    // joins and try 3, refused, leaves no SSID.
    for (size_t i = 0; i < tries.size(); ++i) {
        const JoinResult result = radio->Associate(&seen, tries[i].passPhrase);
        EXPECT_EQ(result.outcome, tries[i].outcome) << "try " << i;
        EXPECT_EQ(result.code, tries[i].code) << "try " << i;
        EXPECT_EQ(radio->AssociatedSsid().has_value(), tries[i].outcome == JoinOutcome::Joined) << "try " << i;
    }
    // A null network fails with kFailedCode and is still recorded, with network id -1.
    EXPECT_EQ(radio->Associate(nullptr, std::nullopt).code, FakeNetworkWorld::kFailedCode);

    const std::vector<FakeRadioEvent> record = world.Record();
    // The record holds one scan, six joins and the null join, eight events in all.
    ASSERT_EQ(record.size(), 1 + tries.size() + 1);
    EXPECT_EQ(record[0].kind, Kind::Scan);
    for (size_t i = 0; i < tries.size(); ++i) {
        const FakeRadioEvent& join = record[1 + i];
        EXPECT_EQ(join.kind, Kind::Join);
        // The network added first gets id 0.
        EXPECT_EQ(join.networkId, 0);
        EXPECT_EQ(join.ssid, "Secured");
        EXPECT_EQ(join.passPhrase.has_value(), tries[i].passPhrase.has_value());
        if (tries[i].passPhrase) {
            EXPECT_EQ(*join.passPhrase, *tries[i].passPhrase);
        }
    }
    EXPECT_EQ(record.back().networkId, -1);
}

TEST(FakeNetworkWorld, ScansFollowTheQueueThenReportEveryNetwork)
{
    FakeNetworkWorld world;
    world.AddInterface(WifiInterfaceDown("en1"));
    FakeWifiNetwork a;
    a.ssid = "A";
    // The security mode is cleared, and the scan reports it as nullopt.
    a.securityMode.reset();
    FakeWifiNetwork b;
    b.ssid = "B";
    b.ibss = true;
    b.rssi = -77;
    const int idA = world.AddWifiNetwork(a);
    const int idB = world.AddWifiNetwork(b);
    // Queued answers are served in order: only B, then a failure, then an empty list. After the
    // queue is used up, every network is reported in id order.
    world.QueueScan({idB});
    world.QueueScanFailure();
    world.QueueScan({});
    std::unique_ptr<WifiInterface> radio = world.OpenDefaultInterface();

    auto first = radio->ScanAll();
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ(first->front().ssid, "B");
    EXPECT_EQ(first->front().rssi, -77);
    EXPECT_EQ(first->front().ibss, true);
    EXPECT_FALSE(radio->ScanAll().has_value());
    EXPECT_TRUE(radio->ScanAll()->empty());
    auto all = radio->ScanAll();
    ASSERT_EQ(all->size(), 2u);
    // A scanned network's handle is the id AddWifiNetwork returned.
    EXPECT_EQ(all->at(0).handle, static_cast<uint64_t>(idA));
    EXPECT_EQ(all->at(0).securityMode, std::nullopt);
    EXPECT_EQ(all->at(1).handle, static_cast<uint64_t>(idB));

    EXPECT_TRUE(radio->WorkAroundScan());
    world.SetPowerOn(false);
    EXPECT_FALSE(radio->ScanAll().has_value()); // the radio is off
    const std::vector<FakeRadioEvent> record = world.Record();
    // The six events are four scans, the work-around scan, and the scan with the power off, which
    // is recorded as not succeeded.
    ASSERT_EQ(record.size(), 6u);
    EXPECT_EQ(record[4].kind, Kind::WorkAroundScan);
    EXPECT_FALSE(record[5].succeeded);
}

TEST(FakeNetworkWorld, PowerVendorAndHandle)
{
    FakeNetworkWorld world;
    EXPECT_TRUE(world.WifiInterfaceNames().empty());
    EXPECT_EQ(world.OpenDefaultInterface(), nullptr); // no Wi-Fi interface
    world.AddInterface(WifiInterfaceDown("en1"));
    // While no handle is available, opening fails even though a Wi-Fi interface exists.
    world.SetInterfaceHandleAvailable(false);
    EXPECT_EQ(world.OpenDefaultInterface(), nullptr);
    world.SetInterfaceHandleAvailable(true);
    std::unique_ptr<WifiInterface> radio = world.OpenDefaultInterface();
    ASSERT_NE(radio, nullptr);

    EXPECT_EQ(radio->PciVendorId(), std::nullopt);
    // A vendor id set after opening is seen by the radio that is already open.
    world.SetPciVendorId(0x168C);
    EXPECT_EQ(radio->PciVendorId(), 0x168Cu);

    FakeWifiNetwork network;
    network.ssid = "Home";
    // Starting associated puts the radio on the network without recording a join. The record below
    // ends up holding only the three SetPower calls.
    world.StartAssociated(world.AddWifiNetwork(network));
    EXPECT_EQ(radio->AssociatedSsid(), "Home");
    EXPECT_TRUE(radio->IsPowerOn());
    EXPECT_TRUE(radio->SetPower(false));
    EXPECT_FALSE(radio->IsPowerOn());
    EXPECT_EQ(radio->AssociatedSsid(), std::nullopt); // switching off leaves the network
    world.SetPowerSwitchFails(true);
    EXPECT_FALSE(radio->SetPower(true));
    EXPECT_FALSE(radio->IsPowerOn());
    world.SetPowerSwitchFails(false);
    // Once switching is not allowed, SetPower fails even though the switch itself would now
    // succeed.
    world.SetCanSwitchPower(false);
    EXPECT_FALSE(radio->CanSwitchPower());
    EXPECT_FALSE(radio->SetPower(true));
    const std::vector<FakeRadioEvent> record = world.Record();
    ASSERT_EQ(record.size(), 3u);
    // Only the first power switch happened. The failing switch and the disallowed one are recorded
    // with switched false.
    EXPECT_TRUE(record[0].switched);
    EXPECT_FALSE(record[1].switched);
    EXPECT_FALSE(record[2].switched);
}

// The test thread rewrites the script while another thread scans, joins and
// reads the store, as engine threads do.
TEST(FakeNetworkWorldThreads, ScriptChangesWhileAnotherThreadScansAndJoins)
{
    FakeNetworkWorld world;
    world.AddInterface(Wired("en0", "127.0.0.2", FakeListing::Both));
    world.AddInterface(WifiInterfaceDown("en1"));
    FakeWifiNetwork first;
    first.ssid = "First";
    // Only the address of the plan is set; the remaining fields keep their defaults.
    first.addressPlan.address = "127.0.0.9";
    first.refreshesBeforeAddress = 1;
    world.AddWifiNetwork(first);
    std::unique_ptr<WifiInterface> radio = world.OpenDefaultInterface();
    ASSERT_NE(radio, nullptr);

    constexpr int kRounds = 300;
    std::atomic<int> joins{0};
    // The engine thread scans, joins a network chosen by round, reads the store, the address list
    // and the SSID, and leaves the network every seventh round.
    std::thread engine([&] {
        std::vector<InterfaceAddressEntry> entries;
        for (int round = 0; round < kRounds; ++round) {
            if (auto networks = radio->ScanAll(); networks && !networks->empty()) {
                // round % size walks through the list, which grows while the other thread keeps
                // adding networks.
                const WifiNetwork& chosen = (*networks)[round % networks->size()];
                if (radio->Associate(&chosen, "pass").outcome == JoinOutcome::Joined)
                    ++joins;
            }
            world.CopyServices();
            world.List(&entries);
            radio->AssociatedSsid();
            if (round % 7 == 0)
                radio->Disassociate();
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        FakeWifiNetwork network;
        network.ssid = "Net" + std::to_string(round);
        network.addressPlan.address = "127.0.0." + std::to_string(10 + round % 200);
        network.refreshesBeforeAddress = round % 3;
        const int id = world.AddWifiNetwork(network);
        // Every fifth round queues a scan of network 0 and the newest one. Every eleventh round
        // queues a failure.
        if (round % 5 == 0)
            world.QueueScan({0, id});
        if (round % 11 == 0)
            world.QueueScanFailure();
        FakeInterface wired = Wired("en0", "127.0.0." + std::to_string(2 + round % 100), FakeListing::Both);
        // en0's address is rewritten each round while the engine is listing it.
        world.UpdateInterface(wired);
        // The power is off every thirteenth round, so some of the engine's scans fail.
        world.SetPowerOn(round % 13 != 0);
        // The record is read only to exercise reading it concurrently.
        world.Record();
    }
    engine.join();
    world.SetPowerOn(true);
    // Every engine round calls ScanAll once and each call is recorded, so there are at least
    // kRounds events.
    EXPECT_GE(world.Record().size(), static_cast<size_t>(kRounds)); // every round scanned
    // How many joins succeeded during the churn depends on how the two threads
    // were scheduled; after it the world must still be whole and joinable.
    // Scans the test thread queued and the engine did not take come first.
    std::optional<std::vector<WifiNetwork>> networks;
    // The loop makes up to 301 tries, more than the at most 60 scans and 28 failures that were
    // queued, so it gets past them to the full list.
    for (int scan = 0; scan <= kRounds && !(networks && !networks->empty()); ++scan)
        networks = radio->ScanAll();
    ASSERT_TRUE(networks && !networks->empty());
    // The power is back on and no network in this test requires a pass phrase, so joining the
    // first listed network succeeds.
    EXPECT_EQ(radio->Associate(&networks->front(), "pass").outcome, JoinOutcome::Joined);
}

} // namespace
