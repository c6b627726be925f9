#pragma once
// Caps on what one drawing-data file may unpack to. A 20-page full-HD drawing
// holds a few dozen entries and well under 200 MiB uncompressed; an archive
// past these caps is refused as an archive error rather than inflated.
#include <cstdint>

namespace qdf_conv::limits {

inline constexpr uint64_t kMaxZipEntries = 4096;
inline constexpr uint64_t kMaxZipEntryBytes = 128ull * 1024 * 1024;
inline constexpr uint64_t kMaxZipTotalBytes = 512ull * 1024 * 1024;

// Decoded size of one embedded PNG (width and height each, and in total).
inline constexpr uint32_t kMaxPngSide = 16384;
inline constexpr uint64_t kMaxPngPixels = 64ull * 1024 * 1024;

} // namespace qdf_conv::limits
