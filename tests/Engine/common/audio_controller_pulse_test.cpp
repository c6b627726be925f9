// The audio controller end to end on a private PulseAudio server: the default
// sink moves to the virtual sink and back, and a tone played to the default
// sink while switched reaches a recording projector object as audio messages.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <numbers>
#include <thread>

#include "AudioControllerTestSupport.h"
#include "AudioDriver/AudioDeviceConstants.h"
#include "Engine/Mac/CommonMac/CAudioControllerMac.h"
#include "Engine/common/CPerformanceInfo.h"
#include "PrivatePulseServer.h"
#include "RecordingLog.h"
#include "support/WaitUntil.h"

using audio_test::Bytes;
using audio_test::RecordingAudioProjector;
using lumora::test::PrivatePulseServer;
using lumora::test::ScopedEnv;
using lumora::test::TempDir;

namespace {

// Runs each test against its own PulseAudio server. The test is skipped when pulseaudio is
// missing, and PULSE_SERVER points at the private server for as long as the fixture lives.
class AudioControllerPulseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PrivatePulseServer::Available())
            GTEST_SKIP() << "pulseaudio is not installed";
        // Process-wide settings are reset here and in TearDown, so a setting changed in one test
        // does not carry into the next.
        CPerformanceInfo::ResetProcessSettingsForTesting();
        m_server = std::make_unique<PrivatePulseServer>();
        ASSERT_TRUE(m_server->Running()) << m_server->Log();
        // Declared after m_server, so the variable is restored before the server is torn down.
        m_env = std::make_unique<ScopedEnv>("PULSE_SERVER", m_server->ServerString().c_str());
    }
    void TearDown() override { CPerformanceInfo::ResetProcessSettingsForTesting(); }

    // pactl ends its answer with a line break, which is stripped so the name compares equal to the
    // expected sink name.
    std::string DefaultSink() const
    {
        std::string out;
        m_server->Pactl("get-default-sink", &out);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }

    lumora::test::RecordingLog m_audioLog{&g_pAudioLog};
    std::unique_ptr<PrivatePulseServer> m_server;
    std::unique_ptr<ScopedEnv> m_env;
};

TEST_F(AudioControllerPulseTest, DefaultSinkMovesToTheVirtualSinkAndBack)
{
    CAudioControllerMac controller;
    controller.Initialize(nullptr, 3, false);
    // nData starts at 77, so an answer the controller never wrote would show.
    TRVENGINE_PARAMINFO_COMMONDATA record{16, 9, -1, 77};
    int size = 16;
    ASSERT_EQ(controller.GetAudioParametersInfo(9, &record, &size), 0);
    EXPECT_EQ(record.nData, 0) << "the server answers and the virtual sink is made";

    ASSERT_TRUE(controller.EnableAudioDriver(true));
    EXPECT_EQ(DefaultSink(), kDevice_UID);
    // A second switch while already switched must not replace the saved output with the virtual
    // sink. The restore below still goes back to "speaker".
    ASSERT_TRUE(controller.EnableAudioDriver(true)) << "a second switch without a restore";
    EXPECT_EQ(DefaultSink(), kDevice_UID);
    EXPECT_TRUE(controller.EnableAudioDriver(false));
    EXPECT_EQ(DefaultSink(), "speaker");
    EXPECT_TRUE(m_audioLog.Contains("_oldDeviceID restore(0): retryCounter=0 err=0"));
}

TEST_F(AudioControllerPulseTest, ToneOnTheDefaultSinkArrivesAsAudioMessages)
{
    RecordingAudioProjector projector;
    // Raw 22050 Hz, 16-bit mono: the projector takes 44100 bytes a second.
    projector.SetExtendedFormat(false);
    projector.SetRawFormat(22050, 16, 1);
    CAudioControllerMac controller;
    controller.Initialize(nullptr, 3, false);
    controller.SetProjector(&projector);
    ASSERT_EQ(controller.StartProjection(), 0);
    // The wait polls every 20 ms for at most 30 s and its result is not checked; the assertion
    // right after reports a timeout.
    lumora::test::WaitUntil([&] { return DefaultSink() == kDevice_UID; }, std::chrono::seconds(30),
                            [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    ASSERT_EQ(DefaultSink(), kDevice_UID);

    // One second of a 1 kHz tone, played to the default sink.
    TempDir dir;
    // 44100 float samples at 44100 Hz are one second; the amplitude 0.5 stays clear of clipping.
    std::vector<float> tone(44100);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000 * i / 44100.0));
    const auto file = dir / "tone.raw";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(tone.data()), static_cast<std::streamsize>(tone.size() * 4));
    const std::string play = "PULSE_SERVER='" + m_server->ServerString() +
                             "' pacat --playback --raw --format=float32le --rate=44100 --channels=1 " + file.string();
    // std::system returns only after pacat exits, once the file has been played into the default
    // sink.
    ASSERT_EQ(std::system(play.c_str()), 0);

    // Wait, bounded, until the tone's end has come through.
    auto loudSpan = [&](Bytes* pcmOut) {
        Bytes pcm = projector.AllPcm();
        long first = -1, last = -1;
        for (size_t at = 0; at + 1 < pcm.size(); at += 2) {
            const int v = static_cast<int16_t>(pcm[at] | (pcm[at + 1] << 8));
            if (std::abs(v) > 3000) {
                if (first < 0)
                    first = static_cast<long>(at / 2);
                last = static_cast<long>(at / 2);
            }
        }
        if (pcmOut)
            *pcmOut = std::move(pcm);
        return std::pair{first, last};
    };
    Bytes pcm;
    lumora::test::WaitUntil(
        [&] {
            const auto [first, last] = loudSpan(&pcm);
            // Counts the samples after the last loud one (or all, when none was loud). More than
            // 11025 such samples, half a second at 22050 Hz, means the tone's tail has passed
            // through.
            const size_t framesAfter = pcm.size() / 2 - static_cast<size_t>(std::max(last, 0L));
            return first >= 0 && framesAfter > 11025;
        },
        std::chrono::seconds(30), [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
    EXPECT_EQ(controller.StopProjection(), 0);
    EXPECT_EQ(DefaultSink(), "speaker");

    std::vector<Bytes> messages;
    ASSERT_TRUE(projector.Messages(&messages)) << "every message is 0xC9 with its length";
    ASSERT_FALSE(messages.empty());
    const auto [first, last] = loudSpan(&pcm);
    ASSERT_GE(first, 0) << "the tone arrived";
    // The tone's length at the projector's byte rate (44100 bytes a second).
    const double bytes = static_cast<double>(last - first + 1) * 2;
    EXPECT_NEAR(bytes, 44100.0, 44100.0 * 0.1);
    std::vector<double> samples;
    // Starts 1000 samples after the onset and takes up to 8000, about 0.36 s, so the analysed
    // stretch lies inside the tone.
    for (long i = first + 1000; i < first + 9000 && static_cast<size_t>(2 * i + 1) < pcm.size(); ++i)
        samples.push_back(static_cast<int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8)) / 32768.0);
    double best = 0, bestPower = -1;
    // A plain DFT from 200 to 4000 Hz in 10 Hz steps at the projector's 22050 Hz rate; the
    // strongest bin must be within 20 Hz of 1 kHz.
    for (double f = 200; f <= 4000; f += 10) {
        double re = 0, im = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            re += samples[i] * std::cos(2 * std::numbers::pi * f * i / 22050);
            im += samples[i] * std::sin(2 * std::numbers::pi * f * i / 22050);
        }
        if (re * re + im * im > bestPower) {
            bestPower = re * re + im * im;
            best = f;
        }
    }
    EXPECT_NEAR(best, 1000, 20);
    controller.RemoveProjector();
}

TEST(AudioControllerNoServerTest, ParameterNineSaysNotInstalled)
{
    TempDir dir;
    // Points the client at a socket path inside an empty temp directory, so no server answers.
    ScopedEnv env("PULSE_SERVER", ("unix:" + (dir / "none").string()).c_str());
    CAudioControllerMac controller;
    controller.Initialize(nullptr, 3, false);
    TRVENGINE_PARAMINFO_COMMONDATA record{16, 9, -1, 77};
    int size = 16;
    ASSERT_EQ(controller.GetAudioParametersInfo(9, &record, &size), 0);
    // 1 is the answer the fake's NotInstalled state also gives in audio_controller_test.cpp;
    // without a server the switch fails as well.
    EXPECT_EQ(record.nData, 1);
    EXPECT_FALSE(controller.EnableAudioDriver(true));
}

} // namespace
