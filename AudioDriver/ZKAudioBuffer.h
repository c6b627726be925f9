#pragma once
/* The loopback store: frames written to the output stream, addressed by
 * sample time, handed back when the input stream is read for the same times.
 * The functions take no lock; the caller serialises access. */
#include <stdint.h>

#include "HostInterface/AudioPlatform.h"
#include "HostInterface/AudioServerPlugIn.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZKAudioBuffer {
    APDataRef data;         /* frames from startTime to endTime, oldest first */
    int64_t endTime;        /* sample time just after the last stored frame */
    int64_t startTime;      /* sample time of the first stored frame */
    uint64_t bytesPerFrame;
    uint64_t capacity;      /* bytes: frames x bytesPerFrame */
} ZKAudioBuffer;
typedef ZKAudioBuffer* ZKAudioBufferRef;

typedef struct ZKAudioRange {
    int64_t location;
    int64_t length;
} ZKAudioRange;

/* Null when either argument is 0 or the memory cannot be had. */
AP_EXPORT ZKAudioBufferRef ZKAudioBufferCreate(uint64_t capacityFrames, uint64_t bytesPerFrame);
AP_EXPORT void ZKAudioBufferDelete(ZKAudioBufferRef buffer);
/* Stores `frameCount` frames for the times from `sampleTime` on. Always 0. */
AP_EXPORT OSStatus ZKAudioBufferAddData(ZKAudioBufferRef buffer, const void* source, int64_t sampleTime,
                                        uint32_t frameCount);
/* Fills `destination` with the stored frames for the window
 * [sampleTime, sampleTime + frameCount), silence elsewhere, and drops what
 * the window has passed. Always 0. */
AP_EXPORT OSStatus ZKAudioBufferFetchData(ZKAudioBufferRef buffer, void* destination, int64_t sampleTime,
                                          uint32_t frameCount);

/* Range arithmetic wraps in two's complement. */
AP_EXPORT ZKAudioRange ExpandRange(ZKAudioRange range, int64_t location);
AP_EXPORT ZKAudioRange OffsetRange(ZKAudioRange range, int64_t offset);
AP_EXPORT int64_t MaxRange(ZKAudioRange range);
AP_EXPORT ZKAudioRange InsertionRange(ZKAudioRange a, ZKAudioRange b);

#ifdef __cplusplus
}
#endif
