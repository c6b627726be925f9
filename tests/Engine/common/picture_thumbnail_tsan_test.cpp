// Thumbnails and quality control where threads meet: the capture thread
// sends thumbnails of a fake display through the master projector while
// another thread changes the request (through the attach manager, as the
// projection controller does), with and without the quality controller; a
// paused thread sends thumbnails only; and the master detached while
// thumbnails flow.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Engine/common/ThumbnailTransferInfo.h"
#include "Engine/common/VaskU2UCommand.h"
#include "PictureControllerTestSupport.h"
#include "support/WaitUntil.h"

using namespace lumora::test;

namespace {

// The master projector: keeps each thumbnail block's header and size.
class ThumbnailMaster : public CaptureProjector {
public:
    using CaptureProjector::CaptureProjector;
    ~ThumbnailMaster() override { StopSendThread(); }
    struct Block {
        e_command_u2u_free_data header;
        int size;
    };
    bool IsNowReconnecting() override { return false; }
    bool IsEncryptInfo() override { return false; }
    unsigned int GetNecessaryEncryptMaxBuffSize(unsigned int size) override { return size; }
    int SendU2UFreeFormatCommand(unsigned char, e_command_u2u_free_data* data, unsigned char* payload,
                                 int size) override
    {
        std::lock_guard lock(m_mutex);
        // Read every byte, so a buffer changed under the send is seen.
        unsigned sum = 0;
        for (int i = 0; i < size; ++i)
            sum += payload[i];
        checksum += sum;
        m_blocks.push_back({*data, size});
        return 0;
    }
    std::vector<Block> Blocks()
    {
        std::lock_guard lock(m_mutex);
        return m_blocks;
    }
    size_t BlockCount()
    {
        std::lock_guard lock(m_mutex);
        return m_blocks.size();
    }
    // Thumbnails begun so far: their blocks' sequence numbers.
    size_t ThumbnailCount()
    {
        std::lock_guard lock(m_mutex);
        std::set<uint32_t> sequences;
        for (const Block& block : m_blocks)
            sequences.insert(block.header.value[2]);
        return sequences.size();
    }
    unsigned checksum = 0;

private:
    std::mutex m_mutex;
    std::vector<Block> m_blocks;
};

class ThumbnailMasterManager : public TestManager {
public:
    CProjector* MakeProjector(_CProjectorInfo*) override { return new ThumbnailMaster(this); }
};

// Each wait below is bounded by this: a guard against a hang, not a tuned pause.
constexpr std::chrono::seconds kWaitLimit{60};

_THUMBNAIL_TRANSFER_INFO Request(int width, int height, int blockSize)
{
    _THUMBNAIL_TRANSFER_INFO info;
    info.bEnable = 1;
    info.nWidth = width;
    info.nHeight = height;
    info.nMaxBlockSize = blockSize;
    info.nInterval = 0;
    return info;
}

class ThumbnailThreads : public ::testing::Test {
protected:
    ThumbnailThreads()
    {
        lumora::platform::InstallDisplaySystemForTesting(&fake);
        fake.SetGeometry(1, lumora::platform::DisplayGeometry{0, 0, 320, 240, 32, true});
        displays = std::make_unique<CDisplayManagerMac>();
        displays->CreateDisplayList();
        projectors.Initialize(&controller, 3);
        attach.Initialize(&controller, displays.get(), &projectors, 3);
        performance.Initialize(3, 0, 3);
    }
    ~ThumbnailThreads() override
    {
        attach.RemovePictureControllerList();
        projectors.ClearProjectorListCore();
        displays.reset();
        lumora::platform::InstallDisplaySystemForTesting(nullptr);
        CPerformanceInfo::ResetProcessSettingsForTesting();
    }
    // The master on display 1, its send thread and the capture thread running;
    // `thumbnails` is requested before the thread starts.
    void Start(int bandwidthLevel, const _THUMBNAIL_TRANSFER_INFO* thumbnails = nullptr)
    {
        CPerformanceInfo::SetBandwidthControlEnum(bandwidthLevel);
        _CProjectorInfo info = MakeProjectorInfo(1, "127.0.0.1", "127.0.0.2", 320, 240);
        ASSERT_EQ(projectors.AddProjector(&info), 0);
        master = static_cast<ThumbnailMaster*>(projectors.GetProjector(1));
        master->master = true;
        master->Project(1);
        ASSERT_EQ(master->StartProjection(), 0);
        ASSERT_EQ(attach.CreatePictureController(1, 1), 0);
        ASSERT_EQ(attach.SetPerformanceInfo(&performance), 0);
        ASSERT_EQ(attach.PrepareProjection(), 0);
        if (thumbnails) {
            _THUMBNAIL_TRANSFER_INFO request = *thumbnails;
            ASSERT_EQ(attach.SetTransferThumbnailInfo(&request), 0);
        }
        ASSERT_EQ(attach.StartProjection(1), 0);
        pc = attach.GetPictureController(1);
        ASSERT_EQ(pc->IsUsingQualityController(), bandwidthLevel >= 6);
    }
    void Scribble(int round)
    {
        const int x = (round * 37) % 280;
        const int y = (round * 23) % 200;
        fake.Fill(1, {x, y, 40, 40}, 0x00204060u + static_cast<uint32_t>(round));
        fake.Damage(1, {{x, y, 40, 40}});
    }
    // Each complete thumbnail: its blocks in order, one size, the lengths
    // adding up to the total.
    static void ExpectWholeThumbnails(const std::vector<ThumbnailMaster::Block>& blocks)
    {
        std::map<uint32_t, std::vector<ThumbnailMaster::Block>> bySequence;
        for (const auto& b : blocks) {
            EXPECT_EQ(b.header.subCode, 5u);
            bySequence[b.header.value[2]].push_back(b);
        }
        for (const auto& [sequence, parts] : bySequence) {
            const uint32_t count = parts.front().header.value[4];
            if (parts.size() != count)
                continue; // the last one, cut short by the stop
            uint32_t length = 0;
            for (uint32_t i = 0; i < count; ++i) {
                EXPECT_EQ(parts[i].header.value[5], i) << sequence;
                EXPECT_EQ(parts[i].header.value[0], parts.front().header.value[0]) << sequence;
                EXPECT_EQ(parts[i].header.value[3], parts.front().header.value[3]) << sequence;
                length += static_cast<uint32_t>(parts[i].size);
            }
            EXPECT_EQ(length, parts.front().header.value[3]) << sequence;
        }
    }

    lumora::platform::FakeDisplaySystem fake;
    std::unique_ptr<CDisplayManagerMac> displays;
    CProjectionController controller;
    ThumbnailMasterManager projectors;
    CAttachManager attach;
    CPerformanceInfo performance;
    // The resizes' workers stay few: under the thread sanitizer each
    // thumbnail's parallel resize otherwise takes most of a cycle.
    tbb::global_control workers{tbb::global_control::max_allowed_parallelism, 2};
    ThumbnailMaster* master = nullptr;
    CPictureController* pc = nullptr;
};

TEST_F(ThumbnailThreads, RequestsChangeWhileTheCaptureThreadSendsThumbnails)
{
    // Without and with the quality controller (bandwidth level 7).
    for (int level : {0, 7}) {
        SCOPED_TRACE(level);
        Start(level);
        const _THUMBNAIL_TRANSFER_INFO requests[] = {Request(160, 100, 4096), Request(320, 200, 1024),
                                                     Request(80, 50, 100)};
        std::thread requester([&] {
            for (int i = 0; i < 30; ++i) {
                _THUMBNAIL_TRANSFER_INFO info = requests[i % 3];
                attach.SetTransferThumbnailInfo(i % 7 == 6 ? nullptr : &info);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            _THUMBNAIL_TRANSFER_INFO last = requests[0];
            attach.SetTransferThumbnailInfo(&last);
        });
        for (int round = 0; round < 30; ++round) {
            Scribble(round);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        requester.join();
        const size_t before = master->BlockCount();
        EXPECT_TRUE(WaitUntil([&] { return master->BlockCount() > before + 2; }, kWaitLimit)) << "the last request keeps sending";
        EXPECT_TRUE(WaitUntil([&] { return master->sentFrames.load() > 0; }, kWaitLimit));
        ASSERT_EQ(attach.StopProjection(1), 0);
        ExpectWholeThumbnails(master->Blocks());
        attach.RemovePictureControllerList();
        projectors.ClearProjectorListCore();
        master = nullptr;
    }
}

// A thumbnail is captured through the display a frame was just captured
// from, in the same cycle: the frame keeps its changed areas. With the
// quality controller nothing is sent again later, so an area lost there would
// never reach the projector.
TEST_F(ThumbnailThreads, FramesKeepTheirChangesWhenAThumbnailIsTakenInTheirCycle)
{
    const _THUMBNAIL_TRANSFER_INFO request = Request(160, 100, 4096);
    Start(7, &request);
    ASSERT_TRUE(WaitUntil([&] { return master->sentFrames.load() > 0; }, kWaitLimit)) << "the first whole frame";
    ASSERT_TRUE(WaitUntil([&] { return master->BlockCount() > 0; }, kWaitLimit));
    for (int round = 0; round < 3; ++round) {
        const int frames = master->sentFrames.load();
        Scribble(round);
        EXPECT_TRUE(WaitUntil([&] { return master->sentFrames.load() > frames; }, kWaitLimit)) << "change " << round;
    }
    ExpectWholeThumbnails(master->Blocks());
}

// While no projector may receive, the cycle sends only thumbnails, each of
// which captures the whole display: a change made then reaches the
// projector once it may receive again. Under bandwidth control (level 3)
// nothing is sent again later, so a change the thumbnail took would be lost.
TEST_F(ThumbnailThreads, AChangeMadeWhileNoProjectorMayReceiveReachesItAfterwards)
{
    const _THUMBNAIL_TRANSFER_INFO request = Request(160, 100, 4096);
    Start(3, &request);
    ASSERT_FALSE(CPerformanceInfo::GetReSendDuringBandwidthControl());
    ASSERT_TRUE(WaitUntil([&] { return master->sentFrames.load() > 0; }, kWaitLimit)) << "the first whole frame";
    master->mayReceive = false;
    // Two thumbnails later every cycle is idle: one begun before may still
    // have sent its frame.
    size_t blocks = master->BlockCount();
    ASSERT_TRUE(WaitUntil([&] { return master->BlockCount() >= blocks + 2; }, kWaitLimit));
    const int frames = master->sentFrames.load();
    Scribble(1);
    // Two thumbnails after the change: an idle cycle's capture took it in.
    blocks = master->BlockCount();
    ASSERT_TRUE(WaitUntil([&] { return master->BlockCount() >= blocks + 2; }, kWaitLimit));
    EXPECT_EQ(master->sentFrames.load(), frames) << "no frame while it may not receive";
    master->mayReceive = true;
    EXPECT_TRUE(WaitUntil([&] { return master->sentFrames.load() > frames; }, kWaitLimit)) << "the change made while idle";
    ExpectWholeThumbnails(master->Blocks());
}

TEST_F(ThumbnailThreads, APausedThreadSendsThumbnailsOnly)
{
    Start(0);
    ASSERT_TRUE(WaitUntil([&] { return master->sentFrames.load() > 0; }, kWaitLimit));
    ASSERT_EQ(attach.PauseProjection(1), 0);
    _THUMBNAIL_TRANSFER_INFO info = Request(160, 100, 4096);
    ASSERT_EQ(attach.SetTransferThumbnailInfo(&info), 0);
    // A cycle that had already begun may still hand over its frame: the
    // second thumbnail comes from a cycle begun after it, and then the send
    // thread is done with what it was lent.
    ASSERT_TRUE(WaitUntil([&] { return master->ThumbnailCount() >= 2 && !master->IsNowSending(); }, kWaitLimit));
    const int frames = master->sentFrames.load();
    const size_t thumbnails = master->ThumbnailCount();
    for (int round = 0; round < 10; ++round)
        Scribble(round);
    // Two thumbnails after the changes: paused cycles took them in.
    EXPECT_TRUE(WaitUntil([&] { return master->ThumbnailCount() >= thumbnails + 2; }, kWaitLimit));
    EXPECT_EQ(master->sentFrames.load(), frames) << "paused: no pictures";
    ASSERT_EQ(attach.StartProjection(1), 0);
    Scribble(11);
    EXPECT_TRUE(WaitUntil([&] { return master->sentFrames.load() > frames; }, kWaitLimit)) << "resumed";
    ExpectWholeThumbnails(master->Blocks());
}

TEST_F(ThumbnailThreads, DetachingTheMasterWhileThumbnailsFlow)
{
    Start(0);
    _THUMBNAIL_TRANSFER_INFO info = Request(160, 100, 1024);
    ASSERT_EQ(attach.SetTransferThumbnailInfo(&info), 0);
    std::thread damage([&] {
        for (int round = 0; round < 20; ++round) {
            Scribble(round);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    EXPECT_TRUE(WaitUntil([&] { return master->BlockCount() >= 2; }, kWaitLimit));
    EXPECT_EQ(attach.DisconnectAttachProjector(1), 0);
    damage.join();
    EXPECT_FALSE(pc->IsRunThread()) << "the last projector stopped the thread";
    const size_t after = master->BlockCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(master->BlockCount(), after) << "nothing after the detach";
    ExpectWholeThumbnails(master->Blocks());
}

} // namespace
