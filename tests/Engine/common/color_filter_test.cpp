/*
 * Checks CColorFilter's pixel-format conversions by running a table of hex inputs through both the
 * static DoFilter and an object built with the same target and source, and requires the two to
 * agree. Output buffers start filled with 0xEE, so any byte written past the expected pixels, or
 * any write at all for an unsupported pair, shows up. Further tests cover null buffers, the
 * default formats, the single-pixel helpers and the 32-entry LUT that the negative 16-bit formats
 * widen through.
 */
#include <gtest/gtest.h>
#include <vector>

#include "Engine/common/CColorFilter.h"
#include "support/Hex.h"

namespace {

using lumora::test::FromHex;
using lumora::test::ToHex;

// Expected bytes are worked out by hand from the conversion rules:
//   LE 32/24 -> 16: byte0 = ((g*8) & 0xE0) | (b >> 3), byte1 = (r & 0xF8) | (g >> 5)
//   LE 16 -> 32/24: b = (w & 0x1F) << 3, g = (w & 0x3E0) >> 2, r = (w & 0x7C00) >> 7
//   BE 16 widens through LUT[i] = i * 255 / 31; 1555 -> 565 sets the low green bit.
struct Case {
    // Label shown by SCOPED_TRACE when an expectation inside the loop fails.
    const char* name;
    // A minus sign marks the other byte order; 565 appears in this table only as a target.
    int source;
    int target;
    // Space-separated hex; its full byte count goes to DoFilter, so a trailing partial pixel is
    // part of the input.
    const char* input;
    const char* expected; // bytes written; the rest of the output stays 0xEE
};

// Worked row one: g=0x80, b=0xFF, r=0 give byte0 = ((0x80*8)&0xE0)|(0xFF>>3) = 0x00|0x1F = 0x1F
// and byte1 = (0&0xF8)|(0x80>>5) = 0x04. Rows with an empty expected string are unsupported pairs,
// for which DoFilter still returns 0 but writes nothing.
const Case kCases[] = {
    {"32 to 16: blue FF, green 80, red 00", 32, 16, "FF 80 00 00", "1F 04"},
    {"32 to 16: white", 32, 16, "FF FF FF 7A", "FF FF"},
    {"32 to 16: b 12 g 34 r 56", 32, 16, "12 34 56 00", "A2 51"},
    {"24 to 16", 24, 16, "12 34 56  FF 80 00", "A2 51  1F 04"},
    {"32 to 24 drops the fourth byte", 32, 24, "01 02 03 04  05 06 07 08", "01 02 03  05 06 07"},
    {"32 to 24 ignores a partial pixel", 32, 24, "01 02 03 04  05 06 07", "01 02 03"},
    {"32 to 32 copies every byte", 32, 32, "01 02 03 04  05 06 07", "01 02 03 04  05 06 07"},
    {"24 to 32 adds a zero byte", 24, 32, "01 02 03  04 05 06", "01 02 03 00  04 05 06 00"},
    {"16 to 32: 7FFF", 16, 32, "FF 7F", "F8 F8 F8 00"},
    {"16 to 32: red, green, blue", 16, 32, "00 7C  E0 03  1F 00", "00 00 F8 00  00 F8 00 00  F8 00 00 00"},
    {"16 to 32: red 3, green 2, blue 1", 16, 32, "41 0C", "08 10 18 00"},
    {"16 to 24", 16, 24, "41 0C  FF FF", "08 10 18  F8 F8 F8"},
    {"16 to 565", 16, 565, "00 00  FF FF  41 0C  1F 00", "20 00  FF FF  A1 18  3F 00"},
    {"16 to 16 copies", 16, 16, "12 34 56", "12 34 56"},
    {"-32 to 32 keeps the byte order", -32, 32, "01 02 03 04", "01 02 03 04"},
    {"-32 to 24: bits 7-0, 15-8, 23-16", -32, 24, "11 22 33 44", "11 22 33"},
    {"-32 to 16", -32, 16, "FF 80 00 00  12 34 56 00", "1F 04  A2 51"},
    {"-32 to -32 copies", -32, -32, "01 02 03 04", "01 02 03 04"},
    {"-16 to -32 through LUT", -16, -32, "FF 7F  41 0C", "00 FF FF FF  00 18 10 08"},
    {"-16 to -24 through LUT: R, G, B", -16, -24, "41 0C  1F 00", "18 10 08  00 00 FF"},
    {"-16 to 24 through LUT: B, G, R", -16, 24, "41 0C  00 7C", "08 10 18  00 00 FF"},
    {"-16 to 16 is 1555 to 565", -16, 16, "00 00  FF FF", "20 00  FF FF"},
    {"-16 to -16 copies", -16, -16, "41 0C", "41 0C"},
    {"24 to 565 is not supported", 24, 565, "01 02 03", ""},
    {"-24 to 32 is not supported", -24, 32, "01 02 03", ""},
    {"-24 to 24 is not supported", -24, 24, "01 02 03", ""},
    {"-24 to 16 is not supported", -24, 16, "01 02 03", ""},
    {"-16 to 32 is not supported", -16, 32, "01 02", ""},
    {"32 to 8 is not supported", 32, 8, "01 02 03 04", ""},
};

TEST(CColorFilter, ConversionsAgainstHandComputedPixels)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> input = FromHex(c.input);
        std::vector<uint8_t> expected = FromHex(c.expected);
        // 64 bytes exceed every expected output here (the largest is 12), so the guard byte at
        // expected.size() always exists.
        std::vector<uint8_t> output(64, 0xEE);
        // The static form takes the target before the source, and it must return 0 even for pairs
        // it does not convert.
        EXPECT_EQ(CColorFilter::DoFilter(output.data(), input.data(), input.size(), c.target, c.source), 0);
        EXPECT_EQ(ToHex(output.data(), expected.size()), ToHex(expected));
        // For unsupported pairs expected.size() is 0, so this checks that the very first output
        // byte stayed untouched.
        EXPECT_EQ(output[expected.size()], 0xEE) << "wrote more than the pixels";
        // The object form with the same formats agrees.
        std::vector<uint8_t> again(64, 0xEE);
        // The constructor takes (target, source), the same order as the static call.
        CColorFilter filter(c.target, c.source);
        EXPECT_EQ(filter.DoFilter(again.data(), input.data(), input.size()), 0);
        // Compares all 64 bytes, so the object form must also leave the same guard bytes alone.
        EXPECT_EQ(again, output);
    }
}

TEST(CColorFilter, NullBuffersAnswerMinusOne)
{
    uint8_t pixel[4] = {1, 2, 3, 4};
    uint8_t out[4] = {9, 9, 9, 9};
    // Either buffer being null gives -1; the 24-to-565 call rejects null input this way even
    // though a valid call for that pair converts nothing.
    EXPECT_EQ(CColorFilter::DoFilter(nullptr, pixel, 4, 24, 32), -1);
    EXPECT_EQ(CColorFilter::DoFilter(out, nullptr, 4, 24, 32), -1);
    EXPECT_EQ(CColorFilter::DoFilter(out, nullptr, 4, 565, 24), -1);
    EXPECT_EQ(CColorFilter::DoFilterLE16toLE32(out, nullptr, 4), -1);
    // The output keeps its 09 bytes, so none of the failing calls wrote to it.
    EXPECT_EQ(ToHex(out, 4), "09 09 09 09");
}

TEST(CColorFilter, DefaultsAndPixelFunctions)
{
    CColorFilter filter;
    EXPECT_EQ(filter.sourceFormat, 32);
    EXPECT_EQ(filter.targetFormat, 24);
    // A zero 1555 pixel becomes 0x0020 because the low green bit is set; 0xFFFF and 0x7FFF both
    // give 0xFFFF, so the top bit has no effect.
    EXPECT_EQ(CColorFilter::ARGB1555ToRGB565(0x0000), 0x0020);
    EXPECT_EQ(CColorFilter::ARGB1555ToRGB565(0xFFFF), 0xFFFF);
    EXPECT_EQ(CColorFilter::ARGB1555ToRGB565(0x7FFF), 0xFFFF);
    EXPECT_EQ(CColorFilter::ARGB8888_RGB565(0x00FF8000), 0xFC00);
    // 0x11AA agrees with (0x12&0xF8)<<8 = 0x1000, (0x34&0xFC)<<3 = 0x1A0 and 0x56>>3 = 0x0A added
    // together.
    EXPECT_EQ(CColorFilter::ARGB8888_RGB565(0x00123456), 0x11AA);
    // Values follow i*255/31 with integer division, e.g. i=5 gives 1275/31 = 41 and i=31 gives
    // 255.
    const uint8_t lut[] = {0,   8,   16,  24,  32,  41,  49,  57,  65,  74,  82,  90,  98,  106, 115, 123,
                           131, 139, 148, 156, 164, 172, 180, 189, 197, 205, 213, 222, 230, 238, 246, 255};
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(CColorFilter::LUT[i], lut[i]) << i;
}

} // namespace
