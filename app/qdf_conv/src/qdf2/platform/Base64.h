#pragma once
// Standard Base64 with padding.
#include <cstdint>
#include <string>
#include <vector>

namespace qdf_conv {

std::string base64Encode(const std::vector<uint8_t>& bytes);

} // namespace qdf_conv
