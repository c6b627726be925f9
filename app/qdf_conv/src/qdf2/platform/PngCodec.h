#pragma once
// PNG decoding, cropping and encoding with libpng, as 8-bit RGBA.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace qdf_conv {

class PngCodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels; // width * height * 4, rows top to bottom
};

// Throws PngCodecError for data that is not a PNG, is damaged, or decodes
// past the limits of Qdf2Limits.h.
RgbaImage decodePng(const std::vector<uint8_t>& data);
std::vector<uint8_t> encodePng(const RgbaImage& image);

// The same pixels as encodePng, several times faster: each row filtered
// against the one above (Up) and the whole stream deflated at once with
// libdeflate. Within a few percent of encodePng's size on photographs and
// smaller on screen pictures.
std::vector<uint8_t> encodePngFast(const RgbaImage& image);

// The part of an image a crop keeps, in image pixels.
struct CropRectangle {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;

    // Whether the crop keeps an image of this size whole.
    bool coversWhole(uint32_t imageWidth, uint32_t imageHeight) const
    {
        return x == 0 && y == 0 && width == imageWidth && height == imageHeight;
    }
};

// The rectangle at (left, top) of the given size within an image: the origin
// is clamped into the image and the size clipped at its right and bottom
// edges. Throws PngCodecError when nothing is left (an empty image or
// rectangle).
CropRectangle cropRectangle(uint32_t imageWidth, uint32_t imageHeight, int64_t left, int64_t top, int64_t width,
                            int64_t height);

// Cuts the rectangle cropRectangle gives out of the image.
RgbaImage cropImage(const RgbaImage& image, int64_t left, int64_t top, int64_t width, int64_t height);

// A PNG cut to a rectangle: the part kept, and the PNG of that part, or none
// when the rectangle keeps the whole image.
struct PngCut {
    CropRectangle rect;
    std::optional<std::vector<uint8_t>> png;
};

// The cut encodePngFast(cropImage(decodePng(data), ...)) gives, byte for
// byte, made while the image decodes: only the rectangle's rows are kept, as
// the encoder's scanlines, never the whole decoded image (but for an
// interlaced PNG, whose rows come complete only in the last pass). Every row
// is decoded, so a damaged image throws as decodePng does, before an empty
// rectangle throws as cropRectangle does.
PngCut cutPngFast(const std::vector<uint8_t>& data, int64_t left, int64_t top, int64_t width, int64_t height);

} // namespace qdf_conv
