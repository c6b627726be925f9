// The network stand-ins the engine uses: the Linux backends, or the fake
// world a test installed.
#include <atomic>

#include "Platform/Network/FakeNetworkWorld.h"
#include "Platform/Network/LinuxNetwork.h"

namespace lumora::platform {

// Defines the network interfaces' out-of-line destructors and their default sink hook, and picks
// what each Current accessor returns: a fake world installed for testing wins over the Linux
// backend, which is still built on the first call.
NetworkServiceStore::~NetworkServiceStore() = default;
InterfaceAddressList::~InterfaceAddressList() = default;
WifiInterface::~WifiInterface() = default;
WifiRadio::~WifiRadio() = default;
void WifiRadio::SetLogSink(WifiLogSink) {}

namespace {

std::atomic<FakeNetworkWorld*> g_installedWorld{nullptr};

FakeNetworkWorld* InstalledWorld() { return g_installedWorld.load(std::memory_order_acquire); }

} // namespace

NetworkServiceStore& CurrentNetworkServiceStore()
{
    // A function-local static, so it is built once on first use, even while a fake world is
    // installed.
    static LinuxNetworkServiceStore linuxStore;
    if (FakeNetworkWorld* world = InstalledWorld())
        return *world;
    return linuxStore;
}

InterfaceAddressList& CurrentInterfaceAddressList()
{
    static LinuxInterfaceAddressList linuxList;
    if (FakeNetworkWorld* world = InstalledWorld())
        return *world;
    return linuxList;
}

WifiRadio& CurrentWifiRadio()
{
    static LinuxWifiRadio linuxRadio;
    if (FakeNetworkWorld* world = InstalledWorld())
        return *world;
    return linuxRadio;
}

void InstallNetworkWorldForTesting(FakeNetworkWorld* world)
{
    // Release here pairs with the acquire in InstalledWorld, so readers see the world fully built.
    // Null goes back to the Linux backends, and the caller keeps ownership.
    g_installedWorld.store(world, std::memory_order_release);
}

} // namespace lumora::platform
