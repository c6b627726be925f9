/*
 * Implements a virtual audio device as a set of plug-in driver entry points for the host audio
 * server, with one plug-in, one device, an input and an output stream, and an output mute control.
 * The host calls the functions listed in the interface table; property queries and sets pass a
 * shared check, then go to per-object handlers for size, value and set, and some selectors are
 * answered by the Override_ hooks. The sample rate changes in two steps: a set queues a request to
 * the host, and the host later calls NullAudio_PerformDeviceConfigurationChange, which stores the
 * rate and the ticks per frame. StartIO and StopIO count running clients, the first start anchors
 * the device clock, and NullAudio_GetZeroTimeStamp advances that clock one period at a time.
 * gPlugIn_StateMutex guards the reference count, run count, stream flags and rate updates, and
 * gDevice_IOMutex guards the clock anchor and time stamp count.
 */
#include "NullAudio.h"

#include <cmath>
#include <limits>

#include "PropertyData.h"
#include "ZKAudioHooks.h"

// ---- process-wide state ----

std::mutex gPlugIn_StateMutex;
// Guards gDevice_NumberTimeStamps and gDevice_AnchorHostTime; NullAudio_StartIO takes it while
// holding gPlugIn_StateMutex, so any code needing both locks must take them in that order to avoid
// deadlock.
std::mutex gDevice_IOMutex;
std::mutex gPlugIn_RingBufferMutex;

// Entry points in the slot order of the driver interface struct; the leading null fills the
// reserved slot before the IUnknown methods.
static AudioServerPlugInDriverInterface gAudioServerPlugInDriverInterface = {
    nullptr,
    NullAudio_QueryInterface,
    NullAudio_AddRef,
    NullAudio_Release,
    NullAudio_Initialize,
    NullAudio_CreateDevice,
    NullAudio_DestroyDevice,
    NullAudio_AddDeviceClient,
    NullAudio_RemoveDeviceClient,
    NullAudio_PerformDeviceConfigurationChange,
    NullAudio_AbortDeviceConfigurationChange,
    NullAudio_HasProperty,
    NullAudio_IsPropertySettable,
    NullAudio_GetPropertyDataSize,
    NullAudio_GetPropertyData,
    NullAudio_SetPropertyData,
    NullAudio_StartIO,
    NullAudio_StopIO,
    NullAudio_GetZeroTimeStamp,
    NullAudio_WillDoIOOperation,
    NullAudio_BeginIOOperation,
    NullAudio_DoIOOperation,
    NullAudio_EndIOOperation,
};

// The host holds the driver as a pointer to this pointer, so DriverRef returns its address and
// every entry point compares the incoming driver against that address.
AudioServerPlugInDriverInterface* gAudioServerPlugInDriverInterfacePtr = &gAudioServerPlugInDriverInterface;
// Changed only under gPlugIn_StateMutex; AddRef stops at the uint32_t maximum and Release stops at
// zero.
uint32_t gPlugIn_RefCount = 0;
// Stored by NullAudio_Initialize; stays null before that, and the notify and request helpers then
// do nothing.
std::atomic<AudioServerPlugInHostRef> gPlugIn_Host{nullptr};
// Starts at 1 so the device is listed until Initialize reads a stored value that says otherwise.
std::atomic<uint8_t> gBox_Acquired{1};
std::atomic<double> gDevice_SampleRate{kDevice_DefaultSampleRate};
// Zero until NullAudio_Initialize computes it; NullAudio_PerformDeviceConfigurationChange
// recomputes it with each rate change.
std::atomic<double> gDevice_HostTicksPerFrame{0.0};
// A count of clients that started IO, not a flag: each StartIO adds one and each StopIO removes
// one, under gPlugIn_StateMutex.
uint64_t gDevice_IOIsRunning = 0;
// Number of whole zero time stamp periods passed since the anchor; reset by the first StartIO and
// read under gDevice_IOMutex.
uint64_t gDevice_NumberTimeStamps = 0;
// Host clock reading taken when the run count goes from zero to one; every time stamp is measured
// from it.
uint64_t gDevice_AnchorHostTime = 0;
// Stream active flags, 0 or 1, read and written under gPlugIn_StateMutex.
uint8_t gStream_Input_IsActive = 1;
uint8_t gStream_Output_IsActive = 1;
std::atomic<uint8_t> gMute_Output_Master_Value{0};

namespace {

// Address of the interface pointer, the value handed out by NullAudio_QueryInterface.
AudioServerPlugInDriverRef DriverRef() { return &gAudioServerPlugInDriverInterfacePtr; }

// Every entry point checks this first, so a call carrying another driver reference fails before
// any argument is touched.
bool IsOurDriver(const void* driver) { return driver == DriverRef(); }

// Relies on the object IDs running without gaps from the plug-in, lowest, to the mute control,
// highest; an object numbered outside that range is rejected as a bad object.
bool IsKnownObject(AudioObjectID objectID) { return objectID >= kObjectID_PlugIn && objectID <= kObjectID_Mute_Output_Master; }

bool IsStream(AudioObjectID objectID) { return objectID == kObjectID_Stream_Input || objectID == kObjectID_Stream_Output; }

// String constants returned as property values; the device's name and manufacturer properties
// return the key strings themselves.
AP_STRING_LITERAL(kBoxAcquiredKey, kPlugIn_BoxAcquiredKey);
AP_STRING_LITERAL(kPlugInManufacturer, "Apple Inc.");
AP_STRING_LITERAL(kEmptyString, "");
AP_STRING_LITERAL(kDeviceNameKey, "DeviceName");
AP_STRING_LITERAL(kDeviceManufacturerKey, "ManufacturerName");
AP_STRING_LITERAL(kDeviceUID, kDevice_UID);
AP_STRING_LITERAL(kDeviceModelUID, kDevice_ModelUID);

// Host ticks per sample frame at `sampleRate` from the host clock's timebase.
double HostTicksPerFrame(double sampleRate)
{
    // The timebase converts host ticks to nanoseconds as ticks times numerator over denominator.
    APHostTimebase timebase = APHostClockGetTimebase();
    // A zero in either part would divide by zero below, so the timebase falls back to 1/1, one
    // tick per nanosecond.
    if (timebase.numerator == 0 || timebase.denominator == 0) {
        timebase = APHostTimebase{1u, 1u};
    }
    // Example: a timebase of 125/3 gives 1e9 * 3 / 125 = 24,000,000 ticks per second; at 48000
    // frames per second that is 500 ticks per frame, while 1/1 gives about 20833.33.
    const double ticksPerSecond = 1.0e9 * timebase.denominator / timebase.numerator;
    return ticksPerSecond / sampleRate;
}

// Converts a non-negative double to an unsigned 64-bit integer, saturating
// where the value does not fit.
uint64_t TruncateToUInt64(double value)
{
    // Written as a negated comparison so that NaN, as well as zero and negatives, returns 0.
    if (!(value > 0.0)) {
        return 0;
    }
    // This is 2^64; a cast from a double at or above it is undefined behaviour, so such values
    // saturate at the maximum.
    if (value >= 18446744073709551616.0) {
        return std::numeric_limits<uint64_t>::max();
    }
    return static_cast<uint64_t>(value);
}

// Forwards property change notices to the host; does nothing when there is no host, the host has
// no callback, or there is nothing to report.
void NotifyPropertiesChanged(AudioObjectID objectID, uint32_t count, const AudioObjectPropertyAddress* addresses)
{
    AudioServerPlugInHostRef host = gPlugIn_Host.load();
    if (host != nullptr && host->PropertiesChanged != nullptr && count != 0) {
        host->PropertiesChanged(host, objectID, count, addresses);
    }
}

// Runs on the async queue; the context pointer carries the rate as a whole number, which becomes
// the change action the host passes back to NullAudio_PerformDeviceConfigurationChange.
void RequestSampleRateChange(void* context)
{
    const uint64_t changeAction = reinterpret_cast<uintptr_t>(context);
    AudioServerPlugInHostRef host = gPlugIn_Host.load();
    if (host != nullptr && host->RequestDeviceConfigurationChange != nullptr) {
        host->RequestDeviceConfigurationChange(host, kObjectID_Device, changeAction, nullptr);
    }
}

// Exact comparison: only the two configured rates are accepted, with no tolerance for nearby
// values.
bool IsAcceptedSampleRate(double rate) { return rate == kDevice_DefaultSampleRate || rate == kDevice_AlternateSampleRate; }

// ---- which selectors each object knows ----

bool PlugInHasSelector(AudioObjectPropertySelector selector)
{
    // Plug-in object selectors; anything else is reported as an unknown property by
    // CheckPropertyCall.
    switch (selector) {
    case kAudioObjectPropertyBaseClass:
    case kAudioObjectPropertyClass:
    case kAudioObjectPropertyOwner:
    case kAudioObjectPropertyManufacturer:
    case kAudioObjectPropertyOwnedObjects:
    case kAudioPlugInPropertyDeviceList:
    case kAudioPlugInPropertyTranslateUIDToDevice:
    case kAudioPlugInPropertyResourceBundle:
        return true;
    default:
        return false;
    }
}

// Device properties that exist only in the input and the output scope.
bool DeviceSelectorIsDirectional(AudioObjectPropertySelector selector)
{
    switch (selector) {
    case kAudioDevicePropertyLatency:
    case kAudioDevicePropertySafetyOffset:
    case kAudioDevicePropertyPreferredChannelsForStereo:
    case kAudioDevicePropertyPreferredChannelLayout:
    case kAudioDevicePropertyDeviceCanBeDefaultDevice:
    case kAudioDevicePropertyDeviceCanBeDefaultSystemDevice:
        return true;
    default:
        return false;
    }
}

// Global-scope device selectors, plus the directional ones, which NullAudio_HasProperty further
// limits to the input and output scopes.
bool DeviceHasSelector(AudioObjectPropertySelector selector)
{
    switch (selector) {
    case kAudioObjectPropertyBaseClass:
    case kAudioObjectPropertyClass:
    case kAudioObjectPropertyOwner:
    case kAudioObjectPropertyName:
    case kAudioObjectPropertyManufacturer:
    case kAudioObjectPropertyOwnedObjects:
    case kAudioDevicePropertyDeviceUID:
    case kAudioDevicePropertyModelUID:
    case kAudioDevicePropertyTransportType:
    case kAudioDevicePropertyRelatedDevices:
    case kAudioDevicePropertyClockDomain:
    case kAudioDevicePropertyDeviceIsAlive:
    case kAudioDevicePropertyDeviceIsRunning:
    case kAudioDevicePropertyStreams:
    case kAudioObjectPropertyControlList:
    case kAudioDevicePropertyNominalSampleRate:
    case kAudioDevicePropertyAvailableNominalSampleRates:
    case kAudioDevicePropertyIsHidden:
    case kAudioDevicePropertyZeroTimeStampPeriod:
        return true;
    default:
        return DeviceSelectorIsDirectional(selector);
    }
}

// The same selector set serves both streams; direction and terminal type differ by object ID in
// StreamPropertyData.
bool StreamHasSelector(AudioObjectPropertySelector selector)
{
    switch (selector) {
    case kAudioObjectPropertyBaseClass:
    case kAudioObjectPropertyClass:
    case kAudioObjectPropertyOwner:
    case kAudioObjectPropertyOwnedObjects:
    case kAudioStreamPropertyIsActive:
    case kAudioStreamPropertyDirection:
    case kAudioStreamPropertyTerminalType:
    case kAudioStreamPropertyStartingChannel:
    case kAudioStreamPropertyLatency:
    case kAudioStreamPropertyVirtualFormat:
    case kAudioStreamPropertyPhysicalFormat:
    case kAudioStreamPropertyAvailableVirtualFormats:
    case kAudioStreamPropertyAvailablePhysicalFormats:
        return true;
    default:
        return false;
    }
}

bool ControlHasSelector(AudioObjectPropertySelector selector)
{
    switch (selector) {
    case kAudioObjectPropertyBaseClass:
    case kAudioObjectPropertyClass:
    case kAudioObjectPropertyOwner:
    case kAudioObjectPropertyOwnedObjects:
    case kAudioControlPropertyScope:
    case kAudioControlPropertyElement:
    case kAudioBooleanControlPropertyValue:
        return true;
    default:
        return false;
    }
}

// Dispatch by object; an ID inside the known range but not listed here has no selectors, so
// CheckPropertyCall rejects it.
bool ObjectHasSelector(AudioObjectID objectID, AudioObjectPropertySelector selector)
{
    switch (objectID) {
    case kObjectID_PlugIn:
        return PlugInHasSelector(selector);
    case kObjectID_Device:
        return DeviceHasSelector(selector);
    case kObjectID_Stream_Input:
    case kObjectID_Stream_Output:
        return StreamHasSelector(selector);
    case kObjectID_Mute_Output_Master:
        return ControlHasSelector(selector);
    default:
        return false;
    }
}

// Only the sample rate, the stream activity and formats, and the mute value can be set; the
// plug-in object has nothing settable.
bool IsSettable(AudioObjectID objectID, AudioObjectPropertySelector selector)
{
    switch (objectID) {
    case kObjectID_Device:
        return selector == kAudioDevicePropertyNominalSampleRate;
    case kObjectID_Stream_Input:
    case kObjectID_Stream_Output:
        return selector == kAudioStreamPropertyIsActive || selector == kAudioStreamPropertyVirtualFormat ||
               selector == kAudioStreamPropertyPhysicalFormat;
    case kObjectID_Mute_Output_Master:
        return selector == kAudioBooleanControlPropertyValue;
    default:
        return false;
    }
}

// Common checks of the property entry points, in their order.
// `pointerMissing`: a pointer the call needs (an output of a query, the data
// of a set) is null.
OSStatus CheckPropertyCall(const void* driver, AudioObjectID objectID, const AudioObjectPropertyAddress* address,
                           bool pointerMissing)
{
    // A wrong driver is reported as a bad object before the null checks, so it wins even when the
    // address is also null.
    if (!IsOurDriver(driver)) {
        return kAudioHardwareBadObjectError;
    }
    if (address == nullptr || pointerMissing) {
        return kAudioHardwareIllegalOperationError;
    }
    // The object check comes before the selector check, so an unknown object never reaches
    // ObjectHasSelector's per-object lists.
    if (!IsKnownObject(objectID)) {
        return kAudioHardwareBadObjectError;
    }
    if (!ObjectHasSelector(objectID, address->mSelector)) {
        return kAudioHardwareUnknownPropertyError;
    }
    return kAudioHardwareNoError;
}

// ---- sizes ----

uint32_t DeviceOwnedObjectCount(AudioObjectPropertyScope scope)
{
    // Must match the lists DevicePropertyData returns for the owned objects: the input stream in
    // input scope, the output stream and the mute control in output scope, all three globally.
    switch (scope) {
    case kAudioObjectPropertyScopeGlobal:
        return 3;
    case kAudioObjectPropertyScopeInput:
        return 1;
    case kAudioObjectPropertyScopeOutput:
        return 2;
    default:
        return 0;
    }
}

// Must match the stream lists DevicePropertyData returns for each scope; any other scope gets an
// empty list.
uint32_t DeviceStreamCount(AudioObjectPropertyScope scope)
{
    switch (scope) {
    case kAudioObjectPropertyScopeGlobal:
        return 2;
    case kAudioObjectPropertyScopeInput:
    case kAudioObjectPropertyScopeOutput:
        return 1;
    default:
        return 0;
    }
}

// The default size of one uint32_t also covers the single-entry owned objects list and the
// translated device ID, since an AudioObjectID is a 32-bit value.
uint32_t PlugInPropertySize(AudioObjectPropertySelector selector)
{
    switch (selector) {
    case kAudioObjectPropertyManufacturer:
    case kAudioPlugInPropertyResourceBundle:
        return sizeof(APStringRef);
    case kAudioPlugInPropertyDeviceList:
        // The device list is empty, size 0, while the box is not acquired, matching
        // PlugInPropertyData.
        return gBox_Acquired.load() != 0 ? sizeof(AudioObjectID) : 0;
    default:
        return sizeof(uint32_t);
    }
}

// Sizes for device selectors; the control list and available rates are sized by the override hook,
// so their data and sizes stay consistent with Override_GetDevicePropertyData.
OSStatus DevicePropertySize(AudioServerPlugInDriverRef driver, AudioObjectID objectID, ProcessID pid,
                            const AudioObjectPropertyAddress* address, uint32_t qualifierDataSize,
                            const void* qualifierData, uint32_t* outDataSize)
{
    switch (address->mSelector) {
    case kAudioObjectPropertyName:
    case kAudioObjectPropertyManufacturer:
    case kAudioDevicePropertyDeviceUID:
    case kAudioDevicePropertyModelUID:
        *outDataSize = sizeof(APStringRef);
        return kAudioHardwareNoError;
    case kAudioObjectPropertyOwnedObjects:
        *outDataSize = DeviceOwnedObjectCount(address->mScope) * sizeof(AudioObjectID);
        return kAudioHardwareNoError;
    case kAudioDevicePropertyStreams:
        *outDataSize = DeviceStreamCount(address->mScope) * sizeof(AudioObjectID);
        return kAudioHardwareNoError;
    case kAudioObjectPropertyControlList:
    case kAudioDevicePropertyAvailableNominalSampleRates:
        return Override_GetDevicePropertyDataSize(driver, objectID, pid, address, qualifierDataSize, qualifierData,
                                                  outDataSize);
    case kAudioDevicePropertyNominalSampleRate:
        *outDataSize = sizeof(double);
        return kAudioHardwareNoError;
    case kAudioDevicePropertyPreferredChannelsForStereo:
        *outDataSize = 2 * sizeof(uint32_t);
        return kAudioHardwareNoError;
    case kAudioDevicePropertyPreferredChannelLayout:
        *outDataSize = sizeof(AudioChannelLayoutStereo);
        return kAudioHardwareNoError;
    // Covers the remaining scalar selectors: class, owner, transport type, clock domain, alive,
    // running, latency, safety offset, hidden, period and the default-device flags.
    default:
        *outDataSize = sizeof(uint32_t);
        return kAudioHardwareNoError;
    }
}

uint32_t StreamPropertySize(AudioObjectPropertySelector selector)
{
    switch (selector) {
    // Streams own no objects, so their list is empty.
    case kAudioObjectPropertyOwnedObjects:
        return 0;
    case kAudioStreamPropertyVirtualFormat:
    case kAudioStreamPropertyPhysicalFormat:
        return sizeof(AudioStreamBasicDescription);
    case kAudioStreamPropertyAvailableVirtualFormats:
    case kAudioStreamPropertyAvailablePhysicalFormats:
        // Room for two descriptions although one is listed.
        return 2 * sizeof(AudioStreamRangedDescription);
    default:
        return sizeof(uint32_t);
    }
}

// The mute control also owns nothing; every other control selector is one 32-bit value.
uint32_t ControlPropertySize(AudioObjectPropertySelector selector)
{
    return selector == kAudioObjectPropertyOwnedObjects ? 0 : sizeof(uint32_t);
}

// ---- values ----

OSStatus PlugInPropertyData(const AudioObjectPropertyAddress* address, uint32_t qualifierDataSize,
                            const void* qualifierData, PropertyData& out)
{
    // Each case writes through the PropertyData helper, whose return status is passed straight
    // back to the host.
    switch (address->mSelector) {
    case kAudioObjectPropertyBaseClass:
        return out.Value<uint32_t>(kAudioObjectClassID);
    case kAudioObjectPropertyClass:
        return out.Value<uint32_t>(kAudioPlugInClassID);
    case kAudioObjectPropertyOwner:
        return out.Value<uint32_t>(kAudioObjectUnknown);
    case kAudioObjectPropertyManufacturer:
        return out.Value(kPlugInManufacturer);
    case kAudioObjectPropertyOwnedObjects:
        return out.List({kObjectID_Device});
    case kAudioPlugInPropertyDeviceList:
        // Reads the flag once more here rather than relying on the size query, so a change between
        // size and data calls yields an empty list.
        if (gBox_Acquired.load() == 0) {
            return out.List({});
        }
        return out.List({kObjectID_Device});
    case kAudioPlugInPropertyTranslateUIDToDevice: {
        APStringRef uid = nullptr;
        // The qualifier must be exactly one string reference; any other size, or no qualifier, is
        // rejected.
        if (qualifierData == nullptr || qualifierDataSize != sizeof(APStringRef)) {
            return kAudioHardwareBadPropertySizeError;
        }
        std::memcpy(&uid, qualifierData, sizeof(uid));
        // A qualifier that is not a string is also answered with the bad size error.
        if (APGetTypeID(uid) != kAPTypeIDString) {
            return kAudioHardwareBadPropertySizeError;
        }
        // An unknown UID is not an error: it maps to kAudioObjectUnknown, as the property expects.
        return out.Value<AudioObjectID>(APStringEqual(uid, kDeviceUID) ? AudioObjectID{kObjectID_Device}
                                                                                : AudioObjectID{kAudioObjectUnknown});
    }
    case kAudioPlugInPropertyResourceBundle:
        return out.Value(kEmptyString);
    default:
        return kAudioHardwareUnknownPropertyError;
    }
}

// Stereo layout described by channel labels, left on the first channel and right on the second.
AudioChannelLayoutStereo PreferredChannelLayout()
{
    AudioChannelLayoutStereo layout{};
    layout.mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelDescriptions;
    layout.mNumberChannelDescriptions = 2;
    layout.mChannelDescriptions[0].mChannelLabel = kAudioChannelLabel_Left;
    layout.mChannelDescriptions[1].mChannelLabel = kAudioChannelLabel_Right;
    return layout;
}

// Takes both the raw output arguments and the PropertyData wrapper, because the override-handled
// selectors write their own data.
OSStatus DevicePropertyData(AudioServerPlugInDriverRef driver, AudioObjectID objectID, ProcessID pid,
                            const AudioObjectPropertyAddress* address, uint32_t qualifierDataSize,
                            const void* qualifierData, uint32_t inDataSize, uint32_t* outDataSize, void* outData,
                            PropertyData& out)
{
    switch (address->mSelector) {
    case kAudioObjectPropertyBaseClass:
        return out.Value<uint32_t>(kAudioObjectClassID);
    case kAudioObjectPropertyClass:
        return out.Value<uint32_t>(kAudioDeviceClassID);
    case kAudioObjectPropertyOwner:
        return out.Value<AudioObjectID>(kObjectID_PlugIn);
    case kAudioObjectPropertyName:
        return out.Value(kDeviceNameKey);
    case kAudioObjectPropertyManufacturer:
        return out.Value(kDeviceManufacturerKey);
    case kAudioObjectPropertyOwnedObjects:
        // Scope-dependent lists must stay in step with DeviceOwnedObjectCount.
        switch (address->mScope) {
        case kAudioObjectPropertyScopeGlobal:
            return out.List({kObjectID_Stream_Input, kObjectID_Stream_Output, kObjectID_Mute_Output_Master});
        case kAudioObjectPropertyScopeInput:
            return out.List({kObjectID_Stream_Input});
        case kAudioObjectPropertyScopeOutput:
            return out.List({kObjectID_Stream_Output, kObjectID_Mute_Output_Master});
        default:
            return out.List({});
        }
    case kAudioDevicePropertyDeviceUID:
        return out.Value(kDeviceUID);
    case kAudioDevicePropertyModelUID:
        return out.Value(kDeviceModelUID);
    case kAudioDevicePropertyTransportType:
        return out.Value<uint32_t>(kAudioDeviceTransportTypeVirtual);
    case kAudioDevicePropertyRelatedDevices:
        return out.List({kObjectID_Device});
    case kAudioDevicePropertyClockDomain:
    case kAudioDevicePropertyLatency:
    case kAudioDevicePropertySafetyOffset:
    case kAudioDevicePropertyIsHidden:
        return out.Value<uint32_t>(0);
    case kAudioDevicePropertyDeviceIsAlive:
    case kAudioDevicePropertyDeviceCanBeDefaultDevice:
    case kAudioDevicePropertyDeviceCanBeDefaultSystemDevice:
        return out.Value<uint32_t>(1);
    case kAudioDevicePropertyDeviceIsRunning: {
        // Read under the state lock so it sees the count as NullAudio_StartIO and NullAudio_StopIO
        // left it.
        std::lock_guard<std::mutex> lock(gPlugIn_StateMutex);
        return out.Value<uint32_t>(gDevice_IOIsRunning != 0 ? 1 : 0);
    }
    case kAudioDevicePropertyStreams:
        // Scope-dependent lists must stay in step with DeviceStreamCount.
        switch (address->mScope) {
        case kAudioObjectPropertyScopeGlobal:
            return out.List({kObjectID_Stream_Input, kObjectID_Stream_Output});
        case kAudioObjectPropertyScopeInput:
            return out.List({kObjectID_Stream_Input});
        case kAudioObjectPropertyScopeOutput:
            return out.List({kObjectID_Stream_Output});
        default:
            return out.List({});
        }
    case kAudioObjectPropertyControlList:
    case kAudioDevicePropertyAvailableNominalSampleRates:
        return Override_GetDevicePropertyData(driver, objectID, pid, address, qualifierDataSize, qualifierData,
                                              inDataSize, outDataSize, outData);
    case kAudioDevicePropertyNominalSampleRate: {
        // Taken under the state lock so the value read is the one
        // NullAudio_PerformDeviceConfigurationChange stored together with the ticks per frame.
        std::lock_guard<std::mutex> lock(gPlugIn_StateMutex);
        return out.Value<double>(gDevice_SampleRate.load());
    }
    case kAudioDevicePropertyPreferredChannelsForStereo: {
        // Channels 1 and 2 as the stereo pair; two uint32_t values, matching the size reported for
        // this selector.
        const uint32_t channels[2] = {1, 2};
        return out.Value(channels);
    }
    case kAudioDevicePropertyPreferredChannelLayout:
        return out.Value(PreferredChannelLayout());
    case kAudioDevicePropertyZeroTimeStampPeriod:
        return out.Value<uint32_t>(kDevice_ZeroTimeStampPeriod);
    default:
        return kAudioHardwareUnknownPropertyError;
    }
}

OSStatus StreamPropertyData(AudioServerPlugInDriverRef driver, AudioObjectID objectID, ProcessID pid,
                            const AudioObjectPropertyAddress* address, uint32_t qualifierDataSize,
                            const void* qualifierData, uint32_t inDataSize, uint32_t* outDataSize, void* outData,
                            PropertyData& out)
{
    // Any stream that is not the input is treated as the output; the dispatcher passes only the
    // two stream IDs.
    const bool input = objectID == kObjectID_Stream_Input;
    switch (address->mSelector) {
    case kAudioObjectPropertyBaseClass:
        return out.Value<uint32_t>(kAudioObjectClassID);
    case kAudioObjectPropertyClass:
        return out.Value<uint32_t>(kAudioStreamClassID);
    case kAudioObjectPropertyOwner:
        return out.Value<AudioObjectID>(kObjectID_Device);
    case kAudioObjectPropertyOwnedObjects:
        return out.List({});
    case kAudioStreamPropertyIsActive: {
        std::lock_guard<std::mutex> lock(gPlugIn_StateMutex);
        return out.Value<uint32_t>(input ? gStream_Input_IsActive : gStream_Output_IsActive);
    }
    case kAudioStreamPropertyDirection:
        // Direction 1 marks input and 0 marks output.
        return out.Value<uint32_t>(input ? 1 : 0);
    case kAudioStreamPropertyTerminalType:
        return out.Value<uint32_t>(input ? kAudioStreamTerminalTypeMicrophone : kAudioStreamTerminalTypeSpeaker);
    case kAudioStreamPropertyStartingChannel:
        return out.Value<uint32_t>(1);
    case kAudioStreamPropertyLatency:
        return out.Value<uint32_t>(0);
    case kAudioStreamPropertyVirtualFormat:
    case kAudioStreamPropertyPhysicalFormat:
    case kAudioStreamPropertyAvailableVirtualFormats:
    case kAudioStreamPropertyAvailablePhysicalFormats:
        // Formats come from the override hook, which also writes the size, so these four selectors
        // bypass the PropertyData wrapper.
        return Override_GetStreamPropertyData(driver, objectID, pid, address, qualifierDataSize, qualifierData,
                                              inDataSize, outDataSize, outData);
    default:
        return kAudioHardwareUnknownPropertyError;
    }
}

OSStatus ControlPropertyData(AudioServerPlugInDriverRef driver, AudioObjectID objectID, ProcessID pid,
                             const AudioObjectPropertyAddress* address, uint32_t qualifierDataSize,
                             const void* qualifierData, uint32_t inDataSize, uint32_t* outDataSize, void* outData,
                             PropertyData& out)
{
    switch (address->mSelector) {
    case kAudioObjectPropertyBaseClass:
        // A boolean control in its base class, a mute control in its class, owned by the device.
        return out.Value<uint32_t>(kAudioBooleanControlClassID);
    case kAudioObjectPropertyClass:
        return out.Value<uint32_t>(kAudioMuteControlClassID);
    case kAudioObjectPropertyOwner:
        return out.Value<AudioObjectID>(kObjectID_Device);
    case kAudioObjectPropertyOwnedObjects:
        return out.List({});
    case kAudioControlPropertyElement:
        return out.Value<uint32_t>(kAudioObjectPropertyElementMaster);
    case kAudioControlPropertyScope:
    case kAudioBooleanControlPropertyValue:
        // Scope and the mute value come from the override hook, which writes the output directly.
        return Override_GetControlPropertyData(driver, objectID, pid, address, qualifierDataSize, qualifierData,
                                               inDataSize, outDataSize, outData);
    default:
        return kAudioHardwareUnknownPropertyError;
    }
}

// ---- sets ----

OSStatus SetDeviceProperty(const AudioObjectPropertyAddress* address, uint32_t inDataSize, const void* inData)
{
    // Only the nominal rate is settable on the device; other selectors are refused even if they
    // exist.
    if (address->mSelector != kAudioDevicePropertyNominalSampleRate) {
        return kAudioHardwareUnknownPropertyError;
    }
    double rate = 0.0;
    // A value of the wrong size is reported as a bad property size, whatever ReadSetValue
    // returned.
    if (ReadSetValue(inDataSize, inData, rate) != kAudioHardwareNoError) {
        return kAudioHardwareBadPropertySizeError;
    }
    if (!IsAcceptedSampleRate(rate)) {
        return kAudioHardwareIllegalOperationError;
    }
    // The current rate is read under the lock but compared after it is released, so the queued
    // request is made without holding the state lock.
    double current = 0.0;
    {
        std::lock_guard<std::mutex> lock(gPlugIn_StateMutex);
        current = gDevice_SampleRate.load();
    }
    // Setting the rate already in use is a successful no-op; otherwise the stored rate changes
    // only later, when the host performs the queued change.
    if (rate != current) {
        NullAudio_QueueSampleRateChange(rate);
    }
    return kAudioHardwareNoError;
}

OSStatus SetStreamProperty(AudioObjectID objectID, const AudioObjectPropertyAddress* address, uint32_t inDataSize,
                           const void* inData)
{
    switch (address->mSelector) {
    case kAudioStreamPropertyVirtualFormat:
    case kAudioStreamPropertyPhysicalFormat: {
        // Zero-initialised so a wrongly sized value leaves a zeroed format;
        // Override_IsSupportAudioStream gets the size and can reject it.
        AudioStreamBasicDescription format{};
        if (inDataSize == sizeof(format)) {
            std::memcpy(&format, inData, sizeof(format));
        }
        const OSStatus status = Override_IsSupportAudioStream(inDataSize, &format);
        if (status != kAudioHardwareNoError) {
            return status;
        }
        double current = 0.0;
        {
            std::lock_guard<std::mutex> lock(gPlugIn_StateMutex);
            current = gDevice_SampleRate.load();
        }
        // A supported format at a new rate queues a device rate change; the stored rate is not
        // changed here.
        if (format.mSampleRate != current) {
            NullAudio_QueueSampleRateChange(format.mSampleRate);
        }
        return kAudioHardwareNoError;
    }
    case kAudioStreamPropertyIsActive: {
        uint32_t value = 0;
        if (ReadSetValue(inDataSize, inData, value) != kAudioHardwareNoError) {
            return kAudioHardwareBadPropertySizeError;
        }
        // Any non-zero value counts as active, stored as 1.
        const uint8_t active = value != 0 ? 1 : 0;
        bool changed = false;
        {
            std::lock_guard<std::mutex> lock(gPlugIn_StateMutex);
            uint8_t& flag = objectID == kObjectID_Stream_Input ? gStream_Input_IsActive : gStream_Output_IsActive;
            // Compared and written in one locked step, so two concurrent sets to the same value
            // report at most one change.
            changed = flag != active;
            flag = active;
        }
        // Notified after the lock is released, and only when the value changed, so repeated sets
        // do not spam the host.
        if (changed) {
            const AudioObjectPropertyAddress changedAddress = {kAudioStreamPropertyIsActive,
                                                               kAudioObjectPropertyScopeGlobal,
                                                               kAudioObjectPropertyElementMaster};
            NotifyPropertiesChanged(objectID, 1, &changedAddress);
        }
        return kAudioHardwareNoError;
    }
    default:
        return kAudioHardwareUnknownPropertyError;
    }
}

OSStatus SetControlProperty(AudioServerPlugInDriverRef driver, AudioObjectID objectID, ProcessID pid,
                            const AudioObjectPropertyAddress* address, uint32_t qualifierDataSize,
                            const void* qualifierData, uint32_t inDataSize, const void* inData)
{
    // Filled by the override hook with up to two changed addresses; a count of zero means nothing
    // is sent.
    uint32_t changedCount = 0;
    AudioObjectPropertyAddress changed[2] = {};
    OSStatus status = kAudioHardwareNoError;
    {
        std::lock_guard<std::mutex> lock(gPlugIn_StateMutex);
        // The hook runs under the state lock and so must not call back into anything that takes
        // it.
        status = Override_SetControlPropertyData(driver, objectID, pid, address, qualifierDataSize, qualifierData,
                                                 inDataSize, inData, &changedCount, changed);
    }
    // The host hears of the change only once the state lock is released.
    NotifyPropertiesChanged(objectID, changedCount, changed);
    return status;
}

} // namespace

// Queues the host request instead of calling it directly, so a set returns before the
// configuration change happens.
void NullAudio_QueueSampleRateChange(double rate)
{
    // Only 44100 and 48000 get here: whole numbers, carried as the change action.
    APQueueAsync(reinterpret_cast<void*>(static_cast<uintptr_t>(rate)), RequestSampleRateChange);
}

// ---- lifecycle ----

HRESULT NullAudio_QueryInterface(void* driver, REFIID uuid, void** outInterface)
{
    // Checks run in order: driver, output pointer, then the requested interface.
    if (!IsOurDriver(driver)) {
        return kAudioHardwareBadObjectError;
    }
    if (outInterface == nullptr) {
        return kAudioHardwareIllegalOperationError;
    }
    // The UUID object is created only to compare it and is released on both the match and the
    // no-match paths.
    APUUIDRef requested = APUUIDCreateFromBytes(nullptr, uuid);
    if (requested == nullptr) {
        return kAudioHardwareIllegalOperationError;
    }
    const APUUIDBytes unknownInterface = IUnknownUUIDBytes;
    const APUUIDBytes driverInterface = kAudioServerPlugInDriverInterfaceUUIDBytes;
    // Both IUnknown and the driver interface resolve to the same reference.
    const bool known = APUUIDEqualBytes(requested, &unknownInterface) || APUUIDEqualBytes(requested, &driverInterface);
    APRelease(requested);
    if (!known) {
        return E_NOINTERFACE;
    }
    {
        std::lock_guard<std::mutex> lock(gPlugIn_StateMutex);
        // Each successful query adds one reference, as a COM-style query must.
        ++gPlugIn_RefCount; // no ceiling here, as the interface is handed out
    }
    *outInterface = DriverRef();
    return kAudioHardwareNoError;
}

// Returns the count after the change; an unknown driver gets 0 and nothing changes.
uint32_t NullAudio_AddRef(void* driver)
{
    if (!IsOurDriver(driver)) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(gPlugIn_StateMutex);
    if (gPlugIn_RefCount < std::numeric_limits<uint32_t>::max()) {
        ++gPlugIn_RefCount;
    }
    return gPlugIn_RefCount;
}

// Stops at zero rather than wrapping; reaching zero frees nothing, since all state is static.
uint32_t NullAudio_Release(void* driver)
{
    if (!IsOurDriver(driver)) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(gPlugIn_StateMutex);
    if (gPlugIn_RefCount > 0) {
        --gPlugIn_RefCount;
    }
    return gPlugIn_RefCount;
}

// Saves the host, restores the stored box flag, then computes the clock step for the current rate.
OSStatus NullAudio_Initialize(AudioServerPlugInDriverRef driver, AudioServerPlugInHostRef host)
{
    if (!IsOurDriver(driver)) {
        return kAudioHardwareBadObjectError;
    }
    gPlugIn_Host.store(host);

    // Without a host or a storage callback the box flag keeps its default of 1.
    if (host != nullptr && host->CopyFromStorage != nullptr) {
        APTypeRef value = nullptr;
        host->CopyFromStorage(host, kBoxAcquiredKey, &value);
        // The stored flag may be a boolean or a number; any other type, or nothing, leaves the
        // current value.
        if (APGetTypeID(value) == kAPTypeIDBoolean) {
            gBox_Acquired.store(APBooleanGetValue(static_cast<APBooleanRef>(value)) ? 1 : 0);
        } else if (APGetTypeID(value) == kAPTypeIDNumber) {
            int32_t number = 0;
            APNumberGetInt32(static_cast<APNumberRef>(value), &number);
            gBox_Acquired.store(number != 0 ? 1 : 0);
        }
        APRelease(value);
    }

    std::lock_guard<std::mutex> lock(gPlugIn_StateMutex);
    // Sets ticks per frame before IO can start; until then it is zero and every time stamp would
    // fall on the anchor.
    gDevice_HostTicksPerFrame.store(HostTicksPerFrame(gDevice_SampleRate.load()));
    return kAudioHardwareNoError;
}

// The driver has one fixed device, so creating or destroying devices is unsupported, while a
// foreign driver still gets the bad object error.
OSStatus NullAudio_CreateDevice(AudioServerPlugInDriverRef driver, APTypeRef, const AudioServerPlugInClientInfo*,
                                AudioObjectID*)
{
    return IsOurDriver(driver) ? kAudioHardwareUnsupportedOperationError : kAudioHardwareBadObjectError;
}

OSStatus NullAudio_DestroyDevice(AudioServerPlugInDriverRef driver, AudioObjectID)
{
    return IsOurDriver(driver) ? kAudioHardwareUnsupportedOperationError : kAudioHardwareBadObjectError;
}

// Only the single device is accepted; streams and controls passed as the device ID are rejected.
static OSStatus CheckDevice(const void* driver, AudioObjectID deviceObjectID)
{
    return IsOurDriver(driver) && deviceObjectID == kObjectID_Device ? kAudioHardwareNoError
                                                                      : kAudioHardwareBadObjectError;
}

// Clients are accepted without being tracked.
OSStatus NullAudio_AddDeviceClient(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID,
                                   const AudioServerPlugInClientInfo*)
{
    return CheckDevice(driver, deviceObjectID);
}

OSStatus NullAudio_RemoveDeviceClient(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID,
                                      const AudioServerPlugInClientInfo*)
{
    return CheckDevice(driver, deviceObjectID);
}

// The change action is the whole-number rate queued by NullAudio_QueueSampleRateChange; any action
// other than 44100 or 48000 is refused with the bad object error.
OSStatus NullAudio_PerformDeviceConfigurationChange(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID,
                                                    uint64_t changeAction, void*)
{
    if (CheckDevice(driver, deviceObjectID) != kAudioHardwareNoError ||
        (changeAction != 44100 && changeAction != 48000)) {
        return kAudioHardwareBadObjectError;
    }
    // Rate and ticks per frame are stored together under the state lock so a rate read under that
    // lock matches the clock step.
    std::lock_guard<std::mutex> lock(gPlugIn_StateMutex);
    const double rate = static_cast<double>(changeAction);
    gDevice_SampleRate.store(rate);
    gDevice_HostTicksPerFrame.store(HostTicksPerFrame(rate));
    return kAudioHardwareNoError;
}

// Nothing is pending on the driver side, so an abort only validates the device.
OSStatus NullAudio_AbortDeviceConfigurationChange(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID,
                                                  uint64_t, void*)
{
    return CheckDevice(driver, deviceObjectID);
}

// ---- properties ----

Boolean NullAudio_HasProperty(AudioServerPlugInDriverRef driver, AudioObjectID objectID, ProcessID pid,
                              const AudioObjectPropertyAddress* address)
{
    // Failing the shared checks returns false rather than an error, since this entry point reports
    // no status.
    if (CheckPropertyCall(driver, objectID, address, false) != kAudioHardwareNoError) {
        return false;
    }
    switch (objectID) {
    case kObjectID_Device:
        // Example: latency with input or output scope exists, with global scope it does not.
        if (DeviceSelectorIsDirectional(address->mSelector)) {
            return address->mScope == kAudioObjectPropertyScopeInput ||
                   address->mScope == kAudioObjectPropertyScopeOutput;
        }
        return true;
    case kObjectID_Mute_Output_Master:
        // The mute control asks the override hook, which may narrow the selectors
        // ControlHasSelector allows.
        return Override_HasControlProperty(driver, objectID, pid, address);
    default:
        return true;
    }
}

OSStatus NullAudio_IsPropertySettable(AudioServerPlugInDriverRef driver, AudioObjectID objectID, ProcessID,
                                      const AudioObjectPropertyAddress* address, Boolean* outIsSettable)
{
    // A null output flag counts as a missing pointer and gives the illegal operation error.
    const OSStatus status = CheckPropertyCall(driver, objectID, address, outIsSettable == nullptr);
    if (status != kAudioHardwareNoError) {
        return status;
    }
    *outIsSettable = IsSettable(objectID, address->mSelector) ? 1 : 0;
    return kAudioHardwareNoError;
}

OSStatus NullAudio_GetPropertyDataSize(AudioServerPlugInDriverRef driver, AudioObjectID objectID, ProcessID pid,
                                       const AudioObjectPropertyAddress* address, uint32_t qualifierDataSize,
                                       const void* qualifierData, uint32_t* outDataSize)
{
    const OSStatus status = CheckPropertyCall(driver, objectID, address, outDataSize == nullptr);
    if (status != kAudioHardwareNoError) {
        return status;
    }
    // The default branch is reached only by the mute control, since CheckPropertyCall rejects
    // every other ID without a selector list.
    switch (objectID) {
    case kObjectID_PlugIn:
        *outDataSize = PlugInPropertySize(address->mSelector);
        return kAudioHardwareNoError;
    case kObjectID_Device:
        return DevicePropertySize(driver, objectID, pid, address, qualifierDataSize, qualifierData, outDataSize);
    case kObjectID_Stream_Input:
    case kObjectID_Stream_Output:
        *outDataSize = StreamPropertySize(address->mSelector);
        return kAudioHardwareNoError;
    default:
        *outDataSize = ControlPropertySize(address->mSelector);
        return kAudioHardwareNoError;
    }
}

OSStatus NullAudio_GetPropertyData(AudioServerPlugInDriverRef driver, AudioObjectID objectID, ProcessID pid,
                                   const AudioObjectPropertyAddress* address, uint32_t qualifierDataSize,
                                   const void* qualifierData, uint32_t inDataSize, uint32_t* outDataSize,
                                   void* outData)
{
    // Both the size and data pointers must be present, even for selectors whose data the override
    // hook writes.
    const OSStatus status = CheckPropertyCall(driver, objectID, address, outDataSize == nullptr || outData == nullptr);
    if (status != kAudioHardwareNoError) {
        return status;
    }
    // Wraps the caller's buffer so each handler writes through one helper.
    PropertyData out(inDataSize, outDataSize, outData);
    switch (objectID) {
    case kObjectID_PlugIn:
        return PlugInPropertyData(address, qualifierDataSize, qualifierData, out);
    case kObjectID_Device:
        return DevicePropertyData(driver, objectID, pid, address, qualifierDataSize, qualifierData, inDataSize,
                                  outDataSize, outData, out);
    case kObjectID_Stream_Input:
    case kObjectID_Stream_Output:
        return StreamPropertyData(driver, objectID, pid, address, qualifierDataSize, qualifierData, inDataSize,
                                  outDataSize, outData, out);
    // Reached only by the mute control, for the same reason as in NullAudio_GetPropertyDataSize.
    default:
        return ControlPropertyData(driver, objectID, pid, address, qualifierDataSize, qualifierData, inDataSize,
                                   outDataSize, outData, out);
    }
}

OSStatus NullAudio_SetPropertyData(AudioServerPlugInDriverRef driver, AudioObjectID objectID, ProcessID pid,
                                   const AudioObjectPropertyAddress* address, uint32_t qualifierDataSize,
                                   const void* qualifierData, uint32_t inDataSize, const void* inData)
{
    // Only the data pointer is required; each setter checks the size itself.
    const OSStatus status = CheckPropertyCall(driver, objectID, address, inData == nullptr);
    if (status != kAudioHardwareNoError) {
        return status;
    }
    switch (objectID) {
    case kObjectID_Device:
        return SetDeviceProperty(address, inDataSize, inData);
    case kObjectID_Stream_Input:
    case kObjectID_Stream_Output:
        return SetStreamProperty(objectID, address, inDataSize, inData);
    case kObjectID_Mute_Output_Master:
        return SetControlProperty(driver, objectID, pid, address, qualifierDataSize, qualifierData, inDataSize,
                                  inData);
    default:
        return kAudioHardwareUnknownPropertyError; // the plug-in has nothing settable
    }
}

// ---- IO counting and the device clock ----

OSStatus NullAudio_StartIO(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID, uint32_t clientID)
{
    if (CheckDevice(driver, deviceObjectID) != kAudioHardwareNoError) {
        return kAudioHardwareBadObjectError;
    }
    // The run count and the hook call happen under the state lock, so a concurrent StopIO cannot
    // interleave.
    std::lock_guard<std::mutex> lock(gPlugIn_StateMutex);
    // The count saturates: at its maximum a further start is refused instead of wrapping to zero.
    if (gDevice_IOIsRunning == std::numeric_limits<uint64_t>::max()) {
        return kAudioHardwareIllegalOperationError;
    }
    // Later clients join a running device without resetting the clock or calling the start hook.
    if (gDevice_IOIsRunning != 0) {
        ++gDevice_IOIsRunning;
        return kAudioHardwareNoError;
    }
    gDevice_IOIsRunning = 1;
    {
        // The clock reset holds gDevice_IOMutex so GetZeroTimeStamp never sees a new anchor with
        // an old count.
        std::lock_guard<std::mutex> clockLock(gDevice_IOMutex);
        gDevice_NumberTimeStamps = 0;
        gDevice_AnchorHostTime = APHostClockNow();
    }
    // Called only for the first client; its status becomes this call's status while the count
    // stays at 1.
    return Override_StartIO(driver, deviceObjectID, clientID);
}

OSStatus NullAudio_StopIO(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID, uint32_t clientID)
{
    if (CheckDevice(driver, deviceObjectID) != kAudioHardwareNoError) {
        return kAudioHardwareBadObjectError;
    }
    std::lock_guard<std::mutex> lock(gPlugIn_StateMutex);
    // A stop without a matching start is refused and leaves the count at zero.
    if (gDevice_IOIsRunning == 0) {
        return kAudioHardwareIllegalOperationError;
    }
    // Only the last client's stop reaches the stop hook.
    if (--gDevice_IOIsRunning == 0) {
        Override_StopIO(driver, deviceObjectID, clientID);
    }
    return kAudioHardwareNoError;
}

OSStatus NullAudio_GetZeroTimeStamp(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID, uint32_t,
                                    double* outSampleTime, uint64_t* outHostTime, uint64_t* outSeed)
{
    if (CheckDevice(driver, deviceObjectID) != kAudioHardwareNoError) {
        return kAudioHardwareBadObjectError;
    }
    // The count and anchor are read and advanced under gDevice_IOMutex; ticks per frame is atomic
    // and may change between calls.
    std::lock_guard<std::mutex> lock(gDevice_IOMutex);
    const uint64_t now = APHostClockNow();
    const double ticksPerPeriod = gDevice_HostTicksPerFrame.load() * double{kDevice_ZeroTimeStampPeriod};
    // Example: 500 ticks per frame and a period of P frames give 500·P ticks per period; the count
    // moves from n to n+1 once the host clock reaches anchor + (n+1)·500·P.
    uint64_t n = gDevice_NumberTimeStamps;
    // At most one period per call: a late caller catches up over calls.
    if (gDevice_AnchorHostTime + TruncateToUInt64(ticksPerPeriod * static_cast<double>(n + 1)) <= now) {
        gDevice_NumberTimeStamps = ++n;
    }
    if (outSampleTime != nullptr) {
        *outSampleTime = static_cast<double>(n) * double{kDevice_ZeroTimeStampPeriod};
    }
    if (outHostTime != nullptr) {
        *outHostTime = TruncateToUInt64(static_cast<double>(gDevice_AnchorHostTime) + static_cast<double>(n) * ticksPerPeriod);
    }
    if (outSeed != nullptr) {
        *outSeed = 1;
    }
    return kAudioHardwareNoError;
}

OSStatus NullAudio_WillDoIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID, uint32_t,
                                     uint32_t operationID, Boolean* outWillDo, Boolean* outWillDoInPlace)
{
    if (CheckDevice(driver, deviceObjectID) != kAudioHardwareNoError) {
        return kAudioHardwareBadObjectError;
    }
    // Only reading input and writing the mix are performed; other operations are declined.
    if (outWillDo != nullptr) {
        *outWillDo = operationID == kAudioServerPlugInIOOperationReadInput ||
                     operationID == kAudioServerPlugInIOOperationWriteMix;
    }
    // Every accepted operation works in place on the main buffer.
    if (outWillDoInPlace != nullptr) {
        *outWillDoInPlace = 1;
    }
    return kAudioHardwareNoError;
}

// Begin and end of each operation only validate the device; the work happens in
// NullAudio_DoIOOperation.
OSStatus NullAudio_BeginIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID, uint32_t,
                                    uint32_t, uint32_t, const AudioServerPlugInIOCycleInfo*)
{
    return CheckDevice(driver, deviceObjectID);
}

OSStatus NullAudio_DoIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID,
                                 AudioObjectID streamObjectID, uint32_t clientID, uint32_t operationID,
                                 uint32_t ioBufferFrameSize, const AudioServerPlugInIOCycleInfo* ioCycleInfo,
                                 void* ioMainBuffer, void* ioSecondaryBuffer)
{
    // The stream must be one of the two streams; any other object ID fails before the hook runs.
    if (CheckDevice(driver, deviceObjectID) != kAudioHardwareNoError || !IsStream(streamObjectID)) {
        return kAudioHardwareBadObjectError;
    }
    // The override hook does all buffer work for the stream and operation.
    return Override_DoIOOperation(driver, deviceObjectID, streamObjectID, clientID, operationID, ioBufferFrameSize,
                                  ioCycleInfo, ioMainBuffer, ioSecondaryBuffer);
}

OSStatus NullAudio_EndIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID, uint32_t,
                                  uint32_t, uint32_t, const AudioServerPlugInIOCycleInfo*)
{
    return CheckDevice(driver, deviceObjectID);
}
