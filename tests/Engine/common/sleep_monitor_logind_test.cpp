// The sleep monitor on the logind backend, against a stand-in login manager
// on a private bus of the test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "Engine/common/CProjectionController.h"
#include "RecordingLog.h"
#include "support/PeerProcess.h"
#include "support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;
using lumora::test::PeerProcess;
using lumora::test::RecordingLog;
using lumora::test::WaitUntil;

// Manager double that counts NotifySuspendOS calls. The counter is atomic because the notice may
// arrive on the monitor's thread while the test reads it.
class SuspendCountingManager : public ISessionProjectorManager {
public:
    int GetConncectMode() override { return 0; }
    ISessionController* GetProjectionController() override { return nullptr; }
    bool IsDisconnecting() override { return false; }
    IFCNTranslater* GetFCNTranslater() override { return nullptr; }
    bool IsTRVManager() override { return false; }
    int ReportSessionStatus(ManagerStatus) override { return 0; }
    void NotifySuspendOS() override { ++suspends; }
    std::atomic<int> suspends{0};
};

// "held taken" from the service, polled until `done` holds or the service
// stops answering.
template <typename Done>
std::pair<int, int> WaitForInhibitors(PeerProcess& peer, Done done)
{
    // Counts start at -1. If the service never answers, the values stay -1 and fail every check.
    std::pair<int, int> counts{-1, -1};
    WaitUntil(
        [&] {
            peer.writeLine("COUNT");
            auto line = peer.readLine(5s);
            // With no reply within 5 s the wait ends early, returning whatever was last parsed.
            if (!line)
                return true;
            // A line that does not match leaves the counts as they were.
            std::sscanf(line->c_str(), "INHIBITORS held=%d taken=%d", &counts.first, &counts.second);
            return done(counts);
        },
        30s, [] { std::this_thread::sleep_for(20ms); });
    return counts;
}

TEST(SleepMonitorLogind, PrepareForSleepNotifiesOnceAndTheInhibitorFollowsTheSleep)
{
    PeerProcess service("login1_service.py", {"--max-seconds", "60"});
    const std::string ready = service.waitReady(20s);
    const std::string prefix = "READY address=";
    ASSERT_EQ(0u, ready.rfind(prefix, 0)) << ready;
    // The logind backend reaches the login manager through the system bus address, which now
    // points at the test's private bus.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ready.substr(prefix.size()).c_str(), 1);

    SuspendCountingManager manager;
    {
        CProjectionController controller;
        controller.SetProjectorManager(&manager);
        controller.StartSleepMonitorMac();
        controller.StartSleepMonitorMac(); // one monitor
        auto counts = WaitForInhibitors(service, [](auto c) { return c.first == 1; });
        EXPECT_EQ(1, counts.first);
        EXPECT_EQ(1, counts.second);

        // "SENT" confirms the signal has gone out before the test waits for the inhibitor to be
        // released.
        service.writeLine("SLEEP true");
        ASSERT_EQ("SENT", service.readLine(5s).value_or(""));
        counts = WaitForInhibitors(service, [](auto c) { return c.first == 0; });
        EXPECT_EQ(0, counts.first); // released after the notice
        EXPECT_EQ(1, manager.suspends.load());

        service.writeLine("SLEEP false");
        ASSERT_EQ("SENT", service.readLine(5s).value_or(""));
        counts = WaitForInhibitors(service, [](auto c) { return c.first == 1; });
        // taken=2 counts the inhibitor from before the sleep and the new one after waking. Waking
        // does not notify the manager again.
        EXPECT_EQ(1, counts.first); // a new one after waking
        EXPECT_EQ(2, counts.second);
        EXPECT_EQ(1, manager.suspends.load());

        // Stopping must not wait out any long bus time-out.
        const auto before = std::chrono::steady_clock::now();
        controller.StopSleepMonitorMac();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    }
    // Once the controller is destroyed, no inhibitor is held.
    auto counts = WaitForInhibitors(service, [](auto c) { return c.first == 0; });
    EXPECT_EQ(0, counts.first);
    // Later tests must not use this test's bus once it is gone.
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST(SleepMonitorLogind, WithoutABusTheMonitorEndsAtOnceAndTheFlagStays)
{
    // A socket path under the temporary directory that nothing listens on, made distinct by the
    // process id, so connecting to the bus fails.
    const std::string missing = "unix:path=" + std::string(::testing::TempDir()) + "/no-such-bus-" +
                                std::to_string(getpid());
    setenv("DBUS_SYSTEM_BUS_ADDRESS", missing.c_str(), 1);
    RecordingLog log(&g_pPrjControllerLog);
    CProjectionController controller;
    controller.StartSleepMonitorMac();
    WaitUntil([&] { return log.Contains("Failed to register for power notifications"); }, 30s);
    EXPECT_TRUE(log.Contains("Failed to register for power notifications"));
    // The running flag stays set after the monitor fails to register and is cleared only by
    // StopSleepMonitorMac.
    EXPECT_TRUE(controller.IsSleepMonitorRunning());
    controller.StopSleepMonitorMac();
    EXPECT_FALSE(controller.IsSleepMonitorRunning());
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

} // namespace
