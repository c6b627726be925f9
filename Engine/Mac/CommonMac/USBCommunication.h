#pragma once
// Everything of the USB dongle that touches the host's USB facilities: the
// HID side, over which control messages travel as reports in both
// directions, and the mass-storage side, over which picture data is written
// with vendor SCSI commands. All host notices of both sides run on one
// callbacks thread, which runs its own loop; work that touches what is
// scheduled there is moved onto that thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Base/LumoraExport.h"
#include "Platform/Usb/Usb.h"

namespace marten_usb {

// The dongle's USB identity, shared by the HID matching and the storage check.
constexpr uint32_t kDongleVendorId = 0x2F6A;
constexpr uint32_t kDongleProductId = 0x1001;

// Matching states of both sides.
constexpr int kMatchingIdle = 0;
constexpr int kMatchingWaiting = 1;
constexpr int kMatchingReady = 2;
constexpr int kMatchingFailed = 3;

// FindDevice polls.
constexpr int kFindPollLimit = 120; // polls after the first; 121 sleeps in all
constexpr unsigned int kFindPollMs = 500;

// HID input.
constexpr uint32_t kInputQueueDepth = 50;
constexpr uint32_t kElementMaskInput = 0x02;
constexpr uint32_t kElementMaskOutput = 0x04;
constexpr uint32_t kElementMaskFeature = 0x08;
constexpr uint32_t kElementMaskCollection = 0x10;
// Bound of one drain of a queue, above any depth a queue is made with.
constexpr int kMaxValuesPerNotice = 4096;
constexpr int kErrorCodeBits = 0x3FFF;

// Mass storage.
constexpr const char* kDiskVendor = "Corvane";
constexpr const char* kDiskModelPrefix = "Velacast";
constexpr const char* kVolumeContentHint = "Apple_HFS";
constexpr int64_t kCdFeatureBits = 0x02 | 0x08;
constexpr int kUnmountRequestLimit = 5;
constexpr unsigned int kUnmountPauseMs = 500;
constexpr unsigned int kUnmountRecheckMs = 100;
constexpr int kExclusiveAccessAttempts = 10;
constexpr unsigned int kExclusiveAccessPauseMs = 500;
constexpr int kRegistrySearchDepth = 32;

// One SCSI picture write.
constexpr int kVendorCdbSize = 12;
constexpr size_t kCdbBufferSize = 16;
constexpr uint32_t kScsiTimeoutMs = 10000;
constexpr int kScsiNothingSent = 0;
constexpr int kScsiBadParameter = -5;
constexpr int kScsiStepFailed = -501;
constexpr int kScsiNoDevice = -502;
constexpr int kScsiBadStatus = -503;
constexpr int kScsiCheckCondition = -507;

} // namespace marten_usb

// The record of the one recognised mass-storage device.
struct _DEVICE_INFO {
    lumora::platform::usb::ServiceId service = 0;
    std::unique_ptr<lumora::platform::usb::PlugInInterface> plugInInterface;
    std::unique_ptr<lumora::platform::usb::MmcDevice> mmcInterface;
    std::unique_ptr<lumora::platform::usb::ScsiTaskDevice> scsiTaskInterface; // held with exclusive access
    std::optional<std::string> volumePath; // while the volume is mounted
};

class LUMORA_EXPORT USBCommunication : public std::enable_shared_from_this<USBCommunication> {
public:
    using ReceiveCallback = std::function<void(int status, char* data, int length)>;
    using DisappearedCallback = std::function<void(bool)>;

    explicit USBCommunication(lumora::platform::usb::UsbHost& host);
    ~USBCommunication();
    USBCommunication(const USBCommunication&) = delete;
    USBCommunication& operator=(const USBCommunication&) = delete;

    // ---- life cycle and thread
    void initUSB();
    void termUSB(); // on the callbacks thread
    // The callbacks thread's body: arms both sides and runs the loop.
    void startCallbacksThread();
    void stopCallbacksThread(); // on the callbacks thread
    // True once the callbacks thread has recorded itself, until it stopped.
    bool getCallbacksThread() const { return m_dongleCommSubThread.load(); }
    // Runs work on the callbacks thread; false when it could not run there.
    bool PerformOnCallbacksThreadAndWait(std::function<void()> work);
    bool PerformOnCallbacksThread(std::function<void()> work);
    // Asks a thread that has not recorded itself yet to end as soon as it starts.
    void CancelCallbacksThread();
    void setCallback(ReceiveCallback callback);
    void setDeviceDisappearedCallback(DisappearedCallback callback);
    int getHIDDeviceMatchingStatus() const { return m_nHIDDeviceMatchingStatus.load(); }
    void setHIDDeviceMatchingStatus(int status) { m_nHIDDeviceMatchingStatus = status; }
    int getScsiTaskDeviceInterfaceMatchingStatus() const { return m_nSICSIDeviceInterfaceMatchingStatus.load(); }
    void setScsiTaskDeviceInterfaceMatchingStatus(int status) { m_nSICSIDeviceInterfaceMatchingStatus = status; }

    // ---- HID side
    void setDeviceMatchingManager();
    void startManagerRegisterCallBack();
    void stopManagerRegisterCallBack();
    void deviceMatchingResult(lumora::platform::usb::IOReturnCode result, lumora::platform::usb::HidDeviceRef device);
    void deviceRemovalResult(lumora::platform::usb::IOReturnCode result, lumora::platform::usb::HidDeviceRef device);
    void HIDRebuildDevices();
    void stopUSBCommunication();
    int startInterrupt();
    int stopInterrupt();
    lumora::platform::usb::HidDeviceRef getSpecificHIDDevice(uint32_t reportId);
    int sendCommand(const void* message, unsigned long size);
    int getSendResult(int* written);
    void startQueueRegisterValueCallBack(); // on the callbacks thread
    void stopQueueRegisterValueCallBack();  // on the callbacks thread
    void HIDAddSpecificDeviceElements(const lumora::platform::usb::HidDeviceRef& device, uint32_t elementTypeMask,
                                      lumora::platform::usb::HidQueue& queue);
    void valueAvailableResult(lumora::platform::usb::IOReturnCode result, lumora::platform::usb::HidQueue* queue);

    // ---- mass-storage side (on the callbacks thread unless said otherwise)
    void registerMatchingNotification();
    void unregisterMatchingNotification();
    void Velacast_MSC_Device_Appeared(lumora::platform::usb::ServiceId service);
    void Velacast_MSC_Device_Disappeared(lumora::platform::usb::ServiceId service);
    void Velacast_MSC_Media_Mounted(lumora::platform::usb::ServiceId service);
    void Velacast_MSC_Media_Unmounted(lumora::platform::usb::ServiceId service);
    void unmountDisc(lumora::platform::usb::ServiceId service);
    void unmountDisc_internal(lumora::platform::usb::ServiceId media);
    void addDeviceInfo(lumora::platform::usb::ServiceId service, const std::string& volumePath);
    void clearDeviceInfo(lumora::platform::usb::ServiceId service);
    bool isDeviceInfo(lumora::platform::usb::ServiceId service);
    int countDeviceInfo();
    std::optional<std::string> volumeFullPathOfObject(lumora::platform::usb::ServiceId service);
    std::optional<std::string> volumePathFromObject(lumora::platform::usb::ServiceId service);
    bool openDevice();
    void closeDevice();
    // On the caller's thread: one vendor SCSI write; 12 + bytes transferred,
    // 0, -5, -501, -502, -503 or -507.
    int executeSCSITask(const char* cdb, int cdbSize, const char* data, int dataSize);

    // Notices of the host, on the callbacks thread.
    void DiskMounted(lumora::platform::usb::DiskRef disk);
    void MediaMounted(lumora::platform::usb::DiskRef disk, bool dissented);
    void MediaUnmounted(lumora::platform::usb::DiskRef disk, bool dissented);
    void DeviceAppeared(const lumora::platform::usb::ServiceList& services);
    void DeviceDisappeared(const lumora::platform::usb::ServiceList& services);

    int getUnmountRetryCount() const { return m_unmountRetryCount.load(); }

private:
    std::vector<lumora::platform::usb::HidDeviceRef> DeviceList();
    int applyToListedDevices(const char* name,
                             lumora::platform::usb::IOReturnCode (lumora::platform::usb::HidDevice::*operation)());
    ReceiveCallback ReceiveCallable();

    lumora::platform::usb::UsbHost& m_host;
    lumora::platform::usb::RunLoopRef m_loop;

    // HID side. The queues, the manager and the storage objects below are
    // touched on the callbacks thread only.
    std::vector<std::unique_ptr<lumora::platform::usb::HidQueue>> m_QueueRefArray;
    std::atomic<int> m_nHIDDeviceMatchingStatus{0};
    std::unique_ptr<lumora::platform::usb::HidManager> m_manager;
    std::mutex m_devicesMutex;
    std::vector<lumora::platform::usb::HidDeviceRef> m_deviceInfoArray; // guarded by m_devicesMutex
    bool m_hasDeviceList = false;                                       // guarded by m_devicesMutex
    std::atomic<int> m_nSentDataSize{0};
    std::atomic<int> m_rSendReust{0};
    std::mutex m_callbacksMutex;
    ReceiveCallback m_receiveDataCallback;          // guarded by m_callbacksMutex
    DisappearedCallback m_deviceDisappearedCallback; // guarded by m_callbacksMutex
    std::atomic<bool> m_dongleCommSubThread{false};

    // Mass-storage side. The record is read by the picture writer: changed
    // only under sSYNCRO_USB_DEVICE_INFO.
    std::unique_ptr<_DEVICE_INFO> m_deviceInfo;
    std::unique_ptr<lumora::platform::usb::NotificationPort> m_notifyPort;
    uint32_t m_appearedIter = 0;
    uint32_t m_disappearedIter = 0;
    std::unique_ptr<lumora::platform::usb::DiskArbitrationSession> m_da_session;
    std::atomic<int> m_unmountRetryCount{0};
    std::atomic<int> m_nSICSIDeviceInterfaceMatchingStatus{0};
};

// Registry helpers of the mass-storage side.
// The first service of the class among the ancestors (parents true) or
// descendants of `object`, searched depth first; 0 when none.
LUMORA_EXPORT lumora::platform::usb::ServiceId GetRelationalClassObject(lumora::platform::usb::Registry& registry,
                                                          lumora::platform::usb::ServiceId object,
                                                          const std::string& className, bool parents);
LUMORA_EXPORT lumora::platform::usb::ServiceId GetParentClassObject(lumora::platform::usb::Registry& registry,
                                                      lumora::platform::usb::ServiceId object,
                                                      const std::string& className);
LUMORA_EXPORT lumora::platform::usb::ServiceId GetChildClassObject(lumora::platform::usb::Registry& registry,
                                                     lumora::platform::usb::ServiceId object,
                                                     const std::string& className);
// Every descendant of the class.
LUMORA_EXPORT lumora::platform::usb::ServiceList CreateChildClassObjects(lumora::platform::usb::Registry& registry,
                                                           lumora::platform::usb::ServiceId object,
                                                           const std::string& className);
// Whether the service is the dongle's optical drive.
LUMORA_EXPORT bool IsDeviceMSC(lumora::platform::usb::Registry& registry, lumora::platform::usb::ServiceId service);
