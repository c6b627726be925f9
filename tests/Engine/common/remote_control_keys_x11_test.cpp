// The page keys of the projector's remote-control commands reach a focused
// window of a private Xvfb through XTest.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "Engine/Mac/CommonMac/CPRCKController.h"
#include "PrivateXvfb.h"
#include "support/WaitUntil.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;

// One key event as read back from the display: whether it was a press or a release, and its keysym
// at index 0.
struct SeenKey {
    int type;
    KeySym symbol;
};

TEST(RemoteControlKeysX11, PageUpAndPageDownArriveAsPressAndRelease)
{
    // The test is skipped rather than failed where no Xvfb binary can be found.
    if (!lumora::test::PrivateXvfb::Available())
        GTEST_SKIP() << "Xvfb is not installed";
    lumora::test::PrivateXvfb xvfb;
    ASSERT_TRUE(xvfb.Running());
    // DISPLAY is pointed at the private server so X clients in this process that read it reach
    // that server and no other display.
    setenv("DISPLAY", xvfb.Name().c_str(), 1);

    Display* display = XOpenDisplay(xvfb.Name().c_str());
    ASSERT_NE(nullptr, display);
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 200, 0, 0, 0);
    XSelectInput(display, window, KeyPressMask | KeyReleaseMask | ExposureMask);
    XMapRaised(display, window);
    XSync(display, False);
    // Focus is set only after the window is mapped and the map is synced, because Xlib refuses
    // focus on a window that is not yet viewable.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);

    {
        // The controller lives only in this block, so it is destroyed before the events are read.
        // The four commands must yield three press-release pairs in the order expected below.
        CPRCKControllerMac controller; // no kit: the real USB host offers none
        EXPECT_EQ(0, controller.RumCommand(0));
        EXPECT_EQ(0, controller.RumCommand(1));
        EXPECT_EQ(0, controller.RumCommand(6));
        EXPECT_EQ(0, controller.RumCommand(7));
    }

    std::vector<SeenKey> seen;
    // The loop drains all queued events on each poll and keeps only key events, dropping Expose
    // and others. It stops at six key events or after 30 s.
    lumora::test::WaitUntil(
        [&] {
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == KeyPress || event.type == KeyRelease)
                    seen.push_back({event.type, XLookupKeysym(&event.xkey, 0)});
            }
            return seen.size() >= 6;
        },
        30s);
    // Exactly six events are required, so an extra key event also fails the test.
    ASSERT_EQ(6u, seen.size());
    const SeenKey expected[] = {{KeyPress, XK_Prior}, {KeyRelease, XK_Prior}, {KeyPress, XK_Next},
                                {KeyRelease, XK_Next}, {KeyPress, XK_Next},   {KeyRelease, XK_Next}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(expected[i].type, seen[i].type) << i;
        EXPECT_EQ(expected[i].symbol, seen[i].symbol) << i;
    }
    XCloseDisplay(display);
}

} // namespace
