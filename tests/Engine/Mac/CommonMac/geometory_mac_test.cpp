#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "Engine/common/CDIB.h"
#include "Engine/Mac/CommonMac/CGeometoryMac.h"
#include "Engine/Mac/CommonMac/CIPPMac.h"
#include "Engine/common/PixelScaler.h"
#include "support/TempDir.h"
#include "tests/Engine/common/RecordingLog.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

const fs::path kBuiltFrameworks = fs::path(LUMORA_BUNDLE_DIR) / "Frameworks";

// A bundle of our own: Contents/Info.plist with the given keys (raw plist
// XML) and, unless told otherwise, the built resize library in Frameworks.
class TestBundle {
public:
    enum class Library { Real, Missing, WithoutEntryPoint };

    explicit TestBundle(const std::string& keys, Library library = Library::Real)
    {
        m_dir.write("Contents/Info.plist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                           "<key>CFBundleIdentifier</key><string>test.bundle</string>" +
                                               keys + "</dict></plist>\n");
        fs::create_directories(contents() / "Frameworks");
        const fs::path target = contents() / CIPPMac::kLibraryPath;
        if (library == Library::Real)
            fs::create_symlink(kBuiltFrameworks / "libipp80.so", target);
        else if (library == Library::WithoutEntryPoint)
            fs::copy_file(kBuiltFrameworks / "libZvq.so", target); // loads, but has no resize entry point
    }
    fs::path contents() const { return m_dir / "Contents"; }
    std::string folder() const { return contents().string(); }

private:
    lumora::test::TempDir m_dir;
};

std::string Key(const char* name, const std::string& value) { return "<key>" + std::string(name) + "</key>" + value; }
std::string StringValue(const std::string& text) { return "<string>" + text + "</string>"; }

// A 4-byte picture with detail, so the resize methods give different results.
struct Picture {
    int width, height, rowBytes;
    Bytes pixels;
    Picture(int w, int h, int pad = 0) : width(w), height(h), rowBytes(w * 4 + pad), pixels(size_t(rowBytes) * h, 0)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c)
                    pixels[size_t(y) * rowBytes + x * 4 + c] = static_cast<unsigned char>((x * 37 + y * 91 + c * 50) ^ (x * y));
    }
    tagRECT whole() const { return {0, 0, width, height}; }
    tagSIZE size() const { return {width, height}; }
};

int ResizeWhole(CGeometoryMac& geometry, Picture& from, Picture& to, int method, int depth = 32)
{
    void* destination = to.pixels.data();
    return geometry.Resize(from.pixels.data(), from.size(), from.rowBytes, from.whole(), &destination, to.size(),
                           to.rowBytes, to.whole(), method, depth);
}

TEST(CGeometoryMac, InfoPlistKeys)
{
    struct Case {
        const char* what;
        std::string keys;
        int resizing, encodeType;
    };
    const Case cases[] = {
        {"no keys", "", -1, -1},
        {"strings", Key("RESIZING_SELECT", StringValue("2")) + Key("IPPRESIZE_ENCODE_TYPE", StringValue("16")), 2, 16},
        {"integers", Key("RESIZING_SELECT", "<integer>1</integer>") + Key("IPPRESIZE_ENCODE_TYPE", "<integer>4</integer>"),
         1, 4},
        {"encode type 3 is ignored", Key("IPPRESIZE_ENCODE_TYPE", StringValue("3")), -1, -1},
        {"text reads as 0", Key("RESIZING_SELECT", StringValue("fast")) + Key("IPPRESIZE_ENCODE_TYPE", StringValue("x")),
         0, -1},
        {"leading number", Key("RESIZING_SELECT", StringValue("1 please")), 1, -1},
        {"other types", Key("RESIZING_SELECT", "<true/>") + Key("IPPRESIZE_ENCODE_TYPE", "<array/>"), -1, -1},
        {"selection 3 kept", Key("RESIZING_SELECT", StringValue("3")), 3, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestBundle bundle(c.keys);
        CGeometoryMac geometry(bundle.folder());
        EXPECT_EQ(geometry.GetUseResizingMethod(), c.resizing);
        EXPECT_EQ(geometry.GetIPPEncodeType(), c.encodeType);
    }
}

TEST(CGeometoryMac, ResizingSelection)
{
    Picture from(40, 30), to(25, 20);
    {
        SCOPED_TRACE("no key: the resize library, here refusing an unknown method");
        TestBundle bundle("");
        CGeometoryMac geometry(bundle.folder());
        EXPECT_LT(ResizeWhole(geometry, from, to, 3), 0);
    }
    for (const char* value : {"3", "7"}) {
        SCOPED_TRACE(value);
        TestBundle bundle(Key("RESIZING_SELECT", StringValue(value)));
        CGeometoryMac geometry(bundle.folder());
        Picture target(25, 20);
        const Bytes before = target.pixels;
        EXPECT_EQ(ResizeWhole(geometry, from, target, 2), -1);
        EXPECT_EQ(target.pixels, before);
    }
    {
        SCOPED_TRACE("negative: the resize library");
        TestBundle bundle(Key("RESIZING_SELECT", StringValue("-4")));
        CGeometoryMac geometry(bundle.folder());
        EXPECT_LT(ResizeWhole(geometry, from, to, 3), 0);
    }
    for (const char* value : {"1", "2"}) {
        SCOPED_TRACE(value);
        TestBundle bundle(Key("RESIZING_SELECT", StringValue(value)), TestBundle::Library::Missing);
        CGeometoryMac geometry(bundle.folder());
        Picture target(25, 20);
        EXPECT_EQ(ResizeWhole(geometry, from, target, 8), 0); // the portable scaler, no library needed
        EXPECT_NE(target.pixels, Bytes(target.pixels.size(), 0));
    }
}

TEST(CGeometoryMac, ForcedEncodeTypeReplacesTheCallersMethod)
{
    Picture from(64, 48);
    TestBundle plain("");
    TestBundle cubic(Key("IPPRESIZE_ENCODE_TYPE", StringValue("4")));
    CGeometoryMac plainGeometry(plain.folder());
    CGeometoryMac cubicGeometry(cubic.folder());
    Picture forced(24, 20), asCubic(24, 20), asSuper(24, 20);
    ASSERT_EQ(ResizeWhole(cubicGeometry, from, forced, 8), 0);
    ASSERT_EQ(ResizeWhole(plainGeometry, from, asCubic, 4), 0);
    ASSERT_EQ(ResizeWhole(plainGeometry, from, asSuper, 8), 0);
    EXPECT_EQ(forced.pixels, asCubic.pixels);
    EXPECT_NE(forced.pixels, asSuper.pixels);
}

TEST(CGeometoryMac, RefusedSuperSamplingIsRetriedAsLinear)
{
    TestBundle bundle("");
    CGeometoryMac geometry(bundle.folder());
    Picture from(16, 12);
    // Enlarging: the library refuses super-sampling; the retry scales linearly.
    Picture bySuper(40, 30), byLinear(40, 30), byNearest(40, 30);
    EXPECT_EQ(ResizeWhole(geometry, from, bySuper, 8), 0);
    ASSERT_EQ(ResizeWhole(geometry, from, byLinear, 2), 0);
    ASSERT_EQ(ResizeWhole(geometry, from, byNearest, 1), 0);
    EXPECT_EQ(bySuper.pixels, byLinear.pixels);
    EXPECT_NE(byLinear.pixels, byNearest.pixels);
    // Shrinking: super-sampling itself runs, so the result differs from linear.
    Picture big(64, 48), smallSuper(16, 12), smallLinear(16, 12);
    ASSERT_EQ(ResizeWhole(geometry, big, smallSuper, 8), 0);
    ASSERT_EQ(ResizeWhole(geometry, big, smallLinear, 2), 0);
    EXPECT_NE(smallSuper.pixels, smallLinear.pixels);
    // Other failures are not retried: an unknown method stays an error.
    EXPECT_NE(ResizeWhole(geometry, big, smallLinear, 3), 0);
}

TEST(CGeometoryMac, ResizeLibraryPathRefusals)
{
    TestBundle bundle("");
    CGeometoryMac geometry(bundle.folder());
    Picture from(8, 8), to(4, 4);
    EXPECT_EQ(ResizeWhole(geometry, from, to, 2, 8), -2); // 1-byte pixels
    EXPECT_EQ(geometry.Resize(from.pixels.data(), from.size(), from.rowBytes, from.whole(), nullptr, to.size(),
                              to.rowBytes, to.whole(), 2, 32),
              -1);
    // A scaling over a rectangle inside a larger buffer touches only it.
    Picture canvas(20, 20, 16);
    const Bytes before = canvas.pixels;
    void* destination = canvas.pixels.data();
    const tagRECT inner{4, 5, 12, 9};
    ASSERT_EQ(geometry.Resize(from.pixels.data(), from.size(), from.rowBytes, from.whole(), &destination,
                              canvas.size(), canvas.rowBytes, inner, 2, 32),
              0);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < canvas.rowBytes; ++x) {
            const bool inside = y >= 5 && y < 9 && x >= 16 && x < 48;
            if (!inside) {
                ASSERT_EQ(canvas.pixels[size_t(y) * canvas.rowBytes + x], before[size_t(y) * canvas.rowBytes + x])
                    << x << "," << y;
            }
        }
}

// Four solid quadrants: blue, green, red and grey (B, G, R, A).
constexpr unsigned char kQuadrantColours[4][4] = {{200, 0, 0, 255}, {0, 180, 0, 255}, {0, 0, 160, 255},
                                                   {90, 90, 90, 255}};

Picture Quadrants(int width, int height)
{
    Picture picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memcpy(&picture.pixels[size_t(y) * picture.rowBytes + x * 4],
                        kQuadrantColours[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)], 4);
    return picture;
}

const unsigned char* PixelOf(const Picture& picture, int x, int y)
{
    return &picture.pixels[size_t(y) * picture.rowBytes + x * 4];
}

TEST(CGeometoryMac, WithoutTheLibraryThePortableScalerKeepsTheColoursAndTheErrorIsLoggedOnce)
{
    struct Case {
        TestBundle::Library library;
        std::vector<std::string> logged; // parts of the one error line
    };
    const Case cases[] = {
        {TestBundle::Library::Missing, {"Frameworks/libipp80.so", "cannot open shared object file"}},
        {TestBundle::Library::WithoutEntryPoint, {"Frameworks/libipp80.so", "iResize_ipp80", "undefined symbol"}},
    };
    // The screen and projector sizes of a real session.
    const Picture from = Quadrants(1920, 1080);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged.back());
        lumora::test::RecordingLog log(&g_pPrjControllerLog);
        TestBundle bundle("", c.library);
        CGeometoryMac geometry(bundle.folder());
        geometry.Initialize(); // bound once per object: no second line
        for (int method : {CGeometoryMac::kSuperSampling, CGeometoryMac::kLinear, 4}) {
            SCOPED_TRACE(method);
            Picture to(1280, 800); // black, as a frame starts
            Picture source = from;
            ASSERT_EQ(ResizeWhole(geometry, source, to, method), 0);
            // Each quadrant's inside keeps its colour exactly; no pixel stays black.
            const int probes[4][2] = {{320, 200}, {960, 200}, {320, 600}, {960, 600}};
            for (int q = 0; q < 4; ++q)
                EXPECT_EQ(std::memcmp(PixelOf(to, probes[q][0], probes[q][1]), kQuadrantColours[q], 4), 0) << q;
            size_t black = 0;
            for (int y = 0; y < to.height; ++y)
                for (int x = 0; x < to.width; ++x)
                    black += std::memcmp(PixelOf(to, x, y), "\0\0\0", 3) == 0 ? 1 : 0;
            EXPECT_EQ(black, 0u);
        }
        const std::vector<std::string> lines = log.Lines();
        ASSERT_EQ(log.Count("resize library is not bound"), 1u);
        for (const std::string& line : lines) {
            if (line.find("resize library is not bound") == std::string::npos)
                continue;
            EXPECT_NE(line.find("Error"), std::string::npos) << line;
            EXPECT_NE(line.find(bundle.folder()), std::string::npos) << line;
            for (const std::string& part : c.logged)
                EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
        }
    }
}

TEST(CGeometoryMac, UnboundLibraryIsExplainedAndTheResizeLibraryPathStillScales)
{
    Picture from(8, 8);
    for (auto library : {TestBundle::Library::Missing, TestBundle::Library::WithoutEntryPoint}) {
        TestBundle bundle("", library);
        CIPPMac ipp;
        EXPECT_EQ(ipp.Initialize(bundle.folder()), 0);
        EXPECT_FALSE(ipp.IsBound());
        EXPECT_NE(ipp.BindingError().find(bundle.folder() + "/Frameworks/libipp80.so"), std::string::npos)
            << ipp.BindingError();
        Picture to(4, 4);
        EXPECT_EQ(ipp.ResizeForIPP80(from.pixels.data(), 32, 8, 8, from.rowBytes, 0, 0, 8, 8, to.pixels.data(), 32,
                                     to.rowBytes, 4, 4, 2),
                  CIPPMac::kErrorNotBound);
        EXPECT_EQ(ipp.UnInitialize(), 0);
        EXPECT_TRUE(ipp.BindingError().empty());

        // The geometry's resize-library path scales on the portable scaler
        // instead: 4-byte and 2-byte pixels alike.
        CGeometoryMac geometry(bundle.folder());
        for (int depth : {32, 16}) {
            Picture target(4, 4);
            ASSERT_EQ(ResizeWhole(geometry, from, target, CGeometoryMac::kSuperSampling, depth), 0) << depth;
            EXPECT_NE(target.pixels, Bytes(target.pixels.size(), 0)) << depth;
        }
    }
    {
        TestBundle bundle("");
        CIPPMac bound;
        EXPECT_EQ(bound.Initialize(bundle.folder()), 0);
        EXPECT_TRUE(bound.IsBound());
        EXPECT_TRUE(bound.BindingError().empty());
    }
    CIPPMac nowhere;
    Picture to(4, 4);
    EXPECT_EQ(nowhere.Initialize(std::string()), CIPPMac::kErrorNoBundle);
    EXPECT_NE(nowhere.BindingError().find("bundle"), std::string::npos);
    EXPECT_EQ(nowhere.ResizeForIPP80(from.pixels.data(), 32, 8, 8, from.rowBytes, 0, 0, 8, 8, to.pixels.data(), 32,
                                     to.rowBytes, 4, 4, 2),
              CIPPMac::kErrorNotBound);
    EXPECT_EQ(nowhere.UnInitialize(), 0);
}

TEST(CGeometoryMac, LibraryIsFoundFromTheBinaryNotTheWorkingDirectory)
{
    const fs::path before = fs::current_path();
    lumora::test::TempDir elsewhere;
    // A decoy in the working directory must not be picked up.
    fs::create_directories(elsewhere / "Frameworks");
    fs::copy_file(kBuiltFrameworks / "libZvq.so", elsewhere / "Frameworks" / "libipp80.so");
    fs::current_path(elsewhere.path());
    {
        CIPPMac ipp;
        EXPECT_EQ(ipp.Initialize(), 0);
        EXPECT_TRUE(ipp.IsBound());
        CGeometoryMac geometry;
        Picture from(16, 16), to(8, 8);
        EXPECT_EQ(ResizeWhole(geometry, from, to, 2), 0);
        EXPECT_NE(to.pixels, Bytes(to.pixels.size(), 0));
    }
    fs::current_path(before);
}

TEST(CGeometoryMac, ScalePixParamAddressing)
{
    Bytes buffer(7680 * 80);
    const ScalePixParam side = CGeometoryMac::Describe(buffer.data(), 7680, tagRECT{10, 20, 110, 70}, 4);
    EXPECT_EQ(side.data, buffer.data() + 20 * 7680 + 10 * 4);
    EXPECT_EQ(side.bytesPerPixel, 4);
    EXPECT_EQ(side.size.width, 100);
    EXPECT_EQ(side.size.height, 50);
    EXPECT_EQ(side.rowBytes, 7680);
    EXPECT_EQ(side.rect.x, 10);
    EXPECT_EQ(side.rect.y, 20);
    EXPECT_EQ(side.rect.width, 100);
    EXPECT_EQ(side.rect.height, 50);
    EXPECT_EQ(side.clipRect.x + side.clipRect.y + side.clipRect.width + side.clipRect.height, 0);
    EXPECT_EQ(CGeometoryMac::Describe(nullptr, 7680, tagRECT{10, 20, 110, 70}, 4).data, nullptr);
}

TEST(CGeometoryMac, PortablePaths)
{
    TestBundle bundle(Key("RESIZING_SELECT", StringValue("2")), TestBundle::Library::Missing);
    CGeometoryMac geometry(bundle.folder());
    Picture from(8, 8), to(4, 4);
    ScalePixParam destination = CGeometoryMac::Describe(to.pixels.data(), to.rowBytes, to.whole(), 4);
    ScalePixParam source = CGeometoryMac::Describe(from.pixels.data(), from.rowBytes, from.whole(), 4);
    for (int components : {0, 1, 2, 5})
        EXPECT_EQ(geometry.Resize_CG(destination, source, components), -1) << components;
    EXPECT_EQ(geometry.Resize_CG(destination, source, 4), 0);
    ScalePixParam noDestination = destination;
    noDestination.data = nullptr;
    EXPECT_EQ(geometry.Resize_CG(noDestination, source, 3), -2);
    ScalePixParam noSource = source;
    noSource.data = nullptr;
    EXPECT_EQ(geometry.Resize_CG(destination, noSource, 3), -3);
    // The 8-8-8-8 path takes only 4-byte pixels; the drawing path 2-byte ones too.
    Picture half(8, 8);
    ScalePixParam twoByte = CGeometoryMac::Describe(half.pixels.data(), half.rowBytes, tagRECT{0, 0, 8, 4}, 2);
    ScalePixParam twoByteSource = CGeometoryMac::Describe(from.pixels.data(), from.rowBytes, tagRECT{0, 0, 16, 8}, 2);
    EXPECT_EQ(geometry.Resize_Accelerate(twoByte, twoByteSource), -1);
    EXPECT_EQ(geometry.Resize_CG(twoByte, twoByteSource, 3), 0);
    EXPECT_EQ(geometry.Resize_Accelerate(destination, source), 0);

    CDIB a, b;
    Picture padded(8, 8, 32); // rows of 64 bytes, as the bitmap keeps them
    ASSERT_EQ(a.CreateBuffer(8, 8, 32, padded.pixels.data()), 0);
    ASSERT_EQ(b.CreateBuffer(4, 4, 32, nullptr), 0);
    EXPECT_EQ(geometry.ResizeWithDIB(nullptr, from.whole(), &b, to.whole(), 2, 32), -1);
    EXPECT_EQ(geometry.ResizeWithDIB(&a, from.whole(), nullptr, to.whole(), 2, 32), -1);
    EXPECT_EQ(geometry.ResizeWithDIB(&a, from.whole(), &b, to.whole(), 2, 32), 0);
}

TEST(PixelScaler, Bilinear)
{
    // Two pixels widened to four: centres line up, edges repeat.
    unsigned char source[8] = {0, 0, 0, 0, 200, 100, 40, 8};
    unsigned char destination[16] = {};
    ASSERT_TRUE(ScaleBilinear({destination, 4, 1, 16}, {source, 2, 1, 8}, 4));
    const unsigned char expected[16] = {0, 0, 0, 0, 50, 25, 10, 2, 150, 75, 30, 6, 200, 100, 40, 8};
    EXPECT_EQ(Bytes(destination, destination + 16), Bytes(expected, expected + 16));

    // x1-5-5-5 words scale per channel; bit 15 is dropped.
    const uint16_t words[2] = {0x8000, 0x7FFF};
    uint16_t out[4] = {};
    ASSERT_TRUE(ScaleBilinear({reinterpret_cast<unsigned char*>(out), 4, 1, 8},
                              {reinterpret_cast<unsigned char*>(const_cast<uint16_t*>(words)), 2, 1, 4}, 2));
    EXPECT_EQ(out[0], 0x0000);
    EXPECT_EQ(out[3], 0x7FFF);
    const uint16_t quarter = static_cast<uint16_t>(8 << 10 | 8 << 5 | 8); // 31 / 4 rounded
    EXPECT_EQ(out[1], quarter);

    unsigned char one[4] = {};
    EXPECT_FALSE(ScaleBilinear({one, 1, 1, 4}, {source, 2, 1, 8}, 3));
    EXPECT_FALSE(ScaleBilinear({one, 1, 1, 2}, {source, 2, 1, 8}, 4)); // rows too short
    EXPECT_FALSE(ScaleBilinear({nullptr, 1, 1, 4}, {source, 2, 1, 8}, 4));
    EXPECT_FALSE(ScaleBilinear({one, 0, 1, 4}, {source, 2, 1, 8}, 4));
}

} // namespace

namespace {

// A 32-bit picture whose every byte differs from its neighbours'.
struct DetailedDIB {
    CDIB dib;
    DetailedDIB(int width, int height, unsigned seed)
    {
        EXPECT_EQ(dib.CreateBuffer(width, height, 32, nullptr), 0);
        for (int y = 0; y < height; ++y)
            for (int i = 0; i < width * 4; ++i)
                dib.GetPtr()[y * dib.GetRowBytes() + i] =
                    static_cast<unsigned char>((i * 29 + y * 53 + seed) ^ (i * y));
    }
};

} // namespace

// Every path (the library, its portable stand-in when it is missing, and the
// two other selections) rescales only what a change reaches, with the values
// a whole scaling of the changed picture gives: one cell of a larger picture
// into one cell of the target, as the picture data does.
TEST(CGeometoryMac, ScalingAChangedPartEqualsScalingTheWholeCell)
{
    struct Selection {
        const char* name;
        std::string keys;
        TestBundle::Library library;
    } const selections[] = {
        {"resize library", "", TestBundle::Library::Real},
        {"library missing", "", TestBundle::Library::Missing},
        {"selection 1", Key("RESIZING_SELECT", "<integer>1</integer>"), TestBundle::Library::Real},
        {"selection 2", Key("RESIZING_SELECT", "<integer>2</integer>"), TestBundle::Library::Real},
    };
    struct Cell {
        const char* name;
        tagRECT source, destination;
    } const cells[] = {
        {"shrinking 15/8", {120, 90, 240, 170}, {64, 48, 128, 90}},
        {"enlarging 7/3", {30, 20, 60, 41}, {70, 50, 140, 99}},
    };
    // Changes relative to the cell's source rectangle: one pixel at each
    // corner, a band across, a block reaching out of the cell.
    const tagRECT changes[] = {{0, 0, 1, 1},      {29, 20, 30, 21}, {5, 7, 6, 8},
                               {0, 10, 30, 12},   {20, -5, 90, 9},  {-10, -10, 500, 500}};
    // Each scaling rewrites the whole destination cell, so the pictures can
    // be used again from one case to the next.
    DetailedDIB before(320, 240, 1), after(320, 240, 1), whole(200, 150, 9), part(200, 150, 9);
    for (const Selection& selection : selections) {
        TestBundle bundle(selection.keys, selection.library);
        CGeometoryMac geometry(bundle.folder());
        for (const Cell& cell : cells)
            for (const tagRECT& change : changes) {
                const tagRECT changed{cell.source.left + change.left, cell.source.top + change.top,
                                      cell.source.left + change.right, cell.source.top + change.bottom};
                std::memcpy(after.dib.GetPtr(), before.dib.GetPtr(), static_cast<size_t>(before.dib.GetSize()));
                for (int64_t y = std::max<int64_t>(changed.top, 0); y < std::min<int64_t>(changed.bottom, 240); ++y)
                    for (int64_t x = std::max<int64_t>(changed.left, 0); x < std::min<int64_t>(changed.right, 320); ++x)
                        after.dib.GetPtr()[y * after.dib.GetRowBytes() + x * 4 + 1] ^= 0x5A;
                for (int method : {CGeometoryMac::kSuperSampling, CGeometoryMac::kLinear, 1, 4, 16}) {
                    SCOPED_TRACE(std::string(selection.name) + ", " + cell.name + ", method " + std::to_string(method) +
                                 ", change at " + std::to_string(change.left) + "," + std::to_string(change.top));
                    ASSERT_EQ(geometry.ResizeWithDIB(&after.dib, cell.source, &whole.dib, cell.destination, method, 32),
                              0);
                    ASSERT_EQ(geometry.ResizeWithDIB(&before.dib, cell.source, &part.dib, cell.destination, method, 32),
                              0);
                    ASSERT_EQ(geometry.ResizeChangedWithDIB(&after.dib, cell.source, &part.dib, cell.destination,
                                                            changed, method, 32),
                              0);
                    const auto size = static_cast<size_t>(whole.dib.GetSize());
                    EXPECT_EQ(std::memcmp(whole.dib.GetPtr(), part.dib.GetPtr(), size), 0);
                }
            }
    }
    TestBundle bundle("");
    CGeometoryMac geometry(bundle.folder());
    DetailedDIB picture(8, 8, 1);
    EXPECT_EQ(geometry.ResizeChangedWithDIB(nullptr, {0, 0, 8, 8}, &picture.dib, {0, 0, 4, 4}, {0, 0, 1, 1}, 2, 32),
              -1);
    EXPECT_EQ(geometry.ResizeChangedWithDIB(&picture.dib, {0, 0, 8, 8}, nullptr, {0, 0, 4, 4}, {0, 0, 1, 1}, 2, 32),
              -1);
}
