// Where the network manager's threads meet: searches started and ended in a
// loop, command datagrams while the servers are recreated, Wi-Fi disconnects
// and dongle pairing events during searches, and a session's join racing a
// search start. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Engine/common/MartenDongleProtocol.h"
#include "FakeNICManager.h"
#include "NetworkManagerTestSupport.h"
#include "support/PeerProcess.h"

// Each test drives one CNetworkManager from the main thread while a second thread sends datagrams,
// feeds dongle callbacks or calls SetConnectSSID, so shared state is reached from both sides at
// once. The fixture installs a factory that builds a WatchingNIC with two loopback NICs and keeps
// a borrowed pointer to it in nic. The destructor releases the manager and then puts the previous
// factory back. Search results come back through Events::OnSearch into events, and each loop waits
// on WaitEnd before it starts again.
LUMORA_INSTALL_FAKE_NETWORK_WORLD_ENVIRONMENT();

using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

// A NIC manager double that notes joins made while a search runs.
class WatchingNIC : public FakeNICManager {
public:
    // Counts a join only while the watched manager reports its run thread active, then forwards
    // every call to the base unchanged; until watched is set, nothing is counted.
    int SetESSID(INICManagerOwner* owner, wchar_t* ssid, bool reconnect, int networkType, int securityKind,
                 wchar_t* passPhrase, bool registerSetting) override
    {
        CNetworkManager* manager = watched.load();
        if (manager && manager->IsRunThread())
            joinsDuringSearch.fetch_add(1);
        return FakeNICManager::SetESSID(owner, ssid, reconnect, networkType, securityKind, passPhrase,
                                        registerSetting);
    }
    // Both fields are atomic because the session thread writes them while the main thread reads
    // them.
    std::atomic<CNetworkManager*> watched{nullptr};
    std::atomic<int> joinsDuringSearch{0};
};

class ThreadsTest : public NetworkManagerTest {
protected:
    ThreadsTest() : NetworkManagerTest(&Real())
    {
        // The port is picked free on the first loopback address before any manager exists; the
        // sender thread later targets it.
        port = FreePort(LoopbackAddress(1));
        previous = CNetworkManager::InstallNICManagerFactoryForTesting([this](int) -> CNICManager* {
            auto* created = new WatchingNIC();
            created->AddNIC(1, L"en1", LoopbackAddress(1).c_str());
            created->AddNIC(2, L"en2", LoopbackAddress(2).c_str());
            // Each factory call overwrites nic, so it points at the most recently built NIC
            // manager.
            nic = created;
            return created;
        });
    }
    ~ThreadsTest() override
    {
        // The manager is released while this fixture's factory is still installed; only then is
        // the old factory restored.
        manager.reset();
        CNetworkManager::InstallNICManagerFactoryForTesting(previous);
    }
    static lumora::platform::ScaledClock& Real()
    {
        // Shared by the tests, for the process: never destroyed, so no thread
        // of any test outlives it.
        static auto* clock = new lumora::platform::ScaledClock(4.0);
        return *clock;
    }

    NICManagerFactory previous;
    WatchingNIC* nic = nullptr;
};

// Builds a 20-byte datagram: an 8-byte ASCII tag, the sender's IPv4 address as 4 bytes from
// GetAddrNB, then an 8-byte tail.
std::vector<uint8_t> KeepAlive(const std::string& from)
{
    std::vector<uint8_t> out = {'T', 'Q', 'L', 'S', '0', '1', '0', '0'};
    CIPAddress address(from.c_str(), 0);
    uint8_t bytes[4] = {};
    address.GetAddrNB(bytes, 4);
    out.insert(out.end(), bytes, bytes + 4);
    const uint8_t tail[] = {10, 0, 0, 0, 0, 0, 0, 0};
    out.insert(out.end(), tail, tail + 8);
    return out;
}

} // namespace

TEST_F(ThreadsTest, StartAndEndSearchesInALoop)
{
    Make(NM_FINDMODE_MANUAL);
    ASSERT_EQ(manager->SetTRVNetworkEnv(NM_ENV_INIT, -1), 0);
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(manager->StartSearchProjector(i % 2, false, &Events::OnSearch, &events), 0);
        // The pause grows 0, 5, … 35 ms, so EndSearchProjector lands at a different point of each
        // search, and i % 2 alternates the first argument between 0 and 1.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * i));
        EXPECT_EQ(manager->EndSearchProjector(), 0);
        const int result = events.WaitEnd();
        // A cancelled result is accepted because the end request may arrive before the search
        // completes.
        EXPECT_TRUE(result == 0 || result == NM_RESULT_CANCELLED) << result;
    }
}

TEST_F(ThreadsTest, CommandDatagramsWhileServersAreRecreated)
{
    Make(NM_FINDMODE_MANUAL);
    ASSERT_EQ(manager->SetTRVNetworkEnv(NM_ENV_INIT, -1), 0);
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, LoopbackAddress(7).c_str(), &from.sin_addr);
        // Binding to the seventh loopback address fixes the datagrams' source, which the final
        // check compares against.
        bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, LoopbackAddress(1).c_str(), &to.sin_addr);
        const std::vector<uint8_t> datagram = KeepAlive(LoopbackAddress(7));
        // At most 400 sends 2 ms apart; the loop stops early once the main thread sets stop.
        for (int i = 0; i < 400 && !stop; ++i) {
            sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            std::this_thread::sleep_for(2ms);
        }
        close(fd);
    });
    for (int i = 0; i < 10; ++i) {
        // i % 3 == 2 holds for i = 2, 5 and 8, so the environment is uninitialised three times and
        // reinitialised between them while datagrams keep arriving.
        EXPECT_EQ(manager->SetTRVNetworkEnv(i % 3 == 2 ? NM_ENV_UNINIT : NM_ENV_INIT, -1), 0);
        std::this_thread::sleep_for(10ms);
    }
    stop = true;
    sender.join();
    // Every recorded network event must name the bound sender; no events at all also passes.
    for (const auto& e : events.Network())
        EXPECT_EQ(e.sender, LoopbackAddress(7));
}

TEST_F(ThreadsTest, DisconnectAndPairingEventsDuringSearches)
{
    Make(NM_FINDMODE_MANUAL);
    std::atomic<bool> stop{false};
    std::thread dongle([&] {
        dongle_ctrl_command_data_pairing_status status{};
        status.pairingStatus = 3;
        inet_pton(AF_INET, "127.0.0.250", status.projectorAddress);
        std::memcpy(status.ssid, "PJ-DONGLE", 9);
        std::memcpy(status.projectorName, "PJ-D", 4);
        dongle_ctrl_command_dongle_info info{};
        for (int i = 0; i < 300 && !stop; ++i) {
            // The status cycles 1, 2, 3, 4 (i = 0 gives 1, i = 3 gives 4), overwriting the 3 set
            // above.
            status.pairingStatus = 1 + i % 4;
            manager->CallbackMartenNwInfoCore(5, &status, 104, &info);
            std::this_thread::sleep_for(1ms);
        }
    });
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(manager->StartSearchProjector(0, false, &Events::OnSearch, &events), 0);
        std::this_thread::sleep_for(20ms);
        manager->DisconnectWirelessLAN();
        _TRVENGINE_SEARCHPRJ_RETINFOLIST* list = nullptr;
        const int listed = manager->CreateSearchProjectorList(&list);
        // While a search runs, listing may be refused with NM_ERROR_SEARCHING.
        EXPECT_TRUE(listed == 0 || listed == NM_ERROR_SEARCHING);
        // The list is freed only when one was handed back.
        if (list)
            manager->FreeTRVEngineAllocMemory(list);
        manager->EndSearchProjector();
        events.WaitEnd();
    }
    stop = true;
    dongle.join();
    // The fake's counters are read only after the dongle thread has joined.
    EXPECT_GT(nic->disconnects.load(), 0);
    EXPECT_GT(nic->pairingUpdates.load(), 0);
    EXPECT_GT(events.CountNetwork(NM_EVENT_PROJECTOR_INFO), 0u);
}

TEST_F(ThreadsTest, SessionJoinRacesASearchStart)
{
    Make(NM_FINDMODE_EASY);
    // Counting is switched on before any join can happen.
    nic->watched = manager.get();
    nic->SetDefaultNIC(0);
    _ESSID_NAME_RSSI_W entry;
    std::wcscpy(entry.m_szESSID, L"PJ-NET");
    entry.m_bAccessPoint = true;
    CIPAddress address("127.0.0.250", 0);
    CIPAddress mask("255.0.0.0", 0);
    uint8_t unique[6] = {0, 0x26, 0x0b, 1, 2, 3};
    wchar_t name[] = L"PJ";
    ASSERT_NE(manager->Search().AddRapidStartPJtoPJList(&entry, name, address, mask, unique, false, false), nullptr);
    {
        auto list = manager->Search().LockProjectorList();
        // The scoped lock ends with this block, before any session thread starts.
        list.At(0)->m_bConnecting = true;
    }
    for (int i = 0; i < 6; ++i) {
        std::atomic<int> joinResult{99};
        std::thread session([&] {
            wchar_t pass[] = L"pass-word";
            joinResult = manager->SetConnectSSID(false, pass, false);
        });
        const int started = manager->StartSearchProjector(2, false, &Events::OnSearch, &events);
        session.join();
        EXPECT_TRUE(joinResult == 0 || joinResult == NM_ERROR_SEARCHING) << joinResult;
        // Only a successful start is waited on.
        if (started == 0)
            events.WaitEnd();
    }
    // Across six rounds, no SetESSID call may reach the NIC while the search thread runs.
    EXPECT_EQ(nic->joinsDuringSearch.load(), 0);
}
