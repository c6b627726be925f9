// C entry points of the Zvq library.
#include "Zvq.h"

#include "FC5Constants.h"
#include "FC5Decoder.h"
#include "FC5Encoder.h"
#include "FC5FrameEncoder.h"
#include "FC5StreamWriter.h"
#include "Base/ByteWriter.h"

#include <cstring>
#include <limits>

namespace {

// The frame header FC5SetHeader writes: tag, width, height, a zero word, flag.
constexpr size_t kFrameHeaderBytes = 16;

// Width is endColumn minus firstColumn and must be 1..65535. Decoders pass needsDepth false
// because they always write 3 bytes per pixel.
bool UsableContext(const FC5RowContext* context, bool needsDepth)
{
    if (!context)
        return false;
    const int width = context->endColumn - context->firstColumn;
    if (context->firstColumn < 0 || width < 1 || width > ZVQV_MAX_DIMENSION)
        return false;
    return !needsDepth || context->bytesPerPixel == 3 || context->bytesPerPixel == 4;
}

int EncodeWithContext(fc5::Coder coder, const FC5RowContext* context, const unsigned char* row, unsigned char* record)
{
    if (!UsableContext(context, true) || !row || !record)
        return 0;
    // The source is advanced by firstColumn pixels of the input depth. The record is always
    // written from its start.
    const unsigned char* first = row + static_cast<size_t>(context->firstColumn) * context->bytesPerPixel;
    return static_cast<int>(fc5::EncodeRow(coder, first, context->endColumn - context->firstColumn,
                                           context->bytesPerPixel, record));
}

uint32_t ReadLength(const unsigned char* record)
{
    // Little-endian 32-bit length taken from the record's first four bytes.
    return static_cast<uint32_t>(record[0]) | static_cast<uint32_t>(record[1]) << 8 |
           static_cast<uint32_t>(record[2]) << 16 | static_cast<uint32_t>(record[3]) << 24;
}

} // namespace

extern "C" {

ZVQ_API const char* ZvqvGetVersion(void)
{
    return fc5::kVersion;
}

ZVQ_API int ZvqvGetImageInfo(const unsigned char* stream, const void*, int* width, int* height)
{
    if (!stream || !width || !height)
        return ZVQV_INFO_NULL_ARGUMENT;
    // Comparing 4 bytes includes the string's terminating zero, which matches the tag FC5SetHeader
    // writes.
    if (std::memcmp(stream, "FC5", 4) != 0)
        return ZVQV_INFO_NOT_FC5;
    *width = stream[4] | stream[5] << 8;
    *height = stream[6] | stream[7] << 8;
    return ZVQV_INFO_OK;
}

ZVQ_API int ZvqvEnc(int width, int height, const unsigned char* src, unsigned char* dst, int lossy, int bitsPerPixel)
{
    if (!src || !dst || (bitsPerPixel != 24 && bitsPerPixel != 32))
        return 0;
    // The header holds 16-bit sizes; anything else cannot be described.
    if (width < 1 || height < 1 || width > ZVQV_MAX_DIMENSION || height > ZVQV_MAX_DIMENSION)
        return 0;
    // The result counts the stream's bytes in an int: refuse sizes whose
    // stream might not be countable before writing anything.
    if (ZvqvEncMaxBytes(width, height) > static_cast<size_t>(std::numeric_limits<int>::max()))
        return 0;

    const fc5::Coder coder = lossy ? fc5::Coder::Lossy : fc5::Coder::LosslessFirst;
    FC5Init();
    // The header always goes in the first 16 bytes, so the rows are coded after it.
    FC5SetHeader(dst, width, height, 0);

    // Large frames are coded in bands of rows on all cores; the bytes are
    // those of a row-by-row coding.
    const size_t total =
        ZVQV_HEADER_SIZE + fc5::EncodeRows(coder, src, width, height, bitsPerPixel / 8, dst + ZVQV_HEADER_SIZE);
    // A result no larger than the header is reported as failure (0) rather than as a header-only
    // count.
    return total > ZVQV_HEADER_SIZE ? static_cast<int>(total) : 0;
}

ZVQ_API int ZvqvDec(int width, int rows, const unsigned char* records, unsigned char* dst)
{
    // Bad arguments still return 1, as do all other paths, so callers cannot detect failure here.
    if (!records || !dst || width < 1 || width > ZVQV_MAX_DIMENSION)
        return 1;
    FC5Init();
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    const unsigned char* record = records;
    for (int y = 0; y < rows; ++y) {
        // Trusted as long as its length field says, never longer.
        size_t length = 0;
        // The record's own length field is passed as its size, so this path trusts the input. On
        // the first error the loop stops, and later rows of dst keep their previous contents.
        if (fc5::DecodeRecord(record, ReadLength(record), width, dst + rowBytes * y, length) != ZVQV_DEC_OK)
            break;
        // The next record starts at the length the decoder reports consuming.
        record += length;
    }
    return 1;
}

ZVQ_API int ZvqvDecChecked(int width, int rows, const unsigned char* records, size_t recordsSize, unsigned char* dst,
                           size_t dstCapacity)
{
    FC5Init();
    return fc5::DecodeRecords(width, rows, records, recordsSize, dst, dstCapacity);
}

// Nothing to set up, but each entry point still calls it first.
ZVQ_API void FC5Init(void) {}

ZVQ_API void FC5SetHeader(unsigned char* dst, int width, int height, int flag)
{
    if (!dst)
        return;
    // Layout: 4-byte tag, 16-bit width and height, a zero word, then the flag word, all
    // little-endian, 16 bytes in total.
    ByteWriter out(dst, kFrameHeaderBytes);
    out.write("FC5", 4);
    // Width and height are truncated to 16 bits. ZvqvEnc rejects values above 65535 before
    // calling.
    out.u16le(static_cast<uint16_t>(width));
    out.u16le(static_cast<uint16_t>(height));
    out.u32le(0);
    out.u32le(static_cast<uint32_t>(flag));
}

ZVQ_API int FC5Encode(const FC5RowContext* context, const unsigned char* row, unsigned char* record)
{
    return EncodeWithContext(fc5::Coder::LosslessFirst, context, row, record);
}

ZVQ_API int FC5EncodeLossy(const FC5RowContext* context, const unsigned char* row, unsigned char* record)
{
    return EncodeWithContext(fc5::Coder::Lossy, context, row, record);
}

ZVQ_API int FC5Decode(const FC5RowContext* context, const unsigned char* record, unsigned char* row)
{
    if (!record)
        return 0;
    const uint32_t length = ReadLength(record);
    // The length is returned even when no decoding is done, so a caller can still step over the
    // record.
    if (!UsableContext(context, false) || !row)
        return static_cast<int>(length);
    size_t decoded = 0;
    // The decode result is discarded. Only the length field is reported back.
    fc5::DecodeRecord(record, length, context->endColumn - context->firstColumn,
                      row + static_cast<size_t>(context->firstColumn) * 3, decoded);
    return static_cast<int>(length);
}

ZVQ_API void PutStreamInit(FC5StreamWriter* writer, unsigned char* buffer)
{
    if (writer)
        fc5::WriterInit(*writer, buffer);
}

ZVQ_API void PutBit(FC5StreamWriter* writer, unsigned int value)
{
    if (writer)
        fc5::WriteNibble(*writer, value);
}

ZVQ_API void Put8Bit(FC5StreamWriter* writer, unsigned int value)
{
    if (!writer)
        return;
    // An F nibble followed by the value nibble, written as one escape pair.
    fc5::WriteNibble(*writer, 0x0F);
    fc5::WriteNibble(*writer, value);
}

ZVQ_API void Put12Bit(FC5StreamWriter* writer, unsigned int a, unsigned int b, unsigned int c)
{
    if (writer)
        fc5::WriteThreeNibbles(*writer, a, b, c);
}

ZVQ_API void Put3Byte(FC5StreamWriter* writer, uint32_t value)
{
    if (writer)
        fc5::Write24(*writer, value);
}

ZVQ_API void Put3Byte_scramble(FC5StreamWriter* writer, uint32_t value)
{
    // The colour is XORed with the fixed kScramble bytes before being written as 24 bits.
    if (writer)
        fc5::Write24(*writer, fc5::Scramble(value));
}

} // extern "C"
