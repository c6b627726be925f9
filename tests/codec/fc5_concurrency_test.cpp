// Several threads encoding at once give the bytes one thread gives.
#include "FC5FrameEncoder.h"
#include "support/ScreenImages.h"
#include "Zvq.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

using lumora::test::ScreenContent;

TEST(FC5Concurrency, EightThreadsEncodeLikeOne)
{
    constexpr int kThreads = 8;
    // Text appears twice so that each of the eight threads has a content kind.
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
        // Every job has its own width, 97 to 104, and its own seed.
        const auto image = lumora::test::MakeScreenImage(contents[i], 97 + i, 31, 100 + i);
        // Jobs 2 and 5 are lossy and the rest lossless-first.
        Job job{image.Pixels(4), image.width, image.height, i % 3 == 2, {}, {}};
        // The expected stream is coded on this thread before any worker starts.
        job.expected.resize(ZvqvEncMaxBytes(job.width, job.height));
        job.expected.resize(static_cast<size_t>(
            ZvqvEnc(job.width, job.height, job.pixels.data(), job.expected.data(), job.lossy, 32)));
        jobs.push_back(std::move(job));
    }

    for (int round = 0; round < 5; ++round) {
        // Each thread waits on the latch, so all eight start encoding at the same moment.
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (Job& job : jobs) {
            // The buffer is restored to full capacity each round, because the previous round cut
            // it to the stream size.
            job.got.assign(ZvqvEncMaxBytes(job.width, job.height), 0);
            threads.emplace_back([&job, &start] {
                start.arrive_and_wait();
                // Four codings into the same buffer; the comparison sees the last one.
                for (int repeat = 0; repeat < 4; ++repeat) {
                    const int size = ZvqvEnc(job.width, job.height, job.pixels.data(), job.got.data(), job.lossy, 32);
                    job.got.resize(static_cast<size_t>(size));
                }
            });
        }
        // join is needed before the compare, so that every worker's writes are seen.
        for (std::thread& thread : threads)
            thread.join();
        for (size_t i = 0; i < jobs.size(); ++i)
            EXPECT_EQ(jobs[i].got, jobs[i].expected) << "thread " << i << ", round " << round;
    }
}

namespace {

// Bands on plain threads, which the thread sanitizer sees (the system's TBB
// is not instrumented): three threads take band numbers from a counter.
void RunOnThreads(int bands, const std::function<void(int)>& body)
{
    // fetch_add hands each band number to exactly one thread. Each thread stops at its first
    // number not below bands. With 5 bands, numbers 0 to 4 are coded and each thread then draws
    // one of 5, 6 and 7 and leaves.
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&] {
            for (int band; (band = next.fetch_add(1)) < bands;)
                body(band);
        });
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace

// Eight frames coded in bands at once, three threads each: every stream is
// the one a single row-by-row coding gives.
TEST(FC5Concurrency, EightBandedFramesAtOnceCodeLikeOneRowByRow)
{
    constexpr int kFrames = 8;
    const ScreenContent contents[] = {ScreenContent::Text, ScreenContent::Ui, ScreenContent::Photo,
                                      ScreenContent::Runs};
    struct Job {
        std::vector<uint8_t> pixels;
        int width, height;
        fc5::Coder coder;
        std::vector<uint8_t> expected, got;
    };
    std::vector<Job> jobs;
    for (int i = 0; i < kFrames; ++i) {
        // The frames are 300 + 7i wide and 240 rows high, and lossy on odd i.
        const auto image = lumora::test::MakeScreenImage(contents[i % 4], 300 + 7 * i, 240, 500 + i);
        Job job{image.Pixels(4), image.width, image.height, i % 2 ? fc5::Coder::Lossy : fc5::Coder::LosslessFirst,
                {}, {}};
        job.expected.resize(fc5::MaxRecordBytes(job.width) * job.height);
        job.expected.resize(
            fc5::EncodeRowsSerial(job.coder, job.pixels.data(), job.width, job.height, 4, job.expected.data()));
        job.got.resize(fc5::MaxRecordBytes(job.width) * job.height);
        jobs.push_back(std::move(job));
    }

    std::latch start(kFrames);
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, and the slots are read after the joins.
    std::vector<size_t> sizes(kFrames);
    for (int i = 0; i < kFrames; ++i)
        threads.emplace_back([&, i] {
            Job& job = jobs[i];
            start.arrive_and_wait();
            // Band heights run from 3 to 6. 240 rows then split into 80, 60, 48 or 40 bands,
            // shared among each frame's three RunOnThreads workers.
            sizes[i] = fc5::EncodeRowsBanded(job.coder, job.pixels.data(), job.width, job.height, 4, job.got.data(),
                                             fc5::BandPlan{3 + i % 4, 0}, RunOnThreads);
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < kFrames; ++i) {
        jobs[i].got.resize(sizes[i]);
        EXPECT_EQ(jobs[i].got, jobs[i].expected) << "frame " << i;
    }
}
