// The X11 backend of the display system: monitors from RandR (ids from
// their name atoms, stable while the monitor exists), the pixel format from
// the screen's default visual, direct reads with XGetImage.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <cstring>

#include "Platform/Display/Display.h"

namespace lumora::platform {

namespace {

struct Monitor {
    DisplayId id;
    int x;
    int y;
    int width;
    int height;
    bool primary;
};

// The whole screen when RandR lists no monitor.
constexpr DisplayId kWholeScreenId = 1;

class X11DisplaySystem final : public DisplaySystem {
public:
    explicit X11DisplaySystem(::Display* display) : m_display(display) {}
    ~X11DisplaySystem() override { XCloseDisplay(m_display); }

    std::vector<DisplayId> ActiveDisplays() override
    {
        std::lock_guard lock(m_mutex);
        std::vector<DisplayId> ids;
        for (const Monitor& monitor : Monitors())
            ids.push_back(monitor.id);
        return ids;
    }

    bool CurrentMode(DisplayId display, DisplayMode& mode) override
    {
        std::lock_guard lock(m_mutex);
        Monitor monitor;
        if (!Find(display, monitor))
            return false;
        mode.width = monitor.width;
        mode.height = monitor.height;
        mode.pixelEncoding = PixelEncoding();
        return true;
    }

    bool Geometry(DisplayId display, DisplayGeometry& geometry) override
    {
        std::lock_guard lock(m_mutex);
        std::vector<Monitor> monitors = Monitors();
        bool anyPrimary = false;
        for (const Monitor& monitor : monitors)
            anyPrimary |= monitor.primary;
        for (size_t i = 0; i < monitors.size(); ++i) {
            if (monitors[i].id != display)
                continue;
            geometry.x = monitors[i].x;
            geometry.y = monitors[i].y;
            geometry.width = monitors[i].width;
            geometry.height = monitors[i].height;
            geometry.bitsPerPixel = BitsPerPixelOf(PixelEncoding());
            // The primary monitor, else the first.
            geometry.main = anyPrimary ? monitors[i].primary : i == 0;
            return true;
        }
        return false;
    }

    bool ReadRect(DisplayId display, const DisplayRect& rect, void* destination, int rowBytes) override
    {
        std::lock_guard lock(m_mutex);
        Monitor monitor;
        if (!destination || !Find(display, monitor) || rect.x < 0 || rect.y < 0 || rect.width <= 0 ||
            rect.height <= 0 || rect.x + rect.width > monitor.width || rect.y + rect.height > monitor.height)
            return false;
        const int bitsPerPixel = BitsPerPixelOf(PixelEncoding());
        if (bitsPerPixel == 0)
            return false;
        XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), monitor.x + rect.x, monitor.y + rect.y,
                                  unsigned(rect.width), unsigned(rect.height), AllPlanes, ZPixmap);
        if (!image)
            return false;
        const int bytes = bitsPerPixel / 8;
        for (int row = 0; row < rect.height; ++row) {
            auto* out = static_cast<unsigned char*>(destination) + static_cast<size_t>(row) * rowBytes;
            const auto* in = reinterpret_cast<const unsigned char*>(image->data) + size_t(row) * image->bytes_per_line;
            if (bytes == 2 && image->depth == 16) {
                // 5-6-5 on the server, x1-5-5-5 in the engine.
                for (int i = 0; i < rect.width; ++i) {
                    uint16_t word;
                    std::memcpy(&word, in + 2 * i, 2);
                    word = uint16_t(((word >> 1) & 0x7FE0) | (word & 0x1F));
                    std::memcpy(out + 2 * i, &word, 2);
                }
            } else {
                std::memcpy(out, in, size_t(rect.width) * bytes);
            }
        }
        XDestroyImage(image);
        return true;
    }

private:
    // Called with m_mutex held (one connection, used from any thread).
    bool Find(DisplayId display, Monitor& found)
    {
        for (const Monitor& monitor : Monitors()) {
            if (monitor.id == display) {
                found = monitor;
                return true;
            }
        }
        return false;
    }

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
                monitors.push_back({static_cast<DisplayId>(info[i].name), info[i].x, info[i].y, info[i].width,
                                    info[i].height, info[i].primary != 0});
            if (info)
                XRRFreeMonitors(info);
        }
        if (monitors.empty())
            monitors.push_back(
                {kWholeScreenId, 0, 0, DisplayWidth(m_display, screen), DisplayHeight(m_display, screen), true});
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
