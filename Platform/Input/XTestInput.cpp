// The XTest backend. XTest carries no pressure or vendor values; they are
// dropped. Buttons carry no location, so the pointer is moved to the event's
// location first when it is elsewhere. When the X server goes away, posting
// fails (X11Connection.h) instead of ending the process.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <X11/extensions/Xrandr.h>

#include "Platform/Display/X11Connection.h"
#include "Platform/Input/Input.h"

namespace lumora::platform {

namespace {

class XTestInputSink final : public InputSink {
public:
    explicit XTestInputSink(std::unique_ptr<x11::Connection> connection)
        : m_x(std::move(connection)), m_display(m_x->Get())
    {
    }

    bool Post(const InputEvent& event) override
    {
        std::lock_guard lock(m_mutex);
        if (m_x->ReportIfLost())
            return false;
        const ScreenFrame frame = MainScreenLocked();
        const int x = frame.x + event.x;
        const int y = frame.y + event.y;
        bool ok = true;
        switch (event.type) {
        case InputEventType::Moved:
        case InputEventType::LeftDragged:
        case InputEventType::RightDragged:
            ok = XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime) != 0;
            break;
        case InputEventType::LeftDown:
        case InputEventType::LeftUp:
        case InputEventType::RightDown:
        case InputEventType::RightUp: {
            MoveIfElsewhere(x, y);
            const bool left = event.type == InputEventType::LeftDown || event.type == InputEventType::LeftUp;
            const bool press = event.type == InputEventType::LeftDown || event.type == InputEventType::RightDown;
            ok = XTestFakeButtonEvent(m_display, PhysicalButton(left ? 1 : 3), press ? True : False,
                                      CurrentTime) != 0;
            break;
        }
        }
        XFlush(m_display);
        return ok && !m_x->ReportIfLost();
    }

    ScreenFrame MainScreen() override
    {
        std::lock_guard lock(m_mutex);
        if (m_x->ReportIfLost())
            return {};
        const ScreenFrame frame = MainScreenLocked();
        return m_x->ReportIfLost() ? ScreenFrame{} : frame;
    }

    bool ButtonsSwapped() override
    {
        std::lock_guard lock(m_mutex);
        if (m_x->ReportIfLost())
            return false;
        unsigned char map[16] = {};
        const int count = XGetPointerMapping(m_display, map, sizeof map);
        return count >= 3 && map[0] == 3 && map[2] == 1;
    }

private:
    // The X server applies the pointer mapping to XTest buttons too (the
    // XTest extension fakes physical buttons), so the button is sent as it
    // is: a translater swap is undone by the server's mapping, never doubled.
    int PhysicalButton(int button) const { return button; }

    void MoveIfElsewhere(int x, int y)
    {
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, winX = 0, winY = 0;
        unsigned int mask = 0;
        if (!XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &rootX, &rootY, &winX, &winY,
                           &mask) ||
            rootX != x || rootY != y)
            XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
    }

    // The primary RandR monitor, else the first one; the whole screen only
    // when the server has no RandR.
    ScreenFrame MainScreenLocked()
    {
        ScreenFrame frame;
        const int screen = DefaultScreen(m_display);
        int eventBase = 0, errorBase = 0;
        if (XRRQueryExtension(m_display, &eventBase, &errorBase)) {
            int count = 0;
            XRRMonitorInfo* info = XRRGetMonitors(m_display, RootWindow(m_display, screen), True, &count);
            int chosen = -1;
            for (int i = 0; info && i < count; ++i)
                if (info[i].primary) {
                    chosen = i;
                    break;
                }
            if (chosen < 0 && info && count > 0)
                chosen = 0;
            if (chosen >= 0)
                frame = {info[chosen].x, info[chosen].y, info[chosen].width, info[chosen].height};
            if (info)
                XRRFreeMonitors(info);
            return frame; // no monitor: size 0 at (0, 0)
        }
        return {0, 0, DisplayWidth(m_display, screen), DisplayHeight(m_display, screen)};
    }

    bool PostKey(const KeyEvent& event) override
    {
        KeySym symbol = NoSymbol;
        if (event.keyCode == kKeyCodePageUp)
            symbol = XK_Prior;
        else if (event.keyCode == kKeyCodePageDown)
            symbol = XK_Next;
        else
            return false;
        std::lock_guard lock(m_mutex);
        if (m_x->ReportIfLost())
            return false;
        const KeyCode code = XKeysymToKeycode(m_display, symbol);
        if (code == 0)
            return false;
        const bool ok = XTestFakeKeyEvent(m_display, code, event.down ? True : False, CurrentTime) != 0;
        XFlush(m_display);
        return ok && !m_x->ReportIfLost();
    }

    std::mutex m_mutex;
    std::unique_ptr<x11::Connection> m_x;
    Display* m_display;
};

} // namespace

std::unique_ptr<InputSink> OpenXTestInputSink()
{
    auto connection = std::make_unique<x11::Connection>(std::string(), "the input sink");
    if (!connection->Get())
        return nullptr;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(connection->Get(), &eventBase, &errorBase, &major, &minor))
        return nullptr;
    return std::make_unique<XTestInputSink>(std::move(connection));
}

} // namespace lumora::platform
