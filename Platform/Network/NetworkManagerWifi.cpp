/*
 * Drives Wi-Fi through NetworkManager over private system-bus connections. The radio checks that
 * NetworkManager owns its bus name, lists its wireless devices, and opens an Interface on the
 * first one; Shared carries the options, the log sink and the absence flag across the radio and
 * all its interfaces. An Interface scans by requesting a scan and waiting for LastScan to change,
 * then maps access-point object paths to numeric handles that later joins map back. A join either
 * adds a volatile connection or re-activates a remembered earlier one, then waits on state-change
 * signals that a SignalWatch has subscribed to before the call.
 */
#include "Platform/Network/NetworkManagerWifi.h"

#include <gio/gio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "Platform/Network/LinuxNetwork.h"
#include "Platform/System/PrivateBus.h"

namespace lumora::platform {

namespace {
namespace nm {

constexpr char kBusName[] = "org.freedesktop.NetworkManager";
constexpr char kManagerPath[] = "/org/freedesktop/NetworkManager";
constexpr char kManager[] = "org.freedesktop.NetworkManager";
constexpr char kDevice[] = "org.freedesktop.NetworkManager.Device";
constexpr char kWireless[] = "org.freedesktop.NetworkManager.Device.Wireless";
constexpr char kAccessPoint[] = "org.freedesktop.NetworkManager.AccessPoint";
constexpr char kActive[] = "org.freedesktop.NetworkManager.Connection.Active";
constexpr char kSettingsConnection[] = "org.freedesktop.NetworkManager.Settings.Connection";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
constexpr char kEnableDisableWifi[] = "org.freedesktop.NetworkManager.enable-disable-wifi";
constexpr char kNoObject[] = "/";

// NetworkManager enumeration values and flag bits, as its D-Bus interface reports them. kNoObject
// is the object path that means none, both in replies and in activation arguments.
constexpr uint32_t kDeviceTypeWifi = 2;
constexpr uint32_t kModeAdhoc = 1;
constexpr uint32_t kApFlagPrivacy = 0x1;
constexpr uint32_t kApSecurityKeyMgmtPsk = 0x100;
constexpr uint32_t kActiveActivated = 2;
constexpr uint32_t kActiveDeactivated = 4;
constexpr uint32_t kActiveReasonNoSecrets = 9;
constexpr uint32_t kActiveReasonLoginFailed = 10;
constexpr uint32_t kDeviceStateFailed = 120;
constexpr uint32_t kDeviceReasonNoSecrets = 7;

// Every call answers quickly or not at all; activations are waited for
// through signals, under their own time-out.
constexpr int kCallTimeoutMs = 10000;

struct VariantUnref {
    void operator()(GVariant* value) const
    {
        if (value)
            g_variant_unref(value);
    }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

// A network name fit for a log line: bytes outside 0x20..0x7E become '?'.
std::string Printable(const std::string& bytes)
{
    std::string text;
    for (unsigned char c : bytes)
        text += (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '?';
    return text;
}

std::string StringOf(GVariant* value)
{
    // Object paths are accepted as well as strings, so PathProperty can read through here. Null or
    // any other type gives an empty text.
    if (!value || !(g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                    g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)))
        return {};
    return g_variant_get_string(value, nullptr);
}

std::string BytesOf(GVariant* value)
{
    if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE_BYTESTRING))
        return {};
    gsize size = 0;
    // Element size 1 reads the ay as raw bytes. An SSID may hold NUL or non-UTF-8 bytes, so the
    // size bounds the copy rather than a terminator, and an empty array may give null data.
    const auto* data = static_cast<const char*>(g_variant_get_fixed_array(value, &size, 1));
    return std::string(data ? data : "", data ? size : 0);
}

uint32_t Uint32Of(GVariant* dictionary, const char* key)
{
    // A lookup with a fixed type gives null when the key is absent or holds another type, and both
    // cases read as 0.
    Variant value(g_variant_lookup_value(dictionary, key, G_VARIANT_TYPE_UINT32));
    return value ? g_variant_get_uint32(value.get()) : 0;
}

// The pass phrase as a D-Bus string whose bytes are wiped when GLib lets go
// of the value.
GVariant* SecretString(std::string_view text)
{
    struct Bytes {
        std::string data;
        ~Bytes() { explicit_bzero(data.data(), data.size()); }
    };
    // The Bytes object belongs to the variant from here on: its destroy notify deletes it, and the
    // destructor wipes the buffer before it is freed.
    auto* bytes = new Bytes;
    bytes->data.reserve(text.size() + 1); // no reallocation leaves a copy behind
    bytes->data.append(text);
    // A serialized D-Bus string carries its terminating NUL inside the data, so the size passed on
    // includes it.
    bytes->data.push_back('\0');
    return g_variant_new_from_data(
        G_VARIANT_TYPE_STRING, bytes->data.data(), bytes->data.size(), TRUE,
        [](gpointer data) { delete static_cast<Bytes*>(data); }, bytes);
}

// A private connection to the system bus, closed with the object.
class Bus {
public:
    // Null when there is no system bus to reach; `why` tells why.
    static std::unique_ptr<Bus> Connect(std::string* why)
    {
        GDBusConnection* connection = OpenPrivateBusConnection(G_BUS_TYPE_SYSTEM, why);
        if (!connection)
            return nullptr;
        return std::unique_ptr<Bus>(new Bus(connection));
    }

    ~Bus()
    {
        // The connection is closed explicitly, not just unreferenced, so the link to the bus ends
        // with this object even if another reference to it remains.
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
    }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    GDBusConnection* Connection() const { return m_connection; }

    // The reply, or null with `error` set. `parameters` may be floating.
    Variant Call(const std::string& path, const char* interface, const char* method, GVariant* parameters,
                 const char* replyType, std::string* error, const char* service = kBusName)
    {
        GError* raw = nullptr;
        // NO_AUTO_START keeps the call from starting NetworkManager through bus activation. Given
        // a replyType, GDBus treats a reply of another type as an error, and it consumes floating
        // parameters.
        GVariant* reply = g_dbus_connection_call_sync(m_connection, service, path.c_str(), interface, method,
                                                      parameters, replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                                      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &raw);
        if (!reply) {
            *error = std::string(interface) + "." + method + ": " + (raw ? raw->message : "no reply");
            g_clear_error(&raw);
        }
        return Variant(reply);
    }

    // The property's value (unboxed), or null with `error` set.
    Variant Property(const std::string& path, const char* interface, const char* name, std::string* error)
    {
        // The value taken out of the (v) box holds its own reference, so it outlives the reply
        // that is freed on return.
        Variant reply = Call(path, kProperties, "Get", g_variant_new("(ss)", interface, name), "(v)", error);
        if (!reply)
            return nullptr;
        GVariant* value = nullptr;
        g_variant_get(reply.get(), "(v)", &value);
        return Variant(value);
    }

    std::string PathProperty(const std::string& path, const char* interface, const char* name, std::string* error)
    {
        Variant value = Property(path, interface, name, error);
        // A null value keeps the error that Property already wrote, and StringOf then gives an
        // empty text.
        if (value && !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_OBJECT_PATH)) {
            *error = std::string(name) + " is not an object path";
            return {};
        }
        return StringOf(value.get());
    }

    std::optional<uint32_t> Uint32Property(const std::string& path, const char* interface, const char* name,
                                           std::string* error)
    {
        Variant value = Property(path, interface, name, error);
        if (!value)
            return std::nullopt;
        if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) {
            *error = std::string(name) + " is not a number";
            return std::nullopt;
        }
        return g_variant_get_uint32(value.get());
    }

    // Whether NetworkManager has its name on the bus (asked of the bus, so
    // nothing gets started).
    bool NetworkManagerPresent(std::string* error)
    {
        // Asked of the bus daemon under its own service name. A failed call leaves present false
        // with `error` set; an answer of no owner leaves `error` empty.
        Variant reply = Call("/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                             g_variant_new("(s)", kBusName), "(b)", error, "org.freedesktop.DBus");
        gboolean present = FALSE;
        if (reply)
            g_variant_get(reply.get(), "(b)", &present);
        return present;
    }

private:
    explicit Bus(GDBusConnection* connection) : m_connection(connection) {}
    GDBusConnection* m_connection;
};

// Signals of one wait, delivered through a main context of the waiting
// thread: subscribed before the call that causes them, so none is missed,
// and handed over in order of arrival.
class SignalWatch {
public:
    // One delivered signal, with its texts copied and its parameters held by a reference of their
    // own.
    struct Signal {
        std::string path;
        std::string interface;
        std::string member;
        Variant parameters;
    };

    explicit SignalWatch(GDBusConnection* connection)
        : m_connection(connection), m_context(g_main_context_new())
    {
        // Making m_context the thread default before any Subscribe makes GDBus deliver this
        // watch's signals into it, and only the waiting thread iterates it. A watch must therefore
        // be built and destroyed on the same thread, nested with any other watch.
        g_main_context_push_thread_default(m_context);
    }

    ~SignalWatch()
    {
        for (guint id : m_subscriptions)
            g_dbus_connection_signal_unsubscribe(m_connection, id);
        // Signals already queued for this context hold their subscription:
        // it is let go of (each notice below) only once they have run.
        while (m_live > 0)
            g_main_context_iteration(m_context, TRUE);
        // Popping before the unref restores the previous thread default, which is why watches must
        // end in reverse order of their creation.
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // path and arg0 may be null: any.
    void Subscribe(const char* interface, const char* member, const char* path, const char* arg0)
    {
        // m_live counts subscriptions whose free notice has not yet run. The destructor waits for
        // it to return to 0, so OnSignal never reaches a destroyed watch.
        ++m_live;
        m_subscriptions.push_back(g_dbus_connection_signal_subscribe(
            m_connection, kBusName, interface, member, path, arg0, G_DBUS_SIGNAL_FLAGS_NONE, &OnSignal, this,
            [](gpointer self) { --static_cast<SignalWatch*>(self)->m_live; }));
    }

    // Hands each signal to `handle` until it returns true (then true), or
    // until the deadline (then false).
    template <typename Handle>
    bool Wait(std::chrono::steady_clock::time_point deadline, Handle handle)
    {
        while (true) {
            // Runs the dispatches already pending, without blocking, which moves their signals
            // into m_arrived.
            while (g_main_context_iteration(m_context, FALSE)) {
            }
            while (!m_arrived.empty()) {
                Signal signal = std::move(m_arrived.front());
                m_arrived.pop_front();
                if (handle(signal))
                    return true;
            }
            const auto now = std::chrono::steady_clock::now();
            // With a deadline of now, as AwaitActivation uses first, only signals already
            // delivered are handed over, and then false is returned.
            if (now >= deadline)
                return false;
            // Rounded up, so 0.3 ms left makes a 1 ms timer and never a 0 ms one. Capped at 1000
            // ms, so with 2500 ms left the timer is 1000 ms and the loop checks the time again.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
            bool due = false;
            GSource* timer = g_timeout_source_new(static_cast<guint>(std::min<int64_t>(left.count(), 1000)));
            g_source_set_callback(
                timer,
                [](gpointer flag) -> gboolean {
                    *static_cast<bool*>(flag) = true;
                    return G_SOURCE_REMOVE;
                },
                &due, nullptr);
            g_source_attach(timer, m_context);
            // Blocks until the timer fires or a signal arrives. Other sources of the context can
            // also wake the iteration, hence the loop.
            while (!due && m_arrived.empty())
                g_main_context_iteration(m_context, TRUE);
            // The timer is destroyed on every pass, so its callback never writes to `due` after
            // this stack frame is gone.
            g_source_destroy(timer);
            g_source_unref(timer);
        }
    }

private:
    static void OnSignal(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface,
                         const gchar* member, GVariant* parameters, gpointer self)
    {
        // Runs inside g_main_context_iteration on the waiting thread. The parameters are only lent
        // to the callback, hence the extra reference, and the texts are copied.
        static_cast<SignalWatch*>(self)->m_arrived.push_back(
            Signal{path, interface, member, Variant(g_variant_ref(parameters))});
    }

    GDBusConnection* m_connection;
    GMainContext* m_context;
    std::vector<guint> m_subscriptions;
    int m_live = 0;
    std::deque<Signal> m_arrived;
};

struct WifiDevice {
    std::string path;
    std::string name;
};

std::vector<WifiDevice> WifiDevices(Bus& bus, std::string* error)
{
    std::vector<WifiDevice> devices;
    Variant reply = bus.Call(kManagerPath, kManager, "GetDevices", nullptr, "(ao)", error);
    if (!reply)
        return devices;
    GVariantIter* paths = nullptr;
    g_variant_get(reply.get(), "(ao)", &paths);
    const gchar* path = nullptr;
    while (g_variant_iter_next(paths, "&o", &path)) {
        std::string ignored;
        // A device whose type cannot be read compares as no value and is skipped like any
        // non-Wi-Fi device. Per-device errors go to `ignored`, so `error` reports only a failed
        // GetDevices.
        if (bus.Uint32Property(path, kDevice, "DeviceType", &ignored) != kDeviceTypeWifi)
            continue;
        Variant name = bus.Property(path, kDevice, "Interface", &ignored);
        // An unreadable Interface property leaves the name empty, but the device is still listed.
        devices.push_back(WifiDevice{path, StringOf(name.get())});
    }
    g_variant_iter_free(paths);
    return devices;
}

// The SSID a saved connection names (802-11-wireless.ssid); nothing when it
// names none or cannot be read.
std::optional<std::string> ConnectionSsid(Bus& bus, const std::string& connectionPath, std::string* error)
{
    Variant reply = bus.Call(connectionPath, kSettingsConnection, "GetSettings", nullptr, "(a{sa{sv}})", error);
    if (!reply)
        return std::nullopt;
    // The settings dictionary is the reply's only child. A connection without an 802-11-wireless
    // section, or without an ssid in it, gives nothing.
    Variant settings(g_variant_get_child_value(reply.get(), 0));
    Variant wireless(g_variant_lookup_value(settings.get(), "802-11-wireless", G_VARIANT_TYPE("a{sv}")));
    if (!wireless)
        return std::nullopt;
    Variant ssid(g_variant_lookup_value(wireless.get(), "ssid", G_VARIANT_TYPE_BYTESTRING));
    if (!ssid)
        return std::nullopt;
    return BytesOf(ssid.get());
}

} // namespace nm
} // namespace

int WifiRssiFromStrength(int strength)
{
    // Maps strength 0..100 linearly onto -100..-40, rounded to nearest, after clamping. For
    // example, 100 gives -100 + 302/5 = -40, 50 gives -100 + 152/5 = -70, and 0 or any negative
    // value gives -100.
    const int percent = std::clamp(strength, 0, 100);
    return -100 + (3 * percent + 2) / 5;
}

int WifiSecurityModeOf(uint32_t flags, uint32_t wpaFlags, uint32_t rsnFlags)
{
    // Open only when the privacy bit and both the WPA and RSN flag words are clear. A PSK bit in
    // either word means WPA2 Personal: flags 1 with RsnFlags 0x100 gives WPA2 Personal, while
    // flags 1 with both words 0 gives Other.
    if (!(flags & nm::kApFlagPrivacy) && wpaFlags == 0 && rsnFlags == 0)
        return kWifiSecurityOpen;
    if ((wpaFlags | rsnFlags) & nm::kApSecurityKeyMgmtPsk)
        return kWifiSecurityWpa2Personal;
    return kWifiSecurityOther;
}

// State shared by the radio and every interface it opened. It is held by shared_ptr, so an
// interface keeps its options and its log after the radio is gone.
struct NetworkManagerWifiRadio::Shared {
    NetworkManagerWifiOptions options;
    // Set once the absence of NetworkManager has been logged; cleared whenever NetworkManager is
    // reached again.
    std::atomic<bool> reportedAbsent{false};

    void SetLog(WifiLogSink sink)
    {
        std::lock_guard<std::mutex> lock(logMutex);
        options.log = std::move(sink);
    }

    void Log(const std::string& line) const
    {
        // The sink is copied under the lock and called outside it, so a slow sink does not block
        // SetLog, and a sink that logs again does not deadlock. Without a sink, lines go to
        // stderr.
        WifiLogSink sink;
        {
            std::lock_guard<std::mutex> lock(logMutex);
            sink = options.log;
        }
        if (sink)
            sink(line);
        else
            std::fprintf(stderr, "lumora wifi: %s\n", line.c_str());
    }

private:
    mutable std::mutex logMutex; // the log may be replaced while interfaces work
};

class NetworkManagerWifiRadio::Interface final : public WifiInterface {
public:
    // Each interface owns its own bus connection and a fixed device, kept for its whole life.
    Interface(std::shared_ptr<Shared> shared, std::unique_ptr<nm::Bus> bus, nm::WifiDevice device)
        : m_shared(std::move(shared)), m_bus(std::move(bus)), m_device(std::move(device))
    {
    }

    std::string Name() override { return m_device.name; }

    std::optional<std::vector<WifiNetwork>> ScanAll() override
    {
        // m_mutex serialises scans, joins, leaves and SSID reads. The power, vendor and extra-scan
        // calls below run without it.
        std::lock_guard<std::mutex> lock(m_mutex);
        // A scan that did not finish gives no list rather than a stale one.
        if (!Scan())
            return std::nullopt;
        std::string error;
        nm::Variant reply = m_bus->Call(m_device.path, nm::kWireless, "GetAllAccessPoints", nullptr, "(ao)", &error);
        if (!reply) {
            Log("scan: " + error);
            return std::nullopt;
        }
        std::vector<WifiNetwork> networks;
        GVariantIter* paths = nullptr;
        g_variant_get(reply.get(), "(ao)", &paths);
        const gchar* path = nullptr;
        while (g_variant_iter_next(paths, "&o", &path)) {
            // An access point may go between the list and its properties.
            if (std::optional<WifiNetwork> network = ReadAccessPoint(path))
                networks.push_back(std::move(*network));
        }
        g_variant_iter_free(paths);
        Log("scan: " + std::to_string(networks.size()) + " networks");
        return networks;
    }

    JoinResult Associate(const WifiNetwork* network, std::optional<std::string_view> passPhrase) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Paths are chosen in this order. Without a pass phrase and with a remembered connection,
        // that connection is re-activated when no network is named or the SSID matches. Otherwise,
        // no network means the device's best connection. Otherwise, the handle must name an access
        // point from this interface's scans.
        if (!passPhrase && m_previous && (!network || network->ssid == m_previous->ssid))
            return ReturnToPrevious(network);
        if (!network)
            return ActivateBest();
        const std::string* accessPoint = AccessPointOf(network->handle);
        if (!accessPoint) {
            Log("join " + nm::Printable(network->ssid) + ": not a network of this interface's scans");
            return {JoinOutcome::Failed, kWifiJoinUnknownNetwork};
        }
        // D-Bus strings must be valid UTF-8, so a pass phrase that is not UTF-8 would fail the
        // call; it is refused here instead.
        if (passPhrase && !g_utf8_validate(passPhrase->data(), static_cast<gssize>(passPhrase->size()), nullptr)) {
            Log("join " + nm::Printable(network->ssid) + ": the pass phrase is not text");
            return {JoinOutcome::Refused, kWifiJoinPassPhraseNotText};
        }
        // Done before the new connection is added, so the connection active until now can still be
        // read from the device.
        RememberPrevious();

        GVariantBuilder settings;
        g_variant_builder_init(&settings, G_VARIANT_TYPE("a{sa{sv}}"));
        GVariantBuilder connection;
        g_variant_builder_init(&connection, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&connection, "{sv}", "type", g_variant_new_string("802-11-wireless"));
        // autoconnect off keeps NetworkManager from bringing the added connection up on its own.
        // The volatile persist option below asks that it not be saved and that it go once
        // deactivated.
        g_variant_builder_add(&connection, "{sv}", "autoconnect", g_variant_new_boolean(FALSE));
        g_variant_builder_add(&settings, "{sa{sv}}", "connection", &connection);
        GVariantBuilder wireless;
        g_variant_builder_init(&wireless, G_VARIANT_TYPE("a{sv}"));
        // The SSID is sent as raw bytes (ay), not as a string, because it need not be text.
        g_variant_builder_add(&wireless, "{sv}", "ssid",
                              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, network->ssid.data(),
                                                        network->ssid.size(), 1));
        g_variant_builder_add(&wireless, "{sv}", "mode",
                              g_variant_new_string(network->ibss.value_or(false) ? "adhoc" : "infrastructure"));
        g_variant_builder_add(&settings, "{sa{sv}}", "802-11-wireless", &wireless);
        if (passPhrase) {
            GVariantBuilder security;
            g_variant_builder_init(&security, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&security, "{sv}", "key-mgmt", g_variant_new_string("wpa-psk"));
            // The pass phrase enters the message only through SecretString, whose buffer is wiped
            // once the built message lets go of it.
            g_variant_builder_add(&security, "{sv}", "psk", nm::SecretString(*passPhrase));
            g_variant_builder_add(&settings, "{sa{sv}}", "802-11-wireless-security", &security);
        }
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&options, "{sv}", "persist", g_variant_new_string("volatile"));

        const std::string what = "join " + nm::Printable(network->ssid) +
                                 (passPhrase ? " with a pass phrase" : " without pass phrase");
        // Subscribed before the call, so a state change that comes before the reply is queued
        // rather than lost.
        nm::SignalWatch watch(m_bus->Connection());
        WatchActivation(watch);
        std::string error;
        nm::Variant reply = m_bus->Call(
            nm::kManagerPath, nm::kManager, "AddAndActivateConnection2",
            g_variant_new("(a{sa{sv}}ooa{sv})", &settings, m_device.path.c_str(), accessPoint->c_str(), &options),
            "(ooa{sv})", &error);
        if (!reply) {
            // The error text may echo the settings sent, so it passes through Withheld.
            Log(what + ": " + Withheld(error, passPhrase));
            return {JoinOutcome::Failed, kWifiJoinCallFailed};
        }
        const gchar* connectionPath = nullptr;
        const gchar* activePath = nullptr;
        // Both paths point into `reply`, which stays alive until they have been used and copied
        // below.
        g_variant_get(reply.get(), "(&o&o@a{sv})", &connectionPath, &activePath, nullptr);
        const JoinResult result = AwaitActivation(watch, activePath, what);
        if (result.outcome == JoinOutcome::Joined) {
            // Recorded only on success. Disassociate and RememberPrevious use these paths to tell
            // which connection is ours.
            m_ownActive = activePath;
            m_ownConnection = connectionPath;
        }
        return result;
    }

    std::optional<std::string> AssociatedSsid() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string error;
        // Follows the device's active connection to its saved settings. Each step that finds
        // nothing ("/" or an unreadable property) gives nothing, as does any state other than
        // activated.
        const std::string active = m_bus->PathProperty(m_device.path, nm::kDevice, "ActiveConnection", &error);
        if (active.empty() || active == nm::kNoObject)
            return std::nullopt;
        if (m_bus->Uint32Property(active, nm::kActive, "State", &error) != nm::kActiveActivated)
            return std::nullopt;
        const std::string connection = m_bus->PathProperty(active, nm::kActive, "Connection", &error);
        if (connection.empty() || connection == nm::kNoObject)
            return std::nullopt;
        return nm::ConnectionSsid(*m_bus, connection, &error);
    }

    void Disassociate() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the connection that our last join added is deactivated; a network joined by
        // anything else is left alone.
        if (m_ownActive.empty()) {
            Log("leave: no network of ours is joined");
            return;
        }
        std::string error;
        if (m_bus->Call(nm::kManagerPath, nm::kManager, "DeactivateConnection",
                        g_variant_new("(o)", m_ownActive.c_str()), nullptr, &error))
            Log("leave: deactivated " + m_ownActive);
        else
            Log("leave: " + error);
        // Forgotten even when the call failed, so a later join never treats a stale path as its
        // own.
        m_ownActive.clear();
        m_ownConnection.clear();
    }

    bool IsPowerOn() override
    {
        std::string error;
        nm::Variant value = m_bus->Property(nm::kManagerPath, nm::kManager, "WirelessEnabled", &error);
        // An empty error with a value present means the property came back but was not a boolean.
        if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) {
            Log("power: " + (error.empty() ? std::string("WirelessEnabled is not a truth value") : error));
            return false;
        }
        return g_variant_get_boolean(value.get());
    }

    bool CanSwitchPower() override
    {
        std::string error;
        nm::Variant reply = m_bus->Call(nm::kManagerPath, nm::kManager, "GetPermissions", nullptr, "(a{ss})", &error);
        if (!reply) {
            Log("power permission: " + error);
            return false;
        }
        nm::Variant permissions(g_variant_get_child_value(reply.get(), 0));
        // Only the answer "yes" counts. Any other answer, a missing key or a failed call gives
        // false.
        nm::Variant answer(g_variant_lookup_value(permissions.get(), nm::kEnableDisableWifi, G_VARIANT_TYPE_STRING));
        return nm::StringOf(answer.get()) == "yes";
    }

    bool SetPower(bool on) override
    {
        std::string error;
        // Reports whether the Set call succeeded, not whether the radio is now in that state.
        const bool switched = static_cast<bool>(
            m_bus->Call(nm::kManagerPath, nm::kProperties, "Set",
                        g_variant_new("(ssv)", nm::kManager, "WirelessEnabled", g_variant_new_boolean(on)), nullptr,
                        &error));
        Log(std::string("power ") + (on ? "on" : "off") + ": " + (switched ? "switched" : error));
        return switched;
    }

    // Reads sysfs under the default root, not a configurable one, using the interface name that
    // NetworkManager reported.
    std::optional<uint32_t> PciVendorId() override { return SysfsPciVendorId(kSysClassNet, m_device.name); }

    bool WorkAroundScan() override
    {
        std::string error;
        // Requests a scan without waiting for it to finish, unlike Scan.
        const bool requested = static_cast<bool>(
            m_bus->Call(m_device.path, nm::kWireless, "RequestScan", g_variant_new("(a{sv})", nullptr), nullptr,
                        &error));
        if (!requested)
            Log("extra scan: " + error);
        return requested;
    }

private:
    // A connection that was active before our join: its settings path, used to re-activate it, and
    // its SSID, used to match a later join against it.
    struct Remembered {
        std::string connectionPath;
        std::string ssid;
    };

    void Log(const std::string& line) const { m_shared->Log(m_device.name + ": " + line); }

    // An error text for the log, unless it carries the pass phrase.
    static std::string Withheld(const std::string& error, std::optional<std::string_view> passPhrase)
    {
        // An empty pass phrase is skipped, since find would match it in any text.
        if (passPhrase && !passPhrase->empty() && error.find(*passPhrase) != std::string::npos)
            return "(the error text is withheld)";
        return error;
    }

    // RequestScan, then the device's LastScan changing.
    bool Scan()
    {
        std::string error;
        nm::SignalWatch watch(m_bus->Connection());
        // Subscribed, and LastScan read, before RequestScan, so the change the request causes is
        // either seen as a signal or found by the later read. arg0 limits the signals to changes
        // of the Wireless interface.
        watch.Subscribe(nm::kProperties, "PropertiesChanged", m_device.path.c_str(), nm::kWireless);
        nm::Variant before = m_bus->Property(m_device.path, nm::kWireless, "LastScan", &error);
        if (!before || !g_variant_is_of_type(before.get(), G_VARIANT_TYPE_INT64)) {
            Log("scan: the device tells no LastScan " + error);
            return false;
        }
        const int64_t last = g_variant_get_int64(before.get());
        if (!m_bus->Call(m_device.path, nm::kWireless, "RequestScan", g_variant_new("(a{sv})", nullptr), nullptr,
                         &error)) {
            Log("scan: " + error);
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + m_shared->options.scanTimeout;
        // A signal counts only if it carries a LastScan that differs from the one read before.
        // With 1000 read before, a signal saying 1000 is skipped and one saying 1500 ends the
        // wait.
        const bool done = watch.Wait(deadline, [&](const nm::SignalWatch::Signal& signal) {
            if (!g_variant_is_of_type(signal.parameters.get(), G_VARIANT_TYPE("(sa{sv}as)")))
                return false;
            nm::Variant changed(g_variant_get_child_value(signal.parameters.get(), 1));
            nm::Variant value(g_variant_lookup_value(changed.get(), "LastScan", G_VARIANT_TYPE_INT64));
            return value && g_variant_get_int64(value.get()) != last;
        });
        if (done)
            return true;
        // The signal may be missed or may carry no LastScan, so the property is read once more
        // before giving up.
        nm::Variant after = m_bus->Property(m_device.path, nm::kWireless, "LastScan", &error);
        if (after && g_variant_is_of_type(after.get(), G_VARIANT_TYPE_INT64) && g_variant_get_int64(after.get()) != last)
            return true;
        Log("scan: no scan finished within " + std::to_string(m_shared->options.scanTimeout.count()) + " ms");
        return false;
    }

    std::optional<WifiNetwork> ReadAccessPoint(const std::string& path)
    {
        std::string error;
        nm::Variant reply = m_bus->Call(path, nm::kProperties, "GetAll", g_variant_new("(s)", nm::kAccessPoint),
                                        "(a{sv})", &error);
        if (!reply)
            return std::nullopt;
        nm::Variant properties(g_variant_get_child_value(reply.get(), 0));
        WifiNetwork network;
        nm::Variant ssid(g_variant_lookup_value(properties.get(), "Ssid", G_VARIANT_TYPE_BYTESTRING));
        // Kept to 32 bytes. A missing Ssid gives an empty name, and a missing Strength gives an
        // rssi of -100.
        network.ssid = nm::BytesOf(ssid.get()).substr(0, 32);
        nm::Variant strength(g_variant_lookup_value(properties.get(), "Strength", G_VARIANT_TYPE_BYTE));
        network.rssi = WifiRssiFromStrength(strength ? g_variant_get_byte(strength.get()) : 0);
        network.securityMode = WifiSecurityModeOf(nm::Uint32Of(properties.get(), "Flags"),
                                                  nm::Uint32Of(properties.get(), "WpaFlags"),
                                                  nm::Uint32Of(properties.get(), "RsnFlags"));
        // A missing Mode reads as 0, so the network counts as not ad hoc.
        network.ibss = nm::Uint32Of(properties.get(), "Mode") == nm::kModeAdhoc;
        network.handle = HandleOf(path);
        return network;
    }

    uint64_t HandleOf(const std::string& path)
    {
        // Handles start at 1 and are never reused or dropped while the interface lives. The first
        // new path gets 1, the second gets 2, and a path seen again in a later scan keeps its
        // handle.
        auto found = m_handles.find(path);
        if (found != m_handles.end())
            return found->second;
        m_accessPoints.push_back(path);
        return m_handles[path] = m_accessPoints.size(); // 0 is no access point
    }

    const std::string* AccessPointOf(uint64_t handle) const
    {
        // Handle 2 maps to m_accessPoints[1]. Handle 0, and any number beyond those handed out,
        // gives null.
        if (handle == 0 || handle > m_accessPoints.size())
            return nullptr;
        return &m_accessPoints[handle - 1];
    }

    // Keeps the connection active on the device, to return to after our
    // joins, unless it is one of ours.
    void RememberPrevious()
    {
        std::string error;
        const std::string active = m_bus->PathProperty(m_device.path, nm::kDevice, "ActiveConnection", &error);
        // Nothing is remembered when the device has no active connection or runs one of ours; in
        // that case an earlier memory stays as it is.
        if (active.empty() || active == nm::kNoObject || active == m_ownActive)
            return;
        const std::string connection = m_bus->PathProperty(active, nm::kActive, "Connection", &error);
        if (connection.empty() || connection == nm::kNoObject || connection == m_ownConnection)
            return;
        std::optional<std::string> ssid = nm::ConnectionSsid(*m_bus, connection, &error);
        // A connection whose settings name no SSID could not be matched against a later join, so
        // it is not remembered.
        if (!ssid) {
            Log("the active connection names no network: not returned to later " + error);
            return;
        }
        m_previous = Remembered{connection, *ssid};
        Log("remembered " + connection + " (" + nm::Printable(*ssid) + ") to return to");
    }

    JoinResult ReturnToPrevious(const WifiNetwork* network)
    {
        // With no network or no valid handle, the access point is "/", which leaves the choice to
        // NetworkManager.
        const std::string* accessPoint = network ? AccessPointOf(network->handle) : nullptr;
        const std::string what = "return to " + m_previous->connectionPath + " (" + nm::Printable(m_previous->ssid) + ")";
        const JoinResult result = Activate(m_previous->connectionPath, accessPoint ? *accessPoint : nm::kNoObject, what);
        // On success the remembered connection is used up and the device no longer runs ours, so
        // all three are cleared. On failure they are kept for a later try.
        if (result.outcome == JoinOutcome::Joined) {
            m_previous.reset();
            m_ownActive.clear();
            m_ownConnection.clear();
        }
        return result;
    }

    // No network named and none to return to: the system's choice.
    JoinResult ActivateBest() { return Activate(nm::kNoObject, nm::kNoObject, "join the device's best connection"); }

    JoinResult Activate(const std::string& connection, const std::string& accessPoint, const std::string& what)
    {
        // Same order as in Associate: the watch subscribes before ActivateConnection is called.
        nm::SignalWatch watch(m_bus->Connection());
        WatchActivation(watch);
        std::string error;
        nm::Variant reply = m_bus->Call(
            nm::kManagerPath, nm::kManager, "ActivateConnection",
            g_variant_new("(ooo)", connection.c_str(), m_device.path.c_str(), accessPoint.c_str()), "(o)", &error);
        if (!reply) {
            Log(what + ": " + error);
            return {JoinOutcome::Failed, kWifiJoinCallFailed};
        }
        const gchar* activePath = nullptr;
        g_variant_get(reply.get(), "(&o)", &activePath);
        return AwaitActivation(watch, activePath, what);
    }

    void WatchActivation(nm::SignalWatch& watch)
    {
        // The active connection's path is known only from the reply, so its StateChanged is taken
        // from any path and filtered in AwaitActivation. Device changes are limited to this
        // device.
        watch.Subscribe(nm::kActive, "StateChanged", nullptr, nullptr);
        watch.Subscribe(nm::kDevice, "StateChanged", m_device.path.c_str(), nullptr);
    }

    // The outcome of the activation of `activePath`, from its state changes.
    JoinResult AwaitActivation(nm::SignalWatch& watch, const std::string& activePath, const std::string& what)
    {
        std::optional<JoinResult> result;
        bool deviceLackedSecrets = false;
        // Device signals only note a failure for missing secrets and never end the wait. An
        // active-connection signal for activePath ends the wait when its state is activated or
        // deactivated; other states keep it waiting.
        auto judge = [&](const nm::SignalWatch::Signal& signal) {
            if (signal.interface == nm::kDevice && g_variant_is_of_type(signal.parameters.get(), G_VARIANT_TYPE("(uuu)"))) {
                uint32_t state = 0, old = 0, reason = 0;
                g_variant_get(signal.parameters.get(), "(uuu)", &state, &old, &reason);
                if (state == nm::kDeviceStateFailed && reason == nm::kDeviceReasonNoSecrets)
                    deviceLackedSecrets = true;
                return false;
            }
            if (signal.interface != nm::kActive || signal.path != activePath ||
                !g_variant_is_of_type(signal.parameters.get(), G_VARIANT_TYPE("(uu)")))
                return false;
            uint32_t state = 0, reason = 0;
            g_variant_get(signal.parameters.get(), "(uu)", &state, &reason);
            if (state == nm::kActiveActivated) {
                result = JoinResult{JoinOutcome::Joined, 0};
            } else if (state == nm::kActiveDeactivated) {
                // Missing secrets or a failed login, whether from the connection's reason or from
                // an earlier device failure, count as a refusal. Any other reason is a failure,
                // and the result carries the reason code either way.
                const bool refused = reason == nm::kActiveReasonNoSecrets || reason == nm::kActiveReasonLoginFailed ||
                                     deviceLackedSecrets;
                result = JoinResult{refused ? JoinOutcome::Refused : JoinOutcome::Failed, static_cast<int>(reason)};
            }
            return result.has_value();
        };
        // The deadline is fixed before the first wait, so the join timeout counts from here.
        const auto deadline = std::chrono::steady_clock::now() + m_shared->options.joinTimeout;
        // What came with the reply first; then the state itself, in case
        // the activation finished before anything was said.
        watch.Wait(std::chrono::steady_clock::now(), judge);
        if (!result) {
            std::string error;
            // Only the activated state is judged from the property; every other state is left to
            // the signals.
            if (m_bus->Uint32Property(activePath, nm::kActive, "State", &error) == nm::kActiveActivated)
                result = JoinResult{JoinOutcome::Joined, 0};
        }
        if (!result && !watch.Wait(deadline, judge)) {
            Log(what + ": no outcome within " + std::to_string(m_shared->options.joinTimeout.count()) +
                " ms; called off");
            std::string error;
            // A join that runs out of time is deactivated, so it cannot complete later without
            // being reported.
            if (!m_bus->Call(nm::kManagerPath, nm::kManager, "DeactivateConnection",
                             g_variant_new("(o)", activePath.c_str()), nullptr, &error))
                Log(what + ": " + error);
            return {JoinOutcome::Failed, kWifiJoinTimedOut};
        }
        static const char* const kOutcomes[] = {"joined", "refused", "failed"};
        Log(what + ": " + kOutcomes[static_cast<int>(result->outcome)] + " (" + std::to_string(result->code) + ")");
        return *result;
    }

    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<nm::Bus> m_bus;
    const nm::WifiDevice m_device;
    std::mutex m_mutex; // one operation at a time
    std::map<std::string, uint64_t> m_handles;
    std::vector<std::string> m_accessPoints; // by handle - 1
    std::optional<Remembered> m_previous;
    std::string m_ownActive;     // the active connection our last join added
    std::string m_ownConnection; // and its (volatile) settings
};

NetworkManagerWifiRadio::NetworkManagerWifiRadio(NetworkManagerWifiOptions options)
    : m_shared(std::make_shared<Shared>())
{
    // The options are set once here; only the log sink changes later, through SetLog under its
    // mutex.
    m_shared->options = std::move(options);
}

NetworkManagerWifiRadio::~NetworkManagerWifiRadio() = default;

void NetworkManagerWifiRadio::SetLogSink(WifiLogSink sink) { m_shared->SetLog(std::move(sink)); }

namespace {

// The system bus with NetworkManager on it, or null: then there is no Wi-Fi
// interface, which is said once per radio.
template <typename Log>
std::unique_ptr<nm::Bus> ReachNetworkManager(std::atomic<bool>& reportedAbsent, Log log)
{
    std::string why;
    std::unique_ptr<nm::Bus> bus = nm::Bus::Connect(&why);
    // A bus without NetworkManager on it counts as no bus. A NameHasOwner call that answers false
    // leaves `why` empty, hence the fallback text.
    if (bus && !bus->NetworkManagerPresent(&why)) {
        bus.reset();
        if (why.empty())
            why = "NetworkManager is not on the system bus";
    }
    // Only the first failure in a row is logged. Reaching NetworkManager again resets the flag, so
    // the next absence is logged again.
    if (!bus && !reportedAbsent.exchange(true))
        log("no Wi-Fi interface: " + why);
    if (bus)
        reportedAbsent = false;
    return bus;
}

} // namespace

std::vector<std::string> NetworkManagerWifiRadio::WifiInterfaceNames()
{
    std::vector<std::string> names;
    // A fresh connection for this call only, closed when the call returns.
    std::unique_ptr<nm::Bus> bus =
        ReachNetworkManager(m_shared->reportedAbsent, [this](const std::string& line) { m_shared->Log(line); });
    if (!bus)
        return names;
    std::string error;
    for (nm::WifiDevice& device : nm::WifiDevices(*bus, &error))
        names.push_back(std::move(device.name));
    // Only a failed GetDevices leaves an error here; per-device read failures are not reported.
    if (!error.empty())
        m_shared->Log("devices: " + error);
    return names;
}

std::unique_ptr<WifiInterface> NetworkManagerWifiRadio::OpenDefaultInterface()
{
    std::unique_ptr<nm::Bus> bus =
        ReachNetworkManager(m_shared->reportedAbsent, [this](const std::string& line) { m_shared->Log(line); });
    if (!bus)
        return nullptr;
    std::string error;
    std::vector<nm::WifiDevice> devices = nm::WifiDevices(*bus, &error);
    if (devices.empty()) {
        m_shared->Log(error.empty() ? std::string("no Wi-Fi device") : "devices: " + error);
        return nullptr;
    }
    // The first Wi-Fi device in GetDevices order is used, and the bus connection moves into the
    // interface for the interface's life.
    return std::make_unique<Interface>(m_shared, std::move(bus), std::move(devices.front()));
}

} // namespace lumora::platform
