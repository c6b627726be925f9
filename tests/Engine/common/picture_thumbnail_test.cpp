// Desktop thumbnails of the picture controller on a manual clock: the
// request's take-over and timing, the block split and header, encryption,
// the hostile sizes a projector can ask for, and what ends a thumbnail early.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "Engine/common/VaskU2UCommand.h"
#include "Platform/Clock/Clock.h"
#include "PictureControllerTestSupport.h"
#include "support/ScopedTestHook.h"

using namespace lumora::test;
using lumora::platform::InstallClockForTesting;
using lumora::platform::ManualClock;

namespace {

// The master projector of the session: records each user-to-user block and
// plays an encryption that adds a 16-byte header and pads to 16 bytes.
class ThumbnailProjector : public CaptureProjector {
public:
    using CaptureProjector::CaptureProjector;
    struct Block {
        unsigned char flags;
        e_command_u2u_free_data header;
        std::vector<unsigned char> bytes;
    };
    bool IsNowReconnecting() override { return reconnecting; }
    bool IsEncryptInfo() override { return encryption; }
    unsigned int GetNecessaryEncryptMaxBuffSize(unsigned int size) override
    {
        // With encryption, the room for plain data is the size rounded down to 16, less the
        // 16-byte header: 4096 gives 4064 and 512 gives 496. Without encryption the whole size is
        // usable.
        return encryption ? (size / 16) * 16 - 16 : size;
    }
    int EncryptData(unsigned char* data, unsigned int length, unsigned char** out, unsigned int capacity,
                    unsigned int* outLength) override
    {
        if (failEncryption)
            return -1;
        // The encrypted length is a 16-byte header plus the data padded up to 16 bytes. A
        // 4064-byte block gives 16 + 4064 = 4080, and the last 1872 bytes of a 10000-byte picture
        // give 16 + 1872 = 1888. Both fit in 4096.
        const unsigned int total = 16 + (length + 15) / 16 * 16;
        // Returning -1 when there is no buffer, or when the padded result exceeds the capacity,
        // lets a buffer the controller sized too small show up as a failed encryption.
        if (!out || !*out || total > capacity)
            return -1;
        // 0xEE fills the header and the padding. The plain bytes are then copied in after the
        // 16-byte header.
        std::memset(*out, 0xEE, total);
        std::memcpy(*out + 16, data, length);
        *outLength = total;
        return 0;
    }
    int SendU2UFreeFormatCommand(unsigned char flags, e_command_u2u_free_data* data, unsigned char* payload,
                                 int size) override
    {
        // A failed send returns before anything is recorded, so the failure leaves no block
        // behind.
        if (failSend)
            return -1;
        // The header and payload are copied out, so the test still sees each block as it was sent
        // after the controller reuses its buffers.
        blocks.push_back({flags, *data, std::vector<unsigned char>(payload, payload + size)});
        return 0;
    }
    // These switches are flipped by the tests between cycles to choose the path a thumbnail takes.
    bool reconnecting = false;
    bool encryption = false;
    bool failEncryption = false;
    bool failSend = false;
    std::vector<Block> blocks;
};

class ThumbnailManager : public TestManager {
public:
    // Every projector this manager adds is a ThumbnailProjector, which is what makes the fixture's
    // static_cast of GetProjector(1) valid.
    CProjector* MakeProjector(_CProjectorInfo*) override { return new ThumbnailProjector(this); }
};

// A display whose thumbnail is `jpegSize` numbered bytes; sizes outside
// 1..4096 are refused as the real display refuses them.
class ThumbnailDisplay : public CDisplay {
public:
    // The call count, the all flag and the quality are recorded before the size check, so a
    // refused size still counts as an attempt. The buffer holds i * 7 truncated to a byte, so the
    // blocks joined back together can be compared with it.
    int StoreThumbnailImageOfDesktopWindow(int width, int height, bool all, int quality) override
    {
        ++made;
        lastAll = all;
        lastQuality = quality;
        if (width < 1 || height < 1 || width > 4096 || height > 4096)
            return -1;
        if (CreateThumbnailJpegBuffer(jpegSize) != 0)
            return -1;
        for (int i = 0; i < jpegSize; ++i)
            GetThumbnailJpegBuffer()[i] = static_cast<unsigned char>(i * 7);
        return 0;
    }
    // 10000 bytes at the default block size of 4096 split into 4096 + 4096 + 1808, which is three
    // blocks.
    int jpegSize = 10000;
    int made = 0;
    bool lastAll = false;
    int lastQuality = 0;
};

class Thumbnails : public ::testing::Test {
protected:
    Thumbnails()
    {
        // The fake display system is installed before the display list is built, so the list is
        // made from its 320x240 geometry.
        lumora::platform::InstallDisplaySystemForTesting(&fake);
        fake.SetGeometry(1, lumora::platform::DisplayGeometry{0, 0, 320, 240, 32, true});
        displays = std::make_unique<CDisplayManagerMac>();
        displays->CreateDisplayList();
        projectors.Initialize(&controller, 3);
        _CProjectorInfo info = MakeProjectorInfo(1, "127.0.0.1", "127.0.0.2", 1280, 800);
        EXPECT_EQ(projectors.AddProjector(&info), 0);
        // The master pointer stays owned by the manager's list. The picture controller is given
        // the display and this projector.
        master = static_cast<ThumbnailProjector*>(projectors.GetProjector(1));
        master->master = true;
        pc.SetDisplay(&display);
        pc.AddProjector(master);
        // Time moves only when the test says, from here on.
        hook.emplace(InstallClockForTesting, &clock);
    }
    ~Thumbnails() override
    {
        // The projector is taken off the controller before the manager clears its list, and the
        // display manager is dropped before the fake display system is uninstalled.
        pc.RemoveProjector(1);
        projectors.ClearProjectorListCore();
        displays.reset();
        lumora::platform::InstallDisplaySystemForTesting(nullptr);
    }
    static _THUMBNAIL_TRANSFER_INFO Request(int interval, int offset = 0, bool runOnce = false)
    {
        // Fields not set here keep the defaults checked in DefaultsOfTheRequestRecord: 160x100,
        // quality 80, blocks of 4096.
        _THUMBNAIL_TRANSFER_INFO info;
        info.bEnable = 1;
        info.bRunOnce = runOnce ? 1 : 0;
        info.nInterval = interval;
        info.nOffset = offset;
        return info;
    }
    // Takes milliseconds and hands the clock a thousand times that number.
    void Advance(uint64_t ms) { clock.Advance(ms * 1000); }
    // One capture cycle's call.
    int Cycle() { return pc.SendThumbnail(nullptr, true); }
    // Hands a request over and lets the next cycle take it: its time base
    // is now.
    void Ask(_THUMBNAIL_TRANSFER_INFO* info)
    {
        ASSERT_EQ(pc.SetTransferThumbnailInfo(info), 0);
        Cycle();
    }
    std::vector<uint32_t> Sequences() const
    {
        std::vector<uint32_t> out;
        // value[2] is the sequence word of the header, so blocks of one thumbnail share a number.
        for (const auto& b : master->blocks)
            out.push_back(b.header.value[2]);
        return out;
    }

    // Declared first: uninstalled and gone after the controller, the
    // projectors and their threads.
    ManualClock clock{false};
    // This is optional so the clock is installed last in the constructor, after all setup has run
    // on the normal clock.
    std::optional<ScopedTestHook<lumora::platform::Clock*>> hook;
    // Captures the controller's log, so tests can look for its lines and count them.
    RecordingLog log{&g_pPrjControllerLog};
    lumora::platform::FakeDisplaySystem fake;
    std::unique_ptr<CDisplayManagerMac> displays;
    CProjectionController controller;
    ThumbnailManager projectors;
    ThumbnailProjector* master = nullptr;
    ThumbnailDisplay display;
    CPictureController pc;
};

TEST_F(Thumbnails, DefaultsOfTheRequestRecord)
{
    _THUMBNAIL_TRANSFER_INFO info;
    EXPECT_EQ(info.bEnable, 0);
    EXPECT_EQ(info.nJpegCompressionRatio, 80);
    EXPECT_EQ(info.nMaxBlockSize, 4096);
    EXPECT_EQ(info.nWidth, 160);
    EXPECT_EQ(info.nHeight, 100);
    EXPECT_EQ(info.nInterval, 0);
}

// With offset 3000 nothing goes out at 0 ms or at 2990 ms. At 3010 ms one thumbnail goes out as
// three blocks, and five more seconds send nothing. The sequence then reads 2, so the counter
// holds the next number to use.
TEST_F(Thumbnails, RunOnceWithAnOffsetSendsOneThumbnailLaterAndStops)
{
    _THUMBNAIL_TRANSFER_INFO info = Request(0, 3000, true);
    ASSERT_EQ(pc.SetTransferThumbnailInfo(&info), 0);
    // The logged parameters include the defaults the request left untouched.
    EXPECT_TRUE(log.Contains("param(Resolution:160x100, JpegCompressionRatio:80, MaxBlockSize4096, RunOnce:1, "
                             "Interval:0, Offset:3000)"));
    Cycle();
    EXPECT_TRUE(master->blocks.empty()) << "not before the offset";
    Advance(2990);
    Cycle();
    EXPECT_TRUE(master->blocks.empty());
    Advance(20);
    Cycle();
    ASSERT_EQ(master->blocks.size(), 3u);
    // The display is asked for the whole desktop, at the request's quality of 80.
    EXPECT_TRUE(display.lastAll);
    EXPECT_EQ(display.lastQuality, 80);
    for (int i = 0; i < 5; ++i) {
        Advance(1000);
        Cycle();
    }
    EXPECT_EQ(master->blocks.size(), 3u) << "run once: off after one thumbnail";
    EXPECT_EQ(pc.GetThumbnailSequence(), 2u);
}

TEST_F(Thumbnails, ATenThousandByteJpegGoesOutAsThreeBlocks)
{
    _THUMBNAIL_TRANSFER_INFO info = Request(1000);
    Ask(&info);
    Advance(1000);
    Cycle();
    ASSERT_EQ(master->blocks.size(), 3u);
    // 4096 + 4096 + 1808 = 10000, the JPEG's total.
    const unsigned int sizes[] = {4096, 4096, 1808};
    std::vector<unsigned char> joined;
    for (uint32_t i = 0; i < 3; ++i) {
        const auto& b = master->blocks[i];
        EXPECT_EQ(b.flags, CPictureController::kU2UFlagNormal);
        EXPECT_EQ(b.bytes.size(), sizes[i]) << i;
        // Type, width, height, sequence, total, count, index, encrypted.
        EXPECT_EQ(b.header.subCode, 5u);
        EXPECT_EQ(b.header.value[0], 160u);
        EXPECT_EQ(b.header.value[1], 100u);
        EXPECT_EQ(b.header.value[2], 1u);
        EXPECT_EQ(b.header.value[3], 10000u);
        EXPECT_EQ(b.header.value[4], 3u);
        EXPECT_EQ(b.header.value[5], i);
        // lastByte 0 marks plain data; the encrypted test expects 1.
        EXPECT_EQ(b.header.lastByte, 0);
        joined.insert(joined.end(), b.bytes.begin(), b.bytes.end());
    }
    ASSERT_EQ(joined.size(), 10000u);
    EXPECT_EQ(std::memcmp(joined.data(), display.GetThumbnailJpegBuffer(), 10000), 0);
    // The header's bytes on the wire: eight little-endian 32-bit words.
    static const unsigned char kFirstHeader[32] = {5, 0, 0, 0, 160, 0, 0, 0, 100, 0,   0,    0, 1, 0, 0, 0,
                                                   0x10, 0x27, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Comparing all 32 bytes checks the layout as well: the eight words follow each other with no
    // gaps.
    EXPECT_EQ(std::memcmp(&master->blocks[0].header, kFirstHeader, 32), 0);

    // Periodic: the next one when the interval has passed since this one.
    Advance(999);
    Cycle();
    EXPECT_EQ(master->blocks.size(), 3u);
    Advance(1);
    Cycle();
    ASSERT_EQ(master->blocks.size(), 6u);
    EXPECT_EQ(Sequences(), (std::vector<uint32_t>{1, 1, 1, 2, 2, 2})) << "one sequence number per thumbnail";
}

TEST_F(Thumbnails, HostileBlockSizesAndPictureSizes)
{
    struct Case {
        const char* name;
        int blockSize, width, height;
        size_t blocks;
        const char* logLine;
    } const cases[] = {
        {"block 99", 99, 160, 100, 0, "ThumbnailMaxBlockSize Error!!(Size:99)"},
        {"block 0", 0, 160, 100, 0, "ThumbnailMaxBlockSize Error!!(Size:0)"},
        {"block -5", -5, 160, 100, 0, "ThumbnailMaxBlockSize Error!!(Size:-5)"},
        {"block 100", 100, 160, 100, 100, nullptr},
        {"block 65536 lowered", 65536, 160, 100, 3, nullptr},
        {"width 0", 4096, 0, 100, 0, "Create Thumnail Error!!"},
        {"height 5000", 4096, 160, 5000, 0, "Create Thumnail Error!!"},
        {"negative width", 4096, -1, 100, 0, "Create Thumnail Error!!"},
    };
    for (const Case& c : cases) {
        master->blocks.clear();
        // The log accumulates across cases, so each case counts only the lines it adds.
        const size_t before = c.logLine ? log.Count(c.logLine) : 0;
        _THUMBNAIL_TRANSFER_INFO info = Request(100);
        info.nMaxBlockSize = c.blockSize;
        info.nWidth = c.width;
        info.nHeight = c.height;
        Ask(&info);
        // Ask takes the request over at the current time, so each of these three 100 ms steps
        // makes a thumbnail due.
        for (int i = 0; i < 3; ++i) {
            Advance(100);
            Cycle();
        }
        if (c.blocks > 0) {
            // Each due thumbnail splits into the same number of blocks, so the total is a whole
            // multiple of it, and at least one thumbnail was sent.
            EXPECT_EQ(master->blocks.size() % c.blocks, 0u) << c.name;
            EXPECT_GE(master->blocks.size(), c.blocks) << c.name;
            for (const auto& b : master->blocks)
                EXPECT_LE(b.bytes.size(), 4096u) << c.name;
        } else {
            EXPECT_TRUE(master->blocks.empty()) << c.name;
        }
        if (c.logLine) {
            const size_t count = log.Count(c.logLine) - before;
            // A failed picture is logged once per request, while a bad block size is logged at
            // each of the three due times.
            if (std::string(c.logLine).find("Create") != std::string::npos)
                EXPECT_EQ(count, 1u) << c.name << ": once per request";
            else
                EXPECT_EQ(count, 3u) << c.name << ": each time one is due";
        }
    }
}

TEST_F(Thumbnails, WithoutAMasterAThumbnailCountsAsSent)
{
    // Without a master the due thumbnail is never made, yet it uses up the run-once request.
    // Restoring the master later sends nothing, and the sequence stays at 1.
    master->master = false;
    _THUMBNAIL_TRANSFER_INFO info = Request(1000, 0, true);
    Ask(&info);
    Advance(1000);
    Cycle();
    EXPECT_EQ(display.made, 0);
    EXPECT_TRUE(master->blocks.empty());
    master->master = true;
    Advance(5000);
    Cycle();
    EXPECT_TRUE(master->blocks.empty()) << "the run-once request was used up";
    EXPECT_EQ(pc.GetThumbnailSequence(), 1u) << "no blocks: the sequence stays";
}

TEST_F(Thumbnails, EndedEarlyTheTimeBaseStaysAndTheNextCycleTriesAgain)
{
    _THUMBNAIL_TRANSFER_INFO info = Request(1000);
    Ask(&info);
    Advance(1000);
    // Each way of ending early is tried in turn: reconnecting, no command session, and a failed
    // send. None of them moves the time base.
    master->reconnecting = true;
    Cycle();
    EXPECT_TRUE(log.Contains("NowReconnecting..."));
    EXPECT_TRUE(master->blocks.empty());
    master->reconnecting = false;
    master->connected = false; // no command session
    Cycle();
    EXPECT_TRUE(log.Contains("Not Vask Session!!"));
    EXPECT_TRUE(master->blocks.empty());
    master->connected = true;
    master->failSend = true;
    Cycle();
    EXPECT_TRUE(log.Contains("end(-5)"));
    master->failSend = false;
    Cycle();
    // Once the send works, the thumbnail goes out on the very next cycle. The failed attempts did
    // not use up sequence 1.
    EXPECT_EQ(master->blocks.size(), 3u) << "the very next cycle, without a new interval";
    EXPECT_EQ(Sequences(), (std::vector<uint32_t>{1, 1, 1}));
}

TEST_F(Thumbnails, EncryptedBlocksFitTheBlockSize)
{
    master->encryption = true;
    _THUMBNAIL_TRANSFER_INFO info = Request(1000);
    info.bEncrypt = 1;
    info.bReplyFlag = 1;
    Ask(&info);
    Advance(1000);
    Cycle();
    // 4064 plain bytes per block: 10000 in three blocks.
    ASSERT_EQ(master->blocks.size(), 3u);
    for (const auto& b : master->blocks) {
        EXPECT_LE(b.bytes.size(), 4096u);
        EXPECT_EQ(b.header.lastByte, 1);
        // bReplyFlag chooses the reply flag for every block, and lastByte 1 marks the data as
        // encrypted.
        EXPECT_EQ(b.flags, CPictureController::kU2UFlagReply);
        EXPECT_EQ(b.header.value[4], 3u);
    }
    EXPECT_TRUE(log.Contains("Encrypt!!"));

    // Asked without encryption from the session: sent plain.
    master->blocks.clear();
    // The request still asks for encryption, but the session no longer encrypts, so the blocks go
    // out plain.
    master->encryption = false;
    Advance(1000);
    Cycle();
    ASSERT_EQ(master->blocks.size(), 3u);
    EXPECT_EQ(master->blocks[0].header.lastByte, 0);

    // A failed encryption frees the buffer; the next thumbnail makes a new one.
    master->blocks.clear();
    master->encryption = true;
    master->failEncryption = true;
    Advance(1000);
    Cycle();
    // After the failure the buffer size reads 0, and the retry on the next cycle, without
    // advancing the clock, sizes it again to 4096.
    EXPECT_TRUE(log.Contains("end(-4)"));
    EXPECT_EQ(pc.GetThumbnailEncryptBufferSize(), 0u);
    master->failEncryption = false;
    Cycle();
    EXPECT_EQ(master->blocks.size(), 3u);
    EXPECT_EQ(pc.GetThumbnailEncryptBufferSize(), 4096u);
}

TEST_F(Thumbnails, ALargerBlockSizeAfterASmallerOneGrowsTheBuffer)
{
    master->encryption = true;
    _THUMBNAIL_TRANSFER_INFO small = Request(1000);
    small.bEncrypt = 1;
    // At 512, encryption leaves 496 plain bytes per block, so 10000 bytes take 21 blocks, and the
    // buffer is sized to 512.
    small.nMaxBlockSize = 512;
    Ask(&small);
    Advance(1000);
    Cycle();
    ASSERT_FALSE(master->blocks.empty());
    EXPECT_EQ(pc.GetThumbnailEncryptBufferSize(), 512u);

    _THUMBNAIL_TRANSFER_INFO large = small;
    large.nMaxBlockSize = 4096;
    // The larger request is taken over on the cycle after the small one's thumbnail. Its next
    // thumbnail makes the buffer grow to 4096.
    Ask(&large);
    master->blocks.clear();
    Advance(1000);
    Cycle();
    ASSERT_EQ(master->blocks.size(), 3u);
    EXPECT_EQ(pc.GetThumbnailEncryptBufferSize(), 4096u);
    for (const auto& b : master->blocks)
        EXPECT_LE(b.bytes.size(), 4096u);
}

TEST_F(Thumbnails, ARequestWhileOneIsValidWaitsForTheNextThumbnailAndNullTurnsOff)
{
    _THUMBNAIL_TRANSFER_INFO first = Request(1000);
    Ask(&first); // due 1000 ms from now
    _THUMBNAIL_TRANSFER_INFO second = Request(1000);
    second.nWidth = 320;
    second.nHeight = 200;
    // The second request is set while the first is still valid. The thumbnail due at 1000 ms is
    // still the first's, at width 160.
    pc.SetTransferThumbnailInfo(&second);
    Advance(1000);
    Cycle();
    ASSERT_EQ(master->blocks.size(), 3u);
    EXPECT_EQ(master->blocks[0].header.value[0], 160u) << "the first request's thumbnail";
    master->blocks.clear();
    Cycle(); // the second is taken over now, its time base now
    EXPECT_TRUE(master->blocks.empty());
    Advance(1000);
    Cycle();
    ASSERT_FALSE(master->blocks.empty());
    EXPECT_EQ(master->blocks[0].header.value[0], 320u);

    // A null request turns thumbnails off, is logged as param(NULL), and three later due times
    // send nothing.
    pc.SetTransferThumbnailInfo(nullptr);
    EXPECT_TRUE(log.Contains("param(NULL)"));
    master->blocks.clear();
    for (int i = 0; i < 3; ++i) {
        Advance(1000);
        Cycle();
    }
    EXPECT_TRUE(master->blocks.empty()) << "off";
}

// This fixture takes the attach manager, Add and the log from CaptureFixtureBase.
class ThumbnailRequest : public ::testing::Test, public CaptureFixtureBase {};

TEST_F(ThumbnailRequest, TheAttachManagerHandsItToTheMastersController)
{
    CaptureProjector* p = Add(1);
    ASSERT_NE(p, nullptr);
    _THUMBNAIL_TRANSFER_INFO info;
    info.bEnable = 1;
    // The attach manager refuses with -1 until a picture controller exists and a master projector
    // is attached to it. Only then does it return 0 and log the request.
    EXPECT_EQ(attach.SetTransferThumbnailInfo(&info), -1) << "no controller";
    attach.CreatePictureController(1, 1);
    EXPECT_EQ(attach.SetTransferThumbnailInfo(&info), -1) << "no master";
    p->master = true;
    EXPECT_EQ(attach.SetTransferThumbnailInfo(&info), 0);
    EXPECT_TRUE(log.Contains("param(Resolution:160x100"));
}

} // namespace
