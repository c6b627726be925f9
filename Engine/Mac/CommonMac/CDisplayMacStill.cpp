// Still images of a display: loading the waiting and pause pictures as
// B, G, R, A bitmaps, the pause snapshot and the thumbnail.
#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "Engine/Mac/CommonMac/CDisplayMac.h"
#include "Engine/Mac/CommonMac/CGeometoryMac.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CLogManager.h"
#include "Platform/Bundle/Bundle.h"

namespace {

// Logs only while the global controller log exists; the do/while makes the macro one statement,
// and every use passes at least one argument after the format.
#define STILL_LOG(format, ...)                                                                                         \
    do {                                                                                                               \
        if (g_pPrjControllerLog)                                                                                       \
            g_pPrjControllerLog->outW(format, __VA_ARGS__);                                                            \
    } while (0)

// Upper limit on the UTF-8 bytes of the relative part of a path, checked after conversion in
// CreateAbsolutePath.
constexpr size_t kMaxRelativePathBytes = 256;
// Larger pictures are refused before any allocation.
constexpr int kMaxPictureSide = 16384;
// The thumbnail's band colour, B, G, R, x.
constexpr unsigned char kBandColour[4] = {180, 176, 172, 0};

// Appends one wide character as one to four UTF-8 bytes, or returns false for a value above
// U+10FFFF or a surrogate. Example: U+00E9 is below 0x800, so it becomes 0xC0 | (0xE9 >> 6) =
// 0xC3, then 0x80 | (0xE9 & 0x3F) = 0xA9.
bool AppendUtf8(wchar_t wc, std::string& out)
{
    const uint32_t c = static_cast<uint32_t>(wc);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return true;
}

// Checks only the byte structure: each lead byte must be followed by the right number of
// continuation bytes, all inside the string.
bool IsValidUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // 0xxxxxxx gives 1 byte, 110xxxxx gives 2, 1110xxxx gives 3 and 11110xxx gives 4; a stray
        // continuation byte or a lead of 0xF8 or above gives 0 and fails.
        const size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// 32-bit pixels (a zero byte, then R, G, B) drawn opaque and stored B, G, R,
// A into a zero-filled buffer of 64-byte rows. A buffer passed in is freed.
int StoreBGRA(const std::vector<unsigned char>& widened, int width, int height, unsigned char** buffer, int* bytes,
              int* outWidth, int* outHeight, int* bitsPerPixel, int* rowBytes)
{
    // A null out-pointer fails before anything is freed.
    if (!buffer)
        return -1;
    // Once the pointer is known, the old picture is always released, so a failing allocation below
    // leaves *buffer null.
    std::free(*buffer);
    *buffer = nullptr;
    const int padded = CDIB::RowBytesFor(width, 32);
    // One zeroed block of padded row bytes times height; a non-positive row size is treated like a
    // failed allocation.
    unsigned char* pixels =
        padded > 0 ? static_cast<unsigned char*>(std::calloc(static_cast<size_t>(padded), height)) : nullptr;
    if (!pixels)
        return -1;
    for (int y = 0; y < height; ++y) {
        // Source rows are tight, width * 4 bytes apart, as Create32BitPixels lays them out.
        const unsigned char* from = widened.data() + static_cast<size_t>(y) * width * 4;
        unsigned char* to = pixels + static_cast<size_t>(y) * padded;
        for (int x = 0; x < width; ++x) {
            // Context pixel A, R, G, B with A = 255 (no alpha in the source), reversed.
            to[x * 4 + 0] = from[x * 4 + 3];
            to[x * 4 + 1] = from[x * 4 + 2];
            to[x * 4 + 2] = from[x * 4 + 1];
            to[x * 4 + 3] = 255;
        }
    }
    *buffer = pixels;
    if (bytes)
        *bytes = width * 4 * height;
    if (outWidth)
        *outWidth = width;
    if (outHeight)
        *outHeight = height;
    if (bitsPerPixel)
        *bitsPerPixel = 32;
    if (rowBytes)
        *rowBytes = padded;
    return 0;
}

// Decodes a JPEG to 8-bit grey or 24-bit RGB pixels, as the file holds it.
// False when it does not decode.
bool DecodeJpeg(const unsigned char* data, unsigned long size, std::vector<unsigned char>& pixels, int& width,
                int& height, int& bitsPerPixel)
{
    // Empty or null input fails before a decompressor is created.
    if (!data || size == 0)
        return false;
    tjhandle handle = tjInitDecompress();
    if (!handle)
        return false;
    int subsampling = 0, colourSpace = 0;
    // The header gives the size and colour space; either side above kMaxPictureSide is refused
    // before the pixel buffer is allocated.
    bool ok = tjDecompressHeader3(handle, data, size, &width, &height, &subsampling, &colourSpace) == 0 &&
              width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide;
    if (ok) {
        // Only a grey JPEG keeps one byte per pixel; every other colour space is converted by
        // turbojpeg to packed RGB.
        const bool grey = colourSpace == TJCS_GRAY;
        bitsPerPixel = grey ? 8 : 24;
        try {
            pixels.assign(static_cast<size_t>(width) * height * (bitsPerPixel / 8), 0);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
        // Skipped when the allocation failed; the row pitch is tight, width times the bytes per
        // pixel.
        ok = ok && tjDecompress2(handle, data, size, pixels.data(), width, width * (bitsPerPixel / 8), height,
                                 grey ? TJPF_GRAY : TJPF_RGB, 0) == 0;
    }
    // Reached on every path after the handle was created, so the decompressor is always destroyed.
    tjDestroy(handle);
    return ok;
}

// Loads JPEG bytes as a picture: 0 with no buffer when they
// do not decode; -3 when the picture yields no pixel data; -1 when the
// buffer cannot be allocated.
int LoadJpeg(const unsigned char* data, unsigned long size, unsigned char** buffer, int* bytes, int* width,
             int* height, int* bitsPerPixel, int* rowBytes)
{
    std::vector<unsigned char> decoded;
    int w = 0, h = 0, depth = 0;
    // Undecodable bytes return 0 before StoreBGRA runs, so *buffer is left as the caller passed
    // it.
    if (!DecodeJpeg(data, size, decoded, w, h, depth))
        return 0;
    std::vector<unsigned char> widened;
    // Decoded rows are tight, so the row size is the width times the bytes per pixel.
    if (!CDisplayMac::Create32BitPixels(decoded.data(), w, h, w * (depth / 8), depth, widened))
        return -3;
    return StoreBGRA(widened, w, h, buffer, bytes, width, height, bitsPerPixel, rowBytes);
}

} // namespace

bool CDisplayMac::Create32BitPixels(const unsigned char* pixels, int width, int height, int rowBytes,
                                    int bitsPerPixel, std::vector<unsigned char>& widened)
{
    // The same side limit as for JPEG decoding, checked before the output is allocated.
    if (!pixels || width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide)
        return false;
    if (bitsPerPixel != 1 && bitsPerPixel != 8 && bitsPerPixel != 24)
        return false;
    // Zero-filled, so the first byte of each 32-bit pixel stays 0 for every depth.
    widened.assign(static_cast<size_t>(width) * height * 4, 0);
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = pixels + static_cast<size_t>(y) * rowBytes;
        unsigned char* out = widened.data() + static_cast<size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            unsigned char* p = out + x * 4;
            if (bitsPerPixel == 1) {
                // Most significant bit first: x = 9 reads byte 1, shifted right by 7 - 1 = 6.
                const unsigned char v = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
                p[1] = p[2] = p[3] = v;
            } else if (bitsPerPixel == 8) {
                p[1] = p[2] = p[3] = row[x];
            } else {
                // 24-bit pixels are copied byte for byte, without reordering.
                std::memcpy(p + 1, row + x * 3, 3);
            }
        }
    }
    return true;
}

int CDisplayMac::CreateAbsolutePath(const wchar_t* relative, std::string& absolute)
{
    // Trailing slashes are removed, but a lone "/" is kept and then fails below as having no
    // parent.
    std::string contents = lumora::platform::BundleContentsFolder();
    while (contents.size() > 1 && contents.back() == '/')
        contents.pop_back();
    if (contents.empty())
        return -1;
    // The contents folder's parent is the bundle, and the bundle's parent is the folder returned.
    // Example: "/A/B.app/Contents/" is trimmed to "/A/B.app/Contents", the bundle is "/A/B.app"
    // and the parent is "/A".
    const size_t bundleEnd = contents.rfind('/');
    if (bundleEnd == std::string::npos || bundleEnd == 0)
        return -2;
    const std::string bundle = contents.substr(0, bundleEnd);
    const size_t parentEnd = bundle.rfind('/');
    if (parentEnd == std::string::npos)
        return -2;
    // A bundle directly under the root has "/" as its parent.
    const std::string parent = parentEnd == 0 ? std::string("/") : bundle.substr(0, parentEnd);
    if (!IsValidUtf8(parent))
        return -5;
    std::string tail;
    // A null relative path skips the loop and fails with -6 on the next check.
    for (const wchar_t* c = relative; c && *c; ++c)
        if (!AppendUtf8(*c, tail))
            return -6;
    if (!relative || tail.size() > kMaxRelativePathBytes)
        return -6;
    // Avoids a doubled slash when the parent is the root.
    absolute = parent == "/" ? "/" + tail : parent + "/" + tail;
    return 0;
}

int CDisplayMac::LoadWaitingImage(wchar_t* path, unsigned char** buffer, int* bytes, int* width, int* height,
                                  int* bitsPerPixel, int* rowBytes)
{
    std::string absolute;
    // Every path error is reported as -1, whatever CreateAbsolutePath returned.
    if (CreateAbsolutePath(path, absolute) != 0)
        return -1;
    std::ifstream file(absolute, std::ios::binary);
    // A missing or unreadable file returns 0, as undecodable bytes do in LoadJpeg.
    if (!file)
        return 0;
    // The whole file is read into memory before decoding.
    const std::vector<unsigned char> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return LoadJpeg(data.data(), static_cast<unsigned long>(data.size()), buffer, bytes, width, height, bitsPerPixel,
                    rowBytes);
}

int CDisplayMac::LoadPauseImage(void* jpeg, unsigned long jpegSize, unsigned char** buffer, int* bytes, int* width,
                                int* height, int* bitsPerPixel, int* rowBytes)
{
    // The JPEG bytes stay the caller's; only the decoded bitmap is allocated here.
    return LoadJpeg(static_cast<const unsigned char*>(jpeg), jpegSize, buffer, bytes, width, height, bitsPerPixel,
                    rowBytes);
}

int CDisplayMac::BitmapToJpeg(void* destination, int& jpegSize, void* source, int depth, int sourceSize, int width,
                              int height, int quality)
{
    return CToolMac::ConvertBitmapToJPEG(destination, jpegSize, source, depth, sourceSize, width, height, quality);
}

int CDisplayMac::StoreImageOfDesktopWindow()
{
    // A full capture first, so the display image holds the whole desktop.
    DoCapture(true);
    CDIB* image = GetDisplayImage();
    if (!image || !image->GetPtr() || m_nWidth <= 0 || m_nHeight <= 0)
        return -1;
    const int bytesPerPixel = image->GetBpp() / 8;
    // Rows of the desktop alone, without the capture image's row padding or margins.
    const size_t tightRow = static_cast<size_t>(m_nWidth) * bytesPerPixel;
    std::vector<unsigned char> tight, jpeg;
    try {
        tight.resize(tightRow * m_nHeight);
        // Output capacity for the encoder: four bytes per desktop pixel.
        jpeg.resize(static_cast<size_t>(m_nWidth) * m_nHeight * 4);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // Each desktop row starts at the capture offsets inside the larger capture image.
    for (int y = 0; y < m_nHeight; ++y)
        std::memcpy(tight.data() + y * tightRow,
                    image->GetPtr() + static_cast<size_t>(y + m_nCaptureOffsetY) * image->GetRowBytes() +
                        static_cast<size_t>(m_nCaptureOffsetX) * bytesPerPixel,
                    tightRow);
    int jpegSize = 0;
    if (BitmapToJpeg(jpeg.data(), jpegSize, tight.data(), image->GetBpp(), static_cast<int>(tight.size()), m_nWidth,
                     m_nHeight, -1) != 0 ||
        jpegSize <= 0)
        return -1;
    // The stored JPEG is replaced only once its successor is allocated.
    auto* stored = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(jpegSize)));
    if (!stored)
        return -1;
    std::memcpy(stored, jpeg.data(), static_cast<size_t>(jpegSize));
    // The previous pause JPEG is freed only after the new one is copied, so a failure above keeps
    // it.
    DeleteJpegBuffer();
    m_pPauseJpeg = stored;
    m_nPauseJpegSize = jpegSize;
    return 0;
}

int CDisplayMac::StoreThumbnailImageOfDesktopWindow(int width, int height, bool all, int quality)
{
    // The size comes from a projector's request: refuse it before any work.
    if (width < 1 || height < 1 || width > kMaxThumbnailSide || height > kMaxThumbnailSide)
        return -1;
    // Display settings are refreshed before capturing, so m_nWidth and m_nHeight match the
    // capture.
    UpdateDisplaySetting();
    DoCapture(all);
    CDIB* image = GetDisplayImage();
    if (!image || !image->GetPtr() || m_nWidth <= 0 || m_nHeight <= 0)
        return -1;
    const int bitsPerPixel = image->GetBpp();
    const int bytesPerPixel = bitsPerPixel / 8;
    const float ratio = static_cast<float>(width) / static_cast<float>(height);
    int paddedWidth = m_nWidth, paddedHeight = m_nHeight;
    // Pads the desktop to the request's shape. Example: a 1920 x 1080 desktop and a 400 x 400
    // request (ratio 1): the desktop is wider, so paddedHeight = 1920; the area 1920 * 1920 is
    // below 4 * 1920 * 1080, so it passes, and offsetY = (1920 - 1080) / 2 = 420.
    if (static_cast<float>(m_nWidth) / static_cast<float>(m_nHeight) > ratio)
        paddedHeight = static_cast<int>(static_cast<float>(m_nWidth) / ratio);
    else
        paddedWidth = static_cast<int>(static_cast<float>(m_nHeight) * ratio);
    // A request's shape far from the desktop's (4096 x 1, say) would pad the
    // desktop to gigabytes: refused before anything is allocated.
    if (static_cast<int64_t>(paddedWidth) * paddedHeight >
        kMaxThumbnailPaddingFactor * static_cast<int64_t>(m_nWidth) * m_nHeight) {
        STILL_LOG(L"Thumbnail %dx%d refused: its shape is too far from the desktop's %dx%d", width, height, m_nWidth,
                  m_nHeight);
        return -1;
    }
    // Centres the desktop in the padded image; an odd margin puts the extra pixel after the
    // desktop.
    const int offsetX = (paddedWidth - m_nWidth) / 2;
    const int offsetY = (paddedHeight - m_nHeight) / 2;
    STILL_LOG(L"Panel offset/size:%d %d %d %d", offsetX, paddedWidth, offsetY, paddedHeight);
    STILL_LOG(L"Desktop:%d %d", m_nWidth, m_nHeight);

    const int paddedRow = paddedWidth * bytesPerPixel;
    const int thumbnailRow = width * bytesPerPixel;
    std::vector<unsigned char> padded, thumbnail, jpeg;
    try {
        padded.assign(static_cast<size_t>(paddedRow) * paddedHeight, 0);
        thumbnail.assign(static_cast<size_t>(thumbnailRow) * height, 0);
        jpeg.assign(static_cast<size_t>(thumbnailRow) * height, 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // Only 32-bit images get the band colour; at other depths the margins stay zero.
    if (bitsPerPixel == 32)
        for (size_t i = 0; i < padded.size(); i += 4)
            std::memcpy(padded.data() + i, kBandColour, 4);
    // Copies the desktop rows from the capture image into the centre of the padded image.
    for (int y = 0; y < m_nHeight; ++y)
        std::memcpy(padded.data() + static_cast<size_t>(y + offsetY) * paddedRow +
                        static_cast<size_t>(offsetX) * bytesPerPixel,
                    image->GetPtr() + static_cast<size_t>(y + m_nCaptureOffsetY) * image->GetRowBytes() +
                        static_cast<size_t>(m_nCaptureOffsetX) * bytesPerPixel,
                    static_cast<size_t>(m_nWidth) * bytesPerPixel);

    // Super-samples the whole padded image down to the requested size; the destination is passed
    // by address, and the geometry object is uninitialised before its result is checked.
    CGeometoryMac geometry;
    geometry.Initialize();
    void* destination = thumbnail.data();
    const int resized = geometry.Resize(padded.data(), tagSIZE{paddedWidth, paddedHeight}, paddedRow,
                                        tagRECT{0, 0, paddedWidth, paddedHeight}, &destination, tagSIZE{width, height},
                                        thumbnailRow, tagRECT{0, 0, width, height}, CGeometoryMac::kSuperSampling,
                                        bitsPerPixel);
    geometry.Uninitialize();
    // Resize's own non-zero code is returned unchanged.
    if (resized != 0)
        return resized;
    int jpegSize = 0;
    if (BitmapToJpeg(jpeg.data(), jpegSize, thumbnail.data(), bitsPerPixel, static_cast<int>(thumbnail.size()),
                     width, height, quality) != 0 ||
        jpegSize <= 0)
        return -1;
    auto* stored = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(jpegSize)));
    if (!stored)
        return -1;
    std::memcpy(stored, jpeg.data(), static_cast<size_t>(jpegSize));
    // As with the pause JPEG, the old thumbnail is released only after its successor is complete.
    DeleteThumbnailJpegBuffer();
    m_pThumbnailJpeg = stored;
    m_nThumbnailJpegSize = jpegSize;
    return 0;
}

#undef STILL_LOG
