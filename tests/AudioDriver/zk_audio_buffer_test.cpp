#include "ZKAudioBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

namespace {

constexpr uint64_t kBytesPerFrame = 8;

// The frame an output carries at a sample time: never silence, different
// for every time, so a frame copied to the wrong place shows.
uint64_t FrameAt(int64_t time) { return static_cast<uint64_t>(time) * 0x9E3779B97F4A7C15ull | 1u; }

std::vector<uint64_t> FramesFrom(int64_t time, uint32_t count)
{
    std::vector<uint64_t> frames(count);
    for (uint32_t i = 0; i < count; ++i) {
        frames[i] = FrameAt(time + i);
    }
    return frames;
}

struct BufferDeleter {
    void operator()(ZKAudioBuffer* buffer) const { ZKAudioBufferDelete(buffer); }
};
using BufferPtr = std::unique_ptr<ZKAudioBuffer, BufferDeleter>;

class RingBufferTest : public ::testing::Test {
protected:
    void Make(uint64_t frames)
    {
        buffer.reset(ZKAudioBufferCreate(frames, kBytesPerFrame));
        ASSERT_NE(buffer, nullptr);
    }

    void Add(int64_t time, uint32_t count)
    {
        const std::vector<uint64_t> frames = FramesFrom(time, count);
        EXPECT_EQ(ZKAudioBufferAddData(buffer.get(), frames.data(), time, count), 0);
        ExpectConsistent();
    }

    // Fetches into a buffer full of noise.
    std::vector<uint64_t> Fetch(int64_t time, uint32_t count)
    {
        std::vector<uint64_t> out(count, 0xEEEEEEEEEEEEEEEEull);
        EXPECT_EQ(ZKAudioBufferFetchData(buffer.get(), out.data(), time, count), 0);
        ExpectConsistent();
        return out;
    }

    // The store holds exactly the frames from startTime to endTime, and
    // each is the frame of its time.
    void ExpectConsistent() const
    {
        const ZKAudioBuffer& b = *buffer;
        ASSERT_LE(b.startTime, b.endTime);
        ASSERT_EQ(APDataGetLength(b.data), static_cast<uint64_t>(b.endTime - b.startTime) * kBytesPerFrame);
        ASSERT_LE(APDataGetLength(b.data), b.capacity);
        const auto* stored = reinterpret_cast<const uint64_t*>(APDataGetBytePtr(b.data));
        for (int64_t i = 0; i < b.endTime - b.startTime; ++i) {
            ASSERT_EQ(stored[i], FrameAt(b.startTime + i)) << "stored frame for time " << b.startTime + i;
        }
    }

    static std::vector<uint64_t> Silence(uint32_t count) { return std::vector<uint64_t>(count, 0); }

    BufferPtr buffer;
};

TEST(RingBufferCreate, RefusesEmptyOrUnrepresentableSizes)
{
    EXPECT_EQ(ZKAudioBufferCreate(0, 8), nullptr);
    EXPECT_EQ(ZKAudioBufferCreate(16, 0), nullptr);
    EXPECT_EQ(ZKAudioBufferCreate(std::numeric_limits<uint64_t>::max() / 4, 8), nullptr);
    ZKAudioBufferDelete(nullptr);

    BufferPtr buffer(ZKAudioBufferCreate(131072, 8));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->capacity, 1048576u);
    EXPECT_EQ(buffer->bytesPerFrame, 8u);
    EXPECT_EQ(buffer->startTime, 0);
    EXPECT_EQ(buffer->endTime, 0);
    EXPECT_EQ(APDataGetCapacity(buffer->data), 1048576u);
    EXPECT_EQ(APDataGetLength(buffer->data), 0u);
}

struct RangeCase {
    const char* name;
    ZKAudioRange a;
    ZKAudioRange b;
    ZKAudioRange insertion;
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class InsertionRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(InsertionRangeTest, OverlapOfWindowEndingInsideStore)
{
    const RangeCase& c = GetParam();
    const ZKAudioRange r = InsertionRange(c.a, c.b);
    EXPECT_EQ(r.location, c.insertion.location);
    EXPECT_EQ(r.length, c.insertion.length);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, InsertionRangeTest,
    ::testing::Values(RangeCase{"window_inside", {1000, 1024}, {1000, 512}, {1000, 512}},
                      RangeCase{"window_starts_before", {1000, 1024}, {900, 512}, {1000, 412}},
                      RangeCase{"window_ends_at_store_end", {1000, 1024}, {1512, 512}, {1512, 0}},
                      RangeCase{"window_ends_at_store_start", {1000, 1024}, {488, 512}, {1000, 0}},
                      RangeCase{"window_ends_before_store", {1000, 1024}, {0, 512}, {1000, 0}},
                      RangeCase{"window_past_store", {1000, 1024}, {3000, 512}, {3000, 0}},
                      RangeCase{"negative_times", {-1024, 1024}, {-2048, 1536}, {-1024, 512}},
                      RangeCase{"empty_store", {1000, 0}, {900, 100}, {1000, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RangeFunctions, ExpandOffsetAndMax)
{
    const ZKAudioRange r{1000, 512};
    EXPECT_EQ(MaxRange(r), 1512);
    EXPECT_EQ(MaxRange(ZKAudioRange{-100, 40}), -60);

    const ZKAudioRange expanded = ExpandRange(r, 900);
    EXPECT_EQ(expanded.location, 900);
    EXPECT_EQ(expanded.length, 612); // same end
    const ZKAudioRange shrunk = ExpandRange(r, 1200);
    EXPECT_EQ(shrunk.location, 1200);
    EXPECT_EQ(shrunk.length, 312);

    const ZKAudioRange offset = OffsetRange(r, 1000);
    EXPECT_EQ(offset.location, 0);
    EXPECT_EQ(offset.length, 512);
    EXPECT_EQ(OffsetRange(r, -24).location, 1024);

    // Arithmetic at the ends of the range of times wraps instead of trapping.
    const ZKAudioRange huge{std::numeric_limits<int64_t>::max(), 2};
    EXPECT_EQ(MaxRange(huge), std::numeric_limits<int64_t>::min() + 1);
}

TEST_F(RingBufferTest, AddsThatContinueAreFetchedBackInPlace)
{
    Make(131072);
    Add(1000, 512);
    Add(1512, 512);
    EXPECT_EQ(buffer->startTime, 1000);
    EXPECT_EQ(buffer->endTime, 2024);

    EXPECT_EQ(Fetch(1000, 512), FramesFrom(1000, 512));
    EXPECT_EQ(buffer->startTime, 1512);

    // A window that ends exactly at the stored end stays silent.
    EXPECT_EQ(Fetch(1512, 512), Silence(512));
}

TEST_F(RingBufferTest, WindowStartingBeforeTheStoreGetsSilenceThenStoredFrames)
{
    Make(131072);
    Add(1000, 512);
    Add(1512, 512);
    const std::vector<uint64_t> out = Fetch(900, 512);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(out[i], 0u) << i;
    }
    for (int i = 100; i < 512; ++i) {
        ASSERT_EQ(out[i], FrameAt(900 + i)) << i;
    }
    EXPECT_EQ(buffer->startTime, 1412);
    EXPECT_EQ(Fetch(1412, 512), FramesFrom(1412, 512));
}

TEST_F(RingBufferTest, GapDiscardsTheStoreAndLateAddsAreIgnored)
{
    Make(131072);
    Add(1000, 512);
    Add(1512, 512);
    Add(5000, 512);
    EXPECT_EQ(buffer->startTime, 5000);
    EXPECT_EQ(buffer->endTime, 5512);

    Add(4000, 512); // for times already passed
    EXPECT_EQ(buffer->startTime, 5000);
    EXPECT_EQ(buffer->endTime, 5512);
    Add(5256, 512); // overlapping what is stored
    EXPECT_EQ(buffer->endTime, 5512);

    EXPECT_EQ(Fetch(1000, 512), Silence(512));
    EXPECT_EQ(Fetch(5000, 256), FramesFrom(5000, 256));
}

TEST_F(RingBufferTest, FetchPastTheEndIsSilentAndEmptiesTheStore)
{
    Make(131072);
    Add(1000, 512);
    Add(1512, 512);
    EXPECT_EQ(Fetch(1800, 512), Silence(512));
    EXPECT_EQ(APDataGetLength(buffer->data), 0u);
    EXPECT_EQ(buffer->startTime, 2312);
    EXPECT_EQ(buffer->endTime, 2312);

    // The writer catching up at the window's end continues the store; one
    // still behind it is ignored until it passes it.
    Add(2024, 512);
    EXPECT_EQ(APDataGetLength(buffer->data), 0u);
    Add(2312, 512);
    EXPECT_EQ(Fetch(2312, 256), FramesFrom(2312, 256));
}

TEST_F(RingBufferTest, NegativeWindowAtTheStartCopiesNothing)
{
    Make(131072);
    EXPECT_EQ(Fetch(-1024, 512), Silence(512));
    // The writer starts ahead of the reader, as at the start of IO.
    Add(512, 512);
    EXPECT_EQ(buffer->startTime, 512);
    EXPECT_EQ(Fetch(-512, 512), Silence(512)); // ends at time 0, before the store
    EXPECT_EQ(buffer->startTime, 512);
    Add(1024, 512);
    EXPECT_EQ(Fetch(512, 512), FramesFrom(512, 512));

    // A negative window against stored frames: the unsigned end test treats
    // it as past everything stored.
    EXPECT_EQ(Fetch(-4096, 512), Silence(512));
    EXPECT_EQ(APDataGetLength(buffer->data), 0u);
}

TEST_F(RingBufferTest, NoOpsLeaveStoreAndDestinationAlone)
{
    Make(64);
    Add(100, 10);
    const std::vector<uint64_t> frames = FramesFrom(0, 16);
    EXPECT_EQ(ZKAudioBufferAddData(buffer.get(), frames.data(), 0, 16), 0);
    EXPECT_EQ(ZKAudioBufferAddData(buffer.get(), frames.data(), 110, 0), 0);
    EXPECT_EQ(ZKAudioBufferAddData(buffer.get(), nullptr, 110, 16), 0);
    EXPECT_EQ(ZKAudioBufferAddData(nullptr, frames.data(), 110, 16), 0);
    EXPECT_EQ(buffer->endTime, 110);
    ExpectConsistent();

    std::vector<uint64_t> out(4, 7);
    EXPECT_EQ(ZKAudioBufferFetchData(buffer.get(), out.data(), 0, 4), 0);
    EXPECT_EQ(ZKAudioBufferFetchData(nullptr, out.data(), 100, 4), 0);
    EXPECT_EQ(ZKAudioBufferFetchData(buffer.get(), out.data(), 100, 0), 0);
    EXPECT_EQ(ZKAudioBufferFetchData(buffer.get(), nullptr, 100, 4), 0);
    EXPECT_EQ(out, std::vector<uint64_t>(4, 7));
    EXPECT_EQ(buffer->startTime, 100);
}

TEST_F(RingBufferTest, ContinuingAddThatDoesNotFitGivesUpTheOldestFrames)
{
    Make(8);
    Add(1, 6);
    Add(7, 4); // 10 frames for 8 places
    EXPECT_EQ(buffer->startTime, 3);
    EXPECT_EQ(buffer->endTime, 11);
    EXPECT_EQ(Fetch(3, 4), FramesFrom(3, 4));

    // One add larger than the whole store keeps its newest frames.
    Add(11, 20);
    EXPECT_EQ(buffer->startTime, 23);
    EXPECT_EQ(buffer->endTime, 31);
    EXPECT_EQ(Fetch(23, 7), FramesFrom(23, 7));
}

TEST_F(RingBufferTest, GapAddLargerThanTheStoreIsDropped)
{
    Make(8);
    Add(1, 6);
    Add(100, 9);
    EXPECT_EQ(APDataGetLength(buffer->data), 0u);
    EXPECT_EQ(buffer->startTime, buffer->endTime);
    Add(200, 8); // exactly the capacity fits
    EXPECT_EQ(buffer->startTime, 200);
    EXPECT_EQ(Fetch(200, 7), FramesFrom(200, 7));
}

TEST_F(RingBufferTest, TimesNearTheEndOfTheRangeAreRefused)
{
    Make(64);
    const int64_t last = std::numeric_limits<int64_t>::max() - 4;
    const std::vector<uint64_t> frames(16, 1);
    EXPECT_EQ(ZKAudioBufferAddData(buffer.get(), frames.data(), last, 16), 0);
    EXPECT_EQ(buffer->endTime, 0);
    std::vector<uint64_t> out(16, 7);
    EXPECT_EQ(ZKAudioBufferFetchData(buffer.get(), out.data(), last, 16), 0);
    EXPECT_EQ(out, Silence(16));
    ExpectConsistent();
}

// Random adds and fetches, as a host with jittery timing produces: whatever
// a fetch copies must be the frames of the window's own times, and the store
// must always hold exactly its range.
TEST_F(RingBufferTest, RandomTrafficNeverMisplacesFrames)
{
    Make(256);
    std::mt19937_64 random(20261213);
    int64_t writer = 1000;
    int64_t reader = 700;
    uint64_t copied = 0;
    for (int step = 0; step < 20000; ++step) {
        const uint32_t n = 1 + static_cast<uint32_t>(random() % 96);
        switch (random() % 16) {
        case 0: // the writer jumps, forwards or back
            writer += static_cast<int64_t>(random() % 600) - 200;
            break;
        case 1: // the reader jumps
            reader += static_cast<int64_t>(random() % 600) - 300;
            break;
        default:
            break;
        }
        if (reader > writer || reader < writer - 600) {
            reader = writer - static_cast<int64_t>(random() % 400); // the host resynchronises
        }
        if (random() % 2 == 0) {
            Add(writer, n);
            writer += n;
        } else {
            const std::vector<uint64_t> out = Fetch(reader, n);
            for (uint32_t i = 0; i < n; ++i) {
                if (out[i] != 0) {
                    ASSERT_EQ(out[i], FrameAt(reader + i)) << "step " << step << " frame " << i;
                    ++copied;
                }
            }
            reader += n;
        }
        if (HasFatalFailure()) {
            return;
        }
    }
    EXPECT_GT(copied, 10000u); // the traffic did exercise the copying path
}

} // namespace
