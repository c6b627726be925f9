// The pieces the projection controller owns on this platform: the sleep
// monitor (on the fake will-sleep source), the remote-control kit watch and
// its page keys (on the fake USB host and the recording input sink), and the
// external-process list.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Engine/Mac/CommonMac/CPRCKController.h"
#include "Engine/Mac/CommonMac/RemoteControlKitIds.h"
#include "Engine/common/CExternalProcessManager.h"
#include "Engine/common/CProjectionController.h"
#include "Platform/Input/Input.h"
#include "Platform/System/SleepWatcher.h"
#include "Platform/Usb/FakeUsb.h"
#include "RecordingLog.h"
#include "support/ScopedTestHook.h"
#include "support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;
using lumora::platform::KeyEvent;
using lumora::platform::kKeyCodePageDown;
using lumora::platform::kKeyCodePageUp;
using lumora::platform::usb::FakeDeviceConfig;
using lumora::platform::usb::FakeUsbHost;
using lumora::test::RecordingLog;
using lumora::test::ScopedTestHook;
using lumora::test::WaitUntil;

// Each wait below is bounded by this: a guard against a hang, not a tuned pause.
constexpr std::chrono::seconds kWaitLimit{10};

// ---------------------------------------------------------------- sleep monitor

class SuspendCountingManager : public ISessionProjectorManager {
public:
    // Only NotifySuspendOS has an effect here; every other override returns a fixed zero, false or
    // null, and the tests read nothing but the suspend count.
    int GetConncectMode() override { return 0; }
    ISessionController* GetProjectionController() override { return nullptr; }
    bool IsDisconnecting() override { return false; }
    IFCNTranslater* GetFCNTranslater() override { return nullptr; }
    bool IsTRVManager() override { return false; }
    int ReportSessionStatus(ManagerStatus) override { return 0; }
    void NotifySuspendOS() override { ++suspends; }
    // Atomic because a monitor thread may increment it while the test thread polls it through
    // WaitUntil.
    std::atomic<int> suspends{0};
};

class SleepMonitor : public ::testing::Test {
protected:
    // The manager is set before any start, so a will-sleep notice always has a manager to reach.
    SleepMonitor() { controller.SetProjectorManager(&manager); }

    lumora::platform::FakeSleepSource source;
    // Member order matters: destruction runs in reverse, so the controller goes first, then the
    // hook uninstalls the source, then the source itself.
    ScopedTestHook<lumora::platform::FakeSleepSource*> hook{lumora::platform::InstallSleepSourceForTesting, &source};
    RecordingLog log{&g_pPrjControllerLog};
    SuspendCountingManager manager;
    CProjectionController controller; // stopped before the fakes go
};

TEST_F(SleepMonitor, WillSleepNotifiesTheManagerOnceAndTwoStartsRunOneMonitor)
{
    // Two starts back to back; the wait and the 50 ms pause after it check that no second watcher
    // registers late.
    controller.StartSleepMonitorMac();
    controller.StartSleepMonitorMac();
    ASSERT_TRUE(WaitUntil([&] { return source.RegisteredWatchers() == 1; }, kWaitLimit));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(1, source.RegisteredWatchers());

    source.SendWillSleep();
    ASSERT_TRUE(WaitUntil([&] { return manager.suspends == 1; }, kWaitLimit));
    // After the count first reaches 1, this pause gives a duplicate notification time to show up
    // before the count is checked again.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(1, manager.suspends.load());

    // The stop is timed: an interrupted watcher lets it return promptly, and the 10 s bound only
    // catches a stop that waits out a run slice.
    const auto before = std::chrono::steady_clock::now();
    controller.StopSleepMonitorMac();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    EXPECT_FALSE(controller.IsSleepMonitorRunning());
    EXPECT_EQ(0, source.RegisteredWatchers());
}

TEST_F(SleepMonitor, OtherPowerMessagesAreIgnored)
{
    // PowerCallback is static and takes the controller as its first argument; only the will-sleep
    // message with a non-null controller reaches NotifySuspendOS, so a null controller is ignored
    // even for that message.
    CProjectionController::PowerCallback(&controller, 0, 0xE0000300, nullptr); // has powered on
    CProjectionController::PowerCallback(&controller, 0, 0xE0000270, nullptr);
    CProjectionController::PowerCallback(nullptr, 0, CProjectionController::kMessageSystemWillSleep, nullptr);
    EXPECT_EQ(0, manager.suspends.load());
    CProjectionController::PowerCallback(&controller, 0, CProjectionController::kMessageSystemWillSleep, nullptr);
    EXPECT_EQ(1, manager.suspends.load());
}

TEST_F(SleepMonitor, FailedRegistrationEndsTheThreadAndKeepsTheFlagUntilStop)
{
    // With registration failing, the monitor thread logs and ends, but the running flag stays set;
    // the single "Failed to register" line below proves that the second start ran no new thread.
    source.SetRegistrationFails(true);
    controller.StartSleepMonitorMac();
    ASSERT_TRUE(WaitUntil([&] { return log.Contains("Failed to register for power notifications"); }, kWaitLimit));
    EXPECT_TRUE(log.Contains("CProjectionController::SleepMonitor"));
    EXPECT_TRUE(controller.IsSleepMonitorRunning());
    // Still set: a second start makes no new monitor.
    controller.StartSleepMonitorMac();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(1u, log.Count("Failed to register"));

    // Stop clears the flag left by the failed run, so a start with working registration then
    // registers exactly one watcher.
    controller.StopSleepMonitorMac();
    EXPECT_FALSE(controller.IsSleepMonitorRunning());
    source.SetRegistrationFails(false);
    controller.StartSleepMonitorMac();
    EXPECT_TRUE(WaitUntil([&] { return source.RegisteredWatchers() == 1; }, kWaitLimit));
    controller.StopSleepMonitorMac();
}

// A stop must not wait out the slice the monitor is in: with hour-long slices
// a missed interrupt hangs the test.
TEST(SleepWatcherInterrupt, EndsTheRunningSliceAndEveryLaterOne)
{
    // The watcher is driven directly, without a controller: one Interrupt must end both hour-long
    // slices, or the join never returns.
    lumora::platform::FakeSleepSource source;
    std::unique_ptr<lumora::platform::SleepWatcher> watcher = source.CreateWatcher();
    ASSERT_TRUE(watcher->Register([] {}));
    std::atomic<bool> entered{false};
    std::thread runner([&] {
        // The flag is set before RunFor, so the Interrupt may land before the first slice starts;
        // the test then also needs an earlier interrupt to end a slice begun afterwards.
        entered = true;
        watcher->RunFor(std::chrono::hours(1));
        watcher->RunFor(std::chrono::hours(1));
    });
    ASSERT_TRUE(WaitUntil([&] { return entered.load(); }, kWaitLimit));
    watcher->Interrupt();
    runner.join();
}

// ---------------------------------------------------------------- kit and keys

FakeDeviceConfig Kit(uint32_t product = kRemoteControlKitProductID)
{
    // The vendor is always the kit's; the product defaults to the kit's, and any other value gives
    // a same-vendor device that is not a kit.
    FakeDeviceConfig config;
    config.vendorId = kRemoteControlKitVendorID;
    config.productId = product;
    return config;
}

class RemoteControlKeys : public ::testing::Test {
protected:
    FakeUsbHost host;
    ScopedTestHook<lumora::platform::usb::UsbHost*> hostHook{lumora::platform::usb::InstallUsbHostForTesting, &host};
    lumora::platform::RecordingInputSink sink;
    RecordingLog usbLog{&g_pUDServiceLog};

    // The sink is installed for each test and removed afterwards, so no later post reaches a
    // destroyed sink.
    void SetUp() override { lumora::platform::InstallInputSinkForTesting(&sink); }
    void TearDown() override { lumora::platform::InstallInputSinkForTesting(nullptr); }
};

TEST_F(RemoteControlKeys, AttachedKitTurnsPageCommandsOffUntilItIsRemoved)
{
    // The kit is plugged before the controller exists (found at start) or after it (found by an
    // appear notice); the inner block ends the controller each pass, stopping its notifications
    // before the next pass.
    for (bool plugFirst : {true, false}) {
        SCOPED_TRACE(plugFirst);
        sink.Clear();
        if (plugFirst)
            host.Plug(Kit());
        {
            CPRCKControllerMac controller;
            if (!plugFirst)
                host.Plug(Kit());
            ASSERT_TRUE(WaitUntil([&] { return controller.IsKitConnecting(); }, kWaitLimit));
            // While a kit is connected, RumCommand still returns 0 but posts nothing, for paired
            // (0, 1) and single-edge (4) commands alike.
            EXPECT_EQ(0, controller.RumCommand(0));
            EXPECT_EQ(0, controller.RumCommand(1));
            EXPECT_EQ(0, controller.RumCommand(4));
            EXPECT_TRUE(sink.KeyEvents().empty());

            host.Unplug();
            ASSERT_TRUE(WaitUntil([&] { return !controller.IsKitConnecting(); }, kWaitLimit));
            // Once the kit is gone, command 0 posts again: a down and an up, so two events.
            EXPECT_EQ(0, controller.RumCommand(0));
            EXPECT_EQ(2u, sink.KeyEvents().size());
        }
    }
    // Checked across both passes: each pass logs one appearance and one disappearance, and the kit
    // count moves only between 1 and 0.
    EXPECT_TRUE(usbLog.Contains("notify start success"));
    EXPECT_TRUE(usbLog.Contains("deviceAppeared, _connectingKitCount=1"));
    EXPECT_TRUE(usbLog.Contains("deviceDisappeared, _connectingKitCount=0"));
    EXPECT_EQ(2u, usbLog.Count("Device appeared"));
    EXPECT_EQ(2u, usbLog.Count("Device disappeared"));
    EXPECT_TRUE(usbLog.Contains("notify stop"));
}

TEST_F(RemoteControlKeys, AnotherProductOfTheSameVendorIsNoKit)
{
    CPRCKControllerMac controller;
    // A different product of the same vendor: waiting for host idle and handled notices, rather
    // than a timed pause, makes the checks run after the notices were processed.
    host.Plug(Kit(kRemoteControlKitProductID + 1));
    ASSERT_TRUE(host.WaitUntilIdle());
    ASSERT_TRUE(controller.WaitUntilNoticesHandled());
    EXPECT_FALSE(controller.IsKitConnecting());
    host.Unplug();
    ASSERT_TRUE(controller.WaitUntilNoticesHandled());
    // The unplug of a non-kit logs no disappearance, and page commands still post their two
    // events.
    EXPECT_FALSE(usbLog.Contains("Device disappeared"));
    EXPECT_EQ(0, controller.RumCommand(1));
    EXPECT_EQ(2u, sink.KeyEvents().size());
}

// command is passed to RumCommand, keys are the events expected in order, and resultWhenRefused is
// what both post functions return once the sink refuses.
struct KeyCase {
    int command;
    std::vector<KeyEvent> keys;
    int resultWhenRefused; // when the sink cannot make the event
};

class KeyTable : public RemoteControlKeys, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTable, CommandPostsItsKeys)
{
    const KeyCase& c = GetParam();
    CPRCKControllerMac controller;
    EXPECT_EQ(0, controller.RumCommand(c.command));
    const auto keys = sink.KeyEvents();
    ASSERT_EQ(c.keys.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(c.keys[i].keyCode, keys[i].keyCode) << i;
        EXPECT_EQ(c.keys[i].down, keys[i].down) << i;
    }
    // Once refused, commands that post a press pair or nothing return 0, while the single-edge
    // commands 4 to 7 return 1000 from both post functions.
    sink.SetRefuseKeys(true);
    EXPECT_EQ(c.resultWhenRefused, controller.CGPostKeyboardEvent_New(c.command));
    EXPECT_EQ(c.resultWhenRefused, controller.CGPostKeyboardEvent_Deprecated106(c.command));
}

// 0 and 1 press and release page up or page down; 4 and 5 send the page-up down and up edges
// alone, 6 and 7 the page-down ones; 2, 3, 8 and -1 post nothing.
INSTANTIATE_TEST_SUITE_P(
    Commands, KeyTable,
    ::testing::Values(KeyCase{0, {{kKeyCodePageUp, true}, {kKeyCodePageUp, false}}, 0},
                      KeyCase{1, {{kKeyCodePageDown, true}, {kKeyCodePageDown, false}}, 0},
                      KeyCase{4, {{kKeyCodePageUp, true}}, 1000}, KeyCase{5, {{kKeyCodePageUp, false}}, 1000},
                      KeyCase{6, {{kKeyCodePageDown, true}}, 1000}, KeyCase{7, {{kKeyCodePageDown, false}}, 1000},
                      KeyCase{2, {}, 0}, KeyCase{3, {}, 0}, KeyCase{8, {}, 0}, KeyCase{-1, {}, 0}));

// A press and its release can come from separate calls, and the sink keeps their order.
TEST_F(RemoteControlKeys, PressAndReleaseAsTwoSeparatePosts)
{
    CPRCKControllerMac controller;
    EXPECT_EQ(0, controller.RumCommand(4));
    EXPECT_EQ(1u, sink.KeyEvents().size());
    EXPECT_EQ(0, controller.RumCommand(5));
    const auto keys = sink.KeyEvents();
    ASSERT_EQ(2u, keys.size());
    EXPECT_TRUE(keys[0].down);
    EXPECT_FALSE(keys[1].down);
}

// ---------------------------------------------------------------- external processes

TEST(ExternalProcessManager, MakesNothingAndDeletesFromAnEmptyList)
{
    // An empty manager creates nothing for id 1 with either flag, deleting returns 0, and the list
    // pointer stays non-null and empty even after Release.
    CExternalProcessManager manager;
    EXPECT_EQ(nullptr, manager.CreateExternalProcess(1, false));
    EXPECT_EQ(nullptr, manager.CreateExternalProcess(1, true));
    EXPECT_FALSE(manager.IsExistProcess(1));
    EXPECT_EQ(0, manager.DeleteExternalProcess(1));
    ASSERT_NE(nullptr, manager.GetExternalProcessList());
    EXPECT_TRUE(manager.GetExternalProcessList()->empty());
    manager.Release();
    EXPECT_TRUE(manager.GetExternalProcessList()->empty());
}

} // namespace
