/*
 * Implements the shared platform services behind plain C entry points. Every object begins with an
 * APObjectHeader. Its typeID lets each getter reject a reference of the wrong kind by returning
 * null, zero or false. Its refCount starts at one for the creator, is changed atomically, and
 * APRelease frees the payload and then the object when it reaches zero. The clock and queue calls
 * go through atomically swapped backend pointers that fall back to the monotonic clock and to one
 * lazily started worker thread. APQueueWaitIdle waits on that worker thread.
 */
#include "AudioPlatform.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

// The header comes first, so any reference can be read as an APObjectHeader, and freeing the
// header frees the whole object.
struct APBoolean {
    APObjectHeader header;
    bool value;
};

// Integers are stored here as well, converted to double by APNumberCreateInt64.
struct APNumber {
    APObjectHeader header;
    double value;
};

struct APUUID {
    APObjectHeader header;
    APUUIDBytes bytes;
};

// The bytes are allocated once, at capacity. Length counts the used prefix and stays at or below
// capacity, which is why capacity minus length in the append check cannot wrap.
struct APData {
    APObjectHeader header;
    uint8_t* bytes;
    size_t length;
    size_t capacity;
};

namespace {

// The immortal flag is set and refCount is zero, so APRetain and APRelease skip these.
// APBooleanGet can therefore hand the same two objects to every caller.
const APBoolean kTrue = {{kAPTypeIDBoolean, 1u, 0u, 0u}, true};
const APBoolean kFalse = {{kAPTypeIDBoolean, 1u, 0u, 0u}, false};

// Heap objects start unflagged with one reference, owned by the creator, so a single APRelease
// frees them.
APObjectHeader MakeHeader(APTypeID type) { return APObjectHeader{static_cast<uint32_t>(type), 0u, 1u, 0u}; }

const APObjectHeader* HeaderOf(APTypeRef object) { return static_cast<const APObjectHeader*>(object); }

// Checked downcast that yields null for a null reference or for a header naming another type; the
// public getters turn that null into their empty result.
template <typename T>
const T* As(APTypeRef object, APTypeID type)
{
    if (object == nullptr || HeaderOf(object)->typeID != static_cast<uint32_t>(type)) {
        return nullptr;
    }
    return static_cast<const T*>(object);
}

// ---- clock ----

uint64_t SystemNow(void*)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Folds the timespec into one nanosecond count, e.g. 2 s and 500 ns give 2000000500.
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

// Ticks are already nanoseconds, so the ratio is 1/1.
APHostTimebase SystemTimebase(void*) { return APHostTimebase{1u, 1u}; }

const APHostClockBackend kSystemClock = {nullptr, SystemNow, SystemTimebase};
// Atomic so that one thread can swap the backend while others read it; the release store in the
// setter pairs with the acquire loads in the readers.
std::atomic<const APHostClockBackend*> gClock{&kSystemClock};

// ---- queue ----

// One worker thread, started on first use, running items in order.
class WorkerQueue {
public:
    static WorkerQueue& Instance()
    {
        // Never destroyed: items may still be queued while the process exits.
        static WorkerQueue* queue = new WorkerQueue();
        return *queue;
    }

    // Appends under the lock and starts the detached worker on the first post. m_posted is the
    // count that WaitIdle compares with m_done.
    void Post(void* context, APWorkFunction work)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_items.push_back(Item{context, work});
        ++m_posted;
        if (!m_started) {
            // The lambda captures this, which stays valid because the instance is never deleted.
            std::thread([this] { Run(); }).detach();
            m_started = true;
        }
        m_wake.notify_one();
    }

    bool WaitIdle(uint32_t timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Snapshot of the work posted so far; items posted during the wait are not waited for.
        // With one worker running items in order, m_done reaching target means every earlier item
        // has finished. Before any post both counters are zero, so the call returns true at once.
        // False means the timeout expired.
        const uint64_t target = m_posted;
        return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_done >= target; });
    }

private:
    struct Item {
        void* context;
        APWorkFunction work;
    };

    void Run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            // The predicate covers spurious wakeups and items posted before the thread first
            // waits.
            m_wake.wait(lock, [&] { return !m_items.empty(); });
            Item item = m_items.front();
            m_items.pop_front();
            // Runs the item without the lock, so Post can add items meanwhile, even from inside
            // the work, without deadlock.
            lock.unlock();
            item.work(item.context);
            lock.lock();
            // Counted only after the work returns, so WaitIdle reports idle only once the item has
            // really finished.
            ++m_done;
            m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Item> m_items;
    uint64_t m_posted = 0;
    uint64_t m_done = 0;
    bool m_started = false;
};

void WorkerAsync(void*, void* workContext, APWorkFunction work) { WorkerQueue::Instance().Post(workContext, work); }

const APQueueBackend kWorkerQueue = {nullptr, WorkerAsync};
std::atomic<const APQueueBackend*> gQueue{&kWorkerQueue};

} // namespace

extern "C" {

// ---- objects ----

APTypeID APGetTypeID(APTypeRef object)
{
    return object == nullptr ? kAPTypeIDNone : static_cast<APTypeID>(HeaderOf(object)->typeID);
}

APTypeRef APRetain(APTypeRef object)
{
    // Immortal objects come back unchanged. A relaxed increment is enough because the caller
    // already holds a reference.
    if (object != nullptr && HeaderOf(object)->immortal == 0u) {
        auto* header = const_cast<APObjectHeader*>(HeaderOf(object));
        __atomic_add_fetch(&header->refCount, 1u, __ATOMIC_RELAXED);
    }
    return object;
}

void APRelease(APTypeRef object)
{
    if (object == nullptr || HeaderOf(object)->immortal != 0u) {
        return;
    }
    auto* header = const_cast<APObjectHeader*>(HeaderOf(object));
    // Acquire-release ordering on the decrement makes other holders' writes visible to the thread
    // that frees the object at zero.
    if (__atomic_sub_fetch(&header->refCount, 1u, __ATOMIC_ACQ_REL) != 0u) {
        return;
    }
    // Strings and byte stores own a second allocation, which is freed first; the other kinds are a
    // single block.
    switch (header->typeID) {
    case kAPTypeIDString:
        std::free(const_cast<char*>(static_cast<const APString*>(object)->bytes));
        break;
    case kAPTypeIDData:
        std::free(static_cast<const APData*>(object)->bytes);
        break;
    default:
        break;
    }
    std::free(header);
}

uint32_t APGetRetainCount(APTypeRef object)
{
    if (object == nullptr) {
        return 0u;
    }
    if (HeaderOf(object)->immortal != 0u) {
        return std::numeric_limits<uint32_t>::max();
    }
    return __atomic_load_n(&HeaderOf(object)->refCount, __ATOMIC_RELAXED);
}

// ---- strings ----

APStringRef APStringCreateWithUTF8(APAllocatorRef, const char* text)
{
    if (text == nullptr) {
        return nullptr;
    }
    // Copies length plus one byte so the terminator comes along, letting APStringGetUTF8 return
    // zero-terminated text.
    const size_t length = std::strlen(text);
    auto* string = static_cast<APString*>(std::malloc(sizeof(APString)));
    auto* bytes = static_cast<char*>(std::malloc(length + 1u));
    // If either allocation fails, both are freed (free ignores null) and the call returns null.
    if (string == nullptr || bytes == nullptr) {
        std::free(string);
        std::free(bytes);
        return nullptr;
    }
    std::memcpy(bytes, text, length + 1u);
    string->header = MakeHeader(kAPTypeIDString);
    string->bytes = bytes;
    string->length = length;
    return string;
}

const char* APStringGetUTF8(APStringRef string)
{
    const APString* checked = As<APString>(string, kAPTypeIDString);
    return checked == nullptr ? nullptr : checked->bytes;
}

size_t APStringGetLength(APStringRef string)
{
    const APString* checked = As<APString>(string, kAPTypeIDString);
    return checked == nullptr ? 0u : checked->length;
}

bool APStringEqual(APStringRef a, APStringRef b)
{
    const APString* left = As<APString>(a, kAPTypeIDString);
    const APString* right = As<APString>(b, kAPTypeIDString);
    // Lengths are compared first so memcmp never reads past the shorter string. Bytes are compared
    // exactly, so "ab" and "aB" differ.
    if (left == nullptr || right == nullptr || left->length != right->length) {
        return false;
    }
    return std::memcmp(left->bytes, right->bytes, left->length) == 0;
}

// ---- booleans and numbers ----

APBooleanRef APBooleanGet(bool value) { return value ? &kTrue : &kFalse; }

bool APBooleanGetValue(APBooleanRef boolean)
{
    const APBoolean* checked = As<APBoolean>(boolean, kAPTypeIDBoolean);
    return checked != nullptr && checked->value;
}

APNumberRef APNumberCreateFloat64(APAllocatorRef, double value)
{
    auto* number = static_cast<APNumber*>(std::malloc(sizeof(APNumber)));
    if (number == nullptr) {
        return nullptr;
    }
    number->header = MakeHeader(kAPTypeIDNumber);
    number->value = value;
    return number;
}

APNumberRef APNumberCreateInt64(APAllocatorRef allocator, int64_t value)
{
    // Stored as a double, so APNumberGetInt32 applies the same clamping to it.
    return APNumberCreateFloat64(allocator, static_cast<double>(value));
}

bool APNumberGetInt32(APNumberRef number, int32_t* value)
{
    const APNumber* checked = As<APNumber>(number, kAPTypeIDNumber);
    if (checked == nullptr || value == nullptr) {
        return false;
    }
    const double v = checked->value;
    // NaN reads as 0. Out-of-range values clamp: 3.0e9 gives INT32_MAX and -3.0e9 gives INT32_MIN.
    // Everything else truncates towards zero, so -2.7 gives -2.
    if (std::isnan(v)) {
        *value = 0;
    } else if (v >= 2147483647.0) {
        *value = std::numeric_limits<int32_t>::max();
    } else if (v <= -2147483648.0) {
        *value = std::numeric_limits<int32_t>::min();
    } else {
        *value = static_cast<int32_t>(v);
    }
    return true;
}

// ---- UUIDs ----

APUUIDRef APUUIDCreateFromBytes(APAllocatorRef, APUUIDBytes bytes)
{
    auto* uuid = static_cast<APUUID*>(std::malloc(sizeof(APUUID)));
    if (uuid == nullptr) {
        return nullptr;
    }
    uuid->header = MakeHeader(kAPTypeIDUUID);
    uuid->bytes = bytes;
    return uuid;
}

APUUIDBytes APUUIDGetBytes(APUUIDRef uuid)
{
    const APUUID* checked = As<APUUID>(uuid, kAPTypeIDUUID);
    return checked == nullptr ? APUUIDBytes{} : checked->bytes;
}

bool APUUIDEqualBytes(APUUIDRef uuid, const APUUIDBytes* bytes)
{
    const APUUID* checked = As<APUUID>(uuid, kAPTypeIDUUID);
    return checked != nullptr && bytes != nullptr && std::memcmp(checked->bytes.byte, bytes->byte, 16) == 0;
}

bool APUUIDEqual(APUUIDRef a, APUUIDRef b)
{
    const APUUID* right = As<APUUID>(b, kAPTypeIDUUID);
    // Checks b here; a is checked inside APUUIDEqualBytes, so a non-UUID on either side gives
    // false.
    return right != nullptr && APUUIDEqualBytes(a, &right->bytes);
}

// ---- byte store ----

APDataRef APDataCreateMutable(APAllocatorRef, size_t capacity)
{
    auto* data = static_cast<APData*>(std::malloc(sizeof(APData)));
    // A zero capacity still allocates one byte, so a null result means only failure. The recorded
    // capacity stays zero, so no non-empty append can succeed.
    auto* bytes = static_cast<uint8_t*>(std::malloc(capacity == 0u ? 1u : capacity));
    if (data == nullptr || bytes == nullptr) {
        std::free(data);
        std::free(bytes);
        return nullptr;
    }
    data->header = MakeHeader(kAPTypeIDData);
    data->bytes = bytes;
    data->length = 0u;
    data->capacity = capacity;
    return data;
}

size_t APDataGetCapacity(APDataRef data) { return data == nullptr ? 0u : data->capacity; }
size_t APDataGetLength(APDataRef data) { return data == nullptr ? 0u : data->length; }
const uint8_t* APDataGetBytePtr(APDataRef data) { return data == nullptr ? nullptr : data->bytes; }
uint8_t* APDataGetMutableBytePtr(APDataRef data) { return data == nullptr ? nullptr : data->bytes; }

bool APDataAppendBytes(APDataRef data, const void* bytes, size_t length)
{
    // Subtracting from capacity, rather than adding to length, cannot wrap. With capacity 8 and
    // length 6, appending 3 fails because 3 > 2, and nothing changes. A null source is accepted
    // only for zero length.
    if (data == nullptr || (bytes == nullptr && length != 0u) || length > data->capacity - data->length) {
        return false;
    }
    if (length != 0u) {
        std::memcpy(data->bytes + data->length, bytes, length);
        data->length += length;
    }
    return true;
}

void APDataDeleteFront(APDataRef data, size_t length)
{
    if (data == nullptr) {
        return;
    }
    if (length >= data->length) {
        data->length = 0u;
        return;
    }
    // E.g. length 10, delete 4: memmove (the ranges overlap) shifts the last 6 bytes to the front
    // and leaves length 6.
    std::memmove(data->bytes, data->bytes + length, data->length - length);
    data->length -= length;
}

void APDataTruncate(APDataRef data, size_t length)
{
    // A larger length is ignored, so truncating never exposes bytes that were never written.
    if (data != nullptr && length < data->length) {
        data->length = length;
    }
}

// ---- clock ----

uint64_t APHostClockNow(void)
{
    // No null check is needed: the setter never stores null, so a backend is always installed.
    const APHostClockBackend* clock = gClock.load(std::memory_order_acquire);
    return clock->now(clock->context);
}

APHostTimebase APHostClockGetTimebase(void)
{
    const APHostClockBackend* clock = gClock.load(std::memory_order_acquire);
    return clock->timebase(clock->context);
}

void APHostClockSetBackend(const APHostClockBackend* backend)
{
    // Null maps back to the built-in backend, keeping the pointer non-null for readers.
    gClock.store(backend == nullptr ? &kSystemClock : backend, std::memory_order_release);
}

// ---- queue ----

void APQueueAsync(void* context, APWorkFunction work)
{
    // A null function is dropped before it reaches any backend.
    if (work == nullptr) {
        return;
    }
    const APQueueBackend* queue = gQueue.load(std::memory_order_acquire);
    queue->async(queue->context, context, work);
}

void APQueueSetBackend(const APQueueBackend* backend)
{
    gQueue.store(backend == nullptr ? &kWorkerQueue : backend, std::memory_order_release);
}

// Waits on the built-in worker even when a replacement queue backend is installed.
bool APQueueWaitIdle(uint32_t timeoutMs) { return WorkerQueue::Instance().WaitIdle(timeoutMs); }

} // extern "C"
