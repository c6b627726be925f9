#pragma once
// Questions the generic driver layer hands to the product layer. Each hook
// takes the arguments of the entry point it serves. Private to the plug-in.
#include "HostInterface/AudioServerPlugIn.h"

OSStatus Override_GetDevicePropertyDataSize(AudioServerPlugInDriverRef driver, AudioObjectID objectID,
                                            ProcessID clientProcessID, const AudioObjectPropertyAddress* address,
                                            uint32_t qualifierDataSize, const void* qualifierData,
                                            uint32_t* outDataSize);
OSStatus Override_GetDevicePropertyData(AudioServerPlugInDriverRef driver, AudioObjectID objectID,
                                        ProcessID clientProcessID, const AudioObjectPropertyAddress* address,
                                        uint32_t qualifierDataSize, const void* qualifierData, uint32_t inDataSize,
                                        uint32_t* outDataSize, void* outData);
OSStatus Override_GetStreamPropertyData(AudioServerPlugInDriverRef driver, AudioObjectID objectID,
                                        ProcessID clientProcessID, const AudioObjectPropertyAddress* address,
                                        uint32_t qualifierDataSize, const void* qualifierData, uint32_t inDataSize,
                                        uint32_t* outDataSize, void* outData);
Boolean Override_HasControlProperty(AudioServerPlugInDriverRef driver, AudioObjectID objectID,
                                    ProcessID clientProcessID, const AudioObjectPropertyAddress* address);
OSStatus Override_GetControlPropertyData(AudioServerPlugInDriverRef driver, AudioObjectID objectID,
                                         ProcessID clientProcessID, const AudioObjectPropertyAddress* address,
                                         uint32_t qualifierDataSize, const void* qualifierData, uint32_t inDataSize,
                                         uint32_t* outDataSize, void* outData);
// Called with the state lock held. Sets the mute value; on a change fills
// *outNumberChangedAddresses and outChangedAddresses (room for 2).
OSStatus Override_SetControlPropertyData(AudioServerPlugInDriverRef driver, AudioObjectID objectID,
                                         ProcessID clientProcessID, const AudioObjectPropertyAddress* address,
                                         uint32_t qualifierDataSize, const void* qualifierData, uint32_t inDataSize,
                                         const void* inData, uint32_t* outNumberChangedAddresses,
                                         AudioObjectPropertyAddress outChangedAddresses[2]);
// The check of a stream format a client sets: '!siz', '!dat', 'nope' or 0.
OSStatus Override_IsSupportAudioStream(uint32_t inDataSize, const AudioStreamBasicDescription* format);
OSStatus Override_StartIO(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID, uint32_t clientID);
OSStatus Override_StopIO(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID, uint32_t clientID);
OSStatus Override_DoIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID,
                                AudioObjectID streamObjectID, uint32_t clientID, uint32_t operationID,
                                uint32_t ioBufferFrameSize, const AudioServerPlugInIOCycleInfo* ioCycleInfo,
                                void* ioMainBuffer, void* ioSecondaryBuffer);

// The device's one stream format, for both streams, virtual and physical.
extern const AudioStreamBasicDescription gSupportStream;
