#pragma once
// Values of the network-name codec that are this system's own choice.
// Projectors and the test peers decode names with the same values.
#include <cstdint>

namespace rapid_start {

// The 64 characters of the 6-bit digit coding, value 0 first. Printable
// ASCII, all distinct, and without "-", which separates the name parts.
inline constexpr char kDigitAlphabet[65] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_.";

// The two maker address prefixes of the OUI-type table (types 1 and 2).
// Locally administered prefixes (second-lowest bit of the first byte set),
// so no registered maker's prefix appears.
inline constexpr uint32_t kMakerOui1 = 0x024C55;
inline constexpr uint32_t kMakerOui2 = 0x064C55;

} // namespace rapid_start
