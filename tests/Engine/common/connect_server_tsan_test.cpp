// Threads meeting on a connect-sequence server: the server thread steps and
// dispatches two clients while another thread changes the manager's connect
// status and the clients' keep-alive threads send and post their notices.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ConnectSequenceTestSupport.h"
#include "Engine/common/CVaskProjectionServerTRV.h"
#include "Engine/common/CVaskProjectionServerTRV10.h"
#include "Engine/common/CVaskProjectionClientTRV.h"
#include "SessionTestSupport.h"
#include "support/LoopbackBlock.h"
#include "ClientStatusPath.h"

using namespace lumora::test;

namespace {

template <typename Client>
struct Served {
    Served(CallLog& log, ConnectManager& manager, int host) : projector(log)
    {
        projector.manager = &manager;
        projector.projectorId = host;
        projector.record.m_cLocalIPAddr.SetAddr(LoopbackAddress(1).c_str());
        projector.record.m_cProjectorIPAddr.SetAddr(LoopbackAddress(host).c_str());
        client.Initialize();
        client.SetProjector(&projector, &manager);
        client.SetConnectFlag(true, false);
        client.AssignVaskSocket(pair.near);
        PlaceConnectStatus(client, VaskClientStatus::Sending);
    }
    ConnectProjectorDouble projector;
    LoopbackPair pair;
    Client client;
};

template <typename Server, typename Client>
void RunWithStatusChanges(bool older)
{
    lumora::platform::ManualClock clock; // keep-alive waits run at once
    ScopedEngineClock installed(clock);
    CallLog log;
    RecordingSessionController controller;
    ConnectManager manager(log, older);
    manager.controller = &controller;
    FakeNetworkManager network;
    manager.network = &network;
    VASK_USER_ID own;
    own.name = L"me";
    own.uniqueID = 0x1234;
    manager.users.SetUserInfoMySelf(CUserInfo(own));
    manager.Force(4);

    Served<Client> first(log, manager, 2);
    Served<Client> second(log, manager, 3);
    // The projectors write now and then, the keep-alive threads send and,
    // unanswered, post their lost-connection notices.
    const auto message = PeerMessage(LoopbackAddress(2), 10, 0);
    ASSERT_EQ(first.client.StartKeepAlive(), 0);
    ASSERT_EQ(second.client.StartKeepAlive(), 0);

    Server server;
    CIPAddress local;
    local.SetAddr(LoopbackAddress(1).c_str());
    server.Setup(local, FreePort(LoopbackAddress(1)), &manager);
    server.AddVaskProjectionClient(&first.client);
    server.AddVaskProjectionClient(&second.client);
    ASSERT_EQ(server.StartServer(), 0);

    std::atomic<bool> stop{false};
    std::thread steering([&] {
        int round = 0;
        while (!stop.load()) {
            manager.Force(round++ % 2 ? 4 : 8);
            ::send(first.pair.far, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    stop = true;
    steering.join();
    server.EndServer();
    first.client.StopKeepAlive();
    second.client.StopKeepAlive();
    EXPECT_FALSE(server.IsRunThread());
    EXPECT_EQ(manager.Ends().size(), 1u);
    // The unanswered keep-alives were noticed while the server ran.
    EXPECT_GE(first.projector.CountNotices(e_ConnectFailed) + second.projector.CountNotices(e_ConnectFailed), 1);
}

} // namespace

TEST(ConnectServerThreads, MultiUserServerWithStatusChangesAndKeepAlives)
{
    RunWithStatusChanges<CVaskProjectionServerTRV10, CVaskProjectionClientTRV10>(false);
}

TEST(ConnectServerThreads, OlderServerWithStatusChangesAndKeepAlives)
{
    RunWithStatusChanges<CVaskProjectionServerTRV, CVaskProjectionClientTRV>(true);
}
