#pragma once
// Frames of real screen content for the codec and resize benchmarks, made
// when a benchmark starts: a page of text and a dialog drawn by Qt's widgets
// offscreen with the Noto fonts, and a desktop wallpaper of Debian's
// desktop-base package drawn at the frame's size.
#include <cstdint>
#include <string>
#include <vector>

namespace lumora::bench {

struct NamedFrame {
    std::string name;
    std::vector<uint8_t> bgrx; // width x height x 4 bytes (s0, s1, s2, x)
};

// The frames that could be made here (none when Qt is missing); a wallpaper
// only when desktop-base is installed.
std::vector<NamedFrame> RenderRealScreenFrames(int width, int height);

} // namespace lumora::bench
