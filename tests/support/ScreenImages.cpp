/*
 * Builds deterministic synthetic BGRX pictures. Each content kind has its own per-pixel generator,
 * most of them driven by Hash of the coordinates and a seed, so the same kind, size and seed
 * always give the same bytes. MakeScreenImage runs the chosen generator over every pixel, row by
 * row, and fills the fourth byte with hash noise. The two corpus functions call it over fixed
 * lists of kinds and sizes with a running seed.
 */
#include "support/ScreenImages.h"

#include <cmath>

namespace lumora::test {
namespace {

// Packs x into the high and y into the low 32 bits and folds in the scaled seed. The shifts and
// multiplies then mix the bits, so neighbouring pixels and seeds give unrelated results.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed)
{
    uint64_t h = (static_cast<uint64_t>(x) << 32 | y) ^ (static_cast<uint64_t>(seed) * 0x9E3779B97F4A7C15ull);
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 31;
    return static_cast<uint32_t>(h);
}

uint32_t Grey(unsigned level)
{
    // Copies one level into all three bytes, e.g. 0x40 gives 0x404040.
    return level * 0x010101u;
}

uint32_t TextPixel(int x, int y, uint32_t seed)
{
    // Lines of 16-pixel glyph cells, 8 pixels wide, with anti-aliased edges.
    const int line = y / 16, row = y % 16, cell = x / 8, column = x % 8;
    // In each 16-row line, rows 0–2 and 13–15 stay white and column 7 of each 8-wide cell is the
    // gap between glyphs. About one cell in seven is left blank, like a space.
    if (row < 3 || row > 12 || column == 7 || Hash(cell, line, seed) % 7 == 0)
        return 0xFFFFFF;
    const uint32_t glyph = Hash(cell, line, seed + 1);
    // Rows 3–12 each use three glyph bits, one per 3-column band. For row 5, column 4 the bit is
    // (5-3)*3+4/3 = 7.
    if (!(glyph >> ((row - 3) * 3 + column / 3) & 1))
        return 0xFFFFFF;
    // Ink pixels are black half the time and otherwise one of three greys, which give the
    // anti-aliased edges.
    static const unsigned kLevels[] = {0x00, 0x00, 0x00, 0x40, 0x80, 0xC0};
    return Grey(kLevels[Hash(x, y, seed + 2) % 6]);
}

uint32_t UiPixel(int x, int y, int width, int height, uint32_t seed)
{
    // Row y gets grey 0xE8 minus 2y, and below row 12 a further 0x10 is taken off the low byte.
    // For example, y = 20 gives 0xC0C0C0 - 0x10 = 0xC0C0B0.
    if (y < 24) // title bar with a vertical gradient
        return Grey(0xE8 - static_cast<unsigned>(y) * 2) - 0x000010 * (y > 12);
    if (x < width / 5) // side bar
        return (y / 20) % 2 ? 0xF0F0F0 : 0xE6ECF5;
    // Buttons sit on a 90 by 40 grid that starts at the side bar's edge and at row 24. In each
    // cell the button spans bx 11–79 and by 9–29, and its outermost pixels form the border. Hash
    // of the cell index fills about one button in five with 0x3C78D8 instead of near-white.
    const int bx = (x - width / 5) % 90, by = (y - 24) % 40;
    if (bx > 10 && bx < 80 && by > 8 && by < 30) { // buttons with borders
        if (bx == 11 || bx == 79 || by == 9 || by == 29)
            return 0x7A7A7A;
        return Hash((x - width / 5) / 90, (y - 24) / 40, seed) % 5 == 0 ? 0x3C78D8 : 0xFDFDFD;
    }
    return 0xFFFFFF;
}

uint32_t GradientPixel(int x, int y, int width, int height)
{
    // A width or height of 1 gives 0 instead of dividing by zero. Otherwise the channel runs from
    // 0 to 255 across the picture, e.g. x = 130 of width 131 gives 130*255/130 = 255.
    const unsigned r = width > 1 ? static_cast<unsigned>(x * 255 / (width - 1)) : 0;
    const unsigned g = height > 1 ? static_cast<unsigned>(y * 255 / (height - 1)) : 0;
    const unsigned b = static_cast<unsigned>((x + y) & 0xFF);
    return r << 16 | g << 8 | b;
}

uint32_t PhotoPixel(int x, int y, uint32_t seed)
{
    // Each channel is a smooth wave pattern around 128 plus hash noise of -6 to +6, clamped to
    // 0–255. The different phases and salts keep the three channels apart.
    const double u = x / 37.0, v = y / 23.0;
    auto channel = [&](double phase, int salt) {
        const double value = 128 + 60 * std::sin(u + phase) * std::cos(v * 0.7 + phase) + 40 * std::sin((u + v) * 0.31) +
                             static_cast<double>(Hash(x, y, seed + salt) % 13) - 6;
        return static_cast<uint32_t>(value < 0 ? 0 : value > 255 ? 255 : value);
    };
    return channel(0.0, 3) << 16 | channel(1.3, 4) << 8 | channel(2.1, 5);
}

const uint32_t kDictionaryColours[8] = {0xFFFFFF, 0x000000, 0x0000FF, 0x00FF00,
                                        0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00};

} // namespace

std::vector<uint8_t> ScreenImage::Pixels(int bytesPerPixel) const
{
    // Asking for 4 bytes returns a copy of bgrx, varying fourth byte included. Any other value
    // gives three bytes per pixel with that byte dropped.
    if (bytesPerPixel == 4)
        return bgrx;
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i)
        for (int c = 0; c < 3; ++c)
            out[i * 3 + c] = bgrx[i * 4 + c];
    return out;
}

uint32_t ScreenImage::Colour(int x, int y) const
{
    // x and y must lie inside the picture, because they index bgrx directly.
    const uint8_t* p = &bgrx[(static_cast<size_t>(y) * width + x) * 4];
    return p[0] | p[1] << 8 | p[2] << 16;
}

const char* ContentName(ScreenContent content)
{
    switch (content) {
    case ScreenContent::Text: return "text";
    case ScreenContent::Ui: return "ui";
    case ScreenContent::Gradient: return "gradient";
    case ScreenContent::Photo: return "photo";
    case ScreenContent::Noise: return "noise";
    case ScreenContent::Empty: return "empty";
    case ScreenContent::DictionaryColours: return "dictionary";
    case ScreenContent::Runs: return "runs";
    }
    return "?";
}

ScreenImage MakeScreenImage(ScreenContent content, int width, int height, uint32_t seed)
{
    ScreenImage image;
    image.name = std::string(ContentName(content)) + "_" + std::to_string(width) + "x" + std::to_string(height);
    image.content = content;
    image.width = width;
    image.height = height;
    image.bgrx.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        // Runs: lengths of 3 to 10 pixels, the last run never shorter than 3.
        uint32_t runColour = 0;
        int runLeft = 0;
        for (int x = 0; x < width; ++x) {
            uint32_t colour = 0;
            switch (content) {
            case ScreenContent::Text: colour = TextPixel(x, y, seed); break;
            case ScreenContent::Ui: colour = UiPixel(x, y, width, height, seed); break;
            case ScreenContent::Gradient: colour = GradientPixel(x, y, width, height); break;
            case ScreenContent::Photo: colour = PhotoPixel(x, y, seed); break;
            case ScreenContent::Noise: colour = Hash(x, y, seed) & 0xFFFFFF; break;
            case ScreenContent::Empty: colour = 0; break;
            case ScreenContent::DictionaryColours: colour = kDictionaryColours[Hash(x, y, seed) % 8]; break;
            case ScreenContent::Runs:
                // A new run is 3 + Hash % 8 pixels long, so 3 to 10. If fewer than 3 pixels would
                // remain after it, the run stretches to the end of the row: in width 7, a first
                // run of 5 becomes a run of 7. Rows of width 1 or 2 are a single run shorter than
                // 3.
                if (runLeft == 0) {
                    runColour = Hash(x, y, seed) & 0xFFFFFF;
                    runLeft = 3 + static_cast<int>(Hash(y, x, seed) % 8);
                    if (width - x - runLeft < 3)
                        runLeft = width - x;
                }
                colour = runColour;
                --runLeft;
                break;
            }
            uint8_t* p = &image.bgrx[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(colour);
            p[1] = static_cast<uint8_t>(colour >> 8);
            p[2] = static_cast<uint8_t>(colour >> 16);
            // The fourth byte is hash noise, so any output that depends on it differs from the
            // expected.
            p[3] = static_cast<uint8_t>(Hash(x, y, seed + 99));
        }
    }
    return image;
}

std::vector<ScreenImage> SmallScreenCorpus()
{
    static const ScreenContent kContents[] = {ScreenContent::Text,  ScreenContent::Ui,
                                              ScreenContent::Gradient, ScreenContent::Photo,
                                              ScreenContent::Noise, ScreenContent::DictionaryColours,
                                              ScreenContent::Runs, ScreenContent::Empty};
    // 8 kinds by 10 sizes give 80 pictures, with seeds 1 to 80 in order.
    static const int kSizes[][2] = {{1, 1}, {1, 7}, {2, 3}, {3, 5}, {4, 4}, {5, 9}, {7, 3}, {17, 11}, {64, 33}, {131, 47}};
    std::vector<ScreenImage> corpus;
    uint32_t seed = 1;
    for (ScreenContent content : kContents)
        for (const auto& size : kSizes)
            corpus.push_back(MakeScreenImage(content, size[0], size[1], seed++));
    return corpus;
}

std::vector<ScreenImage> CodecCorpus()
{
    std::vector<ScreenImage> corpus = SmallScreenCorpus();
    // The seed 7 is fixed, so the large frame does not depend on how long the small corpus is.
    corpus.push_back(MakeScreenImage(ScreenContent::Ui, 1920, 1080, 7));
    return corpus;
}

} // namespace lumora::test
