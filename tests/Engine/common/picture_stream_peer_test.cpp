// Random frames, screen formats, identifiers and audio blocks framed here and
// read back by the projector's stream reader (tests/peers/picture_stream.py,
// written from the stream tables), in the clear and with encryption types 1,
// 2 and 3: chunk lists, rectangles and bytes must come back equal. JPEG
// chunks are decoded by the reader; FC5 chunks come back to be decoded here.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Engine/Mac/CommonMac/CPictureCompressorJPEGMac.h"
#include "Engine/common/CMemList.h"
#include "Engine/common/SessionCryptoConstants.h"
#include "PictureFramingTestSupport.h"
#include "SessionCryptoTestSupport.h"
#include "codec/Zvq.h"
#include "support/Hex.h"
#include "support/PeerProcess.h"

using framing_test::Bytes;
using framing_test::Record;
using framing_test::Sink;

namespace {

// Returns zlib's CRC-32 of the bytes as eight zero-padded lowercase hex digits, the form the
// reader's answers use; an empty block gives crc32's start value, so size 0 yields "00000000".
std::string Crc(const uint8_t* data, size_t size)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08lx", crc32(0L, data, static_cast<uInt>(size)));
    return text;
}

// Drives one reader process line by line: the constructor blocks until the peer is ready, ask
// sends one request and waits up to 60 seconds for one answer line, and the destructor sends QUIT.
class StreamReader {
public:
    StreamReader() : m_peer("picture_stream.py", {}) { m_peer.waitReady(); }
    ~StreamReader() { m_peer.writeLine("QUIT"); }

    std::string ask(const std::string& line)
    {
        m_peer.writeLine(line);
        const auto answer = m_peer.readLine(std::chrono::seconds(60));
        // A missing answer becomes an ERR line, so the test's equality checks fail instead of
        // reading an empty optional.
        return answer ? *answer : std::string("ERR no answer");
    }

private:
    lumora::test::PeerProcess m_peer;
};

// One channel's framing and the reader's matching key state.
struct Channel {
    // Encryption type 0 to 3; rc, rs and the first 16 bytes of dek reach the reader only for type
    // 3.
    int type;
    uint64_t rc;
    uint64_t rs;
    Bytes dek;
};

class PictureStreamPeerTest : public ::testing::Test {
protected:
    void SetUp() override { Encrypt::initEncrypt(); }

    // Sets up the object and tells the reader the same keys.
    void Open(CPictureControlCommand& command, Sink& sink, const Channel& channel, uint64_t start)
    {
        // Starts from Record's parameters for the type, then overwrites the keys and counter start
        // with the channel's, so both sides share them.
        _PCONSETUP_PARAM param = Record(channel.type);
        param.nRC = channel.rc;
        param.nRS = channel.rs;
        std::copy(channel.dek.begin(), channel.dek.end(), param.DEK);
        param.nCounterStart = start;
        // Every byte the command sends goes to Sink::Send and every message size to
        // Sink::FrameSize, both with this sink as context.
        ASSERT_EQ(command.Setup(&param, Sink::Send, Sink::FrameSize, &sink), 0);
        std::string mode = "MODE " + std::to_string(channel.type);
        // Types 0 and 2 tell the reader only "MODE n"; type 1 adds the 8-byte PN key, and type 3
        // adds counter start, rc, rs and 16 key bytes, each as hex.
        if (channel.type == 1) {
            unsigned char pn[8];
            Encrypt::copyPNKey(pn);
            mode += " " + session_test::Hex(pn, 8);
        } else if (channel.type == 3) {
            mode += " " + session_test::Hex64(start) + " " + session_test::Hex64(channel.rc) + " " +
                    session_test::Hex64(channel.rs) + " " + session_test::Hex(channel.dek.data(), 16);
        }
        ASSERT_EQ(reader.ask(mode), "OK");
    }

    // Random pixels of 4 bytes each.
    Bytes Pixels(int width, int height)
    {
        Bytes pixels(static_cast<size_t>(width) * height * 4);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint8_t>((i / 4 % 7) * 30 + random() % 8);
        return pixels;
    }

    Bytes RandomBytes(size_t size)
    {
        Bytes bytes(size);
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(random());
        return bytes;
    }

    // A chunk of the type with real codec bytes for JPEG and FC5; its
    // description as the reader gives it goes to *expected.
    CEncodeChunk* MakeChunk(int type, int depth, std::string* expected)
    {
        // Width 1 to 48, height 1 to 32, left 0 to 1899 and top 0 to 1059.
        const int width = 1 + static_cast<int>(random() % 48);
        const int height = 1 + static_cast<int>(random() % 32);
        const int left = static_cast<int>(random() % 1900);
        const int top = static_cast<int>(random() % 1060);
        const tagRECT rect{left, top, left + width, top + height};
        Bytes data;
        std::string kind;
        std::string extra;
        // Drawn for every chunk and passed to Chunk; it changes the reader's answer only for type
        // 3.
        const bool older = random() % 2 == 0;
        int bpp = depth;
        // Each case fills data, kind and extra; the appended text is "
        // kind:left,top,width,height:size:crc" plus extra, for example " R:5,7,10,4:80:<crc>" for
        // a 10 by 4 raw chunk at 16 bits.
        switch (type) {
        case 0: {
            Bytes pixels = Pixels(width, height);
            // Room for the JPEG output, 16 bytes per pixel plus 4096; the buffer is then cut to
            // the size the compressor returns.
            data.resize(static_cast<size_t>(width) * height * 16 + 4096);
            const int size = CPictureCompressorJPEGMac::Engine64bitCompress(data.data(), data.size(), pixels.data(),
                                                                            width, height, 32, 70);
            data.resize(static_cast<size_t>(size));
            kind = "T90";
            // The reader decodes JPEG chunks and reports the decoded size, so the expectation
            // names it.
            extra = ":jpeg=" + std::to_string(width) + "x" + std::to_string(height);
            break;
        }
        case 6: {
            Bytes pixels = Pixels(width, height);
            data.resize(ZvqvEncMaxBytes(width, height));
            data.resize(static_cast<size_t>(ZvqvEnc(width, height, pixels.data(), data.data(), 0, 32)));
            // Kept in creation order so the test can decode the stream itself after the reader
            // returns it.
            m_fc5.push_back({width, height, data});
            kind = "TB0";
            break;
        }
        case 5:
            data = RandomBytes(1 + random() % 3000);
            kind = "TC0";
            break;
        case 1:
        case 2:
            // Raw pixels at the frame depth: 10 by 4 at 16 bits gives 80 bytes.
            data = RandomBytes(static_cast<size_t>(width) * height * (depth / 8));
            kind = "R";
            break;
        case 3:
            // The reader reports X16 only for an older chunk at 16 bits; a newer 16-bit chunk of
            // 10 by 4 still reads as "X24" with 80 bytes.
            bpp = random() % 2 ? 16 : 24;
            data = RandomBytes(static_cast<size_t>(width) * height * (bpp / 8));
            kind = "X" + std::to_string(older && bpp == 16 ? 16 : 24);
            break;
        }
        *expected += " " + kind + ":" + std::to_string(left) + "," + std::to_string(top) + "," +
                     std::to_string(width) + "," + std::to_string(height) + ":" + std::to_string(data.size()) + ":" +
                     Crc(data.data(), data.size()) + extra;
        return framing_test::Chunk(type, rect, data, bpp, older);
    }

    struct Fc5Chunk {
        int width;
        int height;
        Bytes stream;
    };

    // The fixed seed makes every run draw the same channels, chunks and keys.
    std::mt19937 random{20261214};
    StreamReader reader;
    std::vector<Fc5Chunk> m_fc5;
};

// Each encryption type gets a fresh command, sink and channel but the same reader process, so
// every MODE line below resets the reader's key state before that type's streams.
TEST_F(PictureStreamPeerTest, RandomFramesComeBackEqualForEveryEncryptionType)
{
    session_test::TestCryptoProvider provider;
    session_test::ScopedProvider scoped(&provider);
    for (int type : {0, 1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "encryption " << type);
        // rc and rs are 64 bits made from two 32-bit draws; only the first 16 of the 128 dek bytes
        // go to the reader.
        const Channel channel{type, (uint64_t{random()} << 32) | random(), (uint64_t{random()} << 32) | random(),
                              RandomBytes(128)};
        CPictureControlCommand command;
        Sink sink;
        Open(command, sink, channel, session_crypto::kCtrStartPicture);

        // Round 0 sends depth 32 with a work area, round 1 depth 16 without, and under type 3 the
        // keys change between them.
        for (int round = 0; round < 2; ++round) {
            sink.clear();
            m_fc5.clear();
            std::vector<std::string> expected;
            Bytes stream;
            // The identifier opens the channel and is never encrypted.
            unsigned char id[4] = {0xA1, 0xB2, 0xC3, static_cast<unsigned char>(round)};
            unsigned char out[36];
            unsigned int length = 0;
            // The identifier comes back in out rather than through the sink, so it is put at the
            // front of the stream by hand.
            ASSERT_EQ(command.CreateIdentifierCommand(id, 0, 0, out, &length), 0);
            stream.insert(stream.end(), out, out + length);
            expected.push_back("I 192.0.2.10 a1b2c30" + std::to_string(round) + " 0 0");

            const int depth = round == 0 ? 32 : 16;
            SETWORKAREAINFO area{1920, 1080, 0, 0, 1920, 1040};
            ASSERT_EQ(command.SendScreenFormatCommand(1920, 1080, depth, round == 0 ? &area : nullptr), 0);
            expected.push_back(depth == 32 ? "S CC 1920 1080 32 32 0 1 255 255 255 16 8 0 1920 1080 0 0 1920 1040"
                                           : "S C8 1920 1080 16 16 0 1 31 63 31 11 5 0");

            std::vector<std::unique_ptr<CEncodeChunkList>> frames;
            for (int f = 0; f < 4; ++f) {
                auto frame = std::make_unique<CEncodeChunkList>();
                // Frame 0 has no chunks, to check an empty picture; the others hold 1 to 12.
                const int count = f == 0 ? 0 : 1 + static_cast<int>(random() % 12);
                std::string chunks;
                std::vector<std::string> texts(static_cast<size_t>(count));
                std::vector<CEncodeChunk*> made;
                for (int c = 0; c < count; ++c) {
                    // Raw type 1 goes with depth 32 and type 2 with depth 16.
                    const int types[] = {0, 5, 6, depth == 32 ? 1 : 2, 3};
                    made.push_back(MakeChunk(types[random() % 5], depth, &texts[static_cast<size_t>(c)]));
                }
                // Added at the front: the frame lists them in reverse.
                for (CEncodeChunk* chunk : made)
                    frame->AddChunk(chunk, true);
                // Descriptions are joined last-made first to match the reversed list.
                for (int c = count - 1; c >= 0; --c)
                    chunks += texts[static_cast<size_t>(c)];
                ASSERT_EQ(command.SendPictureCommand(frame.get()), 0);
                expected.push_back("P 192.0.2.10 " + std::to_string(count) + chunks);
                frames.push_back(std::move(frame));
            }
            const Bytes sent = sink.all();
            stream.insert(stream.end(), sent.begin(), sent.end());
            // The frame-size callback told each message's size in order.
            size_t told = 0;
            for (unsigned int size : sink.frameSizes)
                told += size;
            // The sizes must add up to the whole stream, identifier bytes included.
            EXPECT_EQ(told, stream.size());

            std::string joined = "OK";
            for (size_t i = 0; i < expected.size(); ++i)
                joined += (i ? " | " : " ") + expected[i];
            ASSERT_EQ(reader.ask("PICTURE " + session_test::Hex(stream)), joined);

            // The last frame's FC5 chunks come back and decode.
            const CEncodeChunkList& last = *frames.back();
            // Counts all FC5 chunks of the round; those of the last frame are the newest entries.
            const size_t fc5Index = m_fc5.size();
            // The last frame's FC5 chunks were made last, and the frame lists them in reverse.
            for (int c = 0, k = 0; c < last.GetSize(); ++c) {
                if (last.GetChunk(c)->GetEncodeType() != 6)
                    continue;
                // The k-th FC5 chunk met in the frame is the k-th newest made: with A then B made,
                // position order gives B first, read at fc5Index - 1.
                const Fc5Chunk& source = m_fc5[fc5Index - 1 - static_cast<size_t>(k++)];
                // DATA c returns chunk c of the last PICTURE the reader took.
                const std::string answer = reader.ask("DATA " + std::to_string(c));
                ASSERT_EQ(answer.rfind("OK ", 0), 0u) << answer;
                const Bytes data = lumora::test::FromHex(answer.substr(3));
                ASSERT_GE(data.size(), static_cast<size_t>(ZVQV_HEADER_SIZE));
                int width = 0, height = 0;
                ASSERT_EQ(ZvqvGetImageInfo(data.data(), nullptr, &width, &height), 0);
                ASSERT_EQ(width, source.width);
                ASSERT_EQ(height, source.height);
                Bytes rows(static_cast<size_t>(width) * height * 3);
                ASSERT_EQ(ZvqvDecChecked(width, height, data.data() + ZVQV_HEADER_SIZE, data.size() - ZVQV_HEADER_SIZE,
                                         rows.data(), rows.size()),
                          ZVQV_DEC_OK);
                // The same rows as the stream that was framed.
                Bytes expectedRows(rows.size());
                // The reader's bytes and the framed stream are both decoded and compared as 3-byte
                // pixels.
                ASSERT_EQ(ZvqvDecChecked(width, height, source.stream.data() + ZVQV_HEADER_SIZE,
                                         source.stream.size() - ZVQV_HEADER_SIZE, expectedRows.data(),
                                         expectedRows.size()),
                          ZVQV_DEC_OK);
                EXPECT_EQ(rows, expectedRows);
            }

            // A key change between rounds, on both sides.
            if (type == 3) {
                const uint64_t rc = (uint64_t{random()} << 32) | random();
                const uint64_t rs = (uint64_t{random()} << 32) | random();
                // The counter is not reset, so round 1 checks that the reader follows new keys
                // mid-stream.
                command.SetZKCTRKeys(rc, rs);
                ASSERT_EQ(reader.ask("SETRC " + session_test::Hex64(rc)), "OK");
                ASSERT_EQ(reader.ask("SETRS " + session_test::Hex64(rs)), "OK");
            }
        }
    }
}

TEST_F(PictureStreamPeerTest, AudioBlocksComeBackEqualForEveryEncryptionType)
{
    session_test::TestCryptoProvider provider;
    session_test::ScopedProvider scoped(&provider);
    for (int type : {0, 1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "encryption " << type);
        // Here rc and rs hold only one 32-bit draw each.
        const Channel channel{type, random(), random(), RandomBytes(128)};
        CPictureControlCommand command;
        Sink sink;
        Open(command, sink, channel, session_crypto::kCtrStartAudio);
        std::string expected = "OK";
        int index = 0;
        // Sizes include 1 and 0: an empty block still makes a message, expected as "A 0 00000000".
        for (size_t size : {size_t{1764}, size_t{1}, size_t{11}, size_t{27}, size_t{4000}, size_t{0}}) {
            CMemList block;
            // 8192 bytes holds the largest 4000-byte block.
            ASSERT_TRUE(block.Init(8192));
            const Bytes pcm = RandomBytes(size);
            if (size > 0) {
                ASSERT_GE(block.AddData(const_cast<uint8_t*>(pcm.data()), static_cast<int>(size)), 0);
            }
            ASSERT_EQ(command.SendAudioCommand(&block), 0);
            expected += std::string(index++ ? " | " : " ") + "A " + std::to_string(size) + " " +
                        Crc(pcm.data(), pcm.size());
        }
        // Audio messages make no frame-size calls, unlike pictures.
        EXPECT_TRUE(sink.frameSizes.empty());
        ASSERT_EQ(reader.ask("AUDIO " + session_test::Hex(sink.all())), expected);
    }
}

TEST_F(PictureStreamPeerTest, ReaderRefusesDamagedStreams)
{
    CPictureControlCommand command;
    Sink sink;
    // Type 1 with zero keys and counter start 0 keeps the stream simple; the intact copy must read
    // first.
    Open(command, sink, Channel{1, 0, 0, Bytes(128)}, 0);
    CEncodeChunkList frame;
    std::string unused;
    frame.AddChunk(MakeChunk(1, 32, &unused), true);
    ASSERT_EQ(command.SendPictureCommand(&frame), 0);
    Bytes sent = sink.all();
    ASSERT_EQ(reader.ask("PICTURE " + session_test::Hex(sent)).rfind("OK P ", 0), 0u);
    // A flipped byte of the block header breaks its length or pad check.
    sent[20] ^= 0x01;
    // Only the ERR prefix is checked, not which check failed.
    EXPECT_EQ(reader.ask("PICTURE " + session_test::Hex(sent)).rfind("ERR", 0), 0u);
    // A cut message.
    sent.pop_back();
    // Dropping the last byte leaves the stated length longer than the bytes given.
    EXPECT_EQ(reader.ask("PICTURE " + session_test::Hex(sent)).rfind("ERR", 0), 0u);
}

} // namespace
