#include "Platform/Display/X11Connection.h"

#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <xcb/xcb.h>

#include <cstdio>

namespace lumora::platform::x11 {

namespace {

// The process-wide I/O error handler (see the header): reports and returns,
// so that the connection's exit handler decides whether the process ends.
int ReportConnectionLoss(::Display* display)
{
    std::fprintf(stderr, "X11: the connection to display %s broke (its X server ended or closed it)\n",
                 DisplayString(display));
    return 0;
}

} // namespace

Connection::Connection(const std::string& displayName, std::string user) : m_user(std::move(user))
{
    m_display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!m_display)
        return;
    m_name = DisplayString(m_display);
    // Again at every open: a library that came later may have put its own
    // handler in, which would end the process.
    XSetIOErrorHandler(ReportConnectionLoss);
    XSetIOErrorExitHandler(m_display, &Connection::OnIOErrorExit, this);
    // Xlib keeps a record per display for each extension, made the first
    // time the extension is asked for and freed when the display closes.
    // One first asked for after the server went away is never freed, so the
    // extensions the engine takes are asked for while the server is there.
    int event = 0, error = 0, major = 0, minor = 0;
    XRRQueryExtension(m_display, &event, &error);
    XFixesQueryExtension(m_display, &event, &error);
    XDamageQueryExtension(m_display, &event, &error);
    XShmQueryExtension(m_display);
    XTestQueryExtension(m_display, &event, &error, &major, &minor);
}

Connection::~Connection()
{
    if (m_display)
        XCloseDisplay(m_display);
}

void Connection::OnIOErrorExit(_XDisplay* display, void* connection)
{
    // Returning tells Xlib not to end the process; the display is marked
    // dead and fails every later call.
    static_cast<Connection*>(connection)->m_lost = true;
    // Xlib readies the display's locks for a process that ends here. It goes
    // on, so they are put back as the failing call expects them when it
    // returns: the user lock, taken for this thread to keep the others out,
    // is given back (another thread's call, or the close, would wait for it
    // forever), and the display mutex, released before the handlers, is
    // taken again (the failing call releases it once more on its way out).
    XUnlockDisplay(display);
    LockDisplay(display);
}

bool Connection::ReportIfLost()
{
    if (!m_lost.load())
        return false;
    if (!m_reported.exchange(true))
        std::fprintf(stderr, "X11 display %s: the connection is lost; %s stops\n", m_name.c_str(), m_user.c_str());
    return true;
}

bool XcbConnectionFailed(xcb_connection_t* connection)
{
    return connection && xcb_connection_has_error(connection) != 0;
}

} // namespace lumora::platform::x11
