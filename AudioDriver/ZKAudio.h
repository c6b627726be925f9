#pragma once
/* The plug-in's exported entry points: the factory the bundle's information
 * property list names, and accessors of the device state. */
#include "HostInterface/AudioServerPlugIn.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The driver reference when `requestedTypeUUID` is the audio server plug-in
 * type, else null. The allocator is ignored. */
AP_EXPORT void* ZKAudio_Create(APAllocatorRef allocator, APUUIDRef requestedTypeUUID);
AP_EXPORT AudioServerPlugInDriverRef getAudioServerPlugInDriverRef(void);
AP_EXPORT double getDevice_SampleRate(void);
AP_EXPORT uint8_t getMute_Output_Master_Value(void);
AP_EXPORT void setMute_Output_Master_Value(uint8_t value);

#ifdef __cplusplus
}
#endif
