// The X11 frame stream of one monitor: the "Desktop Capture Queue" worker
// thread waits for XDamage and cursor events on a private connection, takes
// the damage with XDamageSubtract into an XFixes region, copies the monitor
// with SharedImage, composes the cursor and hands the frame with its dirty
// rectangles (relative to the monitor) to the handler. When the X server
// goes away the stream reports Stopped and its thread ends; the process
// goes on (X11Connection.h).
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "Platform/Display/X11Connection.h"
#include "Platform/Display/X11Support.h"

namespace lumora::platform::x11 {

namespace {

// The cursor position is polled at this cadence; damage wakes the thread.
constexpr int kFrameIntervalMs = 16;
// Reads failing this many times in a row end the stream (Stopped).
constexpr int kMaxFailedReads = 100;

bool Intersect(const DisplayRect& a, const DisplayRect& b, DisplayRect& out)
{
    const int left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const int right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
    if (right <= left || bottom <= top)
        return false;
    out = {left, top, right - left, bottom - top};
    return true;
}

void BlendCursor(unsigned char* pixels, int rowBytes, int bytesPerPixel, const DisplayRect& frameArea,
                 const CursorImage& cursor, int cursorX, int cursorY)
{
    // cursorX/Y: the cursor image's top-left relative to the frame.
    const DisplayRect cursorArea{cursorX, cursorY, cursor.width, cursor.height};
    DisplayRect area;
    if (!Intersect(cursorArea, frameArea, area) || (bytesPerPixel != 4 && bytesPerPixel != 2))
        return;
    for (int y = area.y; y < area.y + area.height; ++y) {
        const unsigned char* from = cursor.pixels.data() + size_t(y - cursorY) * cursor.rowBytes;
        unsigned char* to = pixels + size_t(y) * rowBytes;
        for (int x = area.x; x < area.x + area.width; ++x) {
            const unsigned char* c = from + size_t(x - cursorX) * 4;
            const unsigned a = c[3];
            if (a == 0)
                continue;
            if (bytesPerPixel == 4) {
                unsigned char* p = to + size_t(x) * 4;
                for (int k = 0; k < 3; ++k)
                    p[k] = static_cast<unsigned char>(std::min(255u, c[k] + p[k] * (255 - a) / 255));
            } else {
                uint16_t word;
                std::memcpy(&word, to + size_t(x) * 2, 2);
                unsigned channel[3] = {(word & 0x1Fu) << 3, (word >> 5 & 0x1Fu) << 3, (word >> 10 & 0x1Fu) << 3};
                for (int k = 0; k < 3; ++k)
                    channel[k] = std::min(255u, c[k] + channel[k] * (255 - a) / 255);
                word = uint16_t((channel[2] >> 3) << 10 | (channel[1] >> 3) << 5 | (channel[0] >> 3));
                std::memcpy(to + size_t(x) * 2, &word, 2);
            }
        }
    }
}

class X11FrameStream final : public FrameStream {
public:
    X11FrameStream(std::string displayName, DisplayId display, Handler handler)
        : m_displayName(std::move(displayName)), m_id(display), m_handler(std::move(handler))
    {
    }
    ~X11FrameStream() override
    {
        Stop();
        Close();
    }

    bool Open()
    {
        m_x = std::make_unique<Connection>(m_displayName, "the frame stream of display " + std::to_string(m_id));
        m_connection = m_x->Get();
        if (!m_connection)
            return false;
        m_trap = std::make_unique<ErrorTrap>(m_connection);
        int errorBase = 0;
        if (!XDamageQueryExtension(m_connection, &m_damageEventBase, &errorBase) ||
            !XFixesQueryExtension(m_connection, &m_fixesEventBase, &errorBase))
            return false;
        m_hasRandr = XRRQueryExtension(m_connection, &m_randrEventBase, &errorBase) == True;
        const Window root = DefaultRootWindow(m_connection);
        m_damage = XDamageCreate(m_connection, root, XDamageReportNonEmpty);
        m_region = XFixesCreateRegion(m_connection, nullptr, 0);
        XFixesSelectCursorInput(m_connection, root, XFixesDisplayCursorNotifyMask);
        if (m_hasRandr)
            XRRSelectInput(m_connection, root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask);
        XSync(m_connection, False);
        if (m_trap->TakeErrors() != 0)
            return false;
        m_image = std::make_unique<SharedImage>(m_connection);
        return pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) == 0;
    }

    bool Start() override
    {
        if (m_thread.joinable())
            return true;
        if (!m_connection || m_wake[0] < 0)
            return false;
        m_stop = false;
        m_thread = std::thread([this] { Run(); });
        return true;
    }

    void Stop() override
    {
        if (!m_thread.joinable())
            return;
        m_stop = true;
        const char wake = 1;
        [[maybe_unused]] ssize_t written = write(m_wake[1], &wake, 1);
        m_thread.join();
    }

private:
    void Close()
    {
        m_image.reset();
        if (m_connection && !m_x->Lost()) {
            if (m_damage)
                XDamageDestroy(m_connection, m_damage);
            if (m_region)
                XFixesDestroyRegion(m_connection, m_region);
            XSync(m_connection, False);
        }
        m_trap.reset();
        m_x.reset();
        m_connection = nullptr;
        for (int& fd : m_wake) {
            if (fd >= 0)
                close(fd);
            fd = -1;
        }
    }

    bool FindMonitor(Monitor& found)
    {
        const std::vector<Monitor> monitors = ReadMonitors(m_connection);
        if (m_x->ReportIfLost())
            return false; // Xlib's cached screen is no answer
        for (const Monitor& monitor : monitors) {
            if (monitor.id == m_id) {
                found = monitor;
                return true;
            }
        }
        return false;
    }

    // Drains the event queue; false when the connection broke.
    void DrainEvents(bool& damaged, bool& cursorChanged, bool& reconfigured)
    {
        while (XPending(m_connection) > 0) {
            XEvent event;
            XNextEvent(m_connection, &event);
            if (event.type == m_damageEventBase + XDamageNotify)
                damaged = true;
            else if (event.type == m_fixesEventBase + XFixesCursorNotify)
                cursorChanged = true;
            else if (m_hasRandr && (event.type == m_randrEventBase + RRScreenChangeNotify ||
                                    event.type == m_randrEventBase + RRNotify)) {
                XRRUpdateConfiguration(&event);
                reconfigured = true;
            }
        }
    }

    void AddClipped(const DisplayRect& rect, const Monitor& monitor)
    {
        DisplayRect clipped;
        if (Intersect(rect, DisplayRect{0, 0, monitor.width, monitor.height}, clipped))
            m_dirty.push_back(clipped);
    }

    void Run()
    {
        pthread_setname_np(pthread_self(), "DesktopCaptureQ"); // the Desktop Capture Queue
        Monitor monitor;
        if (!FindMonitor(monitor)) {
            m_handler(FrameStatus::Stopped, nullptr);
            return;
        }
        const Window root = DefaultRootWindow(m_connection);
        bool whole = true, cursorChanged = true, haveCursor = false;
        CursorImage cursor;
        DisplayRect lastCursor{}; // desktop coordinates
        int failedReads = 0;
        while (!m_stop.load()) {
            if (XPending(m_connection) == 0) {
                pollfd fds[2] = {{ConnectionNumber(m_connection), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
                poll(fds, 2, kFrameIntervalMs);
                if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) {
                    XPending(m_connection); // Xlib reads the end and marks the connection lost
                    if (!m_x->ReportIfLost())
                        std::fprintf(stderr, "X11 display %s: the server hung up; the frame stream of display %u stops\n",
                                     m_x->Name().c_str(), unsigned(m_id));
                    m_handler(FrameStatus::Stopped, nullptr);
                    return;
                }
            }
            if (m_stop.load())
                break;
            bool damaged = false, reconfigured = false;
            DrainEvents(damaged, cursorChanged, reconfigured);
            if (m_x->ReportIfLost()) {
                m_handler(FrameStatus::Stopped, nullptr);
                return;
            }
            if (reconfigured) {
                Monitor now;
                if (!FindMonitor(now)) {
                    m_handler(FrameStatus::Stopped, nullptr);
                    return;
                }
                if (now.x != monitor.x || now.y != monitor.y || now.width != monitor.width ||
                    now.height != monitor.height)
                    whole = true;
                monitor = now;
            }
            m_dirty.clear();
            if (damaged || whole) {
                XDamageSubtract(m_connection, m_damage, 0, m_region);
                int count = 0;
                XRectangle* rects = XFixesFetchRegion(m_connection, m_region, &count);
                for (int i = 0; rects && i < count; ++i)
                    AddClipped({rects[i].x - monitor.x, rects[i].y - monitor.y, rects[i].width, rects[i].height},
                               monitor);
                if (rects)
                    XFree(rects);
            }
            // The cursor: shape on notify, position polled.
            if (cursorChanged) {
                haveCursor = ReadCursor(m_connection, cursor, nullptr);
            }
            Window rootReturn = 0, child = 0;
            int pointerX = 0, pointerY = 0, winX = 0, winY = 0;
            unsigned int mask = 0;
            XQueryPointer(m_connection, root, &rootReturn, &child, &pointerX, &pointerY, &winX, &winY, &mask);
            if (m_x->ReportIfLost()) {
                m_handler(FrameStatus::Stopped, nullptr);
                return;
            }
            const DisplayRect cursorRect = haveCursor ? DisplayRect{pointerX - cursor.hotX, pointerY - cursor.hotY,
                                                                    cursor.width, cursor.height}
                                                      : DisplayRect{};
            if (cursorChanged || cursorRect.x != lastCursor.x || cursorRect.y != lastCursor.y ||
                cursorRect.width != lastCursor.width || cursorRect.height != lastCursor.height) {
                AddClipped({lastCursor.x - monitor.x, lastCursor.y - monitor.y, lastCursor.width, lastCursor.height},
                           monitor);
                AddClipped({cursorRect.x - monitor.x, cursorRect.y - monitor.y, cursorRect.width, cursorRect.height},
                           monitor);
                lastCursor = cursorRect;
            }
            cursorChanged = false;
            if (whole) {
                m_dirty.clear();
                m_dirty.push_back({0, 0, monitor.width, monitor.height});
            }
            if (m_dirty.empty())
                continue;
            if (!m_image->Read(monitor.x, monitor.y, monitor.width, monitor.height)) {
                // The screen may be changing under us: look again next round.
                if (m_x->ReportIfLost() || ++failedReads >= kMaxFailedReads) {
                    m_handler(FrameStatus::Stopped, nullptr);
                    return;
                }
                whole = true;
                continue;
            }
            failedReads = 0;
            whole = false;
            Deliver(monitor, haveCursor ? &cursor : nullptr, cursorRect);
        }
    }

    void Deliver(const Monitor& monitor, const CursorImage* cursor, const DisplayRect& cursorRect)
    {
        unsigned char* pixels = m_image->MutablePixels();
        const int rowBytes = m_image->RowBytes();
        const int bytesPerPixel = m_image->BitsPerPixel() / 8;
        if (m_image->Depth() == 16 && bytesPerPixel == 2)
            for (int y = 0; y < monitor.height; ++y)
                Convert565To1555(pixels + size_t(y) * rowBytes, monitor.width);
        if (cursor)
            BlendCursor(pixels, rowBytes, bytesPerPixel, DisplayRect{0, 0, monitor.width, monitor.height}, *cursor,
                        cursorRect.x - monitor.x, cursorRect.y - monitor.y);
        DisplayFrame frame;
        frame.pixels = pixels;
        frame.width = monitor.width;
        frame.height = monitor.height;
        frame.rowBytes = rowBytes;
        frame.dirty = m_dirty.data();
        frame.dirtyCount = m_dirty.size();
        m_handler(FrameStatus::Complete, &frame);
    }

    std::string m_displayName;
    DisplayId m_id;
    Handler m_handler;
    std::unique_ptr<Connection> m_x;
    ::Display* m_connection = nullptr;
    std::unique_ptr<ErrorTrap> m_trap;
    std::unique_ptr<SharedImage> m_image;
    int m_damageEventBase = 0;
    int m_fixesEventBase = 0;
    int m_randrEventBase = 0;
    bool m_hasRandr = false;
    Damage m_damage = 0;
    XserverRegion m_region = 0;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<DisplayRect> m_dirty;
};

} // namespace

std::unique_ptr<FrameStream> CreateFrameStream(const std::string& displayName, DisplayId display,
                                               FrameStream::Handler handler)
{
    auto stream = std::make_unique<X11FrameStream>(displayName, display, std::move(handler));
    if (!stream->Open())
        return nullptr;
    return stream;
}

bool ReadCursor(::Display* display, CursorImage& image, uint64_t* serial)
{
    XFixesCursorImage* cursor = XFixesGetCursorImage(display);
    if (!cursor)
        return false;
    image.width = cursor->width;
    image.height = cursor->height;
    image.rowBytes = cursor->width * 4;
    image.hotX = cursor->xhot;
    image.hotY = cursor->yhot;
    image.depth = 32;
    image.pixels.resize(size_t(image.rowBytes) * image.height);
    for (size_t i = 0; i < size_t(cursor->width) * cursor->height; ++i) {
        const uint32_t argb = static_cast<uint32_t>(cursor->pixels[i]); // unsigned long per pixel
        image.pixels[i * 4 + 0] = static_cast<unsigned char>(argb);
        image.pixels[i * 4 + 1] = static_cast<unsigned char>(argb >> 8);
        image.pixels[i * 4 + 2] = static_cast<unsigned char>(argb >> 16);
        image.pixels[i * 4 + 3] = static_cast<unsigned char>(argb >> 24);
    }
    if (serial)
        *serial = cursor->cursor_serial;
    XFree(cursor);
    return true;
}

} // namespace lumora::platform::x11
