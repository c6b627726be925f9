#pragma once
// Immutable, reference-counted text and byte objects: what the engine hands
// around where the original platform used its string and data objects.
// Text is held as Unicode code points; encodings are named by the numbers
// below. Objects are released with CFRelease.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Base/LumoraExport.h"

struct LUMORA_EXPORT LumoraObject {
    virtual ~LumoraObject();
    mutable int m_references = 1; // changed atomically
};

struct LUMORA_EXPORT LumoraStringObject final : LumoraObject {
    std::u32string text;
};

struct LUMORA_EXPORT LumoraDataObject final : LumoraObject {
    std::string bytes;
};

typedef const LumoraStringObject* CFStringRef;
typedef const LumoraDataObject* CFDataRef;
typedef const void* CFAllocatorRef; // accepted and ignored

typedef uint32_t CFStringEncoding;
constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;
constexpr CFStringEncoding kCFStringEncodingUTF16LE = 0x14000100;
constexpr CFStringEncoding kCFStringEncodingUTF32LE = 0x1c000100;

// Retain returns its argument; both accept null.
LUMORA_EXPORT const void* CFRetain(const void* object);
LUMORA_EXPORT void CFRelease(const void* object);

namespace lumora::platform {

// Null when the input is not valid text in its encoding (invalid UTF-8, a
// lone surrogate, a code point above U+10FFFF, a partial code unit) or an
// encoding not listed above. No byte-order mark is read.
LUMORA_EXPORT CFStringRef StringCreateWithBytes(const void* bytes, size_t count, CFStringEncoding encoding);
LUMORA_EXPORT CFStringRef StringCreateWithUTF8(const char* text); // zero-terminated
LUMORA_EXPORT CFStringRef StringCreateWithCharacters(const std::u32string& text);

LUMORA_EXPORT size_t StringLength(CFStringRef string); // code points

// Encodes the text from its start into at most `capacity` bytes; a character
// that does not fit ends the conversion (characters are never split). Writes
// no terminator and no byte-order mark. Returns the number of characters
// converted and stores the bytes used. With a null output it only counts.
LUMORA_EXPORT size_t StringEncode(CFStringRef string, CFStringEncoding encoding, void* output, size_t capacity,
                                  size_t* bytesUsed);

// The whole text in UTF-8.
LUMORA_EXPORT std::string StringToUTF8(CFStringRef string);

LUMORA_EXPORT CFDataRef DataCreate(const void* bytes, size_t count);
LUMORA_EXPORT const uint8_t* DataBytes(CFDataRef data);
LUMORA_EXPORT size_t DataLength(CFDataRef data);

// UTF-8 helpers shared by the text conversions.
// Length of the UTF-8 form of one code point (1..4).
LUMORA_EXPORT size_t Utf8Length(char32_t codePoint);
// Writes the UTF-8 form of one valid code point; returns its length.
LUMORA_EXPORT size_t Utf8Encode(char32_t codePoint, char* out);
LUMORA_EXPORT bool IsValidCodePoint(char32_t codePoint);

} // namespace lumora::platform
