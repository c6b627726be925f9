// Picture and audio stream framing: golden bytes written from the stream
// tables, the encrypted forms decrypted here, failures and their codes, and
// the pacing of chunks on the manual engine clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "Engine/common/CLogManager.h"
#include "Engine/common/CMemList.h"
#include "Engine/common/CPerformanceInfo.h"
#include "Platform/Clock/Clock.h"
#include "PictureFramingTestSupport.h"
#include "RecordingLog.h"
#include "support/Hex.h"
#include "support/ScopedTestHook.h"
#include "support/TempDir.h"

using framing_test::Bytes;
using framing_test::Chunk;
using framing_test::Record;
using framing_test::Sink;
using lumora::test::FromHex;
using lumora::test::ToHex;

namespace {

// Stream header of 192.0.2.10 up to the length field.
const char kHead[] = "54 5A 4D 42 30 36 30 30 C0 00 02 0A 00 00 00 00";

// Joins the parts end to end in the order given, to build expected byte streams.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Copies count bytes starting at from; from + count must not exceed bytes.size().
Bytes Slice(const Bytes& bytes, size_t from, size_t count)
{
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + count));
}

// Fixture holding one command and one Sink, which are reused across several Open calls so a test
// can switch the same command between clear and encrypted sessions.
class PictureControlCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A bandwidth level or other process-wide setting left by an earlier test would otherwise
        // change pacing and framing here.
        CPerformanceInfo::ResetProcessSettingsForTesting();
        Encrypt::initEncrypt(); // the session key exists before any session
    }
    void TearDown() override { CPerformanceInfo::ResetProcessSettingsForTesting(); }

    // Builds a setup record for the given encrypt type and binds the Sink's callbacks and context.
    // An ASSERT failure here returns from Open only, and gtest still marks the test failed.
    void Open(int encryptType)
    {
        _PCONSETUP_PARAM param = Record(encryptType);
        ASSERT_EQ(command.Setup(&param, Sink::Send, Sink::FrameSize, &sink), 0);
    }

    CPictureControlCommand command;
    Sink sink;
};

TEST_F(PictureControlCommandTest, EmptyFrameInTheClearAndEncrypted)
{
    CEncodeChunkList frame;
    Open(0);
    ASSERT_EQ(command.SendPictureCommand(&frame), 0);
    // In the clear, the 16 stream-header bytes, the 4-byte length and the 4-byte rectangle count
    // make 24 in all, matching the reported frame size.
    EXPECT_EQ(ToHex(sink.all()), ToHex(Cat({FromHex(kHead), FromHex("00 00 00 04  00 00 00 00")})));
    EXPECT_EQ(sink.pieces.size(), 2u); // header and rectangles header, each as its own piece
    EXPECT_EQ(sink.frameSizes, std::vector<unsigned int>{24});

    sink.clear();
    Open(1);
    ASSERT_EQ(command.SendPictureCommand(&frame), 0);
    // The encrypted form goes to the send callback as one piece.
    ASSERT_EQ(sink.pieces.size(), 1u);
    const Bytes sent = sink.pieces[0];
    // 20 clear bytes (stream header and length) are followed by 32 encrypted bytes.
    ASSERT_EQ(sent.size(), 52u);
    EXPECT_EQ(ToHex(Slice(sent, 0, 20)), ToHex(Cat({FromHex(kHead), FromHex("00 00 00 20")})));
    // Everything after the 20 clear bytes is decrypted with the session key that initEncrypt set
    // up.
    const Bytes plain = framing_test::EcbDecrypt(framing_test::SessionAesKey(), sent.data() + 20, 32);
    // 20 plaintext bytes are padded to 32 with 12 bytes that each hold the pad count, 12.
    EXPECT_EQ(ToHex(plain), ToHex(FromHex("00 00 00 04 00 00 00 00 00 00 00 00 00 00 00 00"
                                          "00 00 00 00"
                                          "0C 0C 0C 0C 0C 0C 0C 0C 0C 0C 0C 0C")));
    // The reported frame size is the encrypted total, 52, not the 24 plaintext bytes.
    EXPECT_EQ(sink.frameSizes, std::vector<unsigned int>{52});
}

TEST_F(PictureControlCommandTest, ChunkHeadersFollowTheTables)
{
    const tagRECT rect{10, 20, 110, 70};
    struct Case {
        const char* name;
        int type;
        int bpp;
        bool older;
        size_t size;
        const char* header;
    };
    // Expected chunk headers per encoding type and depth. RAW types carry a 12-byte header and Ex
    // types a 28-byte one, and the Ex 16-bit row for the older families differs from the other Ex
    // rows in one byte.
    const Case cases[] = {
        {"JPEG Tight, size 200", 0, 32, false, 200, "00 0A 00 14 00 64 00 32 00 00 00 07 90 C8 81 00"},
        {"LZO Tight", 5, 32, false, 200, "00 0A 00 14 00 64 00 32 00 00 00 07 C0 C8 81 00"},
        {"FC5 Tight, size 20000", 6, 32, false, 20000, "00 0A 00 14 00 64 00 32 00 00 00 07 B0 A0 9C 01"},
        {"RAW32", 1, 32, false, 20000, "00 0A 00 14 00 64 00 32 00 00 00 00"},
        {"RAW16", 2, 16, false, 10000, "00 0A 00 14 00 64 00 32 00 00 00 00"},
        {"Ex 16 bits for the older families", 3, 16, true, 300,
         "00 0A 00 14 00 64 00 32 00 00 00 07 D0 10 00 00 00 00 00 00 00 00 00 00 00 00 01 2C"},
        {"Ex 16 bits otherwise", 3, 16, false, 300,
         "00 0A 00 14 00 64 00 32 00 00 00 07 D0 18 00 00 00 00 00 00 00 00 00 00 00 00 01 2C"},
        {"Ex 24 bits for the older families", 3, 24, true, 300,
         "00 0A 00 14 00 64 00 32 00 00 00 07 D0 18 00 00 00 00 00 00 00 00 00 00 00 00 01 2C"},
    };
    Open(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.clear();
        // A position-dependent fill makes any dropped, doubled or shifted data byte show up in the
        // hex comparison.
        Bytes data(c.size);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 7 + 1);
        CEncodeChunkList frame;
        frame.AddChunk(Chunk(c.type, rect, data, c.bpp, c.older), true);
        ASSERT_EQ(command.SendPictureCommand(&frame), 0);
        const Bytes header = FromHex(c.header);
        // The length field counts the 4-byte rectangle count, the chunk header and the data, but
        // not the 16-byte stream header or itself.
        const uint32_t length = static_cast<uint32_t>(4 + header.size() + data.size());
        // Big-endian: most significant byte first.
        const Bytes lengthBytes{static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                                static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
        const Bytes expected = Cat({FromHex(kHead), lengthBytes, FromHex("00 00 00 01"), header, data});
        EXPECT_EQ(ToHex(sink.all()), ToHex(expected));
        // Header, rectangles header, chunk header, data.
        EXPECT_EQ(sink.pieces.size(), 4u);
    }
}

TEST_F(PictureControlCommandTest, ChunksGoOutInFrameOrder)
{
    CEncodeChunkList frame;
    // AddChunk with true puts the chunk before those already held, so the type 0 chunk added
    // second is framed first.
    frame.AddChunk(Chunk(1, {0, 0, 1, 1}, Bytes{1, 2, 3, 4}), true);
    frame.AddChunk(Chunk(0, {1, 2, 3, 4}, Bytes{9}), true); // now first
    Open(0);
    ASSERT_EQ(command.SendPictureCommand(&frame), 0);
    // Length 0x25 = 37: the 4-byte count, the 17 bytes of the first chunk (16-byte header plus 1
    // data byte) and the 16 bytes of the second (12-byte header plus 4).
    EXPECT_EQ(ToHex(sink.all()), ToHex(Cat({FromHex(kHead), FromHex("00 00 00 25 00 00 00 02"),
                                            FromHex("00 01 00 02 00 02 00 02 00 00 00 07 90 81 80 00 09"),
                                            FromHex("00 00 00 00 00 01 00 01 00 00 00 00 01 02 03 04")})));
}

TEST_F(PictureControlCommandTest, ScreenFormatMessages)
{
    const SETWORKAREAINFO area{1920, 1080, 0, 40, 1920, 1000};
    struct Case {
        const char* name;
        int bpp;
        bool workArea;
        const char* bytes;
    };
    // The 24-bit row expects exactly the 32-bit bytes, and 8 bits leaves the pixel-format bytes
    // zero.
    const Case cases[] = {
        {"32 bits", 32, false,
         "18 00 00 00 C8 00 00 00 07 80 04 38 20 20 00 01 FF 00 FF 00 FF 00 10 08 00 00 00 00"},
        {"24 bits announced as 32", 24, false,
         "18 00 00 00 C8 00 00 00 07 80 04 38 20 20 00 01 FF 00 FF 00 FF 00 10 08 00 00 00 00"},
        {"16 bits", 16, false,
         "18 00 00 00 C8 00 00 00 07 80 04 38 10 10 00 01 1F 00 3F 00 1F 00 0B 05 00 00 00 00"},
        {"8 bits: no pixel format", 8, false,
         "18 00 00 00 C8 00 00 00 07 80 04 38 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"with a work area", 32, true,
         "2E 00 00 00 CC 00 00 00 07 80 04 38 20 20 00 01 FF 00 FF 00 FF 00 10 08 00 00 00 00"
         "07 80 04 38 00 00 00 28 07 80 03 E8 00 00 00 00 00 00 00 00 00 00"},
    };
    Open(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.clear();
        SETWORKAREAINFO copy = area;
        // A null work area selects the shorter message.
        ASSERT_EQ(command.SendScreenFormatCommand(1920, 1080, c.bpp, c.workArea ? &copy : nullptr), 0);
        const Bytes expected = Cat({FromHex(kHead), FromHex(c.bytes)});
        EXPECT_EQ(ToHex(sink.all()), ToHex(expected));
        // The stream header is followed by a 4-byte little-endian body size and then a body of 24
        // bytes, or 46 with a work area: 16 + 4 + 24 = 44 and 16 + 4 + 46 = 66.
        EXPECT_EQ(sink.all().size(), c.workArea ? 66u : 44u);
        // The stream header and the message go as two pieces, and the reported frame size is the
        // whole message.
        EXPECT_EQ(sink.pieces.size(), 2u);
        EXPECT_EQ(sink.frameSizes, std::vector<unsigned int>{c.workArea ? 66u : 44u});
    }
}

TEST_F(PictureControlCommandTest, EncryptedScreenFormatsAndTheirPads)
{
    const Bytes key = framing_test::SessionAesKey();
    Open(1);
    for (bool workArea : {false, true}) {
        SCOPED_TRACE(workArea ? "work area" : "plain");
        sink.clear();
        SETWORKAREAINFO area{1, 2, 3, 4, 5, 6};
        ASSERT_EQ(command.SendScreenFormatCommand(640, 480, 32, workArea ? &area : nullptr), 0);
        ASSERT_EQ(sink.pieces.size(), 1u);
        const Bytes sent = sink.pieces[0];
        const size_t body = workArea ? 46 : 24;
        // The plaintext is a 16-byte block header plus the body: 16 + 24 = 40 rounds up to 48 with
        // a pad of 8, and 16 + 46 = 62 rounds up to 64 with a pad of 2.
        const size_t pad = workArea ? 2 : 8;
        // 20 clear bytes plus 48 or 64 encrypted bytes.
        ASSERT_EQ(sent.size(), workArea ? 84u : 68u);
        // The length field stays little-endian: 16 + body + P.
        EXPECT_EQ(ToHex(Slice(sent, 16, 4)), workArea ? "40 00 00 00" : "30 00 00 00");
        const Bytes plain = framing_test::EcbDecrypt(key, sent.data() + 20, sent.size() - 20);
        // The decrypted block header carries the body size in its fourth byte, and its other 15
        // bytes are zero.
        EXPECT_EQ(ToHex(Slice(plain, 0, 16)), ToHex(Bytes{0, 0, 0, static_cast<uint8_t>(body), 0, 0, 0, 0, 0, 0, 0,
                                                          0, 0, 0, 0, 0}));
        // The body's first byte matches the one in the clear table for the same form.
        EXPECT_EQ(plain[16], workArea ? 0xCC : 0xC8);
        // Each pad byte holds the pad count.
        EXPECT_EQ(ToHex(Slice(plain, 16 + body, pad)), ToHex(Bytes(pad, static_cast<uint8_t>(pad))));
    }
}

TEST_F(PictureControlCommandTest, IdentifierMessageAndItsFailures)
{
    // Failures are logged with their return code, which the ". -N" text checks.
    lumora::test::RecordingLog log(&g_pPrjControllerLog);
    unsigned char id[4] = {0x12, 0x34, 0x56, 0x78};
    unsigned char out[64];
    unsigned int length = 0;

    // Before Setup there is no send callback.
    EXPECT_EQ(command.CreateIdentifierCommand(id, 0, 0, out, &length), -1);
    EXPECT_TRUE(log.Contains(". -1"));

    Open(1); // never encrypted
    ASSERT_EQ(command.CreateIdentifierCommand(id, 1, 0, out, &length), 0);
    // A 16-byte stream header plus a 20-byte body.
    EXPECT_EQ(length, 36u);
    EXPECT_EQ(ToHex(out, 36), ToHex(Cat({FromHex(kHead), FromHex("10 00 00 00 D0 00 00 00 12 34 56 78 01 00 00 00"
                                                                  "00 00 00 00")})));
    // The message goes only into out, so nothing reaches the send callback, though the frame-size
    // callback still gets 36.
    EXPECT_TRUE(sink.pieces.empty());
    EXPECT_EQ(sink.frameSizes, std::vector<unsigned int>{36});

    // A null identifier is refused with -3 even after a successful Setup.
    EXPECT_EQ(command.CreateIdentifierCommand(nullptr, 0, 0, out, &length), -3);
    EXPECT_TRUE(log.Contains(". -3"));

    // A helper without a context.
    _PCONSETUP_PARAM param = Record(0);
    // A helper set up directly, then given a send callback but a null context, refuses the
    // identifier with -2.
    CPictureControlCommandHelper helper;
    ASSERT_EQ(helper.Setup(&param), 0);
    helper.SetCallbacks(Sink::Send, nullptr, nullptr);
    EXPECT_EQ(helper.CreateIdentifier2(id, 0, 0, out, &length), -2);
    EXPECT_TRUE(log.Contains(". -2"));
    EXPECT_EQ(helper.Setup(nullptr), -1);
}

TEST_F(PictureControlCommandTest, AudioMessages)
{
    CMemList block;
    ASSERT_TRUE(block.Init(4096));
    Bytes pcm(1764);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<uint8_t>(i * 13 + 5);
    ASSERT_GE(block.AddData(pcm.data(), static_cast<int>(pcm.size())), 0);

    Open(0);
    ASSERT_EQ(command.SendAudioCommand(&block), 0);
    // In the clear, the 5-byte audio header and the PCM data go as two pieces, with no stream
    // header.
    ASSERT_EQ(sink.pieces.size(), 2u);
    EXPECT_EQ(ToHex(sink.pieces[0]), "C9 E4 06 00 00");
    EXPECT_EQ(sink.pieces[1], pcm);
    // Audio reports no frame size in either form.
    EXPECT_TRUE(sink.frameSizes.empty());

    sink.clear();
    Open(1);
    ASSERT_EQ(command.SendAudioCommand(&block), 0);
    ASSERT_EQ(sink.pieces.size(), 1u);
    // The 16-byte block header, the 5-byte audio header and the 1764 PCM bytes make 1785, padded
    // to 1792 = 112 × 16 with 7 bytes of 7; nothing goes in the clear.
    ASSERT_EQ(sink.pieces[0].size(), 1792u);
    const Bytes plain = framing_test::EcbDecrypt(framing_test::SessionAesKey(), sink.pieces[0].data(), 1792);
    // 0x06E9 = 1769 is the 5-byte audio header plus the 1764 PCM bytes, that is, the plaintext
    // length before the block header and padding.
    EXPECT_EQ(ToHex(Slice(plain, 0, 21)), "00 00 06 E9 00 00 00 00 00 00 00 00 00 00 00 00 C9 E4 06 00 00");
    EXPECT_EQ(Slice(plain, 21, 1764), pcm);
    EXPECT_EQ(ToHex(Slice(plain, 1785, 7)), "07 07 07 07 07 07 07");
    EXPECT_TRUE(sink.frameSizes.empty());
}

TEST_F(PictureControlCommandTest, RefusalsAndTheirCodes)
{
    CEncodeChunkList frame;
    CMemList block;
    ASSERT_TRUE(block.Init(16));
    // Before Setup: no send callback for pictures; the cleared record's
    // address is invalid for audio.
    EXPECT_EQ(command.SendPictureCommand(&frame), -1);
    EXPECT_EQ(command.SendAudioCommand(&block), -2);
    EXPECT_EQ(command.SendPictureCommand(nullptr), -1);
    EXPECT_EQ(command.SendAudioCommand(nullptr), -1);
    // No key is readable before an encrypted Setup.
    EXPECT_EQ(command.GetEncryptKey(), nullptr);

    _PCONSETUP_PARAM param = Record(0);
    _PCONSETUP_PARAM invalid;
    invalid.Clear();
    // The Setup codes follow the argument checks: -1 for a null record, -2 for a cleared record,
    // -3 for a null send callback and -4 for a null context.
    EXPECT_EQ(command.Setup(nullptr, Sink::Send, nullptr, &sink), -1);
    EXPECT_EQ(command.Setup(&invalid, Sink::Send, nullptr, &sink), -2);
    EXPECT_EQ(command.Setup(&param, nullptr, nullptr, &sink), -3);
    EXPECT_EQ(command.Setup(&param, Sink::Send, nullptr, nullptr), -4);

    Open(0);
    // A zero width or height is refused with -1 before anything is sent.
    EXPECT_EQ(command.SendScreenFormatCommand(0, 1080, 32, nullptr), -1);
    EXPECT_EQ(command.SendScreenFormatCommand(1920, 0, 32, nullptr), -1);
    EXPECT_TRUE(sink.pieces.empty());

    // Type 2 goes in the clear like type 0; type 1 makes the key readable.
    Open(2);
    EXPECT_EQ(command.GetEncryptKey(), nullptr);
    ASSERT_EQ(command.SendPictureCommand(&frame), 0);
    EXPECT_EQ(ToHex(sink.all()), ToHex(Cat({FromHex(kHead), FromHex("00 00 00 04 00 00 00 00")})));
    Open(1);
    EXPECT_NE(command.GetEncryptKey(), nullptr);
    EXPECT_NE(command.GetEncryptKeyPN(), nullptr);
}

TEST_F(PictureControlCommandTest, OversizedTightChunkIsRefusedBeforeAnyByte)
{
    // 4194304 = 2^22 bytes, tried with each of the Tight types 0, 5 and 6.
    const Bytes big(4194304, 0xAB);
    for (int type : {0, 5, 6}) {
        SCOPED_TRACE(type);
        sink.clear();
        Open(0);
        CEncodeChunkList frame;
        frame.AddChunk(Chunk(type, {0, 0, 4, 4}, big), true);
        // The whole frame is checked before the first send, so neither a piece nor a frame size
        // goes out.
        EXPECT_EQ(command.SendPictureCommand(&frame), CPictureControlCommandHelper::kErrorFrameNotFramable);
        EXPECT_TRUE(sink.pieces.empty());
        EXPECT_TRUE(sink.frameSizes.empty());
    }
    // The largest size the Tight length can carry still goes out.
    sink.clear();
    CEncodeChunkList frame;
    // 2^22 - 1 = 4194303 bytes still frames.
    frame.AddChunk(Chunk(0, {0, 0, 4, 4}, Bytes(4194303, 0x11)), true);
    ASSERT_EQ(command.SendPictureCommand(&frame), 0);
    ASSERT_EQ(sink.pieces.size(), 4u);
    // The chunk header is the third of the four pieces.
    EXPECT_EQ(ToHex(Slice(sink.pieces[2], 12, 4)), "90 FF FF FF");
}

// A chunk without a header of its own (zlib, type 4, or an unknown type)
// would leave the projector unable to find the next chunk: the frame is
// refused whole, and nothing of it is written.
TEST_F(PictureControlCommandTest, ChunkWithoutAHeaderIsRefusedBeforeAnyByte)
{
    // Types 4 and 7 and the out-of-range -1 and 99 are each paired with a valid type 0 chunk, so
    // the refusal comes from checking the frame as a whole.
    for (int type : {4, 7, -1, 99}) {
        SCOPED_TRACE(type);
        sink.clear();
        Open(0);
        CEncodeChunkList frame;
        frame.AddChunk(Chunk(0, {0, 0, 2, 2}, Bytes(30, 1)), true);
        frame.AddChunk(Chunk(type, {2, 0, 2, 2}, Bytes(7, 2)), true);
        EXPECT_EQ(command.SendPictureCommand(&frame), CPictureControlCommandHelper::kErrorFrameNotFramable);
        EXPECT_TRUE(sink.pieces.empty());
        EXPECT_TRUE(sink.frameSizes.empty());
    }
}

TEST_F(PictureControlCommandTest, FailingSendReturnsItsCodeUnchanged)
{
    CEncodeChunkList frame;
    frame.AddChunk(Chunk(0, {0, 0, 2, 2}, Bytes(30, 1)), true);
    frame.AddChunk(Chunk(1, {0, 0, 2, 2}, Bytes(16, 2)), true);
    // In the clear: header, rectangles, then header and data per chunk.
    for (int failAt = 1; failAt <= 6; ++failAt) {
        SCOPED_TRACE(failAt);
        Open(0);
        sink.clear();
        sink.failAt = failAt;
        sink.failCode = 12;
        EXPECT_EQ(command.SendPictureCommand(&frame), 12);
        // Calls equal to failAt means the command stopped at the failing send and made no further
        // send.
        EXPECT_EQ(sink.calls, failAt);
    }
    // Encrypted: one piece; its failure comes back.
    Open(1);
    sink.clear();
    sink.failAt = 1;
    sink.failCode = 1;
    EXPECT_EQ(command.SendPictureCommand(&frame), 1);
    CMemList block;
    ASSERT_TRUE(block.Init(64));
    block.Alloc(10);
    sink.clear();
    sink.failAt = 1;
    sink.failCode = 7;
    EXPECT_EQ(command.SendAudioCommand(&block), 7);
    // In the clear, audio goes as header and data, so the second send is the data.
    Open(0);
    sink.clear();
    sink.failAt = 2;
    sink.failCode = 9;
    EXPECT_EQ(command.SendAudioCommand(&block), 9);
    EXPECT_EQ(command.SendScreenFormatCommand(64, 64, 32, nullptr), 0);
    sink.clear();
    sink.failAt = 1;
    // The failing screen-format send also returns the sink's code unchanged.
    EXPECT_EQ(command.SendScreenFormatCommand(64, 64, 32, nullptr), 9);
}

TEST_F(PictureControlCommandTest, EncryptedMessagesBuiltWhereTheLastOneWasCarryNothingOver)
{
    // The command keeps one staging buffer for its messages. A large
    // picture, then smaller messages of every kind, then the large one
    // again: each sent exactly as by a command that never sent before.
    auto picture = [](size_t size, uint8_t fill) {
        auto frame = std::make_unique<CEncodeChunkList>();
        frame->AddChunk(Chunk(0, {0, 0, 64, 64}, Bytes(size, fill)), true);
        frame->AddChunk(Chunk(1, {0, 0, 2, 2}, Bytes(16, static_cast<uint8_t>(fill + 1))), true);
        return frame;
    };
    // The large frame is framed first, so it grows the staging buffer before the smaller messages
    // reuse it.
    const auto large = picture(9000, 0xA5);
    const auto small = picture(100, 0x3C);
    CMemList audio;
    ASSERT_TRUE(audio.Init(64));
    Bytes pcm(40, 0x77);
    ASSERT_GE(audio.AddData(pcm.data(), static_cast<int>(pcm.size())), 0);
    const std::function<int(CPictureControlCommand&)> messages[] = {
        [&](CPictureControlCommand& c) { return c.SendPictureCommand(large.get()); },
        [&](CPictureControlCommand& c) { return c.SendPictureCommand(small.get()); },
        [&](CPictureControlCommand& c) { return c.SendScreenFormatCommand(640, 480, 32, nullptr); },
        [&](CPictureControlCommand& c) { return c.SendAudioCommand(&audio); },
        [&](CPictureControlCommand& c) { return c.SendPictureCommand(large.get()); },
        [&](CPictureControlCommand& c) { return c.SendPictureCommand(small.get()); },
    };
    Open(1);
    for (size_t i = 0; i < std::size(messages); ++i) {
        SCOPED_TRACE(i);
        sink.clear();
        ASSERT_EQ(messages[i](command), 0);
        // A fresh command set up the same way serves as the reference. With the same session key,
        // ECB gives the same bytes for the same input, so any byte carried over from an earlier
        // message would make the two streams differ.
        CPictureControlCommand fresh;
        Sink freshSink;
        _PCONSETUP_PARAM param = Record(1);
        ASSERT_EQ(fresh.Setup(&param, Sink::Send, Sink::FrameSize, &freshSink), 0);
        ASSERT_EQ(messages[i](fresh), 0);
        EXPECT_EQ(ToHex(sink.all()), ToHex(freshSink.all()));
    }
}

TEST(PictureStagingBuffer, GrowsKeepsItsMemoryAndGivesBackOnlyWhatIsTooLarge)
{
    CPictureStagingBuffer buffer;
    // Capacity is exactly the size asked for.
    unsigned char* first = buffer.Reserve(1000);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(buffer.Capacity(), 1000u);
    // Smaller and equal requests reuse the memory; Trim keeps it.
    EXPECT_EQ(buffer.Reserve(10), first);
    buffer.Trim();
    EXPECT_EQ(buffer.Reserve(1000), first);
    // A larger one grows it.
    ASSERT_NE(buffer.Reserve(5000), nullptr);
    EXPECT_EQ(buffer.Capacity(), 5000u);
    // Above the kept size it is given back after the message.
    ASSERT_NE(buffer.Reserve(CPictureStagingBuffer::kKeptCapacity + 1), nullptr);
    buffer.Trim();
    EXPECT_EQ(buffer.Capacity(), 0u);
    // The buffer grows again after being given back.
    EXPECT_NE(buffer.Reserve(16), nullptr);
}

TEST(PictureStreamHelpers, EncryptPadsWithThePadCountAndRefusesPartBlocks)
{
    // A zero length encrypts nothing and succeeds, even with null pointers.
    EXPECT_EQ(CPictureControlCommandStage::Encrypt(nullptr, 0, 16, nullptr), 0);
    EXPECT_EQ(CPictureControlCommandHelper::GetExHeaderSize(), 28);
    CPictureControlCommandHelper picture;
    CPictureControlCommandAudioHelper audio;
    // The picture header is 20 bytes, the 16-byte stream header plus the length; the audio header
    // is 5.
    EXPECT_EQ(picture.GetHeaderSize(), 20);
    EXPECT_EQ(audio.GetHeaderSize(), 5);
    unsigned int size = 0;
    CEncodeChunkList frame;
    // Parse checks the frame first (-1), then the size output (-2).
    EXPECT_EQ(picture.Parse(nullptr, &size), -1);
    EXPECT_EQ(picture.Parse(&frame, nullptr), -2);
    frame.AddChunk(Chunk(3, {0, 0, 1, 1}, Bytes(3, 1)), true);
    frame.AddChunk(Chunk(1, {0, 0, 1, 1}, Bytes(5, 1)), true);
    ASSERT_EQ(picture.Parse(&frame, &size), 0);
    // 20 header + 4 rectangle count, then a 28-byte Ex header and 3 data bytes for the type 3
    // chunk, then a 12-byte RAW header and 5 data bytes for the type 1 chunk.
    EXPECT_EQ(size, 20u + 4 + 28 + 3 + 12 + 5);
    EXPECT_EQ(picture.GetCommandSize(), size);
    // Without a send callback, context or parsed frame.
    CPictureControlCommandHelper fresh;
    // CreateCommandWithEncoder checks in order: the send callback (-1), the context (-2), then a
    // parsed frame (-3).
    EXPECT_EQ(fresh.CreateCommandWithEncoder(nullptr), -1);
    Sink sink;
    fresh.SetCallbacks(Sink::Send, nullptr, nullptr);
    EXPECT_EQ(fresh.CreateCommandWithEncoder(nullptr), -2);
    fresh.SetCallbacks(Sink::Send, nullptr, &sink);
    EXPECT_EQ(fresh.CreateCommandWithEncoder(nullptr), -3);
}

// ---- pacing ---------------------------------------------------------------

class PacingTest : public PictureControlCommandTest {
protected:
    void SetUp() override
    {
        // The base SetUp resets the settings and the key first; the working directory then moves
        // so that the settings file written in the second test lands in the temporary directory.
        PictureControlCommandTest::SetUp();
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_dir.path());
    }
    void TearDown() override
    {
        // The reverse of SetUp: the directory is restored before the base resets the settings.
        std::filesystem::current_path(m_previous);
        PictureControlCommandTest::TearDown();
    }
    // Engine microseconds that framing the frame slept.
    uint64_t Slept(CEncodeChunkList& frame)
    {
        // The clock is local to each call, and the hook puts the previous clock back when Slept
        // returns.
        lumora::platform::ManualClock clock;
        lumora::test::ScopedTestHook hook(lumora::platform::InstallClockForTesting, &clock);
        const uint64_t before = clock.NowMicroseconds();
        EXPECT_EQ(command.SendPictureCommand(&frame), 0);
        return clock.NowMicroseconds() - before;
    }

    lumora::test::TempDir m_dir;
    std::filesystem::path m_previous;
};

TEST_F(PacingTest, ChunkWaitsForItsShareOfTheBandwidth)
{
    // Level 3 without audio: 131072 bytes per second.
    CPerformanceInfo::SetEnableAudioDriver(false);
    CPerformanceInfo::SetBandwidthControlEnum(3);
    ASSERT_EQ(CPerformanceInfo::GetBandwidthControl(), 131072);
    // Clear and encrypted sessions wait the same.
    for (int type : {0, 1}) {
        SCOPED_TRACE(type);
        Open(type);
        CEncodeChunkList frame;
        frame.AddChunk(Chunk(0, {0, 0, 10, 10}, Bytes(10000, 3), 32, false, 5000), true);
        EXPECT_EQ(Slept(frame), 75000u);
        // Two chunks wait twice; an encode time above the budget waits 0.
        frame.AddChunk(Chunk(0, {0, 0, 10, 10}, Bytes(10000, 3), 32, false, 5000), true);
        frame.AddChunk(Chunk(0, {0, 0, 10, 10}, Bytes(10000, 3), 32, false, 900000), true);
        // 75000 comes from each of the two 5000 µs chunks, and the chunk over budget adds nothing.
        EXPECT_EQ(Slept(frame), 150000u);
    }
    // Calls the wait computation directly for a single 10000-byte chunk at level 3 and 131072
    // bytes per second, which gives 75200, against the 75000 per chunk that the manual clock
    // advanced above.
    EXPECT_EQ(CPictureControlCommandHelper::PacingWaitMicroseconds(true, 3, 131072,
                                                                   *std::unique_ptr<CEncodeChunk>(Chunk(
                                                                       0, {0, 0, 1, 1}, Bytes(10000), 32, false, 5000))),
              75200);
}

TEST_F(PacingTest, NoPacingAtLevelZeroAtTheQualityLevelsOrWithoutBandwidth)
{
    CPerformanceInfo::SetEnableAudioDriver(false);
    CEncodeChunkList frame;
    frame.AddChunk(Chunk(0, {0, 0, 10, 10}, Bytes(10000, 3), 32, false, 0), true);
    Open(0);
    // Level 0 and levels 6 to 8 turn pacing off, with the chunk's encode time at 0.
    for (int level : {0, 6, 7, 8}) {
        SCOPED_TRACE(level);
        CPerformanceInfo::SetBandwidthControlEnum(level);
        EXPECT_EQ(Slept(frame), 0u);
    }
    // The settings file sets the bandwidth to 0: no limit, no pacing.
    std::ofstream("PerformanceSetting") << "ControlBandwidth=0\n";
    CPerformanceInfo::ReadSettingFile();
    CPerformanceInfo::SetBandwidthControlEnum(3);
    // Once the file has set the bandwidth to 0, level 3 no longer maps to a bandwidth.
    ASSERT_EQ(CPerformanceInfo::GetBandwidthControl(), 0);
    Open(0); // the helper reads the bandwidth per message
    EXPECT_EQ(Slept(frame), 0u);
}

} // namespace
