// Frames coded in bands of rows on several threads give exactly the bytes of
// a row-by-row coding, whatever the size, depth, coder and band height.
#include "FC5FrameEncoder.h"
#include "support/ScreenImages.h"
#include "Zvq.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using lumora::test::ScreenContent;
using lumora::test::ScreenImage;

namespace {

using Bytes = std::vector<uint8_t>;

// This value fills both output buffers before coding. A byte that a coder leaves unwritten inside
// its reported length then shows as this fixed value, not as leftover memory.
constexpr uint8_t kUnwritten = 0xA5;

// serial holds the row-by-row reference and banded holds the output of EncodeRowsBanded. Each is
// cut to the length its coder returned, so the two compare byte for byte.
struct Coded {
    Bytes serial, banded;
};

// Both codings of one picture, trimmed to the bytes they report.
Coded CodeBothWays(const ScreenImage& image, int bytesPerPixel, fc5::Coder coder, int rowsPerBand)
{
    const Bytes pixels = image.Pixels(bytesPerPixel);
    // Every buffer has room for the longest record of this width in every row, so no coding can
    // run short, whatever it reports.
    const size_t capacity = fc5::MaxRecordBytes(image.width) * static_cast<size_t>(image.height);
    Coded coded{Bytes(capacity, kUnwritten), Bytes(capacity, kUnwritten)};
    // The reference: one EncodeRow call per row, records back to back.
    size_t total = 0;
    // Row y starts at y * width * bytesPerPixel; for example, row 2 of a 333-wide 4-byte picture
    // starts at 2664. Each record goes straight after the previous one, so total is both the next
    // write offset and the final length.
    for (int y = 0; y < image.height; ++y)
        total += fc5::EncodeRow(coder, pixels.data() + static_cast<size_t>(y) * image.width * bytesPerPixel,
                                image.width, bytesPerPixel, coded.serial.data() + total);
    coded.serial.resize(total);
    // EncodeRowsSerial codes the picture again into its own buffer. This check uses EXPECT, so a
    // difference is reported and the banded comparison still runs.
    Bytes serial(capacity, kUnwritten);
    serial.resize(
        fc5::EncodeRowsSerial(coder, pixels.data(), image.width, image.height, bytesPerPixel, serial.data()));
    EXPECT_EQ(serial, coded.serial) << "frame coder on one thread";
    // The band height comes from the caller and the second member stays 0. No band runner is
    // passed here, unlike the concurrency test, so EncodeRowsBanded uses whatever it does by
    // default.
    const fc5::BandPlan plan{rowsPerBand, 0};
    coded.banded.resize(fc5::EncodeRowsBanded(coder, pixels.data(), image.width, image.height, bytesPerPixel,
                                              coded.banded.data(), plan));
    return coded;
}

// Both coders are run over each picture.
const fc5::Coder kCoders[] = {fc5::Coder::LosslessFirst, fc5::Coder::Lossy};

const ScreenContent kContents[] = {ScreenContent::Text,  ScreenContent::Ui,
                                   ScreenContent::Gradient, ScreenContent::Photo,
                                   ScreenContent::Noise, ScreenContent::DictionaryColours,
                                   ScreenContent::Runs};

} // namespace

// The corpus gets seven extra 333 by 129 pictures, one per content kind. 129 rows is not a
// multiple of 2, 5 or 32, so the last band is short: for example 25 bands of 5 rows and then 4
// rows, or 4 bands of 32 and then 1 row.
TEST(FC5Banded, EveryCorpusPictureCodesToTheSerialBytes)
{
    std::vector<ScreenImage> images = lumora::test::SmallScreenCorpus();
    for (ScreenContent content : kContents)
        images.push_back(lumora::test::MakeScreenImage(content, 333, 129, 7));
    for (const ScreenImage& image : images)
        for (fc5::Coder coder : kCoders)
            for (int bytesPerPixel : {3, 4})
                for (int rowsPerBand : {1, 2, 5, 32}) {
                    SCOPED_TRACE(image.name + (coder == fc5::Coder::Lossy ? " lossy" : " lossless-first") + ", " +
                                 std::to_string(bytesPerPixel) + " bytes per pixel, bands of " +
                                 std::to_string(rowsPerBand));
                    const Coded coded = CodeBothWays(image, bytesPerPixel, coder, rowsPerBand);
                    // This stops two empty codings from passing as equal.
                    ASSERT_FALSE(coded.serial.empty());
                    // ASSERT ends the test at the first combination that differs, and the trace
                    // names that combination.
                    ASSERT_EQ(coded.banded, coded.serial);
                }
}

TEST(FC5Banded, RandomSizesFromOnePixelToLongThinStripsCodeToTheSerialBytes)
{
    // The fixed seed makes every run draw the same sizes, contents and band heights, so a failure
    // can be reproduced.
    std::mt19937 random(4711);
    for (int i = 0; i < 60; ++i) {
        // Widths 1 to 4 are the edge of the look-ahead window; wide strips
        // have many pixels in few rows.
        const int width = i < 16 ? 1 + i % 4 : std::uniform_int_distribution<int>(5, 4096)(random);
        // Heights of 1 to 16 with bands of 1 to 3 rows often leave a short last band; for example,
        // 7 rows in bands of 3 gives 3, 3 and 1.
        const int height = std::uniform_int_distribution<int>(1, 16)(random);
        const ScreenContent content = kContents[random() % std::size(kContents)];
        const ScreenImage image = lumora::test::MakeScreenImage(content, width, height, random());
        // i % 2 switches the coder on every step and (i / 2) % 2 switches the depth every two
        // steps. So i = 0, 1, 2, 3 gives lossless-first at 3 bytes, lossy at 3, lossless-first at
        // 4 and lossy at 4.
        const fc5::Coder coder = kCoders[i % 2];
        const int bytesPerPixel = 3 + (i / 2) % 2;
        const int rowsPerBand = 1 + static_cast<int>(random() % 3);
        SCOPED_TRACE(image.name + (coder == fc5::Coder::Lossy ? " lossy" : " lossless-first") + ", " +
                     std::to_string(bytesPerPixel) + " bytes per pixel, bands of " + std::to_string(rowsPerBand));
        const Coded coded = CodeBothWays(image, bytesPerPixel, coder, rowsPerBand);
        ASSERT_EQ(coded.banded, coded.serial);
    }
}

// ZvqvEnc codes a whole 32-bit frame. Its stream must equal a header from FC5SetHeader followed by
// one FC5Encode or FC5EncodeLossy record per bgrx row.
TEST(FC5Banded, FullFramesThroughTheLibraryMatchRowByRowRecords)
{
    // Large enough for the library to split it into bands.
    const ScreenImage image = lumora::test::MakeScreenImage(ScreenContent::Ui, 1280, 720, 3);
    for (int lossy : {0, 1}) {
        Bytes stream(ZvqvEncMaxBytes(image.width, image.height));
        stream.resize(static_cast<size_t>(ZvqvEnc(image.width, image.height, image.bgrx.data(), stream.data(), lossy, 32)));

        Bytes expected(ZVQV_HEADER_SIZE);
        FC5SetHeader(expected.data(), image.width, image.height, 0);
        Bytes record(fc5::MaxRecordBytes(image.width));
        // The third member is the width and the fourth is the bytes per pixel, 4 for bgrx rows.
        const FC5RowContext context{0, 0, image.width, 4};
        for (int y = 0; y < image.height; ++y) {
            const uint8_t* row = image.bgrx.data() + static_cast<size_t>(y) * image.width * 4;
            const int length = lossy ? FC5EncodeLossy(&context, row, record.data()) : FC5Encode(&context, row, record.data());
            // Only the reported length of each record is appended; the rest of the record buffer
            // is reused for the next row.
            expected.insert(expected.end(), record.begin(), record.begin() + length);
        }
        EXPECT_EQ(stream, expected) << (lossy ? "lossy" : "lossless-first");
    }
}

TEST(FC5Banded, LossyRecordsHaveTheLengthTheirWidthGives)
{
    // The widths are the smallest ones and those on either side of 64 and 1920.
    for (int width : {1, 2, 3, 4, 5, 6, 7, 8, 63, 64, 65, 1919, 1920}) {
        const ScreenImage image = lumora::test::MakeScreenImage(ScreenContent::Noise, width, 1, 9);
        Bytes record(fc5::MaxRecordBytes(width));
        // The lossy length depends on the width alone, so noise must give the same count as any
        // content; for width 4 it is the 12 bytes checked in fc5_format_test.
        EXPECT_EQ(fc5::EncodeRow(fc5::Coder::Lossy, image.bgrx.data(), width, 4, record.data()),
                  fc5::LossyRecordBytes(width))
            << "width " << width;
    }
}
