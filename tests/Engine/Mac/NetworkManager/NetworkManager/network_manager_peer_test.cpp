// The network manager against the Python projector peer on this program's
// own loopback addresses: command datagrams raised as event 10001, whole
// searches from the engine's calls to the list it receives, and the search
// thread's start, stop and restart.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Engine/common/CMartenDongle.h"
#include "Engine/common/DongleTestSupport.h"
#include "Engine/common/RecordingLog.h"
#include "FakeNICManager.h"
#include "NetworkManagerTestSupport.h"
#include "support/PeerProcess.h"
#include "support/WaitUntil.h"

LUMORA_INSTALL_FAKE_NETWORK_WORLD_ENVIRONMENT();

using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

// Each byte becomes two lowercase hex digits, high nibble first, so {0x0a, 0xff} gives "0aff" and
// an empty vector gives an empty string; Send puts this text on the peer's "udp" line.
std::string HexOf(const std::vector<uint8_t>& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// A command datagram: the 20-byte header with the given address field and id.
std::vector<uint8_t> Datagram(uint32_t id, const std::string& headerAddress)
{
    // Layout of the 20 bytes: 8 ASCII bytes of fixed text, 4 address bytes, 4 id bytes and 4 zero
    // bytes.
    std::vector<uint8_t> out = {'T', 'Q', 'L', 'S', '0', '1', '0', '0'};
    CIPAddress address(headerAddress.c_str(), 0);
    // Zeroed first, so the address field holds defined bytes before GetAddrNB writes the
    // network-order address into it.
    uint8_t bytes[4] = {};
    address.GetAddrNB(bytes, 4);
    out.insert(out.end(), bytes, bytes + 4);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(id >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        out.push_back(0);
    return out;
}

std::string PeerConfig(int port, const std::string& projectors, bool broadcast)
{
    // The peer sends and replies on the same port. Broadcast is either the loopback broadcast
    // address or JSON null. The projector text is passed through InOwnBlock before it goes between
    // the brackets.
    return "{\"port\": " + std::to_string(port) + ", \"reply_port\": " + std::to_string(port) +
           ", \"broadcast\": " + (broadcast ? "\"127.255.255.255\"" : "null") +
           ", \"max_seconds\": 120, \"projectors\": [" + InOwnBlock(projectors) + "]}";
}

// Waits for the peer's acknowledgement of one command.
bool Acknowledged(PeerProcess& peer)
{
    // The whole wait has a 10 s deadline, and each readLine waits up to 1 s. Lines that do not
    // start with "OK" are skipped; rfind(..., 0) == 0 is a prefix test. False means no
    // acknowledgement came in time.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        auto line = peer.readLine(1s);
        if (line && line->rfind("OK", 0) == 0)
            return true;
    }
    return false;
}

// The third projector differs from the first two in status, type and a null platform. The whole
// search tests expect all three names in the list.
const char* const kThreeProjectors = R"(
    {"address": "127.0.0.2", "name": "PJ-A", "unique": "0a0b0c0d0e01", "status": 1, "type": 10, "platform": 10},
    {"address": "127.0.0.3", "name": "PJ-B", "unique": "0a0b0c0d0e02", "status": 1, "type": 10, "platform": 10},
    {"address": "127.0.0.4", "name": "PJ-C", "unique": "0a0b0c0d0e03", "status": 2, "type": 2, "platform": null})";

// Searches run on engine time twice as fast as real time.
class PeerTest : public NetworkManagerTest {
protected:
    // The port is chosen free on loopback host 1. Send aims every datagram at it, and
    // MainRoadFromSearchToList hands it to both the manager and the peer.
    PeerTest() : NetworkManagerTest(&Scaled()) { port = FreePort(LoopbackAddress(1)); }

    // The pointer is a function-local static, so every call returns the same 2.0 clock.
    static lumora::platform::ScaledClock& Scaled()
    {
        // Shared by the tests, for the process: never destroyed, so no thread
        // of any test outlives it.
        static auto* clock = new lumora::platform::ScaledClock(2.0);
        return *clock;
    }

    // Host 2 gives an interface named "en2" on loopback host 2.
    void AddWired(int host = 1) { world.AddInterface(Interface("en" + std::to_string(host), host)); }

    // The tests list the interfaces before SetTRVNetworkEnv picks one. The ASSERT returns only
    // from this helper, not from the test.
    void ListInterfaces()
    {
        _TRVENGINE_NICLIST* list = nullptr;
        ASSERT_EQ(manager->CreateNICList(&list), 0);
        manager->FreeTRVEngineAllocMemory(list);
    }

    void WaitServersBound()
    {
        // Up to 30 s for the servers to bind before any datagram is sent.
        ASSERT_TRUE(WaitUntil([&] { return manager->IsRunUDPServer(); }, 30s));
    }

    void Send(PeerProcess& peer, int fromHost, const std::vector<uint8_t>& datagram, int toHost = 1)
    {
        // The command has four fields: sending address, receiving address (host 1 by default), the
        // fixture's port and the hex payload. Each Send waits for the peer's OK, so datagrams go
        // out one at a time.
        peer.writeLine("udp " + LoopbackAddress(fromHost) + " " + LoopbackAddress(toHost) + " " +
                       std::to_string(port) + " " + HexOf(datagram));
        ASSERT_TRUE(Acknowledged(peer));
    }
};

} // namespace

// ------------------------------------------------------------ event 10001

TEST_F(PeerTest, CommandDatagramsBecomeOneEventEach)
{
    AddWired(1);
    // Find mode 5 with one interface; INIT with -1 starts a server on that interface.
    Make(5);
    ListInterfaces();
    ASSERT_EQ(manager->SetTRVNetworkEnv(NM_ENV_INIT, -1), 0);
    WaitServersBound();
    PeerProcess peer("projector_peer.py",
                     {PeerConfig(FreePort(LoopbackAddress(5)), R"({"address": "127.0.0.5", "name": "PJ"})", false)});
    peer.waitReady();

    Send(peer, 5, Datagram(10, LoopbackAddress(5)));
    // The first datagram carries id 10, so exactly one command event is expected.
    ASSERT_TRUE(events.WaitNetwork(NM_EVENT_UDP_COMMAND, 1, 10s));
    auto network = events.Network();
    ASSERT_EQ(network.size(), 1u);
    EXPECT_EQ(network[0].size, 760);
    EXPECT_EQ(network[0].local, LoopbackAddress(1));
    EXPECT_EQ(network[0].sender, LoopbackAddress(5));
    EXPECT_EQ(network[0].commandId, 10u);

    // A search reply (id 3) gives none; id 1 gives one; a forged header
    // address leaves the sender as the socket gave it.
    Send(peer, 5, Datagram(3, LoopbackAddress(5)));
    Send(peer, 6, Datagram(1, LoopbackAddress(9)));
    // The id 3 datagram sent first adds nothing, so the count reaches 2 with the id 1 datagram
    // from host 6.
    ASSERT_TRUE(events.WaitNetwork(NM_EVENT_UDP_COMMAND, 2, 10s));
    network = events.Network();
    ASSERT_EQ(network.size(), 2u);
    EXPECT_EQ(network[1].commandId, 1u);
    EXPECT_EQ(network[1].sender, LoopbackAddress(6));

    // Random datagrams: at most one event each, none for other ids.
    std::mt19937 random(23);
    size_t commands = 0;
    for (int i = 0; i < 60; ++i) {
        std::vector<uint8_t> datagram;
        // Only ids 1 and 10 are counted as commands; 3, 2, 21 and 0xffffffff are not.
        const uint32_t ids[] = {1, 3, 10, 2, 21, 0xffffffffu};
        const uint32_t id = ids[random() % 6];
        // About one in three is 0 to 63 random bytes. These are not counted, and the checks below
        // do not depend on whether they raise anything.
        if (random() % 3 == 0) {
            datagram.resize(random() % 64);
            for (uint8_t& b : datagram)
                b = static_cast<uint8_t>(random());
        } else {
            datagram = Datagram(id, LoopbackAddress(5));
            // A well-formed header followed by 0 to 39 padding bytes of 0x5a, counted as a command
            // when its id is 1 or 10.
            datagram.resize(datagram.size() + random() % 40, 0x5a);
            commands += (id == 1 || id == 10) ? 1 : 0;
        }
        Send(peer, 5, datagram);
    }
    // The wait's result is ignored. The extra 200 ms lets any late or surplus event arrive before
    // the upper bound is checked.
    events.WaitNetwork(NM_EVENT_UDP_COMMAND, 2 + commands, 10s);
    std::this_thread::sleep_for(200ms);
    network = events.Network();
    // The two earlier events plus at most one per counted datagram. At least one of the random
    // round must have raised an event.
    EXPECT_LE(network.size(), 2 + commands);
    EXPECT_GT(network.size(), 2u);
    for (const auto& e : network)
        EXPECT_TRUE(e.commandId == 1 || e.commandId == 10) << e.commandId;
}

class PeerDoubleTest : public PeerTest {
protected:
    PeerDoubleTest()
    {
        // The factory's NIC manager has one interface, id 1, on host 1, and its initialisation
        // fails with -77. The factory it replaces is kept in previous.
        previous = CNetworkManager::InstallNICManagerFactoryForTesting([](int) -> CNICManager* {
            auto* created = new FakeNICManager();
            created->AddNIC(1, L"en1", LoopbackAddress(1).c_str());
            created->initResult = -77;
            return created;
        });
    }
    ~PeerDoubleTest() override
    {
        // The manager is destroyed before the earlier factory is put back, so this fixture's
        // factory stays installed for the manager's whole life.
        manager.reset();
        CNetworkManager::InstallNICManagerFactoryForTesting(previous);
    }
    NICManagerFactory previous;
};

TEST_F(PeerDoubleTest, NoEventWithoutACallback)
{
    // Initialisation is expected to fail with -77. The server is made by hand afterwards, with no
    // callback stored.
    Make(0, -77);
    ASSERT_EQ(manager->CreateVaskServer(), 0);
    ASSERT_EQ(manager->ServerCount(), 1u);
    WaitServersBound();
    PeerProcess peer("projector_peer.py",
                     {PeerConfig(FreePort(LoopbackAddress(5)), R"({"address": "127.0.0.5", "name": "PJ"})", false)});
    peer.waitReady();
    Send(peer, 5, Datagram(10, LoopbackAddress(5)));
    std::this_thread::sleep_for(300ms);
    // After 300 ms with a command datagram of id 10 delivered, still no event.
    EXPECT_EQ(events.CountNetwork(NM_EVENT_UDP_COMMAND), 0u);
}

// ------------------------------------------------------------ the main road

TEST_F(PeerTest, MainRoadFromSearchToList)
{
    // Broadcasts leave from the loopback interface's own address, so the
    // searching interface is 127.0.0.1 here; its server's port is the one
    // chosen free for this program.
    lumora::platform::FakeInterface loopback = Interface("en0", 1);
    loopback.address = "127.0.0.1";
    world.AddInterface(loopback);
    // Built directly on the fixture's port rather than through Make. From here the engine's flat
    // NM_ functions drive it.
    manager = std::make_unique<TestNetworkManager>(port);
    INetworkManager* engine = manager.get();
    auto info = MakeInitInfo(NM_FINDMODE_MANUAL_AND_EASY, &events);
    ASSERT_EQ(NM_Initialization(engine, info.get()), 0);
    _TRVENGINE_NICLIST* nics = nullptr;
    ASSERT_EQ(NM_CreateNICList(engine, &nics), 0);
    NM_FreeTRVEngineAllocMemory(engine, nics);
    ASSERT_EQ(NM_SetTRVNetworkEnv(engine, NM_ENV_INIT, -1), 0);

    // Broadcast is enabled, and the peer listens on the same port as the manager's server.
    PeerProcess peer("projector_peer.py", {PeerConfig(port, kThreeProjectors, true)});
    peer.waitReady();
    ASSERT_EQ(NM_StartSearchProjector(engine, 0, true, &Events::OnSearch, &events), 0);
    EXPECT_EQ(events.WaitEnd(), 0);

    const auto search = events.Search();
    ASSERT_FALSE(search.empty());
    EXPECT_EQ(search.back().event, SEARCH_EVENT_END);
    // At least three, since a projector may be reported found more than once.
    EXPECT_GE(events.CountSearch(SEARCH_EVENT_FOUND), 3u);
    EXPECT_GE(events.CountSearch(SEARCH_EVENT_LIST_UPDATED), 1u);

    _TRVENGINE_SEARCHPRJ_RETINFOLIST* list = nullptr;
    ASSERT_EQ(NM_CreateSearchProjectorList(engine, &list), 0);
    const auto* bytes = reinterpret_cast<const uint8_t*>(list);
    // Reads 4 bytes at any offset through memcpy, so unaligned fields are read safely, in host
    // byte order.
    auto u32 = [&](size_t offset) {
        uint32_t value;
        std::memcpy(&value, bytes + offset, 4);
        return value;
    };
    // The header holds total size at 0, count at 4 and record size at 8: 12 + 3 × 5976 = 17940
    // bytes.
    ASSERT_EQ(u32(4), 3u);
    EXPECT_EQ(u32(0), 12u + 3u * 5976u);
    EXPECT_EQ(u32(8), 5976u);
    std::vector<std::wstring> names;
    std::vector<int> ids;
    for (size_t i = 0; i < 3; ++i) {
        // Record i starts at 12 + i × 5976. It begins with its own size, has the projector id at
        // +4, the wide name at +8 and the wide address at +272.
        const size_t record = 12 + i * 5976;
        EXPECT_EQ(u32(record), 5976u);
        ids.push_back(static_cast<int>(u32(record + 4)));
        names.emplace_back(reinterpret_cast<const wchar_t*>(bytes + record + 8));
        const std::wstring address(reinterpret_cast<const wchar_t*>(bytes + record + 272));
        EXPECT_EQ(address.rfind(L"127.", 0), 0u);
    }
    // Sorted so the check does not depend on the order of the records.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"PJ-A", L"PJ-B", L"PJ-C"}));
    NM_FreeTRVEngineAllocMemory(engine, list);

    _CProjectorInfo record;
    // One projector marked connecting makes UNINIT fail with NM_ERROR_CONNECTING. After
    // ResetConnectFlg(-1) the same call succeeds and leaves no server.
    EXPECT_EQ(manager->SetConnectFlg(ids[0], true, &record, 3), 0);
    EXPECT_EQ(NM_SetTRVNetworkEnv(engine, NM_ENV_UNINIT, -1), NM_ERROR_CONNECTING);
    EXPECT_EQ(manager->ResetConnectFlg(-1), 0);
    EXPECT_EQ(NM_SetTRVNetworkEnv(engine, NM_ENV_UNINIT, -1), 0);
    EXPECT_EQ(manager->ServerCount(), 0u);
    // The manager is destroyed while the peer process still runs; the peer goes at the end of the
    // scope.
    manager.reset();
}

TEST_F(PeerTest, FixedSearchEndsWhenAllAnswered)
{
    AddWired(1);
    // Captures the search thread's log for the Contains check below.
    RecordingLog log(&g_pSearchThreadLog);
    Make(NM_FINDMODE_MANUAL);
    ListInterfaces();
    PeerProcess peer("projector_peer.py", {PeerConfig(port, kThreeProjectors, false)});
    peer.waitReady();
    // Value-initialised, so the wide address copied below stays terminated by the zeros after it.
    _TRVENGINE_SEARCHPRJ_INFO request{};
    request.nSize = _TRVENGINE_SEARCHPRJ_INFO::kSize;
    const std::string address = LoopbackAddress(2);
    for (size_t i = 0; i < address.size(); ++i)
        request.szIPAddress[i] = static_cast<wchar_t>(address[i]);
    request.nUsbKeyIndex = -1;
    request.nProjectorID = -1;
    // Registers host 2, the first of the three projectors, as the only fixed address to ask.
    ASSERT_EQ(manager->AddSearchProjector(&request), 0);
    EXPECT_EQ(StartAndWait(NM_SEARCHMODE_SEARCH), 0);
    EXPECT_TRUE(log.Contains("SearchFixed() CheckRecvEnd: OK"));
    EXPECT_GE(events.CountSearch(SEARCH_EVENT_FOUND), 1u);
    // The search thread logs until it is joined.
    manager.reset();
}

// ------------------------------------------------------------ start, stop, restart

TEST_F(PeerTest, StartStopAndRestart)
{
    AddWired(1);
    AddWired(2);
    // Two wired interfaces and a captured log; the Update lines are counted at the end.
    RecordingLog log(&g_pSearchThreadLog);
    Make(NM_FINDMODE_MANUAL);
    ListInterfaces();
    // Nothing ran: 0, and the callback is cleared.
    EXPECT_EQ(manager->EndSearchProjector(), 0);

    // A running search is left alone by refused starts, and a stopped one
    // ends with 1 and keeps the first broadcast's six rounds.
    ASSERT_EQ(manager->StartSearchProjector(0, false, &Events::OnSearch, &events), 0);
    // Both refusals leave the running search untouched: a second start gives NM_ERROR_SEARCHING
    // and mode 7 gives NM_ERROR_PARAMETER. INIT is also refused while a search runs.
    EXPECT_EQ(manager->StartSearchProjector(0, false, &Events::OnSearch, &events), NM_ERROR_SEARCHING);
    EXPECT_EQ(manager->StartSearchProjector(7, false, &Events::OnSearch, &events), NM_ERROR_PARAMETER);
    EXPECT_EQ(manager->SetTRVNetworkEnv(NM_ENV_INIT, -1), NM_ERROR_SEARCHING);
    EXPECT_TRUE(manager->IsRunThread());
    EXPECT_EQ(manager->EndSearchProjector(), 0);
    EXPECT_EQ(events.WaitEnd(), NM_RESULT_CANCELLED);
    EXPECT_TRUE(manager->FirstBroadcast());

    // Event 0's callback starts the next search.
    int restarts = 0;
    // Every end event raises restarts, but only the first starts a search, in mode 1. Two ends are
    // awaited, and restarts finishes at 2.
    events.onSearch = [&](const Events::Event& e) {
        if (e.event == SEARCH_EVENT_END && restarts++ == 0) {
            EXPECT_EQ(manager->StartSearchProjector(1, false, &Events::OnSearch, &events), 0);
        }
    };
    ASSERT_EQ(manager->StartSearchProjector(0, false, &Events::OnSearch, &events), 0);
    EXPECT_EQ(events.WaitEnd(), 0);
    EXPECT_EQ(events.WaitEnd(), 0);
    EXPECT_EQ(restarts, 2);
    // Cleared because the lambda refers to this test's locals and must not run during the
    // manager's destruction.
    events.onSearch = nullptr;
    EXPECT_EQ(log.Count("SearchMode : Update"), 2u);
    // The search thread logs until it is joined.
    manager.reset();
}

TEST_F(PeerTest, OnlyTheSelectedInterfaceIsSearched)
{
    AddWired(1);
    AddWired(2);
    RecordingLog log(&g_pSearchThreadLog);
    Make(NM_FINDMODE_MANUAL);
    ListInterfaces();
    CNetworkAdapterInfoW second;
    // GetNICInfo returns 1 when index 1, the second interface, exists. INIT is given that
    // interface's NIC ID.
    ASSERT_EQ(manager->NIC()->GetNICInfo(1, &second), 1);
    ASSERT_EQ(manager->SetTRVNetworkEnv(NM_ENV_INIT, static_cast<int>(second.m_nNICID)), 0);
    EXPECT_EQ(StartAndWait(NM_SEARCHMODE_UPDATE), 0);
    // The update search logs host 2's address and never host 1's.
    EXPECT_TRUE(log.Contains("IP:" + LoopbackAddress(2)));
    EXPECT_FALSE(log.Contains("IP:" + LoopbackAddress(1)));
    // The search thread logs until it is joined.
    manager.reset();
}

// ------------------------------------------------------------ the pseudo dongle

namespace {

// The projection controller's forwarder, as a test registers it.
int ForwardPairing(void* context, int command, void* record, int length, dongle_ctrl_command_dongle_info* info)
{
    // The context is the manager pointer given to Initialize, so each dongle record goes straight
    // to CallbackMartenNwInfoCore.
    return static_cast<CNetworkManager*>(context)->CallbackMartenNwInfoCore(command, record, length, info);
}

std::optional<std::string> NextLine(PeerProcess& peer, const std::string& prefix)
{
    // Reads at most 200 lines, each with a 10 s wait. Returns nullopt on a read timeout or when no
    // line has the prefix.
    for (int lines = 0; lines < 200; ++lines) {
        auto line = peer.readLine(10s);
        if (!line)
            return std::nullopt;
        if (line->rfind(prefix, 0) == 0)
            return line;
    }
    return std::nullopt;
}

} // namespace

TEST_F(PeerDoubleTest, PseudoDonglePairingReachesTheEngine)
{
    // Replaces the fixture's factory for this test only. Its single interface, named "dongle",
    // sets the extra flag, and its initialisation keeps the default result. The fixture's
    // destructor restores the earlier factory.
    CNetworkManager::InstallNICManagerFactoryForTesting([](int) -> CNICManager* {
        auto* created = new FakeNICManager();
        created->AddNIC(1, L"dongle", LoopbackAddress(1).c_str(), true);
        return created;
    });
    Make(NM_FINDMODE_PSEUDO_DONGLE);
    // The simulator runs on host 150 and reports a pairing record with status 3 and the SSID that
    // SetSSID uses below.
    PeerProcess simulator(
        "dongle_simulator.py",
        {R"({"address": ")" + LoopbackAddress(150) + R"(", "max_seconds": 60, )" +
         R"("pairing": {"status": 3, "result": 0, "pc": "192.0.2.2", "ssid": "PJ-SSID", "name": "PJ-1", )" +
         R"("unique": "0a0b0c0d0e0f"}})"});
    simulator.waitReady();
    ASSERT_TRUE(CMartenDongle::Create(4));
    CMartenDongle* link = CMartenDongle::GetInstance();
    _MARTEN_INFO info{};
    const std::string remote = LoopbackAddress(150);
    const std::string local = LoopbackAddress(151);
    // info is zero-initialised, so the copied wide addresses end in zeros.
    for (size_t i = 0; i < remote.size(); ++i)
        info.simulatorAddress[i] = static_cast<wchar_t>(remote[i]);
    for (size_t i = 0; i < local.size(); ++i)
        info.localAddress[i] = static_cast<wchar_t>(local[i]);
    manager->SetMartenDongle(link);
    dongle_test::CallbackRecorder recorder;
    // Pairing records go through ForwardPairing to the manager. Errors and disconnects go to the
    // recorder.
    ASSERT_EQ(link->Initialize(false, &info, &ForwardPairing, manager.get(), &dongle_test::CallbackRecorder::Error,
                               &recorder, &dongle_test::CallbackRecorder::Disconnect, &recorder),
              0);
    // The pairing record reaches the engine as a projector-info event, 5976 bytes like a projector
    // list record.
    ASSERT_TRUE(events.WaitNetwork(NM_EVENT_PROJECTOR_INFO, 1, 10s));
    const auto network = events.Network();
    const auto& event = network.front();
    ASSERT_EQ(event.size, 5976);
    const auto* record = reinterpret_cast<const _TRVENGINE_SEARCHPRJ_RETINFO*>(event.bytes.data());
    EXPECT_GE(record->nProjectorID, 0);
    EXPECT_EQ(record->nPairingStatus, 3u);

    // SetSSID asks the dongle to pair.
    ASSERT_TRUE(NextLine(simulator, "RECV id=3"));
    wchar_t ssid[] = L"PJ-SSID";
    EXPECT_EQ(manager->SetSSID(ssid), 0);
    EXPECT_TRUE(NextLine(simulator, "RECV id=3"));
    // Teardown order: the link stops, then the manager is destroyed, and the dongle singleton goes
    // last.
    link->UnInitialize();
    manager.reset();
    CMartenDongle::Destroy();
}

TEST_F(PeerDoubleTest, PairingStatusBeforeInitialisationAndShortRecords)
{
    // Constructed without Make, so no initialisation has run.
    manager = std::make_unique<TestNetworkManager>(port);
    dongle_ctrl_command_data_pairing_status status{};
    status.pairingStatus = 3;
    // Eight bytes with no terminator; status was zeroed, so the SSID still ends in a zero.
    std::memcpy(status.ssid, "PJ-EARLY", 8);
    dongle_ctrl_command_dongle_info info{};
    // No NIC manager yet: only the search manager's record changes.
    EXPECT_EQ(manager->CallbackMartenNwInfoCore(5, &status, 104, &info), 0);
    EXPECT_EQ(manager->Search().GetProjectorInfoCount(), 1);
    // Short, null or foreign records change nothing.
    std::memcpy(status.ssid, "PJ-OTHER", 8);
    // 103 bytes is one short. Together with a null record, a null info and command 6, none of
    // these changes the count or the SSID.
    EXPECT_EQ(manager->CallbackMartenNwInfoCore(5, &status, 103, &info), 0);
    EXPECT_EQ(manager->CallbackMartenNwInfoCore(5, nullptr, 104, &info), 0);
    EXPECT_EQ(manager->CallbackMartenNwInfoCore(5, &status, 104, nullptr), 0);
    EXPECT_EQ(manager->CallbackMartenNwInfoCore(6, &status, 104, &info), 0);
    EXPECT_EQ(manager->Search().GetProjectorInfoCount(), 1);
    // The lock is held for as long as list is in scope.
    auto list = manager->Search().LockProjectorList();
    EXPECT_EQ(std::wstring(list.At(0)->m_szSSID), L"PJ-EARLY");
}
