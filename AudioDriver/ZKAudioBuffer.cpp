#include "ZKAudioBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

int64_t WrapAdd(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
int64_t WrapSub(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }

// Bytes of n frames, or false when not representable.
bool BytesOf(const ZKAudioBuffer& buffer, uint32_t n, uint64_t& bytes)
{
    if (n > std::numeric_limits<uint64_t>::max() / buffer.bytesPerFrame) {
        return false;
    }
    bytes = n * buffer.bytesPerFrame;
    return true;
}

// t + n, or false when the end time would not be representable.
bool EndOf(int64_t t, uint32_t n, int64_t& end) { return !__builtin_add_overflow(t, static_cast<int64_t>(n), &end); }

uint64_t StoredFrames(const ZKAudioBuffer& buffer) { return APDataGetLength(buffer.data) / buffer.bytesPerFrame; }

// Forgets everything and re-anchors the (empty) store at `time`.
void EmptyAt(ZKAudioBuffer& buffer, int64_t time)
{
    APDataTruncate(buffer.data, 0);
    buffer.startTime = time;
    buffer.endTime = time;
}

// Frames continuing the stored ones. When they do not fit, the oldest
// stored frames make room; an add larger than the whole store keeps its
// newest frames.
void Append(ZKAudioBuffer& buffer, const uint8_t* source, uint64_t bytes, int64_t end)
{
    const uint64_t stored = APDataGetLength(buffer.data);
    if (bytes >= buffer.capacity) {
        const uint64_t keptFrames = buffer.capacity / buffer.bytesPerFrame;
        const uint64_t keptBytes = keptFrames * buffer.bytesPerFrame;
        APDataTruncate(buffer.data, 0);
        APDataAppendBytes(buffer.data, source + (bytes - keptBytes), keptBytes);
        buffer.startTime = end - static_cast<int64_t>(keptFrames);
    } else if (bytes > buffer.capacity - stored) {
        const uint64_t droppedBytes = stored + bytes - buffer.capacity; // whole frames: both are
        APDataDeleteFront(buffer.data, droppedBytes);
        buffer.startTime += static_cast<int64_t>(droppedBytes / buffer.bytesPerFrame);
        APDataAppendBytes(buffer.data, source, bytes);
    } else {
        APDataAppendBytes(buffer.data, source, bytes);
    }
    buffer.endTime = end;
}

} // namespace

extern "C" {

ZKAudioRange ExpandRange(ZKAudioRange range, int64_t location)
{
    return ZKAudioRange{location, WrapSub(WrapAdd(range.location, range.length), location)};
}

ZKAudioRange OffsetRange(ZKAudioRange range, int64_t offset) { return ZKAudioRange{WrapSub(range.location, offset), range.length}; }

int64_t MaxRange(ZKAudioRange range) { return WrapAdd(range.location, range.length); }

ZKAudioRange InsertionRange(ZKAudioRange a, ZKAudioRange b)
{
    const int64_t location = std::max(a.location, b.location);
    const int64_t bEnd = MaxRange(b);
    const bool endsInsideA = a.location <= bEnd && bEnd < MaxRange(a);
    return ZKAudioRange{location, endsInsideA ? WrapSub(bEnd, location) : 0};
}

ZKAudioBufferRef ZKAudioBufferCreate(uint64_t capacityFrames, uint64_t bytesPerFrame)
{
    if (capacityFrames == 0 || bytesPerFrame == 0 ||
        capacityFrames > std::numeric_limits<uint64_t>::max() / bytesPerFrame) {
        return nullptr;
    }
    auto* buffer = static_cast<ZKAudioBuffer*>(std::calloc(1, sizeof(ZKAudioBuffer)));
    if (buffer == nullptr) {
        return nullptr;
    }
    buffer->data = APDataCreateMutable(nullptr, capacityFrames * bytesPerFrame);
    if (buffer->data == nullptr) {
        std::free(buffer);
        return nullptr;
    }
    buffer->startTime = 0;
    buffer->endTime = 0;
    buffer->bytesPerFrame = bytesPerFrame;
    buffer->capacity = capacityFrames * bytesPerFrame;
    return buffer;
}

void ZKAudioBufferDelete(ZKAudioBufferRef buffer)
{
    if (buffer == nullptr) {
        return;
    }
    APRelease(buffer->data);
    std::free(buffer);
}

OSStatus ZKAudioBufferAddData(ZKAudioBufferRef buffer, const void* source, int64_t t, uint32_t n)
{
    uint64_t bytes = 0;
    int64_t end = 0;
    if (buffer == nullptr || source == nullptr || t == 0 || n == 0 || !BytesOf(*buffer, n, bytes) ||
        !EndOf(t, n, end)) {
        return kAudioHardwareNoError;
    }
    const auto* frames = static_cast<const uint8_t*>(source);
    if (t == buffer->endTime) {
        Append(*buffer, frames, bytes, end);
    } else if (t > buffer->endTime) {
        // A gap: what is stored can no longer be continued.
        if (bytes > buffer->capacity) {
            EmptyAt(*buffer, buffer->endTime); // dropped
        } else {
            EmptyAt(*buffer, t);
            Append(*buffer, frames, bytes, end);
        }
    }
    // t < endTime: frames for times already stored or passed are ignored.
    return kAudioHardwareNoError;
}

OSStatus ZKAudioBufferFetchData(ZKAudioBufferRef buffer, void* destination, int64_t t, uint32_t n)
{
    uint64_t bytes = 0;
    int64_t e = 0;
    if (buffer == nullptr || destination == nullptr || t == 0 || n == 0) {
        return kAudioHardwareNoError;
    }
    if (!BytesOf(*buffer, n, bytes)) {
        return kAudioHardwareNoError;
    }
    auto* out = static_cast<uint8_t*>(destination);
    std::memset(out, 0, bytes);
    if (!EndOf(t, n, e)) {
        return kAudioHardwareNoError; // a window past the last sample time: silence
    }

    const int64_t bpf = static_cast<int64_t>(buffer->bytesPerFrame);
    const int64_t storedEnd = std::max(buffer->endTime, buffer->startTime);
    const ZKAudioRange stored{buffer->startTime, storedEnd - buffer->startTime};
    const ZKAudioRange overlap = InsertionRange(stored, ZKAudioRange{t, static_cast<int64_t>(n)});
    // Frames of the store the window has passed; meaningful once e >= startTime.
    const uint64_t passed = static_cast<uint64_t>(e) - static_cast<uint64_t>(buffer->startTime);

    if (overlap.length > 0 && overlap.location >= 0 && StoredFrames(*buffer) >= passed) {
        const int64_t L = overlap.location;
        std::memcpy(out + (L - t) * bpf, APDataGetBytePtr(buffer->data) + (L - buffer->startTime) * bpf,
                    static_cast<size_t>(overlap.length * bpf));
        APDataDeleteFront(buffer->data, static_cast<size_t>(passed * buffer->bytesPerFrame));
        buffer->startTime = e;
    } else if (static_cast<uint64_t>(e) > static_cast<uint64_t>(buffer->endTime) || e > buffer->endTime) {
        // The window lies beyond everything stored (the unsigned test also
        // catches a negative window end at the start of IO).
        EmptyAt(*buffer, e);
    } else if (e >= buffer->startTime) {
        // Nothing copied although the window ends inside the store (it ends
        // exactly at endTime, or before time 0): the reader has passed these
        // frames, so they go and the store starts where the window ended.
        APDataDeleteFront(buffer->data, static_cast<size_t>(passed * buffer->bytesPerFrame));
        buffer->startTime = e;
    }
    // A window that ends before the stored frames leaves them for later reads.
    return kAudioHardwareNoError;
}

} // extern "C"
