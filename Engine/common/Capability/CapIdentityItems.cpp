/*
 * Reads, builds, writes and prints five identity and function capability items. Each item can be
 * filled with defaults, with field values, or from received bytes. The fixed-size items read a
 * 2-byte header of one-byte type and one-byte payload size through readShortHeader, while the
 * extended-function item reads a 3-byte header with a 16-bit little-endian size. Every serialize
 * writes the fields in the same order its reader consumes them and hands them to writer.item with
 * the type, so reading and writing must change together. Extra bytes past the known fields go to
 * keepTrailingPayload, or into m_unknown for the extended item, and serialize writes them after
 * the fields.
 */
#include "Engine/common/Capability/CapIdentityItems.h"

#include <algorithm>

#include "Base/ByteReader.h"
#include "Engine/common/Capability/CapWire.h"

namespace {

// Field bytes of the fixed items, after their 2-byte header.
constexpr size_t kClientIdentifierFields = 4;
constexpr size_t kFirmwareVersionFields = 6;
// Two 16-bit sizes and two reserved bytes.
constexpr size_t kPanelResolutionFields = 6;
// Eight bytes: four flag bytes and the 32-bit largest rectangle data size.
constexpr size_t kProjectorFunctionFields = 8;

// Reads the 2-byte header of a fixed item.
void readShortHeader(CapBase& item, ByteReader& reader)
{
    // Fixed items carry type and payload size in one byte each, so the header is 2 bytes. The
    // extended item cannot use this because its size is 16 bits.
    item.setCapabilityType(reader.u8());
    item.setPayloadSize(reader.u8());
    item.setHeaderSize(2);
}

} // namespace

// --- CapClientIdentifier (1) ------------------------------------------------

void CapClientIdentifier::initialize()
{
    // 255 for both bytes; platformName(255) prints as "N/A".
    initialize(255, 255);
}

void CapClientIdentifier::initialize(unsigned char platform, unsigned char variation)
{
    // The 2 is the header size readShortHeader also sets, and kClientIdentifierFields is the
    // payload size; the reserved bytes start at 0.
    CapBase::initialize(kType, 2, kClientIdentifierFields);
    m_platform = platform;
    m_variation = variation;
    m_reserved1 = 0;
    m_reserved2 = 0;
}

void CapClientIdentifier::initialize(const unsigned char* data, size_t available)
{
    ByteReader reader(data, available);
    // Header first, then the four field bytes in wire order; serialize writes them back in this
    // same order.
    readShortHeader(*this, reader);
    m_platform = reader.u8();
    m_variation = reader.u8();
    m_reserved1 = reader.u8();
    m_reserved2 = reader.u8();
    // Offset 6 is the 2-byte header plus the four fields. What lies past it is kept so serialize
    // can append it after the fields.
    keepTrailingPayload(data, available, 2 + kClientIdentifierFields);
}

// Leaves the reserved bytes as they were.
void CapClientIdentifier::setPlatformAndVariation(unsigned char platform, unsigned char variation)
{
    m_platform = platform;
    m_variation = variation;
}

const char* CapClientIdentifier::platformName(unsigned char platform)
{
    static const char* const names[] = {"VOLM",       "SARN",       "TZ",         "PELM",       "HOXE",
                                        "PLATFORM05", "PLATFORM06", "PLATFORM07", "PLATFORM08", "PLATFORM09",
                                        "PLATFORM10", "PLATFORM11", "PLATFORM12", "PLATFORM13", "PLATFORM14"};
    // Fifteen names cover ids 0 to 14; any larger id, such as the default 255, gives "N/A".
    return platform < std::size(names) ? names[platform] : "N/A";
}

CapBytes CapClientIdentifier::serialize() const
{
    capwire::Writer writer;
    writer.u8(m_platform);
    writer.u8(m_variation);
    writer.u8(m_reserved1);
    writer.u8(m_reserved2);
    // Bytes kept from a read go after the known fields, in the place they came from.
    writer.append(trailingPayload());
    return writer.item(getCapabilityType());
}

std::string CapClientIdentifier::toString() const
{
    return CapBase::toString() + "(ClientIdentifier)" + "\n" +
           capwire::format("platform=0x%02x[%s], variation=0x%02x", m_platform, platformName(m_platform), m_variation);
}

// --- CapIMFirmwareVersion (2) ------------------------------------------------

void CapIMFirmwareVersion::initialize() { initialize("_NA_"); }

void CapIMFirmwareVersion::initialize(const std::string& version)
{
    // Only the version text is set here. Its length may differ from kVersionLength, since
    // serialize pads or cuts it.
    CapBase::initialize(kType, 2, kFirmwareVersionFields);
    m_version = version;
    m_reserved1 = 0;
    m_reserved2 = 0;
}

void CapIMFirmwareVersion::initialize(const unsigned char* data, size_t available)
{
    ByteReader reader(data, available);
    readShortHeader(*this, reader);
    // Exactly kVersionLength bytes are taken, zero bytes included, so the string length after a
    // read is always kVersionLength.
    m_version.clear();
    for (int i = 0; i < kVersionLength; ++i)
        m_version.push_back(static_cast<char>(reader.u8()));
    m_reserved1 = reader.u8();
    m_reserved2 = reader.u8();
    // Offset is the 2-byte header plus the six field bytes.
    keepTrailingPayload(data, available, 2 + kFirmwareVersionFields);
}

unsigned char CapIMFirmwareVersion::getVersionChar(int index) const
{
    // Indexes outside the string give 0 rather than failing; serialize relies on this to pad short
    // versions.
    if (index < 0 || static_cast<size_t>(index) >= m_version.size())
        return 0;
    return static_cast<unsigned char>(m_version[static_cast<size_t>(index)]);
}

void CapIMFirmwareVersion::setVersionChar(int index, unsigned char character)
{
    // An index past the end is ignored, so this never lengthens the version.
    if (index < 0 || static_cast<size_t>(index) >= m_version.size())
        return;
    m_version[static_cast<size_t>(index)] = static_cast<char>(character);
}

CapBytes CapIMFirmwareVersion::serialize() const
{
    capwire::Writer writer;
    // Writes exactly kVersionLength bytes: a shorter version such as "1.0" is followed by zero
    // bytes, and a longer one is cut.
    for (int i = 0; i < kVersionLength; ++i)
        writer.u8(getVersionChar(i));
    writer.u8(m_reserved1);
    writer.u8(m_reserved2);
    writer.append(trailingPayload());
    return writer.item(getCapabilityType());
}

std::string CapIMFirmwareVersion::toString() const
{
    // A read version may hold zero bytes; the text shows it up to the first.
    return CapBase::toString() + "(IMFirmwareVersion)" + "\n" + "IMFirmwareVersion=\"" + m_version.c_str() + "\"";
}

// --- CapPanelResolution (3) --------------------------------------------------

void CapPanelResolution::initialize() { initialize(800, 600); }

void CapPanelResolution::initialize(unsigned short width, unsigned short height)
{
    CapBase::initialize(kType, 2, kPanelResolutionFields);
    m_width = width;
    m_height = height;
    m_reserved1 = 0;
    m_reserved2 = 0;
}

void CapPanelResolution::initialize(const unsigned char* data, size_t available)
{
    ByteReader reader(data, available);
    readShortHeader(*this, reader);
    // Width then height, each 16-bit little endian, matching serialize.
    m_width = reader.u16le();
    m_height = reader.u16le();
    m_reserved1 = reader.u8();
    m_reserved2 = reader.u8();
    keepTrailingPayload(data, available, 2 + kPanelResolutionFields);
}

void CapPanelResolution::setPanelResolution(unsigned short width, unsigned short height)
{
    m_width = width;
    m_height = height;
}

CapBytes CapPanelResolution::serialize() const
{
    capwire::Writer writer;
    writer.u16le(m_width);
    writer.u16le(m_height);
    writer.u8(m_reserved1);
    writer.u8(m_reserved2);
    writer.append(trailingPayload());
    return writer.item(getCapabilityType());
}

std::string CapPanelResolution::toString() const
{
    // %04d pads to four digits, so the default prints as panelResolution=0800x0600.
    return CapBase::toString() + "(PanelResolution)" + "\n" +
           capwire::format("panelResolution=%04dx%04d", m_width, m_height);
}

// --- CapProjectorFunction (8) ------------------------------------------------

void CapProjectorFunction::initialize() { initialize(0, 0, 0, 0, 0); }

void CapProjectorFunction::initialize(unsigned char specialConnection, unsigned char encryption,
                                      unsigned char specialRectEncoding, unsigned char specialConnectionExtra,
                                      unsigned int maxRectDataSize)
{
    CapBase::initialize(kType, 2, kProjectorFunctionFields);
    m_specialConnection = specialConnection;
    m_encryption = encryption;
    m_specialRectEncoding = specialRectEncoding;
    m_specialConnectionExtra = specialConnectionExtra;
    m_maxRectDataSize = maxRectDataSize;
}

void CapProjectorFunction::initialize(const unsigned char* data, size_t available)
{
    ByteReader reader(data, available);
    readShortHeader(*this, reader);
    m_specialConnection = reader.u8();
    m_encryption = reader.u8();
    m_specialRectEncoding = reader.u8();
    m_specialConnectionExtra = reader.u8();
    // The largest rectangle data size is the only 32-bit field, read little endian after the four
    // flag bytes.
    m_maxRectDataSize = reader.u32le();
    keepTrailingPayload(data, available, 2 + kProjectorFunctionFields);
}

// Bit 4 set gives true whatever bit 5 holds; false comes only with bit 5 set and bit 4 clear.
bool CapProjectorFunction::isSupportRectWithHeader() const
{
    // A projector that states neither rectangle form takes rectangles with header.
    return bit(m_specialConnection, 4) || !bit(m_specialConnection, 5);
}

CapBytes CapProjectorFunction::serialize() const
{
    capwire::Writer writer;
    writer.u8(m_specialConnection);
    writer.u8(m_encryption);
    writer.u8(m_specialRectEncoding);
    writer.u8(m_specialConnectionExtra);
    writer.u32le(m_maxRectDataSize);
    writer.append(trailingPayload());
    return writer.item(getCapabilityType());
}

std::string CapProjectorFunction::toString() const
{
    std::string text = CapBase::toString() + "(ProjectorFunction)" + "\n";
    // Each pair is a printf pattern and its flag value, printed one line per flag in this order.
    text += capwire::flagLines({
        {"isSupportInterruptConnection=%d\n", isSupportInterruptConnection()},
        {"isSupportDynamicResolutionChange=%d\n", isSupportDynamicResolutionChange()},
        {"isSupportPauseAndResume=%d\n", isSupportPauseAndResume()},
        {"isSupportRetryConnection=%d\n", isSupportRetryConnection()},
        {"isSupportRectWithHeader=%d\n", isSupportRectWithHeader()},
        {"isSupportRectWithoutHeader=%d\n", isSupportRectWithoutHeader()},
        {"isSupportDES=%d\n", isSupportDES()},
        {"isSupportAES=%d\n", isSupportAES()},
        {"isSupportAESZKCTR=%d\n", isSupportAESZKCTR()},
        {"isSupportStretchJPEG=%d\n", isSupportStretchJPEG()},
        {"isSupportExProtocol=%d\n", isSupportExProtocol()},
        {"isSupportSPRemote=%d\n", isSupportSPRemote()},
        {"isSupportWhitebordSharing=%d\n", isSupportWhiteboardSharing()},
        {"isSupportWebRemote=%d\n", isSupportWebRemote()},
        {"isNotSupportNP=%d\n", isNotSupportNP()},
        {"isSupportDisplayKeyword=%d\n", isSupportDisplayKeyword()},
        {"isSupportConnectionIdentifier=%d\n", isSupportConnectionIdentifier()},
        {"isRequiredSeparatedUpdateRectCommand=%d\n", isRequiredSeparatedUpdateRectCommand()},
        {"isSupportUniDirectionalTCPConnect=%d\n", isSupportUniDirectionalTCPConnect()},
        {"isSupportBiDirectionalTCPKeepAlive=%d\n", isSupportBiDirectionalTCPKeepAlive()},
        {"isSupportRectScanlined=%d\n", isSupportRectScanlined()},
        {"isSupportInteractivePenPositionCorrection=%d\n", isSupportInteractivePenPositionCorrection()},
        {"isSupportScreenType=%d\n", isSupportScreenType()},
        {"isSupportRWDInterruptConnectionToNP=%d\n", isSupportRWDInterruptConnectionToNP()},
        {"isSupportYConnectionExceptPanelSize=%d\n", isSupportYConnectionExceptPanelSize()},
        {"isSupportQRConnect=%d\n", isSupportQRConnect()},
        {"isSupportPicConAuth=%d\n", isSupportPicConAuth()},
    });
    text += capwire::format("MaxRectDataSize=%d\n", static_cast<int>(m_maxRectDataSize));
    // The extra newline leaves a blank line after the item's text.
    return text + "\n";
}

// --- CapProjectorExtendedFunction (14) ----------------------------------------

void CapProjectorExtendedFunction::initialize() { initialize(static_cast<unsigned char>(0), CapBytes{}); }

void CapProjectorExtendedFunction::initialize(unsigned char flags, const CapBytes& unknownBytes)
{
    // Header size 3 and a payload of 1 for the flags byte. The call to
    // setExtendedUnknownCapabilities must come after this, because it replaces that size with 1
    // plus the kept bytes.
    CapBase::initialize(kType, 3, 1);
    m_flags = flags;
    setExtendedUnknownCapabilities(unknownBytes);
}

void CapProjectorExtendedFunction::initialize(const unsigned char* data, size_t available)
{
    ByteReader reader(data, available);
    setCapabilityType(reader.u8());
    // The size is a 16-bit little-endian value, so this item's header is 3 bytes rather than 2.
    setPayloadSize(reader.u16le());
    setHeaderSize(3);
    // Extra bytes of this item live in m_unknown instead, and serialize never appends a trailing
    // payload.
    clearTrailingPayload();
    m_flags = reader.u8();
    // The flags byte is read at its place whatever the size says; the further
    // bytes are the rest of the declared payload, as far as it was received.
    const size_t further = getPayloadSize() > 1 ? static_cast<size_t>(getPayloadSize() - 1) : 0;
    // Offset 4 is the 3-byte header plus the flags byte. A payload size of 5 gives further = 4 and
    // asks for bytes 4 to 8, while a size of 0 or 1 asks for none. Unlike the setter, this read
    // does not cap at kMaxUnknownBytes or change the payload size.
    m_unknown = capwire::slice(data, available, 4, 4 + further);
}

void CapProjectorExtendedFunction::setExtendedUnknownCapabilities(const CapBytes& bytes)
{
    // Bytes past kMaxUnknownBytes are dropped, and the payload size is the flags byte plus the
    // bytes kept: three kept bytes give 4.
    m_unknown.assign(bytes.begin(), bytes.begin() + static_cast<long>(std::min(bytes.size(), kMaxUnknownBytes)));
    setPayloadSize(static_cast<int>(1 + m_unknown.size()));
}

CapBytes CapProjectorExtendedFunction::serialize() const
{
    capwire::Writer writer;
    writer.u8(m_flags);
    // The flags byte, then the unknown bytes: the same layout the byte reader takes apart.
    writer.append(m_unknown);
    return writer.item(getCapabilityType());
}

std::string CapProjectorExtendedFunction::toString() const
{
    return CapBase::toString() + "(ProjectorExtendedFunction)" + "\n" +
           capwire::flagLines({{"hasScomport=%d\n", hasScomport()}}) + "\n";
}
