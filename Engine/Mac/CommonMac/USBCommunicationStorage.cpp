// The mass-storage side of the dongle: discovery through registry notices
// and the disk-arbitration session, taking the volume off line, exclusive
// access to the drive's SCSI task interface, and the vendor picture writes.
#include <cstdio>
#include <cstring>
#include <string>

#include "ControllerLog.h"
#include "CStLock.h"
#include "CToolMac.h"
#include "ScsiSenseText.h"
#include "USBCommunication.h"

using namespace lumora::platform::usb;
using namespace marten_usb;

// The device record is created and released on the callbacks thread and
// used by the picture writer: both sides hold this while they touch it.
static LUMORA_SYNCRO_MUTEX(sSYNCRO_USB_DEVICE_INFO);

namespace {

// The key and value pair the registry notices match on; the three class names are searched in the
// registry: the drive class as an ancestor of a mounted medium, the disc class as a descendant of
// the drive, and the media class for every volume below the drive.
constexpr const char kMatchKey[] = "SCSITaskDeviceCategory";
constexpr const char kMatchValue[] = "SCSITaskAuthoringDevice";
constexpr const char kDriveClass[] = "IOBDServices";
constexpr const char kDiscClass[] = "IOCDMedia";
constexpr const char kMediaClass[] = "IOMedia";

// Depth-first search that tests each relative's class before descending into it, so the nearest
// match along the first branch wins. Example: the call at depth 0 tests the object's direct
// relatives and the call at depth 31 tests level 32, so levels 1 to 32 are searched.
ServiceId RelationalSearch(Registry& registry, ServiceId object, const std::string& className, bool parents,
                           int depth)
{
    if (depth >= kRegistrySearchDepth)
        return 0;
    for (ServiceId next : parents ? registry.Parents(object) : registry.Children(object)) {
        if (registry.ClassName(next) == className)
            return next;
        if (ServiceId found = RelationalSearch(registry, next, className, parents, depth + 1))
            return found;
    }
    return 0;
}

// Keeps descending below a match, so matches nested under other matches are collected too, in
// depth-first order and within the same 32 levels as RelationalSearch.
void CollectChildren(Registry& registry, ServiceId object, const std::string& className, ServiceList& found,
                     int depth)
{
    if (depth >= kRegistrySearchDepth)
        return;
    for (ServiceId child : registry.Children(object)) {
        if (registry.ClassName(child) == className)
            found.push_back(child);
        CollectChildren(registry, child, className, found, depth + 1);
    }
}

// A USB id property of the service or of its nearest ancestor that has it.
std::optional<int64_t> UsbIdProperty(Registry& registry, ServiceId service, const std::string& key, int depth)
{
    // The service's own property is checked before the depth bound, so a call at depth 32 still
    // reads its own value; the service and up to 32 ancestor levels are searched.
    if (std::optional<int64_t> value = registry.IntegerProperty(service, key))
        return value;
    if (depth >= kRegistrySearchDepth)
        return std::nullopt;
    for (ServiceId parent : registry.Parents(service))
        if (std::optional<int64_t> value = UsbIdProperty(registry, parent, key, depth + 1))
            return value;
    return std::nullopt;
}

// Two lowercase hex digits per byte; `part` holds the two digits and the terminator.
std::string HexText(const uint8_t* bytes, size_t count)
{
    std::string text;
    char part[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(part, sizeof part, "%02x", bytes[i]);
        text += part;
    }
    return text;
}

} // namespace

// ---------------------------------------------------------------- registry helpers

ServiceId GetRelationalClassObject(Registry& registry, ServiceId object, const std::string& className, bool parents)
{
    // A zero object yields 0 without touching the registry.
    return object ? RelationalSearch(registry, object, className, parents, 0) : 0;
}

ServiceId GetParentClassObject(Registry& registry, ServiceId object, const std::string& className)
{
    return GetRelationalClassObject(registry, object, className, true);
}

ServiceId GetChildClassObject(Registry& registry, ServiceId object, const std::string& className)
{
    return GetRelationalClassObject(registry, object, className, false);
}

ServiceList CreateChildClassObjects(Registry& registry, ServiceId object, const std::string& className)
{
    ServiceList found;
    if (object)
        CollectChildren(registry, object, className, found, 0);
    return found;
}

bool IsDeviceMSC(Registry& registry, ServiceId service)
{
    if (!service)
        return false;
    // The ids may sit on a USB ancestor rather than on the storage service itself, so both are
    // looked up upward.
    const std::optional<int64_t> vendor = UsbIdProperty(registry, service, "idVendor", 0);
    const std::optional<int64_t> product = UsbIdProperty(registry, service, "idProduct", 0);
    // Only the low 16 bits of each property are compared with the dongle's ids.
    if (!vendor || !product || static_cast<uint16_t>(*vendor) != kDongleVendorId ||
        static_cast<uint16_t>(*product) != kDongleProductId)
        return false;
    const std::optional<int64_t> features = registry.IntegerProperty(service, "Device Characteristics", "CD Features");
    // Both feature bits must be set; a device reporting only one of them is not taken as the
    // dongle's drive.
    return features && (static_cast<uint32_t>(*features) & kCdFeatureBits) == kCdFeatureBits;
}

// ---------------------------------------------------------------- discovery

void USBCommunication::registerMatchingNotification()
{
    static const char kName[] = "USBCommunication::registerMatchingNotification";
    ULOG(L"registerMatchingNotification");
    // Dropping any earlier registrations first keeps repeated calls from stacking notices; it also
    // sets the status back to idle.
    unregisterMatchingNotification();

    m_da_session = m_host.CreateDiskArbitrationSession();
    // If either the session or the port cannot be made, the function returns with the status left
    // idle; a session created before a port failure stays scheduled.
    if (!m_da_session)
        return;
    m_da_session->Schedule(m_loop);
    m_da_session->RegisterDiskAppearedCallback(true, [this](DiskRef disk) { DiskMounted(std::move(disk)); });

    m_notifyPort = m_host.CreateNotificationPort();
    if (!m_notifyPort)
        return;
    m_notifyPort->AddToLoop(m_loop);

    ServiceList present;
    IOReturnCode error = kIOReturnSuccess;
    // Besides arming the notice, the call fills `present` with services that already match, so a
    // dongle plugged in before registration is handled by the DeviceAppeared call below.
    m_appearedIter = m_notifyPort->AddMatchingNotification(
        RegistryEvent::Matched, kMatchKey, kMatchValue,
        [this](const ServiceList& services) { DeviceAppeared(services); }, present, error);
    if (!m_appearedIter) {
        setScsiTaskDeviceInterfaceMatchingStatus(kMatchingFailed);
        ULOG(L"%s Device Matching error =%d", kName, error);
        m_notifyPort.reset();
        return;
    }
    // Waiting means the notice is armed; only Velacast_MSC_Media_Unmounted moves the status on to
    // ready, after exclusive access.
    setScsiTaskDeviceInterfaceMatchingStatus(kMatchingWaiting);
    DeviceAppeared(present);

    ServiceList terminated;
    m_disappearedIter = m_notifyPort->AddMatchingNotification(
        RegistryEvent::Terminated, kMatchKey, kMatchValue,
        [this](const ServiceList& services) { DeviceDisappeared(services); }, terminated, error);
    if (!m_disappearedIter) {
        m_appearedIter = 0;
        m_notifyPort.reset();
        return;
    }
    // Services already terminated are passed through DeviceDisappeared, which ignores any service
    // that is not the recorded one.
    DeviceDisappeared(terminated);
}

void USBCommunication::unregisterMatchingNotification()
{
    ULOG(L"unregisterMatchingNotification");
    if (m_notifyPort) {
        if (m_appearedIter)
            m_notifyPort->RemoveNotification(m_appearedIter);
        if (m_disappearedIter)
            m_notifyPort->RemoveNotification(m_disappearedIter);
        m_notifyPort.reset();
    }
    m_appearedIter = 0;
    m_disappearedIter = 0;
    if (m_da_session) {
        m_da_session->UnregisterDiskAppearedCallback();
        m_da_session->Unschedule();
        m_da_session.reset();
    }
    // The status goes back to idle even when nothing was registered.
    setScsiTaskDeviceInterfaceMatchingStatus(kMatchingIdle);
}

void USBCommunication::DeviceAppeared(const ServiceList& services)
{
    for (ServiceId service : services)
        if (IsDeviceMSC(m_host.GetRegistry(), service))
            Velacast_MSC_Device_Appeared(service);
}

void USBCommunication::DeviceDisappeared(const ServiceList& services)
{
    for (ServiceId service : services) {
        // Only the recorded service counts; the HID side is stopped before the record is cleared,
        // and clearing releases exclusive access and drops the record.
        if (isDeviceInfo(service)) {
            Velacast_MSC_Device_Disappeared(service);
            clearDeviceInfo(service);
        }
    }
}

void USBCommunication::Velacast_MSC_Device_Appeared(ServiceId)
{
    ULOG(L"Marten_MSC_Device_Appeared");
}

void USBCommunication::Velacast_MSC_Device_Disappeared(ServiceId)
{
    ULOG(L"Marten_MSC_Device_Disappeared");
    stopUSBCommunication();
}

// ---------------------------------------------------------------- mount and unmount

void USBCommunication::DiskMounted(DiskRef disk)
{
    // The notice fires for every disk; a disk is taken only while the session exists.
    if (!disk || !m_da_session)
        return;
    std::optional<DiskDescription> description = disk->CopyDescription();
    if (!description)
        return;
    const std::string prefix = kDiskModelPrefix;
    // The vendor must match exactly and the model must start with the prefix; a model shorter than
    // the prefix compares unequal and is skipped.
    if (description->deviceVendor != kDiskVendor || description->deviceModel.compare(0, prefix.size(), prefix) != 0)
        return;
    // The disk is mounted first so that its volume path can be read and recorded; the volume is
    // taken off line afterwards.
    m_da_session->MountWholeDisk(disk, [this](DiskRef mounted, bool dissented) {
        MediaMounted(std::move(mounted), dissented);
    });
}

void USBCommunication::MediaMounted(DiskRef disk, bool)
{
    Registry& registry = m_host.GetRegistry();
    const ServiceId media = disk ? disk->Media() : 0;
    if (!media)
        return;
    // From the mounted medium up to the drive service, which is the identity kept in the record
    // and checked against the dongle's ids.
    const ServiceId drive = GetParentClassObject(registry, media, kDriveClass);
    if (!drive || !IsDeviceMSC(registry, drive))
        return;
    std::optional<std::string> path = volumePathFromObject(drive);
    // Only a first device is recorded: while a record exists, mounts of other media are ignored.
    if (countDeviceInfo() == 0 && path) {
        addDeviceInfo(drive, *path);
        Velacast_MSC_Media_Mounted(drive);
    }
}

void USBCommunication::Velacast_MSC_Media_Mounted(ServiceId service)
{
    ULOG(L"Marten_MSC_Media_Mounted");
    // Mounting was only needed to learn the path, so the disc is unmounted at once, giving the
    // SCSI interface to this class.
    unmountDisc(service);
}

void USBCommunication::Velacast_MSC_Media_Unmounted(ServiceId service)
{
    ULOG(L"Marten_MSC_Media_Unmounted");
    // Zeroing the count here ends the retry series that led to this call.
    m_unmountRetryCount = 0;
    if (!isDeviceInfo(service))
        return;
    {
        CStLock lock(&sSYNCRO_USB_DEVICE_INFO, true);
        // Clearing the path marks the volume as gone; MediaUnmounted then finds no path for this
        // drive and returns early.
        m_deviceInfo->volumePath.reset();
    }
    // Ready is set only when exclusive access was obtained; on failure the status stays as it was.
    if (openDevice())
        setScsiTaskDeviceInterfaceMatchingStatus(kMatchingReady);
}

void USBCommunication::unmountDisc(ServiceId service)
{
    // The disc medium is searched below the drive, not the volume that was mounted.
    const ServiceId disc = GetChildClassObject(m_host.GetRegistry(), service, kDiscClass);
    if (!disc || !m_da_session)
        return;
    DiskRef disk = m_da_session->DiskFromMedia(disc);
    // A disk without a description is not unmounted; the count restarts at 0 for a new series.
    if (disk && disk->CopyDescription()) {
        m_unmountRetryCount = 0;
        unmountDisc_internal(disc);
    }
}

void USBCommunication::unmountDisc_internal(ServiceId media)
{
    if (!m_da_session)
        return;
    DiskRef disk = m_da_session->DiskFromMedia(media);
    if (!disk)
        return;
    // The pause runs on the callbacks thread, so nothing else scheduled there is handled for 500
    // ms before each request.
    CToolMac::Sleep(kUnmountPauseMs);
    const int trial = m_unmountRetryCount.load();
    // Trials 0 to 4 each send a request, so at most five unmounts are asked for per series; after
    // that the function returns quietly and nothing sets the side ready.
    if (trial >= kUnmountRequestLimit || !m_da_session)
        return;
    ULOG(L"unmount start. trial=%d", trial);
    m_da_session->UnmountWholeDisk(disk, [this](DiskRef unmounted, bool dissented) {
        MediaUnmounted(std::move(unmounted), dissented);
    });
    // Counted after the request is sent; the completion may call back here for the next trial.
    m_unmountRetryCount = trial + 1;
}

void USBCommunication::MediaUnmounted(DiskRef disk, bool)
{
    ULOG(L"static MediaUnmounted");
    Registry& registry = m_host.GetRegistry();
    const ServiceId media = disk ? disk->Media() : 0;
    if (!media)
        return;
    const ServiceId drive = GetParentClassObject(registry, media, kDriveClass);
    if (!drive || !IsDeviceMSC(registry, drive))
        return;
    // The path comes from the record, not from the disk, so a drive that was never recorded, or
    // whose path was already cleared, ends here.
    std::optional<std::string> path = volumeFullPathOfObject(drive);
    if (!path)
        return;
    // The host may report completion while the mount point still exists; one 100 ms recheck is
    // made before another unmount request is spent.
    if (m_host.PathExists(*path)) {
        ULOG(L"did not unmount");
        CToolMac::Sleep(kUnmountRecheckMs);
        if (m_host.PathExists(*path)) {
            unmountDisc_internal(media);
            return;
        }
    }
    ULOG(L"media unmounted");
    Velacast_MSC_Media_Unmounted(drive);
}

// ---------------------------------------------------------------- device record

void USBCommunication::addDeviceInfo(ServiceId service, const std::string& volumePath)
{
    ULOG(L"addDeviceInfo");
    // The same service is never recorded twice; the new record is built outside the lock so that
    // only the swap holds it.
    if (isDeviceInfo(service))
        return;
    auto record = std::make_unique<_DEVICE_INFO>();
    record->service = service;
    record->volumePath = volumePath;
    CStLock lock(&sSYNCRO_USB_DEVICE_INFO, true);
    m_deviceInfo = std::move(record);
}

void USBCommunication::clearDeviceInfo(ServiceId service)
{
    ULOG(L"clearDeviceInfo");
    if (!isDeviceInfo(service))
        return;
    // Exclusive access is released before the record goes away, while the record still holds the
    // interfaces.
    closeDevice();
    std::unique_ptr<_DEVICE_INFO> record;
    {
        CStLock lock(&sSYNCRO_USB_DEVICE_INFO, true);
        // The record is moved out under the lock and destroyed when `record` leaves scope, after
        // the lock is released.
        record = std::move(m_deviceInfo);
    }
}

bool USBCommunication::isDeviceInfo(ServiceId service)
{
    // A zero service never matches, even if a record with service 0 exists.
    return m_deviceInfo && m_deviceInfo->service != 0 && m_deviceInfo->service == service;
}

int USBCommunication::countDeviceInfo()
{
    // The record holds at most one device, so the count is 0 or 1.
    return m_deviceInfo && m_deviceInfo->service != 0 ? 1 : 0;
}

std::optional<std::string> USBCommunication::volumeFullPathOfObject(ServiceId service)
{
    if (!isDeviceInfo(service))
        return std::nullopt;
    return m_deviceInfo->volumePath;
}

std::optional<std::string> USBCommunication::volumePathFromObject(ServiceId service)
{
    Registry& registry = m_host.GetRegistry();
    for (ServiceId media : CreateChildClassObjects(registry, service, kMediaClass)) {
        // A medium without the hint reads as empty text and is skipped like any other non-matching
        // hint.
        const std::string hint = registry.StringProperty(media, "Content Hint").value_or("");
        ULOG(L"mediaContentRef=%s", hint.c_str());
        if (hint != kVolumeContentHint || !m_da_session)
            continue;
        DiskRef disk = m_da_session->DiskFromMedia(media);
        std::optional<DiskDescription> description = disk ? disk->CopyDescription() : std::nullopt;
        if (!description)
            continue;
        ULOG(L"mediaDARef=%s %s", description->deviceVendor.c_str(), description->deviceModel.c_str());
        // The first volume-hinted medium with a non-empty path wins; further media are not looked
        // at.
        if (!description->volumePath.empty()) {
            ULOG(L"volumePath=%s", description->volumePath.c_str());
            return description->volumePath;
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- exclusive access

bool USBCommunication::openDevice()
{
    ULOG(L"openDevice");
    // Reopening first releases any access held from an earlier open.
    closeDevice();
    if (!m_deviceInfo)
        return false;
    std::unique_ptr<PlugInInterface> plugIn;
    const IOReturnCode error = m_host.CreatePlugInInterface(m_deviceInfo->service, plugIn);
    if (error != kIOReturnSuccess || !plugIn) {
        ULOG(L"IOCreatePlugInInterfaceForService: err(0x%08x)\n", static_cast<unsigned int>(error));
        return false;
    }
    std::unique_ptr<MmcDevice> mmc = plugIn->QueryMmcDeviceInterface();
    std::unique_ptr<ScsiTaskDevice> scsi = mmc ? mmc->GetScsiTaskDeviceInterface() : nullptr;
    {
        CStLock lock(&sSYNCRO_USB_DEVICE_INFO, true);
        // The plug-in and MMC interfaces are kept in the record even when no SCSI interface
        // follows, so closeDevice can release them later.
        m_deviceInfo->plugInInterface = std::move(plugIn);
        m_deviceInfo->mmcInterface = std::move(mmc);
    }
    if (!scsi)
        return false;
    // Ten attempts with a 500 ms pause between them, nine pauses in all, so up to 4.5 s of
    // sleeping on the callbacks thread before giving up.
    for (int attempt = 0; attempt < kExclusiveAccessAttempts; ++attempt) {
        if (scsi->ObtainExclusiveAccess() == kIOReturnSuccess) {
            ULOG(L"%s ObtainExclusiveAccess successed\n", "USBCommunication::openDevice");
            CStLock lock(&sSYNCRO_USB_DEVICE_INFO, true);
            // The SCSI interface enters the record only once exclusive access is held, so the
            // picture writer never sees it without that access.
            m_deviceInfo->scsiTaskInterface = std::move(scsi);
            return true;
        }
        ULOG(L"ObtainExclusiveAccess failed : RetryCount = %d", attempt);
        if (attempt + 1 < kExclusiveAccessAttempts)
            CToolMac::Sleep(kExclusiveAccessPauseMs);
    }
    return false;
}

void USBCommunication::closeDevice()
{
    std::unique_ptr<ScsiTaskDevice> scsi;
    std::unique_ptr<MmcDevice> mmc;
    std::unique_ptr<PlugInInterface> plugIn;
    {
        CStLock lock(&sSYNCRO_USB_DEVICE_INFO, true);
        if (!m_deviceInfo)
            return;
        // All three interfaces are taken out under the lock, so a write in progress finishes
        // before they leave the record.
        scsi = std::move(m_deviceInfo->scsiTaskInterface);
        mmc = std::move(m_deviceInfo->mmcInterface);
        plugIn = std::move(m_deviceInfo->plugInInterface);
    }
    // Exclusive access is released outside the lock; the interfaces are destroyed when the
    // function returns.
    if (scsi)
        scsi->ReleaseExclusiveAccess();
}

// ---------------------------------------------------------------- picture writes

int USBCommunication::executeSCSITask(const char* cdb, int cdbSize, const char* data, int dataSize)
{
    static const char kName[] = "USBCommunication::executeSCSITask";
    uint8_t sense[kScsiSenseSize] = {};
    // Sixteen zeroed bytes, of which only twelve are filled, so the logged CDB always shows 32 hex
    // digits ending in zeros.
    uint8_t cdbBuffer[kCdbBufferSize] = {};
    int result = kScsiNothingSent;
    int64_t size = dataSize;
    uint64_t transferred = 0;
    uint8_t taskStatus = kScsiTaskStatusGood;
    IOReturnCode stepError = kIOReturnSuccess;

    // The lock is held for the whole task, including the synchronous execution of up to 10 s, so
    // closeDevice on the callbacks thread waits for a running write.
    if (cdbSize == kVendorCdbSize && dataSize > 0 && cdb && data) {
        CStLock lock(&sSYNCRO_USB_DEVICE_INFO, true);
        ScsiTaskDevice* device = m_deviceInfo ? m_deviceInfo->scsiTaskInterface.get() : nullptr;
        // With no record, no exclusive SCSI interface or no task, nothing is sent: size keeps
        // dataSize, no step error is recorded, and the function returns 0.
        std::unique_ptr<ScsiTask> task = device ? device->CreateTask() : nullptr;
        if (task) {
            std::memcpy(cdbBuffer, cdb, kVendorCdbSize);
            const auto* bytes = reinterpret_cast<const uint8_t*>(data);
            IOReturnCode step = task->SetCommandDescriptorBlock(cdbBuffer, kVendorCdbSize);
            if (step == kIOReturnSuccess)
                step = task->SetScatterGatherEntry(bytes, static_cast<uint64_t>(dataSize),
                                                   static_cast<uint64_t>(dataSize),
                                                   ScsiDataDirection::FromInitiatorToTarget);
            if (step == kIOReturnSuccess)
                step = task->SetTimeoutDuration(kScsiTimeoutMs);
            if (step == kIOReturnSuccess) {
                // The task status and the transferred count are written only by this call, so
                // earlier step failures leave the status at GOOD.
                step = task->ExecuteTaskSync(sense, taskStatus, transferred);
                if (step == kIOReturnSuccess && transferred > static_cast<uint64_t>(dataSize)) {
                    // No more than was given can have left; a larger count
                    // would also overflow the result.
                    ULOG(L"%s transfer count above the data: org=%ld transferCount=%lu", kName,
                         static_cast<long>(dataSize), static_cast<unsigned long>(transferred));
                    transferred = static_cast<uint64_t>(dataSize);
                }
                if (step == kIOReturnSuccess)
                    size = static_cast<int64_t>(transferred);
            }
            uint32_t response = 0;
            if (step == kIOReturnSuccess)
                step = task->GetServiceResponse(response);
            stepError = step;
            if (step == kIOReturnSuccess) {
                if (taskStatus == kScsiTaskStatusCheckCondition) {
                    ULOG(L"%s taskStatus == kSCSITaskStatus_CHECK_CONDITION cdb=%s, org=%ld transferCount=%ld", kName,
                         HexText(cdbBuffer, sizeof cdbBuffer).c_str(), static_cast<long>(dataSize),
                         static_cast<long>(transferred));
                    PrintSenseString(sense, false);
                } else if (taskStatus == kScsiTaskStatusGood && size > 0 && size < dataSize) {
                    // Counted as sent, like any GOOD write; the bytes left over
                    // are not sent again, so the log keeps both sizes.
                    ULOG(L"%s short write: org=%ld transferCount=%ld", kName, static_cast<long>(dataSize),
                         static_cast<long>(transferred));
                }
                // A successful run reports the CDB length plus the bytes moved. Example: 4096
                // bytes moved give 12 + 4096 = 4108.
                result = kVendorCdbSize + static_cast<int>(transferred);
            }
        }
    }

    // A bad CDB length or a non-positive dataSize gives -5; so does a successful task that moved 0
    // bytes, since size then becomes 0.
    if (cdbSize != kVendorCdbSize || size <= 0)
        return kScsiBadParameter;
    if (stepError != kIOReturnSuccess) {
        // A failed step gives -502 when the device is gone and -501 otherwise, replacing any
        // earlier result.
        result = stepError == kIOReturnNoDevice ? kScsiNoDevice : kScsiStepFailed;
        ULOG(L"%s err:%08lx cdb=%s, org=%ld transferCount=%ld", kName,
             static_cast<unsigned long>(static_cast<uint32_t>(stepError)), HexText(cdbBuffer, sizeof cdbBuffer).c_str(),
             static_cast<long>(dataSize), static_cast<long>(transferred));
    }
    // A non-GOOD task status is checked last, so CHECK CONDITION (-507) or another bad status
    // (-503) overrides any step error result.
    if (taskStatus != kScsiTaskStatusGood)
        result = taskStatus == kScsiTaskStatusCheckCondition ? kScsiCheckCondition : kScsiBadStatus;
    return result;
}
