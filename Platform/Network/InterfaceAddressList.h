#pragma once
// The interface-address list of the system (getifaddrs): one entry per
// address of every interface, in the system's order, including entries of
// other families and entries without an address.
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <vector>

#include "Base/LumoraExport.h"

namespace lumora::platform {

struct InterfaceAddressEntry {
    std::string name;          // empty when the entry has no name
    unsigned int flags = 0;    // IFF_* bits of the interface
    int family = AF_UNSPEC;    // family of the address; AF_UNSPEC when the entry has none
    bool hasAddress = false;
    // IPv4 entries only; zero where the entry has no such address. The
    // broadcast field holds the destination of a point-to-point interface.
    in_addr address{};
    in_addr netmask{};
    in_addr broadcast{};
    // Printable forms for any family (IPv4 dotted, IPv6 text); empty where none.
    std::string addressText;
    std::string netmaskText;
    std::string broadcastText;
};

class LUMORA_EXPORT InterfaceAddressList {
public:
    virtual ~InterfaceAddressList();
    // Replaces *entries with a fresh list. 0 on success; -1 when the list
    // cannot be had (then *entries is left empty), as getifaddrs answers.
    virtual int List(std::vector<InterfaceAddressEntry>* entries) = 0;
};

// The list the engine uses now: getifaddrs, or the installed fake world.
LUMORA_EXPORT InterfaceAddressList& CurrentInterfaceAddressList();

} // namespace lumora::platform
