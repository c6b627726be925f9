/*
 * Talks to the dongle as a HID device. A HID manager matches the dongle's vendor and product ids,
 * and its match and removal callbacks rebuild the device list. Sends go as output reports to the
 * listed device with an element carrying the first byte's report id. One queue per device delivers
 * accepted input reports to the receive callback, with the report id in front. All of this is
 * scheduled on m_loop, which startCallbacksThread runs on the calling thread. The callbacks and
 * the device list each have their own mutex, because they are read from other threads.
 */
#include "USBCommunication.h"

#include <cstring>

#include "ControllerLog.h"

using namespace lumora::platform::usb;
using namespace marten_usb;

namespace {

// Only these three report id and count pairs are delivered. Report 3 with count 1023 passes;
// report 3 with count 127 is dropped.
bool AcceptedReport(uint32_t reportId, uint32_t reportCount)
{
    return (reportId == 1 && reportCount == 127) || (reportId == 3 && reportCount == 1023) ||
           (reportId == 4 && reportCount == 4095);
}

// All four input kinds share the input bit; a type not listed selects nothing.
bool SelectedByMask(HidElementType type, uint32_t mask)
{
    switch (type) {
    case HidElementType::InputMisc:
    case HidElementType::InputButton:
    case HidElementType::InputAxis:
    case HidElementType::InputScanCodes: return (mask & kElementMaskInput) != 0;
    case HidElementType::Output: return (mask & kElementMaskOutput) != 0;
    case HidElementType::Feature: return (mask & kElementMaskFeature) != 0;
    case HidElementType::Collection: return (mask & kElementMaskCollection) != 0;
    }
    return false;
}

} // namespace

// The loop is shared because the manager and the queues are scheduled on it.
USBCommunication::USBCommunication(UsbHost& host) : m_host(host), m_loop(std::make_shared<RunLoop>()) {}

USBCommunication::~USBCommunication() = default;

// ---------------------------------------------------------------- life cycle

void USBCommunication::initUSB()
{
    // Returns every member to its starting state. The callables are cleared last, under their own
    // lock.
    m_QueueRefArray.clear();
    m_manager.reset();
    {
        std::lock_guard<std::mutex> lock(m_devicesMutex);
        m_deviceInfoArray.clear();
        m_hasDeviceList = false;
    }
    m_nSentDataSize = 0;
    m_rSendReust = 0;
    m_dongleCommSubThread = false;
    m_notifyPort.reset();
    m_appearedIter = 0;
    m_disappearedIter = 0;
    m_da_session.reset();
    m_unmountRetryCount = 0;
    setHIDDeviceMatchingStatus(kMatchingIdle);
    setScsiTaskDeviceInterfaceMatchingStatus(kMatchingIdle);
    std::lock_guard<std::mutex> lock(m_callbacksMutex);
    m_receiveDataCallback = nullptr;
    m_deviceDisappearedCallback = nullptr;
}

void USBCommunication::termUSB()
{
    static const char kName[] = "USBCommunication::termUSB";
    ULOG(L"%s called", kName);
    stopManagerRegisterCallBack();
    unregisterMatchingNotification();
    if (m_deviceInfo)
        clearDeviceInfo(m_deviceInfo->service);
    ULOG(L"%s end", kName);
}

void USBCommunication::startCallbacksThread()
{
    // The body keeps the object alive until the loop has ended.
    std::shared_ptr<USBCommunication> self = shared_from_this();
    if (m_loop->IsStopped())
        return; // torn down before the thread came up
    // The thread records itself from inside its loop, so a caller that sees
    // it recorded can move work onto a loop that runs.
    m_loop->Post([this] {
        m_dongleCommSubThread = true;
        // Runs on the loop thread, so the manager callbacks are scheduled on the loop that is
        // about to run.
        startManagerRegisterCallBack();
        registerMatchingNotification();
        ULOG(L"%s Start RunLoop", "USBCommunication::startCallbacksThread");
    });
    // Blocks until the loop is stopped; only after that is the thread marked as ended.
    m_loop->Run();
    m_dongleCommSubThread = false;
}

void USBCommunication::stopCallbacksThread()
{
    // Until the posted work has run, this returns without stopping the loop; CancelCallbacksThread
    // stops it in any case.
    if (!m_dongleCommSubThread.load())
        return;
    ULOG(L"%s Stop RunLoop", "USBCommunication::stopCallbacksThread");
    m_loop->Stop();
    m_dongleCommSubThread = false;
}

bool USBCommunication::PerformOnCallbacksThreadAndWait(std::function<void()> work)
{
    return m_loop->PerformAndWait(std::move(work));
}

bool USBCommunication::PerformOnCallbacksThread(std::function<void()> work)
{
    return m_loop->Post(std::move(work));
}

void USBCommunication::CancelCallbacksThread()
{
    m_loop->Stop();
}

void USBCommunication::setCallback(ReceiveCallback callback)
{
    std::lock_guard<std::mutex> lock(m_callbacksMutex);
    m_receiveDataCallback = std::move(callback);
}

void USBCommunication::setDeviceDisappearedCallback(DisappearedCallback callback)
{
    std::lock_guard<std::mutex> lock(m_callbacksMutex);
    m_deviceDisappearedCallback = std::move(callback);
}

// Returns a copy taken under the lock, so the callable can run without the mutex held while a
// concurrent setCallback replaces the stored one.
USBCommunication::ReceiveCallback USBCommunication::ReceiveCallable()
{
    std::lock_guard<std::mutex> lock(m_callbacksMutex);
    return m_receiveDataCallback;
}

std::vector<HidDeviceRef> USBCommunication::DeviceList()
{
    std::lock_guard<std::mutex> lock(m_devicesMutex);
    return m_deviceInfoArray;
}

// ---------------------------------------------------------------- HID manager

void USBCommunication::setDeviceMatchingManager()
{
    // Any earlier manager is torn down first, so callbacks are never registered on two managers.
    stopManagerRegisterCallBack();
    m_manager = m_host.CreateHidManager();
    if (m_manager)
        m_manager->SetDeviceMatching(kDongleVendorId, kDongleProductId);
}

void USBCommunication::startManagerRegisterCallBack()
{
    static const char kName[] = "USBCommunication::startManagerRegisterCallBack";
    setDeviceMatchingManager();
    if (!m_manager)
        return;
    // The lambdas capture this. stopManagerRegisterCallBack unregisters them before the manager is
    // released.
    m_manager->RegisterDeviceCallbacks(
        [this](IOReturnCode result, HidDeviceRef device) { deviceMatchingResult(result, std::move(device)); },
        [this](IOReturnCode result, HidDeviceRef device) { deviceRemovalResult(result, std::move(device)); });
    // Scheduled on the loop before Open, so notices arrive on the loop thread.
    m_manager->Schedule(m_loop);
    const IOReturnCode result = m_manager->Open();
    ULOG(L"%s IOReturn = %d", kName, result);
    // Open gives only Failed or Waiting; Ready comes only from a successful match notice.
    if (result != kIOReturnSuccess) {
        setHIDDeviceMatchingStatus(kMatchingFailed);
        ULOG(L"%s Device Matching error =%d", kName, result);
    } else {
        setHIDDeviceMatchingStatus(kMatchingWaiting);
    }
}

void USBCommunication::stopManagerRegisterCallBack()
{
    if (!m_manager)
        return;
    m_manager->UnregisterDeviceCallbacks();
    m_manager->Unschedule();
    const IOReturnCode result = m_manager->Close();
    ULOG(L"%s IOReturn = %d", "USBCommunication::stopManagerRegisterCallBack", result);
    m_manager.reset();
    setHIDDeviceMatchingStatus(kMatchingIdle);
}

void USBCommunication::deviceMatchingResult(IOReturnCode result, HidDeviceRef)
{
    ULOG(L"%s IOReturn = %d", "USBCommunication::deviceMatchingResult", result);
    // The list is rebuilt on every match notice, but the status becomes Ready only on success.
    HIDRebuildDevices();
    if (result == kIOReturnSuccess)
        setHIDDeviceMatchingStatus(kMatchingReady);
}

void USBCommunication::deviceRemovalResult(IOReturnCode result, HidDeviceRef)
{
    ULOG(L"%s IOReturn = %d", "USBCommunication::deviceRemovalResult", result);
    // After the last device leaves, CopyDevices is empty and the old list stays.
    // stopUSBCommunication then sets the status to Idle, so startInterrupt and stopInterrupt
    // refuse.
    HIDRebuildDevices();
    stopUSBCommunication();
}

void USBCommunication::HIDRebuildDevices()
{
    if (!m_manager)
        return;
    std::vector<HidDeviceRef> devices = m_manager->CopyDevices();
    if (devices.empty())
        return; // the list stays as it was
    std::lock_guard<std::mutex> lock(m_devicesMutex);
    m_deviceInfoArray = std::move(devices);
    m_hasDeviceList = true;
}

void USBCommunication::stopUSBCommunication()
{
    static const char kName[] = "USBCommunication::stopUSBCommunication";
    ULOG(L"%s called", kName);
    // Copied under the lock and called outside it, so the callable may set callbacks again.
    DisappearedCallback callback;
    {
        std::lock_guard<std::mutex> lock(m_callbacksMutex);
        callback = m_deviceDisappearedCallback;
    }
    // Told before the states are reset: the callable still sees whether the
    // dongle was in use, so a second removal notice finds them reset.
    if (callback) {
        callback(true);
        ULOG(L"%s m_deviceDisappearedCallback Notified", kName);
    } else {
        ULOG(L"%s m_deviceDisappearedCallback is NULL", kName);
    }
    setHIDDeviceMatchingStatus(kMatchingIdle);
    setScsiTaskDeviceInterfaceMatchingStatus(kMatchingIdle);
}

// ---------------------------------------------------------------- HID devices

int USBCommunication::startInterrupt()
{
    return applyToListedDevices("USBCommunication::startInterrupt", &HidDevice::Open);
}

int USBCommunication::stopInterrupt()
{
    return applyToListedDevices("USBCommunication::stopInterrupt", &HidDevice::Close);
}

// Opens or closes every listed HID device; 0 when at least one succeeded.
int USBCommunication::applyToListedDevices(const char* name, IOReturnCode (HidDevice::*operation)())
{
    // For example, with the status still Waiting, this returns -1 without touching any device.
    if (getHIDDeviceMatchingStatus() != kMatchingReady)
        return -1;
    bool listed = false;
    {
        std::lock_guard<std::mutex> lock(m_devicesMutex);
        listed = m_hasDeviceList;
    }
    if (!listed)
        return -1;
    int succeeded = 0;
    // Iterates over a copy, so the device mutex is not held while devices open or close.
    for (const HidDeviceRef& device : DeviceList()) {
        const IOReturnCode result = ((*device).*operation)();
        if (result == kIOReturnSuccess) {
            ULOG(L"%s Success", name);
            ++succeeded;
        } else {
            ULOG(L"%s ERROR! Error Code = %x\n", name, result & kErrorCodeBits);
        }
    }
    return succeeded > 0 ? 0 : -1;
}

HidDeviceRef USBCommunication::getSpecificHIDDevice(uint32_t reportId)
{
    for (const HidDeviceRef& device : DeviceList()) {
        std::vector<HidElement> elements;
        if (!device->CopyElements(elements))
            return nullptr; // the search ends at a device that cannot be read
        for (const HidElement& element : elements)
            if (element.reportId == reportId)
                return device;
    }
    return nullptr;
}

int USBCommunication::sendCommand(const void* message, unsigned long size)
{
    static const char kName[] = "USBCommunication::sendCommand";
    // Cleared before any check, so after a failed send getSendResult reports nothing sent.
    m_nSentDataSize = 0;
    if (!message || size == 0)
        return -1;
    const auto* bytes = static_cast<const uint8_t*>(message);
    // The first byte is the report id: it picks the device, is passed as the report id, and stays
    // in the sent bytes.
    HidDeviceRef device = getSpecificHIDDevice(bytes[0]);
    if (!device)
        return -1;
    const IOReturnCode result = device->SetReport(HidReportType::Output, bytes[0], bytes, size);
    ULOG(L"%s IOReturn = %d", kName, result);
    if (result != kIOReturnSuccess) {
        ULOG(L"Send ERROR! Error Code = %x\n", result & kErrorCodeBits);
        return -1;
    }
    // Both are stored only on success; a failed send leaves the last result as it was.
    m_nSentDataSize = static_cast<int>(size);
    m_rSendReust = result;
    uint32_t commandId = 0;
    // Bytes 4 to 7 are read in host order through memcpy, which avoids an unaligned read; shorter
    // messages log 0.
    if (size >= 8)
        std::memcpy(&commandId, bytes + 4, sizeof commandId);
    ULOG(L"Send Command CommandID:%d\n\n", static_cast<int>(commandId));
    return 0;
}

// Returns -1 when the last recorded result was an error, 0 when nothing was sent, and otherwise 1
// with the byte count in written.
int USBCommunication::getSendResult(int* written)
{
    if (m_rSendReust.load() != kIOReturnSuccess)
        return -1;
    const int count = m_nSentDataSize.load();
    if (count == 0)
        return 0;
    if (written)
        *written = count;
    return 1;
}

// ---------------------------------------------------------------- HID input

void USBCommunication::startQueueRegisterValueCallBack()
{
    // Copied under the lock, so queues are built without holding it.
    std::vector<HidDeviceRef> devices;
    {
        std::lock_guard<std::mutex> lock(m_devicesMutex);
        if (!m_hasDeviceList)
            return;
        devices = m_deviceInfoArray;
    }
    m_QueueRefArray.clear();
    for (const HidDeviceRef& device : devices) {
        std::unique_ptr<HidQueue> queue = device->CreateQueue(kInputQueueDepth);
        if (!queue)
            continue;
        // The callback keeps this raw pointer; it stays valid while the queue's owner is in
        // m_QueueRefArray.
        HidQueue* raw = queue.get();
        // Only input elements go into the queue, so output and feature elements never reach the
        // callback.
        HIDAddSpecificDeviceElements(device, kElementMaskInput, *raw);
        raw->RegisterValueAvailableCallback([this, raw](IOReturnCode result) { valueAvailableResult(result, raw); });
        raw->Schedule(m_loop);
        raw->Start();
        m_QueueRefArray.push_back(std::move(queue));
    }
}

void USBCommunication::stopQueueRegisterValueCallBack()
{
    if (m_QueueRefArray.empty())
        return;
    for (const auto& queue : m_QueueRefArray) {
        // Unscheduled before stopping, so no more value notices reach valueAvailableResult for
        // this queue.
        queue->Unschedule();
        queue->Stop();
    }
    m_QueueRefArray.clear();
}

void USBCommunication::HIDAddSpecificDeviceElements(const HidDeviceRef& device, uint32_t elementTypeMask,
                                                    HidQueue& queue)
{
    std::vector<HidElement> elements;
    if (!device || !device->CopyElements(elements))
        return;
    for (const HidElement& element : elements)
        if (SelectedByMask(element.type, elementTypeMask))
            queue.AddElement(element);
}

void USBCommunication::valueAvailableResult(IOReturnCode result, HidQueue* queue)
{
    static const char kName[] = "USBCommunication::valueAvailableResult";
    ULOG(L"%s IOReturn = %d", kName, result);
    // Fetched once for the error path; an error reaches the callable as status -1 with no data.
    ReceiveCallback callback = ReceiveCallable();
    if (result != kIOReturnSuccess) {
        ULOG(L"%s Receive Error! error code = %x", kName, result & kErrorCodeBits);
        if (callback)
            callback(-1, nullptr, 0);
        else
            ULOG(L"%s m_receiveDataCallback is NULL", kName);
        return;
    }
    if (!queue)
        return;
    HidValue value;
    // At most kMaxValuesPerNotice values are taken per notice, and any further values stay in the
    // queue.
    for (int taken = 0; taken < kMaxValuesPerNotice && queue->CopyNextValue(value); ++taken) {
        const uint32_t reportId = value.element.reportId;
        const uint32_t reportCount = value.element.reportCount;
        if (!AcceptedReport(reportId, reportCount))
            continue;
        ULOG(L"%s reportID:%d reportCount:%d", kName, static_cast<int>(reportId), static_cast<int>(reportCount));
        std::vector<char> buffer;
        buffer.reserve(value.bytes.size() + 1);
        // The callable gets the report id followed by the value bytes. For example, report 1 with
        // 127 bytes is delivered as 128 bytes.
        buffer.push_back(static_cast<char>(reportId));
        buffer.insert(buffer.end(), value.bytes.begin(), value.bytes.end());
        // Fetched again for each value, so a callable replaced between values is used for the
        // rest.
        callback = ReceiveCallable();
        if (callback)
            callback(0, buffer.data(), static_cast<int>(buffer.size()));
        else
            ULOG(L"%s m_receiveDataCallback is NULL", kName);
    }
    ULOG(L"%s Not Value", kName);
}
