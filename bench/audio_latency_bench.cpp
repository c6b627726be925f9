// Latency of the sound path on a private PulseAudio server: clicks are played
// into the virtual sink, and for each click the time until its samples reach
// the projector object's send call is taken, next to the time until a plain
// record stream on the same monitor sees it, in the same run. Reports median
// and p99 of both, their ratio, and capture-to-send (send minus plain).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "AudioDriver/AudioDeviceConstants.h"
#include "Engine/Mac/CommonMac/CAudioControllerMac.h"
#include "Engine/common/CMemList.h"
#include "Engine/common/CPerformanceInfo.h"
#include "Engine/common/CProjector.h"
#include "Platform/Audio/Audio.h"
#include "PrivatePulseServer.h"
#include "SmokeRun.h"

namespace {

using Clock = std::chrono::steady_clock;
// Each click is one loud chunk in a 300 ms slot; 441 frames at 44.1 kHz make one chunk.
constexpr int kClicks = 60;
constexpr int kClickSpacingMs = 300;
constexpr int kChunkFrames = 441; // 10 ms

// Notes, per click, the first loud sample seen after it was played; a click
// a path never saw (a dropped period) stays empty and is left out.
struct ClickTimes {
    // The mutex guards everything below, shared between the main thread, the projector's send call
    // and the record stream's callback.
    std::mutex mutex;
    std::vector<Clock::time_point> played;
    // Index i of sent and plain belongs to played[i]; an empty entry means that path never saw
    // click i.
    std::vector<std::optional<Clock::time_point>> sent, plain;
    // An armed flag lets only the first loud sample after a click count; the click chunk has 441
    // loud samples.
    bool sentArmed = false, plainArmed = false;

    void Played()
    {
        std::lock_guard lock(mutex);
        played.push_back(Clock::now());
        // The resize appends one empty slot per path for the new click.
        sent.resize(played.size());
        plain.resize(played.size());
        sentArmed = plainArmed = true;
    }
    void Seen(bool& armed, std::vector<std::optional<Clock::time_point>>& times)
    {
        std::lock_guard lock(mutex);
        if (!armed || played.empty())
            return;
        // Always written against the latest click, then disarmed until the next Played.
        times[played.size() - 1] = Clock::now();
        armed = false;
    }
};

// Reports itself connected and ignores everything but audio, whose samples it scans for the click.
class TimingProjector final : public CProjector {
public:
    explicit TimingProjector(ClickTimes* times) : CProjector(nullptr), m_times(times) {}
    int ConnectProjector(wchar_t*, int, CapabilityList*, bool, bool, int) override { return 0; }
    bool IsConnected() override { return true; }
    bool IsVaskConnected() override { return true; }
    int DisconnectProjector(bool) override { return 0; }
    int SendPictureData(CEncodeChunkList*) override { return 0; }
    int SendAudioData(CMemList* block) override
    {
        const unsigned char* pcm = block->GetFirstPtr();
        // Reads little-endian signed 16-bit samples; at + 1 < size keeps both bytes inside the
        // block.
        for (unsigned long at = 0; pcm && at + 1 < block->GetAllSize(); at += 2) {
            // 8000 of 32767 is about 0.24 of full scale, close to the record stream's 0.25
            // threshold for the 0.8 click.
            if (std::abs(static_cast<int16_t>(pcm[at] | (pcm[at + 1] << 8))) > 8000) {
                m_times->Seen(m_times->sentArmed, m_times->sent);
                break;
            }
        }
        return 0;
    }
    int ChangeConfiguration(int, int, int) override { return 0; }
    int ChangeConfiguration(int, int, int, int, int, int, int, int, int, bool) override { return 0; }
    // The format this projector reports: 22050 Hz, 16 bits, one channel.
    int GetAudioRAW_Frequency() override { return 22050; }
    int GetAudioRAW_Quantize() override { return 16; }
    int GetAudioRAW_Channel() override { return 1; }

private:
    ClickTimes* m_times;
};

// Nearest rank after rounding: with 59 values, p = 0.99 picks index 57 and p = 0.5 index 29; an
// empty list gives 0.
double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
    return values[index];
}

void BM_ClickToSendCall(benchmark::State& state)
{
    lumora::test::PrivatePulseServer server;
    if (!server.Running()) {
        state.SkipWithError("no private PulseAudio server");
        return;
    }
    // Set before the controller and the plain stream open, so both connect to the private server.
    setenv("PULSE_SERVER", server.ServerString().c_str(), 1);
    CPerformanceInfo::ResetProcessSettingsForTesting();
    // Registered with one iteration, so each run builds fresh timing state, projector and
    // controller.
    for (auto _ : state) {
        ClickTimes times;
        TimingProjector projector(&times);
        CAudioControllerMac controller;
        controller.Initialize(nullptr, 3, false);
        controller.SetProjector(&projector);
        if (controller.StartProjection() != 0) {
            state.SkipWithError("the projection did not start");
            return;
        }
        // The plain record stream on the same monitor, small fragments.
        auto system = lumora::platform::OpenPulseAudioSystem(kDevice_UID, nullptr);
        // Stays 0 when no listed device carries the expected identifier.
        lumora::platform::AudioDeviceId device = 0;
        std::vector<lumora::platform::AudioDeviceId> devices;
        system->Devices(&devices);
        for (auto id : devices) {
            std::string uid;
            if (system->DeviceUID(id, &uid) == 0 && uid == kDevice_UID)
                device = id;
        }
        auto plain = system->OpenInput(device, 256,
                                       [&](const float* samples, size_t frames) {
                                           for (size_t i = 0; i < frames; ++i)
                                               if (std::fabs(samples[i]) > 0.25f) {
                                                   times.Seen(times.plainArmed, times.plain);
                                                   break;
                                               }
                                       },
                                       nullptr);
        plain->Start();

        // kDevice_UID is joined to the command as an adjacent string literal.
        const std::string command = "PULSE_SERVER='" + server.ServerString() +
                                    "' pacat --playback --raw --format=float32le --rate=44100 --channels=1"
                                    " --latency-msec=10 --device=" kDevice_UID;
        FILE* player = popen(command.c_str(), "w");
        std::vector<float> silence(kChunkFrames, 0.0f), click(kChunkFrames, 0.8f);
        auto next = Clock::now();
        // 30 chunks per click; the click is chunk 15, 150 ms into each slot.
        const int chunksPerClick = kClickSpacingMs / 10;
        // The first click only warms the path up: a smoke run plays two more.
        const int clicks = static_cast<int>(lumora::bench::RunCount(kClicks, 3));
        for (int c = 0; c < clicks; ++c) {
            for (int k = 0; k < chunksPerClick; ++k) {
                // Sleeping to an absolute time keeps the 10 ms schedule from drifting with write
                // and flush times.
                std::this_thread::sleep_until(next);
                next += std::chrono::milliseconds(10);
                const bool isClick = k == chunksPerClick / 2;
                std::fwrite(isClick ? click.data() : silence.data(), sizeof(float), kChunkFrames, player);
                std::fflush(player);
                // The timestamp is taken after the click chunk has been flushed to the player.
                if (isClick)
                    times.Played();
            }
        }
        // Gives the last click time to reach both paths before the player and streams stop.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        pclose(player);
        plain->Stop();
        controller.StopProjection();
        controller.RemoveProjector();

        std::vector<double> sent, direct, captureToSend;
        // Held while reading, since the callbacks may still hold or take it.
        std::lock_guard lock(times.mutex);
        int missed = 0;
        // Clicks missed by either path are counted and left out of all three lists.
        for (size_t i = 1; i < times.played.size(); ++i) { // the first click warms the path up
            if (!times.sent[i] || !times.plain[i]) {
                ++missed;
                continue;
            }
            const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
            sent.push_back(ms(*times.sent[i] - times.played[i]));
            direct.push_back(ms(*times.plain[i] - times.played[i]));
            captureToSend.push_back(ms(*times.sent[i] - *times.plain[i]));
        }
        state.counters["missed"] = missed;
        state.counters["clicks"] = static_cast<double>(sent.size());
        state.counters["send_median_ms"] = Percentile(sent, 0.5);
        state.counters["send_p99_ms"] = Percentile(sent, 0.99);
        state.counters["plain_median_ms"] = Percentile(direct, 0.5);
        state.counters["plain_p99_ms"] = Percentile(direct, 0.99);
        // The 1e-3 floor avoids dividing by zero when the plain list is empty and its median is 0.
        state.counters["ratio_median"] = Percentile(sent, 0.5) / std::max(1e-3, Percentile(direct, 0.5));
        state.counters["capture_to_send_median_ms"] = Percentile(captureToSend, 0.5);
        state.counters["capture_to_send_p99_ms"] = Percentile(captureToSend, 0.99);
    }
}
BENCHMARK(BM_ClickToSendCall)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
