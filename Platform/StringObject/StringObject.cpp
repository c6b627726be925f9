/*
 * Implements the reference-counted text and byte objects and the conversions between encoded bytes
 * and code points. The create functions validate their input fully and return either a new object
 * holding one reference or null. Text is kept as code points, so later encoding never meets
 * invalid data. StringEncode and StringToUTF8 walk those code points through EncodedLength with
 * EncodeOne, or through Utf8Encode. CFRetain and CFRelease change the count atomically and delete
 * through the virtual destructor when the last reference goes.
 */
#include "Platform/StringObject/StringObject.h"

#include <atomic>
#include <cstring>

LumoraObject::~LumoraObject() = default;

const void* CFRetain(const void* object)
{
    if (object) {
        auto* counted = static_cast<const LumoraObject*>(object);
        // m_references is mutable so that a const pointer can be counted; atomic_ref keeps
        // concurrent retains and releases from losing counts.
        std::atomic_ref<int>(counted->m_references).fetch_add(1);
    }
    return object;
}

void CFRelease(const void* object)
{
    if (!object)
        return;
    auto* counted = static_cast<const LumoraObject*>(object);
    // fetch_sub returns the old value, so 1 means this was the last reference; the virtual
    // destructor then frees the right derived type.
    if (std::atomic_ref<int>(counted->m_references).fetch_sub(1) == 1)
        delete counted;
}

namespace lumora::platform {

// Rejects the surrogate range D800–DFFF and anything above 10FFFF.
bool IsValidCodePoint(char32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

size_t Utf8Length(char32_t c)
{
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (c < 0x10000)
        return 3;
    return 4;
}

// The caller provides room for the length, at most 4 bytes. Example: U+20AC has length 3 and is
// written as E2 82 AC.
size_t Utf8Encode(char32_t c, char* out)
{
    size_t length = Utf8Length(c);
    switch (length) {
    case 1:
        out[0] = static_cast<char>(c);
        break;
    case 2:
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        break;
    case 3:
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        break;
    default:
        out[0] = static_cast<char>(0xF0 | (c >> 18));
        out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (c & 0x3F));
        break;
    }
    return length;
}

namespace {

bool DecodeUtf8(const uint8_t* bytes, size_t count, std::u32string& text)
{
    size_t i = 0;
    while (i < count) {
        uint8_t lead = bytes[i];
        size_t length;
        char32_t c;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            c = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            c = lead & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the input fails the whole decode.
        if (count - i < length)
            return false;
        // Example: E0 80 80 builds 0 and is refused below as overlong, and F4 90 80 80 builds
        // 110000 and is refused as out of range.
        for (size_t k = 1; k < length; ++k) {
            uint8_t next = bytes[i + k];
            if ((next & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values above U+10FFFF are not text.
        if ((length == 3 && c < 0x800) || (length == 4 && c < 0x10000) || !IsValidCodePoint(c))
            return false;
        text.push_back(c);
        i += length;
    }
    return true;
}

bool DecodeUtf16LE(const uint8_t* bytes, size_t count, std::u32string& text)
{
    if (count % 2)
        return false;
    for (size_t i = 0; i < count; i += 2) {
        // Little-endian: the low byte comes first.
        char32_t unit = static_cast<char32_t>(bytes[i] | bytes[i + 1] << 8);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (count - i < 4)
                return false;
            char32_t low = static_cast<char32_t>(bytes[i + 2] | bytes[i + 3] << 8);
            if (low < 0xDC00 || low > 0xDFFF)
                return false;
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 1F600. The extra i += 2
            // skips the low unit.
            text.push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            i += 2;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        } else {
            text.push_back(unit);
        }
    }
    return true;
}

bool DecodeUtf32LE(const uint8_t* bytes, size_t count, std::u32string& text)
{
    if (count % 4)
        return false;
    for (size_t i = 0; i < count; i += 4) {
        char32_t c = static_cast<char32_t>(bytes[i]) | static_cast<char32_t>(bytes[i + 1]) << 8 |
                     static_cast<char32_t>(bytes[i + 2]) << 16 | static_cast<char32_t>(bytes[i + 3]) << 24;
        if (!IsValidCodePoint(c))
            return false;
        text.push_back(c);
    }
    return true;
}

// Bytes of one character in an encoding; 0 for an unknown encoding.
size_t EncodedLength(char32_t c, CFStringEncoding encoding)
{
    switch (encoding) {
    case kCFStringEncodingUTF8:
        return Utf8Length(c);
    case kCFStringEncodingUTF16LE:
        // Characters above FFFF need a surrogate pair.
        return c >= 0x10000 ? 4 : 2;
    case kCFStringEncodingUTF32LE:
        return 4;
    default:
        return 0;
    }
}

void EncodeOne(char32_t c, CFStringEncoding encoding, uint8_t* out)
{
    switch (encoding) {
    case kCFStringEncodingUTF8:
        Utf8Encode(c, reinterpret_cast<char*>(out));
        break;
    case kCFStringEncodingUTF16LE:
        if (c >= 0x10000) {
            char32_t v = c - 0x10000;
            uint16_t high = static_cast<uint16_t>(0xD800 + (v >> 10));
            uint16_t low = static_cast<uint16_t>(0xDC00 + (v & 0x3FF));
            out[0] = high & 0xFF;
            out[1] = high >> 8;
            out[2] = low & 0xFF;
            out[3] = low >> 8;
        } else {
            out[0] = c & 0xFF;
            out[1] = (c >> 8) & 0xFF;
        }
        break;
    default:
        // Used for UTF-32LE. StringEncode never reaches this branch with an unknown encoding,
        // because EncodedLength is 0 there.
        for (int k = 0; k < 4; ++k)
            out[k] = (c >> (8 * k)) & 0xFF;
        break;
    }
}

} // namespace

CFStringRef StringCreateWithBytes(const void* bytes, size_t count, CFStringEncoding encoding)
{
    // Null bytes with a count of 0 give an empty string object.
    if (!bytes && count)
        return nullptr;
    auto* source = static_cast<const uint8_t*>(bytes);
    std::u32string text;
    bool ok = false;
    switch (encoding) {
    case kCFStringEncodingUTF8:
        ok = DecodeUtf8(source, count, text);
        break;
    case kCFStringEncodingUTF16LE:
        ok = DecodeUtf16LE(source, count, text);
        break;
    case kCFStringEncodingUTF32LE:
        ok = DecodeUtf32LE(source, count, text);
        break;
    // An unlisted encoding leaves ok false, so null is returned.
    default:
        break;
    }
    if (!ok)
        return nullptr;
    auto* string = new LumoraStringObject;
    string->text = std::move(text);
    return string;
}

CFStringRef StringCreateWithUTF8(const char* text)
{
    return text ? StringCreateWithBytes(text, std::strlen(text), kCFStringEncodingUTF8) : nullptr;
}

CFStringRef StringCreateWithCharacters(const std::u32string& text)
{
    for (char32_t c : text) {
        if (!IsValidCodePoint(c))
            return nullptr;
    }
    auto* string = new LumoraStringObject;
    string->text = text;
    return string;
}

size_t StringLength(CFStringRef string) { return string ? string->text.size() : 0; }

size_t StringEncode(CFStringRef string, CFStringEncoding encoding, void* output, size_t capacity, size_t* bytesUsed)
{
    size_t used = 0;
    size_t converted = 0;
    if (string) {
        auto* out = static_cast<uint8_t*>(output);
        for (char32_t c : string->text) {
            size_t length = EncodedLength(c, encoding);
            // used never exceeds capacity, so the subtraction cannot wrap. Example: "aé" in UTF-8
            // with capacity 2 converts 'a' (1 byte); é then needs 2 bytes with 1 left, so the call
            // returns 1 with 1 byte used. An unknown encoding returns 0.
            if (length == 0 || capacity - used < length)
                break;
            // With a null output only capacity limits the count.
            if (out)
                EncodeOne(c, encoding, out + used);
            used += length;
            ++converted;
        }
    }
    if (bytesUsed)
        *bytesUsed = used;
    return converted;
}

std::string StringToUTF8(CFStringRef string)
{
    std::string out;
    if (!string)
        return out;
    // Four bytes hold any UTF-8 code point, and the stored text holds only valid ones.
    char buffer[4];
    for (char32_t c : string->text)
        out.append(buffer, Utf8Encode(c, buffer));
    return out;
}

CFDataRef DataCreate(const void* bytes, size_t count)
{
    auto* data = new LumoraDataObject;
    // Never returns null: null bytes or a zero count give an empty object.
    if (bytes && count)
        data->bytes.assign(static_cast<const char*>(bytes), count);
    return data;
}

const uint8_t* DataBytes(CFDataRef data)
{
    return data ? reinterpret_cast<const uint8_t*>(data->bytes.data()) : nullptr;
}

size_t DataLength(CFDataRef data) { return data ? data->bytes.size() : 0; }

} // namespace lumora::platform
