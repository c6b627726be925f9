#pragma once
// Hex fixtures: protocol bytes written down by hand in tests.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::test {

// "54 51 4C 53" or "54514c53"; spaces, newlines, ':' and '-' are ignored.
// Throws std::invalid_argument on anything else or an odd digit count.
std::vector<uint8_t> FromHex(std::string_view text);

// Upper-case digits separated by single spaces, for readable failures.
std::string ToHex(const uint8_t* data, size_t size);
inline std::string ToHex(const std::vector<uint8_t>& bytes) { return ToHex(bytes.data(), bytes.size()); }

} // namespace lumora::test
