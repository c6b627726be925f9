/*
 * Sets up the network-manager tests: NetworkManagerTest installs a clock and an in-memory keychain
 * and reserves a port, and Make builds a TestNetworkManager on that port whose network callback
 * feeds an Events recorder. StartAndWait starts a search and blocks on Events until a search-end
 * event arrives. Events keeps a copy of each callback's data under one mutex and wakes waiters
 * through one condition variable.
 */
#pragma once
// Shared fixture of the network-manager tests: a scripted network world whose
// interfaces carry this program's own loopback addresses (so the UDP command
// servers bind real sockets), engine time on an installed clock, an in-memory
// keychain, a recorder of both callbacks, and a manager whose search port is
// chosen free at run time.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/Mac/NetworkManager/CNICManagerMac.h"
#include "Engine/Mac/NetworkManager/CNetworkManager.h"
#include "Engine/Mac/NetworkManager/FakeNetworkWorldEnvironment.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Keychain/Keychain.h"
#include "Platform/Network/FakeNetworkWorld.h"
#include "support/LoopbackBlock.h"

namespace lumora::test {

// The manager with its members in reach of the tests.
class TestNetworkManager : public CNetworkManager {
public:
    // The port is set here, before Make calls Initialization.
    explicit TestNetworkManager(int port) { m_nSearchPort = port; }
    CVaskSearchManager& Search() { return m_cVaskSearchManager; }
    CNICManager* NIC() { return m_pcNICManager; }
    size_t ServerCount()
    {
        std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
        return m_vecVaskServer.size();
    }
    std::vector<std::string> ServerAddresses()
    {
        std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
        std::vector<std::string> out;
        // Each entry is the server's NIC id in decimal, not an address.
        for (CVaskServer* server : m_vecVaskServer)
            out.push_back(std::to_string(server->GetNICID()));
        return out;
    }
    int SearchPort() const { return m_nSearchPort; }
    bool FirstBroadcast() const { return m_bFirstBroadcast; }
    int FindModeValue() const { return m_nFindMode; }
    bool PassPhraseRegistered() const { return m_bPassPhraseRegistered; }
    std::wstring LastPassPhrase() const { return m_szLastPassPhrase; }
};

// Every event of both callbacks, with a copy of its data.
class Events {
public:
    struct Event {
        int event = 0;
        int size = 0;
        std::vector<uint8_t> bytes;
        int result = 0; // search event 0
        // Event 10001: the two addresses and the datagram's command id.
        std::string local;
        std::string sender;
        uint32_t commandId = 0;
    };

    static int OnNetwork(void* user, int event, void* data, int size)
    {
        auto* self = static_cast<Events*>(user);
        Event e;
        e.event = event;
        e.size = size;
        // For UDP commands the two addresses and size come from the command struct; the command id
        // is bytes 12 to 15 in host order, read only when at least 16 bytes came, else it stays 0.
        if (event == NM_EVENT_UDP_COMMAND && data) {
            auto* command = static_cast<_TRVENGINE_NMCALLBACK_COMMAND*>(data);
            e.local = command->local.GetString();
            e.sender = command->sender.GetString();
            e.size = static_cast<int>(command->size);
            if (command->data && command->length >= 16)
                std::memcpy(&e.commandId, command->data + 12, 4);
        } else if (data && size > 0) {
            // Other events copy size bytes of their data.
            const auto* bytes = static_cast<const uint8_t*>(data);
            e.bytes.assign(bytes, bytes + size);
        }
        self->Add(true, std::move(e));
        return 0;
    }

    // The argument order differs from OnNetwork: event first, user last.
    static int OnSearch(int event, void* data, void* user)
    {
        auto* self = static_cast<Events*>(user);
        Event e;
        e.event = event;
        if (event == SEARCH_EVENT_END && data)
            e.result = *static_cast<int*>(data);
        if (event == SEARCH_EVENT_FOUND && data) {
            const auto* bytes = static_cast<const uint8_t*>(data);
            // Found events copy a fixed kSize bytes.
            e.bytes.assign(bytes, bytes + _TRVENGINE_SEARCHPRJ_RETINFO::kSize);
        }
        if (event == SEARCH_EVENT_USB_KEY_RESULT && data) {
            const auto* bytes = static_cast<const uint8_t*>(data);
            // The first four bytes hold the result's total size, and that many bytes, those four
            // included, are copied.
            const uint32_t size = *reinterpret_cast<const uint32_t*>(data);
            e.bytes.assign(bytes, bytes + size);
        }
        if (self->onSearch)
            self->onSearch(e);
        self->Add(false, std::move(e));
        return 0;
    }

    // Waits (real time, bounded) for search event 0 and returns its result.
    int WaitEnd(std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Each call takes one end: the k-th WaitEnd returns the k-th end's result; with results 0
        // and 5 recorded, calls give 0, then 5, then wait.
        const bool ended = m_changed.wait_for(lock, timeout, [&] { return m_ends > m_endsTaken; });
        if (!ended)
            return 1000;
        ++m_endsTaken;
        int result = 1000;
        int seen = 0;
        for (const Event& e : m_search)
            if (e.event == SEARCH_EVENT_END && ++seen == m_endsTaken)
                result = e.result;
        return result;
    }

    bool WaitNetwork(int event, size_t count, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // True once at least count events of that kind are recorded, false on timeout.
        return m_changed.wait_for(lock, timeout, [&] { return CountLocked(m_network, event) >= count; });
    }

    std::vector<Event> Network()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_network;
    }
    std::vector<Event> Search()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_search;
    }
    size_t CountNetwork(int event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return CountLocked(m_network, event);
    }
    size_t CountSearch(int event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return CountLocked(m_search, event);
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_network.clear();
        m_search.clear();
        // Resetting both counters makes the next WaitEnd take the first end again.
        m_ends = 0;
        m_endsTaken = 0;
    }

    // Called on the search thread before the event is recorded.
    std::function<void(const Event&)> onSearch;

private:
    static size_t CountLocked(const std::vector<Event>& events, int event)
    {
        size_t count = 0;
        for (const Event& e : events)
            count += e.event == event ? 1 : 0;
        return count;
    }
    void Add(bool network, Event e)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only search ends advance m_ends; network events never do.
        if (!network && e.event == SEARCH_EVENT_END)
            ++m_ends;
        (network ? m_network : m_search).push_back(std::move(e));
        // All waiters are woken because WaitEnd and WaitNetwork share this one condition variable
        // with different predicates.
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_network;
    std::vector<Event> m_search;
    int m_ends = 0;
    int m_endsTaken = 0;
};

inline std::unique_ptr<_TRVENGINE_PRJSEARCH_INITINFO> MakeInitInfo(int findMode, Events* events)
{
    auto info = std::make_unique<_TRVENGINE_PRJSEARCH_INITINFO>();
    // All fields are zeroed before the five that are set; with events null no network callback is
    // given.
    std::memset(info.get(), 0, sizeof *info);
    info->nSize = _TRVENGINE_PRJSEARCH_INITINFO::kSize;
    info->nApplicationType = 3;
    info->nFindMode = findMode;
    info->pfnNwCallback = events ? &Events::OnNetwork : nullptr;
    info->pNwCallbackUser = events;
    return info;
}

inline lumora::platform::FakeInterface Interface(const std::string& name, int host, bool wifi = false,
                                                 const std::string& router = "")
{
    lumora::platform::FakeInterface i;
    i.name = name;
    // One of this program's loopback addresses, picked by host.
    i.address = LoopbackAddress(host);
    i.router = router;
    i.wifi = wifi;
    return i;
}

class NetworkManagerTest : public ::testing::Test {
protected:
    explicit NetworkManagerTest(lumora::platform::Clock* installed = nullptr)
    {
        // A clock passed in is installed instead of manualClock.
        lumora::platform::InstallClockForTesting(installed ? installed : &manualClock);
        lumora::platform::InstallKeychainForTesting(&keychain);
        // Clears scan-time state that CNICManagerMac keeps across instances.
        CNICManagerMac::ResetLastScanTimeForTesting();
        CToolMac::GetTickCount();
        CToolMac::Sleep(7000);
    }
    ~NetworkManagerTest() override
    {
        // The manager goes first, so its teardown still has the installed clock and keychain.
        manager.reset();
        lumora::platform::InstallKeychainForTesting(nullptr);
        lumora::platform::InstallClockForTesting(nullptr);
    }

    // Makes and initialises the manager once the world is scripted.
    TestNetworkManager& Make(int findMode, int expected = 0)
    {
        // A repeated call replaces and so destroys the earlier manager.
        manager = std::make_unique<TestNetworkManager>(port);
        auto info = MakeInitInfo(findMode, &events);
        // A failed check does not stop the test, so the reference is returned even then.
        EXPECT_EQ(manager->Initialization(info.get()), expected);
        return *manager;
    }

    int StartAndWait(int searchMode, bool wiredOnly = false)
    {
        const int started = manager->StartSearchProjector(searchMode, wiredOnly, &Events::OnSearch, &events);
        // A start failure comes back as 2000 plus its code, apart from end results and the 1000
        // timeout; a start code of 3 gives 2003.
        if (started != 0)
            return 2000 + started;
        return events.WaitEnd();
    }

    // A port on this program's own addresses; datagrams sent to it by
    // broadcast reach no other program.
    ReservedPort reserved;
    // reserved is declared before port, so it is constructed first and port reads its number.
    int port = reserved.port();
    lumora::platform::ManualClock manualClock;
    lumora::platform::MemoryKeychain keychain;
    lumora::platform::FakeNetworkWorld world;
    ScopedNetworkWorld scopedWorld{world};
    Events events;
    std::unique_ptr<TestNetworkManager> manager;
};

} // namespace lumora::test
