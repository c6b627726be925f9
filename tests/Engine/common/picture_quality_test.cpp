// Quality and frame-rate control: the level checker and the quality
// controller as tables, the picture controller's settings by bandwidth level,
// the per-frame re-encoding of levels 1 to 5 through a counting JPEG
// compressor, and the adaptive control of levels 6 to 8 on a simulated link.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Engine/Mac/CommonMac/CPictureCompressorJPEGMac.h"
#include "Engine/common/CPictureEncoder.h"
#include "Engine/common/CQualityController.h"
#include "PictureControllerTestSupport.h"
#include "support/ScopedTestHook.h"

using namespace lumora::test;

namespace {

// Builds a level with resolution reduction 0 and YUV sampling 2. These are the two fields
// ExpectLevel also checks, so a table case only needs to give quality and frame rate.
stQualityLevel Level(unsigned int quality, unsigned int fps) { return stQualityLevel{quality, fps, 0, 2}; }

// Checks all four fields of the level and tags each failure with `what`, so a failing table row
// names itself.
void ExpectLevel(const stQualityLevel& level, unsigned int quality, unsigned int fps, const std::string& what)
{
    EXPECT_EQ(level.JpegQuality, quality) << what;
    EXPECT_EQ(level.FPS, fps) << what;
    EXPECT_EQ(level.ResolutionReduction, 0u) << what;
    EXPECT_EQ(level.JpegYUVSampling, 2u) << what;
}

// The level-7 minimums, from the cleared level (quality 80, 30 fps).
CQualityLevelChecker LevelSevenChecker(bool prior)
{
    CQualityLevelChecker checker;
    checker.SetMinJpegQuality(40);
    checker.SetMinimumFrameRate(16);
    checker.SetPriorQuality(prior);
    // The level is cleared after the minimums are set, so every case starts from the cleared 80
    // quality and 30 fps, whatever the minimums.
    checker.ClearLevelHistory();
    return checker;
}

TEST(QualityLevelChecker, NewCheckerAndClearedLevel)
{
    CQualityLevelChecker checker;
    // A new checker sits at its minimums (30 quality, 16 fps). Only ClearLevelHistory moves it to
    // the 80/30 maximum.
    ExpectLevel(checker.GetLevel(), 30, 16, "new");
    EXPECT_EQ(checker.GetMinJpegQuality(), 30u);
    EXPECT_EQ(checker.GetMaxJpegQuality(), 80u);
    EXPECT_EQ(checker.GetMinimumFrameRate(), 16u);
    EXPECT_FALSE(checker.GetPriorQuality());
    checker.ClearLevelHistory();
    ExpectLevel(checker.GetLevel(), 80, 30, "cleared");
    EXPECT_TRUE(EqualQualityLevel(Level(80, 30), checker.GetLevel()));
    // EqualQualityLevel also compares the sampling field: {80, 30, 0, 1} differs from Level(80,
    // 30) only there.
    EXPECT_FALSE(EqualQualityLevel(Level(80, 30), stQualityLevel{80, 30, 0, 1}));
}

TEST(QualityLevelChecker, DownStepsFollowThePriorMode)
{
    struct Case {
        bool prior;
        std::vector<std::pair<unsigned int, unsigned int>> steps; // quality, fps after each ratio of 1.5
    } const cases[] = {
        // Frame rate first: quality to its minimum, then the frame rate.
        {false, {{60, 30}, {40, 30}, {40, 20}, {40, 16}, {40, 16}}},
        // Quality first: the frame rate (20 / 1.5 truncates to 13, held at
        // 16), then the quality.
        {true, {{80, 20}, {80, 16}, {60, 16}, {40, 16}, {40, 16}}},
    };
    for (const Case& c : cases) {
        // The checker is rebuilt for each case, so the steps of one mode never carry into the
        // other.
        CQualityLevelChecker checker = LevelSevenChecker(c.prior);
        int i = 0;
        // With prior false, the quality drops 20 per step (80, 60, 40) before the frame rate
        // moves: 30 / 1.5 = 20, then 13, held at 16. The fifth step shows that the floor holds.
        for (auto [quality, fps] : c.steps)
            ExpectLevel(checker.GetQuality(1.5f), quality, fps,
                        "prior " + std::to_string(c.prior) + " step " + std::to_string(i++));
    }
}

TEST(QualityLevelChecker, RatiosBetweenTheThresholdsOrNegativeChangeNothing)
{
    // 0.91 and 1.09 sit just inside the band where the level holds, and 0.9 itself already raises
    // (see the next test). A negative ratio is ignored too.
    for (float ratio : {0.95f, 1.05f, 0.91f, 1.09f, -1.0f}) {
        for (bool prior : {false, true}) {
            CQualityLevelChecker checker = LevelSevenChecker(prior);
            // One step down first, to 60/30 or 80/20 depending on the mode, so that a wrongful
            // raise would show as well as a drop.
            checker.GetQuality(1.5f);
            const stQualityLevel before = checker.GetLevel();
            EXPECT_TRUE(EqualQualityLevel(checker.GetQuality(ratio), before)) << ratio << " prior " << prior;
        }
    }
}

TEST(QualityLevelChecker, UpStepsAndTheFrameRateOfAZeroRatio)
{
    struct Case {
        const char* name;
        bool prior;
        float downRatio; // brought down first with this ratio, twice
        float upRatio;
        unsigned int quality, fps;
    } const cases[] = {
        // Frame rate first, below 30 fps: the frame-rate step (16 / 0.5).
        {"fps prior, low fps", false, 3.0f, 0.5f, 40, 30},
        // Quality first, below the maximum quality: +20.
        {"quality prior, low quality", true, 3.0f, 0.5f, 60, 16},
        // A ratio of 0 is 30 fps at once.
        {"zero ratio", false, 3.0f, 0.0f, 40, 30},
        // 0.9 raises; the frame rate truncates (16 / 0.9 = 17.7).
        {"at the raise ratio", false, 3.0f, 0.9f, 40, 17},
    };
    for (const Case& c : cases) {
        CQualityLevelChecker checker = LevelSevenChecker(c.prior);
        // Four steps at ratio 3.0 bring both values to the level-7 minimums of 40 quality and 16
        // fps in either mode, the starting point all expectations below assume.
        for (int i = 0; i < 4; ++i)
            checker.GetQuality(c.downRatio);
        // In the first case 16 / 0.5 = 32, which is capped at 30 fps. In the second, the quality
        // rises from 40 to 60 while the frame rate stays at 16.
        ExpectLevel(checker.GetQuality(c.upRatio), c.quality, c.fps, c.name);
    }
    // At 30 fps and prior frame rate, the quality goes up, clamped at 80.
    CQualityLevelChecker checker = LevelSevenChecker(false);
    // In frame-rate-prior mode one step at 1.5 gives 60/30 (see the down-step table). So the raise
    // at 30 fps lifts the quality to 80, and a second raise cannot pass it.
    checker.GetQuality(1.5f);
    ExpectLevel(checker.GetQuality(0.5f), 80, 30, "back to the maximum");
    ExpectLevel(checker.GetQuality(0.5f), 80, 30, "clamped");
}

TEST(QualityLevelChecker, SettersClamp)
{
    CQualityLevelChecker checker;
    const struct {
        unsigned int minIn, minOut, maxIn, maxOut;
    } qualities[] = {{10, 30, 90, 80}, {50, 50, 40, 50}, {90, 80, 80, 80}};
    for (const auto& q : qualities) {
        CQualityLevelChecker c;
        c.SetMinJpegQuality(q.minIn);
        EXPECT_EQ(c.GetMinJpegQuality(), q.minOut) << q.minIn;
        c.SetMaxJpegQuality(q.maxIn);
        EXPECT_EQ(c.GetMaxJpegQuality(), q.maxOut) << q.maxIn;
    }
    // The minimum frame rate is clamped into 1..30: 0 reads back 1 and 31 reads back 30.
    for (auto [in, out] : std::vector<std::pair<unsigned int, unsigned int>>{{0, 1}, {1, 1}, {20, 20}, {31, 30}}) {
        checker.SetMinimumFrameRate(in);
        EXPECT_EQ(checker.GetMinimumFrameRate(), out) << in;
    }
    checker.SetIncreasingJpegSamplingFactorMode(false);
    // Changing the sampling mode leaves the level at the cleared 80/30.
    ExpectLevel(checker.GetLevel(), 80, 30, "the sampling mode clears the level");
}

// ---------------------------------------------------------------- quality controller

TEST(QualityController, SettersClearTheLevelAndPriorQualityOnlyOnChange)
{
    CQualityController controller;
    // A new controller reports the same starting level as a new checker: 30 quality, 16 fps.
    ExpectLevel(controller.GetCurrentLevel(), 30, 16, "new");
    controller.SetLockUpTime(0);
    EXPECT_EQ(controller.GetLockUpTime(), 1u) << "0 counts as 1";
    controller.SetLockUpTime(330);
    // The bandwidth is in units of 1024 × 1024 / 8 bytes per second. So 1.75 is 229376 B/s, and
    // 1.0 is the 131072 B/s the next test uses.
    controller.SetLimitationBandWidth(1.75f);
    EXPECT_FLOAT_EQ(controller.GetLimitationBandWidth(), 1.75f);

    // Fill the window (30 fps × 330 ms = 9 sizes) below the ratio of 0.9.
    for (int i = 0; i < 3; ++i)
        controller.SetCompressedSize(1000);
    controller.SetPriorQuality(false);
    // false is the controller's starting value, so this call is no change and the three recorded
    // sizes stay.
    EXPECT_EQ(controller.GetCompressedDataNumber(), 3u) << "unchanged: the size history stays";
    controller.SetPriorQuality(true);
    EXPECT_TRUE(controller.GetPriorQuality());
    EXPECT_EQ(controller.GetCompressedDataNumber(), 0u) << "changed: the size history goes";

    // Each setter clears the checker's level: a decision without a full
    // window gives the cleared level.
    const std::vector<std::function<void()>> setters = {
        [&] { controller.SetLockUpTime(330); },
        [&] { controller.SetLimitationBandWidth(7.0f); },
        [&] { controller.SetMinJpegQuality(40); },
        [&] { controller.SetMaxJpegQuality(80); },
        [&] { controller.SetMinFPS(16); },
        [&] { controller.SetResolutionReductionMode(false); },
        [&] { controller.SetIncreasingJpegSamplingFactorMode(false); },
    };
    for (size_t i = 0; i < setters.size(); ++i) {
        // The minimums are first raised to 80 quality and 30 fps while 40 oversized frames are
        // recorded. They are then lowered to 40/16, and nine more sizes fill the 9-entry window,
        // so the decision at 186 sees a ratio far above 1 and steps down from 80/30.
        controller.SetMinFPS(30);
        controller.SetMinJpegQuality(80);
        for (int j = 0; j < 40; ++j)
            controller.SetCompressedSize(10 * 1024 * 1024);
        controller.SetMinFPS(16);
        controller.SetMinJpegQuality(40);
        for (int j = 0; j < 9; ++j)
            controller.SetCompressedSize(10 * 1024 * 1024);
        controller.DecisionQuality();
        // This guards the check below: if the level had stayed at 80/30, the setter's clearing
        // would be invisible.
        ASSERT_FALSE(EqualQualityLevel(controller.GetCurrentLevel(), Level(80, 30))) << i;
        setters[i]();
        // Dropping the sizes means the next decision has no full window and just returns the
        // checker's current level.
        controller.ResetHistory();
        ExpectLevel(controller.DecisionQuality(), 80, 30, "setter " + std::to_string(i));
    }
}

TEST(QualityController, DecisionClearsTheHistoryOnAChangeAndSetsTheTargetRate)
{
    CQualityController controller;
    controller.SetLimitationBandWidth(1.0f); // 131072 bytes per second
    controller.SetMinFPS(8);
    controller.SetMinJpegQuality(30);
    // The first decision returns the checker's cleared 80/30 rather than the 30/16 of a new
    // controller.
    ExpectLevel(controller.DecisionQuality(), 80, 30, "the cleared level replaces the new one");
    // Not yet a full window of 9 (30 fps × 330 ms): nothing changes.
    for (int i = 0; i < 8; ++i)
        controller.SetCompressedSize(20000);
    ExpectLevel(controller.DecisionQuality(), 80, 30, "window not full");
    EXPECT_EQ(controller.GetCompressedDataNumber(), 8u);
    // 9 × 20000 over 0.33 s = 545454 B/s, ratio 4.16: quality first down.
    controller.SetCompressedSize(20000);
    ExpectLevel(controller.DecisionQuality(), 60, 30, "down");
    EXPECT_EQ(controller.GetCompressedDataNumber(), 0u) << "a new level clears the history";
    // The recorder's target frame rate follows the decided level's 30 fps.
    EXPECT_EQ(controller.GetRecorder().GetTargetFPS(), 30u);
}

// ---------------------------------------------------------------- controller settings

class BandwidthLevel : public ::testing::Test {
protected:
    // Bandwidth levels and settings are process-wide, so each test resets them to keep later tests
    // independent.
    void TearDown() override { CPerformanceInfo::ResetProcessSettingsForTesting(); }
};

TEST_F(BandwidthLevel, QualityControllerSettingsByLevelAndPartition)
{
    struct Case {
        int level, partition;
        float mbps;
        unsigned int minFps, minQuality;
    } const cases[] = {
        {6, 1, 7.0f, 8, 30},  {6, 4, 1.75f, 8, 30}, {7, 1, 15.0f, 16, 40},
        {7, 2, 7.5f, 16, 40}, {8, 1, 25.0f, 16, 50}, {8, 4, 6.25f, 16, 50},
    };
    for (const Case& c : cases) {
        CPictureController controller;
        controller.UpdateQualitySettingByBandWidth(c.level, false, c.partition);
        CQualityController* q = controller.GetQualityController();
        EXPECT_FLOAT_EQ(q->GetLimitationBandWidth(), c.mbps) << c.level << "/" << c.partition;
        EXPECT_EQ(q->GetMinFPS(), c.minFps) << c.level;
        EXPECT_EQ(q->GetMinJpegQuality(), c.minQuality) << c.level;
        EXPECT_EQ(q->GetLockUpTime(), 330u);
        EXPECT_FALSE(q->GetResolutionReductionMode());
        // IsUsingQualityController is checked after the process-wide level is set, on a controller
        // built earlier. Levels 6 to 8 answer true, and a controller at level 5 answers false.
        CPerformanceInfo::SetBandwidthControlEnum(c.level);
        EXPECT_TRUE(controller.IsUsingQualityController());
    }
    CPerformanceInfo::SetBandwidthControlEnum(5);
    CPictureController five;
    EXPECT_FALSE(five.IsUsingQualityController());
}

TEST_F(BandwidthLevel, ANewControllerStartsAtTheMinimumsOfItsLevel)
{
    // The level is set before construction, so the new controller's quality controller starts at
    // level 7's minimums of 40 quality and 16 fps.
    CPerformanceInfo::SetBandwidthControlEnum(7);
    CPictureController controller;
    EXPECT_EQ(controller.GetQualityLevel().JpegQuality, 40u);
    EXPECT_EQ(controller.GetQualityLevel().FPS, 16u);
    // The same values again do nothing: the size history is kept.
    CQualityController* q = controller.GetQualityController();
    q->SetCompressedSize(100);
    // Repeating the current level and partition changes nothing, so the one recorded size stays.
    // Only partition 2 below changes the limit, to 15 / 2 = 7.5.
    controller.UpdateQualitySettingByBandWidth(7, false, 1);
    EXPECT_EQ(q->GetCompressedDataNumber(), 1u);
    controller.UpdateQualitySettingByBandWidth(7, false, 2);
    EXPECT_FLOAT_EQ(q->GetLimitationBandWidth(), 7.5f);
}

TEST_F(BandwidthLevel, QualityRangeByBudgetAndPriorMode)
{
    struct Case {
        const char* name;
        int level;
        unsigned long budget;
        double raise, lower;
        int min, max, current;
    } const cases[] = {
        {"level 3", 3, 86272, 5.0, 1.0, 30, 60, 80},
        {"below 64 KiB", 5, 30000, 5.0, 1.0, 20, 50, 80},
        {"small", 1, 479488, 5.0, 1.0, 50, 80, 80},
        // Level 1's own budget was small (50..80): a large one keeps that.
        {"large keeps the range", 1, 2000000, 5.0, 1.0, 50, 80, 80},
        {"level 0", 0, 0, 0.0, 0.0, 80, 80, 80},
    };
    for (const Case& c : cases) {
        CPerformanceInfo::SetBandwidthControlEnum(c.level);
        CPictureController controller;
        // UpdateBandWidth derives the budget and range from the level before SetQualityRange
        // narrows them by the given budget.
        controller.UpdateBandWidth();
        controller.SetQualityRange(c.budget);
        EXPECT_DOUBLE_EQ(controller.GetRaiseRatio(), c.raise) << c.name;
        EXPECT_DOUBLE_EQ(controller.GetLowerRatio(), c.lower) << c.name;
        EXPECT_EQ(controller.GetMinJpegQuality(), c.min) << c.name;
        EXPECT_EQ(controller.GetMaxJpegQuality(), c.max) << c.name;
        EXPECT_EQ(controller.GetJpegQuality(), c.current) << c.name;
    }
    CPerformanceInfo::SetBandwidthControlEnum(3);
    CPictureController level3;
    level3.UpdateBandWidth();
    // 131072 − 86272 = 44800 bytes per second go to audio at level 3.
    EXPECT_EQ(level3.GetBandWidth(), 86272u) << "131072 less the audio budget";
}

TEST_F(BandwidthLevel, PriorQualityRangesAndTheSettingsFileOverrides)
{
    TempDir dir;
    const auto previous = std::filesystem::current_path();
    // ReadSettingFile reads "PerformanceSetting" from the working directory, so the test switches
    // into the temporary directory and switches back at the end.
    std::filesystem::current_path(dir.path());
    dir.write("PerformanceSetting", "PriorQuality=1\n");
    CPerformanceInfo::ReadSettingFile();
    CPerformanceInfo::SetBandwidthControlEnum(3);
    CPerformanceInfo info;
    info.Initialize(3, 0, 3);
    CPictureController controller;
    controller.SetPerformanceInfo(&info);
    // PriorQuality=1 in the file turns on prior quality for the controller.
    ASSERT_TRUE(controller.IsPriorQuality());
    controller.UpdateBandWidth();
    // With prior quality, level 3 gets ratios 2.0 and 0.5 and qualities 40..80, where the plain
    // mode has 5.0, 1.0 and 30..60.
    EXPECT_DOUBLE_EQ(controller.GetRaiseRatio(), 2.0);
    EXPECT_DOUBLE_EQ(controller.GetLowerRatio(), 0.5);
    EXPECT_EQ(controller.GetMinJpegQuality(), 40);
    EXPECT_EQ(controller.GetMaxJpegQuality(), 80);

    dir.write("PerformanceSetting",
              "PriorQuality=1\nStartImageQuality=55\nMaxImageQuality=65\nMinImageQuality=35\nMaxFps=3\nMinFps=2\n");
    CPerformanceInfo::ReadSettingFile();
    // The re-read file takes effect on the next UpdateBandWidth. As the expectations show,
    // MaxFps=3 and MinFps=2 come out as the raise and lower ratios.
    controller.UpdateBandWidth();
    EXPECT_EQ(controller.GetJpegQuality(), 55);
    EXPECT_EQ(controller.GetMaxJpegQuality(), 65);
    EXPECT_EQ(controller.GetMinJpegQuality(), 35);
    EXPECT_DOUBLE_EQ(controller.GetRaiseRatio(), 3.0);
    EXPECT_DOUBLE_EQ(controller.GetLowerRatio(), 2.0);
    std::filesystem::current_path(previous);
}

// ---------------------------------------------------------------- the encode step

// A JPEG compressor whose output size follows the quality: `gBytesPerQuality`
// bytes per quality point for the whole resized picture (`gPictureArea`
// pixels), shared by area.
std::atomic<int> gBytesPerQuality{1500};
// Start resets this to the resized picture's area, so that the chunks of one whole frame at
// quality q add up to about gBytesPerQuality × q bytes.
std::atomic<int64_t> gPictureArea{1280 * 800};
std::mutex gQualitiesMutex;
std::vector<int> gQualities; // the quality of each compression

class CountingJpeg : public CPictureCompressorJPEGMac {
public:
    // Only the JPEG slot counts; the other slots make sized output alike.
    explicit CountingJpeg(bool counted) : m_bCounted(counted) {}
    // For example, 1500 × 80 = 120000 bytes for the whole 1280 × 800 picture. A 320 × 200 chunk is
    // one sixteenth of it and gets 7500 bytes, never less than 1.
    int compress(unsigned char* out, unsigned char*, int width, int height, int) override
    {
        if (m_bCounted) {
            std::lock_guard lock(gQualitiesMutex);
            // The push is done under the mutex because Passes reads and clears the same vector.
            gQualities.push_back(m_nQuality);
        }
        // The product is 64-bit: 4000 × 80 × 1280 × 800 is about 3.3 × 10^11, far past an int.
        const int64_t whole = int64_t{gBytesPerQuality.load()} * m_nQuality;
        const int count = static_cast<int>(std::max<int64_t>(1, whole * width * height / gPictureArea.load()));
        std::memset(out, 0x5A, static_cast<size_t>(count));
        return count;
    }
    // Forwards to the unsized overload, so both entry points give the same sizes.
    int compress(unsigned char* out, size_t, unsigned char* in, int width, int height, int bpp) override
    {
        return compress(out, in, width, height, bpp);
    }
    // Keeps the caller's bits per pixel unchanged.
    int getRequiredBpp(int bpp) override { return bpp; }

private:
    bool m_bCounted;
};
// Every slot gets a counting compressor, but only the JPEG slot's one records qualities.
CPictureCompressor* CountingFactory(int slot) { return new CountingJpeg(slot == CPictureEncoder::kSlotJPEG); }

// The quality of each encoding pass (consecutive compressions at one quality).
std::vector<int> Passes()
{
    // Runs of equal qualities collapse into one pass, for example 80, 80, 70, 70 into 80, 70. The
    // vector is cleared so each Frame call sees only its own compressions.
    std::lock_guard lock(gQualitiesMutex);
    std::vector<int> passes;
    for (int q : gQualities)
        if (passes.empty() || passes.back() != q)
            passes.push_back(q);
    gQualities.clear();
    return passes;
}

class EncodeStep : public ::testing::Test, public CaptureFixtureBase {
protected:
    void Start(int level)
    {
        // The level is set before the controller is created, so the controller takes that level's
        // settings.
        CPerformanceInfo::SetBandwidthControlEnum(level);
        a = Add(1);
        attach.CreatePictureController(1, 1);
        c = attach.GetPictureController(1);
        ASSERT_EQ(c->PrepareProjection(), 0);
        ASSERT_EQ(a->StartProjection(), 0);
        ASSERT_EQ(c->StartCapture(), 0);
        CPictureData* d = c->GetActivePictureDataList().front();
        gPictureArea = int64_t{d->GetResizeWidth()} * d->GetResizeHeight();
        ASSERT_GT(gPictureArea.load(), 0);
        a->Project(1);
        bool nonSend = false;
        ASSERT_TRUE(c->RequireCaptureProccess(&nonSend));
        // Discards any qualities recorded during start-up, so Frame(0) reports only its own
        // passes.
        Passes();
    }
    void TearDown() override
    {
        if (c)
            c->EndCapture();
        if (a)
            a->StopSendThread();
        CPerformanceInfo::ResetProcessSettingsForTesting();
    }
    // One new frame: a changed area, then the cycle's settings and capture.
    std::vector<int> Frame(int index)
    {
        // Frame 0 captures the start-up picture. Later frames repaint and damage a 320 × 240 area
        // with a colour distinct per index, so each capture finds a change.
        if (index > 0) {
            fake.Fill(1, {0, 0, 320, 240}, 0x00102030u + static_cast<uint32_t>(index));
            fake.Damage(1, {{0, 0, 320, 240}});
        }
        // Each frame re-applies the level's settings and bandwidth before capturing.
        c->UpdateQualitySettingByBandWidth(CPerformanceInfo::GetBandwidthControlEnum(), false, 1);
        c->UpdateBandWidth();
        EXPECT_EQ(c->CaptureProccess(false), CPictureController::kCaptureSent) << index;
        return Passes();
    }
    // Installs CountingFactory for as long as the fixture lives, so the controller's encoder
    // builds counting compressors.
    lumora::test::ScopedTestHook<CPictureEncoder::CompressorFactory> hook{
        CPictureEncoder::InstallCompressorFactoryForTesting, CountingFactory};
    CaptureProjector* a = nullptr;
    CPictureController* c = nullptr;
};

TEST_F(EncodeStep, LevelThreeEncodesALargeFrameAgainTenLower)
{
    Start(3);
    // About 120000 bytes at 80 with the chunks' share: ratio 0.73.
    gBytesPerQuality = 1300;
    // Level 3's budget is 86272 B/s. The frame is encoded again 10 lower each time until the ratio
    // reaches 1.0, stopping at 50.
    EXPECT_EQ(Frame(0), (std::vector<int>{80, 70, 60, 50})) << "until the ratio reaches 1.0";
    EXPECT_EQ(Frame(1), (std::vector<int>{50})) << "ratio 1.08: kept";
    gBytesPerQuality = 4000;
    EXPECT_EQ(Frame(2), (std::vector<int>{50, 40, 30})) << "down to the minimum";
    EXPECT_EQ(Frame(3), (std::vector<int>{30})) << "at the minimum: once";
    gBytesPerQuality = 100; // ratio far above 5.0
    // At 100 bytes per quality the frame is still encoded once at 30. The quality is raised by 10
    // only afterwards, for the next frame.
    EXPECT_EQ(Frame(4), (std::vector<int>{30})) << "raised for the next frame";
    EXPECT_EQ(Frame(5), (std::vector<int>{40}));
    // Frame 5's ratio is again above 5.0, so the quality for the next frame is already 50.
    EXPECT_EQ(c->GetJpegQuality(), 50);
}

TEST_F(EncodeStep, LevelZeroEncodesOnceAtEighty)
{
    Start(0);
    for (int i = 0; i < 3; ++i) {
        // Frame 1's 4000 bytes per quality is far over any budget, yet level 0 still encodes once
        // at 80.
        gBytesPerQuality = i == 1 ? 4000 : 1500;
        EXPECT_EQ(Frame(i), (std::vector<int>{80})) << i;
    }
}

TEST_F(EncodeStep, AdaptiveLevelRecordsEachFrameAndNothingToSendAsZero)
{
    Start(7);
    gBytesPerQuality = 100;
    CQualityController* q = c->GetQualityController();
    // A level-7 controller starts at its minimum quality of 40, and the adaptive levels never
    // re-encode within a frame.
    EXPECT_EQ(Frame(0), (std::vector<int>{40})) << "the level's quality, encoded once";
    // Not a full window yet: the checker's cleared level, for the next frame.
    EXPECT_EQ(c->GetQualityLevel().JpegQuality, 80u);
    EXPECT_EQ(c->GetQualityLevel().FPS, 30u);
    const unsigned int recorded = q->GetCompressedDataNumber();
    // A static screen records an empty frame.
    EXPECT_EQ(c->CaptureProccess(false), CPictureController::kCaptureNoChange);
    EXPECT_EQ(q->GetCompressedDataNumber(), recorded + 1);
    EXPECT_EQ(Frame(1), (std::vector<int>{80}));
    EXPECT_EQ(q->GetCompressedDataNumber(), recorded + 2);
}

// The adaptive controller against a link: each frame's size follows the
// quality; the data rate settles near the limit of the level and partition.
TEST(AdaptiveLink, RateSettlesNearTheLimitOfTheLevelAndPartition)
{
    struct Case {
        int level, partition;
        bool prior;
    } const cases[] = {{7, 2, false}, {7, 2, true}, {6, 4, false}, {8, 1, true}};
    for (const Case& c : cases) {
        CPictureController controller;
        controller.UpdateQualitySettingByBandWidth(c.level, c.prior, c.partition);
        CQualityController* q = controller.GetQualityController();
        // The limit in bytes per second, for example 7.5 × 1024 × 1024 / 8 = 983040 at level 7,
        // partition 2.
        const double limit = q->GetLimitationBandWidth() * 1024.0 * 1024.0 / 8.0;
        // Sizes of a busy screen: at quality 80 and 30 fps, two and a half
        // times the limit (within reach of the level's minimums).
        auto size = [&](unsigned int quality) { return limit * 2.5 / 30.0 * quality / 80.0; };
        // The first decision gives the cleared 80/30, so the run starts about 2.5 times over the
        // limit.
        stQualityLevel level = q->DecisionQuality();
        uint64_t nowMs = 0;
        std::vector<std::pair<uint64_t, double>> sent;
        while (nowMs < 8000) {
            const double bytes = size(level.JpegQuality);
            sent.push_back({nowMs, bytes});
            q->SetCompressedSize(static_cast<unsigned int>(bytes));
            level = q->DecisionQuality();
            // The simulated clock moves by the frame interval in whole milliseconds, for example
            // 1000 / 16 = 62.
            nowMs += 1000 / level.FPS;
        }
        // The mean rate of the last three seconds.
        double lastSecond = 0;
        // The sizes sent from 5000 ms to 8000 ms are summed and divided by 3, giving bytes per
        // second after the controller has had 5 s to settle.
        for (auto [t, bytes] : sent)
            if (t >= 5000)
                lastSecond += bytes / 3.0;
        const std::string name = std::to_string(c.level) + "/" + std::to_string(c.partition) +
                                 (c.prior ? " prior quality" : " prior frame rate");
        // The settled rate must lie within 30% of the limit.
        EXPECT_GT(lastSecond, 0.7 * limit) << name;
        EXPECT_LT(lastSecond, 1.3 * limit) << name;
    }
}

class AdaptiveThread : public EncodeStep {};

TEST_F(AdaptiveThread, TheCaptureIntervalFollowsTheFrameRate)
{
    Start(7);
    gBytesPerQuality = 1000;
    // This starts the capture thread. The 40 repaints at 20 ms keep it busy for about 0.8 s.
    ASSERT_EQ(c->StartProjection(), 0);
    for (int i = 0; i < 40; ++i) {
        fake.Fill(1, {0, 0, 320, 240}, 0x00405060u + static_cast<uint32_t>(i));
        fake.Damage(1, {{0, 0, 320, 240}});
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(c->StopProjection(), 0);
    const stQualityLevel& level = c->GetQualityLevel();
    ASSERT_GE(level.FPS, 16u);
    // The capture interval is 1000 / FPS in whole milliseconds, for example 62 at 16 fps.
    EXPECT_EQ(c->GetCaptureInterval(), static_cast<int>(1000 / level.FPS));
}

} // namespace
