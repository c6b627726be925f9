/*
 * Exercises the session capability items for forwarding coordinates over the network, for multi-PC
 * use and for pool data, each with a type byte, a two-byte little-endian size and a fixed run of
 * fields. Tests read received bytes, compare getters and toString text, and check that serialize()
 * writes back the field values, any kept extra bytes, and a size that covers at least the fields.
 * Bit setters are checked to change only their own bit. The last test builds items from bare
 * pointers to heap buffers of exactly the declared length, so fields past the declared payload
 * read as zero.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Engine/common/Capability/CapSessionItems.h"
#include "CapTestSupport.h"

using namespace captest;

TEST(CapForwardCoordinatesviaNetworkTest, DefaultItemSupportsNothing)
{
    CapForwardCoordinatesviaNetwork item;
    // A default item has size 13 with every payload byte zero, so every transport, encryption and
    // device flag reads false.
    EXPECT_EQ(hexOf(item.serialize()), "0C 0D 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_FALSE(item.isSupportForwardCoordinatesviaNetwork());
    EXPECT_FALSE(item.isFCNSupportAESZKCTR());
    EXPECT_EQ(item.getFCNMaxPosX(), 0);
    for (unsigned char device = 0; device < 3; ++device)
        EXPECT_FALSE(item.isDeviceSupportFormat(device, 0));
}

TEST(CapForwardCoordinatesviaNetworkTest, ReadsTransportsVersionsPositionsAndDevices)
{
    // Payload begins with support bytes 0x37 and 0x01, maximum and minimum versions 2 and 1, X and
    // Y limits FF 7F = 0x7FFF = 32767, then device format bytes 0x0B, 0x03 and 0x00 for devices 0
    // to 2.
    const Bytes bytes = hex("0C 0D 00 37 01 02 01 FF 7F FF 7F 0B 03 00 00 00");
    CapForwardCoordinatesviaNetwork item(bytes);
    // 0x37 sets five bits of the first support byte, matching the five flags reported true; AES ZK
    // CTR comes from the second support byte.
    EXPECT_TRUE(item.isSupportForwardCoordinatesviaNetwork());
    EXPECT_TRUE(item.isFCNSupportTCP());
    EXPECT_TRUE(item.isFCNSupportUDP());
    EXPECT_FALSE(item.isFCNSupportRFBPlus());
    EXPECT_TRUE(item.isFCNSupportVASK());
    EXPECT_TRUE(item.isFCNSupportAES());
    EXPECT_FALSE(item.isFCNSupportDES());
    EXPECT_FALSE(item.isFCNSupportSimpleConnect());
    EXPECT_TRUE(item.isFCNSupportAESZKCTR());
    EXPECT_EQ(item.getFCNMaxSupportVersion(), 2);
    EXPECT_EQ(item.getFCNMinSupportVersion(), 1);
    EXPECT_EQ(item.getFCNMaxPosX(), 32767);
    EXPECT_EQ(item.getFCNMaxPosY(), 32767);

    // Within a device byte, bit 0 marks the device as supported and bits 1 to 3 mark pen, mouse
    // and touch, so 0x0B = 0b1011 gives supported, pen and touch.
    struct Device {
        unsigned char index;
        bool supported, pen, mouse, touch;
    } devices[] = {{0, true, true, false, true}, {1, true, true, false, false}, {2, false, false, false, false}};
    for (const Device& d : devices) {
        EXPECT_EQ(item.isDeviceSupportFormat(d.index, 0), d.supported) << int(d.index);
        EXPECT_EQ(item.isDeviceSupportFormat(d.index, 1), d.pen) << int(d.index);
        EXPECT_EQ(item.isDeviceSupportFormat(d.index, 2), d.mouse) << int(d.index);
        EXPECT_EQ(item.isDeviceSupportFormat(d.index, 3), d.touch) << int(d.index);
    }
    EXPECT_EQ(item.serialize(), bytes);

    item.setDeviceSupportFormat(2, 0xFF);
    // Devices run from 0 to 2 and format bits from 0 to 7; device 3 and bit 8 both read false.
    EXPECT_FALSE(item.isDeviceSupportFormat(3, 0));
    EXPECT_FALSE(item.isDeviceSupportFormat(2, 8));
    item.setDeviceSupportFormat(3, 0xFF); // no such device: ignored
    EXPECT_EQ(item.getDeviceSupportFormat(3), 0);
    EXPECT_EQ(item.getDeviceSupportFormat(2), 0xFF);

    EXPECT_EQ(item.toString(), "[type=0x0c size=00013] (ForwardCoordinatesviaNetwork)\n"
                               "isSupportForwardCoordinatesviaNetwork=1\n"
                               "isFCNSupportTCP=1\n"
                               "isFCNSupportUDP=1\n"
                               "isFCNSupportRFBPlus=0\n"
                               "isFCNSupportVASK=1\n"
                               "isFCNSupportAES=1\n"
                               "isFCNSupportDES=0\n"
                               "isFCNSupportSimpleConnect=0\n"
                               "Device:0 SupportFormat=0x0b Pen=1 Mouse=0 Touch 1\n"
                               "Device:1 SupportFormat=0x03 Pen=1 Mouse=0 Touch 0\n"
                               "Device:2 SupportFormat=0xff Pen=1 Mouse=1 Touch 1\n"
                               "FCNMaxSupportVersion=2\n"
                               "FCNMinSupportVersion=1\n"
                               "FCNMaxPosX=32767\n"
                               "FCNMaxPosY=32767\n");
}

TEST(CapForwardCoordinatesviaNetworkTest, SupportSettersChangeOnlyTheirBit)
{
    // The arguments begin with the two support bytes; UDP is bit 0x04 of the first (0xFF becomes
    // 0xFB) and AES ZK CTR is bit 0x01 of the second (0xFF becomes 0xFE).
    CapForwardCoordinatesviaNetwork item(0xFF, 0xFF, 0, 0, 0, 0);
    item.setFCNSupportUDP(false);
    item.setFCNSupportAESZKCTR(false);
    EXPECT_EQ(item.getFCNSupportInfo1(), 0xFB);
    EXPECT_EQ(item.getFCNSupportInfo2(), 0xFE);
    item.setFCNSupportUDP(true);
    EXPECT_EQ(item.getFCNSupportInfo1(), 0xFF);
}

TEST(CapMultiPCTest, ReadsLimitsAndFlags)
{
    // Size 10: function flag 3, maximum and minimum versions 2 and 1, 16 users, 4 displays, 2
    // audio, then four reserved bytes.
    const Bytes bytes = hex("0A 0A 00 03 02 01 10 04 02 00 00 00 00");
    CapMultiPC item(bytes);
    EXPECT_EQ(item.getFunctionSupportFlag(), 3);
    // Flag 3 holds bit 0x01 (multi-PC) and bit 0x02 (moderator).
    EXPECT_TRUE(item.isSupportMultiPC());
    EXPECT_TRUE(item.isSupportModeratorWithMultiPC());
    EXPECT_FALSE(item.isSupportDeliverWithMultiPC());
    EXPECT_FALSE(item.isSupportThumbnailWithMultiPC());
    EXPECT_FALSE(item.isSupportFCNWithMultiPC());
    EXPECT_FALSE(item.isSupportPinCodeWithMultiPC());
    EXPECT_EQ(item.getMaxVersion(), 2);
    EXPECT_EQ(item.getMinVersion(), 1);
    EXPECT_EQ(item.getMaxUser(), 16);
    EXPECT_EQ(item.getMaxDisplay(), 4);
    EXPECT_EQ(item.getMaxAudio(), 2);
    EXPECT_EQ(item.serialize(), bytes);

    // Starting from 0x83, deliver adds bit 0x04 and turning off multi-PC removes bit 0x01, while
    // the unnamed 0x80 bit stays set.
    CapMultiPC flags(0x83, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    flags.setSupportDeliverWithMultiPC(true);
    EXPECT_EQ(flags.getFunctionSupportFlag(), 0x87);
    flags.setSupportMultiPC(false);
    EXPECT_EQ(flags.getFunctionSupportFlag(), 0x86);
}

TEST(CapMultiPCTest, ReceivedSizeIsWrittenBack)
{
    struct Case {
        const char* received;
        const char* written;
    } cases[] = {
        // Size 12: the ten field bytes and the two bytes kept after them.
        {"0A 0C 00 03 02 01 10 04 02 05 06 07 08 EE FF", "0A 0C 00 03 02 01 10 04 02 05 06 07 08 EE FF"},
        // Size 8: still ten field bytes, the last two beyond the bytes
        // received read as 0; written with the size of the fields.
        {"0A 08 00 03 02 01 10 04 02 05 06", "0A 0A 00 03 02 01 10 04 02 05 06 00 00"},
    };
    for (const Case& c : cases) {
        CapMultiPC item(hex(c.received));
        EXPECT_EQ(hexOf(item.serialize()), c.written) << c.received;
        // The copy must write the same bytes as the original, extra bytes and size included.
        CapMultiPC copy(item);
        EXPECT_EQ(hexOf(copy.serialize()), c.written) << c.received;
    }
}

TEST(CapMultiPCTest, TextEndsWithoutLineFeed)
{
    // Every line except the last ends in a line feed.
    EXPECT_EQ(CapMultiPC().toString(), "[type=0x0a size=00010] (MultiPC)\n"
                                       "mpcIsSupport=0\n"
                                       "mpcIsSupportModeratorWithMultiPC=0\n"
                                       "mpcIsSupportDeliverWithMultiPC=0\n"
                                       "mpcIsSupportThumbnailWithMultiPC=0\n"
                                       "mpcIsSupportFCNWithMultiPC=0\n"
                                       "mpcIsSupportPinCodeWithMultiPC=0\n"
                                       "mpcMaxVersion=0\n"
                                       "mpcMinVersion=0\n"
                                       "mpcMaxUser=0\n"
                                       "mpcMaxDisplay=0\n"
                                       "mpcMaxAudio=0");
}

TEST(CapPoolDataTest, ReservedWordIsNotReadButWritten)
{
    // Payload: support flag 1, surface count 3, surface size 00 00 10 00 = 0x00100000 = 1048576,
    // then four reserved bytes that the constructor does not read.
    const Bytes received = hex("0D 0A 00 01 03 00 00 10 00 AA BB CC DD");
    const Bytes before = received;
    CapPoolData item(received);
    EXPECT_EQ(item.getPoolDataSupportFlag(), 1);
    EXPECT_TRUE(item.isSupportPoolData());
    EXPECT_EQ(item.getNumSurfaceOfPool(), 3);
    EXPECT_EQ(item.getSizeSurfaceOfPool(), 1048576u);
    EXPECT_EQ(item.getReserved(), 0u);
    // The reserved word reads as 0 and is written as zeros, and the received buffer is left
    // unchanged.
    EXPECT_EQ(hexOf(item.serialize()), "0D 0A 00 01 03 00 00 10 00 00 00 00 00");
    EXPECT_EQ(received, before);
    EXPECT_TRUE(item.toString().ends_with(
        "(PoolData)\nisSupportPoolData=1\nNumSurfaceOfPool=3\nSizeSurfaceOfPool=1048576\n"));

    // The reserved word is written most significant byte first, as 01 02 03 04, unlike the
    // little-endian surface size.
    item.setReserved(0x0000000001020304ull);
    EXPECT_EQ(hexOf(item.serialize()), "0D 0A 00 01 03 00 00 10 00 01 02 03 04");

    // Reading the same buffer twice gives the same bytes, so nothing carries over between reads.
    CapPoolData again(received);
    EXPECT_EQ(again.serialize(), CapPoolData(received).serialize());

    // A surface size of 0xFFFFFFFF survives the round trip unchanged.
    CapPoolData large(hex("0D 0A 00 00 00 FF FF FF FF 00 00 00 00"));
    EXPECT_EQ(large.getSizeSurfaceOfPool(), 0xFFFFFFFFull);
    EXPECT_EQ(hexOf(large.serialize()), "0D 0A 00 00 00 FF FF FF FF 00 00 00 00");

    // The constructor takes flag, surface count and surface size; a size of 3 is written as 03 00
    // 00 00.
    CapPoolData built(1, 2, 3);
    EXPECT_EQ(hexOf(built.serialize()), "0D 0A 00 01 02 03 00 00 00 00 00 00 00");
    built.setSupportPoolData(false);
    EXPECT_EQ(built.getPoolDataSupportFlag(), 0);
}

TEST(CapFixedItemsTest, BarePointerReadsNoFurtherThanTheItemDeclares)
{
    // A heap buffer of exactly the declared item: fields past it read as 0
    // (a read beyond the buffer would stop the sanitizers).
    const Bytes bytes = hex("0A 08 00 03 02 01 10 04 02 05 06");
    auto exact = std::make_unique<unsigned char[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), exact.get());
    // The declared size of 8 bounds the read: reserved1 and reserved2 come from 05 06, reserved3
    // lies past them and reads 0, and the item is written with its full field size of 10.
    CapMultiPC multiPC(exact.get());
    EXPECT_EQ(multiPC.getReserved2(), 6);
    EXPECT_EQ(multiPC.getReserved3(), 0);
    EXPECT_EQ(hexOf(multiPC.serialize()), "0A 0A 00 03 02 01 10 04 02 05 06 00 00");

    const Bytes pen = hex("0C 02 00 37 01");
    auto penBuffer = std::make_unique<unsigned char[]>(pen.size());
    std::copy(pen.begin(), pen.end(), penBuffer.get());
    // Only two payload bytes are declared, so the two support bytes are read and every later
    // field, such as the maximum version, reads 0.
    CapForwardCoordinatesviaNetwork forward(penBuffer.get());
    EXPECT_EQ(forward.getFCNSupportInfo1(), 0x37);
    EXPECT_EQ(forward.getFCNSupportInfo2(), 0x01);
    EXPECT_EQ(forward.getFCNMaxSupportVersion(), 0);
}
