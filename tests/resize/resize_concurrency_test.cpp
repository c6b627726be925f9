// Calls from several threads at once, each also split over worker threads,
// give what one call alone gives.
#include "ipp80.h"

#include <gtest/gtest.h>

#include <latch>
#include <random>
#include <thread>
#include <vector>

TEST(ResizeConcurrency, SimultaneousCallsAgreeWithSingleCalls)
{
    // Each of the four threads runs a different method, so the threads exercise different kernels
    // at the same moment.
    constexpr int kThreads = 4;
    const int methods[kThreads] = {IRESIZE_LINEAR, IRESIZE_CUBIC, IRESIZE_SUPER, IRESIZE_LANCZOS};
    std::vector<uint8_t> source(97 * 61 * 4);
    std::mt19937 random(3);
    for (uint8_t& byte : source)
        byte = static_cast<uint8_t>(random());

    // The expected outputs are computed one call at a time before any thread starts, so they serve
    // as the single-call baseline.
    std::vector<std::vector<uint8_t>> expected(kThreads), got(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        expected[i].resize(50 * 40 * 4);
        ASSERT_EQ(iResize_ipp80(source.data(), 97, 61, 97 * 4, 0, 0, 97, 61, expected[i].data(), 50 * 4, 50, 40,
                                methods[i]),
                  IRESIZE_OK);
    }
    // The latch holds every thread until all four have arrived, so the calls overlap as much as
    // possible.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        got[i].resize(expected[i].size());
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // Each thread writes the same buffer three times; every pass must give identical bytes
            // for the final comparison to hold.
            for (int repeat = 0; repeat < 3; ++repeat)
                iResize_ipp80(source.data(), 97, 61, 97 * 4, 0, 0, 97, 61, got[i].data(), 50 * 4, 50, 40, methods[i]);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < kThreads; ++i)
        EXPECT_EQ(got[i], expected[i]) << "method " << methods[i];
}
