/*
 * Declares items 6, 7 and 9 as CapBase subclasses, plus MovieSendingFormatInfo, a 12-byte record
 * that is not an item itself. Item 6 keeps two bytes whose bits are read through capbits. Item 7
 * keeps a flag byte and an owned list of type/sub-format pairs, bounded by a capacity taken from
 * its payload. Item 9 keeps a sending-mode byte and an owned list of records. Lookups on items 7
 * and 9 scan their lists and return the first match. A list must exist before entries are added:
 * initialize creates it, and item 7's list stays null after DeleteAudioSupportList until
 * initialize runs again.
 */
#pragma once
// What a projector accepts besides the picture stream: movie files and their
// codecs (item 6), the audio stream's sample formats (item 7), and the
// movie-sending modes with per-video-format limits (item 9).
#include <string>

#include "Engine/common/Capability/CapBase.h"
#include "Engine/common/Capability/CapBits.h"

// Item 6 has a 2-byte header and four payload bytes (flag, encoding and two reserved); both
// constructors forward to initialize.
class LUMORA_EXPORT CapSupportMovieEncoding : public CapBase {
    LUMORA_CAP_ITEM_FORMS(CapSupportMovieEncoding)
public:
    static constexpr int kType = 6;

    CapSupportMovieEncoding() { initialize(); }
    CapSupportMovieEncoding(unsigned char flag, unsigned char encoding) { initialize(flag, encoding); }

    void initialize();
    void initialize(unsigned char flag, unsigned char encoding);
    void initialize(const unsigned char* data, size_t available);

    void setFunctionSupportFlag(unsigned char value) { m_flag = value; }
    unsigned char getFunctionSupportFlag() const { return m_flag; }
    void setSupportedEncoding(unsigned char value) { m_encoding = value; }
    unsigned char getSupportedEncoding() const { return m_encoding; }
    void setReserved1(unsigned char value) { m_reserved1 = value; }
    unsigned char getReserved1() const { return m_reserved1; }
    void setReserved2(unsigned char value) { m_reserved2 = value; }
    unsigned char getReserved2() const { return m_reserved2; }
    // Sets both bytes in one call and leaves the reserved bytes as they are.
    void setFunctionSupportFlagAndSupportedEncoding(unsigned char flag, unsigned char encoding)
    {
        m_flag = flag;
        m_encoding = encoding;
    }

    // Only bit 0 of the flag byte and bits 0 to 3 of the encoding byte have named accessors; the
    // other bits are reached through the whole-byte getters and setters.
    bool isSupportMovieSending() const { return capbits::test(m_flag, 0); }
    bool isSupportMPEG20() const { return capbits::test(m_encoding, 0); }
    bool isSupportWMV90() const { return capbits::test(m_encoding, 1); }
    bool isSupportMPEG4ASP() const { return capbits::test(m_encoding, 2); }
    bool isSupportMPEG4AVC() const { return capbits::test(m_encoding, 3); }
    void setSupportMovieSending(bool on) { capbits::assign(m_flag, 0, on); }
    void setSupportMPEG20(bool on) { capbits::assign(m_encoding, 0, on); }
    void setSupportWMV90(bool on) { capbits::assign(m_encoding, 1, on); }
    void setSupportMPEG4ASP(bool on) { capbits::assign(m_encoding, 2, on); }
    void setSupportMPEG4AVC(bool on) { capbits::assign(m_encoding, 3, on); }

    CapBytes serialize() const override;
    std::string toString() const override;

private:
    unsigned char m_flag = 0;
    unsigned char m_encoding = 0;
    unsigned char m_reserved1 = 0;
    unsigned char m_reserved2 = 0;
};

// One audio entry of item 7.
struct stAudioSupport {
    // Type 0 marks an empty wire slot, and the item never stores an entry with it.
    unsigned char type = 0;
    unsigned char subformat = 0;
};

class LUMORA_EXPORT CapSupportAudioEncoding : public CapBase {
    LUMORA_CAP_ITEM_FORMS(CapSupportAudioEncoding)
public:
    static constexpr int kType = 7;
    // The two entry types whose sub-format bits Frequency, Quantize and Channel decode, each with
    // its own bit layout.
    static constexpr unsigned char kTypeRAW = 1;
    static constexpr unsigned char kTypeRAWEX = 2;

    CapSupportAudioEncoding() { initialize(); }
    CapSupportAudioEncoding(unsigned char flag, unsigned char type1, unsigned char sub1, unsigned char type2,
                            unsigned char sub2, unsigned char type3, unsigned char sub3, unsigned char type4,
                            unsigned char sub4)
    {
        initialize(flag, type1, sub1, type2, sub2, type3, sub3, type4, sub4);
    }

    void initialize();
    void initialize(unsigned char flag, unsigned char type1, unsigned char sub1, unsigned char type2,
                    unsigned char sub2, unsigned char type3, unsigned char sub3, unsigned char type4,
                    unsigned char sub4);
    void initialize(const unsigned char* data, size_t available);

    void setFunctionSupportFlag(unsigned char value) { m_flag = value; }
    unsigned char getFunctionSupportFlag() const { return m_flag; }
    void setReserved1(unsigned char value) { m_reserved1 = value; }
    unsigned char getReserved1() const { return m_reserved1; }

    // The first entry of a type wins; type 0 and entries beyond the capacity
    // are dropped.
    void AddAudioSupport(unsigned char type, unsigned char subformat);
    // Takes ownership of the pointer and frees it whenever it is not stored, including when the
    // pointer is null, the list is missing or the list is full.
    void AddAudioSupport(stAudioSupport* entry);
    // Replaces the sub-format of a listed type, else adds the entry.
    void setAudioSupport(unsigned char type, unsigned char subformat);
    // Takes ownership of the pointer in every case.
    void setAudioSupport(stAudioSupport* entry);
    // The item has no entry list until the next initialize.
    void DeleteAudioSupportList();

    // Number of wire slots: 4 for an item built from values, and (payload - 2) / 2 for a parsed
    // one. The number of stored entries never exceeds it.
    int getCapacity() const { return m_capacity; }
    // The type when listed, else 0.
    unsigned char getSupport(unsigned char type) const;
    // Returns 0 when the type is not listed, but 0 is also a valid sub-format, so use
    // isSupportType to tell the two cases apart.
    unsigned char getSubformat(unsigned char type) const;
    bool isSupportType(unsigned char type) const;
    // Flag bit 0 set and a RAW or RAWEX entry listed.
    bool isSupportAudioSending() const;
    void setSupportAudioSending(bool on) { capbits::assign(m_flag, 0, on); }

    // RAW: rate in Hz, bits per sample, channel count; RAWEX: the raw bit
    // fields of its sub-format set; other types 0.
    int Frequency(unsigned char type) const;
    int Quantize(unsigned char type) const;
    int Channel(unsigned char type) const;

    CapBytes serialize() const override;
    std::string toString() const override;

private:
    // Returns the first entry with the type, or null when there is none or the list is gone.
    const stAudioSupport* find(unsigned char type) const;

    unsigned char m_flag = 0;
    unsigned char m_reserved1 = 0;
    // Each initialize sets this before any entry is added.
    int m_capacity = 0;
    // Owns the entries; it is null only between DeleteAudioSupportList and the next initialize.
    std::unique_ptr<CapInfoList<stAudioSupport>> m_entries;
};

// One record of item 9: video and audio format bit sets, maximum width, height, bit rate and frame
// rate, special flags and reserved bytes. It is not a CapBase and has no header; its wire form is
// exactly kWireSize bytes.
class LUMORA_EXPORT MovieSendingFormatInfo {
public:
    // Eight single bytes and two 16-bit values: 8 + 2 * 2 = 12.
    static constexpr size_t kWireSize = 12;

    MovieSendingFormatInfo() { initialize(); }
    // Copy construction goes through serialize and parse rather than copying member by member.
    MovieSendingFormatInfo(const MovieSendingFormatInfo& other) { initialize(other); }
    explicit MovieSendingFormatInfo(const CapBytes& bytes) { initialize(bytes); }
    // Reads kWireSize bytes from data, so the buffer must hold at least 12.
    explicit MovieSendingFormatInfo(unsigned char* data) { initialize(data); }
    MovieSendingFormatInfo(const unsigned char* data, size_t available) { initialize(data, available); }
    MovieSendingFormatInfo(unsigned char videoFormat, unsigned char videoFormatReserved, unsigned char audioFormat,
                           unsigned char audioFormatReserved, unsigned short maxWidth, unsigned short maxHeight,
                           unsigned char maxBitRate, unsigned char maxFrameRate, unsigned char specialSupportFlags,
                           unsigned char reserved)
    {
        initialize(videoFormat, videoFormatReserved, audioFormat, audioFormatReserved, maxWidth, maxHeight, maxBitRate,
                   maxFrameRate, specialSupportFlags, reserved);
    }
    // There is no copy assignment; to overwrite an existing record, use initialize(other).
    MovieSendingFormatInfo& operator=(const MovieSendingFormatInfo&) = delete;

    void initialize();
    void initialize(const MovieSendingFormatInfo& other);
    void initialize(const CapBytes& bytes) { initialize(bytes.data(), bytes.size()); }
    void initialize(unsigned char* data) { initialize(data, kWireSize); }
    void initialize(const unsigned char* data, size_t available);
    void initialize(unsigned char videoFormat, unsigned char videoFormatReserved, unsigned char audioFormat,
                    unsigned char audioFormatReserved, unsigned short maxWidth, unsigned short maxHeight,
                    unsigned char maxBitRate, unsigned char maxFrameRate, unsigned char specialSupportFlags,
                    unsigned char reserved);

    void setVideoFormat(unsigned char value) { m_videoFormat = value; }
    void setVideoFormatReserved(unsigned char value) { m_videoFormatReserved = value; }
    void setAudioFormat(unsigned char value) { m_audioFormat = value; }
    void setAudioFormatReserved(unsigned char value) { m_audioFormatReserved = value; }
    void setMaxWidth(unsigned short value) { m_maxWidth = value; }
    void setMaxHeight(unsigned short value) { m_maxHeight = value; }
    void setMaxBitRate(unsigned char value) { m_maxBitRate = value; }
    void setMaxFrameRate(unsigned char value) { m_maxFrameRate = value; }
    void setSpecialSupportFlags(unsigned char value) { m_specialSupportFlags = value; }
    void setReserved(unsigned char value) { m_reserved = value; }
    unsigned char getVideoFormat() const { return m_videoFormat; }
    unsigned char getVideoFormatReserved() const { return m_videoFormatReserved; }
    unsigned char getAudioFormat() const { return m_audioFormat; }
    unsigned char getAudioFormatReserved() const { return m_audioFormatReserved; }
    unsigned short getMaxWidth() const { return m_maxWidth; }
    unsigned short getMaxHeight() const { return m_maxHeight; }
    // In units of 100 kbit/s.
    unsigned char getMaxBitRate() const { return m_maxBitRate; }
    unsigned char getMaxFrameRate() const { return m_maxFrameRate; }
    unsigned char getSpecialSupportFlags() const { return m_specialSupportFlags; }
    unsigned char getReserved() const { return m_reserved; }

    // True when any bit is shared: a record with video format 0x05 matches 0x01, 0x04 and 0x06,
    // but never 0.
    bool isSupportVideoFormat(unsigned char format) const { return (m_videoFormat & format) != 0; }
    bool isSupportAudioFormat(unsigned char format) const { return (m_audioFormat & format) != 0; }
    bool isSupportSpecialSupport(unsigned char flags) const { return (m_specialSupportFlags & flags) != 0; }
    // Interlace is the bit of value 1 in the special support flags.
    bool isSupportInterlace() const { return isSupportSpecialSupport(1); }

    // An identity test by address against the shared static record, not a check for zero fields.
    bool isNullObject() const { return this == getNullObject(); }
    static const MovieSendingFormatInfo* getNullObject();

    CapBytes serialize() const;
    std::string toString() const;

private:
    unsigned char m_videoFormat = 0;
    unsigned char m_videoFormatReserved = 0;
    unsigned char m_audioFormat = 0;
    unsigned char m_audioFormatReserved = 0;
    // Width and height travel little-endian on the wire.
    unsigned short m_maxWidth = 0;
    unsigned short m_maxHeight = 0;
    unsigned char m_maxBitRate = 0;
    unsigned char m_maxFrameRate = 0;
    unsigned char m_specialSupportFlags = 0;
    unsigned char m_reserved = 0;
};

using MovieSendingFormatInfoList = CapInfoList<MovieSendingFormatInfo>;

// Item 9 has a 3-byte header with a 16-bit payload size, followed by the sending mode, a reserved
// byte and the record list.
class LUMORA_EXPORT CapMovieSendingFormat : public CapBase {
    LUMORA_CAP_ITEM_FORMS(CapMovieSendingFormat)
public:
    static constexpr int kType = 9;
    // Sending mode and reserved byte.
    static constexpr size_t kFixedPayload = 2;
    // The largest value the 16-bit payload size can state; the record list is limited by it.
    static constexpr size_t kMaxPayload = 0xFFFF;

    CapMovieSendingFormat() { initialize(); }
    explicit CapMovieSendingFormat(unsigned char sendingMode) { initialize(sendingMode); }

    void initialize();
    void initialize(unsigned char sendingMode);
    void initialize(const unsigned char* data, size_t available);

    void setSendingMode(unsigned char value) { m_sendingMode = value; }
    unsigned char getSendingMode() const { return m_sendingMode; }
    void setReserved(unsigned char value) { m_reserved = value; }
    unsigned char getReserved() const { return m_reserved; }

    // Takes the element. -1 when the item has no list or the element would
    // not fit in the 16-bit payload size (it is then dropped); else the count.
    int add(MovieSendingFormatInfo* info);
    int add(unsigned char videoFormat, unsigned char videoFormatReserved, unsigned char audioFormat,
            unsigned char audioFormatReserved, unsigned short maxWidth, unsigned short maxHeight,
            unsigned char maxBitRate, unsigned char maxFrameRate, unsigned char specialSupportFlags,
            unsigned char reserved);

    // Changes made directly through this pointer do not update the payload size; add and
    // setMovieSendingFormatInfoList do.
    MovieSendingFormatInfoList* getMovieSendingFormatInfoList() { return m_list.get(); }
    const MovieSendingFormatInfoList* getMovieSendingFormatInfoList() const { return m_list.get(); }
    // Takes the new list (the previous one is freed); the payload size follows.
    void setMovieSendingFormatInfoList(std::unique_ptr<MovieSendingFormatInfoList> list);
    // Empties the list but keeps the list object, so add still works afterwards.
    void destroyInfoElements();

    // A bit test, so a mode of 3 would match both 1 and 2.
    bool isSupportSendingMode(unsigned char mode) const { return (m_sendingMode & mode) != 0; }
    // The first element sharing a bit with the format; null when none.
    const MovieSendingFormatInfo* getMovieSendingFormatInfo(unsigned char videoFormat) const;
    bool isSupportVideoFormat(unsigned char videoFormat) const
    {
        return getMovieSendingFormatInfo(videoFormat) != nullptr;
    }

    CapBytes serialize() const override;
    std::string toString() const override;

private:
    // Sets the payload size to 2 plus 12 for each listed record.
    void updatePayloadSize();

    unsigned char m_sendingMode = 0;
    unsigned char m_reserved = 0;
    // Created here and again by each initialize, so a new object has an empty list ready for add.
    std::unique_ptr<MovieSendingFormatInfoList> m_list = std::make_unique<MovieSendingFormatInfoList>();
};
