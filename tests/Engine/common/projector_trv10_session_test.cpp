// Whole multi-user connections through the real manager, projectors, session
// clients and connect-sequence server against the projector peer
// (tests/peers/session_peer_trv10.py) on this program's loopback block.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CEncodeChunk.h"
#include "Engine/common/CKeepAlive.h"
#include "Engine/common/CStLock.h"
#include "Engine/common/CVaskProjectionClientTRV10.h"
#include "Engine/common/CVaskProjectionServer.h"
#include "ProjectorTRV10TestSupport.h"
#include "RecordingLog.h"
#include "SessionTestSupport.h"
#include "TRV10LayoutMessages.h"
#include "support/WaitUntil.h"

using namespace trv10_test;
using lumora::test::LoopbackAddress;
using lumora::test::RecordingLog;
using lumora::test::SessionPeer;
using lumora::test::WaitUntil;
using trv10_layout::UserListMessage;

namespace {

// Each wait below is bounded by this: a guard against a hang, not a tuned pause.
constexpr std::chrono::seconds kWaitLimit{30};

std::string PeerEntry(const std::string& connect = "")
{
    return "\"tcp_port\": 3620, \"udp_port\": null, \"pcon\": true, \"multiuser\": {}, "
           "\"connect\": {\"generation\": \"trv10\", \"user_id\": 4660" +
           (connect.empty() ? std::string() : ", " + connect) + "}";
}

// The status changes the manager logged, in order, starting with 0.
std::vector<int> StatusPath(const RecordingLog& log)
{
    std::vector<int> path = {0};
    for (const std::string& line : log.Lines()) {
        const auto at = line.find("ReportSessionStatus. ");
        const auto arrow = line.find(" -> ");
        if (at == std::string::npos || arrow == std::string::npos || line.find("Status ") == std::string::npos)
            continue;
        path.push_back(std::stoi(line.substr(arrow + 4)));
    }
    return path;
}

class MultiUserConnect : public ManagerBench {
protected:
    // Ends the manager (and its threads) before a test's own log channel goes.
    struct EndManagerFirst {
        std::unique_ptr<CProjectorManagerTRV10>& manager;
        ~EndManagerFirst() { manager.reset(); }
    };

    // Master M (version 3) listed last, mirrors A and B (version 2).
    // `retry`: the projectors take a broken connection back (the session
    // client then reconnects instead of reporting the failure).
    void Start(const std::string& masterConnect = "", bool retry = false)
    {
        peer = std::make_unique<SessionPeer>(
            std::vector<SessionPeer::Projector>{{"A", LoopbackAddress(3), PeerEntry()},
                                                {"B", LoopbackAddress(4), PeerEntry()},
                                                {"M", LoopbackAddress(2), PeerEntry(masterConnect)}},
            90, "session_peer_trv10.py");
        AddProjector({1, 3, 2, {0, 0, 0, 0, 0, 1}, 0, 1, false, 6});
        AddProjector({2, 4, 2, {0, 0, 0, 0, 0, 2}, 0, 1, false, 6});
        AddProjector({3, 2, 3, {0, 0, 0, 0, 0, 9}, 0, 1, false, 6});
        for (int id : {1, 2, 3})
            Projector(id)->GetCapability()->setSupportRetryConnection(retry);
        list = List({1, 2, 3});
        ASSERT_EQ(manager->PrepareConnectProjector(AsList(list)), 0);
        ASSERT_EQ(manager->ConnectProjector(AsList(list), nullptr, const_cast<wchar_t*>(L"me"), false), 0);
    }
    void TearDown() override
    {
        manager.reset();
        peer.reset();
    }

    uint32_t OwnUniqueID()
    {
        CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        CUserInfo* own = manager->GetUserInfoList()->GetUserInfoMySelf();
        return own ? own->UniqID : 0;
    }

    std::unique_ptr<SessionPeer> peer;
    std::vector<unsigned char> list;
};

TEST_F(MultiUserConnect, MasterAndTwoMirrorsReachTheSession)
{
    RecordingLog log(&g_pPrjControllerLog);
    EndManagerFirst endFirst{manager}; // its server threads log until they end
    Start();
    EXPECT_TRUE(Projector(3)->GetTRV10MasterPrj());
    EXPECT_FALSE(Projector(1)->GetTRV10MasterPrj());
    EXPECT_FALSE(Projector(2)->GetTRV10MasterPrj());
    const auto order = manager->GetProjectorInfoList();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0]->m_ProjectorID, 3);
    EXPECT_EQ(order[1]->m_ProjectorID, 1);
    EXPECT_EQ(order[2]->m_ProjectorID, 2);

    // Only the master's request carries the version parameter (element 13),
    // and no control mode without a moderator request.
    for (const char* name : {"M", "A", "B"}) {
        const auto connect = peer->WaitFor(std::string("CONNECT ") + name, std::chrono::seconds(30));
        ASSERT_TRUE(connect) << name;
        const bool master = std::string(name) == "M";
        EXPECT_EQ(connect->find(" 13=3") != std::string::npos, master) << *connect;
        EXPECT_EQ(connect->find(" 37="), std::string::npos) << *connect;
    }
    ASSERT_TRUE(WaitUntil([&] { return manager->GetTRV10ConnectStatus() == ManagerStatus::Session; }, kWaitLimit));
    EXPECT_EQ(StatusPath(log), (std::vector<int>{0, 1, 2, 3, 4}));

    // Stopping ends the server: one close notice for all projectors.
    manager->ReportSessionStatus(ManagerStatus::Stop);
    ASSERT_TRUE(WaitUntil([&] { return !notices.Of(e_ConnectClose).empty(); }, kWaitLimit));
    const auto closes = notices.Of(e_ConnectClose);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(static_cast<int32_t>(closes[0].record.nProjectorID), -1);
    EXPECT_EQ(closes[0].record.nRetCode, 0);
    EXPECT_EQ(manager->GetRunningServerCount(), 0);
}

TEST_F(MultiUserConnect, AMirrorThatNeverConnectsKeepsThree)
{
    RecordingLog log(&g_pPrjControllerLog);
    EndManagerFirst endFirst{manager}; // its server threads log until they end
    peer = std::make_unique<SessionPeer>(
        std::vector<SessionPeer::Projector>{{"A", LoopbackAddress(3), PeerEntry()},
                                            {"B", LoopbackAddress(4), PeerEntry("\"reply\": \"silent\"")},
                                            {"M", LoopbackAddress(2), PeerEntry()}},
        90, "session_peer_trv10.py");
    AddProjector({1, 3, 2, {0, 0, 0, 0, 0, 1}, 0, 1, false, 6});
    AddProjector({2, 4, 2, {0, 0, 0, 0, 0, 2}, 0, 1, false, 6});
    AddProjector({3, 2, 3, {0, 0, 0, 0, 0, 9}, 0, 1, false, 6});
    list = List({1, 2, 3});
    ASSERT_EQ(manager->PrepareConnectProjector(AsList(list)), 0);
    ASSERT_EQ(manager->ConnectProjector(AsList(list), nullptr, const_cast<wchar_t*>(L"me"), false), 0);
    ASSERT_TRUE(peer->WaitFor("CONNECT B", std::chrono::seconds(30)));
    ASSERT_TRUE(WaitUntil([&] { return manager->GetTRV10ConnectStatus() == ManagerStatus::ConnectingRest; }, kWaitLimit));
    ASSERT_TRUE(peer->WaitFor("REPLIED A 258", std::chrono::seconds(30)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(manager->GetTRV10ConnectStatus(), ManagerStatus::ConnectingRest);
    manager->ReportSessionStatus(ManagerStatus::Stop);
    ASSERT_TRUE(WaitUntil([&] { return !notices.Of(e_ConnectClose).empty(); }, kWaitLimit));
}

TEST_F(MultiUserConnect, MastersRefusalCancelsTheMirrors)
{
    Start("\"reply\": \"259\", \"category\": 4, \"cause\": 1");
    ASSERT_TRUE(peer->WaitFor("REPLIED M 259", std::chrono::seconds(30)));
    ASSERT_TRUE(WaitUntil([&] { return manager->GetTRV10ConnectStatus() == ManagerStatus::Stop; }, kWaitLimit));
    ASSERT_TRUE(WaitUntil([&] { return !notices.Of(e_ConnectClose).empty(); }, kWaitLimit));
    std::vector<int> cancelled;
    for (const Notice& notice : notices.Of(e_ConnectFailed))
        if (notice.record.nRetCode == ENGINE_ERROR_CANCEL)
            cancelled.push_back(static_cast<int>(notice.record.nProjectorID));
    std::sort(cancelled.begin(), cancelled.end());
    EXPECT_EQ(cancelled, (std::vector<int>{1, 2}));
    EXPECT_EQ(manager->GetRunningServerCount(), 0);
}

TEST_F(MultiUserConnect, LossOfTheMastersConnectionStartsAReconnect)
{
    // Engine time at real speed, stepped over the server's wait before a
    // reconnect: every other time-out (keep-alives, the reconnect's own limit)
    // keeps its real length however slow the machine is.
    auto& clock = engineClock.Install<lumora::platform::SteppedClock>();
    RecordingLog log(&g_pPrjControllerLog);
    EndManagerFirst endFirst{manager}; // its server threads use the log until they end
    Start("", true);
    ASSERT_TRUE(WaitUntil([&] { return manager->GetTRV10ConnectStatus() == ManagerStatus::Session; }, kWaitLimit));
    peer->Send("reset M");
    ASSERT_TRUE(peer->WaitFor("OK reset"));
    // What the reconnect went through, for a step that did not come.
    auto printReconnectLog = [&] {
        for (const std::string& line : log.Lines())
            if (line.find("Status") != std::string::npos || line.find("rror") != std::string::npos ||
                line.find("econnect") != std::string::npos || line.find("status") != std::string::npos)
                std::printf("%s\n", line.c_str());
        manager.reset();
    };
    // The master's next keep-alive meets the reset; the other clients'
    // keep-alives go out too, one interval inside their time-out.
    clock.Step(static_cast<uint64_t>(CKeepAlive::kIntervalMs) * 1000);
    // The server logs the wait before the reconnect from its second pass on,
    // once the wait's start is taken: a step then ends it.
    const bool waiting = WaitUntil([&] { return log.Count("Reconnect Start Wait") > 0; }, kWaitLimit);
    if (!waiting)
        printReconnectLog();
    ASSERT_TRUE(waiting);
    clock.Step(CVaskProjectionServer::kReconnectStartWaitMs * 1000);
    const bool reported = WaitUntil([&] { return !notices.Of(e_ConnectStatusError).empty(); }, kWaitLimit);
    if (!reported)
        printReconnectLog();
    ASSERT_TRUE(reported);
    const auto status = notices.Of(e_ConnectStatusError);
    EXPECT_EQ(status[0].record.nRetCode, -422);
    EXPECT_EQ(manager->GetUpdateLayoutStep(), 0);

    // Every client back: 7 asks the master for the user list (271), 8 waits.
    const auto request = peer->WaitFor("REQ M 271", std::chrono::seconds(30));
    if (!request)
        printReconnectLog();
    ASSERT_TRUE(request);
    ASSERT_TRUE(WaitUntil([&] { return manager->GetTRV10ConnectStatus() == ManagerStatus::WaitUserList; }, kWaitLimit));
    // The user list (270) brings the session back (4, notice -423) and the
    // current layout goes out again (264).
    const uint32_t own = OwnUniqueID();
    peer->Send("send M " + UserListMessage(1, own));
    ASSERT_TRUE(WaitUntil([&] { return manager->GetTRV10ConnectStatus() == ManagerStatus::Session; }, kWaitLimit));
    ASSERT_TRUE(peer->WaitFor("REQ M 264", std::chrono::seconds(30)));
    const auto path = StatusPath(log);
    const std::vector<int> tail(path.end() - 5, path.end());
    EXPECT_EQ(tail, (std::vector<int>{5, 6, 7, 8, 4}));
    ASSERT_TRUE(WaitUntil([&] { return notices.Of(e_ConnectStatusError).size() == 2; }, kWaitLimit));
    EXPECT_EQ(notices.Of(e_ConnectStatusError)[1].record.nRetCode, -423);
    EXPECT_FALSE(notices.Of(6).empty()); // the user-list notice of the applied list
    manager->ReportSessionStatus(ManagerStatus::Stop);
    ASSERT_TRUE(WaitUntil([&] { return !notices.Of(e_ConnectClose).empty(); }, kWaitLimit));
    manager.reset(); // its threads use the engine clock of this test
}

TEST_F(MultiUserConnect, ReconnectWaitReportsOnlyWhileTheChannelConnectsAndThisComputerIsActive)
{
    // Real speed, each reconnect wait stepped over once it is set: the
    // keep-alives keep their real time-out on a slowed machine.
    auto& clock = engineClock.Install<lumora::platform::SteppedClock>();
    const auto stepOverTheWait = [&] { clock.Step((CProjectorTRV10::kReconnectWaitMs + 1) * 1000); };
    RecordingLog log(&g_pPrjControllerLog);
    EndManagerFirst endFirst{manager}; // its server threads use the log until they end
    Start();
    ASSERT_TRUE(WaitUntil([&] { return manager->GetTRV10ConnectStatus() == ManagerStatus::Session; }, kWaitLimit));
    // 272 opens the data channels.
    for (const char* name : {"M", "A", "B"})
        peer->Send(std::string("order ") + name + " 272 -");
    CProjectorTRV10* master = Projector(3);
    CProjectorTRV10* mirror = Projector(1);
    ASSERT_TRUE(WaitUntil([&] {
        return master->GetVaskProjectionClientTRV10()->IsConnectingPconPictureFlg() &&
               mirror->GetVaskProjectionClientTRV10()->IsConnectingPconPictureFlg();
    }, kWaitLimit));
    notices.Clear();

    // A picture send the projector reset: nothing at once, pictures refused.
    master->SetWaitReconnect(true, 99, 1);
    CEncodeChunkList frame;
    EXPECT_EQ(master->SendPictureData(&frame), -3);
    EXPECT_TRUE(notices.Of(e_ConnectFailed).empty());
    EXPECT_FALSE(master->GetNewUpdateCanAudioSendingFlg());
    // The server's session step reports it once the wait is over.
    stepOverTheWait();
    const bool reported = WaitUntil([&] { return !notices.Of(e_ConnectFailed).empty(); }, kWaitLimit);
    if (!reported)
        for (const std::string& line : log.Lines())
            if (line.find("CProjectorTRV10::") != std::string::npos)
                std::printf("%s\n", line.c_str());
    ASSERT_TRUE(reported);
    auto failed = notices.Of(e_ConnectFailed);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].record.nProjectorID, 3u);
    EXPECT_EQ(failed[0].record.nRetCode, -406);
    EXPECT_EQ(failed[0].record.nRetCategory, 99);
    EXPECT_EQ(failed[0].record.nRetCause, 1);
    EXPECT_FALSE(master->IsWaitReconnect());

    // An audio failure checks the audio channel, which this connection
    // never opened (no sound): silence, though the picture channel connects.
    ASSERT_FALSE(mirror->GetVaskProjectionClientTRV10()->IsConnectingPconAudioFlg());
    notices.Clear();
    // The wait's end decides before it clears the flag: a silent end has
    // logged its decision by the time the flag is down.
    const size_t mirrorSilent = log.Count("NotVerify...");
    mirror->SetWaitReconnect(true, 98, 1);
    stepOverTheWait();
    ASSERT_TRUE(WaitUntil([&] { return !mirror->IsWaitReconnect(); }, kWaitLimit));
    EXPECT_EQ(log.Count("NotVerify..."), mirrorSilent + 1);
    EXPECT_TRUE(notices.Of(e_ConnectFailed).empty());

    // This computer is not on a screen: the wait ends in silence.
    VASK_USER_ID_LIST others(1);
    others[0].uniqueID = 0x7777;
    manager->SetCurrentStatusOfMyself(&others);
    ASSERT_FALSE(manager->IsActiveStatusOfMyself());
    notices.Clear();
    const size_t masterSilent = log.Count("NotVerify...");
    master->SetWaitReconnect(true, 99, 1);
    stepOverTheWait();
    ASSERT_TRUE(WaitUntil([&] { return !master->IsWaitReconnect(); }, kWaitLimit));
    EXPECT_EQ(log.Count("NotVerify..."), masterSilent + 1);
    EXPECT_TRUE(notices.Of(e_ConnectFailed).empty());

    manager->ReportSessionStatus(ManagerStatus::Stop);
    ASSERT_TRUE(WaitUntil([&] { return !notices.Of(e_ConnectClose).empty(); }, kWaitLimit));
    manager.reset(); // its threads use the engine clock of this test
}

} // namespace

namespace {

using trv10_layout::AcceptMessage;
using trv10_layout::ControlModeMessage;
using trv10_layout::ModerationAnswer;

uint32_t Word(const Notice& notice, size_t offset)
{
    uint32_t value = 0;
    if (notice.bytes.size() >= offset + 4)
        std::memcpy(&value, notice.bytes.data() + offset, 4);
    return value;
}

std::vector<int> Codes(const std::vector<Notice>& all, std::initializer_list<int> wanted)
{
    std::vector<int> out;
    for (const Notice& notice : all)
        if (std::find(wanted.begin(), wanted.end(), notice.code) != wanted.end())
            out.push_back(notice.code);
    return out;
}

// Mirror answers the manager has finished weighing: each ends in one of
// these lines.
size_t MirrorAnswersWeighed(const RecordingLog& log)
{
    size_t weighed = 0;
    for (const std::string& line : log.Lines())
        if (line.find("MirrorUpdateActiveListSub") != std::string::npos &&
            (line.find("Update End(") != std::string::npos || line.find("maybe OtherUser!!") != std::string::npos ||
             line.find("Now Updating...") != std::string::npos || line.find("Other PC") != std::string::npos))
            ++weighed;
    return weighed;
}

TEST_F(MultiUserConnect, OwnLayoutUpdateGoesToTheMasterThenEveryMirror)
{
    RecordingLog log(&g_pPrjControllerLog);
    EndManagerFirst endFirst{manager}; // its server threads log until they end
    Start();
    ASSERT_TRUE(WaitUntil([&] { return manager->GetTRV10ConnectStatus() == ManagerStatus::Session; }, kWaitLimit));
    const uint32_t own = OwnUniqueID();
    ASSERT_NE(own, 0u);
    // First user list, this computer alone: the layout is initialised with it
    // on screen 0, the notice shows the next layout, and the layout goes out.
    peer->Send("send M " + UserListMessage(1, own));
    ASSERT_TRUE(peer->WaitFor("REQ M 264", std::chrono::seconds(30)));
    ASSERT_TRUE(WaitUntil([&] { return notices.Of(6).size() == 1; }, kWaitLimit));
    const Notice first = notices.Of(6)[0];
    const uint32_t layoutAt = 16 + Word(first, 12);
    EXPECT_EQ(Word(first, layoutAt), 99u);
    EXPECT_EQ(Word(first, layoutAt + 48), 1u);     // screen 0 holds a user ...
    EXPECT_EQ(Word(first, layoutAt + 52), own);    // ... this computer
    EXPECT_EQ(manager->GetUpdateLayoutStep(), 1);

    // The master accepts this computer's layout: 267 to every mirror.
    peer->Send("send M " + AcceptMessage(265, 2, own, own));
    ASSERT_TRUE(peer->WaitFor("REQ A 267", std::chrono::seconds(30)));
    ASSERT_TRUE(peer->WaitFor("REQ B 267", std::chrono::seconds(30)));
    ASSERT_TRUE(WaitUntil([&] { return manager->GetUpdateLayoutStep() == 2; }, kWaitLimit));
    const size_t weighed = MirrorAnswersWeighed(log);
    peer->Send("send A " + AcceptMessage(268, 2, own, own));
    peer->Send("send B " + AcceptMessage(268, 2, own, own));
    // Both mirrors answered, but the user list of that number is still due.
    ASSERT_TRUE(WaitUntil([&] { return MirrorAnswersWeighed(log) == weighed + 2; }, kWaitLimit));
    EXPECT_EQ(manager->GetUpdateLayoutStep(), 2);
    EXPECT_EQ(notices.Of(6).size(), 1u);
    peer->Send("send M " + UserListMessage(2, own));
    ASSERT_TRUE(WaitUntil([&] { return notices.Of(6).size() == 2; }, kWaitLimit));
    EXPECT_EQ(manager->GetUpdateLayoutStep(), 0);
    EXPECT_TRUE(notices.Of(7).empty());
    EXPECT_TRUE(notices.Of(e_ConnectFailed).empty());
    manager->ReportSessionStatus(ManagerStatus::Stop);
    ASSERT_TRUE(WaitUntil([&] { return !notices.Of(e_ConnectClose).empty(); }, kWaitLimit));
}

TEST_F(MultiUserConnect, UnansweredLayoutIsSentAgainAfterTenSeconds)
{
    engineClock.Install<lumora::platform::ScaledClock>(10.0);
    EndManagerFirst endFirst{manager};
    Start();
    ASSERT_TRUE(WaitUntil([&] { return manager->GetTRV10ConnectStatus() == ManagerStatus::Session; }, kWaitLimit));
    // Taken before the first send can happen: the resend comes 10000 ms after it.
    const uint64_t sent = CToolMac::GetTickCount();
    peer->Send("send M " + UserListMessage(1, OwnUniqueID()));
    ASSERT_TRUE(peer->WaitFor("REQ M 264", std::chrono::seconds(30)));
    ASSERT_TRUE(peer->WaitFor("REQ M 264", std::chrono::seconds(30)));
    EXPECT_GE(CToolMac::GetTickCount() - sent, 10000u);
    manager->ReportSessionStatus(ManagerStatus::Stop);
    ASSERT_TRUE(WaitUntil([&] { return !notices.Of(e_ConnectClose).empty(); }, kWaitLimit));
    manager.reset();
}

TEST_F(MultiUserConnect, ModeratorRequestReleaseAndControlModes)
{
    engineClock.Install<lumora::platform::ScaledClock>(10.0);
    EndManagerFirst endFirst{manager};
    Start();
    ASSERT_TRUE(WaitUntil([&] { return manager->GetTRV10ConnectStatus() == ManagerStatus::Session; }, kWaitLimit));
    const uint32_t own = OwnUniqueID();
    peer->Send("send M " + UserListMessage(1, own));
    ASSERT_TRUE(WaitUntil([&] { return !notices.Of(6).empty(); }, kWaitLimit));
    // The session start without a control mode applied collaboration.
    {
        CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        EXPECT_EQ(manager->GetUserInfoList()->GetProjectionConfiguration(), 2);
    }
    // Outside collaboration's moderator rules: modes other than 0 and 1.
    EXPECT_EQ(manager->SetUserMode(2, nullptr), -433);
    EXPECT_EQ(manager->SetUserMode(0, nullptr), -434);

    // A request goes out on the next pass and again every 10000 ms.
    const uint64_t sent = CToolMac::GetTickCount();
    ASSERT_EQ(manager->SetUserMode(1, const_cast<wchar_t*>(L"")), 0);
    ASSERT_TRUE(peer->WaitFor("REQ M 274", std::chrono::seconds(30)));
    ASSERT_TRUE(peer->WaitFor("REQ M 274", std::chrono::seconds(30)));
    EXPECT_GE(CToolMac::GetTickCount() - sent, 10000u);
    notices.Clear();
    peer->Send("send M " + ModerationAnswer(true));
    ASSERT_TRUE(WaitUntil([&] { return notices.Of(6).size() == 1; }, kWaitLimit));
    EXPECT_EQ(Codes(notices.All(), {6, 10}), (std::vector<int>{10, 6}));
    EXPECT_EQ(Word(notices.Of(10)[0], 8), 4u);
    EXPECT_EQ(Word(notices.Of(10)[0], 4), 1u); // the answer to this computer's request
    EXPECT_EQ(manager->GetUserModeStep(), 0);

    // A release is sent and applied at once.
    notices.Clear();
    ASSERT_EQ(manager->SetUserMode(0, nullptr), 0);
    ASSERT_TRUE(peer->WaitFor("REQ M 277", std::chrono::seconds(30)));
    ASSERT_TRUE(WaitUntil([&] { return notices.Of(6).size() == 1; }, kWaitLimit));
    EXPECT_EQ(Codes(notices.All(), {6, 10}), (std::vector<int>{10, 6}));
    EXPECT_EQ(Word(notices.Of(10)[0], 8), 2u);
    {
        CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        CUserInfoList* users = manager->GetUserInfoList();
        EXPECT_EQ(users->GetProjectionConfiguration(), 2);
        EXPECT_EQ(users->GetScreenLockStatusInfo()->nValue, 0u);
        EXPECT_EQ(users->GetUserInfoMySelf()->ProjectionStatus, 1u);
    }

    // Control mode 3 naming an unknown user: participant, user added.
    notices.Clear();
    peer->Send("send M " + ControlModeMessage(3, 0x7777));
    ASSERT_TRUE(WaitUntil([&] { return notices.Of(6).size() == 1; }, kWaitLimit));
    EXPECT_EQ(Codes(notices.All(), {6, 10, 13}), (std::vector<int>{10, 6}));
    EXPECT_EQ(Word(notices.Of(10)[0], 8), 3u);
    EXPECT_EQ(manager->SetProjectionModeParameter(-1, 2), -433);
    // Back to collaboration: configuration, user list and screen lock 0.
    notices.Clear();
    peer->Send("send M " + ControlModeMessage(1, own));
    ASSERT_TRUE(WaitUntil([&] { return notices.Of(13).size() == 1; }, kWaitLimit));
    EXPECT_EQ(Codes(notices.All(), {6, 10, 13}), (std::vector<int>{10, 6, 13}));
    EXPECT_EQ(Word(notices.Of(13)[0], 4), 0u);
    // Control mode 3 naming this computer: moderator.
    peer->Send("send M " + ControlModeMessage(3, own));
    ASSERT_TRUE(WaitUntil([&] {
        CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        return manager->GetUserInfoList()->GetProjectionConfiguration() == 4;
    }, kWaitLimit));
    // A mode outside 1 to 3: the handler fails, the client reports 97/14.
    peer->Send("send M " + ControlModeMessage(5, own));
    ASSERT_TRUE(WaitUntil([&] {
        for (const Notice& notice : notices.Of(e_ConnectFailed))
            if (notice.record.nRetCategory == 97 && notice.record.nRetCause == 14)
                return true;
        return false;
    }, kWaitLimit));
    manager->ReportSessionStatus(ManagerStatus::Stop);
    ASSERT_TRUE(WaitUntil([&] { return !notices.Of(e_ConnectClose).empty(); }, kWaitLimit));
    manager.reset();
}

} // namespace
