// Several threads encoding at once give the bytes one thread gives.
#include "support/ScreenImages.h"
#include "Zvq.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

using lumora::test::ScreenContent;

TEST(FC5Concurrency, EightThreadsEncodeLikeOne)
{
    constexpr int kThreads = 8;
    const ScreenContent contents[] = {ScreenContent::Text, ScreenContent::Ui, ScreenContent::Gradient,
                                      ScreenContent::Photo, ScreenContent::Noise, ScreenContent::DictionaryColours,
                                      ScreenContent::Runs, ScreenContent::Text};
    struct Job {
        std::vector<uint8_t> pixels;
        int width, height;
        bool lossy;
        std::vector<uint8_t> expected;
        std::vector<uint8_t> got;
    };
    std::vector<Job> jobs;
    for (int i = 0; i < kThreads; ++i) {
        const auto image = lumora::test::MakeScreenImage(contents[i], 97 + i, 31, 100 + i);
        Job job{image.Pixels(4), image.width, image.height, i % 3 == 2, {}, {}};
        job.expected.resize(ZvqvEncMaxBytes(job.width, job.height));
        job.expected.resize(static_cast<size_t>(
            ZvqvEnc(job.width, job.height, job.pixels.data(), job.expected.data(), job.lossy, 32)));
        jobs.push_back(std::move(job));
    }

    for (int round = 0; round < 5; ++round) {
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (Job& job : jobs) {
            job.got.assign(ZvqvEncMaxBytes(job.width, job.height), 0);
            threads.emplace_back([&job, &start] {
                start.arrive_and_wait();
                for (int repeat = 0; repeat < 4; ++repeat) {
                    const int size = ZvqvEnc(job.width, job.height, job.pixels.data(), job.got.data(), job.lossy, 32);
                    job.got.resize(static_cast<size_t>(size));
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (size_t i = 0; i < jobs.size(); ++i)
            EXPECT_EQ(jobs[i].got, jobs[i].expected) << "thread " << i << ", round " << round;
    }
}
