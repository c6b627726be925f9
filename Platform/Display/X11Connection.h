#pragma once
// The engine's own connections to an X server, and what happens to them when
// the server goes away (a logout ends it) or the stream to it breaks.
//
// Xlib ends the whole process on such a loss, from whichever thread made the
// failing call: it first runs the process-wide I/O error handler (Xlib's
// default, or the one Qt's X11 platform installs, both call exit()), then
// the connection's own exit handler (XSetIOErrorExitHandler, libX11 1.7 and
// later), whose default calls exit() too. An exit() from a capture thread
// runs the static destructors while the engine's threads still work.
//
// So every Connection installs, when it opens, a process-wide I/O error
// handler that only reports the loss on standard error and returns. That
// handler is the one piece of process-wide state here, and Xlib imposes it:
// there is one per process, shared with every other library's connections,
// and installing it replaces Qt's (whose own connection is watched through
// xcb, see XcbConnectionFailed). A connection that is not a Connection keeps
// Xlib's default exit handler, so it still ends the process as before.
// Each Connection then sets its own exit handler, which marks that one
// connection lost, puts back the display's locks that Xlib readied for an
// ending process, and returns: Xlib fails every later call on it, from any
// thread, and its user stops with a logged error (ReportIfLost).
#include <atomic>
#include <string>

#include "Base/LumoraExport.h"

// Xlib's Display and xcb's connection, without their headers (Xlib's macros
// would reach the toolkit code that includes this one).
struct _XDisplay;
struct xcb_connection_t;

namespace lumora::platform::x11 {

class LUMORA_EXPORT Connection {
public:
    // Opens the named display (empty: $DISPLAY) for `user`, the part of the
    // engine named in the loss report. Get() is null when it cannot be opened.
    Connection(const std::string& displayName, std::string user);
    // Closes the connection, also a lost one.
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    _XDisplay* Get() const { return m_display; }
    // The display's name as Xlib resolved it (":5").
    const std::string& Name() const { return m_name; }
    // The server went away or the stream broke: every Xlib call on this
    // connection fails from then on. Any thread.
    bool Lost() const { return m_lost.load(); }
    // Lost(), and when it is, an error on standard error the first time,
    // naming the user that stops.
    bool ReportIfLost();

private:
    static void OnIOErrorExit(_XDisplay* display, void* connection);

    _XDisplay* m_display = nullptr;
    std::string m_name;
    std::string m_user;
    std::atomic<bool> m_lost{false};
    std::atomic<bool> m_reported{false};
};

// Whether an xcb connection (the toolkit's) has failed for good: its server
// went away or its stream broke, and xcb refuses every request on it.
LUMORA_EXPORT bool XcbConnectionFailed(xcb_connection_t* connection);

} // namespace lumora::platform::x11
