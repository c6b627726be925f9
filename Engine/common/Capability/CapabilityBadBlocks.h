#pragma once
// Two capability blocks that projectors are known to send with a wrong size
// in their rectangle-encoding item, and their repaired twins.
#include <cstddef>

namespace capbadblocks {

constexpr size_t kEntrySize = 256;

// The repaired twin (kEntrySize bytes) when the block at data, blockSize
// bytes long by its own header, equals one of the known-bad blocks; else
// null. Reads nothing past available.
const unsigned char* repairedTwin(const unsigned char* data, size_t available, size_t blockSize);

} // namespace capbadblocks
