#pragma once
// The rule that gives each X11 monitor its display id and rectangle, kept in
// one header so that code outside the platform library (the WebRTC media
// library) finds the same rectangle for an id without linking it.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdint>
#include <vector>

namespace lumora::platform::x11 {

struct Monitor {
    uint32_t id = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool primary = false;
};

// The whole screen when RandR lists no monitor.
inline constexpr uint32_t kWholeScreenId = 1;

// RandR 1.5 monitors (ids from their name atoms), else the whole screen.
inline std::vector<Monitor> ReadMonitorList(::Display* display)
{
    std::vector<Monitor> monitors;
    const int screen = DefaultScreen(display);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (XRRQueryExtension(display, &eventBase, &errorBase) && XRRQueryVersion(display, &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 5))) {
        int count = 0;
        XRRMonitorInfo* info = XRRGetMonitors(display, RootWindow(display, screen), True, &count);
        for (int i = 0; info && i < count; ++i)
            monitors.push_back({static_cast<uint32_t>(info[i].name), info[i].x, info[i].y, info[i].width,
                                info[i].height, info[i].primary != 0});
        if (info)
            XRRFreeMonitors(info);
    }
    if (monitors.empty())
        monitors.push_back(
            {kWholeScreenId, 0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen), true});
    return monitors;
}

} // namespace lumora::platform::x11
