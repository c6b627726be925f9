#pragma once
// Conversions between the application's texts (UTF-8) and the engine's
// 32-bit wide texts and byte arrays. The array writers refuse input longer
// than the field (FieldTooLong) instead of cutting it: a silently shortened
// keyword or pass phrase would fail in confusing ways.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "Base/LumoraExport.h"

namespace lumora::app {

class LUMORA_EXPORT FieldTooLong : public std::length_error {
public:
    using std::length_error::length_error;
};

struct FreeNativeText {
    void operator()(wchar_t* text) const { std::free(text); }
};
using NativeText = std::unique_ptr<wchar_t[], FreeNativeText>;

// A new zero-terminated native text from the system allocator: the text's
// code points, one per 32-bit unit, then a 0 unit ((code points + 1) x 4
// bytes). Throws std::bad_alloc when the allocator fails.
LUMORA_EXPORT NativeText toNativeWChar(const std::string& text);

// The text's UTF-16 code units.
LUMORA_EXPORT std::u16string Utf16Units(const std::string& text);

// Writes the text's UTF-16 code units, one per element, from the array's
// start, without a terminator. Throws FieldTooLong when more than
// `array.size() - 1` units would be written (the terminator's place stays).
LUMORA_EXPORT void toArrayWChar(const std::string& text, std::span<wchar_t> array);
// Writes the low byte of each UTF-16 code unit from the array's start;
// FieldTooLong beyond the array's size.
LUMORA_EXPORT void convertStrToArrayUnsignedChar(const std::string& text, std::span<uint8_t> array);
// Splits the text at "-", reads each group as a hexadecimal number and
// writes its low byte, in order. FieldTooLong for more groups than bytes;
// std::invalid_argument for a group that is not a hexadecimal number.
LUMORA_EXPORT void convertStrUniqueInfoToArrayUnsignedChar(const std::string& text, std::span<uint8_t> array);

// All non-zero elements of the array, in order, each taken as a code point
// (adjacent UTF-16 surrogate halves are joined; anything else that is no
// character becomes U+FFFD).
LUMORA_EXPORT std::string convertArrayWChartoString(const wchar_t* array, size_t count);
// The non-zero bytes of the 6-byte array, each taken as a character code.
LUMORA_EXPORT std::string convertArrayUnsignedCharToStr(const uint8_t* array);
// Six two-digit lower-case hexadecimal groups joined by "-".
LUMORA_EXPORT std::string convertArrayUnsignedCharToStrUniqueInfo(const uint8_t* array);

} // namespace lumora::app
