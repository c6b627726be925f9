/*
 * Implements capability items 6, 7 and 9 and the 12-byte record that item 9 lists. Each item has a
 * build path and a parse path. The build path calls CapBase::initialize with the type, header size
 * and payload size. The parse path reads the type and payload size through ByteReader and then the
 * fields in wire order. serialize writes the payload fields with capwire::Writer and lets
 * writer.item wrap them under the stored type. Items 6 and 7 keep any payload bytes past their
 * known fields and append them when serializing; item 9 instead reads its payload tail as a list
 * of records, and its payload size is reset to 2 plus the record bytes whenever a record is added
 * or the list is replaced.
 */
#include "Engine/common/Capability/CapMovieAudioItems.h"

#include "Base/ByteReader.h"
#include "Engine/common/Capability/CapWire.h"

namespace {

// Payload of item 6: the flag, the encoding and two reserved bytes.
constexpr size_t kMovieEncodingFields = 4;
// Flag and reserved byte in front of the audio slots.
constexpr int kAudioFixedPayload = 2;
// Payload given to an item 7 built from values: 2 fixed bytes plus four 2-byte slots, 10 in all.
// The capacity then works out to (10 - 2) / 2 = 4, one slot for each type/sub-format pair the
// value initializer takes.
constexpr int kAudioPayloadMadeBySystem = 10;

} // namespace

// --- CapSupportMovieEncoding (6) ----------------------------------------------

void CapSupportMovieEncoding::initialize()
{
    // A typed zero is needed here: initialize(0, 0) would be ambiguous, because a literal 0
    // converts equally well to unsigned char and to the const unsigned char* of the parse
    // overload.
    const unsigned char none = 0;
    initialize(none, none);
}

void CapSupportMovieEncoding::initialize(unsigned char flag, unsigned char encoding)
{
    // Sets a 2-byte header (type byte and one-byte size) and a 4-byte payload; this path also
    // clears the reserved bytes.
    CapBase::initialize(kType, 2, kMovieEncodingFields);
    m_flag = flag;
    m_encoding = encoding;
    m_reserved1 = 0;
    m_reserved2 = 0;
}

void CapSupportMovieEncoding::initialize(const unsigned char* data, size_t available)
{
    ByteReader reader(data, available);
    // The type comes from the buffer, not from kType, and serialize writes that stored type back
    // out.
    setCapabilityType(reader.u8());
    // The payload size is one byte, so item 6 can state at most 255 payload bytes.
    setPayloadSize(reader.u8());
    setHeaderSize(2);
    m_flag = reader.u8();
    m_encoding = reader.u8();
    m_reserved1 = reader.u8();
    m_reserved2 = reader.u8();
    // Payload bytes beyond the four fields start at offset 2 + 4 = 6; they are kept so that
    // serialize can append them after the reserved bytes.
    keepTrailingPayload(data, available, 2 + kMovieEncodingFields);
}

CapBytes CapSupportMovieEncoding::serialize() const
{
    capwire::Writer writer;
    writer.u8(m_flag);
    writer.u8(m_encoding);
    writer.u8(m_reserved1);
    writer.u8(m_reserved2);
    writer.append(trailingPayload());
    // writer.item is given the stored type, so a parsed item keeps the type byte it was read with.
    return writer.item(getCapabilityType());
}

std::string CapSupportMovieEncoding::toString() const
{
    // Prints one line for the sending flag and one for each of the four codec bits; the last line
    // has no newline.
    return CapBase::toString() + "(SupportMovieEncoding)" + "\n" +
           capwire::flagLines({
               {"isSupportMovieSending=%d\n", isSupportMovieSending()},
               {"isSupportMPEG20=%d\n", isSupportMPEG20()},
               {"isSupportWMV90=%d\n", isSupportWMV90()},
               {"isSupportMPEG4ASP=%d\n", isSupportMPEG4ASP()},
               {"isSupportMPEG4AVC=%d", isSupportMPEG4AVC()},
           });
}

// --- CapSupportAudioEncoding (7) ------------------------------------------------

void CapSupportAudioEncoding::initialize() { initialize(0, 0, 0, 0, 0, 0, 0, 0, 0); }

void CapSupportAudioEncoding::initialize(unsigned char flag, unsigned char type1, unsigned char sub1,
                                         unsigned char type2, unsigned char sub2, unsigned char type3,
                                         unsigned char sub3, unsigned char type4, unsigned char sub4)
{
    // A built item always states a 10-byte payload, however many of the pairs below end up stored.
    CapBase::initialize(kType, 2, kAudioPayloadMadeBySystem);
    m_flag = flag;
    m_reserved1 = 0;
    // Capacity has to be set before the adds, because AddAudioSupport stores nothing once the list
    // holds m_capacity entries.
    m_capacity = (kAudioPayloadMadeBySystem - kAudioFixedPayload) / 2;
    // A fresh list replaces any old one, including the null left by DeleteAudioSupportList. It
    // must exist before the adds, since AddAudioSupport stores nothing without a list.
    m_entries = std::make_unique<CapInfoList<stAudioSupport>>();
    // Pairs with type 0 are skipped, and a repeated type keeps only its first sub-format. For
    // example, (1, 0x1B, 1, 0x05, 0, 0, 2, 0x10) stores two entries: type 1 with 0x1B and type 2
    // with 0x10.
    AddAudioSupport(type1, sub1);
    AddAudioSupport(type2, sub2);
    AddAudioSupport(type3, sub3);
    AddAudioSupport(type4, sub4);
}

void CapSupportAudioEncoding::initialize(const unsigned char* data, size_t available)
{
    ByteReader reader(data, available);
    setCapabilityType(reader.u8());
    setPayloadSize(reader.u8());
    setHeaderSize(2);
    m_flag = reader.u8();
    m_reserved1 = reader.u8();
    // Capacity follows the stated payload: 10 gives 4 slots, 7 gives (7 - 2) / 2 = 2 with one byte
    // left over, and 2 or less gives 0, so the loop then reads nothing.
    m_capacity = getPayloadSize() > kAudioFixedPayload ? (getPayloadSize() - kAudioFixedPayload) / 2 : 0;
    m_entries = std::make_unique<CapInfoList<stAudioSupport>>();
    // Every slot is read so the reader moves past it, even when AddAudioSupport then drops it as
    // empty or as a repeat; serialize writes dropped slots back as zero pairs after the stored
    // entries.
    for (int slot = 0; slot < m_capacity; ++slot) {
        const unsigned char type = reader.u8();
        const unsigned char subformat = reader.u8();
        AddAudioSupport(type, subformat);
    }
    // An odd payload leaves one byte after the last slot.
    keepTrailingPayload(data, available, 2 + kAudioFixedPayload + 2 * static_cast<size_t>(m_capacity));
}

void CapSupportAudioEncoding::AddAudioSupport(unsigned char type, unsigned char subformat)
{
    // Checked before allocating, so an empty slot never creates an entry.
    if (type == 0)
        return;
    // Ownership passes to the pointer overload, which frees the entry whenever it does not store
    // it.
    AddAudioSupport(new stAudioSupport{type, subformat});
}

void CapSupportAudioEncoding::AddAudioSupport(stAudioSupport* entry)
{
    // The entry is owned from here on: every early return, and a full list, free it when owned
    // goes out of scope; only push_back keeps it.
    std::unique_ptr<stAudioSupport> owned(entry);
    // An empty slot is never stored, so the wire form reads back the same.
    if (!owned || owned->type == 0 || !m_entries || find(owned->type))
        return;
    // A full list drops the entry without any signal; getCapacity shows the limit.
    if (static_cast<int>(m_entries->size()) < m_capacity)
        m_entries->push_back(std::move(owned));
}

void CapSupportAudioEncoding::setAudioSupport(unsigned char type, unsigned char subformat)
{
    setAudioSupport(new stAudioSupport{type, subformat});
}

void CapSupportAudioEncoding::setAudioSupport(stAudioSupport* entry)
{
    // The passed entry is always owned here. When its type is already listed, the listed entry
    // takes only its sub-format and the passed one is freed on return.
    std::unique_ptr<stAudioSupport> owned(entry);
    if (!owned)
        return;
    if (m_entries)
        for (auto& listed : *m_entries)
            if (listed && listed->type == owned->type) {
                listed->subformat = owned->subformat;
                return;
            }
    // A type that is not listed is handed on under the same type-0, duplicate, capacity and
    // no-list rules as AddAudioSupport.
    AddAudioSupport(owned.release());
}

// After this call, add and set do nothing, lookups give 0 or null, and serialize writes m_capacity
// zero pairs.
void CapSupportAudioEncoding::DeleteAudioSupportList() { m_entries.reset(); }

// A linear scan; since AddAudioSupport keeps duplicates out, the first match is the only one.
const stAudioSupport* CapSupportAudioEncoding::find(unsigned char type) const
{
    if (m_entries)
        for (const auto& entry : *m_entries)
            if (entry && entry->type == type)
                return entry.get();
    return nullptr;
}

// Type 0 is never stored, so getSupport(0) returns 0 either way.
unsigned char CapSupportAudioEncoding::getSupport(unsigned char type) const { return find(type) ? type : 0; }

unsigned char CapSupportAudioEncoding::getSubformat(unsigned char type) const
{
    const stAudioSupport* entry = find(type);
    return entry ? entry->subformat : 0;
}

bool CapSupportAudioEncoding::isSupportType(unsigned char type) const { return find(type) != nullptr; }

bool CapSupportAudioEncoding::isSupportAudioSending() const
{
    return capbits::test(m_flag, 0) && (isSupportType(kTypeRAW) || isSupportType(kTypeRAWEX));
}

int CapSupportAudioEncoding::Frequency(unsigned char type) const
{
    // The index is a 3-bit field, so it always falls within these eight rates.
    static const int rawRates[8] = {11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    // A type that is not listed reads as sub-format 0, so an unlisted RAW reports 11025 Hz, 8 bits
    // and 1 channel.
    const unsigned subformat = getSubformat(type);
    if (type == kTypeRAW)
        return rawRates[(subformat >> 2) & 7];
    if (type == kTypeRAWEX)
        return (subformat >> 4) & 15;
    return 0;
}

int CapSupportAudioEncoding::Quantize(unsigned char type) const
{
    const unsigned subformat = getSubformat(type);
    if (type == kTypeRAW)
        return (subformat & 0x02) ? 16 : 8;
    if (type == kTypeRAWEX)
        return (subformat >> 2) & 3;
    return 0;
}

int CapSupportAudioEncoding::Channel(unsigned char type) const
{
    const unsigned subformat = getSubformat(type);
    if (type == kTypeRAW)
        return (subformat & 0x01) ? 2 : 1;
    if (type == kTypeRAWEX)
        return subformat & 3;
    return 0;
}

CapBytes CapSupportAudioEncoding::serialize() const
{
    capwire::Writer writer;
    writer.u8(m_flag);
    writer.u8(m_reserved1);
    // Stored entries go first, in list order, then zero pairs fill up to m_capacity. Two entries
    // with capacity 4 therefore give 2 + 4 + 4 = 10 payload bytes before the kept tail.
    int slots = 0;
    if (m_entries)
        for (const auto& entry : *m_entries)
            if (entry) {
                writer.u8(entry->type);
                writer.u8(entry->subformat);
                ++slots;
            }
    for (; slots < m_capacity; ++slots) {
        writer.u8(0);
        writer.u8(0);
    }
    writer.append(trailingPayload());
    return writer.item(getCapabilityType());
}

std::string CapSupportAudioEncoding::toString() const
{
    std::string text = CapBase::toString() + "(SupportAudioEncoding)" + "\n" +
                       capwire::flagLines({{"isSupportAudioSending=%d\n", isSupportAudioSending()}});
    if (m_entries)
        for (const auto& entry : *m_entries) {
            if (!entry)
                continue;
            text += capwire::format("SupportType=0x%02x", entry->type);
            // Types other than RAW and RAWEX print as not supported; the RAWEX fields print in hex
            // because they are raw bit fields, not decoded values.
            const char* pattern = entry->type == kTypeRAW     ? ", Frequency=%d, Quantize=%d, Channel=%d\n"
                                  : entry->type == kTypeRAWEX ? ", Frequency=0x%02x, Quantize=0x%02x, Channel=0x%02x\n"
                                                              : nullptr;
            if (pattern)
                text += capwire::format(pattern, Frequency(entry->type), Quantize(entry->type), Channel(entry->type));
            else
                text += ", Not Support Type\n";
        }
    return text;
}

// --- MovieSendingFormatInfo -----------------------------------------------------

void MovieSendingFormatInfo::initialize() { initialize(0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }

void MovieSendingFormatInfo::initialize(const MovieSendingFormatInfo& other)
{
    // Copies through the wire form: serialize gives the 12 bytes and the parse overload reads them
    // back, which covers every field.
    const CapBytes bytes = other.serialize();
    initialize(bytes);
}

void MovieSendingFormatInfo::initialize(const unsigned char* data, size_t available)
{
    ByteReader reader(data, available);
    // Wire layout: four single bytes, then width and height as little-endian 16-bit values at
    // offsets 4 and 6, then four single bytes, 12 in all.
    m_videoFormat = reader.u8();
    m_videoFormatReserved = reader.u8();
    m_audioFormat = reader.u8();
    m_audioFormatReserved = reader.u8();
    m_maxWidth = reader.u16le();
    m_maxHeight = reader.u16le();
    m_maxBitRate = reader.u8();
    m_maxFrameRate = reader.u8();
    m_specialSupportFlags = reader.u8();
    m_reserved = reader.u8();
}

void MovieSendingFormatInfo::initialize(unsigned char videoFormat, unsigned char videoFormatReserved,
                                        unsigned char audioFormat, unsigned char audioFormatReserved,
                                        unsigned short maxWidth, unsigned short maxHeight, unsigned char maxBitRate,
                                        unsigned char maxFrameRate, unsigned char specialSupportFlags,
                                        unsigned char reserved)
{
    m_videoFormat = videoFormat;
    m_videoFormatReserved = videoFormatReserved;
    m_audioFormat = audioFormat;
    m_audioFormatReserved = audioFormatReserved;
    m_maxWidth = maxWidth;
    m_maxHeight = maxHeight;
    m_maxBitRate = maxBitRate;
    m_maxFrameRate = maxFrameRate;
    m_specialSupportFlags = specialSupportFlags;
    m_reserved = reserved;
}

const MovieSendingFormatInfo* MovieSendingFormatInfo::getNullObject()
{
    // Built once on first call with all fields zero. isNullObject compares addresses, so a copy
    // with zero values is not the null object.
    static const MovieSendingFormatInfo nullInfo;
    return &nullInfo;
}

CapBytes MovieSendingFormatInfo::serialize() const
{
    capwire::Writer writer;
    writer.u8(m_videoFormat);
    writer.u8(m_videoFormatReserved);
    writer.u8(m_audioFormat);
    writer.u8(m_audioFormatReserved);
    writer.u16le(m_maxWidth);
    writer.u16le(m_maxHeight);
    writer.u8(m_maxBitRate);
    writer.u8(m_maxFrameRate);
    writer.u8(m_specialSupportFlags);
    writer.u8(m_reserved);
    // Only the record bytes, with no item header, since records sit inside item 9's payload.
    return writer.bytes();
}

std::string MovieSendingFormatInfo::toString() const
{
    const char* videoName = "NOT_DEFINED";
    // Only exact single values get a name. A value with several bits set, such as 3, prints
    // NOT_DEFINED even though isSupportVideoFormat would match it.
    switch (m_videoFormat) {
    case 1: videoName = "MPEG2      "; break;
    case 2: videoName = "WMV9       "; break;
    case 4: videoName = "MPEG4ASP   "; break;
    case 8: videoName = "MPEG4AVC   "; break;
    case 16: videoName = "WMV8       "; break;
    }
    static const char* const audioNames[5] = {"MPEG1LAYER1", "MPEG1LAYER2", "MPEG4", "AACLC", "WMA9"};
    // The bit rate is stored in units of 100 kbit/s, so 20 prints as 2000kbps.
    std::string text = capwire::format("videoformat=[%s], maxWidthHeight=%4dx%4d, maxBitRate=%4dkbps, "
                                       "maxFrameRate=%4dfps, ",
                                       videoName, m_maxWidth, m_maxHeight, m_maxBitRate * 100, m_maxFrameRate);
    text += std::string("interlace=") + (isSupportInterlace() ? "(  supported  )" : "(not supported)");
    text += ", ";
    text += "audioformat={ ";
    // Audio bits 0 to 4 each add a name; bits 5 to 7 are not printed.
    for (int bit = 0; bit < 5; ++bit)
        if (capbits::test(m_audioFormat, bit))
            text += std::string(audioNames[bit]) + ", ";
    return text + "}.";
}

// --- CapMovieSendingFormat (9) ----------------------------------------------------

void CapMovieSendingFormat::initialize() { initialize(static_cast<unsigned char>(0)); }

void CapMovieSendingFormat::initialize(unsigned char sendingMode)
{
    // Sets a 3-byte header (type and a 16-bit size) and a 2-byte payload, which matches an empty
    // list.
    CapBase::initialize(kType, 3, kFixedPayload);
    m_sendingMode = sendingMode;
    m_reserved = 0;
    m_list = std::make_unique<MovieSendingFormatInfoList>();
}

void CapMovieSendingFormat::initialize(const unsigned char* data, size_t available)
{
    ByteReader reader(data, available);
    setCapabilityType(reader.u8());
    // The payload size is a little-endian 16-bit value.
    setPayloadSize(reader.u16le());
    setHeaderSize(3);
    // Item 9 keeps no unknown tail: the bytes after its fixed fields are read as records.
    clearTrailingPayload();
    m_list = std::make_unique<MovieSendingFormatInfoList>();
    m_sendingMode = reader.u8();
    m_reserved = reader.u8();
    // Records are read from offset 3 + 2 = 5 up to the end stated by the payload size, and at most
    // (65535 - 2) / 12 = 5461 of them.
    capwire::readElements<MovieSendingFormatInfo>(*m_list, data, available, 3 + kFixedPayload,
                                                  3 + static_cast<size_t>(getPayloadSize()),
                                                  (kMaxPayload - kFixedPayload) / MovieSendingFormatInfo::kWireSize);
}

int CapMovieSendingFormat::add(MovieSendingFormatInfo* info)
{
    const int count = capwire::appendElement(m_list.get(), std::unique_ptr<MovieSendingFormatInfo>(info),
                                             kFixedPayload, kMaxPayload);
    // The payload size changes only when the element was stored; with two records it becomes 2 + 2
    // * 12 = 26.
    if (count >= 0)
        updatePayloadSize();
    return count;
}

int CapMovieSendingFormat::add(unsigned char videoFormat, unsigned char videoFormatReserved, unsigned char audioFormat,
                               unsigned char audioFormatReserved, unsigned short maxWidth, unsigned short maxHeight,
                               unsigned char maxBitRate, unsigned char maxFrameRate,
                               unsigned char specialSupportFlags, unsigned char reserved)
{
    // Checked before the record is built, so nothing is allocated when there is no list.
    if (!m_list)
        return -1;
    return add(new MovieSendingFormatInfo(videoFormat, videoFormatReserved, audioFormat, audioFormatReserved, maxWidth,
                                          maxHeight, maxBitRate, maxFrameRate, specialSupportFlags, reserved));
}

void CapMovieSendingFormat::setMovieSendingFormatInfoList(std::unique_ptr<MovieSendingFormatInfoList> list)
{
    m_list = std::move(list);
    updatePayloadSize();
}

void CapMovieSendingFormat::destroyInfoElements()
{
    if (m_list)
        m_list->clear();
}

void CapMovieSendingFormat::updatePayloadSize()
{
    // The payload is the 2 fixed bytes plus the bytes of the listed records.
    setPayloadSize(static_cast<int>(kFixedPayload + capwire::elementBytes(m_list.get())));
}

const MovieSendingFormatInfo* CapMovieSendingFormat::getMovieSendingFormatInfo(unsigned char videoFormat) const
{
    // Returns the first record whose video format shares any bit with the argument; an argument of
    // 0 never matches.
    if (m_list)
        for (const auto& info : *m_list)
            if (info && info->isSupportVideoFormat(videoFormat))
                return info.get();
    return nullptr;
}

CapBytes CapMovieSendingFormat::serialize() const
{
    capwire::Writer writer;
    writer.u8(m_sendingMode);
    writer.u8(m_reserved);
    // The records follow the two fixed bytes.
    capwire::writeElements(writer, m_list.get());
    return writer.item(getCapabilityType());
}

std::string CapMovieSendingFormat::toString() const
{
    // Matches exact values only: 1 prints VLC, 2 prints VSF, and anything else, 3 included, prints
    // NOT_DEFINED.
    const char* modeName = m_sendingMode == 1 ? "VLC" : m_sendingMode == 2 ? "VSF" : "NOT_DEFINED";
    std::string text = CapBase::toString() + "(MovieSendingFormat)" + "\n" + "sendingMode=" + modeName;
    if (m_list)
        for (const auto& info : *m_list)
            if (info)
                text += "\n" + info->toString();
    return text;
}
