/*
 * Defines the list elements of items 4 and 5 and the two list items that hold them. A
 * FramebufferResolutionInfo is written as 6 bytes (colorspace, reserved, maximum width and
 * height). A RectEncodingInfo is written as 22 bytes (encoding type and sub-type, then ten 16-bit
 * values). Elements are written bare, with no item header. Each list item owns its list and reads
 * elements from its payload after a 2-byte header with an 8-bit size. It recomputes its payload
 * size after add and after a new list is set, and CapSupportRectEncoding also merges its elements'
 * limits into one common value per field.
 */
#include "Engine/common/Capability/CapEncodingItems.h"

#include "Base/ByteReader.h"
#include "Engine/common/Capability/CapCalc.h"
#include "Engine/common/Capability/CapWire.h"

const char* capencoding::name(unsigned short word)
{
    // The word joins an encoding type and sub-type as capencoding::word builds it; any word not
    // listed gives "N/A".
    switch (word) {
    case RAW32: return "RAW32";
    case RAW16: return "RAW16";
    case RAW24: return "RAW24";
    case ZLIB: return "ZLIB";
    case JPEGALIGNED: return "JPEGALIGNED";
    case RAWEXALIGNED: return "RAWEXALIGNED";
    case JPEG: return "JPEG";
    case ZVQ: return "ZVQ";
    case LZO: return "LZO";
    case RAWEX: return "RAWEX";
    case LZOEX: return "LZOEX";
    case JPEGEX: return "JPEGEX";
    default: return "N/A";
    }
}

// --- FramebufferResolutionInfo ----------------------------------------------

void FramebufferResolutionInfo::initialize()
{
    // Colorspace 255 lies outside the name table, so the default element names no colorspace.
    initialize(255, 800, 600);
}

void FramebufferResolutionInfo::initialize(const FramebufferResolutionInfo& other)
{
    // Copies through the element's wire bytes.
    const CapBytes bytes = other.serialize();
    initialize(bytes);
}

void FramebufferResolutionInfo::initialize(const unsigned char* data, size_t available)
{
    ByteReader reader(data, available);
    // Width and height are little-endian 16-bit; fields past the bytes received read as 0.
    m_colorspace = reader.u8();
    m_reserved1 = reader.u8();
    m_maxWidth = reader.u16le();
    m_maxHeight = reader.u16le();
}

void FramebufferResolutionInfo::initialize(unsigned char colorspace, unsigned short maxWidth, unsigned short maxHeight)
{
    m_colorspace = colorspace;
    // The reserved byte is reset to 0 in this form.
    m_reserved1 = 0;
    m_maxWidth = maxWidth;
    m_maxHeight = maxHeight;
}

int FramebufferResolutionInfo::getColorspaceBpp() const
{
    // High colour wins over padding. Otherwise a padded X channel makes 32 bits and no padding
    // makes 24.
    if (isHighColor())
        return 16;
    return isPaddingX() ? 32 : 24;
}

const char* FramebufferResolutionInfo::colorspaceName(unsigned char id)
{
    static const char* const names[16] = {"RGB888",   "RGB565",   "BGR888",   "BGR565",   "",         "",
                                          "",         "",         "XRGB8888", "XRGB1555", "BGRX8888", "BGRX5551",
                                          "RGBX8888", "RGBX5551", "XBGR8888", "XBGR1555"};
    // Example: ID 9 gives "XRGB1555"; IDs 4 to 7 and from 16 up have no name.
    return id < 16 ? names[id] : "";
}

const FramebufferResolutionInfo* FramebufferResolutionInfo::getNullObject()
{
    // Shared and default-valued, built on first use.
    static const FramebufferResolutionInfo nullInfo;
    return &nullInfo;
}

CapBytes FramebufferResolutionInfo::serialize() const
{
    capwire::Writer writer;
    writer.u8(m_colorspace);
    writer.u8(m_reserved1);
    writer.u16le(m_maxWidth);
    writer.u16le(m_maxHeight);
    // Bare element bytes with no header; the list item wraps them.
    return writer.bytes();
}

std::string FramebufferResolutionInfo::toString() const
{
    return capwire::format("maxResolution(colorID:0x%02x) [%s] = %04dx%04d", m_colorspace, colorspaceName(m_colorspace),
                           m_maxWidth, m_maxHeight);
}

// --- RectEncodingInfo ---------------------------------------------------------

void RectEncodingInfo::initialize()
{
    // Type and sub-type 255, with every size and the throughput 0.
    initialize(255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

void RectEncodingInfo::initialize(const RectEncodingInfo& other)
{
    const CapBytes bytes = other.serialize();
    initialize(bytes);
}

void RectEncodingInfo::initialize(const unsigned char* data, size_t available)
{
    ByteReader reader(data, available);
    // Two single bytes, then ten little-endian 16-bit fields.
    m_type = reader.u8();
    m_sub = reader.u8();
    m_alignX = reader.u16le();
    m_alignY = reader.u16le();
    m_unitWidth = reader.u16le();
    m_unitHeight = reader.u16le();
    m_minWidth = reader.u16le();
    m_minHeight = reader.u16le();
    m_maxWidth = reader.u16le();
    m_maxHeight = reader.u16le();
    m_throughput = reader.u16le();
    m_alignPic = reader.u16le();
}

void RectEncodingInfo::initialize(unsigned char type, unsigned char sub, unsigned short alignX, unsigned short alignY,
                                  unsigned short unitWidth, unsigned short unitHeight, unsigned short minWidth,
                                  unsigned short minHeight, unsigned short maxWidth, unsigned short maxHeight,
                                  unsigned short throughput, unsigned short alignPic)
{
    m_type = type;
    m_sub = sub;
    m_alignX = alignX;
    m_alignY = alignY;
    m_unitWidth = unitWidth;
    m_unitHeight = unitHeight;
    m_minWidth = minWidth;
    m_minHeight = minHeight;
    m_maxWidth = maxWidth;
    m_maxHeight = maxHeight;
    m_throughput = throughput;
    m_alignPic = alignPic;
}

bool RectEncodingInfo::isAlignedEncoding() const
{
    // The element counts as aligned when it matches either of the two aligned encodings.
    return isSupportEncoding(capencoding::JPEGALIGNED) || isSupportEncoding(capencoding::RAWEXALIGNED);
}

bool RectEncodingInfo::isSupportEncoding(unsigned char type, unsigned char sub) const
{
    // For types 0, 7 and 254 the sub-type must match too; any other type matches on type alone.
    // Example: an element of type 7 with sub 1 matches (7, 1) but not (7, 2), while an element of
    // type 5 matches (5, any sub).
    if (type == 0 || type == 7 || type == 254)
        return m_type == type && m_sub == sub;
    return m_type == type;
}

const RectEncodingInfo* RectEncodingInfo::getNullObject()
{
    static const RectEncodingInfo nullInfo;
    return &nullInfo;
}

CapBytes RectEncodingInfo::serialize() const
{
    capwire::Writer writer;
    writer.u8(m_type);
    writer.u8(m_sub);
    // Same field order as the reader, so a written element reads back field for field.
    for (unsigned short value : {m_alignX, m_alignY, m_unitWidth, m_unitHeight, m_minWidth, m_minHeight, m_maxWidth,
                                 m_maxHeight, m_throughput, getAlignPic()})
        writer.u16le(value);
    return writer.bytes();
}

std::string RectEncodingInfo::toString() const
{
    return capwire::format("RfbEncodingType=0x%02x, SubEncodingType=0x%02x, [%s], Align=(%d,%d), RectUnit=%dx%d, "
                           "RectMin=%dx%d, RectMax=%dx%d, Thrput=%d, AlignPic=%d",
                           m_type, m_sub, capencoding::name(capencoding::word(m_type, m_sub)), m_alignX, m_alignY,
                           m_unitWidth, m_unitHeight, m_minWidth, m_minHeight, m_maxWidth, m_maxHeight, m_throughput,
                           getAlignPic());
}

// --- CapSupportFramebufferResolution (4) --------------------------------------

void CapSupportFramebufferResolution::initialize()
{
    // 2-byte header, an empty list, payload 0.
    CapBase::initialize(kType, 2, 0);
    m_list = std::make_unique<FramebufferResolutionInfoList>();
}

void CapSupportFramebufferResolution::initialize(const unsigned char* data, size_t available)
{
    ByteReader reader(data, available);
    setCapabilityType(reader.u8());
    setPayloadSize(reader.u8());
    setHeaderSize(2);
    clearTrailingPayload();
    m_list = std::make_unique<FramebufferResolutionInfoList>();
    // Elements come from the payload bytes after the 2-byte header, with kMaxPayload divided by
    // the element size as the count limit passed. The list is replaced, not appended to.
    capwire::readElements<FramebufferResolutionInfo>(*m_list, data, available, 2, 2 + getPayloadSize(),
                                                     kMaxPayload / FramebufferResolutionInfo::kWireSize);
}

int CapSupportFramebufferResolution::add(FramebufferResolutionInfo* info)
{
    // A negative count leaves the payload size unchanged; otherwise it follows the grown list.
    const int count =
        capwire::appendElement(m_list.get(), std::unique_ptr<FramebufferResolutionInfo>(info), 0, kMaxPayload);
    if (count >= 0)
        updatePayloadSize();
    return count;
}

int CapSupportFramebufferResolution::add(unsigned char colorspace, unsigned short maxWidth, unsigned short maxHeight)
{
    // Gives -1 when the list was replaced by a null one, and no element is built then.
    if (!m_list)
        return -1;
    return add(new FramebufferResolutionInfo(colorspace, maxWidth, maxHeight));
}

void CapSupportFramebufferResolution::setFramebufferResolutionInfoList(std::unique_ptr<FramebufferResolutionInfoList> list)
{
    // A null list is accepted; toString, the field form of add and destroyInfoElements check
    // m_list before use.
    m_list = std::move(list);
    updatePayloadSize();
}

void CapSupportFramebufferResolution::destroyInfoElements()
{
    // Only the elements go and the list object stays; the payload size is not recomputed here.
    if (m_list)
        m_list->clear();
}

void CapSupportFramebufferResolution::updatePayloadSize()
{
    setPayloadSize(static_cast<int>(capwire::elementBytes(m_list.get())));
}

CapBytes CapSupportFramebufferResolution::serialize() const
{
    capwire::Writer writer;
    capwire::writeElements(writer, m_list.get());
    // Elements in list order, wrapped with the item's type.
    return writer.item(getCapabilityType());
}

std::string CapSupportFramebufferResolution::toString() const
{
    std::string text = CapBase::toString() + "(FramebufferResolution)";
    if (m_list)
        for (const auto& info : *m_list)
            if (info)
                text += "\n" + info->toString();
    return text;
}

// --- CapSupportRectEncoding (5) -----------------------------------------------

void CapSupportRectEncoding::initialize()
{
    CapBase::initialize(kType, 2, 0);
    m_list = std::make_unique<RectEncodingInfoList>();
}

void CapSupportRectEncoding::initialize(const unsigned char* data, size_t available)
{
    ByteReader reader(data, available);
    setCapabilityType(reader.u8());
    setPayloadSize(reader.u8());
    setHeaderSize(2);
    clearTrailingPayload();
    m_list = std::make_unique<RectEncodingInfoList>();
    // Same bounds as item 4, with the rectangle element size.
    capwire::readElements<RectEncodingInfo>(*m_list, data, available, 2, 2 + getPayloadSize(),
                                            kMaxPayload / RectEncodingInfo::kWireSize);
}

int CapSupportRectEncoding::add(RectEncodingInfo* info)
{
    const int count = capwire::appendElement(m_list.get(), std::unique_ptr<RectEncodingInfo>(info), 0, kMaxPayload);
    if (count >= 0)
        updatePayloadSize();
    return count;
}

int CapSupportRectEncoding::add(unsigned char type, unsigned char sub, unsigned short alignX, unsigned short alignY,
                                unsigned short unitWidth, unsigned short unitHeight, unsigned short minWidth,
                                unsigned short minHeight, unsigned short maxWidth, unsigned short maxHeight,
                                unsigned short throughput, unsigned short alignPic)
{
    // Gives -1 when the list was replaced by a null one; no element is built then.
    if (!m_list)
        return -1;
    return add(new RectEncodingInfo(type, sub, alignX, alignY, unitWidth, unitHeight, minWidth, minHeight, maxWidth,
                                    maxHeight, throughput, alignPic));
}

void CapSupportRectEncoding::setSupportRectEncodingInfoList(std::unique_ptr<RectEncodingInfoList> list)
{
    m_list = std::move(list);
    updatePayloadSize();
}

void CapSupportRectEncoding::destroyInfoElements()
{
    // The elements are cleared, but the payload size is not recomputed here.
    if (m_list)
        m_list->clear();
}

void CapSupportRectEncoding::updatePayloadSize()
{
    setPayloadSize(static_cast<int>(capwire::elementBytes(m_list.get())));
}

unsigned short CapSupportRectEncoding::combined(unsigned short (RectEncodingInfo::*field)() const, Combine how) const
{
    // Only nonzero values take part, so an element that leaves a field at 0 does not pull the
    // result to 0. When no value is nonzero, the result is 0.
    CapCalc calc;
    if (m_list)
        for (const auto& info : *m_list)
            if (info && (info.get()->*field)() != 0)
                calc.values.push_back((info.get()->*field)());
    switch (how) {
    // The int result is cut to 16 bits.
    case Combine::Lcm: return static_cast<unsigned short>(calc.calcLcm());
    case Combine::Largest: return static_cast<unsigned short>(calc.calcMax());
    case Combine::Smallest: return static_cast<unsigned short>(calc.calcMin());
    }
    // Reached only for a Combine value outside the three cases.
    return 0;
}

// The lcm is a multiple of every element's alignment: alignments 8 and 12 give 24.
unsigned short CapSupportRectEncoding::getAlignX() const { return combined(&RectEncodingInfo::getAlignX, Combine::Lcm); }
unsigned short CapSupportRectEncoding::getAlignY() const { return combined(&RectEncodingInfo::getAlignY, Combine::Lcm); }
unsigned short CapSupportRectEncoding::getUnitWidth() const
{
    return combined(&RectEncodingInfo::getUnitWidth, Combine::Lcm);
}
unsigned short CapSupportRectEncoding::getUnitHeight() const
{
    return combined(&RectEncodingInfo::getUnitHeight, Combine::Lcm);
}
// The largest minimum meets every element's minimum: 16 and 32 give 32.
unsigned short CapSupportRectEncoding::getMinWidth() const
{
    return combined(&RectEncodingInfo::getMinWidth, Combine::Largest);
}
unsigned short CapSupportRectEncoding::getMinHeight() const
{
    return combined(&RectEncodingInfo::getMinHeight, Combine::Largest);
}
// The smallest maximum stays within every element's maximum: 1920 and 1280 give 1280.
unsigned short CapSupportRectEncoding::getMaxWidth() const
{
    return combined(&RectEncodingInfo::getMaxWidth, Combine::Smallest);
}
unsigned short CapSupportRectEncoding::getMaxHeight() const
{
    return combined(&RectEncodingInfo::getMaxHeight, Combine::Smallest);
}
// Throughput takes the smallest nonzero value over all elements.
unsigned short CapSupportRectEncoding::getThroughput() const
{
    return combined(&RectEncodingInfo::getThroughput, Combine::Smallest);
}
unsigned short CapSupportRectEncoding::getAlignPic() const
{
    return combined(&RectEncodingInfo::getAlignPic, Combine::Lcm);
}

bool CapSupportRectEncoding::isSupportEncoding(unsigned char type, unsigned char sub) const
{
    if (!m_list)
        return false;
    for (const auto& info : *m_list)
        if (info && info->isSupportEncoding(type, sub))
            return true;
    return false;
}

CapBytes CapSupportRectEncoding::serialize() const
{
    capwire::Writer writer;
    capwire::writeElements(writer, m_list.get());
    return writer.item(getCapabilityType());
}

std::string CapSupportRectEncoding::toString() const
{
    // The COMMON line shows the merged values, then each element follows on its own line.
    std::string text = CapBase::toString() + "(SupportRectEncoding)" + "\n" +
                       capwire::format("COMMON: Align=(%d,%d), RectUnit=%dx%d, RectMin=%dx%d, RectMax=%dx%d, "
                                       "Thrput=%d, AlignPic=%d",
                                       getAlignX(), getAlignY(), getUnitWidth(), getUnitHeight(), getMinWidth(),
                                       getMinHeight(), getMaxWidth(), getMaxHeight(), getThroughput(), getAlignPic());
    if (m_list)
        for (const auto& info : *m_list)
            if (info)
                text += "\n" + info->toString();
    return text;
}
