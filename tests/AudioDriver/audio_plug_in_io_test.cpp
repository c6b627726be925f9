/*
 * Drives the plug-in's IO entry points through a test host with a manual clock. It covers starting
 * and stopping, writing frames and reading them back by sample time, refusing wrong objects and
 * operations, and muting. It also covers sample times that do not fit a frame number and the zero
 * timestamps that pace the host. Buffers hold two 32-bit samples per frame, and read buffers are
 * filled with a non-zero pattern first, so a read that writes nothing is told apart from one that
 * writes silence. Object 2 is the device, reads name stream 3, and the mute value lives on object
 * 5.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "AudioPlugInHost.h"

namespace {

using lumora::test::AudioPlugInHost;
using lumora::test::IOCycleRunner;
using lumora::test::ManualHostClock;
using lumora::test::ManualWorkQueue;

// Frames per buffer in these tests; 512 frames are 1024 samples.
constexpr uint32_t kFrames = 512;

std::vector<uint32_t> Silence(uint32_t frames) { return std::vector<uint32_t>(frames * 2u, 0u); }

// The frames the runner writes for sample times time .. time + frames - 1, channels 0 and 1
// interleaved, taken from the same IOCycleRunner::Sample it writes with.
std::vector<uint32_t> SamplesFrom(int64_t time, uint32_t frames)
{
    std::vector<uint32_t> samples(frames * 2u);
    for (uint32_t f = 0; f < frames; ++f) {
        samples[2 * f] = IOCycleRunner::Sample(time + f, 0);
        samples[2 * f + 1] = IOCycleRunner::Sample(time + f, 1);
    }
    return samples;
}

std::vector<uint32_t> Noise(uint32_t frames) { return std::vector<uint32_t>(frames * 2u, 0x5A5A5A5Au); }

bool IsRunning(const AudioPlugInHost& host)
{
    // Preset to 9, neither 0 nor 1, so an answer that writes nothing fails the check rather than
    // reading as stopped.
    uint32_t running = 9;
    EXPECT_EQ(host.Get(2, AudioPlugInHost::Address('goin'), running), 0);
    return running == 1;
}

class PlugInIOTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(host.Initialize(), 0); }

    // Reads `frames` frames at `sampleTime` into a noise-filled buffer and returns whatever the
    // read left there.
    std::vector<uint32_t> ReadAt(double sampleTime, uint32_t frames = kFrames)
    {
        std::vector<uint32_t> samples = Noise(frames);
        EXPECT_EQ(host.Read(sampleTime, samples), 0);
        return samples;
    }

    // Declared before host, so it is built first and destroyed last; starts at 5000000 ticks with
    // the 125/3 timebase the timestamp tests reckon in.
    ManualHostClock clock{5000000, APHostTimebase{125, 3}};
    AudioPlugInHost host;
};

TEST_F(PlugInIOTest, WhatIsWrittenComesBackTwoBuffersLater)
{
    ASSERT_EQ(host.StartIO(), 0);
    EXPECT_TRUE(IsRunning(host));
    IOCycleRunner runner(host, kFrames);
    // Each cycle passes the current sample time to the runner, which returns the input it read;
    // cycle 2 (now 1024) must return the frames for 512 .. 1023, and the first two cycles, with
    // nothing written early enough, silence.
    for (int64_t cycle = 0; cycle < 12; ++cycle) {
        const int64_t now = cycle * kFrames;
        const std::vector<uint32_t> input = runner.Cycle(now);
        if (cycle < 2) {
            // Before the first written frames are due: silence, never the
            // stale contents of the host's buffer.
            EXPECT_EQ(input, Silence(kFrames)) << "cycle " << cycle;
        } else {
            EXPECT_EQ(input, SamplesFrom(now - kFrames, kFrames)) << "cycle " << cycle;
        }
    }
    ASSERT_EQ(host.StopIO(), 0);
    EXPECT_FALSE(IsRunning(host));
}

TEST_F(PlugInIOTest, StartsAndStopsAreCounted)
{
    // Stop before any start is refused: starts and stops are counted, and the count cannot go
    // below zero.
    EXPECT_EQ(host.StopIO(), kAudioHardwareIllegalOperationError);
    ASSERT_EQ(host.StartIO(), 0);
    // Two adjacent buffers, 1000 .. 1511 and 1512 .. 2023, so later reads at either time find
    // data.
    ASSERT_EQ(host.Write(1000, SamplesFrom(1000, kFrames)), 0);
    ASSERT_EQ(host.Write(1512, SamplesFrom(1512, kFrames)), 0);

    // A second client starts and stops: the same store keeps the frames.
    ASSERT_EQ(host.StartIO(), 0);
    ASSERT_EQ(host.StopIO(), 0);
    EXPECT_TRUE(IsRunning(host));
    EXPECT_EQ(ReadAt(1000), SamplesFrom(1000, kFrames));

    // The last stop ends IO; a further stop is refused again and the stored frames are gone.
    ASSERT_EQ(host.StopIO(), 0);
    EXPECT_FALSE(IsRunning(host));
    EXPECT_EQ(host.StopIO(), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(ReadAt(1512), Silence(kFrames)); // no store while stopped

    // A restart begins with an empty store.
    ASSERT_EQ(host.StartIO(), 0);
    EXPECT_EQ(ReadAt(1512), Silence(kFrames));
    ASSERT_EQ(host.StopIO(), 0);
}

TEST_F(PlugInIOTest, WrongDeviceOrStreamIsRefused)
{
    const AudioServerPlugInDriverInterface& api = host.Interface();
    AudioServerPlugInDriverRef driver = host.Driver();
    AudioServerPlugInIOCycleInfo cycle{};
    std::vector<uint32_t> samples = Noise(kFrames);
    // Every call naming a device other than 2 is refused with kAudioHardwareBadObjectError.
    EXPECT_EQ(api.StartIO(driver, 3, 1), kAudioHardwareBadObjectError);
    EXPECT_EQ(api.StopIO(driver, 1, 1), kAudioHardwareBadObjectError);
    double sampleTime = 0;
    uint64_t hostTime = 0;
    uint64_t seed = 0;
    EXPECT_EQ(api.GetZeroTimeStamp(driver, 4, 1, &sampleTime, &hostTime, &seed), kAudioHardwareBadObjectError);
    // Streams 1, 2 and 5 are not IO streams of device 2; each refused read must leave the noise
    // untouched.
    for (AudioObjectID stream : {1u, 2u, 5u}) {
        EXPECT_EQ(api.DoIOOperation(driver, 2, stream, 1, kAudioServerPlugInIOOperationReadInput, kFrames, &cycle,
                                    samples.data(), nullptr),
                  kAudioHardwareBadObjectError);
    }
    EXPECT_EQ(samples, Noise(kFrames));
    EXPECT_EQ(api.DoIOOperation(driver, 5, 3, 1, kAudioServerPlugInIOOperationReadInput, kFrames, &cycle,
                                samples.data(), nullptr),
              kAudioHardwareBadObjectError);
    // Begin and End take no stream: device 2 passes and device 3 is refused.
    EXPECT_EQ(api.BeginIOOperation(driver, 2, 1, kAudioServerPlugInIOOperationReadInput, kFrames, &cycle), 0);
    EXPECT_EQ(api.EndIOOperation(driver, 2, 1, kAudioServerPlugInIOOperationReadInput, kFrames, &cycle), 0);
    EXPECT_EQ(api.BeginIOOperation(driver, 3, 1, kAudioServerPlugInIOOperationReadInput, kFrames, &cycle),
              kAudioHardwareBadObjectError);
}

TEST_F(PlugInIOTest, OnlyReadAndWriteAreDoneInPlace)
{
    // Only ReadInput and WriteMix are done; every other operation, an unknown 0 included, is
    // declined. In-place is reported 1 in every case, and the presets of 7 make an unwritten
    // answer fail.
    const struct {
        uint32_t operation;
        bool willDo;
    } cases[] = {
        {kAudioServerPlugInIOOperationReadInput, true},   {kAudioServerPlugInIOOperationWriteMix, true},
        {kAudioServerPlugInIOOperationMixOutput, false},  {kAudioServerPlugInIOOperationCycle, false},
        {kAudioServerPlugInIOOperationConvertInput, false}, {0, false},
    };
    for (const auto& c : cases) {
        Boolean willDo = 7;
        Boolean inPlace = 7;
        EXPECT_EQ(host.Interface().WillDoIOOperation(host.Driver(), 2, 1, c.operation, &willDo, &inPlace), 0);
        EXPECT_EQ(willDo, c.willDo ? 1 : 0) << c.operation;
        EXPECT_EQ(inPlace, 1);
    }
    // Null result pointers are accepted and the call still succeeds.
    EXPECT_EQ(host.Interface().WillDoIOOperation(host.Driver(), 2, 1, kAudioServerPlugInIOOperationReadInput, nullptr,
                                                 nullptr),
              0);

    // Other operations move nothing, whichever stream they name.
    ASSERT_EQ(host.StartIO(), 0);
    ASSERT_EQ(host.Write(1000, SamplesFrom(1000, kFrames)), 0);
    ASSERT_EQ(host.Write(1512, SamplesFrom(1512, kFrames)), 0);
    AudioServerPlugInIOCycleInfo cycle{};
    cycle.mInputTime.mSampleTime = 1000;
    std::vector<uint32_t> samples = Noise(kFrames);
    // A MixOutput naming the read stream succeeds, but it must neither touch the buffer nor
    // consume the stored frames.
    EXPECT_EQ(host.Interface().DoIOOperation(host.Driver(), 2, 3, 1, kAudioServerPlugInIOOperationMixOutput, kFrames,
                                             &cycle, samples.data(), nullptr),
              0);
    EXPECT_EQ(samples, Noise(kFrames));
    EXPECT_EQ(ReadAt(1000), SamplesFrom(1000, kFrames));
}

TEST_F(PlugInIOTest, MutedReadsConsumeButReturnSilence)
{
    ASSERT_EQ(host.StartIO(), 0);
    IOCycleRunner runner(host, kFrames);
    for (int64_t cycle = 0; cycle < 4; ++cycle) {
        runner.Cycle(cycle * kFrames);
    }
    // Mute on object 5 silences what reads return, not what is written.
    ASSERT_EQ(host.Set(5, AudioPlugInHost::Address('bcvl'), uint32_t{1}), 0);
    // After four cycles the store holds data, yet the muted reads at 2048 and 2560 return silence.
    EXPECT_EQ(runner.Cycle(4 * kFrames), Silence(kFrames));
    EXPECT_EQ(runner.Cycle(5 * kFrames), Silence(kFrames));
    ASSERT_EQ(host.Set(5, AudioPlugInHost::Address('bcvl'), uint32_t{0}), 0);
    // What was written while muted was stored and comes back in its turn.
    EXPECT_EQ(runner.Cycle(6 * kFrames), SamplesFrom(5 * kFrames, kFrames));

    // A muted read with nothing to fetch is silent too.
    ASSERT_EQ(host.Set(5, AudioPlugInHost::Address('bcvl'), uint32_t{1}), 0);
    EXPECT_EQ(ReadAt(0), Silence(kFrames));
    ASSERT_EQ(host.StopIO(), 0);
    EXPECT_EQ(ReadAt(1000), Silence(kFrames));
}

// Reads that move no data still give the host silence, and sample times that
// do not fit a 64-bit frame number move nothing.
TEST_F(PlugInIOTest, ReadsThatMoveNothingAreSilent)
{
    EXPECT_EQ(ReadAt(1000), Silence(kFrames)); // IO stopped: no store

    ASSERT_EQ(host.StartIO(), 0);
    ASSERT_EQ(host.Write(1000, SamplesFrom(1000, kFrames)), 0);
    ASSERT_EQ(host.Write(1512, SamplesFrom(1512, kFrames)), 0);
    // 2^63 is one past INT64_MAX, the first time that no longer fits a 64-bit frame number.
    const double two63 = 9223372036854775808.0;
    // Zero only misses the stored frames; the rest cannot be made a frame number (NaN, the
    // infinities, and 1e300 and 2^63 too large, -2^64 too small), so reads return silence and
    // writes succeed while storing nothing.
    const double times[] = {0.0,
                            std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            1e300,
                            -1e300,
                            two63,
                            -two63 * 2};
    for (double time : times) {
        EXPECT_EQ(ReadAt(time), Silence(kFrames)) << time;
        EXPECT_EQ(host.Write(time, SamplesFrom(7, kFrames)), 0) << time;
    }
    // The last frame number with room for the window's end: its end would
    // pass the largest time with a larger buffer.
    const double lastRepresentable = two63 - 1024.0;
    EXPECT_EQ(ReadAt(lastRepresentable, 2048), Silence(2048));
    EXPECT_EQ(host.Write(lastRepresentable, SamplesFrom(7, 2048)), 0);

    // None of it disturbed the store; a fractional time is truncated.
    EXPECT_EQ(ReadAt(1000.75), SamplesFrom(1000, kFrames));
    // The smallest time is valid: a negative window, silent.
    EXPECT_EQ(ReadAt(-two63), Silence(kFrames));

    // A null input buffer and a missing cycle record are survived.
    EXPECT_EQ(host.Interface().DoIOOperation(host.Driver(), 2, 3, 1, kAudioServerPlugInIOOperationReadInput, kFrames,
                                             nullptr, nullptr, nullptr),
              0);
    std::vector<uint32_t> samples = Noise(kFrames);
    // With no cycle record but a real buffer, the noise is replaced by silence.
    EXPECT_EQ(host.Interface().DoIOOperation(host.Driver(), 2, 3, 1, kAudioServerPlugInIOOperationReadInput, kFrames,
                                             nullptr, samples.data(), nullptr),
              0);
    EXPECT_EQ(samples, Silence(kFrames));
    ASSERT_EQ(host.Set(5, AudioPlugInHost::Address('bcvl'), uint32_t{1}), 0);
    EXPECT_EQ(host.Interface().DoIOOperation(host.Driver(), 2, 3, 1, kAudioServerPlugInIOOperationReadInput, kFrames,
                                             nullptr, nullptr, nullptr),
              0);
    ASSERT_EQ(host.StopIO(), 0);
}

TEST_F(PlugInIOTest, ZeroTimeStampsAdvanceOnePeriodPerCallAndCatchUp)
{
    // Timebase 125/3: 24e6 ticks per second, 544.2 ticks per frame.
    const double ticksPerPeriod = 24.0e6 / 44100.0 * 16384.0;
    ASSERT_EQ(host.StartIO(), 0);
    const uint64_t anchor = clock.Now();
    double sampleTime = -1;
    uint64_t hostTime = 0;
    uint64_t seed = 0;

    // The first call after StartIO reports sample 0 at the host time IO started, with seed 1.
    ASSERT_EQ(host.ZeroTimeStamp(sampleTime, hostTime, seed), 0);
    EXPECT_EQ(sampleTime, 0.0);
    EXPECT_EQ(hostTime, anchor);
    EXPECT_EQ(seed, 1u);

    // Just before the end of the first period nothing moves; at it, one step.
    clock.Set(anchor + static_cast<uint64_t>(ticksPerPeriod) - 1);
    ASSERT_EQ(host.ZeroTimeStamp(sampleTime, hostTime, seed), 0);
    EXPECT_EQ(sampleTime, 0.0);
    // At anchor + 8916462 the time steps by one ring of 16384 frames, with host time anchor +
    // 8916462.
    clock.Set(anchor + static_cast<uint64_t>(ticksPerPeriod));
    ASSERT_EQ(host.ZeroTimeStamp(sampleTime, hostTime, seed), 0);
    EXPECT_EQ(sampleTime, 16384.0);
    EXPECT_EQ(hostTime, static_cast<uint64_t>(anchor + ticksPerPeriod));

    // A caller three and a half periods late catches up one period a call.
    clock.Set(anchor + static_cast<uint64_t>(4.5 * ticksPerPeriod));
    // At 4.5 periods each call advances one period, to 2, 3 and 4; the fourth call stays at 4
    // because period 5 is not yet reached.
    const double expected[] = {2 * 16384.0, 3 * 16384.0, 4 * 16384.0, 4 * 16384.0};
    for (double e : expected) {
        ASSERT_EQ(host.ZeroTimeStamp(sampleTime, hostTime, seed), 0);
        EXPECT_EQ(sampleTime, e);
        EXPECT_EQ(hostTime, static_cast<uint64_t>(anchor + (e / 16384.0) * ticksPerPeriod));
    }

    // Another client starting does not re-anchor the clock; a restart does.
    ASSERT_EQ(host.StartIO(), 0);
    ASSERT_EQ(host.ZeroTimeStamp(sampleTime, hostTime, seed), 0);
    EXPECT_EQ(sampleTime, 4 * 16384.0);
    // Two starts need two stops; the clock then moves 12345 ticks, so the re-anchored host time
    // differs from any earlier one.
    ASSERT_EQ(host.StopIO(), 0);
    ASSERT_EQ(host.StopIO(), 0);
    clock.Advance(12345);
    ASSERT_EQ(host.StartIO(), 0);
    ASSERT_EQ(host.ZeroTimeStamp(sampleTime, hostTime, seed), 0);
    EXPECT_EQ(sampleTime, 0.0);
    EXPECT_EQ(hostTime, clock.Now());
    ASSERT_EQ(host.StopIO(), 0);
}

TEST_F(PlugInIOTest, ClockFollowsTheAppliedSampleRate)
{
    ManualWorkQueue queue;
    // The new rate takes effect only after the queued request has run and the host has performed
    // the change.
    ASSERT_EQ(host.Set(2, AudioPlugInHost::Address('nsrt'), 48000.0), 0);
    ASSERT_EQ(queue.RunAll(), 1u);
    ASSERT_EQ(host.PerformConfigurationChanges(), std::vector<OSStatus>{0});

    // 24e6 / 48000 is 500 ticks per frame, times 16384 frames.
    const double ticksPerPeriod = 24.0e6 / 48000.0 * 16384.0; // exactly 8192000
    ASSERT_EQ(host.StartIO(), 0);
    const uint64_t anchor = clock.Now();
    clock.Set(anchor + static_cast<uint64_t>(ticksPerPeriod));
    double sampleTime = 0;
    uint64_t hostTime = 0;
    uint64_t seed = 0;
    ASSERT_EQ(host.ZeroTimeStamp(sampleTime, hostTime, seed), 0);
    EXPECT_EQ(sampleTime, 16384.0);
    EXPECT_EQ(hostTime, anchor + 8192000u);
    ASSERT_EQ(host.StopIO(), 0);
}

} // namespace
