// Connect-sequence servers ending together: exactly one of them sees the
// count of running servers reach zero and the manager posts exactly one
// close notice; status requests from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Engine/common/CProjectorManagerTRV10NoticeFilter.h"
#include "Platform/Clock/Clock.h"
#include "ProjectorTRV10TestSupport.h"
#include "support/ScopedTestHook.h"

namespace {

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
    for (int round = 0; round < 200; ++round) {
        const int servers = 2 + round % 3;
        CProjectorManagerTRV10ServerCount count;
        count.Started(servers);
        std::atomic<int> closes{0};
        RunTogether(servers, [&](int) {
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
    lumora::platform::ManualClock clock;
    lumora::test::ScopedTestHook installed(lumora::platform::InstallClockForTesting, &clock);
    for (int round = 0; round < 50; ++round) {
        notices.Clear();
        manager->SetRunningServersForTesting(2);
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
        manager->SetTRV10ConnectStatus(TRV10STATUS_RECONNECTING); // leaves any status
        manager->SetTRV10ConnectStatus(TRV10STATUS_SESSION);      // 7
        manager->SetTRV10ConnectStatus(TRV10STATUS_SESSION);      // 4 with -423
        RunTogether(3, [&](int i) {
            manager->SetTRV10ConnectStatus(i == 0 ? TRV10STATUS_RECONNECT_BEGIN : TRV10STATUS_SESSION);
            (void)manager->GetTRV10ConnectStatus();
        });
        const int status = manager->GetTRV10ConnectStatus();
        EXPECT_TRUE(status == TRV10STATUS_RECONNECT_BEGIN || status == TRV10STATUS_SESSION) << status;
    }
}

} // namespace
