// The host's IO thread writes and reads the loopback while its other threads
// start and stop clients, change the rate, mute and query properties.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "AudioPlugInHost.h"
#include "support/WaitUntil.h"

namespace {

using lumora::test::AudioPlugInHost;
using lumora::test::IOCycleRunner;
using lumora::test::WaitUntil;

constexpr uint32_t kFrames = 256;
constexpr int64_t kBuffers = 3000;
constexpr int64_t kMaxLead = 64; // buffers the writer may run ahead, well inside the store

// Each wait below is bounded by this: a guard against a hang, not a tuned pause.
constexpr std::chrono::seconds kWaitLimit{60};

// The threads hand buffers on in lock step: a waiting one only yields.
constexpr auto kYield = [] { std::this_thread::yield(); };

TEST(PlugInThreads, WriterAndReaderMeetOnlyThroughTheStore)
{
    AudioPlugInHost host;
    ASSERT_EQ(host.Initialize(), 0);
    ASSERT_EQ(host.StartIO(), 0);

    std::atomic<int64_t> written{0}; // buffers written
    std::atomic<int64_t> read{0};    // buffers read
    std::atomic<bool> failed{false};
    std::atomic<bool> controlDone{false};
    std::atomic<int64_t> misplaced{0};
    std::atomic<int64_t> exactAfterControl{0};
    const int64_t start = 1000;

    std::thread writer([&] {
        std::vector<uint32_t> samples(kFrames * 2);
        for (int64_t b = 0; b < kBuffers && !failed; ++b) {
            if (!WaitUntil([&] { return b - read.load() < kMaxLead || failed; }, kWaitLimit, kYield)) {
                failed = true;
                break;
            }
            const int64_t time = start + b * kFrames;
            for (uint32_t f = 0; f < kFrames; ++f) {
                samples[2 * f] = IOCycleRunner::Sample(time + f, 0);
                samples[2 * f + 1] = IOCycleRunner::Sample(time + f, 1);
            }
            host.Write(static_cast<double>(time), samples);
            written = b + 1;
        }
    });

    std::thread reader([&] {
        std::vector<uint32_t> samples(kFrames * 2);
        for (int64_t b = 0; b < kBuffers - 1 && !failed; ++b) {
            // Read a window only once the store runs past its end.
            if (!WaitUntil([&] { return written.load() >= b + 2 || failed; }, kWaitLimit, kYield)) {
                failed = true;
                break;
            }
            // The last windows wait for the control thread to finish.
            if (b >= kBuffers - 11 && !WaitUntil([&] { return controlDone.load() || failed; }, kWaitLimit, kYield)) {
                failed = true;
                break;
            }
            const bool afterControl = controlDone.load();
            const int64_t time = start + b * kFrames;
            double zeroSampleTime = 0;
            uint64_t zeroHostTime = 0;
            uint64_t seed = 0;
            host.ZeroTimeStamp(zeroSampleTime, zeroHostTime, seed);
            std::fill(samples.begin(), samples.end(), 0x5A5A5A5Au);
            host.Read(static_cast<double>(time), samples);
            bool exact = true;
            for (uint32_t f = 0; f < kFrames; ++f) {
                const bool silent = samples[2 * f] == 0 && samples[2 * f + 1] == 0;
                const bool right = samples[2 * f] == IOCycleRunner::Sample(time + f, 0) &&
                                   samples[2 * f + 1] == IOCycleRunner::Sample(time + f, 1);
                exact = exact && right;
                if (!silent && !right) {
                    ++misplaced;
                }
            }
            if (afterControl && exact) {
                ++exactAfterControl;
            }
            read = b + 1;
        }
    });

    std::thread control([&] {
        const AudioObjectPropertyAddress bcvl = AudioPlugInHost::Address('bcvl');
        const AudioObjectPropertyAddress sact = AudioPlugInHost::Address('sact');
        const AudioObjectPropertyAddress goin = AudioPlugInHost::Address('goin');
        const AudioObjectPropertyAddress nsrt = AudioPlugInHost::Address('nsrt');
        for (int i = 0; i < 200 && read.load() < kBuffers / 2; ++i) {
            host.Set(5, bcvl, uint32_t(i % 2));
            host.Set(3, sact, uint32_t(i % 3 != 0));
            host.Set(2, nsrt, i % 2 == 0 ? 48000.0 : 44100.0);
            host.PerformConfigurationChanges();
            uint32_t running = 0;
            host.Get(2, goin, running);
            if (running != 1) {
                failed = true;
            }
            // Another client comes and goes; the first keeps the device running.
            host.StartIO();
            host.StopIO();
            std::this_thread::yield();
        }
        host.Set(5, bcvl, uint32_t{0});
        controlDone = true;
    });

    writer.join();
    reader.join();
    control.join();
    EXPECT_FALSE(failed.load());
    EXPECT_EQ(misplaced.load(), 0);
    EXPECT_EQ(read.load(), kBuffers - 1);
    // Once the control thread is done the device is unmuted: every later
    // window comes back whole.
    EXPECT_GE(exactAfterControl.load(), 10);
    EXPECT_TRUE(APQueueWaitIdle(10000));
    ASSERT_EQ(host.StopIO(), 0);
}

} // namespace
