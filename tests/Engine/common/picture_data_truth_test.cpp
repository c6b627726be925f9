// Pixel truth of the picture data: a frame is taken through the whole path
// (canvas, resize, send rectangles, encoding), every chunk is decoded with
// the public decoders (TurboJPEG, the checked FC5 decoder, a plain copy for
// raw) onto a picture of the resize size, and that picture is compared with
// a reference resize of the source written here (area averaging).
#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Engine/common/CDIB.h"
#include "Engine/common/CEncodeChunk.h"
#include "Engine/common/CPictureData.h"
#include "Engine/common/Capability/Capability.h"
#include "Engine/common/Capability/CapabilityList.h"
#include "codec/Zvq.h"
#include "support/ScreenImages.h"

namespace {

using lumora::test::MakeScreenImage;
using lumora::test::ScreenContent;

constexpr int kDisplayW = 1280, kDisplayH = 800;       // the captured display
constexpr int kPanelW = 1024, kPanelH = 768;           // the projector's panel
constexpr int kCanvasW = 1280, kCanvasH = 960;         // 4:3 canvas, image 80 rows down
constexpr int kCanvasTop = 80;

// Bounds, in dB over the three colour channels. The reference filter is not
// the engine's, so even exact transport differs from it a little.
constexpr double kResizeBoundDb = 40.0;  // the engine's resize against the reference
constexpr double kJpegBoundDb = 34.0;    // each JPEG chunk against the engine's resize
constexpr double kFrameBoundDb = 36.0;   // the decoded frame against the reference

// One BGRX picture.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> bgrx;
    Picture(int w, int h) : width(w), height(h), bgrx(static_cast<size_t>(w) * h * 4, 0) {}
    unsigned char* At(int x, int y) { return &bgrx[(static_cast<size_t>(y) * width + x) * 4]; }
    const unsigned char* At(int x, int y) const { return &bgrx[(static_cast<size_t>(y) * width + x) * 4]; }
};

// Area averaging: each target pixel is the mean of the source area it
// covers, partial pixels weighted by their covered fraction.
Picture ReferenceResize(const Picture& source, int width, int height)
{
    Picture out(width, height);
    const double sx = static_cast<double>(source.width) / width;
    const double sy = static_cast<double>(source.height) / height;
    for (int y = 0; y < height; ++y) {
        const double y0 = y * sy, y1 = (y + 1) * sy;
        for (int x = 0; x < width; ++x) {
            const double x0 = x * sx, x1 = (x + 1) * sx;
            double sum[3] = {0, 0, 0}, weight = 0;
            for (int py = static_cast<int>(y0); py < std::min<double>(std::ceil(y1), source.height); ++py) {
                const double wy = std::min<double>(py + 1, y1) - std::max<double>(py, y0);
                for (int px = static_cast<int>(x0); px < std::min<double>(std::ceil(x1), source.width); ++px) {
                    const double w = wy * (std::min<double>(px + 1, x1) - std::max<double>(px, x0));
                    const unsigned char* p = source.At(px, py);
                    for (int c = 0; c < 3; ++c)
                        sum[c] += w * p[c];
                    weight += w;
                }
            }
            for (int c = 0; c < 3; ++c)
                out.At(x, y)[c] = static_cast<unsigned char>(std::lround(sum[c] / weight));
        }
    }
    return out;
}

// PSNR over the colour channels of a rectangle; `maxError` gets the largest
// difference of one channel.
double Psnr(const Picture& a, const Picture& b, const tagRECT& r, int* maxError = nullptr)
{
    double squared = 0;
    int largest = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            for (int c = 0; c < 3; ++c) {
                const int d = a.At(x, y)[c] - b.At(x, y)[c];
                squared += d * d;
                largest = std::max(largest, std::abs(d));
            }
    if (maxError)
        *maxError = largest;
    const double mse = squared / (3.0 * (r.right - r.left) * (r.bottom - r.top));
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

Picture FromDIB(CDIB* dib)
{
    Picture out(dib->GetWidth(), dib->GetHeight());
    for (int y = 0; y < out.height; ++y)
        std::memcpy(out.At(0, y), dib->GetPtr() + static_cast<size_t>(y) * dib->GetRowBytes(),
                    static_cast<size_t>(out.width) * 4);
    return out;
}

// The display: a photo-like left half (JPEG), a user interface on the right
// (the flat codec).
Picture MakeDisplay()
{
    Picture display(kDisplayW, kDisplayH);
    const auto photo = MakeScreenImage(ScreenContent::Photo, kDisplayW / 2, kDisplayH, 3);
    const auto ui = MakeScreenImage(ScreenContent::Ui, kDisplayW / 2, kDisplayH, 5);
    for (int y = 0; y < kDisplayH; ++y)
        for (int x = 0; x < kDisplayW; ++x) {
            const auto& image = x < kDisplayW / 2 ? photo : ui;
            const int ix = x % (kDisplayW / 2);
            std::memcpy(display.At(x, y), &image.bgrx[(static_cast<size_t>(y) * image.width + ix) * 4], 3);
            display.At(x, y)[3] = 0;
        }
    return display;
}

// The sent canvas, built here independently: black margins, the display
// 80 rows down.
Picture MakeCanvas(const Picture& display)
{
    Picture canvas(kCanvasW, kCanvasH);
    for (int y = 0; y < kDisplayH; ++y)
        std::memcpy(canvas.At(0, y + kCanvasTop), display.At(0, y), static_cast<size_t>(kDisplayW) * 4);
    return canvas;
}

struct Condition {
    Capability block;
    CapabilityList list;
    Condition()
    {
        block.setPlatformAndVariation(9, 0);
        block.setPanelResolution(kPanelW, kPanelH);
        block.addFramebufferResolutionInfo(2, kPanelW, kPanelH);
        block.addRectEncodingInfo(new RectEncodingInfo(7, 9, 8, 2, 8, 2, 16, 16, 0, 0, 0, 0));
        list.add(&block);
    }
};

// JPEG (or `picture`) for natural rectangles, FC5 for the others, RAW32 for
// the smallest.
void UseMixedEncodings(CPictureData& data, uint16_t picture = 2311)
{
    CPictureData::ConditionForTesting c;
    c.alignX = 8, c.alignY = 2, c.unitWidth = 8, c.unitHeight = 2;
    c.minWidth = 8, c.minHeight = 2;
    c.raw = 0;     // RAW32
    c.pic = picture;
    c.flat = 2823; // the FC5 codec
    c.raw32 = true;
    c.zvq = true;
    data.SetConditionForTesting(c);
}

// Decodes every chunk of the list onto `frame`; counts chunks per type.
void DecodeChunks(CEncodeChunkList& list, Picture& frame, std::map<int, int>& types,
                  std::vector<std::pair<int, tagRECT>>* chunks = nullptr)
{
    tjhandle decoder = tjInitDecompress();
    ASSERT_NE(decoder, nullptr);
    for (int i = 0; i < list.GetSize(); ++i) {
        CEncodeChunk* chunk = list.GetChunk(i);
        const tagRECT r = chunk->GetRect();
        const int w = r.right - r.left, h = r.bottom - r.top;
        ASSERT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= frame.width && r.bottom <= frame.height);
        const unsigned char* bytes = chunk->GetBuffer() + chunk->GetHeadPaddingSize();
        const size_t size = chunk->GetEncodeSize();
        std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 4);
        ++types[chunk->GetEncodeType()];
        if (chunks)
            chunks->push_back({chunk->GetEncodeType(), r});
        switch (chunk->GetEncodeType()) {
        case 0: {
            int jw = 0, jh = 0, subsampling = 0, colourspace = 0;
            ASSERT_EQ(tjDecompressHeader3(decoder, bytes, static_cast<unsigned long>(size), &jw, &jh, &subsampling,
                                          &colourspace),
                      0);
            ASSERT_EQ(jw, w);
            ASSERT_EQ(jh, h);
            ASSERT_EQ(tjDecompress2(decoder, bytes, static_cast<unsigned long>(size), pixels.data(), w, w * 4, h,
                                    TJPF_BGRX, 0),
                      0);
            break;
        }
        case 1:
            ASSERT_EQ(size, pixels.size());
            std::memcpy(pixels.data(), bytes, size);
            break;
        case 6: {
            int fw = 0, fh = 0;
            ASSERT_GE(size, static_cast<size_t>(ZVQV_HEADER_SIZE));
            ASSERT_EQ(ZvqvGetImageInfo(bytes, nullptr, &fw, &fh), ZVQV_INFO_OK);
            ASSERT_EQ(fw, w);
            ASSERT_EQ(fh, h);
            std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
            ASSERT_EQ(ZvqvDecChecked(w, h, bytes + ZVQV_HEADER_SIZE, size - ZVQV_HEADER_SIZE, rgb.data(), rgb.size()),
                      ZVQV_DEC_OK);
            for (size_t p = 0; p < static_cast<size_t>(w) * h; ++p)
                std::memcpy(&pixels[p * 4], &rgb[p * 3], 3);
            break;
        }
        default:
            FAIL() << "unexpected encode type " << chunk->GetEncodeType();
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::memcpy(frame.At(r.left + x, r.top + y), &pixels[(static_cast<size_t>(y) * w + x) * 4], 3);
                frame.At(r.left + x, r.top + y)[3] = 1; // covered
            }
    }
    tjDestroy(decoder);
}

class PictureTruth : public ::testing::Test {
protected:
    void SetUp() override
    {
        data.SetDefaultPicData(false);
        ASSERT_EQ(data.Initialize(kDisplayW, kDisplayH, 32, &condition.list, kPanelW, kPanelH, 0, 0), 0);
        ASSERT_EQ(data.GetResizeWidth(), kPanelW);
        UseMixedEncodings(data);
        ASSERT_EQ(capture.CreateBuffer(kDisplayW, kDisplayH, 32, nullptr), 0);
        Load(display);
    }
    void Load(const Picture& picture)
    {
        for (int y = 0; y < kDisplayH; ++y)
            std::memcpy(capture.GetPtr() + static_cast<size_t>(y) * capture.GetRowBytes(), picture.At(0, y),
                        static_cast<size_t>(kDisplayW) * 4);
    }
    // One frame of the changed display rectangles; the encoded chunks.
    CEncodeChunkList* Frame(const std::vector<tagRECT>& changed, bool whole)
    {
        CRectList list;
        for (const tagRECT& r : changed)
            list.Add(r.left, r.top, r.right, r.bottom);
        EXPECT_EQ(data.UpdateDIBAndRect(&capture, &list, 0, 0, whole), 0);
        EXPECT_EQ(data.CreateResizeData(), 0);
        EXPECT_EQ(data.CreateSendData(0), 0);
        return data.GetEncodeChunkList();
    }

    Condition condition;
    CPictureData data;
    CDIB capture;
    Picture display = MakeDisplay();
};

TEST_F(PictureTruth, WholeFrameDecodesToTheReferenceResize)
{
    CEncodeChunkList* chunks = Frame({{0, 0, kDisplayW, kDisplayH}}, true);
    ASSERT_NE(chunks, nullptr);
    const Picture reference = ReferenceResize(MakeCanvas(display), kPanelW, kPanelH);
    ASSERT_NE(data.GetResizeDIB(), nullptr);
    const Picture resized = FromDIB(data.GetResizeDIB());
    const tagRECT all{0, 0, kPanelW, kPanelH};
    const double resizeDb = Psnr(resized, reference, all);
    EXPECT_GE(resizeDb, kResizeBoundDb);

    Picture frame(kPanelW, kPanelH);
    std::map<int, int> types;
    std::vector<std::pair<int, tagRECT>> decoded;
    DecodeChunks(*chunks, frame, types, &decoded);
    // Every pixel of the resize picture was sent.
    for (int y = 0; y < kPanelH; ++y)
        for (int x = 0; x < kPanelW; ++x)
            ASSERT_EQ(frame.At(x, y)[3], 1) << x << "," << y;
    EXPECT_GT(types[0], 0) << "no JPEG chunk";
    EXPECT_GT(types[6], 0) << "no FC5 chunk";

    double worstJpeg = 99;
    int worstFc5 = 0;
    for (const auto& [type, r] : decoded) {
        int maxError = 0;
        const double db = Psnr(frame, resized, r, &maxError);
        if (type == 0)
            worstJpeg = std::min(worstJpeg, db);
        if (type == 6)
            worstFc5 = std::max(worstFc5, maxError);
    }
    EXPECT_GE(worstJpeg, kJpegBoundDb);
    EXPECT_EQ(worstFc5, 0); // the encoder's mode 0 is lossless
    const double frameDb = Psnr(frame, reference, all);
    EXPECT_GE(frameDb, kFrameBoundDb);
    RecordProperty("resize_psnr_db", std::to_string(resizeDb));
    RecordProperty("jpeg_worst_psnr_db", std::to_string(worstJpeg));
    RecordProperty("frame_psnr_db", std::to_string(frameDb));
    std::printf("resize %.2f dB, worst JPEG chunk %.2f dB, frame %.2f dB, FC5 max error %d\n", resizeDb, worstJpeg,
                frameDb, worstFc5);
}

TEST_F(PictureTruth, SmallChangeIsSentRawAndExact)
{
    // Without JPEG no margin is added, so a small change stays small.
    UseMixedEncodings(data, 2823);
    Frame({{0, 0, kDisplayW, kDisplayH}}, true);
    // Change 3 x 2 pixels of the interface half.
    Picture changed = display;
    for (int y = 400; y < 402; ++y)
        for (int x = 1000; x < 1003; ++x) {
            changed.At(x, y)[0] = 255;
            changed.At(x, y)[1] = 0;
            changed.At(x, y)[2] = 255;
        }
    Load(changed);
    CEncodeChunkList* chunks = Frame({{1000, 400, 1003, 402}}, false);
    ASSERT_NE(chunks, nullptr);
    Picture frame(kPanelW, kPanelH);
    std::map<int, int> types;
    std::vector<std::pair<int, tagRECT>> decoded;
    DecodeChunks(*chunks, frame, types, &decoded);
    ASSERT_GT(types[1], 0) << "no raw chunk";
    const Picture resized = FromDIB(data.GetResizeDIB());
    const Picture reference = ReferenceResize(MakeCanvas(changed), kPanelW, kPanelH);
    for (const auto& [type, r] : decoded) {
        int maxError = 0;
        Psnr(frame, resized, r, &maxError);
        EXPECT_EQ(maxError, 0) << "type " << type; // raw and FC5 (mode 0) are exact
        EXPECT_GE(Psnr(frame, reference, r), 20.0) << "type " << type; // a small area at a sharp change
    }
}

} // namespace
