/*
 * Encodes pictures of four solid quadrants at 32, 24 and 16 bits per pixel, both through
 * CPictureCompressorJPEGMac and through CToolMac::ConvertBitmapToJPEG. Each result is checked for
 * the JPEG start and end markers, then decoded by a separate Python reference decoder that the
 * test starts through std::system and reads back from a text file. Each quadrant's colour is then
 * compared near its centre. The tests also pin the depth mapping and default quality, show that
 * quality changes the file, and show that refused calls return 0 or -1 and leave the caller's
 * buffer untouched.
 */
#include <array>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/common/CColorFilter.h"
#include "Engine/Mac/CommonMac/CPictureCompressorJPEGMac.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "support/TempDir.h"

namespace {

using Rgb = std::array<int, 3>;

// Pixels decoded by the reference decoder, three bytes per pixel in the order the decoder prints
// them, in rows of `width` pixels.
struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    Rgb At(int x, int y) const
    {
        // Row-major index, e.g. width 64 and pixel (2, 1) gives (1 × 64 + 2) × 3 = 198.
        size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// Decodes with the test's own baseline decoder, independent of the encoder.
Decoded DecodeIndependently(const unsigned char* jpeg, size_t size)
{
    // The JPEG and the decoder's output both go through files in a temporary directory, because
    // the decoder is a separate Python process whose standard output is redirected to decoded.txt.
    lumora::test::TempDir dir;
    auto file = dir.write("image.jpg", std::string(reinterpret_cast<const char*>(jpeg), size));
    auto out = dir / "decoded.txt";
    // LUMORA_PYTHON and LUMORA_SOURCE_DIR are macros supplied at build time; the command is run by
    // the shell, so the paths are pasted into it as they are.
    std::string command = std::string(LUMORA_PYTHON) + " " + LUMORA_SOURCE_DIR +
                          "/tests/Engine/Mac/CommonMac/jpeg_reference_decoder.py " + file.string() + " > " +
                          out.string();
    Decoded decoded;
    // A failing decoder is only recorded as a test failure; parsing still goes on, and the size
    // check below then fails on whatever was read.
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(out);
    std::string hex;
    in >> decoded.width >> decoded.height >> hex;
    // Reads whole byte pairs only; a trailing odd digit is dropped.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        decoded.rgb.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    EXPECT_EQ(decoded.rgb.size(), static_cast<size_t>(decoded.width) * decoded.height * 3);
    return decoded;
}

// Four solid quadrants: top left, top right, bottom left, bottom right.
const Rgb kQuadrants[4] = {{200, 30, 40}, {20, 180, 60}, {30, 50, 210}, {240, 240, 240}};
// The same in 5-bit channels, and what they widen to.
const Rgb kQuadrants5[4] = {{25, 4, 5}, {2, 22, 7}, {4, 6, 26}, {30, 30, 30}};

// Returns 0 top left, 1 top right, 2 bottom left, 3 bottom right, the order of kQuadrants; with
// width 33 the right half starts at x = 16.
int Quadrant(int x, int y, int width, int height) { return (y >= height / 2) * 2 + (x >= width / 2); }

// A picture of the four quadrants, each pixel written by `put`.
template <class Put>
std::vector<unsigned char> Picture(int width, int height, Put put)
{
    std::vector<unsigned char> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            put(pixels, Quadrant(x, y, width, height));
    }
    return pixels;
}

void PushBgr(std::vector<unsigned char>& pixels, const Rgb& c)
{
    // Stores blue first, so the bytes are B, G, R in memory.
    pixels.insert(pixels.end(),
                  {static_cast<unsigned char>(c[2]), static_cast<unsigned char>(c[1]), static_cast<unsigned char>(c[0])});
}

std::vector<unsigned char> Bgrx(int width, int height)
{
    return Picture(width, height, [](auto& pixels, int q) {
        PushBgr(pixels, kQuadrants[q]);
        pixels.push_back(0x5A); // the fourth byte is ignored
    });
}

std::vector<unsigned char> Bgr(int width, int height)
{
    return Picture(width, height, [](auto& pixels, int q) { PushBgr(pixels, kQuadrants[q]); });
}

std::vector<unsigned char> X1555(int width, int height)
{
    return Picture(width, height, [](auto& pixels, int q) {
        const Rgb& c = kQuadrants5[q];
        // Red goes in bits 10 to 14, green in 5 to 9, blue in 0 to 4; quadrant 0 gives 0x8000 | 25
        // << 10 | 4 << 5 | 5 = 0xE485, stored low byte first as 0x85, 0xE4.
        uint16_t word = static_cast<uint16_t>(0x8000 | c[0] << 10 | c[1] << 5 | c[2]); // bit 15 is ignored
        pixels.push_back(static_cast<unsigned char>(word & 0xFF));
        pixels.push_back(static_cast<unsigned char>(word >> 8));
    });
}

// The expected colour of a 16-bit quadrant is whatever CColorFilter::LUT widens each 5-bit channel
// to, so this test follows that table rather than a formula of its own.
Rgb Widened(const Rgb& five) { return {CColorFilter::LUT[five[0]], CColorFilter::LUT[five[1]], CColorFilter::LUT[five[2]]}; }

// Checks each quadrant's colour a few pixels inside it (edges blur in JPEG).
void ExpectQuadrants(const Decoded& image, int width, int height, bool fiveBit)
{
    // ASSERT returns from this helper, so pixel lookups never run on a picture of the wrong size.
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    // Samples sit a quarter of the way in from each edge, e.g. for 64 × 64 at (16,16), (47,16),
    // (16,47) and (47,47), far from the quadrant borders where JPEG blurs the colours.
    const int quarterX = width / 4, quarterY = height / 4;
    const std::pair<int, int> centres[4] = {
        {quarterX, quarterY}, {width - 1 - quarterX, quarterY}, {quarterX, height - 1 - quarterY},
        {width - 1 - quarterX, height - 1 - quarterY}};
    for (int q = 0; q < 4; ++q) {
        Rgb expected = fiveBit ? Widened(kQuadrants5[q]) : kQuadrants[q];
        Rgb got = image.At(centres[q].first, centres[q].second);
        for (int channel = 0; channel < 3; ++channel) {
            // A tolerance of 12 per channel allows for quantisation at quality 50 and for chroma
            // subsampling.
            EXPECT_NEAR(got[channel], expected[channel], 12)
                << "quadrant " << q << " channel " << channel << " at " << centres[q].first << ","
                << centres[q].second;
        }
    }
}

void ExpectJpegFile(const std::vector<unsigned char>& out, int size)
{
    // A JPEG file begins with the SOI marker FF D8 and ends with EOI FF D9; checking the size
    // first keeps out[size - 2] in range.
    ASSERT_GT(size, 4);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xD8);
    EXPECT_EQ(out[size - 2], 0xFF);
    EXPECT_EQ(out[size - 1], 0xD9);
}

TEST(CPictureCompressorJPEGMac, RequiredDepths)
{
    CPictureCompressorJPEGMac compressor;
    // Each pair is the depth given and the depth the compressor asks for: 24 is raised to 32 and
    // -24 to -32, the sign is kept, and 0 stands for an unsupported depth (8, 565, 0 and 15).
    const std::pair<int, int> cases[] = {{16, 16}, {24, 32},  {32, 32}, {-24, -32}, {-32, -32},
                                         {-16, -16}, {8, 0}, {565, 0}, {0, 0},     {15, 0}};
    for (const auto& [given, wanted] : cases)
        EXPECT_EQ(compressor.getRequiredBpp(given), wanted) << given;
    EXPECT_EQ(compressor.initialize(), 0);
    EXPECT_EQ(compressor.getQuality(), 50);
}

TEST(CPictureCompressorJPEGMac, ThirtyTwoBitPixelsDecodeToTheirColours)
{
    const int width = 64, height = 64;
    auto pixels = Bgrx(width, height);
    // Sixteen bytes per pixel of room, with no output capacity set on the compressor.
    std::vector<unsigned char> out(width * height * 16, 0);
    CPictureCompressorJPEGMac compressor;
    int size = compressor.compress(out.data(), pixels.data(), width, height, 32);
    ExpectJpegFile(out, size);
    ExpectQuadrants(DecodeIndependently(out.data(), size), width, height, false);
}

TEST(CPictureCompressorJPEGMac, SixteenBitPixelsAreWidenedFirst)
{
    for (int width : {48, 33}) { // an even width, and an odd one read as packed rows
        SCOPED_TRACE(width);
        const int height = 32;
        auto pixels = X1555(width, height);
        std::vector<unsigned char> out(width * height * 16, 0);
        CPictureCompressorJPEGMac compressor;
        int size = compressor.compress(out.data(), pixels.data(), width, height, 16);
        ExpectJpegFile(out, size);
        ExpectQuadrants(DecodeIndependently(out.data(), size), width, height, true);
    }
}

TEST(CPictureCompressorJPEGMac, QualityChangesTheFile)
{
    const int width = 64, height = 64;
    std::vector<unsigned char> pixels(width * height * 4);
    // Noise-like bytes, so the file size depends strongly on how finely the quality setting
    // quantises.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>((i * 37) ^ (i >> 5));
    std::vector<unsigned char> out(width * height * 16);
    CPictureCompressorJPEGMac compressor;
    // The first call runs at the default quality of 50; the same output buffer is reused because
    // only the returned sizes are compared.
    int atDefault = compressor.compress(out.data(), pixels.data(), width, height, 32);
    compressor.setQuality(95);
    int atHigh = compressor.compress(out.data(), pixels.data(), width, height, 32);
    EXPECT_GT(atHigh, atDefault);
}

TEST(CPictureCompressorJPEGMac, RefusedInputGivesNoData)
{
    const int width = 64, height = 64;
    auto pixels = Bgrx(width, height);
    // Every byte starts as 0xEE, so the loop at the end proves that none of the refused calls,
    // including the one with too little capacity, wrote anything.
    std::vector<unsigned char> out(width * height * 16 + 8, 0xEE);
    CPictureCompressorJPEGMac compressor;
    // Negative depths are refused here, although getRequiredBpp maps -32 to -32.
    EXPECT_EQ(compressor.compress(out.data(), pixels.data(), width, height, -32), 0);
    EXPECT_EQ(compressor.compress(out.data(), pixels.data(), width, height, 8), 0);
    EXPECT_EQ(compressor.compress(out.data(), pixels.data(), 0, height, 32), 0);
    EXPECT_EQ(compressor.compress(out.data(), pixels.data(), width, -1, 32), 0);
    EXPECT_EQ(compressor.compress(nullptr, pixels.data(), width, height, 32), 0);
    // A file larger than the room the caller gives is not written.
    compressor.setOutputCapacity(100);
    EXPECT_EQ(compressor.compress(out.data(), pixels.data(), width, height, 32), 0);
    for (unsigned char byte : out)
        ASSERT_EQ(byte, 0xEE);
}

TEST(ConvertBitmapToJPEG, EachSourceDepthDecodesToItsColours)
{
    const int width = 64, height = 32; // quadrants aligned to the 16-pixel colour blocks
    struct Case {
        int depth;
        std::vector<unsigned char> pixels;
        bool fiveBit;
    };
    const Case cases[] = {{32, Bgrx(width, height), false}, {24, Bgr(width, height), false},
                          {16, X1555(width, height), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        std::vector<unsigned char> source = c.pixels;
        // Four bytes per pixel of room for a file of about one byte per pixel or less.
        std::vector<unsigned char> out(width * height * 4, 0);
        int size = -1;
        // The result code is 0 on success, and the file length comes back through `size`, which
        // starts at -1 so that a missing write would show.
        ASSERT_EQ(CToolMac::ConvertBitmapToJPEG(out.data(), size, source.data(), c.depth,
                                                static_cast<int>(source.size()), width, height, 10),
                  0);
        ExpectJpegFile(out, size);
        ExpectQuadrants(DecodeIndependently(out.data(), size), width, height, c.fiveBit);

        // The quality argument is not applied.
        std::vector<unsigned char> again(out.size(), 0);
        int againSize = -1;
        ASSERT_EQ(CToolMac::ConvertBitmapToJPEG(again.data(), againSize, source.data(), c.depth,
                                                static_cast<int>(source.size()), width, height, 95),
                  0);
        EXPECT_EQ(againSize, size);
        EXPECT_EQ(again, out);
    }
}

TEST(ConvertBitmapToJPEG, FailuresAnswerMinusOne)
{
    auto pixels = Bgrx(16, 16);
    std::vector<unsigned char> out(16 * 16 * 4);
    int size = 0;
    // Depth 8, a null output, a null source and zero width each give -1.
    EXPECT_EQ(CToolMac::ConvertBitmapToJPEG(out.data(), size, pixels.data(), 8, 256, 16, 16, 50), -1);
    EXPECT_EQ(CToolMac::ConvertBitmapToJPEG(nullptr, size, pixels.data(), 32, 1024, 16, 16, 50), -1);
    EXPECT_EQ(CToolMac::ConvertBitmapToJPEG(out.data(), size, nullptr, 32, 1024, 16, 16, 50), -1);
    EXPECT_EQ(CToolMac::ConvertBitmapToJPEG(out.data(), size, pixels.data(), 32, 1024, 0, 16, 50), -1);
    // A source shorter than width × height pixels is converted as far as it goes.
    EXPECT_EQ(CToolMac::ConvertBitmapToJPEG(out.data(), size, pixels.data(), 32, 512, 16, 16, 50), 0);
    // A source claiming more bytes than the picture has is read no further.
    EXPECT_EQ(CToolMac::ConvertBitmapToJPEG(out.data(), size, pixels.data(), 32, 1 << 30, 16, 16, 50), 0);
}

} // namespace
