#pragma once
// One projector's capability block: a type-0 head item followed by typed
// items, held as exactly one item of each type 0 to 14 in type order.
//
// A received block lies at the start of a 1024-byte area. Parsing never reads
// past the bytes received (the area, or a vector's or file's length): an
// item's field beyond them reads as 0, and the walk over the items stops at
// the area's end. Two known-bad blocks are replaced by their repaired twins
// before the walk, and older platforms get their missing values filled in
// (the supplement) once per initialisation.
//
// The class takes no lock; its owner uses it from one thread at a time.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CapBase.h"
#include "CapClientResolution.h"
#include "CapEncodingItems.h"
#include "CapIdentityItems.h"
#include "CapMovieAudioItems.h"
#include "CapSessionItems.h"

class LUMORA_EXPORT Capability {
public:
    static constexpr size_t kAreaSize = CapBase::kReceivedAreaSize;
    static constexpr int kItemTypeCount = 15;

    Capability();
    // A received block at the start of a 1024-byte area.
    explicit Capability(unsigned char* area);
    Capability(const unsigned char* data, size_t available);
    explicit Capability(const CapBytes& bytes);
    // A block for an older projector family that sends none: the platform,
    // its variation and the family's code as the firmware version.
    Capability(unsigned char platform, unsigned char variation, const std::string& version);
    // A block read from a file; a file that cannot be opened gives the
    // default block.
    explicit Capability(const std::string& path);
    // The source's wire form, parsed without running the supplement again.
    Capability(const Capability& other);
    Capability& operator=(const Capability&) = delete;
    ~Capability();

    void initialize();
    void initialize(unsigned char* area);
    void initialize(const unsigned char* data, size_t available);
    void initialize(const CapBytes& bytes);
    void initialize(unsigned char platform, unsigned char variation, const std::string& version);
    void initialize(const std::string& path);
    // The source's wire form parsed as a received block, supplement included.
    void initialize(const Capability& other);
    void destroyCapabilityElements();

    CapBytes serialize() const;
    // Sets the head item's payload size to the block's length minus 3 and
    // returns it.
    int updateAllCapabilityPayloadSize();

    // The first item of the type, or null.
    CapBase* getCapBaseFromTypeNumber(unsigned char type) const;
    // Takes the first item of the type out of the block; the caller owns
    // (and deletes) it. Null when there is none.
    CapBase* removeCapBaseWithTypeNumber(unsigned char type);
    // The item of a class, or null when it was removed.
    template <class Item>
    Item* getItem() const
    {
        return dynamic_cast<Item*>(getCapBaseFromTypeNumber(Item::kType));
    }

    CapBase* getAllCapability() const { return getCapBaseFromTypeNumber(CapAllCapability::kType); }
    CapBase* getClientIdentifier() const { return getCapBaseFromTypeNumber(CapClientIdentifier::kType); }
    CapBase* getIMFirmwareVersion() const { return getCapBaseFromTypeNumber(CapIMFirmwareVersion::kType); }
    CapBase* getPanelResolution() const { return getCapBaseFromTypeNumber(CapPanelResolution::kType); }
    CapBase* getSupportFramebufferResolution() const
    {
        return getCapBaseFromTypeNumber(CapSupportFramebufferResolution::kType);
    }
    CapBase* getSupportRectEncoding() const { return getCapBaseFromTypeNumber(CapSupportRectEncoding::kType); }
    CapBase* getSupportMovieEncoding() const { return getCapBaseFromTypeNumber(CapSupportMovieEncoding::kType); }
    CapBase* getSupportAudioEncoding() const { return getCapBaseFromTypeNumber(CapSupportAudioEncoding::kType); }
    CapBase* getProjectorFunction() const { return getCapBaseFromTypeNumber(CapProjectorFunction::kType); }
    CapBase* getMovieSendingFormat() const { return getCapBaseFromTypeNumber(CapMovieSendingFormat::kType); }
    CapBase* getMultiPC() const { return getCapBaseFromTypeNumber(CapMultiPC::kType); }
    CapBase* getClientResolution() const { return getCapBaseFromTypeNumber(CapClientResolution::kType); }
    CapBase* getForwardCoordinatesviaNetwork() const
    {
        return getCapBaseFromTypeNumber(CapForwardCoordinatesviaNetwork::kType);
    }
    CapBase* getPoolData() const { return getCapBaseFromTypeNumber(CapPoolData::kType); }
    CapBase* getProjectorExtendedFunction() const
    {
        return getCapBaseFromTypeNumber(CapProjectorExtendedFunction::kType);
    }

    CapBase* removeAllCapability() { return removeCapBaseWithTypeNumber(CapAllCapability::kType); }
    CapBase* removeClientIdentifier() { return removeCapBaseWithTypeNumber(CapClientIdentifier::kType); }
    CapBase* removeIMFirmwareVersion() { return removeCapBaseWithTypeNumber(CapIMFirmwareVersion::kType); }
    CapBase* removePanelResolution() { return removeCapBaseWithTypeNumber(CapPanelResolution::kType); }
    CapBase* removeSupportFramebufferResolution()
    {
        return removeCapBaseWithTypeNumber(CapSupportFramebufferResolution::kType);
    }
    CapBase* removeSupportRectEncoding() { return removeCapBaseWithTypeNumber(CapSupportRectEncoding::kType); }
    CapBase* removeSupportMovieEncoding() { return removeCapBaseWithTypeNumber(CapSupportMovieEncoding::kType); }
    CapBase* removeSupportAudioEncoding() { return removeCapBaseWithTypeNumber(CapSupportAudioEncoding::kType); }
    CapBase* removeProjectorFunction() { return removeCapBaseWithTypeNumber(CapProjectorFunction::kType); }
    CapBase* removeMovieSendingFormat() { return removeCapBaseWithTypeNumber(CapMovieSendingFormat::kType); }
    CapBase* removeMultiPC() { return removeCapBaseWithTypeNumber(CapMultiPC::kType); }
    CapBase* removeClientResolution() { return removeCapBaseWithTypeNumber(CapClientResolution::kType); }
    CapBase* removeForwardCoordinatesviaNetwork()
    {
        return removeCapBaseWithTypeNumber(CapForwardCoordinatesviaNetwork::kType);
    }
    CapBase* removePoolData() { return removeCapBaseWithTypeNumber(CapPoolData::kType); }
    CapBase* removeProjectorExtendedFunction()
    {
        return removeCapBaseWithTypeNumber(CapProjectorExtendedFunction::kType);
    }

    // Element appends; each returns the item's result (the new count, or -1)
    // and recomputes the block's payload size. -1 as well when the item was
    // removed.
    int addFramebufferResolutionInfo(unsigned char colorspace, unsigned short maxWidth, unsigned short maxHeight);
    int addFramebufferResolutionInfo(FramebufferResolutionInfo* info);
    int addRectEncodingInfo(unsigned char type, unsigned char sub, unsigned short alignX, unsigned short alignY,
                            unsigned short unitWidth, unsigned short unitHeight, unsigned short minWidth,
                            unsigned short minHeight, unsigned short maxWidth, unsigned short maxHeight,
                            unsigned short throughput, unsigned short alignPic);
    int addRectEncodingInfo(RectEncodingInfo* info);
    int addMovieSendingFormatInfo(unsigned char videoFormat, unsigned char videoFormatReserved,
                                  unsigned char audioFormat, unsigned char audioFormatReserved,
                                  unsigned short maxWidth, unsigned short maxHeight, unsigned char maxBitRate,
                                  unsigned char maxFrameRate, unsigned char specialSupportFlags,
                                  unsigned char reserved);
    int addMovieSendingFormatInfo(MovieSendingFormatInfo* info);

    // Fills in, by platform code, the values older projectors do not report;
    // runs at most once per initialisation.
    void supplement();
    bool isSupplemented() const { return m_supplemented; }

    std::string getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }
    void printName(FILE* out) const;
    std::string toString() const;
    void print(FILE* out) const;
    void dump(FILE* out) const;

private:
    void parse(const unsigned char* data, size_t available, bool runSupplement);
    // Finds the item of a class and, when there is one, runs the append and
    // recomputes the block's payload size.
    template <class Item, class Append>
    int appendTo(Append append);

    std::vector<std::unique_ptr<CapBase>> m_items;
    std::string m_name;
    bool m_supplemented = false;
};

template <class Item, class Append>
int Capability::appendTo(Append append)
{
    Item* item = getItem<Item>();
    if (!item)
        return -1;
    const int result = append(*item);
    updateAllCapabilityPayloadSize();
    return result;
}
