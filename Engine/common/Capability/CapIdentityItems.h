/*
 * Declares five capability items, each a CapBase subclass holding the fixed fields of one item
 * type: a client identifier with platform and variation bytes, a four-character firmware version,
 * a panel width and height, four bytes of protocol flags plus a maximum rectangle data size, and
 * an extended flag byte followed by bytes the class gives no meaning to. Every class has the same
 * entry points: a default initialize, one that takes field values, one that parses a byte buffer,
 * and the serialize and toString overrides from CapBase. The flag classes expose each bit through
 * an is/set pair that reads or writes one bit of a stored byte through capbits. Because of this,
 * the whole-byte getters and setters and the bit accessors share the same storage.
 */
#pragma once
// Items that say who the projector is and which protocol features it has:
// client identifier (1), firmware version (2), panel resolution (3),
// projector function flags (8) and extended function flags (14).
#include <string>

#include "Engine/common/Capability/CapBase.h"
#include "Engine/common/Capability/CapBits.h"

// Item 1 holds a platform code, a variation code and two reserved bytes. Both constructors only
// forward to the matching initialize overload.
class LUMORA_EXPORT CapClientIdentifier : public CapBase {
    LUMORA_CAP_ITEM_FORMS(CapClientIdentifier)
public:
    static constexpr int kType = 1;

    // Construction always ends in an initialize overload, which runs after the in-class defaults
    // below, so those defaults hold only where that overload leaves a field untouched.
    CapClientIdentifier() { initialize(); }
    CapClientIdentifier(unsigned char platform, unsigned char variation) { initialize(platform, variation); }

    void initialize();
    void initialize(unsigned char platform, unsigned char variation);
    // The overload taking a byte pointer and a length is the parse path; the other two build an
    // item from values.
    void initialize(const unsigned char* data, size_t available);

    void setPlatform(unsigned char value) { m_platform = value; }
    void setVariation(unsigned char value) { m_variation = value; }
    void setReserved1(unsigned char value) { m_reserved1 = value; }
    void setReserved2(unsigned char value) { m_reserved2 = value; }
    // Sets both codes in one call and leaves the reserved bytes as they are.
    void setPlatformAndVariation(unsigned char platform, unsigned char variation);
    unsigned char getPlatform() const { return m_platform; }
    unsigned char getVariation() const { return m_variation; }
    unsigned char getReserved1() const { return m_reserved1; }
    unsigned char getReserved2() const { return m_reserved2; }

    // A label per platform code 0 to 14, "N/A" for any other.
    static const char* platformName(unsigned char platform);

    CapBytes serialize() const override;
    std::string toString() const override;

private:
    // Both codes start at 255, which lies outside the 0 to 14 range that platformName labels.
    unsigned char m_platform = 255;
    unsigned char m_variation = 255;
    // The reserved bytes have their own accessors, so a value read from a buffer can be kept and
    // written back as it is.
    unsigned char m_reserved1 = 0;
    unsigned char m_reserved2 = 0;
};

// Item 2 holds a version text and two reserved bytes. The text is a std::string of any length in
// memory; only serialize fixes it to kVersionLength bytes.
class LUMORA_EXPORT CapIMFirmwareVersion : public CapBase {
    LUMORA_CAP_ITEM_FORMS(CapIMFirmwareVersion)
public:
    static constexpr int kType = 2;
    // Number of version bytes on the wire.
    static constexpr int kVersionLength = 4;

    CapIMFirmwareVersion() { initialize(); }
    // Being explicit, a plain string never turns into an item by implicit conversion.
    explicit CapIMFirmwareVersion(const std::string& version) { initialize(version); }

    void initialize();
    void initialize(const std::string& version);
    void initialize(const unsigned char* data, size_t available);

    // There is no length check, so a version shorter or longer than four characters is kept whole
    // until serialize.
    void setVersionString(const std::string& version) { m_version = version; }
    // Returns a copy of the stored text, so changing the result does not change the item.
    std::string getVersionString() const { return m_version; }
    // 0 for an index below 0 or at or past the version's length.
    unsigned char getVersionChar(int index) const;
    // Only replaces an existing character; other indexes are ignored.
    void setVersionChar(int index, unsigned char character);
    void setReserved1(unsigned char value) { m_reserved1 = value; }
    void setReserved2(unsigned char value) { m_reserved2 = value; }
    unsigned char getReserved1() const { return m_reserved1; }
    unsigned char getReserved2() const { return m_reserved2; }

    // Always four version bytes: a shorter version is padded with zeros, a
    // longer one cut.
    CapBytes serialize() const override;
    std::string toString() const override;

private:
    std::string m_version;
    unsigned char m_reserved1 = 0;
    unsigned char m_reserved2 = 0;
};

// Item 3 holds the panel width and height as 16-bit values (0 to 65535 each) plus two reserved
// bytes.
class LUMORA_EXPORT CapPanelResolution : public CapBase {
    LUMORA_CAP_ITEM_FORMS(CapPanelResolution)
public:
    static constexpr int kType = 3;

    CapPanelResolution() { initialize(); }
    CapPanelResolution(unsigned short width, unsigned short height) { initialize(width, height); }

    void initialize();
    void initialize(unsigned short width, unsigned short height);
    void initialize(const unsigned char* data, size_t available);

    void setPanelWidth(unsigned short value) { m_width = value; }
    void setPanelHeight(unsigned short value) { m_height = value; }
    // Sets both dimensions in one call.
    void setPanelResolution(unsigned short width, unsigned short height);
    void setReserved1(unsigned char value) { m_reserved1 = value; }
    void setReserved2(unsigned char value) { m_reserved2 = value; }
    unsigned short getPanelWidth() const { return m_width; }
    unsigned short getPanelHeight() const { return m_height; }
    unsigned char getReserved1() const { return m_reserved1; }
    unsigned char getReserved2() const { return m_reserved2; }

    CapBytes serialize() const override;
    std::string toString() const override;

private:
    // The in-class defaults are 800 by 600; the default constructor still runs initialize(), which
    // may set them again.
    unsigned short m_width = 800;
    unsigned short m_height = 600;
    unsigned char m_reserved1 = 0;
    unsigned char m_reserved2 = 0;
};

// Item 8 holds four flag bytes (special connection, encryption, special rectangle encoding,
// special connection extra) and a maximum rectangle data size. The value constructor and the
// whole-byte setters store complete bytes, while the named accessors below read or change a single
// bit of those same bytes.
class LUMORA_EXPORT CapProjectorFunction : public CapBase {
    LUMORA_CAP_ITEM_FORMS(CapProjectorFunction)
public:
    static constexpr int kType = 8;

    CapProjectorFunction() { initialize(); }
    CapProjectorFunction(unsigned char specialConnection, unsigned char encryption, unsigned char specialRectEncoding,
                         unsigned char specialConnectionExtra, unsigned int maxRectDataSize)
    {
        initialize(specialConnection, encryption, specialRectEncoding, specialConnectionExtra, maxRectDataSize);
    }

    void initialize();
    void initialize(unsigned char specialConnection, unsigned char encryption, unsigned char specialRectEncoding,
                    unsigned char specialConnectionExtra, unsigned int maxRectDataSize);
    void initialize(const unsigned char* data, size_t available);

    // These accessors work on whole bytes: each setter replaces all eight flags of its byte at
    // once, including any bit that has no named accessor.
    unsigned char getSupportSpecialConnection() const { return m_specialConnection; }
    unsigned char getSupportEncryption() const { return m_encryption; }
    unsigned char getSupportSpecialRectEncoding() const { return m_specialRectEncoding; }
    unsigned char getSupportSpecialConnectionExtra() const { return m_specialConnectionExtra; }
    void setSupportSpecialConnection(unsigned char value) { m_specialConnection = value; }
    void setSupportEncryption(unsigned char value) { m_encryption = value; }
    void setSupportSpecialRectEncoding(unsigned char value) { m_specialRectEncoding = value; }
    void setSupportSpecialConnectionExtra(unsigned char value) { m_specialConnectionExtra = value; }
    unsigned int getMaxRectDataSize() const { return m_maxRectDataSize; }
    // Stores any unsigned int as given, with no range check here.
    void setMaxRectDataSize(unsigned int value) { m_maxRectDataSize = value; }

    // Special connection flags.
    bool isSupportInterruptConnection() const { return bit(m_specialConnection, 0); }
    bool isSupportDynamicResolutionChange() const { return bit(m_specialConnection, 1); }
    bool isSupportPauseAndResume() const { return bit(m_specialConnection, 2); }
    bool isSupportRetryConnection() const { return bit(m_specialConnection, 3); }
    // Also true when neither rectangle form is stated.
    bool isSupportRectWithHeader() const;
    bool isSupportRectWithoutHeader() const { return bit(m_specialConnection, 5); }
    bool isRequiredSeparatedUpdateRectCommand() const { return bit(m_specialConnection, 6); }
    bool isSupportUniDirectionalTCPConnect() const { return bit(m_specialConnection, 7); }
    void setSupportInterruputConnection(bool on) { setBit(m_specialConnection, 0, on); }
    void setSupportDynamicResolutionChange(bool on) { setBit(m_specialConnection, 1, on); }
    void setSupportPauseAndResume(bool on) { setBit(m_specialConnection, 2, on); }
    void setSupportRetryConnection(bool on) { setBit(m_specialConnection, 3, on); }
    // The bit 4 and bit 5 setters are independent: setting one does not clear the other, and both
    // can be on together.
    void setSupportRectWithHeader(bool on) { setBit(m_specialConnection, 4, on); }
    void setSupportRectWithoutHeader(bool on) { setBit(m_specialConnection, 5, on); }
    void setRequiredSeparatedUpdateRectCommand(bool on) { setBit(m_specialConnection, 6, on); }
    void setSupportUniDirectionalTCPConnect(bool on) { setBit(m_specialConnection, 7, on); }

    // Encryption flags; bits 3 to 7 are carried unchanged.
    bool isSupportDES() const { return bit(m_encryption, 0); }
    bool isSupportAES() const { return bit(m_encryption, 1); }
    bool isSupportAESZKCTR() const { return bit(m_encryption, 2); }
    void setSupportDES(bool on) { setBit(m_encryption, 0, on); }
    void setSupportAES(bool on) { setBit(m_encryption, 1, on); }
    void setSupportAESZKCTR(bool on) { setBit(m_encryption, 2, on); }

    // Special rectangle-encoding flags.
    bool isSupportStretchJPEG() const { return bit(m_specialRectEncoding, 0); }
    bool isSupportExProtocol() const { return bit(m_specialRectEncoding, 1); }
    bool isSupportSPRemote() const { return bit(m_specialRectEncoding, 2); }
    bool isSupportWhiteboardSharing() const { return bit(m_specialRectEncoding, 3); }
    bool isSupportWebRemote() const { return bit(m_specialRectEncoding, 4); }
    bool isNotSupportNP() const { return bit(m_specialRectEncoding, 5); }
    bool isSupportDisplayKeyword() const { return bit(m_specialRectEncoding, 6); }
    bool isSupportConnectionIdentifier() const { return bit(m_specialRectEncoding, 7); }
    void setSupportStretchJPEG(bool on) { setBit(m_specialRectEncoding, 0, on); }
    void setSupportExProtocol(bool on) { setBit(m_specialRectEncoding, 1, on); }
    void setSupportSPRemote(bool on) { setBit(m_specialRectEncoding, 2, on); }
    void setSupportWhiteboardSharing(bool on) { setBit(m_specialRectEncoding, 3, on); }
    void setSupportWebRemote(bool on) { setBit(m_specialRectEncoding, 4, on); }
    void setNotSupportNP(bool on) { setBit(m_specialRectEncoding, 5, on); }
    void setSupportDisplayKeyword(bool on) { setBit(m_specialRectEncoding, 6, on); }
    void setSupportConnectionIdentifier(bool on) { setBit(m_specialRectEncoding, 7, on); }

    // Special connection extra flags.
    bool isSupportBiDirectionalTCPKeepAlive() const { return bit(m_specialConnectionExtra, 0); }
    bool isSupportRectScanlined() const { return bit(m_specialConnectionExtra, 1); }
    bool isSupportInteractivePenPositionCorrection() const { return bit(m_specialConnectionExtra, 2); }
    bool isSupportScreenType() const { return bit(m_specialConnectionExtra, 3); }
    bool isSupportRWDInterruptConnectionToNP() const { return bit(m_specialConnectionExtra, 4); }
    bool isSupportYConnectionExceptPanelSize() const { return bit(m_specialConnectionExtra, 5); }
    bool isSupportQRConnect() const { return bit(m_specialConnectionExtra, 6); }
    bool isSupportPicConAuth() const { return bit(m_specialConnectionExtra, 7); }
    void setSupportBiDirectionalTCPKeepAlive(bool on) { setBit(m_specialConnectionExtra, 0, on); }
    void setSupportRectScanlined(bool on) { setBit(m_specialConnectionExtra, 1, on); }
    void setSupportInteractivePenPositionCorrection(bool on) { setBit(m_specialConnectionExtra, 2, on); }
    void setSupportScreenType(bool on) { setBit(m_specialConnectionExtra, 3, on); }
    void setSupportRWDInterruptConnectionToNP(bool on) { setBit(m_specialConnectionExtra, 4, on); }
    void setSupportYConnectionExceptPanelSize(bool on) { setBit(m_specialConnectionExtra, 5, on); }
    void setSupportQRConnect(bool on) { setBit(m_specialConnectionExtra, 6, on); }
    void setSupportPicConAuth(bool on) { setBit(m_specialConnectionExtra, 7, on); }

    CapBytes serialize() const override;
    std::string toString() const override;

private:
    // Private helpers, so every named flag goes through the one capbits pair; the calls in this
    // class use bit numbers 0 to 7 only.
    static bool bit(unsigned char value, int number) { return capbits::test(value, number); }
    static void setBit(unsigned char& value, int number, bool on) { capbits::assign(value, number, on); }

    // The in-class defaults are all zero: every flag is clear and the maximum size is 0.
    unsigned char m_specialConnection = 0;
    unsigned char m_encryption = 0;
    unsigned char m_specialRectEncoding = 0;
    unsigned char m_specialConnectionExtra = 0;
    unsigned int m_maxRectDataSize = 0;
};

// Item 14 holds one flag byte followed by bytes the class keeps without interpreting. Bits 5 to 7
// of the flag byte have no named accessor and can only be reached through the whole-byte getter
// and setter.
class LUMORA_EXPORT CapProjectorExtendedFunction : public CapBase {
    LUMORA_CAP_ITEM_FORMS(CapProjectorExtendedFunction)
public:
    static constexpr int kType = 14;
    // The further bytes that fit in the 16-bit payload size beside the flags.
    static constexpr size_t kMaxUnknownBytes = 0xFFFF - 1;

    CapProjectorExtendedFunction() { initialize(); }
    // Forwards both values to the matching initialize overload.
    CapProjectorExtendedFunction(unsigned char flags, const CapBytes& unknownBytes) { initialize(flags, unknownBytes); }

    void initialize();
    void initialize(unsigned char flags, const CapBytes& unknownBytes);
    void initialize(const unsigned char* data, size_t available);

    // Replaces all eight flags, bits 5 to 7 included.
    void setExtendedFunctionCapability(unsigned char value) { m_flags = value; }
    unsigned char getExtendedFunctionCapability() const { return m_flags; }
    // Returned by value, so editing the result does not touch the item; write changes back through
    // the setter below.
    CapBytes getExtendedUnknownCapabilities() const { return m_unknown; }
    // Keeps the payload size in step; bytes beyond what the size field can
    // count are dropped.
    void setExtendedUnknownCapabilities(const CapBytes& bytes);

    // The named accessors cover bits 0 to 4 of m_flags only.
    bool hasScomport() const { return capbits::test(m_flags, 0); }
    bool isSupportHomeThumbnail() const { return capbits::test(m_flags, 1); }
    bool isSupportContentsPlay() const { return capbits::test(m_flags, 2); }
    bool isSupportedSecuredXcmqr() const { return capbits::test(m_flags, 3); }
    bool isSupportProjectorlogs() const { return capbits::test(m_flags, 4); }
    void setHasScomport(bool on) { capbits::assign(m_flags, 0, on); }
    void setSupportHomeThumbnail(bool on) { capbits::assign(m_flags, 1, on); }
    void setSupportContentsPlay(bool on) { capbits::assign(m_flags, 2, on); }
    void setSupportedSecuredXcmqr(bool on) { capbits::assign(m_flags, 3, on); }
    void setSupportProjectorlogs(bool on) { capbits::assign(m_flags, 4, on); }

    CapBytes serialize() const override;
    std::string toString() const override;

private:
    unsigned char m_flags = 0;
    // The bytes that follow the flag byte in the payload, held uninterpreted.
    CapBytes m_unknown;
};
