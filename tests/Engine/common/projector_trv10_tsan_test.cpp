// Connect-sequence servers ending together: exactly one of them sees the
// count of running servers reach zero.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Engine/common/CProjectorManagerTRV10NoticeFilter.h"

namespace {

TEST(ManagerTRV10ServerCountTsan, ServersEndingTogetherPostOneClose)
{
    for (int round = 0; round < 200; ++round) {
        const int servers = 2 + round % 3;
        CProjectorManagerTRV10ServerCount count;
        count.Started(servers);
        std::atomic<int> closes{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < servers; ++i)
            threads.emplace_back([&] {
                while (!go.load())
                    std::this_thread::yield();
                if (count.Ended())
                    ++closes;
            });
        go = true;
        for (std::thread& thread : threads)
            thread.join();
        ASSERT_EQ(closes.load(), 1) << "round " << round;
        EXPECT_EQ(count.Running(), 0);
    }
}

} // namespace
