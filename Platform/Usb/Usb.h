#pragma once
// The USB facilities the dongle transport needs, as a small layer of our own:
// a run loop that a callbacks thread runs, HID device matching with removal,
// reports out and queued input values in, a registry of device services with
// matched/terminated notifications, a disk-arbitration session (disk-appeared
// notice, whole-disk mount and unmount), and SCSI task devices with exclusive
// access. Every notification is delivered on the run loop its source was
// scheduled on.
//
// The process uses one host (CurrentUsbHost). Without a real backend the
// host offers no devices and its HID manager cannot be opened; tests install
// the in-memory fake of FakeUsb.h.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Engine/common/LumoraExport.h"

namespace lumora::platform::usb {

// Result codes of the platform calls (0 = success).
using IOReturnCode = int32_t;
constexpr IOReturnCode kIOReturnSuccess = 0;
constexpr IOReturnCode kIOReturnError = static_cast<int32_t>(0xE00002BC);
constexpr IOReturnCode kIOReturnNoDevice = static_cast<int32_t>(0xE00002C0);
constexpr IOReturnCode kIOReturnExclusiveAccess = static_cast<int32_t>(0xE00002C5);
constexpr IOReturnCode kIOReturnUnsupported = static_cast<int32_t>(0xE00002C7);
constexpr IOReturnCode kIOReturnNotOpen = static_cast<int32_t>(0xE00002CD);

// ---------------------------------------------------------------- run loop

// Runs queued tasks, in order, on the thread that calls Run until Stop.
class LUMORA_EXPORT RunLoop {
public:
    // Runs tasks until Stop; tasks still queued then are dropped.
    void Run();
    // Ends Run after the task in progress; later posts are refused.
    void Stop();
    // Queues a task; false when the loop was stopped.
    bool Post(std::function<void()> task);
    // Runs the task on the loop and waits until it ran or was dropped; runs
    // it directly when called on the loop's own thread. True when it ran.
    bool PerformAndWait(std::function<void()> task);
    bool IsLoopThread() const;
    // Waits (real time, bounded) until nothing is queued or running.
    bool WaitUntilIdle(std::chrono::milliseconds limit);
    bool IsStopped() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopped = false;
    bool m_busy = false;
    std::thread::id m_thread;
};

using RunLoopRef = std::shared_ptr<RunLoop>;

// ---------------------------------------------------------------- HID

enum class HidElementType : uint32_t {
    InputMisc = 1,
    InputButton = 2,
    InputAxis = 3,
    InputScanCodes = 4,
    Output = 129,
    Feature = 257,
    Collection = 513,
};

struct HidElement {
    HidElementType type = HidElementType::InputMisc;
    uint32_t reportId = 0;
    uint32_t reportCount = 0; // payload bytes after the report id byte
};

// One queued input value: its element and the value's bytes.
struct HidValue {
    HidElement element;
    std::vector<uint8_t> bytes;
};

enum class HidReportType { Input, Output, Feature };

class LUMORA_EXPORT HidQueue {
public:
    virtual ~HidQueue();
    virtual void AddElement(const HidElement& element) = 0;
    // Told on the scheduled loop when values wait (0) or the queue failed.
    virtual void RegisterValueAvailableCallback(std::function<void(IOReturnCode)> callback) = 0;
    virtual void Schedule(RunLoopRef loop) = 0;
    virtual void Unschedule() = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // Takes the oldest queued value; false when the queue is empty.
    virtual bool CopyNextValue(HidValue& value) = 0;
};

class LUMORA_EXPORT HidDevice {
public:
    virtual ~HidDevice();
    virtual IOReturnCode Open() = 0;
    virtual IOReturnCode Close() = 0;
    // False when the elements cannot be read.
    virtual bool CopyElements(std::vector<HidElement>& elements) = 0;
    // Writes one report synchronously; `data` starts with the report id byte.
    virtual IOReturnCode SetReport(HidReportType type, uint32_t reportId, const uint8_t* data, size_t length) = 0;
    // An input-value queue of `depth` values; null when none can be made.
    virtual std::unique_ptr<HidQueue> CreateQueue(uint32_t depth) = 0;
};

using HidDeviceRef = std::shared_ptr<HidDevice>;
using HidDeviceCallback = std::function<void(IOReturnCode, HidDeviceRef)>;

class LUMORA_EXPORT HidManager {
public:
    virtual ~HidManager();
    // Devices with this USB vendor and product id match.
    virtual void SetDeviceMatching(uint32_t vendorId, uint32_t productId) = 0;
    // Matched and removed notices, on the scheduled loop; matching devices
    // already present are reported once the manager is open.
    virtual void RegisterDeviceCallbacks(HidDeviceCallback matched, HidDeviceCallback removed) = 0;
    virtual void UnregisterDeviceCallbacks() = 0;
    virtual void Schedule(RunLoopRef loop) = 0;
    virtual void Unschedule() = 0;
    virtual IOReturnCode Open() = 0;
    virtual IOReturnCode Close() = 0;
    // The devices that match now (empty: none).
    virtual std::vector<HidDeviceRef> CopyDevices() = 0;
};

// ---------------------------------------------------------------- registry

// A registry service handle; 0 is none. Handles of services that went away
// stay harmless: their lookups find nothing.
using ServiceId = uint32_t;
using ServiceList = std::vector<ServiceId>;

class LUMORA_EXPORT Registry {
public:
    virtual ~Registry();
    virtual std::string ClassName(ServiceId service) = 0;
    virtual ServiceList Parents(ServiceId service) = 0;
    virtual ServiceList Children(ServiceId service) = 0;
    // An integer property, or with `subKey` an integer inside a dictionary property.
    virtual std::optional<int64_t> IntegerProperty(ServiceId service, const std::string& key,
                                                   const std::string& subKey = {}) = 0;
    virtual std::optional<std::string> StringProperty(ServiceId service, const std::string& key) = 0;
};

enum class RegistryEvent { Matched, Terminated };

// Delivers registry notifications on one loop; destroying it ends them all.
class LUMORA_EXPORT NotificationPort {
public:
    virtual ~NotificationPort();
    virtual void AddToLoop(RunLoopRef loop) = 0;
    // Arms notices for services whose property `key` holds `value`. For
    // Matched, `present` receives the services matching now. Returns a
    // non-zero registration handle, or 0 with `error` set.
    virtual uint32_t AddMatchingNotification(RegistryEvent event, const std::string& key, const std::string& value,
                                             std::function<void(const ServiceList&)> callback, ServiceList& present,
                                             IOReturnCode& error) = 0;
    virtual void RemoveNotification(uint32_t handle) = 0;
};

// ---------------------------------------------------------------- disks

struct DiskDescription {
    std::string deviceVendor;
    std::string deviceModel;
    std::string volumePath; // empty when no volume is mounted
    bool wholeMedia = false;
};

class LUMORA_EXPORT Disk {
public:
    virtual ~Disk();
    // None when the disk cannot be described (gone).
    virtual std::optional<DiskDescription> CopyDescription() = 0;
    // The disk's media service (0 when gone).
    virtual ServiceId Media() = 0;
};

using DiskRef = std::shared_ptr<Disk>;

class LUMORA_EXPORT DiskArbitrationSession {
public:
    virtual ~DiskArbitrationSession();
    virtual void Schedule(RunLoopRef loop) = 0;
    virtual void Unschedule() = 0;
    // Reports disks present now and later, on the scheduled loop.
    virtual void RegisterDiskAppearedCallback(bool wholeMediaOnly, std::function<void(DiskRef)> callback) = 0;
    virtual void UnregisterDiskAppearedCallback() = 0;
    // The disk of a media service; null when there is none.
    virtual DiskRef DiskFromMedia(ServiceId media) = 0;
    // Requests; the completion runs on the scheduled loop with whether the
    // request was refused.
    virtual void MountWholeDisk(DiskRef disk, std::function<void(DiskRef, bool dissented)> completion) = 0;
    virtual void UnmountWholeDisk(DiskRef disk, std::function<void(DiskRef, bool dissented)> completion) = 0;
};

// ---------------------------------------------------------------- SCSI

constexpr size_t kScsiSenseSize = 18;
constexpr uint8_t kScsiTaskStatusGood = 0;
constexpr uint8_t kScsiTaskStatusCheckCondition = 2;

enum class ScsiDataDirection { None, FromInitiatorToTarget, FromTargetToInitiator };

class LUMORA_EXPORT ScsiTask {
public:
    virtual ~ScsiTask();
    virtual IOReturnCode SetCommandDescriptorBlock(const uint8_t* cdb, uint8_t size) = 0;
    virtual IOReturnCode SetScatterGatherEntry(const uint8_t* data, uint64_t size, uint64_t transferCount,
                                               ScsiDataDirection direction) = 0;
    virtual IOReturnCode SetTimeoutDuration(uint32_t milliseconds) = 0;
    // Runs the task to its end; fills the sense data, task status and bytes transferred.
    virtual IOReturnCode ExecuteTaskSync(uint8_t (&sense)[kScsiSenseSize], uint8_t& taskStatus,
                                         uint64_t& transferred) = 0;
    virtual IOReturnCode GetServiceResponse(uint32_t& response) = 0;
};

class LUMORA_EXPORT ScsiTaskDevice {
public:
    virtual ~ScsiTaskDevice();
    virtual IOReturnCode ObtainExclusiveAccess() = 0;
    virtual void ReleaseExclusiveAccess() = 0;
    // Null when no task can be made.
    virtual std::unique_ptr<ScsiTask> CreateTask() = 0;
};

// The MMC (optical drive) interface of a device; it hands out the SCSI task interface.
class LUMORA_EXPORT MmcDevice {
public:
    virtual ~MmcDevice();
    virtual std::unique_ptr<ScsiTaskDevice> GetScsiTaskDeviceInterface() = 0;
};

// The user-client plug-in of a device service.
class LUMORA_EXPORT PlugInInterface {
public:
    virtual ~PlugInInterface();
    virtual std::unique_ptr<MmcDevice> QueryMmcDeviceInterface() = 0;
};

// ---------------------------------------------------------------- host

class LUMORA_EXPORT UsbHost {
public:
    virtual ~UsbHost();
    virtual std::unique_ptr<HidManager> CreateHidManager() = 0;
    virtual Registry& GetRegistry() = 0;
    // Null when none can be made.
    virtual std::unique_ptr<NotificationPort> CreateNotificationPort() = 0;
    virtual std::unique_ptr<DiskArbitrationSession> CreateDiskArbitrationSession() = 0;
    virtual IOReturnCode CreatePlugInInterface(ServiceId service, std::unique_ptr<PlugInInterface>& plugIn) = 0;
    // Whether a path exists in the file system.
    virtual bool PathExists(const std::string& path) = 0;
    // Starts a thread that runs `body` and is never joined by its starter.
    virtual void StartThread(std::function<void()> body) = 0;
};

// The host the engine uses now.
LUMORA_EXPORT UsbHost& CurrentUsbHost();
// Test-only hook: installs a host (null restores the default) and returns the
// one installed before. The caller keeps it alive while it is installed.
LUMORA_EXPORT UsbHost* InstallUsbHostForTesting(UsbHost* host);

} // namespace lumora::platform::usb
