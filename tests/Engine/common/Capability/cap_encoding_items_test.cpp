/*
 * Tests the capability items for framebuffer resolutions and rectangle encodings: the element
 * classes, the items that own lists of them, and the capencoding word and name helpers. Items are
 * read from bytes and written back, and the one-byte payload size limits how many elements fit, 42
 * six-byte resolutions or 11 twenty-two-byte encoding entries. For encodings the test checks the
 * matching rule, the rules combined across entries, and reading whole entries even when the size
 * byte and the received bytes disagree.
 */
#include <gtest/gtest.h>

#include "Engine/common/Capability/CapEncodingItems.h"
#include "CapTestSupport.h"

using namespace captest;

namespace {

// Two rectangle-encoding entries: ZVQ and JPEG, as an older projector sends
// them (22 bytes each).
constexpr const char* kZvqEntry = "07 0B 08 00 00 00 08 00 08 00 10 00 08 00 00 02 00 02 00 00 00 00";
constexpr const char* kJpegEntry = "07 09 08 00 00 00 04 00 00 00 20 00 20 00 00 02 00 02 00 00 00 00";

// Joins byte pieces in order to build one received buffer.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace

TEST(FramebufferResolutionInfoTest, ColourSpaceBits)
{
    struct Case {
        unsigned char id;
        const char* name;
        bool high, little, xAndB, padding;
        int bpp;
    } cases[] = {
        {10, "BGRX8888", false, true, false, true, 32},
        {3, "BGR565", true, true, false, false, 16},
        {0, "RGB888", false, false, false, false, 24},
        {14, "XBGR8888", false, true, true, true, 32},
        {255, "", true, true, true, true, 16},
        {5, "", true, false, true, false, 16},
    };
    for (const Case& c : cases) {
        FramebufferResolutionInfo info(c.id, 1, 1);
        SCOPED_TRACE(int(c.id));
        EXPECT_STREQ(FramebufferResolutionInfo::colorspaceName(c.id), c.name);
        EXPECT_EQ(info.isHighColor(), c.high);
        // Each pair of predicates is an exact complement.
        EXPECT_EQ(info.isFullColor(), !c.high);
        EXPECT_EQ(info.isLittleEndian(), c.little);
        EXPECT_EQ(info.isBigEndian(), !c.little);
        EXPECT_EQ(info.isXandB(), c.xAndB);
        EXPECT_EQ(info.isXandR(), !c.xAndB);
        EXPECT_EQ(info.isPaddingX(), c.padding);
        EXPECT_EQ(info.getColorspaceBpp(), c.bpp);
    }
}

TEST(FramebufferResolutionInfoTest, DefaultsNullObjectAndText)
{
    FramebufferResolutionInfo info;
    // The default has colour id 0xff, no colour space name (hence the empty brackets) and 800x600
    // with four-digit fields.
    EXPECT_EQ(info.toString(), "maxResolution(colorID:0xff) [] = 0800x0600");
    EXPECT_EQ(info.getColorspaceBpp(), 16);
    EXPECT_FALSE(info.isNullObject());
    EXPECT_TRUE(FramebufferResolutionInfo::getNullObject()->isNullObject());
    // The six bytes are id, reserved byte, then width and height as little-endian 16-bit values:
    // 1280 = 0x0500 gives "00 05" and 800 = 0x0320 gives "20 03".
    EXPECT_EQ(hexOf(FramebufferResolutionInfo(2, 1280, 800).serialize()), "02 00 00 05 20 03");
}

TEST(CapSupportFramebufferResolutionTest, ReadsWritesAndPrints)
{
    // The header declares 12 bytes, which is two six-byte elements; the second one reads 0x0780 =
    // 1920 and 0x0438 = 1080.
    const Bytes bytes = hex("04 0C 02 00 00 05 20 03 0A 07 80 07 38 04");
    CapSupportFramebufferResolution item(bytes);
    ASSERT_EQ(item.getFramebufferResolutionInfoList()->size(), 2u);
    const FramebufferResolutionInfo& second = *item.getFramebufferResolutionInfoList()->at(1);
    EXPECT_EQ(second.getColorspaceID(), 10);
    EXPECT_EQ(second.getReserved1(), 7);
    EXPECT_EQ(second.getMaxWidth(), 1920);
    EXPECT_EQ(second.getMaxHeight(), 1080);
    EXPECT_EQ(item.serialize(), bytes);
    EXPECT_EQ(item.toString(), "[type=0x04 size=00012] (FramebufferResolution)\n"
                               "maxResolution(colorID:0x02) [BGR888] = 1280x0800\n"
                               "maxResolution(colorID:0x0a) [BGRX8888] = 1920x1080");
    EXPECT_EQ(hexOf(CapSupportFramebufferResolution().serialize()), "04 00");
}

TEST(CapSupportFramebufferResolutionTest, RefusesAnElementBeyondTheSizeByte)
{
    CapSupportFramebufferResolution item;
    // add returns the new element count; 42 * 6 = 252 fits the size byte, while a 43rd element
    // would make 258.
    for (int i = 1; i <= 42; ++i)
        ASSERT_EQ(item.add(2, 640, 480), i);
    EXPECT_EQ(item.add(2, 640, 480), -1);
    EXPECT_EQ(item.add(new FramebufferResolutionInfo(1, 2, 3)), -1);
    EXPECT_EQ(item.getFramebufferResolutionInfoList()->size(), 42u);
    const Bytes bytes = item.serialize();
    EXPECT_EQ(bytes.size(), 2u + 252u);
    EXPECT_EQ(bytes[1], 252);
}

TEST(RectEncodingInfoTest, MatchingRule)
{
    struct Case {
        unsigned char elementType, elementSub, askedType, askedSub;
        bool matches;
    } cases[] = {
        {6, 3, 6, 0, true},     // other types compare the type alone
        {7, 6, 7, 9, false},    // type 7 compares the sub-type
        {7, 9, 7, 9, true},     //
        {254, 2, 254, 1, false}, //
        {0, 1, 0, 1, true},     //
        {0, 1, 0, 0, false},    //
        {255, 255, 6, 0, false}, //
    };
    for (const Case& c : cases) {
        // Only the type and sub-type matter here, so every rule field is 0.
        RectEncodingInfo info(c.elementType, c.elementSub, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        EXPECT_EQ(info.isSupportEncoding(c.askedType, c.askedSub), c.matches)
            << int(c.elementType) << "/" << int(c.elementSub) << " asked " << int(c.askedType) << "/"
            << int(c.askedSub);
        // word puts the type in the low byte and the sub-type in the high byte, so 7/9 becomes
        // 0x0907, which the names test calls JPEG.
        EXPECT_EQ(info.isSupportEncoding(capencoding::word(c.askedType, c.askedSub)), c.matches);
    }
}

TEST(RectEncodingInfoTest, AlignPicCountsOnlyForAlignedEncodings)
{
    // The last argument is AlignPic; 7/9 is not an aligned encoding, so the getter gives 0 and
    // serialize writes 0 in the final two bytes, while 7/6 writes 16 as "10 00".
    RectEncodingInfo jpeg(7, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16);
    EXPECT_FALSE(jpeg.isAlignedEncoding());
    EXPECT_EQ(jpeg.getAlignPic(), 0);
    EXPECT_EQ(hexOf(jpeg.serialize()), "07 09 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");

    RectEncodingInfo aligned(7, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16);
    EXPECT_TRUE(aligned.isAlignedEncoding());
    EXPECT_EQ(aligned.getAlignPic(), 16);
    EXPECT_EQ(hexOf(aligned.serialize()), "07 06 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 10 00");

    CapSupportRectEncoding item;
    item.add(new RectEncodingInfo(jpeg));
    EXPECT_EQ(item.getAlignPic(), 0);
    item.add(7, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12);
    item.add(7, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8);
    // The item combines AlignPic as the least common multiple over the aligned entries, lcm(12, 8)
    // = 24, with the JPEG entry left out.
    EXPECT_EQ(item.getAlignPic(), 24);
    EXPECT_TRUE(RectEncodingInfo::getNullObject()->isNullObject());
}

TEST(CapSupportRectEncodingTest, CombinedRulesSatisfyEveryEncoding)
{
    CapSupportRectEncoding item;
    // The arguments are type, sub-type, alignX, alignY, unit width and height, min width and
    // height, max width and height, throughput and AlignPic; 0 means no rule and is skipped below.
    item.add(7, 9, 8, 0, 16, 8, 32, 16, 0, 0, 100, 0);
    item.add(7, 11, 16, 4, 24, 0, 64, 8, 1024, 768, 0, 0);
    item.add(6, 0, 0, 0, 0, 6, 0, 0, 2048, 1024, 50, 0);
    // Align and unit combine by lcm (lcm(8, 16) = 16, lcm(16, 24) = 48, lcm(8, 6) = 24), minimums
    // by the largest value (64, 16), and maximums and throughput by the smallest nonzero value
    // (1024, 768, 50).
    EXPECT_EQ(item.getAlignX(), 16);
    EXPECT_EQ(item.getAlignY(), 4);
    EXPECT_EQ(item.getUnitWidth(), 48);
    EXPECT_EQ(item.getUnitHeight(), 24);
    EXPECT_EQ(item.getMinWidth(), 64);
    EXPECT_EQ(item.getMinHeight(), 16);
    EXPECT_EQ(item.getMaxWidth(), 1024);
    EXPECT_EQ(item.getMaxHeight(), 768);
    EXPECT_EQ(item.getThroughput(), 50);
    EXPECT_EQ(item.getAlignPic(), 0);

    CapSupportRectEncoding empty;
    for (unsigned short rule : {empty.getAlignX(), empty.getAlignY(), empty.getUnitWidth(), empty.getUnitHeight(),
                                empty.getMinWidth(), empty.getMinHeight(), empty.getMaxWidth(), empty.getMaxHeight(),
                                empty.getThroughput(), empty.getAlignPic()})
        EXPECT_EQ(rule, 0);
    // An item without entries supports nothing; 6/5 matches because type 6 compares the type
    // alone, and no entry is LZO.
    EXPECT_FALSE(empty.isSupportEncoding(capencoding::JPEG));
    EXPECT_TRUE(item.isSupportEncoding(capencoding::JPEG));
    EXPECT_TRUE(item.isSupportEncoding(6, 5));
    EXPECT_FALSE(item.isSupportEncoding(capencoding::LZO));
}

TEST(CapSupportRectEncodingTest, ReadsAndWritesEntries)
{
    // Size 0x2C = 44 holds exactly two 22-byte entries.
    const Bytes bytes = concat({hex("05 2C"), hex(kZvqEntry), hex(kJpegEntry)});
    CapSupportRectEncoding item(bytes);
    ASSERT_EQ(item.getSupportRectEncodingInfoList()->size(), 2u);
    EXPECT_EQ(item.serialize(), bytes);
    // The COMMON line shows the combined rules, for example RectMin 32x32 as the larger of 16x8
    // and 32x32, and RectUnit 8x8 from lcm(8, 4) with the 0 height skipped.
    EXPECT_EQ(item.toString(),
              "[type=0x05 size=00044] (SupportRectEncoding)\n"
              "COMMON: Align=(8,0), RectUnit=8x8, RectMin=32x32, RectMax=512x512, Thrput=0, AlignPic=0\n"
              "RfbEncodingType=0x07, SubEncodingType=0x0b, [ZVQ], Align=(8,0), RectUnit=8x8, RectMin=16x8, "
              "RectMax=512x512, Thrput=0, AlignPic=0\n"
              "RfbEncodingType=0x07, SubEncodingType=0x09, [JPEG], Align=(8,0), RectUnit=4x0, RectMin=32x32, "
              "RectMax=512x512, Thrput=0, AlignPic=0");

    CapSupportRectEncoding three;
    three.add(7, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
    three.add(7, 6, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
    three.add(0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
    const Bytes written = three.serialize();
    // Three entries take 3 * 22 = 66 bytes.
    ASSERT_EQ(written.size(), 2u + 66u);
    EXPECT_EQ(written[1], 66);
    CapSupportRectEncoding reread(written);
    ASSERT_EQ(reread.getSupportRectEncodingInfoList()->size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(reread.getSupportRectEncodingInfoList()->at(i)->serialize(),
                  three.getSupportRectEncodingInfoList()->at(i)->serialize());
    EXPECT_EQ(reread.getSupportRectEncodingInfoList()->at(0)->getAlignPic(), 0); // JPEG: masked
    // The 7/6 entry is an aligned encoding and keeps its AlignPic of 10.
    EXPECT_EQ(reread.getSupportRectEncodingInfoList()->at(1)->getAlignPic(), 10);

    // A declared size of 0 leaves the trailing bytes unread, and writing back gives only the
    // header.
    CapSupportRectEncoding none(hex("05 00 07 09"));
    EXPECT_TRUE(none.getSupportRectEncodingInfoList()->empty());
    EXPECT_EQ(hexOf(none.serialize()), "05 00");
}

TEST(CapSupportRectEncodingTest, ShortSizeReadsWholeEntriesAndWritesTheirSize)
{
    // Declared 40 bytes for two entries: the second runs on into the bytes
    // that follow the item; written back, the item declares its 44 bytes.
    const Bytes entries = concat({hex(kZvqEntry), hex(kJpegEntry)});
    const Bytes received = concat({hex("05 28"), entries, hex("06 04 00 00 00 00")});
    CapSupportRectEncoding item(received);
    ASSERT_EQ(item.getSupportRectEncodingInfoList()->size(), 2u);
    // Writing recomputes the size byte from the entries, 0x2C, and drops the following item's
    // bytes.
    EXPECT_EQ(item.serialize(), concat({hex("05 2C"), entries}));

    // An entry cut by the end of the bytes received reads 0 beyond it; no
    // entry starts past that end.
    const Bytes cut = concat({hex("05 FF"), hex(kZvqEntry), hex("07 09 08 00")});
    CapSupportRectEncoding partial(cut);
    ASSERT_EQ(partial.getSupportRectEncodingInfoList()->size(), 2u);
    const RectEncodingInfo& last = *partial.getSupportRectEncodingInfoList()->at(1);
    // Only four bytes of the second entry arrived: sub-type 9 and alignX 8 are read, and every
    // field after them is 0.
    EXPECT_EQ(last.getSubEncodingType(), 9);
    EXPECT_EQ(last.getAlignX(), 8);
    EXPECT_EQ(last.getAlignY(), 0);
    EXPECT_EQ(last.getMaxWidth(), 0);
}

TEST(CapSupportRectEncodingTest, RefusesAnElementBeyondTheSizeByte)
{
    CapSupportRectEncoding item;
    for (int i = 1; i <= 11; ++i)
        ASSERT_EQ(item.add(7, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), i);
    EXPECT_EQ(item.add(7, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(item.serialize()[1], 242);
}

TEST(CapSupportRectEncodingTest, ReplacedListIsWrittenWithItsOwnSize)
{
    CapSupportRectEncoding item;
    item.add(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    auto list = std::make_unique<RectEncodingInfoList>();
    list->push_back(std::make_unique<RectEncodingInfo>(7, 9, 8, 0, 8, 8, 32, 32, 0, 0, 0, 0));
    list->push_back(std::make_unique<RectEncodingInfo>(7, 12, 8, 0, 8, 8, 32, 32, 0, 0, 0, 0));
    // The item takes ownership of the new list, and the payload size follows its two entries, 44,
    // instead of the earlier single entry.
    item.setSupportRectEncodingInfoList(std::move(list));
    EXPECT_EQ(item.getPayloadSize(), 44);
    const Bytes written = item.serialize();
    EXPECT_EQ(written[1], 44);
    CapSupportRectEncoding copy(item);
    EXPECT_EQ(copy.serialize(), written);
    ASSERT_EQ(copy.getSupportRectEncodingInfoList()->size(), 2u);
    // The copy keeps the 7/12 entry, word 0x0C07, which the names test calls LZO.
    EXPECT_TRUE(copy.isSupportEncoding(capencoding::LZO));

    item.setSupportRectEncodingInfoList(nullptr);
    // With no list, add refuses the entry and serialize writes an empty header.
    EXPECT_EQ(item.add(7, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(hexOf(item.serialize()), "05 00");
}

TEST(CapEncodingNamesTest, NamesOfEncodingWords)
{
    struct Case {
        unsigned short word;
        const char* name;
    } cases[] = {{0x0000, "RAW32"},       {0x0100, "RAW16"}, {0x0200, "RAW24"}, {0x0006, "ZLIB"},
                 {0x0607, "JPEGALIGNED"}, {0x0707, "RAWEXALIGNED"}, {0x0907, "JPEG"}, {0x0B07, "ZVQ"},
                 {0x0C07, "LZO"},         {0x0D07, "RAWEX"}, {0x0E07, "LZOEX"}, {0x0F07, "JPEGEX"},
                 {0x01FE, "N/A"},         {0x02FE, "N/A"},   {0xFFFF, "N/A"},   {0x0306, "N/A"}};
    for (const Case& c : cases)
        EXPECT_STREQ(capencoding::name(c.word), c.name) << c.word;
}

TEST(CapSupportRectEncodingTest, ReadsNoMoreEntriesThanItsSizeByteCounts)
{
    // 255 declared bytes would start a twelfth entry (264 bytes): the item
    // keeps the eleven that fit in its size byte.
    Bytes received = hex("05 FF");
    received.resize(2 + 300, 0x07);
    CapSupportRectEncoding item(received);
    // Reading stops after eleven entries, and writing back declares their 242 bytes.
    EXPECT_EQ(item.getSupportRectEncodingInfoList()->size(), 11u);
    EXPECT_EQ(item.serialize()[1], 242);

    Bytes frames = hex("04 FF");
    // For resolutions, 255 declared bytes hold 42 whole six-byte elements (252 bytes), so the rest
    // of the 300 bytes is ignored.
    frames.resize(2 + 300, 0x02);
    CapSupportFramebufferResolution framebuffer(frames);
    EXPECT_EQ(framebuffer.getFramebufferResolutionInfoList()->size(), 42u);
    EXPECT_EQ(framebuffer.serialize()[1], 252);
}
