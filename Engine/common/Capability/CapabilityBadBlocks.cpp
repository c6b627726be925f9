/*
 * Recognizes capability blocks that byte-for-byte equal one of two known-bad images and hands back
 * a repaired copy. makeTable builds two parallel tables from kBadBlock at compile time. In both
 * tables entry 1 differs from entry 0 only in its panel bytes, the repaired table differs from the
 * bad one only in the rectangle-encoding size byte, and entry 2 holds kTableEnd to end the lookup.
 * repairedTwin walks the bad table and, on an exact match, returns the entry at the same index in
 * the repaired table.
 */
#include "Engine/common/Capability/CapabilityBadBlocks.h"

#include <cstring>

namespace capbadblocks {
namespace {

// Equals the size the block's own head declares: entryBlockSize gives 3 plus the 105-byte payload,
// 108, so a lookup with that blockSize passes the size test.
constexpr size_t kBadBlockSize = 108;

// The first known-bad block: panel 1024 x 768; its rectangle-encoding item
// declares 40 bytes for two 22-byte entries.
constexpr unsigned char kBadBlock[kBadBlockSize] = {
    0x00, 0x69, 0x00, 0x00,                                                 // head: payload 105
    0x01, 0x04, 0x07, 0x00, 0x00, 0x00,                                     // client identifier
    0x02, 0x06, 0x4B, 0x56, 0x52, 0x54, 0x00, 0x00,                         // firmware version
    0x03, 0x06, 0x00, 0x04, 0x00, 0x03, 0x00, 0x00,                         // panel resolution
    0x04, 0x06, 0x02, 0x00, 0x00, 0x05, 0x20, 0x03,                         // frame buffer
    0x05, 0x28,                                                             // rectangle encodings
    0x07, 0x0B, 0x08, 0x00, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x10, 0x00, //
    0x08, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,             //
    0x07, 0x09, 0x08, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x20, 0x00, //
    0x20, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,             //
    0x06, 0x04, 0x00, 0x00, 0x00, 0x00,                                     // movie encoding
    0x07, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // audio encoding
    0x08, 0x08, 0x16, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,             // projector function
};
// Offset of the panel-resolution value; makeTable overwrites the four bytes here, for entry 1
// only.
constexpr size_t kPanelOffset = 20;
constexpr unsigned char kSecondPanel[4] = {0x00, 0x05, 0x20, 0x03}; // 1280 x 800
// Offset of the rectangle-encoding item's length byte, the only byte the repaired table changes.
constexpr size_t kRectSizeOffset = 35;
constexpr unsigned char kRepairedRectSize = 0x2C;

constexpr size_t kEntryCount = 3;
constexpr unsigned char kTableEnd = 0xFF;

struct Table {
    // Bytes past the copied 108 stay zero from the value-initialized Table, so a returned twin can
    // be read for kEntrySize bytes.
    unsigned char entries[kEntryCount][kEntrySize];
};

constexpr Table makeTable(bool repaired)
{
    Table table{};
    for (size_t entry = 0; entry < 2; ++entry) {
        for (size_t i = 0; i < kBadBlockSize; ++i)
            table.entries[entry][i] = kBadBlock[i];
        if (entry == 1)
            for (size_t i = 0; i < sizeof kSecondPanel; ++i)
                table.entries[entry][kPanelOffset + i] = kSecondPanel[i];
        if (repaired)
            table.entries[entry][kRectSizeOffset] = kRepairedRectSize;
    }
    // Ends repairedTwin's loop, which also stops at kEntryCount.
    table.entries[2][0] = kTableEnd;
    return table;
}

constexpr Table kInvalidData = makeTable(false);
constexpr Table kValidData = makeTable(true);

// Header plus payload of a table entry (a type-0 head: 3-byte header).
size_t entryBlockSize(const unsigned char* entry) { return 3 + (entry[1] | entry[2] << 8); }

} // namespace

const unsigned char* repairedTwin(const unsigned char* data, size_t available, size_t blockSize)
{
    if (!data)
        return nullptr;
    for (size_t i = 0; i < kEntryCount && kInvalidData.entries[i][0] != kTableEnd; ++i) {
        const unsigned char* invalid = kInvalidData.entries[i];
        // The first-byte and size tests cheaply skip non-candidates, and blockSize > available
        // keeps memcmp inside the caller's buffer.
        if (data[0] != invalid[0] || entryBlockSize(invalid) != blockSize || blockSize > available)
            continue;
        // Both bad entries share their first byte and size, so only this full compare tells them
        // apart, by their panel bytes.
        if (std::memcmp(data, invalid, blockSize) == 0)
            return kValidData.entries[i];
    }
    return nullptr;
}

} // namespace capbadblocks
