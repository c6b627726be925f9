// The X11 frame stream of one monitor: the "Desktop Capture Queue" worker
// thread waits for XDamage and cursor events on a private connection, takes
// the damage with XDamageSubtract into an XFixes region, reads only the
// damaged areas into the stream's shared frame (FrameReader), lets the cursor
// composer draw the cursor over it and hands the frame with its dirty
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

#include "Platform/Display/FrameSource.h"
#include "Platform/Display/X11Connection.h"
#include "Platform/Display/X11Support.h"

namespace lumora::platform::x11 {

namespace {

// The cursor position is polled at this cadence; damage wakes the thread.
constexpr int kFrameIntervalMs = 16;
// Reads failing this many times in a row end the stream (Stopped).
constexpr int kMaxFailedReads = 100;

// Only position and size count; a change of id or of the primary flag alone does not force a
// whole-monitor read.
bool SameGeometry(const Monitor& a, const Monitor& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The monitor's picture as XDamage reports its changes: the damaged areas,
// or the whole monitor at first, after its geometry changed and after a
// failed read.
class DamageSource final : public FrameSource {
public:
    // The damage object and the region belong to the stream, which creates and destroys them; the
    // source only issues requests on them.
    DamageSource(::Display* connection, Damage damage, XserverRegion region)
        : m_connection(connection), m_damage(damage), m_region(region), m_reader(connection)
    {
    }

    // A changed rectangle sets m_whole, so the next CollectChanges reallocates the frame if its
    // size changed and reports the whole monitor; pending damage is kept either way.
    void SetMonitor(const Monitor& monitor)
    {
        if (!SameGeometry(monitor, m_monitor))
            m_whole = true;
        m_monitor = monitor;
    }
    const Monitor& CurrentMonitor() const { return m_monitor; }
    void NoteDamage() { m_damaged = true; }

    // Appends without clearing what the caller already put in changed; first marks where this
    // source's own entries begin, so the whole-monitor case drops only those.
    void CollectChanges(std::vector<DisplayRect>& changed) override
    {
        const size_t first = changed.size();
        if (m_damaged || m_whole) {
            // With no repair region every bit of damage is removed and its old contents land in
            // m_region, so no area is reported twice and XDamageReportNonEmpty can fire again.
            XDamageSubtract(m_connection, m_damage, 0, m_region);
            int count = 0;
            XRectangle* rects = XFixesFetchRegion(m_connection, m_region, &count);
            const DisplayRect bounds{0, 0, m_monitor.width, m_monitor.height};
            for (int i = 0; rects && i < count; ++i) {
                DisplayRect inside;
                // Server rectangles are in root coordinates; shifting by the monitor origin and
                // clipping to the monitor keeps only the part on it. Example: monitor at x=1920,
                // damage at x=1900 width 100 becomes x=-20 width 100, clipped to x=0 width 80.
                if (IntersectRects({rects[i].x - m_monitor.x, rects[i].y - m_monitor.y, rects[i].width, rects[i].height},
                                   bounds, inside))
                    changed.push_back(inside);
            }
            if (rects)
                XFree(rects);
        }
        // Cleared even when nothing was fetched, so the flag only stands for damage events since
        // the last collection.
        m_damaged = false;
        if (!m_whole)
            return;
        // A frame of the right size is kept, so a monitor that only moved is read whole into the
        // same frame.
        if (!m_frame || m_frame->Width() != m_monitor.width || m_frame->Height() != m_monitor.height)
            m_frame = m_reader.Allocate(m_monitor.width, m_monitor.height);
        // The whole-monitor case replaces the rectangles just added with one full rectangle; the
        // damage was still subtracted above, so it is not reported again next round.
        changed.resize(first);
        changed.push_back({0, 0, m_monitor.width, m_monitor.height});
    }

    std::shared_ptr<SharedFrame> Frame() const override { return m_frame; }

    // The caller holds the frame's lock. The first failed area stops the loop and is kept for the
    // log message; any failure, or having no frame, sets m_whole so the next collection asks for
    // the whole monitor.
    bool Refresh(const std::vector<DisplayRect>& areas) override
    {
        bool read = m_frame != nullptr;
        if (read) {
            for (const DisplayRect& area : PlanReads(areas, m_frame->Width(), m_frame->Height())) {
                // Areas are in frame coordinates; the monitor origin turns them back into root
                // coordinates for the server.
                if (!m_reader.Read(area, m_monitor.x, m_monitor.y)) {
                    m_failed = area;
                    read = false;
                    break;
                }
            }
        }
        // Anything not read now may be stale: all of it next time.
        m_whole = !read;
        return read;
    }
    // The area whose read failed last.
    const DisplayRect& FailedArea() const { return m_failed; }

private:
    ::Display* m_connection;
    Damage m_damage;
    XserverRegion m_region;
    FrameReader m_reader;
    Monitor m_monitor{};
    // Starts true, so the first collection allocates the frame and reports the whole monitor.
    bool m_whole = true;
    bool m_damaged = false;
    std::shared_ptr<SharedFrame> m_frame;
    DisplayRect m_failed{};
};

// The XFixes cursor: its image read again when the server says its shape
// changed, its position asked every round.
class PointerSource final : public CursorSource {
public:
    // Keeps a reference to the DamageSource for the monitor origin, so that source must outlive
    // it; Close releases the pointer before the source.
    PointerSource(::Display* connection, const DamageSource& monitorOf)
        : m_connection(connection), m_monitorOf(monitorOf)
    {
    }
    void NoteShapeChange() { m_shapeChanged = true; }

    // The image is read only on the first poll (m_shapeChanged starts true) and after a cursor
    // notify; in other rounds only the position is fresh. The position is the root position minus
    // the monitor origin, so it is negative or past the monitor when the pointer is elsewhere.
    CursorState Poll(CursorImage& image) override
    {
        CursorState state;
        if (m_shapeChanged) {
            state.shapeChanged = true;
            // A null serial means the cursor serial is not asked for.
            state.visible = ReadCursor(m_connection, image, nullptr);
            m_shapeChanged = false;
        }
        Window rootReturn = 0, child = 0;
        int pointerX = 0, pointerY = 0, winX = 0, winY = 0;
        unsigned int mask = 0;
        XQueryPointer(m_connection, DefaultRootWindow(m_connection), &rootReturn, &child, &pointerX, &pointerY, &winX,
                      &winY, &mask);
        state.x = pointerX - m_monitorOf.CurrentMonitor().x;
        state.y = pointerY - m_monitorOf.CurrentMonitor().y;
        return state;
    }

private:
    ::Display* m_connection;
    const DamageSource& m_monitorOf;
    bool m_shapeChanged = true;
};

class X11FrameStream final : public FrameStream {
public:
    // No X work happens here; CreateFrameStream calls Open before handing the stream out.
    X11FrameStream(std::string displayName, DisplayId display, Handler handler)
        : m_displayName(std::move(displayName)), m_id(display), m_handler(std::move(handler))
    {
    }
    // Stop joins the worker before Close tears down the objects it uses.
    ~X11FrameStream() override
    {
        Stop();
        Close();
    }

    // The error trap is installed before any request that can fail; XSync then flushes them all so
    // TakeErrors tells whether any failed. On false the members set so far are released by the
    // destructor's Close. The pipe is non-blocking so Stop's write never blocks.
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
        // RandR is optional; without it no reconfiguration event arrives and the monitor found at
        // start is kept.
        m_hasRandr = XRRQueryExtension(m_connection, &m_randrEventBase, &errorBase) == True;
        const Window root = DefaultRootWindow(m_connection);
        // XDamageReportNonEmpty sends a notify when damage goes from empty to non-empty; the
        // subtract in CollectChanges empties it again.
        m_damage = XDamageCreate(m_connection, root, XDamageReportNonEmpty);
        m_region = XFixesCreateRegion(m_connection, nullptr, 0);
        XFixesSelectCursorInput(m_connection, root, XFixesDisplayCursorNotifyMask);
        if (m_hasRandr)
            XRRSelectInput(m_connection, root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask);
        XSync(m_connection, False);
        if (m_trap->TakeErrors() != 0)
            return false;
        m_source = std::make_unique<DamageSource>(m_connection, m_damage, m_region);
        m_pointer = std::make_unique<PointerSource>(m_connection, *m_source);
        m_composer = std::make_unique<CursorComposer>(*m_source, *m_pointer);
        return pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) == 0;
    }

    // A second call while the thread runs just reports success; it fails when Open did not get a
    // connection and a pipe. m_stop is cleared before the thread starts so an earlier Stop does
    // not end the new run.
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

    // Setting m_stop first and then writing the byte wakes the poll in Run at once instead of
    // after the interval, and the worker sees the flag right after it wakes.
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
    // Objects that refer to the source go first. Server objects are destroyed only while the
    // connection is alive, since requests on a lost one would fail.
    void Close()
    {
        m_composer.reset();
        m_pointer.reset();
        m_source.reset(); // the frames it made stay valid for those who hold them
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

    // False when the stream's id is no longer listed or the connection was lost while listing. The
    // list falls back to the whole screen under kWholeScreenId, so a stream for that id finds it
    // as long as RandR lists nothing.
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

    // Drains the event queue.
    void DrainEvents(bool& damaged, bool& cursorChanged, bool& reconfigured)
    {
        // The flags are only ever set to true, so callers pass them in false. RandR events go
        // through XRRUpdateConfiguration so Xlib's cached screen size follows the server.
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

    // Each round waits for X data, the wake byte or the interval, turns events into flags,
    // collects dirty rectangles, reads them under the frame lock and delivers. Every return after
    // a failure or a lost server reports Stopped; a requested stop leaves the loop without calling
    // the handler.
    void Run()
    {
        pthread_setname_np(pthread_self(), "DesktopCaptureQ"); // the Desktop Capture Queue
        Monitor monitor;
        if (!FindMonitor(monitor)) {
            m_handler(FrameStatus::Stopped, nullptr);
            return;
        }
        m_source->SetMonitor(monitor);
        int failedReads = 0;
        while (!m_stop.load()) {
            // Events already buffered by Xlib leave the socket unreadable, so poll is used only
            // when the queue is empty.
            if (XPending(m_connection) == 0) {
                pollfd fds[2] = {{ConnectionNumber(m_connection), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
                // The timeout makes a round run without events, so the cursor position is still
                // polled; a poll that fails or is interrupted just starts the round early.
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
            bool damaged = false, cursorChanged = false, reconfigured = false;
            DrainEvents(damaged, cursorChanged, reconfigured);
            // Checked after draining because reading the queue is where Xlib notices that the
            // connection went away.
            if (m_x->ReportIfLost()) {
                m_handler(FrameStatus::Stopped, nullptr);
                return;
            }
            if (damaged)
                m_source->NoteDamage();
            if (cursorChanged)
                m_pointer->NoteShapeChange();
            // The monitor may have moved, resized or vanished; SetMonitor asks for a whole read
            // only when its rectangle changed.
            if (reconfigured) {
                if (!FindMonitor(monitor)) {
                    m_handler(FrameStatus::Stopped, nullptr);
                    return;
                }
                m_source->SetMonitor(monitor);
            }
            m_dirty.clear();
            // m_dirty is reused each round and is what Deliver hands out, so it must not change
            // until the handler returns.
            m_composer->CollectChanges(m_dirty);
            if (m_x->ReportIfLost()) {
                m_handler(FrameStatus::Stopped, nullptr);
                return;
            }
            // Nothing to read or hand on this round; the loop goes back to waiting.
            if (m_dirty.empty())
                continue;
            const std::shared_ptr<SharedFrame> frame = m_composer->Frame();
            bool read = false;
            if (frame) {
                // The lock is held for the whole read so others taking the same frame lock do not
                // overlap it.
                auto lock = frame->Lock();
                read = m_composer->Refresh(m_dirty);
            }
            if (!read) {
                // The screen may be changing under us: the whole monitor is
                // read next round, and nothing is handed on until then.
                const bool lost = m_x->ReportIfLost();
                // Only the first failure of a run is logged; a lost connection is left to
                // ReportIfLost.
                if (!lost && failedReads == 0)
                    ReportFailedRead(frame != nullptr);
                // Any success resets the count, so only kMaxFailedReads failures in a row stop the
                // stream.
                if (lost || ++failedReads >= kMaxFailedReads) {
                    if (!lost)
                        std::fprintf(stderr, "X11 display %s: %d reads of display %u failed in a row; its frame stream stops\n",
                                     m_x->Name().c_str(), failedReads, unsigned(m_id));
                    m_handler(FrameStatus::Stopped, nullptr);
                    return;
                }
                continue;
            }
            failedReads = 0;
            Deliver(frame);
        }
    }

    void ReportFailedRead(bool haveFrame)
    {
        const DisplayRect& area = m_source->FailedArea();
        if (haveFrame)
            std::fprintf(stderr, "X11 display %s: reading %dx%d at %d,%d of display %u failed; it is read whole again\n",
                         m_x->Name().c_str(), area.width, area.height, area.x, area.y, unsigned(m_id));
        else
            std::fprintf(stderr, "X11 display %s: no frame of display %u could be made; trying again\n",
                         m_x->Name().c_str(), unsigned(m_id));
    }

    // The pixel pointer and sizes come from the shared frame, and shared lets the handler keep it
    // alive past the call; dirty points into m_dirty and is valid only during the handler call.
    void Deliver(const std::shared_ptr<SharedFrame>& shared)
    {
        DisplayFrame frame;
        frame.pixels = shared->Pixels();
        frame.width = shared->Width();
        frame.height = shared->Height();
        frame.rowBytes = shared->RowBytes();
        frame.dirty = m_dirty.data();
        frame.dirtyCount = m_dirty.size();
        frame.shared = shared;
        m_handler(FrameStatus::Complete, &frame);
    }

    std::string m_displayName;
    DisplayId m_id;
    Handler m_handler;
    std::unique_ptr<Connection> m_x;
    ::Display* m_connection = nullptr;
    std::unique_ptr<ErrorTrap> m_trap;
    std::unique_ptr<DamageSource> m_source;
    std::unique_ptr<PointerSource> m_pointer;
    std::unique_ptr<CursorComposer> m_composer;
    int m_damageEventBase = 0;
    int m_fixesEventBase = 0;
    int m_randrEventBase = 0;
    bool m_hasRandr = false;
    Damage m_damage = 0;
    XserverRegion m_region = 0;
    // -1 marks a pipe that is not open; Start refuses to run without its read end.
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<DisplayRect> m_dirty;
};

} // namespace

// Null when Open fails; the stream is returned unstarted, so the caller calls Start.
std::unique_ptr<FrameStream> CreateFrameStream(const std::string& displayName, DisplayId display,
                                               FrameStream::Handler handler)
{
    auto stream = std::make_unique<X11FrameStream>(displayName, display, std::move(handler));
    if (!stream->Open())
        return nullptr;
    return stream;
}

// Rows are unpadded, four bytes per pixel. Each pixel comes as an unsigned long whose low 32 bits
// are written lowest byte first, so the byte order in image does not depend on the host. On false
// image is left untouched.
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
