#include "FC5Encoder.h"

#include "FC5Constants.h"
#include "FC5Dictionary.h"
#include "FC5StreamWriter.h"
#include "FC5Tables.h"

namespace fc5 {
namespace {

// The 24-bit value s0 + 256 s1 + 65536 s2 of a 3-byte or 4-byte pixel (the
// fourth byte is ignored).
inline uint32_t GetRgb24(const uint8_t* pixel)
{
    return static_cast<uint32_t>(pixel[0]) | static_cast<uint32_t>(pixel[1]) << 8 | static_cast<uint32_t>(pixel[2]) << 16;
}

inline uint32_t GetRgb32(const uint8_t* pixel)
{
    return GetRgb24(pixel);
}

template <int BytesPerPixel>
inline uint32_t LoadPixel(const uint8_t* row, int index)
{
    const uint8_t* pixel = row + static_cast<size_t>(index) * BytesPerPixel;
    return BytesPerPixel == 4 ? GetRgb32(pixel) : GetRgb24(pixel);
}

inline void StorePixel(uint8_t* out, int index, uint32_t colour)
{
    uint8_t* pixel = out + static_cast<size_t>(index) * 3;
    pixel[0] = static_cast<uint8_t>(colour);
    pixel[1] = static_cast<uint8_t>(colour >> 8);
    pixel[2] = static_cast<uint8_t>(colour >> 16);
}

// Writes the three quantiser indices of c against b and returns the pixel
// the decoder will rebuild from them.
inline uint32_t WriteDelta(FC5StreamWriter& writer, uint32_t b, uint32_t c)
{
    unsigned r2, r1, r0;
    const unsigned q2 = Quantise(b >> 16 & 0xFF, c >> 16 & 0xFF, r2);
    const unsigned q1 = Quantise(b >> 8 & 0xFF, c >> 8 & 0xFF, r1);
    const unsigned q0 = Quantise(b & 0xFF, c & 0xFF, r0);
    WriteThreeNibbles(writer, q2, q1, q0);
    return r2 << 16 | r1 << 8 | r0;
}

inline size_t FinishRecord(FC5StreamWriter& writer, uint8_t* record)
{
    WriterFlush(writer);
    const size_t length = static_cast<size_t>(writer.cursor - record);
    record[0] = static_cast<uint8_t>(length);
    record[1] = static_cast<uint8_t>(length >> 8);
    record[2] = static_cast<uint8_t>(length >> 16);
    record[3] = static_cast<uint8_t>(length >> 24);
    return length;
}

template <int BytesPerPixel, bool KeepReconstruction>
size_t EncodeLossy(const uint8_t* row, int width, uint8_t* record, uint8_t* reconstruction)
{
    FC5StreamWriter writer;
    WriterInit(writer, record + 4);
    uint32_t b = LoadPixel<BytesPerPixel>(row, 0);
    Write24(writer, Scramble(b));
    if constexpr (KeepReconstruction)
        StorePixel(reconstruction, 0, b);
    for (int k = 1; k < width; ++k) {
        b = WriteDelta(writer, b, LoadPixel<BytesPerPixel>(row, k));
        if constexpr (KeepReconstruction)
            StorePixel(reconstruction, k, b);
    }
    return FinishRecord(writer, record);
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

    FC5StreamWriter writer;
    WriterInit(writer, record + 4);
    Dictionary dictionary;

    uint32_t b = pixelAt(0);
    Write24(writer, Scramble(b));
    if constexpr (KeepReconstruction)
        StorePixel(reconstruction, 0, b);

    uint32_t c = pixelAt(1), e = pixelAt(2), g = pixelAt(3);
    unsigned credit = 0;
    bool fresh = true;
    int skip = 0;

    for (int k = 1; k < width; ++k) {
        bool exact = true; // false when c was delta-coded
        if (skip > 0) {
            --skip; // produced by the previous run code
        } else if (const int position = dictionary.find(c); position >= 0) {
            dictionary.moveToFront(position);
            if (fresh) {
                WriteNibble(writer, 0x0F);
                WriteNibble(writer, static_cast<unsigned>(position));
            } else {
                WriteNibble(writer, static_cast<unsigned>(position));
                credit += kCreditHit;
            }
            fresh = false;
        } else if (fresh) {
            if (c == e && e == g) {
                PutChangeColor(writer, 0x0A, c);
                skip = 2;
            } else if (c == e && credit >= kCreditPairFresh) {
                PutChangeColor(writer, 0x09, c);
                credit -= kCreditPairFresh;
                skip = 1;
            } else if (c != e && credit >= kCreditSingleFresh) {
                PutChangeColor(writer, 0x08, c);
                credit -= kCreditSingleFresh;
            } else {
                exact = false;
            }
            if (exact) {
                dictionary.insert(c);
                fresh = false;
            }
        } else {
            unsigned code = 0;
            if (c == e && e == g) {
                code = 0x0E, skip = 2, credit += kCreditHit;
            } else if (e == b && g == b) {
                code = 0x0D, skip = 2, credit += kCreditHit;
            } else if (c == e && g == b) {
                code = 0x0C, skip = 2, credit += kCreditHit;
            } else if (g == c && e == b) {
                code = 0x0B, skip = 2, credit += kCreditHit;
            } else if (c == e && credit >= kCreditPairNormal) {
                code = 0x0A, skip = 1, credit -= kCreditPairNormal;
            } else if (e == b && credit >= kCreditPairNormal) {
                code = 0x09, skip = 1, credit -= kCreditPairNormal;
            } else if (credit >= kCreditSingleNormal) {
                code = 0x08, credit -= kCreditSingleNormal;
            }
            if (code != 0) {
                Put28Bit(writer, code, c);
                dictionary.insert(c);
            } else {
                WriteNibble(writer, 0x0F);
                exact = false;
                fresh = true;
            }
        }

        // b follows what the decoder produces: the source pixel for every
        // exact code (run codes produce exactly the covered pixels), the
        // reconstruction for a delta.
        b = exact ? c : WriteDelta(writer, b, c);
        if constexpr (KeepReconstruction)
            StorePixel(reconstruction, k, b);

        c = e;
        e = g;
        g = pixelAt(k + 3);
    }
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
