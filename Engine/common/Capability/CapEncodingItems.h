/*
 * Two fixed-size element classes hold one frame-buffer format or one rectangle encoding each. Each
 * can be built from defaults, from another element, from raw bytes or from field values. Copying
 * goes only through construction or initialize, because assignment is deleted. The two item
 * classes derive from CapBase and own a list of those elements through a unique_ptr, adding to it
 * or replacing it while their private updatePayloadSize keeps the declared size in step. The
 * rectangle item also folds the rules of all its elements into single limits through one private
 * routine, and both items answer whether an encoding word is among their elements.
 */
#pragma once
// The picture formats a projector accepts: frame-buffer pixel formats with
// their largest size (item 4) and rectangle encodings with the rules for the
// rectangles sent in them (item 5), and the encoding identifiers.
//
// Encoding word: sub-encoding type in the high byte, encoding type in the
// low byte; 0xFFFF names no encoding.
#include <string>

#include "Engine/common/Capability/CapBase.h"

namespace capencoding {
// Each constant is a word as word() builds it: for JPEG, word(7, 9) gives 9 << 8 | 7 = 0x0907. The
// low byte 7 is shared by every 0x..07 constant, and only the high byte tells them apart.
constexpr unsigned short RAW32 = 0x0000;
constexpr unsigned short RAW16 = 0x0100;
constexpr unsigned short RAW24 = 0x0200;
constexpr unsigned short ZLIB = 0x0006;
constexpr unsigned short JPEGALIGNED = 0x0607;
constexpr unsigned short RAWEXALIGNED = 0x0707;
constexpr unsigned short JPEG = 0x0907;
constexpr unsigned short ZVQ = 0x0B07;
constexpr unsigned short LZO = 0x0C07;
constexpr unsigned short RAWEX = 0x0D07;
constexpr unsigned short LZOEX = 0x0E07;
constexpr unsigned short JPEGEX = 0x0F07;
// Both WebRTC words share the low byte 0xFE, so only their high bytes separate them. Type 254 is
// 0xFE, one of the types whose sub byte RectEncodingInfo::isSupportEncoding compares.
constexpr unsigned short WebRTCVP8 = 0x01FE;
constexpr unsigned short WebRTCH264 = 0x02FE;
constexpr unsigned short None = 0xFFFF;

// The shift is done on int, so sub values up to 255 cannot overflow before the cast back to 16
// bits; word(0, 2) gives 0x0200, the RAW24 word.
constexpr unsigned short word(unsigned char type, unsigned char sub) { return static_cast<unsigned short>(sub << 8 | type); }
// The name of an encoding word in text output; "N/A" for words without one.
LUMORA_EXPORT const char* name(unsigned short word);
} // namespace capencoding

// One frame-buffer format: a colour-space byte whose low four bits are read as flags, a reserved
// byte, and the largest width and height. The member defaults are colour space 255 at 800 x 600.
class LUMORA_EXPORT FramebufferResolutionInfo {
public:
    // Six bytes: the colour-space and reserved bytes plus two 16-bit sizes.
    static constexpr size_t kWireSize = 6;

    FramebufferResolutionInfo() { initialize(); }
    FramebufferResolutionInfo(const FramebufferResolutionInfo& other) { initialize(other); }
    explicit FramebufferResolutionInfo(const CapBytes& bytes) { initialize(bytes); }
    // Reads kWireSize bytes with no length given, so data must hold at least six bytes.
    explicit FramebufferResolutionInfo(unsigned char* data) { initialize(data); }
    // The bounded form, also taken by the CapBytes constructor with the vector's own size.
    FramebufferResolutionInfo(const unsigned char* data, size_t available) { initialize(data, available); }
    FramebufferResolutionInfo(unsigned char colorspace, unsigned short maxWidth, unsigned short maxHeight)
    {
        initialize(colorspace, maxWidth, maxHeight);
    }
    // Assignment is deleted; to overwrite an existing element call initialize(other).
    FramebufferResolutionInfo& operator=(const FramebufferResolutionInfo&) = delete;

    void initialize();
    void initialize(const FramebufferResolutionInfo& other);
    void initialize(const CapBytes& bytes) { initialize(bytes.data(), bytes.size()); }
    void initialize(unsigned char* data) { initialize(data, kWireSize); }
    void initialize(const unsigned char* data, size_t available);
    void initialize(unsigned char colorspace, unsigned short maxWidth, unsigned short maxHeight);

    void setColorspaceID(unsigned char value) { m_colorspace = value; }
    void setReserved1(unsigned char value) { m_reserved1 = value; }
    void setMaxWidth(unsigned short value) { m_maxWidth = value; }
    void setMaxHeight(unsigned short value) { m_maxHeight = value; }
    unsigned char getColorspaceID() const { return m_colorspace; }
    unsigned char getReserved1() const { return m_reserved1; }
    unsigned short getMaxWidth() const { return m_maxWidth; }
    unsigned short getMaxHeight() const { return m_maxHeight; }

    // Bits 0 to 3 of the colour-space byte are tested one each. For id 0x0A the element is full
    // colour, little endian, X-and-R and padded with X, while the default 255 sets all four bits.
    bool isHighColor() const { return m_colorspace & 0x01; }
    bool isFullColor() const { return !isHighColor(); }
    bool isLittleEndian() const { return m_colorspace & 0x02; }
    bool isBigEndian() const { return !isLittleEndian(); }
    bool isXandB() const { return m_colorspace & 0x04; }
    bool isXandR() const { return !isXandB(); }
    bool isPaddingX() const { return m_colorspace & 0x08; }
    // 16 for high colour, else 32 with a padding byte, else 24.
    int getColorspaceBpp() const;
    // The name of a colour-space id; empty for ids without one.
    static const char* colorspaceName(unsigned char id);

    // Identity is by address, so a copy of the shared null object is not itself a null object.
    bool isNullObject() const { return this == getNullObject(); }
    static const FramebufferResolutionInfo* getNullObject();

    CapBytes serialize() const;
    std::string toString() const;

private:
    unsigned char m_colorspace = 255;
    unsigned char m_reserved1 = 0;
    unsigned short m_maxWidth = 800;
    unsigned short m_maxHeight = 600;
};

// One rectangle encoding: its type and sub-encoding bytes, then ten 16-bit rules on the position,
// size steps, bounds, throughput and picture alignment of rectangles sent in it.
class LUMORA_EXPORT RectEncodingInfo {
public:
    // Two single bytes plus ten 16-bit values give 22 bytes.
    static constexpr size_t kWireSize = 22;

    RectEncodingInfo() { initialize(); }
    RectEncodingInfo(const RectEncodingInfo& other) { initialize(other); }
    explicit RectEncodingInfo(const CapBytes& bytes) { initialize(bytes); }
    // As for the frame-buffer element, data must hold at least kWireSize (22) bytes.
    explicit RectEncodingInfo(unsigned char* data) { initialize(data); }
    RectEncodingInfo(const unsigned char* data, size_t available) { initialize(data, available); }
    RectEncodingInfo(unsigned char type, unsigned char sub, unsigned short alignX, unsigned short alignY,
                     unsigned short unitWidth, unsigned short unitHeight, unsigned short minWidth,
                     unsigned short minHeight, unsigned short maxWidth, unsigned short maxHeight,
                     unsigned short throughput, unsigned short alignPic)
    {
        initialize(type, sub, alignX, alignY, unitWidth, unitHeight, minWidth, minHeight, maxWidth, maxHeight,
                   throughput, alignPic);
    }
    RectEncodingInfo& operator=(const RectEncodingInfo&) = delete;

    void initialize();
    void initialize(const RectEncodingInfo& other);
    void initialize(const CapBytes& bytes) { initialize(bytes.data(), bytes.size()); }
    void initialize(unsigned char* data) { initialize(data, kWireSize); }
    void initialize(const unsigned char* data, size_t available);
    void initialize(unsigned char type, unsigned char sub, unsigned short alignX, unsigned short alignY,
                    unsigned short unitWidth, unsigned short unitHeight, unsigned short minWidth,
                    unsigned short minHeight, unsigned short maxWidth, unsigned short maxHeight,
                    unsigned short throughput, unsigned short alignPic);

    void setRfbEncodingType(unsigned char value) { m_type = value; }
    void setSubEncodingType(unsigned char value) { m_sub = value; }
    void setAlignX(unsigned short value) { m_alignX = value; }
    void setAlignY(unsigned short value) { m_alignY = value; }
    void setUnitWidth(unsigned short value) { m_unitWidth = value; }
    void setUnitHeight(unsigned short value) { m_unitHeight = value; }
    void setMinWidth(unsigned short value) { m_minWidth = value; }
    void setMinHeight(unsigned short value) { m_minHeight = value; }
    void setMaxWidth(unsigned short value) { m_maxWidth = value; }
    void setMaxHeight(unsigned short value) { m_maxHeight = value; }
    void setThroughput(unsigned short value) { m_throughput = value; }
    // The stored value is kept even for encodings that are not aligned, but getAlignPic hides it
    // as 0 while isAlignedEncoding is false.
    void setAlignPic(unsigned short value) { m_alignPic = value; }
    unsigned char getRfbEncodingType() const { return m_type; }
    unsigned char getSubEncodingType() const { return m_sub; }
    unsigned short getAlignX() const { return m_alignX; }
    unsigned short getAlignY() const { return m_alignY; }
    unsigned short getUnitWidth() const { return m_unitWidth; }
    unsigned short getUnitHeight() const { return m_unitHeight; }
    unsigned short getMinWidth() const { return m_minWidth; }
    unsigned short getMinHeight() const { return m_minHeight; }
    unsigned short getMaxWidth() const { return m_maxWidth; }
    unsigned short getMaxHeight() const { return m_maxHeight; }
    unsigned short getThroughput() const { return m_throughput; }
    // Meaningful only for the aligned encodings; 0 for every other element.
    unsigned short getAlignPic() const { return isAlignedEncoding() ? m_alignPic : 0; }

    bool isAlignedEncoding() const;
    // Types 0, 7 and 254 compare the sub-encoding type too; other types
    // match on the type alone.
    bool isSupportEncoding(unsigned char type, unsigned char sub) const;
    // The word is split the way capencoding::word packs it: JPEG 0x0907 gives type 7 from the low
    // byte and sub 9 from the high byte.
    bool isSupportEncoding(unsigned short word) const
    {
        return isSupportEncoding(static_cast<unsigned char>(word & 0xFF), static_cast<unsigned char>(word >> 8));
    }

    // As for FramebufferResolutionInfo, this compares addresses only.
    bool isNullObject() const { return this == getNullObject(); }
    static const RectEncodingInfo* getNullObject();

    CapBytes serialize() const;
    std::string toString() const;

private:
    // Both bytes default to 255, so an unset element carries the None word 0xFFFF.
    unsigned char m_type = 255;
    unsigned char m_sub = 255;
    unsigned short m_alignX = 0;
    unsigned short m_alignY = 0;
    unsigned short m_unitWidth = 0;
    unsigned short m_unitHeight = 0;
    unsigned short m_minWidth = 0;
    unsigned short m_minHeight = 0;
    unsigned short m_maxWidth = 0;
    unsigned short m_maxHeight = 0;
    unsigned short m_throughput = 0;
    unsigned short m_alignPic = 0;
};

using FramebufferResolutionInfoList = CapInfoList<FramebufferResolutionInfo>;
using RectEncodingInfoList = CapInfoList<RectEncodingInfo>;

// Item 4 holds the frame-buffer formats in an owned list that is created with the item. The
// one-byte limit kMaxPayload caps how many elements can be added.
class LUMORA_EXPORT CapSupportFramebufferResolution : public CapBase {
    LUMORA_CAP_ITEM_FORMS(CapSupportFramebufferResolution)
public:
    static constexpr int kType = 4;
    static constexpr size_t kMaxPayload = 0xFF;

    CapSupportFramebufferResolution() { initialize(); }

    void initialize();
    void initialize(const unsigned char* data, size_t available);

    // Takes the element. -1 when the item has no list or the element would
    // not fit in the 8-bit payload size (it is then dropped); else the count.
    int add(FramebufferResolutionInfo* info);
    int add(unsigned char colorspace, unsigned short maxWidth, unsigned short maxHeight);

    FramebufferResolutionInfoList* getFramebufferResolutionInfoList() { return m_list.get(); }
    const FramebufferResolutionInfoList* getFramebufferResolutionInfoList() const { return m_list.get(); }
    // Takes the new list (the previous one is freed); the payload size follows.
    void setFramebufferResolutionInfoList(std::unique_ptr<FramebufferResolutionInfoList> list);
    void destroyInfoElements();

    CapBytes serialize() const override;
    std::string toString() const override;

private:
    void updatePayloadSize();

    // Created here so a newly constructed item has a list before any call.
    std::unique_ptr<FramebufferResolutionInfoList> m_list = std::make_unique<FramebufferResolutionInfoList>();
};

// Item 5 holds the rectangle encodings. Besides the list, it offers combined rules over all
// elements and an encoding lookup across them.
class LUMORA_EXPORT CapSupportRectEncoding : public CapBase {
    LUMORA_CAP_ITEM_FORMS(CapSupportRectEncoding)
public:
    static constexpr int kType = 5;
    static constexpr size_t kMaxPayload = 0xFF;

    CapSupportRectEncoding() { initialize(); }

    void initialize();
    void initialize(const unsigned char* data, size_t available);

    // As for the frame-buffer item.
    int add(RectEncodingInfo* info);
    int add(unsigned char type, unsigned char sub, unsigned short alignX, unsigned short alignY,
            unsigned short unitWidth, unsigned short unitHeight, unsigned short minWidth, unsigned short minHeight,
            unsigned short maxWidth, unsigned short maxHeight, unsigned short throughput, unsigned short alignPic);

    RectEncodingInfoList* getSupportRectEncodingInfoList() { return m_list.get(); }
    const RectEncodingInfoList* getSupportRectEncodingInfoList() const { return m_list.get(); }
    // Takes the list by unique_ptr, so the caller gives up ownership.
    void setSupportRectEncodingInfoList(std::unique_ptr<RectEncodingInfoList> list);
    void destroyInfoElements();

    // Rules that satisfy every listed encoding at once (0: no rule).
    unsigned short getAlignX() const;
    unsigned short getAlignY() const;
    unsigned short getUnitWidth() const;
    unsigned short getUnitHeight() const;
    unsigned short getMinWidth() const;
    unsigned short getMinHeight() const;
    unsigned short getMaxWidth() const;
    unsigned short getMaxHeight() const;
    unsigned short getThroughput() const;
    unsigned short getAlignPic() const;

    bool isSupportEncoding(unsigned char type, unsigned char sub) const;
    bool isSupportEncoding(unsigned short word) const
    {
        return isSupportEncoding(static_cast<unsigned char>(word & 0xFF), static_cast<unsigned char>(word >> 8));
    }

    CapBytes serialize() const override;
    std::string toString() const override;

private:
    // Names the three ways combined can fold one rule over the elements.
    enum class Combine { Lcm, Largest, Smallest };
    // field points at one RectEncodingInfo getter, so a single routine can read any one rule from
    // every element and fold the values as how says.
    unsigned short combined(unsigned short (RectEncodingInfo::*field)() const, Combine how) const;
    void updatePayloadSize();

    // As in the frame-buffer item, the list exists from construction.
    std::unique_ptr<RectEncodingInfoList> m_list = std::make_unique<RectEncodingInfoList>();
};
