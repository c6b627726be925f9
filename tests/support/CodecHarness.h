#pragma once
// One test harness for every picture compressor: each codec runs over the
// same screen-like pictures (support/ScreenImages.h) and must give back what
// it was given, exactly for lossless codecs and within an error bound for
// lossy ones.
#include <cstdint>
#include <functional>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ScreenImages.h"

namespace lumora::test {

using CodecBytes = std::vector<uint8_t>;

struct PictureCodec {
    std::string name;
    // Compresses a picture (4 bytes per pixel: s0, s1, s2, x); nothing when
    // the compressor fails.
    std::function<std::optional<CodecBytes>(const ScreenImage&)> compress;
    // Decodes the compressor's output back to 3 bytes per pixel (s0, s1, s2);
    // nothing when it cannot be decoded.
    std::function<std::optional<CodecBytes>(const CodecBytes&, const ScreenImage&)> decode;
    // What a perfect round trip gives back, 3 bytes per pixel; unset: the
    // picture's own colours. Codecs of fewer bits per colour say here what
    // the reduced colours are.
    std::function<CodecBytes(const ScreenImage&)> expected;
    // Largest difference of one colour component at any pixel (0: lossless).
    int maxError = 0;
    // Largest mean absolute component difference over one picture.
    double meanError = 0;
    // Contents the codec is not made for: their pictures must compress and
    // decode to the right size, with no bound on the colours.
    std::vector<ScreenContent> sizeOnly = {};
};

// Test output names the codec.
void PrintTo(const PictureCodec& codec, std::ostream* out);

// The picture's colours, 3 bytes per pixel.
CodecBytes ColoursOf(const ScreenImage& image);

// Every picture compresses, decodes, has the picture's size and stays within
// the codec's bounds; the failure names the pictures and how far they strayed.
::testing::AssertionResult RoundTripsWithinBounds(const PictureCodec& codec, const std::vector<ScreenImage>& images);

// The codec with one byte of each compressed output inverted (the middle
// one): a broken compressor that the harness must catch.
PictureCodec WithFlippedByte(PictureCodec codec);

} // namespace lumora::test
