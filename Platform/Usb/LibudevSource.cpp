/*
 * CreateLibudevSource makes a udev context and a netlink monitor and hands both to LibudevSource,
 * which owns them and releases them when destroyed. If any step of the setup fails, everything
 * made so far is released and the result is null. Enumerate rescans the subsystem on every call,
 * while ReceiveEvent takes one queued event per call. Both turn each udev_device into a
 * DeviceRecord through RecordOf before unreferencing it.
 */
#include <libudev.h>

#include "Platform/Usb/UdevUsb.h"

// The host's whole USB devices through libudev: an enumeration of the
// "usb" subsystem's "usb_device"s, and a monitor of udev's events (after
// udev has handled them, so their ID_ properties are set) for the same.

namespace lumora::platform::usb::udev {

namespace {

// Copies every string into the record so it stays valid after the caller unrefs the device; a
// getter that returns null leaves its field empty, and properties lacking a name or value are
// skipped.
DeviceRecord RecordOf(udev_device* device)
{
    DeviceRecord record;
    if (const char* action = udev_device_get_action(device))
        record.action = action;
    if (const char* syspath = udev_device_get_syspath(device))
        record.syspath = syspath;
    if (const char* devtype = udev_device_get_devtype(device))
        record.devtype = devtype;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_device_get_properties_list_entry(device))
    {
        const char* name = udev_list_entry_get_name(entry);
        const char* value = udev_list_entry_get_value(entry);
        if (name && value)
            record.properties[name] = value;
    }
    return record;
}

class LibudevSource final : public DeviceSource {
public:
    LibudevSource(::udev* context, udev_monitor* monitor) : m_udev(context), m_monitor(monitor) {}
    ~LibudevSource() override
    {
        // Releases the monitor before the context it was created from.
        udev_monitor_unref(m_monitor);
        udev_unref(m_udev);
    }

    std::vector<DeviceRecord> Enumerate() override
    {
        std::vector<DeviceRecord> records;
        udev_enumerate* enumeration = udev_enumerate_new(m_udev);
        if (!enumeration)
            return records;
        udev_enumerate_add_match_subsystem(enumeration, "usb");
        udev_enumerate_add_match_property(enumeration, "DEVTYPE", "usb_device");
        // A failed scan, like a failed enumeration creation, yields an empty list rather than an
        // error.
        if (udev_enumerate_scan_devices(enumeration) >= 0) {
            udev_list_entry* entry = nullptr;
            udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration))
            {
                udev_device* device = udev_device_new_from_syspath(m_udev, udev_list_entry_get_name(entry));
                if (!device)
                    continue; // gone meanwhile
                records.push_back(RecordOf(device));
                udev_device_unref(device);
            }
        }
        udev_enumerate_unref(enumeration);
        return records;
    }

    // The descriptor the port polls; readable means ReceiveEvent has something to return.
    int EventDescriptor() const override { return udev_monitor_get_fd(m_monitor); }

    std::optional<DeviceRecord> ReceiveEvent() override
    {
        udev_device* device = udev_monitor_receive_device(m_monitor); // non-blocking socket
        // Null when nothing is queued; the port's watcher takes that as the end of a batch.
        if (!device)
            return std::nullopt;
        DeviceRecord record = RecordOf(device);
        udev_device_unref(device);
        return record;
    }

private:
    ::udev* m_udev;
    udev_monitor* m_monitor;
};

} // namespace

std::unique_ptr<DeviceSource> CreateLibudevSource()
{
    ::udev* context = udev_new();
    if (!context)
        return nullptr;
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    if (!monitor) {
        udev_unref(context);
        return nullptr;
    }
    // The filter is installed before receiving starts, so only usb_device events reach the socket;
    // either failure releases both objects.
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor, "usb", "usb_device") < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    return std::make_unique<LibudevSource>(context, monitor);
}

} // namespace lumora::platform::usb::udev
