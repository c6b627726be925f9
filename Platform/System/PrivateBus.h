#pragma once
// A private connection to a message bus (not GLib's shared one), so that its
// signals reach the main context of the thread that opens it and closing it
// touches no other user of the bus.
#include <gio/gio.h>

#include <string>

namespace lumora::platform {

// A new connection to the bus of `type`, owned by the caller; null when the
// bus cannot be reached, with the reason in `why` when given.
GDBusConnection* OpenPrivateBusConnection(GBusType type, std::string* why = nullptr);

} // namespace lumora::platform
