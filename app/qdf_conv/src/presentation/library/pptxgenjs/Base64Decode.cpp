#include "presentation/library/pptxgenjs/Base64Decode.h"

#include <array>
#include <string>

namespace qdf_conv {
namespace {

constexpr int8_t kInvalid = -1;

constexpr std::array<int8_t, 256> makeTable()
{
    std::array<int8_t, 256> table{};
    table.fill(kInvalid);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    }
    return table;
}

constexpr std::array<int8_t, 256> kTable = makeTable();

} // namespace

std::vector<uint8_t> base64Decode(std::string_view text)
{
    if (text.size() % 4 != 0) {
        throw Base64DecodeError("Invalid length, must be multiple of four: " + std::to_string(text.size()));
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int values[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const unsigned char c = static_cast<unsigned char>(text[i + k]);
            if (c == '=' && last && k >= 2) {
                values[k] = 0;
                ++padding;
                continue;
            }
            if (padding > 0 || kTable[c] == kInvalid) {
                throw Base64DecodeError("Invalid character at offset " + std::to_string(i + k));
            }
            values[k] = kTable[c];
        }
        const uint32_t group = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
        bytes.push_back(static_cast<uint8_t>(group >> 16));
        if (padding < 2) {
            bytes.push_back(static_cast<uint8_t>(group >> 8));
        }
        if (padding < 1) {
            bytes.push_back(static_cast<uint8_t>(group));
        }
    }
    return bytes;
}

} // namespace qdf_conv
