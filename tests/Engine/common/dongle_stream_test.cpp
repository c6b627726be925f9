// Framing of the byte stream the dongle simulator sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Engine/common/MartenDongleStream.h"
#include "support/Hex.h"

using lumora::test::FromHex;

namespace {

using Status = MartenDongleStreamFramer::Status;

// Feeds bytes and collects the lengths of the messages framed; -1 marks a
// stream error.
std::vector<long> Frame(MartenDongleStreamFramer& framer, const std::vector<uint8_t>& bytes)
{
    // Pieces larger than the framer's free room go in over several rounds; after each commit all
    // complete messages are drained, each released with Consume before the next Next.
    std::vector<long> lengths;
    size_t offset = 0;
    while (offset < bytes.size()) {
        const size_t count = std::min(bytes.size() - offset, framer.WriteRoom());
        std::memcpy(framer.WriteSpace(), bytes.data() + offset, count);
        framer.Commit(count);
        offset += count;
        const uint8_t* message = nullptr;
        size_t length = 0;
        Status status;
        while ((status = framer.Next(message, length)) == Status::Message) {
            lengths.push_back(static_cast<long>(length));
            framer.Consume();
        }
        // An error stops the feeding, so -1 is always the last entry.
        if (status == Status::Error) {
            lengths.push_back(-1);
            break;
        }
    }
    return lengths;
}

std::vector<uint8_t> Padded(const char* hex, size_t size)
{
    // The header bytes are followed by zeros up to the message's full size.
    auto bytes = FromHex(hex);
    bytes.resize(size, 0);
    return bytes;
}

TEST(DongleStreamFramer, MessageLengthFollowsThePayloadLengthAndTheReportId)
{
    const struct {
        const char* name;
        const char* header;
        // The last four header bytes are the payload length, little-endian; a payload length of 0
        // frames 12 header bytes in any class.
        size_t length; // 0: cannot start a message
    } cases[] = {
        {"header only", "01 00 0000 0D000000 00000000", 12},
        {"header only, large class", "04 00 0000 0D000000 00000000", 12},
        {"class 1", "01 00 0000 08000000 08000000", 128},
        {"class 1 full", "01 00 0000 0D000000 74000000", 128},
        {"class 1 one byte over", "01 00 0000 0D000000 75000000", 0},
        {"class 3", "03 01 0000 0D000000 F4030000", 1024},
        {"class 4", "04 00 0000 0D000000 F40F0000", 4096},
        {"class 4 one byte over", "04 00 0000 0D000000 F50F0000", 0},
        {"report id 2", "02 00 0000 0D000000 04000000", 0},
        {"report id 0", "00 00 0000 0D000000 00000000", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MartenDongleStreamFramer::MessageLength(FromHex(c.header).data()), c.length) << c.name;
}

TEST(DongleStreamFramer, MessagesTogetherAndInPiecesAreEachFramedOnce)
{
    auto stream = Padded("01 00 0000 0D000000 00000000", 12);
    const auto second = Padded("01 00 0000 08000000 08000000", 128);
    const auto third = Padded("04 00 0000 0D000000 10000000", 4096);
    stream.insert(stream.end(), second.begin(), second.end());
    stream.insert(stream.end(), third.begin(), third.end());

    MartenDongleStreamFramer together;
    EXPECT_EQ(Frame(together, stream), (std::vector<long>{12, 128, 4096}));
    // After every message is consumed, no bytes stay buffered.
    EXPECT_EQ(together.Buffered(), 0u);

    // The same stream a few bytes at a time.
    MartenDongleStreamFramer pieces;
    std::vector<long> lengths;
    // Seven-byte pieces split headers across writes; the same framer keeps the partial bytes
    // between Frame calls.
    for (size_t offset = 0; offset < stream.size(); offset += 7) {
        const std::vector<uint8_t> piece(stream.begin() + static_cast<long>(offset),
                                         stream.begin() + static_cast<long>(std::min(offset + 7, stream.size())));
        const auto framed = Frame(pieces, piece);
        lengths.insert(lengths.end(), framed.begin(), framed.end());
    }
    EXPECT_EQ(lengths, (std::vector<long>{12, 128, 4096}));
}

TEST(DongleStreamFramer, AnUnframeableHeaderEndsTheStream)
{
    auto stream = Padded("01 00 0000 0D000000 04000000", 128);
    const auto bad = Padded("02 00 0000 0D000000 04000000", 128);
    stream.insert(stream.end(), bad.begin(), bad.end());
    MartenDongleStreamFramer framer;
    EXPECT_EQ(Frame(framer, stream), (std::vector<long>{128, -1}));
    const uint8_t* message = nullptr;
    size_t length = 0;
    // The error state stays after the stream ended.
    EXPECT_EQ(framer.Next(message, length), Status::Error) << "for good";
}

} // namespace
