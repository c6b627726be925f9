#include <gtest/gtest.h>
// After gtest: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "PixReader.h"
#include "Platform/Display/Display.h"

using namespace lumora::platform;

// An X client fills a rectangle; the direct reader's pixels equal an
// independent XGetImage of the same area.
TEST(DisplayX11, DirectReadMatchesXGetImage)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display";
    ::Display* client = XOpenDisplay(nullptr);
    if (!client)
        GTEST_SKIP() << "the X display cannot be opened";
    auto x11 = OpenX11DisplaySystem();
    ASSERT_NE(x11, nullptr);
    InstallDisplaySystemForTesting(x11.get());
    std::vector<DisplayId> ids = x11->ActiveDisplays();
    ASSERT_FALSE(ids.empty());
    DisplayGeometry geometry;
    ASSERT_TRUE(x11->Geometry(ids.front(), geometry));
    if (geometry.bitsPerPixel != 32) {
        XCloseDisplay(client);
        InstallDisplaySystemForTesting(nullptr);
        GTEST_SKIP() << "not a 32-bit screen";
    }
    Window root = DefaultRootWindow(client);
    GC gc = XCreateGC(client, root, 0, nullptr);
    XSetForeground(client, gc, 0x00336699);
    XFillRectangle(client, root, gc, geometry.x + 10, geometry.y + 20, 30, 15);
    XSync(client, False);

    GLPixReader reader(ids.front());
    std::vector<unsigned char> pixels(40 * 4 * 25, 0);
    EXPECT_EQ(reader.readPix(4, tagRECT{5, 15, 45, 40}, pixels.data(), 40 * 4), 1);
    XImage* image = XGetImage(client, root, geometry.x + 5, geometry.y + 15, 40, 25, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    for (int row = 0; row < 25; ++row)
        ASSERT_EQ(std::memcmp(pixels.data() + row * 160, image->data + row * image->bytes_per_line, 160), 0) << row;
    uint32_t inside = 0;
    std::memcpy(&inside, pixels.data() + 10 * 160 + 10 * 4, 4);
    EXPECT_EQ(inside & 0xFFFFFF, 0x336699u);
    XDestroyImage(image);
    XFreeGC(client, gc);
    XCloseDisplay(client);
    InstallDisplaySystemForTesting(nullptr);
}
