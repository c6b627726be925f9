// Writes the waiting picture shown while screen sharing is stopped: a
// text-free 1280 × 800 JPEG (a dark gradient with a light "stopped" square in
// a ring), to every path given on the command line.
#include <turbojpeg.h>

#include <cmath>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    constexpr int kWidth = 1280, kHeight = 800;
    // Packed RGB at 3 bytes per pixel, so each row is kWidth * 3 bytes long, the same pitch passed
    // to tjCompress2.
    std::vector<unsigned char> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    const double cx = kWidth / 2.0, cy = kHeight / 2.0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            unsigned char* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
            // The vertical gradient runs from shade 1.0 on the top row to about 0.65 on the bottom
            // row (799). The colour therefore goes from (28,44,70) down to about (18,28,45).
            const double shade = 1.0 - 0.35 * y / kHeight;
            p[0] = static_cast<unsigned char>(28 * shade);
            p[1] = static_cast<unsigned char>(44 * shade);
            p[2] = static_cast<unsigned char>(70 * shade);
            const double d = std::hypot(x - cx, y - cy);
            // The ring covers pixels 150 to 170 from the centre. The square spans about 120
            // pixels, well inside the ring. Both are painted 225 grey over the gradient.
            const bool ring = d > 150 && d < 170;
            const bool square = std::fabs(x - cx) < 60 && std::fabs(y - cy) < 60;
            if (ring || square)
                p[0] = p[1] = p[2] = 225;
        }
    }
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // Uses 4:2:0 subsampling at quality 90. Because jpeg starts null and the flags are 0,
    // tjCompress2 allocates the output, which is freed with tjFree below.
    if (!handle || tjCompress2(handle, rgb.data(), kWidth, kWidth * 3, kHeight, TJPF_RGB, &jpeg, &size, TJSAMP_420,
                               90, 0) != 0) {
        std::fprintf(stderr, "make_waiting_image: %s\n", tjGetErrorStr2(handle));
        return 1;
    }
    int result = 0;
    // Every path gets the same bytes. A failed open, write or close sets the exit code to 1, but
    // the remaining paths are still written. With no paths, nothing is written and the exit code
    // is 0.
    for (int i = 1; i < argc; ++i) {
        FILE* file = std::fopen(argv[i], "wb");
        if (!file || std::fwrite(jpeg, 1, size, file) != size || std::fclose(file) != 0) {
            std::fprintf(stderr, "make_waiting_image: cannot write %s\n", argv[i]);
            result = 1;
        }
    }
    tjFree(jpeg);
    tjDestroy(handle);
    return result;
}
