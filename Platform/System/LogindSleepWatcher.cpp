// The will-sleep notice from systemd-logind: PrepareForSleep(true) on the
// login manager, which logind sends before sleeping while a delay inhibitor
// is held. The inhibitor is released once the notice is handled and taken
// again on PrepareForSleep(false).
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <atomic>

#include "Platform/System/SleepWatcher.h"
#include "Platform/System/PrivateBus.h"

namespace lumora::platform {

namespace {

// Watches for system sleep through systemd-logind on the system bus. The constructor makes a
// private GLib main context and pushes it as this thread's default, so the connection opened in
// Register and its PrepareForSleep subscription dispatch on that context whenever RunFor or the
// destructor iterates it. Register subscribes, then takes a delay inhibitor whose file descriptor
// holds off sleep until OnSignal has run the callback and closed it. Construction, Register,
// RunFor and destruction must happen on one thread because the context is pushed and popped there;
// Interrupt may come from any thread.
constexpr char kService[] = "org.freedesktop.login1";
constexpr char kPath[] = "/org/freedesktop/login1";
constexpr char kManager[] = "org.freedesktop.login1.Manager";

class LogindSleepWatcher final : public SleepWatcher {
public:
    LogindSleepWatcher() : m_context(g_main_context_new()) { g_main_context_push_thread_default(m_context); }

    // Unsubscribes before closing so no PrepareForSleep is dispatched into a half-destroyed
    // watcher; the pop at the end must match the constructor's push on this same thread.
    ~LogindSleepWatcher() override
    {
        if (m_subscription)
            g_dbus_connection_signal_unsubscribe(m_connection, m_subscription);
        ReleaseInhibitor();
        if (m_connection) {
            g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
            g_object_unref(m_connection);
        }
        // Runs what the closing left behind before the context goes.
        while (g_main_context_iteration(m_context, FALSE)) {
        }
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }

    bool Register(std::function<void()> willSleep) override
    {
        m_willSleep = std::move(willSleep);
        // A private connection of this thread's context, closed with it.
        m_connection = OpenPrivateBusConnection(G_BUS_TYPE_SYSTEM);
        if (!m_connection)
            return false;
        // The subscription binds to the thread-default context pushed in the constructor, and with
        // sender, interface, member and path all fixed only logind's PrepareForSleep arrives.
        m_subscription = g_dbus_connection_signal_subscribe(m_connection, kService, kManager, "PrepareForSleep", kPath,
                                                            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &OnSignal, this,
                                                            nullptr);
        // The login manager answers: it is there.
        return TakeInhibitor();
    }

    // A one-shot timer sets `due` after `slice`; each blocking iteration returns when a source
    // dispatches or Interrupt wakes the context, so a signal arriving mid-slice is handled without
    // ending the slice.
    void RunFor(std::chrono::milliseconds slice) override
    {
        bool due = false;
        GSource* timer = g_timeout_source_new(static_cast<guint>(slice.count()));
        g_source_set_callback(
            timer,
            [](gpointer flag) -> gboolean {
                *static_cast<bool*>(flag) = true;
                return G_SOURCE_REMOVE;
            },
            &due, nullptr);
        g_source_attach(timer, m_context);
        while (!due && !m_interrupted.load())
            g_main_context_iteration(m_context, TRUE);
        // The timer is still attached when Interrupt ended the wait early; destroying it stops its
        // callback from writing to `due` after this frame is gone.
        g_source_destroy(timer);
        g_source_unref(timer);
    }

    void Interrupt() override
    {
        m_interrupted.store(true);
        // Wakes a blocking g_main_context_iteration so the loop rechecks the flag; the flag is
        // never cleared, so later RunFor calls return at once.
        g_main_context_wakeup(m_context);
    }

private:
    static void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer self)
    {
        auto* watcher = static_cast<LogindSleepWatcher*>(self);
        gboolean sleeping = FALSE;
        // Parameters of any other shape are ignored rather than read.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
            return;
        g_variant_get(parameters, "(b)", &sleeping);
        if (sleeping) {
            if (watcher->m_willSleep)
                watcher->m_willSleep();
            watcher->ReleaseInhibitor(); // lets the sleep go ahead
        } else {
            // On wake a fresh delay inhibitor is taken so the next sleep is held off again; its
            // result is not reported.
            watcher->TakeInhibitor();
        }
    }

    // Releases any held descriptor first, so at most one inhibitor is open. Inhibit replies with a
    // handle that indexes the returned fd list; g_unix_fd_list_get returns a duplicate the watcher
    // then owns, and unreffing the list closes the list's own copy. The call waits up to 5000 ms.
    bool TakeInhibitor()
    {
        ReleaseInhibitor();
        GUnixFDList* fds = nullptr;
        GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
            m_connection, kService, kPath, kManager, "Inhibit",
            g_variant_new("(ssss)", "sleep", "Lumora", "Tell the projectors before sleeping", "delay"),
            G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &fds, nullptr, nullptr);
        if (!reply) {
            if (fds)
                g_object_unref(fds);
            return false;
        }
        gint32 index = -1;
        g_variant_get(reply, "(h)", &index);
        g_variant_unref(reply);
        if (fds) {
            m_inhibitor = g_unix_fd_list_get(fds, index, nullptr);
            g_object_unref(fds);
        }
        // False when the call failed or the reply carried no usable descriptor.
        return m_inhibitor >= 0;
    }

    void ReleaseInhibitor()
    {
        // Closing the descriptor is what tells logind this process no longer holds off the sleep.
        if (m_inhibitor >= 0)
            close(m_inhibitor);
        m_inhibitor = -1;
    }

    GMainContext* m_context;
    GDBusConnection* m_connection = nullptr;
    guint m_subscription = 0;
    int m_inhibitor = -1;
    std::function<void()> m_willSleep;
    std::atomic<bool> m_interrupted{false};
};

} // namespace

std::unique_ptr<SleepWatcher> CreateLogindSleepWatcher() { return std::make_unique<LogindSleepWatcher>(); }

} // namespace lumora::platform
