/*
 * Converts extension-element text between the in-memory UTF-32 wide string and UTF-16LE wire
 * bytes. Both directions go through CToolMac::ConvertToEncoding, and the output is capped at
 * VASK_TEXT_MAX_BYTES. ToUtf16 fills the caller's zeroed buffer and answers the byte count to
 * send. AppendUtf16 converts into a local buffer and rebuilds wide characters from its
 * little-endian bytes.
 */
#include "Engine/common/VaskTextCodec.h"

#include <algorithm>
#include <cstring>

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"

namespace VaskTextCodec {

uint32_t ToUtf16(const std::wstring& text, uint8_t (&buffer)[VASK_TEXT_BUFFER_SIZE])
{
    // Zeroing first means the empty case, and the unused tail after any conversion, go out as zero
    // bytes.
    std::memset(buffer, 0, sizeof buffer);
    if (text.empty())
        return 0;
    static_assert(sizeof(wchar_t) == 4, "wide text is UTF-32");
    // Caps the byte count so that the cast to unsigned int below cannot wrap.
    const size_t sourceBytes = std::min<size_t>(text.size() * sizeof(wchar_t), 0xFFFFFFF0u);
    unsigned int written = 0;
    if (CToolMac::ConvertToEncoding(kCFStringEncodingUTF32LE, kCFStringEncodingUTF16LE,
                                    reinterpret_cast<const unsigned char*>(text.data()),
                                    static_cast<unsigned int>(sourceBytes), buffer, VASK_TEXT_MAX_BYTES, &written))
        return std::min<uint32_t>(written, VASK_TEXT_MAX_BYTES);
    // Not convertible: reserve 2 bytes per character, filled with lone high
    // surrogates, which no reader converts, so the value reads as no text.
    const uint32_t reserved = static_cast<uint32_t>(std::min<size_t>(text.size() * 2, VASK_TEXT_MAX_BYTES));
    // The i + 1 < reserved test keeps each pair inside the reserved count. For example, 3
    // characters reserve 6 bytes, written as three 00 D8 pairs.
    for (uint32_t i = 0; i + 1 < reserved; i += 2) {
        buffer[i] = 0x00;
        buffer[i + 1] = 0xD8;
    }
    return reserved;
}

void AppendUtf16(const uint8_t* value, uint32_t length, std::wstring& text)
{
    if (!value || !length)
        return;
    uint8_t buffer[VASK_TEXT_BUFFER_SIZE] = {};
    unsigned int written = 0;
    if (!CToolMac::ConvertToEncoding(kCFStringEncodingUTF16LE, kCFStringEncodingUTF32LE, value, length, buffer,
                                     VASK_TEXT_MAX_BYTES, &written))
        return;
    written = std::min<unsigned int>(written, VASK_TEXT_MAX_BYTES);
    // Each 4-byte little-endian group becomes one wide character, and a trailing partial group is
    // dropped.
    for (unsigned int i = 0; i + 4 <= written; i += 4) {
        const uint32_t c = static_cast<uint32_t>(buffer[i]) | static_cast<uint32_t>(buffer[i + 1]) << 8 |
                           static_cast<uint32_t>(buffer[i + 2]) << 16 | static_cast<uint32_t>(buffer[i + 3]) << 24;
        text.push_back(static_cast<wchar_t>(c));
    }
}

} // namespace VaskTextCodec
