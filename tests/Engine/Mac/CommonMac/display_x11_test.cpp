/*
 * Integration tests against a private Xvfb server. The fixture opens a client connection for
 * drawing and moving the pointer, and installs the X11 display system over the same server. Pixels
 * drawn by the client can then be compared with what the direct reader and the stream capture
 * passes return. Expected pixels come from XGetImage on the root window, compared with the top
 * byte masked off. Capture results arrive asynchronously, so passes are polled until the wanted
 * points are covered. Tests skip when Xvfb is not installed.
 */
#include <gtest/gtest.h>
// After gtest: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "PrivateXvfb.h"
#include "Engine/Mac/CommonMac/CDisplayMac.h"
#include "Engine/Mac/CommonMac/CDisplayManagerMac.h"
#include "Engine/Mac/CommonMac/PixReader.h"
#include "Platform/Display/Display.h"
#include "support/WaitUntil.h"

using namespace lumora::platform;
using lumora::test::PrivateXvfb;

namespace {

// Upper bound on each polling wait for the server.
constexpr auto kWait = std::chrono::seconds(20);

// A private Xvfb, a client connection to it and its display system installed.
class X11Fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PrivateXvfb::Available())
            GTEST_SKIP() << "Xvfb is not installed";
        xvfb = std::make_unique<PrivateXvfb>();
        ASSERT_TRUE(xvfb->Running());
        client = XOpenDisplay(xvfb->Name().c_str());
        ASSERT_NE(client, nullptr);
        // Opened on the same server name as the client, so both see one root window.
        system = OpenX11DisplaySystem(xvfb->Name());
        ASSERT_NE(system, nullptr);
        InstallDisplaySystemForTesting(system.get());
    }
    void TearDown() override
    {
        // Torn down in the reverse of SetUp: the manager goes before the display system is
        // uninstalled and freed, and the client is closed before the server stops.
        manager.reset();
        InstallDisplaySystemForTesting(nullptr);
        system.reset();
        if (client)
            XCloseDisplay(client);
        xvfb.reset();
    }
    void Fill(int x, int y, int w, int h, unsigned long pixel)
    {
        Window root = DefaultRootWindow(client);
        // A fresh graphics context for each fill, freed right after; XSync makes the server finish
        // drawing before the test reads.
        GC gc = XCreateGC(client, root, 0, nullptr);
        XSetForeground(client, gc, pixel);
        XFillRectangle(client, root, gc, x, y, unsigned(w), unsigned(h));
        XFreeGC(client, gc);
        XSync(client, False);
    }
    void Warp(int x, int y)
    {
        // A zero source window and zero sizes move the pointer to absolute x, y on the root
        // window.
        XWarpPointer(client, 0, DefaultRootWindow(client), 0, 0, 0, 0, x, y);
        XSync(client, False);
    }
    // Runs capture passes until every point is covered by the update lists
    // seen since the call (display coordinates); false after kWait.
    bool CaptureUntilCovered(CDisplayMac* display, const std::vector<std::pair<int, int>>& points,
                             std::vector<tagRECT>* seen = nullptr)
    {
        std::vector<tagRECT> rects;
        // Polls every 10 ms until the points are covered or kWait runs out.
        const bool covered = lumora::test::WaitUntil(
            [&] {
                // Only passes that return 0 add rectangles, and the margin offsets are subtracted
                // so points are tested in display coordinates.
                if (display->DoCapture(false) == 0)
                    for (tagRECT* r : display->GetUpdateRectList(false)->GetList())
                        rects.push_back({r->left - display->GetMarginOffsetX(), r->top - display->GetMarginOffsetY(),
                                         r->right - display->GetMarginOffsetX(),
                                         r->bottom - display->GetMarginOffsetY()});
                bool all = true;
                for (auto [x, y] : points)
                    all = all && Covered(rects, x, y);
                return all;
            },
            kWait, [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
        // seen is written only on success.
        if (covered && seen)
            *seen = rects;
        return covered;
    }
    // Right and bottom edges are exclusive.
    static bool Covered(const std::vector<tagRECT>& rects, int x, int y)
    {
        for (const tagRECT& r : rects)
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
                return true;
        return false;
    }
    // The capture image's pixel at display coordinates.
    static uint32_t PixelAt(CDisplayMac* display, int x, int y)
    {
        CDIB* image = display->GetDisplayImage();
        uint32_t pixel = 0;
        std::memcpy(&pixel,
                    image->GetPtr() + size_t(y + display->GetMarginOffsetY()) * image->GetRowBytes() +
                        size_t(x + display->GetMarginOffsetX()) * 4,
                    4);
        // The top byte is masked so only the colour channels are compared.
        return pixel & 0xFFFFFF;
    }

    std::unique_ptr<PrivateXvfb> xvfb;
    ::Display* client = nullptr;
    std::unique_ptr<DisplaySystem> system;
    std::unique_ptr<CDisplayManagerMac> manager;
};

} // namespace

// An X client fills a rectangle; the direct reader's pixels equal an
// independent XGetImage of the same area.
TEST_F(X11Fixture, DirectReadMatchesXGetImage)
{
    const DisplayId id = system->ActiveDisplays().front();
    Fill(10, 20, 30, 15, 0x00336699);
    GLPixReader reader(id);
    std::vector<unsigned char> pixels(40 * 4 * 25, 0);
    // The rectangle 5..45 by 15..40 is 40x25 pixels at 160 bytes a row; the reader returns 1 for
    // this read.
    EXPECT_EQ(reader.readPix(4, tagRECT{5, 15, 45, 40}, pixels.data(), 40 * 4), 1);
    XImage* image = XGetImage(client, DefaultRootWindow(client), 5, 15, 40, 25, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    // Compared row by row because XImage rows can be longer than 160 bytes (bytes_per_line).
    for (int row = 0; row < 25; ++row)
        ASSERT_EQ(std::memcmp(pixels.data() + row * 160, image->data + row * image->bytes_per_line, 160), 0) << row;
    uint32_t inside = 0;
    // Row 10, column 10 of the read is display (15, 25), inside the fill at 10..40 by 20..35.
    std::memcpy(&inside, pixels.data() + 10 * 160 + 10 * 4, 4);
    EXPECT_EQ(inside & 0xFFFFFF, 0x336699u);
    XDestroyImage(image);
}

// The capture pass over the X11 frame stream: the update list covers the
// filled area and the copied pixels equal an independent XGetImage.
TEST_F(X11Fixture, StreamCaptureCoversDamageWithTheServersPixels)
{
    Warp(1000, 740); // away from the area compared below
    manager = std::make_unique<CDisplayManagerMac>();
    ASSERT_EQ(manager->CreateDisplayList(), 0);
    auto* display = dynamic_cast<CDisplayMac*>(manager->GetDisplay(-1));
    ASSERT_NE(display, nullptr);
    ASSERT_EQ(display->StartCapture(), 0);
    EXPECT_EQ(display->GetCaptureMethod(), CDisplayMac::kMethodDisplayStream);
    // Both corners being covered means a whole first frame has been taken.
    ASSERT_TRUE(CaptureUntilCovered(display, {{0, 0}, {1023, 767}})) << "the first whole frame";

    Fill(100, 80, 50, 40, 0x00C03010);
    std::vector<tagRECT> seen;
    ASSERT_TRUE(CaptureUntilCovered(display, {{100, 80}, {149, 119}}, &seen));
    EXPECT_FALSE(Covered(seen, 600, 600)) << "nothing else changed";
    // The compared 60x50 area starts 4 pixels before the fill on each side, so pixels just outside
    // the fill are checked too.
    XImage* image = XGetImage(client, DefaultRootWindow(client), 96, 76, 60, 50, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 60; ++x) {
            uint32_t expected = 0;
            std::memcpy(&expected, image->data + y * image->bytes_per_line + x * 4, 4);
            ASSERT_EQ(PixelAt(display, 96 + x, 76 + y), expected & 0xFFFFFF) << x << "," << y;
        }
    XDestroyImage(image);
    display->EndCapture();
}

// The stream composes the cursor into its frames and reports its old and
// new places as dirty when it moves.
TEST_F(X11Fixture, CursorIsInTheFrameAndItsMoveIsDirty)
{
    Fill(0, 0, 1024, 768, 0x00204060);
    Warp(300, 300);
    manager = std::make_unique<CDisplayManagerMac>();
    ASSERT_EQ(manager->CreateDisplayList(), 0);
    auto* display = dynamic_cast<CDisplayMac*>(manager->GetDisplay(-1));
    ASSERT_NE(display, nullptr);
    ASSERT_EQ(display->StartCapture(), 0);
    ASSERT_TRUE(CaptureUntilCovered(display, {{0, 0}, {1023, 767}}));

    // Counts the pixels in the 17x17 box around a point that differ from the fill colour, which is
    // where the cursor is drawn.
    auto cursorPixels = [&](int cx, int cy) {
        int differing = 0;
        for (int y = cy - 8; y <= cy + 8; ++y)
            for (int x = cx - 8; x <= cx + 8; ++x)
                differing += PixelAt(display, x, y) != 0x204060;
        return differing;
    };
    EXPECT_GT(cursorPixels(300, 300), 0) << "the cursor is drawn into the frame";

    Warp(600, 500);
    ASSERT_TRUE(CaptureUntilCovered(display, {{300, 300}, {600, 500}})) << "old and new places are dirty";
    EXPECT_EQ(cursorPixels(300, 300), 0) << "the old place shows the desktop again";
    EXPECT_GT(cursorPixels(600, 500), 0);
    display->EndCapture();
}
