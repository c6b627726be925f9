#pragma once
// FC5 row codec: C interface of the Zvq library.
//
// A stream is a 16-byte header followed by one record per pixel row. The
// lossless-first coder (dictionary hits, run codes, literal colours, bounded
// deltas) and the lossy coder (deltas only) write the same grammar, so one
// decoder reads both. Every call works only on its own arguments: encoding
// and decoding are safe from several threads at once.
#include <stddef.h>
#include <stdint.h>

#define ZVQ_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// Position and width of one row, passed to the row functions.
typedef struct FC5RowContext {
    int32_t reserved;      // always 0
    int32_t firstColumn;   // pixels skipped at the start of the row (0)
    int32_t endColumn;     // the row's end column, i.e. the width
    int32_t bytesPerPixel; // 3 or 4 (encoders only)
} FC5RowContext;

// Nibble writer over a caller's buffer. A half-written byte waits in the top
// nibble of `pending` while `pendingBits` is 4.
typedef struct FC5StreamWriter {
    unsigned char* start;
    unsigned char* cursor;
    uint32_t pending;
    uint32_t pendingBits;
} FC5StreamWriter;

#define ZVQV_HEADER_SIZE 16
#define ZVQV_MAX_DIMENSION 65535

// Results of ZvqvGetImageInfo.
#define ZVQV_INFO_OK 0
#define ZVQV_INFO_NULL_ARGUMENT (-1)
#define ZVQV_INFO_NOT_FC5 (-10)

// Results of ZvqvDecChecked.
#define ZVQV_DEC_OK 0
#define ZVQV_DEC_BAD_ARGUMENT (-1)     // null pointer, width outside 1..65535, negative row count
#define ZVQV_DEC_OUTPUT_TOO_SMALL (-2) // capacity below rows x width x 3 bytes
#define ZVQV_DEC_BAD_RECORD_LENGTH (-3) // length field below 7 or past the end of the input
#define ZVQV_DEC_RECORD_TOO_SHORT (-4) // the record ends before its row is full
#define ZVQV_DEC_ROW_OVERFLOW (-5)     // a code makes more pixels than the row has left
#define ZVQV_DEC_UNKNOWN_CODE (-6)     // F followed by B..F in fresh mode

// Largest stream ZvqvEnc can write for these sizes: the header plus, per row,
// 2 x width + 5 bytes (lossless) or 7 + ceil(3 x (width - 1) / 2) (lossy, smaller).
static inline size_t ZvqvEncMaxBytes(int width, int height)
{
    if (width <= 0 || height <= 0)
        return ZVQV_HEADER_SIZE;
    return ZVQV_HEADER_SIZE + (size_t)height * (2 * (size_t)width + 5);
}

ZVQ_API const char* ZvqvGetVersion(void);

// 0 with the header's width and height; -1 for a null stream or pointer;
// -10 when the stream does not start with "FC5" and a zero byte. `unused` is
// not read. The stream must hold at least the 16 header bytes.
ZVQ_API int ZvqvGetImageInfo(const unsigned char* stream, const void* unused, int* width, int* height);

// Encodes height rows of width pixels (bitsPerPixel 24 or 32, rows back to
// back) into dst, which must hold ZvqvEncMaxBytes(width, height) bytes.
// Returns the stream's byte count, or 0 for a null pointer, another depth, a
// width or height outside 1..65535, or sizes whose ZvqvEncMaxBytes exceeds
// INT_MAX (nothing is written then). Large frames are coded in bands of rows
// on all cores, into the same bytes; dst past the stream's end may then hold
// scratch bytes.
ZVQ_API int ZvqvEnc(int width, int height, const unsigned char* src, unsigned char* dst, int lossy, int bitsPerPixel);

// Decodes `rows` records (the data after the header) into rows of width x 3
// bytes. The records are trusted to be as long as their length fields say;
// nothing is written outside rows x width x 3 bytes, and decoding stops at
// the first malformed record. Always returns 1.
ZVQ_API int ZvqvDec(int width, int rows, const unsigned char* records, unsigned char* dst);

// Checked form of ZvqvDec for untrusted input: reads only recordsSize bytes,
// writes only dstCapacity bytes, and returns ZVQV_DEC_OK or a ZVQV_DEC_ error.
// Rows already decoded stay in dst when an error is returned.
ZVQ_API int ZvqvDecChecked(int width, int rows, const unsigned char* records, size_t recordsSize,
                           unsigned char* dst, size_t dstCapacity);

ZVQ_API void FC5Init(void);
ZVQ_API void FC5SetHeader(unsigned char* dst, int width, int height, int flag);

// Code one row into `record` and return the record's length (also written
// into its first four bytes); 0 when the context is not usable.
ZVQ_API int FC5Encode(const FC5RowContext* context, const unsigned char* row, unsigned char* record);
ZVQ_API int FC5EncodeLossy(const FC5RowContext* context, const unsigned char* row, unsigned char* record);

// Decode one record into width x 3 bytes and return the record's length
// field. The record is trusted to be as long as that field says.
ZVQ_API int FC5Decode(const FC5RowContext* context, const unsigned char* record, unsigned char* row);

ZVQ_API void PutStreamInit(FC5StreamWriter* writer, unsigned char* buffer);
ZVQ_API void PutBit(FC5StreamWriter* writer, unsigned int value);
ZVQ_API void Put8Bit(FC5StreamWriter* writer, unsigned int value);
ZVQ_API void Put12Bit(FC5StreamWriter* writer, unsigned int a, unsigned int b, unsigned int c);
ZVQ_API void Put3Byte(FC5StreamWriter* writer, uint32_t value);
ZVQ_API void Put3Byte_scramble(FC5StreamWriter* writer, uint32_t value);

#ifdef __cplusplus
} // extern "C"

static_assert(sizeof(FC5RowContext) == 16, "row context is four 32-bit words");
static_assert(offsetof(FC5RowContext, endColumn) == 8, "end column is the third word");
#endif
