// FC5 stream bytes written down by hand from the format's tables.
#include "support/Hex.h"
#include "Zvq.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using lumora::test::FromHex;
using lumora::test::ToHex;

namespace {

using Bytes = std::vector<uint8_t>;

// Colours as s0 s1 s2 bytes of a 24-bit source row.
Bytes Row24(std::initializer_list<uint32_t> colours)
{
    // Each colour is stored low byte first, so 0x123456 becomes 56 34 12.
    Bytes row;
    for (uint32_t colour : colours) {
        row.push_back(static_cast<uint8_t>(colour));
        row.push_back(static_cast<uint8_t>(colour >> 8));
        row.push_back(static_cast<uint8_t>(colour >> 16));
    }
    return row;
}

Bytes EncodeRow(const Bytes& row, bool lossy)
{
    const int width = static_cast<int>(row.size() / 3);
    const FC5RowContext context{0, 0, width, 3};
    // The record buffer is 8 bytes beyond 2 * width + 5, the lossless limit checked in
    // fc5_roundtrip_test, and is filled with 0xCC.
    Bytes record(static_cast<size_t>(2 * width + 5 + 8), 0xCC);
    const int length = lossy ? FC5EncodeLossy(&context, row.data(), record.data())
                             : FC5Encode(&context, row.data(), record.data());
    EXPECT_GT(length, 0);
    // A failed coding gives a length of 0 or less. The clamp keeps a negative length from turning
    // into a huge size.
    record.resize(static_cast<size_t>(std::max(length, 0)));
    return record;
}

Bytes DecodeRecord(const Bytes& record, int width)
{
    // The 0xCC fill makes any pixel the decoder leaves unwritten stand out against the expected
    // row.
    Bytes row(static_cast<size_t>(width) * 3, 0xCC);
    EXPECT_EQ(ZvqvDecChecked(width, 1, record.data(), record.size(), row.data(), row.size()), ZVQV_DEC_OK);
    return row;
}

constexpr uint32_t W = 0xFFFFFF, BK = 0x000000;

// First-pixel bytes after the scramble: white FF FF FF -> A5 3C 69.
struct RecordCase {
    const char* name;
    bool lossy;
    std::vector<uint32_t> pixels;
    // The first four bytes are the record length, low byte first, and the length counts those four
    // bytes too.
    const char* record;
    const char* decoded; // empty: the source row itself
};

// A non-empty decoded string marks rows that are not rebuilt exactly; this includes lossless-first
// ones.
const RecordCase kRecordCases[] = {
    {"four white pixels: F0 then two one-nibble hits", false, {W, W, W, W}, "09000000 A53C69 F000", ""},
    {"single pixel", false, {W}, "07000000 A53C69", ""},
    {"pixel equal to its predecessor, absent from the dictionary, before a different one: delta 000",
     false, {0x123456, 0x123456, W}, "0A000000 48F7C0 000F00", ""},
    {"three equal new colours in normal mode: one E code of seven nibbles",
     false, {W, W, 0x123456, 0x123456, 0x123456}, "0C000000 A53C69 F0E1234560", ""},
    {"delta after F in normal mode", false, {W, W, 0xFEFEFE}, "0A000000 A53C69 F0F111", ""},
    {"codes D C B, a hit, A, a hit, 9, a hit, 8 and a hit, paid from credit", false,
     {W, W, W, W, W, 0x111111, W, W, 0x222222, 0x222222, W, 0x333333, W, 0x333333, 0x222222, 0x444444, 0x444444, W,
      0x555555, W, BK, 0x666666, W},
     "21000000 A53C69 F0000D111111C222222B3333331A44444449555555686666663 0", ""},
    {"code 8 when the credit is exactly 16", false, {W, W, W, W, 0x111111, BK, BK},
     "0E000000 A53C69 F0008111111200", ""},
    {"credit 8 is short of a literal: F and a delta instead", false, {W, W, W, 0x111111, BK, BK},
     "0C000000 A53C69 F00FEEEF10", "FFFFFF FFFFFF FFFFFF 0F0F0F 000000 000000"},
    {"A spends 4, then F9 in fresh mode at a credit of exactly 12", false,
     {W, W, W, W, 0x111111, 0x111111, 0x808080, 0x222222, 0x222222, W},
     "13000000 A53C69 F000A111111FBBBF92222222",
     "FFFFFF FFFFFF FFFFFF FFFFFF 111111 111111 818181 222222 222222 FFFFFF"},
    {"lossy width 4: twelve bytes, +1 at 48 is index 2, -1 index 1, large steps", true,
     {0x302010, 0x302010, 0x311F11, 0xFF0011}, "0C000000 6AE386 000212E700",
     "102030 102030 111F31 1107E1"},
    {"lossy: 255 against 64 rebuilds as 208", true, {0x404040, 0xFF4040}, "09000000 1A83D6 E000", "404040 4040D0"},
};

} // namespace

// Each case is checked two ways. The encoder must produce the hand-written bytes, and the
// hand-written bytes, not the encoder's, must decode to the expected row.
TEST(FC5Format, RecordsMatchHandWrittenBytes)
{
    for (const RecordCase& c : kRecordCases) {
        SCOPED_TRACE(c.name);
        Bytes row;
        for (uint32_t colour : c.pixels)
            row.insert(row.end(), {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                                   static_cast<uint8_t>(colour >> 16)});
        const Bytes record = EncodeRow(row, c.lossy);
        // Comparing hex strings makes a failure print readable bytes.
        EXPECT_EQ(ToHex(record), ToHex(FromHex(c.record)));
        const Bytes decoded = DecodeRecord(FromHex(c.record), static_cast<int>(c.pixels.size()));
        EXPECT_EQ(ToHex(decoded), ToHex(*c.decoded ? FromHex(c.decoded) : row));
    }
}

TEST(FC5Format, LossyRecordOfWidthFourIsTwelveBytes)
{
    const Bytes record = EncodeRow(Row24({0x010203, 0xA0B0C0, 0x000000, 0xFFFFFF}), true);
    // The record length is also the first byte of the record's own length field.
    EXPECT_EQ(record.size(), 12u);
    EXPECT_EQ(record[0], 12);
}

TEST(FC5Format, DecoderReadsLiteralsTheEncoderNeverWrites)
{
    struct Case {
        const char* name;
        const char* record;
        int width;
        const char* row;
    };
    // These records are built by hand because the encoder never chooses these codes, yet the
    // decoder must still read them.
    const Case cases[] = {
        // F8 in fresh mode inserts K; the hit 0 then finds K and 1 finds white.
        {"F8 then hits", "0C000000 A53C69 F8123456 01", 4, "FFFFFF 563412 563412 FFFFFF"},
        {"F9 gives K twice", "0C000000 A53C69 F9123456 10", 4, "FFFFFF 563412 563412 FFFFFF"},
        {"F9 filling the row", "0B000000 A53C69 F9123456", 3,
         "FFFFFF 563412 563412"},
        {"FA gives K three times", "0B000000 A53C69 FA123456", 4, "FFFFFF 563412 563412 563412"},
        {"normal 9 gives K then the previous pixel", "0C000000 A53C69 F0 912345 60", 4,
         "FFFFFF FFFFFF 563412 FFFFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToHex(DecodeRecord(FromHex(c.record), c.width)), ToHex(FromHex(c.row)));
    }
}

TEST(FC5Format, StreamHeaderAndWholeStream)
{
    const Bytes pixels = Row24({W, W, W, W});
    Bytes stream(64, 0xCC);
    const int size = ZvqvEnc(4, 1, pixels.data(), stream.data(), 0, 24);
    // 25 is the 16-byte header followed by the 9-byte record of four white pixels.
    ASSERT_EQ(size, 25);
    stream.resize(25);
    EXPECT_EQ(ToHex(stream), ToHex(FromHex("46433500 0400 0100 00000000 00000000 09000000 A53C69 F000")));

    int width = 0, height = 0;
    // The second argument may be null; only the width and height are asked for.
    EXPECT_EQ(ZvqvGetImageInfo(stream.data(), nullptr, &width, &height), ZVQV_INFO_OK);
    EXPECT_EQ(width, 4);
    EXPECT_EQ(height, 1);

    Bytes header(16);
    FC5SetHeader(header.data(), 0x1234, 0xABCD, 0);
    // The width and height are each stored in 16 bits, low byte first, so 0x1234 becomes 34 12.
    EXPECT_EQ(ToHex(header), ToHex(FromHex("46433500 3412 CDAB 00000000 00000000")));
}

TEST(FC5Format, ImageInfoRefusesOtherStreams)
{
    // Each header differs from the one FC5SetHeader writes in one of its first four bytes.
    const Bytes fc4 = FromHex("46433400 0400 0100 00000000 00000000");
    const Bytes noZero = FromHex("46433520 0400 0100 00000000 00000000");
    int width = -5, height = -5;
    EXPECT_EQ(ZvqvGetImageInfo(fc4.data(), nullptr, &width, &height), ZVQV_INFO_NOT_FC5);
    EXPECT_EQ(ZvqvGetImageInfo(noZero.data(), nullptr, &width, &height), ZVQV_INFO_NOT_FC5);
    // A refused stream leaves the width and height as they were.
    EXPECT_EQ(width, -5);
    EXPECT_EQ(ZvqvGetImageInfo(nullptr, nullptr, &width, &height), ZVQV_INFO_NULL_ARGUMENT);
    EXPECT_EQ(ZvqvGetImageInfo(fc4.data(), nullptr, nullptr, &height), ZVQV_INFO_NULL_ARGUMENT);
    EXPECT_EQ(ZvqvGetImageInfo(fc4.data(), nullptr, &width, nullptr), ZVQV_INFO_NULL_ARGUMENT);
}

TEST(FC5Format, EncoderRefusesWhatTheHeaderCannotHoldAndWritesNothing)
{
    struct Case {
        const char* name;
        int width, height, bitsPerPixel;
        bool nullSource, nullDestination;
    };
    // Only 24 and 32 bits per pixel are accepted, and both sizes must lie between 1 and 65535.
    // Even within those limits, 65535 by 65535 is refused because the stream length might not fit
    // in an int.
    const Case cases[] = {
        {"16 bits per pixel", 4, 1, 16, false, false},
        {"negative depth", 4, 1, -24, false, false},
        {"width 0", 0, 1, 24, false, false},
        {"height 0", 4, 0, 24, false, false},
        {"negative height", 4, -1, 32, false, false},
        {"width above 16 bits", 65536, 1, 24, false, false},
        {"height above 16 bits", 1, 65536, 24, false, false},
        {"stream might not fit the int result", 65535, 65535, 24, false, false},
        {"null source", 4, 1, 24, true, false},
        {"null destination", 4, 1, 24, false, true},
    };
    // 16 bytes hold four pixels at 32 bits, which is all any case could read.
    const Bytes pixels(4 * 4, 0x55);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(64, 0xCC);
        EXPECT_EQ(ZvqvEnc(c.width, c.height, c.nullSource ? nullptr : pixels.data(),
                          c.nullDestination ? nullptr : out.data(), 0, c.bitsPerPixel),
                  0);
        // Every refusal returns 0 and leaves the output untouched.
        EXPECT_EQ(out, Bytes(64, 0xCC));
    }
}

TEST(FC5Format, WritersContinueAtTheCurrentNibble)
{
    Bytes buffer(16, 0xCC);
    FC5StreamWriter writer;
    // After init, start points at the buffer and no nibble is pending.
    PutStreamInit(&writer, buffer.data());
    PutBit(&writer, 0x1);
    Put3Byte(&writer, 0xABCDEF); // straddles bytes: 1A BC DE F.
    Put8Bit(&writer, 0x3);       // F 3
    Put12Bit(&writer, 4, 5, 6);
    Put3Byte_scramble(&writer, 0xFFFFFF);
    // 1 + 6 + 2 + 3 nibbles is 12, six whole bytes. So the scrambled colour starts on a byte
    // boundary and nothing is left pending.
    EXPECT_EQ(writer.pendingBits, 0u);
    EXPECT_EQ(writer.start, buffer.data());
    ASSERT_EQ(writer.cursor - writer.start, 9);
    buffer.resize(9);
    EXPECT_EQ(ToHex(buffer), ToHex(FromHex("1ABCDEFF 3456 A53C69")));
}

TEST(FC5Format, VersionText)
{
    // The version text is compared character for character, including the double space.
    EXPECT_STREQ(ZvqvGetVersion(), "0.91  04/09/2007");
}

TEST(FC5Format, RowFunctionsReturnTheRecordLength)
{
    const Bytes row = Row24({W, W, W, W});
    const FC5RowContext context{0, 0, 4, 3};
    Bytes record(16, 0xCC);
    // FC5Encode returns the record length, and FC5Decode returns the number of record bytes it
    // read.
    ASSERT_EQ(FC5Encode(&context, row.data(), record.data()), 9);
    Bytes out(12, 0xCC);
    EXPECT_EQ(FC5Decode(&context, record.data(), out.data()), 9);
    EXPECT_EQ(out, row);

    const FC5RowContext noDepth{0, 0, 4, 2};
    // A fourth member of 2 bytes per pixel, like a null context, makes FC5Encode return 0.
    EXPECT_EQ(FC5Encode(&noDepth, row.data(), record.data()), 0);
    EXPECT_EQ(FC5Encode(nullptr, row.data(), record.data()), 0);
}
