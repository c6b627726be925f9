// The multi-user manager and projector classes without a projector on the
// other side: connect status with its notices, cancel, disconnect with the
// moderation rule, the connect errors, the connect preparation, the notice
// filter as the manager applies it, and the projector's own accessors.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CStLock.h"
#include "Engine/common/CVaskProjectionClientTRV10.h"
#include "Engine/common/CVaskProjectionServer.h"
#include "Engine/common/TRV10ShareInformationRecords.h"
#include "Engine/common/VaskExtParam.h"
#include "Platform/Clock/Clock.h"
#include "ProjectorTRV10TestSupport.h"
#include "RecordingLog.h"
#include "support/ScopedTestHook.h"
#include "support/WaitUntil.h"
#include "ClientStatusPath.h"

using namespace trv10_test;
using lumora::platform::ManualClock;
using lumora::test::RecordingLog;

namespace {

class ManagerTRV10 : public ManagerBench {
protected:
    void AddThree()
    {
        AddProjector({1, 2});
        AddProjector({2, 3});
        AddProjector({3, 4});
    }
    // After a connect: this computer moderates, with one other user, as the
    // moderator's requests need.
    void ModerateWithOneOther()
    {
        CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        CUserInfoList* users = manager->GetUserInfoList();
        ASSERT_NE(users->GetUserInfoMySelf(), nullptr);
        VASK_USER_ID own;
        own.uniqueID = users->GetUserInfoMySelf()->UniqID;
        own.name = L"me";
        VASK_USER_ID other;
        other.uniqueID = 0x201;
        other.name = L"other";
        VASK_USER_ID_LIST all = {own, other};
        users->UpdateUserList(&all);
        bool changed = false;
        bool added = false;
        users->SetProjectionMode(VASK_MDR_CONTROL_ADMIN, nullptr, &changed, &added);
        ASSERT_EQ(users->GetProjectionConfiguration(), kProjectionConfigModeratedByMe);
    }
};

TEST_F(ManagerTRV10, ReconnectStatusNoticesAndTheLayoutReset)
{
    manager->SetConnectStatusForTesting(ManagerStatus::Session);
    manager->SetUpdateLayoutStepForTesting(3, true);
    manager->SetDeliveryStatusForTesting(1);
    manager->ReportSessionStatus(ManagerStatus::ReconnectBegin);
    EXPECT_TRUE(notices.All().empty());
    manager->ReportSessionStatus(ManagerStatus::Reconnecting);
    EXPECT_EQ(manager->GetTRV10ConnectStatus(), ManagerStatus::Reconnecting);
    auto status = notices.Of(e_ConnectStatusError);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].record.nRetCode, -422);
    EXPECT_EQ(static_cast<int32_t>(status[0].record.nProjectorID), -1);
    EXPECT_EQ(status[0].size, 1112);
    // The layout update of this computer is over.
    EXPECT_EQ(manager->GetUpdateLayoutStep(), 0);
    EXPECT_FALSE(manager->AnyUpdateLayoutFlag());
    // The running delivery gets its error notice: 27 bytes, status 3, kind 6.
    auto delivery = notices.Of(e_NotifyDeliveryInformation);
    ASSERT_EQ(delivery.size(), 1u);
    const std::vector<unsigned char> expected = {27, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0,
                                                 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(delivery[0].bytes, expected);
    EXPECT_EQ(manager->GetDeliveryStatus(), 0);

    // Requests other than 4 are ignored while 6; no client retries: 7.
    manager->ReportSessionStatus(ManagerStatus::WaitUserList);
    EXPECT_EQ(manager->GetTRV10ConnectStatus(), ManagerStatus::Reconnecting);
    manager->ReportSessionStatus(ManagerStatus::Session);
    EXPECT_EQ(manager->GetTRV10ConnectStatus(), ManagerStatus::ReconnectingGetUser);
    manager->ReportSessionStatus(ManagerStatus::WaitUserList);
    EXPECT_EQ(manager->GetTRV10ConnectStatus(), ManagerStatus::WaitUserList);
    manager->ReportSessionStatus(ManagerStatus::Session);
    EXPECT_EQ(manager->GetTRV10ConnectStatus(), ManagerStatus::Session);
    status = notices.Of(e_ConnectStatusError);
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[1].record.nRetCode, -423);

    // Without a delivery, entering 6 posts only the status notice.
    notices.Clear();
    manager->ReportSessionStatus(ManagerStatus::ReconnectBegin);
    manager->ReportSessionStatus(ManagerStatus::Reconnecting);
    EXPECT_EQ(notices.Of(e_ConnectStatusError).size(), 1u);
    EXPECT_TRUE(notices.Of(e_NotifyDeliveryInformation).empty());
}

TEST_F(ManagerTRV10, CancelNotifiesEveryMirrorAndStops)
{
    AddThree();
    Projector(2)->SetTRV10MasterPrj(true);
    RecordingLog log(&g_pPrjControllerLog);
    manager->ConnectCancel();
    const auto failed = notices.Of(e_ConnectFailed);
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0].record.nProjectorID, 1u);
    EXPECT_EQ(failed[1].record.nProjectorID, 3u);
    for (const Notice& notice : failed)
        EXPECT_EQ(notice.record.nRetCode, 1);
    EXPECT_EQ(manager->GetTRV10ConnectStatus(), ManagerStatus::Stop);
    EXPECT_TRUE(log.Contains("Ret(ProjID:1):ENGINE_ERROR_CANCEL"));
    EXPECT_TRUE(log.Contains("Stop VaskServer.(Reject Master Session)"));
}

TEST_F(ManagerTRV10, DisconnectInModerationAndWithAClosedSocket)
{
    AddThree();
    Projector(1)->SetTRV10MasterPrj(true);
    EXPECT_EQ(manager->DisconnectProjector(9, true), -1);

    // Moderated by another computer: the master's terminate becomes a drop
    // and this computer is told it left alone. The closed socket's -100 is 0.
    {
        CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        CUserInfoList* users = manager->GetUserInfoList();
        VASK_USER_ID own;
        own.uniqueID = 0x0A000001;
        users->SetUserInfoMySelf(CUserInfo(own));
        VASK_USER_ID moderator;
        moderator.uniqueID = 0x0A000002;
        users->SetProjectionMode(VASK_MDR_CONTROL_GENERAL, &moderator, nullptr, nullptr);
        ASSERT_EQ(users->GetProjectionConfiguration(), 3);
    }
    RecordingLog log(&g_pPrjControllerLog);
    EXPECT_EQ(manager->DisconnectProjector(1, true), 0);
    EXPECT_TRUE(log.Contains("Socket is INVALID_SOCKET"));
    EXPECT_TRUE(log.Contains("terminate=0 master=1"));
    auto failed = notices.Of(e_ConnectFailed);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].record.nRetCode, -432);
    EXPECT_EQ(failed[0].record.nProjectorID, 1u);
    EXPECT_EQ(manager->GetNextRunDisconnectCmd(), 0);

    // A mirror's disconnect posts nothing.
    notices.Clear();
    EXPECT_EQ(manager->DisconnectProjector(2, true), 0);
    EXPECT_TRUE(notices.Of(e_ConnectFailed).empty());
}

TEST_F(ManagerTRV10, MastersTerminateOnAClosedSocketOwesTheMirrorsDrop)
{
    AddThree();
    Projector(1)->SetTRV10MasterPrj(true);
    EXPECT_EQ(manager->DisconnectProjector(1, true), 0);
    EXPECT_EQ(manager->GetNextRunDisconnectCmd(), _e_NextRunDisconnectCmdDropMirror);
    const auto failed = notices.Of(e_ConnectFailed);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].record.nRetCode, -432);
}

TEST_F(ManagerTRV10, NoticesWhileTheUserDisconnects)
{
    manager->SetEndFlg(true);
    CONNECT_RETINFO close{};
    close.nSize = 1112;
    close.nMessageCode = 3;
    close.nProjectorID = static_cast<uint32_t>(-1);
    EXPECT_EQ(manager->CallbackMessage(3, &close, sizeof close), 0);
    CONNECT_RETINFO lost = close;
    lost.nMessageCode = 2;
    lost.nProjectorID = 1;
    lost.nRetCode = -406;
    EXPECT_EQ(manager->CallbackMessage(2, &lost, sizeof lost), 0);
    EXPECT_EQ(manager->CallbackMessage(14, &lost, sizeof lost), 0);
    const auto all = notices.All();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].code, 3);
    EXPECT_EQ(all[1].code, 14);
    EXPECT_TRUE(all[1].hasData) << "the controller posts its own record for notice 14";

    CProjectorManagerTRV10 orphan; // no controller
    EXPECT_EQ(orphan.CallbackMessage(2, &lost, sizeof lost), -1);
}

TEST_F(ManagerTRV10, ConnectErrors)
{
    engineClock.Install<lumora::platform::ManualClock>();
    AddThree();
    // A null list.
    EXPECT_EQ(manager->ConnectProjector(nullptr, nullptr, const_cast<wchar_t*>(L"me"), false), -1);
    // None of the listed ids is known: nothing starts.
    auto unknown = List({7, 8});
    EXPECT_EQ(manager->ConnectProjector(AsList(unknown), nullptr, const_cast<wchar_t*>(L"me"), false), -1);
    EXPECT_TRUE(manager->GetServerList().empty());
    EXPECT_EQ(manager->GetUserInfoList()->GetUserInfoMySelf(), nullptr);
    // No capability list (the connect was not prepared): -3, no projector connected.
    auto listed = List({1, 2, 3});
    EXPECT_EQ(manager->ConnectProjector(AsList(listed), nullptr, const_cast<wchar_t*>(L"me"), false), -3);
    for (int id : {1, 2, 3})
        EXPECT_EQ(Projector(id)->GetVaskProjectionClient()->GetConnectStatus(), VaskClientStatus::Init) << id;
    EXPECT_EQ(manager->GetTRV10ConnectStatus(), ManagerStatus::NotConnect);
    // The own entry: the name, the local address as unique id, the control pad.
    CUserInfo* own = manager->GetUserInfoList()->GetUserInfoMySelf();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->name, L"me");
    CIPAddress local;
    local.SetAddr(lumora::test::LoopbackAddress(1).c_str());
    EXPECT_EQ(own->UniqID, local.GetAddrN32());
    EXPECT_TRUE(manager->IsHasControlPad());

    // The servers started before the capability lists were looked up. A
    // server is ended only once its thread reports running: wait for that,
    // then end the manager while the engine clock is the manual one.
    EXPECT_EQ(manager->GetRunningServerCount(), static_cast<int>(manager->GetServerList().size()));
    for (CVaskProjectionServer* server : manager->GetServerList())
        ASSERT_TRUE(lumora::test::WaitUntil([&] { return server->IsRunThread(); }, std::chrono::seconds(30)));
    manager.reset();
    const auto closes = notices.Of(e_ConnectClose);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(static_cast<int32_t>(closes[0].record.nProjectorID), -1);
    EXPECT_EQ(closes[0].record.nRetCode, 0);
}

// A connect starts every record of the session afresh, whatever the last
// session left in it. The records are compared whole with default-made
// ones, so a field added to a record is checked with it.
TEST_F(ManagerTRV10, ANewConnectStartsEverySessionRecordAfresh)
{
    engineClock.Install<lumora::platform::ManualClock>();
    AddThree();
    const CProjectorManagerTRV10::SessionRecords fresh{};
    EXPECT_EQ(manager->GetSessionRecordsForTesting(), fresh) << "a new manager";
    auto listed = List({1, 2, 3});
    auto connect = [&] {
        // Not prepared: the connect stops at the capability lists, after
        // the records started afresh and the servers started.
        EXPECT_EQ(manager->ConnectProjector(AsList(listed), nullptr, const_cast<wchar_t*>(L"me"), false), -3);
        for (CVaskProjectionServer* server : manager->GetServerList())
            EXPECT_TRUE(lumora::test::WaitUntil([&] { return server->IsRunThread(); }, std::chrono::seconds(30)));
    };
    connect();
    EXPECT_EQ(manager->GetSessionRecordsForTesting(), fresh) << "the first connect";

    // What a session leaves behind, in every record.
    manager->SetUpdateLayoutStepForTesting(3, true);
    manager->SetConnectStatusForTesting(ManagerStatus::Connecting);
    manager->ReportSessionStatus(ManagerStatus::Session); // counted
    manager->SetNextRunDisconnectCmdForTesting(_e_NextRunDisconnectCmdDropMirror);
    manager->SetCheckConnectSSIDFlg(true);
    manager->SetSupportRWDThumbnailFlg(true);
    manager->SetSupportRWDImageDeliveryFlg(true);
    manager->SetUseRWDShareInformationEncryption(false);
    // A repeated thumbnail request and a delivery control not sent yet.
    ModerateWithOneOther();
    _TRVENGINE_REQUEST_SHARE_INFORMATION_THUMBNAIL_DATA thumbnails{};
    thumbnails.bRequest = true;
    thumbnails.bAllUsers = true;
    thumbnails.nInterval = 3000;
    EXPECT_EQ(manager->SetSendRequestThumbnailInformation(&thumbnails), 0);
    _TRVENGINE_CONTROL_DELIVERY control{};
    EXPECT_EQ(manager->SetSendRequestDeliveryInformation(&control), 0);
    manager->SetDeliveryStatusForTesting(CProjectorManagerTRV10::kDeliveryStateReceiving);
    VASK_USER_ID_LIST othersOnly;
    manager->SetCurrentStatusOfMyself(&othersOnly);
    EXPECT_FALSE(manager->IsActiveStatusOfMyself());
    const auto left = manager->GetSessionRecordsForTesting();
    EXPECT_NE(left.statusTally, fresh.statusTally);
    EXPECT_NE(left.layout, fresh.layout);
    EXPECT_NE(left.moderatorRequests, fresh.moderatorRequests);
    EXPECT_NE(left.session, fresh.session);

    connect();
    const auto again = manager->GetSessionRecordsForTesting();
    EXPECT_EQ(again.statusTally, fresh.statusTally);
    EXPECT_EQ(again.layout, fresh.layout);
    EXPECT_EQ(again.userMode, fresh.userMode);
    EXPECT_EQ(again.moderatorRequests, fresh.moderatorRequests);
    EXPECT_EQ(again.session, fresh.session);
    EXPECT_EQ(again, fresh) << "every record, one added later too";
    EXPECT_EQ(manager->GetThumbnailRequest().nInterval, 3000) << "the thumbnail values asked for are no session's";
    EXPECT_EQ(manager->GetTRV10ConnectStatus(), ManagerStatus::NotConnect);
    manager.reset();
}

TEST_F(ManagerTRV10, PreparationSetsTheUserLimitAndDynamicResolution)
{
    AddProjector({1, 2, 2, {0, 0, 0, 0, 0, 1}, 0, 1, false});
    AddProjector({2, 3, 2, {0, 0, 0, 0, 0, 2}, 6, 2, true});
    AddProjector({3, 4, 2, {0, 0, 0, 0, 0, 3}, 4, 2, false});
    EXPECT_EQ(manager->PrepareConnectProjector(nullptr), -1);
    EXPECT_EQ(manager->PrepareConnectMaxUserNum(nullptr), -1);
    EXPECT_EQ(manager->PrepareConnectClientResolution(nullptr), -1);
    auto list = List({1, 2, 3, 9});
    EXPECT_EQ(manager->PrepareConnectProjector(AsList(list)), 0);
    for (int id : {1, 2, 3})
        EXPECT_EQ(Projector(id)->GetConnectMaxUserNum(), 4) << id;
    EXPECT_TRUE(Projector(2)->IsRequiredDynamicClientResolution());  // busy, dynamic byte 1
    EXPECT_FALSE(Projector(3)->IsRequiredDynamicClientResolution()); // busy, dynamic byte 0
    EXPECT_EQ(Projector(1)->IsRequiredDynamicClientResolution(),
              Projector(1)->GetCapability()->isSupportClientResolution()); // standby: the capability
    EXPECT_NE(manager->GetConnectCapabilityList(1), nullptr);
}

TEST_F(ManagerTRV10, Parameters)
{
    TRVENGINE_PARAMINFO_COMMONDATA record{16, 21, -1, 0};
    EXPECT_TRUE(manager->GetAllowModeratorMonitoring());
    EXPECT_EQ(manager->SetProjectionParametersInfo(21, &record, 16), 0);
    EXPECT_FALSE(manager->GetAllowModeratorMonitoring());
    record.nData = 1;
    EXPECT_EQ(manager->SetProjectionParametersInfo(25, &record, 16), 0);
    EXPECT_TRUE(manager->GetIsProjectorLogsSending());
    // WebRTC also needs exactly one listed projector, which only a connect
    // lists (projector_trv10_logs_test follows parameter 32 in a session).
    record.nData = 0;
    EXPECT_FALSE(manager->GetIsUseWebRTC());
    EXPECT_EQ(manager->SetProjectionParametersInfo(32, &record, 16), 0);
    EXPECT_FALSE(manager->GetIsUseWebRTC());
    for (int id : {21, 25, 32})
        EXPECT_EQ(manager->SetProjectionParametersInfo(id, nullptr, 0), 0);
    EXPECT_FALSE(manager->GetIsUseWebRTC());
}

TEST_F(ManagerTRV10, ThisComputerOnAScreen)
{
    manager->SetCurrentStatusOfMyself(static_cast<const VASK_USER_ID_LIST*>(nullptr));
    EXPECT_TRUE(manager->IsActiveStatusOfMyself());
    {
        CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        VASK_USER_ID own;
        own.uniqueID = 0x11;
        manager->GetUserInfoList()->SetUserInfoMySelf(CUserInfo(own));
    }
    VASK_USER_ID other;
    other.uniqueID = 0x22;
    VASK_USER_ID self;
    self.uniqueID = 0x11;
    VASK_USER_ID_LIST list = {other};
    manager->SetCurrentStatusOfMyself(&list);
    EXPECT_FALSE(manager->IsActiveStatusOfMyself());
    list.push_back(self);
    manager->SetCurrentStatusOfMyself(&list);
    EXPECT_TRUE(manager->IsActiveStatusOfMyself());

    _TRVENGINE_MULTILAYOUT layout{};
    layout.nScreenCount = 4;
    layout.screens[2] = {1, 0x22, 1, {}};
    manager->SetCurrentStatusOfMyself(&layout);
    EXPECT_FALSE(manager->IsActiveStatusOfMyself());
    layout.screens[3] = {1, 0x11, 1, {}};
    layout.nLayoutType = 1; // an operation: nothing changes
    manager->SetCurrentStatusOfMyself(&layout);
    EXPECT_FALSE(manager->IsActiveStatusOfMyself());
    layout.nLayoutType = 0;
    manager->SetCurrentStatusOfMyself(&layout);
    EXPECT_TRUE(manager->IsActiveStatusOfMyself());
}

TEST_F(ManagerTRV10, AnEndWithoutAStartedServerPostsNothing)
{
    engineClock.Install<lumora::platform::ManualClock>();
    // No server started: an end reports nothing.
    manager->ConnectEnd(nullptr, 0, 0, 0);
    EXPECT_TRUE(notices.Of(e_ConnectClose).empty());
}

// ------------------------------------------------------------ a session's end

// Records the notices as they reach the application and, on the first
// failure notice, runs `meanwhile` before or after recording it: the
// application's own reaction runs on the thread of that notice, while the
// notice has not returned.
class NoticesWithALatch {
public:
    enum class At { BeforeTheFailure, DuringTheFailure };

    static int32_t Callback(void* context, int code, void* data, int size)
    {
        auto* self = static_cast<NoticesWithALatch*>(context);
        const bool latch = code == e_ConnectFailed && !self->m_latched.exchange(true) && self->meanwhile;
        if (latch && self->at == At::BeforeTheFailure)
            self->meanwhile();
        NoticeRecorder::Callback(&self->recorded, code, data, size);
        if (latch && self->at == At::DuringTheFailure)
            self->meanwhile();
        return 0;
    }

    At at = At::DuringTheFailure;
    std::function<void()> meanwhile;
    NoticeRecorder recorded;

private:
    std::atomic<bool> m_latched{false};
};

// A projector lost to silence: the keep-alive's failure notice goes up on
// its thread while the last server, whose client it left without a socket,
// ends on another. Whichever comes first, the application is told the end
// once, as lost: the failure, then the close with the loss's cause; a loss
// found after the close went up is not told again. While the failure is on
// its way the session's threads count as running, so the all-ended notice
// cannot overtake the close.
TEST_F(ManagerTRV10, ALostProjectorIsToldOnceAsLostWhicheverThreadComesFirst)
{
    struct Case {
        const char* name;
        bool serverEndsFirst;       // the close went up before the loss was found
        NoticesWithALatch::At at;   // else: where the server's end meets the failure notice
    };
    const Case cases[] = {
        {"the close reaches the application first", false, NoticesWithALatch::At::BeforeTheFailure},
        {"the close comes during the failure notice", false, NoticesWithALatch::At::DuringTheFailure},
        {"the server ended before the loss was found", true, NoticesWithALatch::At::DuringTheFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        NoticesWithALatch notices;
        controller.SetEngineCallback(&NoticesWithALatch::Callback, &notices);
        AddProjector({1, 2});
        auto* client = dynamic_cast<CVaskProjectionClientTRV10*>(Projector(1)->GetVaskProjectionClient());
        ASSERT_NE(client, nullptr);
        lumora::test::PlaceConnectStatus(*client, VaskClientStatus::Sending);
        manager->SetRunningServersForTesting(1);

        auto serverEnds = [&] { std::thread([&] { manager->ConnectEnd(nullptr, 0, 0, 0); }).join(); };
        bool runningWhileTheFailureWasOnItsWay = true;
        if (c.serverEndsFirst) {
            serverEnds();
        } else {
            notices.at = c.at;
            notices.meanwhile = [&] {
                serverEnds();
                runningWhileTheFailureWasOnItsWay = manager->StillRunning();
            };
        }
        CONNECT_RETINFO lost = MakeConnectRetInfo(e_ConnectFailed, 1, kRetCodeConnectionLost, kRetCategorySession,
                                                  kRetCauseKeepAlive);
        client->CallbackMessage(e_ConnectFailed, &lost, static_cast<int>(kConnectRetInfoSize));

        EXPECT_EQ(client->GetConnectStatus(), VaskClientStatus::Error);
        const auto closes = notices.recorded.Of(e_ConnectClose);
        ASSERT_EQ(closes.size(), 1u);
        const auto failures = notices.recorded.Of(e_ConnectFailed);
        const auto all = notices.recorded.All();
        if (c.serverEndsFirst) {
            EXPECT_TRUE(failures.empty()) << "a loss after the session's close is told again";
            EXPECT_EQ(closes[0].record.nRetCode, 0);
        } else {
            ASSERT_EQ(failures.size(), 1u);
            EXPECT_EQ(failures[0].record.nRetCode, kRetCodeConnectionLost);
            ASSERT_EQ(all.size(), 2u);
            EXPECT_EQ(all[0].code, e_ConnectFailed) << "the close overtook the failure";
            EXPECT_EQ(closes[0].record.nRetCode, kRetCodeConnectionLost);
            EXPECT_EQ(closes[0].record.nRetCategory, kRetCategorySession);
            EXPECT_EQ(closes[0].record.nRetCause, kRetCauseKeepAlive);
            EXPECT_TRUE(runningWhileTheFailureWasOnItsWay);
        }
        EXPECT_FALSE(manager->StillRunning());
        TearDown();
    }
}

// The user's disconnect is the session's cause when it comes first: a loss
// its close meets on the way (a send the disconnect aborts fails) does not
// turn it into a network error.
TEST_F(ManagerTRV10, AUsersDisconnectStaysTheCauseOfALaterLoss)
{
    AddProjector({1, 2});
    auto* client = dynamic_cast<CVaskProjectionClientTRV10*>(Projector(1)->GetVaskProjectionClient());
    ASSERT_NE(client, nullptr);
    manager->SetRunningServersForTesting(1);
    manager->NoteUserDisconnect();
    CONNECT_RETINFO lost = MakeConnectRetInfo(e_ConnectFailed, 1, kRetCodeConnectionLost, kRetCategorySession,
                                              kRetCauseKeepAlive);
    client->CallbackMessage(e_ConnectFailed, &lost, static_cast<int>(kConnectRetInfoSize));
    EXPECT_EQ(manager->DisconnectProjector(1, false), 0);
    manager->ConnectEnd(nullptr, kRetCodeConnectionLost, kRetCategorySession, 3);
    const auto closes = notices.Of(e_ConnectClose);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].record.nRetCode, 0);
}

// ------------------------------------------------------------ the projector

TEST_F(ManagerTRV10, ProjectorAccessors)
{
    AddProjector({1, 2, 4});
    AddProjector({2, 3, 1});
    CProjectorTRV10* projector = Projector(1);
    ASSERT_NE(projector, nullptr);
    EXPECT_EQ(projector->GetRWDVersion(), 3);
    EXPECT_EQ(Projector(2)->GetRWDVersion(), 1);
    EXPECT_EQ(projector->GetProjectorManagerTRV10(), manager.get());
    EXPECT_NE(projector->GetVaskProjectionClientTRV10(), nullptr);
    EXPECT_EQ(projector->GetProjectorTRV10(), projector);
    EXPECT_EQ(manager->GetProjectorManagerTRV10(), manager.get());

    _RECV_UPDATE_LAYOUT_INFO info;
    EXPECT_EQ(projector->GetLayoutSeqInfo(&info), 0);
    projector->SetLayoutSeqInfo(5, false, 4, 9, 1);
    ASSERT_EQ(projector->GetLayoutSeqInfo(&info), 1);
    EXPECT_EQ(info.bAccept, 1);
    EXPECT_EQ(info.nCategory, 0);
    EXPECT_EQ(info.nCause, 0);

    unsigned char password[16] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2', '3', '4', '5', '6'};
    projector->SetModeratorPassword(4, password);
    projector->SetModeratorPassword(16, password);
    EXPECT_TRUE(projector->HasModeratorPassword());
    EXPECT_TRUE(projector->CheckModeratorPassword(4, password));
    EXPECT_FALSE(projector->CheckModeratorPassword(5, password));

    // No counter-mode encoder yet: no key exchange values.
    EXPECT_EQ(projector->GetPublicKey(), nullptr);
    EXPECT_EQ(projector->GetSignature(), nullptr);
    EXPECT_EQ(projector->GetDEK(), nullptr);
    unsigned char block[256] = {};
    EXPECT_FALSE(projector->UpdateDEK(block, 256));

    // Share information: no encoder gives 1, the size passes unchanged.
    EXPECT_FALSE(projector->IsEncryptInfo());
    unsigned char buffer[64] = {};
    unsigned char* out = buffer;
    unsigned int length = 0;
    EXPECT_EQ(projector->EncryptData(block, 10, &out, sizeof buffer, &length), 1);
    EXPECT_EQ(projector->GetNecessaryEncryptMaxBuffSize(100), 100u);
    // With the session key: the largest payload that fits, 0 below the header.
    EXPECT_EQ(projector->SetEncryptInfo(1, nullptr, false), 1);
    EXPECT_TRUE(projector->IsEncryptInfo());
    EXPECT_EQ(projector->GetNecessaryEncryptMaxBuffSize(100), 80u);
    EXPECT_EQ(projector->GetNecessaryEncryptMaxBuffSize(10), 0u);
    EXPECT_EQ(projector->EncryptData(block, 20, &out, 47, &length), -1);
    EXPECT_EQ(projector->EncryptData(block, 20, &out, 48, &length), 0);
    EXPECT_EQ(length, 48u);
    unsigned char* payload = nullptr;
    int payloadLength = 0;
    EXPECT_EQ(projector->DecryptData(buffer, 47, &payload, &payloadLength), -1);
    EXPECT_EQ(projector->DecryptData(buffer, 48, &payload, &payloadLength), 0);
    EXPECT_EQ(payloadLength, 20);

    // No display: no thumbnail. No user list entry of a moderator: -2.
    unsigned char* thumbnail = nullptr;
    EXPECT_EQ(projector->GetMyThumbnail(160, 120, 80, &thumbnail), 0);
    e_command_u2u_free_data data{};
    EXPECT_EQ(projector->SendU2UFreeFormatCommand(0, &data, nullptr, 0), -2);
}

TEST_F(ManagerTRV10, PicturesWithoutABuilderAndTheSilentReconnectWait)
{
    auto& clock = engineClock.Install<ManualClock>();
    AddProjector({1, 2});
    CProjectorTRV10* projector = Projector(1);
    EXPECT_EQ(projector->SendPictureData(nullptr), -1); // no picture builder before a connect
    EXPECT_EQ(projector->SendAudioData(nullptr), -3);
    EXPECT_FALSE(projector->GetNewUpdateCanAudioSendingFlg());

    // The channel is not marked connecting: the wait ends silently.
    projector->SetWaitReconnect(true, 99, 1);
    RecordingLog log(&g_pPrjControllerLog);
    projector->NextReconnectCmd();
    EXPECT_TRUE(projector->IsWaitReconnect());
    EXPECT_TRUE(log.Contains("Waiting..."));
    clock.Advance(2500 * 1000);
    projector->NextReconnectCmd();
    EXPECT_FALSE(projector->IsWaitReconnect());
    EXPECT_TRUE(log.Contains("NotVerify..."));
    EXPECT_TRUE(notices.All().empty());
}

TEST_F(ManagerTRV10, ResumeAppliesTheInitialOrPendingModeOnce)
{
    struct Case {
        int initial;
        int pending; // -1 none
        int mode;
    };
    for (const Case& c : {Case{4, -1, 4}, Case{1, -1, 1}, Case{4, 2, 2}}) {
        SCOPED_TRACE(c.mode);
        AddProjector({1, 2});
        CProjectorTRV10* projector = Projector(1);
        controller.SetInitialProjectionStatus(c.initial);
        if (c.pending != -1)
            projector->SetPendingProjectionModeParameter(c.pending);
        lumora::test::PlaceConnectStatus(*projector->GetVaskProjectionClient(), VaskClientStatus::Sending);
        uint32_t record[4] = {16, 5, 1, 2};
        EXPECT_EQ(projector->CallbackMessage(e_ProjectorCommand, record, sizeof record), 0);
        int mode = 0;
        projector->GetProjectionMode(&mode);
        EXPECT_EQ(mode, c.mode);
        EXPECT_TRUE(projector->IsStartedProjection());
        // A second resume changes nothing.
        projector->SetProjectionMode(2);
        EXPECT_EQ(projector->CallbackMessage(e_ProjectorCommand, record, sizeof record), 0);
        projector->GetProjectionMode(&mode);
        EXPECT_EQ(mode, 2);
        lumora::test::PlaceConnectStatus(*projector->GetVaskProjectionClient(), VaskClientStatus::Init);
        manager->RemoveProjector(1);
    }
}

} // namespace
