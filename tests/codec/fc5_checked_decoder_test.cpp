// The checked decoder on malformed, truncated and random input: a clear
// error, no read past the input, no write past the output.
#include "support/Hex.h"
#include "support/ScreenImages.h"
#include "Zvq.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

using lumora::test::FromHex;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kGuard = 32;
// 32 guard bytes of this value follow every output, so any write past the stated capacity changes
// at least one of them.
constexpr uint8_t kGuardByte = 0xA7;

// An output buffer with guard bytes behind the capacity the decoder is told.
struct GuardedOutput {
    // The decoder is told capacity only, and the guard bytes lie just behind it.
    explicit GuardedOutput(size_t capacity) : capacity(capacity), bytes(capacity + kGuard, kGuardByte) {}
    uint8_t* data() { return bytes.data(); }
    // Only the guard tail is checked; bytes inside the capacity may hold anything after a failed
    // decode.
    bool guardIntact() const
    {
        for (size_t i = capacity; i < bytes.size(); ++i)
            if (bytes[i] != kGuardByte)
                return false;
        return true;
    }
    size_t capacity;
    Bytes bytes;
};

// Decodes from a heap copy of exactly the given size.
int DecodeExact(const Bytes& records, int width, int rows, GuardedOutput& out)
{
    // The allocation is one byte longer than the records, so even empty input gives a non-null
    // pointer. Null input is a separate error, ZVQV_DEC_BAD_ARGUMENT, while the decoder is still
    // told records.size().
    std::unique_ptr<uint8_t[]> exact(new uint8_t[records.size() + 1]);
    // Copying is skipped for empty input because records.data() may then be null.
    if (!records.empty())
        std::memcpy(exact.get(), records.data(), records.size());
    return ZvqvDecChecked(width, rows, exact.get(), records.size(), out.data(), out.capacity);
}

// The picture is coded at 32 bits and the stream header is dropped, leaving only the row records
// that ZvqvDecChecked takes.
Bytes EncodeRecords(const lumora::test::ScreenImage& image, bool lossy)
{
    const Bytes pixels = image.Pixels(4);
    Bytes stream(ZvqvEncMaxBytes(image.width, image.height));
    const int size = ZvqvEnc(image.width, image.height, pixels.data(), stream.data(), lossy, 32);
    return Bytes(stream.begin() + ZVQV_HEADER_SIZE, stream.begin() + size);
}

} // namespace

TEST(FC5CheckedDecoder, MalformedRecordsGiveTheirError)
{
    struct Case {
        const char* name;
        const char* records;
        int width;
        int rows;
        int expected;
    };
    // Each case gives hex record bytes, the width and row count to decode them as, and the status
    // expected.
    const Case cases[] = {
        {"length below the record header", "06000000 A53C69", 4, 1, ZVQV_DEC_BAD_RECORD_LENGTH},
        {"length past the input", "20000000 A53C69 F000", 4, 1, ZVQV_DEC_BAD_RECORD_LENGTH},
        {"length field cut", "0900", 4, 1, ZVQV_DEC_BAD_RECORD_LENGTH},
        {"no input at all", "", 4, 1, ZVQV_DEC_BAD_RECORD_LENGTH},
        {"record ends before its row is full", "08000000 A53C69 F0", 4, 1, ZVQV_DEC_RECORD_TOO_SHORT},
        {"colour cut inside its nibbles", "0A000000 A53C69 F0E123", 5, 1, ZVQV_DEC_RECORD_TOO_SHORT},
        {"delta cut", "08000000 A53C69 01", 2, 1, ZVQV_DEC_RECORD_TOO_SHORT},
        {"F then B in fresh mode", "09000000 A53C69 FB00", 4, 1, ZVQV_DEC_UNKNOWN_CODE},
        {"F then F in fresh mode", "09000000 A53C69 FF00", 4, 1, ZVQV_DEC_UNKNOWN_CODE},
        {"E with one pixel left", "0C000000 A53C69 F0E1234560", 3, 1, ZVQV_DEC_ROW_OVERFLOW},
        {"FA with one pixel left", "0B000000 A53C69 FA123456", 2, 1, ZVQV_DEC_ROW_OVERFLOW},
        {"9 with one pixel left", "0C000000 A53C69 F0912345 60", 3, 1, ZVQV_DEC_ROW_OVERFLOW},
        {"second row missing", "09000000 A53C69 F000", 4, 2, ZVQV_DEC_BAD_RECORD_LENGTH},
        {"second row malformed", "09000000 A53C69 F000 09000000 A53C69 FC00", 4, 2, ZVQV_DEC_UNKNOWN_CODE},
        {"two good rows", "09000000 A53C69 F000 09000000 A53C69 F000", 4, 2, ZVQV_DEC_OK},
        {"longer record than needed is accepted", "0B000000 A53C69 F000 1234", 4, 1, ZVQV_DEC_OK},
        {"no rows", "", 4, 0, ZVQV_DEC_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The output has exactly the 3 bytes per pixel the decoder writes; for example, 4 pixels
        // by 2 rows gives 24 bytes.
        GuardedOutput out(static_cast<size_t>(c.width) * 3 * c.rows);
        EXPECT_EQ(DecodeExact(FromHex(c.records), c.width, c.rows, out), c.expected);
        EXPECT_TRUE(out.guardIntact());
    }
}

TEST(FC5CheckedDecoder, RefusesBadArgumentsAndSmallOutputs)
{
    // This is one valid record of four pixels, which decodes into 12 output bytes.
    const Bytes record = FromHex("09000000 A53C69 F000");
    Bytes out(64, 0xCC);
    // 11 is one byte short for one row and 23 is one byte short for two rows. The size check comes
    // before the missing second record is noticed.
    EXPECT_EQ(ZvqvDecChecked(4, 1, record.data(), record.size(), out.data(), 11), ZVQV_DEC_OUTPUT_TOO_SMALL);
    EXPECT_EQ(ZvqvDecChecked(4, 2, record.data(), record.size(), out.data(), 23), ZVQV_DEC_OUTPUT_TOO_SMALL);
    // Neither refused call may touch the output.
    EXPECT_EQ(out, Bytes(64, 0xCC)) << "nothing is written when the output is too small";
    EXPECT_EQ(ZvqvDecChecked(0, 1, record.data(), record.size(), out.data(), out.size()), ZVQV_DEC_BAD_ARGUMENT);
    EXPECT_EQ(ZvqvDecChecked(65536, 1, record.data(), record.size(), out.data(), out.size()), ZVQV_DEC_BAD_ARGUMENT);
    // Zero rows is accepted, as in the "no rows" case above, so -1 is the row count checked here.
    EXPECT_EQ(ZvqvDecChecked(4, -1, record.data(), record.size(), out.data(), out.size()), ZVQV_DEC_BAD_ARGUMENT);
    EXPECT_EQ(ZvqvDecChecked(4, 1, nullptr, 0, out.data(), out.size()), ZVQV_DEC_BAD_ARGUMENT);
    EXPECT_EQ(ZvqvDecChecked(4, 1, record.data(), record.size(), nullptr, 0), ZVQV_DEC_BAD_ARGUMENT);
    // An output of exactly 12 bytes is enough.
    EXPECT_EQ(ZvqvDecChecked(4, 1, record.data(), record.size(), out.data(), 12), ZVQV_DEC_OK);
}

TEST(FC5CheckedDecoder, EveryTruncationIsRefused)
{
    using lumora::test::ScreenContent;
    for (bool lossy : {false, true}) {
        const auto image = lumora::test::MakeScreenImage(ScreenContent::Text, 23, 3, 5);
        const Bytes records = EncodeRecords(image, lossy);
        // Every proper prefix, from the empty one up to one byte short, must give a negative
        // status.
        for (size_t cut = 0; cut < records.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut) + (lossy ? " (lossy)" : ""));
            GuardedOutput out(static_cast<size_t>(image.width) * 3 * image.height);
            EXPECT_LT(DecodeExact(Bytes(records.begin(), records.begin() + cut), image.width, image.height, out), 0);
            EXPECT_TRUE(out.guardIntact());
        }
    }
}

TEST(FC5CheckedDecoder, RandomRecordsNeverEscapeTheirBuffers)
{
    // The fixed seed makes all 3000 rounds repeatable.
    std::mt19937 random(0xF05u);
    const auto image = lumora::test::MakeScreenImage(lumora::test::ScreenContent::Ui, 37, 4, 9);
    const Bytes valid = EncodeRecords(image, false);
    for (int round = 0; round < 3000; ++round) {
        Bytes records;
        const int width = 1 + static_cast<int>(random() % 40);
        const int rows = 1 + static_cast<int>(random() % 4);
        // Lengths stay under 256, so only the low byte of the length field is set. Exactly length
        // - 4 bytes follow it, so every length field matches the bytes laid out.
        if (round % 2 == 0) { // random bytes behind plausible length fields
            for (int row = 0; row < rows; ++row) {
                // 7 is the shortest length the decoder accepts; the 06 case above is refused.
                const uint32_t length = 7 + random() % 40;
                records.insert(records.end(), {static_cast<uint8_t>(length), 0, 0, 0});
                for (uint32_t i = 4; i < length; ++i)
                    records.push_back(static_cast<uint8_t>(random()));
            }
        } else { // a valid stream with bytes flipped
            // The width and row count are drawn apart from the 37 by 4 picture, so the flipped
            // stream is usually decoded with the wrong size as well.
            records = valid;
            for (int flips = 1 + static_cast<int>(random() % 6); flips > 0; --flips)
                records[random() % records.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
        }
        GuardedOutput out(static_cast<size_t>(width) * 3 * rows);
        const int status = DecodeExact(records, width, rows, out);
        // Every status must lie between ZVQV_DEC_UNKNOWN_CODE and ZVQV_DEC_OK, the range of error
        // codes these asserts assume.
        ASSERT_LE(status, ZVQV_DEC_OK);
        ASSERT_GE(status, ZVQV_DEC_UNKNOWN_CODE);
        ASSERT_TRUE(out.guardIntact()) << "round " << round;

        // The trusting decoder keeps within its rows when the length fields
        // are right.
        if (round % 2 == 0) {
            std::unique_ptr<uint8_t[]> exactOut(new uint8_t[static_cast<size_t>(width) * 3 * rows]);
            // ZvqvDec gets no input length. It is run only on even rounds, where the length fields
            // match the data laid out, and must return 1.
            ASSERT_EQ(ZvqvDec(width, rows, records.data(), exactOut.get()), 1);
        }
    }
}
