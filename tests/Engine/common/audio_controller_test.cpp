// The audio controller on the scripted audio system: the projector format,
// the block queue and send lists, the send-cycle rules and drift
// compensation on the manual clock, parameters 5 and 9, the device lookup and
// output restore, and the capture ring and converter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "AudioControllerTestSupport.h"
#include "AudioDriver/AudioDeviceConstants.h"
#include "Engine/Mac/CommonMac/AudioInputDevice.h"
#include "Engine/Mac/CommonMac/CAudioControllerMac.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CAudioData.h"
#include "Engine/common/CMartenDongle.h"
#include "Engine/common/CPerformanceInfo.h"
#include "Engine/common/CProjectionController.h"
#include "MockMartenDongle.h"
#include "Platform/Audio/Audio.h"
#include "Platform/Clock/Clock.h"
#include "RecordingLog.h"
#include "support/OwnedClock.h"
#include "support/WaitUntil.h"

using audio_test::Bytes;
using audio_test::RecordingAudioProjector;
using lumora::platform::AudioDeviceId;
using lumora::platform::FakeAudioSystem;
using lumora::platform::VirtualDeviceState;
using lumora::test::RecordingLog;
using lumora::test::WaitUntil;

namespace {

using Call = FakeAudioSystem::Call;
// The status the fake audio system returns for a call it was told to refuse.
constexpr int kRefused = lumora::platform::kAudioStatusRefused;

// Each wait below is bounded by this: a guard against a hang, not a tuned pause.
constexpr std::chrono::seconds kWaitLimit{20};

// Takes the first channel of each 16-bit little-endian frame and scales it to [-1, 1). A trailing
// partial frame is dropped; for example, 10 bytes with 2 channels give 2 samples.
std::vector<double> Channel16(const Bytes& pcm, int channels)
{
    std::vector<double> out;
    for (size_t at = 0; at + 2 * channels <= pcm.size(); at += 2 * static_cast<size_t>(channels))
        out.push_back(static_cast<int16_t>(pcm[at] | (pcm[at + 1] << 8)) / 32768.0);
    return out;
}

// A plain DFT over 200 to 4000 Hz in 10 Hz steps. The strict comparison keeps the lowest of
// equally strong bins, and each call costs 381 passes over the samples.
double DominantFrequency(const std::vector<double>& samples, double rate)
{
    double best = 0, bestPower = -1;
    for (double f = 200; f <= 4000; f += 10) {
        double re = 0, im = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            re += samples[i] * std::cos(2 * std::numbers::pi * f * i / rate);
            im += samples[i] * std::sin(2 * std::numbers::pi * f * i / rate);
        }
        if (re * re + im * im > bestPower) {
            bestPower = re * re + im * im;
            best = f;
        }
    }
    return best;
}

// Puts a fake audio system in place for the whole process, with a speaker and the virtual
// projection device. Both the default and the system output start on the speaker.
class AudioControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CPerformanceInfo::ResetProcessSettingsForTesting();
        lumora::platform::InstallAudioSystemForTesting(&m_system);
        m_speaker = m_system.AddDevice("Speaker", "speaker");
        m_virtual = m_system.AddDevice("ProjectionAudio", kDevice_UID);
        // The first argument is the default output and the second the system output. Both are set
        // directly, without counting as calls.
        m_system.SetOutputsDirectly(m_speaker, m_speaker);
    }
    void TearDown() override
    {
        // The fake is removed before the settings reset, so nothing afterwards reaches a system
        // that is about to be destroyed.
        lumora::platform::InstallAudioSystemForTesting(nullptr);
        CPerformanceInfo::ResetProcessSettingsForTesting();
    }

    FakeAudioSystem m_system;
    AudioDeviceId m_speaker = 0;
    AudioDeviceId m_virtual = 0;
    CLogManager* m_unused = nullptr;
    RecordingLog m_audioLog{&g_pAudioLog};
    RecordingLog m_controlLog{&g_pPrjControllerLog};
};

// ---------------------------------------------------------------------------
// Format

struct FormatCase {
    // rawEx picks between the extended bit set and the raw frequency, quantisation and channel
    // triple. The last four fields are what the format lookup must return.
    const char* name;
    bool rawEx;
    unsigned char bits;
    int rawFrequency, rawQuantize, rawChannel;
    int frequency, quantize, channels, bytesPerSecond;
};

TEST_F(AudioControllerTest, ProjectorFormatTableAndBothHalvesAgree)
{
    using namespace audio_test;
    // bytesPerSecond is frequency * quantize / 8 * channels, e.g. 44100 * 16 / 8 * 2 = 176400. The
    // cases show that the 44k bit wins over 22k, that no frequency bit gives 11025 Hz, that raw
    // quantisation 12 becomes 8 bits, and that 3 raw channels become mono (11025 * 2 = 22050).
    const FormatCase cases[] = {
        {"extended 44k 16-bit stereo", true, kEx44k | kEx22k | kEx16Bit | kExStereo, 0, 0, 0, 44100, 16, 2, 176400},
        {"extended 22k 8-bit mono", true, kEx22k | kEx8Bit | kExMono, 0, 0, 0, 22050, 8, 1, 22050},
        {"extended, no frequency bit", true, kEx16Bit, 0, 0, 0, 11025, 16, 1, 22050},
        {"raw quantisation 12", false, 0, 22050, 12, 1, 22050, 8, 1, 22050},
        {"raw 3 channels", false, 0, 11025, 16, 3, 11025, 16, 1, 22050},
        {"raw 16-bit stereo", false, 0, 22050, 16, 2, 22050, 16, 2, 88200},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingAudioProjector projector;
        ASSERT_TRUE(projector.HasAudioItem());
        projector.SetExtendedFormat(c.rawEx, c.bits);
        projector.SetRawFormat(c.rawFrequency, c.rawQuantize, c.rawChannel);
        AudioProjectorFormat format;
        ASSERT_TRUE(CAudioController::GetProjectorAudioFormat(&projector, &format));
        EXPECT_EQ(format.nFrequency, c.frequency);
        EXPECT_EQ(format.nQuantize, c.quantize);
        EXPECT_EQ(format.nChannel, c.channels);
        EXPECT_EQ(format.BytesPerSecond(), c.bytesPerSecond);

        CAudioControllerMac controller;
        controller.SetProjector(&projector);
        // PrepareProjection sizes the audio data from the same format and logs the formula. The
        // log line is rebuilt from the expected numbers and must match exactly.
        ASSERT_EQ(controller.PrepareProjection(), 0);
        EXPECT_EQ(controller.GetAudioDataForTesting()->GetAudioDataSizePerSec(), c.bytesPerSecond);
        char line[400];
        std::snprintf(line, sizeof line, "nAudioDataSizePerSec:%d = nFrequency:%d * nQuantize:%d / 8 * nChannel:%d",
                      c.bytesPerSecond, c.frequency, c.quantize, c.channels);
        EXPECT_TRUE(m_audioLog.Contains(line)) << line;

        // The converter side builds the same layout.
        ASSERT_EQ(controller.ConfigureAU(), 0);
        ASSERT_EQ(controller.ConfigureConverter(), 0);
        // Bytes per frame, e.g. 16-bit stereo gives 2 * 2 = 4, used for both the packet and the
        // frame size.
        const int frame = c.quantize / 8 * c.channels;
        std::snprintf(line, sizeof line,
                      "ConvertedFormat: asbd=mSampleRate=%f, mFormatID=1819304813 mFormatFlags=%u mBytesPerPacket=%d "
                      "mFramesPerPacket=1 mBytesPerFrame=%d mChannelsPerFrame=%d mBitsPerChannel=%d",
                      static_cast<double>(c.frequency), c.quantize == 8 ? 0u : 12u, frame, frame, c.channels,
                      c.quantize);
        EXPECT_TRUE(m_audioLog.Contains(line)) << line;
        // Each case uses a new controller, so capture and the projector are released before the
        // next case.
        controller.EndCapture();
        controller.RemoveProjector();
    }
}

// ---------------------------------------------------------------------------
// Queue and send lists

_TRVENGINE_AUDIOBUFFER Block(unsigned char* data, uint32_t size)
{
    // The block only points at the caller's bytes, so they must outlive it. nSize is the data size
    // plus 32, and the channel count is 1.
    _TRVENGINE_AUDIOBUFFER block{};
    block.nSize = size + 32;
    block.nChannel = 1;
    block.nDataSize = size;
    block.pData = data;
    return block;
}

TEST_F(AudioControllerTest, QueueHoldsAtMost101BlocksDroppingTheOldest)
{
    for (const int queued : {100, 101}) {
        SCOPED_TRACE(queued);
        CAudioControllerMac controller;
        unsigned char byte = 0;
        // i runs from 0 to queued, so queued + 1 blocks are added: 101 or 102.
        for (int i = 0; i <= queued; ++i) {
            byte = static_cast<unsigned char>(i);
            _TRVENGINE_AUDIOBUFFER block = Block(&byte, 1);
            ASSERT_EQ(controller.AddAudioBuffer(&block), 0);
        }
        _TRVENGINE_AUDIOBUFFERLIST* list = nullptr;
        ASSERT_EQ(controller.FetchAudioList(-1, &list), 0);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->nCount, 101u);
        // An 8-byte list header plus one 8-byte entry per block: 8 + 808 = 816.
        EXPECT_EQ(list->nSize, 8u + 8u * 101u);
        // With 101 queued the first block went; with 100 none did.
        EXPECT_EQ(list->pBuffers[0]->pData[0], queued == 101 ? 1 : 0);
        // Buffer ids count from 0, so a first id of 1 shows exactly one block was dropped.
        EXPECT_EQ(list->pBuffers[0]->nBufferID, queued == 101 ? 1 : 0);
        EXPECT_EQ(list->pBuffers[100]->pData[0], static_cast<unsigned char>(queued));
        CAudioController::DestroyAudioList(list);
        // Fetching empties the queue; an empty queue answers -2.
        EXPECT_EQ(controller.FetchAudioList(-1, &list), -2);
    }
}

TEST_F(AudioControllerTest, RefusedBlocksAndFetches)
{
    CAudioControllerMac controller;
    unsigned char byte = 1;
    // A zero size, a null data pointer and (after the next line) zero channels are each refused
    // with -1.
    _TRVENGINE_AUDIOBUFFER bad[] = {Block(&byte, 0), Block(nullptr, 1), Block(&byte, 1)};
    bad[2].nChannel = 0;
    for (auto& block : bad)
        EXPECT_EQ(controller.AddAudioBuffer(&block), -1);
    EXPECT_EQ(controller.AddAudioBuffer(static_cast<_TRVENGINE_AUDIOBUFFER*>(nullptr)), -1);
    EXPECT_TRUE(m_audioLog.Contains("pInputAudioBuffer="));
    // A null output pointer is -1, told apart from -2 for an empty queue.
    EXPECT_EQ(controller.FetchAudioList(-1, nullptr), -1);
    _TRVENGINE_AUDIOBUFFERLIST* list = nullptr;
    EXPECT_EQ(controller.FetchAudioList(-1, &list), -2);

    // The memory-list form queues the whole content and logs at the limit.
    CMemList memory;
    ASSERT_TRUE(memory.Init(64));
    unsigned char data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    memory.AddData(data, 10);
    // 102 memory-list adds are all accepted; passing the limit only logs, and the oldest blocks
    // make way.
    for (int i = 0; i < 102; ++i)
        ASSERT_EQ(controller.AddAudioBuffer(&memory, 2), 0);
    EXPECT_TRUE(m_audioLog.Contains("m_ConvertedAudioList.size() > AUDIOBUFFER_LIMIT"));
    ASSERT_EQ(controller.FetchAudioList(-1, &list), 0);
    // The channel count comes from the second argument, and the data size is the whole 10 bytes
    // added.
    EXPECT_EQ(list->pBuffers[0]->nChannel, 2);
    EXPECT_EQ(list->pBuffers[0]->nDataSize, 10u);
    CAudioController::DestroyAudioList(list);
}

TEST(AudioDataTest, SendListsAlternateAndLeaveOutWhatNoLongerFits)
{
    CAudioData data;
    data.SetAudioDataSizePerSec(10); // 200 bytes per list
    // Before Initialize there is no send memory to fill, so the result is null.
    EXPECT_EQ(data.CreateSendData(nullptr), nullptr);
    ASSERT_EQ(data.Initialize(), 0);
    unsigned char bytes[200] = {};
    for (int i = 0; i < 200; ++i)
        bytes[i] = static_cast<unsigned char>(i);
    _TRVENGINE_AUDIOBUFFER a = Block(bytes, 150), b = Block(bytes + 150, 100), c = Block(bytes + 150, 40);
    // Room for three block pointers after the header; nSize is 8 + 3 * 8.
    auto* list = static_cast<_TRVENGINE_AUDIOBUFFERLIST*>(std::malloc(sizeof(_TRVENGINE_AUDIOBUFFERLIST) + 3 * 8));
    list->nSize = 8 + 24;
    list->nCount = 3;
    list->pBuffers[0] = &a;
    list->pBuffers[1] = &b;
    list->pBuffers[2] = &c;
    // Successive calls alternate between two memories, so the third returns the first again, and
    // GetAudioDataMemory names the one filled last.
    CMemList* first = data.CreateSendData(list);
    CMemList* second = data.CreateSendData(list);
    CMemList* third = data.CreateSendData(list);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first, third);
    EXPECT_EQ(data.GetAudioDataMemory(), third);
    EXPECT_EQ(data.GetLastBufferID(), -1);
    EXPECT_EQ(first->GetInitializeSize(), 200u);
    // 150 fits, 100 no longer does, 40 still does.
    EXPECT_EQ(third->GetAllSize(), 190u);
    EXPECT_EQ(std::memcmp(third->GetFirstPtr(), bytes, 150), 0);
    EXPECT_EQ(std::memcmp(third->GetFirstPtr() + 150, bytes + 150, 40), 0);
    std::free(list);
    data.Release();
    EXPECT_EQ(data.GetAudioDataMemory(), nullptr);

    CAudioData empty; // no bytes per second: nothing to reserve
    EXPECT_EQ(empty.Initialize(), -2);
}

// ---------------------------------------------------------------------------
// Send cycle and drift compensation

TEST(AudioSendCycleTest, CarryRuleAndIntervalBound)
{
    // In these cases an interval of 20 or less, including 0 and negative values, acts as 50. The
    // sleep is the interval minus the cycle time but at least 20: 50 - 10 = 40, 50 - 45 = 5
    // becomes 20, 100 - 45 = 55, and 500 over the interval also gives 20.
    struct Case {
        int interval;
        uint64_t cycle;
        int sleep;
    } cases[] = {{50, 45, 20}, {50, 10, 40}, {50, 0, 50}, {50, 500, 20}, {0, 10, 40}, {-7, 45, 20},
                 {20, 10, 40}, {100, 45, 55}};
    for (const Case& c : cases)
        EXPECT_EQ(CAudioController::SleepAfterCycle(c.interval, c.cycle), c.sleep) << c.interval << " " << c.cycle;
    EXPECT_EQ(CAudioController::EffectiveAudioInterval(0), 50);
    EXPECT_EQ(CAudioController::EffectiveAudioInterval(21), 21);
}

// 44100 Hz, 16-bit stereo is 176400 bytes a second, so a 50 ms cycle nominally carries 8820 bytes;
// the buffer holds 20 seconds of that.
class AudioCompensationTest : public AudioControllerTest {
protected:
    void SetUp() override
    {
        AudioControllerTest::SetUp();
        CToolMac::GetTickCount();
        m_clock.Advance(1000000); // tick 0 means "no measurement yet"
        m_projector.SetExtendedFormat(true, audio_test::kEx44k | audio_test::kEx16Bit | audio_test::kExStereo);
        m_controller.SetProjector(&m_projector);
        ASSERT_EQ(m_controller.PrepareProjection(), 0);
        ASSERT_TRUE(m_buffer.Init(20 * 176400));
    }
    void TearDown() override
    {
        m_controller.RemoveProjector();
        AudioControllerTest::TearDown();
    }
    // One cycle with `bytes` bytes; the buffer's size after compensation.
    unsigned long Cycle(int bytes)
    {
        m_buffer.Clear();
        std::vector<unsigned char> data(static_cast<size_t>(bytes), 7);
        if (bytes > 0)
            m_buffer.AddData(data.data(), bytes);
        EXPECT_EQ(m_controller.CompensateAudioData(&m_buffer), 0);
        return m_buffer.GetAllSize();
    }
    void Advance(uint64_t ms) { m_clock.Advance(ms * 1000); }

    // Declared first: goes after the controller and every thread it ran.
    lumora::test::OwnedClock m_engineClock;
    // Refers to the clock m_engineClock installed, so it is valid for the fixture's life.
    lumora::platform::ManualClock& m_clock = m_engineClock.Install<lumora::platform::ManualClock>(true);
    RecordingAudioProjector m_projector;
    CAudioControllerMac m_controller;
    CMemList m_buffer;
};

TEST_F(AudioCompensationTest, TwelveMinutesShortSchedulesTwelveInsertionsOneAMinute)
{
    // A null buffer is refused with -1 before any measurement.
    EXPECT_EQ(m_controller.CompensateAudioData(nullptr), -1);
    // Twelve minutes of cycles that each deliver half the nominal 8820 bytes.
    EXPECT_EQ(Cycle(4410), 4410u);
    // 14400 cycles of 50 ms come to 720000 ms, each half the nominal size.
    for (int i = 0; i < 12 * 60 * 20; ++i) {
        Advance(50);
        ASSERT_EQ(Cycle(4410), 4410u);
    }
    Advance(50); // now more than 720000 ms after the start
    // The first check counts twelve insertions and applies one at once: 8820 becomes 17640, and
    // eleven stay pending.
    EXPECT_EQ(Cycle(8820), 17640u) << "one insertion at once, doubling the buffer";
    EXPECT_TRUE(m_audioLog.Contains("Start checking for compensating."));
    EXPECT_TRUE(m_audioLog.Contains("Count of compensating = 12."));
    EXPECT_TRUE(m_audioLog.Contains("Start compensating(12). datasize=8820."));
    EXPECT_TRUE(m_audioLog.Contains("End compensating. datasize=17640."));
    EXPECT_EQ(m_controller.PendingInsertionsForTesting(), 11u);
    int inserted = 1;
    // Then one in each first cycle more than 60000 ms after the previous one.
    for (int second = 1; second <= 700; ++second) { // before the next check
        Advance(1000);
        if (Cycle(8820) == 17640u)
            ++inserted;
        if (second == 60) {
            EXPECT_EQ(inserted, 1) << "exactly 60 s later is not yet more than 60000 ms";
        }
        if (second == 61) {
            EXPECT_EQ(inserted, 2);
        }
    }
    EXPECT_EQ(inserted, 12);
    EXPECT_EQ(m_controller.PendingInsertionsForTesting(), 0u);
}

TEST_F(AudioCompensationTest, NominalRateNeedsNoInsertionButAPauseOfMinutesGetsAllTwelve)
{
    Cycle(8820);
    for (int i = 0; i < 12 * 60 * 20; ++i) {
        Advance(50);
        Cycle(8820);
    }
    Advance(50);
    // At the nominal rate the check counts none, and the buffer comes back unchanged.
    EXPECT_EQ(Cycle(8820), 8820u);
    EXPECT_TRUE(m_audioLog.Contains("Count of compensating = 0."));
    // Five minutes without bytes, then the next check.
    Advance(5 * 60 * 1000);
    for (int i = 0; i < 7 * 60 * 20 + 1; ++i) {
        Advance(50);
        Cycle(8820);
    }
    EXPECT_TRUE(m_audioLog.Contains("Count of compensating = 12."));
}

// ---------------------------------------------------------------------------
// Parameters

TEST_F(AudioControllerTest, ParameterNineAnswersTheDriverState)
{
    CAudioControllerMac controller;
    controller.Initialize(nullptr, 3, false);
    TRVENGINE_PARAMINFO_COMMONDATA record{16, 9, -1, 77};
    int size = 0;
    // A null size pointer is -5. A null record with a size pointer only reports the size needed,
    // 16.
    EXPECT_EQ(controller.GetAudioParametersInfo(9, &record, nullptr), -5);
    EXPECT_EQ(controller.GetAudioParametersInfo(9, nullptr, &size), 0);
    EXPECT_EQ(size, 16);
    size = 8;
    // Size 8 is smaller than the 16-byte record, so the call fails with -5.
    EXPECT_EQ(controller.GetAudioParametersInfo(9, &record, &size), -5);
    EXPECT_EQ(controller.GetAudioParametersInfo(4, &record, &size), 0) << "other ids: nothing done";
    EXPECT_EQ(record.nData, 77);
    size = 16;
    // The fake's states map to answers 0 (ready), 1 (not installed) and 2 (not loaded).
    const std::pair<VirtualDeviceState, int> states[] = {
        {VirtualDeviceState::Ready, 0}, {VirtualDeviceState::NotInstalled, 1}, {VirtualDeviceState::NotLoaded, 2}};
    for (const auto& [state, expected] : states) {
        m_system.SetVirtualDeviceState(state);
        EXPECT_EQ(controller.GetAudioParametersInfo(9, &record, &size), 0);
        EXPECT_EQ(record.nData, expected);
    }
    // Loaded means found as well.
    m_system.SetVirtualDeviceState(VirtualDeviceState::Ready);
    m_system.RemoveDevice(m_virtual);
    EXPECT_EQ(controller.GetAudioParametersInfo(9, &record, &size), 0);
    EXPECT_EQ(record.nData, 2);
}

TEST_F(AudioControllerTest, ParameterFiveSwitchesWhileTheThreadRuns)
{
    RecordingAudioProjector projector;
    CAudioControllerMac controller;
    controller.SetProjector(&projector);
    // The last field is the value: 1 turns the audio driver on, 0 turns it off.
    TRVENGINE_PARAMINFO_COMMONDATA on{16, 5, -1, 1}, off{16, 5, -1, 0};

    EXPECT_EQ(controller.SetAudioParametersInfo(5, &on, 16), 0);
    EXPECT_TRUE(m_audioLog.Contains("Parameter is TRVENGINE_PARAMINFO_COMMONDATA"));
    EXPECT_TRUE(m_audioLog.Contains("Not Change")) << "the flag starts on";
    // A null record and parameter id 6 both answer 0 and leave the flag on, as checked next.
    EXPECT_EQ(controller.SetAudioParametersInfo(5, nullptr, 16), 0);
    EXPECT_EQ(controller.SetAudioParametersInfo(6, &off, 16), 0);
    EXPECT_TRUE(CPerformanceInfo::IsEnableAudioDriver());

    ASSERT_EQ(controller.StartProjection(), 0);
    // The switch to the virtual device happens on the projection thread, so the test waits for it.
    ASSERT_TRUE(WaitUntil([&] { return m_system.CurrentDefaultOutput() == m_virtual; }, kWaitLimit));
    EXPECT_EQ(m_system.CurrentSystemOutput(), m_virtual);
    EXPECT_TRUE(controller.StillRunning());
    EXPECT_TRUE(m_controlLog.Contains("DisconnectCheck: Audio("));

    // Off while running: the output comes back at once.
    EXPECT_EQ(controller.SetAudioParametersInfo(5, &off, 16), 0);
    EXPECT_EQ(m_system.CurrentDefaultOutput(), m_speaker);
    EXPECT_EQ(m_system.CurrentSystemOutput(), m_speaker);
    EXPECT_FALSE(CPerformanceInfo::IsEnableAudioDriver());

    // On again with the device gone: the first refused call fails it.
    m_system.RemoveDevice(m_virtual);
    // With the device gone, the first refused switch call makes the parameter answer -2.
    // SetSystemOutput keeps the count of two reached before the device was removed.
    EXPECT_EQ(controller.SetAudioParametersInfo(5, &on, 16), -2);
    EXPECT_EQ(m_system.CallCount(Call::SetSystemOutput), 2) << "the system output was not touched again";

    EXPECT_EQ(controller.StopProjection(), 0);
    EXPECT_FALSE(controller.StillRunning());
    EXPECT_TRUE(m_audioLog.Contains("End Capture."));
}

TEST_F(AudioControllerTest, DongleModeOnlySwitchesTheOutput)
{
    // The dongle's audio device is found by its name, as the log line checks.
    const AudioDeviceId dongle = m_system.AddDevice("Corvane Velacast Audio", "dongle-audio");
    ::testing::NiceMock<MockMartenDongle> mock;
    ASSERT_TRUE(CMartenDongle::Create(4));
    CMartenDongle::Destroy(); // the find mode stays 4
    CProjectionController owner;
    owner.SetMartenDongle(&mock);
    CAudioControllerMac controller;
    controller.Initialize(&owner, 3, false);
    RecordingAudioProjector projector;
    controller.SetProjector(&projector);

    // In dongle mode, start only points the default output at the dongle and starts no capture
    // thread.
    EXPECT_EQ(controller.StartProjection(), 0);
    EXPECT_FALSE(controller.StillRunning());
    EXPECT_EQ(m_system.CurrentDefaultOutput(), dongle);
    EXPECT_TRUE(m_audioLog.Contains("found our input device:Corvane Velacast Audio"));
    EXPECT_EQ(controller.StartProjection(), 0) << "every start switches";
    EXPECT_EQ(controller.StopProjection(), 0);
    // Two starts in a row still restore the speaker, not the dongle.
    EXPECT_EQ(m_system.CurrentDefaultOutput(), m_speaker) << "a second switch keeps the user's output to restore";
    EXPECT_EQ(m_system.CurrentSystemOutput(), m_speaker);
    controller.UnInitialize();
    // Puts the find mode back to 0 for later tests.
    CMartenDongle::Create(0);
}

// ---------------------------------------------------------------------------
// Devices and output restore

TEST_F(AudioControllerTest, DeviceLookupAndOutputRestoreTable)
{
    struct Case {
        const char* name;
        int failRestores;           // refused SetDefaultOutput calls after the switch
        bool systemOutputSaved;
        const char* defaultLine;
        const char* systemLine;     // null: no line
        AudioDeviceId keptDefault;  // 0 or the speaker
    };
    const std::string speaker = std::to_string(m_speaker);
    // After five refused restores the log names the speaker id with retry count 5 and the refusal
    // status.
    const std::string failed = "_oldDeviceID restore(" + speaker + "): retryCounter=5 err=" + std::to_string(kRefused);
    const std::string systemOk = "_oldSystemDeviceID restore(0): retryCounter=0 err=0";
    const Case cases[] = {
        {"first attempt succeeds", 0, true, "_oldDeviceID restore(0): retryCounter=0 err=0", systemOk.c_str(), 0},
        {"five failures keep the id", 5, true, failed.c_str(), systemOk.c_str(), m_speaker},
        {"no system output saved", 0, false, "_oldDeviceID restore(0): retryCounter=0 err=0", nullptr, 0},
    };
    // The 100 ms waits pass at once; goes after every controller below.
    lumora::test::OwnedClock engineClock;
    engineClock.Install<lumora::platform::ManualClock>(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLog log(&g_pAudioLog);
        // Without a saved system output, no system restore is tried and no line about it is
        // logged.
        m_system.SetOutputsDirectly(m_speaker, c.systemOutputSaved ? m_speaker : 0);
        CAudioControllerMac controller;
        ASSERT_TRUE(controller.EnableAudioDriver(true));
        EXPECT_EQ(m_system.CurrentDefaultOutput(), m_virtual);
        // The refusals are set after the switch, so only the restore calls fail.
        m_system.FailCalls(Call::SetDefaultOutput, kRefused, c.failRestores);
        EXPECT_TRUE(controller.EnableAudioDriver(false));
        EXPECT_TRUE(log.Contains(c.defaultLine)) << c.defaultLine;
        EXPECT_EQ(log.Contains("_oldSystemDeviceID"), c.systemLine != nullptr);
        if (c.systemLine) {
            EXPECT_TRUE(log.Contains(c.systemLine));
        }
        EXPECT_EQ(controller.SavedDefaultOutputForTesting(), c.keptDefault);
        // When the id is kept the output stays on the virtual device; the next restore tries
        // again, succeeds and clears the saved id.
        if (c.keptDefault) {
            EXPECT_EQ(m_system.CurrentDefaultOutput(), m_virtual);
            EXPECT_TRUE(controller.EnableAudioDriver(false)) << "the next restore tries again";
            EXPECT_EQ(m_system.CurrentDefaultOutput(), m_speaker);
            EXPECT_EQ(controller.SavedDefaultOutputForTesting(), 0u);
        }
    }
}

TEST_F(AudioControllerTest, DeviceListAndLookups)
{
    // A device listed once per data source is found at its first entry.
    m_system.RemoveDevice(m_virtual);
    // With the virtual device removed, the speaker plus one entry for each data source, 7 and 9,
    // make three entries.
    const AudioDeviceId sources = m_system.AddDevice("ProjectionAudio", kDevice_UID, true, {7, 9});
    auto all = AudioInputDevice::allInputDevices(&m_system);
    ASSERT_EQ(all.size(), 3u);
    auto found = AudioInputDevice::findAudioInputDevice(&m_system, 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->deviceID(), sources);
    EXPECT_EQ(found->dataSource(), 7u);
    EXPECT_TRUE(found->hasDataSource());
    EXPECT_EQ(found->dataSourceName(), "source 7");
    EXPECT_EQ(found->deviceUID(), std::string(kDevice_UID));
    EXPECT_TRUE(m_audioLog.Contains("found our input device:ProjectionAudio"));
    EXPECT_FALSE(AudioInputDevice::findAudioInputDeviceWithName(&m_system, "Nothing"));
    AudioInputDevice plain(&m_system, m_speaker);
    EXPECT_EQ(plain.dataSourceName(), "");
    // An unknown device id yields no name.
    EXPECT_FALSE(AudioInputDevice(&m_system, 999).deviceName());

    // A device whose source list cannot be read is one entry.
    m_system.FailCalls(Call::DataSources, kRefused, 1);
    EXPECT_EQ(AudioInputDevice::allInputDevices(&m_system).size(), 3u);

    // An error raised during a lookup is logged and the lookup gives nothing.
    m_system.ThrowOnNextCall(Call::DeviceUID, "connection lost");
    EXPECT_FALSE(AudioInputDevice::findAudioInputDevice(&m_system, 0));
    EXPECT_TRUE(m_audioLog.Contains("findAudioInputDevice: e=connection lost"));
    m_system.ThrowOnNextCall(Call::DeviceName, "gone");
    EXPECT_FALSE(AudioInputDevice::findAudioInputDeviceWithName(&m_system, "Speaker"));
    EXPECT_TRUE(m_audioLog.Contains("findAudioInputDeviceWithName: e=gone"));
}

TEST_F(AudioControllerTest, DriverInstalledByApplicationType)
{
    CAudioControllerMac controller;
    // One controller is initialised again with each application type; only type 3 reports the
    // driver as installed.
    for (const auto& [type, installed] : {std::pair{1, false}, std::pair{3, true}, std::pair{0, false}}) {
        controller.Initialize(nullptr, type, false);
        EXPECT_EQ(controller.IsAudioDriverInstalled(), installed) << type;
    }
}

TEST_F(AudioControllerTest, SwitchWithTheDeviceMissingFailsAtTheFirstRefusedCall)
{
    m_system.RemoveDevice(m_virtual);
    CAudioControllerMac controller;
    EXPECT_FALSE(controller.EnableAudioDriver(true));
    // The switch stops at the refused default-output call, never reads the system output and
    // leaves the speaker as default.
    EXPECT_EQ(m_system.CallCount(Call::SetDefaultOutput), 1);
    EXPECT_EQ(m_system.CallCount(Call::SystemOutput), 0);
    EXPECT_EQ(m_system.CurrentDefaultOutput(), m_speaker);
}

// ---------------------------------------------------------------------------
// Capture ring and converter

std::vector<float> Ramp(size_t frames, float start = 0)
{
    // Each sample is one more than the last, so a lost, repeated or reordered frame shows in an
    // equality check.
    std::vector<float> samples(frames);
    for (size_t i = 0; i < frames; ++i)
        samples[i] = start + static_cast<float>(i);
    return samples;
}

TEST_F(AudioControllerTest, SlotAdvancesOnlyWhenItsLastByteWasHandedOver)
{
    // One period of 2204 frames fills one ring slot. The splits pull it exactly, in three steps of
    // 1000 (the last gets 204), as 2203 + 1, as 1 then a request of 4000 that gets 2203, and as
    // one request of 5000 that gets 2204.
    const std::vector<std::vector<long>> splits = {{2204}, {1000, 1000, 1000}, {2203, 1}, {1, 4000}, {5000}};
    for (const auto& steps : splits) {
        CAudioControllerMac controller;
        ASSERT_EQ(controller.ConfigureAU(), 0);
        const auto period = Ramp(2204);
        controller.AUInputCallbackIoActionFlags(period.data(), period.size());
        const auto next = Ramp(2204, 10000);
        controller.AUInputCallbackIoActionFlags(next.data(), next.size());
        std::vector<float> handed;
        int input = 0, convert = 0;
        for (size_t i = 0; i < steps.size(); ++i) {
            const float* data = nullptr;
            // The callback returns fewer frames than asked when the slot runs out, and never
            // crosses into the next slot.
            const long frames = controller.ConverterInputCallbackAudioConverterRef(steps[i], &data);
            ASSERT_GT(frames, 0);
            handed.insert(handed.end(), data, data + frames);
            controller.GetRingIndexesForTesting(&input, &convert);
            // The convert index moves to slot 1 only once all 2204 frames of slot 0 were handed
            // over.
            EXPECT_EQ(convert, handed.size() >= 2204 ? 1 : 0) << "after step " << i;
        }
        EXPECT_EQ(input, 2);
        ASSERT_EQ(handed.size(), 2204u) << "a step never reaches into the next slot";
        EXPECT_EQ(handed, period);
        controller.EndCapture();
    }
}

TEST_F(AudioControllerTest, StalledConverterLetsTenPeriodsFillTheRing)
{
    CAudioControllerMac controller;
    ASSERT_EQ(controller.ConfigureAU(), 0);
    const auto period = Ramp(2204);
    // With nothing converted, the input index stops at 10 while convert stays 0, and the callbacks
    // that find no room log the failure.
    for (int i = 0; i < 12; ++i)
        controller.AUInputCallbackIoActionFlags(period.data(), period.size());
    int input = 0, convert = 0;
    controller.GetRingIndexesForTesting(&input, &convert);
    EXPECT_EQ(input, 10);
    EXPECT_EQ(convert, 0);
    EXPECT_TRUE(m_audioLog.Contains("AudioUnitCallback fail. _inputIndex=10 _convertIndex=0"));
    // One chunk of several periods fills as many slots as it needs.
    CAudioControllerMac other;
    ASSERT_EQ(other.ConfigureAU(), 0);
    // Three full periods and 100 more frames take four slots.
    const auto chunk = Ramp(2204 * 3 + 100);
    other.AUInputCallbackIoActionFlags(chunk.data(), chunk.size());
    other.GetRingIndexesForTesting(&input, &convert);
    EXPECT_EQ(input, 4);
    // A paused controller drops what arrives.
    other.PauseProjection(); // not running: nothing changes
    controller.EndCapture();
    other.EndCapture();
}

// The projector is set to raw 22050 Hz, 16-bit mono before each test; TearDown ends capture before
// it removes the projector.
class CaptureTest : public AudioControllerTest {
protected:
    void SetUp() override
    {
        AudioControllerTest::SetUp();
        m_projector.SetExtendedFormat(false);
        m_projector.SetRawFormat(22050, 16, 1);
        m_controller.SetProjector(&m_projector);
    }
    void TearDown() override
    {
        m_controller.EndCapture();
        m_controller.RemoveProjector();
        AudioControllerTest::TearDown();
    }
    // Delivers one period and waits until the convert thread took it.
    void DeliverPeriod(double frequency)
    {
        m_system.DeliverTone(frequency, 0.5, 2204);
        ASSERT_TRUE(WaitUntil([&] {
            int input = 0, convert = 0;
            m_controller.GetRingIndexesForTesting(&input, &convert);
            return input == convert;
        }, kWaitLimit));
    }
    // Drains the whole queue into pcm when it is given, and returns the byte count; 0 when the
    // fetch fails, as on an empty queue.
    size_t QueuedBytes(Bytes* pcm)
    {
        _TRVENGINE_AUDIOBUFFERLIST* list = nullptr;
        if (m_controller.FetchAudioList(-1, &list) != 0)
            return 0;
        size_t bytes = 0;
        for (uint32_t i = 0; i < list->nCount; ++i) {
            bytes += list->pBuffers[i]->nDataSize;
            if (pcm)
                pcm->insert(pcm->end(), list->pBuffers[i]->pData,
                            list->pBuffers[i]->pData + list->pBuffers[i]->nDataSize);
        }
        CAudioController::DestroyAudioList(list);
        return bytes;
    }

    RecordingAudioProjector m_projector;
    CAudioControllerMac m_controller;
};

TEST_F(CaptureTest, ToneReachesTheProjectorFormatWithItsRateAndFrequency)
{
    ASSERT_EQ(m_controller.StartCapture(), 1);
    ASSERT_TRUE(WaitUntil([&] { return m_system.InputRunning(); }, kWaitLimit));
    Bytes pcm;
    for (int i = 0; i < 40; ++i) {
        DeliverPeriod(1000);
        QueuedBytes(&pcm); // keeps the queue under its limit
    }
    // Let the converter finish what it holds, then count.
    ASSERT_TRUE(WaitUntil([&] { return m_audioLog.Contains("SOUND"); }, kWaitLimit));
    QueuedBytes(&pcm);
    // 40 periods of 2204 frames at 44100 Hz are 88160 bytes at 22050 Hz
    // 16-bit mono; the step in progress and the resampler's delay may still
    // hold up to two steps' worth, and nothing is made up.
    EXPECT_LE(pcm.size(), 88160u + 64u);
    // The lower bound allows two steps of 1024 frames at 2 bytes plus 64: 88160 - 4096 - 64 =
    // 84000.
    EXPECT_GE(pcm.size(), 88160u - 2u * 1024u * 2u - 64u);
    EXPECT_EQ(pcm.size() % 2, 0u);
    auto samples = Channel16(pcm, 1);
    // Skips the first 1000 samples and analyses the next 8000, as in the pulse test.
    samples.erase(samples.begin(), samples.begin() + 1000);
    samples.resize(8000);
    EXPECT_NEAR(DominantFrequency(samples, 22050), 1000, 20);
    EXPECT_TRUE(m_audioLog.Contains("_outputFormat: asbd=mSampleRate=44100.000000, mFormatID=1819304813 "
                                    "mFormatFlags=9 mBytesPerPacket=4 mFramesPerPacket=1 mBytesPerFrame=4 "
                                    "mChannelsPerFrame=1 mBitsPerChannel=32"));
    EXPECT_TRUE(m_audioLog.Contains("audioSamples=2204 callbackInterval="));
    EXPECT_TRUE(m_audioLog.Contains("_callbackInterval=100.000000"));
}

TEST_F(CaptureTest, DiscardDuringCaptureLeavesRingAndConverterAlone)
{
    ASSERT_EQ(m_controller.StartCapture(), 1);
    ASSERT_TRUE(WaitUntil([&] { return m_system.InputRunning(); }, kWaitLimit));
    for (int i = 0; i < 5; ++i)
        DeliverPeriod(1000);
    // With the gate closed, no more blocks are queued. The test waits until some blocks are
    // already queued, then fills three slots in the ring while nothing drains them.
    m_controller.SetConvertGateForTesting(false);
    ASSERT_TRUE(WaitUntil([&] { return m_controller.QueuedBlockCountForTesting() > 0; }, kWaitLimit));
    m_system.DeliverTone(1000, 0.5, 2204 * 3);
    int inputBefore = 0, convertBefore = 0;
    m_controller.GetRingIndexesForTesting(&inputBefore, &convertBefore);
    // Only the queued blocks are discarded; the ring indexes must stay where they were.
    m_controller.DestroyAccumulatedData();
    EXPECT_EQ(m_controller.QueuedBlockCountForTesting(), 0u);
    int input = 0, convert = 0;
    m_controller.GetRingIndexesForTesting(&input, &convert);
    EXPECT_EQ(input, inputBefore);
    EXPECT_EQ(convert, convertBefore);
    m_controller.SetConvertGateForTesting(true);
    ASSERT_TRUE(WaitUntil([&] { return m_controller.QueuedBlockCountForTesting() > 0; }, kWaitLimit))
        << "the converter goes on with what the ring holds";
}

TEST_F(CaptureTest, EndCaptureWakesAndJoinsAWaitingConvertThread)
{
    ASSERT_EQ(m_controller.StartCapture(), 1);
    ASSERT_TRUE(WaitUntil([&] { return m_system.InputRunning(); }, kWaitLimit));
    EXPECT_TRUE(m_controller.ConvertThreadRunningForTesting());
    // EndCapture wakes the waiting convert thread, joins it and stops the input; the woken fill
    // call logs -1.
    EXPECT_EQ(m_controller.EndCapture(), 1);
    EXPECT_FALSE(m_controller.ConvertThreadRunningForTesting());
    EXPECT_FALSE(m_system.InputRunning());
    EXPECT_TRUE(m_audioLog.Contains("AudioConverterFillComplexBuffer fail(-1)"));
}

TEST_F(CaptureTest, NoBoundProjectorMeansNoConverterAndTheThreadEnds)
{
    m_controller.RemoveProjector();
    // StartCapture still answers 1 without a projector, but the convert thread has no converter
    // and ends by itself.
    ASSERT_EQ(m_controller.StartCapture(), 1);
    ASSERT_TRUE(WaitUntil([&] { return !m_controller.ConvertThreadRunningForTesting(); }, kWaitLimit));
    EXPECT_TRUE(m_audioLog.Contains("AudioConverterFillComplexBuffer fail("));
}

// ---------------------------------------------------------------------------
// The whole path on the fake

TEST_F(CaptureTest, SendThreadFramesToneIntoAudioMessages)
{
    CProjectionController owner;
    // Counts engine callbacks with code 14. The callback runs on an engine thread, so the counter
    // is atomic.
    struct Notices {
        std::atomic<int> allEnded{0};
    } notices;
    owner.SetEngineCallback(
        [](void* context, int code, void*, int) -> int32_t {
            if (code == 14)
                ++static_cast<Notices*>(context)->allEnded;
            return 0;
        },
        &notices);
    m_controller.Initialize(&owner, 3, false);
    ASSERT_EQ(m_controller.StartProjection(), 0);
    // A second start while running answers -1 and changes nothing.
    EXPECT_EQ(m_controller.StartProjection(), -1) << "already running";
    ASSERT_TRUE(WaitUntil([&] { return m_system.InputRunning(); }, kWaitLimit));
    EXPECT_EQ(m_system.CurrentDefaultOutput(), m_virtual);
    for (int i = 0; i < 20; ++i) {
        m_system.DeliverTone(1000, 0.5, 2204);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Each 2204-frame period at 44100 Hz becomes 2204 bytes at 22050 Hz, 16-bit mono, so 20
    // periods give at most 44080 bytes; the wait stops at 40000.
    ASSERT_TRUE(WaitUntil([&] { return m_projector.AllPcm().size() >= 40000; }, kWaitLimit));
    std::vector<Bytes> messages;
    ASSERT_TRUE(m_projector.Messages(&messages)) << "every message is 0xC9 with its length";
    EXPECT_GE(messages.size(), 2u);
    EXPECT_EQ(m_controller.StopProjection(), 0);
    // Stopping sends the code-14 notice exactly once and restores the speaker.
    EXPECT_EQ(notices.allEnded.load(), 1);
    EXPECT_EQ(m_system.CurrentDefaultOutput(), m_speaker);
    EXPECT_TRUE(m_audioLog.Contains("PrepareProjection is Finished."));
    EXPECT_TRUE(m_audioLog.Contains("start. "));
    EXPECT_TRUE(m_audioLog.Contains("end. "));
    const Bytes pcm = m_projector.AllPcm();
    EXPECT_LE(pcm.size(), 20u * 2204u + 64u);
    auto samples = Channel16(pcm, 1);
    samples.erase(samples.begin(), samples.begin() + 1000);
    samples.resize(8000);
    EXPECT_NEAR(DominantFrequency(samples, 22050), 1000, 20);
    m_controller.UnInitialize();
}

TEST_F(CaptureTest, NonSendStateAndFailedSendsKeepTheThreadRunning)
{
    // In the non-send state the thread runs but makes no send calls.
    m_projector.SetNonSend(true);
    ASSERT_EQ(m_controller.StartProjection(), 0);
    ASSERT_TRUE(WaitUntil([&] { return m_system.InputRunning(); }, kWaitLimit));
    for (int i = 0; i < 5; ++i)
        m_system.DeliverTone(1000, 0.5, 2204);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(m_projector.SendCalls(), 0);
    m_projector.SetSendResult(-3);
    m_projector.SetNonSend(false);
    m_system.DeliverTone(1000, 0.5, 2204);
    // A tone is delivered on each poll until a send happens, since earlier tones may already have
    // been used up.
    ASSERT_TRUE(WaitUntil([&] {
        if (m_projector.SendCalls() == 0)
            m_system.DeliverTone(1000, 0.5, 2204);
        return m_projector.SendCalls() > 0;
    }, kWaitLimit));
    ASSERT_TRUE(WaitUntil([&] { return m_audioLog.Contains("call SendAudioData() fail. nRet = -3"); }, kWaitLimit));
    EXPECT_TRUE(m_controller.StillRunning());
    // Pausing twice answers 0 both times, a start resumes the paused thread, and once stopped,
    // pause answers -1.
    EXPECT_EQ(m_controller.PauseProjection(), 0);
    EXPECT_EQ(m_controller.PauseProjection(), 0);
    EXPECT_EQ(m_controller.StartProjection(), 0) << "a paused thread is resumed";
    EXPECT_EQ(m_controller.StopProjection(), 0);
    EXPECT_EQ(m_controller.PauseProjection(), -1);
}

TEST_F(AudioControllerTest, StartWithoutProjectorFailsPreparation)
{
    CAudioControllerMac controller;
    // Without a projector the preparation fails with -2 and no thread starts.
    EXPECT_EQ(controller.StartProjection(), -2);
    EXPECT_FALSE(controller.StillRunning());
    EXPECT_EQ(controller.SetPerformanceInfo(nullptr), -1);
    CPerformanceInfo info;
    EXPECT_EQ(controller.SetPerformanceInfo(&info), 0);
    RecordingAudioProjector projector;
    projector.SetId(7);
    // A null projector leaves nothing attached. IsAttachedProjector matches by the projector's id,
    // so id 8 is not attached.
    controller.SetProjector(nullptr);
    EXPECT_FALSE(controller.IsAttachedProjector(7));
    controller.SetProjector(&projector);
    EXPECT_TRUE(controller.IsAttachedProjector(7));
    EXPECT_FALSE(controller.IsAttachedProjector(8));
    EXPECT_EQ(controller.RemoveProjector(), 0);
    EXPECT_FALSE(controller.IsAttachedProjector(7));
}

} // namespace
