/*
 * Decodes FC5 row records back into 3-byte pixels. DecodeRecords walks the records back to back,
 * and DecodeRecord checks each length field and unscrambles the first pixel. DecodeNibbles then
 * reads the rest as nibble codes through NibbleReader into RowOutput. A per-row Dictionary and a
 * fresh flag carry state from one code to the next: in fresh mode a plain nibble starts a delta
 * pixel, otherwise it is a dictionary hit or run code. Every read is followed by an ok() check
 * before its result is used.
 */
#include "FC5Decoder.h"

#include "FC5Constants.h"
#include "FC5Dictionary.h"
#include "FC5Tables.h"
#include "Zvq.h"
#include "Base/ByteReader.h"

namespace fc5 {
namespace {

// Nibbles of a record, high nibble first. Reading past the end fails the
// underlying reader; callers check ok() after each code.
class NibbleReader {
public:
    explicit NibbleReader(ByteReader& bytes) : m_bytes(bytes) {}

    bool ok() const { return m_bytes.ok(); }

    // Each byte read yields two nibbles: the high one now and the low one on the next call.
    unsigned next()
    {
        if (m_haveLow) {
            m_haveLow = false;
            return m_byte & 0x0Fu;
        }
        m_byte = m_bytes.u8();
        m_haveLow = true;
        return m_byte >> 4;
    }

    // Six nibbles, most significant first: nibbles 1,2,3,4,5,6 give 0x123456.
    uint32_t colour()
    {
        uint32_t value = 0;
        for (int i = 0; i < 6; ++i)
            value = value << 4 | next();
        return value;
    }

private:
    ByteReader& m_bytes;
    unsigned m_byte = 0;
    bool m_haveLow = false;
};

class RowOutput {
public:
    RowOutput(uint8_t* row, int width) : m_row(row), m_width(width) {}

    int left() const { return m_width - m_written; }
    bool full() const { return m_written >= m_width; }
    uint32_t last() const { return m_last; }

    // Does no bounds check of its own, so callers test full() or left() first. Byte 0 receives the
    // low byte of colour.
    void put(uint32_t colour)
    {
        uint8_t* pixel = m_row + static_cast<size_t>(m_written) * 3;
        pixel[0] = static_cast<uint8_t>(colour);
        pixel[1] = static_cast<uint8_t>(colour >> 8);
        pixel[2] = static_cast<uint8_t>(colour >> 16);
        m_last = colour;
        ++m_written;
    }

private:
    uint8_t* m_row;
    int m_width;
    int m_written = 0;
    uint32_t m_last = 0;
};

// q2 was already read by the caller. Each channel is rebuilt from b's byte and its quantiser
// index.
uint32_t ReadDelta(NibbleReader& nibbles, unsigned q2, uint32_t b)
{
    const unsigned q1 = nibbles.next();
    const unsigned q0 = nibbles.next();
    return Reconstruct(b >> 16 & 0xFF, q2) << 16 | Reconstruct(b >> 8 & 0xFF, q1) << 8 | Reconstruct(b & 0xFF, q0);
}

// Which pixels the normal-mode codes 8..E produce, as a pattern over the new
// colour K (1) and the previous pixel b (0), with the pixel count.
struct RunPattern {
    int count;
    bool pixelIsNew[3];
};

constexpr RunPattern kNormalPatterns[7] = {
    {1, {true}},               // 8: K
    {2, {true, false}},        // 9: K b
    {2, {true, true}},         // A: K K
    {3, {true, false, true}},  // B: K b K
    {3, {true, true, false}},  // C: K K b
    {3, {true, false, false}}, // D: K b b
    {3, {true, true, true}},   // E: K K K
};

// The loop stops once the row is full, so single-pixel codes cannot overflow. Only run codes need
// the left() check.
int DecodeNibbles(NibbleReader& nibbles, RowOutput& out)
{
    Dictionary dictionary;
    // A record starts in fresh mode, where a non-F nibble begins a delta pixel.
    bool fresh = true;
    while (!out.full()) {
        const uint32_t b = out.last();
        unsigned code = nibbles.next();
        if (!nibbles.ok())
            return ZVQV_DEC_RECORD_TOO_SHORT;

        if (code == 0x0F) {
            code = nibbles.next();
            // After a normal-mode code, F escapes to a delta pixel and its next nibble is q2. The
            // delta returns the stream to fresh mode.
            if (!fresh) { // F: a delta pixel follows
                const uint32_t pixel = ReadDelta(nibbles, code, b);
                if (!nibbles.ok())
                    return ZVQV_DEC_RECORD_TOO_SHORT;
                out.put(pixel);
                fresh = true;
                continue;
            }
            if (!nibbles.ok())
                return ZVQV_DEC_RECORD_TOO_SHORT;
            if (code < 8) {
                out.put(dictionary.at(static_cast<int>(code)));
                dictionary.moveToFront(static_cast<int>(code));
            } else if (code <= 0x0A) { // F8, F9, FA: K repeated 1, 2 or 3 times
                // F8 gives 1 pixel, F9 gives 2 and FA gives 3.
                const int count = static_cast<int>(code) - 7;
                const uint32_t colour = nibbles.colour();
                if (!nibbles.ok())
                    return ZVQV_DEC_RECORD_TOO_SHORT;
                // A run longer than the pixels left in the row is rejected rather than clipped.
                if (count > out.left())
                    return ZVQV_DEC_ROW_OVERFLOW;
                for (int i = 0; i < count; ++i)
                    out.put(colour);
                dictionary.insert(colour);
            } else {
                return ZVQV_DEC_UNKNOWN_CODE;
            }
            fresh = false;
            continue;
        }

        if (fresh) { // q2 of a delta pixel
            const uint32_t pixel = ReadDelta(nibbles, code, b);
            if (!nibbles.ok())
                return ZVQV_DEC_RECORD_TOO_SHORT;
            out.put(pixel);
            continue;
        }

        if (code < 8) {
            out.put(dictionary.at(static_cast<int>(code)));
            dictionary.moveToFront(static_cast<int>(code));
            continue;
        }
        // Codes 0..7 and F were handled above, so code is 8..E and the index is 0..6. For example,
        // C with b the last pixel writes K K b.
        const RunPattern& pattern = kNormalPatterns[code - 8];
        const uint32_t colour = nibbles.colour();
        if (!nibbles.ok())
            return ZVQV_DEC_RECORD_TOO_SHORT;
        if (pattern.count > out.left())
            return ZVQV_DEC_ROW_OVERFLOW;
        for (int i = 0; i < pattern.count; ++i)
            out.put(pattern.pixelIsNew[i] ? colour : b);
        dictionary.insert(colour);
    }
    return ZVQV_DEC_OK;
}

} // namespace

int DecodeRecord(const uint8_t* data, size_t available, int width, uint8_t* row, size_t& recordLength)
{
    recordLength = 0;
    ByteReader input(data, available);
    const uint32_t length = input.u32le();
    // A length below 7 cannot hold the length field and first pixel. A length above available
    // would read beyond the input.
    if (!input.ok() || length < static_cast<uint32_t>(kRecordHeaderBytes) || length > available)
        return ZVQV_DEC_BAD_RECORD_LENGTH;
    recordLength = length;

    // The length counts its own four bytes. Nibble reads stay within this record, so a short
    // record fails instead of reading the next one.
    ByteReader record = input.sub(length - 4);
    uint8_t first[3];
    record.read(first, 3);
    RowOutput out(row, width);
    out.put(static_cast<uint32_t>(first[0] ^ kScramble[0]) << 16 | static_cast<uint32_t>(first[1] ^ kScramble[1]) << 8 |
            static_cast<uint32_t>(first[2] ^ kScramble[2]));

    NibbleReader nibbles(record);
    return DecodeNibbles(nibbles, out);
}

int DecodeRecords(int width, int rows, const uint8_t* records, size_t size, uint8_t* out, size_t capacity)
{
    if (!out || width < 1 || width > ZVQV_MAX_DIMENSION || rows < 0 || (rows > 0 && !records))
        return ZVQV_DEC_BAD_ARGUMENT;
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    // Dividing capacity avoids overflow in rows times rowBytes.
    if (static_cast<size_t>(rows) > capacity / rowBytes)
        return ZVQV_DEC_OUTPUT_TOO_SMALL;

    size_t offset = 0;
    for (int y = 0; y < rows; ++y) {
        size_t length = 0;
        const int status = DecodeRecord(records + offset, size - offset, width, out + rowBytes * y, length);
        if (status != ZVQV_DEC_OK)
            return status;
        // Each length was checked against the bytes remaining, so offset never passes size.
        offset += length;
    }
    return ZVQV_DEC_OK;
}

} // namespace fc5
