/*
 * Converts between property-list bytes and the PlistValue tree, with libplist doing the parsing
 * and the XML output. Reading goes from ParsePlist through the HasBinaryKeyWithNul pre-scan and
 * plist_from_memory to FromNode, which copies the libplist tree recursively so it can be freed at
 * once. ReadPlistFile only loads the bytes under the size limit first. Writing goes through
 * ToNode, which builds a libplist tree, then PlistXml serializes it and WritePlistFile hands the
 * text to WriteFileAtomically. Dates cross between ISO 8601 text and whole seconds from the
 * property-list epoch.
 */
#include "Platform/Plist/Plist.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <utility>
#include <plist/plist.h>

#include "Platform/Files/AtomicFile.h"

namespace lumora::platform {

namespace {

// Seconds between 1970-01-01 and the property-list epoch 2001-01-01.
constexpr int64_t kPlistEpochOffset = 978307200;

// Owns the root of a libplist tree; freeing the root frees the nodes below it.
struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistNode = std::unique_ptr<void, PlistFree>;

// Releases what libplist hands out and this code frees with free: dictionary keys, data copies and
// the dictionary iterator.
struct CFree {
    void operator()(void* p) const { free(p); }
};

std::string DateText(int32_t seconds)
{
    // Example: 0 seconds becomes Unix time 978307200, which prints as 2001-01-01T00:00:00Z.
    time_t unix = static_cast<time_t>(seconds + kPlistEpochOffset);
    tm utc{};
    gmtime_r(&unix, &utc);
    char buffer[32];
    strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

std::optional<int32_t> DateSeconds(const std::string& text)
{
    tm utc{};
    // The whole text must match, so a trailing fractional second or a time-zone offset makes it
    // fail.
    const char* end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc);
    if (!end || *end != '\0')
        return std::nullopt;
    // timegm reads the fields as UTC, so "2001-01-01T00:00:00Z" gives 0.
    return static_cast<int32_t>(timegm(&utc) - kPlistEpochOffset);
}

// Reads a big-endian unsigned number of 1 to 8 bytes at offset, if it fits.
std::optional<uint64_t> BigEndian(const std::string& bytes, uint64_t offset, unsigned width)
{
    // The bound is written as a subtraction so that a large offset cannot wrap. Example: bytes 01
    // 02 at the offset with width 2 give 258.
    if (width == 0 || width > 8 || offset > bytes.size() || bytes.size() - offset < width)
        return std::nullopt;
    uint64_t number = 0;
    for (unsigned i = 0; i < width; ++i)
        number = (number << 8) | static_cast<uint8_t>(bytes[offset + i]);
    return number;
}

// The element count of the object whose marker is at offset, and where its
// contents start: counts of 15 and more follow the marker as an integer.
std::optional<std::pair<uint64_t, uint64_t>> ObjectCount(const std::string& bytes, uint64_t offset)
{
    // Callers pass an offset below the trailer, so the marker byte is in range. Example: marker
    // 0x53 gives count 3 starting at offset+1, and marker 0x5F followed by 0x10 0x14 gives count
    // 20 starting at offset+3.
    uint8_t marker = static_cast<uint8_t>(bytes[offset]);
    if ((marker & 0x0F) != 0x0F)
        return std::make_pair(uint64_t{marker & 0x0Fu}, offset + 1);
    auto intMarker = BigEndian(bytes, offset + 1, 1);
    // The length integer's marker must be 0x1n with n at most 3, so its width of 1<<n is 1, 2, 4
    // or 8 bytes.
    if (!intMarker || (*intMarker & 0xF0) != 0x10 || (*intMarker & 0x0F) > 3)
        return std::nullopt;
    unsigned width = 1u << (*intMarker & 0x0F);
    auto count = BigEndian(bytes, offset + 2, width);
    if (!count)
        return std::nullopt;
    return std::make_pair(*count, offset + 2 + width);
}

// libplist aborts the process when it hands out a dictionary key that holds
// a NUL character (an assertion in its key getter), so a binary list with
// such a key is refused before the tree is read. Strings elsewhere may hold
// NULs: they are read by pointer and length. Malformed tables are left to
// libplist, which refuses them itself.
bool HasBinaryKeyWithNul(const std::string& bytes)
{
    constexpr size_t kTrailer = 32;
    // Input too short for the 8-byte header plus the 32-byte trailer, or input not starting with
    // "bplist" (XML, for instance), is left to libplist.
    if (bytes.size() < 8 + kTrailer || bytes.compare(0, 6, "bplist") != 0)
        return false;
    uint64_t trailer = bytes.size() - kTrailer;
    // In the trailer, the offset-table entry width is at 6, the object-reference width at 7, the
    // object count at 8 and the offset-table position at 24.
    auto offsetWidth = BigEndian(bytes, trailer + 6, 1);
    auto refWidth = BigEndian(bytes, trailer + 7, 1);
    auto objects = BigEndian(bytes, trailer + 8, 8);
    auto table = BigEndian(bytes, trailer + 24, 8);
    // An object count above the file size cannot be real, and rejecting it also bounds the loop
    // below.
    if (!offsetWidth || !refWidth || !objects || !table || *offsetWidth == 0 || *offsetWidth > 8 ||
        *refWidth == 0 || *refWidth > 8 || *objects > bytes.size())
        return false;
    auto objectOffset = [&](uint64_t index) -> std::optional<uint64_t> {
        if (index >= *objects)
            return std::nullopt;
        auto offset = BigEndian(bytes, *table + index * *offsetWidth, static_cast<unsigned>(*offsetWidth));
        // Keeping each object offset below the trailer keeps the marker reads in the lambdas in
        // range.
        if (!offset || *offset >= trailer)
            return std::nullopt;
        return offset;
    };
    auto stringHasNul = [&](uint64_t offset) {
        uint8_t kind = static_cast<uint8_t>(bytes[offset]) & 0xF0;
        // Per the unit chosen below, 0x50 marks one-byte strings and 0x60 two-byte strings; other
        // kinds are not checked.
        if (kind != 0x50 && kind != 0x60)
            return false;
        auto count = ObjectCount(bytes, offset);
        if (!count)
            return false;
        uint64_t unit = kind == 0x60 ? 2 : 1;
        auto [length, start] = *count;
        // The bounds are divided rather than multiplied so that a huge length cannot overflow; a
        // string that would run into the trailer is skipped.
        if (start > trailer || length > (trailer - start) / unit)
            return false;
        for (uint64_t i = 0; i < length; ++i) {
            // A two-byte unit counts as NUL only when both of its bytes are zero.
            bool zero = bytes[start + i * unit] == '\0' && (unit == 1 || bytes[start + i * unit + 1] == '\0');
            if (zero)
                return true;
        }
        return false;
    };
    for (uint64_t index = 0; index < *objects; ++index) {
        auto offset = objectOffset(index);
        // Only dictionaries (marker 0xD0) are examined. Their first `entries` references point to
        // the keys; the values after them are not read.
        if (!offset || (static_cast<uint8_t>(bytes[*offset]) & 0xF0) != 0xD0)
            continue;
        auto count = ObjectCount(bytes, *offset);
        if (!count)
            continue;
        auto [entries, start] = *count;
        if (start > trailer || entries > (trailer - start) / *refWidth)
            continue;
        for (uint64_t i = 0; i < entries; ++i) {
            auto keyRef = BigEndian(bytes, start + i * *refWidth, static_cast<unsigned>(*refWidth));
            auto keyOffset = keyRef ? objectOffset(*keyRef) : std::nullopt;
            if (keyOffset && stringHasNul(*keyOffset))
                return true;
        }
    }
    return false;
}

std::optional<PlistValue> FromNode(plist_t node, int depth)
{
    // Depth counts from 0 at the root, so 64 nested levels below it are accepted and a 65th fails.
    // Any failure below fails the whole value.
    if (!node || depth > kMaxPlistDepth)
        return std::nullopt;
    PlistValue value;
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        // By pointer and length: a binary list may hold a string with a NUL.
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        value.type = PlistValue::Type::String;
        if (text)
            value.text.assign(text, static_cast<size_t>(length));
        break;
    }
    case PLIST_UINT: {
        uint64_t number = 0;
        plist_get_uint_val(node, &number);
        value.type = PlistValue::Type::Integer;
        // Negative integers are kept in two's complement.
        value.integer = static_cast<int64_t>(number);
        break;
    }
    case PLIST_REAL:
        value.type = PlistValue::Type::Real;
        plist_get_real_val(node, &value.real);
        break;
    case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        value.type = PlistValue::Type::Boolean;
        value.boolean = flag != 0;
        break;
    }
    case PLIST_DATE: {
        int32_t seconds = 0, microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        value.type = PlistValue::Type::Date;
        // Only whole seconds are kept; the microseconds are dropped.
        value.text = DateText(seconds);
        break;
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        // The data is returned as a copy, and this pointer frees it on every path out of the case.
        std::unique_ptr<char, CFree> owned(bytes);
        value.type = PlistValue::Type::Data;
        if (bytes)
            value.text.assign(bytes, static_cast<size_t>(length));
        break;
    }
    case PLIST_ARRAY: {
        value.type = PlistValue::Type::Array;
        uint32_t size = plist_array_get_size(node);
        for (uint32_t i = 0; i < size; ++i) {
            auto element = FromNode(plist_array_get_item(node, i), depth + 1);
            if (!element)
                return std::nullopt;
            value.array.push_back(std::move(*element));
        }
        break;
    }
    case PLIST_DICT: {
        value.type = PlistValue::Type::Dictionary;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        std::unique_ptr<void, CFree> ownedIterator(iterator);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iterator, &key, &item);
            // Owned at once so that each key is freed, including on the call that ends the loop.
            std::unique_ptr<char, CFree> ownedKey(key);
            if (!key || !item)
                break;
            auto element = FromNode(item, depth + 1);
            if (!element)
                return std::nullopt;
            // Keys go into a std::map, so the order follows the key, not the position in the file.
            value.dictionary[key] = std::move(*element);
        }
        break;
    }
    // Any other node type makes the whole parse fail.
    default:
        return std::nullopt;
    }
    return value;
}

plist_t ToNode(const PlistValue& value)
{
    switch (value.type) {
    case PlistValue::Type::String:
        return plist_new_string(value.text.c_str());
    case PlistValue::Type::Integer:
        // This reverses the cast used when reading: -1 is written as 0xFFFFFFFFFFFFFFFF.
        return plist_new_uint(static_cast<uint64_t>(value.integer));
    case PlistValue::Type::Real:
        return plist_new_real(value.real);
    case PlistValue::Type::Boolean:
        return plist_new_bool(value.boolean ? 1 : 0);
    case PlistValue::Type::Date:
        // Date text that DateSeconds cannot read is written as 0, the property-list epoch.
        return plist_new_date(DateSeconds(value.text).value_or(0), 0);
    case PlistValue::Type::Data:
        return plist_new_data(value.text.data(), value.text.size());
    case PlistValue::Type::Array: {
        plist_t array = plist_new_array();
        for (const auto& element : value.array)
            plist_array_append_item(array, ToNode(element));
        return array;
    }
    case PlistValue::Type::Dictionary: {
        plist_t dictionary = plist_new_dict();
        // Entries are written in map order, which is sorted by key.
        for (const auto& [key, element] : value.dictionary)
            plist_dict_set_item(dictionary, key.c_str(), ToNode(element));
        return dictionary;
    }
    }
    // Reached only for a type value outside the enumeration.
    return plist_new_string("");
}

} // namespace

PlistValue PlistValue::String(std::string text)
{
    PlistValue value;
    value.type = Type::String;
    value.text = std::move(text);
    return value;
}

PlistValue PlistValue::Integer(int64_t number)
{
    PlistValue value;
    value.type = Type::Integer;
    value.integer = number;
    return value;
}

PlistValue PlistValue::Dictionary(std::map<std::string, PlistValue> entries)
{
    PlistValue value;
    value.type = Type::Dictionary;
    value.dictionary = std::move(entries);
    return value;
}

std::optional<PlistValue> ParsePlist(const std::string& text)
{
    // The size cap is checked before the binary scan, so the scan never sees more than 16 MiB; the
    // cap also makes the uint32_t cast below exact.
    if (text.empty() || text.size() > kMaxPlistBytes || HasBinaryKeyWithNul(text))
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(text.data(), static_cast<uint32_t>(text.size()), &root);
    // The root is owned before the null check so that the tree is freed on every return, including
    // a FromNode failure.
    PlistNode owned(root);
    if (!root)
        return std::nullopt;
    return FromNode(root, 0);
}

std::optional<PlistValue> ReadPlistFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text;
    char buffer[65536];
    // The loop runs for each full chunk and once more for a final partial one. The size check
    // stops reading an oversized file early instead of loading all of it.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(in.gcount()));
        if (text.size() > kMaxPlistBytes)
            return std::nullopt;
    }
    return ParsePlist(text);
}

std::string PlistXml(const PlistValue& value)
{
    PlistNode node(ToNode(value));
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node.get(), &xml, &length);
    std::string text = xml ? std::string(xml, length) : std::string();
    if (xml)
        plist_to_xml_free(xml);
    return text;
}

void WritePlistFile(const std::string& path, const PlistValue& value)
{
    // Mode 0600 limits the file to its owner.
    WriteFileAtomically(path, PlistXml(value), 0600);
}

} // namespace lumora::platform
