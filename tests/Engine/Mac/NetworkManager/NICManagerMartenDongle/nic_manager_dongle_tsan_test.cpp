// The dongle's report thread writes the pairing status and the address while
// a join on another thread polls them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "DongleNICTestSupport.h"

using namespace dongle_nic_test;

namespace {

TEST(DongleNICThreads, ReportsWrittenWhileAJoinPolls)
{
    ScriptedClock clock;
    ScriptedDongle dongle;
    CNICManagerMartenDongle nic;
    nic.SetMartenDongle(&dongle);
    std::atomic<int> sleeps{0};
    // Each poll gives the reporter real time to run.
    clock.onSleep = [&](int n) {
        sleeps = n;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    };

    std::atomic<bool> stop{false};
    std::thread reporter([&] {
        constexpr uint8_t address[4] = {192, 0, 2, 9};
        // Busy reports until the join has polled a while, then paired;
        // bounded in real time.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!stop && std::chrono::steady_clock::now() < limit) {
            auto record = Report(sleeps.load() < 50 ? 1u : 3u, address);
            nic.UpdateMartenNICInfo(&record);
            bool joined = false;
            nic.CheckConnectESSID(nullptr, 0, &joined, false);
            (void)nic.CheckNICState();
            std::this_thread::yield();
        }
    });
    CancelOwner owner;
    int result = 99;
    for (int attempt = 0; attempt < 50 && result != 0; ++attempt)
        result = nic.SetESSID(&owner, nullptr, 0, 0, nullptr, false);
    stop = true;
    reporter.join();
    EXPECT_EQ(result, 0);
}

} // namespace
