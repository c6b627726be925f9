#pragma once
// The network services of the computer, as the interface manager reads them
// from the system's dynamic network store: one service per configured
// interface, in the system's service order (the primary service first).
#include <string>
#include <vector>

#include "Base/LumoraExport.h"

namespace lumora::platform {

// One network service. Addresses are dotted IPv4 texts, as the store holds
// them; an empty text means the store has none.
struct NetworkService {
    std::string serviceId;       // stable id of the service
    std::string interfaceName;   // set only while the service has active IPv4 state
    std::string deviceName;      // the interface the service is configured on, active or not
    std::string userDefinedName; // the name the user sees
    bool wifiHardware = false;   // the hardware is a Wi-Fi adapter
    bool ethernetType = false;   // the interface type is Ethernet
    // IPv4 state of an active service; the lists run in parallel (the n-th
    // mask and broadcast belong to the n-th address) and are empty otherwise.
    std::vector<std::string> addresses;
    std::vector<std::string> subnetMasks;
    std::vector<std::string> broadcastAddresses;
    std::string router;          // the default gateway of the service, or empty
    std::string ssid;            // bytes of the joined Wi-Fi network's name; empty when none
    bool configuredByDhcp = false;

    bool IsActive() const { return !interfaceName.empty(); }
};

class LUMORA_EXPORT NetworkServiceStore {
public:
    virtual ~NetworkServiceStore();
    // A fresh read of every service, in service order. Each call is one
    // refresh: nothing is cached between calls. Empty when the store cannot
    // be read.
    virtual std::vector<NetworkService> CopyServices() = 0;
};

// The store the engine uses now: the Linux backend, or the installed fake
// network world (Platform/Network/FakeNetworkWorld.h).
LUMORA_EXPORT NetworkServiceStore& CurrentNetworkServiceStore();

} // namespace lumora::platform
