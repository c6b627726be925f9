/*
 * Simulates the USB host the engine talks to, for tests: HID managers, devices and queues, the
 * service registry, notification ports, disk arbitration and SCSI tasks, all backed by one World
 * that holds the plug state, the device's config, test counters and the sets of live fakes. Every
 * fake keeps a shared_ptr to the World, and Plug and Unplug walk its sets under the World mutex to
 * announce arrival and removal. Announcements go through Notice objects, which post the callback
 * to the loop the fake was scheduled on instead of calling it. Service ids come from a plug
 * generation, so anything held from an earlier plug-in finds nothing. Tests script answers through
 * the host, read counters back, and call WaitUntilIdle before checking.
 */
#include "Platform/Usb/FakeUsb.h"

#include <cstdlib>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>

namespace lumora::platform::usb {

namespace {

// Caps the depth a caller asks for: a queue made with depth 5000 holds at most 1024 values and
// drops later offers until CopyNextValue drains some.
constexpr uint32_t kQueueDepthLimit = 1024;

// A notice source: the callback and the loop it is delivered on. A delivery
// looks the callback up when it runs, so one cleared in between is not called.
template <class... Args>
class Notice : public std::enable_shared_from_this<Notice<Args...>> {
public:
    void Set(std::function<void(Args...)> callback)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_callback = std::move(callback);
    }
    // After Clear, deliveries already posted still run but find no callback, so nothing is called.
    void Clear() { Set(nullptr); }
    void SetLoop(RunLoopRef loop)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_loop = std::move(loop);
    }
    RunLoopRef Loop()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_loop;
    }
    bool Armed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_callback && m_loop;
    }
    // With no loop the notice is dropped, not kept for a later SetLoop. Arguments are copied into
    // the posted task, which also holds the Notice through shared_from_this, so the task stays
    // valid after the owner clears and releases it; every Notice here is made by make_shared as
    // that call needs.
    void Fire(Args... args)
    {
        RunLoopRef loop = Loop();
        if (!loop)
            return;
        auto self = this->shared_from_this();
        loop->Post([self, args...] {
            std::function<void(Args...)> callback;
            {
                std::lock_guard<std::mutex> lock(self->m_mutex);
                callback = self->m_callback;
            }
            // The callback is copied out under the lock and called after it is released, so it may
            // Set or Clear this same notice without deadlock.
            if (callback)
                callback(args...);
        });
    }

private:
    std::mutex m_mutex;
    std::function<void(Args...)> m_callback;
    RunLoopRef m_loop;
};

// Three report ids, 1, 3 and 4, with report counts 127, 1023 and 4095, each as an input and an
// output element: six in all. Plug uses them when the config lists none.
std::vector<HidElement> DefaultElements()
{
    std::vector<HidElement> elements;
    for (auto [id, count] : {std::pair<uint32_t, uint32_t>{1, 127}, {3, 1023}, {4, 4095}}) {
        elements.push_back({HidElementType::InputMisc, id, count});
        elements.push_back({HidElementType::Output, id, count});
    }
    return elements;
}

// Raw values 1 to 4 of HidElementType count as input kinds; a queue accepts an offered value only
// if it holds such an element with the offered report id.
bool IsInputType(HidElementType type)
{
    return static_cast<uint32_t>(type) >= 1 && static_cast<uint32_t>(type) <= 4;
}

// Declared ahead so World can keep sets of the live fakes.
class FakeHidQueue;
class FakeHidDevice;
class FakeHidManager;
class FakePort;
class FakeSession;

} // namespace

// State shared by the host and every fake it makes, all guarded by `mutex`; each fake keeps a
// shared_ptr to it, so it lives as long as the host or any fake still holding it.
struct FakeUsbHost::World {
    std::mutex mutex;
    bool plugged = false;
    // Raised by every Plug and never lowered, so each plug-in gets new service ids.
    uint32_t generation = 0;
    FakeDeviceConfig config;
    // True from Plug until Unplug or an accepted unmount; it decides PathExists and the volume
    // path in disk descriptions.
    bool mounted = false;
    std::shared_ptr<FakeHidDevice> hidDevice;
    std::set<FakeHidManager*> managers;
    std::set<FakePort*> ports;
    std::set<FakeSession*> sessions;
    // Weak, so waiting code can reach loops without keeping them alive; entries are never removed,
    // and dead or stopped ones are skipped when read.
    std::vector<std::weak_ptr<RunLoop>> loops;
    // Scripted by the test; copied under the mutex and called outside it.
    std::function<IOReturnCode(const std::vector<uint8_t>&)> reportHandler;
    std::function<FakeScsiOutcome(const FakeScsiCall&)> scsiResponder;
    std::vector<FakeScsiCall> scsiCalls;
    // Counters the test reads back through the host.
    int mountRequests = 0;
    int unmountRequests = 0;
    int exclusiveAttempts = 0;
    // Set by whichever fake SCSI device obtained exclusive access; SCSI tasks run only while it is
    // set, and Unplug clears it.
    bool exclusiveHeld = false;
    int openHidDevices = 0;
    FakeUsbHost* host = nullptr;

    // Registry handles of the current plug-in; stale ones find nothing.
    ServiceId Base() const { return generation * 16; }
    // Ids are generation * 16 plus 1 to 4: on generation 2 the USB device is 33, the drive 34, the
    // disc 35 and the partition 36, so an id of 19 kept from generation 1 fails Current.
    ServiceId UsbService() const { return Base() + 1; }
    ServiceId DriveService() const { return Base() + 2; }
    ServiceId DiscService() const { return Base() + 3; }
    ServiceId PartitionService() const { return Base() + 4; }
    // Only the four ids of the current generation pass, and none at all while unplugged.
    bool Current(ServiceId service) const
    {
        return plugged && generation && service > Base() && service <= Base() + 4;
    }
    // Called with `mutex` held; duplicates are kept and a null loop is skipped.
    void NoteLoop(const RunLoopRef& loop)
    {
        if (loop)
            loops.push_back(loop);
    }
};

namespace {

using World = FakeUsbHost::World;

// ---------------------------------------------------------------- HID

class FakeHidQueue final : public HidQueue {
public:
    // The depth is clamped to kQueueDepthLimit; a depth of 0 makes the queue drop every value.
    FakeHidQueue(std::shared_ptr<World> world, uint32_t depth)
        : m_world(std::move(world)), m_depth(std::min(depth, kQueueDepthLimit)),
          m_notice(std::make_shared<Notice<IOReturnCode>>())
    {
    }
    // Clearing the callback keeps notices already posted from calling into the engine after its
    // queue is gone.
    ~FakeHidQueue() override { m_notice->Clear(); }
    void AddElement(const HidElement& element) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_elements.push_back(element);
    }
    void RegisterValueAvailableCallback(std::function<void(IOReturnCode)> callback) override
    {
        m_notice->Set(std::move(callback));
    }
    // The loop is recorded in the World so WaitUntilIdle waits for it too.
    void Schedule(RunLoopRef loop) override
    {
        {
            std::lock_guard<std::mutex> lock(m_world->mutex);
            m_world->NoteLoop(loop);
        }
        m_notice->SetLoop(std::move(loop));
    }
    void Unschedule() override { m_notice->SetLoop(nullptr); }
    // Atomic because Offer reads it on the test's thread without a lock.
    void Start() override { m_started = true; }
    void Stop() override { m_started = false; }
    // Values come out in arrival order; false when none is waiting.
    bool CopyNextValue(HidValue& value) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_values.empty())
            return false;
        value = std::move(m_values.front());
        m_values.pop_front();
        return true;
    }

    // From the device.
    void Offer(const HidElement& element, const std::vector<uint8_t>& bytes)
    {
        // Values offered while stopped are lost, not kept for Start.
        if (!m_started)
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The kind of the queue's own element is checked: a queue holding only an Output
            // element for report 3 gets nothing for report 3.
            const bool held = std::any_of(m_elements.begin(), m_elements.end(), [&](const HidElement& e) {
                return e.reportId == element.reportId && IsInputType(e.type);
            });
            // When full the new value is dropped without a notice and the older ones stay.
            if (!held || m_values.size() >= m_depth)
                return;
            m_values.push_back({element, bytes});
        }
        // One notice per accepted value, fired outside the queue's lock.
        m_notice->Fire(kIOReturnSuccess);
    }
    void Fail(IOReturnCode error)
    {
        // Errors reach the same callback, and only while started.
        if (m_started)
            m_notice->Fire(error);
    }

private:
    std::shared_ptr<World> m_world;
    uint32_t m_depth;
    std::shared_ptr<Notice<IOReturnCode>> m_notice;
    std::atomic<bool> m_started{false};
    std::mutex m_mutex;
    std::vector<HidElement> m_elements;
    std::deque<HidValue> m_values;
};

// enable_shared_from_this lets CreateQueue give each handle a weak pointer back to the device.
class FakeHidDevice final : public HidDevice, public std::enable_shared_from_this<FakeHidDevice> {
public:
    FakeHidDevice(std::shared_ptr<World> world, std::vector<HidElement> elements)
        : m_world(std::move(world)), m_elements(std::move(elements))
    {
    }
    // Opening twice counts once in the World; after Unplug it fails with kIOReturnNoDevice.
    IOReturnCode Open() override
    {
        std::lock_guard<std::mutex> lock(m_world->mutex);
        if (m_gone)
            return kIOReturnNoDevice;
        if (!m_open) {
            m_open = true;
            ++m_world->openHidDevices;
        }
        return kIOReturnSuccess;
    }
    // Closing an unopened device returns kIOReturnNotOpen, so the open count never drops twice for
    // one device.
    IOReturnCode Close() override
    {
        std::lock_guard<std::mutex> lock(m_world->mutex);
        if (!m_open)
            return kIOReturnNotOpen;
        m_open = false;
        --m_world->openHidDevices;
        return kIOReturnSuccess;
    }
    // Fails once the device is gone, even though the element list is still held.
    bool CopyElements(std::vector<HidElement>& elements) override
    {
        std::lock_guard<std::mutex> lock(m_world->mutex);
        if (m_gone)
            return false;
        elements = m_elements;
        return true;
    }
    // Checked in order: gone, not open, then the report itself, which must be of Output type, name
    // a report id that has an Output element, and start with that id. With the default elements,
    // id 3 and bytes {3, 16} pass, while id 3 with bytes {4, 16} returns kIOReturnError.
    IOReturnCode SetReport(HidReportType type, uint32_t reportId, const uint8_t* data, size_t length) override
    {
        std::function<IOReturnCode(const std::vector<uint8_t>&)> handler;
        {
            std::lock_guard<std::mutex> lock(m_world->mutex);
            if (m_gone)
                return kIOReturnNoDevice;
            if (!m_open)
                return kIOReturnNotOpen;
            const bool offered = std::any_of(m_elements.begin(), m_elements.end(), [&](const HidElement& e) {
                return e.reportId == reportId && e.type == HidElementType::Output;
            });
            if (type != HidReportType::Output || !offered || !data || length == 0 || data[0] != reportId)
                return kIOReturnError;
            // Copied under the mutex and called outside it, so the handler may call back into the
            // host.
            handler = m_world->reportHandler;
        }
        std::vector<uint8_t> report(data, data + length);
        // Without a handler every well-formed report succeeds.
        return handler ? handler(report) : kIOReturnSuccess;
    }
    // The device keeps only a raw pointer; the returned handle owns the queue and takes it off the
    // list when released.
    std::unique_ptr<HidQueue> CreateQueue(uint32_t depth) override
    {
        auto queue = std::make_unique<FakeHidQueue>(m_world, depth);
        std::lock_guard<std::mutex> lock(m_queuesMutex);
        m_queues.push_back(queue.get());
        return std::unique_ptr<HidQueue>(new QueueHandle(std::move(queue), weak_from_this()));
    }

    // Each queue gets the value as an InputMisc element and filters it by its own elements.
    void Offer(uint32_t reportId, uint32_t reportCount, const std::vector<uint8_t>& bytes)
    {
        std::lock_guard<std::mutex> lock(m_queuesMutex);
        for (FakeHidQueue* queue : m_queues)
            queue->Offer({HidElementType::InputMisc, reportId, reportCount}, bytes);
    }
    void Fail(IOReturnCode error)
    {
        std::lock_guard<std::mutex> lock(m_queuesMutex);
        for (FakeHidQueue* queue : m_queues)
            queue->Fail(error);
    }
    // Called by Unplug with the World mutex held, which guards both flags. Dropping the open count
    // here lets OpenHidDeviceCount return to 0 even if the engine never closes; a later Close then
    // returns kIOReturnNotOpen.
    void MarkGone()
    {
        m_gone = true;
        if (m_open) {
            m_open = false;
            --m_world->openHidDevices;
        }
    }

private:
    // The queue the engine holds; it leaves the device's list when released.
    class QueueHandle final : public HidQueue {
    public:
        QueueHandle(std::unique_ptr<FakeHidQueue> queue, std::weak_ptr<FakeHidDevice> device)
            : m_queue(std::move(queue)), m_device(std::move(device))
        {
        }
        // The body runs before m_queue is destroyed, so the device never offers to a freed queue;
        // a device already destroyed has no list to leave.
        ~QueueHandle() override
        {
            if (auto device = m_device.lock())
                device->Forget(m_queue.get());
        }
        void AddElement(const HidElement& element) override { m_queue->AddElement(element); }
        void RegisterValueAvailableCallback(std::function<void(IOReturnCode)> callback) override
        {
            m_queue->RegisterValueAvailableCallback(std::move(callback));
        }
        void Schedule(RunLoopRef loop) override { m_queue->Schedule(std::move(loop)); }
        void Unschedule() override { m_queue->Unschedule(); }
        void Start() override { m_queue->Start(); }
        void Stop() override { m_queue->Stop(); }
        bool CopyNextValue(HidValue& value) override { return m_queue->CopyNextValue(value); }

    private:
        std::unique_ptr<FakeHidQueue> m_queue;
        std::weak_ptr<FakeHidDevice> m_device;
    };

    // Offer and Fail hold the same mutex, so a queue cannot be removed halfway through a delivery.
    void Forget(FakeHidQueue* queue)
    {
        std::lock_guard<std::mutex> lock(m_queuesMutex);
        m_queues.erase(std::remove(m_queues.begin(), m_queues.end(), queue), m_queues.end());
    }

    std::shared_ptr<World> m_world;
    std::vector<HidElement> m_elements;
    bool m_gone = false; // guarded by the world's mutex
    bool m_open = false; // guarded by the world's mutex
    std::mutex m_queuesMutex;
    // Not owned; each pointer stays valid until its handle is released.
    std::vector<FakeHidQueue*> m_queues;
};

class FakeHidManager final : public HidManager {
public:
    // Joining the World's set lets Plug and Unplug reach this manager.
    explicit FakeHidManager(std::shared_ptr<World> world)
        : m_world(std::move(world)), m_matched(std::make_shared<Notice<IOReturnCode, HidDeviceRef>>()),
          m_removed(std::make_shared<Notice<IOReturnCode, HidDeviceRef>>())
    {
        std::lock_guard<std::mutex> lock(m_world->mutex);
        m_world->managers.insert(this);
    }
    // Callbacks are cleared before leaving the set, so deliveries already posted call nothing.
    ~FakeHidManager() override
    {
        UnregisterDeviceCallbacks();
        std::lock_guard<std::mutex> lock(m_world->mutex);
        m_world->managers.erase(this);
    }
    // Until this is called Matches is false, so no device is ever reported.
    void SetDeviceMatching(uint32_t vendorId, uint32_t productId) override
    {
        std::lock_guard<std::mutex> lock(m_world->mutex);
        m_vendor = vendorId;
        m_product = productId;
        m_matching = true;
    }
    void RegisterDeviceCallbacks(HidDeviceCallback matched, HidDeviceCallback removed) override
    {
        m_matched->Set(std::move(matched));
        m_removed->Set(std::move(removed));
    }
    void UnregisterDeviceCallbacks() override
    {
        m_matched->Clear();
        m_removed->Clear();
    }
    void Schedule(RunLoopRef loop) override
    {
        {
            std::lock_guard<std::mutex> lock(m_world->mutex);
            m_world->NoteLoop(loop);
        }
        m_matched->SetLoop(loop);
        m_removed->SetLoop(loop);
    }
    void Unschedule() override
    {
        m_matched->SetLoop(nullptr);
        m_removed->SetLoop(nullptr);
    }
    // The host's scripted result is checked first and, when not success, leaves the manager
    // closed. A matching device already plugged is announced at once through the matched notice,
    // so a manager opened after Plug still learns of it; each Open announces it again.
    IOReturnCode Open() override
    {
        const IOReturnCode result = m_world->host->hidManagerOpenResult.load();
        if (result != kIOReturnSuccess)
            return result;
        std::lock_guard<std::mutex> lock(m_world->mutex);
        m_open = true;
        if (MatchesLocked())
            m_matched->Fire(kIOReturnSuccess, std::static_pointer_cast<HidDevice>(m_world->hidDevice));
        return kIOReturnSuccess;
    }
    // A closed manager stops receiving arrival and removal notices but keeps its callbacks.
    IOReturnCode Close() override
    {
        std::lock_guard<std::mutex> lock(m_world->mutex);
        if (!m_open)
            return kIOReturnNotOpen;
        m_open = false;
        return kIOReturnSuccess;
    }
    // Empty unless open and matching; at most the one plugged device.
    std::vector<HidDeviceRef> CopyDevices() override
    {
        std::lock_guard<std::mutex> lock(m_world->mutex);
        if (!m_open || !MatchesLocked())
            return {};
        return {m_world->hidDevice};
    }

    // From the world, under its mutex.
    void DeviceArrived()
    {
        // Runs with the World mutex held; Fire only takes the notice's own lock and posts, so no
        // callback is called under the World mutex.
        if (m_open && MatchesLocked())
            m_matched->Fire(kIOReturnSuccess, std::static_pointer_cast<HidDevice>(m_world->hidDevice));
    }
    void DeviceLeft(const HidDeviceRef& device, bool matched)
    {
        // Whether the leaving device matched is decided by the caller from the config in force.
        if (m_open && matched)
            m_removed->Fire(kIOReturnSuccess, device);
    }
    bool Matches(uint32_t vendor, uint32_t product) const
    {
        return m_matching && vendor == m_vendor && product == m_product;
    }

private:
    // Caller holds the World mutex.
    bool MatchesLocked() const
    {
        return m_world->plugged && m_world->hidDevice &&
               Matches(m_world->config.vendorId, m_world->config.productId);
    }

    std::shared_ptr<World> m_world;
    std::shared_ptr<Notice<IOReturnCode, HidDeviceRef>> m_matched;
    std::shared_ptr<Notice<IOReturnCode, HidDeviceRef>> m_removed;
    bool m_open = false; // guarded by the world's mutex
    // The three match fields are written under the World mutex.
    bool m_matching = false;
    uint32_t m_vendor = 0;
    uint32_t m_product = 0;
};

// ---------------------------------------------------------------- registry

class FakeRegistry final : public Registry {
public:
    explicit FakeRegistry(std::shared_ptr<World> world) : m_world(std::move(world)) {}

    // Offsets 1 to 4 above the generation base name the USB device, drive, disc and partition
    // classes; any stale id gets an empty name.
    std::string ClassName(ServiceId service) override
    {
        std::lock_guard<std::mutex> lock(m_world->mutex);
        if (!m_world->Current(service))
            return {};
        switch (service - m_world->Base()) {
        case 1: return "IOUSBHostDevice";
        case 2: return "IOBDServices";
        case 3: return "IOCDMedia";
        default: return "IOMedia";
        }
    }
    // The four services form one chain, each the parent of the next: with base 16, Parents(19) is
    // {18} and Parents(17) is empty.
    ServiceList Parents(ServiceId service) override
    {
        std::lock_guard<std::mutex> lock(m_world->mutex);
        if (!m_world->Current(service) || service == m_world->UsbService())
            return {};
        return {service - 1};
    }
    // The mirror of Parents: each service's only child is the next id, and the partition has none.
    ServiceList Children(ServiceId service) override
    {
        std::lock_guard<std::mutex> lock(m_world->mutex);
        if (!m_world->Current(service) || service == m_world->PartitionService())
            return {};
        return {service + 1};
    }
    // Only the vendor and product ids on the USB service, with no sub-key, and the CD Features
    // sub-key of Device Characteristics on the drive are known; everything else is nullopt.
    std::optional<int64_t> IntegerProperty(ServiceId service, const std::string& key,
                                           const std::string& subKey) override
    {
        std::lock_guard<std::mutex> lock(m_world->mutex);
        if (!m_world->Current(service))
            return std::nullopt;
        if (service == m_world->UsbService() && subKey.empty()) {
            if (key == "idVendor")
                return m_world->config.vendorId;
            if (key == "idProduct")
                return m_world->config.productId;
        }
        if (service == m_world->DriveService() && key == "Device Characteristics" && subKey == "CD Features")
            return m_world->config.cdFeatures;
        return std::nullopt;
    }
    std::optional<std::string> StringProperty(ServiceId service, const std::string& key) override
    {
        std::lock_guard<std::mutex> lock(m_world->mutex);
        if (!m_world->Current(service))
            return std::nullopt;
        if (service == m_world->PartitionService() && key == "Content Hint")
            return m_world->config.contentHint;
        // The same key and value that FakePort's drive notices match on.
        if (service == m_world->DriveService() && key == "SCSITaskDeviceCategory")
            return std::string("SCSITaskAuthoringDevice");
        return std::nullopt;
    }

private:
    std::shared_ptr<World> m_world;
};

class FakePort final : public NotificationPort {
public:
    explicit FakePort(std::shared_ptr<World> world) : m_world(std::move(world))
    {
        std::lock_guard<std::mutex> lock(m_world->mutex);
        m_world->ports.insert(this);
    }
    // Each entry's callback is cleared so already posted events call nothing once the port is
    // gone.
    ~FakePort() override
    {
        std::lock_guard<std::mutex> lock(m_world->mutex);
        m_world->ports.erase(this);
        for (auto& [handle, entry] : m_entries)
            entry.notice->Clear();
    }
    // The loop applies to entries made before and after; events fired while no loop is set are
    // dropped.
    void AddToLoop(RunLoopRef loop) override
    {
        std::lock_guard<std::mutex> lock(m_world->mutex);
        m_world->NoteLoop(loop);
        m_loop = std::move(loop);
        for (auto& [handle, entry] : m_entries)
            entry.notice->SetLoop(m_loop);
    }
    // Only Matched registrations can fail, with the host's scripted matchedNotificationResult and
    // handle 0; Terminated ones always succeed.
    uint32_t AddMatchingNotification(RegistryEvent event, const std::string& key, const std::string& value,
                                     std::function<void(const ServiceList&)> callback, ServiceList& present,
                                     IOReturnCode& error) override
    {
        present.clear();
        if (event == RegistryEvent::Matched) {
            error = m_world->host->matchedNotificationResult.load();
            if (error != kIOReturnSuccess)
                return 0;
        }
        error = kIOReturnSuccess;
        std::lock_guard<std::mutex> lock(m_world->mutex);
        // An entry matches drives only for that exact category key and value; of other keys only
        // idVendor matches anything.
        Entry entry{event, key == "SCSITaskDeviceCategory" && value == "SCSITaskAuthoringDevice",
                    std::make_shared<Notice<ServiceList>>()};
        if (key == "idVendor") {
            entry.matchesVendor = true;
            // The value is read as decimal: "42" gives 42, and text that is not a number gives 0.
            entry.vendor = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        }
        entry.notice->Set(std::move(callback));
        entry.notice->SetLoop(m_loop);
        // For Matched notices, `present` lists the drive or USB service already plugged in, so the
        // caller need not wait for an event that has passed; nothing is posted for them.
        if (event == RegistryEvent::Matched && entry.matchesDrives && m_world->plugged)
            present.push_back(m_world->DriveService());
        if (event == RegistryEvent::Matched && entry.matchesVendor && m_world->plugged &&
            m_world->config.vendorId == entry.vendor)
            present.push_back(m_world->UsbService());
        // Handles start at 1, so 0 never names a registration.
        const uint32_t handle = ++m_nextHandle;
        m_entries.emplace(handle, std::move(entry));
        return handle;
    }
    // Unknown handles are ignored; clearing first stops events already posted for this entry.
    void RemoveNotification(uint32_t handle) override
    {
        std::lock_guard<std::mutex> lock(m_world->mutex);
        auto found = m_entries.find(handle);
        if (found == m_entries.end())
            return;
        found->second.notice->Clear();
        m_entries.erase(found);
    }

    // From the world, under its mutex.
    void DriveEvent(RegistryEvent event, ServiceId drive)
    {
        // Called with the World mutex held, for both arrival and termination of the drive.
        for (auto& [handle, entry] : m_entries)
            if (entry.event == event && entry.matchesDrives)
                entry.notice->Fire(ServiceList{drive});
    }

    // The device's USB service, for notices matching its vendor id.
    void DeviceEvent(RegistryEvent event, ServiceId device, uint32_t vendor)
    {
        // Only the vendor id is compared; the product id plays no part here.
        for (auto& [handle, entry] : m_entries)
            if (entry.event == event && entry.matchesVendor && entry.vendor == vendor)
                entry.notice->Fire(ServiceList{device});
    }

private:
    struct Entry {
        RegistryEvent event;
        bool matchesDrives;
        std::shared_ptr<Notice<ServiceList>> notice;
        bool matchesVendor = false;
        uint32_t vendor = 0;
    };
    std::shared_ptr<World> m_world;
    RunLoopRef m_loop;
    std::map<uint32_t, Entry> m_entries;
    uint32_t m_nextHandle = 0;
};

// ---------------------------------------------------------------- disks

class FakeDisk final : public Disk {
public:
    // The media id is fixed at creation, so a disk kept across an unplug and replug stays stale.
    FakeDisk(std::shared_ptr<World> world, ServiceId media) : m_world(std::move(world)), m_media(media) {}
    // Nullopt once stale. wholeMedia is true only for the disc, and the volume path is given only
    // for the partition while mounted.
    std::optional<DiskDescription> CopyDescription() override
    {
        std::lock_guard<std::mutex> lock(m_world->mutex);
        if (!m_world->Current(m_media))
            return std::nullopt;
        DiskDescription description;
        description.deviceVendor = m_world->config.diskVendor;
        description.deviceModel = m_world->config.diskModel;
        description.wholeMedia = m_media == m_world->DiscService();
        if (m_media == m_world->PartitionService() && m_world->mounted)
            description.volumePath = m_world->config.volumePath;
        return description;
    }
    // 0 once stale, which MountWholeDisk takes as absent.
    ServiceId Media() override
    {
        std::lock_guard<std::mutex> lock(m_world->mutex);
        return m_world->Current(m_media) ? m_media : 0;
    }

private:
    std::shared_ptr<World> m_world;
    ServiceId m_media;
};

class FakeSession final : public DiskArbitrationSession {
public:
    explicit FakeSession(std::shared_ptr<World> world)
        : m_world(std::move(world)), m_appeared(std::make_shared<Notice<DiskRef>>()),
          m_completions(std::make_shared<Notice<std::function<void()>>>())
    {
        // Completions travel through a notice whose callback just runs them, so they run on the
        // session's loop and are dropped while unscheduled or after destruction.
        m_completions->Set([](std::function<void()> completion) { completion(); });
        std::lock_guard<std::mutex> lock(m_world->mutex);
        m_world->sessions.insert(this);
    }
    ~FakeSession() override
    {
        std::lock_guard<std::mutex> lock(m_world->mutex);
        m_world->sessions.erase(this);
        m_appeared->Clear();
        m_completions->Clear();
    }
    void Schedule(RunLoopRef loop) override
    {
        {
            std::lock_guard<std::mutex> lock(m_world->mutex);
            m_world->NoteLoop(loop);
        }
        m_appeared->SetLoop(loop);
        m_completions->SetLoop(loop);
    }
    void Unschedule() override
    {
        m_appeared->SetLoop(nullptr);
        m_completions->SetLoop(nullptr);
    }
    // The callback is set before the World mutex is taken, so when the device is already plugged
    // the disc announced at once finds it; the bool argument is ignored.
    void RegisterDiskAppearedCallback(bool, std::function<void(DiskRef)> callback) override
    {
        m_appeared->Set(std::move(callback));
        std::lock_guard<std::mutex> lock(m_world->mutex);
        if (m_world->plugged)
            DiskAppeared();
    }
    void UnregisterDiskAppearedCallback() override { m_appeared->Clear(); }
    // Only the disc and partition ids give disks; the USB and drive ids, and stale ones, give
    // null.
    DiskRef DiskFromMedia(ServiceId media) override
    {
        std::lock_guard<std::mutex> lock(m_world->mutex);
        if (!m_world->Current(media) || media < m_world->DiscService())
            return nullptr;
        return std::make_shared<FakeDisk>(m_world, media);
    }
    void MountWholeDisk(DiskRef disk, std::function<void(DiskRef, bool)> completion) override
    {
        // Media() takes the World mutex itself, so it is called before this method locks it;
        // std::mutex is not recursive.
        const ServiceId media = disk ? disk->Media() : 0;
        std::lock_guard<std::mutex> lock(m_world->mutex);
        // Counted even when the mount fails.
        ++m_world->mountRequests;
        const bool present = media && m_world->Current(media);
        if (present)
            m_world->mounted = true;
        // The completion's bool is true on failure, that is for a null or stale disk.
        m_completions->Fire([disk, completion, present] { completion(disk, !present); });
    }
    void UnmountWholeDisk(DiskRef disk, std::function<void(DiskRef, bool)> completion) override
    {
        std::lock_guard<std::mutex> lock(m_world->mutex);
        ++m_world->unmountRequests;
        // Refused when the host scripts volumeStaysMounted or the disk is null; the disk's
        // staleness is not checked.
        const bool refused = m_world->host->volumeStaysMounted.load() || !disk;
        if (!refused)
            m_world->mounted = false;
        m_completions->Fire([disk, completion, refused] { completion(disk, refused); });
    }

    // From the world, under its mutex.
    void DiskAppeared() { m_appeared->Fire(std::make_shared<FakeDisk>(m_world, m_world->DiscService())); }

private:
    std::shared_ptr<World> m_world;
    std::shared_ptr<Notice<DiskRef>> m_appeared;
    std::shared_ptr<Notice<std::function<void()>>> m_completions;
};

// ---------------------------------------------------------------- SCSI

class FakeScsiTask final : public ScsiTask {
public:
    explicit FakeScsiTask(std::shared_ptr<World> world) : m_world(std::move(world)) {}
    // Each setter overwrites the single call record that ExecuteTaskSync logs.
    IOReturnCode SetCommandDescriptorBlock(const uint8_t* cdb, uint8_t size) override
    {
        m_call.cdb.assign(cdb, cdb + size);
        return kIOReturnSuccess;
    }
    IOReturnCode SetScatterGatherEntry(const uint8_t* data, uint64_t size, uint64_t transferCount,
                                       ScsiDataDirection direction) override
    {
        // The buffer's contents are copied, so the recorded call keeps what was in it at this
        // point.
        m_call.data.assign(data, data + size);
        m_call.transferCount = transferCount;
        m_call.direction = direction;
        return kIOReturnSuccess;
    }
    IOReturnCode SetTimeoutDuration(uint32_t milliseconds) override
    {
        m_call.timeoutMs = milliseconds;
        return kIOReturnSuccess;
    }
    IOReturnCode ExecuteTaskSync(uint8_t (&sense)[kScsiSenseSize], uint8_t& taskStatus,
                                 uint64_t& transferred) override
    {
        std::function<FakeScsiOutcome(const FakeScsiCall&)> responder;
        {
            std::lock_guard<std::mutex> lock(m_world->mutex);
            // Runs only while plugged and while some fake SCSI device holds exclusive access;
            // otherwise nothing is recorded.
            if (!m_world->plugged || !m_world->exclusiveHeld)
                return kIOReturnNoDevice;
            // The call is logged before the responder runs, and the responder is called outside
            // the mutex.
            m_world->scsiCalls.push_back(m_call);
            responder = m_world->scsiResponder;
        }
        m_outcome = responder ? responder(m_call) : FakeScsiOutcome{};
        // failingStep 4 makes execution fail with stepError, leaving sense, status and count
        // untouched.
        if (m_outcome.failingStep == 4)
            return m_outcome.stepError;
        std::memcpy(sense, m_outcome.sense, kScsiSenseSize);
        taskStatus = m_outcome.taskStatus;
        // A negative scripted count means the whole buffer: a 2048-byte data buffer with
        // transferred -1 reports 2048.
        transferred = m_outcome.transferred < 0 ? m_call.data.size() : static_cast<uint64_t>(m_outcome.transferred);
        return kIOReturnSuccess;
    }
    IOReturnCode GetServiceResponse(uint32_t& response) override
    {
        response = 0;
        // Uses the outcome of the last execution; failingStep 5 makes only this step fail.
        return m_outcome.failingStep == 5 ? m_outcome.stepError : kIOReturnSuccess;
    }

private:
    std::shared_ptr<World> m_world;
    FakeScsiCall m_call;
    FakeScsiOutcome m_outcome;
};

class FakeScsiTaskDevice final : public ScsiTaskDevice {
public:
    explicit FakeScsiTaskDevice(std::shared_ptr<World> world) : m_world(std::move(world)) {}
    // Releasing on destruction keeps the World flag from staying set for a device no one holds.
    ~FakeScsiTaskDevice() override { ReleaseExclusiveAccess(); }
    IOReturnCode ObtainExclusiveAccess() override
    {
        std::lock_guard<std::mutex> lock(m_world->mutex);
        // Every attempt is counted, failed ones too.
        ++m_world->exclusiveAttempts;
        if (!m_world->plugged)
            return kIOReturnNoDevice;
        // Each scripted refusal is used up once, under the World mutex: with exclusiveRefusals at
        // 2, the first two attempts get kIOReturnExclusiveAccess and the third succeeds.
        if (m_world->host->exclusiveRefusals.load() > 0) {
            --m_world->host->exclusiveRefusals;
            return kIOReturnExclusiveAccess;
        }
        m_world->exclusiveHeld = m_held = true;
        return kIOReturnSuccess;
    }
    void ReleaseExclusiveAccess() override
    {
        std::lock_guard<std::mutex> lock(m_world->mutex);
        // Only the holder clears the World flag, so releasing an unheld device leaves another's
        // access in place.
        if (m_held)
            m_world->exclusiveHeld = m_held = false;
    }
    std::unique_ptr<ScsiTask> CreateTask() override { return std::make_unique<FakeScsiTask>(m_world); }

private:
    std::shared_ptr<World> m_world;
    bool m_held = false;
};

class FakeMmcDevice final : public MmcDevice {
public:
    explicit FakeMmcDevice(std::shared_ptr<World> world) : m_world(std::move(world)) {}
    std::unique_ptr<ScsiTaskDevice> GetScsiTaskDeviceInterface() override
    {
        return std::make_unique<FakeScsiTaskDevice>(m_world);
    }

private:
    std::shared_ptr<World> m_world;
};

class FakePlugIn final : public PlugInInterface {
public:
    explicit FakePlugIn(std::shared_ptr<World> world) : m_world(std::move(world)) {}
    // The plug-in, MMC device and task device each make the next on the same World, with no
    // failure of their own.
    std::unique_ptr<MmcDevice> QueryMmcDeviceInterface() override { return std::make_unique<FakeMmcDevice>(m_world); }

private:
    std::shared_ptr<World> m_world;
};

} // namespace

// ---------------------------------------------------------------- host

FakeUsbHost::FakeUsbHost() : m_world(std::make_shared<World>())
{
    // Fakes read the scripted results through this pointer.
    m_world->host = this;
    m_registry = std::make_unique<FakeRegistry>(m_world);
}

FakeUsbHost::~FakeUsbHost()
{
    // Threads are joined first so no thread body still uses the host while it is torn down.
    JoinThreads();
    // The device refers back to the world: break the cycle.
    std::lock_guard<std::mutex> lock(m_world->mutex);
    m_world->hidDevice.reset();
    // Handlers are dropped too, since fakes may outlive the host and keep the World alive.
    m_world->reportHandler = nullptr;
    m_world->scsiResponder = nullptr;
    m_world->host = nullptr;
}

void FakeUsbHost::Plug(const FakeDeviceConfig& config)
{
    std::lock_guard<std::mutex> lock(m_world->mutex);
    // A second Plug while plugged is ignored, keeping the current generation and config.
    if (m_world->plugged)
        return;
    m_world->plugged = true;
    ++m_world->generation;
    m_world->config = config;
    m_world->mounted = true; // the system mounts the volume at once
    // A new HID device each time; the old one was marked gone by Unplug.
    m_world->hidDevice = std::make_shared<FakeHidDevice>(
        m_world, config.hidElements.empty() ? DefaultElements() : config.hidElements);
    // Announced to HID managers, then ports (USB service before drive), then disk sessions; each
    // announcement is only posted to the listener's loop.
    for (FakeHidManager* manager : m_world->managers)
        manager->DeviceArrived();
    for (FakePort* port : m_world->ports) {
        port->DeviceEvent(RegistryEvent::Matched, m_world->UsbService(), config.vendorId);
        port->DriveEvent(RegistryEvent::Matched, m_world->DriveService());
    }
    for (FakeSession* session : m_world->sessions)
        session->DiskAppeared();
}

void FakeUsbHost::Unplug(bool hidFirst)
{
    std::lock_guard<std::mutex> lock(m_world->mutex);
    if (!m_world->plugged)
        return;
    const ServiceId drive = m_world->DriveService();
    // Kept so removal notices carry the device being removed.
    std::shared_ptr<FakeHidDevice> device = m_world->hidDevice;
    auto hidGone = [&] {
        for (FakeHidManager* manager : m_world->managers)
            manager->DeviceLeft(device,
                                manager->Matches(m_world->config.vendorId, m_world->config.productId));
    };
    auto storageGone = [&] {
        for (FakePort* port : m_world->ports)
            port->DriveEvent(RegistryEvent::Terminated, drive);
    };
    // hidFirst picks whether HID removal or drive termination is posted first; termination of the
    // USB service always comes last.
    if (hidFirst) {
        hidGone();
        storageGone();
    } else {
        storageGone();
        hidGone();
    }
    for (FakePort* port : m_world->ports)
        port->DeviceEvent(RegistryEvent::Terminated, m_world->UsbService(), m_world->config.vendorId);
    // After this every service id is stale, the HID device reports gone, and SCSI tasks fail
    // because exclusive access is dropped.
    device->MarkGone();
    m_world->hidDevice.reset();
    m_world->plugged = false;
    m_world->mounted = false;
    m_world->exclusiveHeld = false;
}

bool FakeUsbHost::IsPlugged()
{
    std::lock_guard<std::mutex> lock(m_world->mutex);
    return m_world->plugged;
}

void FakeUsbHost::SetReportHandler(std::function<IOReturnCode(const std::vector<uint8_t>&)> handler)
{
    std::lock_guard<std::mutex> lock(m_world->mutex);
    m_world->reportHandler = std::move(handler);
}

void FakeUsbHost::SendInputValue(uint32_t reportId, uint32_t reportCount, std::vector<uint8_t> bytes)
{
    std::shared_ptr<FakeHidDevice> device;
    {
        std::lock_guard<std::mutex> lock(m_world->mutex);
        device = m_world->hidDevice;
    }
    // The device is copied under the World mutex and fed outside it, since Offer takes only the
    // queue locks; nothing happens while unplugged.
    if (device)
        device->Offer(reportId, reportCount, bytes);
}

void FakeUsbHost::FailQueues(IOReturnCode error)
{
    std::shared_ptr<FakeHidDevice> device;
    {
        std::lock_guard<std::mutex> lock(m_world->mutex);
        device = m_world->hidDevice;
    }
    if (device)
        device->Fail(error);
}

int FakeUsbHost::OpenHidDeviceCount()
{
    std::lock_guard<std::mutex> lock(m_world->mutex);
    return m_world->openHidDevices;
}

void FakeUsbHost::SetScsiResponder(std::function<FakeScsiOutcome(const FakeScsiCall&)> responder)
{
    std::lock_guard<std::mutex> lock(m_world->mutex);
    m_world->scsiResponder = std::move(responder);
}

int FakeUsbHost::MountRequests()
{
    std::lock_guard<std::mutex> lock(m_world->mutex);
    return m_world->mountRequests;
}

int FakeUsbHost::UnmountRequests()
{
    std::lock_guard<std::mutex> lock(m_world->mutex);
    return m_world->unmountRequests;
}

int FakeUsbHost::ExclusiveAttempts()
{
    std::lock_guard<std::mutex> lock(m_world->mutex);
    return m_world->exclusiveAttempts;
}

bool FakeUsbHost::ExclusiveHeld()
{
    std::lock_guard<std::mutex> lock(m_world->mutex);
    return m_world->exclusiveHeld;
}

bool FakeUsbHost::VolumeMounted()
{
    std::lock_guard<std::mutex> lock(m_world->mutex);
    return m_world->mounted;
}

std::vector<FakeScsiCall> FakeUsbHost::ScsiCalls()
{
    std::lock_guard<std::mutex> lock(m_world->mutex);
    // A copy, so the test can read it while tasks keep logging.
    return m_world->scsiCalls;
}

// Returns true once every live, running loop for which IsLoopThread does not hold was found idle
// in one pass, false when `limit` runs out or eight passes never settle.
bool FakeUsbHost::WaitUntilIdle(std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // Live, not stopped and without duplicates, since NoteLoop keeps every schedule call.
    auto liveLoops = [&] {
        std::vector<RunLoopRef> loops;
        std::lock_guard<std::mutex> lock(m_world->mutex);
        for (const auto& weak : m_world->loops)
            if (auto loop = weak.lock())
                if (!loop->IsStopped() &&
                    std::find(loops.begin(), loops.end(), loop) == loops.end())
                    loops.push_back(loop);
        return loops;
    };
    // A thread started through the host that has not scheduled anything
    // yet will: wait until every running thread has a loop (bounded).
    for (;;) {
        const size_t known = liveLoops().size();
        // One loop per started thread is expected: with two threads started and one loop seen, it
        // sleeps in 1 ms steps until the second schedules or time runs out.
        if (known >= static_cast<size_t>(m_threadsRunning.load()))
            break;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Work on one loop can post to another: go round until a whole pass
    // found every loop idle (bounded).
    for (int pass = 0; pass < 8; ++pass) {
        const std::vector<RunLoopRef> loops = liveLoops();
        for (const RunLoopRef& loop : loops) {
            if (loop->IsLoopThread())
                continue;
            const auto now = std::chrono::steady_clock::now();
            // What is left of `limit`, never negative, is shared by all loops in turn.
            const auto left = now < end ? std::chrono::duration_cast<std::chrono::milliseconds>(end - now)
                                        : std::chrono::milliseconds(0);
            if (!loop->WaitUntilIdle(left))
                return false;
        }
        // A second look with no wait catches a loop that got new work while later ones were waited
        // on.
        bool allIdle = true;
        for (const RunLoopRef& loop : loops)
            if (!loop->IsLoopThread() && !loop->WaitUntilIdle(std::chrono::milliseconds(0)))
                allIdle = false;
        if (allIdle)
            return true;
    }
    return false;
}

void FakeUsbHost::JoinThreads()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_threadsMutex);
        // Swapping lets the joins run without the lock; threads started meanwhile are left for a
        // later call.
        threads.swap(m_threads);
    }
    for (std::thread& thread : threads)
        if (thread.joinable())
            thread.join();
}

std::unique_ptr<HidManager> FakeUsbHost::CreateHidManager()
{
    return std::make_unique<FakeHidManager>(m_world);
}

Registry& FakeUsbHost::GetRegistry()
{
    return *m_registry;
}

std::unique_ptr<NotificationPort> FakeUsbHost::CreateNotificationPort()
{
    return std::make_unique<FakePort>(m_world);
}

std::unique_ptr<DiskArbitrationSession> FakeUsbHost::CreateDiskArbitrationSession()
{
    return std::make_unique<FakeSession>(m_world);
}

// Only the current drive service has a plug-in; after that the host's scripted plugInResult
// decides, and plugIn is left untouched on failure.
IOReturnCode FakeUsbHost::CreatePlugInInterface(ServiceId service, std::unique_ptr<PlugInInterface>& plugIn)
{
    {
        std::lock_guard<std::mutex> lock(m_world->mutex);
        if (!m_world->Current(service) || service != m_world->DriveService())
            return kIOReturnNoDevice;
    }
    const IOReturnCode result = plugInResult.load();
    if (result == kIOReturnSuccess)
        plugIn = std::make_unique<FakePlugIn>(m_world);
    return result;
}

bool FakeUsbHost::PathExists(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_world->mutex);
    // True only for the configured volume path while it is mounted.
    return m_world->mounted && path == m_world->config.volumePath;
}

void FakeUsbHost::StartThread(std::function<void()> body)
{
    std::lock_guard<std::mutex> lock(m_threadsMutex);
    // Counted before the thread exists, so WaitUntilIdle sees it at once.
    ++m_threadsRunning;
    m_threads.emplace_back([this, body = std::move(body)]() mutable {
        body();
        // The body and what it captured are destroyed before the thread stops counting as running.
        body = nullptr;
        --m_threadsRunning;
    });
}

} // namespace lumora::platform::usb
