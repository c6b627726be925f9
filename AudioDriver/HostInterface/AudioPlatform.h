#pragma once
/*
 * The small platform services the audio plug-in and its host share: UUIDs
 * made from bytes, reference-counted objects (strings, booleans, numbers)
 * passed as pointer-sized references, a byte store of fixed capacity, the
 * host clock with its timebase, and an asynchronous work queue.
 *
 * Host and plug-in load this library once per process, so an object made by
 * one side can be retained, compared and released by the other. The clock
 * and the queue have replaceable backends for tests.
 */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AP_EXPORT __attribute__((visibility("default")))

/* ---- Objects ------------------------------------------------------------ */

typedef const void* APTypeRef;
typedef const void* APAllocatorRef; /* accepted and ignored everywhere */

typedef enum APTypeID {
    kAPTypeIDNone = 0,
    kAPTypeIDString = 1,
    kAPTypeIDBoolean = 2,
    kAPTypeIDNumber = 3,
    kAPTypeIDUUID = 4,
    kAPTypeIDData = 5,
} APTypeID;

/* Every object starts with this header. Objects flagged immortal (string
 * literals, the two booleans) ignore retain and release. */
typedef struct APObjectHeader {
    uint32_t typeID;
    uint32_t immortal;
    uint32_t refCount; /* changed atomically */
    uint32_t reserved;
} APObjectHeader;

AP_EXPORT APTypeID APGetTypeID(APTypeRef object);       /* kAPTypeIDNone for null */
AP_EXPORT APTypeRef APRetain(APTypeRef object);         /* returns its argument; null is ignored */
AP_EXPORT void APRelease(APTypeRef object);             /* frees at zero; null is ignored */
AP_EXPORT uint32_t APGetRetainCount(APTypeRef object);  /* UINT32_MAX for immortal objects */

/* ---- Strings: UTF-8 text behind a pointer-sized reference ---------------- */

typedef struct APString {
    APObjectHeader header;
    const char* bytes;
    size_t length;
} APString;
typedef const APString* APStringRef;

/* A string with static storage: AP_STRING_LITERAL(kName, "text") defines the
 * constant reference kName. */
#define AP_STRING_INIT(text) {{kAPTypeIDString, 1u, 0u, 0u}, (text), sizeof(text) - 1u}
#define AP_STRING_LITERAL(name, text)                                  \
    static const APString name##_storage = AP_STRING_INIT(text);       \
    static const APStringRef name = &name##_storage

AP_EXPORT APStringRef APStringCreateWithUTF8(APAllocatorRef allocator, const char* text); /* null on failure */
AP_EXPORT const char* APStringGetUTF8(APStringRef string); /* zero-terminated */
AP_EXPORT size_t APStringGetLength(APStringRef string);    /* in bytes */
/* Exact, case-sensitive comparison; false when either is not a string. */
AP_EXPORT bool APStringEqual(APStringRef a, APStringRef b);

/* ---- Booleans and numbers ------------------------------------------------ */

typedef const struct APBoolean* APBooleanRef;
typedef const struct APNumber* APNumberRef;

AP_EXPORT APBooleanRef APBooleanGet(bool value); /* one of two immortal objects */
AP_EXPORT bool APBooleanGetValue(APBooleanRef boolean);
AP_EXPORT APNumberRef APNumberCreateInt64(APAllocatorRef allocator, int64_t value);
AP_EXPORT APNumberRef APNumberCreateFloat64(APAllocatorRef allocator, double value);
/* The value converted to a signed 32-bit integer (truncated towards zero and
 * kept in range); false when `number` is not a number. */
AP_EXPORT bool APNumberGetInt32(APNumberRef number, int32_t* value);

/* ---- UUIDs ----------------------------------------------------------------- */

typedef struct APUUIDBytes {
    uint8_t byte[16];
} APUUIDBytes;
typedef const struct APUUID* APUUIDRef;

AP_EXPORT APUUIDRef APUUIDCreateFromBytes(APAllocatorRef allocator, APUUIDBytes bytes); /* null on failure */
AP_EXPORT APUUIDBytes APUUIDGetBytes(APUUIDRef uuid);
AP_EXPORT bool APUUIDEqual(APUUIDRef a, APUUIDRef b);
AP_EXPORT bool APUUIDEqualBytes(APUUIDRef uuid, const APUUIDBytes* bytes);

/* ---- Byte store of fixed capacity ------------------------------------------ */

typedef struct APData* APDataRef;

/* Allocates all `capacity` bytes at once; null when they cannot be had. */
AP_EXPORT APDataRef APDataCreateMutable(APAllocatorRef allocator, size_t capacity);
AP_EXPORT size_t APDataGetCapacity(APDataRef data);
AP_EXPORT size_t APDataGetLength(APDataRef data);
AP_EXPORT const uint8_t* APDataGetBytePtr(APDataRef data);
AP_EXPORT uint8_t* APDataGetMutableBytePtr(APDataRef data);
/* Appends; false (and nothing changed) when the bytes would not fit. */
AP_EXPORT bool APDataAppendBytes(APDataRef data, const void* bytes, size_t length);
/* Removes `length` bytes from the front (at most all), moving the rest down. */
AP_EXPORT void APDataDeleteFront(APDataRef data, size_t length);
/* Shortens to `length` bytes; never grows. */
AP_EXPORT void APDataTruncate(APDataRef data, size_t length);

/* ---- Host clock --------------------------------------------------------------- */

/* nanoseconds = ticks * numerator / denominator */
typedef struct APHostTimebase {
    uint32_t numerator;
    uint32_t denominator;
} APHostTimebase;

typedef struct APHostClockBackend {
    void* context;
    uint64_t (*now)(void* context);
    APHostTimebase (*timebase)(void* context);
} APHostClockBackend;

AP_EXPORT uint64_t APHostClockNow(void);
AP_EXPORT APHostTimebase APHostClockGetTimebase(void);
/* Replaces the clock (null restores the monotonic system clock, whose ticks
 * are nanoseconds). The backend must outlive its installation. */
AP_EXPORT void APHostClockSetBackend(const APHostClockBackend* backend);

/* ---- Asynchronous work queue ------------------------------------------------- */

typedef void (*APWorkFunction)(void* context);

typedef struct APQueueBackend {
    void* context;
    void (*async)(void* backendContext, void* workContext, APWorkFunction work);
} APQueueBackend;

/* Runs `work(context)` later on another thread (the default backend is one
 * worker thread taking items in order). */
AP_EXPORT void APQueueAsync(void* context, APWorkFunction work);
/* Replaces the queue (null restores the worker thread). The backend must
 * outlive its installation. */
AP_EXPORT void APQueueSetBackend(const APQueueBackend* backend);
/* Waits until the worker thread has run everything given to it so far, at
 * most `timeoutMs`; true when it is idle. */
AP_EXPORT bool APQueueWaitIdle(uint32_t timeoutMs);

#ifdef __cplusplus
}
#endif
