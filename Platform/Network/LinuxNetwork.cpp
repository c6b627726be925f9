/*
 * Provides the Linux backends for the service store, the interface-address list and the Wi-Fi
 * radio. CopyServices merges getifaddrs entries, the if_nameindex list, default routes read from
 * /proc/net/route and sysfs attributes into one service per non-loopback interface. Services are
 * ordered by their best default-route metric, then by interface index. The parsing and ordering
 * helpers take their input as arguments, and the sysfs helpers take the root folder. CopyServices,
 * List and the radio's two lookups each bump an atomic counter, which
 * LinuxNetworkBackendCallsForTesting reads. The radio forwards its work to its network-manager
 * member.
 */
#include "Platform/Network/LinuxNetwork.h"

// <net/if.h> before <linux/wireless.h>, so the kernel header leaves out the
// definitions glibc already made.
#include <net/if.h>
#include <linux/wireless.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <limits>
#include <map>
#include <net/route.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora::platform {

namespace {

// Only a tally, so relaxed ordering is enough. No other data is published through it.
std::atomic<uint64_t> g_backendCalls{0};

void CountCall() { g_backendCalls.fetch_add(1, std::memory_order_relaxed); }

constexpr const char* kProcNetRoute = "/proc/net/route";
// The sysfs type file holds the decimal hardware type, and 1 means Ethernet.
constexpr int kArpHardwareEthernet = 1; // ARPHRD_ETHER

bool PathExists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// A missing, unreadable or empty file gives nullopt.
std::optional<std::string> ReadFirstLine(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line))
        return std::nullopt;
    return line;
}

// An unreadable file gives empty text, which ParseDefaultRoutes turns into no routes.
std::string ReadWholeFile(const char* path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Interface names are file names under sysfs: refuse anything that could
// leave the interface's own folder.
bool IsPlainInterfaceName(const std::string& name)
{
    // IFNAMSIZ counts the terminating NUL, so names of up to 15 characters pass.
    return !name.empty() && name.size() < IFNAMSIZ && name != "." && name != ".." &&
           name.find('/') == std::string::npos;
}

std::string AddressText(const sockaddr* address)
{
    if (!address)
        return {};
    // Sized for IPv6 text, so the IPv4 form also fits.
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
        if (inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text))
            return text;
    } else if (address->sa_family == AF_INET6) {
        const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (inet_ntop(AF_INET6, &ipv6->sin6_addr, text, sizeof text))
            return text;
    }
    return {};
}

in_addr Ipv4Of(const sockaddr* address)
{
    if (address && address->sa_family == AF_INET)
        return reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
    return in_addr{};
}

// Clears first, so a getifaddrs failure leaves the list empty. An entry without an address keeps
// AF_UNSPEC, and the binary fields are filled only for AF_INET.
int ReadInterfaceAddresses(std::vector<InterfaceAddressEntry>* entries)
{
    entries->clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return -1;
    for (const ifaddrs* item = list; item; item = item->ifa_next) {
        InterfaceAddressEntry entry;
        if (item->ifa_name)
            entry.name = item->ifa_name;
        entry.flags = item->ifa_flags;
        if (item->ifa_addr) {
            entry.hasAddress = true;
            entry.family = item->ifa_addr->sa_family;
            entry.addressText = AddressText(item->ifa_addr);
            entry.netmaskText = AddressText(item->ifa_netmask);
            entry.broadcastText = AddressText(item->ifa_broadaddr);
            if (entry.family == AF_INET) {
                entry.address = Ipv4Of(item->ifa_addr);
                entry.netmask = Ipv4Of(item->ifa_netmask);
                entry.broadcast = Ipv4Of(item->ifa_broadaddr);
            }
        }
        entries->push_back(std::move(entry));
    }
    freeifaddrs(list);
    return 0;
}

std::string DottedText(in_addr address)
{
    char text[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &address, text, sizeof text) ? text : std::string();
}


} // namespace

// Skips the title line, then keeps rows with at least eight columns that are up and have a zero
// destination and zero mask. On a little-endian host, gateway "0102A8C0" with flags "0003" (up and
// gateway) gives 192.168.2.1.
std::vector<DefaultRoute> ParseDefaultRoutes(std::string_view procNetRoute)
{
    std::vector<DefaultRoute> routes;
    std::istringstream rows{std::string(procNetRoute)};
    std::string row;
    std::getline(rows, row); // the column titles
    while (std::getline(rows, row)) {
        std::istringstream columns(row);
        std::string name, destination, gateway, flags, references, use, metric, mask;
        if (!(columns >> name >> destination >> gateway >> flags >> references >> use >> metric >> mask))
            continue;
        try {
            size_t used = 0;
            // Rejects trailing garbage and values above 32 bits. stoul throws when there are no
            // digits, and the catch below skips the row.
            auto hex = [&used](const std::string& text) {
                unsigned long value = std::stoul(text, &used, 16);
                if (used != text.size() || value > std::numeric_limits<uint32_t>::max())
                    throw std::invalid_argument("not a 32-bit hex word");
                return static_cast<uint32_t>(value);
            };
            const uint32_t flagBits = hex(flags);
            if (hex(destination) != 0 || hex(mask) != 0 || !(flagBits & RTF_UP))
                continue;
            DefaultRoute route;
            route.interfaceName = name;
            // The kernel prints the address words as they lie in memory.
            route.gateway.s_addr = (flagBits & RTF_GATEWAY) ? hex(gateway) : 0;
            // The metric is decimal. A malformed or oversized metric drops the row.
            unsigned long metricValue = std::stoul(metric, &used, 10);
            if (used != metric.size() || metricValue > std::numeric_limits<uint32_t>::max())
                continue;
            route.metric = static_cast<uint32_t>(metricValue);
            routes.push_back(std::move(route));
        } catch (const std::exception&) {
            continue;
        }
    }
    // The sort is stable, so routes with equal metrics keep their file order.
    std::stable_sort(routes.begin(), routes.end(),
                     [](const DefaultRoute& a, const DefaultRoute& b) { return a.metric < b.metric; });
    return routes;
}

// Takes (index, name) pairs. Interfaces with a default route come first, by lowest metric, then
// the rest by index. For example, wlan0 (index 3, metric 600), eth0 (index 2, metric 100) and br0
// (index 4, no route) come out as eth0, wlan0, br0.
std::vector<std::string> OrderServices(std::vector<std::pair<unsigned int, std::string>> interfaces,
                                       const std::vector<DefaultRoute>& routes)
{
    std::map<std::string, uint32_t> bestMetric;
    for (const DefaultRoute& route : routes) {
        auto found = bestMetric.find(route.interfaceName);
        if (found == bestMetric.end() || route.metric < found->second)
            bestMetric[route.interfaceName] = route.metric;
    }
    std::stable_sort(interfaces.begin(), interfaces.end(), [&](const auto& a, const auto& b) {
        auto routeA = bestMetric.find(a.second);
        auto routeB = bestMetric.find(b.second);
        const bool hasA = routeA != bestMetric.end();
        const bool hasB = routeB != bestMetric.end();
        if (hasA != hasB)
            return hasA;
        if (hasA && routeA->second != routeB->second)
            return routeA->second < routeB->second;
        return a.first < b.first;
    });
    std::vector<std::string> names;
    for (auto& interface : interfaces)
        names.push_back(std::move(interface.second));
    return names;
}

bool SysfsIsEthernet(const std::string& sysfsNetRoot, const std::string& interfaceName)
{
    if (!IsPlainInterfaceName(interfaceName))
        return false;
    auto type = ReadFirstLine(sysfsNetRoot + "/" + interfaceName + "/type");
    // Exact match on the first line, so "1" passes but " 1" does not.
    return type && *type == std::to_string(kArpHardwareEthernet);
}

bool SysfsIsWireless(const std::string& sysfsNetRoot, const std::string& interfaceName)
{
    if (!IsPlainInterfaceName(interfaceName))
        return false;
    const std::string folder = sysfsNetRoot + "/" + interfaceName;
    // Either folder marks a wireless interface.
    return PathExists(folder + "/wireless") || PathExists(folder + "/phy80211");
}

std::optional<uint32_t> SysfsPciVendorId(const std::string& sysfsNetRoot, const std::string& interfaceName)
{
    if (!IsPlainInterfaceName(interfaceName))
        return std::nullopt;
    auto text = ReadFirstLine(sysfsNetRoot + "/" + interfaceName + "/device/vendor");
    if (!text || text->empty())
        return std::nullopt;
    try {
        size_t used = 0;
        // Base 16 accepts an optional 0x prefix, so "0x1234" gives 0x1234. Trailing text or values
        // above 0xFFFF give nullopt.
        unsigned long value = std::stoul(*text, &used, 16);
        if (used != text->size() || value > 0xFFFF)
            return std::nullopt;
        return static_cast<uint32_t>(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Uses the wireless-extensions ioctl. Any failure gives an empty string, the same answer as no
// SSID.
std::string WirelessExtensionsSsid(const std::string& interfaceName)
{
    if (interfaceName.empty() || interfaceName.size() >= IFNAMSIZ)
        return {};
    const int socketHandle = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socketHandle < 0)
        return {};
    char essid[IW_ESSID_MAX_SIZE + 1] = {};
    iwreq request{};
    // The request was zeroed and the name is shorter than IFNAMSIZ, so the copied name stays
    // NUL-terminated.
    std::memcpy(request.ifr_name, interfaceName.data(), interfaceName.size());
    request.u.essid.pointer = essid;
    request.u.essid.length = sizeof essid;
    std::string ssid;
    if (ioctl(socketHandle, SIOCGIWESSID, &request) == 0)
        ssid.assign(essid, std::min<size_t>(request.u.essid.length, IW_ESSID_MAX_SIZE));
    close(socketHandle);
    return ssid;
}

LinuxNetworkServiceStore::LinuxNetworkServiceStore(std::string sysfsNetRoot) : m_sysfsNetRoot(std::move(sysfsNetRoot))
{
}

std::vector<NetworkService> LinuxNetworkServiceStore::CopyServices()
{
    CountCall();
    std::vector<InterfaceAddressEntry> entries;
    // If getifaddrs fails there are no services at all.
    if (ReadInterfaceAddresses(&entries) != 0)
        return {};

    // Every interface once, with its flags and its IPv4 addresses in order.
    struct Interface {
        unsigned int flags = 0;
        std::vector<const InterfaceAddressEntry*> ipv4;
    };
    std::map<std::string, Interface> interfaces;
    for (const InterfaceAddressEntry& entry : entries) {
        if (entry.name.empty())
            continue;
        Interface& interface = interfaces[entry.name];
        // Flags are merged across every entry with the same name.
        interface.flags |= entry.flags;
        // Zero IPv4 addresses are not counted as addresses.
        if (entry.family == AF_INET && entry.address.s_addr != 0)
            interface.ipv4.push_back(&entry);
    }
    // The name index gives every interface with its index, the tie-breaker
    // of the service order.
    std::vector<std::pair<unsigned int, std::string>> indexed;
    if (struct if_nameindex* names = if_nameindex()) {
        for (const struct if_nameindex* item = names; item->if_index != 0 && item->if_name; ++item) {
            indexed.emplace_back(item->if_index, item->if_name);
            // Interfaces with no address entries still get an empty record here, so they get a
            // service too.
            interfaces.try_emplace(item->if_name);
        }
        if_freenameindex(names);
    }
    // Interfaces missing from getifaddrs have flags 0 and are kept.
    std::erase_if(indexed, [&](const auto& item) { return interfaces[item.second].flags & IFF_LOOPBACK; });

    const std::vector<DefaultRoute> routes = ParseDefaultRoutes(ReadWholeFile(kProcNetRoute));
    std::vector<NetworkService> services;
    for (const std::string& name : OrderServices(indexed, routes)) {
        const Interface& interface = interfaces[name];
        NetworkService service;
        service.serviceId = name;
        service.deviceName = name;
        service.userDefinedName = name;
        service.wifiHardware = SysfsIsWireless(m_sysfsNetRoot, name);
        service.ethernetType = SysfsIsEthernet(m_sysfsNetRoot, name);
        if (!interface.ipv4.empty()) {
            service.interfaceName = name;
            for (const InterfaceAddressEntry* entry : interface.ipv4) {
                service.addresses.push_back(DottedText(entry->address));
                // A zero mask gives an empty string. A broadcast address is shown only when the
                // entry has IFF_BROADCAST and a non-zero address.
                service.subnetMasks.push_back(entry->netmask.s_addr ? DottedText(entry->netmask) : std::string());
                service.broadcastAddresses.push_back(
                    (entry->flags & IFF_BROADCAST) && entry->broadcast.s_addr ? DottedText(entry->broadcast)
                                                                              : std::string());
            }
            // Routes are already sorted by metric, so the first match is the lowest. A route
            // without a gateway leaves the router empty.
            for (const DefaultRoute& route : routes) {
                if (route.interfaceName == name) {
                    if (route.gateway.s_addr != 0)
                        service.router = DottedText(route.gateway);
                    break; // the lowest metric decides
                }
            }
        }
        if (service.wifiHardware)
            service.ssid = WirelessExtensionsSsid(name);
        services.push_back(std::move(service));
    }
    return services;
}

int LinuxInterfaceAddressList::List(std::vector<InterfaceAddressEntry>* entries)
{
    CountCall();
    // A null pointer gives -1 without reading anything.
    if (!entries)
        return -1;
    return ReadInterfaceAddresses(entries);
}

std::vector<std::string> LinuxWifiRadio::WifiInterfaceNames()
{
    CountCall();
    return m_networkManager.WifiInterfaceNames();
}

std::unique_ptr<WifiInterface> LinuxWifiRadio::OpenDefaultInterface()
{
    CountCall();
    return m_networkManager.OpenDefaultInterface();
}

// The only radio entry point that is not counted.
void LinuxWifiRadio::SetLogSink(WifiLogSink sink) { m_networkManager.SetLogSink(std::move(sink)); }

uint64_t LinuxNetworkBackendCallsForTesting() { return g_backendCalls.load(std::memory_order_relaxed); }

} // namespace lumora::platform
