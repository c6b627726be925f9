#pragma once
// Strict decoding of standard Base64 (with padding), as the presentation
// script returns the PPTX file.
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace qdf_conv {

class Base64DecodeError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The empty text gives no bytes. Throws Base64DecodeError for a length that
// is not a multiple of four, a character outside the alphabet, or padding
// anywhere but at the end.
std::vector<uint8_t> base64Decode(std::string_view text);

} // namespace qdf_conv
