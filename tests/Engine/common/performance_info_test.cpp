// Tuning tables, the settings file in the working directory and the
// bandwidth-control levels.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Engine/common/CPerformanceInfo.h"
#include "Engine/common/CTool.h"
#include "RecordingLog.h"
#include "tests/support/TempDir.h"

namespace {

using lumora::test::RecordingLog;
using lumora::test::TempDir;

// 2073600 pixels, above 1658880, so it selects the large-area capture column.
constexpr int kArea1080p = 1920 * 1080;
// 921600 pixels; because the medium band starts above 921600, this area falls in the small band.
constexpr int kArea720p = 1280 * 720;
constexpr int kAreaMedium = 1280 * 1024; // above 921600, up to 1658880

// Each case starts from the start values in a fresh working directory.
class PerformanceInfoTest : public ::testing::Test {
protected:
    // The settings file "PerformanceSetting" is read from the working directory, so each case
    // moves into its own temporary directory. Process-wide settings are reset so that static
    // values from earlier cases do not leak in.
    void SetUp() override
    {
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_dir.path());
        CPerformanceInfo::ResetProcessSettingsForTesting();
    }
    void TearDown() override
    {
        // The old directory is restored in TearDown, which runs before m_dir is destroyed and its
        // directory removed.
        std::filesystem::current_path(m_previous);
        CPerformanceInfo::ResetProcessSettingsForTesting();
    }
    void WriteSettings(const std::string& text) { m_dir.write("PerformanceSetting", text); }
    // Builds an instance for the given IM version and level. With no settings file present,
    // Initialize still applies the built-in tables.
    static CPerformanceInfo At(int imVersion, int level)
    {
        CPerformanceInfo info;
        info.Initialize(0, imVersion, level);
        return info;
    }

    TempDir m_dir;
    std::filesystem::path m_previous;
};

TEST_F(PerformanceInfoTest, DefaultsWithoutSettingsFile)
{
    CPerformanceInfo fresh;
    EXPECT_EQ(fresh.GetPerformance(), 3);
    EXPECT_EQ(fresh.GetLowestIMVersion(), 0);
    // Initialize returns false when there is no settings file, and the built-in values below still
    // apply.
    EXPECT_FALSE(fresh.Initialize(0, 0, 3));

    EXPECT_EQ(fresh.GetSendPicInterval(), 10);
    // Platforms 11 and 12 use separate resend tables: 500 for 11 and 100 for 12.
    EXPECT_EQ(fresh.GetResendInterval(11), 500);
    EXPECT_EQ(fresh.GetResendInterval(12), 100);
    EXPECT_EQ(fresh.GetSmoothThreshold(), 3);
    EXPECT_TRUE(fresh.IsDividRectEnable()); // column 3 of the PQX1 table
    EXPECT_EQ(fresh.GetResizeMethod(), 0);
    // The default level 3 capture interval depends on the area: 38 for 1080p but 15 for 720p on
    // platform 11.
    EXPECT_EQ(fresh.GetCaptureInterval(kArea1080p, 11), 38);
    EXPECT_EQ(fresh.GetCaptureInterval(kArea1080p, 12), 20);
    EXPECT_EQ(fresh.GetCaptureInterval(kArea720p, 11), 15);
    EXPECT_EQ(fresh.GetAudioInterval(), 50);
    EXPECT_EQ(fresh.GetSendDivPicInterval(), 0);
    EXPECT_EQ(fresh.GetSendDivPicSize(), 8192);
    EXPECT_EQ(fresh.GetDividRectSize(), 256);
    EXPECT_FALSE(fresh.IsResizeFullScreen());

    CPerformanceInfo pql1 = At(2, 4);
    EXPECT_EQ(pql1.GetSmoothThreshold(), 100);
    EXPECT_TRUE(pql1.IsDividRectEnable());
    EXPECT_EQ(pql1.GetLowestIMVersion(), 2);
}

// Every table at every level and IM version (a value per level).
TEST_F(PerformanceInfoTest, LevelMatrix)
{
    // Each row pairs a getter with an IM version and the value expected at each of levels 0 to 4.
    struct Row {
        const char* name;
        int imVersion;
        std::vector<int> values; // levels 0..4
        int (*lookup)(const CPerformanceInfo&);
    };
    auto send = [](const CPerformanceInfo& p) { return p.GetSendPicInterval(); };
    auto smooth = [](const CPerformanceInfo& p) { return p.GetSmoothThreshold(); };
    auto divSize = [](const CPerformanceInfo& p) { return p.GetDividRectSize(); };
    auto divOn = [](const CPerformanceInfo& p) { return static_cast<int>(p.IsDividRectEnable()); };
    auto resendLow = [](const CPerformanceInfo& p) { return p.GetResendInterval(11); };
    auto resendHigh = [](const CPerformanceInfo& p) { return p.GetResendInterval(12); };
    auto resize = [](const CPerformanceInfo& p) { return p.GetResizeMethod(); };
    auto audio = [](const CPerformanceInfo& p) { return p.GetAudioInterval(); };
    auto full = [](const CPerformanceInfo& p) { return static_cast<int>(p.IsResizeFullScreen()); };
    auto divInterval = [](const CPerformanceInfo& p) { return p.GetSendDivPicInterval(); };
    auto divPicSize = [](const CPerformanceInfo& p) { return p.GetSendDivPicSize(); };
    auto cap3Large = [](const CPerformanceInfo& p) { return p.GetCaptureInterval(kArea1080p, 11); };
    auto cap3Medium = [](const CPerformanceInfo& p) { return p.GetCaptureInterval(kAreaMedium, 11); };
    auto cap3Small = [](const CPerformanceInfo& p) { return p.GetCaptureInterval(kArea720p, 11); };
    auto cap4Large = [](const CPerformanceInfo& p) { return p.GetCaptureInterval(kArea1080p, 12); };
    auto cap4Medium = [](const CPerformanceInfo& p) { return p.GetCaptureInterval(kAreaMedium, 12); };
    auto cap4Small = [](const CPerformanceInfo& p) { return p.GetCaptureInterval(kArea720p, 12); };
    auto priority = [](const CPerformanceInfo& p) { return static_cast<int>(p.IsPriorQuality()); };
    // The capture rows differ only at level 3, which varies with area and platform. The other
    // levels give 50, 35, 25 and 25 for every area. IM versions 7 and -1 give the same results as
    // version 0.
    const Row rows[] = {
        {"capture PQL3 area1", 0, {50, 35, 25, 38, 25}, cap3Large},
        {"capture PQL3 area2", 0, {50, 35, 25, 25, 25}, cap3Medium},
        {"capture PQL3 area3", 0, {50, 35, 25, 15, 25}, cap3Small},
        {"capture PQL4 area1", 0, {50, 35, 25, 20, 25}, cap4Large},
        {"capture PQL4 area2", 0, {50, 35, 25, 15, 25}, cap4Medium},
        {"capture PQL4 area3", 0, {50, 35, 25, 15, 25}, cap4Small},
        {"send PQX1", 0, {10, 10, 10, 10, 10}, send},
        {"send PQX4", 1, {10, 10, 10, 10, 10}, send},
        {"send PQL1", 2, {10, 10, 10, 10, 10}, send},
        {"resend PQX1", 0, {500, 500, 500, 500, 500}, resendLow},
        {"resend PQX4", 1, {500, 500, 500, 500, 500}, resendLow},
        {"resend PQL1", 2, {500, 500, 500, 500, 500}, resendLow},
        {"resend PQL4", 1, {100, 100, 100, 100, 100}, resendHigh},
        {"audio", 0, {50, 50, 50, 50, 50}, audio},
        {"resize method", 0, {2, 0, 0, 0, 8}, resize},
        {"divided piece interval", 0, {0, 0, 0, 0, 0}, divInterval},
        {"divided piece size", 0, {8192, 8192, 8192, 8192, 8192}, divPicSize},
        {"smooth PQX1", 0, {3, 3, 3, 3, 3}, smooth},
        {"smooth PQX4", 1, {0, 0, 0, 0, 100}, smooth},
        {"smooth PQL1", 2, {0, 0, 0, 0, 100}, smooth},
        {"smooth other version as PQX1", 7, {3, 3, 3, 3, 3}, smooth},
        {"divided size PQX1", 0, {256, 256, 256, 256, 256}, divSize},
        {"divided size PQX4", 1, {256, 256, 256, 256, 256}, divSize},
        {"divided size PQL1", 2, {256, 256, 256, 256, 256}, divSize},
        {"divided on PQX1", 0, {0, 0, 1, 1, 1}, divOn},
        {"divided on PQX4", 1, {0, 0, 0, 0, 0}, divOn},
        {"divided on PQL1", 2, {1, 1, 1, 1, 1}, divOn},
        {"divided on other version as PQX1", -1, {0, 0, 1, 1, 1}, divOn},
        {"resize full screen", 0, {0, 0, 0, 0, 0}, full},
        {"prior quality unset", 0, {0, 0, 0, 0, 1}, priority},
    };
    for (const Row& row : rows) {
        for (int level = 0; level < 5; ++level) {
            // A new instance is initialized for every cell, so no row sees changes made by
            // another.
            CPerformanceInfo info = At(row.imVersion, level);
            EXPECT_EQ(row.lookup(info), row.values[level]) << row.name << " level " << level;
        }
    }
    // The static forms agree; the static resend never uses the high-platform table.
    for (int level = 0; level < 5; ++level) {
        EXPECT_EQ(CPerformanceInfo::GetResendInterval(1, level), 500);
        EXPECT_EQ(CPerformanceInfo::GetSmoothThreshold(2, level), level == 4 ? 100 : 0);
        EXPECT_EQ(CPerformanceInfo::GetDividRectSize(0, level), 256);
        EXPECT_EQ(CPerformanceInfo::IsDividRectEnable(0, level), level >= 2);
        EXPECT_EQ(CPerformanceInfo::GetResizeMethod(99, level), (std::vector<int>{2, 0, 0, 0, 8}[level]));
        EXPECT_FALSE(CPerformanceInfo::IsResizeFullScreen(99, level));
    }
}

TEST_F(PerformanceInfoTest, LevelsOutsideTheTablesUseTheNearerEndAndAreLoggedOnce)
{
    // Captures g_pPrjControllerLog output while the test runs.
    RecordingLog log(&g_pPrjControllerLog);
    struct Case {
        int level;
        int column;
    };
    // Levels below 0 map to column 0 and levels above 4 to column 4. For example, 1 << 30 reads as
    // level 4 while GetPerformance still returns 1 << 30.
    const Case cases[] = {{-1, 0}, {-100000, 0}, {5, 4}, {7, 4}, {1 << 30, 4}};
    for (const Case& c : cases) {
        CPerformanceInfo info = At(2, c.level);
        EXPECT_EQ(info.GetPerformance(), c.level) << "the stored level stays as given";
        EXPECT_EQ(info.GetSmoothThreshold(), c.column == 4 ? 100 : 0) << c.level;
        EXPECT_EQ(info.GetResizeMethod(), c.column == 4 ? 8 : 2) << c.level;
        EXPECT_EQ(info.GetCaptureInterval(kArea1080p, 11), c.column == 4 ? 25 : 50) << c.level;
        // Level 4's column applies to clamped levels, but IsPriorQuality does not.
        EXPECT_FALSE(info.IsPriorQuality()) << "only level 4 itself prefers quality";
        EXPECT_EQ(CPerformanceInfo::GetSmoothThreshold(2, c.level), c.column == 4 ? 100 : 0);
    }
    // Each out-of-range level is queried by many getters and by the static overload, yet produces
    // one log line. Five distinct levels therefore give five "is outside" lines in total.
    EXPECT_EQ(log.Count("performance level 7 is outside"), 1u);
    EXPECT_EQ(log.Count("performance level -1 is outside"), 1u);
    EXPECT_EQ(log.Count("is outside"), 5u);
}

TEST_F(PerformanceInfoTest, CaptureIntervalFromTheFileSetsTheDefaultColumnOnly)
{
    // A file CaptureInterval replaces only the level 3 column, for every area and both platforms.
    WriteSettings("CaptureInterval=60\n");
    CPerformanceInfo info;
    EXPECT_TRUE(info.Initialize(0, 0, 3));
    for (int area : {kArea1080p, kAreaMedium, kArea720p})
        for (int platform : {11, 12})
            EXPECT_EQ(info.GetCaptureInterval(area, platform), 60) << area << " " << platform;
    // Bandwidth level 6 gives a capture interval of 100 without a file, but the file value of 60
    // still wins.
    CPerformanceInfo::SetBandwidthControlEnum(6);
    EXPECT_EQ(info.GetCaptureInterval(kArea1080p, 11), 60);
    CPerformanceInfo::SetBandwidthControlEnum(0);
    const int levels[] = {0, 1, 2, 4};
    const int large[] = {50, 35, 25, 25};
    // Levels 0, 1, 2 and 4 keep their table values for 1080p on platform 11.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(At(0, levels[i]).GetCaptureInterval(kArea1080p, 11), large[i]);
}

TEST_F(PerformanceInfoTest, KeysOfTheSettingsFile)
{
    WriteSettings("SendPicInterval=11\n"
                  "ResendInterval=12\n"
                  "AudioInterval=13\n"
                  "ResizeMethod=2\n"
                  "SendDivPicInterval=14\n"
                  "SendDivPicSize=4096\n"
                  "SmoothThreshold=7\n"
                  "DividRectSize=128\n"
                  "EnableDividRect=1\n"
                  "ResizeFullScreen=1\n"
                  "UseDoubleBuffer=0\n"
                  "ShowRectEdge=1\n"
                  "KeepAliveTimeout=30\n"
                  "ReplyTimeout=31\n"
                  "WaitSendInterval=5\n"
                  "PerformanceLogType=3\n"
                  "CreateDummyData=1\n"
                  "MovieSendingMode=2\n"
                  "OptimizeSending=2\n"
                  "PriorQuality=0\n"
                  "MaxImageQuality=90\n"
                  "MinImageQuality=20\n"
                  "StartImageQuality=60\n"
                  "MaxFps=30\n"
                  "MinFps=5\n"
                  "ReSendDuringBandwidthControl=1\n");
    // The file sets the level 3 column of the per-version tables for IM versions 0, 1 and 2 alike.
    for (int imVersion : {0, 1, 2}) {
        CPerformanceInfo info = At(imVersion, 3);
        EXPECT_EQ(info.GetSendPicInterval(), 11);
        EXPECT_EQ(info.GetResendInterval(11), 12);
        EXPECT_EQ(info.GetResendInterval(12), 100) << "the high-platform table is not set by the file";
        EXPECT_EQ(info.GetSmoothThreshold(), 7);
        EXPECT_EQ(info.GetDividRectSize(), 128);
        EXPECT_TRUE(info.IsDividRectEnable());
    }
    CPerformanceInfo info = At(0, 3);
    EXPECT_EQ(info.GetAudioInterval(), 13);
    EXPECT_EQ(info.GetResizeMethod(), 2);
    EXPECT_EQ(info.GetSendDivPicInterval(), 14);
    EXPECT_EQ(info.GetSendDivPicSize(), 4096);
    EXPECT_TRUE(info.IsResizeFullScreen());
    // At level 1, IM version 1 still uses its table value of 0, not the file's 7.
    EXPECT_EQ(At(1, 1).GetSmoothThreshold(), 0) << "other columns keep their values";
    EXPECT_EQ(At(0, 2).GetSendDivPicSize(), 8192);

    EXPECT_FALSE(CPerformanceInfo::IsUseDoubleBuffer());
    EXPECT_TRUE(CPerformanceInfo::IsShowRectEdge());
    EXPECT_EQ(CPerformanceInfo::GetKeepAliveTimeout(), 30);
    EXPECT_EQ(CPerformanceInfo::GetReplyTimeout(), 31);
    EXPECT_EQ(CPerformanceInfo::GetWaitSendInterval(), 5);
    // With PerformanceLogType=3, both the picture log and the sending log report as on; the
    // defaults are picture on and sending off.
    EXPECT_TRUE(CPerformanceInfo::IsPictureLogOutput());
    EXPECT_TRUE(CPerformanceInfo::IsSendingLogOutput());
    EXPECT_TRUE(CPerformanceInfo::IsCreateDummyData());
    EXPECT_EQ(CPerformanceInfo::GetMovieSendingMode(), 2);
    EXPECT_EQ(CPerformanceInfo::GetOptimizeSending(), 2);
    EXPECT_FALSE(CPerformanceInfo::GetPriorQuality());
    // With PriorQuality=0, even level 4, which otherwise prefers quality, does not.
    EXPECT_FALSE(At(0, 4).IsPriorQuality());
    EXPECT_EQ(CPerformanceInfo::GetMaxImageQuality(), 90);
    EXPECT_EQ(CPerformanceInfo::GetMinImageQuality(), 20);
    EXPECT_EQ(CPerformanceInfo::GetStartImageQuality(), 60);
    EXPECT_EQ(CPerformanceInfo::GetMaxFps(), 30);
    EXPECT_EQ(CPerformanceInfo::GetMinFps(), 5);
    // With the file setting it to 1, resending is allowed at bandwidth level 3, where
    // BandwidthControlLevels shows it is off when the setting is false.
    CPerformanceInfo::SetBandwidthControlEnum(3);
    EXPECT_TRUE(CPerformanceInfo::GetReSendDuringBandwidthControl());
}

// These are the values the static getters return when no settings file has been read.
TEST_F(PerformanceInfoTest, ScalarDefaults)
{
    EXPECT_TRUE(CPerformanceInfo::IsUseDoubleBuffer());
    EXPECT_FALSE(CPerformanceInfo::IsShowRectEdge());
    EXPECT_EQ(CPerformanceInfo::GetKeepAliveTimeout(), -1);
    EXPECT_EQ(CPerformanceInfo::GetReplyTimeout(), -1);
    EXPECT_EQ(CPerformanceInfo::GetWaitSendInterval(), 10);
    EXPECT_TRUE(CPerformanceInfo::IsPictureLogOutput());
    EXPECT_FALSE(CPerformanceInfo::IsSendingLogOutput());
    EXPECT_FALSE(CPerformanceInfo::IsCreateDummyData());
    EXPECT_EQ(CPerformanceInfo::GetMovieSendingMode(), 0);
    EXPECT_EQ(CPerformanceInfo::GetOptimizeSending(), 0);
    EXPECT_TRUE(CPerformanceInfo::GetPriorQuality());
    EXPECT_EQ(CPerformanceInfo::GetMaxImageQuality(), -1);
    EXPECT_EQ(CPerformanceInfo::GetMinImageQuality(), -1);
    EXPECT_EQ(CPerformanceInfo::GetStartImageQuality(), -1);
    EXPECT_EQ(CPerformanceInfo::GetMaxFps(), -1);
    EXPECT_EQ(CPerformanceInfo::GetMinFps(), -1);
    EXPECT_TRUE(CPerformanceInfo::IsEnableAudioDriver());
    EXPECT_FALSE(CPerformanceInfo::GetCliResoNetworkOption());
    CPerformanceInfo::SetCliResoNetworkOption(true);
    EXPECT_TRUE(CPerformanceInfo::GetCliResoNetworkOption());
    CPerformanceInfo::SetBandwidthControlEnum(1);
    // Any nonzero bandwidth level turns double buffering off even though the setting itself is
    // true.
    EXPECT_FALSE(CPerformanceInfo::IsUseDoubleBuffer()) << "no double buffer under bandwidth control";
}

// Mbps multiplies by 131072 and kbps by 128: "2Mbps" gives 2 * 131072 = 262144 and " 7kbps" gives
// 7 * 128 = 896. A unit that does not match exactly leaves the bare number, so "3 Mbps" gives 3.
// "20000Mbps" gives 2621440000, which needs the 64-bit field.
TEST_F(PerformanceInfoTest, BandwidthTexts)
{
    struct Case {
        const char* value;
        int64_t bytesPerSecond;
        int webRtcKbps;
    };
    const Case cases[] = {
        {"2Mbps", 262144, 2048},
        {"1000kbps", 128000, 1000},
        {"5000", 5000, 32},
        {"3 Mbps", 3, 0},       // the unit must follow the digits exactly
        {"2mbps", 2, 0},        // and is case-sensitive
        {"2Mbps ", 2, 0},       // nothing may follow it
        {" 7kbps", 896, 0},     // leading blanks as atoi reads them
        {"abc", 0, 0},          // no digits: 0
        {"20000Mbps", 2621440000LL, 20480000},
    };
    for (const Case& c : cases) {
        // Settings are reset before every case so that one ControlBandwidth value cannot carry
        // into the next.
        CPerformanceInfo::ResetProcessSettingsForTesting();
        WriteSettings(std::string("ControlBandwidth=") + c.value + "\n");
        ASSERT_TRUE(CPerformanceInfo::ReadSettingFile());
        // A configured ControlBandwidth is returned unchanged at every level from 0 to 8, with no
        // audio share subtracted.
        for (int level = 0; level <= 8; ++level) {
            CPerformanceInfo::SetBandwidthControlEnum(level);
            EXPECT_EQ(CPerformanceInfo::GetBandwidthControl(), c.bytesPerSecond) << c.value << " level " << level;
            EXPECT_EQ(CPerformanceInfo::GetBandwidthControlForWebRTC(2), c.webRtcKbps) << c.value;
        }
    }
}

TEST_F(PerformanceInfoTest, MalformedLines)
{
    // Results: "Max=Fps=10" does not set MaxFps, and an empty value leaves -1. Keys are
    // case-sensitive and not trimmed, so "maxfps" and " MaxFps" are ignored. Values are read as
    // leading digits, so "abc" gives 0 and "-7x" gives -7. Too large a value is clamped to
    // 2147483647, and a final line without a line feed is still read.
    WriteSettings("Max=Fps=10\n"
                  "MinFps=\n"
                  "=5\n"
                  "no equals sign\n"
                  "maxfps=9\n"
                  " MaxFps=8\n"
                  "StartImageQuality=abc\n"
                  "MaxImageQuality=-7x\n"
                  "KeepAliveTimeout=99999999999999\n"
                  "\n"
                  "WaitSendInterval=42"); // last line without a line feed
    EXPECT_TRUE(CPerformanceInfo::ReadSettingFile());
    EXPECT_EQ(CPerformanceInfo::GetMaxFps(), -1);
    EXPECT_EQ(CPerformanceInfo::GetMinFps(), -1);
    EXPECT_EQ(CPerformanceInfo::GetStartImageQuality(), 0);
    EXPECT_EQ(CPerformanceInfo::GetMaxImageQuality(), -7);
    EXPECT_EQ(CPerformanceInfo::GetKeepAliveTimeout(), 2147483647) << "saturated, not wrapped";
    EXPECT_EQ(CPerformanceInfo::GetWaitSendInterval(), 42);
}

TEST_F(PerformanceInfoTest, LaterReadsChangeOnlyTheirKeys)
{
    // A second read changes only the keys it contains, so MinFps keeps the 2 from the first read.
    WriteSettings("MaxFps=10\nMinFps=2\n");
    ASSERT_TRUE(CPerformanceInfo::ReadSettingFile());
    WriteSettings("MaxFps=20\n");
    ASSERT_TRUE(CPerformanceInfo::ReadSettingFile());
    EXPECT_EQ(CPerformanceInfo::GetMaxFps(), 20);
    EXPECT_EQ(CPerformanceInfo::GetMinFps(), 2);
    std::filesystem::remove(m_dir / "PerformanceSetting");
    // With the file gone, ReadSettingFile returns false and the values read before remain.
    EXPECT_FALSE(CPerformanceInfo::ReadSettingFile());
    EXPECT_EQ(CPerformanceInfo::GetMaxFps(), 20);
}

// With audio enabled, 44800 is taken from each budget; level 1 gives 524288 - 44800 = 479488.
// Levels 4 and 5 carry no audio and drop resolution. Levels 6, 7 and 8 cap a caller quality of 60
// to 30, 40 and 50 and set capture to 100, 40 and 35. Level 9 matches level 0 except that
// bandwidth control counts as in use.
TEST_F(PerformanceInfoTest, BandwidthControlLevels)
{
    RecordingLog log(&g_pPrjControllerLog);
    struct Level {
        int level;
        int64_t budget; // before audio
        bool audio;
        bool drop;
        bool resendUnset; // with the resend setting false
        int quality;      // of a caller quality 60 on a large area
        int capture;      // 1080p, platform 11, level 3 column
        std::vector<int> webRtc; // arguments 2, 4, 1
    };
    const Level levels[] = {
        {0, -1, true, false, true, 60, 38, {7090, 3540, 20480}},
        {1, 524288, true, false, false, 60, 38, {2220, 1110, 3072}},
        {2, 262144, true, false, false, 60, 38, {1024, 512, 1350}},
        {3, 131072, true, false, false, 60, 38, {512, 512, 512}},
        {4, 65536, false, true, false, 60, 38, {512, 512, 512}},
        {5, 32768, false, true, false, 60, 38, {256, 256, 256}},
        {6, 917504, true, false, true, 30, 100, {3370, 1680, 5376}},
        {7, 1966080, true, false, true, 40, 40, {4270, 2130, 7168}},
        {8, 3276800, true, false, true, 50, 35, {7090, 3540, 12800}},
        {9, -1, true, false, true, 60, 38, {7090, 3540, 20480}},
    };
    // One instance is shared across levels, because these getters follow the process-wide level
    // and not the instance.
    CPerformanceInfo info;
    for (const Level& l : levels) {
        CPerformanceInfo::SetBandwidthControlEnum(l.level);
        EXPECT_EQ(CPerformanceInfo::GetBandwidthControlEnum(), l.level);
        EXPECT_EQ(CPerformanceInfo::UseBandwidthControl(), l.level != 0);
        EXPECT_EQ(CPerformanceInfo::CanDecideEncodeType(), l.level == 0);
        EXPECT_EQ(CPerformanceInfo::CanAudioSending(), l.audio) << l.level;
        EXPECT_EQ(CPerformanceInfo::GetAudioBandwidthControl(), l.audio ? 44800 : 0);
        // At levels 0 and 9, the unlimited budget of -1 still has audio subtracted, so -44801 is
        // expected.
        EXPECT_EQ(CPerformanceInfo::GetBandwidthControl(), l.budget - (l.audio ? 44800 : 0)) << l.level;
        EXPECT_EQ(CPerformanceInfo::IsResolutionDropBandWidthControl(), l.drop) << l.level;
        EXPECT_EQ(CPerformanceInfo::GetReSendDuringBandwidthControl(), l.resendUnset) << l.level;
        EXPECT_EQ(info.GetJPEGQuality(kArea1080p, 12, 60), l.quality) << l.level;
        EXPECT_EQ(info.GetJPEGQuality(0, 12, 60), l.quality) << "an empty area is not small";
        // An area of 200000 on platform 12 always gives 80, whatever the level; on platform 11 the
        // level's quality applies.
        EXPECT_EQ(info.GetJPEGQuality(200000, 12, 60), 80) << "small area on a new platform";
        EXPECT_EQ(info.GetJPEGQuality(200000, 11, 60), l.quality);
        EXPECT_EQ(info.GetCaptureInterval(kArea1080p, 11), l.capture) << l.level;
        EXPECT_EQ(CPerformanceInfo::GetBandwidthControlForWebRTC(2), l.webRtc[0]) << l.level;
        EXPECT_EQ(CPerformanceInfo::GetBandwidthControlForWebRTC(4), l.webRtc[1]) << l.level;
        EXPECT_EQ(CPerformanceInfo::GetBandwidthControlForWebRTC(1), l.webRtc[2]) << l.level;
    }
    EXPECT_TRUE(log.Contains("[BandWidthControl]SetEnum old=0 new=1."));
    EXPECT_TRUE(log.Contains("[BandWidthControl]SetEnum old=8 new=9."));
    EXPECT_TRUE(log.Contains("[BandWidthControl]IsResolutionDrop g=4 ret=1."));

    // With the audio driver disabled, level 1 keeps the full 524288 budget. Re-enabling it brings
    // back the 44800 deduction, giving 479488.
    CPerformanceInfo::SetEnableAudioDriver(false);
    CPerformanceInfo::SetBandwidthControlEnum(1);
    EXPECT_FALSE(CPerformanceInfo::CanAudioSending());
    EXPECT_EQ(CPerformanceInfo::GetBandwidthControl(), 524288);
    CPerformanceInfo::SetEnableAudioDriver(true);
    EXPECT_EQ(CPerformanceInfo::GetBandwidthControl(), 479488);
}

TEST_F(PerformanceInfoTest, MinimumSettings)
{
    CPerformanceInfo info;
    // With no instance, argument 2 gives true and arguments 0 and 1 give false.
    EXPECT_TRUE(CTool::RequireMinimumSetting(2, nullptr));
    EXPECT_FALSE(CTool::RequireMinimumSetting(1, nullptr));
    EXPECT_TRUE(CTool::RequireMinimumSetting(2, &info));
    WriteSettings("OptimizeSending=1\n");
    // Initialize re-reads the file, and OptimizeSending=1 flips the answer for 2 on this instance
    // only; the nullptr form stays true.
    ASSERT_TRUE(info.Initialize(0, 0, 3));
    EXPECT_FALSE(CTool::RequireMinimumSetting(2, &info));
    EXPECT_TRUE(CTool::RequireMinimumSetting(2, nullptr));
    WriteSettings("OptimizeSending=2\n");
    ASSERT_TRUE(info.Initialize(0, 0, 3));
    // OptimizeSending=2 makes argument 0 true on the instance, while the nullptr form stays false.
    EXPECT_TRUE(CTool::RequireMinimumSetting(0, &info));
    EXPECT_FALSE(CTool::RequireMinimumSetting(0, nullptr));
}

TEST_F(PerformanceInfoTest, CopiesKeepVersionAndLevel)
{
    CPerformanceInfo info = At(2, 1);
    // The level set after Initialize is copied too, so the assigned copy reads IM version 2's
    // level 4 smooth threshold of 100.
    info.SetPerformance(4);
    CPerformanceInfo copy(info);
    EXPECT_EQ(copy.GetLowestIMVersion(), 2);
    EXPECT_EQ(copy.GetPerformance(), 4);
    CPerformanceInfo assigned;
    assigned = copy;
    EXPECT_EQ(assigned.GetSmoothThreshold(), 100);
}

// The settings file is read on one thread while others read the tables and
// the level changes.
TEST_F(PerformanceInfoTest, ReadersMeetTheSettingsFile)
{
    // One thread re-reads the file while another cycles bandwidth levels 0 to 8 and three more
    // read the tables.
    WriteSettings("CaptureInterval=60\nControlBandwidth=2Mbps\nSmoothThreshold=9\n");
    std::vector<std::thread> threads;
    threads.emplace_back([] {
        for (int i = 0; i < 50; ++i)
            CPerformanceInfo::ReadSettingFile();
    });
    threads.emplace_back([] {
        for (int i = 0; i < 200; ++i)
            CPerformanceInfo::SetBandwidthControlEnum(i % 9);
    });
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([] {
            CPerformanceInfo info;
            for (int i = 0; i < 500; ++i) {
                int interval = info.GetCaptureInterval(kArea1080p, 11);
                // Accepted values: 38 from the table, 60 once the file has been read, or 100, 40
                // and 35 from levels 6 to 8 before the file applies.
                EXPECT_TRUE(interval == 38 || interval == 60 || interval == 100 || interval == 40 || interval == 35);
                (void)CPerformanceInfo::GetBandwidthControl();
                (void)info.GetSmoothThreshold();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Once all threads have joined, the file's SmoothThreshold of 9 is in place for level 3.
    EXPECT_EQ(At(0, 3).GetSmoothThreshold(), 9);
}

} // namespace
