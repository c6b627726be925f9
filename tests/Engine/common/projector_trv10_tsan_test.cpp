// Connect-sequence servers ending together: exactly one of them sees the
// count of running servers reach zero and the manager posts exactly one
// close notice; status requests from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "Engine/common/CProjectorManagerTRV10NoticeFilter.h"
#include "Engine/common/CStLock.h"
#include "Platform/Clock/Clock.h"
#include "ProjectorTRV10TestSupport.h"
#include "support/ScopedTestHook.h"

namespace {

// Starts the given number of threads, each spinning until the shared flag is set, so the bodies
// begin as close together as possible; each body gets its index, and all threads are joined before
// returning, so the locals captured by reference outlive them.
template <typename Body>
void RunTogether(int threads, Body body)
{
    std::atomic<bool> go{false};
    std::vector<std::thread> running;
    for (int i = 0; i < threads; ++i)
        running.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            body(i);
        });
    go = true;
    for (std::thread& thread : running)
        thread.join();
}

TEST(ManagerTRV10ServerCountTsan, ServersEndingTogetherPostOneClose)
{
    // Many short rounds give the race many chances; the server count cycles 2, 3, 4 (round 5 gives
    // 2 + 2 = 4).
    for (int round = 0; round < 200; ++round) {
        const int servers = 2 + round % 3;
        CProjectorManagerTRV10ServerCount count;
        count.Started(servers);
        std::atomic<int> closes{0};
        RunTogether(servers, [&](int) {
            // The assertion requires Ended to return true for exactly one caller per round, the
            // one whose end takes the count to zero.
            if (count.Ended())
                ++closes;
        });
        ASSERT_EQ(closes.load(), 1) << "round " << round;
        EXPECT_EQ(count.Running(), 0);
    }
}

class ManagerTRV10Tsan : public trv10_test::ManagerBench {};

TEST_F(ManagerTRV10Tsan, TwoServersEndingAtOnceGiveOneCloseNotice)
{
    // A manual clock is installed for the engine once, before any round runs.
    engineClock.Install<lumora::platform::ManualClock>();
    for (int round = 0; round < 50; ++round) {
        notices.Clear();
        // Reset to two running servers each round, so the two concurrent ConnectEnd calls together
        // take the count to zero.
        manager->SetRunningServersForTesting(2);
        // The two servers end with different result codes, 0 and -406, yet only one close notice
        // may follow.
        RunTogether(2, [&](int i) { manager->ConnectEnd(nullptr, i == 0 ? 0 : -406, 0, 0); });
        ASSERT_EQ(notices.Of(e_ConnectClose).size(), 1u) << "round " << round;
    }
}

TEST_F(ManagerTRV10Tsan, StatusRequestsFromSeveralThreads)
{
    AddProjector({1, 2});
    AddProjector({2, 3});
    AddProjector({3, 4});
    // A reconnect request and two session starts at once, after a reconnect
    // ended: the status lock serialises them, whatever their order.
    for (int round = 0; round < 50; ++round) {
        notices.Clear();
        // Each round starts from a reconnect that has just begun, and the three reports below move
        // the status on before the threads race.
        manager->SetConnectStatusForTesting(ManagerStatus::ReconnectBegin);
        manager->ReportSessionStatus(ManagerStatus::Reconnecting); // 6
        manager->ReportSessionStatus(ManagerStatus::Session);      // 7
        manager->ReportSessionStatus(ManagerStatus::Session);      // 4 with -423
        RunTogether(3, [&](int i) {
            // Thread 0 asks for a reconnect while the other two ask for a session, and every
            // thread also reads the status while the others may be writing it.
            manager->ReportSessionStatus(i == 0 ? ManagerStatus::ReconnectBegin : ManagerStatus::Session);
            (void)manager->GetTRV10ConnectStatus();
        });
        // Which request wins depends on thread order, so either resulting status is accepted.
        const ManagerStatus status = manager->GetTRV10ConnectStatus();
        EXPECT_TRUE(status == ManagerStatus::ReconnectBegin || status == ManagerStatus::Session)
            << static_cast<int>(status);
    }
}

// The receiver of a status notice hands it to a thread of its own, which
// sets the status again, and waits for it: the notice is posted with the
// status lock released.
struct StatusSettingReceiver {
    // Records the notice first; on a status error it sets the status from a second thread and
    // blocks in join, so that request runs while this notice is still being delivered.
    static int32_t Callback(void* context, int code, void* data, int size)
    {
        auto* self = static_cast<StatusSettingReceiver*>(context);
        trv10_test::NoticeRecorder::Callback(&self->notices, code, data, size);
        if (code == e_ConnectStatusError && self->manager) {
            std::thread other([self] { self->manager->ReportSessionStatus(ManagerStatus::ReconnectBegin); });
            other.join();
        }
        return 0;
    }
    // While this is null, the callback only records.
    CProjectorManagerTRV10* manager = nullptr;
    trv10_test::NoticeRecorder notices;
};

TEST_F(ManagerTRV10Tsan, AStatusNoticeReceiverMaySetTheStatusAgain)
{
    StatusSettingReceiver receiver;
    receiver.manager = manager.get();
    // Routes engine notices to the local receiver until the callback is restored at the end of the
    // test.
    controller.SetEngineCallback(&StatusSettingReceiver::Callback, &receiver);
    manager->SetConnectStatusForTesting(ManagerStatus::Session);
    // Moving from Session to ReconnectBegin lets the next report enter reconnection.
    manager->ReportSessionStatus(ManagerStatus::ReconnectBegin);
    // Entering reconnection posts -422; its receiver's request is refused
    // while reconnecting.
    manager->ReportSessionStatus(ManagerStatus::Reconnecting);
    ASSERT_EQ(receiver.notices.Of(e_ConnectStatusError).size(), 1u);
    EXPECT_EQ(receiver.notices.Of(e_ConnectStatusError)[0].record.nRetCode, -422);
    // The receiver's ReconnectBegin request was refused, so the status stays at Reconnecting.
    EXPECT_EQ(manager->GetTRV10ConnectStatus(), ManagerStatus::Reconnecting);
    // Restores the fixture's recorder so no notice reaches the receiver after it is destroyed.
    controller.SetEngineCallback(&trv10_test::NoticeRecorder::Callback, &notices);
}

} // namespace

namespace {

// Only the unique ID varies; colour and name are fixed.
VASK_USER_ID LayoutUser(uint32_t uid)
{
    VASK_USER_ID user;
    user.uniqueID = uid;
    user.color = 1;
    user.name = L"U";
    return user;
}

// Four screen slots: the user in the first, then slots 2 to 4 marked empty, each with its slot
// number as its ID.
VASK_USER_ID_LIST LayoutScreens(uint32_t uid)
{
    VASK_USER_ID_LIST screens = {LayoutUser(uid)};
    for (uint32_t slot = 2; slot <= 4; ++slot) {
        VASK_USER_ID empty;
        empty.isEmpty = true;
        empty.uniqueID = slot;
        screens.push_back(empty);
    }
    return screens;
}

class LayoutTsan : public trv10_test::ManagerBench {};

// The engine thread asks for layouts, the moderator role and its own mode
// while a session thread handles layout answers, user lists and control
// modes and runs the session steps.
TEST_F(LayoutTsan, EngineRequestsAgainstTheSessionThread)
{
    AddProjector({1, 3});
    AddProjector({2, 4});
    AddProjector({3, 2});
    // Projector 3 is marked master; the session thread sends its layout answers, user lists and
    // control modes through it.
    Projector(3)->SetTRV10MasterPrj(true);
    CUserInfo own;
    // 0x100 is the own ID, which the session thread uses as the updater every fourth round.
    own.UniqID = 0x100;
    {
        // Setting the own user info happens under the user-list lock.
        CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        ASSERT_TRUE(manager->GetUserInfoList()->SetUserInfoMySelf(own));
    }
    ASSERT_EQ(manager->SetRWDControlModeInfo(Projector(3), nullptr), 0);
    constexpr int kRounds = 150;
    RunTogether(2, [&](int thread) {
        for (int round = 0; round < kRounds; ++round) {
            // Thread 0 plays the engine; thread 1 plays the session thread.
            if (thread == 0) {
                manager->UpdateActiveList(nullptr);
                manager->SetUserMode(round % 2, nullptr);
                // Every third round asks for parameter 4 (rounds 0, 3, 6), the others for 1.
                manager->SetProjectionModeParameter(-1, round % 3 == 0 ? 4 : 1);
                continue;
            }
            // Sequence numbers start at 1 and rise each round.
            const uint32_t sequence = static_cast<uint32_t>(round + 1);
            const uint32_t updater = round % 4 == 0 ? 0x100 : 0x200;
            VASK_USER_ID user = LayoutUser(updater);
            VASK_USER_ID_LIST active = {LayoutUser(updater)};
            VASK_USER_ID_LIST reserve = LayoutScreens(updater);
            VASK_USER_ID_LIST all = {LayoutUser(0x100), LayoutUser(0x200)};
            manager->AnalysisAcceptUpdateActiveList(Projector(3), sequence, &user, &active, &reserve);
            manager->AnalysisAcceptMirrorUpdateActiveList(Projector(1), sequence, &user, &active, &reserve);
            manager->AnalysisRejectMirrorUpdateActiveList(Projector(2), sequence, 4, 4);
            manager->AnalysisUserList(Projector(3), sequence, &active, &reserve, &all, false);
            VASK_RWD_CONTROL_MODE mode;
            mode.mode = 1 + static_cast<uint32_t>(round % 3);
            mode.user = LayoutUser(0x200);
            // Every fifth round passes true for the last argument.
            manager->AnalysisRWDControlMode(Projector(3), &mode, round % 5 == 0);
            manager->NotifyNowProjectionModeToModerator();
            manager->NextMalutiLayoutCmd();
            manager->NextModerationCmd();
        }
    });
    // The only assertion is that some notices were posted.
    EXPECT_FALSE(notices.All().empty());
}

} // namespace
