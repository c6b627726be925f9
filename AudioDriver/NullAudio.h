/*
 * Declares the host-facing driver entry points and the process-wide globals they share with
 * ZKAudio.cpp. ZKAudio.cpp takes gPlugIn_StateMutex around its format and mute reads and
 * gPlugIn_RingBufferMutex around every use of its ring buffer. Its exported getters read the
 * atomics directly, without any lock. The trailing note on each global names the mutex that guards
 * it. The entry-point signatures follow the host's driver interface: the lifetime calls and
 * HasProperty return counts or Booleans, and every other call returns an OSStatus.
 */
#pragma once
// The generic driver layer: entry points of the driver interface and the
// process-wide state they share with the product layer (ZKAudio). Private to
// the plug-in.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "AudioDeviceConstants.h"
#include "HostInterface/AudioServerPlugIn.h"

// Lock order: the state lock may be held while the ring-buffer lock or the
// IO lock is taken, never the reverse.
extern std::mutex gPlugIn_StateMutex;
// Guards the globals marked "IO lock" below, the time-stamp count and the anchor host time. By the
// lock order above, it is taken after the state lock whenever both are held.
extern std::mutex gDevice_IOMutex;
// Guards the ring buffer that ZKAudio.cpp recreates in its StartIO hook and frees in its StopIO
// hook, and every read or write of that buffer during IO.
extern std::mutex gPlugIn_RingBufferMutex;

// getAudioServerPlugInDriverRef returns the address of this pointer, so the driver reference given
// to the host points to a pointer to the interface table.
extern AudioServerPlugInDriverInterface* gAudioServerPlugInDriverInterfacePtr;
extern uint32_t gPlugIn_RefCount;                                   // state lock
// Being atomic, the host reference can be loaded without holding any of the three mutexes.
extern std::atomic<AudioServerPlugInHostRef> gPlugIn_Host;
extern std::atomic<uint8_t> gBox_Acquired;
// Read lock-free by getDevice_SampleRate. ZKAudio.cpp accepts only kDevice_DefaultSampleRate in
// stream formats.
extern std::atomic<double> gDevice_SampleRate;                      // written under the state lock
extern std::atomic<double> gDevice_HostTicksPerFrame;               // written under the state lock
extern uint64_t gDevice_IOIsRunning;                                // state lock
extern uint64_t gDevice_NumberTimeStamps;                           // IO lock
extern uint64_t gDevice_AnchorHostTime;                             // IO lock
extern uint8_t gStream_Input_IsActive;                              // state lock
extern uint8_t gStream_Output_IsActive;                             // state lock
// A nonzero value means muted. ZKAudio's input read zeroes the fetched frames whenever it is set,
// and the Boolean control reports it as 0 or 1.
extern std::atomic<uint8_t> gMute_Output_Master_Value;              // written under the state lock

// Asks the host, from the asynchronous queue and outside every lock, to
// change the device's nominal sample rate to `rate`.
void NullAudio_QueueSampleRateChange(double rate);

HRESULT NullAudio_QueryInterface(void* driver, REFIID uuid, void** outInterface);
uint32_t NullAudio_AddRef(void* driver);
uint32_t NullAudio_Release(void* driver);
OSStatus NullAudio_Initialize(AudioServerPlugInDriverRef driver, AudioServerPlugInHostRef host);
OSStatus NullAudio_CreateDevice(AudioServerPlugInDriverRef driver, APTypeRef description,
                                const AudioServerPlugInClientInfo* clientInfo, AudioObjectID* outDeviceObjectID);
OSStatus NullAudio_DestroyDevice(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID);
OSStatus NullAudio_AddDeviceClient(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID,
                                   const AudioServerPlugInClientInfo* clientInfo);
OSStatus NullAudio_RemoveDeviceClient(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID,
                                      const AudioServerPlugInClientInfo* clientInfo);
OSStatus NullAudio_PerformDeviceConfigurationChange(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID,
                                                    uint64_t changeAction, void* changeInfo);
OSStatus NullAudio_AbortDeviceConfigurationChange(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID,
                                                  uint64_t changeAction, void* changeInfo);
Boolean NullAudio_HasProperty(AudioServerPlugInDriverRef driver, AudioObjectID objectID, ProcessID clientProcessID,
                              const AudioObjectPropertyAddress* address);
OSStatus NullAudio_IsPropertySettable(AudioServerPlugInDriverRef driver, AudioObjectID objectID,
                                      ProcessID clientProcessID, const AudioObjectPropertyAddress* address,
                                      Boolean* outIsSettable);
// ZKAudio's device hooks answer these two calls consistently: one AudioObjectID for the control
// list and one AudioValueRange for the available rates.
OSStatus NullAudio_GetPropertyDataSize(AudioServerPlugInDriverRef driver, AudioObjectID objectID,
                                       ProcessID clientProcessID, const AudioObjectPropertyAddress* address,
                                       uint32_t qualifierDataSize, const void* qualifierData, uint32_t* outDataSize);
OSStatus NullAudio_GetPropertyData(AudioServerPlugInDriverRef driver, AudioObjectID objectID,
                                   ProcessID clientProcessID, const AudioObjectPropertyAddress* address,
                                   uint32_t qualifierDataSize, const void* qualifierData, uint32_t inDataSize,
                                   uint32_t* outDataSize, void* outData);
// For ZKAudio's mute control, a set must carry exactly a uint32_t and reports at most one changed
// address.
OSStatus NullAudio_SetPropertyData(AudioServerPlugInDriverRef driver, AudioObjectID objectID,
                                   ProcessID clientProcessID, const AudioObjectPropertyAddress* address,
                                   uint32_t qualifierDataSize, const void* qualifierData, uint32_t inDataSize,
                                   const void* inData);
// ZKAudio's start hook allocates a fresh ring buffer and its stop hook frees it. Input reads after
// a stop therefore find the buffer null and return silence.
OSStatus NullAudio_StartIO(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID, uint32_t clientID);
OSStatus NullAudio_StopIO(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID, uint32_t clientID);
OSStatus NullAudio_GetZeroTimeStamp(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID, uint32_t clientID,
                                    double* outSampleTime, uint64_t* outHostTime, uint64_t* outSeed);
OSStatus NullAudio_WillDoIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID,
                                     uint32_t clientID, uint32_t operationID, Boolean* outWillDo,
                                     Boolean* outWillDoInPlace);
OSStatus NullAudio_BeginIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID,
                                    uint32_t clientID, uint32_t operationID, uint32_t ioBufferFrameSize,
                                    const AudioServerPlugInIOCycleInfo* ioCycleInfo);
// This is the only IO call that carries audio buffers. ZKAudio's hook stores ioMainBuffer at the
// output sample time on WriteMix, fills it from the input sample time on ReadInput, and never uses
// ioSecondaryBuffer.
OSStatus NullAudio_DoIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID,
                                 AudioObjectID streamObjectID, uint32_t clientID, uint32_t operationID,
                                 uint32_t ioBufferFrameSize, const AudioServerPlugInIOCycleInfo* ioCycleInfo,
                                 void* ioMainBuffer, void* ioSecondaryBuffer);
OSStatus NullAudio_EndIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID, uint32_t clientID,
                                  uint32_t operationID, uint32_t ioBufferFrameSize,
                                  const AudioServerPlugInIOCycleInfo* ioCycleInfo);
