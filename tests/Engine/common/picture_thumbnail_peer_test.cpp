// Desktop thumbnails through a real multi-user session: the request handed to
// the projection controller reaches the picture controller of the master's
// display, whose capture thread sends the thumbnail of a fake display as
// user-to-user free-format messages through the master's session to the
// projector peer (tests/peers/session_peer_trv10.py); the blocks the peer
// received are put together again and decoded.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <chrono>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "Engine/Mac/CommonMac/CDisplayManagerMac.h"
#include "Engine/common/CAttachManager.h"
#include "Engine/common/CPerformanceInfo.h"
#include "Engine/common/CPictureController.h"
#include "Engine/common/ThumbnailTransferInfo.h"
#include "Platform/Display/Display.h"
#include "ProjectorTRV10TestSupport.h"
#include "SessionTestSupport.h"
#include "support/WaitUntil.h"

using namespace trv10_test;
using lumora::test::LoopbackAddress;
using lumora::test::SessionPeer;
using lumora::test::WaitUntil;

namespace {

// Each wait below is bounded by this: a guard against a hang, not a tuned pause.
constexpr std::chrono::seconds kWaitLimit{30};

std::vector<unsigned char> FromHex(const std::string& hex)
{
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

uint32_t Le32(const std::vector<unsigned char>& bytes, size_t at)
{
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// One user-to-user message as the peer reported it: "REQ M 278 len=…
// sender=… block=<hex of command-block bytes 4..47> … 27=<payload hex>".
struct U2UMessage {
    unsigned char flags = 0;
    int32_t code = 0;
    uint32_t kind = 0;
    uint32_t width = 0, height = 0, sequence = 0, total = 0, count = 0, index = 0;
    unsigned char encrypted = 0;
    std::vector<unsigned char> payload;
};

std::optional<U2UMessage> ParseU2U(const std::string& line)
{
    std::istringstream words(line);
    std::string word;
    std::vector<unsigned char> block;
    U2UMessage message;
    while (words >> word) {
        if (word.rfind("block=", 0) == 0)
            block = FromHex(word.substr(6));
        else if (word.rfind("27=", 0) == 0)
            message.payload = FromHex(word.substr(3));
    }
    // Offsets below are of the command block; the report starts at byte 4.
    if (block.size() < 37)
        return std::nullopt;
    message.flags = block[0];
    message.code = static_cast<int32_t>(Le32(block, 4));
    message.kind = Le32(block, 8);
    message.width = Le32(block, 12);
    message.height = Le32(block, 16);
    message.sequence = Le32(block, 20);
    message.total = Le32(block, 24);
    message.count = Le32(block, 28);
    message.index = Le32(block, 32);
    message.encrypted = block[36];
    return message;
}

std::string PeerEntry()
{
    return "\"tcp_port\": 3620, \"udp_port\": null, \"pcon\": true, \"multiuser\": {}, "
           "\"connect\": {\"generation\": \"trv10\", \"user_id\": 4660}";
}

class ThumbnailSession : public ManagerBench {
protected:
    void SetUp() override
    {
        lumora::platform::InstallDisplaySystemForTesting(&fake);
        fake.SetGeometry(1, lumora::platform::DisplayGeometry{0, 0, 640, 400, 32, true});
        // A picture worth a few blocks: bands of colour and a box.
        for (int band = 0; band < 8; ++band)
            fake.Fill(1, {band * 80, 0, 80, 400}, 0x00203040u * static_cast<uint32_t>(band + 1));
        fake.Fill(1, {200, 120, 240, 160}, 0x00F0E0D0u);
        for (int y = 0; y < 400; y += 16)
            for (int x = (y / 16) % 2 * 16; x < 640; x += 32)
                fake.Fill(1, {x, y, 16, 16}, 0x00102030u * static_cast<uint32_t>((x + y) % 7 + 1));
        ManagerBench::SetUp();
    }
    void TearDown() override
    {
        ManagerBench::TearDown();
        peer.reset();
        lumora::platform::InstallDisplaySystemForTesting(nullptr);
    }

    // The master alone, connected in a session; the projection controller's
    // display list and attach manager over the fake display and the manager,
    // and the picture controller of the display running.
    void Start()
    {
        peer = std::make_unique<SessionPeer>(
            std::vector<SessionPeer::Projector>{{"M", LoopbackAddress(2), PeerEntry()}}, 90,
            "session_peer_trv10.py");
        AddProjector({1, 2, 3, {0, 0, 0, 0, 0, 9}, 0, 1, false, 6});
        list = List({1});
        ASSERT_EQ(manager->PrepareConnectProjector(AsList(list)), 0);
        ASSERT_EQ(manager->ConnectProjector(AsList(list), nullptr, const_cast<wchar_t*>(L"me"), false), 0);
        ASSERT_TRUE(WaitUntil([&] { return manager->GetTRV10ConnectStatus() == ManagerStatus::Session; }, kWaitLimit));
        ASSERT_TRUE(Projector(1)->GetTRV10MasterPrj());

        CDisplayManager& displays = controller.GetDisplayManager();
        displays.Initialize(CProjectorManager::kApplicationTypeTRV10);
        ASSERT_EQ(displays.CreateDisplayList(), 0);
        CAttachManager& attach = controller.GetAttachManager();
        attach.Initialize(&controller, &displays, manager.get(), CProjectorManager::kApplicationTypeTRV10);
        performance.Initialize(3, 0, 3);
        ASSERT_EQ(attach.CreatePictureController(1, -1), 0);
        ASSERT_EQ(attach.SetPerformanceInfo(&performance), 0);
        ASSERT_EQ(attach.PrepareProjection(), 0);
        CDisplay* display = attach.GetAttachedDisplay(1);
        ASSERT_NE(display, nullptr);
        ASSERT_EQ(attach.StartProjection(static_cast<int>(display->GetDisplayID())), 0);
    }
    // Ends the picture controllers (their thread uses the master) before the
    // manager and its projectors go.
    struct StopPicturesFirst {
        CProjectionController& controller;
        ~StopPicturesFirst() { controller.GetAttachManager().RemovePictureControllerList(); }
    };
    struct EndManagerFirst {
        std::unique_ptr<CProjectorManagerTRV10>& manager;
        ~EndManagerFirst() { manager.reset(); }
    };

    lumora::platform::FakeDisplaySystem fake;
    CPerformanceInfo performance;
    std::unique_ptr<SessionPeer> peer;
    std::vector<unsigned char> list;
};

TEST_F(ThumbnailSession, ARequestedThumbnailReachesThePeerAsNumberedBlocksThatDecodeToItsSize)
{
    EndManagerFirst endManager{manager};
    StopPicturesFirst stopPictures{controller};
    Start();

    _THUMBNAIL_TRANSFER_INFO info;
    info.bEnable = 1;
    info.bReplyFlag = 1; // an answer to the master: no invoice
    info.nWidth = 160;
    info.nHeight = 100;
    info.nMaxBlockSize = 256;
    info.nInterval = 1000;
    ASSERT_EQ(controller.SetTransferThumbnailInfo(&info), 0);

    // Blocks of the first complete thumbnail, by index.
    std::map<uint32_t, std::map<uint32_t, U2UMessage>> bySequence;
    const std::map<uint32_t, U2UMessage>* whole = nullptr;
    for (int i = 0; i < 200 && !whole; ++i) {
        const auto line = peer->WaitFor("REQ M 278 ", std::chrono::seconds(30));
        ASSERT_TRUE(line) << "no thumbnail block";
        const auto message = ParseU2U(*line);
        ASSERT_TRUE(message) << *line;
        EXPECT_EQ(message->flags, CPictureController::kU2UFlagReply);
        EXPECT_EQ(message->code, -1) << "free format";
        ASSERT_EQ(message->kind, 5u) << "a thumbnail block";
        EXPECT_EQ(message->width, 160u);
        EXPECT_EQ(message->height, 100u);
        EXPECT_EQ(message->encrypted, 0);
        ASSERT_GT(message->count, 1u) << "the picture needs more than one 256-byte block";
        ASSERT_LT(message->index, message->count);
        EXPECT_LE(message->payload.size(), 256u);
        auto& blocks = bySequence[message->sequence];
        blocks[message->index] = *message;
        if (blocks.size() == message->count)
            whole = &blocks;
    }
    ASSERT_NE(whole, nullptr);
    ASSERT_EQ(controller.SetTransferThumbnailInfo(nullptr), 0);

    std::vector<unsigned char> jpeg;
    for (const auto& [index, block] : *whole)
        jpeg.insert(jpeg.end(), block.payload.begin(), block.payload.end());
    EXPECT_EQ(jpeg.size(), whole->begin()->second.total);
    tjhandle decoder = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colours = 0;
    ASSERT_EQ(tjDecompressHeader3(decoder, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &width, &height,
                                  &subsampling, &colours),
              0);
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3);
    EXPECT_EQ(tjDecompress2(decoder, jpeg.data(), static_cast<unsigned long>(jpeg.size()), pixels.data(), width, 0,
                            height, TJPF_RGB, 0),
              0)
        << tjGetErrorStr2(decoder);
    tjDestroy(decoder);
    EXPECT_EQ(width, 160);
    EXPECT_EQ(height, 100);

    manager->ReportSessionStatus(ManagerStatus::Stop);
}

} // namespace
