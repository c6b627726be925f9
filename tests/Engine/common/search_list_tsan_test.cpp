// The found-projector list under three threads at once: the dongle's callback
// thread refreshes its projector, a search pass against the projector peer on
// loopback merges replies, and an engine thread runs the connect path and
// copies records. No race, no deadlock, and projector ids stay unique.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "Engine/common/CVaskServer.h"
#include "Engine/common/ESSIDNameRSSI.h"
#include "Platform/Network/NameResolver.h"
#include "SearchManagerTestSupport.h"
#include "support/PeerProcess.h"

using lumora::test::EventRecorder;
using lumora::test::PeerProcess;
using lumora::test::TestSearchManager;

namespace {

// A UDP port free on the address at the time of asking.
int FreeUdpPort(const char* address)
{
    // Binding port 0 lets the kernel choose a free port, which getsockname reads back. The socket
    // is closed before returning, so another program may take the port before the test binds it.
    // Failure gives -1.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, address, &local.sin_addr);
    int port = -1;
    socklen_t length = sizeof local;
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0)
        port = ntohs(local.sin_port);
    close(fd);
    return port;
}

// Reports the UDP server as running exactly when the real server has created its socket, so the
// search pass waits on the actual receive socket.
class PassOwner : public lumora::test::FakeOwner {
public:
    explicit PassOwner(CVaskServer& server) : m_server(server) {}
    bool IsRunUDPServer() override { return m_server.IsCreatedSocketFlg(); }

private:
    CVaskServer& m_server;
};

// Server callback that hands every received datagram to the manager passed as user, with the
// sender given before the local address. It always returns 0.
int OnDatagram(void* user, CIPAddress& local, CIPAddress& sender, char* data, int length)
{
    _TRVENGINE_ANALYSIS_SEARCHDATA_OPTION option{};
    static_cast<CVaskSearchManager*>(user)->AnalysisVaskSearchData(
        sender, local, reinterpret_cast<unsigned char*>(data), length, &option);
    return 0;
}

// Builds a dongle pairing record for one round: state becomes the pairing status and the round
// number becomes the projector code.
dongle_ctrl_command_data_pairing_status Pairing(uint32_t state, int round)
{
    dongle_ctrl_command_data_pairing_status status;
    std::memset(&status, 0, sizeof status);
    status.pairingStatus = state;
    status.projectorCode = static_cast<uint32_t>(round);
    // Loopback: nothing listens there, and nothing leaves the machine.
    CIPAddress("127.0.0.250", 0).GetAddrNB(status.projectorAddress, 4);
    CIPAddress("255.0.0.0", 0).GetAddrNB(status.subnetMask, 4);
    // Nine bytes copy the text without a terminator; the bytes after it are zero from the memset.
    std::memcpy(status.ssid, "DONGLE-AP", 9);
    std::memcpy(status.projectorName, "DONGLE-PJ", 9);
    status.uniqueInfo[5] = 0x42;
    // Security kind cycles through 1, 2 and 3; for example, round 4 gives 1 + 4 % 3 = 2.
    status.securityKind = 1 + round % 3;
    return status;
}

TEST(SearchListThreads, DongleCallbackSearchPassAndConnectPathShareTheList)
{
    lumora::platform::FakeNameResolver resolver;
    lumora::platform::InstallNameResolverForTesting(&resolver);
    const int projectorPort = FreeUdpPort("127.0.0.2");
    const int replyPort = FreeUdpPort("127.0.0.1");
    ASSERT_GT(projectorPort, 0);
    ASSERT_GT(replyPort, 0);

    TestSearchManager manager;
    manager.SetMode(3, CVaskSearchManager::kFindModeManual);
    EventRecorder events;
    events.Attach(manager);
    CVaskServer server;
    CIPAddress own("127.0.0.1", 0);
    ASSERT_EQ(server.StartVaskServer(0, own, replyPort, &OnDatagram, &manager, true), 0);
    PassOwner owner(server);

    // Peer configuration: two projectors at their own loopback addresses. The second has status 2,
    // type 2 and a null platform.
    const std::string config =
        R"({"port": )" + std::to_string(projectorPort) + R"(, "reply_port": )" + std::to_string(replyPort) +
        R"(, "broadcast": null, "max_seconds": 60, "projectors": [
            {"address": "127.0.0.2", "name": "PJ-A", "unique": "0a0b0c0d0e01", "status": 1, "type": 10,
             "platform": 10},
            {"address": "127.0.0.3", "name": "PJ-B", "unique": "0a0b0c0d0e02", "status": 2, "type": 2,
             "platform": null}]})";
    PeerProcess peer("search_pass_peer.py", {config});
    peer.waitReady();

    std::atomic<bool> stop{false};
    // Dongle thread: up to 400 refreshes of the dongle projector. Every fifth round reports
    // pairing state 1 and the rest state 3, and it ends early once stop is set.
    std::thread dongle([&] {
        dongle_ctrl_command_dongle_info info;
        std::memcpy(info.version, "1.0.0.0", 8);
        std::memcpy(info.subVersion, "SUB-0001", 8);
        for (int round = 0; round < 400 && !stop.load(); ++round) {
            auto status = Pairing(round % 5 == 0 ? 1u : 3u, round);
            manager.UpdateMartenPjInfo(&status, &info);
            std::this_thread::yield();
        }
    });
    // Engine thread: picks an existing id under the list lock, then marks it connecting, reads the
    // connect state, clears the mark and copies a record. Results are ignored, because the record
    // may have changed meanwhile.
    std::thread engine([&] {
        _CProjectorInfo copy;
        _TRVENGINE_SEARCHPRJ_RETINFO record;
        for (int round = 0; round < 400 && !stop.load(); ++round) {
            int id = -1;
            {
                // The lock is held only inside this block, so the manager calls below run without
                // it.
                auto locked = manager.LockProjectorList();
                if (locked.Count() > 0)
                    id = locked.At(round % locked.Count())->m_ProjectorID;
            }
            if (id >= 0) {
                manager.SetConnectFlg(id, true, &copy, 3);
                manager.IsConnecting();
                _ESSID_NAME_RSSI_W connecting;
                manager.GetConnectingSSIDInfo(&connecting);
                manager.ResetConnectFlg(id);
            }
            // List positions 0 to 2 are copied, which may lie past the end while the list is
            // short.
            manager.CopyProjectorInfo(&record, round % 3);
            // id may still be -1 when the list was empty.
            manager.IsAllowConnect(id);
            std::this_thread::yield();
        }
    });

    CIPAddress first("127.0.0.2", 0);
    CIPAddress second("127.0.0.3", 0);
    // The main thread runs three full search passes while the other two threads work on the same
    // list. Each pass resets the searched flags and unicasts to both peer projectors.
    for (int pass = 0; pass < 3; ++pass) {
        manager.ClearSearchedFlg();
        manager.ClearFixedIPList();
        manager.AddFixedIPList(&first);
        manager.AddFixedIPList(&second);
        lumora::test::StartLoopbackSearch(manager, projectorPort);
        EXPECT_TRUE(manager.SearchEx(&owner, false, true, false, false, false, false));
        EXPECT_TRUE(manager.UpdateProjectorList(false, true, true, false, false));
        manager.SearchAftertreatment(true, false, false, false);
    }
    // Setting stop ends the other loops early if the passes finish before their 400 rounds.
    stop = true;
    dongle.join();
    engine.join();
    server.EndVaskServer();
    lumora::platform::InstallNameResolverForTesting(nullptr);

    std::set<int> ids;
    std::set<std::wstring> names;
    {
        auto locked = manager.LockProjectorList();
        for (int index = 0; index < locked.Count(); ++index) {
            ids.insert(locked.At(index)->m_ProjectorID);
            names.insert(locked.At(index)->m_szProjectorName);
        }
        // No two records share an id: the set of ids is as large as the list.
        EXPECT_EQ(static_cast<int>(ids.size()), locked.Count());
    }
    EXPECT_TRUE(names.count(L"PJ-A"));
    EXPECT_TRUE(names.count(L"PJ-B"));
    EXPECT_TRUE(names.count(L"DONGLE-PJ"));
    EXPECT_GT(EventRecorder::Count(events.Take(), CVaskSearchManager::kNmEventProjectorInfo), 0);
}

} // namespace
