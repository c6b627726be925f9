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

#include "Engine/common/Capability/CapBase.h"
#include "Engine/common/Capability/CapClientResolution.h"
#include "Engine/common/Capability/CapEncodingItems.h"
#include "Engine/common/Capability/CapIdentityItems.h"
#include "Engine/common/Capability/CapMovieAudioItems.h"
#include "Engine/common/Capability/CapSessionItems.h"
#include "Engine/common/Capability/CapabilityAccessors.h"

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

    // Forwarding accessors (tables in CapabilityAccessors.h). A query on an
    // item that was removed from the block answers as the item's defaults
    // would (platform 255, panel 800 x 600, flags clear, no list); a setter
    // on it changes nothing.
#define LUMORA_CAP_DECLARE_GETTER(Item, Type, name, call) \
    Type name() const { return static_cast<Type>(read<Item>().call); }
#define LUMORA_CAP_DECLARE_SETTER(Item, Type, name, itemSetter) \
    void name(Type value)                                      \
    {                                                          \
        if (Item* item = getItem<Item>())                      \
            item->itemSetter(value);                           \
    }
#define LUMORA_CAP_DECLARE_FLAG(Item, test, setter) \
    LUMORA_CAP_DECLARE_GETTER(Item, bool, test, test()) \
    LUMORA_CAP_DECLARE_SETTER(Item, bool, setter, setter)
#define LUMORA_CAP_DECLARE_ENCODING(name, word) \
    bool name() const { return isSupportEncoding(static_cast<unsigned short>(word)); }
#define LUMORA_CAP_DECLARE_RAWEX_BIT(name, bit) \
    bool name() const { return capbits::test(getSupportAudioEncodingSubformatRAWEX(), bit); }
#define LUMORA_CAP_DECLARE_FCN_DEVICE(name, bit) \
    bool name(unsigned char device) const { return read<CapForwardCoordinatesviaNetwork>().isDeviceSupportFormat(device, bit); }
#define LUMORA_CAP_DECLARE_MOVIE_FORMAT(getter, bit) \
    const MovieSendingFormatInfo* getter() const { return getMovieSendingFormatInfo(bit); }
    LUMORA_CAP_GETTERS(LUMORA_CAP_DECLARE_GETTER)
    LUMORA_CAP_SETTERS(LUMORA_CAP_DECLARE_SETTER)
    LUMORA_CAP_FLAGS(LUMORA_CAP_DECLARE_FLAG)
    LUMORA_CAP_NAMED_ENCODINGS(LUMORA_CAP_DECLARE_ENCODING)
    LUMORA_CAP_RAWEX_BITS(LUMORA_CAP_DECLARE_RAWEX_BIT)
    LUMORA_CAP_FCN_DEVICE_TESTS(LUMORA_CAP_DECLARE_FCN_DEVICE)
    LUMORA_CAP_MOVIE_FORMAT_INFOS(LUMORA_CAP_DECLARE_MOVIE_FORMAT)
#undef LUMORA_CAP_DECLARE_GETTER
#undef LUMORA_CAP_DECLARE_SETTER
#undef LUMORA_CAP_DECLARE_FLAG
#undef LUMORA_CAP_DECLARE_ENCODING
#undef LUMORA_CAP_DECLARE_RAWEX_BIT
#undef LUMORA_CAP_DECLARE_FCN_DEVICE
#undef LUMORA_CAP_DECLARE_MOVIE_FORMAT

    // Forwarding accessors with arguments.
    void setPlatformAndVariation(unsigned char platform, unsigned char variation);
    unsigned char getVersionChar(int index) const { return read<CapIMFirmwareVersion>().getVersionChar(index); }
    void setVersionChar(int index, unsigned char character);
    void setPanelResolution(unsigned short width, unsigned short height);
    // The argument is not used.
    unsigned char getPanelResolutionReserved1(unsigned char) const { return read<CapPanelResolution>().getReserved1(); }
    unsigned char getPanelResolutionReserved2(unsigned char) const { return read<CapPanelResolution>().getReserved2(); }
    // Null when the item was removed. Replacing a list does not recompute
    // the block's payload size.
    FramebufferResolutionInfoList* getFramebufferResolutionInfoList() const;
    void setFramebufferResolutionInfoList(std::unique_ptr<FramebufferResolutionInfoList> list);
    RectEncodingInfoList* getSupportRectEncodingInfoList() const;
    void setSupportRectEncodingInfoList(std::unique_ptr<RectEncodingInfoList> list);
    bool isSupportEncoding(unsigned char type, unsigned char sub) const
    {
        return read<CapSupportRectEncoding>().isSupportEncoding(type, sub);
    }
    // The word's low byte is the type, its high byte the sub-type.
    bool isSupportEncoding(unsigned short word) const { return read<CapSupportRectEncoding>().isSupportEncoding(word); }
    void setSupportMovieEncodingFunctionSupportFlagAndSupportedEncoding(unsigned char flag, unsigned char encoding);
    bool isSupportSendingMode(unsigned char mode) const { return read<CapMovieSendingFormat>().isSupportSendingMode(mode); }
    bool isSupportVideoFormat(unsigned char format) const
    {
        return read<CapMovieSendingFormat>().isSupportVideoFormat(format);
    }
    // The first entry sharing a bit with the format (owned by the block), or null.
    const MovieSendingFormatInfo* getMovieSendingFormatInfo(unsigned char format) const
    {
        return read<CapMovieSendingFormat>().getMovieSendingFormatInfo(format);
    }
    // Owned by the block; null when the item was removed.
    const MovieSendingFormatInfoList* getMovieSendingFormatInfoList() const;
    bool isSupportResolutionID(unsigned char id) const { return read<CapClientResolution>().isSupportResolutionID(id); }
    void setSupportResolutionID(unsigned char id, bool on);

    // Answers derived from several items.
    // Platform codes 0 to 4: the older projector families.
    bool isVolm2Hoxe() const;
    // The data frame: the panel size when the projector is of an older family
    // or its first frame buffer has the panel's size, else 800 (for either
    // side). A block without a frame-buffer entry has no size to match.
    unsigned short getDataWidth(unsigned short depth) const;
    unsigned short getDataHeight(unsigned short depth) const;
    // The first frame buffer's depth when it matches the panel on a newer
    // family, else by the asked depth (8, 24, 32: 32; 16: 16; others 0).
    unsigned short getDataBpp(unsigned short depth) const;
    bool isPcResizeRequired(unsigned short width, unsigned short height) const;
    bool isHighQualityResizeRequired(unsigned short width, unsigned short height) const;
    unsigned short getDesktopOverCheckWidth() const;
    unsigned short getDesktopOverCheckHeight() const;
    bool isDesktopOverCheckWidth(unsigned short width) const;
    bool isDesktopOverCheckHeight(unsigned short height) const;
    unsigned int getDesktopOverCheckFlag(unsigned short width, unsigned short height) const;
    // Encoding words by protocol generation and content (0xFFFF: none usable).
#define LUMORA_CAP_DECLARE_ENCODING_CHOICE(name, rule) unsigned short name(unsigned short depth) const;
    LUMORA_CAP_ENCODING_CHOICES(LUMORA_CAP_DECLARE_ENCODING_CHOICE)
#undef LUMORA_CAP_DECLARE_ENCODING_CHOICE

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
    // The block's item of a class, or an item with the class's defaults
    // when it was removed.
    template <class Item>
    const Item& read() const
    {
        if (const Item* item = getItem<Item>())
            return *item;
        static const Item defaults;
        return defaults;
    }
    // The first frame-buffer entry, or null.
    const FramebufferResolutionInfo* firstFramebuffer() const;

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
