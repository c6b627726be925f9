/*
 * Turns udev device records into registry service ids and matching notifications. ParseUsbIds
 * reads vendor and product from a record, DeviceTable hands out a service id per attached syspath,
 * and DeviceTableRegistry answers idVendor and idProduct queries from that table.
 * UdevNotificationPort seeds its known devices from one enumeration when it is built. After
 * AddToLoop, a watcher thread polls the source and an eventfd and applies add, bind and remove
 * events to the table and the known set. It posts Matched or Terminated notices to the loop;
 * registrations, known devices and the loop live in a PortState that posted tasks share, so a task
 * that runs after a registration is removed does nothing.
 */
#include "Platform/Usb/UdevUsb.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>

namespace lumora::platform::usb::udev {

// ---------------------------------------------------------------- ids

namespace {

// A hex number of one to four digits.
std::optional<uint32_t> ParseHex16(const std::string& text)
{
    // At most four digits keeps the value within 16 bits, e.g. "1a2b" gives 1*4096 + 10*256 + 2*16
    // + 11 = 6699; an empty string or any non-hex character gives nullopt.
    if (text.empty() || text.size() > 4)
        return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

std::optional<std::string> Property(const DeviceRecord& record, const std::string& key)
{
    auto found = record.properties.find(key);
    if (found == record.properties.end())
        return std::nullopt;
    return found->second;
}

// A decimal number as the notification keys give it.
std::optional<uint32_t> ParseDecimal(const std::string& text)
{
    // Ten digits cover UINT32_MAX (4294967295) and cannot overflow the 64-bit accumulator;
    // "4294967296" parses but is then rejected.
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > UINT32_MAX)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

} // namespace

std::optional<UsbIds> ParseUsbIds(const DeviceRecord& record)
{
    // The record's own devtype wins, with the DEVTYPE property as fallback, so interface records
    // and other types are rejected.
    const std::string devtype = !record.devtype.empty() ? record.devtype : Property(record, "DEVTYPE").value_or("");
    if (devtype != "usb_device")
        return std::nullopt;
    const auto vendorText = Property(record, "ID_VENDOR_ID");
    const auto modelText = Property(record, "ID_MODEL_ID");
    // When both ID_ properties are present they decide alone: a malformed one fails the parse
    // without falling back to PRODUCT.
    if (vendorText && modelText) {
        const auto vendor = ParseHex16(*vendorText);
        const auto product = ParseHex16(*modelText);
        if (vendor && product)
            return UsbIds{*vendor, *product};
        return std::nullopt;
    }
    const auto product = Property(record, "PRODUCT");
    if (!product)
        return std::nullopt;
    // PRODUCT needs at least two slashes; the text before the first is the vendor and the text
    // between the first and second is the product, e.g. "1a2b/3c/100" gives 6699 and 60.
    const size_t first = product->find('/');
    const size_t second = first == std::string::npos ? std::string::npos : product->find('/', first + 1);
    if (second == std::string::npos)
        return std::nullopt;
    const auto vendorId = ParseHex16(product->substr(0, first));
    const auto productId = ParseHex16(product->substr(first + 1, second - first - 1));
    if (!vendorId || !productId)
        return std::nullopt;
    return UsbIds{*vendorId, *productId};
}

bool IdsMatch(const UsbIds& ids, const std::string& key, const std::string& value)
{
    // The registration's value is decimal text, so vendor 6699 matches "6699" and not "1a2b"; keys
    // other than idVendor and idProduct never match.
    const auto wanted = ParseDecimal(value);
    if (!wanted)
        return false;
    if (key == "idVendor")
        return ids.vendor == *wanted;
    if (key == "idProduct")
        return ids.product == *wanted;
    return false;
}

DeviceSource::~DeviceSource() = default;

// ---------------------------------------------------------------- table

ServiceId DeviceTable::Attach(const std::string& syspath, const UsbIds& ids)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Re-attaching an attached syspath returns its existing id; a new or detached syspath gets a
    // fresh id, so a replugged device becomes a new service.
    auto found = m_bySyspath.find(syspath);
    if (found != m_bySyspath.end() && found->second.attached)
        return found->second.service;
    if (++m_nextService == 0) // never 0, which is no service
        ++m_nextService;
    m_bySyspath[syspath] = Entry{m_nextService, ids, true};
    return m_nextService;
}

void DeviceTable::Detach(const std::string& syspath)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_bySyspath.find(syspath);
    // The entry is kept, but Ids stops answering for its service; an unknown syspath is ignored.
    if (found != m_bySyspath.end())
        found->second.attached = false;
}

std::optional<UsbIds> DeviceTable::Ids(ServiceId service) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Linear scan, since the map is keyed by syspath rather than by service.
    for (const auto& [syspath, entry] : m_bySyspath)
        if (entry.service == service && entry.attached)
            return entry.ids;
    return std::nullopt;
}

std::optional<int64_t> DeviceTableRegistry::IntegerProperty(ServiceId service, const std::string& key,
                                                            const std::string& subKey)
{
    // Only top-level idVendor and idProduct of an attached device are answered; any sub key, other
    // key or detached service gives nullopt.
    if (!subKey.empty())
        return std::nullopt;
    const auto ids = m_table->Ids(service);
    if (!ids)
        return std::nullopt;
    if (key == "idVendor")
        return ids->vendor;
    if (key == "idProduct")
        return ids->product;
    return std::nullopt;
}

// ---------------------------------------------------------------- port

namespace {

// What the port, its watcher thread and the tasks it posted share: the
// registrations and the devices this port has reported. Tasks find a
// registration removed meanwhile gone and do nothing.
struct PortState {
    struct Registration {
        RegistryEvent event;
        std::string key;
        std::string value;
        std::function<void(const ServiceList&)> callback;
    };
    struct Known {
        ServiceId service;
        UsbIds ids;
    };

    std::mutex mutex;
    std::map<uint32_t, Registration> registrations;
    std::map<std::string, Known> known; // by syspath
    // Last handle given out; handles skip 0, the failure return of AddMatchingNotification.
    uint32_t nextHandle = 0;
    // Null until AddToLoop and again after destruction; Notify drops notices while it is null
    // rather than queueing them.
    RunLoopRef loop;

    // Under the mutex: posts the notice to every registration of `event`
    // that the device matches.
    void Notify(RegistryEvent event, const Known& device, const std::shared_ptr<PortState>& self)
    {
        if (!loop)
            return;
        for (const auto& [handle, registration] : registrations) {
            if (registration.event != event || !IdsMatch(device.ids, registration.key, registration.value))
                continue;
            const uint32_t target = handle;
            const ServiceId service = device.service;
            // The task carries only the shared state and the handle and looks the callback up
            // again when it runs, so a registration removed after posting is skipped. The callback
            // runs outside the mutex, so it can add or remove registrations without deadlocking.
            loop->Post([self, target, service] {
                std::function<void(const ServiceList&)> callback;
                {
                    std::lock_guard<std::mutex> lock(self->mutex);
                    auto found = self->registrations.find(target);
                    if (found == self->registrations.end())
                        return;
                    callback = found->second.callback;
                }
                callback(ServiceList{service});
            });
        }
    }
};

class UdevNotificationPort final : public NotificationPort {
public:
    UdevNotificationPort(std::unique_ptr<DeviceSource> source, std::shared_ptr<DeviceTable> table)
        : m_source(std::move(source)), m_table(std::move(table)), m_state(std::make_shared<PortState>()),
          m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        // Devices present now enter the table and the known set without any notice; callers learn
        // of them only through the present list of a Matched registration.
        for (const DeviceRecord& record : m_source->Enumerate()) {
            const auto ids = ParseUsbIds(record);
            if (!ids || record.syspath.empty())
                continue;
            m_state->known[record.syspath] = PortState::Known{m_table->Attach(record.syspath, *ids), *ids};
        }
    }

    ~UdevNotificationPort() override
    {
        // The flag is set first and then the eventfd is written to wake the blocked poll, so the
        // watcher, which uses this object, is joined before any member goes away.
        m_stopping = true;
        if (m_wake >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t written = ::write(m_wake, &one, sizeof one);
        }
        if (m_watcher.joinable())
            m_watcher.join();
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->registrations.clear(); // tasks already posted do nothing
            m_state->loop.reset();
        }
        if (m_wake >= 0)
            ::close(m_wake);
    }

    void AddToLoop(RunLoopRef loop) override
    {
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->loop = std::move(loop);
        }
        // Only the first call starts the watcher, and only when both the eventfd and the source
        // descriptor are usable; later calls just replace the loop.
        if (!m_watcher.joinable() && m_wake >= 0 && m_source->EventDescriptor() >= 0)
            m_watcher = std::thread([this] { Watch(); });
    }

    uint32_t AddMatchingNotification(RegistryEvent event, const std::string& key, const std::string& value,
                                     std::function<void(const ServiceList&)> callback, ServiceList& present,
                                     IOReturnCode& error) override
    {
        present.clear();
        // Rejected registrations get no handle and return 0 with kIOReturnUnsupported.
        if (!callback || (key != "idVendor" && key != "idProduct")) {
            error = kIOReturnUnsupported;
            return 0;
        }
        error = kIOReturnSuccess;
        std::lock_guard<std::mutex> lock(m_state->mutex);
        // Only Matched registrations receive the currently known devices; Terminated registrations
        // always get an empty list.
        if (event == RegistryEvent::Matched)
            for (const auto& [syspath, device] : m_state->known)
                if (IdsMatch(device.ids, key, value))
                    present.push_back(device.service);
        if (++m_state->nextHandle == 0)
            ++m_state->nextHandle;
        const uint32_t handle = m_state->nextHandle;
        m_state->registrations[handle] = PortState::Registration{event, key, value, std::move(callback)};
        return handle;
    }

    void RemoveNotification(uint32_t handle) override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->registrations.erase(handle);
    }

private:
    void Watch()
    {
        const int events = m_source->EventDescriptor();
        while (!m_stopping) {
            pollfd watched[2] = {{events, POLLIN, 0}, {m_wake, POLLIN, 0}};
            // No timeout: only a source event, the eventfd or an error wakes it.
            const int ready = ::poll(watched, 2, -1);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Any write to the eventfd means stop, since only the destructor writes to it.
            if (m_stopping || (watched[1].revents & POLLIN))
                return;
            if (watched[0].revents & (POLLERR | POLLHUP | POLLNVAL))
                return; // the source is gone: no further notices
            if (!(watched[0].revents & POLLIN))
                continue;
            // Bounded: a source that keeps reporting yields to the stop check.
            for (int i = 0; i < 256 && !m_stopping; ++i) {
                // An empty receive ends the batch and returns to poll.
                auto record = m_source->ReceiveEvent();
                if (!record)
                    break;
                Apply(*record);
            }
        }
    }

    void Apply(const DeviceRecord& record)
    {
        if (record.syspath.empty())
            return;
        std::lock_guard<std::mutex> lock(m_state->mutex);
        // A remove for an unknown syspath is ignored; otherwise the device leaves the known set
        // and the table before its Terminated notice is posted.
        if (record.action == "remove") {
            auto found = m_state->known.find(record.syspath);
            if (found == m_state->known.end())
                return;
            const PortState::Known device = found->second;
            m_state->known.erase(found);
            m_table->Detach(record.syspath);
            m_state->Notify(RegistryEvent::Terminated, device, m_state);
            return;
        }
        // bind is treated like add and other actions are ignored; an already known syspath is not
        // reported again, so add followed by bind notifies once.
        if (record.action != "add" && record.action != "bind")
            return;
        if (m_state->known.count(record.syspath))
            return;
        const auto ids = ParseUsbIds(record);
        if (!ids)
            return;
        const PortState::Known device{m_table->Attach(record.syspath, *ids), *ids};
        m_state->known[record.syspath] = device;
        m_state->Notify(RegistryEvent::Matched, device, m_state);
    }

    std::unique_ptr<DeviceSource> m_source;
    std::shared_ptr<DeviceTable> m_table;
    std::shared_ptr<PortState> m_state;
    // An eventfd, or -1 if creating it failed, which keeps the watcher from ever starting.
    int m_wake;
    std::atomic<bool> m_stopping{false};
    std::thread m_watcher;
};

} // namespace

std::unique_ptr<NotificationPort> CreateNotificationPort(std::unique_ptr<DeviceSource> source,
                                                         std::shared_ptr<DeviceTable> table)
{
    // Either input missing gives null instead of a port.
    if (!source || !table)
        return nullptr;
    return std::make_unique<UdevNotificationPort>(std::move(source), std::move(table));
}

} // namespace lumora::platform::usb::udev
