// Round trips over screen-like pictures: what the decoder rebuilds, how far
// it may stray from the source, and how long records may be.
#include "FC5Encoder.h"
#include "QuantiserRule.h"
#include "support/ScreenImages.h"
#include "Zvq.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using lumora::test::ScreenContent;
using lumora::test::ScreenImage;
namespace rule = lumora::test::fc5rule;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Encode(const ScreenImage& image, int bitsPerPixel, bool lossy)
{
    // The source has bitsPerPixel / 8 bytes per pixel, so 24 and 32 bits code the same picture
    // from different layouts.
    const Bytes pixels = image.Pixels(bitsPerPixel / 8);
    Bytes stream(ZvqvEncMaxBytes(image.width, image.height));
    const int size = ZvqvEnc(image.width, image.height, pixels.data(), stream.data(), lossy ? 1 : 0, bitsPerPixel);
    EXPECT_GT(size, ZVQV_HEADER_SIZE);
    // The clamp keeps a negative result from becoming a huge size; the EXPECT above has already
    // reported it.
    stream.resize(static_cast<size_t>(std::max(size, 0)));
    return stream;
}

Bytes Decode(const Bytes& stream, int width, int height)
{
    Bytes out(static_cast<size_t>(width) * height * 3, 0xCC);
    // The header is skipped, and only the records and their exact length go to the decoder, which
    // writes 3 bytes per pixel.
    EXPECT_EQ(ZvqvDecChecked(width, height, stream.data() + ZVQV_HEADER_SIZE, stream.size() - ZVQV_HEADER_SIZE,
                             out.data(), out.size()),
              ZVQV_DEC_OK);
    return out;
}

// The encoder's own reconstruction, row by row.
Bytes Reconstruction(const ScreenImage& image, bool lossy)
{
    const Bytes pixels = image.Pixels(4);
    // The record buffer has the 2 * width + 5 lossless limit. Records are thrown away; only the
    // row the encoder rebuilds, 3 bytes per pixel, is kept.
    Bytes record(2 * static_cast<size_t>(image.width) + 5);
    Bytes rebuilt(static_cast<size_t>(image.width) * image.height * 3);
    for (int y = 0; y < image.height; ++y)
        fc5::EncodeRow(lossy ? fc5::Coder::Lossy : fc5::Coder::LosslessFirst,
                       pixels.data() + static_cast<size_t>(y) * image.width * 4, image.width, 4, record.data(),
                       rebuilt.data() + static_cast<size_t>(y) * image.width * 3);
    return rebuilt;
}

uint32_t LengthAt(const Bytes& stream, size_t offset)
{
    // The field is four bytes, low byte first; for example, 09 00 00 00 gives 9. The top byte is
    // widened before its shift so it cannot reach the sign of an int.
    return stream[offset] | stream[offset + 1] << 8 | stream[offset + 2] << 16 | static_cast<uint32_t>(stream[offset + 3]) << 24;
}

std::vector<uint32_t> RecordLengths(const Bytes& stream, int height)
{
    std::vector<uint32_t> lengths;
    size_t offset = ZVQV_HEADER_SIZE;
    // Each step advances by the length alone, so every length must count its own four bytes. The
    // walk stops early if fewer than four bytes remain.
    for (int y = 0; y < height && offset + 4 <= stream.size(); ++y) {
        lengths.push_back(LengthAt(stream, offset));
        offset += lengths.back();
    }
    // The records must end exactly at the end of the stream.
    EXPECT_EQ(offset, stream.size());
    return lengths;
}

class FC5RoundTrip : public testing::TestWithParam<bool> {};

} // namespace

TEST_P(FC5RoundTrip, DecoderRebuildsExactlyWhatTheEncoderReconstructed)
{
    const bool lossy = GetParam();
    for (const ScreenImage& image : lumora::test::SmallScreenCorpus()) {
        SCOPED_TRACE(image.name);
        const Bytes stream24 = Encode(image, 24, lossy);
        const Bytes stream32 = Encode(image, 32, lossy);
        // Both depths go through the same encoder, so any difference comes from the fourth byte of
        // each 32-bit pixel.
        EXPECT_EQ(stream24, stream32) << "the fourth byte of 32-bit pixels must be ignored";
        EXPECT_EQ(Decode(stream24, image.width, image.height), Reconstruction(image, lossy));

        Bytes trusting(static_cast<size_t>(image.width) * image.height * 3, 0xCC);
        // ZvqvDec takes no input length; it must return 1 and rebuild the same bytes as the
        // checked decoder.
        EXPECT_EQ(ZvqvDec(image.width, image.height, stream24.data() + ZVQV_HEADER_SIZE, trusting.data()), 1);
        EXPECT_EQ(trusting, Decode(stream24, image.width, image.height));
    }
}

TEST_P(FC5RoundTrip, ErrorPerComponentStaysWithinTheLevelTable)
{
    const bool lossy = GetParam();
    for (const ScreenImage& image : lumora::test::SmallScreenCorpus()) {
        SCOPED_TRACE(image.name);
        const Bytes decoded = Decode(Encode(image, 32, lossy), image.width, image.height);
        for (int y = 0; y < image.height; ++y) {
            const uint8_t* out = &decoded[static_cast<size_t>(y) * image.width * 3];
            for (int x = 0; x < image.width; ++x) {
                const uint32_t source = image.Colour(x, y);
                for (int c = 0; c < 3; ++c) {
                    // Component c is byte c of the source colour, counted from the low byte, which
                    // is the order the decoder writes.
                    const int wanted = source >> (8 * c) & 0xFF;
                    const int got = out[x * 3 + c];
                    // The first pixel of each row must come back exactly, under both coders.
                    if (x == 0) {
                        ASSERT_EQ(got, wanted) << "first pixel of row " << y;
                        continue;
                    }
                    // No worse than the best the quantiser can do from the
                    // previous decoded component.
                    const int allowed = std::abs(wanted - rule::Rebuilt(out[(x - 1) * 3 + c], wanted));
                    ASSERT_LE(std::abs(got - wanted), allowed) << "x=" << x << " y=" << y << " c=" << c;
                }
            }
        }
    }
}

TEST_P(FC5RoundTrip, RecordLengthsStayWithinTheirLimits)
{
    const bool lossy = GetParam();
    for (const ScreenImage& image : lumora::test::SmallScreenCorpus()) {
        SCOPED_TRACE(image.name);
        const Bytes stream = Encode(image, 24, lossy);
        const std::vector<uint32_t> lengths = RecordLengths(stream, image.height);
        ASSERT_EQ(lengths.size(), static_cast<size_t>(image.height));
        // The length is the 7 bytes of a one-pixel record plus 3 * (width - 1) half-bytes rounded
        // up; for example, width 4 gives 7 + 5 = 12.
        const uint32_t lossyLength = 7 + (3 * (image.width - 1) + 1) / 2;
        for (uint32_t length : lengths) {
            if (lossy)
                EXPECT_EQ(length, lossyLength);
            else
                EXPECT_LE(length, 2u * image.width + 5);
        }
    }
}

// The parameter is the lossy flag, and the suite names turn it into LosslessFirst and Lossy.
INSTANTIATE_TEST_SUITE_P(Coders, FC5RoundTrip, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Lossy" : "LosslessFirst"; });

TEST(FC5RoundTripExact, DictionaryColoursAndRunsComeBackExactly)
{
    for (const ScreenImage& image : lumora::test::SmallScreenCorpus()) {
        // rfind with position 0 tests for a name prefix, so only pictures named dictionary... or
        // runs... are checked.
        if (image.name.rfind("dictionary", 0) != 0 && image.name.rfind("runs", 0) != 0)
            continue;
        SCOPED_TRACE(image.name);
        EXPECT_EQ(Decode(Encode(image, 24, false), image.width, image.height), image.Pixels(3));
    }
    // A larger runs picture at 32 bits checks exact rebuilding beyond the small corpus.
    const ScreenImage large = lumora::test::MakeScreenImage(ScreenContent::Runs, 640, 48, 7);
    EXPECT_EQ(Decode(Encode(large, 32, false), large.width, large.height), large.Pixels(3));
}

TEST(FC5RoundTripExact, NarrowRowsReadOnlyTheirOwnPixels)
{
    // Exact-size sources: a read past the row trips the address sanitizer.
    for (int width = 1; width <= 5; ++width)
        for (int bytesPerPixel : {3, 4}) {
            SCOPED_TRACE("width " + std::to_string(width) + ", " + std::to_string(bytesPerPixel) + " bytes per pixel");
            const ScreenImage image = lumora::test::MakeScreenImage(ScreenContent::Ui, width, 1, 3);
            const Bytes pixels = image.Pixels(bytesPerPixel);
            std::unique_ptr<uint8_t[]> exact(new uint8_t[pixels.size()]);
            std::memcpy(exact.get(), pixels.data(), pixels.size());
            const FC5RowContext context{0, 0, width, bytesPerPixel};
            Bytes record(2 * width + 5);
            const int length = FC5Encode(&context, exact.get(), record.data());
            // Lossless-first lengths lie between 7 and 2 * width + 5. Lossy lengths for widths 1
            // to 5 are 7, 9, 10, 12 and 13.
            EXPECT_GE(length, 7);
            EXPECT_LE(length, 2 * width + 5);
            EXPECT_EQ(FC5EncodeLossy(&context, exact.get(), record.data()), 7 + (3 * (width - 1) + 1) / 2);
        }
}
