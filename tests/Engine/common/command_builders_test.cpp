// Command blocks of the request builders, against bytes written down from the
// request layouts: header (20 bytes) and the 48-byte block of each request.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CommandTestSupport.h"

using command_test::Bytes;
using command_test::FullConnect;
using command_test::Network;
using command_test::Serialise;
using lumora::test::FromHex;
using lumora::test::ToHex;

namespace {

// "TQLS", "0100", sender 192.168.1.10.
const char* const kHeaderHead = "54 51 4C 53 30 31 30 30 C0 A8 01 0A";

// A header-and-block message of the command id, built from the record.
Bytes Build(uint32_t commandId, void* parameter)
{
    // Every message here has the same sender, whose address fills header bytes 8 to 11 as C0 A8 01
    // 0A.
    CIPAddress sender("192.168.1.10", 0);
    CEasyCommand command(commandId, sender);
    // The record goes in as void*, so each caller must pass the record type that this command id's
    // block is built from.
    command.AddCommand(parameter);
    return Serialise(command);
}

// Little-endian spelling of a 32-bit value, e.g. 257 gives "01 01 00 00", the way the header
// stores the command id.
std::string Le32(uint32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return ToHex(bytes, 4);
}

// The whole message expected: header with a 48-byte body, then the block
// (record count 0, extension flag 0, two zero bytes) whose bytes from offset
// 4 are `fromOffset4`, the rest zero.
std::string Expected(uint32_t commandId, const std::string& fromOffset4)
{
    // The block is always 48 bytes, so a builder that writes nothing still yields a full zero
    // block behind the header.
    Bytes block(48, 0);
    const Bytes given = FromHex(fromOffset4);
    // A block text over 44 bytes fails here, and the copy below is clamped so it cannot run past
    // the block.
    EXPECT_LE(given.size(), 44u);
    if (!given.empty())
        std::memcpy(block.data() + 4, given.data(), std::min<size_t>(given.size(), 44));
    // Header is the 12-byte head, the command id, then body length 0x30 = 48, 20 bytes in all;
    // round-tripping the glued strings through FromHex and ToHex puts them in the spelling ToHex
    // gives the built message.
    return ToHex(FromHex(std::string(kHeaderHead) + Le32(commandId) + "30 00 00 00")) + " " + ToHex(block);
}

} // namespace

TEST(CommandBuilders, ConnectRequestCarriesEveryFieldAtItsOffset)
{
    _REQCONNECT_PARAM p = FullConnect();
    // Block offsets: encryption byte 4, the 8-byte value 5-12, mask 13-16, router 17-20, mode 21,
    // seconds 22, options 23, width and height 24-27 low byte first (0x0500 = 1280, 0x0320 = 800),
    // pixel format 28-43, audio 44-45.
    const std::string block = "03"                                              // encryption request
                              "01 02 03 04 05 06 07 08"                         // the 8-byte value
                              "FF FF FF 00 C0 A8 01 01"                         // mask, router
                              "02 0F 0B"                                        // mode, 15 s, options
                              "00 05 20 03"                                     // 1280 x 800
                              "20 20 00 01 FF 00 FF 00 FF 00 00 08 10 00 00 00" // 24 bpp sent as 32
                              "01 1B";                                          // audio on, 44.1 kHz 16-bit stereo
    // Ids 4, 18 and 257 all take the connect record and produce the same block, differing only in
    // the header's id.
    for (uint32_t id : {4u, 18u, 257u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(ToHex(Build(id, &p)), Expected(id, block));
    }
}

TEST(CommandBuilders, ConnectRequestEncryptionByte)
{
    struct Case {
        bool encryption, type1, type3;
        uint8_t expected;
    };
    const Case cases[] = {
        {true, false, true, 3},  {true, true, true, 3},    {true, true, false, 2},
        {true, false, false, 1}, {false, true, true, 0},   {false, false, false, 0},
    };
    // The byte is 0 whenever encryption is off; otherwise type 3 gives 3, then type 1 gives 2, and
    // with neither flag it is 1.
    for (const Case& c : cases) {
        _REQCONNECT_PARAM p;
        p.encryption = c.encryption;
        p.encryptionType1 = c.type1;
        p.encryptionType3 = c.type3;
        // Index 24 is the 20-byte header plus the encryption byte's block offset 4.
        EXPECT_EQ(Build(257, &p)[20 + 4], c.expected) << c.encryption << c.type1 << c.type3;
    }
}

TEST(CommandBuilders, ConnectRequestPixelFormatByDepth)
{
    const char* const k32 = "20 20 00 01 FF 00 FF 00 FF 00 00 08 10 00 00 00";
    const char* const k16 = "10 10 00 01 1F 00 3F 00 1F 00 0B 05 00 00 00 00";
    const char* const kNone = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
    const struct {
        int bpp;
        const char* format;
    } cases[] = {{32, k32}, {24, k32}, {16, k16}, {8, kNone}, {15, kNone}, {0, kNone}};
    // Depth 24 is sent with the same format as 32, 16 has its own, and any other depth, including
    // 15 and 0, leaves the field zero.
    for (const auto& c : cases) {
        _REQCONNECT_PARAM p;
        p.bitsPerPixel = c.bpp;
        const Bytes message = Build(257, &p);
        // Message bytes 20+28 up to 20+44 are the block's pixel-format field.
        EXPECT_EQ(ToHex(Bytes(message.begin() + 20 + 28, message.begin() + 20 + 44)), ToHex(FromHex(c.format)))
            << c.bpp;
    }
}

TEST(CommandBuilders, ConnectRequestWholeSecondsAndLowByteOfMode)
{
    const struct {
        int keepAliveMs, mode;
        uint8_t seconds, modeByte;
    } cases[] = {{15000, 2, 15, 2}, {1000, 1000, 1, 0xE8}, {1999, 2, 1, 2}, {999, 0, 0, 0}};
    // Keep-alive is cut to whole seconds (1999 ms gives 1, 999 ms gives 0) and only the mode's low
    // byte is sent (1000 = 0x3E8 gives 0xE8).
    for (const auto& c : cases) {
        _REQCONNECT_PARAM p;
        p.keepAliveMs = c.keepAliveMs;
        p.mode = c.mode;
        const Bytes message = Build(257, &p);
        EXPECT_EQ(message[20 + 22], c.seconds) << c.keepAliveMs;
        EXPECT_EQ(message[20 + 21], c.modeByte) << c.mode;
    }
}

TEST(CommandBuilders, AudioFormatByteFromRateSizeAndChannels)
{
    // The byte is a rate code shifted left two places, plus 2 for the second argument and 1 for
    // the third; 44100 has code 6, so 6*4+2+1 = 0x1B.
    EXPECT_EQ(VaskAudioFormat(44100, true, true), 0x1B);
    EXPECT_EQ(VaskAudioFormat(11025, false, false), 0x00);
    EXPECT_EQ(VaskAudioFormat(12000, false, true), 0x05);
    EXPECT_EQ(VaskAudioFormat(16000, true, false), 0x0A);
    EXPECT_EQ(VaskAudioFormat(24000, false, false), 0x10);
    // 30000 Hz gets code 5, the same as 32000 Hz below: 5*4+2 = 0x16.
    EXPECT_EQ(VaskAudioFormat(30000, true, false), 0x16);
    EXPECT_EQ(VaskAudioFormat(48000, false, true), 0x1D);
    // Rates without a code go as 22050 Hz.
    EXPECT_EQ(VaskAudioFormat(22050, false, false), 0x0C);
    // 8000 Hz has no code and takes 22050's code 3: 3*4+2+1 = 0x0F.
    EXPECT_EQ(VaskAudioFormat(8000, true, true), 0x0F);
    // The capability's code 5 is 32000 Hz.
    EXPECT_EQ(VaskAudioFormat(32000, true, true), 0x17);
}

TEST(CommandBuilders, BlocksOfTheOtherRequests)
{
    // Movie block: address, port 50020 = 0xC364 written high byte first as C3 64, then 02 for mode
    // 1 or 00 for mode 0.
    _REQMOVIE_PARAM movie{Network("192.168.1.10"), 50020, 1};
    _REQMOVIE_PARAM movieModeZero{Network("192.168.1.10"), 50020, 0};
    // With control 0 the block holds the control word, the address, the port high byte first and
    // 0x0102 low byte first; any other control writes only the control value, as the 03 row shows.
    _REQVSFCONTROL_PARAM vsfStart{Network("192.168.1.10"), 0, 50020, 0x0102};
    _REQVSFCONTROL_PARAM vsfOther{Network("192.168.1.10"), 3, 50020, 0x0102};
    uint8_t control[40];
    for (int i = 0; i < 40; ++i)
        control[i] = static_cast<uint8_t>(0xC0 + i);
    _CLIENTCONTROL_PARAM clientControl{0x11223344, control};
    UPDATE_CLIENT_RESOLUTION_PARAM resolution{7};
    // Pen block: both words low byte first, only the low byte FF of 0x1FF, 15999 ms as whole
    // seconds 0x0F, then the two 16-bit values low byte first.
    _START_FWD_PEND_DATA_PARAM pen{0x01020304, 0x05060708, 0x1FF, 15999, 0x1234, 0x5678};
    // A zero-initialised pen record yields an all-zero block.
    _START_FWD_PEND_DATA_PARAM penAsSent{};
    UPDATE_ACTIVE_LIST_PARAM active{1};
    UPDATE_MIRROR_ACTIVE_LIST_PARAM mirror{0x01020304, 1};
    // Control delivery: the word, two bytes, three 16-bit values low byte first, then the last
    // byte.
    CONTROL_DELIVERY_PARAM controlDelivery{0x11223344, 0xAA, 0xBB, 0x0102, 0x0304, 0x0506, 0xCC};
    DELIVERY_COMMAND_PARAM delivery{{1, 2, 3, 4}, 0x99};
    WEBRTC_SEND_OFFER_SDP_PARAM offer{0xDEADBEEF};
    PLAY_STATE_PARAM play{2};
    CHANGE_PROTOCOL_PARAM change{1};
    const struct {
        const char* name;
        uint32_t id;
        void* parameter;
        std::string block;
    } cases[] = {
        {"display wait", 15, nullptr, ""},
        {"movie", 19, &movie, "C0 A8 01 0A C3 64 02 00"},
        {"movie, mode 0", 19, &movieModeZero, "C0 A8 01 0A C3 64 00 00"},
        {"VSF start", 23, &vsfStart, "00 00 00 00 C0 A8 01 0A C3 64 02 01"},
        {"VSF other control", 23, &vsfOther, "03"},
        {"client control", 25, &clientControl, "44 33 22 11" + ToHex(control, 40)},
        {"client resolution", 28, &resolution, "07"},
        {"pen forwarding", 34, &pen, "04 03 02 01 08 07 06 05 FF 0F 34 12 78 56"},
        {"pen forwarding as sent", 34, &penAsSent, ""},
        {"active list", 264, &active, "01"},
        {"mirror active list", 267, &mirror, "04 03 02 01 01"},
        {"control delivery", 284, &controlDelivery, "44 33 22 11 AA BB 02 01 04 03 06 05 CC"},
        {"delivery data", 285, &delivery, "01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 99"},
        {"offer", 293, &offer, "EF BE AD DE"},
        {"play state", 295, &play, "02"},
        {"change protocol", 297, &change, "01"},
        // A builder given no record leaves its block zero.
        {"movie without record", 19, nullptr, ""},
        {"connect without record", 257, nullptr, ""},
    };
    // Every expected message keeps the 48-byte body, so a null record or the display-wait id
    // yields a zero block rather than a bare header.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToHex(Build(c.id, c.parameter)), Expected(c.id, c.block));
    }
}

TEST(CommandBuilders, UserToUserBlockByCommandCode)
{
    // word[0] carries the kind and the later words B1, B2 and so on, with 0xEE in lastByte, so
    // each expected block shows exactly which fields were written.
    auto u2u = [](int code, uint32_t kind) {
        U2U_COMMAND_PARAM p;
        p.flags = 0x05;
        p.commandCode = code;
        p.word[0] = kind;
        for (int i = 1; i < VASK_U2U_WORD_COUNT; ++i)
            p.word[i] = 0xB0u + static_cast<uint32_t>(i);
        p.lastByte = 0xEE;
        return p;
    };
    // Each word takes 12 characters of this text, so substr(0, 60) is the first five words, B1 to
    // B5.
    const std::string words = "B1 00 00 00 B2 00 00 00 B3 00 00 00 B4 00 00 00 B5 00 00 00 B6 00 00 00";
    const struct {
        const char* name;
        U2U_COMMAND_PARAM p;
        std::string block;
    } cases[] = {
        {"code 2: flags and code only", u2u(2, 0xA0), "05 00 00 00 02 00 00 00"},
        {"code -3", u2u(-3, 0xA0), "05 00 00 00 FD FF FF FF A0 00 00 00"},
        {"code -2", u2u(-2, 0xA0), "05 00 00 00 FE FF FF FF A0 00 00 00 B1 00 00 00 B2 00 00 00"},
        {"code 6", u2u(6, 0xA0), "05 00 00 00 06 00 00 00 A0 00 00 00"},
        {"free format 1", u2u(VASK_U2U_CMD_FREE_FORMAT, 1), "05 00 00 00 FF FF FF FF 01 00 00 00" + words.substr(0, 60)},
        {"free format 2", u2u(VASK_U2U_CMD_FREE_FORMAT, 2), "05 00 00 00 FF FF FF FF 02 00 00 00" + words.substr(0, 60)},
        {"free format 5", u2u(VASK_U2U_CMD_FREE_FORMAT, 5), "05 00 00 00 FF FF FF FF 05 00 00 00" + words + " EE"},
        {"free format 6", u2u(VASK_U2U_CMD_FREE_FORMAT, 6), "05 00 00 00 FF FF FF FF 06 00 00 00 B1 00 00 00"},
        {"free format 3", u2u(VASK_U2U_CMD_FREE_FORMAT, 3), "05 00 00 00 FF FF FF FF 03 00 00 00"},
        {"free format 4", u2u(VASK_U2U_CMD_FREE_FORMAT, 4), "05 00 00 00 FF FF FF FF 04 00 00 00"},
    };
    // Flags and code go out as 4-byte little-endian values (-3 as FD FF FF FF); after them, code 2
    // adds nothing, -3 and 6 add word[0], and -2 adds word[0] to word[2]. Free format adds the
    // kind, then words 1-5 for kinds 1 and 2, words 1-6 and lastByte for kind 5, word 1 for kind
    // 6, and nothing for kinds 3 and 4.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied because Build takes a non-const void* and the table is const.
        U2U_COMMAND_PARAM p = c.p;
        EXPECT_EQ(ToHex(Build(278, &p)), Expected(278, c.block));
    }
}

TEST(CommandBuilders, BreakIntoInformationHoldsAtMostEightProjectors)
{
    _BREAKINTOINFO_PARAM p;
    p.pcAddress = Network("192.168.1.10");
    for (int i = 0; i < VASK_BREAKINTO_MAX_PROJECTORS; ++i)
        p.projectorAddress[i] = Network(("10.0.0." + std::to_string(i + 1)).c_str());
    // Twelve characters per address, so substr(0, 36) is the first three projectors.
    const std::string all = "0A 00 00 01 0A 00 00 02 0A 00 00 03 0A 00 00 04 0A 00 00 05 0A 00 00 06 0A 00 00 07 "
                            "0A 00 00 08";
    const struct {
        int count;
        std::string block;
    } cases[] = {
        {3, "03 00 00 00 C0 A8 01 0A " + all.substr(0, 36)},
        {8, "08 00 00 00 C0 A8 01 0A " + all},
        // More than the block holds: clamped, and the clamped count is sent.
        {9, "08 00 00 00 C0 A8 01 0A " + all},
        {1000, "08 00 00 00 C0 A8 01 0A " + all},
        {0, "00 00 00 00 C0 A8 01 0A"},
        {-1, "00 00 00 00 C0 A8 01 0A"},
    };
    // The count is clamped to 0..VASK_BREAKINTO_MAX_PROJECTORS (8 in these rows) and the clamped
    // value is what the count field carries; the PC address is written in every row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        // One record serves every row; only its count changes.
        p.count = c.count;
        EXPECT_EQ(ToHex(Build(17, &p)), Expected(17, c.block));
    }
}

TEST(CommandBuilders, IdsWithoutBuilderStayBareHeaders)
{
    // For these ids the message is the 20-byte header alone, even though a non-null record is
    // passed in.
    for (uint32_t id : {1u, 2u, 6u, 10u, 26u, 31u, 43u, 260u, 262u, 271u, 274u, 277u, 288u, 289u, 298u}) {
        int marker = 0x5A;
        EXPECT_EQ(Build(id, &marker).size(), 20u) << id;
    }
}
