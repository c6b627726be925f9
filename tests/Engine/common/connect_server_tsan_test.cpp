// Threads meeting on a connect-sequence server: the server thread steps and
// dispatches two clients while another thread changes the manager's connect
// status and the clients' keep-alive threads send and post their notices;
// and a server that ends while a keep-alive posts its lost connection.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "ConnectSequenceTestSupport.h"
#include "Engine/common/CVaskProjectionServerTRV.h"
#include "Engine/common/CVaskProjectionServerTRV10.h"
#include "Engine/common/CVaskProjectionClientTRV.h"
#include "Engine/common/CKeepAlive.h"
#include "SessionTestSupport.h"
#include "support/LoopbackBlock.h"
#include "support/WaitUntil.h"
#include "ClientStatusPath.h"

using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

// Bounds against a hang, never pauses: a slow machine only waits longer.
constexpr auto kNoticeWaitLimit = 60s;
constexpr auto kDeadlockLimit = 120s;

// A connect manager in session status over a fake network and session
// controller.
struct ManagerOnFakes {
    explicit ManagerOnFakes(bool older) : manager(log, older)
    {
        manager.controller = &controller;
        manager.network = &network;
        manager.Force(4);
    }
    CallLog log;
    RecordingSessionController controller;
    FakeNetworkManager network;
    ConnectManager manager;
};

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
    ManagerOnFakes fakes(older);
    ConnectManager& manager = fakes.manager;
    VASK_USER_ID own;
    own.name = L"me";
    own.uniqueID = 0x1234;
    manager.users.SetUserInfoMySelf(CUserInfo(own));

    Served<Client> first(fakes.log, manager, 2);
    Served<Client> second(fakes.log, manager, 3);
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
    // The unanswered keep-alives are noticed while the server runs.
    const bool noticed = WaitUntil(
        [&] {
            return first.projector.CountNotices(e_ConnectFailed) + second.projector.CountNotices(e_ConnectFailed) >= 1;
        },
        kNoticeWaitLimit);
    stop = true;
    steering.join();
    server.EndServer();
    first.client.StopKeepAlive();
    second.client.StopKeepAlive();
    EXPECT_TRUE(noticed) << "no keep-alive noticed the silent projectors";
    EXPECT_FALSE(server.IsRunThread());
    EXPECT_EQ(manager.Ends().size(), 1u);
}

// Runs `body` on a thread of its own and tells whether it ended in time. A
// body that did not is left behind, blocked (its objects live on its own
// stack): the test fails instead of hanging.
bool EndsWithin(std::chrono::seconds limit, void (*body)())
{
    std::packaged_task<void()> task(body);
    std::future<void> ended = task.get_future();
    std::thread runner(std::move(task));
    if (ended.wait_for(limit) != std::future_status::ready) {
        runner.detach();
        return false;
    }
    runner.join();
    return true;
}

// Holds the keep-alive's lost-connection notice until a closer has begun
// stopping the keep-alive: the notice's own close then meets that closer.
template <typename Client>
class NoticeHeldForTheCloser : public Client {
public:
    int CallbackMessage(int code, void* data, int size) override
    {
        const auto* info = static_cast<const CONNECT_RETINFO*>(data);
        if (code == e_ConnectFailed && info && size >= static_cast<int>(kConnectRetInfoSize) &&
            info->nRetCause == kRetCauseKeepAlive) {
            held = true;
            CKeepAlive* keepAlive = this->GetKeepAlive();
            closerCame = WaitUntil([&] { return keepAlive->IsKillThread(); }, kNoticeWaitLimit);
        }
        return Client::CallbackMessage(code, data, size);
    }
    std::atomic<bool> held{false};
    std::atomic<bool> closerCame{false};
};

// The server ends (its run closes every client's socket and stops its
// keep-alive) while the keep-alive thread reports the projector silent,
// which closes the same socket from the keep-alive thread.
template <typename Server, typename Client>
void EndServerDuringKeepAliveLoss()
{
    const bool older = std::is_same_v<Server, CVaskProjectionServerTRV>;
    ManagerOnFakes fakes(older);
    ConnectManager& manager = fakes.manager;
    Served<NoticeHeldForTheCloser<Client>> served(fakes.log, manager, 2);

    Server server;
    CIPAddress local;
    local.SetAddr(LoopbackAddress(1).c_str());
    server.Setup(local, FreePort(LoopbackAddress(1)), &manager);
    server.AddVaskProjectionClient(&served.client);
    ASSERT_EQ(server.StartServer(), 0);

    // Supervised, with the projector's last word already past the time-out;
    // a word stamped at tick 0 (the engine's first) would read as none.
    ASSERT_TRUE(WaitUntil([] { return CToolMac::GetTickCount() > 0; }, kNoticeWaitLimit));
    CKeepAlive* keepAlive = served.client.GetKeepAlive();
    keepAlive->SetKeepAliveTimeout(1);
    CIPAddress computer(served.client.GetPCIPAddress());
    ASSERT_EQ(keepAlive->StartKeepAlive(computer, e_KeepAlive_TCP_duplex, &served.client), 0);
    keepAlive->UpdateReceivePJKeepAliveTime();
    ASSERT_TRUE(WaitUntil([&] { return served.client.held.load(); }, kNoticeWaitLimit));

    server.EndServer();
    EXPECT_TRUE(served.client.closerCame.load());
    EXPECT_FALSE(server.IsRunThread());
    EXPECT_FALSE(keepAlive->IsRunThread());
    EXPECT_EQ(served.client.GetVaskSocket(), -1);
    EXPECT_EQ(served.projector.CountNotices(e_ConnectFailed), 1) << "the loss is still reported";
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

TEST(ConnectServerThreads, MultiUserServerEndsWhileAKeepAliveReportsTheLoss)
{
    EXPECT_TRUE(EndsWithin(kDeadlockLimit,
                           &EndServerDuringKeepAliveLoss<CVaskProjectionServerTRV10, CVaskProjectionClientTRV10>))
        << "the server's close and the keep-alive's close wait for each other";
}

TEST(ConnectServerThreads, OlderServerEndsWhileAKeepAliveReportsTheLoss)
{
    EXPECT_TRUE(EndsWithin(kDeadlockLimit,
                           &EndServerDuringKeepAliveLoss<CVaskProjectionServerTRV, CVaskProjectionClientTRV>))
        << "the server's close and the keep-alive's close wait for each other";
}
