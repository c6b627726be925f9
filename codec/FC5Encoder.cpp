#include "FC5Encoder.h"

#include "FC5Constants.h"
#include "FC5Dictionary.h"
#include "FC5Tables.h"

#include <cstring>


namespace fc5 {
namespace {

// The 24-bit value s0 + 256 s1 + 65536 s2 of a 3-byte or 4-byte pixel (the
// fourth byte is ignored).
template <int BytesPerPixel>
inline uint32_t LoadPixel(const uint8_t* row, int index)
{
    const uint8_t* pixel = row + static_cast<size_t>(index) * BytesPerPixel;
    if constexpr (BytesPerPixel == 4) {
        uint32_t word;
        std::memcpy(&word, pixel, 4);
        return word & 0xFFFFFFu; // little-endian: s0 is the low byte
    }
    return static_cast<uint32_t>(pixel[0]) | static_cast<uint32_t>(pixel[1]) << 8 |
           static_cast<uint32_t>(pixel[2]) << 16;
}

inline void StorePixel(uint8_t* out, int index, uint32_t colour)
{
    uint8_t* pixel = out + static_cast<size_t>(index) * 3;
    pixel[0] = static_cast<uint8_t>(colour);
    pixel[1] = static_cast<uint8_t>(colour >> 8);
    pixel[2] = static_cast<uint8_t>(colour >> 16);
}

inline uint32_t Scrambled(uint32_t colour)
{
    return colour ^ (static_cast<uint32_t>(kScramble[0]) << 16 | static_cast<uint32_t>(kScramble[1]) << 8 |
                     static_cast<uint32_t>(kScramble[2]));
}

// The nibble stream of one record, most significant nibble first, gathered
// in a 64-bit word and stored four bytes at a time: one predictable branch
// per 32 bits instead of one per nibble. Writes only whole bytes it owns.
class NibbleWriter {
public:
    explicit NibbleWriter(uint8_t* out) : m_cursor(out) {}

    // Appends value, bits wide (a multiple of 4, at most 32; value < 2^bits).
    void Put(uint32_t value, int bits)
    {
        m_word = m_word << bits | value;
        m_bits += bits;
        if (m_bits >= 32) {
            m_bits -= 32;
            const uint32_t big = __builtin_bswap32(static_cast<uint32_t>(m_word >> m_bits));
            std::memcpy(m_cursor, &big, 4);
            m_cursor += 4;
        }
    }

    // Completes a pending nibble with 0, stores what is left and returns the
    // end of the written bytes.
    uint8_t* Finish()
    {
        if (m_bits & 4)
            Put(0, 4);
        while (m_bits >= 8) {
            m_bits -= 8;
            *m_cursor++ = static_cast<uint8_t>(m_word >> m_bits);
        }
        return m_cursor;
    }

private:
    uint8_t* m_cursor;
    uint64_t m_word = 0;
    int m_bits = 0; // valid low bits of m_word not yet stored, below 32
};

// The move-to-front dictionary. A vector form (compare all eight places at
// once, blend for the move) was measured slower on screen content: it turns
// the well-predicted branches of the common repeat into a data dependency
// from one pixel to the next.
class EncoderDictionary : public Dictionary {
public:
    void moveToFront(int position, uint32_t) { Dictionary::moveToFront(position); }
};

// Writes the three quantiser indices of c against b and returns the pixel
// the decoder will rebuild from them.
inline uint32_t WriteDelta(NibbleWriter& writer, uint32_t b, uint32_t c)
{
    unsigned r2, r1, r0;
    const unsigned q2 = Quantise(b >> 16 & 0xFF, c >> 16 & 0xFF, r2);
    const unsigned q1 = Quantise(b >> 8 & 0xFF, c >> 8 & 0xFF, r1);
    const unsigned q0 = Quantise(b & 0xFF, c & 0xFF, r0);
    writer.Put(q2 << 8 | q1 << 4 | q0, 12);
    return r2 << 16 | r1 << 8 | r0;
}

inline size_t FinishRecord(NibbleWriter& writer, uint8_t* record)
{
    const size_t length = static_cast<size_t>(writer.Finish() - record);
    record[0] = static_cast<uint8_t>(length);
    record[1] = static_cast<uint8_t>(length >> 8);
    record[2] = static_cast<uint8_t>(length >> 16);
    record[3] = static_cast<uint8_t>(length >> 24);
    return length;
}

template <int BytesPerPixel, bool KeepReconstruction>
size_t EncodeLossy(const uint8_t* row, int width, uint8_t* record, uint8_t* reconstruction)
{
    NibbleWriter writer(record + 4);
    uint32_t b = LoadPixel<BytesPerPixel>(row, 0);
    writer.Put(Scrambled(b), 24);
    if constexpr (KeepReconstruction)
        StorePixel(reconstruction, 0, b);
    for (int k = 1; k < width; ++k) {
        b = WriteDelta(writer, b, LoadPixel<BytesPerPixel>(row, k));
        if constexpr (KeepReconstruction)
            StorePixel(reconstruction, k, b);
    }
    return FinishRecord(writer, record);
}

template <int BytesPerPixel>
void EncodeLossyPair(const uint8_t* first, const uint8_t* second, int width, uint8_t* firstRecord,
                     uint8_t* secondRecord)
{
    NibbleWriter writer1(firstRecord + 4), writer2(secondRecord + 4);
    uint32_t b1 = LoadPixel<BytesPerPixel>(first, 0), b2 = LoadPixel<BytesPerPixel>(second, 0);
    writer1.Put(Scrambled(b1), 24);
    writer2.Put(Scrambled(b2), 24);
    for (int k = 1; k < width; ++k) {
        b1 = WriteDelta(writer1, b1, LoadPixel<BytesPerPixel>(first, k));
        b2 = WriteDelta(writer2, b2, LoadPixel<BytesPerPixel>(second, k));
    }
    FinishRecord(writer1, firstRecord);
    FinishRecord(writer2, secondRecord);
}

// State of the lossless-first coder between pixels.
struct LosslessState {
    uint32_t b; // the decoder's previous pixel
    uint32_t c, e, g; // the pixel to code and the next two
    unsigned credit = 0;
    bool fresh = true;
    int skip = 0;
};

// Codes pixel k (state.c) and moves the window on by one, next being the
// pixel three places ahead.
template <bool KeepReconstruction>
inline __attribute__((always_inline)) void CodePixel(LosslessState& s, NibbleWriter& writer,
                                                     EncoderDictionary& dictionary, int k, uint32_t next,
                                                     uint8_t* reconstruction)
{
    const uint32_t c = s.c, e = s.e, g = s.g, b = s.b;
    bool exact = true; // false when c was delta-coded
    if (s.skip > 0) {
        --s.skip; // produced by the previous run code
    } else if (const int position = dictionary.find(c); position >= 0) {
        if (position != 0) // the common repeat needs no move
            dictionary.moveToFront(position, c);
        if (s.fresh)
            writer.Put(0xF0u | static_cast<unsigned>(position), 8);
        else {
            writer.Put(static_cast<unsigned>(position), 4);
            s.credit += kCreditHit;
        }
        s.fresh = false;
    } else if (s.fresh) {
        unsigned code = 0;
        if (c == e && e == g) {
            code = 0x0A, s.skip = 2;
        } else if (c == e && s.credit >= kCreditPairFresh) {
            code = 0x09, s.credit -= kCreditPairFresh, s.skip = 1;
        } else if (c != e && s.credit >= kCreditSingleFresh) {
            code = 0x08, s.credit -= kCreditSingleFresh;
        }
        if (code != 0) {
            writer.Put(0xF0000000u | code << 24 | c, 32);
            dictionary.insert(c);
            s.fresh = false;
        } else {
            exact = false;
        }
    } else {
        unsigned code = 0;
        if (c == e && e == g) {
            code = 0x0E, s.skip = 2, s.credit += kCreditHit;
        } else if (e == b && g == b) {
            code = 0x0D, s.skip = 2, s.credit += kCreditHit;
        } else if (c == e && g == b) {
            code = 0x0C, s.skip = 2, s.credit += kCreditHit;
        } else if (g == c && e == b) {
            code = 0x0B, s.skip = 2, s.credit += kCreditHit;
        } else if (c == e && s.credit >= kCreditPairNormal) {
            code = 0x0A, s.skip = 1, s.credit -= kCreditPairNormal;
        } else if (e == b && s.credit >= kCreditPairNormal) {
            code = 0x09, s.skip = 1, s.credit -= kCreditPairNormal;
        } else if (s.credit >= kCreditSingleNormal) {
            code = 0x08, s.credit -= kCreditSingleNormal;
        }
        if (code != 0) {
            writer.Put(code << 24 | c, 28);
            dictionary.insert(c);
        } else {
            writer.Put(0x0F, 4);
            exact = false;
            s.fresh = true;
        }
    }

    // b follows what the decoder produces: the source pixel for every exact
    // code (run codes produce exactly the covered pixels), the reconstruction
    // for a delta.
    s.b = exact ? c : WriteDelta(writer, b, c);
    if constexpr (KeepReconstruction)
        StorePixel(reconstruction, k, s.b);
    s.c = e;
    s.e = g;
    s.g = next;
}

template <int BytesPerPixel, bool KeepReconstruction>
size_t EncodeLosslessFirst(const uint8_t* row, int width, uint8_t* record, uint8_t* reconstruction)
{
    // Places past the row's end read as distinct sentinels, also for rows
    // narrower than the look-ahead window.
    const auto pixelAt = [row, width](int index) -> uint32_t {
        return index < width ? LoadPixel<BytesPerPixel>(row, index)
                             : kSentinelBase + kSentinelStep * static_cast<uint32_t>(index - width);
    };

    NibbleWriter writer(record + 4);
    EncoderDictionary dictionary;
    LosslessState state{pixelAt(0), pixelAt(1), pixelAt(2), pixelAt(3)};
    writer.Put(Scrambled(state.b), 24);
    if constexpr (KeepReconstruction)
        StorePixel(reconstruction, 0, state.b);

    // The look-ahead stays inside the row until its last three pixels.
    int k = 1;
    for (; k + 3 < width; ++k)
        CodePixel<KeepReconstruction>(state, writer, dictionary, k, LoadPixel<BytesPerPixel>(row, k + 3),
                                      reconstruction);
    for (; k < width; ++k)
        CodePixel<KeepReconstruction>(state, writer, dictionary, k, pixelAt(k + 3), reconstruction);
    return FinishRecord(writer, record);
}

template <int BytesPerPixel>
size_t EncodeWithDepth(Coder coder, const uint8_t* row, int width, uint8_t* record, uint8_t* reconstruction)
{
    if (coder == Coder::Lossy)
        return reconstruction ? EncodeLossy<BytesPerPixel, true>(row, width, record, reconstruction)
                              : EncodeLossy<BytesPerPixel, false>(row, width, record, nullptr);
    return reconstruction ? EncodeLosslessFirst<BytesPerPixel, true>(row, width, record, reconstruction)
                          : EncodeLosslessFirst<BytesPerPixel, false>(row, width, record, nullptr);
}

} // namespace

size_t LossyRecordBytes(int width)
{
    // Header and first pixel, then three nibbles per further pixel.
    return kRecordHeaderBytes + (3 * (static_cast<size_t>(width) - 1) + 1) / 2;
}

void EncodeLossyRowPair(const uint8_t* first, const uint8_t* second, int width, int bytesPerPixel,
                        uint8_t* firstRecord, uint8_t* secondRecord)
{
    if (!first || !second || !firstRecord || !secondRecord || width < 1)
        return;
    if (bytesPerPixel == 4)
        EncodeLossyPair<4>(first, second, width, firstRecord, secondRecord);
    else if (bytesPerPixel == 3)
        EncodeLossyPair<3>(first, second, width, firstRecord, secondRecord);
}

size_t EncodeRow(Coder coder, const uint8_t* row, int width, int bytesPerPixel, uint8_t* record,
                 uint8_t* reconstruction)
{
    if (!row || !record || width < 1)
        return 0;
    if (bytesPerPixel == 4)
        return EncodeWithDepth<4>(coder, row, width, record, reconstruction);
    if (bytesPerPixel == 3)
        return EncodeWithDepth<3>(coder, row, width, record, reconstruction);
    return 0;
}

} // namespace fc5
