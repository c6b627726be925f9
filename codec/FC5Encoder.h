#pragma once
// Row coders of the FC5 stream.
#include <cstddef>
#include <cstdint>

namespace fc5 {

enum class Coder { LosslessFirst, Lossy };

// Codes one row of width pixels (1..65535, bytesPerPixel 3 or 4) into record
// and returns the record's length, which is also written into its first four
// bytes. When reconstruction is given it receives the width x 3 bytes a
// decoder will produce from the record.
size_t EncodeRow(Coder coder, const uint8_t* row, int width, int bytesPerPixel, uint8_t* record,
                 uint8_t* reconstruction = nullptr);

// The lossy coder writes the same number of nibbles for every row of a
// width: this many record bytes.
size_t LossyRecordBytes(int width);

// Codes two rows of the same width with the lossy coder at once, their
// pixel-to-pixel dependency chains interleaved so they overlap in the core.
// Writes the records EncodeRow writes.
void EncodeLossyRowPair(const uint8_t* first, const uint8_t* second, int width, int bytesPerPixel,
                        uint8_t* firstRecord, uint8_t* secondRecord);

} // namespace fc5
