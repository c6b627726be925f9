// The X11 backend of the display system: monitors from RandR, the pixel
// format from the screen's default visual.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "Platform/Display/Display.h"

namespace lumora::platform {

namespace {

struct Monitor {
    int width;
    int height;
};

class X11DisplaySystem final : public DisplaySystem {
public:
    explicit X11DisplaySystem(::Display* display) : m_display(display) {}
    ~X11DisplaySystem() override { XCloseDisplay(m_display); }

    std::vector<DisplayId> ActiveDisplays() override
    {
        std::lock_guard lock(m_mutex);
        std::vector<DisplayId> ids;
        for (size_t i = 0; i < Monitors().size(); ++i)
            ids.push_back(static_cast<DisplayId>(i + 1));
        return ids;
    }

    bool CurrentMode(DisplayId display, DisplayMode& mode) override
    {
        std::lock_guard lock(m_mutex);
        std::vector<Monitor> monitors = Monitors();
        if (display == 0 || display > monitors.size())
            return false;
        mode.width = monitors[display - 1].width;
        mode.height = monitors[display - 1].height;
        mode.pixelEncoding = PixelEncoding();
        return true;
    }

private:
    // Called with m_mutex held (one connection, used from any thread).
    std::vector<Monitor> Monitors()
    {
        std::vector<Monitor> monitors;
        int screen = DefaultScreen(m_display);
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        if (XRRQueryExtension(m_display, &eventBase, &errorBase) && XRRQueryVersion(m_display, &major, &minor) &&
            (major > 1 || (major == 1 && minor >= 5))) {
            int count = 0;
            XRRMonitorInfo* info = XRRGetMonitors(m_display, RootWindow(m_display, screen), True, &count);
            for (int i = 0; info && i < count; ++i)
                monitors.push_back({info[i].width, info[i].height});
            if (info)
                XRRFreeMonitors(info);
        }
        if (monitors.empty())
            monitors.push_back({DisplayWidth(m_display, screen), DisplayHeight(m_display, screen)});
        return monitors;
    }

    std::string PixelEncoding()
    {
        int screen = DefaultScreen(m_display);
        int depth = DefaultDepth(m_display, screen);
        int bitsPerPixel = 0;
        int count = 0;
        XPixmapFormatValues* formats = XListPixmapFormats(m_display, &count);
        for (int i = 0; formats && i < count; ++i) {
            if (formats[i].depth == depth)
                bitsPerPixel = formats[i].bits_per_pixel;
        }
        if (formats)
            XFree(formats);
        if ((depth == 24 || depth == 32) && bitsPerPixel == 32)
            return kPixelEncoding32Bit;
        if ((depth == 15 || depth == 16) && bitsPerPixel == 16)
            return kPixelEncoding16Bit;
        if (depth == 8 && bitsPerPixel == 8)
            return kPixelEncoding8Bit;
        return {};
    }

    std::mutex m_mutex;
    ::Display* m_display;
};

} // namespace

std::unique_ptr<DisplaySystem> OpenX11DisplaySystem()
{
    ::Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    return std::make_unique<X11DisplaySystem>(display);
}

} // namespace lumora::platform
