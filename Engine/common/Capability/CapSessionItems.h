/*
 * Declares three session capability items, each a CapBase with a fixed item number. Their
 * constructors route to the matching initialize form, and their accessors cover one-byte fields, a
 * few wider values and single flag bits. Named flag getters and setters work on bits of one flags
 * byte through capbits, while the Info and Flag setters replace that whole byte. Fields keep their
 * wire order, which serialize and the byte-parsing initialize rely on.
 */
#pragma once
// Items about what a session can do beyond the picture: pen and touch
// forwarding over the network (item 12), multi-PC sessions (item 10) and the
// projector's surface pool (item 13).
#include <cstdint>
#include <string>

#include "Engine/common/Capability/CapBase.h"
#include "Engine/common/Capability/CapBits.h"

// Item 12 holds feature bits in two info bytes, a version range, the largest X and Y positions and
// one format byte per device, in a 13-byte payload.
class LUMORA_EXPORT CapForwardCoordinatesviaNetwork : public CapBase {
    LUMORA_CAP_ITEM_FORMS(CapForwardCoordinatesviaNetwork)
public:
    // Passed to CapBase::initialize as the item's type, and serialize writes the stored type back.
    static constexpr int kType = 12;
    // Sizes m_deviceFormats and bounds every per-device accessor. The 13-byte field count assumes
    // exactly 3 devices.
    static constexpr int kDeviceCount = 3;

    // The default object is all zeros, with the header set for item 12.
    CapForwardCoordinatesviaNetwork() { initialize(); }
    // Sets every named field from the arguments, while the device formats and reserved bytes start
    // at 0.
    CapForwardCoordinatesviaNetwork(unsigned char info1, unsigned char info2, unsigned char maxVersion,
                                    unsigned char minVersion, unsigned short maxPosX, unsigned short maxPosY)
    {
        initialize(info1, info2, maxVersion, minVersion, maxPosX, maxPosY);
    }

    void initialize();
    void initialize(unsigned char info1, unsigned char info2, unsigned char maxVersion, unsigned char minVersion,
                    unsigned short maxPosX, unsigned short maxPosY);
    // Overwrites the header and every field from received bytes.
    void initialize(const unsigned char* data, size_t available);

    // Replaces the whole first info byte, covering all eight bits the named flag accessors below
    // use.
    void setFCNSupportInfo1(unsigned char value) { m_info1 = value; }
    unsigned char getFCNSupportInfo1() const { return m_info1; }
    void setFCNSupportInfo2(unsigned char value) { m_info2 = value; }
    unsigned char getFCNSupportInfo2() const { return m_info2; }
    void setFCNMaxSupportVersion(unsigned char value) { m_maxVersion = value; }
    unsigned char getFCNMaxSupportVersion() const { return m_maxVersion; }
    void setFCNMinSupportVersion(unsigned char value) { m_minVersion = value; }
    unsigned char getFCNMinSupportVersion() const { return m_minVersion; }
    void setFCNMaxPosX(unsigned short value) { m_maxPosX = value; }
    unsigned short getFCNMaxPosX() const { return m_maxPosX; }
    void setFCNMaxPosY(unsigned short value) { m_maxPosY = value; }
    unsigned short getFCNMaxPosY() const { return m_maxPosY; }
    void setReserved4(unsigned char value) { m_reserved4 = value; }
    unsigned char getReserved4() const { return m_reserved4; }
    void setReserved5(unsigned char value) { m_reserved5 = value; }
    unsigned char getReserved5() const { return m_reserved5; }
    // Devices 0 to 2; another index reads 0 and ignores the write.
    void setDeviceSupportFormat(unsigned char device, unsigned char value);
    unsigned char getDeviceSupportFormat(unsigned char device) const;
    // Bit 0: the device is supported, 1: pen, 2: mouse, 3: touch. False for
    // a device above 2 or a bit above 7.
    bool isDeviceSupportFormat(unsigned char device, unsigned char bit) const;

    // The named flags are bits 0 to 7 of m_info1 in order. Only bit 0 of m_info2 has accessors.
    bool isSupportForwardCoordinatesviaNetwork() const { return capbits::test(m_info1, 0); }
    bool isFCNSupportTCP() const { return capbits::test(m_info1, 1); }
    bool isFCNSupportUDP() const { return capbits::test(m_info1, 2); }
    bool isFCNSupportRFBPlus() const { return capbits::test(m_info1, 3); }
    bool isFCNSupportVASK() const { return capbits::test(m_info1, 4); }
    bool isFCNSupportAES() const { return capbits::test(m_info1, 5); }
    bool isFCNSupportDES() const { return capbits::test(m_info1, 6); }
    bool isFCNSupportSimpleConnect() const { return capbits::test(m_info1, 7); }
    bool isFCNSupportAESZKCTR() const { return capbits::test(m_info2, 0); }
    // Each setter uses the same byte and bit as the getter of the same name.
    void setSupportForwardCoordinatesviaNetwork(bool on) { capbits::assign(m_info1, 0, on); }
    void setFCNSupportTCP(bool on) { capbits::assign(m_info1, 1, on); }
    void setFCNSupportUDP(bool on) { capbits::assign(m_info1, 2, on); }
    void setFCNSupportRFBPlus(bool on) { capbits::assign(m_info1, 3, on); }
    void setFCNSupportVASK(bool on) { capbits::assign(m_info1, 4, on); }
    void setFCNSupportAES(bool on) { capbits::assign(m_info1, 5, on); }
    void setFCNSupportDES(bool on) { capbits::assign(m_info1, 6, on); }
    void setFCNSupportSimpleConnect(bool on) { capbits::assign(m_info1, 7, on); }
    void setFCNSupportAESZKCTR(bool on) { capbits::assign(m_info2, 0, on); }

    // Writes the fixed fields in declaration order, then the kept trailing bytes.
    CapBytes serialize() const override;
    std::string toString() const override;

private:
    // Feature bits. Bit 0 marks forwarding support as a whole.
    unsigned char m_info1 = 0;
    unsigned char m_info2 = 0;
    unsigned char m_maxVersion = 0;
    unsigned char m_minVersion = 0;
    // Position limits are 16-bit and travel little-endian.
    unsigned short m_maxPosX = 0;
    unsigned short m_maxPosY = 0;
    // Written between the positions and the reserved bytes, one byte per device in index order.
    unsigned char m_deviceFormats[kDeviceCount] = {};
    unsigned char m_reserved4 = 0;
    unsigned char m_reserved5 = 0;
};

// Item 10 holds one flag byte, a version range, user, display and audio limits, and four reserved
// bytes, in a 10-byte payload.
class LUMORA_EXPORT CapMultiPC : public CapBase {
    LUMORA_CAP_ITEM_FORMS(CapMultiPC)
public:
    static constexpr int kType = 10;

    // The default object is all zeros, with the header set for item 10.
    CapMultiPC() { initialize(); }
    CapMultiPC(unsigned char flags, unsigned char maxVersion, unsigned char minVersion, unsigned char maxUser,
               unsigned char maxDisplay, unsigned char maxAudio, unsigned char reserved1, unsigned char reserved2,
               unsigned char reserved3, unsigned char reserved4)
    {
        initialize(flags, maxVersion, minVersion, maxUser, maxDisplay, maxAudio, reserved1, reserved2, reserved3,
                   reserved4);
    }

    void initialize();
    void initialize(unsigned char flags, unsigned char maxVersion, unsigned char minVersion, unsigned char maxUser,
                    unsigned char maxDisplay, unsigned char maxAudio, unsigned char reserved1,
                    unsigned char reserved2, unsigned char reserved3, unsigned char reserved4);
    // Overwrites the header and every field from received bytes.
    void initialize(const unsigned char* data, size_t available);

    // Replaces the whole flags byte, whose bits 0 to 5 the named flag accessors use.
    void setFunctionSupportFlag(unsigned char value) { m_flags = value; }
    unsigned char getFunctionSupportFlag() const { return m_flags; }
    void setMaxVersion(unsigned char value) { m_maxVersion = value; }
    unsigned char getMaxVersion() const { return m_maxVersion; }
    void setMinVersion(unsigned char value) { m_minVersion = value; }
    unsigned char getMinVersion() const { return m_minVersion; }
    void setMaxUser(unsigned char value) { m_maxUser = value; }
    unsigned char getMaxUser() const { return m_maxUser; }
    void setMaxDisplay(unsigned char value) { m_maxDisplay = value; }
    unsigned char getMaxDisplay() const { return m_maxDisplay; }
    void setMaxAudio(unsigned char value) { m_maxAudio = value; }
    unsigned char getMaxAudio() const { return m_maxAudio; }
    // Reserved1 to Reserved4 map to m_reserved[0] through [3], the order they travel on the wire.
    void setReserved1(unsigned char value) { m_reserved[0] = value; }
    unsigned char getReserved1() const { return m_reserved[0]; }
    void setReserved2(unsigned char value) { m_reserved[1] = value; }
    unsigned char getReserved2() const { return m_reserved[1]; }
    void setReserved3(unsigned char value) { m_reserved[2] = value; }
    unsigned char getReserved3() const { return m_reserved[2]; }
    void setReserved4(unsigned char value) { m_reserved[3] = value; }
    unsigned char getReserved4() const { return m_reserved[3]; }

    // The named flags are bits 0 to 5 of m_flags, and bits 6 and 7 have no accessors.
    bool isSupportMultiPC() const { return capbits::test(m_flags, 0); }
    bool isSupportModeratorWithMultiPC() const { return capbits::test(m_flags, 1); }
    bool isSupportDeliverWithMultiPC() const { return capbits::test(m_flags, 2); }
    bool isSupportThumbnailWithMultiPC() const { return capbits::test(m_flags, 3); }
    bool isSupportFCNWithMultiPC() const { return capbits::test(m_flags, 4); }
    bool isSupportPinCodeWithMultiPC() const { return capbits::test(m_flags, 5); }
    void setSupportMultiPC(bool on) { capbits::assign(m_flags, 0, on); }
    void setSupportModeratorWithMultiPC(bool on) { capbits::assign(m_flags, 1, on); }
    void setSupportDeliverWithMultiPC(bool on) { capbits::assign(m_flags, 2, on); }
    void setSupportThumbnailWithMultiPC(bool on) { capbits::assign(m_flags, 3, on); }
    void setSupportFCNWithMultiPC(bool on) { capbits::assign(m_flags, 4, on); }
    void setSupportPinCodeWithMultiPC(bool on) { capbits::assign(m_flags, 5, on); }

    CapBytes serialize() const override;
    std::string toString() const override;

private:
    // Written first in the payload.
    unsigned char m_flags = 0;
    unsigned char m_maxVersion = 0;
    unsigned char m_minVersion = 0;
    unsigned char m_maxUser = 0;
    unsigned char m_maxDisplay = 0;
    unsigned char m_maxAudio = 0;
    // Written last among the fixed fields, after the audio limit.
    unsigned char m_reserved[4] = {};
};

// Item 13 holds a flag byte, a surface count and a surface size, in a 10-byte payload that ends in
// a 32-bit reserved word.
class LUMORA_EXPORT CapPoolData : public CapBase {
    LUMORA_CAP_ITEM_FORMS(CapPoolData)
public:
    static constexpr int kType = 13;

    // The default object is all zeros, with the header set for item 13.
    CapPoolData() { initialize(); }
    CapPoolData(unsigned char flag, unsigned char numSurfaces, uint64_t surfaceSize)
    {
        initialize(flag, numSurfaces, surfaceSize);
    }

    void initialize();
    // The reserved word has no parameter and always starts at 0.
    void initialize(unsigned char flag, unsigned char numSurfaces, uint64_t surfaceSize);
    // The reserved word is not taken from received bytes: it reads as 0.
    void initialize(const unsigned char* data, size_t available);

    void setPoolDataSupportFlag(unsigned char value) { m_flag = value; }
    unsigned char getPoolDataSupportFlag() const { return m_flag; }
    // The count is one byte, so at most 255 surfaces.
    void setNumSurfaceOfPool(unsigned char value) { m_numSurfaces = value; }
    unsigned char getNumSurfaceOfPool() const { return m_numSurfaces; }
    // 32 bits on the wire.
    void setSizeSurfaceOfPool(uint64_t value) { m_surfaceSize = value; }
    uint64_t getSizeSurfaceOfPool() const { return m_surfaceSize; }
    // Held in 64 bits, but serialize writes only the low 32, big-endian.
    void setReserved(uint64_t value) { m_reserved = value; }
    uint64_t getReserved() const { return m_reserved; }
    // Only bit 0 of the flag byte has named accessors.
    bool isSupportPoolData() const { return capbits::test(m_flag, 0); }
    void setSupportPoolData(bool on) { capbits::assign(m_flag, 0, on); }

    CapBytes serialize() const override;
    std::string toString() const override;

private:
    unsigned char m_flag = 0;
    unsigned char m_numSurfaces = 0;
    // 64 bits in memory but a 32-bit little-endian field on the wire, so values above 0xFFFFFFFF
    // lose their high bits when sent.
    uint64_t m_surfaceSize = 0;
    // Stays 0 after parsing, because the byte form never reads it.
    uint64_t m_reserved = 0;
};
