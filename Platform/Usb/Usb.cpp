#include "Platform/Usb/Usb.h"

#include "Platform/Usb/UdevUsb.h"

#include <sys/stat.h>

#include <atomic>
#include <future>

namespace lumora::platform::usb {

// ---------------------------------------------------------------- run loop

void RunLoop::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_thread = std::this_thread::get_id();
    while (!m_stopped) {
        if (m_tasks.empty()) {
            m_changed.wait(lock, [&] { return m_stopped || !m_tasks.empty(); });
            continue;
        }
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        m_busy = true;
        lock.unlock();
        task();
        task = nullptr; // captured state goes before the loop counts as idle
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
    }
    std::deque<std::function<void()>> dropped;
    dropped.swap(m_tasks);
    m_thread = std::thread::id();
    m_changed.notify_all();
    lock.unlock();
    dropped.clear(); // outside the lock: dropped tasks may own anything
}

void RunLoop::Stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopped = true;
    m_changed.notify_all();
}

bool RunLoop::Post(std::function<void()> task)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopped)
        return false;
    m_tasks.push_back(std::move(task));
    m_changed.notify_all();
    return true;
}

bool RunLoop::PerformAndWait(std::function<void()> task)
{
    if (IsLoopThread()) {
        task();
        return true;
    }
    // The promise is kept by the queued task: a task dropped unrun breaks it,
    // which ends the wait as well.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    if (!Post([task = std::move(task), done] {
            task();
            done->set_value();
        }))
        return false;
    try {
        finished.get();
        return true;
    } catch (const std::future_error&) {
        return false;
    }
}

bool RunLoop::IsLoopThread() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_thread == std::this_thread::get_id();
}

bool RunLoop::WaitUntilIdle(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_stopped || (m_tasks.empty() && !m_busy); });
}

bool RunLoop::IsStopped() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stopped;
}

HidQueue::~HidQueue() = default;
HidDevice::~HidDevice() = default;
HidManager::~HidManager() = default;
Registry::~Registry() = default;
NotificationPort::~NotificationPort() = default;
Disk::~Disk() = default;
DiskArbitrationSession::~DiskArbitrationSession() = default;
ScsiTask::~ScsiTask() = default;
ScsiTaskDevice::~ScsiTaskDevice() = default;
MmcDevice::~MmcDevice() = default;
PlugInInterface::~PlugInInterface() = default;
UsbHost::~UsbHost() = default;

// ---------------------------------------------------------------- default host

namespace {

// The host's devices: registry notifications of whole USB devices come from
// libudev (UdevUsb.h), with their ids in the registry. No HID backend is
// built: the HID manager cannot be opened, so a search for the dongle fails
// at once instead of waiting for a device that cannot appear; nothing else
// is offered.
class NoHidManager final : public HidManager {
public:
    void SetDeviceMatching(uint32_t, uint32_t) override {}
    void RegisterDeviceCallbacks(HidDeviceCallback, HidDeviceCallback) override {}
    void UnregisterDeviceCallbacks() override {}
    void Schedule(RunLoopRef) override {}
    void Unschedule() override {}
    IOReturnCode Open() override { return kIOReturnUnsupported; }
    IOReturnCode Close() override { return kIOReturnNotOpen; }
    std::vector<HidDeviceRef> CopyDevices() override { return {}; }
};

class LinuxHost final : public UsbHost {
public:
    std::unique_ptr<HidManager> CreateHidManager() override { return std::make_unique<NoHidManager>(); }
    Registry& GetRegistry() override { return m_registry; }
    std::unique_ptr<NotificationPort> CreateNotificationPort() override
    {
        return udev::CreateNotificationPort(udev::CreateLibudevSource(), m_devices);
    }
    std::unique_ptr<DiskArbitrationSession> CreateDiskArbitrationSession() override { return nullptr; }
    IOReturnCode CreatePlugInInterface(ServiceId, std::unique_ptr<PlugInInterface>&) override
    {
        return kIOReturnUnsupported;
    }
    bool PathExists(const std::string& path) override
    {
        struct stat info {};
        return !path.empty() && ::stat(path.c_str(), &info) == 0;
    }
    void StartThread(std::function<void()> body) override { std::thread(std::move(body)).detach(); }

private:
    std::shared_ptr<udev::DeviceTable> m_devices = std::make_shared<udev::DeviceTable>();
    udev::DeviceTableRegistry m_registry{m_devices};
};

std::atomic<UsbHost*> g_installedUsbHost{nullptr};

UsbHost& DefaultHost()
{
    static LinuxHost host;
    return host;
}

} // namespace

UsbHost& CurrentUsbHost()
{
    UsbHost* installed = g_installedUsbHost.load();
    return installed ? *installed : DefaultHost();
}

UsbHost* InstallUsbHostForTesting(UsbHost* host)
{
    return g_installedUsbHost.exchange(host);
}

} // namespace lumora::platform::usb
