#pragma once
// Linux backends of the network stand-ins.
//  - Services are the interfaces other than loopback; the service id, the
//    device name and the user-defined name are the interface name.
//  - Order: interfaces with a default route first (lowest metric first, from
//    /proc/net/route), then the others by interface index.
//  - A service is active while its interface has an IPv4 address; addresses,
//    masks and broadcasts come from getifaddrs, the router is the gateway of
//    the interface's best default route.
//  - Ethernet type: <sysfs>/<if>/type is 1. Wi-Fi: <sysfs>/<if>/wireless or
//    phy80211 exists. SSID: the wireless-extensions ioctl SIOCGIWESSID.
//  - DHCP is never reported (Linux has no portable source for it).
//  - The radio is NetworkManager's (NetworkManagerWifi.h): without
//    NetworkManager on the system bus it reports no Wi-Fi interface.
// sysfs shows the network namespace it was mounted in, while getifaddrs,
// /proc/net/route and the ioctls follow the caller's namespace.
#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Network/InterfaceAddressList.h"
#include "Platform/Network/NetworkManagerWifi.h"
#include "Platform/Network/NetworkServiceStore.h"
#include "Platform/Network/WifiRadio.h"

namespace lumora::platform {

constexpr const char* kSysClassNet = "/sys/class/net";

// A default route of /proc/net/route.
struct DefaultRoute {
    std::string interfaceName;
    in_addr gateway{}; // 0 for a route without gateway
    uint32_t metric = 0;
};

// The default routes (destination and mask 0, route up) of a /proc/net/route
// text, ordered by metric (stable). Malformed rows are skipped.
LUMORA_EXPORT std::vector<DefaultRoute> ParseDefaultRoutes(std::string_view procNetRoute);

// Interface names in service order: those with a default route by their
// lowest metric, then the others by index. `interfaces` holds (index, name).
LUMORA_EXPORT std::vector<std::string> OrderServices(std::vector<std::pair<unsigned int, std::string>> interfaces,
                                                     const std::vector<DefaultRoute>& routes);

// sysfs facts about one interface under a sysfs net root.
LUMORA_EXPORT bool SysfsIsEthernet(const std::string& sysfsNetRoot, const std::string& interfaceName);
LUMORA_EXPORT bool SysfsIsWireless(const std::string& sysfsNetRoot, const std::string& interfaceName);
LUMORA_EXPORT std::optional<uint32_t> SysfsPciVendorId(const std::string& sysfsNetRoot,
                                                       const std::string& interfaceName);

// The SSID the driver reports for an interface (SIOCGIWESSID); empty when it
// gives none.
LUMORA_EXPORT std::string WirelessExtensionsSsid(const std::string& interfaceName);

class LUMORA_EXPORT LinuxNetworkServiceStore final : public NetworkServiceStore {
public:
    explicit LinuxNetworkServiceStore(std::string sysfsNetRoot = kSysClassNet);
    std::vector<NetworkService> CopyServices() override;

private:
    std::string m_sysfsNetRoot;
};

class LUMORA_EXPORT LinuxInterfaceAddressList final : public InterfaceAddressList {
public:
    int List(std::vector<InterfaceAddressEntry>* entries) override;
};

class LUMORA_EXPORT LinuxWifiRadio final : public WifiRadio {
public:
    std::vector<std::string> WifiInterfaceNames() override;
    std::unique_ptr<WifiInterface> OpenDefaultInterface() override;
    void SetLogSink(WifiLogSink sink) override;

private:
    NetworkManagerWifiRadio m_networkManager;
};

// Test-only: how many calls reached the Linux backends since the process
// started (a test pins that none does while the fake world is installed).
LUMORA_EXPORT uint64_t LinuxNetworkBackendCallsForTesting();

} // namespace lumora::platform
