// Threads meeting in the older generation's manager and in the projection
// controller's notice funnel: connect-sequence servers ending together, and
// notices posted at once from the threads that post them in a connection
// (audio send, share information, two servers, the display callback) while the
// engine thread sets parameters.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "Engine/Mac/CommonMac/CPRCKController.h"
#include "Engine/common/CProjectionController.h"
#include "Engine/common/CProjectorManagerTRV.h"
#include "Engine/common/VaskProjectionNotice.h"
#include "Platform/Display/Display.h"
#include "ProjectorTRVTestSupport.h"

using namespace trv_test;

namespace {

// Threads that start together: each waits for the go.
class StartLine {
public:
    // Each caller adds itself and then spins until the given number of parties has arrived. The
    // count is never reset, so each StartLine serves only one start.
    void Wait(int parties)
    {
        ++m_waiting;
        while (m_waiting.load() < parties)
            std::this_thread::yield();
    }

private:
    std::atomic<int> m_waiting{0};
};

TEST(OlderManagerThreads, ServersEndingTogetherPostOneClose)
{
    NoticeRecorder notices;
    CProjectionController controller;
    controller.SetEngineCallback(&NoticeRecorder::Callback, &notices);
    // Twenty rounds give the race more chances to show. Each round gets a cleared recorder, a
    // fresh manager and a fresh StartLine.
    for (int round = 0; round < 20; ++round) {
        notices.Clear();
        RecordingManagerTRV manager;
        manager.Initialize(&controller, CProjectorManager::kApplicationTypeTRV);
        manager.SetConnectMaxForTesting(2);
        // Two servers and a group of two: only the second end should post the last server's close.
        manager.SetRunningServersForTesting(2);
        StartLine line;
        // Each server thread posts its projector's close and then ends its server, at the same
        // moment as the other server and the status thread.
        auto server = [&](int id) {
            line.Wait(3);
            CONNECT_RETINFO record = RetInfo(e_ConnectClose, id, 0, 1, 2);
            manager.CallbackMessage(e_ConnectClose, &record, static_cast<int>(sizeof record));
            manager.ConnectEnd(nullptr, 0, 1, 2);
        };
        std::thread first(server, 1);
        std::thread second(server, 2);
        // The status thread alternates between Connecting and Reconnecting and queries
        // IsConnecting, working on the manager's status while the servers end.
        std::thread status([&] {
            line.Wait(3);
            for (int i = 0; i < 20; ++i) {
                manager.ReportSessionStatus(i % 2 ? ManagerStatus::Connecting : ManagerStatus::Reconnecting);
                manager.IsConnecting();
            }
        });
        first.join();
        second.join();
        status.join();
        // A close counts as a final close when it has code 0, group id -1 and category 1.
        int finalCloses = 0;
        for (const Notice& notice : notices.Of(e_ConnectClose))
            finalCloses += notice.record.nRetCode == 0 && static_cast<int32_t>(notice.record.nProjectorID) == -1 &&
                           notice.record.nRetCategory == 1;
        // The group's close (after the second projector's) and the last
        // server's: -1 twice, never more.
        ASSERT_EQ(finalCloses, 2) << "round " << round;
        // The four closes are the two projectors' closes, the group's close and the last server's
        // close.
        ASSERT_EQ(notices.Of(e_ConnectClose).size(), 4u) << "round " << round;
    }
}

// The kit's status update does nothing and every command returns 0, so the kit does no work during
// the test.
class QuietKit : public CPRCKController {
public:
    void UpdatePRCKStatus() override {}
    int RumCommand(int) override { return 0; }
};

TEST(ControllerThreads, NoticesFromEveryPostingThreadWhileTheEngineSetsParameters)
{
    lumora::platform::FakeDisplaySystem fake;
    // The fake is installed before the controller is built, so the display change callback has
    // display 1, and it is uninstalled only after the controller's scope ends.
    lumora::platform::InstallDisplaySystemForTesting(&fake);
    fake.SetGeometry(1, lumora::platform::DisplayGeometry{0, 0, 320, 240, 32, true});
    NoticeRecorder notices;
    {
        CProjectionController controller;
        controller.SetPRCKControllerForTesting(std::make_unique<QuietKit>());
        // The record is zeroed before its fields are set, so every field the test does not name
        // stays 0.
        _TRVENGINE_PRJCTRL_INITINFO record;
        std::memset(&record, 0, sizeof record);
        record.nSize = kPrjCtrlInitInfoSize;
        record.nApplicationType = CProjectorManager::kApplicationTypeTRV;
        record.pCallback = &NoticeRecorder::Callback;
        record.pCallbackContext = &notices;
        record.nFlags = kPrjCtrlFlagInstallLess;
        ASSERT_EQ(controller.Initialize(&record), 0);
        // The manager the controller built must be the TRV kind for the calls below.
        auto* manager = dynamic_cast<CProjectorManagerTRV*>(controller.GetCProjectorManager());
        ASSERT_NE(manager, nullptr);
        // A max of 1000 is above the 300 failures posted, so no group failure ever joins them.
        manager->SetConnectMaxForTesting(1000);
        // With two servers, only the second ConnectEnd posts a close.
        manager->SetRunningServersForTesting(2);

        constexpr int kRounds = 150;
        StartLine line;
        // Five threads plus the test thread, which acts as the engine thread.
        constexpr int kParties = 6;
        std::vector<std::thread> threads;
        // The audio send thread's end notice.
        threads.emplace_back([&] {
            line.Wait(kParties);
            for (int i = 0; i < kRounds; ++i)
                controller.CallbackMessage(e_AllThreadsEnded, nullptr, 0);
        });
        // The share-information thread's user-list notices.
        threads.emplace_back([&] {
            line.Wait(kParties);
            unsigned char list[8] = {8, 0, 0, 0, 1, 0, 0, 0};
            for (int i = 0; i < kRounds; ++i)
                controller.CallbackMessage(e_UserListUpdate, list, sizeof list);
        });
        // Two connect-sequence servers: their projectors' notices, then the end.
        for (int server = 0; server < 2; ++server) {
            threads.emplace_back([&, server] {
                line.Wait(kParties);
                for (int i = 0; i < kRounds; ++i) {
                    // The ids run from 0 to 299 without overlap between the servers, so no failure
                    // is dropped as a repeat.
                    CONNECT_RETINFO notice = RetInfo(e_ConnectFailed, server * kRounds + i, -406, 99, 11);
                    manager->CallbackMessage(e_ConnectFailed, &notice, static_cast<int>(sizeof notice));
                    // Each round adds 1 to the OK count and reports Connecting, so both servers
                    // work on the status at the same time as each other and as the engine.
                    manager->SetServerRecvWaitOKCount(1);
                    manager->ReportSessionStatus(ManagerStatus::Connecting);
                }
                manager->ConnectEnd(nullptr, -406, 1, 2);
            });
        }
        // The display callback.
        threads.emplace_back([&] {
            line.Wait(kParties);
            for (int i = 0; i < kRounds; ++i)
                CProjectionController::_CallbackDisplayChange(&controller, 1);
        });
        // The engine thread.
        line.Wait(kParties);
        // Each round sets audio, band and sharing parameters with values that cycle with i, and
        // switches the audio transfer on in three rounds of every four.
        for (int i = 0; i < kRounds; ++i) {
            TRVENGINE_PARAMINFO_COMMONDATA audio{16, PARAM_AUDIOTRANSFER, -1, i % 2};
            controller.SetProjectionParametersInfo(PARAM_AUDIOTRANSFER, &audio, 16);
            TRVENGINE_PARAMINFO_COMMONDATA band{16, PARAM_BAND_CONTROL, -1, i % 3};
            controller.SetProjectionParametersInfo(PARAM_BAND_CONTROL, &band, 16);
            TRVENGINE_PARAMINFO_COMMONDATA sharing{16, PARAM_SCREEN_SHARING_ON_CONNECT, -1, i % 2};
            controller.SetProjectionParametersInfo(PARAM_SCREEN_SHARING_ON_CONNECT, &sharing, 16);
            controller.UpdateWebRTCAudioTransferPj(i % 4 != 0);
            controller.IsWebRTCAudioTransfer();
        }
        for (std::thread& thread : threads)
            thread.join();

        // Each display change callback posts exactly one resolution change notice.
        EXPECT_EQ(notices.Of(e_ResolutionChange).size(), static_cast<size_t>(kRounds)) << "one per callback";
        EXPECT_EQ(notices.Of(e_UserListUpdate).size(), static_cast<size_t>(kRounds));
        // Every projector's failure once, and the last server's close once.
        EXPECT_EQ(notices.Of(e_ConnectFailed).size(), static_cast<size_t>(2 * kRounds));
        EXPECT_EQ(notices.Of(e_ConnectClose).size(), 1u);
        EXPECT_EQ(notices.Of(e_AllThreadsEnded).size(), static_cast<size_t>(kRounds)) << "nothing else runs";
        // The controller is destroyed inside the scope, before the fake display system is
        // uninstalled.
        controller.Destroy();
    }
    lumora::platform::InstallDisplaySystemForTesting(nullptr);
}

} // namespace
