/*
 * Exercises the movie and audio capability items: movie encoding flags, an audio encoding list of
 * typed slots, single movie sending format elements, and the movie sending format item that holds
 * a list of those elements. Audio entries sit in two-byte slots whose count follows the received
 * payload size, and the tests check how empty, repeated and overflowing entries are treated. The
 * movie sending format item reads twelve-byte elements after its mode and reserved bytes and looks
 * them up by video format bit. Each test compares getters, serialize() output and toString text.
 */
#include <gtest/gtest.h>

#include "Engine/common/Capability/CapMovieAudioItems.h"
#include "CapTestSupport.h"

using namespace captest;

TEST(CapSupportMovieEncodingTest, ReadsWritesAndPrints)
{
    // Type 0x06 with a one-byte size of 4: the sending flag byte, encoding bits 0x0A and two
    // reserved bytes.
    const Bytes bytes = hex("06 04 01 0A 03 04");
    CapSupportMovieEncoding item(bytes);
    EXPECT_TRUE(item.isSupportMovieSending());
    EXPECT_FALSE(item.isSupportMPEG20());
    EXPECT_TRUE(item.isSupportWMV90());
    EXPECT_FALSE(item.isSupportMPEG4ASP());
    EXPECT_TRUE(item.isSupportMPEG4AVC());
    EXPECT_EQ(item.getReserved1(), 3);
    EXPECT_EQ(item.getReserved2(), 4);
    EXPECT_EQ(item.serialize(), bytes);
    EXPECT_EQ(item.toString(), "[type=0x06 size=00004] (SupportMovieEncoding)\n"
                               "isSupportMovieSending=1\n"
                               "isSupportMPEG20=0\n"
                               "isSupportWMV90=1\n"
                               "isSupportMPEG4ASP=0\n"
                               "isSupportMPEG4AVC=1");
    item.setSupportMPEG4AVC(false);
    item.setSupportMPEG20(true);
    // Starting from 0x0A, clearing MPEG4 AVC (0x08) and setting MPEG20 (0x01) leaves 0x02 | 0x01 =
    // 0x03, with WMV90 untouched.
    EXPECT_EQ(item.getSupportedEncoding(), 0x03);
    EXPECT_EQ(hexOf(CapSupportMovieEncoding().serialize()), "06 04 00 00 00 00");
}

TEST(CapSupportAudioEncodingTest, DefaultItem)
{
    CapSupportAudioEncoding item;
    // Size 10: the function flag, a zero byte, then four empty type/subformat slots.
    EXPECT_EQ(hexOf(item.serialize()), "07 0A 00 00 00 00 00 00 00 00 00 00");
    EXPECT_FALSE(item.isSupportAudioSending());
    EXPECT_EQ(item.getCapacity(), 4);
}

TEST(CapSupportAudioEncodingTest, MadeFromValuesFirstEntryOfATypeWins)
{
    // Arguments are the function flag, then four type/subformat pairs; the third pair repeats type
    // 1, so only the first entry of type 1 is kept, and the fourth pair has type 0 and fills no
    // slot.
    CapSupportAudioEncoding item(1, 1, 0x1B, 2, 0x6A, 1, 0x05, 0, 0);
    EXPECT_EQ(item.getFunctionSupportFlag(), 1);
    EXPECT_EQ(item.getSubformat(1), 0x1B);
    EXPECT_EQ(item.getSubformat(2), 0x6A);
    EXPECT_EQ(hexOf(item.serialize()), "07 0A 01 00 01 1B 02 6A 00 00 00 00");
    EXPECT_TRUE(item.isSupportAudioSending());
    // For type 1 the subformat is shown as frequency, quantization and channel count, while for
    // type 2 the accessors give raw values, which toString prints in hex.
    EXPECT_EQ(item.Frequency(1), 44100);
    EXPECT_EQ(item.Quantize(1), 16);
    EXPECT_EQ(item.Channel(1), 2);
    EXPECT_EQ(item.Frequency(2), 6);
    EXPECT_EQ(item.Quantize(2), 2);
    EXPECT_EQ(item.Channel(2), 2);
    EXPECT_EQ(item.getSupport(2), 2);
    EXPECT_EQ(item.getSupport(3), 0);
    EXPECT_EQ(item.toString(), "[type=0x07 size=00010] (SupportAudioEncoding)\n"
                               "isSupportAudioSending=1\n"
                               "SupportType=0x01, Frequency=44100, Quantize=16, Channel=2\n"
                               "SupportType=0x02, Frequency=0x06, Quantize=0x02, Channel=0x02\n");

    // setAudioSupport replaces the subformat of an existing type in its own slot; 0x00 for type 1
    // reads as 11025 Hz, 8 bits and 1 channel.
    item.setAudioSupport(1, 0x00);
    EXPECT_EQ(item.Frequency(1), 11025);
    EXPECT_EQ(item.Quantize(1), 8);
    EXPECT_EQ(item.Channel(1), 1);
    // New types take the next free slots, here 3 and 4, filling the capacity of 4.
    item.setAudioSupport(3, 0x07);
    item.setAudioSupport(4, 0x08);
    item.setAudioSupport(5, 0x09); // beyond the capacity: dropped
    EXPECT_FALSE(item.isSupportType(5));
    EXPECT_EQ(hexOf(item.serialize()), "07 0A 01 00 01 00 02 6A 03 07 04 08");

    // After the list is deleted, sending is no longer reported and AddAudioSupport leaves no
    // entry, while the written item keeps flag 01 and its four empty slots.
    item.DeleteAudioSupportList();
    EXPECT_FALSE(item.isSupportAudioSending());
    item.AddAudioSupport(1, 1);
    EXPECT_FALSE(item.isSupportType(1));
    EXPECT_EQ(hexOf(item.serialize()), "07 0A 01 00 00 00 00 00 00 00 00 00");
}

TEST(CapSupportAudioEncodingTest, ReadSlotsFollowThePayloadSize)
{
    // Capacity is (size - 2) / 2 slots: 6 gives 2, 7 gives 2 with one byte left over, and 10 gives
    // 4; a size below 2 gives 0 and is written back as 2.
    struct Case {
        const char* received;
        int capacity;
        size_t entries;
        const char* written;
    } cases[] = {
        {"07 06 01 00 01 1B 02 6A", 2, 2, "07 06 01 00 01 1B 02 6A"},
        {"07 01 01 00", 0, 0, "07 02 01 00"},
        {"07 00 01 00", 0, 0, "07 02 01 00"},
        // Empty slots and repeated types are skipped; their slots stay.
        {"07 0A 01 00 00 00 01 05 01 1B 00 00", 4, 1, "07 0A 01 00 01 05 00 00 00 00 00 00"},
        // An odd size keeps its last byte.
        {"07 07 01 00 01 1B 02 6A EE", 2, 2, "07 07 01 00 01 1B 02 6A EE"},
        // Slots beyond the bytes received are empty.
        {"07 0A 01 00 01 1B", 4, 1, "07 0A 01 00 01 1B 00 00 00 00 00 00"},
    };
    for (const Case& c : cases) {
        CapSupportAudioEncoding item(hex(c.received));
        SCOPED_TRACE(c.received);
        EXPECT_EQ(item.getCapacity(), c.capacity);
        // Adding the two bools counts how many of types 1 and 2 were kept.
        EXPECT_EQ(item.isSupportType(1) + item.isSupportType(2), static_cast<int>(c.entries));
        EXPECT_EQ(hexOf(item.serialize()), c.written);
    }
}

TEST(CapSupportAudioEncodingTest, SendingNeedsARawEntry)
{
    // The function flag is 1, but the only entry is type 3, so sending is not reported and type 3
    // has no frequency.
    CapSupportAudioEncoding item(hex("07 0A 01 00 03 10 00 00 00 00 00 00"));
    EXPECT_FALSE(item.isSupportAudioSending());
    EXPECT_EQ(item.Frequency(3), 0);
    EXPECT_EQ(item.toString(), "[type=0x07 size=00010] (SupportAudioEncoding)\n"
                               "isSupportAudioSending=0\n"
                               "SupportType=0x03, Not Support Type\n");
    // Adding type 2 after clearing does not bring sending back; here only
    // setSupportAudioSending(true) does.
    item.setSupportAudioSending(false);
    item.AddAudioSupport(2, 0x6A);
    EXPECT_FALSE(item.isSupportAudioSending());
    item.setSupportAudioSending(true);
    EXPECT_TRUE(item.isSupportAudioSending());
}

TEST(MovieSendingFormatInfoTest, ElementBytesAndText)
{
    // Arguments follow the twelve element bytes: video format, its reserved byte, audio format,
    // its reserved byte, width and height as two-byte little-endian values (720 = D0 02, 576 = 40
    // 02), bit rate, frame rate, interlace and reserved.
    MovieSendingFormatInfo info(1, 0, 3, 0, 720, 576, 80, 30, 1, 0);
    EXPECT_EQ(hexOf(info.serialize()), "01 00 03 00 D0 02 40 02 50 1E 01 00");
    // The bit rate byte is printed multiplied by 100, so 80 gives 8000kbps; audio format 0x03
    // lists one name for each set bit.
    EXPECT_EQ(info.toString(), "videoformat=[MPEG2      ], maxWidthHeight= 720x 576, maxBitRate=8000kbps, "
                               "maxFrameRate=  30fps, interlace=(  supported  ), audioformat={ MPEG1LAYER1, "
                               "MPEG1LAYER2, }.");
    // 80 07 is 0x0780 = 1920 and 38 04 is 0x0438 = 1080; bit rate 0xFF = 255 prints 25500kbps,
    // 0x3C prints 60fps, and audio 0x18 has bits 0x08 and 0x10 set, so bit 16 is supported.
    MovieSendingFormatInfo read(hex("03 05 18 06 80 07 38 04 FF 3C 00 09"));
    EXPECT_EQ(read.getVideoFormatReserved(), 5);
    EXPECT_EQ(read.getAudioFormatReserved(), 6);
    EXPECT_EQ(read.getReserved(), 9);
    EXPECT_TRUE(read.isSupportAudioFormat(16));
    EXPECT_FALSE(read.isSupportInterlace());
    EXPECT_EQ(read.toString(), "videoformat=[NOT_DEFINED], maxWidthHeight=1920x1080, maxBitRate=25500kbps, "
                               "maxFrameRate=  60fps, interlace=(not supported), audioformat={ AACLC, WMA9, }.");
    EXPECT_TRUE(MovieSendingFormatInfo::getNullObject()->isNullObject());
    EXPECT_FALSE(read.isNullObject());
}

TEST(CapMovieSendingFormatTest, ModesFormatsAndLookup)
{
    // The mode is a bit set, so 3 supports modes 1 and 2; a value that names no single mode prints
    // NOT_DEFINED.
    CapMovieSendingFormat item(3);
    EXPECT_TRUE(item.isSupportSendingMode(1));
    EXPECT_TRUE(item.isSupportSendingMode(2));
    EXPECT_EQ(item.toString(), "[type=0x09 size=00002] (MovieSendingFormat)\nsendingMode=NOT_DEFINED");

    item.add(3, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    item.add(4, 0, 0, 0, 640, 0, 0, 0, 0, 0);
    item.add(4, 0, 0, 0, 320, 0, 0, 0, 0, 0);
    // Lookup is by video format bit: 1 and 2 are both bits of format 3, so they return the same
    // element, and for format 4 the first element added, width 640, wins over the later one.
    EXPECT_EQ(item.getMovieSendingFormatInfo(1), item.getMovieSendingFormatInfo(2));
    ASSERT_NE(item.getMovieSendingFormatInfo(1), nullptr);
    EXPECT_EQ(item.getMovieSendingFormatInfo(1)->getVideoFormat(), 3);
    ASSERT_NE(item.getMovieSendingFormatInfo(4), nullptr);
    EXPECT_EQ(item.getMovieSendingFormatInfo(4)->getMaxWidth(), 640);
    EXPECT_EQ(item.getMovieSendingFormatInfo(16), nullptr);
    EXPECT_FALSE(item.isSupportVideoFormat(16));
    EXPECT_TRUE(item.isSupportVideoFormat(4));
}

TEST(CapMovieSendingFormatTest, ReadsAndWritesElements)
{
    CapMovieSendingFormat five(1);
    for (int i = 0; i < 5; ++i)
        five.add(1, 0, 3, 0, 720, 576, 80, 30, 1, 0);
    const Bytes written = five.serialize();
    // The payload is two bytes of mode and reserved plus 12 bytes per element, 2 + 5 × 12 = 62 =
    // 0x3E, after a three-byte header holding the type and a two-byte size.
    ASSERT_EQ(written.size(), 3u + 62u);
    EXPECT_EQ(hexOf(Bytes(written.begin(), written.begin() + 5)), "09 3E 00 01 00");
    EXPECT_TRUE(five.toString().starts_with("[type=0x09 size=00062] (MovieSendingFormat)\nsendingMode=VLC\nvideoformat="));

    // Size 0x0E = 14 = 2 + 12, so it holds exactly one element.
    const Bytes bytes = hex("09 0E 00 02 07 01 00 03 00 D0 02 40 02 50 1E 01 00");
    CapMovieSendingFormat read(bytes);
    EXPECT_EQ(read.getSendingMode(), 2);
    EXPECT_EQ(read.getReserved(), 7);
    ASSERT_EQ(read.getMovieSendingFormatInfoList()->size(), 1u);
    EXPECT_EQ(read.serialize(), bytes);

    // Mode and reserved are read at their places; no element starts past
    // the bytes received.
    CapMovieSendingFormat cut(hex("09 FF FF 01"));
    EXPECT_EQ(cut.getSendingMode(), 1);
    EXPECT_TRUE(cut.getMovieSendingFormatInfoList()->empty());
    // The reserved byte lies past the received bytes and reads 0; with no elements, the size
    // written is 2.
    EXPECT_EQ(hexOf(cut.serialize()), "09 02 00 01 00");
}

TEST(CapMovieSendingFormatTest, RefusesAnElementBeyondTheSizeField)
{
    CapMovieSendingFormat item;
    // The size field holds at most 0xFFFF, so (0xFFFF - 2) / 12 = 5461 elements fit, taking 2 + 12
    // × 5461 = 65534 bytes.
    const int fitting = (0xFFFF - 2) / 12;
    for (int i = 1; i <= fitting; ++i)
        ASSERT_EQ(item.add(1, 0, 0, 0, 0, 0, 0, 0, 0, 0), i);
    EXPECT_EQ(item.add(1, 0, 0, 0, 0, 0, 0, 0, 0, 0), -1);
    const Bytes written = item.serialize();
    EXPECT_EQ(written.size(), 3u + 2u + 12u * fitting);
    // Rebuilds the little-endian size from bytes 1 and 2.
    EXPECT_EQ(written[1] | written[2] << 8, 2 + 12 * fitting);
}
