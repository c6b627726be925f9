#pragma once
// Watches a USB device by vendor and product id (USBDeviceNotifier) and
// counts the remote-control kits attached (RemoteControlKitNotifier). The
// notices arrive on the run loop the notifier was started for.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

#include "Base/LumoraExport.h"
#include "Platform/Usb/Usb.h"

class LUMORA_EXPORT IUSBDeviceNotifierDelegate {
public:
    virtual ~IUSBDeviceNotifierDelegate() = default;
    virtual void deviceAppeared() = 0;
    virtual void deviceDisappeared() = 0;
};

class LUMORA_EXPORT USBDeviceNotifier {
public:
    // The notices are delivered on `loop`.
    explicit USBDeviceNotifier(lumora::platform::usb::RunLoopRef loop);
    ~USBDeviceNotifier(); // stops
    USBDeviceNotifier(const USBDeviceNotifier&) = delete;
    USBDeviceNotifier& operator=(const USBDeviceNotifier&) = delete;

    void setDelegate(IUSBDeviceNotifierDelegate* delegate) { m_delegate = delegate; }
    void setVenderID(uint32_t vendorID) { m_vendorID = vendorID; }
    void setProductID(uint32_t productID) { m_productID = productID; }
    // Arms the appeared and disappeared notices and reports the devices
    // attached now; true when both are armed.
    bool start();
    void stop();

    // The registry callbacks (context: the notifier).
    static void DeviceAppearedCallback(void* context, const lumora::platform::usb::ServiceList& services);
    static void DeviceDisappearedCallback(void* context, const lumora::platform::usb::ServiceList& services);

private:
    lumora::platform::usb::RunLoopRef m_loop;
    std::unique_ptr<lumora::platform::usb::NotificationPort> m_port;
    uint32_t m_appeared = 0; // registration handles
    uint32_t m_disappeared = 0;
    IUSBDeviceNotifierDelegate* m_delegate = nullptr; // not owned
    uint32_t m_vendorID = 0;
    uint32_t m_productID = 0;
    // Services reported as appeared: a service that is gone has no ids left
    // to match, so its removal is recognised by its handle.
    std::mutex m_mutex;
    std::set<lumora::platform::usb::ServiceId> m_present;
};

class LUMORA_EXPORT RemoteControlKitNotifier final : public IUSBDeviceNotifierDelegate {
public:
    explicit RemoteControlKitNotifier(lumora::platform::usb::RunLoopRef loop);
    ~RemoteControlKitNotifier() override;

    bool startKitNotify();
    void stopKitNotify();
    // Read on any thread.
    bool isKitConnecting() const { return m_connectingKitCount.load() > 0; }

    void deviceAppeared() override;
    void deviceDisappeared() override;

private:
    // Written on the loop thread, read on the notice thread.
    std::atomic<int> m_connectingKitCount{0};
    std::unique_ptr<USBDeviceNotifier> m_notifier;
};
