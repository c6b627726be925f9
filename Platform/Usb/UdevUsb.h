#pragma once
// The libudev backend of the registry notifications: whole USB devices
// (subsystem "usb", device type "usb_device") become registry services with
// the integer properties "idVendor" and "idProduct"; a notification port
// reports them Matched when they are added and Terminated when they go.
//
// The device records come from a DeviceSource: libudev on a real host (an
// enumeration of what is attached, then the monitor's add/remove events), or
// a scripted source in tests. The port reads its source on a watcher thread
// of its own and delivers every notice on the run loop it was added to.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Base/LumoraExport.h"
#include "Platform/Usb/Usb.h"

namespace lumora::platform::usb::udev {

// One device as udev reports it.
struct DeviceRecord {
    std::string action;  // "add", "remove", "bind", …; empty from an enumeration
    std::string syspath; // the device's identity across its events
    std::string devtype; // "usb_device" for a whole device
    std::map<std::string, std::string> properties; // PRODUCT, ID_VENDOR_ID, ID_MODEL_ID, …
};

struct UsbIds {
    uint32_t vendor = 0;
    uint32_t product = 0;
};

// The vendor and product of a whole USB device: ID_VENDOR_ID and
// ID_MODEL_ID (four hex digits each) when both are there, else the kernel's
// PRODUCT ("vendor/product/release", hex). Nothing for interfaces, other
// device types, or values that are not hex numbers of at most 16 bits.
LUMORA_EXPORT std::optional<UsbIds> ParseUsbIds(const DeviceRecord& record);

// Whether a device's ids hold `value` (decimal text, as the notification
// keys give it) under the registry key "idVendor" or "idProduct".
LUMORA_EXPORT bool IdsMatch(const UsbIds& ids, const std::string& key, const std::string& value);

// The source of device records.
class LUMORA_EXPORT DeviceSource {
public:
    virtual ~DeviceSource();
    // The whole USB devices attached now.
    virtual std::vector<DeviceRecord> Enumerate() = 0;
    // A descriptor that turns readable when an event waits; -1 when none.
    virtual int EventDescriptor() const = 0;
    // The next waiting event, or nothing.
    virtual std::optional<DeviceRecord> ReceiveEvent() = 0;
};

// libudev's view of the host; null when udev cannot be reached.
LUMORA_EXPORT std::unique_ptr<DeviceSource> CreateLibudevSource();

// The USB devices known to the ports of one host, as registry services.
// A device keeps its service while attached; one attached again gets a new
// one. A service that went away finds nothing.
class LUMORA_EXPORT DeviceTable {
public:
    // The service of an attached device, made when it is new.
    ServiceId Attach(const std::string& syspath, const UsbIds& ids);
    void Detach(const std::string& syspath);
    std::optional<UsbIds> Ids(ServiceId service) const;

private:
    struct Entry {
        ServiceId service;
        UsbIds ids;
        bool attached;
    };
    mutable std::mutex m_mutex;
    std::map<std::string, Entry> m_bySyspath;
    ServiceId m_nextService = 0;
};

// The registry of a host whose USB devices come from a DeviceTable.
class LUMORA_EXPORT DeviceTableRegistry final : public Registry {
public:
    explicit DeviceTableRegistry(std::shared_ptr<DeviceTable> table) : m_table(std::move(table)) {}
    std::string ClassName(ServiceId) override { return {}; }
    ServiceList Parents(ServiceId) override { return {}; }
    ServiceList Children(ServiceId) override { return {}; }
    std::optional<int64_t> IntegerProperty(ServiceId service, const std::string& key,
                                           const std::string& subKey) override;
    std::optional<std::string> StringProperty(ServiceId, const std::string&) override { return std::nullopt; }

private:
    std::shared_ptr<DeviceTable> m_table;
};

// A notification port over a device source. The devices attached when it
// is made are known at once (and reported as present by Matched
// registrations); events are read only after AddToLoop.
LUMORA_EXPORT std::unique_ptr<NotificationPort> CreateNotificationPort(std::unique_ptr<DeviceSource> source,
                                                                       std::shared_ptr<DeviceTable> table);

} // namespace lumora::platform::usb::udev
