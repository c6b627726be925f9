/*
 * Holds item 11's flag byte, two reserved bytes and an ordered list of resolution IDs. The payload
 * size is kept at 3 plus the list length as the list changes, and the item is read and written in
 * the wire form the header gives.
 */
#include "Engine/common/Capability/CapClientResolution.h"

#include <algorithm>

#include "Base/ByteReader.h"
#include "Engine/common/Capability/CapWire.h"

void CapClientResolution::initialize() { initialize(0, 0, 0, {}); }

void CapClientResolution::initialize(unsigned char flag, unsigned char reserved1, unsigned char reserved2,
                                     const CapBytes& ids)
{
    CapBase::initialize(kType, 3, kFixedPayload);
    m_flag = flag;
    m_reserved1 = reserved1;
    m_reserved2 = reserved2;
    m_ids.clear();
    for (unsigned char id : ids)
        setSupportResolutionID(id, true);
    updatePayloadSize();
}

void CapClientResolution::initialize(const unsigned char* data, size_t available)
{
    ByteReader reader(data, available);
    setCapabilityType(reader.u8());
    setPayloadSize(reader.u16le());
    setHeaderSize(3);
    clearTrailingPayload();
    m_flag = reader.u8();
    m_reserved1 = reader.u8();
    m_reserved2 = reader.u8();
    m_ids.clear();
    // IDs start after the 3-byte header and the 3 fixed bytes. A payload of 5 gives 2 IDs, at item
    // bytes 6 and 7; a payload of 3 or less gives none.
    const size_t idCount = getPayloadSize() > kFixedPayload ? static_cast<size_t>(getPayloadSize() - kFixedPayload) : 0;
    for (unsigned char id : capwire::slice(data, available, 3 + kFixedPayload, 3 + kFixedPayload + idCount)) {
        // A repeated ID is kept once; the payload size stays as it was read.
        if (!isSupportResolutionID(id))
            m_ids.push_back(id);
    }
}

void CapClientResolution::setResolutionIDs(const CapBytes& ids)
{
    // Only the first kMaxResolutionIDs entries are kept.
    m_ids.assign(ids.begin(), ids.begin() + static_cast<long>(std::min(ids.size(), kMaxResolutionIDs)));
    updatePayloadSize();
}

void CapClientResolution::setSupportResolutionID(unsigned char id, bool on)
{
    const auto found = std::find(m_ids.begin(), m_ids.end(), id);
    if (on && found == m_ids.end() && m_ids.size() < kMaxResolutionIDs)
        m_ids.push_back(id);
    else if (!on && found != m_ids.end())
        m_ids.erase(found);
    else
        return;
    updatePayloadSize();
}

bool CapClientResolution::isSupportResolutionID(unsigned char id) const
{
    return std::find(m_ids.begin(), m_ids.end(), id) != m_ids.end();
}

const char* CapClientResolution::resolutionName(unsigned char id)
{
    static const char* const names[] = {"0640x0480", "0800x0600", "1024x0768", "1280x0960",
                                        "1280x1024", "1400x1050", "1280x0768", "1280x0800",
                                        "1440x0900", "1600x1200", "1920x1200"};
    // Example: ID 2 gives "1024x0768"; IDs from 11 up give "unknown".
    return id < std::size(names) ? names[id] : "unknown";
}

CapBytes CapClientResolution::serialize() const
{
    capwire::Writer writer;
    writer.u8(m_flag);
    writer.u8(m_reserved1);
    writer.u8(m_reserved2);
    // The IDs go out in list order after the three fixed bytes.
    writer.append(m_ids);
    return writer.item(getCapabilityType());
}

std::string CapClientResolution::toString() const
{
    std::string text = CapBase::toString() + "(ClientResolution)" + "\n" +
                       capwire::flagLines({{"isSupportClientResolution=%d\n", isSupportClientResolution()}});
    // One line per listed ID, in list order.
    for (unsigned char id : m_ids)
        text += capwire::format("resolutionID # %02d [%s] is supported.\n", id, resolutionName(id));
    return text;
}
