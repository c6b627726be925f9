#pragma once
// Text of extension elements: UTF-16LE on the wire, wide UTF-32 in memory,
// always through a zeroed working buffer of VASK_TEXT_BUFFER_SIZE bytes of
// which at most VASK_TEXT_MAX_BYTES carry text.
#include <cstdint>
#include <string>

#include "Engine/common/VaskExtParam.h"

namespace VaskTextCodec {

// Converts the text into `buffer` (zeroed first) and returns the byte count:
// the longest whole-character prefix that fits. Text that is not valid
// Unicode cannot be converted; it then reserves 2 bytes per character (within
// the limit) of text no reader accepts, so the size and the bytes written
// still agree and the value reads back as no text.
uint32_t ToUtf16(const std::wstring& text, uint8_t (&buffer)[VASK_TEXT_BUFFER_SIZE]);

// Appends the characters of a UTF-16LE value (at most 255 of them); appends
// nothing when the value cannot be converted.
void AppendUtf16(const uint8_t* value, uint32_t length, std::wstring& text);

} // namespace VaskTextCodec
