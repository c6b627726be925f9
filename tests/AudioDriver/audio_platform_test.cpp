/*
 * Exercises the platform layer under the audio plug-in: reference-counted string, number, boolean,
 * UUID and fixed-capacity data objects, the host clock with its replaceable backend, and the
 * worker queue. Each test creates its objects and checks their answers for ordinary and malformed
 * input, such as nulls, objects of the wrong type and out-of-range numbers. It then releases what
 * it made, so retain counts can be checked exactly.
 */
#include "HostInterface/AudioPlatform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// A static string; the test below shows it reports a retain count of UINT32_MAX and ignores
// releases.
AP_STRING_LITERAL(kLiteral, "box acquired");

TEST(AudioPlatformObjects, StringsCompareExactlyAndCountReferences)
{
    APStringRef made = APStringCreateWithUTF8(nullptr, "box acquired");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(APGetTypeID(made), kAPTypeIDString);
    EXPECT_TRUE(APStringEqual(made, kLiteral));
    EXPECT_EQ(APStringGetLength(kLiteral), 12u);
    EXPECT_STREQ(APStringGetUTF8(kLiteral), "box acquired");

    // Equality is byte-exact: a changed first letter or one trailing space makes the strings
    // differ, and null or an object of another type compares unequal rather than failing.
    APStringRef upper = APStringCreateWithUTF8(nullptr, "Box acquired");
    APStringRef longer = APStringCreateWithUTF8(nullptr, "box acquired ");
    EXPECT_FALSE(APStringEqual(made, upper));
    EXPECT_FALSE(APStringEqual(made, longer));
    EXPECT_FALSE(APStringEqual(made, nullptr));
    EXPECT_FALSE(APStringEqual(made, reinterpret_cast<APStringRef>(APBooleanGet(true))));

    // A created object starts with one reference; retain returns its argument and adds one.
    EXPECT_EQ(APGetRetainCount(made), 1u);
    EXPECT_EQ(APRetain(made), made);
    EXPECT_EQ(APGetRetainCount(made), 2u);
    APRelease(made);
    EXPECT_EQ(APGetRetainCount(made), 1u);
    EXPECT_EQ(APGetRetainCount(kLiteral), UINT32_MAX);
    APRelease(kLiteral); // immortal: nothing happens
    EXPECT_STREQ(APStringGetUTF8(kLiteral), "box acquired");
    APRelease(made);
    APRelease(upper);
    APRelease(longer);
    APRelease(nullptr);
    EXPECT_EQ(APGetTypeID(nullptr), kAPTypeIDNone);
}

struct NumberCase {
    double value;
    int32_t asInt32;
};

TEST(AudioPlatformObjects, NumbersReadAsSigned32BitIntegers)
{
    // Reading as int32 truncates toward zero and saturates: -7.9 gives -7, 2^32 gives INT32_MAX
    // and -1e20 gives INT32_MIN, while the two exact limits come back unchanged.
    const NumberCase cases[] = {{0.0, 0}, {1.0, 1}, {-7.9, -7}, {7.9, 7}, {4294967296.0, INT32_MAX},
                                {-1e20, INT32_MIN}, {2147483647.0, INT32_MAX}, {-2147483648.0, INT32_MIN}};
    for (const NumberCase& c : cases) {
        APNumberRef number = APNumberCreateFloat64(nullptr, c.value);
        // Preset to a value no case expects, so a call that reports success without writing is
        // caught.
        int32_t value = 12345;
        EXPECT_TRUE(APNumberGetInt32(number, &value));
        EXPECT_EQ(value, c.asInt32) << c.value;
        APRelease(number);
    }
    int32_t value = 0;
    // A string passed as a number or a boolean is refused or read as false, not misread.
    EXPECT_FALSE(APNumberGetInt32(reinterpret_cast<APNumberRef>(kLiteral), &value));
    EXPECT_TRUE(APBooleanGetValue(APBooleanGet(true)));
    EXPECT_FALSE(APBooleanGetValue(APBooleanGet(false)));
    EXPECT_FALSE(APBooleanGetValue(reinterpret_cast<APBooleanRef>(kLiteral)));
}

TEST(AudioPlatformObjects, UuidsFromBytes)
{
    const APUUIDBytes bytes = {{0x44, 0x3A, 0xBA, 0xB8, 0xE7, 0xB3, 0x49, 0x1A, 0xB9, 0x85, 0xBE, 0xB9, 0x18, 0x70, 0x30, 0xDB}};
    APUUIDBytes other = bytes;
    // Flipping the lowest bit of the last byte gives a UUID that differs from the first in a
    // single bit.
    other.byte[15] ^= 1;
    APUUIDRef a = APUUIDCreateFromBytes(nullptr, bytes);
    APUUIDRef b = APUUIDCreateFromBytes(nullptr, bytes);
    APUUIDRef c = APUUIDCreateFromBytes(nullptr, other);
    EXPECT_TRUE(APUUIDEqual(a, b));
    EXPECT_FALSE(APUUIDEqual(a, c));
    EXPECT_TRUE(APUUIDEqualBytes(a, &bytes));
    EXPECT_FALSE(APUUIDEqualBytes(nullptr, &bytes));
    EXPECT_EQ(std::memcmp(APUUIDGetBytes(c).byte, other.byte, 16), 0);
    APRelease(a);
    APRelease(b);
    APRelease(c);
}

TEST(AudioPlatformData, FixedCapacityStoreAppendsAndDropsFromTheFront)
{
    // The capacity is fixed at creation: an append that would pass it is refused whole, leaving
    // the contents as they were.
    APDataRef data = APDataCreateMutable(nullptr, 8);
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(APDataAppendBytes(data, "abcdef", 6));
    EXPECT_FALSE(APDataAppendBytes(data, "xyz", 3)); // would pass the capacity
    EXPECT_EQ(APDataGetLength(data), 6u);
    // Dropping 2 of "abcdef" leaves "cdef" at the start of the byte pointer, so the next 4 bytes
    // fill exactly the 8 of capacity.
    APDataDeleteFront(data, 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(APDataGetBytePtr(data)), APDataGetLength(data)), "cdef");
    EXPECT_TRUE(APDataAppendBytes(data, "ghij", 4));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(APDataGetBytePtr(data)), 8), "cdefghij");
    APDataTruncate(data, 3);
    EXPECT_EQ(APDataGetLength(data), 3u);
    APDataTruncate(data, 5); // never grows
    EXPECT_EQ(APDataGetLength(data), 3u);
    // Dropping more than is held empties the store without error; the capacity stays 8.
    APDataDeleteFront(data, 100);
    EXPECT_EQ(APDataGetLength(data), 0u);
    EXPECT_EQ(APDataGetCapacity(data), 8u);
    APRelease(data);
}

TEST(AudioPlatformClock, SystemClockIsMonotonicNanosecondsAndReplaceable)
{
    // With the default backend the timebase is 1/1, so ticks are nanoseconds.
    const APHostTimebase timebase = APHostClockGetTimebase();
    EXPECT_EQ(timebase.numerator, 1u);
    EXPECT_EQ(timebase.denominator, 1u);
    const uint64_t first = APHostClockNow();
    EXPECT_GE(APHostClockNow(), first);

    struct Fixed {
        static uint64_t Now(void* context) { return *static_cast<uint64_t*>(context); }
        static APHostTimebase Timebase(void*) { return APHostTimebase{125, 3}; }
    };
    uint64_t now = 42;
    // The context pointer is handed to both callbacks; here it lets Now read the test's own
    // variable.
    const APHostClockBackend backend{&now, Fixed::Now, Fixed::Timebase};
    APHostClockSetBackend(&backend);
    EXPECT_EQ(APHostClockNow(), 42u);
    EXPECT_EQ(APHostClockGetTimebase().numerator, 125u);
    // Null restores the system clock, which must not have gone back past the first reading.
    APHostClockSetBackend(nullptr);
    EXPECT_GE(APHostClockNow(), first);
}

TEST(AudioPlatformQueue, WorkerRunsItemsInOrderOnAnotherThread)
{
    struct Record {
        std::atomic<int> order{0};
        int first = -1;
        int second = -1;
        std::thread::id thread;
    } record;
    // Each item takes the next value of `order`, so first 0 and second 1 show they ran in the
    // order queued, and the recorded thread id shows where the first ran.
    APQueueAsync(&record, [](void* context) {
        auto* r = static_cast<Record*>(context);
        r->first = r->order++;
        r->thread = std::this_thread::get_id();
    });
    APQueueAsync(&record, [](void* context) {
        auto* r = static_cast<Record*>(context);
        r->second = r->order++;
    });
    ASSERT_TRUE(APQueueWaitIdle(10000));
    EXPECT_EQ(record.first, 0);
    EXPECT_EQ(record.second, 1);
    EXPECT_NE(record.thread, std::this_thread::get_id());
    APQueueAsync(nullptr, nullptr); // ignored
    EXPECT_TRUE(APQueueWaitIdle(10000));
}

} // namespace
