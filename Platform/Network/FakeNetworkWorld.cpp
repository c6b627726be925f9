/*
 * Simulates the network for tests. A single State, guarded by the world's mutex, holds the
 * interfaces, the networks in the air, queued scans, radio power and association, and a record of
 * radio requests. The world plays three roles: CopyServices builds the service-store view, List
 * builds the address-list view, and OpenDefaultInterface hands out a Handle whose radio calls lock
 * the same mutex and act on the same State. A join through the Handle clears the Wi-Fi interface's
 * address and marks the network's address plan as pending. CopyServices applies that plan once the
 * network's scripted refresh count has run down. StartAssociated instead applies it at once.
 */
#include "Platform/Network/FakeNetworkWorld.h"

#include <arpa/inet.h>
#include <deque>
#include <net/if.h>

namespace lumora::platform {

namespace {

in_addr ParseIpv4(const std::string& text)
{
    in_addr address{};
    if (text.empty() || inet_pton(AF_INET, text.c_str(), &address) != 1)
        return in_addr{};
    return address;
}

} // namespace

struct FakeNetworkWorld::State {
    std::vector<FakeInterface> interfaces;
    std::vector<FakeWifiNetwork> networks;
    // Runs parallel to networks, index for index. AddWifiNetwork grows both together, and
    // UpdateWifiNetwork resets a count to zero.
    std::vector<size_t> triesUsed; // join tries made per network
    // One entry per scripted scan, taken from the front. nullopt marks a scan that fails.
    std::deque<std::optional<std::vector<int>>> scans;
    JoinResult joinWithoutNetwork{JoinOutcome::Failed, kFailedCode};
    bool handleAvailable = true;
    bool powerOn = true;
    bool canSwitchPower = true;
    bool powerSwitchFails = false;
    std::optional<uint32_t> vendorId;
    // Index into networks. It is set only by Join and cleared by Leave.
    std::optional<int> associated;
    // The three counters below work together. addressPending marks a plan that is waiting,
    // refreshesLeft counts the CopyServices calls still to pass, and refreshes counts every
    // CopyServices call.
    bool addressPending = false;
    int refreshesLeft = 0;
    int refreshes = 0;
    std::vector<FakeRadioEvent> record;

    // The first interface flagged as Wi-Fi. Null when there is none, so every caller checks.
    FakeInterface* Wifi()
    {
        for (FakeInterface& interface : interfaces)
            if (interface.wifi)
                return &interface;
        return nullptr;
    }

    bool ValidNetwork(int id) const { return id >= 0 && static_cast<size_t>(id) < networks.size(); }

    // Keeps the mask and broadcast and clears only the address, the router and active. It also
    // cancels any pending plan.
    void DropAddress()
    {
        if (FakeInterface* wifi = Wifi()) {
            wifi->active = false;
            wifi->address.clear();
            wifi->router.clear();
        }
        addressPending = false;
    }

    // Clears the pending flag first, so a plan is applied at most once per join. A plan with an
    // empty address leaves the interface inactive.
    void ApplyAddressPlan()
    {
        addressPending = false;
        FakeInterface* wifi = Wifi();
        if (!wifi || !associated)
            return;
        const FakeAddressPlan& plan = networks[*associated].addressPlan;
        wifi->address = plan.address;
        wifi->mask = plan.mask;
        wifi->broadcast = plan.broadcast;
        wifi->router = plan.router;
        wifi->active = !plan.address.empty();
    }

    // The caller must pass a valid id. For example, with refreshesBeforeAddress 2, the first two
    // CopyServices calls count down 2 to 1 to 0, and the third applies the plan. With 0, the plan
    // applies right here.
    void Join(int id)
    {
        associated = id;
        DropAddress();
        refreshesLeft = networks[id].refreshesBeforeAddress;
        addressPending = true;
        if (refreshesLeft <= 0)
            ApplyAddressPlan();
    }

    void Leave()
    {
        associated.reset();
        DropAddress();
    }
};

// The handle on the world's Wi-Fi interface.
class FakeNetworkWorld::Handle final : public WifiInterface {
public:
    // Holds a raw pointer, so the world must outlive every handle it opened.
    explicit Handle(FakeNetworkWorld* world) : m_world(world) {}

    std::string Name() override
    {
        std::lock_guard<std::mutex> lock(m_world->m_mutex);
        const FakeInterface* wifi = State().Wifi();
        return wifi ? wifi->name : std::string();
    }

    // Every call adds a Scan event to the record, whether it succeeds or fails.
    std::optional<std::vector<WifiNetwork>> ScanAll() override
    {
        std::lock_guard<std::mutex> lock(m_world->m_mutex);
        auto& state = State();
        FakeRadioEvent event;
        event.kind = FakeRadioEvent::Kind::Scan;
        std::optional<std::vector<int>> ids;
        if (!state.scans.empty()) {
            ids = std::move(state.scans.front());
            state.scans.pop_front();
        } else {
            ids.emplace();
            for (size_t id = 0; id < state.networks.size(); ++id)
                ids->push_back(static_cast<int>(id));
        }
        // Power off fails the scan even when a list was queued. The queued entry is still used up.
        if (!state.powerOn)
            ids.reset();
        event.succeeded = ids.has_value();
        state.record.push_back(event);
        if (!ids)
            return std::nullopt;
        std::vector<WifiNetwork> networks;
        for (int id : *ids) {
            // Unknown ids are skipped. For example, QueueScan({0, 7}) with one network returns
            // only network 0.
            if (!state.ValidNetwork(id))
                continue;
            const FakeWifiNetwork& scripted = state.networks[id];
            WifiNetwork network;
            network.ssid = scripted.ssid;
            network.rssi = scripted.rssi;
            network.securityMode = scripted.securityMode;
            network.ibss = scripted.ibss;
            // The handle is the network's index, which Associate reads back.
            network.handle = static_cast<uint64_t>(id);
            networks.push_back(std::move(network));
        }
        return networks;
    }

    JoinResult Associate(const WifiNetwork* network, std::optional<std::string_view> passPhrase) override
    {
        std::lock_guard<std::mutex> lock(m_world->m_mutex);
        auto& state = State();
        FakeRadioEvent event;
        event.kind = FakeRadioEvent::Kind::Join;
        if (passPhrase)
            event.passPhrase = std::string(*passPhrase);
        JoinResult result{JoinOutcome::Failed, kFailedCode};
        // A null network or a handle outside the list gives -1. A network with an unknown handle
        // then keeps the Failed answer.
        const int id = network && network->handle < state.networks.size() ? static_cast<int>(network->handle) : -1;
        if (network)
            event.ssid = network->ssid;
        event.networkId = id;
        // With power off the join fails without using up a scripted try.
        if (!state.powerOn) {
            result = {JoinOutcome::Failed, kFailedCode};
        } else if (!network) {
            result = state.joinWithoutNetwork;
        } else if (id >= 0) {
            const FakeWifiNetwork& scripted = state.networks[id];
            size_t& tries = state.triesUsed[id];
            // Scripted outcomes come first, one per try. For example, with joinOutcomes {Refused}
            // and requiredPassPhrase "pw", the first try is Refused and a second try with "pw"
            // joins.
            if (tries < scripted.joinOutcomes.size()) {
                result = scripted.joinOutcomes[tries];
            } else {
                const bool fits = !scripted.requiredPassPhrase ||
                                  (passPhrase && *passPhrase == *scripted.requiredPassPhrase);
                result = fits ? JoinResult{JoinOutcome::Joined, 0} : JoinResult{JoinOutcome::Refused, kRefusedCode};
            }
            ++tries;
        }
        // A Joined answer with no network, taken from joinWithoutNetwork, leaves the association
        // as it was. Every non-Joined answer for a given network drops it.
        if (result.outcome == JoinOutcome::Joined && id >= 0)
            state.Join(id);
        else if (network)
            state.Leave(); // a failed join leaves the radio unassociated
        event.result = result;
        state.record.push_back(std::move(event));
        return result;
    }

    std::optional<std::string> AssociatedSsid() override
    {
        std::lock_guard<std::mutex> lock(m_world->m_mutex);
        auto& state = State();
        // Reports no SSID while power is off, even if the state still names a network.
        if (!state.powerOn || !state.associated)
            return std::nullopt;
        return state.networks[*state.associated].ssid;
    }

    void Disassociate() override
    {
        std::lock_guard<std::mutex> lock(m_world->m_mutex);
        auto& state = State();
        FakeRadioEvent event;
        event.kind = FakeRadioEvent::Kind::Disassociate;
        state.record.push_back(event);
        state.Leave();
    }

    bool IsPowerOn() override
    {
        std::lock_guard<std::mutex> lock(m_world->m_mutex);
        return State().powerOn;
    }

    bool CanSwitchPower() override
    {
        std::lock_guard<std::mutex> lock(m_world->m_mutex);
        return State().canSwitchPower;
    }

    // Records the request even when the switch is refused. Turning power off drops the
    // association; turning it back on does not rejoin.
    bool SetPower(bool on) override
    {
        std::lock_guard<std::mutex> lock(m_world->m_mutex);
        auto& state = State();
        FakeRadioEvent event;
        event.kind = FakeRadioEvent::Kind::PowerSwitch;
        event.powerOn = on;
        event.switched = state.canSwitchPower && !state.powerSwitchFails;
        state.record.push_back(event);
        if (!event.switched)
            return false;
        state.powerOn = on;
        if (!on)
            state.Leave();
        return true;
    }

    std::optional<uint32_t> PciVendorId() override
    {
        std::lock_guard<std::mutex> lock(m_world->m_mutex);
        return State().vendorId;
    }

    bool WorkAroundScan() override
    {
        std::lock_guard<std::mutex> lock(m_world->m_mutex);
        auto& state = State();
        FakeRadioEvent event;
        event.kind = FakeRadioEvent::Kind::WorkAroundScan;
        // Succeeds only while power is on.
        event.succeeded = state.powerOn;
        state.record.push_back(event);
        return state.powerOn;
    }

private:
    // Takes no lock. It is used only inside methods that already hold m_mutex.
    FakeNetworkWorld::State& State() { return *m_world->m_state; }

    FakeNetworkWorld* m_world;
};

FakeNetworkWorld::FakeNetworkWorld() : m_state(std::make_unique<State>()) {}

FakeNetworkWorld::~FakeNetworkWorld() = default;

void FakeNetworkWorld::AddInterface(const FakeInterface& interface)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state->interfaces.push_back(interface);
}

// Replaces only the first interface with that name.
bool FakeNetworkWorld::UpdateInterface(const FakeInterface& interface)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (FakeInterface& existing : m_state->interfaces) {
        if (existing.name == interface.name) {
            existing = interface;
            return true;
        }
    }
    return false;
}

void FakeNetworkWorld::RemoveInterface(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Removes every interface with that name. An unknown name changes nothing.
    std::erase_if(m_state->interfaces, [&](const FakeInterface& interface) { return interface.name == name; });
}

int FakeNetworkWorld::AddWifiNetwork(const FakeWifiNetwork& network)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state->networks.push_back(network);
    m_state->triesUsed.push_back(0);
    // Ids are list positions: 0, 1, and so on. No removal exists, so an id stays valid.
    return static_cast<int>(m_state->networks.size() - 1);
}

void FakeNetworkWorld::UpdateWifiNetwork(int id, const FakeWifiNetwork& network)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Invalid ids are ignored. Resetting the try count replays joinOutcomes from the first entry.
    if (!m_state->ValidNetwork(id))
        return;
    m_state->networks[id] = network;
    m_state->triesUsed[id] = 0;
}

void FakeNetworkWorld::QueueScan(const std::vector<int>& networkIds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state->scans.emplace_back(networkIds);
}

void FakeNetworkWorld::QueueScanFailure()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state->scans.emplace_back(std::nullopt);
}

void FakeNetworkWorld::SetJoinWithoutNetworkResult(JoinResult result)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state->joinWithoutNetwork = result;
}

// Skips the refresh countdown and records no radio event. Power is not checked.
void FakeNetworkWorld::StartAssociated(int networkId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_state->ValidNetwork(networkId))
        return;
    m_state->Join(networkId);
    m_state->ApplyAddressPlan();
}

void FakeNetworkWorld::SetInterfaceHandleAvailable(bool available)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state->handleAvailable = available;
}

// Unlike SetPower, this adds no event to the record and ignores canSwitchPower.
void FakeNetworkWorld::SetPowerOn(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state->powerOn = on;
    if (!on)
        m_state->Leave();
}

void FakeNetworkWorld::SetCanSwitchPower(bool can)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state->canSwitchPower = can;
}

void FakeNetworkWorld::SetPowerSwitchFails(bool fails)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state->powerSwitchFails = fails;
}

void FakeNetworkWorld::SetPciVendorId(std::optional<uint32_t> vendorId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state->vendorId = vendorId;
}

std::vector<FakeRadioEvent> FakeNetworkWorld::Record() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, so the test can read it while engine threads keep adding events.
    return m_state->record;
}

void FakeNetworkWorld::ClearRecord()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state->record.clear();
}

bool FakeNetworkWorld::IsPowerOn() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state->powerOn;
}

std::optional<int> FakeNetworkWorld::AssociatedNetwork() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state->associated;
}

int FakeNetworkWorld::StoreRefreshes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state->refreshes;
}

// Each call counts as one store refresh and moves a pending address plan one step toward being
// applied.
std::vector<NetworkService> FakeNetworkWorld::CopyServices()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    State& state = *m_state;
    ++state.refreshes;
    if (state.addressPending) {
        if (state.refreshesLeft <= 0)
            state.ApplyAddressPlan();
        else
            --state.refreshesLeft;
    }
    const FakeInterface* wifi = state.Wifi();
    std::vector<NetworkService> services;
    for (const FakeInterface& interface : state.interfaces) {
        // Interfaces listed only in the address list stand for tunnels and get no service.
        if (interface.listing == FakeListing::AddressList)
            continue;
        NetworkService service;
        service.serviceId = interface.serviceId.empty() ? interface.name : interface.serviceId;
        service.deviceName = interface.name;
        service.userDefinedName = interface.userDefinedName.empty() ? interface.name : interface.userDefinedName;
        service.wifiHardware = interface.wifi;
        service.ethernetType = interface.ethernet;
        // An inactive interface gets no interface name, addresses or router.
        if (interface.active) {
            service.interfaceName = interface.name;
            if (!interface.address.empty()) {
                service.addresses.push_back(interface.address);
                service.subnetMasks.push_back(interface.mask);
                service.broadcastAddresses.push_back(interface.broadcast);
            }
            service.router = interface.router;
        }
        // Only the Wi-Fi interface carries an SSID, and only while it is powered and associated.
        if (&interface == wifi && state.powerOn && state.associated)
            service.ssid = state.networks[*state.associated].ssid;
        services.push_back(std::move(service));
    }
    return services;
}

int FakeNetworkWorld::List(std::vector<InterfaceAddressEntry>* entries)
{
    // A null pointer gives -1 before the lock is taken. Otherwise the list is cleared before the
    // lock.
    if (!entries)
        return -1;
    entries->clear();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const FakeInterface& interface : m_state->interfaces) {
        // Store-only, inactive and addressless interfaces are left out, so a Wi-Fi interface
        // disappears from this list while a join waits for its address.
        if (interface.listing == FakeListing::Store || !interface.active || interface.address.empty())
            continue;
        InterfaceAddressEntry entry;
        entry.name = interface.name;
        // The loopback flag is left out on purpose, as the header describes.
        entry.flags = IFF_UP | IFF_BROADCAST | IFF_RUNNING | IFF_MULTICAST;
        entry.family = AF_INET;
        entry.hasAddress = true;
        // Unparsable text gives zero binary fields, while the text fields keep the raw strings.
        entry.address = ParseIpv4(interface.address);
        entry.netmask = ParseIpv4(interface.mask);
        entry.broadcast = ParseIpv4(interface.broadcast);
        entry.addressText = interface.address;
        entry.netmaskText = interface.mask;
        entry.broadcastText = interface.broadcast;
        entries->push_back(std::move(entry));
    }
    return 0;
}

std::vector<std::string> FakeNetworkWorld::WifiInterfaceNames()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> names;
    for (const FakeInterface& interface : m_state->interfaces)
        if (interface.wifi)
            names.push_back(interface.name);
    return names;
}

std::unique_ptr<WifiInterface> FakeNetworkWorld::OpenDefaultInterface()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns null while handles are disabled or no interface is flagged Wi-Fi.
    if (!m_state->handleAvailable || !m_state->Wifi())
        return nullptr;
    return std::make_unique<Handle>(this);
}

} // namespace lumora::platform
