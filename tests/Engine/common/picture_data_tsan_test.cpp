// The parallel task bodies of the picture data (JPEG encoding per send
// rectangle) run on plain threads, which the thread sanitizer can follow;
// the system's TBB is not instrumented. The TBB forms run in picture_data_test.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "Engine/common/CDIB.h"
#include "Engine/common/CEncodeChunk.h"
#include "Engine/common/CPictureData.h"
#include "Engine/common/Capability/Capability.h"
#include "Engine/common/Capability/CapabilityList.h"
#include "support/ScopedTestHook.h"

namespace {

// Four threads take the indices in turn from a shared counter.
void PlainThreads(int count, const std::function<void(int)>& body)
{
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = next++; i < count; i = next++)
                body(i);
        });
    for (std::thread& thread : threads)
        thread.join();
}

// One projector of platform 9 with a 1024 × 768 panel and JPEG rectangles of
// up to 256 × 256; the display has the panel's size, so the send rectangles
// are read straight from the captured picture.
struct Frame {
    Capability block;
    CapabilityList list;
    CPictureData data;
    CDIB capture;
    Frame()
    {
        block.setPlatformAndVariation(9, 0);
        block.setPanelResolution(1024, 768);
        block.addFramebufferResolutionInfo(2, 1024, 768);
        block.addRectEncodingInfo(new RectEncodingInfo(7, 9, 8, 2, 8, 2, 16, 16, 0, 0, 0, 0));
        list.add(&block);
        data.SetDefaultPicData(false);
        EXPECT_EQ(data.Initialize(1024, 768, 32, &list, 1024, 768, 0, 0), 0);
        EXPECT_EQ(capture.CreateBuffer(1024, 768, 32, nullptr), 0);
        for (int y = 0; y < 768; ++y)
            for (int x = 0; x < 1024; ++x) {
                unsigned char* p = capture.GetPtr() + y * capture.GetRowBytes() + x * 4;
                p[0] = static_cast<unsigned char>(x * 7 + y);
                p[1] = static_cast<unsigned char>(y * 3);
                p[2] = static_cast<unsigned char>(200 + (x & 31));
                p[3] = 0;
            }
        data.SetEncodeType(0);
        CRectList changed;
        changed.Add(0, 0, 1024, 768);
        EXPECT_EQ(data.UpdateDIBAndRect(&capture, &changed, 0, 0, true), 0);
        EXPECT_EQ(data.CreateResizeDIB(), 0);
        EXPECT_GT(data.CreateResizeRect(), 1);
    }
};

} // namespace

TEST(PictureDataThreads, JpegTaskBodiesOnPlainThreadsMatchSequential)
{
    lumora::test::ScopedTestHook runner(CPictureData::InstallParallelRunnerForTesting, PlainThreads);
    Frame sequential, parallel;
    ASSERT_EQ(sequential.data.DoEncoding(), 0);
    for (int frame = 0; frame < 2; ++frame) { // the per-index buffers are made, then reused
        ASSERT_EQ(parallel.data.DoEncodingJPEGForTBB(), 0);
        CEncodeChunkList* a = sequential.data.GetEncodeChunkList();
        CEncodeChunkList* b = parallel.data.GetEncodeChunkList();
        ASSERT_EQ(a->GetSize(), sequential.data.GetSendRectList().Size());
        ASSERT_EQ(a->GetSize(), b->GetSize());
        for (int i = 0; i < a->GetSize(); ++i) {
            CEncodeChunk* ca = a->GetChunk(i);
            CEncodeChunk* cb = b->GetChunk(i);
            EXPECT_EQ(ca->GetRect().left, cb->GetRect().left) << i;
            EXPECT_EQ(ca->GetRect().top, cb->GetRect().top) << i;
            ASSERT_EQ(ca->GetEncodeSize(), cb->GetEncodeSize()) << i;
            EXPECT_EQ(std::memcmp(ca->GetBuffer() + ca->GetHeadPaddingSize(),
                                  cb->GetBuffer() + cb->GetHeadPaddingSize(), ca->GetEncodeSize()),
                      0)
                << i;
        }
    }
}

// Frame after frame the same whole picture is encoded: each frame's chunks
// must find room again in its encode memory (both halves of the double
// buffer), long after the frames' bytes together exceed that memory.
TEST(PictureDataThreads, EveryFrameOfAShowKeepsItsJpegChunks)
{
    lumora::test::ScopedTestHook runner(CPictureData::InstallParallelRunnerForTesting, PlainThreads);
    Frame f;
    const auto memory = static_cast<uint64_t>(f.data.CalcEncodeMemorySize());
    ASSERT_GT(memory, 0u);
    const int rects = f.data.GetSendRectList().Size();
    uint64_t encoded = 0;
    int frame = 0;
    // Bounded: the frames' bytes reach four times the memory well before.
    for (; frame < 2000 && encoded <= 4 * memory; ++frame) {
        ASSERT_EQ(f.data.DoEncodingJPEGForTBB(), 0) << "frame " << frame;
        CEncodeChunkList* chunks = f.data.GetEncodeChunkList();
        ASSERT_EQ(chunks->GetSize(), rects) << "frame " << frame;
        uint64_t bytes = 0;
        for (int i = 0; i < chunks->GetSize(); ++i)
            bytes += chunks->GetChunk(i)->GetEncodeSize();
        ASSERT_GT(bytes, 0u);
        encoded += bytes;
    }
    EXPECT_GT(encoded, 4 * memory) << "after " << frame << " frames";
}
