#pragma once
// Synthetic screen-like pictures for codec tests and benchmarks: text, user
// interface, gradients, photo-like content, noise, an empty (black) frame,
// and two kinds the FC5 coder must keep exactly (dictionary colours only;
// runs of three or more).
#include <cstdint>
#include <string>
#include <vector>

namespace lumora::test {

enum class ScreenContent { Text, Ui, Gradient, Photo, Noise, Empty, DictionaryColours, Runs };

struct ScreenImage {
    std::string name;
    ScreenContent content = ScreenContent::Empty;
    int width = 0;
    int height = 0;
    // 4 bytes per pixel (s0, s1, s2, x); the fourth byte varies and must be ignored.
    std::vector<uint8_t> bgrx;

    // Rows back to back with 3 or 4 bytes per pixel.
    std::vector<uint8_t> Pixels(int bytesPerPixel) const;
    // The 24-bit colour of pixel (x, y): s0 + 256 s1 + 65536 s2.
    uint32_t Colour(int x, int y) const;
};

ScreenImage MakeScreenImage(ScreenContent content, int width, int height, uint32_t seed = 1);
const char* ContentName(ScreenContent content);

// Every content kind at small and odd sizes, widths 1 to 5 included.
std::vector<ScreenImage> SmallScreenCorpus();

// The pictures every picture codec is tried on: the small corpus plus a
// full-HD (1920 x 1080) user-interface frame.
std::vector<ScreenImage> CodecCorpus();

} // namespace lumora::test
