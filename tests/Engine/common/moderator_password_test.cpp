// Moderator password and PIN blocks, written and read here and by the
// independent nibble codec of tests/peers/session_crypto.py.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/common/CModeratorPasswordConverter.h"
#include "Engine/common/SessionCryptoConstants.h"
#include "SessionCryptoTestSupport.h"

using lumora::test::FromHex;
using session_test::Bytes;
using session_test::CryptoPeer;
using session_test::Hex;
using session_test::ScopedProvider;
using session_test::TestCryptoProvider;
using session_test::Words;

namespace {

using namespace session_crypto;
using Converter = CModeratorPasswordConverter;

// Turns digit values 0 to 9 into their characters, so {1, 9, 0} becomes "190".
std::string DigitText(const unsigned char* digits, unsigned int count)
{
    std::string text;
    for (unsigned int i = 0; i < count; ++i)
        text += static_cast<char>('0' + digits[i]);
    return text;
}

// The inverse of DigitText; any character that is not a digit gives a value outside 0 to 9, which
// the writer-refusal cases rely on.
std::vector<unsigned char> Digits(const std::string& text)
{
    std::vector<unsigned char> out;
    for (char c : text)
        out.push_back(static_cast<unsigned char>(c - '0'));
    return out;
}

// Nibble position pos lives in byte pos / 2, with even positions in the high half. For example,
// position 7 is the low half of byte 3.
unsigned char Nibble(const Bytes& block, int pos) { return pos % 2 ? block[pos / 2] & 0x0F : block[pos / 2] >> 4; }

// Overwrites one nibble and keeps the other half of its byte.
void SetNibble(Bytes& block, int pos, unsigned char value)
{
    if (pos % 2)
        block[pos / 2] = static_cast<uint8_t>((block[pos / 2] & 0xF0) | value);
    else
        block[pos / 2] = static_cast<uint8_t>((block[pos / 2] & 0x0F) | (value << 4));
}

TEST(ModeratorPassword, EveryWalkRoundTripsBothWaysWithThePeer)
{
    CryptoPeer peer;
    // Lengths run from 1 to 15 digits and include repeated and all-zero digits, over every
    // combination of direction, start index and step size.
    const std::string strings[] = {"190", "1", "0123456789", "987654321098765", "55", "000000000000000"};
    for (bool backwards : {false, true}) {
        for (int start : {kPasswordStartIndex0, kPasswordStartIndex1}) {
            for (int step : {kPasswordStepSize0, kPasswordStepSize1}) {
                for (const std::string& text : strings) {
                    SCOPED_TRACE(::testing::Message() << "backwards " << backwards << " start " << start << " step "
                                                      << step << " digits " << text);
                    // Bit 0 marks a backwards walk, bit 1 the second step size and bit 2 the
                    // second start index; for example, backwards with the second step gives 3.
                    const unsigned char expectedFlags = static_cast<unsigned char>(
                        (backwards ? 1 : 0) | (step == kPasswordStepSize1 ? 2 : 0) |
                        (start == kPasswordStartIndex1 ? 4 : 0));
                    // Written here, read by the peer.
                    const auto digits = Digits(text);
                    Converter writer;
                    Bytes block(16);
                    ASSERT_TRUE(writer.SetModeratorPassword(digits.data(), static_cast<unsigned int>(digits.size()),
                                                            block.data(), backwards, start, step));
                    // The peer reply carries the decoded digits and the flags nibble, so both the
                    // digits and the layout choices are checked.
                    EXPECT_EQ(peer.must("PWDECODE " + Hex(block)),
                              "DIGITS " + text + " " + std::to_string(expectedFlags));
                    // ... and here.
                    Converter reader;
                    // authenticated starts true so the test sees the reader clear it for a digit
                    // block.
                    bool authenticated = true;
                    unsigned char out[15] = {};
                    unsigned int length = 0;
                    ASSERT_TRUE(reader.GetModeratorPassword(block.data(), &authenticated, out, &length));
                    EXPECT_FALSE(authenticated);
                    EXPECT_EQ(DigitText(out, length), text);
                    EXPECT_EQ(reader.flags(), expectedFlags);
                    // The length nibble stores the digit count directly, from 1 to 15.
                    EXPECT_EQ(reader.lengthNibble(), text.size());

                    // Written by the peer, read here.
                    const Bytes peerBlock = peer.mustBytes("PWENCODE " + text + " " + (backwards ? "1" : "0") + " " +
                                                           std::to_string(start) + " " + std::to_string(step));
                    Converter fromPeer;
                    length = 0;
                    ASSERT_TRUE(fromPeer.GetModeratorPassword(peerBlock.data(), &authenticated, out, &length));
                    EXPECT_EQ(DigitText(out, length), text);
                    EXPECT_EQ(fromPeer.flags(), expectedFlags);
                }
            }
        }
    }
}

TEST(ModeratorPassword, HandWrittenBlock)
{
    // Digits 1, 9, 0 forwards from the first start index with the first
    // step size, on a zero filling: flags 0, length 3, codes of 1, 9 and 0
    // at carrier indexes 3, 8 and 13 (nibble positions 3, 9 and 15).
    static_assert(kPasswordFlagsPos == 6 && kPasswordLengthPos == 13 && kPasswordUnusedPos == 22);
    static_assert(kPasswordStartIndex0 == 3 && kPasswordStepSize0 == 4);
    Bytes block(16, 0);
    // Codes go to nibble positions 3, 9 and 15; positions 6 and 13 are reserved, so carrier
    // indexes 8 and 13 shift to positions 9 and 15.
    SetNibble(block, 3, kPasswordDigitCodes[1]);
    SetNibble(block, 9, kPasswordDigitCodes[9]);
    SetNibble(block, 15, kPasswordDigitCodes[0]);
    // The length nibble at position 13 holds the digit count, 3.
    SetNibble(block, 13, 3);
    // With a zero filling every other nibble is 0, so the expected hex shows exactly the three
    // codes and the length.
    EXPECT_EQ(Hex(block), "000c00000d0003070000000000000000");
    Converter reader;
    bool authenticated = true;
    unsigned char out[15];
    unsigned int length = 0;
    ASSERT_TRUE(reader.GetModeratorPassword(block.data(), &authenticated, out, &length));
    EXPECT_EQ(DigitText(out, length), "190");
}

TEST(ModeratorPassword, AuthenticatedBlock)
{
    CryptoPeer peer;
    for (int round = 0; round < 40; ++round) {
        Converter writer;
        Bytes block(16);
        // The authenticated block has a random filling, so 40 rounds exercise many different
        // fillings.
        ASSERT_TRUE(writer.SetAuthedModeratorPassword(block.data()));
        EXPECT_EQ(Words(peer.must("PWDECODE " + Hex(block)))[0], "AUTH");
        Converter reader;
        bool authenticated = false;
        unsigned char out[15] = {};
        // 77 is a sentinel: reading an authenticated block reports true and writes neither the
        // length nor the digits.
        unsigned int length = 77;
        ASSERT_TRUE(reader.GetModeratorPassword(block.data(), &authenticated, out, &length));
        EXPECT_TRUE(authenticated);
        EXPECT_EQ(length, 77u);
        EXPECT_EQ(DigitText(out, 0), "");

        const Bytes peerBlock = peer.mustBytes("PWAUTHED");
        // An authenticated block written by the peer must read the same way.
        ASSERT_TRUE(reader.GetModeratorPassword(peerBlock.data(), &authenticated, out, &length));
        EXPECT_TRUE(authenticated);
        EXPECT_EQ(length, 77u);
    }
    // Even a random filling whose length nibble is 0 becomes a readable block.
    TestCryptoProvider zeros;
    zeros.zeroRandom = true;
    ScopedProvider scoped(&zeros);
    Converter writer;
    Bytes block(16);
    // With every random byte zero, the writer must still produce a block the peer decodes as
    // authenticated.
    ASSERT_TRUE(writer.SetAuthedModeratorPassword(block.data()));
    EXPECT_EQ(Words(peer.must("PWDECODE " + Hex(block)))[0], "AUTH");
}

TEST(ModeratorPassword, BlocksThatDoNotDecode)
{
    const auto digits = Digits("4321");
    Converter writer;
    Bytes good(16);
    ASSERT_TRUE(writer.SetModeratorPassword(digits.data(), 4, good.data(), false, kPasswordStartIndex1,
                                            kPasswordStepSize1));
    bool authenticated = false;
    unsigned char out[15];
    unsigned int length = 0;

    Bytes zeroLength = good;
    // A length nibble of 0 makes the block unreadable.
    SetNibble(zeroLength, kPasswordLengthPos, 0);
    EXPECT_FALSE(Converter().GetModeratorPassword(zeroLength.data(), &authenticated, out, &length));
    // The length check comes first, even for a marked block.
    SetNibble(zeroLength, kPasswordFlagsPos, 8);
    EXPECT_FALSE(Converter().GetModeratorPassword(zeroLength.data(), &authenticated, out, &length));

    // The second digit's nibble replaced by each value that is no code.
    const int secondIndex = (kPasswordStartIndex1 + kPasswordStepSize1 + 1) % 29;
    const int secondPos = Converter::carrierPosition(secondIndex);
    ASSERT_GE(secondPos, 0);
    int nonCodes = 0;
    // Each nibble value that decodes to no digit is put in the second digit's place, and each such
    // block must fail.
    for (unsigned char value = 0; value < 16; ++value) {
        if (Converter::code2num(value) != Converter::kNoCode)
            continue;
        ++nonCodes;
        Bytes bad = good;
        SetNibble(bad, secondPos, value);
        EXPECT_FALSE(Converter().GetModeratorPassword(bad.data(), &authenticated, out, &length)) << int(value);
    }
    // 16 nibble values minus 10 digit codes leave 6 values that are not codes.
    EXPECT_EQ(nonCodes, 6);

    // A null block or null digit buffer is refused, while the unchanged good block still decodes.
    EXPECT_FALSE(Converter().GetModeratorPassword(nullptr, &authenticated, out, &length));
    EXPECT_FALSE(Converter().GetModeratorPassword(good.data(), &authenticated, nullptr, &length));
    ASSERT_TRUE(Converter().GetModeratorPassword(good.data(), &authenticated, out, &length));
    EXPECT_EQ(DigitText(out, length), "4321");
}

TEST(ModeratorPassword, WriterRefusesBeforeWritingAnything)
{
    struct Case {
        const char* name;
        std::string digits;
        int start;
        int step;
    };
    // The invalid inputs are: a start index that is neither allowed value, a step size that is
    // neither allowed value, 16 digits (one more than the length nibble's 15), and a digit value
    // of 10.
    const Case cases[] = {
        {"start_index", "12", kPasswordStartIndex0 + 1, kPasswordStepSize0},
        {"step_size", "12", kPasswordStartIndex0, kPasswordStepSize1 + 1},
        {"sixteen_digits", "1234567890123456", kPasswordStartIndex0, kPasswordStepSize0},
        {"digit_above_nine", std::string("12") + char('0' + 10), kPasswordStartIndex0, kPasswordStepSize0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto digits = Digits(c.digits);
        // The 0xA5 filling shows that a refused call leaves the output untouched.
        Bytes block(16, 0xA5);
        EXPECT_FALSE(Converter().SetModeratorPassword(digits.data(), static_cast<unsigned int>(digits.size()),
                                                      block.data(), false, c.start, c.step));
        EXPECT_EQ(block, Bytes(16, 0xA5));
    }
    Bytes block(16, 0xA5);
    const unsigned char one[1] = {1};
    EXPECT_FALSE(Converter().SetModeratorPassword(nullptr, 1, block.data(), false, kPasswordStartIndex0,
                                                  kPasswordStepSize0));
    EXPECT_FALSE(Converter().SetModeratorPassword(one, 1, nullptr, false, kPasswordStartIndex0, kPasswordStepSize0));
    EXPECT_FALSE(Converter().SetAuthedModeratorPassword(nullptr));
    // A failing random source writes no block.
    TestCryptoProvider failing;
    failing.failRandom = true;
    ScopedProvider scoped(&failing);
    EXPECT_FALSE(Converter().SetModeratorPassword(one, 1, block.data(), false, kPasswordStartIndex0,
                                                  kPasswordStepSize0));
    EXPECT_FALSE(Converter().SetAuthedModeratorPassword(block.data()));
    EXPECT_EQ(block, Bytes(16, 0xA5));
}

TEST(ModeratorPassword, HelpersFollowTheLayout)
{
    // Codes are one-to-one; 255 outside.
    for (unsigned char digit = 0; digit < 10; ++digit)
        EXPECT_EQ(Converter::code2num(Converter::num2code(digit)), digit);
    EXPECT_EQ(Converter::num2code(10), Converter::kNoCode);
    int reserved = 0;
    for (int pos = 0; pos < 32; ++pos)
        reserved += Converter::IsSpecialPos(pos) ? 1 : 0;
    // Exactly 3 of the 32 nibble positions are reserved: flags, length and the unused one.
    EXPECT_EQ(reserved, 3);
    // The writer's walk over positions is the reader's walk over indexes.
    for (bool backwards : {false, true}) {
        // The step distances are 1, both allowed step sizes plus one, and 28, which is one short
        // of a full cycle, in both directions.
        for (int n : {1, kPasswordStepSize0 + 1, kPasswordStepSize1 + 1, 28}) {
            for (int index = 0; index < 29; ++index) {
                const int pos = Converter::carrierPosition(index);
                // Stepping over positions with the writer's helper must land where stepping over
                // carrier indexes and then mapping lands, for every start index.
                EXPECT_EQ(Converter::getNextPosForSet(pos, n, backwards),
                          Converter::carrierPosition(Converter::getNextPos(index, n, backwards)))
                    << backwards << " " << n << " " << index;
            }
        }
    }
    // Nibble halves: even positions are high nibbles.
    int byteIndex = -1;
    bool high = false;
    Converter::getPos(7, &byteIndex, &high);
    EXPECT_EQ(byteIndex, 3);
    EXPECT_FALSE(high);
    Bytes block(16, 0x00);
    Converter::setData(block.data(), 6, 0xA);
    // wrapData adds to the nibble: 0 + 5 + 2 gives 7 in the low half of byte 3, next to the A that
    // setData put in the high half.
    Converter::wrapData(block.data(), 7, 0x5);
    Converter::wrapData(block.data(), 7, 0x2);
    EXPECT_EQ(block[3], 0xA7);
    // setData overwrites the nibble rather than adding, so 7 becomes 1 and the high A is kept.
    Converter::setData(block.data(), 7, 0x1);
    EXPECT_EQ(block[3], 0xA1);
    EXPECT_EQ(Nibble(block, 6), 0xA);
}

} // namespace
