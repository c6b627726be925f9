// Keychain items in the Secret Service, through libsecret. Our items carry
// schemas of our own, and every search names its schema, so the calls can
// only ever match items this application stored (current or legacy).
#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>

#include "Platform/Keychain/Keychain.h"
#include "Platform/System/PrivateBus.h"

namespace lumora::platform {
namespace {

// The well-known bus name a Secret Service provider owns. The factory asks the bus whether
// something owns it now, or whether the bus can start it on demand.
constexpr char kSecretsBusName[] = "org.freedesktop.secrets";

// Schema for items that Add writes and that Find and Remove read or clear. Its two string
// attributes, service and account, together pick out one item.
const SecretSchema kCurrentSchema = {
    "com.corvane.projector.lumora.WirelessPassphrase",
    SECRET_SCHEMA_NONE,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Schema for older items, which are matched by account alone. This code reads and clears them but
// never writes them.
const SecretSchema kLegacySchema = {
    "com.corvane.projector.lumora.LegacyWirelessPassphrase",
    SECRET_SCHEMA_NONE,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Status of a finished call: its error, if any, becomes a failure code.
int StatusOf(GError* error, int otherwise)
{
    // StatusOf takes ownership of the error. A set error is freed here and always yields
    // kKeychainFailure, whatever the call itself returned, so callers must not touch the error
    // afterwards.
    if (!error)
        return otherwise;
    g_error_free(error);
    return kKeychainFailure;
}

class SecretServiceKeychain final : public Keychain {
public:
    // Checks first with a Find whose secret is null, which only tests whether the item exists.
    int Add(const std::string& service, const std::string& account, const std::string& secret) override
    {
        // Storing replaces a matching item; an add must not.
        int found = Find(service, account, nullptr);
        if (found == kKeychainSuccess)
            return kKeychainDuplicateItem;
        // Any other Find result is a lookup error, and it is passed back as is. Nothing is stored
        // when the check could not be made.
        if (found != kKeychainItemNotFound)
            return found;
        GError* error = nullptr;
        // Label for the stored item. For example, service "wifi" and account "home" give "wifi
        // (home)".
        std::string label = service + " (" + account + ")";
        // The trailing nullptr ends libsecret's variadic attribute list. The attributes passed
        // must match the names declared in kCurrentSchema.
        gboolean stored = secret_password_store_sync(&kCurrentSchema, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                     secret.c_str(), nullptr, &error, "service", service.c_str(),
                                                     "account", account.c_str(), nullptr);
        // A set error wins over the returned flag, so a FALSE result without an error still
        // reports kKeychainFailure.
        return StatusOf(error, stored ? kKeychainSuccess : kKeychainFailure);
    }

    int Find(const std::string& service, const std::string& account, std::string* secret) override
    {
        GError* error = nullptr;
        // No cancellable is given, so the call blocks until the service answers. The result is a
        // newly allocated copy of the secret, or null when nothing matched.
        gchar* found = secret_password_lookup_sync(&kCurrentSchema, nullptr, &error, "service", service.c_str(),
                                                   "account", account.c_str(), nullptr);
        return TakeSecret(found, error, secret);
    }

    int Remove(const std::string& service, const std::string& account) override
    {
        GError* error = nullptr;
        gboolean removed = secret_password_clear_sync(&kCurrentSchema, nullptr, &error, "service", service.c_str(),
                                                      "account", account.c_str(), nullptr);
        // A FALSE result without an error means no item matched, so it maps to
        // kKeychainItemNotFound rather than to a failure.
        return StatusOf(error, removed ? kKeychainSuccess : kKeychainItemNotFound);
    }

    int FindLegacy(const std::string& account, std::string* secret) override
    {
        GError* error = nullptr;
        // Legacy items carry no service attribute, so the account alone selects one.
        gchar* found = secret_password_lookup_sync(&kLegacySchema, nullptr, &error, "account", account.c_str(), nullptr);
        return TakeSecret(found, error, secret);
    }

    int RemoveLegacy(const std::string& account) override
    {
        GError* error = nullptr;
        secret_password_clear_sync(&kLegacySchema, nullptr, &error, "account", account.c_str(), nullptr);
        // The clear result is ignored, so removing a legacy item that does not exist still returns
        // kKeychainSuccess. Only an error counts as a failure.
        return StatusOf(error, kKeychainSuccess);
    }

private:
    // Takes ownership of both found and error. It checks the error first, then a missing item,
    // then success, and frees the secret in every path. The secret is copied out only when a
    // destination is given.
    static int TakeSecret(gchar* found, GError* error, std::string* secret)
    {
        if (error) {
            if (found)
                secret_password_free(found);
            return StatusOf(error, kKeychainFailure);
        }
        if (!found)
            return kKeychainItemNotFound;
        if (secret)
            secret->assign(found);
        secret_password_free(found);
        return kKeychainSuccess;
    }
};

// A session bus we may use without starting one: an address in the
// environment or the per-user bus socket.
bool SessionBusConfigured()
{
    // A non-empty address in the environment means the session bus can be reached directly.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ignored;
    // Otherwise the per-user socket at $XDG_RUNTIME_DIR/bus must exist. A filesystem error goes
    // into ignored and counts as absent, and an unset or empty XDG_RUNTIME_DIR gives false.
    return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ignored);
}

// Asks the bus daemon about a name, waiting at most 2000 ms. NameHasOwner takes the name as its
// argument and answers (b); ListActivatableNames takes no argument and answers (as), which is
// searched for the name. Any call error or other reply type gives false.
bool BusOffers(GDBusConnection* bus, const char* method, const char* name)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        g_strcmp0(method, "NameHasOwner") == 0 ? g_variant_new("(s)", name) : nullptr, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (!reply) {
        // A null reply comes with a set error, and that error is freed here.
        g_error_free(error);
        return false;
    }
    bool offered = false;
    if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(b)"))) {
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        offered = owned;
    } else if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(as)"))) {
        GVariantIter* names = nullptr;
        const gchar* each = nullptr;
        g_variant_get(reply, "(as)", &names);
        // The loop keeps iterating after a match so that g_variant_iter_loop can release its last
        // value itself.
        while (g_variant_iter_loop(names, "&s", &each))
            offered = offered || g_strcmp0(each, name) == 0;
        g_variant_iter_free(names);
    }
    g_variant_unref(reply);
    return offered;
}

} // namespace

// Returns null when no Secret Service is reachable: no session bus is configured, the private
// connection fails, or the name is neither owned nor activatable.
std::unique_ptr<Keychain> CreateSecretServiceKeychain()
{
    if (!SessionBusConfigured())
        return nullptr;
    // A private connection for the question, so the process-wide session
    // connection is only made once a keychain call needs it.
    GDBusConnection* bus = OpenPrivateBusConnection(G_BUS_TYPE_SESSION);
    if (!bus)
        return nullptr;
    // The provider may be running already or may be startable by the bus. Either way the keychain
    // is usable.
    bool available = BusOffers(bus, "NameHasOwner", kSecretsBusName) ||
                     BusOffers(bus, "ListActivatableNames", kSecretsBusName);
    // The probe connection is closed and released before returning, whatever the answer was.
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    if (!available)
        return nullptr;
    return std::make_unique<SecretServiceKeychain>();
}

} // namespace lumora::platform
