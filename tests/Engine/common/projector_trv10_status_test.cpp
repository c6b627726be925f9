// The multi-user manager's WebRTC step of the session thread, its WebRTC
// queries, the pen-forwarding run status, the suspend notice and the
// connecting query, over projectors whose session clients record what they
// would send.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Engine/common/CStLock.h"
#include "Engine/common/CVaskProjectionClientTRV10.h"
#include "ProjectorTRV10TestSupport.h"
#include "RecordingLog.h"
#include "ClientStatusPath.h"

using namespace trv10_test;
using lumora::test::RecordingLog;

namespace {

// kOwn and kOther are the unique IDs of the own user and of the other user. kPlay and kPause are
// projection modes a projector reports, and kSubMode is a bit added to kPlay in one case that
// still counts as Play.
constexpr uint32_t kOwn = 0x100;
constexpr uint32_t kOther = 0x200;
constexpr int kPlay = 1;
constexpr int kPause = 4;
constexpr int kSubMode = 16;

// A session client that records the WebRTC messages instead of sending them.
class StepClient : public CVaskProjectionClientTRV10 {
public:
    // Counts the messages the manager's WebRTC step would send. The counters are atomic because
    // the last test runs that step on a second thread.
    int SendWebRTCOfferSDP() override
    {
        ++offers;
        return 0;
    }
    int SendPlayStateData(int) override
    {
        ++playStates;
        return 0;
    }
    int SendChangeProtocol(bool) override
    {
        ++protocolChanges;
        return 0;
    }
    int SendWebRTCReconnect() override { return 0; }
    // Lets each test choose the answer when the step asks whether WebRTC is to be used next. The
    // first tests expect client 1, answering true, to end in WebRTC mode and client 2, answering
    // false, not to.
    bool IsNextUseWebRTCFlg() override { return nextWebRTC.load(); }

    std::atomic<int> offers{0};
    std::atomic<int> playStates{0};
    std::atomic<int> protocolChanges{0};
    std::atomic<bool> nextWebRTC{false};
};

// The next projector made gets no session client.
std::atomic<bool> g_nextWithoutClient{false};

// Made by the factory that ManagerSteps registers, so a projector the fixture adds gets a
// StepClient, or no client when g_nextWithoutClient was set.
class StepProjector : public CProjectorTRV10 {
public:
    using CProjectorTRV10::CProjectorTRV10;
    void Initialize(_CProjectorInfo* info) override
    {
        CProjectorTRV10::Initialize(info);
        // exchange(false) reads and clears the flag in one step, so it affects just the next
        // projector made.
        if (g_nextWithoutClient.exchange(false)) {
            SetVaskProjectionClientForTesting(nullptr);
            return;
        }
        // The projector keeps the raw pointer so tests can reach the client through Client(id).
        client = new StepClient();
        client->Initialize();
        SetVaskProjectionClientForTesting(client);
    }
    StepClient* client = nullptr;
};

// Builds a named user with colour 1; uid 0x100 gives uniqueID 256 and the name L"U256".
VASK_USER_ID User(uint32_t uid)
{
    VASK_USER_ID user;
    user.uniqueID = uid;
    user.color = 1;
    user.name = L"U" + std::to_wstring(uid);
    return user;
}

// An empty slot of the reserve list, numbered by uniqueID; SetUsers uses slots 3 and 4.
VASK_USER_ID Empty(uint32_t slot)
{
    VASK_USER_ID user;
    user.isEmpty = true;
    user.uniqueID = slot;
    return user;
}

class ManagerSteps : public ManagerBench {
protected:
    // Registers the factory before the bench's SetUp so the projectors made there are
    // StepProjectors, then sets the own user under the user-list lock.
    void SetUp() override
    {
        CProjector::RegisterFactory(CProjector::kApplicationTypeTRV10,
                                    [](CProjectorManager* owner) -> CProjector* { return new StepProjector(owner); });
        ManagerBench::SetUp();
        VASK_USER_ID own = User(kOwn);
        CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        manager->GetUserInfoList()->SetUserInfoMySelf(CUserInfo(own));
    }
    void TearDown() override
    {
        ManagerBench::TearDown();
        // Puts the real factory back after the bench is down, so later tests make plain
        // CProjectorTRV10 projectors.
        CProjector::RegisterFactory(CProjector::kApplicationTypeTRV10,
                                    [](CProjectorManager* owner) -> CProjector* { return new CProjectorTRV10(owner); });
    }

    void Add(int id, bool withClient = true)
    {
        // Set right before AddProjector so that this projector's Initialize consumes it.
        g_nextWithoutClient = !withClient;
        AddProjector({id, 10 + id});
    }
    // Step returns null for a projector that is not a StepProjector. Client dereferences that
    // result and returns null for a projector added without a client.
    StepProjector* Step(int id) { return dynamic_cast<StepProjector*>(manager->GetProjector(id)); }
    StepClient* Client(int id) { return Step(id)->client; }

    // The own user and the other user on `screens` active screens (0 to 2),
    // in configuration 2, or 3 under the other user's moderation.
    void SetUsers(int screens, bool participant, uint32_t lockValue)
    {
        CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        CUserInfoList* list = manager->GetUserInfoList();
        const VASK_USER_ID_LIST all = {User(kOwn), User(kOther)};
        const VASK_USER_ID_LIST reserve = {User(kOwn), User(kOther), Empty(3), Empty(4)};
        // The active list is the first `screens` entries of the reserve: 0 gives none, 1 the own
        // user, and 2 the own and the other user.
        const VASK_USER_ID_LIST active(reserve.begin(), reserve.begin() + screens);
        // Static, so each call in the process sends a higher sequence number than the one before,
        // across tests too.
        static uint32_t sequence = 0;
        ASSERT_EQ(list->UpdateUserList(++sequence, &all, &active, &reserve), 0);
        ASSERT_EQ(list->GetNowActiveScreenCount(), screens);
        VASK_USER_ID moderator = User(kOther);
        // A participant gets GENERAL control with the other user as moderator; otherwise the mode
        // is COLLAB. The assertion that follows ties each choice to its configuration.
        ASSERT_EQ(list->SetProjectionMode(participant ? VASK_MDR_CONTROL_GENERAL : VASK_MDR_CONTROL_COLLAB,
                                          &moderator, nullptr, nullptr),
                  0);
        ASSERT_EQ(list->GetProjectionConfiguration(),
                  participant ? kProjectionConfigModeratedByOther : kProjectionConfigCollaboration);
        list->GetScreenLockStatusInfo()->nValue = lockValue;
    }
    // A projector's session state and the projection mode it reports.
    void SetProjector(int id, VaskClientStatus clientStatus, int mode)
    {
        // Sets the client's connect status, clears the started-projection flag and stores mode as
        // the pending projection mode.
        lumora::test::PlaceConnectStatus(*Client(id), clientStatus);
        Step(id)->SetStartedProjection(false);
        Step(id)->SetPendingProjectionModeParameter(mode);
    }
};

// Sets up four projectors: 1 asked to offer with WebRTC allowed, 2 with nothing set, 3 asked to
// offer but disconnecting, and 4 without a multi-user client.
TEST_F(ManagerSteps, WebRTCStepOffersWhereAskedAndSkipsDisconnectingClients)
{
    RecordingLog log(&g_pPrjControllerLog);
    for (int id : {1, 2, 3})
        Add(id);
    Add(4, false); // no multi-user client: nothing to do, no failure
    Client(1)->SetIsSendOfferSDP(true);
    Client(1)->nextWebRTC = true;
    Client(3)->SetIsSendOfferSDP(true);
    Client(3)->nextWebRTC = true;
    Client(3)->SetDisconnectFlag(1);

    struct Expected {
        int id;
        int offers;
        bool flagAfter;
        int playStates;
        int protocolChanges;
        bool webRTC;
    };
    // After one pass, projector 1 has sent one offer, cleared its flag, sent one play state and is
    // in WebRTC mode. Projector 2 has sent one play state and one protocol change and stays on the
    // picture channel. Projector 3 has sent nothing and keeps its flag.
    const Expected expected[] = {
        {1, 1, false, 1, 0, true},  // a client starts in WebRTC mode
        {2, 0, false, 1, 1, false}, // WebRTC not allowed: back to the picture channel
        {3, 0, true, 0, 0, true},   // disconnecting: neither the offer nor the updates
    };
    // The second pass must leave every counter unchanged: a spent offer flag is not sent again,
    // and unchanged state sends no new updates. The log shows projector 3 skipped on both passes.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(manager->SendWebRTCCmd(), 0);
        // The second pass: the flag is spent and nothing changed since.
        for (const Expected& e : expected) {
            SCOPED_TRACE(e.id);
            EXPECT_EQ(Client(e.id)->offers.load(), e.offers);
            EXPECT_EQ(Client(e.id)->IsSendOfferSDP(), e.flagAfter);
            EXPECT_EQ(Client(e.id)->playStates.load(), e.playStates);
            EXPECT_EQ(Client(e.id)->protocolChanges.load(), e.protocolChanges);
            EXPECT_EQ(Client(e.id)->IsWebRTCMode(), e.webRTC);
        }
    }
    EXPECT_EQ(log.Count("Target!!(ID:1)"), 1u);
    EXPECT_EQ(log.Count("Skip!!(ID:3)"), 2u);
    EXPECT_FALSE(log.Contains("Target!!(ID:3)"));

    // A new projection mode reaches the projector at the next pass.
    SetProjector(2, VaskClientStatus::Sending, kPlay);
    // Marks projection as started and changes the mode to kPause. The next pass then sends
    // projector 2 one more play state (2 in all), while projector 1 stays at 1.
    Step(2)->SetStartedProjection(true);
    Step(2)->SetProjectionMode(kPause);
    manager->SendWebRTCCmd();
    EXPECT_EQ(Client(2)->playStates.load(), 2);
    EXPECT_EQ(Client(1)->playStates.load(), 1);
}

TEST_F(ManagerSteps, WebRTCQueries)
{
    Add(1);
    Add(2);
    Add(3, false);
    Client(1)->nextWebRTC = true;
    Client(2)->nextWebRTC = false;
    // One step sets the modes the queries report: client 1 in WebRTC mode, client 2 on the picture
    // channel.
    manager->SendWebRTCCmd();
    ASSERT_TRUE(Client(1)->IsWebRTCMode());
    ASSERT_FALSE(Client(2)->IsWebRTCMode());

    struct Case {
        const char* what;
        int id;
        int result;
        bool webRTC;
        int method;
    };
    // Known ids return 0, and unknown or negative ids return -4. The method is 2 for the WebRTC
    // client and 0 otherwise.
    const Case cases[] = {
        {"WebRTC mode", 1, 0, true, 2},
        {"picture channel", 2, 0, false, 0},
        {"no multi-user client", 3, 0, false, 0},
        {"unknown id", 99, -4, false, 0},
        {"negative id", -1, -4, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both outputs start at values the query must overwrite: webRTC at the opposite of the
        // expected value and method at 7. So an unknown id returning -4 must still write false and
        // 0.
        bool webRTC = !c.webRTC;
        int method = 7;
        EXPECT_EQ(manager->IsWebRTCMode(c.id, &webRTC), c.result);
        EXPECT_EQ(webRTC, c.webRTC);
        EXPECT_EQ(manager->GetWebRTCEncodeMethod(c.id, &method), c.result);
        EXPECT_EQ(method, c.method);
    }
    // A null output pointer gives -5.
    EXPECT_EQ(manager->IsWebRTCMode(1, nullptr), -5);
    EXPECT_EQ(manager->GetWebRTCEncodeMethod(1, nullptr), -5);
    // No connect list yet: no listed projector, no WebRTC.
    EXPECT_FALSE(manager->GetIsUseWebRTC());
}

// Uses two projectors; each case sets the users, the screen lock and both projectors' status and
// mode before the query.
TEST_F(ManagerSteps, PenForwardingRunStatus)
{
    for (int id : {1, 2})
        Add(id);
    struct Projector {
        VaskClientStatus status;
        int mode;
    };
    struct Case {
        const char* what;
        bool participant;
        uint32_t lock;
        Projector first, second;
        int screens;
        bool run;
        const char* why;
    };
    const VaskClientStatus kSending = VaskClientStatus::Sending;
    const VaskClientStatus kPaused = VaskClientStatus::Pause;
    const VaskClientStatus kAccepted = VaskClientStatus::Connected;
    // With the own user as participant, lock value 1 stops the run, value 2 does not, and a
    // non-participant's lock is ignored. The first projector in Sending or Pause decides by its
    // mode, while one in Connected or Init is passed over. Play with kSubMode still runs, and an
    // active screen count other than 1 stops the run.
    const Case cases[] = {
        {"participant, screen locked", true, 1, {kSending, kPlay}, {kSending, kPlay}, 1, false, "Lock:On"},
        {"participant, other lock bits", true, 2, {kSending, kPlay}, {kSending, kPlay}, 1, true, nullptr},
        {"lock of a non-participant", false, 1, {kSending, kPlay}, {kSending, kPlay}, 1, true, nullptr},
        {"first connected not in Play", false, 0, {kSending, kPause}, {kSending, kPlay}, 1, false,
         "ProjectionMode:NotPlay"},
        {"paused channel still connected", false, 0, {kPaused, kPause}, {kSending, kPlay}, 1, false,
         "ProjectionMode:NotPlay"},
        {"first not connected: the next decides", false, 0, {kAccepted, kPause}, {kSending, kPlay}, 1, true, nullptr},
        {"only the first connected counts", false, 0, {kSending, kPlay}, {kSending, kPause}, 1, true, nullptr},
        {"none connected", false, 0, {kAccepted, kPause}, {VaskClientStatus::Init, kPause}, 1, true, nullptr},
        {"Play with the sub mode", false, 0, {kSending, kPlay | kSubMode}, {kSending, kPause}, 1, true, nullptr},
        {"two screens", false, 0, {kSending, kPlay}, {kSending, kPlay}, 2, false, "ScreenNum:Not1"},
        {"no active screen", false, 0, {kSending, kPlay}, {kSending, kPlay}, 0, false, "ScreenNum:Not1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUsers(c.screens, c.participant, c.lock);
        SetProjector(1, c.first.status, c.first.mode);
        SetProjector(2, c.second.status, c.second.mode);
        // Created after the setup so it holds only the query's own log lines; a case that runs
        // writes none.
        RecordingLog log(&g_pPrjControllerLog);
        EXPECT_EQ(manager->GetFcnRunStatus(), c.run);
        if (c.why)
            EXPECT_TRUE(log.Contains(c.why));
        else
            EXPECT_EQ(log.Lines().size(), 0u);
    }

    // The update also runs inside steps that hold the user-list lock.
    SetUsers(1, false, 0);
    SetProjector(1, VaskClientStatus::Sending, kPlay);
    RecordingLog log(&g_pPrjControllerLog);
    {
        // UpdateFcnRunStatus is called while this thread already holds the user-list lock; it must
        // still finish and log the new run status.
        CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        manager->UpdateFcnRunStatus();
    }
    EXPECT_TRUE(log.Contains("bRunStatus=1"));
}

// Projector 3 has no multi-user client and does not stop the notice in any of these cases.
TEST_F(ManagerSteps, SuspendNoticeAndConnectingStatus)
{
    for (int id : {1, 2})
        Add(id);
    Add(3, false);
    struct Case {
        const char* what;
        ManagerStatus managerStatus;
        VaskClientStatus first, second;
        bool posted;
        const char* log;
    };
    // No notice is posted while the manager is NotConnect, or when a client is in Error or Init.
    // One notice, with no data and size 0, is posted when both clients are Sending or Pause, or
    // during ConnectingRest when they are Connecting or ReqReconnect.
    const Case cases[] = {
        {"not connected", ManagerStatus::NotConnect, VaskClientStatus::Sending, VaskClientStatus::Sending, false,
         "Not Connect Status1"},
        {"a client failed", ManagerStatus::Connecting, VaskClientStatus::Sending, VaskClientStatus::Error, false,
         "Not Connect Status2"},
        {"a client not started", ManagerStatus::Connecting, VaskClientStatus::Init, VaskClientStatus::Sending, false,
         "Not Connect Status3"},
        {"all in the session", ManagerStatus::Connecting, VaskClientStatus::Sending, VaskClientStatus::Pause, true, "Notify!!"},
        {"connecting or reconnecting clients", ManagerStatus::ConnectingRest, VaskClientStatus::Connecting,
         VaskClientStatus::ReqReconnect, true, "Notify!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sets the manager status directly; the assertion checks that the query reads it back
        // unchanged.
        manager->SetConnectStatusForTesting(c.managerStatus);
        ASSERT_EQ(manager->GetTRV10ConnectStatus(), c.managerStatus);
        lumora::test::PlaceConnectStatus(*Client(1), c.first);
        lumora::test::PlaceConnectStatus(*Client(2), c.second);
        // Cleared so each case counts only its own notices.
        notices.Clear();
        RecordingLog log(&g_pPrjControllerLog);
        manager->NotifySuspendOS();
        const auto posted = notices.Of(e_NotifySuspendOS);
        EXPECT_EQ(posted.size(), c.posted ? 1u : 0u);
        if (c.posted) {
            EXPECT_FALSE(posted[0].hasData);
            EXPECT_EQ(posted[0].size, 0);
        }
        // The suspend notice, or nothing, is all that may be posted.
        EXPECT_EQ(notices.All().size(), posted.size()) << "no other notice";
        EXPECT_TRUE(log.Contains(c.log));
        // Among these statuses, IsConnecting is true exactly for Connecting and ConnectingRest.
        EXPECT_EQ(manager->IsConnecting(), c.managerStatus == ManagerStatus::Connecting ||
                                               c.managerStatus == ManagerStatus::ConnectingRest);
    }
}

// The session thread's WebRTC step and user-list changes against the
// engine's and the power notification's queries.
TEST_F(ManagerSteps, StepAndQueriesFromOtherThreads)
{
    // Uses two projectors with clients. The manager is put in Connecting so that NotifySuspendOS
    // gets past its first status check, as in the previous test.
    for (int id : {1, 2})
        Add(id);
    SetUsers(1, false, 0);
    manager->SetConnectStatusForTesting(ManagerStatus::Connecting);
    constexpr int kRounds = 300;
    std::atomic<bool> sessionDone{false};
    // Each round varies the offer flag (every third round), the WebRTC answer (every other round),
    // client 2's status (Error every fifth round), the screen count, the moderation and the lock,
    // then the projection mode, so the queries below see state changing under them.
    std::thread session([&] {
        for (int round = 0; round < kRounds; ++round) {
            Client(1)->SetIsSendOfferSDP(round % 3 == 0);
            Client(1)->nextWebRTC = round % 2 == 0;
            lumora::test::PlaceConnectStatus(*Client(2), round % 5 == 0 ? VaskClientStatus::Error : VaskClientStatus::Sending);
            manager->SendWebRTCCmd();
            SetUsers(1 + round % 2, round % 4 == 0, static_cast<uint32_t>(round % 2));
            manager->SetProjectionModeParameter(-1, round % 2 == 0 ? kPlay : kPause);
        }
        sessionDone = true;
    });
    int queries = 0;
    // Keeps querying until the session thread is done and at least 300 rounds of queries have run,
    // so the queries overlap the whole session loop.
    while (!sessionDone.load() || queries < kRounds) {
        bool webRTC = false;
        int method = 0;
        manager->IsWebRTCMode(1, &webRTC);
        manager->GetWebRTCEncodeMethod(1, &method);
        // The method read mid-change must be one of the two values the manager reports.
        EXPECT_TRUE(method == 0 || method == 2);
        manager->GetFcnRunStatus();
        manager->NotifySuspendOS();
        manager->GetIsUseWebRTC();
        ++queries;
    }
    session.join();
    // Round 0 already sets client 1's offer flag with WebRTC allowed, so at least one offer is
    // expected.
    EXPECT_GT(Client(1)->offers.load(), 0);
}

} // namespace
