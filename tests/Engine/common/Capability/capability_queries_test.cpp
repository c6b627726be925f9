// Queries of one capability block: the forwarding accessors against a block
// written down byte by byte, the setters reaching their own fields, removed
// items, and the derived answers (data frame, resize, desktop size check).
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "CapTestSupport.h"
#include "Engine/common/Capability/Capability.h"

using namespace captest;

namespace {

// Platform 9 (no supplement changes anything) with every item carrying
// distinct values.
const char* const kWholeBlockHex =
    "00 9A 00 00"
    "01 04 09 02 A1 A2"                                                   // platform 9, variation 2
    "02 06 4B 56 52 54 B1 B2"                                             // "KVRT"
    "03 06 00 05 20 03 C1 C2"                                             // panel 1280 x 800
    "04 06 0A 00 00 05 20 03"                                             // colour space 0x0A, 1280 x 800
    "05 16 07 07 08 00 02 00 10 00 08 00 20 00 10 00 00 05 00 04 64 00 40 00" // RAWEXALIGNED and its rules
    "06 04 01 0F D1 D2"                                                   // movie sending, all four codecs
    "07 0A 01 E1 01 1B 02 6A 00 00 00 00"                                 // RAW 0x1B, RAWEX 0x6A
    "08 08 A5 06 5A C3 00 00 01 90"                                       // flags, 0x90010000 bytes
    "09 0E 00 03 F1 08 00 08 00 00 05 D0 02 32 1E 01 00"                  // VLC and VSF, one AVC entry
    "0A 0A 00 3B 05 02 10 04 02 91 92 93 94"                              // multi-PC
    "0B 05 00 01 A1 A2 02 07"                                             // client resolutions 2, 7
    "0C 0D 00 FF 01 03 01 00 10 00 0C 0F 0B 03 C4 C5"                     // pen forwarding
    "0D 0A 00 01 04 00 00 10 00 00 00 00 00"                              // pool data
    "0E 01 00 15";                                                        // extended functions

// Parses the byte table through the byte-taking constructor; each call yields a fresh block that
// callers may change.
std::unique_ptr<Capability> WholeBlock()
{
    const Bytes bytes = hex(kWholeBlockHex);
    return std::make_unique<Capability>(bytes);
}

// One accessor call, with its label and expected value. long long holds bools, bytes and 32-bit
// unsigned sizes such as 0x90010000 without turning them negative.
struct Answer {
    const char* query;
    std::function<long long(const Capability&)> ask;
    long long expected;
};
// #expr turns the call into the label printed on failure, and the lambda casts its result to long
// long so every getter fits one table.
#define ANSWER(expr, expected) Answer{#expr, [](const Capability& c) { return static_cast<long long>(c.expr); }, expected}

// A block of the platform with a panel and, when given, one frame buffer.
std::unique_ptr<Capability> Frame(unsigned char platform, unsigned short panelWidth, unsigned short panelHeight,
                                  int colorspace = -1, unsigned short fbWidth = 0, unsigned short fbHeight = 0)
{
    auto block = std::make_unique<Capability>();
    block->setPlatform(platform);
    block->setPanelResolution(panelWidth, panelHeight);
    // A negative colour space, the default, leaves the block with a panel but no frame-buffer
    // entry; DataFrameSizeAndDepth relies on that case.
    if (colorspace >= 0)
        block->addFramebufferResolutionInfo(static_cast<unsigned char>(colorspace), fbWidth, fbHeight);
    return block;
}

} // namespace

TEST(CapabilityQueries, AccessorsReadTheirItemsFields)
{
    // The hex text must decode to exactly 0x9A + 3 bytes. A slip in the table then fails here,
    // rather than as a misleading accessor result further down.
    ASSERT_EQ(hex(kWholeBlockHex).size(), 0x9Au + 3);
    const auto block = WholeBlock();
    // Each query is checked against the value written in the table. Many bit queries appear as
    // true/false pairs drawn from the same byte, so a wrong mask or a swapped byte shows up as a
    // mismatch.
    const Answer answers[] = {
        ANSWER(getPlatform(), 9), ANSWER(getVariation(), 2), ANSWER(getClientIdentifierReserved1(), 0xA1),
        ANSWER(getClientIdentifierReserved2(), 0xA2), ANSWER(getVersionString() == "KVRT", 1),
        ANSWER(getVersionChar(1), 'V'), ANSWER(getIMFirmwareVersionReserved1(), 0xB1),
        ANSWER(getIMFirmwareVersionReserved2(), 0xB2), ANSWER(getPanelWidth(), 1280), ANSWER(getPanelHeight(), 800),
        ANSWER(getPanelResolutionReserved1(0), 0xC1), ANSWER(getPanelResolutionReserved2(0), 0xC2),
        ANSWER(getFramebufferResolutionInfoList()->size(), 1),
        // Rectangle rules and encodings.
        ANSWER(getAlignX(), 8), ANSWER(getAlignY(), 2), ANSWER(getUnitWidth(), 16), ANSWER(getUnitHeight(), 8),
        ANSWER(getMinWidth(), 32), ANSWER(getMinHeight(), 16), ANSWER(getMaxWidth(), 1280),
        ANSWER(getMaxHeight(), 1024), ANSWER(getThroughput(), 100), ANSWER(getAlignPic(), 64),
        ANSWER(isSupportRAWEXALIGNED(), 1), ANSWER(isSupportEncoding(0x0707), 1), ANSWER(isSupportEncoding(7, 7), 1),
        ANSWER(isSupportRAWEX(), 0), ANSWER(isSupportRAW32(), 0), ANSWER(isSupportEncoding(0x0707 ^ 0x0100), 0),
        ANSWER(getSupportRectEncodingInfoList()->size(), 1),
        // Movie encoding.
        ANSWER(getSupportMovieEncodingFunctionSupportFlag(), 1), ANSWER(getSupportMovieEncodingSupportedEncoding(), 0x0F),
        ANSWER(getSupportMovieEncodingReserved1(), 0xD1), ANSWER(getSupportMovieEncodingReserved2(), 0xD2),
        ANSWER(isSupportMovieSending(), 1), ANSWER(isSupportMovieMPEG20(), 1), ANSWER(isSupportMovieWMV90(), 1),
        ANSWER(isSupportMovieMPEG4ASP(), 1), ANSWER(isSupportMovieMPEG4AVC(), 1),
        // Audio.
        ANSWER(getSupportAudioEncodingFunctionSupportFlag(), 1), ANSWER(getSupportAudioEncodingReserved1(), 0xE1),
        ANSWER(getSupportAudioEncodingSupportRAW(), 1), ANSWER(getSupportAudioEncodingSubformatRAW(), 0x1B),
        ANSWER(getSupportAudioEncodingSupportRAWEX(), 2), ANSWER(getSupportAudioEncodingSubformatRAWEX(), 0x6A),
        ANSWER(isSupportAudioRAW(), 1), ANSWER(isSupportAudioRAWEX(), 1), ANSWER(isSupportAudioSending(), 1),
        ANSWER(getAudioRAW_Frequency(), 44100), ANSWER(getAudioRAW_Quantize(), 16), ANSWER(getAudioRAW_Channel(), 2),
        ANSWER(isAudioRAWEX_ChannelMonaura(), 0), ANSWER(isAudioRAWEX_ChannelStereo(), 1),
        ANSWER(isAudioRAWEX_Quantize8(), 0), ANSWER(isAudioRAWEX_Quantize16(), 1),
        ANSWER(isAudioRAWEX_Frequency11k(), 0), ANSWER(isAudioRAWEX_Frequency22k(), 1),
        ANSWER(isAudioRAWEX_Frequency44k(), 1),
        // Projector function: 0xA5, 0x06, 0x5A, 0xC3.
        ANSWER(getSupportSpecialConnection(), 0xA5), ANSWER(getSupportEncryption(), 0x06),
        ANSWER(getSupportSpecialRectEncoding(), 0x5A), ANSWER(getSupportSpecialConnectionExtra(), 0xC3),
        ANSWER(getMaxRectDataSize(), 0x90010000LL), ANSWER(isSupportInterruptConnection(), 1),
        ANSWER(isSupportDynamicResolutionChange(), 0), ANSWER(isSupportPauseAndResume(), 1),
        ANSWER(isSupportRetryConnection(), 0), ANSWER(isSupportRectWithHeader(), 0),
        ANSWER(isSupportRectWithoutHeader(), 1), ANSWER(isRequiredSeparatedUpdateRectCommand(), 0),
        ANSWER(isSupportUniDirectionalTCPConnect(), 1), ANSWER(isSupportDES(), 0), ANSWER(isSupportAES(), 1),
        ANSWER(isSupportAESZKCTR(), 1), ANSWER(isSupportStretchJPEG(), 0), ANSWER(isSupportExProtocol(), 1),
        ANSWER(isSupportSPRemote(), 0), ANSWER(isSupportWhiteboardSharing(), 1), ANSWER(isSupportWebRemote(), 1),
        ANSWER(isNotSupportNP(), 0), ANSWER(isSupportDisplayKeyword(), 1), ANSWER(isSupportConnectionIdentifier(), 0),
        ANSWER(isSupportBiDirectionalTCPKeepAlive(), 1), ANSWER(isSupportRectScanlined(), 1),
        ANSWER(isSupportInteractivePenPositionCorrection(), 0), ANSWER(isSupportScreenType(), 0),
        ANSWER(isSupportRWDInterruptConnectionToNP(), 0), ANSWER(isSupportYConnectionExceptPanelSize(), 0),
        ANSWER(isSupportQRConnect(), 1), ANSWER(isSupportPicConAuth(), 1),
        // Movie sending format.
        ANSWER(isSupportSendingModeVLC(), 1), ANSWER(isSupportSendingModeVSF(), 1), ANSWER(isSupportSendingMode(4), 0),
        ANSWER(isSupportVideoFormatMPEG4AVC(), 1), ANSWER(isSupportVideoFormatMPEG2(), 0),
        ANSWER(isSupportVideoFormatWMV9(), 0), ANSWER(isSupportVideoFormatMPEG4ASP(), 0),
        ANSWER(isSupportVideoFormatWMV8(), 0), ANSWER(getMovieSendingFormatInfoMPEG4AVC()->getMaxWidth(), 1280),
        ANSWER(getMovieSendingFormatInfo(8 | 1)->getMaxHeight(), 720),
        ANSWER(getMovieSendingFormatInfoMPEG2() == nullptr, 1), ANSWER(getMovieSendingFormatInfoList()->size(), 1),
        // Multi-PC: 0x3B.
        ANSWER(getMpcFunctionSupportFlag(), 0x3B), ANSWER(getMpcMaxVersion(), 5), ANSWER(getMpcMinVersion(), 2),
        ANSWER(getMpcMaxUser(), 16), ANSWER(getMpcMaxDisplay(), 4), ANSWER(getMpcMaxAudio(), 2),
        ANSWER(getMpcReserved1(), 0x91), ANSWER(getMpcReserved4(), 0x94), ANSWER(isSupportMultiPC(), 1),
        ANSWER(isSupportModeratorWithMultiPC(), 1), ANSWER(isSupportDeliverWithMultiPC(), 0),
        ANSWER(isSupportThumbnailWithMultiPC(), 1), ANSWER(isSupportFCNWithMultiPC(), 1),
        ANSWER(isSupportPinCodeWithMultiPC(), 1),
        // Client resolutions.
        ANSWER(getClientResolutionFunctionSupportFlag(), 1), ANSWER(getClientResolutionReserved1(), 0xA1),
        ANSWER(getClientResolutionReserved2(), 0xA2), ANSWER(isSupportClientResolution(), 1),
        ANSWER(getClientResolutionIDs() == (Bytes{2, 7}), 1), ANSWER(isSupportResolutionID(7), 1),
        ANSWER(isSupportResolutionID(3), 0),
        // Pen forwarding.
        ANSWER(getFCNSupportInfo1(), 0xFF), ANSWER(getFCNSupportInfo2(), 1), ANSWER(getFCNMaxSupportVersion(), 3),
        ANSWER(getFCNMinSupportVersion(), 1), ANSWER(getFCNMaxPosX(), 4096), ANSWER(getFCNMaxPosY(), 3072),
        ANSWER(isSupportForwardCoordinatesviaNetwork(), 1), ANSWER(isFCNSupportTCP(), 1), ANSWER(isFCNSupportUDP(), 1),
        ANSWER(isFCNSupportRFBPlus(), 1), ANSWER(isFCNSupportVASK(), 1), ANSWER(isFCNSupportAES(), 1),
        ANSWER(isFCNSupportDES(), 1), ANSWER(isFCNSupportSimpleConnect(), 1), ANSWER(isFCNSupportAESZKCTR(), 1),
        ANSWER(isFCNDeviceSupport(0), 1), ANSWER(isFCNDeviceSupportMouse(0), 1), ANSWER(isFCNDeviceSupportMouse(1), 0),
        ANSWER(isFCNDeviceSupportTouch(1), 1), ANSWER(isFCNDeviceSupportPen(2), 1),
        ANSWER(isFCNDeviceSupportTouch(2), 0), ANSWER(isFCNDeviceSupport(3), 0),
        // Pool data and extended functions.
        ANSWER(getPoolDataSupportFlag(), 1), ANSWER(getNumSurfaceOfPool(), 4),
        ANSWER(getSizeSurfaceOfPool(), 0x100000), ANSWER(isSupportPoolData(), 1),
        ANSWER(getExtendedFunctionCapability(), 0x15), ANSWER(hasScomport(), 1), ANSWER(isSupportHomeThumbnail(), 0),
        ANSWER(isSupportContentsPlay(), 1), ANSWER(isSupportedSecuredXcmqr(), 0), ANSWER(isSupportProjectorlogs(), 1),
    };
    // Every answer is checked even after an earlier one fails, with the query text as the message.
    for (const Answer& answer : answers)
        EXPECT_EQ(answer.ask(*block), answer.expected) << answer.query;
}

// Every setter given a value of its own: after the block's bytes are read
// back, each getter finds its value, so no two setters share a field.
TEST(CapabilityQueries, SettersReachTheirOwnFields)
{
    Capability block;
    block.setPlatform(9);
    block.setVariation(21);
    block.setClientIdentifierReserved1(22);
    block.setClientIdentifierReserved2(23);
    // Writing a single character after the string replaces only that position, so "ABCD" reads
    // back as "ZBCD".
    block.setVersionString("ABCD");
    block.setVersionChar(0, 'Z');
    block.setIMFirmwareVersionReserved1(24);
    block.setIMFirmwareVersionReserved2(25);
    block.setPanelWidth(1111);
    block.setPanelHeight(2222);
    block.setPanelResolutionReserved1(26);
    block.setPanelResolutionReserved2(27);
    // These two values are later replaced by the combined setter, and the read-back expects
    // exactly its 0x81 and 0x42. It therefore overwrites whole bytes, including any bits the movie
    // setters between raised.
    block.setSupportMovieEncodingFunctionSupportFlag(0x80);
    block.setSupportMovieEncodingSupportedEncoding(0x40);
    block.setSupportMovieEncodingReserved1(28);
    block.setSupportMovieEncodingReserved2(29);
    block.setSupportMovieSending(true);
    block.setSupportWMV90(true);
    block.setSupportAudioEncodingFunctionSupportFlag(0x10);
    block.setSupportAudioEncodingReserved1(30);
    // Flag bytes accumulate. The feature setters that follow raise extra bits in them, so 0x11
    // reads back as 0x19, 0x40 as 0x60 and 0x08 as 0x48, while encryption stays 0x20.
    block.setSupportSpecialConnection(0x11);
    block.setSupportEncryption(0x20);
    block.setSupportSpecialRectEncoding(0x40);
    block.setSupportSpecialConnectionExtra(0x08);
    block.setMaxRectDataSize(0xFEDCBA98u);
    block.setSupportRetryConnection(true);
    block.setNotSupportNP(true);
    block.setSupportQRConnect(true);
    // Sending mode 2 reads back with VSF on and VLC off.
    block.setSendingMode(2);
    // setSupportDeliverWithMultiPC later adds a bit, so 0x40 reads back as 0x44.
    block.setMpcFunctionSupportFlag(0x40);
    block.setMpcMaxVersion(31);
    block.setMpcMinVersion(32);
    block.setMpcMaxUser(33);
    block.setMpcMaxDisplay(34);
    block.setMpcMaxAudio(35);
    block.setMpcReserved1(36);
    block.setMpcReserved2(37);
    block.setMpcReserved3(38);
    block.setMpcReserved4(39);
    block.setSupportDeliverWithMultiPC(true);
    // setSupportClientResolution later adds a bit, so 0x80 reads back as 0x81.
    block.setClientResolutionFunctionSupportFlag(0x80);
    block.setClientResolutionReserved1(40);
    block.setClientResolutionReserved2(41);
    // Start from IDs {4, 1}, add 9 and drop 4, and they read back as {1, 9}. Removal keeps the
    // order of what remains, and adding appends.
    block.setClientResolutionIDs({4, 1});
    block.setSupportResolutionID(9, true);
    block.setSupportResolutionID(4, false);
    block.setSupportClientResolution(true);
    // setFCNSupportVASK later raises 0x04 to 0x14.
    block.setFCNSupportInfo1(0x04);
    block.setFCNSupportInfo2(0x02);
    block.setFCNMaxSupportVersion(42);
    block.setFCNMinSupportVersion(43);
    block.setFCNMaxPosX(3333);
    block.setFCNMaxPosY(4444);
    block.setFCNSupportVASK(true);
    // setSupportPoolData later raises 0x02 to 0x03; likewise setSupportHomeThumbnail raises the
    // extended byte from 0x20 to 0x22.
    block.setPoolDataSupportFlag(0x02);
    block.setNumSurfaceOfPool(44);
    block.setSizeSurfaceOfPool(0x12345678);
    block.setSupportPoolData(true);
    block.setExtendedFunctionCapability(0x20);
    block.setSupportHomeThumbnail(true);
    block.setSupportMovieEncodingFunctionSupportFlagAndSupportedEncoding(0x81, 0x42);
    // Replaces the earlier variation 21 with 45 while keeping platform 9.
    block.setPlatformAndVariation(9, 45);

    // Serialising and parsing back means each value is checked in the byte form, not only in
    // memory.
    const Capability read(block.serialize());
    const Answer answers[] = {
        ANSWER(getPlatform(), 9), ANSWER(getVariation(), 45), ANSWER(getClientIdentifierReserved1(), 22),
        ANSWER(getClientIdentifierReserved2(), 23), ANSWER(getVersionString() == "ZBCD", 1),
        ANSWER(getIMFirmwareVersionReserved1(), 24), ANSWER(getIMFirmwareVersionReserved2(), 25),
        ANSWER(getPanelWidth(), 1111), ANSWER(getPanelHeight(), 2222), ANSWER(getPanelResolutionReserved1(0), 26),
        ANSWER(getPanelResolutionReserved2(0), 27), ANSWER(getSupportMovieEncodingFunctionSupportFlag(), 0x81),
        ANSWER(getSupportMovieEncodingSupportedEncoding(), 0x42), ANSWER(getSupportMovieEncodingReserved1(), 28),
        ANSWER(getSupportMovieEncodingReserved2(), 29), ANSWER(getSupportAudioEncodingFunctionSupportFlag(), 0x10),
        ANSWER(getSupportAudioEncodingReserved1(), 30), ANSWER(getSupportSpecialConnection(), 0x19),
        ANSWER(getSupportEncryption(), 0x20), ANSWER(getSupportSpecialRectEncoding(), 0x60),
        ANSWER(getSupportSpecialConnectionExtra(), 0x48), ANSWER(getMaxRectDataSize(), 0xFEDCBA98LL),
        ANSWER(isSupportSendingModeVSF(), 1), ANSWER(isSupportSendingModeVLC(), 0),
        ANSWER(getMpcFunctionSupportFlag(), 0x44), ANSWER(getMpcMaxVersion(), 31), ANSWER(getMpcMinVersion(), 32),
        ANSWER(getMpcMaxUser(), 33), ANSWER(getMpcMaxDisplay(), 34), ANSWER(getMpcMaxAudio(), 35),
        ANSWER(getMpcReserved1(), 36), ANSWER(getMpcReserved2(), 37), ANSWER(getMpcReserved3(), 38),
        ANSWER(getMpcReserved4(), 39), ANSWER(getClientResolutionFunctionSupportFlag(), 0x81),
        ANSWER(getClientResolutionReserved1(), 40), ANSWER(getClientResolutionReserved2(), 41),
        ANSWER(getClientResolutionIDs() == (Bytes{1, 9}), 1), ANSWER(getFCNSupportInfo1(), 0x14),
        ANSWER(getFCNSupportInfo2(), 0x02), ANSWER(getFCNMaxSupportVersion(), 42), ANSWER(getFCNMinSupportVersion(), 43),
        ANSWER(getFCNMaxPosX(), 3333), ANSWER(getFCNMaxPosY(), 4444), ANSWER(getPoolDataSupportFlag(), 0x03),
        ANSWER(getNumSurfaceOfPool(), 44), ANSWER(getSizeSurfaceOfPool(), 0x12345678),
        ANSWER(getExtendedFunctionCapability(), 0x22),
    };
    for (const Answer& answer : answers)
        EXPECT_EQ(answer.ask(read), answer.expected) << answer.query;
}

TEST(CapabilityQueries, RemovedItemsAnswerAsDefaultsAndIgnoreSetters)
{
    auto block = WholeBlock();
    // Removes every item type from 1 up to kItemTypeCount - 1. Each remove hands the item back,
    // and it is deleted here.
    for (int type = 1; type < Capability::kItemTypeCount; ++type)
        delete block->removeCapBaseWithTypeNumber(static_cast<unsigned char>(type));
    // The setters below must leave the block unchanged. The answers then match a block's defaults:
    // platform 255, panel 800 x 600 and version "_NA_".
    block->setPlatform(2);
    block->setPanelResolution(1024, 768);
    block->setSupportDES(true);
    block->setMpcMaxUser(4);
    block->setSupportResolutionID(3, true);
    block->setFramebufferResolutionInfoList(std::make_unique<FramebufferResolutionInfoList>());
    block->setSupportMovieEncodingFunctionSupportFlagAndSupportedEncoding(1, 1);
    // Data size is 800 x 800, as for a newer family without a frame buffer, since the default
    // platform 255 is outside 0 to 4.
    const Answer answers[] = {
        ANSWER(getPlatform(), 255), ANSWER(isVolm2Hoxe(), 0), ANSWER(getPanelWidth(), 800),
        ANSWER(getPanelHeight(), 600), ANSWER(getVersionString() == "_NA_", 1), ANSWER(isSupportDES(), 0),
        ANSWER(getMpcMaxUser(), 0), ANSWER(isSupportResolutionID(3), 0), ANSWER(getClientResolutionIDs().empty(), 1),
        ANSWER(getFramebufferResolutionInfoList() == nullptr, 1),
        ANSWER(getSupportRectEncodingInfoList() == nullptr, 1),
        ANSWER(getMovieSendingFormatInfoList() == nullptr, 1), ANSWER(getMovieSendingFormatInfo(8) == nullptr, 1),
        ANSWER(isSupportJPEG(), 0), ANSWER(getEncodingTRVRaw(32), 0xFFFF), ANSWER(getDataWidth(32), 800),
        ANSWER(getDataHeight(32), 800), ANSWER(getDataBpp(24), 32), ANSWER(isSupportAudioSending(), 0),
    };
    for (const Answer& answer : answers)
        EXPECT_EQ(answer.ask(*block), answer.expected) << answer.query;
    // Adding an encoding once its item has been removed fails with -1.
    EXPECT_EQ(block->addRectEncodingInfo(7, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), -1);
}

TEST(CapabilityQueries, DataFrameSizeAndDepth)
{
    // For platforms above 4, a frame buffer whose width equals the panel's supplies the data size;
    // otherwise the size is 800 x 800. The frame buffer's depth is used only when width and height
    // both match. Otherwise depth falls back to 16 for a request of 16, 32 for 24 and 0 for 12, as
    // it does for older families, which keep their panel size.
    const struct {
        const char* name;
        std::unique_ptr<Capability> block;
        unsigned short width, height, bpp16, bpp24, bpp12;
    } cases[] = {
        {"older family keeps its panel", Frame(3, 1024, 768, 2, 1600, 1200), 1024, 768, 16, 32, 0},
        {"panel equal to the frame buffer", Frame(7, 1280, 800, 2, 1280, 800), 1280, 800, 24, 24, 24},
        {"padded colour space", Frame(7, 1280, 800, 0x08, 1280, 800), 1280, 800, 32, 32, 32},
        {"high colour", Frame(7, 1280, 800, 0x01, 1280, 800), 1280, 800, 16, 16, 16},
        {"panel larger than the frame buffer", Frame(7, 1920, 1080, 2, 1280, 800), 800, 800, 16, 32, 0},
        {"only the width matches", Frame(7, 1280, 1080, 2, 1280, 800), 1280, 800, 16, 32, 0},
        {"only the height matches", Frame(7, 1920, 800, 2, 1280, 800), 800, 800, 16, 32, 0},
        // Without a frame-buffer entry there is no size to match.
        {"newer family without frame buffer", Frame(9, 800, 600), 800, 800, 16, 32, 0},
        {"older family without frame buffer", Frame(2, 800, 600), 800, 600, 16, 32, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.block->getDataWidth(32), c.width);
        EXPECT_EQ(c.block->getDataHeight(32), c.height);
        EXPECT_EQ(c.block->getDataBpp(16), c.bpp16);
        EXPECT_EQ(c.block->getDataBpp(24), c.bpp24);
        EXPECT_EQ(c.block->getDataBpp(12), c.bpp12);
    }
    // The fallback also answers 32 for requested depths 8 and 32.
    EXPECT_EQ(Frame(7, 1920, 1080, 2, 1280, 800)->getDataBpp(8), 32);
    EXPECT_EQ(Frame(7, 1920, 1080, 2, 1280, 800)->getDataBpp(32), 32);
}

TEST(CapabilityQueries, ResizeDecisions)
{
    // The data sizes in the trailing comments follow the rules fixed in DataFrameSizeAndDepth.
    const auto newer = Frame(7, 1280, 800, 2, 1280, 800);        // data 1280 x 800
    const auto older = Frame(3, 1024, 768, 2, 1600, 1200);       // data 1024 x 768
    const auto small = Frame(7, 800, 600, 2, 800, 600);          // data 800 x 600
    const auto tall = Frame(7, 600, 800, 2, 600, 800);           // data 600 x 800
    const auto square = Frame(7, 1920, 1080, 2, 1280, 800);      // data 800 x 800
    // A PC resize is expected only when the source's width and height both differ from the data
    // frame. High-quality resize is expected when either side exceeds 1600, when both exceed 1200,
    // for the older family, and for the 800 x 600 and 600 x 800 frames. The 800 x 800 frame at
    // 1000 x 700 is not expected to need it.
    const struct {
        const char* name;
        const Capability& block;
        unsigned short width, height;
        bool pc, highQuality;
    } cases[] = {
        {"width agrees", *newer, 1280, 720, false, false},
        {"both differ", *newer, 1024, 768, true, false},
        {"same size", *newer, 1280, 800, false, false},
        {"height agrees", *newer, 1920, 800, false, true},
        {"1600 x 1200", *newer, 1600, 1200, true, false},
        {"wider than 1600", *newer, 1601, 100, true, true},
        {"taller than 1600", *newer, 100, 1601, true, true},
        {"both above 1200", *newer, 1201, 1201, true, true},
        {"one at 1200", *newer, 1200, 1201, true, false},
        {"older family", *older, 1024, 768, false, true},
        {"data frame 800 x 600", *small, 640, 480, true, true},
        {"data frame 600 x 800", *tall, 640, 480, true, true},
        {"data frame 800 x 800", *square, 1000, 700, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.block.isPcResizeRequired(c.width, c.height), c.pc);
        EXPECT_EQ(c.block.isHighQualityResizeRequired(c.width, c.height), c.highQuality);
    }
}

TEST(CapabilityQueries, DesktopSizeCheck)
{
    // A default block limits the desktop to 16384 on each side. The flag is 1 when either side
    // goes past that, and 16384 itself is allowed.
    const Capability block;
    EXPECT_EQ(block.getDesktopOverCheckWidth(), 16384);
    EXPECT_EQ(block.getDesktopOverCheckHeight(), 16384);
    EXPECT_EQ(block.getDesktopOverCheckFlag(16384, 16384), 0u);
    EXPECT_EQ(block.getDesktopOverCheckFlag(16385, 1), 1u);
    EXPECT_EQ(block.getDesktopOverCheckFlag(1, 16385), 1u);
    EXPECT_EQ(block.getDesktopOverCheckFlag(65535, 65535), 1u);
    EXPECT_TRUE(block.isDesktopOverCheckWidth(16385));
    EXPECT_FALSE(block.isDesktopOverCheckHeight(16384));
}

TEST(CapabilityQueries, FamilyByPlatformCode)
{
    // Walks every platform byte: codes 0 to 4 must count as the older family, and 5 to 255 must
    // not.
    for (int platform = 0; platform < 256; ++platform) {
        Capability block;
        block.setPlatform(static_cast<unsigned char>(platform));
        EXPECT_EQ(block.isVolm2Hoxe(), platform <= 4) << platform;
    }
}
