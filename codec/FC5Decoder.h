#pragma once
// Bounded decoder of FC5 row records.
#include <cstddef>
#include <cstdint>

namespace fc5 {

// Decodes the record at data, which must lie within the available bytes,
// into width x 3 bytes at row (width 1..65535). Returns ZVQV_DEC_OK and the
// record's length, or a ZVQV_DEC_ error. Never reads past available bytes
// nor writes past the row.
int DecodeRecord(const uint8_t* data, size_t available, int width, uint8_t* row, size_t& recordLength);

// Decodes rows records back to back; see ZvqvDecChecked.
int DecodeRecords(int width, int rows, const uint8_t* records, size_t size, uint8_t* out, size_t capacity);

} // namespace fc5
