/*
 * Watches for USB services of one vendor and product and counts the remote-control kits among
 * them. USBDeviceNotifier registers a matched and a terminated notice on a notification port,
 * filtered by vendor id. The appeared callback checks the product id itself. Both callbacks keep
 * the set of present services under a mutex, so each service is reported once and only reported
 * services can disappear. They call the delegate outside that lock. RemoteControlKitNotifier sets
 * the kit ids, takes the delegate calls and keeps an atomic count.
 */
#include "Engine/Mac/CommonMac/RemoteControlKitNotifier.h"

#include <string>

#include "Engine/Mac/CommonMac/RemoteControlKitIds.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/ChannelLog.h"

namespace usb = lumora::platform::usb;

// The port comes from the current USB host; when it is null, start() returns false and registers
// nothing.
USBDeviceNotifier::USBDeviceNotifier(usb::RunLoopRef loop)
    : m_loop(std::move(loop)), m_port(usb::CurrentUsbHost().CreateNotificationPort())
{
}

USBDeviceNotifier::~USBDeviceNotifier()
{
    // Stops first: the registrations are removed through the port, so the port must still exist.
    stop();
    m_port.reset();
    m_delegate = nullptr;
}

bool USBDeviceNotifier::start()
{
    UDServiceLog(L"notify start");
    if (!m_port)
        return false;
    // The vendor id is matched as its decimal text, as std::to_string gives it.
    const std::string vendor = std::to_string(m_vendorID);
    usb::ServiceList present;
    usb::IOReturnCode error = usb::kIOReturnSuccess;
    m_appeared = m_port->AddMatchingNotification(
        usb::RegistryEvent::Matched, "idVendor", vendor,
        [this](const usb::ServiceList& services) { DeviceAppearedCallback(this, services); }, present, error);
    if (!m_appeared)
        return false;
    // Arms the notice and reports the kits already attached.
    DeviceAppearedCallback(this, present);
    usb::ServiceList none;
    m_disappeared = m_port->AddMatchingNotification(
        usb::RegistryEvent::Terminated, "idVendor", vendor,
        [this](const usb::ServiceList& services) { DeviceDisappearedCallback(this, services); }, none, error);
    if (!m_disappeared)
        return false;
    // An empty list makes the callback do nothing; the call only matches the pattern of the
    // appeared notice.
    DeviceDisappearedCallback(this, none);
    // Joins the run loop only after both notices are armed. When arming the terminated notice
    // fails, the matched one stays registered until stop().
    m_port->AddToLoop(m_loop);
    UDServiceLog(L"notify start success");
    return true;
}

void USBDeviceNotifier::stop()
{
    UDServiceLog(L"notify stop");
    if (m_port) {
        if (m_appeared)
            m_port->RemoveNotification(m_appeared);
        if (m_disappeared)
            m_port->RemoveNotification(m_disappeared);
    }
    // The zeroed handles make a second stop(), such as the one from the destructor, remove
    // nothing.
    m_appeared = 0;
    m_disappeared = 0;
}

void USBDeviceNotifier::DeviceAppearedCallback(void* context, const usb::ServiceList& services)
{
    auto* self = static_cast<USBDeviceNotifier*>(context);
    usb::Registry& registry = usb::CurrentUsbHost().GetRegistry();
    for (usb::ServiceId service : services) {
        // Matched by vendor: the product id is checked here.
        const auto product = registry.IntegerProperty(service, "idProduct");
        // A service with no idProduct property, or with another product, is skipped even though
        // the vendor matched.
        if (!product || static_cast<uint32_t>(*product) != self->m_productID)
            continue;
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            // A service already in the set is not reported again, so a kit is never counted twice.
            if (!self->m_present.insert(service).second)
                continue;
        }
        UDServiceLog(L"Device appeared");
        // The delegate is called after the lock is released.
        if (self->m_delegate)
            self->m_delegate->deviceAppeared();
    }
}

void USBDeviceNotifier::DeviceDisappearedCallback(void* context, const usb::ServiceList& services)
{
    auto* self = static_cast<USBDeviceNotifier*>(context);
    for (usb::ServiceId service : services) {
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            // erase returns 0 for services never reported as appeared, such as other products of
            // the same vendor, so those never reach the delegate.
            if (!self->m_present.erase(service))
                continue;
        }
        UDServiceLog(L"Device disappeared");
        if (self->m_delegate)
            self->m_delegate->deviceDisappeared();
    }
}

RemoteControlKitNotifier::RemoteControlKitNotifier(usb::RunLoopRef loop)
    : m_notifier(std::make_unique<USBDeviceNotifier>(std::move(loop)))
{
    m_notifier->setDelegate(this);
    m_notifier->setVenderID(kRemoteControlKitVendorID);
    m_notifier->setProductID(kRemoteControlKitProductID);
}

RemoteControlKitNotifier::~RemoteControlKitNotifier() { m_notifier.reset(); }

bool RemoteControlKitNotifier::startKitNotify() { return m_notifier->start(); }

void RemoteControlKitNotifier::stopKitNotify() { m_notifier->stop(); }

void RemoteControlKitNotifier::deviceAppeared()
{
    // One step per appeared kit: two kits give 2, and after one leaves the count is 1, so
    // isKitConnecting stays true.
    const int count = ++m_connectingKitCount;
    UDServiceLog(L"deviceAppeared, _connectingKitCount=%d", count);
}

void RemoteControlKitNotifier::deviceDisappeared()
{
    const int count = --m_connectingKitCount;
    UDServiceLog(L"deviceDisappeared, _connectingKitCount=%d", count);
}
