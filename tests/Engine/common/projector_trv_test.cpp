// The older generation's manager, projector and picture controller without a
// projector on the other side: the group notice, dropped repeats, the
// projector-network rewrite, the connect status rules, the last server's close,
// the connect errors, the projector's start after a stop and its notices, and
// the picture controller's decision and hand-over over fake projectors.
#include <gtest/gtest.h>
#include "Engine/common/ProjectorNegotiationStates.h"

#include <chrono>
#include <memory>
#include <thread>

#include "Engine/Mac/CommonMac/CDisplayManagerMac.h"
#include "Engine/common/CPictureControllerTRV.h"
#include "PictureControllerTestSupport.h"
#include "Platform/Display/Display.h"
#include "ProjectorTRVTestSupport.h"
#include "RecordingLog.h"
#include "support/WaitUntil.h"

using namespace trv_test;
using lumora::test::RecordingLog;
using lumora::test::WaitUntil;

namespace {

// TRVManager reuses TRVBench unchanged; the tests below use the bench's manager, controller,
// notices and network members and its Post, EngineIds, AddProjector and Projector helpers.
class TRVManager : public TRVBench {};

// ---------------------------------------------------------------- group notices

TEST_F(TRVManager, FailuresOfTwoProjectorsEndWithOneGroupNotice)
{
    // A connect max of 2 makes a group of two projectors, so the group's own notice, with id -1,
    // can only follow once both projectors have reported.
    manager->SetConnectMaxForTesting(2);
    // Posts a failure from projector 1 with code -401, category 4 and cause 1; Post returns 0
    // whether the notice is passed up or dropped.
    EXPECT_EQ(Post(e_ConnectFailed, 1, -401, 4, 1), 0);
    // The engine has seen exactly one failure so far, and it came from projector 1.
    EXPECT_EQ(EngineIds(e_ConnectFailed), (std::vector<int>{1}));
    // A repeat of the projector's error, or a close after it, is dropped.
    EXPECT_EQ(Post(e_ConnectFailed, 1, -401, 4, 1), 0);
    // A close from the same projector after its failure is swallowed in the same way as the
    // repeated failure.
    EXPECT_EQ(Post(e_ConnectClose, 1, 0), 0);
    EXPECT_EQ(EngineIds(e_ConnectFailed), (std::vector<int>{1}));
    EXPECT_TRUE(notices.Of(e_ConnectClose).empty());
    // The repeat and the close were not counted again, so the group is still one projector short
    // of its max of 2.
    EXPECT_EQ(manager->GetDisconnectCount(), 1);

    // The second failure goes up, then once more for the whole group.
    EXPECT_EQ(Post(e_ConnectFailed, 2, -421, 5, 2), 0);
    // Projector 2's own failure goes up first, and then the group's -1 notice follows, for three
    // notices in all.
    EXPECT_EQ(EngineIds(e_ConnectFailed), (std::vector<int>{1, 2, -1}));
    const auto failed = notices.Of(e_ConnectFailed);
    // The group notice carries the last failure's code, category and cause (-421, 5 and 2), not
    // the first failure's.
    EXPECT_EQ(failed[2].record.nRetCode, -421);
    EXPECT_EQ(failed[2].record.nRetCategory, 5);
    EXPECT_EQ(failed[2].record.nRetCause, 2);
    // The group notice is passed up with a size of 1112 bytes; the group close in a later test is
    // checked against the same size.
    EXPECT_EQ(failed[2].size, 1112);
    // Every projector failed, so no success is on record for the group.
    EXPECT_FALSE(manager->IsSuccessReported());
}

TEST_F(TRVManager, SuccessOfTheGroupThenItsCloses)
{
    manager->SetConnectMaxForTesting(2);
    manager->ReportSessionStatus(ManagerStatus::Session);
    // The status only becomes Session once the number of Session reports reaches the connect max
    // of 2.
    EXPECT_EQ(manager->GetTRV10ConnectStatus(), ManagerStatus::NotConnect) << "one of two sessions is up";
    manager->ReportSessionStatus(ManagerStatus::Session);
    EXPECT_EQ(manager->GetTRV10ConnectStatus(), ManagerStatus::Session);
    // Both sessions have reported, so the first projector's success already brings the group's -1
    // success with it.
    Post(e_ConnectSuccess, 1, 0);
    EXPECT_EQ(EngineIds(e_ConnectSuccess), (std::vector<int>{1, -1}));
    EXPECT_TRUE(manager->IsSuccessReported());
    Post(e_ConnectSuccess, 2, 0);
    // Later successes still go up for each projector, but the group notice is not sent a second
    // time.
    EXPECT_EQ(EngineIds(e_ConnectSuccess), (std::vector<int>{1, -1, 2})) << "the group was told once";

    // This close has category 1 and cause 2. As the first of two closes, it posts only the
    // projector's own notice.
    Post(e_ConnectClose, 2, 0, 1, 2);
    EXPECT_EQ(EngineIds(e_ConnectClose), (std::vector<int>{2}));
    Post(e_ConnectClose, 1, 0, 1, 2);
    // The second close completes the group, so a -1 close follows it; projector 2 closing before
    // projector 1 makes no difference.
    EXPECT_EQ(EngineIds(e_ConnectClose), (std::vector<int>{2, 1, -1}));
}

TEST_F(TRVManager, OneUpAndOneFailedIsAConnectingError)
{
    manager->SetConnectMaxForTesting(2);
    // Only one of the two sessions reports Session, so the manager's status never reaches Session.
    manager->ReportSessionStatus(ManagerStatus::Session);
    Post(e_ConnectSuccess, 1, 0);
    // Without the Session status, projector 1's success goes up on its own and no group success is
    // posted.
    EXPECT_EQ(EngineIds(e_ConnectSuccess), (std::vector<int>{1}));
    Post(e_ConnectFailed, 2, -401);
    // The failure completes the group, and the group is reported as failed even though one
    // projector came up.
    EXPECT_EQ(EngineIds(e_ConnectFailed), (std::vector<int>{2, -1}));
    EXPECT_FALSE(manager->IsSuccessReported());
}

// Each row sets the connect mode, the SSID check flag, and the fake network's joined state and
// query result. It then gives the code that is posted and the code the engine should receive.
struct RewriteCase {
    int connectMode;
    bool checkFlag;
    bool stillJoined;
    int checkResult;
    int retCode;
    int expected;
};

TEST_F(TRVManager, ConnectionLossOffTheProjectorNetworkBecomesMinus431)
{
    // Only the first row meets every condition: mode 1, the check flag set, the network left, a
    // query result of 0 and a code of -406. Each of the other rows changes one condition and keeps
    // its code unchanged.
    const RewriteCase cases[] = {
        {1, true, false, 0, -406, -431}, // left the projector's network
        {0, true, false, 0, -406, -406}, // plain network: not asked
        {1, false, false, 0, -406, -406}, // network never joined
        {1, true, true, 0, -406, -406},  // still on it
        {1, true, false, -1, -406, -406}, // the question failed
        {1, true, false, 0, -401, -401}, // not a connection loss
    };
    // With a max of 100, six failures never complete the group. No -1 notice is mixed in, so the
    // failure count stays equal to id.
    manager->SetConnectMaxForTesting(100);
    // id serves as both the projector id and the number of failures expected after each row.
    int id = 0;
    for (const RewriteCase& c : cases) {
        ++id;
        manager->SetConnectMode(c.connectMode);
        manager->SetCheckConnectSSIDFlg(c.checkFlag);
        network.alreadyJoined = c.stillJoined;
        network.checkResult = c.checkResult;
        CONNECT_RETINFO record = RetInfo(e_ConnectFailed, id, c.retCode);
        // The test calls CallbackMessage directly instead of Post so that it keeps its own record
        // and can check it afterwards.
        manager->CallbackMessage(e_ConnectFailed, &record, static_cast<int>(sizeof record));
        const auto failed = notices.Of(e_ConnectFailed);
        ASSERT_EQ(failed.size(), static_cast<size_t>(id));
        EXPECT_EQ(failed.back().record.nRetCode, c.expected) << "case " << id;
        // The rewrite only touches the copy that is forwarded; the caller's record still holds the
        // code it posted.
        EXPECT_EQ(record.nRetCode, c.retCode) << "the poster's record is left alone";
    }
}

TEST_F(TRVManager, EndFlagAndMissingController)
{
    manager->SetEndFlg(true);
    // With the end flag set, a connect failure returns 0 but never reaches the engine.
    EXPECT_EQ(Post(e_ConnectFailed, 1, -401), 0);
    EXPECT_TRUE(notices.All().empty());
    // The end of every thread is what a user disconnect waits for: it passes.
    EXPECT_EQ(manager->CallbackMessage(e_AllThreadsEnded, nullptr, 0), 0);
    EXPECT_EQ(notices.Of(e_AllThreadsEnded).size(), 1u);
    manager->SetEndFlg(false);

    // This manager was built without a controller to forward to, so CallbackMessage returns -1,
    // here even with null data.
    RecordingManagerTRV bare;
    EXPECT_EQ(bare.CallbackMessage(e_ConnectFailed, nullptr, 0), -1);
}

// ---------------------------------------------------------------- connect status

TEST_F(TRVManager, StatusWaitsForEveryServerAndEverySession)
{
    // With two running servers and two sessions, Connecting waits for both servers' receive-wait
    // OK, and Session waits for both sessions.
    manager->SetRunningServersForTesting(2);
    manager->SetConnectMaxForTesting(2);
    manager->ReportSessionStatus(ManagerStatus::JoinNetwork);
    // A JoinNetwork status already counts as connecting.
    EXPECT_TRUE(manager->IsConnecting());
    manager->ReportSessionStatus(ManagerStatus::Connecting);
    // A Connecting report is held back until the OK count reaches the number of running servers,
    // which is 0 of 2 here.
    EXPECT_EQ(manager->GetTRV10ConnectStatus(), ManagerStatus::JoinNetwork) << "no server has its reply";
    // Each call adds its argument to the OK count. Two calls with 1 reach the two servers, and the
    // call with -1 below takes one back.
    manager->SetServerRecvWaitOKCount(1);
    manager->ReportSessionStatus(ManagerStatus::Connecting);
    EXPECT_EQ(manager->GetTRV10ConnectStatus(), ManagerStatus::JoinNetwork) << "one of two servers";
    manager->SetServerRecvWaitOKCount(1);
    manager->ReportSessionStatus(ManagerStatus::Connecting);
    EXPECT_EQ(manager->GetTRV10ConnectStatus(), ManagerStatus::Connecting);
    EXPECT_TRUE(manager->IsConnecting());

    // The first of the two Session reports leaves the status at Connecting.
    manager->ReportSessionStatus(ManagerStatus::Session);
    EXPECT_EQ(manager->GetTRV10ConnectStatus(), ManagerStatus::Connecting);
    manager->ReportSessionStatus(ManagerStatus::Session);
    EXPECT_EQ(manager->GetTRV10ConnectStatus(), ManagerStatus::Session);
    EXPECT_FALSE(manager->IsConnecting());
    // The connected count follows the Session reports, and ConnectedCountDown lowers it by one.
    EXPECT_EQ(manager->GetConnectedCount(), 2);
    manager->ConnectedCountDown();
    EXPECT_EQ(manager->GetConnectedCount(), 1);

    // The OK count drops to 1 of 2, so the Reconnecting report is held back and the status stays
    // at Session.
    manager->SetServerRecvWaitOKCount(-1);
    manager->ReportSessionStatus(ManagerStatus::Reconnecting);
    EXPECT_EQ(manager->GetTRV10ConnectStatus(), ManagerStatus::Session) << "a server gave its socket back";
    manager->SetServerRecvWaitOKCount(1);
    // Once the count is back at 2, Reconnecting goes through, and ReconnectBegin then replaces it.
    manager->ReportSessionStatus(ManagerStatus::Reconnecting);
    EXPECT_EQ(manager->GetTRV10ConnectStatus(), ManagerStatus::Reconnecting);
    manager->ReportSessionStatus(ManagerStatus::ReconnectBegin);
    EXPECT_EQ(manager->GetTRV10ConnectStatus(), ManagerStatus::ReconnectBegin);
}

// The engine callback asks the manager while a notice goes up: a manager that
// forwarded under its status lock would block here.
struct AskingCallback {
    // Reads the status and IsConnecting once for each notice and only then forwards the notice to
    // the recorder. A recorded notice therefore proves that both queries returned while the
    // manager was posting.
    static int32_t Callback(void* context, int code, void* data, int size)
    {
        auto* self = static_cast<AskingCallback*>(context);
        self->statusSeen.push_back(self->manager->GetTRV10ConnectStatus());
        self->connectingSeen += self->manager->IsConnecting() ? 1 : 0;
        return NoticeRecorder::Callback(&self->notices, code, data, size);
    }
    // The test sets this before any notice can arrive; a null value would be dereferenced on the
    // first notice.
    CProjectorManagerTRV* manager = nullptr;
    NoticeRecorder notices;
    // One entry per notice received, which lets the test count how many times the callback ran.
    std::vector<ManagerStatus> statusSeen;
    int connectingSeen = 0;
};

TEST_F(TRVManager, LastServerEndPostsTheFinalCloseWithTheLockReleased)
{
    AskingCallback asking;
    asking.manager = manager.get();
    // Swapping the bench's callback sends every notice through AskingCallback for the rest of the
    // test.
    controller.SetEngineCallback(&AskingCallback::Callback, &asking);
    manager->SetConnectMaxForTesting(2);
    manager->SetRunningServersForTesting(2);

    // The arguments are the end's code, category and cause. This is the first of two servers
    // ending, so nothing is posted yet.
    manager->ConnectEnd(nullptr, -406, 1, 2);
    EXPECT_TRUE(asking.notices.All().empty()) << "one server still runs";
    manager->ConnectEnd(nullptr, -406, 1, 2);
    // The last server's end posts one close with the group id -1 and message code 3, carrying the
    // end's code, category and cause.
    const auto closes = asking.notices.Of(e_ConnectClose);
    ASSERT_EQ(closes.size(), 1u);
    // The id is cast so that the group id compares as -1.
    EXPECT_EQ(static_cast<int32_t>(closes[0].record.nProjectorID), -1);
    EXPECT_EQ(closes[0].record.nMessageCode, 3u);
    EXPECT_EQ(closes[0].record.nRetCode, -406);
    EXPECT_EQ(closes[0].record.nRetCategory, 1);
    EXPECT_EQ(closes[0].record.nRetCause, 2);
    EXPECT_EQ(closes[0].size, 1112);
    // A single status read shows the callback ran once, and reaching this line shows the query did
    // not block.
    EXPECT_EQ(asking.statusSeen.size(), 1u);
    EXPECT_EQ(manager->GetDisconnectCount(), 0) << "the group's own close is not one more projector";

    // A third end, with no server left running, posts no second close.
    manager->ConnectEnd(nullptr, 0, 0, 0);
    EXPECT_EQ(asking.notices.Of(e_ConnectClose).size(), 1u) << "no server was left to end";
}

TEST_F(TRVManager, ServerEndingBeforeItWasCountedStillLeavesOneClose)
{
    manager->SetRunningServersForTesting(0);
    // With no server counted, this end finds nothing running and posts nothing.
    manager->ConnectEnd(nullptr, 0, 0, 0); // ended before the count was added
    EXPECT_TRUE(notices.All().empty());
    manager->SetConnectMaxForTesting(2);
    // What PrepareConnectProjector does after starting two servers.
    manager->SetRunningServersForTesting(2);
    // Two ends against the count of 2 give exactly one close, so the early end did not use up the
    // group's close.
    manager->ConnectEnd(nullptr, 0, 0, 0);
    manager->ConnectEnd(nullptr, 0, 0, 0);
    EXPECT_EQ(notices.Of(e_ConnectClose).size(), 1u);
}

// ---------------------------------------------------------------- connect errors

class TRVConnect : public TRVBench {
protected:
    void SetUp() override
    {
        TRVBench::SetUp();
        // The fake is installed and given display 1, at 320 by 240 with 32 bits, before the
        // display manager is built, so CreateDisplayList finds that display.
        lumora::platform::InstallDisplaySystemForTesting(&fake);
        fake.SetGeometry(1, lumora::platform::DisplayGeometry{0, 0, 320, 240, 32, true});
        displays = std::make_unique<CDisplayManagerMac>();
        displays->CreateDisplayList();
    }
    void TearDown() override
    {
        // The display manager is released before the fake is uninstalled, so it never outlives the
        // display system it was built on.
        TRVBench::TearDown();
        displays.reset();
        lumora::platform::InstallDisplaySystemForTesting(nullptr);
    }
    lumora::platform::FakeDisplaySystem fake;
    std::unique_ptr<CDisplayManagerMac> displays;
};

TEST_F(TRVConnect, ConnectErrors)
{
    AddProjector(1, 2);
    CDisplay* display = displays->GetDisplay(1);
    ASSERT_NE(display, nullptr);
    wchar_t keyword[] = L"KEY";
    // A null projector gives -1, and so does a null display.
    EXPECT_EQ(manager->ConnectProjector(nullptr, display, 0, keyword, nullptr, false), -1);
    EXPECT_EQ(manager->ConnectProjector(Projector(1), nullptr, 0, keyword, nullptr, false), -1);
    // With both given but no prepare yet, the call fails with -3.
    EXPECT_EQ(manager->ConnectProjector(Projector(1), display, 0, keyword, nullptr, false), -3)
        << "no capability list before the connect is prepared";
    // Even the call that failed with -3 had already attached the display to the projector.
    EXPECT_EQ(Projector(1)->GetAttachDisplay(), display);
    // A null list cannot be prepared, and the status stays at NotConnect.
    EXPECT_EQ(manager->PrepareConnectProjector(nullptr), -1);
    EXPECT_EQ(manager->GetTRV10ConnectStatus(), ManagerStatus::NotConnect);
}

TEST_F(TRVConnect, PrepareStartsOneServerPerComputerAddressAndCountsTheList)
{
    // Projectors 1 and 2 share the computer address 1 given as the third argument, and projector 3
    // has 5, so two servers are expected.
    AddProjector(1, 2, 1);
    AddProjector(2, 3, 1);
    AddProjector(3, 4, 5);
    // The second argument becomes the connect mode, which is checked as 1 below.
    auto list = List({1, 2, 3}, 1);
    ASSERT_EQ(manager->PrepareConnectProjector(AsList(list)), 0);
    EXPECT_EQ(manager->GetServerList().size(), 2u);
    EXPECT_EQ(manager->GetRunningServerCount(), 2);
    // The connect max is the number of projectors in the list (3), not the number of servers (2).
    EXPECT_EQ(manager->GetConnectMax(), 3);
    EXPECT_EQ(manager->GetConncectMode(), 1);
    EXPECT_EQ(manager->GetTRV10ConnectStatus(), ManagerStatus::NotConnect) << "the servers wait for the projectors' requests";
    // Preparing creates the capability list that ConnectProjector lacked when it failed with -3 in
    // the previous test.
    EXPECT_NE(manager->GetConnectCapabilityList(1), nullptr);
    // The servers end with the manager; their end reports no longer reach
    // a user disconnect.
    manager->SetEndFlg(true);
    manager->StopVaskServerList();
    EXPECT_TRUE(notices.Of(e_ConnectClose).empty());
}

// A prepare starts the records of the connect afresh, whatever the last
// connect's sessions reported into them.
TEST_F(TRVConnect, APrepareStartsTheConnectRecordsAfresh)
{
    AddProjector(1, 2, 1);
    AddProjector(2, 3, 1);
    auto list = List({1, 2}, 0);
    ASSERT_EQ(manager->PrepareConnectProjector(AsList(list)), 0);
    // The records are fresh right after a prepare.
    EXPECT_TRUE(manager->AreConnectRecordsFreshForTesting());
    manager->ReportSessionStatus(ManagerStatus::Session);
    // A success, a failure and the check flag all change the records, so they are no longer fresh.
    EXPECT_EQ(Post(e_ConnectSuccess, 1, 0), 0);
    EXPECT_EQ(Post(e_ConnectFailed, 2, -401), 0);
    manager->SetCheckConnectSSIDFlg(true);
    EXPECT_FALSE(manager->AreConnectRecordsFreshForTesting());

    manager->SetEndFlg(true);
    ASSERT_EQ(manager->PrepareConnectProjector(AsList(list)), 0);
    EXPECT_TRUE(manager->AreConnectRecordsFreshForTesting());
    // The second prepare clears the counts and the success mark, and takes its max from the new
    // list's length of 2.
    EXPECT_EQ(manager->GetConnectedCount(), 0);
    EXPECT_EQ(manager->GetDisconnectCount(), 0);
    EXPECT_FALSE(manager->IsSuccessReported());
    EXPECT_EQ(manager->GetConnectMax(), 2);
    // As in the test above, the flag is set before the servers are stopped so that their end
    // reports post nothing.
    manager->SetEndFlg(true);
    manager->StopVaskServerList();
}

// ---------------------------------------------------------------- the projector

TEST_F(TRVManager, StartAfterAStopOnlyClearsTheStop)
{
    // The log is captured so that the test can look for the line written when the start after a
    // stop is skipped.
    RecordingLog log(&g_pPrjControllerLog);
    AddProjector(1, 2);
    CProjectorTRV* p = Projector(1);
    ASSERT_EQ(p->StartProjection(), 0);
    EXPECT_TRUE(p->IsRunThread());
    p->StopProjection();
    EXPECT_FALSE(p->IsRunThread());
    EXPECT_TRUE(p->IsStopProjectionRan());
    // The first start after a stop returns 0 but only clears the stop mark and writes the log
    // line; the thread stays down until the next start.
    EXPECT_EQ(p->StartProjection(), 0);
    EXPECT_FALSE(p->IsRunThread()) << "the first start after a stop starts nothing";
    EXPECT_TRUE(log.Contains("StopProjection Ran."));
    EXPECT_FALSE(p->IsStopProjectionRan());
    EXPECT_EQ(p->StartProjection(), 0);
    EXPECT_TRUE(p->IsRunThread());
    // The second start did run the thread, so it is stopped before the test ends.
    p->StopProjection();
}

TEST_F(TRVManager, ProjectorNotices)
{
    AddProjector(4, 2);
    CProjectorTRV* p = Projector(4);
    // The projector serves as its own session interface, and the manager likewise serves as its
    // own.
    EXPECT_EQ(p->GetProjectorTRV(), static_cast<ISessionProjectorTRV*>(p));
    EXPECT_EQ(p->GetProjectorManagerTRV(), manager.get());
    EXPECT_NE(p->GetVaskProjectionClientTRV(), nullptr);
    EXPECT_EQ(manager->GetProjectorManagerTRV(), static_cast<ISessionProjectorManagerTRV*>(manager.get()));
    EXPECT_TRUE(manager->IsTRVManager());

    // A reconnect notice posts the movie-sending notice "reconnect ended".
    EXPECT_EQ(p->CallbackMessage(e_ReconnectSuccess, nullptr, 0), 0);
    // The reconnect notice reaches the manager as a movie-sending status, and its bytes are
    // compared exactly with the expected table.
    const auto movie = manager->Received(e_MovieSendingStatus);
    ASSERT_EQ(movie.size(), 1u);
    const std::vector<unsigned char> expected = {16, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(movie[0].bytes, expected);
    // The manager received the notice, but the engine saw none of it.
    EXPECT_TRUE(notices.Of(e_MovieSendingStatus).empty()) << "the controller consumes it";

    // A movie network error: notice 2 with -406, 97, 11; other errors nothing.
    manager->SetConnectMaxForTesting(5);
    // -1 is not a network error, so no notice is sent.
    EXPECT_EQ(p->NotifyMovieSendingError(-1), 0);
    EXPECT_TRUE(notices.Of(e_ConnectFailed).empty());
    EXPECT_EQ(p->NotifyMovieSendingError(-406), 0);
    const auto failed = notices.Of(e_ConnectFailed);
    ASSERT_EQ(failed.size(), 1u);
    // The failure carries the projector's own id 4, together with the category and cause set by
    // the projector.
    EXPECT_EQ(static_cast<int32_t>(failed[0].record.nProjectorID), 4);
    EXPECT_EQ(failed[0].record.nRetCode, -406);
    EXPECT_EQ(failed[0].record.nRetCategory, 97);
    EXPECT_EQ(failed[0].record.nRetCause, 11);

    // Without an audio builder no sound may be sent, whatever the mode.
    p->SetProjectionMode(1);
    EXPECT_FALSE(p->GetNewUpdateCanAudioSendingFlg());
}

// ---------------------------------------------------------------- picture controller

class TRVPictures : public ::testing::Test, public lumora::test::CaptureFixtureBase {
protected:
    void SetUp() override
    {
        // The order matters: the application type, then the two fake projectors, then the picture
        // controllers, then the preparation, and last the send threads that take the lent frames.
        attach.SetApplicationType(0);
        first = Add(1);
        second = Add(2);
        ASSERT_EQ(attach.CreatePictureController(1, 1), 0);
        ASSERT_EQ(attach.CreatePictureController(2, 1), 0);
        // The cast gives null if the controller created for 1 is not the TRV kind, and the assert
        // then stops the test.
        pictures = dynamic_cast<CPictureControllerTRV*>(attach.GetPictureController(1));
        ASSERT_NE(pictures, nullptr);
        ASSERT_EQ(pictures->PrepareProjection(), 0);
        // The send threads take the lent frames and signal the controller.
        ASSERT_EQ(first->StartProjection(), 0);
        ASSERT_EQ(second->StartProjection(), 0);
    }
    void TearDown() override
    {
        // The controller stops first, so no new frame is lent while the projectors' send threads
        // are being stopped.
        pictures->StopProjection();
        first->StopSendThread();
        second->StopSendThread();
    }
    lumora::test::CaptureProjector* first = nullptr;
    lumora::test::CaptureProjector* second = nullptr;
    CPictureControllerTRV* pictures = nullptr;
};

TEST_F(TRVPictures, DecisionMarksOnlyProjectorsThatMayBeSent)
{
    // Nothing started: nothing may be sent, nothing to capture.
    EXPECT_FALSE(pictures->RequireCaptureProccess());
    // The Is... queries read marks that only RequireCaptureProccess recomputes, so each check
    // below comes after a decision.
    EXPECT_FALSE(pictures->IsEnableToSendData(1));

    // Mode 1 is live and mode 4 is paused.
    first->Project(1);
    second->Project(4);
    EXPECT_TRUE(pictures->RequireCaptureProccess());
    EXPECT_TRUE(pictures->IsEnableToSendData(1));
    EXPECT_TRUE(pictures->IsRequiredSendPictureData(1)) << "live";
    EXPECT_FALSE(pictures->IsRequiredSendPictureData(2)) << "paused without a request";
    EXPECT_EQ(pictures->GetProjectorProjectionMode(2), 4);

    // A full-capture request of the paused projector makes it required once.
    second->SetRequireAllCapture(true);
    // The decision takes the request: it clears the projector's flag and records a full capture,
    // so the next decision no longer requires projector 2.
    EXPECT_TRUE(pictures->RequireCaptureProccess());
    EXPECT_TRUE(pictures->IsRequiredSendPictureData(2));
    EXPECT_FALSE(second->IsRequireAllCaptureFlag()) << "the request was taken";
    EXPECT_TRUE(pictures->IsAllCaptureRequested());
    pictures->RequireCaptureProccess();
    EXPECT_FALSE(pictures->IsRequiredSendPictureData(2));

    // A projector that may not receive is not required.
    first->mayReceive = false;
    pictures->RequireCaptureProccess();
    EXPECT_FALSE(pictures->IsEnableToSendData(1));
    EXPECT_FALSE(pictures->IsRequiredSendPictureData(1));
}

TEST_F(TRVPictures, StopModeSendsTheWaitingImageOnce)
{
    first->Project(2);
    // In stop mode the first decision asks for the waiting image and requires projector 1.
    EXPECT_TRUE(pictures->RequireCaptureProccess());
    EXPECT_TRUE(pictures->IsWaitingImageRequested());
    EXPECT_TRUE(pictures->IsRequiredSendPictureData(1));
    // The second decision finds nothing left to capture and returns false.
    EXPECT_FALSE(pictures->RequireCaptureProccess()) << "the waiting image went once";
    EXPECT_FALSE(pictures->IsRequiredSendPictureData(1));

    // Back to live: required again, with a display refresh.
    first->Project(1);
    EXPECT_TRUE(pictures->RequireCaptureProccess());
    EXPECT_TRUE(pictures->IsRequiredSendPictureData(1));
    EXPECT_FALSE(pictures->IsWaitingImageRequested());
}

TEST_F(TRVPictures, SubModeWithoutASlideShowIsTheWaitingMode)
{
    // Mode 17 (1 | 16) is reported as mode 2 when no slide show runs, and it asks for the waiting
    // image just as stop mode does.
    first->Project(1 | 16);
    EXPECT_TRUE(pictures->RequireCaptureProccess());
    EXPECT_EQ(pictures->GetProjectorProjectionMode(1), 2);
    EXPECT_TRUE(pictures->IsWaitingImageRequested());
}

TEST_F(TRVPictures, ServerControlChangeAsksForAFrameBufferChange)
{
    first->Project(1);
    // A first decision in live mode settles the state before the server control arrives.
    pictures->RequireCaptureProccess();
    // A projector that negotiates its client resolution: state 2 and a mark.
    first->RequireDynamicClientResolution(true);
    // Because projector 1 asked for dynamic client resolution, the next decision sets status 2 and
    // marks a frame buffer change for it.
    first->ReceiveServerControl(ServerControlState::kReceived);
    EXPECT_TRUE(pictures->RequireCaptureProccess());
    EXPECT_EQ(first->GetServerControlStatus(), 2);
    EXPECT_TRUE(pictures->IsProjectorNeedCFB(1));
    // One that does not: state 0, a whole capture only.
    second->Project(1);
    // Projector 2 did not ask for it, so the same server control leaves status 0 and no frame
    // buffer change.
    second->ReceiveServerControl(ServerControlState::kReceived);
    pictures->RequireCaptureProccess();
    EXPECT_EQ(second->GetServerControlStatus(), 0);
    EXPECT_FALSE(pictures->IsProjectorNeedCFB(2));
}

TEST_F(TRVPictures, CaptureCycleLendsFramesOnlyToRequiredProjectors)
{
    first->Project(1);
    second->Project(4);
    // StartProjection runs the capture cycle, which lends frames according to the same decision
    // tested above.
    ASSERT_EQ(pictures->StartProjection(), 0);
    // WaitUntil may give up after 30 seconds, so the count is checked again afterwards.
    WaitUntil([&] { return first->sentFrames.load() >= 3; }, std::chrono::seconds(30));
    EXPECT_GE(first->sentFrames.load(), 3) << "the live projector gets frames through the wired-in decision";
    // The paused projector's count is saved so that the test can detect a new frame after the
    // request.
    const int pausedFrames = second->sentFrames.load();
    EXPECT_LE(pausedFrames, 1) << "the paused projector gets at most its pause frame";

    // The paused one asks for a frame and gets it.
    second->SetRequireAllCapture(true);
    WaitUntil([&] { return second->sentFrames.load() != pausedFrames; }, std::chrono::seconds(30));
    EXPECT_GT(second->sentFrames.load(), pausedFrames);
    pictures->StopProjection();
}

TEST_F(TRVPictures, HandOverWithoutAnEnabledDisplay)
{
    // A controller with no enabled display refuses the hand-over with -1.
    CPictureControllerTRV bare;
    EXPECT_EQ(bare.SendPictureData(false, false), -1);
}

} // namespace
