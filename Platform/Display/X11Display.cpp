// The X11 backend of the display system: monitors from RandR (ids from
// their name atoms, stable while the monitor exists), the pixel format from
// the screen's default visual, direct reads through MIT-SHM (XGetImage
// without it), frame streams, the XFixes cursor and a RandR watcher thread
// for reconfiguration notices. Each uses a connection of its own
// (X11Connection.h): when the X server goes away, its calls fail and report
// the loss instead of ending the process.
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "Platform/Display/Display.h"
#include "Platform/Display/X11Connection.h"
#include "Platform/Display/X11Support.h"

namespace lumora::platform {

namespace {

using x11::Monitor;

// Watches RandR screen, CRTC and output changes on its own connection and
// sends one notice per display whose geometry changed, was added or removed.
class ReconfigurationWatcher {
public:
    using Notify = std::function<void(DisplayId, uint32_t)>;

    ReconfigurationWatcher(const std::string& displayName, Notify notify)
        : m_notify(std::move(notify)), m_x(displayName, "the display reconfiguration watcher"), m_connection(m_x.Get())
    {
        int errorBase = 0;
        // On any failure no thread is started, so Running() is false. The pipe is non-blocking, so
        // the destructor's write cannot hang.
        if (!m_connection || !XRRQueryExtension(m_connection, &m_eventBase, &errorBase) ||
            pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        XRRSelectInput(m_connection, DefaultRootWindow(m_connection),
                       RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
        // A baseline taken before the thread starts, so that the first change is compared against
        // it.
        m_known = x11::ReadMonitors(m_connection);
        // Sends the event selection before the thread begins to wait on the socket.
        XSync(m_connection, False);
        m_thread = std::thread([this] { Run(); });
    }
    ~ReconfigurationWatcher()
    {
        // Only a started thread needs waking: the stop flag is set first, and then one byte on the
        // pipe ends poll.
        if (m_thread.joinable()) {
            m_stop = true;
            const char wake = 1;
            // The result is ignored, and the byte is never read back. Its arrival only ends poll,
            // and the loop then sees m_stop.
            [[maybe_unused]] ssize_t written = write(m_wake[1], &wake, 1);
            m_thread.join();
        }
        for (int fd : m_wake)
            if (fd >= 0)
                close(fd);
    }
    bool Running() const { return m_thread.joinable(); }

private:
    void Run()
    {
        pthread_setname_np(pthread_self(), "DisplayWatcher");
        while (!m_stop.load()) {
            // It blocks only when Xlib holds no queued event. Events Xlib has already read would
            // not make the socket readable again, so poll could wait forever.
            if (XPending(m_connection) == 0 && !m_x.Lost()) {
                // Waits with no timeout on either the X socket or the wake pipe.
                pollfd fds[2] = {{ConnectionNumber(m_connection), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
                poll(fds, 2, -1);
                // An error or hang-up on the socket ends the thread without another Xlib read of
                // events.
                if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) {
                    Lose();
                    return;
                }
            }
            if (m_stop.load())
                return;
            // Checked before events are read, so a lost connection is reported once and the thread
            // ends.
            if (m_x.ReportIfLost())
                return;
            bool changed = false;
            // Drains every queued event, so a burst of RandR events leads to one monitor read.
            while (XPending(m_connection) > 0) {
                XEvent event;
                XNextEvent(m_connection, &event);
                if (event.type == m_eventBase + RRScreenChangeNotify) {
                    // Updates Xlib's cached screen size. CRTC and output changes arrive as
                    // RRNotify and only mark a change.
                    XRRUpdateConfiguration(&event);
                    changed = true;
                } else if (event.type == m_eventBase + RRNotify) {
                    changed = true;
                }
            }
            if (m_x.ReportIfLost())
                return;
            // The monitors are read again only when some RandR event came in.
            if (changed)
                Compare(x11::ReadMonitors(m_connection));
        }
    }

    // The server hung up: no notice follows.
    void Lose()
    {
        // Reading the end of the stream makes Xlib run the connection's exit handler, which marks
        // it lost.
        XPending(m_connection); // Xlib reads the end and marks the connection lost
        if (!m_x.ReportIfLost())
            std::fprintf(stderr, "X11 display %s: the server hung up; the display reconfiguration watcher stops\n",
                         m_x.Name().c_str());
    }

    // Changes are matched by monitor id. A move from x 0 to x 1920 at the same size sends only
    // kDisplayMovedFlag. A new size or a change of primary sends kDisplaySetModeFlag. Both can
    // come in one notice.
    void Compare(const std::vector<Monitor>& now)
    {
        for (const Monitor& before : m_known) {
            auto it = std::find_if(now.begin(), now.end(), [&](const Monitor& m) { return m.id == before.id; });
            if (it == now.end()) {
                m_notify(before.id, kDisplayRemoveFlag);
                continue;
            }
            uint32_t flags = 0;
            if (it->x != before.x || it->y != before.y)
                flags |= kDisplayMovedFlag;
            if (it->width != before.width || it->height != before.height || it->primary != before.primary)
                flags |= kDisplaySetModeFlag;
            if (flags)
                m_notify(before.id, flags);
        }
        // Ids not in the old list are announced as added after all removals and changes.
        for (const Monitor& added : now)
            if (std::none_of(m_known.begin(), m_known.end(), [&](const Monitor& m) { return m.id == added.id; }))
                m_notify(added.id, kDisplayAddFlag);
        m_known = now;
    }

    Notify m_notify;
    x11::Connection m_x;
    ::Display* m_connection;
    int m_eventBase = 0;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<Monitor> m_known;
};

class X11DisplaySystem final : public DisplaySystem {
public:
    // Members are built in declaration order, so m_x is moved in before m_display, m_displayName
    // and m_trap read from it.
    explicit X11DisplaySystem(std::unique_ptr<x11::Connection> connection)
        : m_x(std::move(connection)), m_display(m_x->Get()), m_displayName(m_x->Name()), m_trap(m_display)
    {
    }
    ~X11DisplaySystem() override
    {
        // The watcher is stopped first: its thread calls Dispatch, which uses this object's
        // handlers and mutexes.
        m_watcher.reset();
        m_reader.reset();
    }

    std::vector<DisplayId> ActiveDisplays() override
    {
        std::lock_guard lock(m_mutex);
        std::vector<DisplayId> ids;
        // Each call asks the server again. There is no cached monitor list.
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
        mode.pixelEncoding = x11::PixelEncoding(m_display);
        return true;
    }

    bool Geometry(DisplayId display, DisplayGeometry& geometry) override
    {
        std::lock_guard lock(m_mutex);
        std::vector<Monitor> monitors = Monitors();
        // When no monitor is marked primary, the first one listed is the main one.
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
            geometry.bitsPerPixel = BitsPerPixelOf(x11::PixelEncoding(m_display));
            // The primary monitor, else the first.
            geometry.main = anyPrimary ? monitors[i].primary : i == 0;
            return true;
        }
        return false;
    }

    int AddReconfigurationHandler(ReconfigurationHandler handler) override
    {
        std::lock_guard lock(m_handlersMutex);
        // The watcher and its thread are made only for the first handler. If it cannot start, 0 is
        // returned with no token given out, and the next call tries again.
        if (!m_watcher) {
            auto watcher = std::make_unique<ReconfigurationWatcher>(
                m_displayName, [this](DisplayId display, uint32_t flags) { Dispatch(display, flags); });
            if (!watcher->Running())
                return 0;
            m_watcher = std::move(watcher);
        }
        // Tokens start at 1, so 0 stays free to mean failure.
        const int token = m_nextToken++;
        m_handlers[token] = std::move(handler);
        return token;
    }

    void RemoveReconfigurationHandler(int token) override
    {
        {
            std::lock_guard lock(m_handlersMutex);
            m_handlers.erase(token);
        }
        // Waits for a notice being delivered (reentrant from a handler).
        std::lock_guard dispatching(m_dispatchMutex);
    }

    std::unique_ptr<FrameStream> CreateFrameStream(DisplayId display, FrameStream::Handler handler) override
    {
        {
            std::lock_guard lock(m_mutex);
            Monitor monitor;
            // The check runs under m_mutex, but the stream itself is made outside it, since it
            // opens its own connection by display name.
            if (!handler || !Find(display, monitor))
                return nullptr;
        }
        return x11::CreateFrameStream(m_displayName, display, std::move(handler));
    }

    bool ReadRect(DisplayId display, const DisplayRect& rect, void* destination, int rowBytes) override
    {
        std::lock_guard lock(m_mutex);
        Monitor monitor;
        // The rectangle is relative to the monitor and must lie wholly inside it. On a 1920-wide
        // monitor, x 1900 with width 30 ends at 1930 and is refused.
        if (!destination || !Find(display, monitor) || rect.x < 0 || rect.y < 0 || rect.width <= 0 ||
            rect.height <= 0 || rect.x + rect.width > monitor.width || rect.y + rect.height > monitor.height)
            return false;
        const int bitsPerPixel = BitsPerPixelOf(x11::PixelEncoding(m_display));
        // An encoding with no known pixel size gives 0 bits and fails the read.
        if (bitsPerPixel == 0)
            return false;
        // Made on first use and kept for later reads on the same connection.
        if (!m_reader)
            m_reader = std::make_unique<x11::SharedImage>(m_display);
        // The monitor's origin turns the rectangle into screen coordinates: rect x 10 on a monitor
        // at x 1920 is read at 1930. The loss check follows the read, since a call on a connection
        // that broke during it can still return.
        if (!m_reader->Read(monitor.x + rect.x, monitor.y + rect.y, rect.width, rect.height) || m_x->ReportIfLost())
            return false;
        const int bytes = bitsPerPixel / 8;
        for (int row = 0; row < rect.height; ++row) {
            auto* out = static_cast<unsigned char*>(destination) + static_cast<size_t>(row) * rowBytes;
            // Copies width × bytes from each source row into the destination at its own stride,
            // rowBytes.
            std::memcpy(out, m_reader->Pixels() + size_t(row) * m_reader->RowBytes(), size_t(rect.width) * bytes);
            // A depth-16 screen gives 5-6-5 pixels, which are rewritten in place as 1-5-5-5.
            if (bytes == 2 && m_reader->Depth() == 16)
                x11::Convert565To1555(out, rect.width);
        }
        return true;
    }

    bool GetCursorImage(CursorImage& image) override
    {
        std::lock_guard lock(m_mutex);
        // The loss is checked before the call, to skip a dead connection, and after it, because
        // the connection may break during the call.
        return !m_x->ReportIfLost() && x11::ReadCursor(m_display, image, nullptr) && !m_x->ReportIfLost();
    }

    uint64_t CursorSerial() override
    {
        std::lock_guard lock(m_mutex);
        CursorImage image;
        uint64_t serial = 0;
        // Any failure gives serial 0.
        return !m_x->ReportIfLost() && x11::ReadCursor(m_display, image, &serial) && !m_x->ReportIfLost() ? serial : 0;
    }

    int ScaleFactor() override
    {
        std::lock_guard lock(m_mutex);
        // A lost connection answers 1.
        return m_x->ReportIfLost() ? 1 : x11::ReadScaleFactor(m_display);
    }

    bool CursorPosition(int& x, int& y) override
    {
        std::lock_guard lock(m_mutex);
        Window root = 0, child = 0;
        int winX = 0, winY = 0;
        unsigned int mask = 0;
        // XQueryPointer returns False when the pointer is on another screen. x and y are
        // root-window coordinates.
        return !m_x->ReportIfLost() &&
               XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &x, &y, &winX, &winY, &mask) ==
                   True &&
               !m_x->ReportIfLost();
    }

private:
    void Dispatch(DisplayId display, uint32_t flags)
    {
        // Held for the whole delivery, so that RemoveReconfigurationHandler waits for it. It is
        // recursive, so a handler that removes itself on this thread does not deadlock.
        std::lock_guard dispatching(m_dispatchMutex);
        std::map<int, ReconfigurationHandler> handlers;
        {
            std::lock_guard lock(m_handlersMutex);
            // The map is copied so that handlers run without m_handlersMutex held and may add or
            // remove handlers.
            handlers = m_handlers;
        }
        for (auto& [token, handler] : handlers) {
            {
                std::lock_guard lock(m_handlersMutex);
                if (!m_handlers.count(token))
                    continue; // removed meanwhile
            }
            // Called with only m_dispatchMutex held.
            handler(display, flags);
        }
    }

    // Called with m_mutex held (one connection, used from any thread). None
    // once the connection is lost: Xlib's cached screen is no answer then.
    std::vector<Monitor> Monitors()
    {
        if (m_x->ReportIfLost())
            return {};
        std::vector<Monitor> monitors = x11::ReadMonitors(m_display);
        // Checked again, since ReadMonitors may fail part-way through with the connection lost.
        if (m_x->ReportIfLost())
            return {};
        return monitors;
    }

    // Called with m_mutex held.
    bool Find(DisplayId display, Monitor& found)
    {
        // Each lookup reads the monitors from the server again.
        for (const Monitor& monitor : Monitors()) {
            if (monitor.id == display) {
                found = monitor;
                return true;
            }
        }
        return false;
    }

    // Guards every Xlib call on m_display, which is shared by all callers.
    std::mutex m_mutex;
    std::unique_ptr<x11::Connection> m_x;
    ::Display* m_display;
    std::string m_displayName;
    x11::ErrorTrap m_trap; // errors of the main connection never end the process
    std::unique_ptr<x11::SharedImage> m_reader;
    std::mutex m_handlersMutex;
    // Recursive so that a handler called from Dispatch can remove itself.
    std::recursive_mutex m_dispatchMutex;
    std::map<int, ReconfigurationHandler> m_handlers;
    int m_nextToken = 1;
    std::unique_ptr<ReconfigurationWatcher> m_watcher;
};

} // namespace

std::unique_ptr<DisplaySystem> OpenX11DisplaySystem() { return OpenX11DisplaySystem(std::string()); }

std::unique_ptr<DisplaySystem> OpenX11DisplaySystem(const std::string& displayName)
{
    auto connection = std::make_unique<x11::Connection>(displayName, "the display system");
    // Null when the display cannot be opened.
    if (!connection->Get())
        return nullptr;
    return std::make_unique<X11DisplaySystem>(std::move(connection));
}

} // namespace lumora::platform
