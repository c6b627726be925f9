#pragma once
// An in-memory USB host that tests drive: one composite dongle (a HID
// interface with report elements, and an optical-drive mass-storage device
// whose small volume is mounted when it is plugged in) that can be plugged,
// unplugged and told how to answer. Notices go to the run loops the
// engine scheduled its objects on, as a real host would deliver them.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Usb/Usb.h"

namespace lumora::platform::usb {

// What the plugged device looks like.
struct FakeDeviceConfig {
    uint32_t vendorId = 0;
    uint32_t productId = 0;
    int64_t cdFeatures = 0x0A;             // bits the drive reports in "Device Characteristics"
    std::string diskVendor;
    std::string diskModel;
    std::string contentHint = "Apple_HFS";  // of the partition carrying the volume
    std::string volumePath = "/Volumes/DONGLE";
    std::vector<HidElement> hidElements;    // empty: input and output elements of reports 1, 3 and 4
};

// One SCSI task as the device saw it.
struct FakeScsiCall {
    std::vector<uint8_t> cdb;
    std::vector<uint8_t> data;
    uint64_t transferCount = 0;
    ScsiDataDirection direction = ScsiDataDirection::None;
    uint32_t timeoutMs = 0;
};

// How the device ends a task. A failing step (4 = execution, 5 = service
// response) returns `stepError`; the status, count and sense are reported
// by a successful execution.
struct FakeScsiOutcome {
    int failingStep = 0;
    IOReturnCode stepError = kIOReturnSuccess;
    uint8_t taskStatus = kScsiTaskStatusGood;
    int64_t transferred = -1; // -1: every byte asked for
    uint8_t sense[kScsiSenseSize] = {};
};

class LUMORA_EXPORT FakeUsbHost final : public UsbHost {
public:
    FakeUsbHost();
    // Joins every thread started through the host.
    ~FakeUsbHost() override;

    // ---- the world
    void Plug(const FakeDeviceConfig& config);
    // Both interfaces go; the HID removal is delivered first unless told otherwise.
    void Unplug(bool hidFirst = true);
    bool IsPlugged();

    // ---- HID
    // Runs in SetReport on the writer's thread with the report bytes; its
    // result is the write's result.
    void SetReportHandler(std::function<IOReturnCode(const std::vector<uint8_t>&)> handler);
    // Queues an input value on every running queue that holds an input
    // element of that report id.
    void SendInputValue(uint32_t reportId, uint32_t reportCount, std::vector<uint8_t> bytes);
    // Every running queue reports a failed notification.
    void FailQueues(IOReturnCode error);
    std::atomic<IOReturnCode> hidManagerOpenResult{kIOReturnSuccess};
    int OpenHidDeviceCount();

    // ---- mass storage
    std::atomic<bool> volumeStaysMounted{false};
    std::atomic<int> exclusiveRefusals{0};
    std::atomic<IOReturnCode> plugInResult{kIOReturnSuccess};
    std::atomic<IOReturnCode> matchedNotificationResult{kIOReturnSuccess};
    void SetScsiResponder(std::function<FakeScsiOutcome(const FakeScsiCall&)> responder);
    int MountRequests();
    int UnmountRequests();
    int ExclusiveAttempts();
    bool ExclusiveHeld();
    bool VolumeMounted();
    std::vector<FakeScsiCall> ScsiCalls();

    // ---- threads and loops
    // Waits (real time, bounded) until no loop the host delivers to has work.
    bool WaitUntilIdle(std::chrono::milliseconds limit = std::chrono::seconds(10));
    void JoinThreads();

    // UsbHost
    std::unique_ptr<HidManager> CreateHidManager() override;
    Registry& GetRegistry() override;
    std::unique_ptr<NotificationPort> CreateNotificationPort() override;
    std::unique_ptr<DiskArbitrationSession> CreateDiskArbitrationSession() override;
    IOReturnCode CreatePlugInInterface(ServiceId service, std::unique_ptr<PlugInInterface>& plugIn) override;
    bool PathExists(const std::string& path) override;
    void StartThread(std::function<void()> body) override;

    struct World;

private:
    std::shared_ptr<World> m_world;
    std::unique_ptr<Registry> m_registry;
    std::mutex m_threadsMutex;
    std::vector<std::thread> m_threads;
    std::atomic<int> m_threadsRunning{0};
};

} // namespace lumora::platform::usb
