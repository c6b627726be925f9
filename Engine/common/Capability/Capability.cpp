/*
 * Builds, parses and writes back one projector's capability block. initialize() fills m_items with
 * one default item per type from the kItemKinds table. parse starts from that default set, reads
 * the head's header, swaps in a repaired twin for a known-bad block, then walks the items after
 * the head's reserved byte and lets each known type re-read itself in place. The supplement runs
 * only when a type-0 head was walked and the caller asked for it. serialize joins the items and
 * rewrites the head's size field; updateAllCapabilityPayloadSize stores the same value in the
 * head, and every parse and every append that finds its item ends with it.
 */
#include "Engine/common/Capability/Capability.h"

#include <algorithm>
#include <cstring>

#include "Engine/common/Capability/CapabilityBadBlocks.h"

namespace {

// How the block makes and re-reads the item of each type 0 to 14.
struct ItemKind {
    std::unique_ptr<CapBase> (*make)();
    void (*read)(CapBase& item, const unsigned char* data, size_t available);
};

template <class Item>
std::unique_ptr<CapBase> makeItem()
{
    return std::make_unique<Item>();
}

template <class Item>
void readItem(CapBase& item, const unsigned char* data, size_t available)
{
    // When the item held for this type is not of the table's class, the cast fails and the bytes
    // are not read.
    if (auto* typed = dynamic_cast<Item*>(&item))
        typed->initialize(data, available);
}

template <class Item>
constexpr ItemKind kind()
{
    return {makeItem<Item>, readItem<Item>};
}

// parse indexes this table by the type number it reads, and initialize() pushes items in this
// order, so row i must be the class whose kType is i; that keeps m_items in type order.
constexpr ItemKind kItemKinds[Capability::kItemTypeCount] = {
    kind<CapAllCapability>(),
    kind<CapClientIdentifier>(),
    kind<CapIMFirmwareVersion>(),
    kind<CapPanelResolution>(),
    kind<CapSupportFramebufferResolution>(),
    kind<CapSupportRectEncoding>(),
    kind<CapSupportMovieEncoding>(),
    kind<CapSupportAudioEncoding>(),
    kind<CapProjectorFunction>(),
    kind<CapMovieSendingFormat>(),
    kind<CapMultiPC>(),
    kind<CapClientResolution>(),
    kind<CapForwardCoordinatesviaNetwork>(),
    kind<CapPoolData>(),
    kind<CapProjectorExtendedFunction>(),
};

// Bytes after the head item's 3-byte header: its reserved byte.
constexpr size_t kHeadReservedBytes = 1;

} // namespace

Capability::Capability() { initialize(); }

Capability::Capability(unsigned char* area) { initialize(area); }

Capability::Capability(const unsigned char* data, size_t available) { initialize(data, available); }

Capability::Capability(const CapBytes& bytes) { initialize(bytes); }

Capability::Capability(unsigned char platform, unsigned char variation, const std::string& version)
{
    initialize(platform, variation, version);
}

Capability::Capability(const std::string& path) { initialize(path); }

Capability::Capability(const Capability& other)
{
    // Going through the wire form gives the copy items of its own, built from the source's current
    // values.
    const CapBytes bytes = other.serialize();
    parse(bytes.data(), bytes.size(), false);
    // The source already carries the supplement's effect.
    m_supplemented = true;
}

Capability::~Capability() { destroyCapabilityElements(); }

void Capability::initialize()
{
    // Clearing also resets m_supplemented, so the next parse or platform initialisation may
    // supplement again.
    destroyCapabilityElements();
    m_items.clear();
    for (const ItemKind& itemKind : kItemKinds)
        m_items.push_back(itemKind.make());
    updateAllCapabilityPayloadSize();
}

void Capability::initialize(unsigned char* area) { parse(area, kAreaSize, true); }

void Capability::initialize(const unsigned char* data, size_t available) { parse(data, available, true); }

void Capability::initialize(const CapBytes& bytes) { parse(bytes.data(), bytes.size(), true); }

void Capability::initialize(unsigned char platform, unsigned char variation, const std::string& version)
{
    // Starts from the defaults, so every item not set here keeps its class's values until
    // supplement() fills them by platform code.
    initialize();
    if (auto* identifier = getItem<CapClientIdentifier>())
        identifier->setPlatformAndVariation(platform, variation);
    if (auto* firmware = getItem<CapIMFirmwareVersion>())
        firmware->setVersionString(version);
    supplement();
    // Recomputed after the supplement, since it may change items and so the block's length.
    updateAllCapabilityPayloadSize();
}

void Capability::initialize(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        initialize();
        return;
    }
    CapBytes bytes;
    unsigned char buffer[4096];
    size_t count = 0;
    // fread returns 0 both at the end and on a read error, so an error ends the loop and the bytes
    // read so far are parsed.
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + count);
    std::fclose(file);
    initialize(bytes);
}

void Capability::initialize(const Capability& other)
{
    const CapBytes bytes = other.serialize();
    parse(bytes.data(), bytes.size(), true);
}

void Capability::destroyCapabilityElements()
{
    m_items.clear();
    m_supplemented = false;
}

void Capability::parse(const unsigned char* data, size_t available, bool runSupplement)
{
    // Every type missing from the data keeps its default item; this also clears m_supplemented.
    initialize();
    // A null pointer counts as zero bytes received, so every read below sees an empty range.
    if (!data)
        available = 0;

    int type = 0;
    int headerSize = 0;
    int payloadSize = 0;
    const bool headerRead = CapBase::parse(data, available, &type, &headerSize, &payloadSize);
    if (headerRead) {
        const size_t blockSize = static_cast<size_t>(headerSize) + static_cast<size_t>(payloadSize);
        // blockSize is the head's header plus the payload it claims. When a twin is returned, only
        // it is read from here on, bounded by kEntrySize, and the head's header is read again from
        // it.
        if (const unsigned char* repaired = capbadblocks::repairedTwin(data, available, blockSize)) {
            // Only the repaired twin is read from here on.
            data = repaired;
            available = capbadblocks::kEntrySize;
            CapBase::parse(data, available, &type, &headerSize, &payloadSize);
        }
    }

    // Only a block starting with a type-0 head is walked; any other block keeps the defaults and
    // gets no supplement.
    const bool walked = headerRead && type == CapAllCapability::kType;
    if (walked) {
        kItemKinds[CapAllCapability::kType].read(*getAllCapability(), data, available);
        // The walk stops at the head's claimed end or the bytes received, whichever comes first:
        // 1024 bytes received and a payload of 200 give end = 203. Items start at 4, after the
        // 3-byte header and the reserved byte.
        const size_t end = std::min(available, 3 + static_cast<size_t>(payloadSize));
        size_t position = 3 + kHeadReservedBytes;
        while (position < end) {
            int itemType = 0;
            int itemHeaderSize = 0;
            int itemPayloadSize = 0;
            // A header that cannot be read ends the walk; the items read so far stay.
            if (!CapBase::parse(data + position, available - position, &itemType, &itemHeaderSize, &itemPayloadSize))
                break;
            // Types 15 and above are skipped, yet their length still moves the cursor.
            if (itemType < kItemTypeCount)
                if (CapBase* item = getCapBaseFromTypeNumber(static_cast<unsigned char>(itemType)))
                    kItemKinds[itemType].read(*item, data + position, available - position);
            // The cursor moves by the item's declared header and payload, whether or not it was
            // read.
            position += static_cast<size_t>(itemHeaderSize) + static_cast<size_t>(itemPayloadSize);
        }
    }
    if (walked && runSupplement)
        supplement();
    // A caller that skips the supplement marks the block as already supplemented, so a later
    // supplement() call does nothing.
    if (!runSupplement)
        m_supplemented = true;
    updateAllCapabilityPayloadSize();
}

CapBytes Capability::serialize() const
{
    CapBytes bytes;
    bytes.reserve(kAreaSize);
    // headAt is the offset of the first type-0 item in the output; only its size field is
    // rewritten.
    size_t headAt = 0;
    bool hasHead = false;
    for (const auto& item : m_items) {
        if (item->getCapabilityType() == CapAllCapability::kType && !hasHead) {
            headAt = bytes.size();
            hasHead = true;
        }
        const CapBytes itemBytes = item->serialize();
        bytes.insert(bytes.end(), itemBytes.begin(), itemBytes.end());
    }
    // The head counts every byte after its own header, whatever size it
    // holds at the moment: setters of the items do not tell the block.
    if (hasHead && bytes.size() >= headAt + 3) {
        // Example: 150 bytes in all with the head at 0 give 147, written low byte first as 0x93,
        // 0x00.
        const size_t payloadSize = bytes.size() - headAt - 3;
        bytes[headAt + 1] = static_cast<unsigned char>(payloadSize & 0xFF);
        bytes[headAt + 2] = static_cast<unsigned char>((payloadSize >> 8) & 0xFF);
    }
    return bytes;
}

int Capability::updateAllCapabilityPayloadSize()
{
    CapBase* head = getAllCapability();
    if (!head)
        return 0;
    // The head's header size is subtracted, so with a 3-byte head this is the block's length minus
    // 3.
    const int payloadSize = static_cast<int>(serialize().size()) - head->getHeaderSize();
    head->setPayloadSize(payloadSize);
    return payloadSize;
}

CapBase* Capability::getCapBaseFromTypeNumber(unsigned char type) const
{
    // Linear search; the first item of the type wins.
    for (const auto& item : m_items)
        if (item->getCapabilityType() == type)
            return item.get();
    return nullptr;
}

CapBase* Capability::removeCapBaseWithTypeNumber(unsigned char type)
{
    const auto found = std::find_if(m_items.begin(), m_items.end(),
                                    [type](const auto& item) { return item->getCapabilityType() == type; });
    if (found == m_items.end())
        return nullptr;
    // The pointer is released before the slot is erased, so erasing does not delete the item the
    // caller now owns.
    CapBase* item = found->release();
    m_items.erase(found);
    return item;
}

int Capability::addFramebufferResolutionInfo(unsigned char colorspace, unsigned short maxWidth,
                                             unsigned short maxHeight)
{
    return appendTo<CapSupportFramebufferResolution>(
        [&](CapSupportFramebufferResolution& item) { return item.add(colorspace, maxWidth, maxHeight); });
}

int Capability::addFramebufferResolutionInfo(FramebufferResolutionInfo* info)
{
    // Holding the pointer here deletes it when the item was removed and the append never runs.
    std::unique_ptr<FramebufferResolutionInfo> owned(info);
    return appendTo<CapSupportFramebufferResolution>(
        [&](CapSupportFramebufferResolution& item) { return item.add(owned.release()); });
}

int Capability::addRectEncodingInfo(unsigned char type, unsigned char sub, unsigned short alignX,
                                    unsigned short alignY, unsigned short unitWidth, unsigned short unitHeight,
                                    unsigned short minWidth, unsigned short minHeight, unsigned short maxWidth,
                                    unsigned short maxHeight, unsigned short throughput, unsigned short alignPic)
{
    return appendTo<CapSupportRectEncoding>([&](CapSupportRectEncoding& item) {
        return item.add(type, sub, alignX, alignY, unitWidth, unitHeight, minWidth, minHeight, maxWidth, maxHeight,
                        throughput, alignPic);
    });
}

int Capability::addRectEncodingInfo(RectEncodingInfo* info)
{
    std::unique_ptr<RectEncodingInfo> owned(info);
    return appendTo<CapSupportRectEncoding>(
        [&](CapSupportRectEncoding& item) { return item.add(owned.release()); });
}

int Capability::addMovieSendingFormatInfo(unsigned char videoFormat, unsigned char videoFormatReserved,
                                          unsigned char audioFormat, unsigned char audioFormatReserved,
                                          unsigned short maxWidth, unsigned short maxHeight,
                                          unsigned char maxBitRate, unsigned char maxFrameRate,
                                          unsigned char specialSupportFlags, unsigned char reserved)
{
    return appendTo<CapMovieSendingFormat>([&](CapMovieSendingFormat& item) {
        return item.add(videoFormat, videoFormatReserved, audioFormat, audioFormatReserved, maxWidth, maxHeight,
                        maxBitRate, maxFrameRate, specialSupportFlags, reserved);
    });
}

int Capability::addMovieSendingFormatInfo(MovieSendingFormatInfo* info)
{
    std::unique_ptr<MovieSendingFormatInfo> owned(info);
    return appendTo<CapMovieSendingFormat>(
        [&](CapMovieSendingFormat& item) { return item.add(owned.release()); });
}

// A null stream falls back to stdout, as in print and dump.
void Capability::printName(FILE* out) const { std::fprintf(out ? out : stdout, "%s\n", m_name.c_str()); }

std::string Capability::toString() const
{
    std::string text;
    // Each item's text is followed by a blank line, the last one included.
    for (const auto& item : m_items)
        text += item->toString() + "\n\n";
    return text;
}

void Capability::print(FILE* out) const
{
    FILE* stream = out ? out : stdout;
    for (const auto& item : m_items) {
        std::fprintf(stream, "\n");
        item->print(stream);
    }
}

void Capability::dump(FILE* out) const
{
    FILE* stream = out ? out : stdout;
    for (const auto& item : m_items) {
        std::fprintf(stream, "\n");
        item->dump(stream);
    }
}
