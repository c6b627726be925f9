// The capture thread's cycle length without the quality controller, on an
// engine clock that only the thread's own sleeps and a scripted amount of work
// per cycle move; and the slide-show branch of the projection modes, with the
// system layer's fake reporting a slide show.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Mac/CommonMac_Foundation/CSlideShowMac.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Platform/Clock/Clock.h"
#include "Platform/System/System.h"
#include "PictureControllerTestSupport.h"
#include "support/ScopedTestHook.h"

using namespace lumora::test;
using lumora::platform::Clock;

namespace {

// Engine time moved only by the capture thread: each of its sleeps moves the
// time by the sleep, and the first partition question of a cycle moves it by
// the work the cycle is scripted to take. The capture thread's sleeps are
// recorded; after `limit` of them the thread is held in its sleep until
// released. Sleeps of other threads (the start wait, the send threads) block
// for at most a real millisecond and leave the time alone, so they cannot
// lengthen a cycle.
class CycleClock final : public Clock {
public:
    CycleClock()
    {
        const timespec now = lumora::platform::MonotonicNow();
        m_now = static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
    }
    uint64_t NowMicroseconds() override
    {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    void SleepMicroseconds(uint64_t duration) override
    {
        std::unique_lock lock(m_mutex);
        if (!m_capture || *m_capture != std::this_thread::get_id()) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::microseconds(std::min<uint64_t>(duration, 1000)));
            return;
        }
        m_sleepsMs.push_back(duration / 1000);
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_released || m_sleepsMs.size() < m_limit; });
        m_now += duration;
        m_workedThisCycle = false;
    }
    uint64_t RealWaitMicroseconds(uint64_t duration) override { return std::min<uint64_t>(duration, 1000); }

    // Called from the cycle (the partition question); the first caller other
    // than the test thread is the capture thread.
    void CycleWork()
    {
        std::lock_guard lock(m_mutex);
        if (std::this_thread::get_id() == m_testThread)
            return;
        if (!m_capture)
            m_capture = std::this_thread::get_id();
        if (*m_capture != std::this_thread::get_id() || m_workedThisCycle)
            return;
        m_now = static_cast<uint64_t>(static_cast<int64_t>(m_now) + m_workMs * 1000);
        m_workedThisCycle = true;
    }

    // A new run: the next capture thread, `workMs` of work per cycle (a
    // negative amount sets the clock back), held after `limit` recorded sleeps.
    void Arm(int64_t workMs, size_t limit)
    {
        std::lock_guard lock(m_mutex);
        m_capture.reset();
        m_sleepsMs.clear();
        m_workMs = workMs;
        m_limit = limit;
        m_released = false;
        m_workedThisCycle = false;
    }
    std::vector<uint64_t> WaitForSleeps()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_sleepsMs.size() >= m_limit; });
        return m_sleepsMs;
    }
    void Release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    const std::thread::id m_testThread = std::this_thread::get_id();
    std::optional<std::thread::id> m_capture;
    uint64_t m_now = 0;
    int64_t m_workMs = 0;
    size_t m_limit = 0;
    bool m_released = false;
    bool m_workedThisCycle = false;
    std::vector<uint64_t> m_sleepsMs;
};

class CaptureCycle : public ::testing::Test, public CaptureFixtureBase {};

TEST_F(CaptureCycle, ACycleNeverTakesLessThanThirtyThreeMilliseconds)
{
    auto& clock = engineClock.Install<CycleClock>();
    CaptureProjector* a = Add(1);
    ASSERT_NE(a, nullptr);
    a->onPartitionAsked = [&] { clock.CycleWork(); };
    // Connected but not projecting: every cycle runs its steps and sends nothing.
    attach.CreatePictureController(1, 1);
    CPictureController* c = attach.GetPictureController(1);
    ASSERT_NE(c, nullptr);
    c->SetPerformanceInfo(&performance);
    ASSERT_FALSE(c->IsUsingQualityController());

    struct Case {
        int performanceLevel; // level 3: a 15 ms capture interval, level 0: 50 ms
        int64_t workMs;       // how long each cycle's steps take
        uint64_t sleepMs;     // the sleep that follows
    };
    const Case cases[] = {
        {3, 0, 33},  // 15 ms would be too short: 33
        {3, 10, 23}, // 33 minus the work
        {3, 17, 16}, // 15 + 17 = 32 is still short: 33 - 17
        {3, 18, 15}, // 15 + 18 reaches 33: the interval itself
        {3, 60, 15}, // a long cycle sleeps the interval
        {0, 0, 50},  // an interval above the minimum stays
        {0, 40, 50},
        {3, -5000, 33}, // a clock set back counts as no time: the minimum
        {0, -5000, 50}, // not five seconds more
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "level " << k.performanceLevel << ", work " << k.workMs << " ms");
        performance.SetPerformance(k.performanceLevel);
        clock.Arm(k.workMs, 4);
        ASSERT_EQ(c->StartProjection(), 0);
        const std::vector<uint64_t> sleeps = clock.WaitForSleeps();
        clock.Release();
        ASSERT_EQ(c->StopProjection(), 0);
        ASSERT_EQ(sleeps.size(), 4u);
        for (uint64_t sleep : sleeps) {
            EXPECT_EQ(sleep, k.sleepMs);
            if (k.workMs >= 0) {
                EXPECT_GE(sleep + static_cast<uint64_t>(k.workMs),
                          static_cast<uint64_t>(CPictureController::kMinimumCycleMs));
            }
        }
        EXPECT_EQ(c->GetCaptureInterval(), k.performanceLevel == 3 ? 15 : 50);
    }
}

// ---------------------------------------------------------------- slide show

constexpr uint32_t kSlideShowApp = 0x50505433; // 'PPT3', listed as a capture-list application
constexpr uint32_t kOtherApp = 0x54455854;     // 'TEXT'

class SlideShowBranch : public ::testing::Test, public CaptureFixtureBase {
protected:
    void SetUp() override
    {
        CSlideShowMac::ResetForTesting();
        lumora::platform::PlistValue code;
        code.type = lumora::platform::PlistValue::Type::Integer;
        code.integer = kSlideShowApp;
        m_list.type = lumora::platform::PlistValue::Type::Array;
        m_list.array = {code};
        a = Add(1);
        ASSERT_NE(a, nullptr);
        attach.CreatePictureController(1, 1);
        c = attach.GetPictureController(1);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->PrepareProjection(), 0);
    }
    void TearDown() override { CSlideShowMac::ResetForTesting(); }
    bool Due()
    {
        bool nonSend = false;
        return c->RequireCaptureProccess(&nonSend);
    }
    // A slide show runs when the listed application is in front and holds
    // the main display.
    void SlideShow(bool running)
    {
        m_system.SetFrontApplication(kSlideShowApp);
        m_system.SetMainDisplayCaptured(running);
    }

    lumora::platform::FakeSystem m_system;
    lumora::platform::PlistValue m_list;
    ScopedTestHook<lumora::platform::System*> m_systemHook{lumora::platform::InstallSystemForTesting, &m_system};
    ScopedTestHook<CSlideShowMac::InfoSource> m_infoHook{
        CSlideShowMac::SetInfoSourceForTesting,
        [this](const std::string& key) -> std::optional<lumora::platform::PlistValue> {
            if (key == "SlideShowCapt")
                return m_list;
            return std::nullopt;
        }};
    CaptureProjector* a = nullptr;
    CPictureController* c = nullptr;
};

TEST_F(SlideShowBranch, TheSubModeIsLiveDuringASlideShowAndTheWaitingImageOtherwise)
{
    a->Project(CPictureController::kModeLive | CPictureController::kSubModeBit);
    struct Step {
        const char* what;
        bool slideShow;
        uint32_t front;
        bool due;
        int mode; // the effective mode afterwards
        bool waitingImage;
    };
    const Step steps[] = {
        {"slide show: live", true, kSlideShowApp, true, CPictureController::kModeLive, false},
        {"still live: due every cycle", true, kSlideShowApp, true, CPictureController::kModeLive, false},
        {"slide show ends: the waiting image", false, kSlideShowApp, true, CPictureController::kModeWaiting, true},
        {"waiting image sent once", false, kSlideShowApp, false, CPictureController::kModeWaiting, false},
        {"slide show again: live", true, kSlideShowApp, true, CPictureController::kModeLive, false},
        {"another application in front", true, kOtherApp, true, CPictureController::kModeWaiting, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        SlideShow(s.slideShow);
        m_system.SetFrontApplication(s.front);
        ASSERT_EQ(CToolMac::IsPresentation(), s.slideShow && s.front == kSlideShowApp);
        EXPECT_EQ(Due(), s.due);
        EXPECT_EQ(c->GetPreviousProjectionMode(), s.mode);
        if (s.due) {
            EXPECT_EQ(c->IsWaitingImageRequested(), s.waitingImage);
        }
    }

    // Without the sub-mode bit the slide show plays no part.
    a->Project(CPictureController::kModeLive);
    SlideShow(false);
    EXPECT_TRUE(Due());
    EXPECT_EQ(c->GetPreviousProjectionMode(), CPictureController::kModeLive);
    EXPECT_FALSE(c->IsWaitingImageRequested());
}

} // namespace
