// Performance and data-size records: timing slots on the manual clock, the
// log lines on the recording logs, the size window and its ratio, and the
// WAV image.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Engine/Mac/CommonMac/WaveFileCreator.h"
#include "Engine/common/CDataSizeRecordStocker.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CPerformanceInfo.h"
#include "Engine/common/CPerformanceRecorder.h"
#include "Platform/Clock/Clock.h"
#include "RecordingLog.h"
#include "support/Hex.h"
#include "support/ScopedTestHook.h"
#include "support/TempDir.h"

using lumora::test::FromHex;
using lumora::test::RecordingLog;
using lumora::test::ToHex;

namespace {

// Fixture for the recorder tests: each test gets reset process-wide performance settings, a
// temporary working directory, and a manual clock that Tick advances.
class PerformanceRecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings are process-wide, so a log type read from a settings file by an earlier test
        // would otherwise change which lines these tests see.
        CPerformanceInfo::ResetProcessSettingsForTesting();
        m_previous = std::filesystem::current_path();
        // A relative file written by a test, such as "PerformanceSetting", lands in the temporary
        // directory and is read from there.
        std::filesystem::current_path(m_dir.path());
    }
    void TearDown() override
    {
        // TearDown runs before the members are destroyed, so the previous directory is restored
        // before the temporary one goes away.
        std::filesystem::current_path(m_previous);
        // Resetting again keeps the log type 2 set by LogLinesAndTheirGates from reaching later
        // tests.
        CPerformanceInfo::ResetProcessSettingsForTesting();
    }
    // The clock counts microseconds while the recorder reports milliseconds: Tick(5) advances
    // 5000, which reads back as 5.
    void Tick(uint64_t milliseconds) { clock.Advance(milliseconds * 1000); }

    lumora::platform::ManualClock clock{false};
    // Declared after clock, so the hook is built with a live clock and is undone before the clock
    // is destroyed.
    lumora::test::ScopedTestHook<lumora::platform::Clock*> hook{lumora::platform::InstallClockForTesting, &clock};
    lumora::test::TempDir m_dir;
    std::filesystem::path m_previous;
};

TEST_F(PerformanceRecorderTest, SlotElevenAddsOtherSlotsKeepTheLastValue)
{
    // Slot 11 sums its intervals, while slot 5 reports only the last one.
    CPerformanceRecorder recorder;
    for (int slot : {11, 5}) {
        recorder.StartRecordCapTime(slot);
        Tick(5);
        recorder.StopRecordCapTime(slot);
        recorder.StartRecordCapTime(slot);
        Tick(7);
        recorder.StopRecordCapTime(slot);
    }
    // 5 ms + 7 ms.
    EXPECT_EQ(recorder.GetCaptureTime(11), 12u);
    // Only the second interval, 7 ms, remains.
    EXPECT_EQ(recorder.GetCaptureTime(5), 7u);

    recorder.StartRecordSendTime(3);
    Tick(4);
    recorder.StopRecordSendTime(3);
    EXPECT_EQ(recorder.GetSendTime(3), 4u);
    recorder.StartRecordAudioTime(8);
    Tick(9);
    recorder.StopRecordAudioTime(8);
    EXPECT_EQ(recorder.GetAudioTime(8), 9u);

    // Each Init resets only its own kind of slot: clearing capture times leaves send time 4 in
    // place until InitSnedTime.
    recorder.InitCaptureTime();
    EXPECT_EQ(recorder.GetCaptureTime(11), 0u);
    EXPECT_EQ(recorder.GetSendTime(3), 4u);
    recorder.InitSnedTime();
    recorder.InitAudioTime();
    EXPECT_EQ(recorder.GetSendTime(3), 0u);
    EXPECT_EQ(recorder.GetAudioTime(8), 0u);
}

TEST_F(PerformanceRecorderTest, AveragesOfColourFilterAndEncodeTimes)
{
    CPerformanceRecorder recorder;
    // With no samples the averages are 0.0 rather than the result of a division by zero.
    EXPECT_EQ(recorder.GetAverageTimeOfColorFilter(), 0.0);
    EXPECT_EQ(recorder.GetAverageTimeOfEachEncode(), 0.0);
    // Slot 8 gets samples of 2 and 4 ms, which average to 3.0; slot 9 gets one sample of 5 ms.
    for (uint64_t ms : {2, 4}) {
        recorder.StartRecordCapTime(8);
        Tick(ms);
        recorder.StopRecordCapTime(8);
    }
    recorder.StartRecordCapTime(9);
    Tick(5);
    recorder.StopRecordCapTime(9);
    EXPECT_DOUBLE_EQ(recorder.GetAverageTimeOfColorFilter(), 3.0);
    EXPECT_DOUBLE_EQ(recorder.GetAverageTimeOfEachEncode(), 5.0);
    recorder.InitCaptureTime();
    // InitCaptureTime also drops the samples behind the averages.
    EXPECT_EQ(recorder.GetAverageTimeOfColorFilter(), 0.0);
}

TEST_F(PerformanceRecorderTest, LogLinesAndTheirGates)
{
    // Each RecordingLog collects the lines written through one of the three global logs for the
    // length of the test.
    RecordingLog picture(&g_pPerformanceLog);
    RecordingLog send(&g_pPerformanceSendLog);
    RecordingLog audio(&g_pAudioPerformanceLog);
    CPerformanceRecorder recorder;

    // Default log type 1: picture lines, no send lines; audio lines always.
    recorder.InitRecorder();
    ASSERT_EQ(picture.Lines().size(), 1u);
    EXPECT_EQ(picture.Lines()[0],
              "#time\t#ID\t#itval\t#fps\t#rects\t#area\t#size\t#msCap\t#msRes\t#msEnc\t#msWait\t#msOthr\t#gtData");
    EXPECT_TRUE(send.Lines().empty());
    ASSERT_EQ(audio.Lines().size(), 1u);
    EXPECT_EQ(audio.Lines()[0], "#time\t\t#itval\t#msCap\t#msFet\t#msMake\t#msWait\t#msSend\t#size\t#total");

    // The expected line has slot 0 first, then the argument to OutputCaptureTime as the ID, then
    // slot 1. The fps column is slot 2 divided by 10, so 200 gives 20.0, and slot 3 (30) comes
    // last.
    const unsigned long values[16] = {1000, 50, 200, 30, 1, 2, 3, 4, 0, 0, 5, 6, 7, 8, 9, 10};
    for (int slot = 0; slot < 16; ++slot)
        recorder.AddCaptureTime(slot, values[slot]);
    // AddCaptureTime replaces the value rather than adding to it: adding would wrap 8 plus the
    // converted -1 to 7, yet the line shows -1.
    recorder.AddCaptureTime(13, -1); // printed as a signed number
    recorder.OutputCaptureTime(3);
    ASSERT_EQ(picture.Lines().size(), 2u);
    EXPECT_EQ(picture.Lines()[1], "1000,\t3,\t50,\t20.0,\t-1,\t9,\t10,\t2,\t4,\t5,\t6,\t11,\t30");

    for (int slot = 0; slot < 20; ++slot)
        recorder.AddSendTime(slot, static_cast<unsigned long long>(slot) + 100);
    // Log type 1 turns send lines off, so the values stay stored but nothing is written.
    recorder.OutputSendTime(7);
    EXPECT_TRUE(send.Lines().empty());

    // In the audio line, slot 0 and the argument come first, then slot 8 (80), then slots 1 to 7.
    for (int slot = 0; slot < 9; ++slot)
        recorder.AddAudioTime(slot, static_cast<unsigned long>(slot) * 10);
    recorder.OutputAudioTime(0);
    ASSERT_EQ(audio.Lines().size(), 2u);
    EXPECT_EQ(audio.Lines()[1], "0,\t0,\t80,\t10,\t20,\t30,\t40,\t50,\t60,\t70");

    // Log type 2: send lines only.
    std::ofstream("PerformanceSetting") << "PerformanceLogType=2\n";
    CPerformanceInfo::ReadSettingFile();
    // The gate is read at output time, so the same recorder now writes no picture line without
    // being re-initialised.
    recorder.OutputCaptureTime(3);
    EXPECT_EQ(picture.Lines().size(), 2u);
    recorder.OutputSendTime(7);
    ASSERT_EQ(send.Lines().size(), 1u);
    // The order is slot 0, the ID 7, slot 1, slot 2 divided by 10 (102 → 10.2), slots 7 to 9,
    // slots 4 to 6, slots 10 to 19, and slot 3 last.
    EXPECT_EQ(send.Lines()[0], "100,\t7,\t101,\t10.2,\t107,\t108,\t109,\t104,\t105,\t106,\t110,\t111,\t112,\t113,\t"
                               "114,\t115,\t116,\t117,\t118,\t119,\t103");
    recorder.InitRecorder();
    ASSERT_EQ(send.Lines().size(), 2u);
    // rfind at position 0 returns 0 only when the line starts with the given text, so only the
    // header's start and end are pinned.
    EXPECT_EQ(send.Lines()[1].rfind("#time\t#ID\t#itval\t#fps\t#rects\t#area\t#sizeP\t#msSet1", 0), 0u);
    EXPECT_EQ(send.Lines()[1].substr(send.Lines()[1].size() - 7), "\t#msTot");
}

// ---- data-size window ----------------------------------------------------------

TEST(DataSizeRecordStocker, StartValuesAndClamps)
{
    // Capacity starts at 9 records over 330 ms; 1966080 bytes per second is 15 Mbps × 131072.
    CDataSizeRecordStocker stocker;
    EXPECT_EQ(stocker.GetLockupTime(), 330u);
    EXPECT_EQ(stocker.GetRecordCount(), 9u);
    EXPECT_FLOAT_EQ(stocker.GetLimitBytesPerSecond(), 1966080.0f);
    EXPECT_FLOAT_EQ(stocker.GetLimitationBandWidth(), 15.0f);

    struct Fps {
        unsigned int given, stored, count;
    };
    // The expected counts follow target fps × 330 ms / 1000, truncated and at least 1: 30 gives 9,
    // 10 gives 3 and 1 gives 1. Fps is kept between 1 and 30.
    for (const Fps& c : {Fps{0, 1, 1}, Fps{31, 30, 9}, Fps{1, 1, 1}, Fps{10, 10, 3}}) {
        stocker.SetTargetFPS(c.given);
        EXPECT_EQ(stocker.GetTargetFPS(), c.stored) << c.given;
        EXPECT_EQ(stocker.GetRecordCount(), c.count) << c.given;
    }
    struct Band {
        float given, mbps, bytes;
    };
    // Bandwidth is kept between 0.25 and 45 Mbps, and bytes per second is Mbps × 131072: 45 gives
    // 5898240 and 0.25 gives 32768.
    for (const Band& c : {Band{100.0f, 45.0f, 5898240.0f}, Band{0.1f, 0.25f, 32768.0f}, Band{2.0f, 2.0f, 262144.0f}}) {
        stocker.SetLimitationBandWidth(c.given);
        EXPECT_FLOAT_EQ(stocker.GetLimitationBandWidth(), c.mbps) << c.given;
        EXPECT_FLOAT_EQ(stocker.GetLimitBytesPerSecond(), c.bytes) << c.given;
    }
    struct Lockup {
        unsigned int given, stored;
    };
    // Lockup time is kept between 1 and 3000 ms.
    for (const Lockup& c : {Lockup{0, 1}, Lockup{5000, 3000}, Lockup{330, 330}}) {
        stocker.SetLockupTime(c.given);
        EXPECT_EQ(stocker.GetLockupTime(), c.stored) << c.given;
    }
}

TEST(DataSizeRecordStocker, RatioOnceTheWindowIsFullAndShrinkingOneAtATime)
{
    CDataSizeRecordStocker stocker;
    for (int i = 1; i <= 8; ++i) {
        stocker.RecordData(1000);
        EXPECT_FLOAT_EQ(stocker.GetTransferDataRatio(), -1.0f) << i;
    }
    stocker.RecordData(1000);
    // 9000 bytes over 330 ms against 1966080 bytes per second.
    EXPECT_FLOAT_EQ(stocker.CalcTransferDataSize(), 9000.0f * 1000.0f / 330.0f);
    EXPECT_FLOAT_EQ(stocker.GetTransferDataRatio(), (9000.0f * 1000.0f / 330.0f) / 1966080.0f);
    stocker.RecordData(1000);
    // A tenth record keeps the count at 9 by dropping the oldest.
    EXPECT_EQ(stocker.GetRecordNumber(), 9u);

    // Record count 9 → 3: the held sizes shrink by one per RecordData.
    stocker.SetTargetFPS(10);
    ASSERT_EQ(stocker.GetRecordCount(), 3u);
    // While the window is above its new capacity, each RecordData adds one record and drops two: 9
    // + 1 - 2 = 8, and so on down to 3, where the count then holds.
    for (unsigned int held : {8u, 7u, 6u, 5u, 4u, 3u, 3u}) {
        stocker.RecordData(2000);
        EXPECT_EQ(stocker.GetRecordNumber(), held);
    }
    // Only the last three records remain, 2000 bytes each: 6000 bytes over 330 ms.
    EXPECT_FLOAT_EQ(stocker.CalcTransferDataSize(), 6000.0f * 1000.0f / 330.0f);
    stocker.ClearRecord();
    EXPECT_EQ(stocker.GetRecordNumber(), 0u);
    // An empty window reports -1 again.
    EXPECT_FLOAT_EQ(stocker.GetTransferDataRatio(), -1.0f);
}

// ---- WAV image ---------------------------------------------------------------

TEST(WaveFileCreator, HeaderSizesAndLogLines)
{
    RecordingLog log(&g_pAudioPLog);
    {
        WaveFileCreator wave;
        wave.setChannels(2);
        wave.setSampleRate(44100.0);
        wave.setBitsPerChannel(16);
        // startWave writes a 44-byte header whose size fields, at offsets 4 and 40, stay zero
        // until stopWave patches them.
        ASSERT_TRUE(wave.startWave());
        EXPECT_EQ(ToHex(wave.waveFile()), ToHex(FromHex("52 49 46 46 00 00 00 00 57 41 56 45 66 6D 74 20"
                                                        "10 00 00 00 01 00 02 00 44 AC 00 00 10 B1 02 00"
                                                        "04 00 10 00 64 61 74 61 00 00 00 00")));
        const unsigned char pcm[6] = {1, 2, 3, 4, 5, 6};
        wave.writeWithBytes(pcm, sizeof pcm);
        wave.stopWave();
        // 44 header bytes + 6 PCM bytes.
        ASSERT_EQ(wave.waveFile().size(), 50u);
        // 0x2A = 42, the image size of 50 less 8; the data size at offset 40 is the 6 PCM bytes.
        EXPECT_EQ(ToHex(&wave.waveFile()[4], 4), "2A 00 00 00");
        EXPECT_EQ(ToHex(&wave.waveFile()[40], 4), "06 00 00 00");
        EXPECT_EQ(wave.description(), "WaveFileCreator _sampleRate=44100.000000 _bitsPerChannel=16 _channels=2 "
                                      "_waveFile length=50 _fileSizePos=4 _dataSizePos=40 ");
    }
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 4u);
    // The init line shows the values before the setters ran: 1 bit, 1 channel, 44100 Hz.
    EXPECT_EQ(lines[0], "-[WaveFileCreator init] WaveFileCreator _sampleRate=44100.000000 _bitsPerChannel=1 "
                        "_channels=1 _waveFile length=0 _fileSizePos=0 _dataSizePos=0 ");
    EXPECT_EQ(lines[1], "-[WaveFileCreator startWave] start");
    EXPECT_EQ(lines[2], "-[WaveFileCreator stopWave] start");
    EXPECT_EQ(lines[3].rfind("-[WaveFileCreator dealloc] WaveFileCreator _sampleRate=44100.000000", 0), 0u);
}

TEST(WaveFileCreator, DefaultsAndAnEmptyImage)
{
    WaveFileCreator wave;
    wave.stopWave(); // nothing started: nothing to patch
    EXPECT_TRUE(wave.waveFile().empty());
    ASSERT_TRUE(wave.startWave());
    // 1 channel, 44100 Hz, 1 bit: byte rate 5512, block alignment 0.
    EXPECT_EQ(ToHex(&wave.waveFile()[22], 14), "01 00 44 AC 00 00 88 15 00 00 00 00 01 00");
    wave.stopWave();
    // 0x24 = 36, the 44-byte header less 8, since there is no data.
    EXPECT_EQ(ToHex(&wave.waveFile()[4], 4), "24 00 00 00");
    EXPECT_EQ(ToHex(&wave.waveFile()[40], 4), "00 00 00 00");
    // A new wave drops the old image.
    wave.writeWithBytes("abcd", 4);
    ASSERT_TRUE(wave.startWave());
    // Only the fresh 44-byte header remains; the four bytes written after stopWave are gone.
    EXPECT_EQ(wave.waveFile().size(), 44u);
}

} // namespace
