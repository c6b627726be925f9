// Cost of one write+read cycle of the loopback device per 512-frame buffer,
// against the real-time period of such a buffer (11.6 ms at 44.1 kHz).
// "x_realtime" is how many seconds of audio one second of this work moves.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "AudioDeviceConstants.h"
#include "ZKAudio.h"
#include "ZKAudioBuffer.h"

namespace {

constexpr uint32_t kFrames = 512;

void ReportRealTime(benchmark::State& state)
{
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrames / kDevice_DefaultSampleRate,
                           benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrames * kDevice_BytesPerFrame * 2);
}

// The store alone: add a buffer ahead, fetch the one two buffers behind.
void BM_StoreWriteReadCycle(benchmark::State& state)
{
    ZKAudioBufferRef buffer = ZKAudioBufferCreate(kDevice_RingBufferFrames, kDevice_BytesPerFrame);
    std::vector<uint8_t> output(kFrames * kDevice_BytesPerFrame, 0x11);
    std::vector<uint8_t> input(kFrames * kDevice_BytesPerFrame);
    int64_t now = kFrames;
    for (auto _ : state) {
        ZKAudioBufferFetchData(buffer, input.data(), now - kFrames, kFrames);
        ZKAudioBufferAddData(buffer, output.data(), now + kFrames, kFrames);
        benchmark::DoNotOptimize(input.data());
        now += kFrames;
    }
    ZKAudioBufferDelete(buffer);
    ReportRealTime(state);
}
BENCHMARK(BM_StoreWriteReadCycle);

// The whole IO path of the driver interface, locks included.
void BM_DriverWriteReadCycle(benchmark::State& state)
{
    APUUIDRef type = APUUIDCreateFromBytes(nullptr, APUUIDBytes kAudioServerPlugInTypeUUIDBytes);
    auto driver = static_cast<AudioServerPlugInDriverRef>(ZKAudio_Create(nullptr, type));
    APRelease(type);
    const AudioServerPlugInDriverInterface& api = **driver;
    api.Initialize(driver, nullptr);
    api.StartIO(driver, kObjectID_Device, 1);

    std::vector<uint8_t> output(kFrames * kDevice_BytesPerFrame, 0x11);
    std::vector<uint8_t> input(kFrames * kDevice_BytesPerFrame);
    AudioServerPlugInIOCycleInfo cycle{};
    int64_t now = kFrames;
    for (auto _ : state) {
        cycle.mInputTime.mSampleTime = static_cast<double>(now - kFrames);
        cycle.mOutputTime.mSampleTime = static_cast<double>(now + kFrames);
        api.DoIOOperation(driver, kObjectID_Device, kObjectID_Stream_Input, 1, kAudioServerPlugInIOOperationReadInput,
                          kFrames, &cycle, input.data(), nullptr);
        api.DoIOOperation(driver, kObjectID_Device, kObjectID_Stream_Output, 1, kAudioServerPlugInIOOperationWriteMix,
                          kFrames, &cycle, output.data(), nullptr);
        benchmark::DoNotOptimize(input.data());
        now += kFrames;
    }
    api.StopIO(driver, kObjectID_Device, 1);
    ReportRealTime(state);
}
BENCHMARK(BM_DriverWriteReadCycle);

// Reference: copying the two buffers and nothing else.
void BM_TwoBufferCopies(benchmark::State& state)
{
    std::vector<uint8_t> output(kFrames * kDevice_BytesPerFrame, 0x11);
    std::vector<uint8_t> store(kFrames * kDevice_BytesPerFrame);
    std::vector<uint8_t> input(kFrames * kDevice_BytesPerFrame);
    for (auto _ : state) {
        std::memcpy(store.data(), output.data(), store.size());
        benchmark::DoNotOptimize(store.data());
        std::memcpy(input.data(), store.data(), input.size());
        benchmark::DoNotOptimize(input.data());
    }
    ReportRealTime(state);
}
BENCHMARK(BM_TwoBufferCopies);

} // namespace

BENCHMARK_MAIN();
