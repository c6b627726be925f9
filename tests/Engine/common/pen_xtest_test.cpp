// The injection through the XTest backend in the test's own X server
// (xvfb-run); skipped without DISPLAY.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "Engine/common/Forward_Coordinates_via_Network/CFCNTranslater.h"
#include "Engine/Mac/CommonMac/Forward_Coordinates_via_Network/FCNTranslaterMac.h"
#include "Platform/Input/Input.h"
#include "support/WaitUntil.h"

namespace {

// Each test gets its own X connection and the screen frame reported by the XTest sink, and skips
// instead of failing when either is unavailable. The pointer mapping is saved so TearDown can
// restore it after a test changes it.
class XTestInjection : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Checking DISPLAY first makes a run outside xvfb-run skip rather than try to open a
        // display.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no DISPLAY";
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            GTEST_SKIP() << "the X display does not open";
        // This sink only proves XTest is present and supplies the screen frame; the
        // swapped-buttons test opens a new one after changing the mapping.
        auto sink = lumora::platform::OpenXTestInputSink();
        if (!sink)
            GTEST_SKIP() << "no XTest extension";
        m_frame = sink->MainScreen();
        // The middle-of-range test compares against m_frame, so a zero-width frame would make that
        // check meaningless.
        ASSERT_GT(m_frame.width, 0);
        // XGetPointerMapping returns the number of physical buttons and copies at most sizeof
        // m_savedMap (32) entries. That count is also the map length SetPointerMapping sends.
        m_mapCount = XGetPointerMapping(m_display, m_savedMap, sizeof m_savedMap);
    }
    void TearDown() override
    {
        if (m_display) {
            if (m_mapCount > 0) {
                // The pointer mapping belongs to the whole server, so a swap left in place would
                // change button numbers for every later test on the same display.
                EXPECT_TRUE(SetPointerMapping(m_savedMap));
            }
            if (m_window)
                XDestroyWindow(m_display, m_window);
            XCloseDisplay(m_display);
        }
    }

    void OpenWindow()
    {
        const int screen = DefaultScreen(m_display);
        // The window covers the whole default screen from its origin, so an injected click
        // anywhere on the screen lands inside it.
        m_window = XCreateSimpleWindow(m_display, RootWindow(m_display, screen), 0, 0,
                                       static_cast<unsigned>(DisplayWidth(m_display, screen)),
                                       static_cast<unsigned>(DisplayHeight(m_display, screen)), 0, 0, 0);
        XSetWindowAttributes attributes;
        // With override_redirect set, a window manager does not intercept the map request or move
        // the window.
        attributes.override_redirect = True;
        XChangeWindowAttributes(m_display, m_window, CWOverrideRedirect, &attributes);
        // StructureNotifyMask delivers the MapNotify awaited below, and the button masks feed
        // NextButton.
        XSelectInput(m_display, m_window, ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
        XMapRaised(m_display, m_window);
        XEvent event;
        // Blocking until MapNotify ensures the window is viewable before any click is injected; a
        // click sent earlier would go to whatever lies beneath it.
        do {
            XNextEvent(m_display, &event);
        } while (event.type != MapNotify);
        XSync(m_display, False);
    }

    // The next button event of the window (0 when none comes in time).
    int NextButton(int type)
    {
        // Events of any other type, such as structure notifications, are read and dropped while
        // waiting. A test must therefore ask for ButtonPress before ButtonRelease, or the press is
        // lost.
        int button = 0;
        lumora::test::WaitUntil(
            [&] {
                while (XPending(m_display)) {
                    XEvent event;
                    XNextEvent(m_display, &event);
                    if (event.type == type) {
                        button = static_cast<int>(event.xbutton.button);
                        return true;
                    }
                }
                return false;
            },
            std::chrono::seconds(30));
        return button;
    }

    // Sets the pointer mapping, retrying while the server reports it busy.
    bool SetPointerMapping(unsigned char* map)
    {
        // XSetPointerMapping returns MappingBusy while buttons are held, so the call is retried
        // every 10 ms for up to 30 seconds.
        return lumora::test::WaitUntil(
            [&] { return XSetPointerMapping(m_display, map, m_mapCount) != MappingBusy; }, std::chrono::seconds(30),
            [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
    }

    void PointerAt(int& x, int& y)
    {
        Window root = 0, child = 0;
        int winX = 0, winY = 0;
        unsigned int mask = 0;
        // Only the root-relative position is kept; the child, window-relative and mask outputs are
        // ignored.
        XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &x, &y, &winX, &winY, &mask);
    }

    // Sends one tip-down record (ullButtons 1) and one tip-up record (0) for a pen at the same
    // point. The pen key is built from the projector id shifted left 16 bits, so projector 1 gives
    // key 65536.
    void PressAndRelease(int projector)
    {
        CFCNTranslater translater;
        translater.StartTimerThread();
        tag_PEN_INFO info;
        info.nProjectorID = projector;
        info.llPenKey = int64_t(projector) << 16;
        info.x = 16384;
        info.y = 16384;
        info.ullButtons = 1;
        translater.OnEvent(info);
        info.ullButtons = 0;
        translater.OnEvent(info);
        // The timer thread is stopped before the translater goes out of scope at the end of the
        // method.
        translater.StopTimerThread();
    }

    Display* m_display = nullptr;
    Window m_window = 0;
    lumora::platform::ScreenFrame m_frame;
    // Holds up to 32 mapping entries; m_mapCount says how many of them are valid.
    unsigned char m_savedMap[32] = {};
    int m_mapCount = 0;
};

TEST_F(XTestInjection, MiddleOfTheRangeMovesThePointerToTheMiddle)
{
    void* handle = CreateFCNMac();
    FCN_INPUT_INFO record;
    record.flags = 0x8001;
    record.x = 32768;
    record.y = 32768;
    // SendInputEventsFCNMac is expected to report one record handled, matching the count of 1 it
    // was given.
    EXPECT_EQ(SendInputEventsFCNMac(handle, 1, &record, sizeof record), 1);
    ReleaseFCNMac(handle);
    // XSync makes the server finish handling the injected motion before the pointer position is
    // queried.
    XSync(m_display, False);
    int x = -1, y = -1;
    PointerAt(x, y);
    // A record at 32768 on both axes must put the pointer at the frame centre; for a 1920x1080
    // frame at 0,0 that is 960,540.
    EXPECT_EQ(x, m_frame.x + m_frame.width / 2);
    EXPECT_EQ(y, m_frame.y + m_frame.height / 2);
}

TEST_F(XTestInjection, TipReachesTheWindowAsButtonOneWithEitherMapping)
{
    OpenWindow();
    PressAndRelease(1);
    EXPECT_EQ(NextButton(ButtonPress), 1) << "default mapping";
    EXPECT_EQ(NextButton(ButtonRelease), 1) << "default mapping";

    // Swapped buttons: the translater sends a right down, the server maps it back.
    unsigned char swapped[32];
    // Only the m_mapCount valid entries are copied; swapping entries 0 and 2 exchanges the logical
    // buttons of physical buttons 1 and 3.
    std::copy(m_savedMap, m_savedMap + m_mapCount, swapped);
    std::swap(swapped[0], swapped[2]);
    ASSERT_TRUE(SetPointerMapping(swapped));
    XSync(m_display, False);
    // A fresh sink is opened so that it reads the mapping just installed.
    ASSERT_TRUE(lumora::platform::OpenXTestInputSink()->ButtonsSwapped());
    PressAndRelease(2);
    EXPECT_EQ(NextButton(ButtonPress), 1) << "swapped mapping";
    EXPECT_EQ(NextButton(ButtonRelease), 1) << "swapped mapping";
}

} // namespace
