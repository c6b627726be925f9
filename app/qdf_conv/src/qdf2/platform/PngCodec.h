#pragma once
// PNG decoding, cropping and encoding with libpng, as 8-bit RGBA.
#include <cstdint>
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

// Cuts the rectangle at (left, top) of the given size: the origin is clamped
// into the image and the size clipped at its right and bottom edges. Throws
// PngCodecError when nothing is left (an empty image or rectangle).
RgbaImage cropImage(const RgbaImage& image, int64_t left, int64_t top, int64_t width, int64_t height);

} // namespace qdf_conv
