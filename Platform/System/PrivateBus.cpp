/*
 * Opens a fresh, unshared connection to a message bus by resolving the bus address and connecting
 * to it directly, reporting failure as a null result with an optional reason.
 */
#include "Platform/System/PrivateBus.h"

namespace lumora::platform {

namespace {

// Copies the GError message, or `otherwise` when none was set, into `why` if given, and clears the
// error either way.
void Explain(GError** error, const char* otherwise, std::string* why)
{
    if (why)
        *why = *error ? (*error)->message : otherwise;
    g_clear_error(error);
}

} // namespace

GDBusConnection* OpenPrivateBusConnection(GBusType type, std::string* why)
{
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(type, nullptr, &error);
    if (!address) {
        Explain(&error, "no bus address", why);
        return nullptr;
    }
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!connection)
        Explain(&error, "the bus did not answer", why);
    return connection;
}

} // namespace lumora::platform
