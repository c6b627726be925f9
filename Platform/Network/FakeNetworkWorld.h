#pragma once
// A scripted network world for tests: it stands in for the service store,
// the interface-address list and the Wi-Fi radio at once. The test thread
// scripts it while engine threads use it; one mutex guards everything.
//
// Interfaces carry 127.0.0.x addresses (broadcast 127.255.255.255) and are
// presented without the loopback flag, so the engine treats them as real
// interfaces while every datagram stays on loopback.
//
// The Wi-Fi interface is the first scripted interface marked Wi-Fi. A join
// drops its address; the network's address plan appears once the scripted
// number of store refreshes (CopyServices calls) has passed.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Base/LumoraExport.h"
#include "Platform/Network/InterfaceAddressList.h"
#include "Platform/Network/NetworkServiceStore.h"
#include "Platform/Network/WifiRadio.h"

namespace lumora::platform {

// Where an interface shows: in the store, in the address list, or both. An
// interface only in the address list stands for a tunnel.
enum class FakeListing { Store, AddressList, Both };

struct FakeInterface {
    std::string name;
    std::string address;                     // dotted; empty: none
    std::string mask = "255.0.0.0";
    std::string broadcast = "127.255.255.255";
    std::string router;                      // empty: none
    bool wifi = false;
    bool ethernet = true;
    bool active = true;                      // has IPv4 state (an address)
    FakeListing listing = FakeListing::Both;
    std::string serviceId;                   // empty: the name
    std::string userDefinedName;             // empty: the name
};

struct FakeAddressPlan {
    std::string address;
    std::string mask = "255.0.0.0";
    std::string broadcast = "127.255.255.255";
    std::string router;
};

struct FakeWifiNetwork {
    std::string ssid;                        // bytes; may be empty (hidden) or longer than 32
    int rssi = -50;
    std::optional<int> securityMode = kWifiSecurityOpen; // nothing: the network reports none
    std::optional<bool> ibss = false;                    // nothing: the network reports none
    std::optional<std::string> requiredPassPhrase;       // nothing: any pass phrase joins
    // Outcome of each join try in turn; once used up, a join succeeds when
    // the pass phrase fits and is refused (kRefusedCode) otherwise.
    std::vector<JoinResult> joinOutcomes;
    FakeAddressPlan addressPlan;             // what the Wi-Fi interface takes when joined
    int refreshesBeforeAddress = 0;
};

// One thing the radio was asked to do.
struct FakeRadioEvent {
    enum class Kind { Scan, WorkAroundScan, Join, Disassociate, PowerSwitch };
    Kind kind = Kind::Scan;
    // Join: the chosen network (-1 without one), its name, the pass phrase
    // used and the answer.
    int networkId = -1;
    std::string ssid;
    std::optional<std::string> passPhrase;
    JoinResult result;
    // PowerSwitch: the state asked for, and whether the switch was made.
    bool powerOn = false;
    bool switched = false;
    // Scan: whether it gave networks.
    bool succeeded = false;
};

class LUMORA_EXPORT FakeNetworkWorld final : public NetworkServiceStore,
                                             public InterfaceAddressList,
                                             public WifiRadio {
public:
    static constexpr int kRefusedCode = -3924;
    static constexpr int kFailedCode = -3905;

    FakeNetworkWorld();
    ~FakeNetworkWorld() override;

    // Interfaces, in the store's service order (and the address list's order).
    void AddInterface(const FakeInterface& interface);
    // Replaces the interface of that name; false when there is none.
    bool UpdateInterface(const FakeInterface& interface);
    void RemoveInterface(const std::string& name);

    // Networks in the air; returns the network's id.
    int AddWifiNetwork(const FakeWifiNetwork& network);
    void UpdateWifiNetwork(int id, const FakeWifiNetwork& network);
    // Scripted scans, used one per ScanAll in order: a list of network ids,
    // or a failure. When none is queued a scan reports every network in the
    // air, in the order added.
    void QueueScan(const std::vector<int>& networkIds);
    void QueueScanFailure();
    // Answer of a join asked without a network (default: Failed, kFailedCode).
    void SetJoinWithoutNetworkResult(JoinResult result);
    // Joins a network at once, its address plan applied without waiting.
    void StartAssociated(int networkId);

    // The radio: a Wi-Fi interface may exist while no handle can be opened.
    void SetInterfaceHandleAvailable(bool available);
    void SetPowerOn(bool on);
    void SetCanSwitchPower(bool can);
    void SetPowerSwitchFails(bool fails);
    void SetPciVendorId(std::optional<uint32_t> vendorId);

    std::vector<FakeRadioEvent> Record() const;
    void ClearRecord();
    bool IsPowerOn() const;
    std::optional<int> AssociatedNetwork() const;
    int StoreRefreshes() const;

    // NetworkServiceStore
    std::vector<NetworkService> CopyServices() override;
    // InterfaceAddressList
    int List(std::vector<InterfaceAddressEntry>* entries) override;
    // WifiRadio
    std::vector<std::string> WifiInterfaceNames() override;
    std::unique_ptr<WifiInterface> OpenDefaultInterface() override;

private:
    class Handle;
    struct State;

    mutable std::mutex m_mutex;
    std::unique_ptr<State> m_state;
};

// Test-only hook: makes the world the service store, the address list and
// the radio of the engine (null restores the Linux backends). The caller
// keeps the world alive while it is installed. Install it before any engine
// object exists: objects keep the radio handle they opened.
LUMORA_EXPORT void InstallNetworkWorldForTesting(FakeNetworkWorld* world);

} // namespace lumora::platform
