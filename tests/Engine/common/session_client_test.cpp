// Session client without a projector: factory and status model, notice
// records, set-up, reconnect bookkeeping on the engine clock, the keep-alive
// timers over a loopback pair, and the connect thread's bind wait.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Engine/common/CKeepAlive.h"
#include "Engine/common/CPerformanceInfo.h"
#include "Engine/common/CVaskProjectionClientTRV.h"
#include "Engine/common/TickStamp.h"
#include "ClientStatusPath.h"
#include "SearchTestSupport.h"
#include "SessionTestSupport.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

using namespace lumora::test;
using lumora::platform::ManualClock;
using namespace std::chrono_literals;

namespace {

// Fixes the engine's tick base on the real clock before any test installs
// one of its own, so ticks under a test clock are never 0 ("none").
const uint64_t kTickBase = CToolMac::GetTickCount();

// Each row names an application type for the factory, whether it makes an object, and the retry
// and keep-alive settings that Initialize leaves on it. Only types 0 and 3 make a client.
TEST(SessionClientFactory, MakesTheGenerationOfEachApplicationType)
{
    struct Row {
        int type;
        bool made;
        int retryMax;
        int keepAliveMode;
        uint32_t retryTimeout;
    };
    const Row rows[] = {{0, true, 3, e_KeepAlive_UDP, 30000}, {1, false, 0, 0, 0}, {2, false, 0, 0, 0},
                        {3, true, 9, e_KeepAlive_TCP_duplex, 20000}, {4, false, 0, 0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        // The unique_ptr owns the factory's result, so each row's client is destroyed before the
        // next row makes its own.
        std::unique_ptr<CVaskProjectionClient> client(CVaskProjectionClient::CreateVaskProjectionClient(row.type));
        // An ASSERT inside the loop ends the whole test on the first row whose made/not-made
        // answer differs, so the casts below never run on a null client.
        ASSERT_EQ(client != nullptr, row.made);
        if (!client)
            continue;
        // Both made types answer application type 3, so only the dynamic_cast tells the two
        // classes apart.
        EXPECT_EQ(client->GetApplicationType(), 3);
        if (row.type == 0)
            EXPECT_NE(dynamic_cast<CVaskProjectionClientTRV*>(client.get()), nullptr);
        else
            EXPECT_NE(dynamic_cast<CVaskProjectionClientTRV10*>(client.get()), nullptr);
        // The retry and keep-alive values read below are the ones Initialize sets, so it has to
        // run before the getters.
        auto* network = static_cast<CVaskProjectionClientNetwork*>(client.get());
        network->Initialize();
        EXPECT_EQ(network->GetRetryCountMax(), row.retryMax);
        EXPECT_EQ(network->GetKeepAliveMode(), row.keepAliveMode);
        EXPECT_EQ(network->GetRetryConnectTimeOut(), row.retryTimeout);
    }
}

TEST(SessionClientStatus, ConnectedQueriesFollowTheStatusTable)
{
    // The owners carry the projector whose audio update counters this test reads after each status
    // change.
    SessionOwners owners(RunAddress(1), RunAddress(2));
    auto client = MakeClient(owners);
    struct Row {
        VaskClientStatus status;
        bool vaskConnected, connected, canSend;
    };
    // The rows run in an order where each change from the previous row is legal under the status
    // rule, so no change is refused. The path is Init, WaitMaster, ReqConnect, ReqConnect2,
    // Connecting, Connected, PconConnecting, Pause, Sending, Error, ReqReconnect. Connected alone
    // answers IsVaskConnected, Pause and Sending also answer IsConnected, and only Sending may
    // send.
    const Row rows[] = {{VaskClientStatus::Init, false, false, false},         {VaskClientStatus::WaitMaster, false, false, false},
                        {VaskClientStatus::ReqConnect, false, false, false},  {VaskClientStatus::ReqConnect2, false, false, false},
                        {VaskClientStatus::Connecting, false, false, false},   {VaskClientStatus::Connected, true, false, false},
                        {VaskClientStatus::PconConnecting, false, false, false}, {VaskClientStatus::Pause, true, true, false},
                        {VaskClientStatus::Sending, true, true, true},         {VaskClientStatus::Error, false, false, false},
                        {VaskClientStatus::ReqReconnect, false, false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.status));
        // The count is read fresh for each row, so every SetConnectStatus must add exactly one
        // ordinary audio update.
        const int before = owners.projector.audioUpdates.load();
        // SetConnectStatus returns the status the client kept; that equals the row's status only
        // because the change was legal.
        EXPECT_EQ(client->SetConnectStatus(row.status), row.status);
        EXPECT_EQ(client->GetConnectStatus(), row.status);
        EXPECT_EQ(client->IsVaskConnected(), row.vaskConnected);
        EXPECT_EQ(client->IsConnected(), row.connected);
        EXPECT_EQ(client->CanSendToProjector(), row.canSend);
        EXPECT_EQ(owners.projector.audioUpdates.load(), before + 1);
    }
    // The same value again still makes the projector re-derive its audio flag.
    const int before = owners.projector.audioUpdates.load();
    // ReqReconnect to itself is a legal change, since every status may move to itself.
    client->SetConnectStatus(VaskClientStatus::ReqReconnect);
    EXPECT_EQ(owners.projector.audioUpdates.load(), before + 1);
    // The repeat goes through the ordinary update path, never the forced one.
    EXPECT_EQ(owners.projector.forcedAudioUpdates.load(), 0);
}

// Each row holds a change, whether it is legal, and the reason. IsLegal and Apply must agree: a
// refused Apply reports refused and keeps the from status.
TEST(SessionClientStatusRule, TransitionsFollowTheSessionsLife)
{
    using S = VaskClientStatus;
    struct Row {
        S from, to;
        bool legal;
        const char* why;
    };
    const Row rows[] = {
        {S::Init, S::ReqConnect, true, "the master's connect starts"},
        {S::Init, S::WaitMaster, true, "another projector waits for the master"},
        {S::WaitMaster, S::ReqConnect, true, "the master's session is up"},
        {S::ReqConnect, S::ReqConnect, true, "the connect is tried again"},
        {S::ReqConnect, S::ReqConnect2, true, "the TCP connect runs"},
        {S::ReqConnect, S::Connecting, true, "the request went out over UDP"},
        {S::ReqConnect2, S::Connecting, true, "the request went out on the connected socket"},
        {S::ReqConnect2, S::ReqReconnect, true, "the TCP connect failed while reconnecting"},
        {S::Connecting, S::ReqConnect, true, "no answer over UDP: the request goes again"},
        {S::Connecting, S::Connected, true, "the projector accepted"},
        {S::Connected, S::PconConnecting, true, "the picture channels open"},
        {S::PconConnecting, S::Sending, true, "channels open, the projector does not steer"},
        {S::PconConnecting, S::Pause, true, "channels open, the projector steers"},
        {S::Pause, S::Sending, true, "the projector resumes"},
        {S::Sending, S::Pause, true, "the projector pauses"},
        {S::Sending, S::Connected, true, "the picture channels closed"},
        {S::Sending, S::ReqReconnect, true, "the connection was lost"},
        {S::Error, S::ReqReconnect, true, "a failed session lost its connection"},
        {S::ReqReconnect, S::ReqConnect, true, "the reconnect starts"},
        {S::Sending, S::Init, true, "the session ended"},
        {S::Connecting, S::Error, true, "the connect failed"},
        {S::ReqReconnect, S::Error, true, "the reconnect timed out"},
        {S::Connected, S::ReqConnect, true, "a new connect on a client whose session was not closed"},
        {S::Connecting, S::Sending, true, "the projector starts the WebRTC picture before accepting"},
        {S::Pause, S::PconConnecting, true, "the projector asks for the picture channels again"},
        {S::PconConnecting, S::Connected, true, "the projector closed the channels while they opened"},
        {S::ReqConnect2, S::WaitMaster, true, "a mirror's connect again"},
        {S::Init, S::Sending, false, "no picture without a session"},
        {S::Init, S::Connected, false, "accepted without a request"},
        {S::Init, S::Connecting, false, "a request before the connect started"},
        {S::Init, S::ReqReconnect, false, "nothing to reconnect"},
        {S::WaitMaster, S::Connecting, false, "the master goes first"},
        {S::WaitMaster, S::Sending, false, "no picture while waiting for the master"},
        {S::ReqConnect, S::Sending, false, "no picture before the answer"},
        {S::ReqConnect2, S::Connected, false, "accepted before the request went out"},
        {S::Error, S::Sending, false, "a failed session does not resume"},
        {S::Error, S::Pause, false, "a failed session does not pause"},
        {S::ReqReconnect, S::Sending, false, "the reconnect runs first"},
        {S::ReqReconnect, S::Connecting, false, "a reconnect opens the connection first"},
        {S::Init, S::PconConnecting, false, "no picture channel without a session"},
        {S::Connecting, S::ReqConnect2, false, "the connection is open already"},
        // Changes no path of the engine makes: only a connect (on a new
        // client, or a mirror's again) waits for the master, and only a
        // connect, a reconnect or an unanswered request asks to connect.
        {S::ReqConnect, S::WaitMaster, false, "a connect under way does not wait again"},
        {S::Connecting, S::WaitMaster, false, "the request is out"},
        {S::Connected, S::WaitMaster, false, "the session is up"},
        {S::PconConnecting, S::WaitMaster, false, "the channels open"},
        {S::Pause, S::WaitMaster, false, "the session is up"},
        {S::Sending, S::WaitMaster, false, "the session is up"},
        {S::Error, S::WaitMaster, false, "a failed client is not connected again"},
        {S::ReqReconnect, S::WaitMaster, false, "a reconnect asks to connect at once"},
        {S::PconConnecting, S::ReqConnect, false, "the session is up"},
        {S::Pause, S::ReqConnect, false, "the session is up"},
        {S::Sending, S::ReqConnect, false, "the session is up"},
        {S::Error, S::ReqConnect, false, "a failed client is not connected again"},
    };
    // SCOPED_TRACE prints the reason on failure, because a row's from/to pair alone is hard to
    // read.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(CVaskProjectionClientStatusRule::IsLegal(row.from, row.to), row.legal);
        const auto change = CVaskProjectionClientStatusRule::Apply(row.from, row.to);
        EXPECT_EQ(change.refused, !row.legal);
        // A refused change leaves the status where it was. For example, Init to Sending is
        // refused, so the status stays Init.
        EXPECT_EQ(change.status, row.legal ? row.to : row.from);
    }
}

// For every status, staying put, ending at Init and failing to Error must be legal, and
// ClientStatusPath must find a route from Init to it.
TEST(SessionClientStatusRule, EveryStatusCanEndAndEveryStatusIsReached)
{
    for (VaskClientStatus status : kEveryClientStatus) {
        SCOPED_TRACE(static_cast<int>(status));
        EXPECT_TRUE(CVaskProjectionClientStatusRule::IsLegal(status, status));
        EXPECT_TRUE(CVaskProjectionClientStatusRule::IsLegal(status, VaskClientStatus::Init));
        EXPECT_TRUE(CVaskProjectionClientStatusRule::IsLegal(status, VaskClientStatus::Error));
        // The path must be non-empty and end at the status, so no status is left unreachable from
        // a new client.
        const auto path = ClientStatusPath(VaskClientStatus::Init, status);
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(path.back(), status);
    }
}

TEST(SessionClientStatusDeathTest, AClientRefusesAnIllegalChange)
{
    // The threadsafe style re-runs the test binary to run the death statement in the child. This
    // keeps threads that the parent's helpers may have started out of the fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SessionOwners owners(RunAddress(1), RunAddress(2));
    // A new client starts at Init, and Init to Sending is an illegal change in the rule table.
    auto client = MakeClient(owners);
#ifdef NDEBUG
    // A release build goes on after the refusal: the child tells what it kept.
    EXPECT_EXIT(
        {
            client->SetConnectStatus(VaskClientStatus::Sending);
            std::_Exit(client->GetConnectStatus() == VaskClientStatus::Init ? 0 : 1);
        },
        testing::ExitedWithCode(0), "status 0 -> 9 refused");
#else
    // Debug builds stop on the refusal with this message. In release, the child only exits 0 if
    // the status it kept is still Init.
    EXPECT_DEATH(client->SetConnectStatus(VaskClientStatus::Sending), "status 0 -> 9 refused");
#endif
    // The death statement ran in a child, so this process's client never left Init.
    EXPECT_EQ(client->GetConnectStatus(), VaskClientStatus::Init);
    // After a refused change, a legal one is still accepted and returned.
    EXPECT_EQ(client->SetConnectStatus(VaskClientStatus::ReqConnect), VaskClientStatus::ReqConnect);
}

// A projector's message read just before another thread ended the session
// (a keep-alive's loss sets Error) steers nothing: the session stays over,
// and no change is refused on the way. While the session is up it steers.
TEST(SessionClientStatus, MessagesSteerOnlyASessionThatIsUp)
{
    using S = VaskClientStatus;
    SessionOwners owners(RunAddress(1), RunAddress(2));
    auto client = MakeClient(owners);
    // Each pair puts an ended session in place and then offers a change that a projector's message
    // would ask for. Some pairs, such as Init to Sending or Error to Pause, would be refused as
    // changes, so Steer has to turn them down before trying the change.
    for (const S over : {S::Init, S::Error, S::ReqReconnect}) {
        for (const S steered : {S::Connected, S::PconConnecting, S::Pause, S::Sending}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(over) << " -> " << static_cast<int>(steered));
            // PlaceConnectStatus puts the client straight into the ended status without going
            // through SetConnectStatus.
            PlaceConnectStatus(*client, over);
            ASSERT_EQ(client->GetConnectStatus(), over);
            // Stderr is captured so that a refusal message, had the change been tried, would show
            // up as non-empty output.
            testing::internal::CaptureStderr();
            EXPECT_FALSE(client->SteerSessionStatus(steered));
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            EXPECT_EQ(client->GetConnectStatus(), over);
            // Returning to Init is legal from any status, so every pair starts from the same
            // point.
            client->SetConnectStatus(S::Init);
        }
    }
    // With the session up, the same call steers: it returns true and the status follows.
    PlaceConnectStatus(*client, S::Connected);
    EXPECT_TRUE(client->SteerSessionStatus(S::Sending));
    EXPECT_EQ(client->GetConnectStatus(), S::Sending);
    EXPECT_TRUE(client->SteerSessionStatus(S::Pause));
    EXPECT_EQ(client->GetConnectStatus(), S::Pause);
}

// Flag value 1 marks a disconnect under way and 2 one that has run. Initialize clears the flag to
// 0 and the connect flag with it.
TEST(SessionClientStatus, DisconnectFlagSteps)
{
    SessionOwners owners(RunAddress(1), RunAddress(2));
    auto client = MakeClient(owners);
    EXPECT_FALSE(client->IsNowDisconnecting());
    client->SetDisconnectFlag(1);
    EXPECT_TRUE(client->IsNowDisconnecting());
    EXPECT_FALSE(client->IsExecutedDisconnect());
    client->SetDisconnectFlag(2);
    EXPECT_TRUE(client->IsExecutedDisconnect());
    client->Initialize();
    EXPECT_EQ(client->GetDisconnectFlag(), 0);
    EXPECT_FALSE(client->IsConnectFlag());
}

// The record built from these values is compared byte by byte with the expected head table.
TEST(SessionClientRecords, ConnectRecordBytesAsWrittenDown)
{
    const CONNECT_RETINFO info = MakeConnectRetInfo(e_ConnectFailed, 7, -406, 97, 13);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&info);
    const uint8_t head[] = {0x58, 0x04, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00,
                            0x6a, 0xfe, 0xff, 0xff, 0x61, 0x00, 0x00, 0x00, 0x0d, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + sizeof head), std::vector<uint8_t>(head, head + sizeof head));
    // Every byte after the head must be zero: 1112 bytes in all minus the 24 of the head leaves
    // 1088 zeros. With the two sizes below, this pins the record's layout.
    EXPECT_EQ(std::count(bytes + sizeof head, bytes + sizeof info, 0), static_cast<long>(sizeof info - sizeof head));
    EXPECT_EQ(sizeof(CONNECT_RETINFO), 1112u);
    EXPECT_EQ(sizeof(VASK_SHORT_NOTICE), 16u);
}

TEST(SessionClientSetup, FreshClientAndDefaults)
{
    SessionOwners owners(RunAddress(1), RunAddress(2));
    std::unique_ptr<CVaskProjectionClient> made(CVaskProjectionClient::CreateVaskProjectionClient(3));
    // The factory returns the base type; the cast reaches the network layer's getters.
    auto* client = static_cast<CVaskProjectionClientNetwork*>(made.get());
    client->Initialize();
    client->SetProjector(&owners.projector, &owners.manager);
    // -1 on each socket means none is open on a new client.
    EXPECT_EQ(client->GetVaskSocket(), -1);
    EXPECT_EQ(client->GetPconPictureSocket(), -1);
    EXPECT_EQ(client->GetPconAudioSocket(), -1);
    EXPECT_EQ(client->GetPendingReceiveLength(), 0);
    EXPECT_EQ(client->GetDivideBytes(), 8192);
    // The projector id and both addresses come from the owners' projector record, which
    // SetProjector connects to the client.
    EXPECT_EQ(client->GetProjectorID(), 7);
    EXPECT_EQ(client->GetProjectorManager(), &owners.manager);
    EXPECT_STREQ(client->GetPCIPAddress().GetString(), RunAddress(1).c_str());
    EXPECT_STREQ(client->GetProjectorIPAddress().GetString(), RunAddress(2).c_str());
    EXPECT_FALSE(client->IsTCPConnectProjector());
    // Changing the record after SetProjector changes the answer, so the connect type is read from
    // the record at each call.
    owners.projector.record.m_nConnectType = 1;
    EXPECT_TRUE(client->IsTCPConnectProjector());

    // Defaults of the slot table; the multi-user client's own slots answer
    // without a multi-user projector.
    EXPECT_EQ(client->CallbackMessage(2, nullptr, 0), -2);
    EXPECT_EQ(client->SendXCMQRCommand(8), -5); // the network layer fills this slot
    EXPECT_EQ(client->UpdateActiveList(), -10);          // no user list
    EXPECT_EQ(client->U2UCommandNetWorkStandbyOn(), -1); // no user list
    EXPECT_FALSE(client->IsCapabilitySupportWebRTC());
    EXPECT_FALSE(client->IsNextUseWebRTCFlg());
    EXPECT_EQ(client->ChkConnectTCP(), -12);
    // Null display and keyword arguments make the connect send fail with -1 before anything is
    // sent.
    EXPECT_EQ(client->SendVaskConnect(static_cast<CDisplay*>(nullptr), nullptr, nullptr, false, 0, nullptr), -1);
    EXPECT_EQ(client->StartWebRTC(nullptr, 0), -1); // no WebRTC library to start
    EXPECT_EQ(client->StopWebRTC(), 0);
    // Both setters are plain round-trips read back just below.
    client->SetEncryptMode(3);
    client->SetInterruptprohibition(true);
    EXPECT_EQ(client->GetEncryptMode(), 3);
    EXPECT_TRUE(client->IsInterruptProhibition());

    // Without a projector the id is -1 and the address is invalid.
    owners.projector.hasRecord = false;
    EXPECT_EQ(client->GetProjectorID(), -1);
    EXPECT_TRUE(client->GetPCIPAddress().IsInvalid());
}

// The connect command's checks run in a fixed order. Each step below fixes only the cause of the
// previous failure, so each return code shows which check comes next: -1 no saved data, -2 zero
// length, -3 no projector set, -4 projector without a record.
TEST(SessionClientSetup, ConnectCommandChecksInOrder)
{
    SessionOwners owners(RunAddress(1), RunAddress(2));
    // TestSessionClient is made without MakeClient, so no projector is set until the -4 step.
    auto client = std::make_unique<TestSessionClient>();
    client->Initialize();
    EXPECT_EQ(client->SendVaskConnectCommand(), -1);
    client->SaveVaskConnectCommandData(new unsigned char[20](), 0);
    EXPECT_EQ(client->SendVaskConnectCommand(), -2);
    client->SaveVaskConnectCommandData(new unsigned char[20](), 20);
    EXPECT_EQ(client->SendVaskConnectCommand(), -3);
    owners.projector.hasRecord = false;
    client->SetProjector(&owners.projector, &owners.manager);
    EXPECT_EQ(client->SendVaskConnectCommand(), -4);
    // The UDP send with null data and zero length fails with -1.
    EXPECT_EQ(client->SendUDPVaskData(nullptr, 0), -1);
}

TEST(SessionClientSetup, PerformanceInfoAndKeepAliveTimeout)
{
    // The settings file is read from the current directory, so the test runs inside a temporary
    // one.
    TempDir dir;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // Process-wide settings are reset before and after, so a KeepAliveTimeout written here does
    // not reach other tests.
    CPerformanceInfo::ResetProcessSettingsForTesting();

    SessionOwners owners(RunAddress(1), RunAddress(2));
    auto client = MakeClient(owners);
    CKeepAlive* keepAlive = client->GetKeepAlive();
    ASSERT_NE(keepAlive, nullptr);
    // 45000 matches the table row for type 3 without a dongle.
    EXPECT_EQ(keepAlive->GetKeepAliveTimeout(), 45000);

    // A null info is refused with -1 and leaves the divide size and the timeout at their defaults.
    EXPECT_EQ(client->SetPerformanceInfo(nullptr), -1);
    EXPECT_EQ(client->GetDivideBytes(), 8192);
    EXPECT_EQ(keepAlive->GetKeepAliveTimeout(), 45000);

    CPerformanceInfo info;
    EXPECT_EQ(client->SetPerformanceInfo(&info), 0); // tuning value -1: unchanged
    EXPECT_EQ(client->GetDivideBytes(), info.GetSendDivPicSize());
    EXPECT_EQ(client->GetDivideSleep(), info.GetSendDivPicInterval());
    EXPECT_EQ(keepAlive->GetKeepAliveTimeout(), 45000);
    // The values 0 and 30000 are each written to the file, read, and applied through
    // SetPerformanceInfo. The timeout follows the file exactly, 0 included.
    for (int value : {0, 30000}) {
        dir.write("PerformanceSetting", "KeepAliveTimeout=" + std::to_string(value) + "\n");
        ASSERT_TRUE(CPerformanceInfo::ReadSettingFile());
        EXPECT_EQ(client->SetPerformanceInfo(&info), 0);
        EXPECT_EQ(keepAlive->GetKeepAliveTimeout(), value);
    }

    std::filesystem::current_path(previous);
    CPerformanceInfo::ResetProcessSettingsForTesting();
}

// The timeout depends on type, platform and the dongle flag. Type 3 on platform 0 and type 0 on
// platform 5 give 45000, or 20000 with a dongle. Platform 1 gives 10000 either way.
TEST(SessionClientSetup, KeepAliveTimeoutTable)
{
    struct Row {
        int type, platform;
        bool dongle;
        int timeout;
    };
    const Row rows[] = {{3, 0, false, 45000}, {3, 0, true, 20000}, {0, 5, false, 45000},
                        {0, 5, true, 20000},  {0, 1, false, 10000}, {0, 1, true, 10000}};
    for (const Row& row : rows) {
        CKeepAlive keepAlive;
        keepAlive.SetKeepAliveTimeout(row.type, row.platform, row.dongle);
        EXPECT_EQ(keepAlive.GetKeepAliveTimeout(), row.timeout) << row.type << " " << row.platform;
    }
    // Through the client: the controller's dongle flag picks the dongle row.
    SessionOwners owners(RunAddress(1), RunAddress(2));
    // The flag must be set before MakeClient, since the client picks its timeout when it is made.
    owners.controller.marten = true;
    auto client = MakeClient(owners);
    EXPECT_EQ(client->GetKeepAlive()->GetKeepAliveTimeout(), 20000);
}

TEST(SessionClientSetup, DisconnectWithClosedSocketSendsNothing)
{
    // The seam counts socket sends, and no socket was ever assigned to this client.
    ScopedSocketSeam seam;
    SessionOwners owners(RunAddress(1), RunAddress(2));
    auto client = MakeClient(owners);
    // The qualified call skips the override and runs the network layer's disconnect. That returns
    // 0 with the socket closed and still marks the disconnect as run.
    EXPECT_EQ(client->CVaskProjectionClientNetwork::DisconnectProjector(false, false), 0);
    EXPECT_EQ(client->GetDisconnectFlag(), 2);
    // The multi-user client reports the closed socket.
    EXPECT_EQ(client->DisconnectProjector(false, false), -100);
    EXPECT_EQ(client->GetDisconnectFlag(), 2);
    // Neither disconnect sent anything over the seam.
    EXPECT_EQ(seam.script.sendCalls.load(), 0);
}

// ---------------------------------------------------------------- reconnect

class ReconnectWindow : public ::testing::Test {
protected:
    // The client's destruction sleeps: on the real clock. The one the test
    // steered stays alive for any thread still holding it.
    void TearDown() override
    {
        // The monotonic clock goes in before the client is reset, so the destructor's sleeps run
        // on real time rather than on the manual clock that only Advance moves.
        engineClock.Install<lumora::platform::MonotonicClock>();
        client.reset();
    }

    // Declared first: goes after the client and any thread it started.
    lumora::test::OwnedClock engineClock;
    // Install returns the clock it placed, and the test steers time through it.
    ManualClock& clock = engineClock.Install<ManualClock>(false);
    SessionOwners owners{RunAddress(1), RunAddress(2)};
    // Members are built in order: clock, owners, client. They are destroyed in reverse, so the
    // client goes before the owners and the clock it uses.
    std::unique_ptr<TestSessionClient> client = MakeClient(owners);
};

TEST_F(ReconnectWindow, NineReconnectsPerTenMinutesAndSlotsAreReused)
{
    uint64_t first = 0; // the tick of the first reconnect
    for (int i = 0; i < 9; ++i) {
        // Advance counts 1000 per engine tick, so 1000 * 1000 moves the tick count by 1000.
        clock.Advance(1000 * 1000);
        const uint64_t now = CToolMac::GetTickCount();
        if (i == 0)
            first = now;
        // Each successful start records its tick in the next slot, here slot i.
        ASSERT_TRUE(client->SetRetryConnectingFlg()) << i;
        EXPECT_EQ(client->RetryTick(i), TickStamp(now));
        EXPECT_TRUE(client->GetRetryConnectingFlg());
        // A second loss during the reconnect ends it.
        EXPECT_FALSE(client->SetRetryConnectingFlg());
        EXPECT_FALSE(client->GetRetryConnectingFlg());
    }
    clock.Advance(1000 * 1000);
    // Ten starts in 10 seconds would pass the limit of nine, so the tenth is refused.
    EXPECT_FALSE(client->SetRetryConnectingFlg()); // the tenth within 10 minutes
    // This moves the clock to first + 599999 ticks. The oldest start is still inside the
    // 600000-tick window.
    clock.Advance((first + 600000 - 1 - CToolMac::GetTickCount()) * 1000);
    EXPECT_FALSE(client->SetRetryConnectingFlg());
    // One more tick gives first + 600000: slot 0 has aged out and is reused, taking the new tick.
    clock.Advance(1000);
    EXPECT_TRUE(client->SetRetryConnectingFlg());
    EXPECT_EQ(client->RetryTick(0), TickStamp(first + 600000));
    // Every reconnect that started ended the pen-forwarding-only wait.
    EXPECT_EQ(std::count(owners.projector.fcnWaits.begin(), owners.projector.fcnWaits.end(), false), 10);
}

// A connect starts the session's records afresh (a reconnect keeps them).
// They are compared whole with default-made ones, so a field added to a
// record is checked with it.
TEST_F(ReconnectWindow, AConnectStartsTheSessionRecordsAfresh)
{
    // Value-initialised records are the baseline both connects are measured against.
    const CVaskProjectionClientNetwork::SessionRecords fresh{};
    wchar_t keyword[] = L"KEY";
    auto connect = [&] {
        EXPECT_EQ(client->ConnectProjector(static_cast<ISessionDisplay*>(nullptr), keyword, nullptr, false, 0,
                                           nullptr),
                  0);
    };
    connect();
    EXPECT_EQ(client->GetSessionRecordsForTesting(), fresh) << "the first connect";

    clock.Advance(1000 * 1000);
    // Each of the next calls marks one group of records, so the check that follows proves that
    // every group left its default.
    ASSERT_TRUE(client->SetRetryConnectingFlg());
    client->SetReconnectStopWatch();
    client->SetUDPConnectTryCountOverFlg(true);
    client->SetVaskDataError(kRetCategorySession, kRetCauseReceiveFailed);
    const auto left = client->GetSessionRecordsForTesting();
    EXPECT_NE(left.retryTicks, fresh.retryTicks);
    EXPECT_NE(left.reconnect, fresh.reconnect);
    EXPECT_NE(left.receiveError, fresh.receiveError);

    // The second connect must return every marked group to its default.
    connect();
    const auto again = client->GetSessionRecordsForTesting();
    EXPECT_EQ(again.retryTicks, fresh.retryTicks);
    EXPECT_EQ(again.reconnect, fresh.reconnect);
    EXPECT_EQ(again.receiveError, fresh.receiveError);
    // The connect also clears the stop watch, so a reconnect is allowed at once.
    EXPECT_TRUE(client->IsOKReconnectInterval());
}

TEST_F(ReconnectWindow, StopWatchInterval)
{
    EXPECT_TRUE(client->IsOKReconnectInterval());
    // Time moves on before the watch is set, so it starts from a tick well past the start of the
    // clock.
    clock.Advance(5000 * 1000);
    client->SetReconnectStopWatch();
    clock.Advance(500 * 1000);
    // 500 ticks after the watch was set is still too soon, while 501 is allowed. The wait must be
    // longer than 500 ticks.
    EXPECT_FALSE(client->IsOKReconnectInterval());
    clock.Advance(1000);
    EXPECT_TRUE(client->IsOKReconnectInterval());
    client->SetReconnectStopWatch();
    // Clearing a running watch allows a reconnect at once.
    client->ClearReconnectStopWatch();
    EXPECT_TRUE(client->IsOKReconnectInterval());
}

TEST_F(ReconnectWindow, EnableToReconnectUntilTheTimeOut)
{
    clock.Advance(1000 * 1000);
    // Without a running reconnect, nothing may reconnect.
    EXPECT_FALSE(client->IsEnableToReconnect()); // no reconnect running
    ASSERT_TRUE(client->SetRetryConnectingFlg());
    EXPECT_TRUE(client->IsEnableToReconnect());
    // The timeout is in ticks; multiplying by 1000 turns it into Advance's units. One tick before
    // the timeout, reconnecting is still allowed.
    clock.Advance((client->GetRetryConnectTimeOut() - 1) * 1000ull);
    EXPECT_TRUE(client->IsEnableToReconnect());
    clock.Advance(1000);
    EXPECT_FALSE(client->IsEnableToReconnect());
    // The older generation restarts the window clock.
    client->UpdateReconnectStartTime();
    EXPECT_TRUE(client->IsEnableToReconnect());
    // The over-count flag alone blocks reconnecting and, once cleared, blocks nothing.
    client->SetUDPConnectTryCountOverFlg(true);
    EXPECT_FALSE(client->IsEnableToReconnect());
    client->SetUDPConnectTryCountOverFlg(false);
    // A disconnect under way blocks both reconnecting and starting a new reconnect.
    client->SetDisconnectFlag(1);
    EXPECT_FALSE(client->IsEnableToReconnect());
    EXPECT_FALSE(client->SetRetryConnectingFlg());
}

TEST_F(ReconnectWindow, DongleModesNeverReconnect)
{
    // Connect modes 3 and 4 refuse both the start and the check, however much time has passed.
    for (int mode : {3, 4}) {
        owners.manager.connectMode = mode;
        clock.Advance(1000 * 1000);
        EXPECT_FALSE(client->SetRetryConnectingFlg()) << mode;
        EXPECT_FALSE(client->IsEnableToReconnect()) << mode;
    }
    // Any other mode, here 5, starts a reconnect again.
    owners.manager.connectMode = 5;
    EXPECT_TRUE(client->SetRetryConnectingFlg());
}

// ---------------------------------------------------------------- keep-alive

std::vector<unsigned char> Command(uint32_t id)
{
    // The message carries RunAddress(1), the command id given, and 0.
    std::vector<unsigned char> bytes = PeerMessage(RunAddress(1), id, 0);
    return bytes;
}

TEST(KeepAliveTimers, FirstSendRule)
{
    ManualClock clock{false};
    ScopedEngineClock scoped{clock};
    CKeepAlive keepAlive;
    clock.Advance(1000 * 1000);
    // With false and no send recorded yet, the send time stays 0. Only true stamps the current
    // tick.
    keepAlive.UpdateSendPJKeepAliveTime(false);
    EXPECT_EQ(keepAlive.GetSendPJKeepAliveTime(), 0u);
    keepAlive.UpdateSendPJKeepAliveTime(true);
    EXPECT_EQ(keepAlive.GetSendPJKeepAliveTime(), TickStamp(CToolMac::GetTickCount()));
    // Receiving stamps the current tick unconditionally.
    keepAlive.UpdateReceivePJKeepAliveTime();
    EXPECT_EQ(keepAlive.GetReceivePJKeepAliveTime(), TickStamp(CToolMac::GetTickCount()));
    // A stop of a thread that never started waits for nothing and joins.
    lumora::platform::InstallClockForTesting(nullptr);
    EXPECT_EQ(keepAlive.StopKeepAlive(), 0);
}

TEST(KeepAliveTimers, CommandsWithinEachIntervalDeferKeepAlives)
{
    // The lockstep clock moves only when Step is called. The rounds below send every 100 steps,
    // which the comment calls 10 s, so a step is 100 ms.
    LockstepClock clock;
    ScopedEngineClock scoped{clock};
    ScopedSocketSeam seam;
    seam.script.nothingUnsent = true;
    LoopbackPair pair;
    SessionOwners owners(RunAddress(1), RunAddress(2));
    auto client = MakeClient(owners);
    client->AssignVaskSocket(pair.near);
    // The status is set before StartKeepAlive so the keep-alive thread sees a session that is up.
    PlaceConnectStatus(*client, VaskClientStatus::Connected);
    CIPAddress local(RunAddress(1).c_str(), 0);
    ASSERT_EQ(client->GetKeepAlive()->StartKeepAlive(local, e_KeepAlive_TCP, client.get()), 0);

    auto steps = [&](int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(clock.Step());
            // ReadKeepAlives returns the running total, so reading at each step only keeps the
            // socket drained. The counts are checked afterwards.
            pair.ReadKeepAlives();
        }
    };
    // The first keep-alive goes out one interval after the start, whatever
    // the traffic: a command before it does not move the timer.
    steps(100);
    auto command = Command(5);
    ASSERT_EQ(client->SendVaskData(command.data(), static_cast<int>(command.size())), 0);
    // After 149 steps there is still no keep-alive, although a command went out at step 100.
    steps(49);
    EXPECT_EQ(pair.ReadKeepAlives(), 0);
    steps(4);
    // By step 153 the first keep-alive has gone out. The wait is needed because the keep-alive
    // thread sends on its own after the clock has moved.
    ASSERT_TRUE(WaitUntil([&] { return pair.ReadKeepAlives() == 1; }, kSearchWaitLimit));
    // Commands every 10 s keep every later keep-alive back.
    for (int round = 0; round < 6; ++round) {
        steps(100);
        ASSERT_EQ(client->SendVaskData(command.data(), static_cast<int>(command.size())), 0);
    }
    steps(100);
    // 100 steps after the last command, the total is still the first keep-alive.
    EXPECT_EQ(pair.ReadKeepAlives(), 1);
    steps(55);
    // 155 steps after the last command, the second keep-alive has gone out.
    EXPECT_TRUE(WaitUntil([&] { return pair.ReadKeepAlives() == 2; }, kSearchWaitLimit));
    EXPECT_EQ(owners.projector.CountNotices(e_ConnectFailed), 0);

    // The clock is freed so the keep-alive thread's waits no longer depend on Step while
    // StopKeepAlive ends it.
    clock.Free();
    client->StopKeepAlive();
}

TEST(KeepAliveTimers, ModeZeroNeverTimesOut)
{
    ManualClock clock; // sleeps move the time
    ScopedSocketSeam seam;
    seam.script.nothingUnsent = true;
    ScopedEngineClock scoped{clock};
    LoopbackPair pair;
    SessionOwners owners(RunAddress(1), RunAddress(2));
    auto client = MakeClient(owners);
    client->AssignVaskSocket(pair.near);
    PlaceConnectStatus(*client, VaskClientStatus::Connected);
    CIPAddress local(RunAddress(1).c_str(), 0);
    // The start tick is taken before the thread starts, so the wait below covers more than 200000
    // ticks of the thread's life.
    const uint64_t start = CToolMac::GetTickCount();
    ASSERT_EQ(client->GetKeepAlive()->StartKeepAlive(local, e_KeepAlive_TCP, client.get()), 0);
    ASSERT_TRUE(WaitUntil([&] {
        // Draining the socket on each poll keeps the keep-alive sends from backing up while the
        // clock moves through sleeps.
        pair.ReadKeepAlives();
        return CToolMac::GetTickCount() > start + 200000;
    }, 60s));
    // After 200000 ticks the thread still runs and has sent no notice: this mode never times the
    // session out.
    EXPECT_TRUE(client->GetKeepAlive()->IsRunThread());
    EXPECT_EQ(owners.projector.Notices().size(), 0u);
    // Over that span at least ten keep-alives reached the peer.
    EXPECT_GE(pair.ReadKeepAlives(), 10);
    client->StopKeepAlive();
    EXPECT_FALSE(client->GetKeepAlive()->IsRunThread());
}

TEST(KeepAliveTimers, StopFromItsOwnNoticeReturnsAtOnce)
{
    ManualClock clock;
    ScopedSocketSeam seam;
    seam.script.nothingUnsent = true;
    ScopedEngineClock scoped{clock};
    LoopbackPair pair;
    SessionOwners owners(RunAddress(1), RunAddress(2));
    auto client = MakeClient(owners);
    client->AssignVaskSocket(pair.near);
    PlaceConnectStatus(*client, VaskClientStatus::Connected);
    std::atomic<uint64_t> before{0}, after{0};
    std::atomic<bool> handled{false};
    // The callback runs on the keep-alive thread and closes the socket from there. Sleeps move
    // this manual clock, so any wait inside the close would show as a gap between the two ticks.
    owners.projector.onNotice = [&](int) {
        before = CToolMac::GetTickCount();
        client->CloseVaskSocket(); // stops the keep-alive from its own thread
        after = CToolMac::GetTickCount();
        handled = true;
    };
    ASSERT_EQ(client->StartKeepAlive(), 0); // mode 2: nobody answers
    ASSERT_TRUE(WaitUntil([&] { return handled.load(); }, 60s));
    // Equal ticks mean the close returned without sleeping or waiting for the thread that called
    // it.
    EXPECT_EQ(before.load(), after.load());
    EXPECT_EQ(client->GetVaskSocket(), -1);
    // The thread ends on its own once the callback returns.
    ASSERT_TRUE(WaitUntil([&] { return !client->GetKeepAlive()->IsRunThread(); }, kSearchWaitLimit));
    const auto notices = owners.projector.Notices();
    // Exactly one notice, the connect-failed record, came from the timeout.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].code, e_ConnectFailed);
    // The length is the whole CONNECT_RETINFO record, 1112 bytes.
    EXPECT_EQ(notices[0].length, 1112);
    const CONNECT_RETINFO info = notices[0].ConnectRecord();
    // The record carries the projector id 7 from the owners and the codes the keep-alive thread
    // sets for the loss.
    EXPECT_EQ(info.nProjectorID, 7u);
    EXPECT_EQ(info.nRetCode, -406);
    EXPECT_EQ(info.nRetCategory, 97);
    EXPECT_EQ(info.nRetCause, 13);
}

TEST(KeepAliveTimers, StopRightAfterStartEndsTheThread)
{
    // Real time: the stop must end a thread that may not have set its run
    // flag yet.
    LoopbackPair pair;
    SessionOwners owners(RunAddress(1), RunAddress(2));
    auto client = MakeClient(owners);
    client->AssignVaskSocket(pair.near);
    // Five quick start and stop cycles on the real clock each leave no running thread behind.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(client->StartKeepAlive(), 0);
        client->StopKeepAlive();
        EXPECT_FALSE(client->GetKeepAlive()->IsRunThread());
    }
    // Set-up failures end the thread quietly.
    CKeepAlive keepAlive;
    CIPAddress invalid;
    // An invalid local address still lets the start return 0. The thread fails in its own set-up,
    // so the exit code is -1 and no notice is sent.
    ASSERT_EQ(keepAlive.StartKeepAlive(invalid, e_KeepAlive_TCP, client.get()), 0);
    keepAlive.StopKeepAlive();
    EXPECT_EQ(keepAlive.GetExitCode(nullptr), -1);
    EXPECT_EQ(owners.projector.Notices().size(), 0u);
}

// ---------------------------------------------------------------- connect thread

TEST(ConnectThread, NoThreadBeforeAnyStart)
{
    // A connect object that never started a thread reports the no-thread status, and so does a new
    // client.
    CVaskProjectionClientConnect connect;
    EXPECT_EQ(connect.GetConnectStatus(), CVaskProjectionClientConnect::kStatusNoThread);
    SessionOwners owners(RunAddress(1), RunAddress(2));
    auto client = MakeClient(owners);
    EXPECT_EQ(client->ConnectThreadStatus(), CVaskProjectionClientConnect::kStatusNoThread);
}

TEST(ConnectThread, UnassignedLocalAddressFailsAfterTheBindWaits)
{
    ManualClock clock;
    ScopedEngineClock scoped{clock};
    // A documentation address this host never has: bind fails, nothing is sent.
    SessionOwners owners("192.0.2.77", RunAddress(2));
    auto client = MakeClient(owners);
    const uint64_t start = CToolMac::GetTickCount();
    // The status must be ReqConnect before ConnectTCP, which moves it to ReqConnect2, a legal
    // change.
    PlaceConnectStatus(*client, VaskClientStatus::ReqConnect);
    ASSERT_EQ(client->ConnectTCP(owners.projector.record.m_cLocalIPAddr, owners.projector.record.m_cProjectorIPAddr, 9),
              0);
    EXPECT_EQ(client->GetConnectStatus(), VaskClientStatus::ReqConnect2);
    // The connect thread reports 1 while it runs. The wait ends when it reports anything else.
    ASSERT_TRUE(WaitUntil([&] { return client->ConnectThreadStatus() != 1; }, 30s));
    EXPECT_EQ(client->ConnectThreadStatus(), CVaskProjectionClientConnect::kStatusFailed);
    // Sleeps move this manual clock, so the elapsed ticks count the thread's bind waits before it
    // gave up.
    EXPECT_GE(CToolMac::GetTickCount() - start, 30100u);
    // The failed connect leaves the socket assigned, and the test closes it itself.
    EXPECT_NE(client->GetVaskSocket(), -1); // the server closes it
    client->CloseVaskSocket();
}

} // namespace
