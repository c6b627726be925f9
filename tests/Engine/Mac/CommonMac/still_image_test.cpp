/*
 * Checks the still pictures `CDisplayMac` makes: the waiting picture, the pause snapshot and the
 * thumbnail. The waiting picture is loaded by locale, letterboxed into the panel partition's shape
 * and kept until the partition changes. The pause snapshot is stored as a JPEG from a capture and
 * decoded into a bitmap on demand. The thumbnail is a JPEG with grey bands that fit the desktop
 * into the requested shape. `SolidJpeg` and `DecodeBGRX` use turbojpeg to build inputs and read
 * outputs pixel by pixel, in B, G, R byte order. The fixture installs a `FakeDisplaySystem` before
 * any display is made, so `StartCapture` takes its frames from the fake's fills and damage.
 */
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Mac/CommonMac/CDisplayMac.h"
#include "Engine/Mac/CommonMac/CDisplayManagerMac.h"
#include "Platform/Bundle/Bundle.h"
#include "Platform/Display/Display.h"

using namespace lumora::platform;

namespace {

// A JPEG of one colour: grey (8-bit, one component) or RGB.
std::vector<unsigned char> SolidJpeg(int width, int height, bool grey, unsigned char r, unsigned char g,
                                     unsigned char b)
{
    // Each pixel starts at a multiple of `components`. Its first byte gets `r`, so a grey picture
    // uses `r` as its level and ignores `g` and `b`.
    const int components = grey ? 1 : 3;
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * components);
    for (size_t i = 0; i < pixels.size(); i += components) {
        pixels[i] = r;
        if (!grey) {
            pixels[i + 1] = g;
            pixels[i + 2] = b;
        }
    }
    // With `jpeg` null and `size` 0, `tjCompress2` allocates the output itself. Quality 95 with
    // grey or 4:4:4 sampling keeps decoded colours close to those written.
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(handle, pixels.data(), width, width * components, height, grey ? TJPF_GRAY : TJPF_RGB,
                          &jpeg, &size, grey ? TJSAMP_GRAY : TJSAMP_444, 95, 0),
              0);
    // The copy lets the caller own a vector. The library's buffer must go back through `tjFree`,
    // not `free`.
    std::vector<unsigned char> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return out;
}

// Decodes a JPEG to B, G, R, x rows of width × 4 bytes.
std::vector<unsigned char> DecodeBGRX(const unsigned char* jpeg, int size, int& width, int& height)
{
    tjhandle handle = tjInitDecompress();
    int subsampling = 0, colourSpace = 0;
    // The header gives the width and height first, so the pixel buffer can be sized before
    // decoding.
    EXPECT_EQ(tjDecompressHeader3(handle, jpeg, size, &width, &height, &subsampling, &colourSpace), 0);
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
    // The pitch is exactly width × 4, so there is no row padding: pixel (x, y) is at (y × width +
    // x) × 4.
    EXPECT_EQ(tjDecompress2(handle, jpeg, size, pixels.data(), width, width * 4, height, TJPF_BGRX, 0), 0);
    tjDestroy(handle);
    return pixels;
}

// Arguments run b, g, r to match the byte order of the BGRX and BGRA buffers they are compared
// with.
void ExpectNear(const unsigned char* pixel, int b, int g, int r, int tolerance, const std::string& where)
{
    EXPECT_NEAR(pixel[0], b, tolerance) << where;
    EXPECT_NEAR(pixel[1], g, tolerance) << where;
    EXPECT_NEAR(pixel[2], r, tolerance) << where;
}

// A display whose waiting picture is a scripted one of one colour.
class ScriptedWaitingDisplay : public CDisplayMac {
public:
    using CDisplayMac::CDisplayMac;
    // Counts loads and records the path asked for. While `pictureWidth` is 0 it returns 0 without
    // touching `buffer`, the case of a result of 0 with no picture.
    int LoadWaitingImage(wchar_t* path, unsigned char** buffer, int* bytes, int* width, int* height, int* bpp,
                         int* rowBytes) override
    {
        ++loads;
        lastPath = path;
        if (pictureWidth == 0)
            return 0;
        // `calloc` zeroes the padding past each row's pictureWidth × 4 bytes. `bytes` reports the
        // unpadded size while `rowBytes` reports the padded one.
        const int padded = CDIB::RowBytesFor(pictureWidth, 32);
        *buffer = static_cast<unsigned char*>(std::calloc(padded, pictureHeight));
        for (int y = 0; y < pictureHeight; ++y)
            for (int x = 0; x < pictureWidth; ++x)
                std::memcpy(*buffer + y * padded + x * 4, "\x10\x20\x30\xFF", 4);
        *bytes = pictureWidth * 4 * pictureHeight;
        *width = pictureWidth;
        *height = pictureHeight;
        *bpp = 32;
        *rowBytes = padded;
        return 0;
    }
    int loads = 0;
    std::wstring lastPath;
    int pictureWidth = 0;
    int pictureHeight = 0;
};

// Goes through `GetRowBytes` so row padding is respected; it assumes 4 bytes per pixel.
const unsigned char* PixelAt(CDIB* image, int x, int y)
{
    return image->GetPtr() + static_cast<size_t>(y) * image->GetRowBytes() + static_cast<size_t>(x) * 4;
}

} // namespace

TEST(StillImages, WaitingImageIsLetterboxedAndReusedUntilThePartitionChanges)
{
    CDisplayManagerMac manager;
    manager.SetLocale(L"fr");
    ScriptedWaitingDisplay display(&manager);
    display.SetWidth(1920);
    display.SetHeight(1080);
    display.pictureWidth = 1920;
    display.pictureHeight = 1080;

    CDIB* image = display.GetWaitingImage();
    ASSERT_NE(image, nullptr);
    // The locale set on the manager becomes the file name's prefix under the bundle's
    // `Resources/image` folder.
    EXPECT_NE(display.lastPath.find(L"/Contents/Resources/image/fr_screen_sharing_stop_image.jpg"),
              std::wstring::npos);
    EXPECT_EQ(image->GetWidth(), 1920) << "the aspect matches: no margins";
    EXPECT_EQ(image->GetHeight(), 1080);
    EXPECT_EQ(display.GetCaptureOffsetX(), 0);
    EXPECT_EQ(display.GetCaptureOffsetY(), 0);
    // The second call returns the same bitmap and does not load again.
    EXPECT_EQ(display.GetWaitingImage(), image);
    EXPECT_EQ(display.loads, 1) << "reused without loading again";

    // Two halves: 960 × 1080 is taller, so bands go above and below.
    display.SetPanelPartition(2);
    // A new partition forces a reload. The bitmap keeps the display's width and grows in height,
    // with the picture centred, so `offsetY` is half the added rows.
    image = display.GetWaitingImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(display.loads, 2) << "reloaded for the new partition";
    EXPECT_EQ(image->GetWidth(), 1920);
    ASSERT_GT(image->GetHeight(), 1080);
    const int offsetY = (image->GetHeight() - 1080) / 2;
    EXPECT_EQ(display.GetCaptureOffsetY(), offsetY);
    EXPECT_EQ(display.GetCaptureOffsetX(), 0);
    // The rows outside the picture are all zero bytes, alpha included.
    EXPECT_EQ(std::memcmp(PixelAt(image, 5, offsetY - 1), "\0\0\0\0", 4), 0) << "band above";
    EXPECT_EQ(std::memcmp(PixelAt(image, 5, offsetY), "\x10\x20\x30\xFF", 4), 0) << "first picture row";
    EXPECT_EQ(std::memcmp(PixelAt(image, 1919, offsetY + 1079), "\x10\x20\x30\xFF", 4), 0) << "last picture row";
    EXPECT_EQ(std::memcmp(PixelAt(image, 5, offsetY + 1080), "\0\0\0\0", 4), 0) << "band below";
    int w = 0, h = 0;
    // Reports the picture's size, not the bitmap's taller one.
    display.GetWaitingImageSize(&w, &h);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);

    // The reused bitmap restores the saved offsets.
    display.SetCaptureOffsetY(0);
    // Taking the kept bitmap again puts back the offset saved with it, undoing the
    // `SetCaptureOffsetY(0)` above.
    EXPECT_EQ(display.GetWaitingImage(), image);
    EXPECT_EQ(display.GetCaptureOffsetY(), offsetY);
    // One rect, covering the whole bitmap down to its last row.
    CRectList* list = display.GetWaitingRectList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Size(), 1);
    EXPECT_EQ(list->GetList().front()->bottom, image->GetHeight());
}

TEST(StillImages, FourThreePictureOnWidePartitionGetsSideBands)
{
    ScriptedWaitingDisplay display(nullptr);
    display.SetWidth(1920);
    display.SetHeight(1080);
    display.pictureWidth = 1024;
    display.pictureHeight = 768;
    CDIB* image = display.GetWaitingImage();
    ASSERT_NE(image, nullptr);
    // With a null manager there is no locale and no bundle path, so the relative fallback file is
    // asked for.
    EXPECT_EQ(display.lastPath, L"./image/image.jpg") << "no owner: the fallback file";
    // Wide bands left and right (the partition's ratio is snapped, so a few
    // rows may be added as well).
    const int offsetX = (image->GetWidth() - 1024) / 2, offsetY = (image->GetHeight() - 768) / 2;
    // As a rough check: a 16:9 bitmap 768 rows high is about 1365 columns wide, leaving about 170
    // columns on each side, above 150.
    EXPECT_GT(offsetX, 150);
    EXPECT_LT(offsetY, 8);
    EXPECT_EQ(display.GetCaptureOffsetX(), offsetX);
    EXPECT_EQ(display.GetCaptureOffsetY(), offsetY);
    // These four probes fall one column either side of the picture's left and right edges.
    EXPECT_EQ(std::memcmp(PixelAt(image, offsetX - 1, offsetY + 10), "\0\0\0\0", 4), 0);
    EXPECT_EQ(std::memcmp(PixelAt(image, offsetX, offsetY + 10), "\x10\x20\x30\xFF", 4), 0);
    EXPECT_EQ(std::memcmp(PixelAt(image, offsetX + 1023, offsetY + 767), "\x10\x20\x30\xFF", 4), 0);
    EXPECT_EQ(std::memcmp(PixelAt(image, offsetX + 1024, offsetY + 10), "\0\0\0\0", 4), 0);
}

TEST(StillImages, MissingPictureGivesNoImage)
{
    CDisplayManagerMac manager;
    manager.SetLocale(L"xx-none");
    CDisplayMac display(&manager);
    display.SetWidth(640);
    display.SetHeight(480);
    EXPECT_EQ(display.GetWaitingImage(), nullptr);
    EXPECT_EQ(display.GetWaitingRectList(), nullptr);
    // -1 tells a caller that no waiting bitmap could be made.
    EXPECT_EQ(display.CreateWaitingDIB(), -1);
    ScriptedWaitingDisplay undecodable(nullptr);
    // Nothing sets this display's picture size, so its loader returns 0 with no buffer, and that
    // still yields no image.
    EXPECT_EQ(undecodable.GetWaitingImage(), nullptr) << "result 0 without buffer";
}

TEST(StillImages, GeneratedWaitingPicturesLoadForEveryOfferedLanguageAndTheFallback)
{
    // The empty locale exercises the fallback picture. The others must exist in the bundle.
    for (const wchar_t* locale : {L"en", L"ja", L"zh_Hant", L""}) {
        CDisplayManagerMac manager;
        manager.SetLocale(locale);
        CDisplayMac display(&manager);
        display.SetWidth(1280);
        display.SetHeight(800);
        CDIB* image = display.GetWaitingImage();
        // The locale is narrowed one character at a time, only for the failure message.
        ASSERT_NE(image, nullptr) << "locale '" << std::string(locale, locale + std::wcslen(locale)) << "'";
        int w = 0, h = 0;
        display.GetWaitingImageSize(&w, &h);
        EXPECT_EQ(w, 1280);
        EXPECT_EQ(h, 800);
        EXPECT_EQ(image->GetBpp(), 32);
        // Byte 3 of each pixel is alpha.
        EXPECT_EQ(PixelAt(image, 0, 0)[3], 255) << "opaque";
    }
}

TEST(StillImages, AbsolutePathIsTakenFromTheFolderHoldingTheBundle)
{
    std::string path;
    ASSERT_EQ(CDisplayMac::CreateAbsolutePath(L"x/\u00e9.jpg", path), 0);
    std::string contents = BundleContentsFolder();
    ASSERT_FALSE(contents.empty());
    // The first cut removes `Contents`, and the cut below removes the bundle's own folder, leaving
    // the folder that holds the bundle.
    const std::string bundle = contents.substr(0, contents.rfind('/'));
    // Non-ASCII characters come out in UTF-8.
    EXPECT_EQ(path, bundle.substr(0, bundle.rfind('/')) + "/x/\xC3\xA9.jpg");
    // A lone high surrogate cannot be converted to UTF-8, and the call gives -6.
    const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), 0};
    EXPECT_EQ(CDisplayMac::CreateAbsolutePath(lone, path), -6);
    // The path limit is 256 wide characters: 257 fails with -6 and 256 passes.
    const std::wstring tooLong(257, L'a');
    EXPECT_EQ(CDisplayMac::CreateAbsolutePath(tooLong.c_str(), path), -6);
    EXPECT_EQ(CDisplayMac::CreateAbsolutePath(std::wstring(256, L'a').c_str(), path), 0);
}

TEST(StillImages, PausePicturesAreLoadedAsBGRA)
{
    CDisplayMac display;
    struct Case {
        const char* name;
        bool grey;
        unsigned char r, g, b;
    };
    for (const Case& c : {Case{"grey", true, 100, 100, 100}, Case{"red", false, 250, 0, 0},
                          Case{"mixed", false, 20, 140, 230}}) {
        const std::vector<unsigned char> jpeg = SolidJpeg(40, 30, c.grey, c.r, c.g, c.b);
        // Per the comment, the loader frees a buffer passed in and writes its own.
        unsigned char* buffer = static_cast<unsigned char*>(std::malloc(16)); // freed by the loader
        int bytes = 0, w = 0, h = 0, bpp = 0, rowBytes = 0;
        ASSERT_EQ(display.LoadPauseImage(const_cast<unsigned char*>(jpeg.data()), jpeg.size(), &buffer, &bytes, &w,
                                         &h, &bpp, &rowBytes),
                  0)
            << c.name;
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(w, 40);
        EXPECT_EQ(h, 30);
        EXPECT_EQ(bpp, 32);
        EXPECT_EQ(bytes, 40 * 4 * 30);
        // 40 × 4 = 160 bytes rounded up to a multiple of 64 gives 192. Byte 160 is the first
        // padding byte of row 0.
        EXPECT_EQ(rowBytes, 192) << "rows padded to 64 bytes";
        // Probes the last pixel, (39, 29), with a tolerance of 3 for JPEG loss. A grey input must
        // come out with equal B, G and R.
        ExpectNear(buffer + 29 * rowBytes + 39 * 4, c.b, c.g, c.r, 3, c.name);
        EXPECT_EQ(buffer[3], 255);
        EXPECT_EQ(buffer[160], 0) << "padding stays zero";
        std::free(buffer);
    }
    unsigned char junk[64] = {0xFF, 0xD8, 1, 2, 3};
    unsigned char* buffer = nullptr;
    int bytes = 0, w = 0, h = 0, bpp = 0, rowBytes = 0;
    // A buffer that does not decode still returns 0; only the null `buffer` shows the failure.
    EXPECT_EQ(display.LoadPauseImage(junk, sizeof junk, &buffer, &bytes, &w, &h, &bpp, &rowBytes), 0);
    EXPECT_EQ(buffer, nullptr) << "does not decode: no buffer";
}

TEST(StillImages, WideningToThirtyTwoBits)
{
    std::vector<unsigned char> out;
    const unsigned char bits[] = {0xA0, 0x80}; // 1, 0, 1, 0, … then 1 at x = 8
    // Arguments are width 9, height 1, 2 bytes per row, depth 1. Bits are read most significant
    // first, and pixel 8 comes from the second byte.
    ASSERT_TRUE(CDisplayMac::Create32BitPixels(bits, 9, 1, 2, 1, out));
    // A set bit widens to 0 followed by three 255 bytes; a clear bit widens to four zeros.
    const unsigned char expected1[] = {0, 255, 255, 255, 0, 0, 0, 0, 0, 255, 255, 255};
    EXPECT_EQ(std::memcmp(out.data(), expected1, sizeof expected1), 0);
    EXPECT_EQ(out[8 * 4 + 1], 255);
    const unsigned char rgb[] = {1, 2, 3, 4, 5, 6, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE}; // two rows of 7 bytes
    // With 7 bytes per row, each row's trailing 0xEE byte is skipped. Each 3 source bytes become a
    // 0 followed by the same bytes in their order.
    ASSERT_TRUE(CDisplayMac::Create32BitPixels(rgb, 2, 2, 7, 24, out));
    const unsigned char expected24[] = {0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12};
    EXPECT_EQ(std::memcmp(out.data(), expected24, sizeof expected24), 0);
    EXPECT_FALSE(CDisplayMac::Create32BitPixels(rgb, 2, 2, 8, 16, out)) << "other depths are used as they are";
}

class StillCaptureFixture : public ::testing::Test {
protected:
    // The fake must be installed before `MakeDisplay` creates and starts the display.
    void SetUp() override { InstallDisplaySystemForTesting(&fake); }
    void TearDown() override
    {
        // The display is destroyed while the fake is still installed, then the fake is removed.
        display.reset();
        InstallDisplaySystemForTesting(nullptr);
    }
    void MakeDisplay(int width, int height, uint32_t pixel)
    {
        // Gives display id 1 its geometry before `StartCapture` runs.
        fake.SetGeometry(1, DisplayGeometry{0, 0, width, height, 32, true});
        display = std::make_unique<CDisplayMac>();
        display->SetDisplayID(1);
        display->SetWidth(width);
        display->SetHeight(height);
        ASSERT_EQ(display->StartCapture(), 0);
        fake.Fill(1, {0, 0, width, height}, pixel);
        // Damaging a single pixel is enough to deliver a first frame holding the full fill.
        fake.Damage(1, {{0, 0, 1, 1}}); // the stream's first frame
    }
    FakeDisplaySystem fake;
    std::unique_ptr<CDisplayMac> display;
};

TEST_F(StillCaptureFixture, PauseSnapshotIsStoredAndDecodedAgainAfterRelease)
{
    // The pixel is read as 0x00RRGGBB, so B 0x40, G 0x80 and R 0xC0 are expected below.
    MakeDisplay(320, 200, 0x00C08040);
    EXPECT_EQ(display->GetPauseImage(), nullptr) << "no snapshot yet";
    EXPECT_EQ(display->GetPauseRectList(), nullptr);
    ASSERT_EQ(display->StoreImageOfDesktopWindow(), 0);
    ASSERT_GT(display->GetJpegSize(), 0);
    CDIB* image = display->GetPauseImage();
    ASSERT_NE(image, nullptr);
    int w = 0, h = 0;
    display->GetPauseImageSize(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    ExpectNear(PixelAt(image, 160, 100), 0x40, 0x80, 0xC0, 4, "snapshot colour");
    CRectList* list = display->GetPauseRectList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetList().front()->right, image->GetWidth());

    // A new snapshot replaces the JPEG but not the bitmap of the same size.
    fake.Fill(1, {0, 0, 320, 200}, 0x00102030);
    // Damaging the whole area makes the next frame carry the new colour.
    fake.Damage(1, {{0, 0, 320, 200}});
    ASSERT_EQ(display->StoreImageOfDesktopWindow(), 0);
    // The bitmap of the same size is kept with its old colours, even though the stored JPEG
    // changed.
    EXPECT_EQ(display->GetPauseImage(), image);
    ExpectNear(PixelAt(image, 160, 100), 0x40, 0x80, 0xC0, 4, "kept bitmap");
    display->ReleasePauseDIB();
    // Releasing the bitmap drops its rect list too. The next `GetPauseImage` decodes the latest
    // JPEG.
    EXPECT_EQ(display->GetPauseRectList(), nullptr);
    image = display->GetPauseImage();
    ASSERT_NE(image, nullptr);
    ExpectNear(PixelAt(image, 160, 100), 0x30, 0x20, 0x10, 4, "decoded again");
    display->EndCapture();
    // After `EndCapture` nothing can be captured, and the JPEG from before is left as it was.
    EXPECT_EQ(display->StoreImageOfDesktopWindow(), -1) << "nothing to capture";
    EXPECT_GT(display->GetJpegSize(), 0) << "the stored JPEG is unchanged";
}

struct ThumbnailCase {
    const char* name;
    int width, height;
    // Chooses which pair of bands the test expects and which edge must show desktop instead.
    bool bandsAboveBelow;
};

class ThumbnailBands : public StillCaptureFixture, public ::testing::WithParamInterface<ThumbnailCase> {};

TEST_P(ThumbnailBands, GreyBandsFitTheDesktopIntoTheThumbnail)
{
    const ThumbnailCase& c = GetParam();
    MakeDisplay(c.width, c.height, 0x00202020); // dark grey: no colour bleeds into the bands
    // 160 × 100 has a ratio of 1.6. The band colour expected is around B 180, G 176, R 172, with
    // tolerance 12 for quality 80 and scaling.
    ASSERT_EQ(display->StoreThumbnailImageOfDesktopWindow(160, 100, true, 80), 0);
    ASSERT_GT(display->GetThumbnailJpegSize(), 0);
    int w = 0, h = 0;
    const std::vector<unsigned char> pixels =
        DecodeBGRX(display->GetThumbnailJpegBuffer(), display->GetThumbnailJpegSize(), w, h);
    ASSERT_EQ(w, 160);
    ASSERT_EQ(h, 100);
    // Indexes the unpadded BGRX rows that `DecodeBGRX` returns.
    auto at = [&](int x, int y) { return pixels.data() + (static_cast<size_t>(y) * w + x) * 4; };
    ExpectNear(at(80, 50), 0x20, 0x20, 0x20, 12, "desktop in the middle");
    if (c.bandsAboveBelow) {
        // 1920 / 1.6 = 1200 rows: 60 above and below, 5 thumbnail rows each.
        ExpectNear(at(80, 1), 180, 176, 172, 12, "band above");
        // The probes sit one to three pixels in from an edge, inside the 5-row or roughly
        // 13-column bands.
        ExpectNear(at(80, 98), 180, 176, 172, 12, "band below");
        ExpectNear(at(1, 50), 0x20, 0x20, 0x20, 12, "no band at the side");
    } else {
        // 768 × 1.6 = 1228 columns: 102 left and right, about 13 thumbnail columns.
        ExpectNear(at(3, 50), 180, 176, 172, 12, "band left");
        ExpectNear(at(156, 50), 180, 176, 172, 12, "band right");
        ExpectNear(at(80, 1), 0x20, 0x20, 0x20, 12, "no band above");
    }
    display->EndCapture();
}

INSTANTIATE_TEST_SUITE_P(Aspect, ThumbnailBands,
                         ::testing::Values(ThumbnailCase{"SixteenNine", 1920, 1080, true},
                                           ThumbnailCase{"FourThree", 1024, 768, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StillCaptureFixture, HostileThumbnailSizesAreRefusedBeforeAnyWork)
{
    MakeDisplay(320, 200, 0x00808080);
    // A valid thumbnail first, so each refused call can be seen to keep its size and buffer
    // pointer.
    ASSERT_EQ(display->StoreThumbnailImageOfDesktopWindow(16, 10, true, 80), 0);
    const int stored = display->GetThumbnailJpegSize();
    const unsigned char* buffer = display->GetThumbnailJpegBuffer();
    // Non-positive sides and sides above 4096 are refused. So are extreme shapes within 4096: 4096
    // × 512 would letterbox the 320 × 200 desktop to 1600 × 200, five times its area.
    for (auto [w, h] : {std::pair{0, 100}, {160, 0}, {-1, 100}, {160, -5}, {4097, 100}, {160, 4097},
                        {0x7FFFFFFF, 0x7FFFFFFF}, {4096, 1}, {1, 4096}, {4096, 512}}) {
        EXPECT_EQ(display->StoreThumbnailImageOfDesktopWindow(w, h, true, 80), -1) << w << " x " << h;
        EXPECT_EQ(display->GetThumbnailJpegSize(), stored);
        EXPECT_EQ(display->GetThumbnailJpegBuffer(), buffer);
    }
    // The per-side bound that the sizes above are tested against.
    EXPECT_EQ(CDisplayMac::kMaxThumbnailSide, 4096);
    // A wide shape whose letterboxed desktop stays within the bound (2.5
    // times the desktop's area here) is still made.
    EXPECT_EQ(display->StoreThumbnailImageOfDesktopWindow(4096, 1024, true, 80), 0);
    // Ends the capture this test started, before the fixture's teardown runs.
    display->EndCapture();
}
