/*
 * Exercises the fixed-layout capability items for client identity, firmware version, panel
 * resolution, projector functions and extended projector functions, each built from received
 * bytes, from values or from defaults. Each item is written as a type byte, a size and a payload,
 * and the tests compare serialize() with expected hex, so field order and byte order are checked
 * alongside the getters. The helpers hex() and hexOf() turn spaced hex text into bytes and back,
 * which lets each case be read against the wire layout. Items with a one-byte size and an item
 * with a two-byte little-endian size are both covered, including payloads shorter or longer than
 * their fields.
 */
#include <gtest/gtest.h>

#include "Engine/common/Capability/CapIdentityItems.h"
#include "CapTestSupport.h"

using namespace captest;

TEST(CapClientIdentifierTest, ReadsAndWritesPlatformAndVariation)
{
    // Type 0x01 with a one-byte size of 4; the four payload bytes are platform, variation and the
    // two reserved bytes, in that order.
    const Bytes bytes = hex("01 04 07 00 00 00");
    CapClientIdentifier item(bytes);
    EXPECT_EQ(item.getPlatform(), 7);
    EXPECT_EQ(item.getVariation(), 0);
    EXPECT_EQ(item.getReserved1(), 0);
    EXPECT_EQ(item.getReserved2(), 0);
    EXPECT_EQ(item.serialize(), bytes);

    // A default item reports 0xFF for platform and variation, and toString shows the platform name
    // as N/A for that value.
    CapClientIdentifier defaults;
    EXPECT_EQ(defaults.getPlatform(), 255);
    EXPECT_EQ(defaults.getVariation(), 255);
    EXPECT_EQ(hexOf(defaults.serialize()), "01 04 FF FF 00 00");
    EXPECT_EQ(defaults.toString(), "[type=0x01 size=00004] (ClientIdentifier)\nplatform=0xff[N/A], variation=0xff");

    // Constructor values land in payload order, with both reserved bytes left at zero.
    CapClientIdentifier built(3, 2);
    EXPECT_EQ(hexOf(built.serialize()), "01 04 03 02 00 00");
    // Platform 14 is given a name while 15, like the default 0xFF, maps to N/A.
    EXPECT_STRNE(CapClientIdentifier::platformName(14), "N/A");
    EXPECT_STREQ(CapClientIdentifier::platformName(15), "N/A");
}

TEST(CapIMFirmwareVersionTest, WritesFourVersionBytes)
{
    // Each case sets a version string and expects a six-byte payload: four version bytes followed
    // by two reserved zeros.
    struct Case {
        const char* version;
        const char* bytes;
    } cases[] = {
        {"_NA_", "02 06 5F 4E 41 5F 00 00"},
        {"AB", "02 06 41 42 00 00 00 00"},
        {"ABCDEF", "02 06 41 42 43 44 00 00"},
        {"", "02 06 00 00 00 00 00 00"},
    };
    // Shorter strings are padded with zero bytes and longer ones keep only their first four
    // characters, so "ABCDEF" writes 41 42 43 44; the empty string writes four zero bytes.
    for (const Case& c : cases) {
        CapIMFirmwareVersion item;
        item.setVersionString(c.version);
        EXPECT_EQ(hexOf(item.serialize()), c.bytes) << c.version;
    }
    // Without a version set, the item writes the ASCII bytes of "_NA_".
    EXPECT_EQ(hexOf(CapIMFirmwareVersion().serialize()), "02 06 5F 4E 41 5F 00 00");
}

TEST(CapIMFirmwareVersionTest, VersionCharactersAndText)
{
    CapIMFirmwareVersion item(std::string("ABCD"));
    struct Case {
        int index;
        unsigned char character;
    } cases[] = {{0, 0x41}, {3, 0x44}, {4, 0}, {9, 0}, {-1, 0}};
    // getVersionChar returns the byte at indexes 0 to 3 and 0 for any index outside that range,
    // negative indexes included.
    for (const Case& c : cases)
        EXPECT_EQ(item.getVersionChar(c.index), c.character) << c.index;
    // setVersionChar only changes indexes inside the four characters; the calls with 7 and -1
    // leave the string as it was.
    item.setVersionChar(1, 'Z');
    item.setVersionChar(7, 'Q');  // beyond the version: ignored
    item.setVersionChar(-1, 'Q'); // ignored
    EXPECT_EQ(item.getVersionString(), "AZCD");
    EXPECT_EQ(item.toString(), "[type=0x02 size=00006] (IMFirmwareVersion)\nIMFirmwareVersion=\"AZCD\"");

    // A read version always has four characters, zero bytes included.
    CapIMFirmwareVersion read(hex("02 06 4B 56 00 00 01 02"));
    // The expected value is given its length of 4 explicitly, since a bare "KV\0\0" literal would
    // stop at the first zero and hold only "KV".
    EXPECT_EQ(read.getVersionString(), std::string("KV\0\0", 4));
    // The last two payload bytes are the reserved values, kept and written back unchanged.
    EXPECT_EQ(read.getReserved1(), 1);
    EXPECT_EQ(read.getReserved2(), 2);
    EXPECT_EQ(hexOf(read.serialize()), "02 06 4B 56 00 00 01 02");
}

TEST(CapPanelResolutionTest, ReadsPanelSize)
{
    // Width and height are two-byte little-endian values: 00 04 is 0x0400 = 1024 and 00 03 is
    // 0x0300 = 768, followed by two reserved bytes.
    const Bytes bytes = hex("03 06 00 04 00 03 00 00");
    CapPanelResolution item(bytes);
    EXPECT_EQ(item.getPanelWidth(), 1024);
    EXPECT_EQ(item.getPanelHeight(), 768);
    EXPECT_EQ(item.serialize(), bytes);
    // toString pads the height to four digits, giving 0768.
    EXPECT_EQ(item.toString(), "[type=0x03 size=00006] (PanelResolution)\npanelResolution=1024x0768");

    CapPanelResolution defaults;
    EXPECT_EQ(defaults.getPanelWidth(), 800);
    EXPECT_EQ(defaults.getPanelHeight(), 600);
    // The defaults 800 = 0x0320 and 600 = 0x0258 are written low byte first, as 20 03 and 58 02.
    EXPECT_EQ(hexOf(defaults.serialize()), "03 06 20 03 58 02 00 00");
}

TEST(CapProjectorFunctionTest, ReadsFlagsAndMaximumRectangleSize)
{
    // Eight payload bytes: four flag bytes, then a four-byte little-endian maximum rectangle size,
    // 00 00 01 00 = 0x00010000 = 65536.
    const Bytes bytes = hex("08 08 16 00 00 00 00 00 01 00");
    CapProjectorFunction item(bytes);
    // 0x16 has bits 0x10, 0x04 and 0x02 set, matching the three flags reported true here, while
    // interrupt connection (0x01) stays off.
    EXPECT_EQ(item.getSupportSpecialConnection(), 0x16);
    EXPECT_TRUE(item.isSupportDynamicResolutionChange());
    EXPECT_TRUE(item.isSupportPauseAndResume());
    EXPECT_TRUE(item.isSupportRectWithHeader());
    EXPECT_FALSE(item.isSupportInterruptConnection());
    EXPECT_FALSE(item.isSupportRetryConnection());
    EXPECT_FALSE(item.isSupportRectWithoutHeader());
    EXPECT_FALSE(item.isSupportDES());
    EXPECT_FALSE(item.isSupportAES());
    EXPECT_FALSE(item.isSupportAESZKCTR());
    EXPECT_EQ(item.getSupportSpecialRectEncoding(), 0);
    EXPECT_EQ(item.getSupportSpecialConnectionExtra(), 0);
    EXPECT_EQ(item.getMaxRectDataSize(), 65536u);
    EXPECT_EQ(item.serialize(), bytes);
}

TEST(CapProjectorFunctionTest, RectangleFormsDefaultToWithHeader)
{
    struct Case {
        unsigned char special;
        bool withHeader, withoutHeader;
    } cases[] = {{0x00, true, false}, {0x20, false, true}, {0x30, true, true}, {0x10, true, false}};
    for (const Case& c : cases) {
        CapProjectorFunction item(c.special, 0, 0, 0, 0);
        EXPECT_EQ(item.isSupportRectWithHeader(), c.withHeader) << int(c.special);
        EXPECT_EQ(item.isSupportRectWithoutHeader(), c.withoutHeader) << int(c.special);
    }
}

TEST(CapProjectorFunctionTest, FlagSettersChangeOnlyTheirBit)
{
    // Arguments are special connection, encryption, special rectangle encoding, special connection
    // extra and maximum rectangle size; encryption 0x06 gains DES as 0x01, giving 0x07, and then
    // losing AES (0x02) leaves 0x05.
    CapProjectorFunction item(0, 0x06, 0, 0, 0);
    item.setSupportDES(true);
    EXPECT_EQ(item.getSupportEncryption(), 0x07);
    item.setSupportAES(false);
    EXPECT_EQ(item.getSupportEncryption(), 0x05);

    // Each case names a setter, its getter, the byte accessor that holds the flag and the flag's
    // mask, so one loop can check them all through member pointers.
    struct Case {
        void (CapProjectorFunction::*set)(bool);
        bool (CapProjectorFunction::*test)() const;
        unsigned char (CapProjectorFunction::*byte)() const;
        unsigned char mask;
    } cases[] = {
        {&CapProjectorFunction::setSupportInterruputConnection, &CapProjectorFunction::isSupportInterruptConnection,
         &CapProjectorFunction::getSupportSpecialConnection, 0x01},
        {&CapProjectorFunction::setSupportUniDirectionalTCPConnect,
         &CapProjectorFunction::isSupportUniDirectionalTCPConnect, &CapProjectorFunction::getSupportSpecialConnection,
         0x80},
        {&CapProjectorFunction::setRequiredSeparatedUpdateRectCommand,
         &CapProjectorFunction::isRequiredSeparatedUpdateRectCommand,
         &CapProjectorFunction::getSupportSpecialConnection, 0x40},
        {&CapProjectorFunction::setSupportAESZKCTR, &CapProjectorFunction::isSupportAESZKCTR,
         &CapProjectorFunction::getSupportEncryption, 0x04},
        {&CapProjectorFunction::setSupportWhiteboardSharing, &CapProjectorFunction::isSupportWhiteboardSharing,
         &CapProjectorFunction::getSupportSpecialRectEncoding, 0x08},
        {&CapProjectorFunction::setNotSupportNP, &CapProjectorFunction::isNotSupportNP,
         &CapProjectorFunction::getSupportSpecialRectEncoding, 0x20},
        {&CapProjectorFunction::setSupportConnectionIdentifier, &CapProjectorFunction::isSupportConnectionIdentifier,
         &CapProjectorFunction::getSupportSpecialRectEncoding, 0x80},
        {&CapProjectorFunction::setSupportBiDirectionalTCPKeepAlive,
         &CapProjectorFunction::isSupportBiDirectionalTCPKeepAlive,
         &CapProjectorFunction::getSupportSpecialConnectionExtra, 0x01},
        {&CapProjectorFunction::setSupportScreenType, &CapProjectorFunction::isSupportScreenType,
         &CapProjectorFunction::getSupportSpecialConnectionExtra, 0x08},
        {&CapProjectorFunction::setSupportPicConAuth, &CapProjectorFunction::isSupportPicConAuth,
         &CapProjectorFunction::getSupportSpecialConnectionExtra, 0x80},
    };
    for (const Case& c : cases) {
        // 0x5A mixes set and clear bits, so each flag is tested beside neighbours of both states;
        // for masks 0x40 and 0x08 the bit is already set, so only clearing changes the byte.
        CapProjectorFunction flags(0x5A, 0x5A, 0x5A, 0x5A, 0);
        const unsigned char before = (flags.*c.byte)();
        (flags.*c.set)(true);
        EXPECT_TRUE((flags.*c.test)());
        // The whole byte must equal the starting byte with only the mask added or removed, which
        // catches a setter that disturbs other bits.
        EXPECT_EQ((flags.*c.byte)(), before | c.mask);
        (flags.*c.set)(false);
        EXPECT_FALSE((flags.*c.test)());
        EXPECT_EQ((flags.*c.byte)(), before & ~c.mask);
    }
}

TEST(CapProjectorFunctionTest, TextListsEveryFlag)
{
    // 0x11 turns on interrupt connection and rectangle with header, 0x01 turns on DES, 0x08
    // whiteboard sharing and 0x80 the PicConAuth bit; every other flag prints 0.
    CapProjectorFunction item(0x11, 0x01, 0x08, 0x80, 65536);
    // The text ends with the maximum size line followed by an empty line.
    EXPECT_EQ(item.toString(), "[type=0x08 size=00008] (ProjectorFunction)\n"
                               "isSupportInterruptConnection=1\n"
                               "isSupportDynamicResolutionChange=0\n"
                               "isSupportPauseAndResume=0\n"
                               "isSupportRetryConnection=0\n"
                               "isSupportRectWithHeader=1\n"
                               "isSupportRectWithoutHeader=0\n"
                               "isSupportDES=1\n"
                               "isSupportAES=0\n"
                               "isSupportAESZKCTR=0\n"
                               "isSupportStretchJPEG=0\n"
                               "isSupportExProtocol=0\n"
                               "isSupportSPRemote=0\n"
                               "isSupportWhitebordSharing=1\n"
                               "isSupportWebRemote=0\n"
                               "isNotSupportNP=0\n"
                               "isSupportDisplayKeyword=0\n"
                               "isSupportConnectionIdentifier=0\n"
                               "isRequiredSeparatedUpdateRectCommand=0\n"
                               "isSupportUniDirectionalTCPConnect=0\n"
                               "isSupportBiDirectionalTCPKeepAlive=0\n"
                               "isSupportRectScanlined=0\n"
                               "isSupportInteractivePenPositionCorrection=0\n"
                               "isSupportScreenType=0\n"
                               "isSupportRWDInterruptConnectionToNP=0\n"
                               "isSupportYConnectionExceptPanelSize=0\n"
                               "isSupportQRConnect=0\n"
                               "isSupportPicConAuth=1\n"
                               "MaxRectDataSize=65536\n"
                               "\n");
}

TEST(CapProjectorExtendedFunctionTest, ReadsFlagsAndKeepsFurtherBytes)
{
    // Type 0x0E has a two-byte little-endian size, here 3: one flags byte, 0x19, then two further
    // bytes AA BB that are kept as received.
    const Bytes bytes = hex("0E 03 00 19 AA BB");
    CapProjectorExtendedFunction item(bytes);
    EXPECT_EQ(item.getExtendedFunctionCapability(), 0x19);
    // 0x19 has three bits set, matching the three flags reported true.
    EXPECT_TRUE(item.hasScomport());
    EXPECT_FALSE(item.isSupportHomeThumbnail());
    EXPECT_FALSE(item.isSupportContentsPlay());
    EXPECT_TRUE(item.isSupportedSecuredXcmqr());
    EXPECT_TRUE(item.isSupportProjectorlogs());
    EXPECT_EQ(hexOf(item.getExtendedUnknownCapabilities()), "AA BB");
    EXPECT_EQ(item.serialize(), bytes);
    // Of all the flags, only scomport appears in the text.
    EXPECT_EQ(item.toString(), "[type=0x0e size=00003] (ProjectorExtendedFunction)\nhasScomport=1\n\n");

    // A default item has size 1 and a zero flags byte.
    EXPECT_EQ(hexOf(CapProjectorExtendedFunction().serialize()), "0E 01 00 00");

    CapProjectorExtendedFunction built(0x02, hex("01 02 03"));
    // The payload size is the flags byte plus the further bytes: 1 + 3 = 4.
    EXPECT_EQ(built.getPayloadSize(), 4);
    EXPECT_EQ(hexOf(built.serialize()), "0E 04 00 02 01 02 03");
}

TEST(CapProjectorExtendedFunctionTest, PayloadSizeFollowsTheFurtherBytes)
{
    // Size 0: the flags byte is still read at its place, no further bytes.
    CapProjectorExtendedFunction empty(hex("0E 00 00 19 AA BB"));
    EXPECT_EQ(empty.getExtendedFunctionCapability(), 0x19);
    EXPECT_TRUE(empty.getExtendedUnknownCapabilities().empty());
    // The size is recomputed from what the item holds, 1 here, rather than repeating the received
    // 0.
    EXPECT_EQ(hexOf(empty.serialize()), "0E 01 00 19");

    CapProjectorExtendedFunction item;
    item.setExtendedUnknownCapabilities(hex("0A 0B"));
    // Setting the further bytes updates the size to 1 + 2 = 3.
    EXPECT_EQ(item.getPayloadSize(), 3);
    EXPECT_EQ(hexOf(item.serialize()), "0E 03 00 00 0A 0B");

    // A size running past the bytes received takes only what is there.
    CapProjectorExtendedFunction cut(hex("0E FF 00 01 02 03"));
    // The declared size is 0xFF, but only three payload bytes arrived: 01 is the flags byte and 02
    // 03 are the further bytes, so the size written is 3.
    EXPECT_EQ(hexOf(cut.getExtendedUnknownCapabilities()), "02 03");
    EXPECT_EQ(hexOf(cut.serialize()), "0E 03 00 01 02 03");
}

TEST(CapFixedItemsTest, ReceivedBytesBeyondTheFieldsAreKept)
{
    // Each case pairs received bytes with the bytes expected back; the first byte picks the item
    // type in the switch below.
    struct Case {
        const char* received;
        const char* written;
    } cases[] = {
        // More payload than fields: written back as received.
        {"01 06 07 00 00 00 EE FF", "01 06 07 00 00 00 EE FF"},
        {"02 07 41 42 43 44 00 00 99", "02 07 41 42 43 44 00 00 99"},
        {"03 08 00 04 00 03 00 00 01 02", "03 08 00 04 00 03 00 00 01 02"},
        {"08 09 16 00 00 00 00 00 01 00 77", "08 09 16 00 00 00 00 00 01 00 77"},
        // Less payload than fields: the fields are read at their places
        // (here from bytes that follow), and the size written is theirs.
        {"01 02 07 00 05 06", "01 04 07 00 05 06"},
        // Fields beyond the bytes received read as 0.
        {"01 02 07", "01 04 07 00 00 00"},
        {"08 08 16", "08 08 16 00 00 00 00 00 00 00"},
        // A declared extent past the bytes received keeps what is there.
        {"03 FF 00 04 00 03 00 00 01", "03 07 00 04 00 03 00 00 01"},
    };
    // In "01 02 07 00 05 06" the declared size is 2, yet all four ClientIdentifier fields are read
    // in place, so 05 and 06 become the reserved values and the written size is 4; in "03 FF ..."
    // seven payload bytes arrive, so seven are written.
    for (const Case& c : cases) {
        const Bytes received = hex(c.received);
        Bytes written;
        switch (received[0]) {
        case 1: written = CapClientIdentifier(received).serialize(); break;
        case 2: written = CapIMFirmwareVersion(received).serialize(); break;
        case 3: written = CapPanelResolution(received).serialize(); break;
        case 8: written = CapProjectorFunction(received).serialize(); break;
        }
        EXPECT_EQ(hexOf(written), c.written) << c.received;
    }
}
