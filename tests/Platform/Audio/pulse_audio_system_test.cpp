// The PulseAudio backend against a private server: devices and their ids,
// the virtual sink made and removed, default-output switching read back from
// the server, and a record stream on the virtual sink's monitor.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "AudioDriver/AudioDeviceConstants.h"
#include "AudioTestSignals.h"
#include "Platform/Audio/Audio.h"
#include "PrivatePulseServer.h"
#include "TempDir.h"
#include "WaitUntil.h"

using namespace lumora::platform;
using lumora::test::PrivatePulseServer;
using lumora::test::ScopedEnv;
using lumora::test::TempDir;

namespace {

// Each test runs against its own PulseAudio server, with PULSE_SERVER pointing at it. Tests are
// skipped where pulseaudio is not installed.
class PulseAudioSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PrivatePulseServer::Available())
            GTEST_SKIP() << "pulseaudio is not installed";
        m_server = std::make_unique<PrivatePulseServer>();
        ASSERT_TRUE(m_server->Running()) << m_server->Log();
        // m_env is declared after m_server, so it is destroyed first: the variable is restored
        // before the server goes away.
        m_env = std::make_unique<ScopedEnv>("PULSE_SERVER", m_server->ServerString().c_str());
    }

    // Asks the server for its default sink through pactl. It strips trailing newlines and carriage
    // returns so the name compares equal to a plain string.
    std::string DefaultSink() const
    {
        std::string out;
        m_server->Pactl("get-default-sink", &out);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }

    // Maps a UID to the system's id by listing every device and asking each for its UID. It
    // returns 0 when none matches, and the tests read 0 as not found.
    AudioDeviceId Find(AudioSystem& system, const std::string& uid)
    {
        std::vector<AudioDeviceId> devices;
        EXPECT_EQ(system.Devices(&devices), 0);
        for (AudioDeviceId id : devices) {
            std::string found;
            if (system.DeviceUID(id, &found) == 0 && found == uid)
                return id;
        }
        return 0;
    }

    std::unique_ptr<PrivatePulseServer> m_server;
    std::unique_ptr<ScopedEnv> m_env;
};

TEST_F(PulseAudioSystemTest, MakesTheVirtualSinkAndRemovesOnlyWhatItMade)
{
    {
        int status = -1;
        auto system = OpenPulseAudioSystem(kDevice_UID, &status);
        ASSERT_TRUE(system) << status;
        EXPECT_EQ(system->VirtualDevice(), VirtualDeviceState::Ready);
        const AudioDeviceId virtualId = Find(*system, kDevice_UID);
        const AudioDeviceId speaker = Find(*system, "speaker");
        EXPECT_NE(virtualId, 0u);
        EXPECT_NE(speaker, 0u);
        EXPECT_NE(virtualId, speaker);
        double rate = 0;
        EXPECT_EQ(system->InputSampleRate(virtualId, &rate), 0);
        // The virtual device's input is expected to run at 44100 Hz.
        EXPECT_EQ(rate, 44100.0);
        std::string sinks;
        m_server->Pactl("list short sinks", &sinks);
        EXPECT_NE(sinks.find(kDevice_UID), std::string::npos);
    }
    std::string sinks;
    m_server->Pactl("list short sinks", &sinks);
    EXPECT_EQ(sinks.find(kDevice_UID), std::string::npos) << "the sink this process made is removed";

    // A sink that was already there stays.
    ASSERT_EQ(m_server->Pactl(std::string("load-module module-null-sink sink_name=") + kDevice_UID), 0);
    {
        // The same-named sink was loaded by pactl before this system opened. It is still reported
        // Ready, and it must still be listed after the system closes.
        auto system = OpenPulseAudioSystem(kDevice_UID, nullptr);
        ASSERT_TRUE(system);
        EXPECT_EQ(system->VirtualDevice(), VirtualDeviceState::Ready);
    }
    m_server->Pactl("list short sinks", &sinks);
    EXPECT_NE(sinks.find(kDevice_UID), std::string::npos);
}

TEST_F(PulseAudioSystemTest, SwitchesTheDefaultSinkAndBack)
{
    // A null source named mic monitors no sink, so it shows up as a device of its own.
    ASSERT_EQ(m_server->Pactl("load-module module-null-source source_name=mic"), 0);
    auto system = OpenPulseAudioSystem(kDevice_UID, nullptr);
    ASSERT_TRUE(system);
    const AudioDeviceId virtualId = Find(*system, kDevice_UID);
    const AudioDeviceId speaker = Find(*system, "speaker");
    const AudioDeviceId mic = Find(*system, "mic");
    ASSERT_NE(mic, 0u) << "a source that monitors no sink is a device of its own";

    AudioDeviceId current = 0;
    EXPECT_EQ(system->DefaultOutput(&current), 0);
    EXPECT_EQ(current, speaker);
    // The switch is read back from the server through pactl, not only through DefaultOutput.
    EXPECT_EQ(system->SetDefaultOutput(virtualId), 0);
    EXPECT_EQ(DefaultSink(), kDevice_UID);
    EXPECT_EQ(system->DefaultOutput(&current), 0);
    EXPECT_EQ(current, virtualId);

    // The system output is kept in the process; it starts as the default.
    AudioDeviceId systemOutput = 0;
    EXPECT_EQ(system->SystemOutput(&systemOutput), 0);
    EXPECT_EQ(system->SetSystemOutput(speaker), 0);
    EXPECT_EQ(system->SystemOutput(&systemOutput), 0);
    EXPECT_EQ(systemOutput, speaker);

    // The refused calls must leave the server's default sink where it was, which the next check
    // confirms.
    EXPECT_NE(system->SetDefaultOutput(mic), 0) << "a device without a sink is refused";
    EXPECT_NE(system->SetDefaultOutput(0), 0);
    EXPECT_EQ(DefaultSink(), kDevice_UID);
    EXPECT_EQ(system->SetDefaultOutput(speaker), 0);
    EXPECT_EQ(DefaultSink(), "speaker");

    // Ids stay with their device when the server renumbers.
    ASSERT_EQ(m_server->Pactl("load-module module-null-sink sink_name=late"), 0);
    // Loading another sink must not change the ids already handed out: both names still resolve to
    // the same ids as before.
    EXPECT_EQ(Find(*system, "speaker"), speaker);
    EXPECT_EQ(Find(*system, kDevice_UID), virtualId);
}

TEST_F(PulseAudioSystemTest, RecordsWhatIsPlayedToTheVirtualSink)
{
    auto system = OpenPulseAudioSystem(kDevice_UID, nullptr);
    ASSERT_TRUE(system);
    const AudioDeviceId virtualId = Find(*system, kDevice_UID);
    std::mutex mutex;
    std::vector<double> recorded;
    std::atomic<size_t> chunks{0};
    int status = -1;
    // Chunks of 2204 frames arrive on another thread. Because of that, recorded is guarded by the
    // mutex and the chunk counter is atomic.
    auto stream = system->OpenInput(virtualId, 2204,
                                    [&](const float* samples, size_t frames) {
                                        std::lock_guard lock(mutex);
                                        recorded.insert(recorded.end(), samples, samples + frames);
                                        ++chunks;
                                    },
                                    &status);
    ASSERT_TRUE(stream) << status;
    EXPECT_EQ(stream->SampleRate(), 44100.0);
    ASSERT_EQ(stream->Start(), 0);

    TempDir dir;
    const auto tone = lumora::test::Tone(1000, 44100, 44100);
    const auto file = dir / "tone.raw";
    // The tone is written as raw float samples, which is the layout pacat is told to expect with
    // --format=float32le at 44100 Hz mono.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(tone.data()),
                                                static_cast<std::streamsize>(tone.size() * sizeof(float)));
    const std::string play = "PULSE_SERVER='" + m_server->ServerString() + "' pacat --playback --raw --format=float32le" +
                             " --rate=44100 --channels=1 --device=" + kDevice_UID + " " + file.string();
    // std::system returns only after pacat has played the whole file.
    ASSERT_EQ(std::system(play.c_str()), 0);
    // The tail of the tone may still be on its way: wait, bounded, for it.
    lumora::test::WaitUntil(
        [&] {
            std::lock_guard lock(mutex);
            // A tone of amplitude 0.5 exceeds 0.1 in about 87% of its 44100 samples, roughly
            // 38000. Waiting for more than 30000 therefore means most of the tone has been
            // recorded.
            return std::count_if(recorded.begin(), recorded.end(), [](double v) { return std::abs(v) > 0.1; }) > 30000;
        },
        std::chrono::seconds(30), [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
    EXPECT_EQ(stream->Stop(), 0);
    // The chunk count is snapshotted after Stop and must be unchanged 100 ms later.
    const size_t after = chunks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(chunks.load(), after) << "no chunk after Stop";

    std::lock_guard lock(mutex);
    std::vector<double> loud;
    // Leading near-silence is skipped. Copying starts at the first sample above 1e-4, and every
    // sample after it is kept, quiet or not.
    for (double v : recorded)
        if (std::abs(v) > 1e-4 || !loud.empty())
            loud.push_back(v);
    // 8820 frames is a fifth of a second at 44100 Hz, enough for the frequency check.
    ASSERT_GT(loud.size(), 8820u);
    loud.resize(8820);
    EXPECT_NEAR(lumora::test::DominantFrequency(loud, 44100), 1000, 20);
}

TEST(PulseAudioSystemNoServerTest, AnswersNoServerWhenNoneAnswers)
{
    TempDir dir;
    // PULSE_SERVER points at a socket path inside an empty temporary folder, so nothing answers
    // there.
    ScopedEnv env("PULSE_SERVER", ("unix:" + (dir / "none").string()).c_str());
    int status = 0;
    EXPECT_EQ(OpenPulseAudioSystem(kDevice_UID, &status), nullptr);
    EXPECT_EQ(status, kAudioStatusNoServer);
}

} // namespace
