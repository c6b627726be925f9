// Capability lists: the encoding choice of every protocol generation for one
// block and for lists (one table), and the all/any/minimum/maximum answers.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "CapTestSupport.h"
#include "Engine/common/Capability/CapabilityList.h"

using namespace captest;

namespace {

using Encodings = std::vector<unsigned short>;

// A block of the platform listing exactly these encodings (no supplement).
std::unique_ptr<Capability> Listing(unsigned char platform, const Encodings& encodings)
{
    // Builds a block that carries only a platform and rectangle encodings, so each encoding choice
    // in the matrix depends on nothing but those two.
    auto block = std::make_unique<Capability>();
    block->setPlatform(platform);
    // Each word is split with its low byte as the first encoding argument and its high byte as the
    // second; for example 0x0907 passes 7 and then 9. The ten zeros that follow leave every
    // alignment, size and throughput rule unset.
    for (unsigned short word : encodings)
        block->addRectEncodingInfo(static_cast<unsigned char>(word & 0xFF), static_cast<unsigned char>(word >> 8), 0,
                                   0, 0, 0, 0, 0, 0, 0, 0, 0);
    return block;
}

// Keeps the blocks alive next to the list that points at them, because the list is given only raw
// pointers.
struct Blocks {
    std::vector<std::unique_ptr<Capability>> owned;
    CapabilityList list;

    Capability& add(std::unique_ptr<Capability> block)
    {
        // The pointer is taken before the move. Moving the unique_ptr leaves the block itself in
        // place, so the list's pointer stays valid for as long as owned holds it.
        list.add(block.get());
        owned.push_back(std::move(block));
        // Returns the stored block so callers can keep setting fields after it is listed. The
        // tests below expect the list to see those later changes.
        return *owned.back();
    }
};

// Short aliases keep each matrix row on one line. NONE is the expected answer when no listed
// encoding fits.
constexpr unsigned short R32 = capencoding::RAW32, R16 = capencoding::RAW16, ZL = capencoding::ZLIB,
                         JA = capencoding::JPEGALIGNED, RXA = capencoding::RAWEXALIGNED, JP = capencoding::JPEG,
                         ZVQ = capencoding::ZVQ, LZO = capencoding::LZO, RX = capencoding::RAWEX,
                         NONE = capencoding::None;

} // namespace

// Each row: the blocks (platform and encodings), the depth asked and the
// words expected for raw, picture and flat content of the older generations
// (TRV and UD11 answer alike) and for the newest generation (one word for
// every content). A row of one block is asked of the block and of the list.
TEST(CapabilityList, EncodingChoiceMatrix)
{
    // One block of a row: its platform code and the encoding words it lists, in that order.
    struct Block {
        unsigned char platform;
        Encodings encodings;
    };
    // Rows with no blocks fix the empty list's defaults, which depend on depth for raw content.
    // Multi-block rows count only encodings that every block lists: in "LZO listed by one", flat
    // content drops from LZO to JPEG. Platform codes 0 to 4 make the older generations fall back
    // from RAWEX forms to RAW32 or RAW16, while UD20 still picks them.
    const struct {
        const char* name;
        std::vector<Block> blocks;
        unsigned short depth, raw, pic, flat, ud20;
    } rows[] = {
        {"nothing listed", {{7, {}}}, 32, NONE, NONE, NONE, NONE},
        {"RAWEX on a newer family", {{7, {R32, RX}}}, 32, RX, RX, RX, RX},
        {"RAWEX on an older family", {{2, {R32, RX}}}, 32, R32, R32, R32, RX},
        {"RAW16 first at depth 16", {{7, {R16, RXA}}}, 16, R16, R16, R16, RXA},
        {"RAWEXALIGNED at depth 24", {{7, {R16, RXA}}}, 24, RXA, RXA, RXA, RXA},
        {"older family at depth 24", {{0, {R16, RXA}}}, 24, R16, R16, R16, RXA},
        {"unknown depth", {{7, {R16, RXA}}}, 8, NONE, NONE, NONE, RXA},
        {"depth 12", {{7, {R32}}}, 12, NONE, NONE, NONE, R32},
        {"flat prefers LZO", {{7, {LZO, ZL, R32}}}, 32, R32, R32, LZO, R32},
        {"codec and JPEG", {{7, {ZVQ, JP}}}, 16, NONE, JP, ZVQ, ZVQ},
        {"JPEG aligned on an older family", {{4, {JA, JP, R16}}}, 16, R16, JA, JA, R16},
        {"default platform", {{255, {R32}}}, 16, R32, R32, R32, R32},
        {"ZLIB before the codec", {{5, {ZL, RX, RXA, R32}}}, 32, RXA, RXA, ZL, RXA},
        {"older family with RAWEX forms only", {{3, {LZO, RXA, RX}}}, 32, NONE, NONE, LZO, RXA},
        {"platform 4 is older", {{4, {RX, R16}}}, 32, R16, R16, R16, RX},
        {"platform 5 is newer", {{5, {RX, R16}}}, 32, RX, RX, RX, RX},
        {"empty list at depth 16", {}, 16, R16, JA, LZO, RXA},
        {"empty list at depth 24", {}, 24, RXA, JA, LZO, RXA},
        {"empty list at depth 8", {}, 8, NONE, JA, LZO, RXA},
        {"common encodings only", {{7, {JP, LZO, R32}}, {8, {JP, LZO, R32}}}, 32, R32, JP, LZO, R32},
        {"LZO listed by one", {{7, {JP, LZO, R32}}, {8, {JP, R32}}}, 32, R32, JP, JP, R32},
        {"one older block excludes RAWEX", {{3, {RXA, R32}}, {8, {RXA, R32}}}, 32, R32, R32, R32, RXA},
        {"disjoint lists", {{7, {JP}}, {8, {LZO}}}, 32, NONE, NONE, NONE, NONE},
    };
    // Each row starts from a fresh list, so the blocks of one row never carry into the next.
    for (const auto& row : rows) {
        // Puts the row's name into any failure message from this iteration.
        SCOPED_TRACE(row.name);
        Blocks blocks;
        for (const Block& block : row.blocks)
            blocks.add(Listing(block.platform, block.encodings));
        const unsigned short d = row.depth;
        // A generic lambda runs the same expectations against a CapabilityList and against a
        // single Capability, since both offer these getters.
        auto expectChoices = [&](const auto& asked) {
            EXPECT_EQ(asked.getEncodingTRVRaw(d), row.raw);
            EXPECT_EQ(asked.getEncodingTRVPic(d), row.pic);
            EXPECT_EQ(asked.getEncodingTRVFlat(d), row.flat);
            EXPECT_EQ(asked.getEncodingUD11Raw(d), row.raw);
            EXPECT_EQ(asked.getEncodingUD11Pic(d), row.pic);
            EXPECT_EQ(asked.getEncodingUD11Flat(d), row.flat);
            EXPECT_EQ(asked.getEncodingUD20Raw(d), row.ud20);
            EXPECT_EQ(asked.getEncodingUD20Pic(d), row.ud20);
            EXPECT_EQ(asked.getEncodingUD20Flat(d), row.ud20);
        };
        // The list is always asked, including for rows with no blocks, which have nothing else to
        // ask.
        expectChoices(blocks.list);
        // With one block, the list must answer exactly as that block does. With several blocks,
        // only the combined answer is checked.
        if (row.blocks.size() == 1)
            expectChoices(*blocks.owned.front());
    }
}

TEST(CapabilityList, EmptyListAnswers)
{
    // With no blocks, the list answers every-block questions true and any-block questions false,
    // and most numbers as 0. getDataBpp still falls back to 32 for 24, 16 for 16 and 0 for 12.
    const CapabilityList list;
    EXPECT_TRUE(list.isSupportJPEG());
    EXPECT_TRUE(list.isSupportDES());
    EXPECT_TRUE(list.isVolm2HoxeOnly());
    EXPECT_FALSE(list.isVolm2HoxeIncluding());
    EXPECT_FALSE(list.isSupportPinCodeWithMultiPC());
    EXPECT_EQ(list.getAlignX(), 0);
    EXPECT_EQ(list.getMaxWidth(), 0);
    EXPECT_EQ(list.getMpcMaxUser(), 0);
    EXPECT_EQ(list.getMaxRectDataSize(), 0u);
    EXPECT_EQ(list.getDataWidth(32), 0);
    EXPECT_EQ(list.getDataBpp(24), 32);
    EXPECT_EQ(list.getDataBpp(16), 16);
    EXPECT_EQ(list.getDataBpp(12), 0);
    // High-quality resize is expected even with no blocks, at an ordinary 1024 x 768 source.
    EXPECT_TRUE(list.isHighQualityResizeRequired(1024, 768));
    EXPECT_EQ(list.getDesktopOverCheckFlag(20000, 20000), 0u);
    EXPECT_TRUE(list.getClientResolutionIDs().empty());
    // No block means no movie format entries and no entry list, so both lookups give nullptr.
    EXPECT_EQ(list.getMovieSendingFormatInfo(8), nullptr);
    EXPECT_EQ(list.getMovieSendingFormatInfoList(), nullptr);
    EXPECT_EQ(list.toString(), "");
}

TEST(CapabilityList, NumbersCombineOverTheBlocks)
{
    Blocks blocks;
    // Two blank blocks are listed first and filled in afterwards, so the list must read their
    // current values when asked rather than copy them on add.
    Capability& a = blocks.add(std::make_unique<Capability>());
    Capability& b = blocks.add(std::make_unique<Capability>());
    // type 7/9 with align X, unit width, minimum width, maximum width, throughput, align Y.
    a.addRectEncodingInfo(7, 9, 8, 0, 16, 4, 32, 8, 0, 600, 0, 0);
    // Arguments after the type come in pairs: align X/Y, unit width/height, minimum width/height,
    // maximum width/height, then throughput and align-pic. For b: align Y 6, unit 24 x 6, minimum
    // 64 x 0, maximum 1920 x 0, throughput 30. Unit height is the least common multiple of 4 and
    // 6, which is 12. Minimum height is the larger of 8 and 0. Maximum height is 600, because b's
    // 0 sets no limit.
    b.addRectEncodingInfo(7, 9, 0, 6, 24, 6, 64, 0, 1920, 0, 30, 0);
    a.setPlatform(3);
    b.setPlatform(8);
    // For multi-PC and pen-forwarding fields, counts, positions and upper versions combine to the
    // smaller value, and lower versions to the larger. For example, max version is min(3, 2) = 2
    // and min version is max(1, 2) = 2.
    a.setMpcMaxUser(4);
    b.setMpcMaxUser(16);
    a.setMpcMaxVersion(3);
    b.setMpcMaxVersion(2);
    a.setMpcMinVersion(1);
    b.setMpcMinVersion(2);
    a.setMpcMaxDisplay(4);
    b.setMpcMaxDisplay(1);
    a.setMpcMaxAudio(0);
    b.setMpcMaxAudio(2);
    a.setFCNMaxSupportVersion(5);
    b.setFCNMaxSupportVersion(3);
    a.setFCNMinSupportVersion(1);
    b.setFCNMinSupportVersion(2);
    a.setFCNMaxPosX(4095);
    b.setFCNMaxPosX(32767);
    a.setFCNMaxPosY(0);
    b.setFCNMaxPosY(100);
    const CapabilityList& list = blocks.list;
    EXPECT_EQ(list.getAlignX(), 8);         // the block without a rule sets none
    EXPECT_EQ(list.getAlignY(), 6);
    EXPECT_EQ(list.getUnitWidth(), 48);     // least common multiple of 16 and 24
    EXPECT_EQ(list.getUnitHeight(), 12);
    EXPECT_EQ(list.getMinWidth(), 64);      // the larger minimum
    EXPECT_EQ(list.getMinHeight(), 8);
    EXPECT_EQ(list.getMaxWidth(), 1920);    // 0 is no limit
    EXPECT_EQ(list.getMaxHeight(), 600);
    EXPECT_EQ(list.getThroughput(), 30);
    EXPECT_EQ(list.getAlignPic(), 0);
    // Platform bounds are the largest and smallest codes among the blocks: 8 and 3.
    EXPECT_EQ(list.getMaxPlatform(), 8);
    EXPECT_EQ(list.getMinPlatform(), 3);
    EXPECT_EQ(list.getMpcMaxUser(), 4);
    EXPECT_EQ(list.getMpcMaxVersion(), 2);
    EXPECT_EQ(list.getMpcMinVersion(), 2);
    EXPECT_EQ(list.getMpcMaxDisplay(), 1);
    EXPECT_EQ(list.getMpcMaxAudio(), 0);    // every block counts, zeros too
    EXPECT_EQ(list.getFCNMaxSupportVersion(), 3);
    EXPECT_EQ(list.getFCNMinSupportVersion(), 2);
    EXPECT_EQ(list.getFCNMaxPosX(), 4095);
    EXPECT_EQ(list.getFCNMaxPosY(), 0);
}

TEST(CapabilityList, MaxRectDataSizeComparesUnsigned)
{
    // The smallest non-zero limit wins, compared as unsigned. Read as signed, 0x90000000 would be
    // negative and would beat 1000. A zero is skipped unless every block has zero, which yields 0.
    const struct {
        std::vector<uint32_t> limits;
        uint32_t expected;
    } cases[] = {
        {{0x90000000u, 1000}, 1000},
        {{1000, 0x90000000u}, 1000},
        {{0x90000000u, 0}, 0x90000000u},
        {{0x80000000u, 0xFFFFFFFFu}, 0x80000000u},
        {{0, 0}, 0},
        {{65536, 4096, 0}, 4096},
    };
    for (const auto& c : cases) {
        Blocks blocks;
        for (uint32_t limit : c.limits)
            blocks.add(std::make_unique<Capability>()).setMaxRectDataSize(limit);
        // The first limit labels a failing case.
        EXPECT_EQ(blocks.list.getMaxRectDataSize(), c.expected) << c.limits.front();
    }
}

TEST(CapabilityList, EveryAndSomeBlock)
{
    Blocks blocks;
    Capability& a = blocks.add(std::make_unique<Capability>());
    Capability& b = blocks.add(std::make_unique<Capability>());
    // Platform 2 is an older family and 7 is not, so the list includes the older family but is not
    // made only of it.
    a.setPlatform(2);
    b.setPlatform(7);
    // DES on both blocks makes it true. AES on a alone is not enough, while the pin-code flag on b
    // alone is; these flags differ in whether they need every block or any block.
    a.setSupportDES(true);
    b.setSupportDES(true);
    a.setSupportAES(true);
    b.setSupportPinCodeWithMultiPC(true);
    // With modes 3 and 1, the list is expected to report VLC but not VSF, and to accept mode 1.
    a.setSendingMode(3);
    b.setSendingMode(1);
    // Format words 1 and 9 are expected to make MPEG2 supported across the list, but not MPEG4
    // AVC.
    a.addMovieSendingFormatInfo(1, 0, 0, 0, 720, 576, 80, 30, 1, 0);
    b.addMovieSendingFormatInfo(9, 0, 0, 0, 1280, 720, 80, 30, 1, 0);
    // Resolution ID 2 is set on both blocks and 3 only on a, so only 2 counts for the list.
    a.setSupportResolutionID(2, true);
    b.setSupportResolutionID(2, true);
    a.setSupportResolutionID(3, true);
    const CapabilityList& list = blocks.list;
    EXPECT_TRUE(list.isSupportDES());
    EXPECT_FALSE(list.isSupportAES());
    EXPECT_TRUE(list.isSupportPinCodeWithMultiPC());
    EXPECT_FALSE(list.isSupportMultiPC());
    EXPECT_TRUE(list.isVolm2HoxeIncluding());
    EXPECT_FALSE(list.isVolm2HoxeOnly());
    EXPECT_TRUE(list.isSupportVLC());
    EXPECT_FALSE(list.isSupportVSF());
    EXPECT_TRUE(list.isSupportSendingMode(1));
    EXPECT_TRUE(list.isSupportVideoFormatMPEG2());
    EXPECT_FALSE(list.isSupportVideoFormatMPEG4AVC());
    EXPECT_TRUE(list.isSupportResolutionID(2));
    EXPECT_FALSE(list.isSupportResolutionID(3));
    // No block lists any encoding, so JPEG is false here even though an empty list answers true.
    EXPECT_FALSE(list.isSupportJPEG());
}

TEST(CapabilityList, MovieFormatsFromTheFirstBlockThatHasThem)
{
    Blocks blocks;
    Capability& a = blocks.add(std::make_unique<Capability>());
    Capability& b = blocks.add(std::make_unique<Capability>());
    // a has only format 1; b has 1 and 8, so format 8 can only come from b.
    a.addMovieSendingFormatInfo(1, 0, 0, 0, 720, 576, 80, 30, 1, 0);
    b.addMovieSendingFormatInfo(1, 0, 0, 0, 640, 480, 80, 30, 1, 0);
    b.addMovieSendingFormatInfo(8, 0, 0, 0, 1280, 720, 50, 30, 0, 0);
    const CapabilityList& list = blocks.list;
    // Pointers are compared, so the list must hand out the block's own entry rather than a new
    // one.
    EXPECT_EQ(list.getMovieSendingFormatInfoMPEG4AVC(), b.getMovieSendingFormatInfo(8));
    // Both blocks have format 1; a's entry wins because a is the first block that has one.
    EXPECT_EQ(list.getMovieSendingFormatInfoMPEG2(), a.getMovieSendingFormatInfo(1));
    EXPECT_EQ(list.getMovieSendingFormatInfoWMV9(), nullptr);
    EXPECT_EQ(list.getMovieSendingFormatInfoList(), a.getMovieSendingFormatInfoList());
    // The removed list is returned and deleted here. Afterwards a has none, so the list answers
    // with b's list.
    delete a.removeMovieSendingFormat();
    EXPECT_EQ(list.getMovieSendingFormatInfoList(), b.getMovieSendingFormatInfoList());
}

TEST(CapabilityList, ClientResolutionIDsInOrderOfFirstAppearance)
{
    // Only IDs present in every block survive, in the first block's order, with repeats collapsed.
    // {2, 7, 9} and {9, 2} give {2, 9}; the reverse order gives {9, 2}; an empty block empties the
    // result.
    const struct {
        std::vector<Bytes> blocks;
        Bytes expected;
    } cases[] = {
        {{{2, 7, 9}, {9, 2}}, {2, 9}},
        {{{9, 2}, {2, 7, 9}}, {9, 2}},
        {{{7, 2}}, {7, 2}},
        {{{7, 2}, {7, 2}, {}}, {}},
        {{{1, 1, 3}, {3, 1}}, {1, 3}},
    };
    for (const auto& c : cases) {
        Blocks blocks;
        for (const Bytes& ids : c.blocks)
            blocks.add(std::make_unique<Capability>()).setClientResolutionIDs(ids);
        // hexOf prints the expected IDs beside a failure.
        EXPECT_EQ(blocks.list.getClientResolutionIDs(), c.expected) << hexOf(c.expected);
    }
}

TEST(CapabilityList, DepthAndResizeOverTheBlocks)
{
    // Each block's panel and its single frame buffer share one size, with the given colour space.
    auto frame = [](unsigned char platform, unsigned short w, unsigned short h, unsigned char colorspace) {
        auto block = std::make_unique<Capability>();
        block->setPlatform(platform);
        block->setPanelResolution(w, h);
        block->addFramebufferResolutionInfo(colorspace, w, h);
        return block;
    };
    {
        // Colour space 0x08 counts as 32 bits and 0x01 as 16. The blocks disagree, so the list
        // falls back to 16 for a request of 16 and 32 for a request of 24.
        Blocks blocks; // 32 and 16 bits: no common depth
        blocks.add(frame(7, 1024, 768, 0x08));
        blocks.add(frame(7, 1024, 768, 0x01));
        EXPECT_EQ(blocks.list.getDataBpp(16), 16);
        EXPECT_EQ(blocks.list.getDataBpp(24), 32);
    }
    {
        Blocks blocks; // both 24 bits
        // Colour space 2 is 24 bits on both blocks. The expected data frame, 1024 x 768, is the
        // first and smaller of the two panels.
        blocks.add(frame(7, 1024, 768, 0x02));
        blocks.add(frame(8, 1280, 800, 0x02));
        EXPECT_EQ(blocks.list.getDataBpp(16), 24);
        EXPECT_EQ(blocks.list.getDataWidth(0), 1024);
        EXPECT_EQ(blocks.list.getDataHeight(0), 768);
        // 1280 x 1024 differs from 1024 x 768 on both sides, so a PC resize is needed. 1920 x 1080
        // is wider than 1600, which adds the high-quality resize. 1024 x 600 keeps the width and
        // needs no PC resize.
        EXPECT_TRUE(blocks.list.isPcResizeRequired(1280, 1024));
        EXPECT_FALSE(blocks.list.isHighQualityResizeRequired(1280, 1024));
        EXPECT_TRUE(blocks.list.isHighQualityResizeRequired(1920, 1080));
        EXPECT_FALSE(blocks.list.isPcResizeRequired(1024, 600));
    }
    {
        Blocks blocks; // every block of the older families
        // Platforms 1 and 4 are both older families, and that alone makes high-quality resize
        // expected at 1280 x 1024.
        blocks.add(frame(1, 1024, 768, 0x02));
        blocks.add(frame(4, 1024, 768, 0x02));
        EXPECT_TRUE(blocks.list.isHighQualityResizeRequired(1280, 1024));
        // The desktop check still applies per side at 16384: one past the limit sets the flag.
        EXPECT_EQ(blocks.list.getDesktopOverCheckFlag(16385, 10), 1u);
        EXPECT_EQ(blocks.list.getDesktopOverCheckFlag(16384, 10), 0u);
    }
}

TEST(CapabilityList, TextOfEveryBlockInOrder)
{
    Blocks blocks;
    Capability& a = blocks.add(std::make_unique<Capability>());
    Capability& b = blocks.add(std::make_unique<Capability>());
    b.setPlatform(7);
    // Each block's text is followed by a blank line, including the last.
    EXPECT_EQ(blocks.list.toString(), a.toString() + "\n\n" + b.toString() + "\n\n");
    // dump output starts with a newline and puts one newline between the blocks' dumps.
    EXPECT_EQ(captured([&](FILE* out) { blocks.list.dump(out); }),
              "\n" + captured([&](FILE* out) { a.dump(out); }) + "\n" + captured([&](FILE* out) { b.dump(out); }));
    // print output is just the blocks' print outputs run together, with nothing added.
    EXPECT_EQ(captured([&](FILE* out) { blocks.list.print(out); }),
              captured([&](FILE* out) { a.print(out); }) + captured([&](FILE* out) { b.print(out); }));
}
