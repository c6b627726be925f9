// The Linux backends: route parsing and service order as tables, sysfs facts
// from a folder of our own, the store and the address list for real inside a
// private network namespace, and a read-only look at this machine.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <filesystem>
#include <net/if.h>
#include <sched.h>
#include <sys/mount.h>

#include "Engine/common/PrivateNetwork.h"
#include "Platform/Network/LinuxNetwork.h"
#include "support/TempDir.h"

namespace {

using namespace lumora::platform;
using lumora::test::NamespaceResult;
using lumora::test::RunInPrivateNetwork;

std::string Dotted(in_addr address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// Rows as the kernel prints them: address words in host order, in hex.
constexpr const char kRouteTable[] =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
    "wlan0\t00000000\t0102000A\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"   // default via 10.0.2.1, metric 600
    "eth0\t00000000\tFE0200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"    // default via 192.0.2.254, metric 100
    "eth0\t000200C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"    // 192.0.2.0/24: not a default route
    "tun0\t00000000\t00000000\t0001\t0\t0\t50\t00000000\t0\t0\t0\n"     // default without gateway
    "down0\t00000000\t0102000A\t0002\t0\t0\t1\t00000000\t0\t0\t0\n"     // not up
    "eth1\t00000000\tZZ\t0003\t0\t0\t5\t00000000\t0\t0\t0\n"            // malformed gateway
    "eth2\t00000000\t0102000A\t0003\t0\t0\n"                            // truncated row
    "eth3\t00000000\t0102000A\t0003\t0\t0\t-1\t00000000\t0\t0\t0\n";    // malformed metric

TEST(LinuxRoutes, DefaultRoutesOrderedByMetric)
{
    const std::vector<DefaultRoute> routes = ParseDefaultRoutes(kRouteTable);
    ASSERT_EQ(routes.size(), 3u);
    EXPECT_EQ(routes[0].interfaceName, "tun0");
    EXPECT_EQ(routes[0].gateway.s_addr, 0u);
    EXPECT_EQ(routes[0].metric, 50u);
    EXPECT_EQ(routes[1].interfaceName, "eth0");
    EXPECT_EQ(Dotted(routes[1].gateway), "192.0.2.254");
    EXPECT_EQ(routes[2].interfaceName, "wlan0");
    EXPECT_EQ(Dotted(routes[2].gateway), "10.0.2.1");
    EXPECT_EQ(routes[2].metric, 600u);

    EXPECT_TRUE(ParseDefaultRoutes("").empty());
    EXPECT_TRUE(ParseDefaultRoutes("Iface\tDestination\n").empty());
    EXPECT_TRUE(ParseDefaultRoutes(std::string(4096, '\xff')).empty());
}

TEST(LinuxRoutes, ServiceOrderPutsDefaultRoutesFirstThenIndex)
{
    struct Case {
        const char* label;
        std::vector<std::pair<unsigned int, std::string>> interfaces;
        std::vector<std::string> expected;
    };
    const std::vector<DefaultRoute> routes = ParseDefaultRoutes(kRouteTable); // tun0 50, eth0 100, wlan0 600
    const std::vector<Case> cases = {
        {"routes by metric, others by index",
         {{7, "wlan0"}, {2, "eth0"}, {9, "tun0"}, {4, "br0"}, {3, "veth1"}},
         {"tun0", "eth0", "wlan0", "veth1", "br0"}},
        {"no routed interface", {{5, "b"}, {1, "a"}}, {"a", "b"}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OrderServices(c.interfaces, routes), c.expected) << c.label;

    // The lowest metric of an interface with two default routes decides.
    std::vector<DefaultRoute> twice = routes;
    DefaultRoute extra;
    extra.interfaceName = "wlan0";
    extra.metric = 10;
    twice.push_back(extra);
    EXPECT_EQ(OrderServices({{1, "eth0"}, {2, "wlan0"}}, twice), (std::vector<std::string>{"wlan0", "eth0"}));
}

TEST(LinuxSysfs, TypeWirelessAndVendorFromTheFolder)
{
    lumora::test::TempDir sysfs;
    sysfs.write("eth0/type", "1\n");
    sysfs.write("wl0/type", "1\n");
    std::filesystem::create_directories(sysfs / "wl0/wireless");
    sysfs.write("wl0/device/vendor", "0x168c\n");
    sysfs.write("wl1/phy80211/name", "phy0\n");
    sysfs.write("wl1/device/vendor", "0x8086\n");
    sysfs.write("ppp0/type", "512\n");
    sysfs.write("bad0/device/vendor", "vendor\n");
    sysfs.write("big0/device/vendor", "0x123456\n");
    const std::string root = sysfs.path().string();

    EXPECT_TRUE(SysfsIsEthernet(root, "eth0"));
    EXPECT_FALSE(SysfsIsEthernet(root, "ppp0"));
    EXPECT_FALSE(SysfsIsEthernet(root, "missing0"));
    EXPECT_FALSE(SysfsIsWireless(root, "eth0"));
    EXPECT_TRUE(SysfsIsWireless(root, "wl0"));
    EXPECT_TRUE(SysfsIsWireless(root, "wl1"));
    EXPECT_EQ(SysfsPciVendorId(root, "wl0"), 0x168Cu);
    EXPECT_EQ(SysfsPciVendorId(root, "wl1"), 0x8086u);
    EXPECT_EQ(SysfsPciVendorId(root, "eth0"), std::nullopt);
    EXPECT_EQ(SysfsPciVendorId(root, "bad0"), std::nullopt);
    EXPECT_EQ(SysfsPciVendorId(root, "big0"), std::nullopt);
    // Names never lead out of the interface's own folder.
    sysfs.write("type", "1\n");
    EXPECT_FALSE(SysfsIsEthernet(root + "/eth0", ".."));
    EXPECT_FALSE(SysfsIsEthernet(root, "eth0/../eth0"));
    EXPECT_FALSE(SysfsIsWireless(root, ""));
}

// Two Ethernet interfaces with addresses in the documentation range and a
// default route through the one with the higher index; a third interface up
// without an address. Dummy interfaces where the kernel has them, else the
// two ends of a veth pair.
constexpr const char kTwoInterfaces[] =
    "{ { ip link add d0 index 50 type dummy && ip link add d1 index 60 type dummy; } 2>/dev/null"
    " || { ip link del d0 2>/dev/null; ip link add d0 index 50 type veth peer name d1 index 60; }; }"
    " && ip addr add 192.0.2.1/25 brd 192.0.2.127 dev d0"
    " && ip addr add 192.0.2.129/25 brd 192.0.2.255 dev d1"
    " && ip link set d0 up && ip link set d1 up"
    " && ip route add default via 192.0.2.254 dev d1"
    " && ip link add d2 index 70 type bridge && ip link set d2 up";

bool Check(bool condition, const char* what)
{
    if (!condition)
        std::fprintf(stderr, "check failed: %s\n", what);
    return condition;
}

#define CHECK(condition) ok &= Check((condition), #condition)

// sysfs shows the namespace it was mounted in: mount our own in a private
// mount namespace.
bool MountOwnSysfs()
{
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("sysfs", "/sys", "sysfs", 0, nullptr) == 0;
}

void ExpectPassedOrSkip(NamespaceResult result)
{
    if (result == NamespaceResult::Unavailable)
        GTEST_SKIP() << "no private network namespace can be made here";
    EXPECT_EQ(result, NamespaceResult::Passed);
}

TEST(LinuxNetworkNamespace, StoreListsServicesInRouteOrderWithTheirAddresses)
{
    ExpectPassedOrSkip(RunInPrivateNetwork(kTwoInterfaces, [] {
        if (!Check(MountOwnSysfs(), "own sysfs mounted"))
            return false;
        bool ok = true;
        const std::vector<NetworkService> services = LinuxNetworkServiceStore().CopyServices();
        CHECK(services.size() == 3); // loopback is absent
        if (services.size() != 3)
            return false;
        CHECK(services[0].serviceId == "d1"); // the default route comes first
        CHECK(services[1].serviceId == "d0");
        CHECK(services[2].serviceId == "d2");
        for (const NetworkService& service : services) {
            CHECK(service.serviceId != "lo");
            CHECK(service.deviceName == service.serviceId);
            CHECK(service.userDefinedName == service.serviceId);
            CHECK(service.ethernetType);
            CHECK(!service.wifiHardware);
            CHECK(service.ssid.empty());
            CHECK(!service.configuredByDhcp);
        }
        const NetworkService& d1 = services[0];
        CHECK(d1.interfaceName == "d1");
        CHECK(d1.addresses == std::vector<std::string>{"192.0.2.129"});
        CHECK(d1.subnetMasks == std::vector<std::string>{"255.255.255.128"});
        CHECK(d1.broadcastAddresses == std::vector<std::string>{"192.0.2.255"});
        CHECK(d1.router == "192.0.2.254");
        const NetworkService& d0 = services[1];
        CHECK(d0.interfaceName == "d0");
        CHECK(d0.addresses == std::vector<std::string>{"192.0.2.1"});
        CHECK(d0.broadcastAddresses == std::vector<std::string>{"192.0.2.127"});
        CHECK(d0.router.empty());
        const NetworkService& d2 = services[2];
        CHECK(!d2.IsActive()); // no IPv4 address: device name only
        CHECK(d2.addresses.empty());

        std::vector<InterfaceAddressEntry> entries;
        CHECK(LinuxInterfaceAddressList().List(&entries) == 0);
        bool sawLoopback = false, sawD0 = false, sawD1 = false;
        for (const InterfaceAddressEntry& entry : entries) {
            if (entry.family != AF_INET)
                continue;
            if (entry.name == "lo")
                sawLoopback = (entry.flags & IFF_LOOPBACK) && entry.addressText == "127.0.0.1";
            if (entry.name == "d0")
                sawD0 = entry.addressText == "192.0.2.1" && Dotted(entry.netmask) == "255.255.255.128" &&
                        Dotted(entry.broadcast) == "192.0.2.127" && !(entry.flags & IFF_LOOPBACK);
            if (entry.name == "d1")
                sawD1 = Dotted(entry.address) == "192.0.2.129" && entry.broadcastText == "192.0.2.255";
        }
        CHECK(sawLoopback);
        CHECK(sawD0);
        CHECK(sawD1);
        return ok;
    }));
}

TEST(LinuxNetworkNamespace, WifiInterfaceWithoutAddressIsAnInactiveWifiService)
{
    ExpectPassedOrSkip(RunInPrivateNetwork(kTwoInterfaces, [] {
        // A sysfs of our own that calls d2 a Wi-Fi adapter; its driver gives
        // no SSID.
        lumora::test::TempDir sysfs;
        sysfs.write("d2/type", "1\n");
        std::filesystem::create_directories(sysfs / "d2/wireless");
        bool ok = true;
        const std::vector<NetworkService> services = LinuxNetworkServiceStore(sysfs.path().string()).CopyServices();
        const NetworkService* d2 = nullptr;
        for (const NetworkService& service : services)
            if (service.serviceId == "d2")
                d2 = &service;
        CHECK(d2 != nullptr);
        if (!d2)
            return false;
        CHECK(d2->wifiHardware);
        CHECK(d2->ethernetType);
        CHECK(!d2->IsActive());
        CHECK(d2->deviceName == "d2");
        CHECK(d2->ssid.empty());
        CHECK(WirelessExtensionsSsid("d2").empty());
        CHECK(WirelessExtensionsSsid("no-such-if").empty());
        return ok;
    }));
}

// On the machine itself: reads only, sends nothing.
TEST(LinuxNetworkSmoke, ReadsThisMachineWithoutSending)
{
    const uint64_t callsBefore = LinuxNetworkBackendCallsForTesting();
    const std::vector<NetworkService> services = LinuxNetworkServiceStore().CopyServices();
    for (const NetworkService& service : services) {
        EXPECT_FALSE(service.serviceId.empty());
        EXPECT_NE(service.serviceId, "lo");
        EXPECT_EQ(service.addresses.size(), service.subnetMasks.size());
        EXPECT_EQ(service.addresses.size(), service.broadcastAddresses.size());
        EXPECT_EQ(service.IsActive(), !service.addresses.empty());
    }
    std::vector<InterfaceAddressEntry> entries;
    EXPECT_EQ(LinuxInterfaceAddressList().List(&entries), 0);
    EXPECT_FALSE(entries.empty());
    EXPECT_EQ(LinuxInterfaceAddressList().List(nullptr), -1);

    // The radio asks NetworkManager on the system bus: here a bus that is
    // not there, so the machine's own Wi-Fi stays out of the test.
    lumora::test::TempDir nowhere;
    const std::string noBus = "unix:path=" + (nowhere.path() / "no-bus").string();
    lumora::test::ScopedEnv systemBus("DBUS_SYSTEM_BUS_ADDRESS", noBus.c_str());
    LinuxWifiRadio radio;
    EXPECT_TRUE(radio.WifiInterfaceNames().empty());
    EXPECT_EQ(radio.OpenDefaultInterface(), nullptr);
    EXPECT_EQ(LinuxNetworkBackendCallsForTesting() - callsBefore, 5u);

    // Nothing installed: the engine sees the Linux backends.
    EXPECT_NE(dynamic_cast<LinuxNetworkServiceStore*>(&CurrentNetworkServiceStore()), nullptr);
    EXPECT_NE(dynamic_cast<LinuxInterfaceAddressList*>(&CurrentInterfaceAddressList()), nullptr);
    EXPECT_NE(dynamic_cast<LinuxWifiRadio*>(&CurrentWifiRadio()), nullptr);
}

} // namespace
