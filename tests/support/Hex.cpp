/*
 * Converts between hand-written hex text and byte vectors, for protocol fixtures and failure
 * messages.
 */
#include "support/Hex.h"

#include <stdexcept>

namespace lumora::test {

namespace {
int digitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

std::vector<uint8_t> FromHex(std::string_view text)
{
    std::vector<uint8_t> bytes;
    // This holds the first digit of a pair. Separators may fall between the two digits, so "5 4"
    // still gives 0x54.
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == ':' || c == '-')
            continue;
        const int value = digitValue(c);
        if (value < 0)
            throw std::invalid_argument(std::string("not a hex digit: ") + c);
        if (high < 0) {
            high = value;
        } else {
            bytes.push_back(static_cast<uint8_t>(high << 4 | value));
            high = -1;
        }
    }
    if (high >= 0)
        throw std::invalid_argument("odd number of hex digits");
    return bytes;
}

std::string ToHex(const uint8_t* data, size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // Reserves two digits and one space per byte, which is one more character than the result
    // needs.
    text.reserve(size * 3);
    for (size_t i = 0; i < size; ++i) {
        if (i)
            text += ' ';
        // The high nibble comes first: 0x4C gives "4C".
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

} // namespace lumora::test
