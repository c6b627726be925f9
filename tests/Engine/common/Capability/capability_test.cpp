/*
 * Checks how a Capability block is built, parsed, repaired, supplemented by platform, copied and
 * printed, using fixed byte strings. Inputs are written as hex items; block() wraps them in a
 * head, and area() places the result in a zeroed area of kAreaSize bytes, the form a received
 * block arrives in. Results are compared as hex strings or as the short lists encodingList() and
 * framebufferList() build, so a failure shows what differs. The cases run from the default block
 * and the item walk through two known-bad blocks and a near miss, a table of platform supplements,
 * ownership of removed items, file input and the text forms.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>

#include "CapTestSupport.h"
#include "Engine/common/Capability/Capability.h"
#include "support/TempDir.h"

using namespace captest;

namespace {

// A block of the given items: the head (type 0, payload size, reserved 0)
// and the items in order.
Bytes block(std::initializer_list<const char*> items)
{
    // Items are joined in the order given, so a test can put them out of order or repeat a type.
    Bytes body;
    for (const char* item : items) {
        const Bytes bytes = hex(item);
        body.insert(body.end(), bytes.begin(), bytes.end());
    }
    // The size counts the body plus the reserved 0, low byte first: one 6-byte item gives 00 07 00
    // 00.
    Bytes all = {0x00, static_cast<unsigned char>((body.size() + 1) & 0xFF),
                 static_cast<unsigned char>((body.size() + 1) >> 8), 0x00};
    all.insert(all.end(), body.begin(), body.end());
    return all;
}

// The bytes in a received 1024-byte area.
std::unique_ptr<unsigned char[]> area(const Bytes& bytes)
{
    // The caller owns the buffer; in area(x).get() inside a constructor call the temporary lives
    // to the end of that full expression, so the pointer stays valid while parsing.
    auto buffer = std::make_unique<unsigned char[]>(Capability::kAreaSize);
    std::memset(buffer.get(), 0, Capability::kAreaSize);
    // Input longer than kAreaSize is cut; the zero fill stands for the unused rest of the area.
    std::memcpy(buffer.get(), bytes.data(), std::min(bytes.size(), Capability::kAreaSize));
    return buffer;
}

// The first known-bad block, written down byte by byte.
const char* const kBadBlockHex = "00 69 00 00"
                                 "01 04 07 00 00 00"
                                 "02 06 4B 56 52 54 00 00"
                                 "03 06 00 04 00 03 00 00"
                                 "04 06 02 00 00 05 20 03"
                                 "05 28"
                                 "07 0B 08 00 00 00 08 00 08 00 10 00 08 00 00 02 00 02 00 00 00 00"
                                 "07 09 08 00 00 00 04 00 00 00 20 00 20 00 00 02 00 02 00 00 00 00"
                                 "06 04 00 00 00 00"
                                 "07 0A 00 00 00 00 00 00 00 00 00 00"
                                 "08 08 16 00 00 00 00 00 01 00";

// Items 9 to 14 as a default block writes them.
const char* const kDefaultTailHex = "09 02 00 00 00"
                                    "0A 0A 00 00 00 00 00 00 00 00 00 00 00"
                                    "0B 03 00 00 00 00"
                                    "0C 0D 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                    "0D 0A 00 00 00 00 00 00 00 00 00 00 00"
                                    "0E 01 00 00";

// Lists each rect-encoding entry as getRfbEncodingType()/getSubEncodingType(), space-separated; an
// empty list gives "", which the table below calls none.
std::string encodingList(const Capability& block)
{
    std::string text;
    for (const auto& info : *block.getItem<CapSupportRectEncoding>()->getSupportRectEncodingInfoList())
        text += (text.empty() ? "" : " ") + std::to_string(info->getRfbEncodingType()) + "/" +
                std::to_string(info->getSubEncodingType());
    return text;
}

// Lists framebuffer entries as colourspace ID, then width x height, in the same way.
std::string framebufferList(const Capability& block)
{
    std::string text;
    for (const auto& info : *block.getItem<CapSupportFramebufferResolution>()->getFramebufferResolutionInfoList())
        text += (text.empty() ? "" : " ") + std::to_string(info->getColorspaceID()) + ":" +
                std::to_string(info->getMaxWidth()) + "x" + std::to_string(info->getMaxHeight());
    return text;
}

} // namespace

TEST(CapabilityTest, DefaultBlock)
{
    Capability block;
    // The default block lists items 0 to 14 in type order under a head size of 0x70, that is 112.
    EXPECT_EQ(hexOf(block.serialize()), hexOf(hex((std::string("00 70 00 00"
                                                               "01 04 FF FF 00 00"
                                                               "02 06 5F 4E 41 5F 00 00"
                                                               "03 06 20 03 58 02 00 00"
                                                               "04 00"
                                                               "05 00"
                                                               "06 04 00 00 00 00"
                                                               "07 0A 00 00 00 00 00 00 00 00 00 00"
                                                               "08 08 00 00 00 00 00 00 00 00") +
                                                   kDefaultTailHex)
                                                      .c_str())));
    EXPECT_FALSE(block.isSupplemented());
    EXPECT_EQ(block.getItem<CapClientIdentifier>()->getPlatform(), 255);
    EXPECT_EQ(block.getName(), "");
    // Every type below kItemTypeCount has an item; type 15 has none.
    for (int type = 0; type < Capability::kItemTypeCount; ++type)
        ASSERT_NE(block.getCapBaseFromTypeNumber(static_cast<unsigned char>(type)), nullptr) << type;
    EXPECT_EQ(block.getCapBaseFromTypeNumber(15), nullptr);
}

TEST(CapabilityTest, KnownBadBlockIsReadAsItsRepairedTwin)
{
    const Bytes received = hex(kBadBlockHex);
    auto buffer = area(received);
    // Snapshot of the whole area, to show that parsing writes nothing into it.
    const Bytes before(buffer.get(), buffer.get() + Capability::kAreaSize);
    Capability block(buffer.get());
    // The repair must leave the received area byte-for-byte as it was.
    EXPECT_EQ(Bytes(buffer.get(), buffer.get() + Capability::kAreaSize), before);

    EXPECT_EQ(encodingList(block), "7/11 7/9");
    auto* function = block.getItem<CapProjectorFunction>();
    EXPECT_EQ(function->getMaxRectDataSize(), 65536u);
    EXPECT_TRUE(function->isSupportDynamicResolutionChange());
    EXPECT_TRUE(block.getItem<CapSupportAudioEncoding>()->getPayloadSize() == 10);
    EXPECT_EQ(block.getItem<CapPanelResolution>()->getPanelWidth(), 1024);
    EXPECT_EQ(block.getItem<CapIMFirmwareVersion>()->getVersionString(), "KVRT");
    EXPECT_TRUE(block.isSupplemented());

    // The repaired block with the supplement of platform 7 (separate update
    // rectangle command set) and the default items 9 to 14.
    Bytes expected = received;
    // received is 108 bytes and the default tail 57, so the written block has 165 bytes and a
    // payload of 165 - 3 = 162 = 0xA2, as the last check expects.
    expected[1] = 0xA2;
    // Offset 35 is the size byte of item 5, which starts at 34 and carries two 22-byte entries: 44
    // = 0x2C.
    expected[35] = 0x2C;
    // Offset 100 is the first payload byte of item 8, which starts at 98; platform 7 sets bit 0x40
    // there, so 0x16 | 0x40 = 0x56.
    expected[100] = 0x56;
    const Bytes tail = hex(kDefaultTailHex);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(hexOf(block.serialize()), hexOf(expected));
    EXPECT_EQ(block.updateAllCapabilityPayloadSize(), 162);
}

TEST(CapabilityTest, SecondKnownBadBlockIsRepairedToo)
{
    Bytes received = hex(kBadBlockHex);
    const Bytes panel = hex("00 05 20 03");
    // Offsets 20 to 23 are the first four payload bytes of item 3, which starts at 18; they read
    // back as 1280 by 800, giving the second known-bad variant.
    std::copy(panel.begin(), panel.end(), received.begin() + 20);
    Capability block(area(received).get());
    EXPECT_EQ(block.getItem<CapPanelResolution>()->getPanelWidth(), 1280);
    EXPECT_EQ(block.getItem<CapPanelResolution>()->getPanelHeight(), 800);
    EXPECT_EQ(encodingList(block), "7/11 7/9");
    EXPECT_EQ(block.getItem<CapProjectorFunction>()->getMaxRectDataSize(), 65536u);

    // The same bytes handed over as a vector of exactly their length.
    Capability fromVector(received);
    EXPECT_EQ(fromVector.serialize(), block.serialize());
}

TEST(CapabilityTest, NearMissIsWalkedAsReceived)
{
    Bytes received = hex(kBadBlockHex);
    received[100] = 0x17; // one byte inside item 8
    // With offset 100 changed the area no longer equals the known-bad block, so item 5's declared
    // size 0x28, that is 40, is taken as sent.
    Capability block(area(received).get());
    // Item 5 still reads both entries; the walk then meets type-0 headers at
    // offsets 76 and 79 and stops, so items 6 to 8 keep their defaults.
    EXPECT_EQ(encodingList(block), "7/11 7/9");
    EXPECT_EQ(hexOf(block.getItem<CapSupportMovieEncoding>()->serialize()), "06 04 00 00 00 00");
    EXPECT_EQ(hexOf(block.getItem<CapSupportAudioEncoding>()->serialize()), "07 0A 00 00 00 00 00 00 00 00 00 00");
    // Item 8: its defaults, then the supplement of platform 7.
    EXPECT_EQ(hexOf(block.getItem<CapProjectorFunction>()->serialize()), "08 08 40 00 00 00 00 00 00 00");
    // Item 3 lies before item 5, so its width 1024 is still read.
    EXPECT_EQ(block.getItem<CapPanelResolution>()->getPanelWidth(), 1024);

    // A byte changed in the block's tail of zeros is outside the compared
    // block: that area is still repaired.
    Bytes tail = hex(kBadBlockHex);
    auto buffer = area(tail);
    // Offset 500 lies past the 108 bytes of the block, in the zero tail.
    buffer[500] = 0x55;
    Capability repaired(buffer.get());
    EXPECT_EQ(hexOf(repaired.getItem<CapSupportMovieEncoding>()->serialize()), "06 04 00 00 00 00");
    EXPECT_EQ(repaired.getItem<CapProjectorFunction>()->getMaxRectDataSize(), 65536u);
}

// A head whose first byte is not 0 makes the whole area be ignored; even the well-formed items
// after it leave no trace.
TEST(CapabilityTest, BlockNotStartingWithTypeZeroIsTheDefaultBlock)
{
    Bytes received = block({"01 04 00 00 00 00", "03 06 00 04 00 03 00 00"});
    received[0] = 0x01;
    Capability parsed(area(received).get());
    EXPECT_EQ(parsed.serialize(), Capability().serialize());
    // Not supplemented, unlike every area with a type-0 head in SupplementByPlatform.
    EXPECT_FALSE(parsed.isSupplemented());
    EXPECT_EQ(parsed.getItem<CapClientIdentifier>()->getPlatform(), 255);
    EXPECT_EQ(parsed.getItem<CapPanelResolution>()->getPanelWidth(), 800);

    // An empty vector, and two bytes too short for the three-byte head, also give the default
    // block.
    Capability empty(Bytes{});
    EXPECT_EQ(empty.serialize(), Capability().serialize());
    Capability cutHeader(hex("00 05"));
    EXPECT_EQ(cutHeader.serialize(), Capability().serialize());
}

TEST(CapabilityTest, WalkReadsItemsInAnyOrderAndSkipsUnknownTypes)
{
    // The panel item comes twice and two unknown types, 0x20 and 0xFF, sit among the items; the
    // walk must step over both unknown types.
    const Bytes received = block({"03 06 00 05 D0 02 00 00", "20 03 00 AA BB CC", "01 04 09 02 00 00",
                                  "03 06 80 07 38 04 00 00", "FF 00 00"});
    Capability parsed(received);
    EXPECT_EQ(parsed.getItem<CapClientIdentifier>()->getPlatform(), 9);
    EXPECT_EQ(parsed.getItem<CapClientIdentifier>()->getVariation(), 2);
    // The later panel item wins.
    EXPECT_EQ(parsed.getItem<CapPanelResolution>()->getPanelWidth(), 1920);
    EXPECT_EQ(parsed.getItem<CapPanelResolution>()->getPanelHeight(), 1080);
    EXPECT_EQ(parsed.updateAllCapabilityPayloadSize(), static_cast<int>(parsed.serialize().size()) - 3);
    // Two parses of the same bytes agree.
    EXPECT_EQ(Capability(received).serialize(), parsed.serialize());
}

TEST(CapabilityTest, WalkStopsAtTheEndOfTheBytesReceived)
{
    // The head claims 65535 bytes. Zeros walk as empty type-0 items up to
    // offset 1021, where item 1 declares no payload: its fields are read at
    // their places (platform 0x0E from the last byte of the area, the rest
    // beyond it as 0), and the header at offset 1023 does not fit.
    Bytes received = block({"01 04 09 00 00 00"});
    // Head size 0xFFFF, far beyond the area.
    received[1] = 0xFF;
    received[2] = 0xFF;
    // Zeros from the end of the identifier item up to offset 1020.
    received.resize(1021, 0x00);
    // Offsets 1021 to 1023: an item-1 header with size 0, then 0x0E as the area's last byte.
    for (unsigned char byte : {0x01, 0x00, 0x0E})
        received.push_back(byte);
    ASSERT_EQ(received.size(), Capability::kAreaSize);
    Capability parsed(area(received).get());
    // The later item 1 replaces the earlier one, so the platform 09 is gone.
    EXPECT_EQ(hexOf(parsed.getItem<CapClientIdentifier>()->serialize()), "01 04 0E 00 00 00");

    // An item whose fixed fields run past the bytes received reads them as 0.
    Capability shortPen(block({"01 04 09 00 00 00", "0C 0D 00 37 01"}));
    // The vector ends a few bytes into item 12, well short of the 13 (0x0D) it declares.
    EXPECT_EQ(hexOf(shortPen.getItem<CapForwardCoordinatesviaNetwork>()->serialize()),
              "0C 0D 00 37 01 00 00 00 00 00 00 00 00 00 00 00");
}

TEST(CapabilityTest, SupplementByPlatform)
{
    // Fixtures: a block carrying only item 1; the same with every flag of
    // items 8, 10, 12, 13 and 14 set (so cleared flags show); with an audio
    // item that can send; with a movie-sending-format item of one entry; with
    // an empty movie-sending-format item.
    enum Fixture { OnlyIdentifier, AllSet, Audio, AudioFlagOnly, OneMovieFormat, EmptyMovieFormats };
    // One expected outcome per row: the platform, the fixture sent, and what each item must hold
    // after the parse.
    struct Row {
        unsigned platform;
        Fixture fixture;
        const char* panel;
        const char* framebuffer;
        const char* encodings;
        const char* movieEncoding;
        const char* function;
        const char* movieFormats; // sending mode : entry count
        unsigned char multiPC;
        const char* pen;
        const char* pool;
        unsigned char extended;
    };
    // The text encodingList and framebufferList give for an empty list.
    const char* none = "";
    const char* defaultMovie = "06 04 00 00 00 00";
    const char* defaultPen = "0C 0D 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
    const char* clearedPen = "0C 0D 00 00 00 00 00 00 00 00 00 0F 0F 0F 00 00";
    const char* setPen = "0C 0D 00 FF FF 05 01 64 00 C8 00 0F 0F 0F 00 00";
    const char* defaultPool = "0D 0A 00 00 00 00 00 00 00 00 00 00 00";
    const char* clearedPool = "0D 0A 00 02 00 00 00 00 00 00 00 00 00";
    const char* setPool = "0D 0A 00 03 03 E8 03 00 00 00 00 00 00";
    // Panel texts: 1024x768 for platforms 0 to 4, the default 800x600 for the rest.
    const char* older = "1024x768";
    const char* plain = "800x600";
    const char* encodings012 = "0/0 0/1 6/0 7/9";
    // OnlyIdentifier rows show what each platform adds to the defaults; AllSet rows send every
    // flag set, so cleared bits stand out: platforms 9 and 200 keep them all, lower platforms
    // clear some in items 8, 10, 12, 13 and 14.
    const Row rows[] = {
        {0, OnlyIdentifier, older, "2:1280x1024", encodings012, defaultMovie, "08 08 11 01 00 00 00 00 00 00", "0:0",
         0, defaultPen, defaultPool, 0},
        {1, OnlyIdentifier, older, "2:1600x1200", encodings012, defaultMovie, "08 08 11 01 00 00 00 00 00 00", "0:0",
         0, defaultPen, defaultPool, 0},
        {2, OnlyIdentifier, older, "2:1600x1200", encodings012, defaultMovie, "08 08 11 01 00 00 00 00 00 00", "0:0",
         0, defaultPen, defaultPool, 0},
        {3, OnlyIdentifier, older, "2:1600x1200", "0/0 0/1 6/0 7/9 7/12", defaultMovie,
         "08 08 11 03 01 00 00 00 00 00", "0:0", 0, defaultPen, defaultPool, 0},
        {4, OnlyIdentifier, older, "2:1600x1200", "0/0 0/1 6/0 7/9 7/12 7/13 7/15 7/14", "06 04 01 01 00 00",
         "08 08 13 03 03 00 00 00 00 00", "1:1", 0, defaultPen, defaultPool, 0},
        {5, OnlyIdentifier, plain, none, "0/0 0/1", defaultMovie, "08 08 13 03 00 00 00 00 00 00", "1:5", 0,
         defaultPen, defaultPool, 0},
        {6, OnlyIdentifier, plain, none, "0/1", defaultMovie, "08 08 13 00 01 00 00 00 00 00", "0:0", 0, defaultPen,
         defaultPool, 0},
        {7, OnlyIdentifier, plain, none, none, defaultMovie, "08 08 40 00 00 00 00 00 00 00", "0:0", 0, defaultPen,
         defaultPool, 0},
        {8, OnlyIdentifier, plain, none, none, defaultMovie, "08 08 00 00 00 00 00 00 00 00", "0:0", 0, defaultPen,
         defaultPool, 0},
        {9, OnlyIdentifier, plain, none, none, defaultMovie, "08 08 00 00 00 00 00 00 00 00", "0:0", 0, defaultPen,
         defaultPool, 0},

        {0, AllSet, older, "2:1280x1024", encodings012, defaultMovie, "08 08 11 F9 00 C6 00 00 00 00", "0:0", 0x3C,
         clearedPen, clearedPool, 0x0C},
        {1, AllSet, older, "2:1600x1200", encodings012, defaultMovie, "08 08 11 F9 00 C6 00 00 00 00", "0:0", 0x3C,
         clearedPen, clearedPool, 0x0C},
        {2, AllSet, older, "2:1600x1200", encodings012, defaultMovie, "08 08 11 F9 00 C6 00 00 00 00", "0:0", 0x3C,
         clearedPen, clearedPool, 0x0C},
        {3, AllSet, older, "2:1600x1200", "0/0 0/1 6/0 7/9 7/12", defaultMovie, "08 08 11 FB 01 C6 00 00 00 00",
         "0:0", 0x3C, clearedPen, clearedPool, 0x0C},
        {4, AllSet, older, "2:1600x1200", "0/0 0/1 6/0 7/9 7/12 7/13 7/15 7/14", "06 04 01 01 00 00",
         "08 08 13 FB 03 C6 00 00 00 00", "1:1", 0x3C, clearedPen, clearedPool, 0x0C},
        // Platform 5 leaves the retry bit as it was.
        {5, AllSet, plain, none, "0/0 0/1", defaultMovie, "08 08 1B FB 00 C6 00 00 00 00", "1:5", 0x3C, clearedPen,
         clearedPool, 0x0C},
        {6, AllSet, plain, none, "0/1", defaultMovie, "08 08 13 F8 01 C6 00 00 00 00", "0:0", 0x3C, clearedPen,
         clearedPool, 0x0C},
        {7, AllSet, plain, none, none, defaultMovie, "08 08 7F FF FF C6 D2 04 00 00", "0:0", 0x3C, clearedPen,
         clearedPool, 0x1F},
        {8, AllSet, plain, none, none, defaultMovie, "08 08 3F FF FF C6 D2 04 00 00", "0:0", 0x3F, clearedPen,
         clearedPool, 0x1F},
        {9, AllSet, plain, none, none, defaultMovie, "08 08 FF FF FF FF D2 04 00 00", "0:0", 0x3F, setPen, setPool,
         0x1F},
        {200, AllSet, plain, none, none, defaultMovie, "08 08 FF FF FF FF D2 04 00 00", "0:0", 0x3F, setPen,
         setPool, 0x1F},

        // Platform 5 takes the rectangle form from the audio item.
        {5, Audio, plain, none, "0/0 0/1", defaultMovie, "08 08 23 03 00 00 00 00 00 00", "1:5", 0, defaultPen,
         defaultPool, 0},
        {5, AudioFlagOnly, plain, none, "0/0 0/1", defaultMovie, "08 08 13 03 00 00 00 00 00 00", "1:5", 0,
         defaultPen, defaultPool, 0},
        // Movie formats are filled in only when the projector sent none.
        {4, OneMovieFormat, older, "2:1600x1200", "0/0 0/1 6/0 7/9 7/12 7/13 7/15 7/14", "06 04 01 01 00 00",
         "08 08 13 03 03 00 00 00 00 00", "2:1", 0, defaultPen, defaultPool, 0},
        {5, OneMovieFormat, plain, none, "0/0 0/1", defaultMovie, "08 08 13 03 00 00 00 00 00 00", "2:1", 0,
         defaultPen, defaultPool, 0},
        {4, EmptyMovieFormats, older, "2:1600x1200", "0/0 0/1 6/0 7/9 7/12 7/13 7/15 7/14", "06 04 01 01 00 00",
         "08 08 13 03 03 00 00 00 00 00", "1:1", 0, defaultPen, defaultPool, 0},
        {5, EmptyMovieFormats, plain, none, "0/0 0/1", defaultMovie, "08 08 13 03 00 00 00 00 00 00", "1:5", 0,
         defaultPen, defaultPool, 0},
        {6, EmptyMovieFormats, plain, none, "0/1", defaultMovie, "08 08 13 00 01 00 00 00 00 00", "2:0", 0,
         defaultPen, defaultPool, 0},
    };
    for (const Row& row : rows) {
        // The identifier item: the row's platform as one hex byte, then zeros.
        const std::string identifier = "01 04 " + hexOf({static_cast<unsigned char>(row.platform)}) + " 00 00 00";
        Bytes bytes;
        switch (row.fixture) {
        case OnlyIdentifier: bytes = block({identifier.c_str()}); break;
        case AllSet:
            bytes = block({identifier.c_str(), "08 08 FF FF FF FF D2 04 00 00", "0A 0A 00 3F 05 01 10 04 02 00 00 00 00",
                           setPen, setPool, "0E 01 00 1F"});
            break;
        case Audio: bytes = block({identifier.c_str(), "07 0A 01 00 01 1B 00 00 00 00 00 00"}); break;
        case AudioFlagOnly: bytes = block({identifier.c_str(), "07 0A 01 00 03 1B 00 00 00 00 00 00"}); break;
        case OneMovieFormat:
            bytes = block({identifier.c_str(), "09 0E 00 02 00 08 00 08 00 00 05 D0 02 1E 19 00 00"});
            break;
        case EmptyMovieFormats: bytes = block({identifier.c_str(), "09 02 00 02 00"}); break;
        }
        SCOPED_TRACE("platform " + std::to_string(row.platform) + " fixture " + std::to_string(row.fixture));
        Capability parsed(area(bytes).get());
        // Every fixture has a type-0 head, so each parse runs the supplement.
        EXPECT_TRUE(parsed.isSupplemented());
        const auto* panel = parsed.getItem<CapPanelResolution>();
        EXPECT_EQ(std::to_string(panel->getPanelWidth()) + "x" + std::to_string(panel->getPanelHeight()), row.panel);
        EXPECT_EQ(framebufferList(parsed), row.framebuffer);
        EXPECT_EQ(encodingList(parsed), row.encodings);
        EXPECT_EQ(hexOf(parsed.getItem<CapSupportMovieEncoding>()->serialize()), row.movieEncoding);
        EXPECT_EQ(hexOf(parsed.getItem<CapProjectorFunction>()->serialize()), row.function);
        const auto* formats = parsed.getItem<CapMovieSendingFormat>();
        EXPECT_EQ(std::to_string(formats->getSendingMode()) + ":" +
                      std::to_string(formats->getMovieSendingFormatInfoList()->size()),
                  row.movieFormats);
        EXPECT_EQ(parsed.getItem<CapMultiPC>()->getFunctionSupportFlag(), row.multiPC);
        EXPECT_EQ(hexOf(parsed.getItem<CapForwardCoordinatesviaNetwork>()->serialize()), row.pen);
        EXPECT_EQ(hexOf(parsed.getItem<CapPoolData>()->serialize()), row.pool);
        EXPECT_EQ(parsed.getItem<CapProjectorExtendedFunction>()->getExtendedFunctionCapability(), row.extended);
        // After the supplement's changes the head size still matches the written length minus
        // three.
        EXPECT_EQ(parsed.updateAllCapabilityPayloadSize(), static_cast<int>(parsed.serialize().size()) - 3);
    }
}

TEST(CapabilityTest, SuppliedEntriesCarryTheirValues)
{
    // Platform 5 supplies two encodings and five movie formats, as its table row shows; this
    // checks their bytes, which the table leaves out.
    Capability parsed(block({"01 04 05 00 00 00"}));
    const auto& encodings = *parsed.getItem<CapSupportRectEncoding>()->getSupportRectEncodingInfoList();
    ASSERT_EQ(encodings.size(), 2u);
    // A whole 22-byte entry.
    EXPECT_EQ(hexOf(encodings[1]->serialize()), "00 01 08 00 00 00 08 00 08 00 20 00 20 00 00 00 00 00 00 00 00 00");
    const auto& formats = *parsed.getItem<CapMovieSendingFormat>()->getMovieSendingFormatInfoList();
    // Each movie format entry is 12 bytes.
    const char* expected[] = {"01 00 03 00 D0 02 40 02 50 1E 01 00", "02 00 10 00 D0 02 40 02 14 1E 01 00",
                              "10 00 10 00 D0 02 40 02 14 1E 01 00", "04 00 08 00 D0 02 40 02 32 1E 01 00",
                              "08 00 08 00 D0 02 40 02 32 1E 01 00"};
    ASSERT_EQ(formats.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(hexOf(formats[i]->serialize()), expected[i]);
}

TEST(CapabilityTest, PlatformConstructorSuppliesTheOlderFamily)
{
    // The result matches the platform 0 row of SupplementByPlatform, so the block is supplemented
    // during construction.
    Capability block(0, 0, "VOLM");
    EXPECT_TRUE(block.isSupplemented());
    EXPECT_EQ(block.getItem<CapIMFirmwareVersion>()->getVersionString(), "VOLM");
    EXPECT_EQ(block.getItem<CapClientIdentifier>()->getVariation(), 0);
    EXPECT_EQ(framebufferList(block), "2:1280x1024");
    EXPECT_EQ(encodingList(block), "0/0 0/1 6/0 7/9");
    EXPECT_TRUE(block.getItem<CapProjectorFunction>()->isSupportDES());
    EXPECT_TRUE(block.getItem<CapProjectorFunction>()->isSupportInterruptConnection());
    EXPECT_EQ(block.updateAllCapabilityPayloadSize(), static_cast<int>(block.serialize().size()) - 3);
    block.supplement(); // once per initialisation
    // A repeated supplement would append 0/0 0/1 6/0 7/9 again, as the reparse in
    // CopiesAndReparses does; the list must stay at four.
    EXPECT_EQ(encodingList(block), "0/0 0/1 6/0 7/9");
}

TEST(CapabilityTest, CopiesAndReparses)
{
    Capability source(block({"01 04 00 00 00 00"}));
    // Set only to show that the copy does not take it.
    source.setName("projector");
    ASSERT_EQ(encodingList(source), "0/0 0/1 6/0 7/9");

    // The copy constructor does not run the supplement again.
    Capability copy(source);
    EXPECT_EQ(copy.serialize(), source.serialize());
    EXPECT_EQ(encodingList(copy), "0/0 0/1 6/0 7/9");
    EXPECT_TRUE(copy.isSupplemented());
    EXPECT_EQ(copy.getName(), "");

    // Re-initialising from a block parses its bytes as received, supplement
    // included.
    Capability reparsed;
    // initialize() parses source's bytes, which already hold the supplied entries, and supplements
    // them again, so the list doubles.
    reparsed.initialize(source);
    EXPECT_EQ(encodingList(reparsed), "0/0 0/1 6/0 7/9 0/0 0/1 6/0 7/9");

    // Parsing the same bytes twice gives the same block.
    const Bytes bytes = block({"01 04 00 00 00 00"});
    EXPECT_EQ(Capability(bytes).serialize(), Capability(bytes).serialize());
}

TEST(CapabilityTest, ListSettersLeaveNoStaleSizes)
{
    // Platform 9 adds no encodings, so after the setter the list holds only the entry set here.
    Capability source(block({"01 04 09 00 00 00"}));
    auto list = std::make_unique<RectEncodingInfoList>();
    list->push_back(std::make_unique<RectEncodingInfo>(7, 9, 8, 0, 8, 8, 32, 32, 0, 0, 0, 0));
    source.getItem<CapSupportRectEncoding>()->setSupportRectEncodingInfoList(std::move(list));
    // Each setter changes its item's size: the encoding list, the IDs and the extended bytes.
    source.getItem<CapClientResolution>()->setResolutionIDs(hex("02 07"));
    source.getItem<CapProjectorExtendedFunction>()->setExtendedUnknownCapabilities(hex("AA"));

    const Bytes written = source.serialize();
    // The head written must already count the new sizes.
    EXPECT_EQ(written[1] | written[2] << 8, static_cast<int>(written.size()) - 3);
    Capability copy(source);
    EXPECT_EQ(encodingList(copy), "7/9");
    EXPECT_EQ(hexOf(copy.getItem<CapClientResolution>()->getResolutionIDs()), "02 07");
    EXPECT_EQ(hexOf(copy.getItem<CapProjectorExtendedFunction>()->getExtendedUnknownCapabilities()), "AA");
    EXPECT_EQ(copy.serialize(), written);
}

TEST(CapabilityTest, AddsRecomputeTheBlockSize)
{
    Capability block;
    // A default block's payload is 112, so the adds below bring it to 118, 140 and 152.
    const int before = block.updateAllCapabilityPayloadSize();
    // Each add returns 1 and grows the payload by its entry's size: 6 for a framebuffer entry, 22
    // for a rect encoding, 12 for a movie format.
    EXPECT_EQ(block.addFramebufferResolutionInfo(2, 1920, 1080), 1);
    EXPECT_EQ(block.getItem<CapAllCapability>()->getPayloadSize(), before + 6);
    EXPECT_EQ(block.addRectEncodingInfo(new RectEncodingInfo(7, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)), 1);
    EXPECT_EQ(block.getItem<CapAllCapability>()->getPayloadSize(), before + 6 + 22);
    EXPECT_EQ(block.addMovieSendingFormatInfo(1, 0, 3, 0, 720, 576, 80, 30, 1, 0), 1);
    EXPECT_EQ(block.getItem<CapAllCapability>()->getPayloadSize(), before + 6 + 22 + 12);
    EXPECT_EQ(block.getItem<CapAllCapability>()->getPayloadSize(), static_cast<int>(block.serialize().size()) - 3);
}

TEST(CapabilityTest, RemovedItemsBelongToTheCaller)
{
    Capability block;
    // The removed item passes to the caller and the block keeps no item 10; a second removal gives
    // nullptr.
    CapBase* removed = block.removeMultiPC();
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->getCapabilityType(), 10);
    EXPECT_EQ(block.getMultiPC(), nullptr);
    EXPECT_EQ(block.removeMultiPC(), nullptr);
    // The caller deletes what it removed.
    delete removed;

    // The unique_ptr owns the removed item 9.
    std::unique_ptr<CapBase> formats(block.removeMovieSendingFormat());
    // With item 9 gone, adding an entry to it returns -1.
    EXPECT_EQ(block.addMovieSendingFormatInfo(new MovieSendingFormatInfo()), -1);
    // Recomputes the head size once both items are gone.
    block.updateAllCapabilityPayloadSize();
    const Bytes written = block.serialize();
    // The default 115 bytes less item 10 (13 bytes) and item 9 (5 bytes), as kDefaultTailHex
    // spells them out.
    EXPECT_EQ(written.size(), 115u - 13u - 5u);
    // A copy of a block without items 9 and 10 has them in their defaults.
    Capability copy(block);
    // Copying fills the missing items 9 and 10 with defaults, back to 115 bytes.
    EXPECT_NE(copy.getMultiPC(), nullptr);
    EXPECT_EQ(copy.serialize().size(), 115u);
}

TEST(CapabilityTest, ReadsAFile)
{
    lumora::test::TempDir folder;
    const Bytes bytes = block({"01 04 09 00 00 00", "03 06 80 07 38 04 00 00"});
    const auto path = folder.write("capability.bin", std::string(bytes.begin(), bytes.end()));
    // A block read from a file must match the same bytes given as a vector.
    Capability fromFile(path.string());
    EXPECT_EQ(fromFile.serialize(), Capability(bytes).serialize());
    EXPECT_EQ(fromFile.getItem<CapPanelResolution>()->getPanelWidth(), 1920);

    // A missing file gives the default block.
    Capability missing((folder / "missing.bin").string());
    EXPECT_EQ(missing.serialize(), Capability().serialize());
}

TEST(CapabilityTest, TextForms)
{
    Capability block;
    block.setName("PJ-1");
    EXPECT_EQ(captured([&](FILE* f) { block.printName(f); }), "PJ-1\n");
    std::string expectedText;
    std::string expectedPrint;
    std::string expectedDump;
    // Each expected text is built from the items' own toString() and serialize(), in type order.
    for (int type = 0; type < Capability::kItemTypeCount; ++type) {
        const CapBase* item = block.getCapBaseFromTypeNumber(static_cast<unsigned char>(type));
        // toString() follows each item's text with a blank line; print() puts a newline before and
        // after it; dump() writes a newline, then one byte per line as two lowercase hex digits.
        expectedText += item->toString() + "\n\n";
        expectedPrint += "\n" + item->toString() + "\n";
        expectedDump += "\n";
        for (unsigned char byte : item->serialize()) {
            // Four chars hold two digits, the newline and the terminator.
            char line[4];
            std::snprintf(line, sizeof line, "%02x\n", byte);
            expectedDump += line;
        }
    }
    EXPECT_EQ(block.toString(), expectedText);
    // The head's text gives the type in hex and the payload size 112 padded to five digits.
    EXPECT_TRUE(block.toString().starts_with("[type=0x00 size=00112] (AllCapability)\n"));
    EXPECT_EQ(captured([&](FILE* f) { block.print(f); }), expectedPrint);
    EXPECT_EQ(captured([&](FILE* f) { block.dump(f); }), expectedDump);
}
