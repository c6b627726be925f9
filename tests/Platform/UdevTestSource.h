#pragma once
// A scripted udev-like device source: the devices attached at enumeration,
// then events the test sends, one pipe byte each so the port's watcher
// wakes as it would on udev's monitor socket.
#include <fcntl.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Usb/UdevUsb.h"

namespace lumora::test {

namespace udev = lumora::platform::usb::udev;

// A whole USB device's record as udev reports it after its rules ran.
inline udev::DeviceRecord UsbDevice(const std::string& action, const std::string& syspath, const char* vendor,
                                    const char* product)
{
    udev::DeviceRecord record;
    record.action = action;
    record.syspath = syspath;
    record.devtype = "usb_device";
    record.properties = {{"SUBSYSTEM", "usb"}, {"DEVTYPE", "usb_device"}, {"ID_VENDOR_ID", vendor},
                         {"ID_MODEL_ID", product}};
    return record;
}

class ScriptedDeviceSource final : public udev::DeviceSource {
public:
    // What the test keeps to drive the source after the port took it.
    struct Script {
        std::mutex mutex;
        std::vector<udev::DeviceRecord> attached;
        std::deque<udev::DeviceRecord> events;
        int writeEnd = -1;

        void Send(const udev::DeviceRecord& record)
        {
            {
                std::lock_guard lock(mutex);
                events.push_back(record);
            }
            const char byte = 1;
            [[maybe_unused]] ssize_t written = ::write(writeEnd, &byte, 1);
        }
    };

    explicit ScriptedDeviceSource(std::shared_ptr<Script> script) : m_script(std::move(script))
    {
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
            m_readEnd = ends[0];
            m_script->writeEnd = ends[1];
            m_writeEnd = ends[1];
        }
    }
    ~ScriptedDeviceSource() override
    {
        std::lock_guard lock(m_script->mutex);
        m_script->writeEnd = -1;
        ::close(m_readEnd);
        ::close(m_writeEnd);
    }

    std::vector<udev::DeviceRecord> Enumerate() override
    {
        std::lock_guard lock(m_script->mutex);
        return m_script->attached;
    }
    int EventDescriptor() const override { return m_readEnd; }
    std::optional<udev::DeviceRecord> ReceiveEvent() override
    {
        char byte;
        if (::read(m_readEnd, &byte, 1) != 1)
            return std::nullopt;
        std::lock_guard lock(m_script->mutex);
        if (m_script->events.empty())
            return std::nullopt;
        udev::DeviceRecord record = m_script->events.front();
        m_script->events.pop_front();
        return record;
    }

private:
    std::shared_ptr<Script> m_script;
    int m_readEnd = -1;
    int m_writeEnd = -1;
};

} // namespace lumora::test
