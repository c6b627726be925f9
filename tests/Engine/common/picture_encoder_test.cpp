// Encoded frames and the picture encoder: chunk and list rules, compressor
// slots and Initialize codes with failing doubles, the zero-count and
// full-memory refusals, and parallel encoding equal to sequential encoding.
#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

#include <memory>
#include <random>
#include <vector>

#include "Engine/Mac/CommonMac/CPictureCompressorJPEGMac.h"
#include "Engine/Mac/CommonMac/CPictureCompressorRawMac.h"
#include "Engine/Mac/CommonMac/CPictureCompressorZVQMac.h"
#include "Engine/Mac/CommonMac/CPictureEncoderMac.h"
#include "Engine/common/CEncodeChunk.h"
#include "Engine/common/CMemList.h"
#include "support/ScopedTestHook.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- chunks and lists -----------------------------------------------------

CEncodeChunk* MakeChunk(int id, int bufferSize = 0, int headPadding = 0)
{
    // Builds a heap chunk whose encode size is the buffer size less the head padding, so
    // MakeChunk(2, 200, 8) reports 192 encoded bytes; with the default arguments every size is 0.
    auto* chunk = new CEncodeChunk;
    chunk->SetEncodeType(id);
    chunk->SetBufferSize(bufferSize);
    chunk->SetHeadPaddingSize(headPadding);
    chunk->SetEncodeSize(static_cast<unsigned int>(bufferSize - headPadding));
    return chunk;
}

TEST(EncodeChunkList, FrontInsertionIndexesAndSums)
{
    CEncodeChunkList list;
    EXPECT_EQ(list.GetSize(), 0);
    // An empty list answers index 0 with null rather than failing, and adding null leaves the
    // count at 0.
    EXPECT_EQ(list.GetChunk(0), nullptr);
    list.AddChunk(nullptr, true);
    EXPECT_EQ(list.GetSize(), 0);
    for (int id = 1; id <= 3; ++id)
        list.AddChunk(MakeChunk(id, 100 * id, 8), true);
    // Passing false appends at the back, so this chunk stays last even though it came after the
    // front insertions.
    list.AddChunk(MakeChunk(9, 5, 0), false);
    ASSERT_EQ(list.GetSize(), 4);
    // Front insertion gives the reverse of the adding order.
    EXPECT_EQ(list.GetChunk(0)->GetEncodeType(), 3);
    EXPECT_EQ(list.GetChunk(1)->GetEncodeType(), 2);
    EXPECT_EQ(list.GetChunk(2)->GetEncodeType(), 1);
    EXPECT_EQ(list.GetChunk(3)->GetEncodeType(), 9);
    EXPECT_EQ(list.GetChunk(4), nullptr);
    // Indices at or beyond the size, and negative ones, both give null.
    EXPECT_EQ(list.GetChunk(-1), nullptr);
    // Buffer sizes, head padding included.
    EXPECT_EQ(list.GetAllDataSize(), 100 + 200 + 300 + 5);
}

TEST(EncodeChunkList, RectangleSizesAndAreas)
{
    CEncodeChunk* chunk = MakeChunk(0);
    // Right and bottom are exclusive: {10, 20, 110, 70} gives width 110 − 10 = 100 and height 70 −
    // 20 = 50.
    chunk->SetRect({10, 20, 110, 70});
    EXPECT_EQ(chunk->GetLeft(), 10);
    EXPECT_EQ(chunk->GetTop(), 20);
    EXPECT_EQ(chunk->GetWidth(), 100);
    EXPECT_EQ(chunk->GetHeight(), 50);
    CEncodeChunkList list;
    list.AddChunk(chunk, true);
    CEncodeChunk* other = MakeChunk(0);
    other->SetRect({0, 0, 3, 4});
    list.AddChunk(other, true);
    // The area sum adds width × height per chunk: 100 × 50 = 5000 plus 3 × 4 = 12.
    EXPECT_EQ(list.GetAllAreaSize(), 5000 + 12);
}

TEST(EncodeChunkList, ScreenFormatFieldsSurviveReleaseAndClearKeepsRectType)
{
    CEncodeChunkList list;
    EXPECT_FALSE(list.IsChangeScreenFormat());
    list.SetRectType(2);
    list.SetChangeScreenFormat(1920, 1080, 32, 1, 2, 3, 4, 5, 6, true);
    list.AddChunk(MakeChunk(0), true);
    // Release drops the chunks, yet the screen-format fields set before it must still read back
    // afterwards.
    list.Release();
    EXPECT_EQ(list.GetSize(), 0);
    EXPECT_TRUE(list.IsChangeScreenFormat());
    EXPECT_EQ(list.GetScreenFormatWidth(), 1920);
    EXPECT_EQ(list.GetScreenFormatExValues()[5], 6);
    EXPECT_TRUE(list.IsScreenFormatEx());
    // Clearing the screen format zeroes its flags and values but leaves the rect type set at the
    // start untouched.
    list.ClearChangeScreenFormat();
    EXPECT_FALSE(list.IsChangeScreenFormat());
    EXPECT_FALSE(list.IsScreenFormatEx());
    EXPECT_EQ(list.GetScreenFormatBpp(), 0);
    EXPECT_EQ(list.GetScreenFormatExValues()[0], 0);
    EXPECT_EQ(list.GetRectType(), 2);
}

TEST(EncodeChunk, CopyMovesOrDuplicatesTheBytes)
{
    unsigned char bytes[4] = {1, 2, 3, 4};
    CEncodeChunk source;
    source.SetEncodeType(6);
    source.SetRect({1, 2, 3, 4});
    source.SetBpp(24);
    source.SetBuffer(bytes);
    source.SetBufferSize(4);
    source.SetHeadPaddingSize(1);
    source.SetEncodeSize(3);
    source.SetVolm2HoxeIncluding(true);
    source.SetEncodeTime(77);

    CEncodeChunk duplicate;
    // A null source is refused with false.
    EXPECT_FALSE(duplicate.copy(nullptr, false));
    // With false the bytes are duplicated into a fresh buffer, so the pointer differs from the
    // source's while the contents match.
    ASSERT_TRUE(duplicate.copy(&source, false));
    duplicate.SetOwnsBuffer(true); // frees its own copy
    EXPECT_NE(duplicate.GetBuffer(), bytes);
    EXPECT_EQ(Bytes(duplicate.GetBuffer(), duplicate.GetBuffer() + 4), Bytes(bytes, bytes + 4));
    EXPECT_EQ(duplicate.GetEncodeType(), 6);
    EXPECT_EQ(duplicate.GetBpp(), 24);
    EXPECT_EQ(duplicate.GetHeadPaddingSize(), 1);
    EXPECT_EQ(duplicate.GetEncodeSize(), 3u);
    EXPECT_TRUE(duplicate.IsVolm2HoxeIncluding());
    EXPECT_EQ(duplicate.GetEncodeTime(), 77);

    CEncodeChunk moved;
    // With true the buffer pointer and size are handed over and the source is left empty, but
    // ownership does not travel: the moved chunk reports it does not own the stack array.
    ASSERT_TRUE(moved.copy(&source, true));
    EXPECT_EQ(moved.GetBuffer(), bytes);
    EXPECT_EQ(moved.GetBufferSize(), 4);
    EXPECT_EQ(source.GetBuffer(), nullptr);
    EXPECT_EQ(source.GetBufferSize(), 0);
    EXPECT_FALSE(moved.IsOwnsBuffer());
}

// ---- compressor doubles ---------------------------------------------------

// Counts for the failing-compressor factory.
struct FactoryPlan {
    // A failSlot of −1 matches no slot, so every compressor is made and initialised normally.
    int failSlot = -1;
    bool failInitialize = false;
    // Per slot, 0 means no double of that slot was destroyed, 1 means it was destroyed with the
    // synchronous flag set, and −1 means without.
    int synchronousSeen[CPictureEncoder::kSlots] = {};
};
// Shared by the factory, which reads the plan, and by each double's destructor, which writes
// synchronousSeen.
FactoryPlan gPlan;

class DoubleCompressor : public CPictureCompressor {
public:
    DoubleCompressor(int slot, bool failInitialize) : m_slot(slot), m_failInitialize(failInitialize) {}
    // Records the base-class synchronous flag at destruction, when the encoder has finished
    // configuring the compressor.
    ~DoubleCompressor() override { gPlan.synchronousSeen[m_slot] = m_bNeedSyncroProcess ? 1 : -1; }
    int initialize() override { return m_failInitialize ? -9 : 0; }
    int compress(unsigned char*, unsigned char*, int, int, int) override { return 0; }
    int getRequiredBpp(int bpp) override { return bpp; }

private:
    int m_slot;
    bool m_failInitialize;
};

// For the failing slot, returns null when creation should fail, or a double whose initialize
// returns −9 when initialisation should fail.
CPictureCompressor* FailingFactory(int slot)
{
    if (slot == gPlan.failSlot && !gPlan.failInitialize)
        return nullptr;
    return new DoubleCompressor(slot, slot == gPlan.failSlot);
}

TEST(PictureEncoder, InitializeCodesForEachFailingCompressor)
{
    struct Case {
        int slot;
        bool failInitialize;
        int code;
    };
    // Codes are per slot, and the table expects creation and initialisation failures to share a
    // code except for RAWEX16: a null RAWEX16 gives −7, while one whose initialize fails gives −8.
    const Case cases[] = {
        {CPictureEncoder::kSlotJPEG, false, -1},    {CPictureEncoder::kSlotJPEG, true, -1},
        {CPictureEncoder::kSlotZVQ, false, -2},     {CPictureEncoder::kSlotZVQ, true, -2},
        {CPictureEncoder::kSlotLZO, false, -3},     {CPictureEncoder::kSlotLZO, true, -3},
        {CPictureEncoder::kSlotRAW32, false, -5},   {CPictureEncoder::kSlotRAW16, true, -6},
        {CPictureEncoder::kSlotRAWEX, false, -7},   {CPictureEncoder::kSlotRAWEX, true, -7},
        {CPictureEncoder::kSlotRAWEX16, false, -7}, {CPictureEncoder::kSlotRAWEX16, true, -8},
        {-1, false, 0},
    };
    lumora::test::ScopedTestHook hook(CPictureEncoder::InstallCompressorFactoryForTesting, FailingFactory);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << " init " << c.failInitialize);
        // Resetting the plan each case also clears the marks left by the previous case's encoder
        // when it was destroyed at the end of its iteration.
        gPlan = FactoryPlan{c.slot, c.failInitialize, {}};
        CPictureEncoderMac encoder;
        EXPECT_EQ(encoder.Initialize(true), c.code);
        // Compressors made before the failure stay.
        if (c.code == -2) {
            // A ZVQ failure gives −2, yet the JPEG compressor in slot 0 is still reachable.
            EXPECT_NE(encoder.selectCompressor(0), nullptr);
        }
        if (c.code == 0) {
            // Release runs first so that the doubles' destructors fill synchronousSeen before it
            // is checked, and afterwards slot 0 yields null.
            encoder.Release();
            // The FC5 and LZO compressors received the synchronous flag, the others not.
            EXPECT_EQ(gPlan.synchronousSeen[CPictureEncoder::kSlotZVQ], 1);
            EXPECT_EQ(gPlan.synchronousSeen[CPictureEncoder::kSlotLZO], 1);
            EXPECT_EQ(gPlan.synchronousSeen[CPictureEncoder::kSlotJPEG], -1);
            EXPECT_EQ(encoder.selectCompressor(0), nullptr);
        }
    }
}

// ---- the real encoder ---------------------------------------------------------

Bytes Pixels(int width, int height, int bytesPerPixel, uint32_t seed)
{
    std::mt19937 random(seed);
    // The buffer is sized with kBufferBytesPerPixel per pixel, while only width × height ×
    // bytesPerPixel bytes are filled; any remainder stays zero.
    Bytes pixels(static_cast<size_t>(width) * height * CPictureEncoder::kBufferBytesPerPixel);
    // Blocky content so the codecs have something to find.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < bytesPerPixel; ++c)
                pixels[(static_cast<size_t>(y) * width + x) * bytesPerPixel + c] =
                    static_cast<uint8_t>(((x / 4) * 37 + (y / 3) * 11 + c * 50 + (random() % 3)) & 0xFF);
    // Each byte is the block pattern plus a seeded jitter of 0 to 2, so the same seed always
    // yields the same pixels. For example x = 5, y = 4, c = 1 gives 37 + 11 + 50 = 98, plus 0 to
    // 2.
    return pixels;
}

class RealEncoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a freshly initialised encoder with a 1 MiB translation buffer and a 1 MiB
        // plain encode memory.
        ASSERT_EQ(encoder.Initialize(false), 0);
        translation.resize(1 << 20);
        encoder.SetTranslationMemory(translation.data());
        ASSERT_TRUE(memory.Init(1 << 20));
        encoder.SetEncodeMemory(&memory);
    }

    CPictureEncoderMac encoder;
    Bytes translation;
    CMemList memory;
};

TEST_F(RealEncoderTest, SlotsByType)
{
    // Type 0 selects the JPEG compressor, which is also what the JPEG getter returns.
    EXPECT_NE(dynamic_cast<CPictureCompressorJPEGMac*>(encoder.selectCompressor(0)), nullptr);
    EXPECT_EQ(encoder.GetCPictureCompressorJPEGT(), encoder.selectCompressor(0));
    EXPECT_NE(dynamic_cast<CPictureCompressorRAW32Mac*>(encoder.selectCompressor(1)), nullptr);
    EXPECT_NE(dynamic_cast<CPictureCompressorRAW16Mac*>(encoder.selectCompressor(2)), nullptr);
    EXPECT_NE(dynamic_cast<CPictureCompressorRAWEXMac*>(encoder.selectCompressor(3)), nullptr);
    // Type 3 switches between the RAWEX and RAWEX16 compressors on this flag, and the switch can
    // be undone.
    encoder.setRequiredRawEx16bitColor(true);
    EXPECT_TRUE(encoder.isRequiredRawEx16bitColor());
    EXPECT_NE(dynamic_cast<CPictureCompressorRAWEX16Mac*>(encoder.selectCompressor(3)), nullptr);
    encoder.setRequiredRawEx16bitColor(false);
    EXPECT_NE(dynamic_cast<CPictureCompressorRAWEXMac*>(encoder.selectCompressor(3)), nullptr);
    // Types with no slot, including negative and large values, give null.
    for (int type : {4, 7, 8, -1, 100})
        EXPECT_EQ(encoder.selectCompressor(type), nullptr) << type;
    std::list<CExternalProcess*> none;
    // An empty external-process list is accepted with 0.
    EXPECT_EQ(encoder.SetExternalProecess(&none), 0);
}

TEST_F(RealEncoderTest, TypesWithoutCompressorAndZeroCountsMakeNoChunk)
{
    Bytes pixels = Pixels(8, 8, 4, 1);
    tagRECT rect{0, 0, 8, 8};
    // Starts as a non-null sentinel so the test can see that a failed Encode resets the output to
    // null.
    void* block = reinterpret_cast<void*>(1);
    int size = -1, encoded = -1;
    for (int type : {4, 7, 9}) {
        EXPECT_EQ(encoder.Encode(type, pixels.data(), &rect, 32, &block, &size, &encoded),
                  CPictureEncoder::ERROR_FAILED_TO_SELECT_COMPRESSOR);
        EXPECT_EQ(block, nullptr);
    }
    // The LZO compressor is empty: its count of 0 is a failure.
    EXPECT_EQ(encoder.Encode(5, pixels.data(), &rect, 32, &block, &size, &encoded),
              CPictureEncoder::ERROR_FAILED_TO_COMPRESS);
    // A JPEG of no pixels fails with 0 as well.
    tagRECT empty{4, 4, 4, 8};
    EXPECT_EQ(encoder.Encode(0, pixels.data(), &empty, 32, &block, &size, &encoded),
              CPictureEncoder::ERROR_FAILED_TO_COMPRESS);
    // No failed call may leave a block behind in the encode memory.
    EXPECT_EQ(memory.GetNum(), 0);
}

TEST_F(RealEncoderTest, EncodedBytesLandBehindTheHeadPadding)
{
    // Asks for 8 bytes before and 4 bytes after each encoded block.
    encoder.SetAllocPaddingSize(8, 4);
    EXPECT_EQ(encoder.GetHeadPaddingSize(), 8);
    const Bytes source = Pixels(4, 2, 4, 2);
    // Encode works on a copy, so the untouched source remains available for the comparison.
    Bytes pixels = source;
    tagRECT rect{10, 20, 14, 22};
    void* block = nullptr;
    int size = 0, encoded = 0;
    // Type 1 is RAW32: 4 × 2 pixels × 4 bytes gives 32 encoded bytes, and 8 of head padding make
    // the reported size 40.
    ASSERT_EQ(encoder.Encode(1, pixels.data(), &rect, 32, &block, &size, &encoded), 0);
    EXPECT_EQ(encoded, 32);
    EXPECT_EQ(size, 40);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(memory.GetSize(0), 44u); // encoded + head + tail
    const auto* bytes = static_cast<const uint8_t*>(block);
    // The raw bytes sit right after the 8 padding bytes.
    EXPECT_EQ(Bytes(bytes + 8, bytes + 40), Bytes(source.begin(), source.begin() + 32));
}

TEST_F(RealEncoderTest, FullEncodeMemoryGivesFailureAndNoChunk)
{
    CMemList small;
    // 16 bytes cannot hold the 64 raw bytes of a 4 × 4 picture.
    ASSERT_TRUE(small.Init(16));
    encoder.SetEncodeMemory(&small);
    Bytes pixels = Pixels(4, 4, 4, 3);
    tagRECT rect{0, 0, 4, 4};
    void* block = reinterpret_cast<void*>(1);
    int size = 0, encoded = 0;
    EXPECT_EQ(encoder.Encode(1, pixels.data(), &rect, 32, &block, &size, &encoded),
              CPictureEncoder::ERROR_FAILED_ANYWAY);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(small.GetNum(), 0);
    // Without an encode memory there is nothing to carve.
    encoder.SetEncodeMemory(nullptr);
    // With no encode memory, both buffer calls give null.
    EXPECT_EQ(encoder.GetEncodeBuffer(10, -1), nullptr);
    EXPECT_EQ(encoder.CopyEncodeBufferMulti(0, pixels.data()), nullptr);
    // A plain list has no per-index sizes.
    encoder.SetEncodeMemory(&small);
    // A plain CMemList has no per-index sizes, so the multi-thread copy also gives null.
    EXPECT_EQ(encoder.CopyEncodeBufferMulti(0, pixels.data()), nullptr);
}

TEST_F(RealEncoderTest, ParallelEncodingEqualsSequentialEncoding)
{
    constexpr int kRects = 256;
    struct Job {
        int type;
        tagRECT rect;
        Bytes pixels;
    };
    std::vector<Job> jobs;
    std::mt19937 random(42);
    // Types cycle through JPEG, 6, RAW32, RAWEX and RAW16, so each one appears about 51 times
    // among the 256 rectangles.
    const int types[] = {0, 6, 1, 3, 2};
    for (int i = 0; i < kRects; ++i) {
        // Widths range from 4 to 63 and heights from 2 to 41, with the pixel seed varying per
        // index.
        const int width = 4 + static_cast<int>(random() % 60);
        const int height = 2 + static_cast<int>(random() % 40);
        const int left = static_cast<int>(random() % 1000);
        const int top = static_cast<int>(random() % 700);
        jobs.push_back({types[i % 5], {left, top, left + width, top + height}, Pixels(width, height, 4, 100 + i)});
    }
    // Sequential.
    ASSERT_TRUE(memory.Init(8 << 20));
    std::vector<Bytes> sequential;
    for (Job& job : jobs) {
        Bytes pixels = job.pixels;
        void* block = nullptr;
        int size = 0, encoded = 0;
        ASSERT_EQ(encoder.Encode(job.type, pixels.data(), &job.rect, 32, &block, &size, &encoded), 0);
        const auto* bytes = static_cast<const uint8_t*>(block);
        // Keeps the full reported size of each result for the byte comparison later.
        sequential.emplace_back(bytes, bytes + size);
    }
    // Parallel on TBB, each task with its own pixels and translation buffer.
    CMemListMultiThread multi;
    ASSERT_TRUE(multi.Init(8 << 20));
    encoder.SetEncodeMemory(&multi);
    std::vector<Bytes> outputs(kRects);
    std::vector<Bytes> work(kRects);
    std::vector<int> results(kRects, 1);
    tbb::parallel_for(0, kRects, [&](int i) {
        outputs[i] = jobs[i].pixels;
        work[i].resize(outputs[i].size());
        // The multi path must leave the output null, since its bytes are fetched later by index; a
        // non-null value is turned into the failure code 99.
        void* block = reinterpret_cast<void*>(1);
        int size = 0, encoded = 0;
        results[i] = encoder.EncodeMulti(jobs[i].type, outputs[i].data(), &jobs[i].rect, 32, &block, &size, &encoded,
                                         work[i].data(), i);
        if (block != nullptr)
            results[i] = 99;
    });
    for (int i = 0; i < kRects; ++i) {
        ASSERT_EQ(results[i], 0) << i;
        // Copying by the same index i used in EncodeMulti must return bytes identical to the
        // sequential result, with the per-index size equal to its length.
        unsigned char* chunk = encoder.CopyEncodeBufferMulti(i, outputs[i].data());
        ASSERT_NE(chunk, nullptr) << i;
        EXPECT_EQ(Bytes(chunk, chunk + sequential[i].size()), sequential[i]) << i;
        EXPECT_EQ(multi.GetSize(i), sequential[i].size()) << i;
    }
}

TEST_F(RealEncoderTest, ParallelPathKeepsRoomForPadding)
{
    encoder.SetAllocPaddingSize(6, 2);
    CMemListMultiThread multi;
    ASSERT_TRUE(multi.Init(4096));
    encoder.SetEncodeMemory(&multi);
    const Bytes source = Pixels(4, 4, 4, 7);
    Bytes pixels = source;
    Bytes work(pixels.size());
    tagRECT rect{0, 0, 4, 4};
    void* block = nullptr;
    int size = 0, encoded = 0;
    // Index 3 is an arbitrary slot in the multi-thread memory; RAW32 gives 64 encoded bytes, and
    // with 6 bytes of head padding the reported size is 70.
    ASSERT_EQ(encoder.EncodeMulti(1, pixels.data(), &rect, 32, &block, &size, &encoded, work.data(), 3), 0);
    EXPECT_EQ(size, 64 + 6);
    EXPECT_EQ(encoded, 64);
    unsigned char* chunk = encoder.CopyEncodeBufferMulti(3, pixels.data());
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(Bytes(chunk + 6, chunk + 70), Bytes(source.begin(), source.begin() + 64));
    // The stored size also counts the tail padding: 6 + 64 + 2 = 72.
    EXPECT_EQ(multi.GetSize(3), 72u);
}

} // namespace

namespace {

// The room of the output is an argument of each call, so parallel tasks
// sharing one compressor write no field.
TEST(PictureCompressorRoom, BoundedFormTakesTheRoomPerCall)
{
    const Bytes pixels = Pixels(64, 32, 4, 9);
    // 32768 bytes of room, far more than any of these encodings needs.
    Bytes out(64 * 32 * 16);
    CPictureCompressorJPEGMac jpeg;
    CPictureCompressor& base = jpeg;
    // The bounded form gets only 100 bytes of room and returns 0 instead of a size.
    EXPECT_EQ(base.compress(out.data(), 100, const_cast<uint8_t*>(pixels.data()), 64, 32, 32), 0);
    const int size = base.compress(out.data(), out.size(), const_cast<uint8_t*>(pixels.data()), 64, 32, 32);
    EXPECT_GT(size, 0);
    // The unbounded form keeps its field, which the bounded form ignores.
    jpeg.setOutputCapacity(100);
    // The unbounded form is limited by setOutputCapacity and fails at 100 bytes, while the bounded
    // call still produces the same size as before.
    EXPECT_EQ(jpeg.compress(out.data(), const_cast<uint8_t*>(pixels.data()), 64, 32, 32), 0);
    EXPECT_EQ(base.compress(out.data(), out.size(), const_cast<uint8_t*>(pixels.data()), 64, 32, 32), size);

    CPictureCompressorZVQMac zvq;
    CPictureCompressor& codec = zvq;
    const size_t largest = CPictureCompressorZVQMac::MaxStreamBytes(64, 32);
    // ZVQ refuses a room one byte short of its largest possible stream with −3, and accepts
    // exactly that size.
    EXPECT_EQ(codec.compress(out.data(), largest - 1, const_cast<uint8_t*>(pixels.data()), 64, 32, 32), -3);
    EXPECT_GT(codec.compress(out.data(), largest, const_cast<uint8_t*>(pixels.data()), 64, 32, 32), 0);
    // Raw compressors keep the forwarding form.
    CPictureCompressorRAW32Mac raw;
    CPictureCompressor& plain = raw;
    // RAW32 ignores the room of 1 and returns the full 4 × 4 × 4 = 64 bytes.
    EXPECT_EQ(plain.compress(out.data(), 1, const_cast<uint8_t*>(pixels.data()), 4, 4, 32), 64);
}

} // namespace
