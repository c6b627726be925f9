#include "qdf2/platform/PngCodec.h"

#include "Base/ByteWriter.h"
#include "qdf2/Qdf2Limits.h"

#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <string>

namespace qdf_conv {

namespace {

// libpng reports errors by longjmp. Everything with a destructor lives in
// these contexts, owned by the caller of the setjmp frame, so a jump skips
// no destructor.
struct ReadContext {
    const std::vector<uint8_t>* data = nullptr;
    size_t offset = 0;
    std::string error;
    RgbaImage image;
    std::vector<png_bytep> rows;
};

struct WriteContext {
    const RgbaImage* image = nullptr;
    std::vector<uint8_t> output;
    std::string error;
    std::vector<png_bytep> rows;
};

void readFromMemory(png_structp png, png_bytep out, size_t length)
{
    auto* context = static_cast<ReadContext*>(png_get_io_ptr(png));
    if (length > context->data->size() - context->offset)
        png_error(png, "PNG data ends early");
    std::memcpy(out, context->data->data() + context->offset, length);
    context->offset += length;
}

template <typename Context>
void onError(png_structp png, png_const_charp message)
{
    auto* context = static_cast<Context*>(png_get_error_ptr(png));
    context->error = message ? message : "PNG error";
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// Reads the header within the limits and sets the decoder to give 8-bit
// RGBA rows, whatever the colour type and depth. Returns the number of
// passes the rows come in (1, or 7 for an interlaced image). Called inside
// the caller's setjmp frame: libpng's errors jump there.
int startRgbaRows(png_structp png, png_infop info, ReadContext& context)
{
    png_set_read_fn(png, &context, readFromMemory);
    png_set_user_limits(png, limits::kMaxPngSide, limits::kMaxPngSide);
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (uint64_t{width} * height > limits::kMaxPngPixels)
        png_error(png, "PNG image is larger than allowed");

    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t{width} * 4)
        png_error(png, "PNG row layout is not RGBA");
    return passes;
}

bool decodeInto(png_structp png, png_infop info, ReadContext& context)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    startRgbaRows(png, info, context);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);

    context.image.width = width;
    context.image.height = height;
    context.image.pixels.resize(size_t{width} * height * 4);
    context.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        context.rows[y] = context.image.pixels.data() + size_t{y} * width * 4;
    png_read_image(png, context.rows.data());
    png_read_end(png, nullptr);
    return true;
}

void writeToMemory(png_structp png, png_bytep data, size_t length)
{
    auto* context = static_cast<WriteContext*>(png_get_io_ptr(png));
    context->output.insert(context->output.end(), data, data + length);
}

void flushNothing(png_structp) {}

bool encodeInto(png_structp png, png_infop info, WriteContext& context)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    const RgbaImage& image = *context.image;
    png_set_write_fn(png, &context, writeToMemory, flushNothing);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    context.rows.resize(image.height);
    for (uint32_t y = 0; y < image.height; ++y)
        context.rows[y] = const_cast<png_bytep>(image.pixels.data() + size_t{y} * image.width * 4);
    png_write_image(png, context.rows.data());
    png_write_end(png, nullptr);
    return true;
}

// libdeflate's level that gave the best size for the time on drawing pages.
constexpr int kFastDeflateLevel = 6;
constexpr uint8_t kPngFilterNone = 0;
constexpr uint8_t kPngFilterUp = 2;

void appendChunk(std::vector<uint8_t>& out, const char (&type)[5], const uint8_t* data, size_t size)
{
    const size_t chunkAt = out.size();
    out.resize(chunkAt + 4 + 4 + size + 4);
    ByteWriter chunk(out.data() + chunkAt, out.size() - chunkAt);
    chunk.u32be(static_cast<uint32_t>(size));
    chunk.write(type, 4);
    chunk.write(data, size);
    chunk.u32be(libdeflate_crc32(0, out.data() + chunkAt + 4, size + 4));
}

// Scanlines for the encoder, each led by its filter byte. Not zeroed when
// made: every byte is written before the encoder reads it, and the pages are
// touched once instead of twice.
struct Scanlines {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;

    static Scanlines forImage(uint32_t width, uint32_t height)
    {
        const size_t size = (size_t{width} * 4 + 1) * height;
        return {std::make_unique_for_overwrite<uint8_t[]>(size), size};
    }
};

// The scanlines of the image: the first row unfiltered, every other one as
// its difference to the row above.
Scanlines upFilteredRows(const RgbaImage& image)
{
    const size_t stride = size_t{image.width} * 4;
    Scanlines rows = Scanlines::forImage(image.width, image.height);
    for (uint32_t y = 0; y < image.height; ++y) {
        uint8_t* out = rows.bytes.get() + y * (stride + 1);
        const uint8_t* row = image.pixels.data() + y * stride;
        if (y == 0) {
            out[0] = kPngFilterNone;
            std::memcpy(out + 1, row, stride);
            continue;
        }
        out[0] = kPngFilterUp;
        const uint8_t* above = row - stride;
        for (size_t k = 0; k < stride; ++k)
            out[1 + k] = static_cast<uint8_t>(row[k] - above[k]);
    }
    return rows;
}

// A PNG (8-bit RGBA) of scanlines already filtered as upFilteredRows does,
// deflated at once. The rows are released before the file is assembled, so
// at most the rows and the compressed stream are held together; the part of
// the stream's worst-case room the stream does not fill is never touched.
std::vector<uint8_t> pngOfFilteredRows(uint32_t width, uint32_t height, Scanlines rows)
{
    const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
        libdeflate_alloc_compressor(kFastDeflateLevel), &libdeflate_free_compressor);
    if (!compressor)
        throw PngCodecError("PNG encoder cannot start");
    const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), rows.size);
    const std::unique_ptr<uint8_t[]> stream = std::make_unique_for_overwrite<uint8_t[]>(bound);
    const size_t streamSize =
        libdeflate_zlib_compress(compressor.get(), rows.bytes.get(), rows.size, stream.get(), bound);
    if (streamSize == 0)
        throw PngCodecError("PNG cannot be encoded: the compressed stream does not fit");
    rows.bytes.reset();

    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t header[13];
    ByteWriter headerOut(header, sizeof header);
    headerOut.u32be(width);
    headerOut.u32be(height);
    // 8 bits, RGBA, deflate, adaptive filtering, no interlace.
    static constexpr uint8_t kFormat[5] = {8, 6, 0, 0, 0};
    headerOut.write(kFormat, sizeof kFormat);

    std::vector<uint8_t> png;
    png.reserve(sizeof kSignature + 25 + streamSize + 12 + 12);
    png.insert(png.end(), std::begin(kSignature), std::end(kSignature));
    appendChunk(png, "IHDR", header, sizeof header);
    appendChunk(png, "IDAT", stream.get(), streamSize);
    appendChunk(png, "IEND", nullptr, 0);
    return png;
}

// A cut made while the image decodes. Like ReadContext, it owns everything
// with a destructor for the setjmp frame of cutInto.
struct CutContext {
    ReadContext read;
    int64_t left = 0;
    int64_t top = 0;
    int64_t width = 0;
    int64_t height = 0;
    CropRectangle rect;
    std::string cropError; // the rectangle misses the image
    bool keepsWhole = false;
    std::vector<uint8_t> row;      // the row being decoded
    std::vector<uint8_t> above;    // the cut's part of the row kept before it
    Scanlines filtered;            // the cut's scanlines, as upFilteredRows gives them
};

// Files the cut's part of decoded row y (width * 4 bytes of RGBA) as its
// filtered scanline.
void keepRow(CutContext& context, uint32_t y, const uint8_t* row)
{
    const CropRectangle& rect = context.rect;
    if (!context.cropError.empty() || context.keepsWhole || y < rect.y || y - rect.y >= rect.height)
        return;
    const size_t stride = size_t{rect.width} * 4;
    const uint32_t index = y - rect.y;
    const uint8_t* from = row + size_t{rect.x} * 4;
    uint8_t* out = context.filtered.bytes.get() + size_t{index} * (stride + 1);
    if (index == 0) {
        out[0] = kPngFilterNone;
        std::memcpy(out + 1, from, stride);
    } else {
        out[0] = kPngFilterUp;
        for (size_t k = 0; k < stride; ++k)
            out[1 + k] = static_cast<uint8_t>(from[k] - context.above[k]);
    }
    std::memcpy(context.above.data(), from, stride);
}

bool cutInto(png_structp png, png_infop info, CutContext& context)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    // The same rows decodePng gives.
    const int passes = startRgbaRows(png, info, context.read);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);

    try {
        context.rect = cropRectangle(width, height, context.left, context.top, context.width, context.height);
        context.keepsWhole = context.rect.coversWhole(width, height);
    } catch (const PngCodecError& error) {
        context.cropError = error.what();
    }
    if (context.cropError.empty() && !context.keepsWhole) {
        context.above.resize(size_t{context.rect.width} * 4);
        context.filtered = Scanlines::forImage(context.rect.width, context.rect.height);
    }

    const size_t stride = size_t{width} * 4;
    if (passes > 1) {
        // An interlaced image's rows arrive in passes: only the whole
        // decoded image has them complete.
        RgbaImage& image = context.read.image;
        image.pixels.resize(stride * height);
        context.read.rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y)
            context.read.rows[y] = image.pixels.data() + size_t{y} * stride;
        png_read_image(png, context.read.rows.data());
        for (png_uint_32 y = 0; y < height; ++y)
            keepRow(context, y, context.read.rows[y]);
    } else {
        context.row.resize(stride);
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, context.row.data(), nullptr);
            keepRow(context, y, context.row.data());
        }
    }
    png_read_end(png, nullptr);
    return true;
}

} // namespace

RgbaImage decodePng(const std::vector<uint8_t>& data)
{
    if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0)
        throw PngCodecError("Image data is not a PNG");
    ReadContext context;
    context.data = &data;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, onError<ReadContext>, onWarning);
    if (!png)
        throw PngCodecError("PNG decoder cannot start");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw PngCodecError("PNG decoder cannot start");
    }
    const bool decoded = decodeInto(png, info, context);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!decoded)
        throw PngCodecError("PNG cannot be decoded: " + context.error);
    return std::move(context.image);
}

std::vector<uint8_t> encodePng(const RgbaImage& image)
{
    if (image.width == 0 || image.height == 0 ||
        image.pixels.size() != size_t{image.width} * image.height * 4)
        throw PngCodecError("Image to encode is empty or malformed");
    WriteContext context;
    context.image = &image;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, onError<WriteContext>, onWarning);
    if (!png)
        throw PngCodecError("PNG encoder cannot start");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw PngCodecError("PNG encoder cannot start");
    }
    const bool encoded = encodeInto(png, info, context);
    png_destroy_write_struct(&png, &info);
    if (!encoded)
        throw PngCodecError("PNG cannot be encoded: " + context.error);
    return std::move(context.output);
}

CropRectangle cropRectangle(uint32_t imageWidth, uint32_t imageHeight, int64_t left, int64_t top, int64_t width,
                            int64_t height)
{
    if (imageWidth == 0 || imageHeight == 0)
        throw PngCodecError("Image to crop is empty");
    const int64_t x = std::clamp<int64_t>(left, 0, int64_t{imageWidth} - 1);
    const int64_t y = std::clamp<int64_t>(top, 0, int64_t{imageHeight} - 1);
    const int64_t w = std::min(width, int64_t{imageWidth} - x);
    const int64_t h = std::min(height, int64_t{imageHeight} - y);
    if (w <= 0 || h <= 0)
        throw PngCodecError("Crop rectangle is empty");
    return {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
}

std::vector<uint8_t> encodePngFast(const RgbaImage& image)
{
    if (image.width == 0 || image.height == 0 ||
        image.pixels.size() != size_t{image.width} * image.height * 4)
        throw PngCodecError("Image to encode is empty or malformed");
    return pngOfFilteredRows(image.width, image.height, upFilteredRows(image));
}

PngCut cutPngFast(const std::vector<uint8_t>& data, int64_t left, int64_t top, int64_t width, int64_t height)
{
    if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0)
        throw PngCodecError("Image data is not a PNG");
    CutContext context;
    context.read.data = &data;
    context.left = left;
    context.top = top;
    context.width = width;
    context.height = height;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context.read, onError<ReadContext>, onWarning);
    if (!png)
        throw PngCodecError("PNG decoder cannot start");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw PngCodecError("PNG decoder cannot start");
    }
    bool decoded = false;
    try {
        decoded = cutInto(png, info, context);
    } catch (...) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (!decoded)
        throw PngCodecError("PNG cannot be decoded: " + context.read.error);
    // As when cropping a decoded image: a damaged image is reported before
    // a rectangle that misses it.
    if (!context.cropError.empty())
        throw PngCodecError(context.cropError);
    PngCut cut{context.rect, std::nullopt};
    if (!context.keepsWhole)
        cut.png = pngOfFilteredRows(context.rect.width, context.rect.height, std::move(context.filtered));
    return cut;
}

RgbaImage cropImage(const RgbaImage& image, int64_t left, int64_t top, int64_t width, int64_t height)
{
    const CropRectangle rect = cropRectangle(image.width, image.height, left, top, width, height);
    RgbaImage cropped;
    cropped.width = rect.width;
    cropped.height = rect.height;
    const size_t rowBytes = size_t{rect.width} * 4;
    cropped.pixels.resize(rowBytes * rect.height);
    for (uint32_t row = 0; row < rect.height; ++row) {
        const uint8_t* from = image.pixels.data() + ((size_t{rect.y} + row) * image.width + rect.x) * 4;
        std::copy_n(from, rowBytes, cropped.pixels.data() + row * rowBytes);
    }
    return cropped;
}

} // namespace qdf_conv
