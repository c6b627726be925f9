/*
 * Runs one capture display under three threads at once for two seconds. One thread fills and
 * damages a moving 16x16 square in the fake, and one calls the manager's ScreenRefreshCallback
 * with a fixed rectangle. The main thread repeats DoCapture, and every pass must return 0.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "CDisplayMac.h"
#include "CDisplayManagerMac.h"
#include "Platform/Display/Display.h"

using namespace lumora::platform;

// The frame handler (m_CaptureMutex, then the display's capture mutex),
// ScreenRefresh and DoCapture running together.
TEST(DisplayCaptureThreads, FramesRefreshAndCapturePassesRunTogether)
{
    FakeDisplaySystem fake;
    fake.SetGeometry(1, DisplayGeometry{0, 0, 256, 128, 32, true});
    InstallDisplaySystemForTesting(&fake);
    {
        CDisplayManagerMac manager;
        ASSERT_EQ(manager.CreateDisplayList(), 0);
        auto* display = static_cast<CDisplayMac*>(manager.GetDisplay(1));
        ASSERT_EQ(display->StartCapture(), 0);
        std::atomic<bool> stop{false};
        std::thread frames([&] {
            // The square's place and colour change with i, so each frame differs from the last.
            for (int i = 0; !stop; ++i) {
                fake.Fill(1, {i % 200, i % 100, 16, 16}, uint32_t(i));
                fake.Damage(1, {{i % 200, i % 100, 16, 16}});
            }
        });
        std::thread refresh([&] {
            const DisplayRect rect{3, 3, 40, 40};
            while (!stop)
                manager.ScreenRefreshCallback(1, &rect);
        });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        int passes = 0;
        while (std::chrono::steady_clock::now() < end) {
            EXPECT_EQ(display->DoCapture(false), 0);
            ++passes;
        }
        // Both threads are joined before EndCapture, so neither touches the display after capture
        // stops.
        stop = true;
        frames.join();
        refresh.join();
        EXPECT_GT(passes, 0);
        display->EndCapture();
    }
    InstallDisplaySystemForTesting(nullptr);
}
