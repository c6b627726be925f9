/*
 * Parses, builds, writes and prints three fixed-layout capability items: forward coordinates (12),
 * multi-PC (10) and surface pool (13). Each item has three initialize forms: all zeros, explicit
 * values, and received bytes read through ByteReader after the shared 3-byte header. The byte form
 * reads fields in the order serialize writes them; the pool's reserved word is the one exception.
 * The byte form passes the offset where the fixed fields end to keepTrailingPayload, and serialize
 * appends trailingPayload() after its own fields. toString turns flag bits and limits into one log
 * line per value.
 */
#include "Engine/common/Capability/CapSessionItems.h"

#include <cinttypes>

#include "Base/ByteReader.h"
#include "Engine/common/Capability/CapWire.h"

namespace {

// Fixed payload sizes in bytes. Here it is four one-byte info and version fields, two 16-bit
// positions, three device bytes and two reserved bytes: 4 + 4 + 3 + 2 = 13.
constexpr size_t kForwardCoordinatesFields = 13;
// Six one-byte fields plus four reserved bytes: 6 + 4 = 10.
constexpr size_t kMultiPCFields = 10;
// A flag byte, a count byte, a 32-bit surface size and a 32-bit reserved word: 1 + 1 + 4 + 4 = 10.
constexpr size_t kPoolDataFields = 10;

// Reads the 3-byte header of a fixed item.
void readWideHeader(CapBase& item, ByteReader& reader)
{
    // The type byte comes first, then a little-endian 16-bit payload size, so the header size is 3
    // to cover those three bytes.
    item.setCapabilityType(reader.u8());
    item.setPayloadSize(reader.u16le());
    item.setHeaderSize(3);
}

} // namespace

// --- CapForwardCoordinatesviaNetwork (12) -------------------------------------

void CapForwardCoordinatesviaNetwork::initialize() { initialize(0, 0, 0, 0, 0, 0); }

// The default form delegates here with zeros. The per-device formats and reserved bytes have no
// parameters, so they are always cleared.
void CapForwardCoordinatesviaNetwork::initialize(unsigned char info1, unsigned char info2, unsigned char maxVersion,
                                                 unsigned char minVersion, unsigned short maxPosX,
                                                 unsigned short maxPosY)
{
    // Sets the item type, the 3-byte header and the 13-byte fixed payload before the fields are
    // filled.
    CapBase::initialize(kType, 3, kForwardCoordinatesFields);
    m_info1 = info1;
    m_info2 = info2;
    m_maxVersion = maxVersion;
    m_minVersion = minVersion;
    m_maxPosX = maxPosX;
    m_maxPosY = maxPosY;
    for (auto& format : m_deviceFormats)
        format = 0;
    m_reserved4 = 0;
    m_reserved5 = 0;
}

void CapForwardCoordinatesviaNetwork::initialize(const unsigned char* data, size_t available)
{
    // Reads in wire order: the two info bytes, the max and min versions, X and Y as little-endian
    // 16-bit values, one format byte per device, then the two reserved bytes.
    ByteReader reader(data, available);
    readWideHeader(*this, reader);
    m_info1 = reader.u8();
    m_info2 = reader.u8();
    m_maxVersion = reader.u8();
    m_minVersion = reader.u8();
    m_maxPosX = reader.u16le();
    m_maxPosY = reader.u16le();
    for (auto& format : m_deviceFormats)
        format = reader.u8();
    m_reserved4 = reader.u8();
    m_reserved5 = reader.u8();
    // 3 + 13 = 16 is the offset where the fixed fields end.
    keepTrailingPayload(data, available, 3 + kForwardCoordinatesFields);
}

void CapForwardCoordinatesviaNetwork::setDeviceSupportFormat(unsigned char device, unsigned char value)
{
    // Indexes of 3 or more are dropped, so the array is never written past its end.
    if (device < kDeviceCount)
        m_deviceFormats[device] = value;
}

unsigned char CapForwardCoordinatesviaNetwork::getDeviceSupportFormat(unsigned char device) const
{
    return device < kDeviceCount ? m_deviceFormats[device] : 0;
}

bool CapForwardCoordinatesviaNetwork::isDeviceSupportFormat(unsigned char device, unsigned char bit) const
{
    // A bit above 7 cannot exist in a one-byte format, so it reports false without testing.
    return device < kDeviceCount && bit <= 7 && capbits::test(m_deviceFormats[device], bit);
}

CapBytes CapForwardCoordinatesviaNetwork::serialize() const
{
    // The writer collects only the payload; writer.item is then given the stored capability type.
    capwire::Writer writer;
    writer.u8(m_info1);
    writer.u8(m_info2);
    writer.u8(m_maxVersion);
    writer.u8(m_minVersion);
    writer.u16le(m_maxPosX);
    writer.u16le(m_maxPosY);
    for (unsigned char format : m_deviceFormats)
        writer.u8(format);
    writer.u8(m_reserved4);
    writer.u8(m_reserved5);
    // Bytes kept while parsing go after the fixed fields, where they sat in the received item.
    writer.append(trailingPayload());
    return writer.item(getCapabilityType());
}

std::string CapForwardCoordinatesviaNetwork::toString() const
{
    std::string text = CapBase::toString() + "(ForwardCoordinatesviaNetwork)" + "\n";
    text += capwire::flagLines({
        {"isSupportForwardCoordinatesviaNetwork=%d\n", isSupportForwardCoordinatesviaNetwork()},
        {"isFCNSupportTCP=%d\n", isFCNSupportTCP()},
        {"isFCNSupportUDP=%d\n", isFCNSupportUDP()},
        {"isFCNSupportRFBPlus=%d\n", isFCNSupportRFBPlus()},
        {"isFCNSupportVASK=%d\n", isFCNSupportVASK()},
        {"isFCNSupportAES=%d\n", isFCNSupportAES()},
        {"isFCNSupportDES=%d\n", isFCNSupportDES()},
        {"isFCNSupportSimpleConnect=%d\n", isFCNSupportSimpleConnect()},
    });
    // Prints one line per device, with bits 1 to 3 of its format shown as pen, mouse and touch.
    // Bit 0 appears only inside the hex value.
    for (unsigned char device = 0; device < kDeviceCount; ++device)
        text += capwire::format("Device:%d SupportFormat=0x%02x Pen=%d Mouse=%d Touch %d\n", device,
                                m_deviceFormats[device], isDeviceSupportFormat(device, 1) ? 1 : 0,
                                isDeviceSupportFormat(device, 2) ? 1 : 0, isDeviceSupportFormat(device, 3) ? 1 : 0);
    // Versions and positions follow the device lines. Positions use %hu because they are 16-bit.
    text += capwire::format("FCNMaxSupportVersion=%d\n", m_maxVersion);
    text += capwire::format("FCNMinSupportVersion=%d\n", m_minVersion);
    text += capwire::format("FCNMaxPosX=%hu\n", m_maxPosX);
    text += capwire::format("FCNMaxPosY=%hu\n", m_maxPosY);
    return text;
}

// --- CapMultiPC (10) -------------------------------------------------------------

void CapMultiPC::initialize() { initialize(0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }

// The reserved arguments map in order to m_reserved[0] through [3], the same order serialize
// writes them.
void CapMultiPC::initialize(unsigned char flags, unsigned char maxVersion, unsigned char minVersion,
                            unsigned char maxUser, unsigned char maxDisplay, unsigned char maxAudio,
                            unsigned char reserved1, unsigned char reserved2, unsigned char reserved3,
                            unsigned char reserved4)
{
    CapBase::initialize(kType, 3, kMultiPCFields);
    m_flags = flags;
    m_maxVersion = maxVersion;
    m_minVersion = minVersion;
    m_maxUser = maxUser;
    m_maxDisplay = maxDisplay;
    m_maxAudio = maxAudio;
    m_reserved[0] = reserved1;
    m_reserved[1] = reserved2;
    m_reserved[2] = reserved3;
    m_reserved[3] = reserved4;
}

void CapMultiPC::initialize(const unsigned char* data, size_t available)
{
    ByteReader reader(data, available);
    readWideHeader(*this, reader);
    m_flags = reader.u8();
    m_maxVersion = reader.u8();
    m_minVersion = reader.u8();
    m_maxUser = reader.u8();
    m_maxDisplay = reader.u8();
    m_maxAudio = reader.u8();
    for (auto& reserved : m_reserved)
        reserved = reader.u8();
    // 3 + 10 = 13 marks the end of the fixed fields.
    keepTrailingPayload(data, available, 3 + kMultiPCFields);
}

CapBytes CapMultiPC::serialize() const
{
    capwire::Writer writer;
    // Wire order is flags, max and min version, then the max user, display and audio counts, then
    // the four reserved bytes.
    for (unsigned char field : {m_flags, m_maxVersion, m_minVersion, m_maxUser, m_maxDisplay, m_maxAudio})
        writer.u8(field);
    for (unsigned char reserved : m_reserved)
        writer.u8(reserved);
    writer.append(trailingPayload());
    return writer.item(getCapabilityType());
}

std::string CapMultiPC::toString() const
{
    return CapBase::toString() + "(MultiPC)" + "\n" +
           capwire::flagLines({
               {"mpcIsSupport=%d\n", isSupportMultiPC()},
               {"mpcIsSupportModeratorWithMultiPC=%d\n", isSupportModeratorWithMultiPC()},
               {"mpcIsSupportDeliverWithMultiPC=%d\n", isSupportDeliverWithMultiPC()},
               {"mpcIsSupportThumbnailWithMultiPC=%d\n", isSupportThumbnailWithMultiPC()},
               {"mpcIsSupportFCNWithMultiPC=%d\n", isSupportFCNWithMultiPC()},
               {"mpcIsSupportPinCodeWithMultiPC=%d\n", isSupportPinCodeWithMultiPC()},
           }) +
           capwire::format("mpcMaxVersion=%d\n", m_maxVersion) + capwire::format("mpcMinVersion=%d\n", m_minVersion) +
           capwire::format("mpcMaxUser=%d\n", m_maxUser) + capwire::format("mpcMaxDisplay=%d\n", m_maxDisplay) +
           capwire::format("mpcMaxAudio=%d", m_maxAudio);
}

// --- CapPoolData (13) ---------------------------------------------------------------

void CapPoolData::initialize() { initialize(0, 0, 0); }

// The surface size is held in 64 bits, although only 32 reach the wire. The reserved word starts
// at 0.
void CapPoolData::initialize(unsigned char flag, unsigned char numSurfaces, uint64_t surfaceSize)
{
    CapBase::initialize(kType, 3, kPoolDataFields);
    m_flag = flag;
    m_numSurfaces = numSurfaces;
    m_surfaceSize = surfaceSize;
    m_reserved = 0;
}

void CapPoolData::initialize(const unsigned char* data, size_t available)
{
    ByteReader reader(data, available);
    readWideHeader(*this, reader);
    m_flag = reader.u8();
    m_numSurfaces = reader.u8();
    // Held as the plain unsigned value.
    m_surfaceSize = reader.u32le();
    // The four reserved bytes on the wire are not read. A parsed item reports 0 and writes four
    // zero bytes back until setReserved changes it.
    m_reserved = 0;
    // Offset 13 includes the four unread reserved bytes, so they lie before the point where
    // trailing bytes begin.
    keepTrailingPayload(data, available, 3 + kPoolDataFields);
}

CapBytes CapPoolData::serialize() const
{
    capwire::Writer writer;
    writer.u8(m_flag);
    writer.u8(m_numSurfaces);
    // The cast keeps only the low 32 bits, so a held size of 0x100000010 is sent as 0x10.
    writer.u32le(static_cast<uint32_t>(m_surfaceSize));
    // Unlike the little-endian size, the reserved word goes out big-endian, again only its low 32
    // bits.
    writer.u32be(static_cast<uint32_t>(m_reserved));
    writer.append(trailingPayload());
    return writer.item(getCapabilityType());
}

std::string CapPoolData::toString() const
{
    // PRIu64 prints the full held 64-bit size, which can exceed what serialize sends.
    return CapBase::toString() + "(PoolData)" + "\n" +
           capwire::flagLines({{"isSupportPoolData=%d\n", isSupportPoolData()}}) +
           capwire::format("NumSurfaceOfPool=%d\n", m_numSurfaces) +
           capwire::format("SizeSurfaceOfPool=%" PRIu64 "\n", m_surfaceSize);
}
