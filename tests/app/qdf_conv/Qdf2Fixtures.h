#pragma once
// Drawing-data fixtures built by the tests: ZIP archives (libzip, written to
// memory), SVG pages and PNG images (libpng's simplified API, which the
// converter's own codec does not use, so decodes here are independent).
#include "common/TextForm.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace qdf_conv::test {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& text);

struct ZipInput {
    std::string name;  // a trailing "/" adds a directory
    Bytes content;
    bool store = false; // no compression
    const char* password = nullptr; // encrypts the entry
};

Bytes buildZip(const std::vector<ZipInput>& entries);

// <svg> page with the given root size and children.
std::string svgPage(const std::string& children, const std::string& width = "1920pt",
                    const std::string& height = "1080pt");

// Shapes the parser accepts.
std::string acceptedRect(const std::string& id);
std::string imageElement(const std::string& id, const std::string& href, const std::string& x = "0",
                         const std::string& y = "0");

struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

// The fixture pattern: every pixel differs from its neighbours.
Rgba patternPixel(uint32_t x, uint32_t y);

// A PNG of the pattern, stored in `format` (a PNG_FORMAT_* of png.h).
Bytes patternPng(uint32_t width, uint32_t height, uint32_t format);

struct DecodedImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<Rgba> pixels;
    Rgba at(uint32_t x, uint32_t y) const { return pixels[size_t{y} * width + x]; }
};

// Decodes any PNG to RGBA with libpng's simplified API.
DecodedImage decodeIndependently(const Bytes& png);

// Standard Base64 decoding, for data URIs.
Bytes decodeBase64(const std::string& text);

} // namespace qdf_conv::test

namespace qdf_conv {

// Readable test failures for every value record.
template <HasToStringMember T>
void PrintTo(const T& value, std::ostream* out)
{
    *out << value.toString();
}

} // namespace qdf_conv
