/*
 * Checks the Mac picture compressors down to single bytes. First comes the table of depths each
 * compressor asks for. Then the RAW forms, which copy or repack pixels exactly, with sentinel
 * bytes after and around the output to show nothing extra is written. The LZO, ZLIB and Nop forms
 * write nothing at all. The ZVQ compressor's output must equal a direct ZvqvEnc stream and decode
 * back through the checked decoder. The file also covers ZVQ's refusal codes, serialised calls
 * from several threads, and JPEG output that TurboJPEG decodes close to the input, including what
 * happens when capacity is short.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <turbojpeg.h>
#include <vector>

#include "Engine/Mac/CommonMac/CPictureCompressorEmptyMac.h"
#include "Engine/Mac/CommonMac/CPictureCompressorJPEGMac.h"
#include "Engine/Mac/CommonMac/CPictureCompressorRawMac.h"
#include "Engine/Mac/CommonMac/CPictureCompressorZVQMac.h"
#include "codec/Zvq.h"
#include "support/Hex.h"

namespace {

using lumora::test::FromHex;
using Bytes = std::vector<unsigned char>;

// Output buffers are filled with this value first; any byte still equal to it after a call was not
// written.
constexpr unsigned char kSentinel = 0xEE;

// Packed pixels of `bytesPerPixel` bytes: a smooth gradient with a sharp
// square, the same picture for every compressor.
Bytes Gradient(int width, int height, int bytesPerPixel)
{
    Bytes pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The square covers x from width/4 up to width/2 and the same share of rows, giving
            // sharp edges inside the smooth ramps.
            const bool square = x >= width / 4 && x < width / 2 && y >= height / 4 && y < height / 2;
            // Outside the square, e.g. width 64 and x = 32, blue is 32 × 255 / 64 = 127.
            const unsigned char b = static_cast<unsigned char>(square ? 20 : x * 255 / width);
            const unsigned char g = static_cast<unsigned char>(square ? 230 : y * 255 / height);
            const unsigned char r = static_cast<unsigned char>(square ? 40 : (x + y) * 127 / (width + height));
            const unsigned char bgrx[4] = {b, g, r, 0};
            // With 3 bytes per pixel only B, G, R are kept; with 4 a zero fourth byte follows.
            pixels.insert(pixels.end(), bgrx, bgrx + bytesPerPixel);
        }
    }
    return pixels;
}

TEST(PictureCompressors, RequiredDepths)
{
    struct Row {
        const char* name;
        std::function<std::unique_ptr<CPictureCompressor>()> make;
        // for 32, 24, 16, -32, -24, -16, 8, 565, 0
        std::vector<int> required;
    };
    const Row rows[] = {
        {"JPEG", [] { return std::make_unique<CPictureCompressorJPEGMac>(); }, {32, 32, 16, -32, -32, -16, 0, 0, 0}},
        {"RAW32", [] { return std::make_unique<CPictureCompressorRAW32Mac>(); }, {32, 32, 32, 32, 32, 32, 0, 0, 0}},
        {"RAW16", [] { return std::make_unique<CPictureCompressorRAW16Mac>(); }, {16, 16, 16, 16, 16, 16, 0, 0, 0}},
        {"RAWEX", [] { return std::make_unique<CPictureCompressorRAWEXMac>(); }, {24, 24, 24, 24, 24, 24, 0, 0, 0}},
        {"RAWEX16", [] { return std::make_unique<CPictureCompressorRAWEX16Mac>(); },
         {16, 16, 16, 16, 16, 16, 0, 0, 0}},
        {"ZVQ", [] { return std::make_unique<CPictureCompressorZVQMac>(); }, {32, 24, 24, 32, 24, 24, 0, 0, 0}},
        {"LZO", [] { return std::make_unique<CPictureCompressorLZOMac>(); }, {32, 32, 565, 32, 32, 16, 0, 0, 0}},
        {"ZLIB", [] { return std::make_unique<CPictureCompressorZLIBMac>(); },
         {32, 24, 16, -32, -24, -16, 8, 565, 0}},
        {"Nop", [] { return std::make_unique<CPictureCompressorNop>(); }, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    const int inputs[] = {32, 24, 16, -32, -24, -16, 8, 565, 0};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto compressor = row.make();
        EXPECT_EQ(compressor->initialize(), 0);
        for (size_t i = 0; i < std::size(inputs); ++i)
            EXPECT_EQ(compressor->getRequiredBpp(inputs[i]), row.required[i]) << "for " << inputs[i];
    }
    // The lower-depth flag turns the LZO compressor's 24- and 32-bit wish into 16.
    CPictureCompressorLZOMac lzo;
    lzo.RequireLowerBpp(true);
    EXPECT_EQ(lzo.getRequiredBpp(24), 16);
    EXPECT_EQ(lzo.getRequiredBpp(-32), 16);
    EXPECT_EQ(lzo.getRequiredBpp(16), 565);
}

TEST(PictureCompressors, RawFormsAreByteExact)
{
    struct Case {
        const char* name;
        std::function<std::unique_ptr<CPictureCompressor>()> make;
        int depth, width, height;
        const char* in;
        const char* out;
    };
    // Hex strings hold 16-bit words low byte first, so "ff7f" is 0x7FFF.
    const Case cases[] = {
        {"RAW32", [] { return std::make_unique<CPictureCompressorRAW32Mac>(); }, 32, 2, 1, "01020304 05060708",
         "01020304 05060708"},
        {"RAWEX", [] { return std::make_unique<CPictureCompressorRAWEXMac>(); }, 24, 1, 2, "0a0b0c 0d0e0f",
         "0a0b0c 0d0e0f"},
        {"RAWEX16", [] { return std::make_unique<CPictureCompressorRAWEX16Mac>(); }, 16, 3, 1, "ff7f 0000 3412",
         "ff7f 0000 3412"},
        // 1-5-5-5 to 5-6-5: 0x7FFF → 0xFFFF, 0x0000 → 0x0020, 0x1234 → 0x2474
        // (blue stays, green and red move up a bit, the low green bit is set).
        {"RAW16", [] { return std::make_unique<CPictureCompressorRAW16Mac>(); }, 16, 2, 2, "ff7f 0000 3412 ffff",
         "ffff 2000 7424 ffff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto compressor = c.make();
        const Bytes in = FromHex(c.in);
        const Bytes expected = FromHex(c.out);
        // Four sentinel bytes after the expected data catch any write past the returned size.
        Bytes out(expected.size() + 4, kSentinel);
        // The compressor gets a copy, so the original can show afterwards that the input was not
        // changed.
        Bytes input = in;
        ASSERT_EQ(compressor->compress(out.data(), input.data(), c.width, c.height, c.depth),
                  static_cast<int>(expected.size()));
        EXPECT_EQ(Bytes(out.begin(), out.begin() + expected.size()), expected);
        for (size_t i = expected.size(); i < out.size(); ++i)
            EXPECT_EQ(out[i], kSentinel) << "byte " << i << " written past the data";
        EXPECT_EQ(input, in) << "the input is read only";
    }
}

TEST(PictureCompressors, RawFormsRefuseOtherDepthsAndWriteNothing)
{
    CPictureCompressorRAW32Mac raw32;
    CPictureCompressorRAW16Mac raw16;
    CPictureCompressorRAWEXMac rawex;
    CPictureCompressorRAWEX16Mac rawex16;
    Bytes in(64, 1), out(64, kSentinel);
    struct Case {
        CPictureCompressor* compressor;
        int depth;
    };
    const Case cases[] = {{&raw32, 24}, {&raw32, -32}, {&raw32, 16}, {&raw16, 32}, {&raw16, -16},
                          {&rawex, 32}, {&rawex, 16},  {&rawex16, 24}, {&rawex16, 565}};
    for (const Case& c : cases) {
        // A depth that does not match the form is refused with -1, unlike the 0 that JPEG returns.
        EXPECT_EQ(c.compressor->compress(out.data(), in.data(), 2, 2, c.depth), -1) << c.depth;
    }
    EXPECT_EQ(raw32.compress(nullptr, in.data(), 2, 2, 32), -1);
    EXPECT_EQ(raw32.compress(out.data(), nullptr, 2, 2, 32), -1);
    EXPECT_EQ(raw32.compress(out.data(), in.data(), -2, 2, 32), -1);
    // 65536 × 32768 pixels × 4 bytes is 2^33, more than 32 bits can hold, so the call is refused
    // instead of wrapping.
    EXPECT_EQ(raw32.compress(out.data(), in.data(), 1 << 16, 1 << 15, 32), -1); // byte count beyond 32 bits
    // Zero width is not an error: it gives an empty result of 0 bytes.
    EXPECT_EQ(raw32.compress(out.data(), in.data(), 0, 5, 32), 0);
    // None of the calls above, refused or empty, wrote into `out`.
    EXPECT_EQ(out, Bytes(64, kSentinel));
}

TEST(PictureCompressors, EmptyFormsWriteNothing)
{
    CPictureCompressorLZOMac lzo;
    CPictureCompressorZLIBMac zlib;
    CPictureCompressorNop nop;
    Bytes in = Gradient(8, 8, 4), out(in.size(), kSentinel);
    for (CPictureCompressor* compressor : std::initializer_list<CPictureCompressor*>{&lzo, &zlib, &nop}) {
        // These forms return 0 for any input, even null pointers, negative sizes and depth 7.
        EXPECT_EQ(compressor->compress(out.data(), in.data(), 8, 8, 32), 0);
        EXPECT_EQ(compressor->compress(nullptr, nullptr, -1, -1, 7), 0);
    }
    EXPECT_EQ(out, Bytes(in.size(), kSentinel));

    CCompressProcessLZO stage;
    // The LZO process stage reports type 1 and compresses nothing; the CExternalProcess base
    // reports type 0.
    EXPECT_EQ(stage.GetExtProcessType(), 1);
    EXPECT_EQ(stage.Initialize(), 0);
    EXPECT_EQ(stage.Compress(out.data(), in.data(), static_cast<unsigned>(in.size())), 0);
    EXPECT_EQ(out, Bytes(in.size(), kSentinel));
    CExternalProcess base;
    EXPECT_EQ(base.GetExtProcessType(), 0);
    EXPECT_EQ(base.Initialize(), 0);
}

// Decodes a codec stream to rows of B, G, R with the checked decoder.
Bytes DecodeZvq(const Bytes& stream, int width, int height)
{
    int w = 0, h = 0;
    // The stream header must carry the picture's own width and height.
    EXPECT_EQ(ZvqvGetImageInfo(stream.data(), nullptr, &w, &h), ZVQV_INFO_OK);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    Bytes rows(static_cast<size_t>(width) * height * 3);
    // The payload after the header decodes to width × height × 3 bytes; EXPECT rather than ASSERT
    // lets the rows come back even on failure, so the difference check still reports.
    EXPECT_EQ(ZvqvDecChecked(width, height, stream.data() + ZVQV_HEADER_SIZE, stream.size() - ZVQV_HEADER_SIZE,
                             rows.data(), rows.size()),
              ZVQV_DEC_OK);
    return rows;
}

Bytes Bgr(const Bytes& pixels, int bytesPerPixel)
{
    Bytes bgr;
    // Only whole pixels are copied; a short trailing pixel is dropped.
    for (size_t i = 0; i + bytesPerPixel <= pixels.size(); i += bytesPerPixel)
        bgr.insert(bgr.end(), pixels.begin() + i, pixels.begin() + i + 3);
    return bgr;
}

// Screen-like content: a few solid blocks of colour.
Bytes Blocks(int width, int height, int bytesPerPixel)
{
    static const unsigned char colours[4][4] = {{255, 255, 255, 0}, {30, 60, 200, 0}, {0, 0, 0, 0}, {12, 240, 99, 0}};
    Bytes pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Colours change every 8 pixels across and every 5 rows down, cycling diagonally; x =
            // 17, y = 11 gives (2 + 2) % 4 = 0, white.
            const unsigned char* c = colours[(x / 8 + y / 5) % 4];
            pixels.insert(pixels.end(), c, c + bytesPerPixel);
        }
    return pixels;
}

int MaxDifference(const Bytes& a, const Bytes& b)
{
    int most = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    // A size mismatch yields 1000, more than any byte difference of 255 can, so it fails both the
    // exact check and the bound of 8.
    return a.size() == b.size() ? most : 1000;
}

TEST(PictureCompressors, CodecStreamsRoundTrip)
{
    struct Case {
        int width, height, depth;
        bool screenLike;
    };
    const Case cases[] = {{64, 48, 32, true}, {33, 7, 24, true},   {1, 1, -32, true},   {5, 9, -24, true},
                          {64, 48, 32, false}, {33, 7, 24, false}, {300, 2, 32, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " depth " << c.depth
                                          << (c.screenLike ? " blocks" : " gradient"));
        CPictureCompressorZVQMac compressor;
        EXPECT_EQ(compressor.getMode(), 0);
        // Negative depths keep their magnitude, so -32 gives 4 bytes and -24 gives 3.
        const int bytesPerPixel = std::abs(c.depth) / 8;
        Bytes in = c.screenLike ? Blocks(c.width, c.height, bytesPerPixel) : Gradient(c.width, c.height, bytesPerPixel);
        const size_t bound = CPictureCompressorZVQMac::MaxStreamBytes(c.width, c.height);
        // The bound is 16 + height × (2 × width + 5), e.g. 64 × 48 gives 16 + 48 × 133 = 6400, and
        // 1 × 1 gives 23.
        EXPECT_EQ(bound, 16 + static_cast<size_t>(c.height) * (2 * c.width + 5));
        // Capacity must be stated, or the compressor assumes only 16 bytes per pixel, which
        // CodecRefusals shows is not enough for tiny pictures.
        compressor.setOutputCapacity(bound);
        Bytes out(bound, kSentinel);
        const int size = compressor.compress(out.data(), in.data(), c.width, c.height, c.depth);
        ASSERT_GT(size, ZVQV_HEADER_SIZE);
        ASSERT_LE(static_cast<size_t>(size), bound);
        out.resize(static_cast<size_t>(size));

        // The codec's own lossless-first stream, unchanged.
        Bytes direct(bound);
        // Mode 0 with the unsigned depth is the encoding the compressor must reproduce byte for
        // byte, header included.
        ASSERT_EQ(ZvqvEnc(c.width, c.height, in.data(), direct.data(), 0, std::abs(c.depth)), size);
        direct.resize(static_cast<size_t>(size));
        EXPECT_EQ(out, direct);

        // Screen content comes back exactly; smooth gradients within the
        // codec's bounded deltas.
        const int difference = MaxDifference(DecodeZvq(out, c.width, c.height), Bgr(in, bytesPerPixel));
        if (c.screenLike)
            EXPECT_EQ(difference, 0);
        else
            EXPECT_LE(difference, 8);
    }
}

TEST(PictureCompressors, CodecRefusals)
{
    CPictureCompressorZVQMac compressor;
    Bytes in = Gradient(16, 16, 4);
    const size_t bound = CPictureCompressorZVQMac::MaxStreamBytes(16, 16);
    Bytes out(bound, kSentinel);
    compressor.setOutputCapacity(bound);
    // Depths 16 and 565 are refused with -1, while null buffers, zero width and too little
    // capacity give -3.
    EXPECT_EQ(compressor.compress(out.data(), in.data(), 16, 16, 16), -1);
    EXPECT_EQ(compressor.compress(out.data(), in.data(), 16, 16, 565), -1);
    EXPECT_EQ(compressor.compress(nullptr, in.data(), 16, 16, 32), -3);
    EXPECT_EQ(compressor.compress(out.data(), nullptr, 16, 16, 32), -3);
    EXPECT_EQ(compressor.compress(out.data(), in.data(), 0, 16, 32), -3);
    // A capacity one byte short of the stream bound: refused before encoding.
    compressor.setOutputCapacity(bound - 1);
    // The check happens before encoding, so even one byte short leaves the whole buffer untouched.
    EXPECT_EQ(compressor.compress(out.data(), in.data(), 16, 16, 32), -3);
    EXPECT_EQ(out, Bytes(bound, kSentinel));
    // Without a stated capacity the caller's room is 16 bytes per pixel,
    // less than the bound of a single pixel (23 bytes).
    CPictureCompressorZVQMac unstated;
    Bytes small(16, kSentinel);
    EXPECT_EQ(unstated.compress(small.data(), in.data(), 1, 1, 32), -3);
    EXPECT_EQ(small, Bytes(16, kSentinel));
    // 16 × 16 × 16 = 4096 bytes of assumed room exceeds the bound of 16 + 16 × 37 = 608, so this
    // call succeeds.
    EXPECT_GT(unstated.compress(out.data(), in.data(), 16, 16, 32), 0);
}

TEST(PictureCompressors, SerialisedCodecCallsFromSeveralThreads)
{
    CPictureCompressorZVQMac compressor;
    // Turns on serialised calls; the name is used as the class declares it.
    compressor.NeedSyncroPorcess(true);
    const int width = 40, height = 30;
    const Bytes in = Gradient(width, height, 4);
    const size_t bound = CPictureCompressorZVQMac::MaxStreamBytes(width, height);
    compressor.setOutputCapacity(bound);
    std::vector<Bytes> outputs(4, Bytes(bound));
    std::vector<int> sizes(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Each thread has its own input copy and output buffer, so only the compressor object
            // is shared.
            Bytes input = in;
            for (int i = 0; i < 5; ++i)
                sizes[t] = compressor.compress(outputs[t].data(), input.data(), width, height, 32);
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 1; t < 4; ++t) {
        // Every thread must produce the same stream, showing that concurrent calls through one
        // compressor give consistent output.
        EXPECT_EQ(sizes[t], sizes[0]);
        EXPECT_EQ(outputs[t], outputs[0]);
    }
    EXPECT_GT(sizes[0], 0);
}

double Psnr(const Bytes& a, const Bytes& b)
{
    double squared = 0;
    for (size_t i = 0; i < a.size(); ++i)
        squared += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    const double mse = squared / a.size();
    // Identical inputs would make the log infinite, so they score 99; an MSE of 65.025 gives 10 ×
    // log10(65025 / 65.025) = 30 dB, the threshold used below.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(PictureCompressors, JpegDecodesCloseToItsInput)
{
    const int width = 64, height = 48;
    const Bytes in = Gradient(width, height, 4);
    CPictureCompressorJPEGMac compressor;
    const size_t capacity = 16 * width * height;
    compressor.setOutputCapacity(capacity);
    Bytes out(capacity, 0);
    Bytes input = in;
    const int size = compressor.compress(out.data(), input.data(), width, height, 32);
    ASSERT_GT(size, 2);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xD8);

    tjhandle decoder = tjInitDecompress();
    ASSERT_NE(decoder, nullptr);
    Bytes decoded(static_cast<size_t>(width) * height * 4);
    // A pitch of width × 4 with TJPF_BGRX matches the four-byte layout of the input, so Bgr can
    // strip both to B, G, R the same way.
    ASSERT_EQ(tjDecompress2(decoder, out.data(), static_cast<unsigned long>(size), decoded.data(), width, width * 4,
                            height, TJPF_BGRX, 0),
              0);
    tjDestroy(decoder);
    EXPECT_GT(Psnr(Bgr(decoded, 4), Bgr(in, 4)), 30.0);

    // Too small a capacity: the failure (0 bytes), never an overrun.
    compressor.setOutputCapacity(static_cast<size_t>(size) - 1);
    Bytes tight(static_cast<size_t>(size) - 1, kSentinel);
    EXPECT_EQ(compressor.compress(tight.data(), input.data(), width, height, 32), 0);
    EXPECT_EQ(tight, Bytes(tight.size(), kSentinel));
}

} // namespace
