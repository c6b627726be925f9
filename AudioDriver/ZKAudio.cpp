/*
 * Supplies the product-specific answers and IO behavior layered on the generic driver. These are
 * one supported stream format, a control list and a single-rate range for the device, and a
 * Boolean output mute control. The IO side is a loopback: mixed output frames are stored in a ring
 * buffer keyed by sample time and handed back when input is read at the same sample times. The
 * ring buffer exists only between the StartIO and StopIO hooks, and every access to it holds
 * gPlugIn_RingBufferMutex. The mute flag is one shared atomic used by the control, the exported
 * accessors and the input read.
 */
#include "ZKAudio.h"

#include <cmath>
#include <cstring>

#include "NullAudio.h"
#include "PropertyData.h"
#include "ZKAudioBuffer.h"
#include "ZKAudioHooks.h"

// Big-endian, signed, packed 32-bit PCM at the default rate. For packed frames to be consistent,
// kDevice_BytesPerFrame must equal kDevice_ChannelsPerFrame times 4. Override_IsSupportAudioStream
// compares every field except the sample rate against this description.
const AudioStreamBasicDescription gSupportStream = {
    kDevice_DefaultSampleRate,
    kAudioFormatLinearPCM,
    kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked,
    kDevice_BytesPerFrame, // bytes per packet
    1,                     // frames per packet
    kDevice_BytesPerFrame,
    kDevice_ChannelsPerFrame,
    32, // bits per channel
    0,
};

namespace {

// Null while IO is stopped; guarded by gPlugIn_RingBufferMutex.
ZKAudioBufferRef gZKAudioBufferRef = nullptr;

AudioStreamRangedDescription SupportedRangedFormat()
{
    // Both ends of the rate range are the default rate, so hosts see exactly one available rate.
    return AudioStreamRangedDescription{gSupportStream, {kDevice_DefaultSampleRate, kDevice_DefaultSampleRate}};
}

// A host sample time as a whole frame number, when it and the end of the
// `frames` following it are representable as signed 64-bit times.
bool SampleTimeOf(double sampleTime, uint32_t frames, int64_t& time)
{
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    // The negated comparison also rejects NaN, which fails both tests. Any value outside [-2^63,
    // 2^63) would overflow the cast below.
    if (!(sampleTime >= -kLimit && sampleTime < kLimit)) {
        return false;
    }
    // The cast truncates toward zero: 512.75 becomes frame 512, and -0.5 becomes 0. The buffer
    // code and the input read treat time 0 as no time.
    time = static_cast<int64_t>(sampleTime);
    int64_t end = 0;
    // The largest double below 2^63 is 2^63 - 1024, so a 1024-frame window at that time already
    // overflows its end and is rejected.
    return !__builtin_add_overflow(time, static_cast<int64_t>(frames), &end);
}

} // namespace

extern "C" {

void* ZKAudio_Create(APAllocatorRef, APUUIDRef requestedTypeUUID)
{
    const APUUIDBytes pluginType = kAudioServerPlugInTypeUUIDBytes;
    // Each matching call returns the same process-wide driver reference; nothing is allocated per
    // call.
    return APUUIDEqualBytes(requestedTypeUUID, &pluginType) ? getAudioServerPlugInDriverRef() : nullptr;
}

// This is the address of the global interface pointer, giving the host the double indirection it
// dereferences to reach the function table.
AudioServerPlugInDriverRef getAudioServerPlugInDriverRef(void) { return &gAudioServerPlugInDriverInterfacePtr; }

// These accessors load and store the atomics directly, without taking gPlugIn_StateMutex.
double getDevice_SampleRate(void) { return gDevice_SampleRate.load(); }

uint8_t getMute_Output_Master_Value(void) { return gMute_Output_Master_Value.load(); }

// Stores the byte as given. Unlike the control's set path, it neither normalizes the value to 0/1
// nor reports a property change.
void setMute_Output_Master_Value(uint8_t value) { gMute_Output_Master_Value.store(value); }

} // extern "C"

// ---- properties ----

OSStatus Override_GetDevicePropertyDataSize(AudioServerPlugInDriverRef, AudioObjectID, ProcessID,
                                            const AudioObjectPropertyAddress* address, uint32_t, const void*,
                                            uint32_t* outDataSize)
{
    // The sizes match the data hooks: one AudioObjectID, because the list holds only the mute
    // control, and one AudioValueRange, because only the default rate is offered.
    switch (address->mSelector) {
    case kAudioObjectPropertyControlList:
        *outDataSize = sizeof(AudioObjectID);
        return kAudioHardwareNoError;
    case kAudioDevicePropertyAvailableNominalSampleRates:
        *outDataSize = sizeof(AudioValueRange);
        return kAudioHardwareNoError;
    default:
        return kAudioHardwareUnknownPropertyError;
    }
}

OSStatus Override_GetDevicePropertyData(AudioServerPlugInDriverRef, AudioObjectID, ProcessID,
                                        const AudioObjectPropertyAddress* address, uint32_t, const void*,
                                        uint32_t inDataSize, uint32_t* outDataSize, void* outData)
{
    PropertyData out(inDataSize, outDataSize, outData);
    switch (address->mSelector) {
    case kAudioObjectPropertyControlList:
        // List truncates to the room in the buffer, so a zero-byte buffer gets success with an
        // output size of 0.
        return out.List({kObjectID_Mute_Output_Master});
    case kAudioDevicePropertyAvailableNominalSampleRates:
        // A buffer smaller than one AudioValueRange gets success with size 0 rather than a size
        // error.
        return out.ValueOrNothing(AudioValueRange{kDevice_DefaultSampleRate, kDevice_DefaultSampleRate});
    default:
        return kAudioHardwareUnknownPropertyError;
    }
}

OSStatus Override_GetStreamPropertyData(AudioServerPlugInDriverRef, AudioObjectID, ProcessID,
                                        const AudioObjectPropertyAddress* address, uint32_t, const void*,
                                        uint32_t inDataSize, uint32_t* outDataSize, void* outData)
{
    PropertyData out(inDataSize, outDataSize, outData);
    switch (address->mSelector) {
    case kAudioStreamPropertyVirtualFormat:
    case kAudioStreamPropertyPhysicalFormat: {
        // Value returns the size error when the buffer cannot hold a whole
        // AudioStreamBasicDescription. The available-formats case below answers a short buffer
        // with zero bytes instead.
        std::lock_guard<std::mutex> lock(gPlugIn_StateMutex);
        return out.Value(gSupportStream);
    }
    case kAudioStreamPropertyAvailableVirtualFormats:
    case kAudioStreamPropertyAvailablePhysicalFormats:
        return out.ValueOrNothing(SupportedRangedFormat());
    default:
        return kAudioHardwareUnknownPropertyError;
    }
}

Boolean Override_HasControlProperty(AudioServerPlugInDriverRef, AudioObjectID objectID, ProcessID,
                                    const AudioObjectPropertyAddress* address)
{
    // Only the mute control object answers here, and only for the listed selectors at global scope
    // and the master element. A null address is refused before it is read.
    if (objectID != kObjectID_Mute_Output_Master || address == nullptr) {
        return false;
    }
    switch (address->mSelector) {
    case kAudioObjectPropertyBaseClass:
    case kAudioObjectPropertyClass:
    case kAudioObjectPropertyOwner:
    case kAudioObjectPropertyOwnedObjects:
    case kAudioControlPropertyScope:
    case kAudioControlPropertyElement:
    case kAudioBooleanControlPropertyValue:
        return address->mScope == kAudioObjectPropertyScopeGlobal &&
               address->mElement == kAudioObjectPropertyElementMaster;
    default:
        return false;
    }
}

OSStatus Override_GetControlPropertyData(AudioServerPlugInDriverRef, AudioObjectID, ProcessID,
                                         const AudioObjectPropertyAddress* address, uint32_t, const void*,
                                         uint32_t inDataSize, uint32_t* outDataSize, void* outData)
{
    PropertyData out(inDataSize, outDataSize, outData);
    switch (address->mSelector) {
    case kAudioControlPropertyScope:
        // The reported scope is the control's value, output, which is independent of the query
        // address; HasControlProperty requires that address to be global.
        return out.Value<uint32_t>(kAudioObjectPropertyScopeOutput);
    case kAudioBooleanControlPropertyValue: {
        std::lock_guard<std::mutex> lock(gPlugIn_StateMutex);
        // Any nonzero byte is normalized to 1, so the host always receives a strict 0 or 1 as a
        // 32-bit value.
        return out.Value<uint32_t>(gMute_Output_Master_Value.load() != 0 ? 1 : 0);
    }
    default:
        return kAudioHardwareUnknownPropertyError;
    }
}

OSStatus Override_SetControlPropertyData(AudioServerPlugInDriverRef, AudioObjectID, ProcessID,
                                         const AudioObjectPropertyAddress* address, uint32_t, const void*,
                                         uint32_t inDataSize, const void* inData, uint32_t* outNumberChangedAddresses,
                                         AudioObjectPropertyAddress outChangedAddresses[2])
{
    *outNumberChangedAddresses = 0;
    // The count is cleared first, so a refused selector reports no changed addresses.
    if (address->mSelector != kAudioBooleanControlPropertyValue) {
        return kAudioHardwareUnknownPropertyError;
    }
    uint32_t value = 0;
    // The data must be exactly four bytes; a 1-byte or 8-byte set is a size error.
    if (ReadSetValue(inDataSize, inData, value) != kAudioHardwareNoError) {
        return kAudioHardwareBadPropertySizeError;
    }
    const uint8_t muted = value != 0 ? 1 : 0;
    // exchange returns the previous value, so a change is reported only when the mute actually
    // flips. Setting 1 while the control is already 1 reports zero addresses.
    if (gMute_Output_Master_Value.exchange(muted) != muted) {
        outChangedAddresses[0] = AudioObjectPropertyAddress{kAudioBooleanControlPropertyValue,
                                                            kAudioObjectPropertyScopeGlobal,
                                                            kAudioObjectPropertyElementMaster};
        *outNumberChangedAddresses = 1;
    }
    return kAudioHardwareNoError;
}

OSStatus Override_IsSupportAudioStream(uint32_t inDataSize, const AudioStreamBasicDescription* format)
{
    if (inDataSize != sizeof(AudioStreamBasicDescription) || format == nullptr) {
        return kAudioHardwareBadPropertySizeError;
    }
    // All of these fields must match gSupportStream exactly, including the endian, sign and
    // packing flags. The reserved field is not compared.
    if (format->mFormatID != gSupportStream.mFormatID || format->mFormatFlags != gSupportStream.mFormatFlags ||
        format->mBytesPerPacket != gSupportStream.mBytesPerPacket ||
        format->mFramesPerPacket != gSupportStream.mFramesPerPacket ||
        format->mBytesPerFrame != gSupportStream.mBytesPerFrame ||
        format->mChannelsPerFrame != gSupportStream.mChannelsPerFrame ||
        format->mBitsPerChannel != gSupportStream.mBitsPerChannel) {
        return kAudioDeviceUnsupportedFormatError;
    }
    // A correct layout at any rate other than kDevice_DefaultSampleRate gets a different error
    // from a wrong layout, so callers can tell the two apart.
    if (format->mSampleRate != kDevice_DefaultSampleRate) {
        return kAudioHardwareIllegalOperationError;
    }
    return kAudioHardwareNoError;
}

// ---- IO ----

OSStatus Override_StartIO(AudioServerPlugInDriverRef, AudioObjectID, uint32_t)
{
    std::lock_guard<std::mutex> lock(gPlugIn_RingBufferMutex);
    // Any buffer left from an earlier start is freed first, so a repeated start neither leaks nor
    // keeps stale frames. If creation fails, the pointer stays null and input reads return
    // silence.
    ZKAudioBufferDelete(gZKAudioBufferRef);
    gZKAudioBufferRef = ZKAudioBufferCreate(kDevice_RingBufferFrames, kDevice_BytesPerFrame);
    return kAudioHardwareNoError;
}

OSStatus Override_StopIO(AudioServerPlugInDriverRef, AudioObjectID, uint32_t)
{
    std::lock_guard<std::mutex> lock(gPlugIn_RingBufferMutex);
    // Nulling the pointer under the lock makes later input reads fall back to silence instead of
    // using the freed buffer.
    ZKAudioBufferDelete(gZKAudioBufferRef);
    gZKAudioBufferRef = nullptr;
    return kAudioHardwareNoError;
}

OSStatus Override_DoIOOperation(AudioServerPlugInDriverRef, AudioObjectID, AudioObjectID, uint32_t,
                                uint32_t operationID, uint32_t ioBufferFrameSize,
                                const AudioServerPlugInIOCycleInfo* ioCycleInfo, void* ioMainBuffer, void*)
{
    int64_t time = 0;
    switch (operationID) {
    case kAudioServerPlugInIOOperationWriteMix: {
        // The time is validated before the lock is taken, so only the store itself is serialized.
        // An invalid or missing cycle time drops the frames, and ZKAudioBufferAddData ignores a
        // null buffer after a stop.
        const bool valid = ioCycleInfo != nullptr && SampleTimeOf(ioCycleInfo->mOutputTime.mSampleTime, ioBufferFrameSize, time);
        std::lock_guard<std::mutex> lock(gPlugIn_RingBufferMutex);
        if (valid) {
            ZKAudioBufferAddData(gZKAudioBufferRef, ioMainBuffer, time, ioBufferFrameSize);
        }
        return kAudioHardwareNoError;
    }
    case kAudioServerPlugInIOOperationReadInput: {
        const bool valid = ioCycleInfo != nullptr && SampleTimeOf(ioCycleInfo->mInputTime.mSampleTime, ioBufferFrameSize, time);
        // The frame count is widened to size_t before multiplying, so a large uint32_t count
        // cannot overflow 32-bit arithmetic.
        const size_t bytes = static_cast<size_t>(ioBufferFrameSize) * kDevice_BytesPerFrame;
        std::lock_guard<std::mutex> lock(gPlugIn_RingBufferMutex);
        if (ioMainBuffer == nullptr) {
            return kAudioHardwareNoError;
        }
        // Time 0 is excluded because the buffer treats it as no time. For example, a cycle at
        // sample time 0.4 truncates to 0 and produces silence.
        if (valid && gZKAudioBufferRef != nullptr && time != 0) {
            ZKAudioBufferFetchData(gZKAudioBufferRef, ioMainBuffer, time, ioBufferFrameSize);
        } else {
            // Nothing to fetch: the host must not play what its buffer held before.
            std::memset(ioMainBuffer, 0, bytes);
        }
        // Muting happens after the fetch, so the fetch still consumes the stored frames and the
        // buffer's start time keeps pace while muted.
        if (gMute_Output_Master_Value.load() != 0) {
            std::memset(ioMainBuffer, 0, bytes);
        }
        return kAudioHardwareNoError;
    }
    default:
        // Every other operation ID succeeds without touching any buffer.
        return kAudioHardwareNoError;
    }
}
