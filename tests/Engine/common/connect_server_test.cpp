// The connect-sequence servers of both generations: the base operations, the
// multi-user thread's status table against owner doubles, and whole
// sessions of both generations against the projector peer on this
// program's loopback block.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "ConnectSequenceTestSupport.h"
#include "RecordingLog.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CPerformanceInfo.h"
#include "Engine/common/CVaskProjectionClientTRV.h"
#include "Engine/common/CVaskProjectionClientTRV10.h"
#include "Engine/common/CVaskProjectionServerTRV.h"
#include "Engine/common/CVaskProjectionServerTRV10.h"
#include "Engine/common/ReplyClock.h"
#include "Engine/common/TickStamp.h"
#include "Engine/common/VaskCommands.h"
#include "Engine/common/Capability/Capability.h"
#include "SessionTestSupport.h"
#include "support/LoopbackBlock.h"
#include "support/OwnedClock.h"
#include "support/TempDir.h"
#include "ClientStatusPath.h"
#include "support/WaitUntil.h"

using namespace lumora::test;
using lumora::platform::ManualClock;

namespace {

// Each wait below is bounded by this: a guard against a hang, not a tuned pause.
constexpr std::chrono::seconds kWaitLimit{20};

// Where a 32-bit engine tick wraps.
constexpr uint64_t kTickWrap = uint64_t{1} << 32;

// Moves a manual clock on until the engine tick stands `msBefore` short of
// the wrap.
void StandBeforeTickWrap(ManualClock& clock, uint64_t msBefore)
{
    const uint64_t now = CToolMac::GetTickCount();
    ASSERT_LT(now + msBefore, kTickWrap);
    clock.Advance((kTickWrap - msBefore - now) * 1000);
}

// A multi-user client whose disconnect command can be left unanswered.
class ServedTRV10Client : public CVaskProjectionClientTRV10 {
public:
    // As if the command went out now and no reply comes: the disconnect
    // time-out ends it 5000 engine ms later.
    void LeaveDisconnectUnanswered(int command)
    {
        m_nDisconnectCommand = command;
        m_ullDisconnectSendTime = TickStamp(CToolMac::GetTickCount());
    }
    void SetReconnectWindow(uint32_t milliseconds) { m_nRetryConnectTimeOut = milliseconds; }
};

// A multi-user client that records each message it is handed.
class RecordingTRV10Client : public CVaskProjectionClientTRV10 {
public:
    int AnalyzeVaskData(unsigned char* data, int length, bool) override
    {
        analysed.push_back(CToolMac::GetTickCount());
        (void)data;
        return length;
    }
    std::vector<uint64_t> analysed; // written by the server thread, read after it ended
};

std::vector<CONNECT_RETINFO> ConnectRecords(const RecordingSessionProjector& projector, int code)
{
    std::vector<CONNECT_RETINFO> out;
    for (const auto& notice : projector.Notices())
        if (notice.code == code && notice.bytes.size() == sizeof(CONNECT_RETINFO))
            out.push_back(notice.ConnectRecord());
    return out;
}

// One projector with its owners' doubles and a client of either generation.
struct Seat {
    Seat(CallLog& log, ConnectManager& manager, const std::string& computer, const std::string& projectorAddress,
         int id)
        : projector(log)
    {
        projector.manager = &manager;
        projector.projectorId = id;
        projector.record.m_cLocalIPAddr.SetAddr(computer.c_str());
        projector.record.m_cLocalSubnetMask.SetAddr("255.255.255.0");
        projector.record.m_cProjectorIPAddr.SetAddr(projectorAddress.c_str());
    }
    template <typename Client>
    Client* Make(ConnectManager& manager)
    {
        auto owned = std::make_unique<Client>();
        Client* raw = owned.get();
        raw->Initialize();
        raw->SetProjector(&projector, &manager);
        raw->SetConnectFlag(true, false);
        client = std::move(owned);
        return raw;
    }
    ConnectProjectorDouble projector;
    std::unique_ptr<CVaskProjectionClientNetwork> client;
};

} // namespace

// ---------------------------------------------------------------- base operations

class LateServer : public CVaskProjectionServerTRV10 {
public:
    ~LateServer() override
    {
        SetKillFlg(true);
        EndServer();
    }
    // Never raises the run flag: the thread "comes up late" for ever.
    int Run(void*) override
    {
        while (!GetKillFlg())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    }
};

// The one reply clock of both generations, at the edges of the 32-bit wrap:
// due exactly at the time-out, never before, and a 64-bit tick far past
// 2^32 reads the same as its low 32 bits.
TEST(ReplyClockTest, OverdueExactlyAtTheTimeOutAcrossTheWrap)
{
    struct Row {
        uint64_t sent;
        uint64_t now;
        uint64_t timeout;
        bool overdue;
    } rows[] = {
        {1000, 10999, 10000, false},
        {1000, 11000, 10000, true},
        {kTickWrap - 3000, kTickWrap - 1, 10000, false},
        {kTickWrap - 3000, kTickWrap + 6999, 10000, false},
        {kTickWrap - 3000, kTickWrap + 7000, 10000, true},
        {kTickWrap + 2000, kTickWrap + 6999, 5000, false},
        {kTickWrap + 2000, kTickWrap + 7000, 5000, true},
        {5 * kTickWrap - 1, 5 * kTickWrap + 4998, 5000, false},
        {5 * kTickWrap - 1, 5 * kTickWrap + 4999, 5000, true},
        {kTickWrap - 1, kTickWrap - 1, 0, true},
    };
    for (const Row& row : rows) {
        ReplyClock clock;
        clock.MarkSent(row.sent);
        EXPECT_EQ(clock.SentAt(), static_cast<uint32_t>(row.sent));
        EXPECT_EQ(clock.IsOverdue(row.now, row.timeout), row.overdue) << row.sent << " " << row.now;
    }
}

TEST(ConnectServerBase, FactoryPassPhraseStartAndOptions)
{
    struct FactoryCase {
        int type;
        bool made;
        bool older;
    };
    for (const FactoryCase& row : {FactoryCase{0, true, true}, FactoryCase{3, true, false}, FactoryCase{1, false, false}}) {
        std::unique_ptr<CVaskProjectionServer> server(CVaskProjectionServer::CreateVaskProjectionServer(row.type));
        EXPECT_EQ(server != nullptr, row.made) << row.type;
        if (server) {
            EXPECT_EQ(dynamic_cast<CVaskProjectionServerTRV*>(server.get()) != nullptr, row.older) << row.type;
        }
    }

    // 70 characters: the first 63 are kept, the 64th stays zero.
    CVaskProjectionServerTRV10 server;
    std::wstring phrase;
    for (int i = 0; i < 70; ++i)
        phrase.push_back(static_cast<wchar_t>(L'a' + i % 26));
    server.SetUsePassPhrase(phrase.c_str(), true);
    wchar_t kept[CVaskProjectionServer::kPassPhraseLength];
    server.GetPassPhrase(kept);
    EXPECT_EQ(std::wstring(kept), phrase.substr(0, 63));
    EXPECT_TRUE(server.IsUsePassPhrase());
    EXPECT_FALSE(server.StillRunning());

    // Each generation's manager query.
    CallLog log;
    ConnectManager older(log, true);
    ConnectManager multi(log, false);
    CIPAddress local;
    local.SetAddr(LoopbackAddress(1).c_str());
    CVaskProjectionServerTRV olderServer;
    olderServer.Setup(local, 3620, &older);
    server.Setup(local, 3620, &older);
    EXPECT_EQ(olderServer.GetProjectorManagerTRV10(), &older);
    EXPECT_EQ(server.GetProjectorManagerTRV10(), nullptr);
    server.Setup(local, 3620, &multi);
    EXPECT_EQ(server.GetProjectorManagerTRV10(), &multi);
    olderServer.Setup(local, 3620, &multi);
    EXPECT_EQ(olderServer.GetProjectorManagerTRV10(), nullptr);

    // Socket options on a live descriptor, and the first failure on a bad one.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(server.SetWQSServerSockOptions(fd, 50), 0);
    timeval timeout{};
    socklen_t length = sizeof timeout;
    ::getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, &length);
    EXPECT_EQ(timeout.tv_sec, 0);
    EXPECT_GE(timeout.tv_usec, 50000); // the kernel rounds up to its tick
    EXPECT_LT(timeout.tv_usec, 100000);
    ::close(fd);
    EXPECT_EQ(server.SetWQSServerSockOptions(-1, 50), -1);

    // A thread that never raises its flag: 0 after at most 19 pauses.
    ManualClock clock;
    ScopedEngineClock installed(clock);
    LateServer late;
    const uint64_t before = CToolMac::GetTickCount();
    EXPECT_EQ(late.StartServer(), 0);
    EXPECT_EQ(CToolMac::GetTickCount() - before, 1900u);
    EXPECT_FALSE(late.IsRunThread());
}

// ---------------------------------------------------------------- multi-user status table

class MultiUserStatusTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager.controller = &controller;
        manager.network = &network;
        local.SetAddr(LoopbackAddress(1).c_str());
        VASK_USER_ID own;
        own.name = L"me";
        own.uniqueID = 0x1234;
        manager.users.SetUserInfoMySelf(CUserInfo(own));
    }
    void TearDown() override { server.reset(); }

    Seat& AddSeat(int host)
    {
        seats.push_back(std::make_unique<Seat>(log, manager, LoopbackAddress(1), LoopbackAddress(host), host));
        return *seats.back();
    }
    void Start()
    {
        server = std::make_unique<CVaskProjectionServerTRV10>();
        server->Setup(local, 3620, &manager);
        for (auto& seat : seats)
            server->AddVaskProjectionClient(seat->client.get());
        ASSERT_EQ(server->StartServer(), 0);
    }
    bool Ended() { return !manager.Ends().empty() && !server->IsRunThread(); }

    // Declared first: goes after the server thread that reads it.
    lumora::test::OwnedClock engineClock;
    CallLog log;
    RecordingSessionController controller;
    ConnectManager manager{log, false};
    FakeNetworkManager network;
    CIPAddress local;
    std::vector<std::unique_ptr<Seat>> seats;
    std::unique_ptr<CVaskProjectionServerTRV10> server;
};

TEST_F(MultiUserStatusTable, StatusZeroOnlySleepsAndTheKillFlagEndsWithZero)
{
    engineClock.Install<ManualClock>();
    AddSeat(2).Make<ServedTRV10Client>(manager);
    Start();
    const uint64_t start = CToolMac::GetTickCount();
    ASSERT_TRUE(WaitUntil([&] { return CToolMac::GetTickCount() - start >= 3000; }, kWaitLimit));
    EXPECT_EQ(manager.disconnectCalls.load(), 0); // no pass beyond the sleep
    server->EndServer();
    ASSERT_EQ(manager.Ends().size(), 1u);
    EXPECT_EQ(manager.Ends()[0].code, 0);
    EXPECT_EQ(manager.CountManagerNotices(e_DisconnectEnd), 1);
    EXPECT_EQ(manager.CloseNotices().size(), 1u);
}

struct JoinCase {
    const char* name;
    int connectMode;
    bool alreadyJoined;
    int checkCalls;
    int setCalls;
};

class MultiUserJoin : public MultiUserStatusTable, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(MultiUserJoin, JoinsAsTheConnectModeAndTheNetworkSay)
{
    const JoinCase row = GetParam();
    manager.connectMode = row.connectMode;
    network.alreadyJoined = row.alreadyJoined;
    // A client without a socket in a running status: dropped on the first
    // dispatch, so the thread ends after one pass.
    PlaceConnectStatus(*AddSeat(2).Make<ServedTRV10Client>(manager), VaskClientStatus::Sending);
    manager.Force(1);
    Start();
    ASSERT_TRUE(WaitUntil([&] { return Ended(); }, kWaitLimit));
    EXPECT_EQ(network.checkCalls.load(), row.checkCalls);
    EXPECT_EQ(network.setCalls.load(), row.setCalls);
    EXPECT_EQ(manager.AskedStatuses(), std::vector<int>{2});
    if (row.connectMode == 0) {
        EXPECT_TRUE(manager.CheckFlags().empty());
    } else {
        EXPECT_EQ(manager.CheckFlags(), (std::vector<bool>{false, true}));
    }
    EXPECT_EQ(manager.Ends()[0].code, 0);
    EXPECT_EQ(manager.CountManagerNotices(e_DisconnectEnd), 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, MultiUserJoin,
                         ::testing::Values(JoinCase{"NoJoinInModeZero", 0, false, 0, 0},
                                           JoinCase{"DongleSkipsTheCheck", 3, true, 0, 1},
                                           JoinCase{"AlreadyOnTheNetwork", 5, true, 1, 0},
                                           JoinCase{"JoinsTheNetwork", 5, false, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MultiUserStatusTable, JoinFailureReportsToEveryClientAndEnds)
{
    manager.connectMode = 5;
    network.alreadyJoined = false;
    network.setResult = -1;
    Seat& first = AddSeat(2);
    Seat& second = AddSeat(3);
    PlaceConnectStatus(*first.Make<ServedTRV10Client>(manager), VaskClientStatus::ReqConnect);
    PlaceConnectStatus(*second.Make<ServedTRV10Client>(manager), VaskClientStatus::WaitMaster);
    manager.Force(1);
    Start();
    ASSERT_TRUE(WaitUntil([&] { return Ended(); }, kWaitLimit));
    for (Seat* seat : {&first, &second}) {
        const auto failures = ConnectRecords(seat->projector, e_ConnectFailed);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].nRetCode, -302);
        EXPECT_EQ(seat->client->GetConnectStatus(), VaskClientStatus::Error);
    }
    EXPECT_EQ(manager.Ends()[0].code, 0);
    EXPECT_TRUE(manager.AskedStatuses().empty());
}

TEST_F(MultiUserStatusTable, JoinFailureWhileReconnectingRetriesUntilTheWindowCloses)
{
    engineClock.Install<ManualClock>();
    manager.connectMode = 5;
    network.alreadyJoined = false;
    network.setResult = -1;
    auto* client = AddSeat(2).Make<ServedTRV10Client>(manager);
    ASSERT_TRUE(client->SetRetryConnectingFlg());
    PlaceConnectStatus(*client, VaskClientStatus::ReqReconnect);
    const uint64_t start = CToolMac::GetTickCount();
    manager.Force(5);
    Start();
    ASSERT_TRUE(WaitUntil([&] { return Ended(); }, kWaitLimit));
    // The join waits 5000 ms, then is retried every 100 ms while the
    // 20000 ms window is open.
    EXPECT_GT(network.setCalls.load(), 100);
    EXPECT_GE(CToolMac::GetTickCount() - start, 20000u);
    const auto failures = ConnectRecords(seats[0]->projector, e_ConnectFailed);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].nRetCode, -406);
    EXPECT_EQ(failures[0].nRetCategory, 97);
    EXPECT_EQ(failures[0].nRetCause, 11);
}

TEST_F(MultiUserStatusTable, StatusFiveDelaysTheJoinWhileDataIsDispatched)
{
    engineClock.Install<ManualClock>();
    manager.connectMode = 5;
    LoopbackPair pair;
    auto* client = AddSeat(2).Make<RecordingTRV10Client>(manager);
    client->AssignVaskSocket(pair.near);
    PlaceConnectStatus(*client, VaskClientStatus::Sending);
    const auto message = PeerMessage(LoopbackAddress(2), 10, 0);
    ASSERT_EQ(::send(pair.far, message.data(), message.size(), 0), static_cast<ssize_t>(message.size()));
    const uint64_t start = CToolMac::GetTickCount();
    manager.Force(5);
    Start();
    ASSERT_TRUE(WaitUntil([&] { return network.checkCalls.load() > 0; }, kWaitLimit));
    const uint64_t joined = CToolMac::GetTickCount();
    server->EndServer();
    EXPECT_GE(joined - start, 5000u);
    ASSERT_FALSE(client->analysed.empty());
    EXPECT_LT(client->analysed[0], start + 5000);
    EXPECT_EQ(manager.AskedStatuses(), std::vector<int>{6});
}

TEST_F(MultiUserStatusTable, EmptyListEndsAfterOnePass)
{
    manager.Force(2);
    Start();
    ASSERT_TRUE(WaitUntil([&] { return Ended(); }, kWaitLimit));
    EXPECT_EQ(manager.Ends()[0].code, 0);
    EXPECT_EQ(manager.disconnectCalls.load(), 1);
    EXPECT_EQ(manager.CountManagerNotices(e_DisconnectEnd), 1);
}

TEST_F(MultiUserStatusTable, ReconnectingClientInStatusFourIsNotTimedOutByTheReplyRule)
{
    engineClock.Install<ManualClock>();
    LoopbackPair pair;
    auto* client = AddSeat(2).Make<ServedTRV10Client>(manager);
    // A window far longer than the reply time-out.
    client->SetReconnectWindow(600000);
    ASSERT_TRUE(client->SetRetryConnectingFlg());
    client->AssignVaskSocket(pair.near);
    PlaceConnectStatus(*client, VaskClientStatus::Connecting);
    const uint64_t start = CToolMac::GetTickCount();
    manager.Force(6);
    Start();
    ASSERT_TRUE(WaitUntil([&] { return CToolMac::GetTickCount() - start >= 30000; }, kWaitLimit));
    EXPECT_EQ(client->GetConnectStatus(), VaskClientStatus::Connecting);
    EXPECT_TRUE(ConnectRecords(seats[0]->projector, e_ConnectFailed).empty());
    server->EndServer();
}

TEST_F(MultiUserStatusTable, SessionStepFailuresEndWithMinusThreeReportedAsConnectionLost)
{
    struct StepCase {
        int status;
        std::atomic<int>* result;
    };
    for (const StepCase& row : {StepCase{7, &manager.userListResult}, StepCase{4, &manager.layoutResult},
                                StepCase{4, &manager.moderationResult}, StepCase{4, &manager.webRtcResult},
                                StepCase{4, &manager.confirmResult}}) {
        seats.clear();
        PlaceConnectStatus(*AddSeat(2).Make<ServedTRV10Client>(manager), VaskClientStatus::Sending);
        manager.runningServers = 1;
        const size_t ends = manager.Ends().size();
        *row.result = row.status == 4 && row.result == &manager.confirmResult ? 1 : -1;
        manager.Force(row.status);
        Start();
        ASSERT_TRUE(WaitUntil([&] { return manager.Ends().size() > ends && !server->IsRunThread(); }, kWaitLimit));
        EXPECT_EQ(manager.Ends().back().code, -406) << row.status;
        *row.result = 0;
        server.reset();
    }
}

// ---------------------------------------------------------------- both generations: a failed read

namespace {

// A client of either generation whose analysis answers every message with
// the same result.
template <typename Generation>
class AnsweringClient : public Generation {
public:
    int AnalyzeVaskData(unsigned char*, int, bool) override
    {
        ++analysed;
        return answer;
    }
    int answer = 0;
    std::atomic<int> analysed{0};
};

struct FailedReadCase {
    const char* name;
    bool older;
    int answer;        // what the analysis returns for each message
    bool reconnecting; // the group reconnects while the messages are read
    bool ends;         // the thread ends on its own
    int endCode;       // reported to the manager at the end
    bool dropped;      // the client is off the list at the end
};

class FailedRead : public ::testing::TestWithParam<FailedReadCase> {
protected:
    template <typename Generation, typename Server>
    void Run(const FailedReadCase& row)
    {
        manager.network = &network;
        auto* client = seat.Make<AnsweringClient<Generation>>(manager);
        client->answer = row.answer;
        client->AssignVaskSocket(pair.near);
        PlaceConnectStatus(*client, VaskClientStatus::Sending);
        manager.Force(1);
        server = std::make_unique<Server>();
        CIPAddress local;
        local.SetAddr(LoopbackAddress(1).c_str());
        server->Setup(local, FreePort(LoopbackAddress(1)), &manager);
        server->AddVaskProjectionClient(client);
        ASSERT_EQ(server->StartServer(), 0);
        // Joined (the older generation listens by then).
        ASSERT_TRUE(WaitUntil([&] { return manager.GetTRV10ConnectStatus() == ManagerStatus::Connecting; }, kWaitLimit));
        if (row.reconnecting)
            manager.Force(5);
        // Two messages: a read that fails while reconnecting leaves the
        // client to read the next one.
        const auto message = PeerMessage(LoopbackAddress(2), 10, 0);
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(::send(pair.far, message.data(), message.size(), 0), static_cast<ssize_t>(message.size()));
        if (row.ends) {
            ASSERT_TRUE(WaitUntil([&] { return !manager.Ends().empty() && !server->IsRunThread(); }, kWaitLimit));
        } else {
            ASSERT_TRUE(WaitUntil([&] { return client->analysed.load() == 2; }, kWaitLimit));
            EXPECT_TRUE(server->IsRunThread());
            EXPECT_EQ(server->GetClientCountForTesting(), 1u);
            server->EndServer();
        }
    }

    ManualClock clock;
    ScopedEngineClock installed{clock};
    CallLog log;
    ConnectManager manager{log, GetParam().older};
    FakeNetworkManager network;
    Seat seat{log, manager, LoopbackAddress(1), LoopbackAddress(2), 2};
    LoopbackPair pair;
    std::unique_ptr<CVaskProjectionServer> server;
};

} // namespace

TEST_P(FailedRead, EndsTheThreadDropsTheClientOrWaitsForTheReconnect)
{
    const FailedReadCase row = GetParam();
    if (row.older)
        Run<CVaskProjectionClientTRV, CVaskProjectionServerTRV>(row);
    else
        Run<CVaskProjectionClientTRV10, CVaskProjectionServerTRV10>(row);
    if (HasFatalFailure())
        return;
    const std::vector<EndReport> ends = manager.Ends();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].code, row.endCode);
    if (row.ends) {
        EXPECT_EQ(server->GetClientCountForTesting(), row.dropped ? 0u : 1u);
    }
    // The older generation gives its listening socket back on every end.
    EXPECT_EQ(manager.ready.load(), 0);
    EXPECT_EQ(manager.CountManagerNotices(e_DisconnectEnd), row.older ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    BothGenerations, FailedRead,
    ::testing::Values(FailedReadCase{"OlderAnalysisFailureEnds", true, -5, false, true, -406, false},
                      FailedReadCase{"OlderReceiveFailureDropsTheClient", true, -13, false, true, -406, true},
                      FailedReadCase{"OlderClosedConnectionDropsTheClient", true, -14, false, true, 0, true},
                      FailedReadCase{"OlderFailureWhileReconnectingKeepsReading", true, -5, true, false, 0, false},
                      FailedReadCase{"MultiUserAnalysisFailureEnds", false, -5, false, true, -406, false},
                      FailedReadCase{"MultiUserReceiveFailureDropsTheClient", false, -13, false, true, -406, true},
                      FailedReadCase{"MultiUserClosedConnectionDropsTheClient", false, -14, false, true, 0, true},
                      FailedReadCase{"MultiUserFailureWhileReconnectingKeepsReading", false, -5, true, false, 0,
                                     false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- older generation: the reconnect start wait

namespace {

// The older manager that counts the passes spent in a reconnect's start
// wait (each pass reads the status once before it joins) and notes the
// engine tick of every reconnect join.
class WaitCountingManager : public ConnectManager {
public:
    explicit WaitCountingManager(CallLog& log) : ConnectManager(log, true) {}

    ManagerStatus GetTRV10ConnectStatus() override
    {
        const ManagerStatus status = ConnectManager::GetTRV10ConnectStatus();
        const int now = static_cast<int>(status);
        if (now == 5 && waitingReads++ == 0)
            firstWaitTick = CToolMac::GetTickCount();
        else if (now == 4)
            ++sessionReads;
        return status;
    }
    int ReportSessionStatus(ManagerStatus asked) override
    {
        if (asked == ManagerStatus::Reconnecting) {
            std::lock_guard lock(m_joinMutex);
            m_joinTicks.push_back(CToolMac::GetTickCount());
        }
        return ConnectManager::ReportSessionStatus(asked);
    }
    std::vector<uint64_t> JoinTicks()
    {
        std::lock_guard lock(m_joinMutex);
        return m_joinTicks;
    }

    std::atomic<int> waitingReads{0};
    std::atomic<uint64_t> firstWaitTick{0};
    std::atomic<int> sessionReads{0};

private:
    std::mutex m_joinMutex;
    std::vector<uint64_t> m_joinTicks;
};

// An older server whose one client runs its session on a loopback pair, on
// a manual clock that moves only when the server thread pauses: a pass that
// does not pause leaves the engine time where it is.
class OlderReconnectWait : public ::testing::Test {
protected:
    void Start()
    {
        manager.network = &network;
        auto* client = seat.Make<CVaskProjectionClientTRV>(manager);
        client->AssignVaskSocket(pair.near);
        PlaceConnectStatus(*client, VaskClientStatus::Sending);
        CIPAddress local;
        local.SetAddr(LoopbackAddress(1).c_str());
        server.Setup(local, FreePort(LoopbackAddress(1)), &manager);
        server.AddVaskProjectionClient(client);
        ASSERT_EQ(server.StartServer(), 0);
    }
    // A reconnect's join, or far more passes than a paced wait takes.
    bool JoinedOrSpinning(size_t joins)
    {
        return manager.JoinTicks().size() >= joins || manager.waitingReads.load() > kSpinningPasses;
    }

    static constexpr int kPacedPasses =
        static_cast<int>(CVaskProjectionServer::kReconnectStartWaitMs / CVaskProjectionServer::kPollMs);
    static constexpr int kSpinningPasses = 20 * kPacedPasses;

    ManualClock clock;
    ScopedEngineClock installed{clock};
    CallLog log;
    WaitCountingManager manager{log};
    FakeNetworkManager network;
    Seat seat{log, manager, LoopbackAddress(1), LoopbackAddress(2), 2};
    LoopbackPair pair;
    CVaskProjectionServerTRV server;
};

} // namespace

// Before its first join the thread has no listening socket and so cannot
// serve; each such pass still pauses for the poll interval.
TEST_F(OlderReconnectWait, PassesWithoutAListeningSocketPauseForThePollInterval)
{
    manager.Force(5);
    Start();
    ASSERT_TRUE(WaitUntil([&] { return JoinedOrSpinning(1); }, kWaitLimit));
    EXPECT_LE(manager.waitingReads.load(), kPacedPasses + 3);
    const std::vector<uint64_t> joins = manager.JoinTicks();
    ASSERT_EQ(joins.size(), 1u);
    // The join comes at most a pause or two after the wait is over (the
    // start's own pause on the test thread may move the time as well).
    const uint64_t waited = joins[0] - manager.firstWaitTick.load();
    EXPECT_GE(waited, CVaskProjectionServer::kReconnectStartWaitMs);
    EXPECT_LE(waited, CVaskProjectionServer::kReconnectStartWaitMs + 3 * CVaskProjectionServer::kPollMs);
    EXPECT_EQ(manager.GetTRV10ConnectStatus(), ManagerStatus::Reconnecting);
    EXPECT_EQ(manager.ready.load(), 1);
    server.EndServer();
    EXPECT_EQ(manager.ready.load(), 0);
}

// A reconnect that follows a finished one waits its own full start wait
// before it joins, measured from the first pass that sees it.
TEST_F(OlderReconnectWait, EveryReconnectWaitsBeforeItsJoin)
{
    manager.Force(5);
    Start();
    ASSERT_TRUE(WaitUntil([&] { return JoinedOrSpinning(1); }, kWaitLimit));
    ASSERT_EQ(manager.JoinTicks().size(), 1u);

    // The session runs again for some passes, then the next reconnect begins.
    manager.Force(4);
    ASSERT_TRUE(WaitUntil([&] { return manager.sessionReads.load() >= 2; }, kWaitLimit));
    const uint64_t secondBegins = CToolMac::GetTickCount();
    manager.Force(5);
    ASSERT_TRUE(WaitUntil([&] { return manager.JoinTicks().size() >= 2; }, kWaitLimit));
    EXPECT_GE(manager.JoinTicks()[1] - secondBegins, CVaskProjectionServer::kReconnectStartWaitMs);
    EXPECT_TRUE(server.IsRunThread());
    server.EndServer();
}

// ---------------------------------------------------------------- whole sessions

namespace {

std::string ConnectEntry(const std::string& generation, const std::string& more = "")
{
    return "\"connect\": {\"generation\": \"" + generation + "\"" + (more.empty() ? "" : ", " + more) + "}";
}

// A server of either generation with its owners, on this program's block.
class SessionBench : public ::testing::Test {
protected:
    void Prepare(bool older)
    {
        manager = std::make_unique<ConnectManager>(log, older);
        manager->controller = &controller;
        manager->network = &network;
        VASK_USER_ID own;
        own.name = L"me";
        own.uniqueID = 0x1234;
        manager->users.SetUserInfoMySelf(CUserInfo(own));
    }
    void TearDown() override
    {
        for (auto& server : servers)
            server.reset();
    }
    Seat& AddSeat(const std::string& computer, int host)
    {
        seats.push_back(std::make_unique<Seat>(log, *manager, computer, LoopbackAddress(host), host));
        return *seats.back();
    }
    template <typename Server>
    Server* StartServer(const std::string& computer, int port, const std::vector<Seat*>& served)
    {
        auto server = std::make_unique<Server>();
        CIPAddress local;
        local.SetAddr(computer.c_str());
        server->Setup(local, port, manager.get());
        for (Seat* seat : served)
            server->AddVaskProjectionClient(seat->client.get());
        Server* raw = server.get();
        EXPECT_EQ(server->StartServer(), 0);
        servers.push_back(std::move(server));
        return raw;
    }
    bool AllEnded()
    {
        if (manager->Ends().size() < servers.size())
            return false;
        for (auto& server : servers)
            if (server->IsRunThread())
                return false;
        return true;
    }
    void SilentMultiUserProjectorTimesOut(std::optional<uint64_t> msBeforeWrap);

    // Declared first: goes after every server thread that reads it.
    lumora::test::OwnedClock engineClock;
    CallLog log;
    RecordingSessionController controller;
    std::unique_ptr<ConnectManager> manager;
    FakeNetworkManager network;
    std::vector<std::unique_ptr<Seat>> seats;
    std::vector<std::unique_ptr<CVaskProjectionServer>> servers;
};

} // namespace

TEST_F(SessionBench, MultiUserMasterAndMirrorThroughOneServer)
{
    // Engine time ten times faster: keep-alives every 1.5 s.
    engineClock.Install<lumora::platform::ScaledClock>(10.0);
    Prepare(false);
    const std::string pc = LoopbackAddress(1);
    SessionPeer peer({{"M", LoopbackAddress(2),
                       "\"tcp_port\": 3620, \"pcon\": true, " +
                           ConnectEntry("trv10", "\"user_id\": 4660, \"delay_ms\": 400")},
                      {"S", LoopbackAddress(3), "\"tcp_port\": 3620, \"pcon\": true, " +
                                                    ConnectEntry("trv10", "\"user_id\": 4660")}});
    manager->projectors = 2;
    Seat& masterSeat = AddSeat(pc, 2);
    Seat& mirrorSeat = AddSeat(pc, 3);
    mirrorSeat.projector.master = false;
    // The master can pause and resume: its channels open into status 8.
    Capability pausing;
    pausing.setSupportPauseAndResume(true);
    masterSeat.projector.capability = &pausing;
    auto* master = masterSeat.Make<ServedTRV10Client>(*manager);
    auto* mirror = mirrorSeat.Make<ServedTRV10Client>(*manager);
    wchar_t keyword[] = L"KEY";
    master->ConnectProjector(static_cast<ISessionDisplay*>(nullptr), keyword, nullptr, false, 0, nullptr);
    mirror->ConnectProjector(static_cast<ISessionDisplay*>(nullptr), keyword, nullptr, false, 0, nullptr);
    ASSERT_EQ(master->GetConnectStatus(), VaskClientStatus::ReqConnect);
    ASSERT_EQ(mirror->GetConnectStatus(), VaskClientStatus::WaitMaster);
    manager->Force(1);
    StartServer<CVaskProjectionServerTRV10>(pc, 3620, {&masterSeat, &mirrorSeat});

    // The master asks first; the mirror waits in status 1 until the
    // master's session stands and the manager re-arms it with status 3.
    ASSERT_TRUE(peer.WaitFor("REQUEST M 257"));
    EXPECT_EQ(mirror->GetConnectStatus(), VaskClientStatus::WaitMaster);
    ASSERT_TRUE(peer.WaitFor("REPLIED M 258"));
    ASSERT_TRUE(peer.WaitFor("REQUEST S 257"));
    ASSERT_TRUE(WaitUntil([&] { return manager->GetTRV10ConnectStatus() == ManagerStatus::Session; }, kWaitLimit));
    const auto stored = manager->StoredStatuses();
    EXPECT_NE(std::find(stored.begin(), stored.end(), 3), stored.end());
    EXPECT_EQ(master->GetConnectStatus(), VaskClientStatus::Connected);
    EXPECT_EQ(mirror->GetConnectStatus(), VaskClientStatus::Connected);

    // Keep-alives flow both ways on the duplex mode the reply chose.
    ASSERT_TRUE(peer.WaitFor("KEEPALIVE-ANSWERED M"));
    ASSERT_TRUE(peer.WaitFor("KEEPALIVE-ANSWERED S"));

    // 272 opens the picture and audio channels.
    peer.Send("order M 272 -");
    peer.Send("order S 272 -");
    ASSERT_TRUE(WaitUntil([&] {
        return master->GetConnectStatus() == VaskClientStatus::Pause && mirror->GetConnectStatus() == VaskClientStatus::Sending;
    }, kWaitLimit));
    EXPECT_TRUE(master->IsConnectingPconPictureFlg());
    EXPECT_EQ(masterSeat.projector.CountNotices(e_ConnectSuccess), 1);
    EXPECT_EQ(mirrorSeat.projector.CountNotices(e_ConnectSuccess), 1);

    // The terminate to the master and the drop to the mirror go unanswered:
    // the disconnect time-out removes both and the server ends.
    master->LeaveDisconnectUnanswered(e_cmd_terminate_session);
    mirror->LeaveDisconnectUnanswered(e_cmd_drop_session);
    ASSERT_TRUE(WaitUntil([&] { return AllEnded(); }, kWaitLimit));
    ASSERT_EQ(manager->Ends().size(), 1u);
    EXPECT_EQ(manager->Ends()[0].code, 0);
    EXPECT_EQ(manager->CountManagerNotices(e_DisconnectEnd), 1);
    ASSERT_EQ(manager->CloseNotices().size(), 1u);
    EXPECT_EQ(manager->CloseNotices()[0].nRetCode, 0);
    EXPECT_TRUE(peer.WaitFor("CLOSED M"));
    masterSeat.projector.capability = nullptr;
}

// The start reply never comes: the time-out fires 10000 ms after the
// request. With `msBeforeWrap` the request goes out less than that before
// the engine tick passes 2^32 ms, and the time-out after it.
void SessionBench::SilentMultiUserProjectorTimesOut(std::optional<uint64_t> msBeforeWrap)
{
    lumora::platform::ManualClock& clock = engineClock.Install<lumora::platform::ManualClock>();
    Prepare(false);
    const std::string pc = LoopbackAddress(1);
    SessionPeer peer({{"M", LoopbackAddress(2), "\"tcp_port\": 3620, " + ConnectEntry("trv10", "\"reply\": \"silent\"")}});
    Seat& seat = AddSeat(pc, 2);
    auto* client = seat.Make<ServedTRV10Client>(*manager);
    wchar_t keyword[] = L"KEY";
    client->ConnectProjector(static_cast<ISessionDisplay*>(nullptr), keyword, nullptr, false, 0, nullptr);
    manager->Force(1);
    if (msBeforeWrap)
        StandBeforeTickWrap(clock, *msBeforeWrap);
    StartServer<CVaskProjectionServerTRV10>(pc, 3620, {&seat});
    ASSERT_TRUE(peer.WaitFor("REQUEST M 257"));
    ASSERT_TRUE(WaitUntil([&] { return !ConnectRecords(seat.projector, e_ConnectFailed).empty(); }, kWaitLimit));
    const uint32_t sent = client->GetLastCmdTime();
    for (const auto& notice : seat.projector.Notices()) {
        if (notice.code != e_ConnectFailed)
            continue;
        EXPECT_EQ(notice.ConnectRecord().nRetCode, -421);
        const uint32_t waited = static_cast<uint32_t>(notice.tick) - sent;
        EXPECT_GE(waited, CVaskProjectionServerTRV10::kReplyTimeoutMs);
        EXPECT_LT(waited, CVaskProjectionServerTRV10::kReplyTimeoutMs + 5000);
        if (msBeforeWrap) {
            EXPECT_GE(sent, kTickWrap - *msBeforeWrap) << "the request went out before the wrap";
            EXPECT_GE(notice.tick, kTickWrap) << "the time-out came after it";
        }
    }
    EXPECT_EQ(client->GetConnectStatus(), VaskClientStatus::Error);
    ASSERT_TRUE(WaitUntil([&] { return AllEnded(); }, kWaitLimit));
}

TEST_F(SessionBench, MultiUserReplyTimeOutWithoutTheStartReply)
{
    SilentMultiUserProjectorTimesOut(std::nullopt);
}

TEST_F(SessionBench, MultiUserReplyTimeOutAcrossTheTickWrap)
{
    // The server's start and the TCP connect take engine time of their own
    // (seen up to 5.3 s with every thread's pause moving the clock): the
    // request goes out up to 9 s after the clock is placed.
    SilentMultiUserProjectorTimesOut(CVaskProjectionServerTRV10::kReplyTimeoutMs - 1000);
}

// The performance setting ReplyTimeout shortens the wait for the start reply.
TEST_F(SessionBench, MultiUserReplyTimeOutFromTheSettings)
{
    TempDir dir;
    dir.write("PerformanceSetting", "ReplyTimeout=2000\n");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    CPerformanceInfo::ResetProcessSettingsForTesting();
    ASSERT_TRUE(CPerformanceInfo::ReadSettingFile());
    std::filesystem::current_path(previous);
    EXPECT_EQ(CVaskProjectionServerTRV10::ReplyTimeoutMs(), 2000u);

    engineClock.Install<lumora::platform::ManualClock>();
    Prepare(false);
    const std::string pc = LoopbackAddress(1);
    SessionPeer peer({{"M", LoopbackAddress(2), "\"tcp_port\": 3620, " + ConnectEntry("trv10", "\"reply\": \"silent\"")}});
    Seat& seat = AddSeat(pc, 2);
    auto* client = seat.Make<ServedTRV10Client>(*manager);
    wchar_t keyword[] = L"KEY";
    client->ConnectProjector(static_cast<ISessionDisplay*>(nullptr), keyword, nullptr, false, 0, nullptr);
    manager->Force(1);
    StartServer<CVaskProjectionServerTRV10>(pc, 3620, {&seat});
    ASSERT_TRUE(peer.WaitFor("REQUEST M 257"));
    ASSERT_TRUE(WaitUntil([&] { return !ConnectRecords(seat.projector, e_ConnectFailed).empty(); }, kWaitLimit));
    const uint64_t sent = client->GetLastCmdTime();
    for (const auto& notice : seat.projector.Notices()) {
        if (notice.code == e_ConnectFailed) {
            EXPECT_EQ(notice.ConnectRecord().nRetCode, -421);
            EXPECT_GE(static_cast<uint32_t>(notice.tick) - static_cast<uint32_t>(sent), 2000u);
            EXPECT_LT(static_cast<uint32_t>(notice.tick) - static_cast<uint32_t>(sent), 10000u);
        }
    }
    CPerformanceInfo::ResetProcessSettingsForTesting();
    EXPECT_EQ(CVaskProjectionServerTRV10::ReplyTimeoutMs(), CVaskProjectionServerTRV10::kReplyTimeoutMs);
}

TEST_F(SessionBench, MultiUserRefusalByTheMasterCancelsTheMirror)
{
    Prepare(false);
    const std::string pc = LoopbackAddress(1);
    SessionPeer peer({{"M", LoopbackAddress(2),
                       "\"tcp_port\": 3620, " +
                           ConnectEntry("trv10", "\"reply\": \"259\", \"category\": 4, \"cause\": 1")},
                      {"S", LoopbackAddress(3), "\"tcp_port\": 3620, " + ConnectEntry("trv10")}});
    manager->projectors = 2;
    Seat& masterSeat = AddSeat(pc, 2);
    Seat& mirrorSeat = AddSeat(pc, 3);
    mirrorSeat.projector.master = false;
    auto* master = masterSeat.Make<ServedTRV10Client>(*manager);
    auto* mirror = mirrorSeat.Make<ServedTRV10Client>(*manager);
    wchar_t keyword[] = L"KEY";
    master->ConnectProjector(static_cast<ISessionDisplay*>(nullptr), keyword, nullptr, false, 0, nullptr);
    mirror->ConnectProjector(static_cast<ISessionDisplay*>(nullptr), keyword, nullptr, false, 0, nullptr);
    manager->Force(1);
    StartServer<CVaskProjectionServerTRV10>(pc, 3620, {&masterSeat, &mirrorSeat});
    ASSERT_TRUE(peer.WaitFor("REPLIED M 259"));
    ASSERT_TRUE(WaitUntil([&] { return AllEnded(); }, kWaitLimit));
    EXPECT_TRUE(log.Has("ConnectCancel"));
    const auto failures = ConnectRecords(masterSeat.projector, e_ConnectFailed);
    ASSERT_FALSE(failures.empty());
    EXPECT_EQ(failures[0].nRetCode, -415);
    EXPECT_FALSE(peer.WaitFor("REQUEST S", std::chrono::milliseconds(300)));
    EXPECT_EQ(manager->CountManagerNotices(e_DisconnectEnd), 1);
}

TEST_F(SessionBench, MultiUserLossOfOneConnectionAndAResetMidSession)
{
    // Engine time ten times faster: the disconnect time-out in half a second.
    engineClock.Install<lumora::platform::ScaledClock>(10.0);
    Prepare(false);
    const std::string pc = LoopbackAddress(1);
    SessionPeer peer({{"A", LoopbackAddress(2), "\"tcp_port\": 3620, " + ConnectEntry("trv10", "\"user_id\": 4660")},
                      {"B", LoopbackAddress(3), "\"tcp_port\": 3620, " + ConnectEntry("trv10", "\"user_id\": 4660")},
                      {"C", LoopbackAddress(4), "\"tcp_port\": 3620, " + ConnectEntry("trv10", "\"user_id\": 4660")}});
    manager->projectors = 3;
    std::vector<ServedTRV10Client*> clients;
    std::vector<Seat*> served;
    wchar_t keyword[] = L"KEY";
    for (int host : {2, 3, 4}) {
        Seat& seat = AddSeat(pc, host);
        seat.projector.master = host == 2;
        clients.push_back(seat.Make<ServedTRV10Client>(*manager));
        clients.back()->ConnectProjector(static_cast<ISessionDisplay*>(nullptr), keyword, nullptr, false, 0, nullptr);
        served.push_back(&seat);
    }
    manager->Force(1);
    auto* server = StartServer<CVaskProjectionServerTRV10>(pc, 3620, served);
    ASSERT_TRUE(WaitUntil([&] { return manager->GetTRV10ConnectStatus() == ManagerStatus::Session; }, kWaitLimit));

    // B ends its connection while a disconnect runs: only B leaves, the
    // result stays 0.
    clients[1]->SetDisconnectFlag(1);
    peer.Send("close B");
    ASSERT_TRUE(WaitUntil([&] { return server->GetClientCountForTesting() == 2; }, kWaitLimit));
    EXPECT_TRUE(server->IsRunThread());

    // C resets its connection in status 4: only C leaves, but the end is
    // reported as a lost connection.
    peer.Send("reset C");
    ASSERT_TRUE(WaitUntil([&] { return server->GetClientCountForTesting() == 1; }, kWaitLimit));
    EXPECT_TRUE(server->IsRunThread());

    clients[0]->LeaveDisconnectUnanswered(e_cmd_terminate_session);
    ASSERT_TRUE(WaitUntil([&] { return AllEnded(); }, kWaitLimit));
    EXPECT_EQ(manager->Ends()[0].code, -406);
}

TEST_F(SessionBench, MultiUserAnalysisFailureEndsTheThreadAtOnce)
{
    Prepare(false);
    const std::string pc = LoopbackAddress(1);
    SessionPeer peer({{"A", LoopbackAddress(2), "\"tcp_port\": 3620, " + ConnectEntry("trv10", "\"user_id\": 4660")}});
    Seat& seat = AddSeat(pc, 2);
    auto* client = seat.Make<ServedTRV10Client>(*manager);
    wchar_t keyword[] = L"KEY";
    client->ConnectProjector(static_cast<ISessionDisplay*>(nullptr), keyword, nullptr, false, 0, nullptr);
    manager->Force(1);
    StartServer<CVaskProjectionServerTRV10>(pc, 3620, {&seat});
    ASSERT_TRUE(WaitUntil([&] { return manager->GetTRV10ConnectStatus() == ManagerStatus::Session; }, kWaitLimit));
    // A message the analysis cannot parse (version "02").
    peer.Send("raw A 54514c5330323030" + LoopbackBlock::Current().Hex(2) + "0a00000000000000");
    ASSERT_TRUE(WaitUntil([&] { return AllEnded(); }, kWaitLimit));
    const EndReport end = manager->Ends()[0];
    EXPECT_EQ(end.code, -406);
    EXPECT_EQ(end.category, client->GetVaskDataErrorCategory());
    EXPECT_EQ(end.cause, client->GetVaskDataErrorCause());
}

// ---------------------------------------------------------------- older generation sessions

namespace {

class OlderSessions : public SessionBench {
protected:
    void SetUp() override { Prepare(true); }

    CVaskProjectionClientTRV* OlderClient(Seat& seat)
    {
        auto* client = seat.Make<CVaskProjectionClientTRV>(*manager);
        wchar_t keyword[] = L"KEY";
        client->ConnectProjector(static_cast<ISessionDisplay*>(nullptr), keyword, nullptr, false, 0, nullptr);
        return client;
    }
    const std::string pc = LoopbackAddress(1);
    const int pcPort = FreePort(LoopbackAddress(1));
    std::string PcPort() const { return "\"pc_port\": " + std::to_string(pcPort); }
    void SilentUdpProjectorTimesOut(std::optional<uint64_t> msBeforeWrap);
};

} // namespace

TEST_F(OlderSessions, UdpProjectorConnectsBackAndTheSessionRunsUntil273)
{
    SessionPeer peer({{"P", LoopbackAddress(4), "\"pcon\": true, " + ConnectEntry("trv", PcPort())}});
    Seat& seat = AddSeat(pc, 4);
    auto* client = OlderClient(seat);
    manager->Force(1);
    StartServer<CVaskProjectionServerTRV>(pc, pcPort, {&seat});

    ASSERT_TRUE(peer.WaitFor("REQUEST P 4 udp 1"));
    ASSERT_TRUE(peer.WaitFor("CONNECTED-BACK P"));
    ASSERT_TRUE(peer.WaitFor("REPLIED P 5"));
    // Reply 5 on the assigned connection opens the session and its channels.
    ASSERT_TRUE(WaitUntil([&] { return client->GetConnectStatus() == VaskClientStatus::Sending; }, kWaitLimit));
    EXPECT_EQ(manager->GetTRV10ConnectStatus(), ManagerStatus::Session);
    EXPECT_EQ(manager->ready.load(), 1);
    EXPECT_TRUE(client->IsConnectingPconPictureFlg());
    // The success notice follows the status.
    EXPECT_TRUE(WaitUntil([&] { return seat.projector.CountNotices(e_ConnectSuccess) == 1; }, kWaitLimit));
    EXPECT_EQ(client->GetConnectTryCount(), 1);

    // A connection from an address that is no client's is closed.
    peer.Send("stranger P " + pc + " " + LoopbackAddress(9));
    ASSERT_TRUE(peer.WaitFor("ENDED P 0"));
    EXPECT_EQ(client->GetConnectStatus(), VaskClientStatus::Sending);

    // 273 with category 1, cause 2: the session closes with e_ConnectClose.
    peer.Send("order P 273 0100000002000000");
    ASSERT_TRUE(WaitUntil([&] { return AllEnded(); }, kWaitLimit));
    const auto closes = ConnectRecords(seat.projector, e_ConnectClose);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].nRetCode, 0);
    EXPECT_EQ(closes[0].nRetCategory, 1);
    EXPECT_EQ(closes[0].nRetCause, 2);
    EXPECT_EQ(manager->Ends()[0].code, 0);
    EXPECT_EQ(manager->ready.load(), 0); // the listening socket was given back
    EXPECT_EQ(manager->CountManagerNotices(e_DisconnectEnd), 0);
}

TEST_F(OlderSessions, SecondConnectionReplacesTheFirst)
{
    SessionPeer peer({{"P", LoopbackAddress(4), "\"pcon\": true, " + ConnectEntry("trv", PcPort() + ", \"twice\": true")}});
    Seat& seat = AddSeat(pc, 4);
    auto* client = OlderClient(seat);
    manager->Force(1);
    StartServer<CVaskProjectionServerTRV>(pc, pcPort, {&seat});
    ASSERT_TRUE(peer.WaitFor("REPLIED P 5"));
    // The first connection ends when the second is handed to the client,
    // and the reply on the second is analysed.
    ASSERT_TRUE(peer.WaitFor("ENDED P 0"));
    ASSERT_TRUE(WaitUntil([&] { return client->GetConnectStatus() == VaskClientStatus::Sending; }, kWaitLimit));
    // The success notice follows the status.
    EXPECT_TRUE(WaitUntil([&] { return seat.projector.CountNotices(e_ConnectSuccess) == 1; }, kWaitLimit));
}

TEST_F(OlderSessions, TcpProjectorGetsItsRequestOverItsOwnConnection)
{
    SessionPeer peer({{"P", LoopbackAddress(4), "\"tcp_port\": 3620, \"pcon\": true, " + ConnectEntry("trv")}});
    Seat& seat = AddSeat(pc, 4);
    seat.projector.record.m_nConnectType = 1;
    auto* client = OlderClient(seat);
    manager->Force(1);
    StartServer<CVaskProjectionServerTRV>(pc, pcPort, {&seat});
    ASSERT_TRUE(peer.WaitFor("ACCEPT P"));
    ASSERT_TRUE(peer.WaitFor("REQUEST P 4 tcp 1"));
    ASSERT_TRUE(WaitUntil([&] { return client->GetConnectStatus() == VaskClientStatus::Sending; }, kWaitLimit));
    EXPECT_FALSE(peer.WaitFor("UDP P", std::chrono::milliseconds(100)));
    EXPECT_FALSE(peer.WaitFor("CONNECTED-BACK", std::chrono::milliseconds(100)));
}

// Four requests 5000 ms apart, then the time-out: the failure comes 20000
// ms after the first. With `msBeforeWrap` the first request goes out less
// than that before the engine tick passes 2^32 ms, and the failure after it.
void OlderSessions::SilentUdpProjectorTimesOut(std::optional<uint64_t> msBeforeWrap)
{
    ManualClock& clock = engineClock.Install<ManualClock>();
    if (msBeforeWrap)
        StandBeforeTickWrap(clock, *msBeforeWrap);
    SessionPeer peer({{"P", LoopbackAddress(4), ConnectEntry("trv", PcPort() + ", \"ignore\": 99")}});
    Seat& seat = AddSeat(pc, 4);
    auto* client = OlderClient(seat);
    manager->Force(1);
    const uint64_t start = CToolMac::GetTickCount();
    StartServer<CVaskProjectionServerTRV>(pc, pcPort, {&seat});
    ASSERT_TRUE(WaitUntil([&] { return AllEnded(); }, kWaitLimit));
    for (int number = 1; number <= 4; ++number)
        EXPECT_TRUE(peer.WaitFor("REQUEST P 4 udp " + std::to_string(number))) << number;
    EXPECT_FALSE(peer.WaitFor("REQUEST P 4 udp 5", std::chrono::milliseconds(200)));
    const auto failures = ConnectRecords(seat.projector, e_ConnectFailed);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].nRetCode, -421);
    EXPECT_EQ(client->GetConnectTryCount(), 4);
    constexpr uint64_t kFourReplies = 4 * CVaskProjectionServerTRV::kUdpReplyTimeoutMs;
    for (const auto& notice : seat.projector.Notices()) {
        if (notice.code != e_ConnectFailed)
            continue;
        EXPECT_GE(notice.tick - start, kFourReplies);
        EXPECT_LT(notice.tick - start, kFourReplies + CVaskProjectionServerTRV::kUdpReplyTimeoutMs);
        if (msBeforeWrap) {
            EXPECT_LT(start, kTickWrap);
            EXPECT_GE(notice.tick, kTickWrap);
        }
    }
}

TEST_F(OlderSessions, SilentUdpProjectorGetsFourRequestsThenTimesOut)
{
    SilentUdpProjectorTimesOut(std::nullopt);
}

// The first request goes out before the wrap and the failure after it.
TEST_F(OlderSessions, SilentUdpProjectorTimesOutAcrossTheTickWrap)
{
    SilentUdpProjectorTimesOut(CVaskProjectionServerTRV::kUdpReplyTimeoutMs * 3 / 2);
}

TEST_F(OlderSessions, TwoInterfacesWaitForBothListeningSockets)
{
    const std::string otherPc = LoopbackAddress(5);
    const int otherPort = FreePort(otherPc);
    SessionPeer peer({{"P", LoopbackAddress(6), "\"pcon\": true, " + ConnectEntry("trv", PcPort())},
                      {"Q", LoopbackAddress(7), "\"pcon\": true, " +
                                                    ConnectEntry("trv", "\"pc_port\": " + std::to_string(otherPort))}});
    manager->servers = 2;
    manager->runningServers = 2;
    manager->projectors = 2;
    Seat& first = AddSeat(pc, 6);
    Seat& second = AddSeat(otherPc, 7);
    auto* one = OlderClient(first);
    auto* two = OlderClient(second);
    manager->Force(1);
    StartServer<CVaskProjectionServerTRV>(pc, pcPort, {&first});
    ASSERT_TRUE(WaitUntil([&] { return manager->ready.load() == 1; }, kWaitLimit));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(manager->GetTRV10ConnectStatus(), ManagerStatus::JoinNetwork);
    EXPECT_FALSE(peer.WaitFor("REQUEST", std::chrono::milliseconds(10)));
    StartServer<CVaskProjectionServerTRV>(otherPc, otherPort, {&second});
    ASSERT_TRUE(peer.WaitFor("REQUEST P 4 udp 1"));
    ASSERT_TRUE(peer.WaitFor("REQUEST Q 4 udp 1"));
    ASSERT_TRUE(WaitUntil([&] {
        return one->GetConnectStatus() == VaskClientStatus::Sending && two->GetConnectStatus() == VaskClientStatus::Sending;
    }, kWaitLimit));
    EXPECT_EQ(manager->GetTRV10ConnectStatus(), ManagerStatus::Session);

    // Both end; only the last one to leave posts the close notice.
    for (auto& server : servers)
        server->EndServer();
    EXPECT_EQ(manager->Ends().size(), 2u);
    EXPECT_EQ(manager->CloseNotices().size(), 1u);
}

TEST_F(OlderSessions, TakenPortGivesTheBindWaitsThenMinus401)
{
    engineClock.Install<ManualClock>();
    // The test holds the server's own address and port.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<uint16_t>(pcPort));
    inet_pton(AF_INET, pc.c_str(), &where.sin_addr);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    ASSERT_EQ(::listen(holder, 1), 0);

    Seat& seat = AddSeat(pc, 4);
    OlderClient(seat);
    manager->Force(1);
    const uint64_t start = CToolMac::GetTickCount();
    StartServer<CVaskProjectionServerTRV>(pc, pcPort, {&seat});
    ASSERT_TRUE(WaitUntil([&] { return AllEnded(); }, kWaitLimit));
    EXPECT_GE(CToolMac::GetTickCount() - start, 30100u); // 301 waits of 100 ms
    const auto failures = ConnectRecords(seat.projector, e_ConnectFailed);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].nRetCode, -401);
    EXPECT_EQ(manager->ready.load(), 0);
    ::close(holder);
}

TEST_F(OlderSessions, EndServerDuringTheBindReturnsPromptly)
{
    RecordingLog searchLog(&g_pSearchThreadLog);
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<uint16_t>(pcPort));
    inet_pton(AF_INET, pc.c_str(), &where.sin_addr);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    Seat& seat = AddSeat(pc, 4);
    OlderClient(seat);
    manager->Force(1);
    auto* server = StartServer<CVaskProjectionServerTRV>(pc, pcPort, {&seat});
    ASSERT_TRUE(WaitUntil([&] { return searchLog.Contains("bind Waiting..."); }, kWaitLimit));
    const auto before = std::chrono::steady_clock::now();
    server->EndServer();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
    ASSERT_EQ(manager->Ends().size(), 1u);
    EXPECT_EQ(manager->Ends()[0].code, 0);
    ::close(holder);
}
