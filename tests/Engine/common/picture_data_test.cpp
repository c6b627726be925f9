// The picture data of one encoding condition: geometry from the capability
// list, the send rectangles of a frame and the encoding of each rectangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Engine/Mac/CommonMac/CGeometoryMac.h"
#include "Engine/Mac/CommonMac/CPictureEncoderMac.h"
#include "Engine/common/CDIB.h"
#include "Engine/common/CPictureCompressor.h"
#include "Engine/common/CPObjects/CPRect.h"
#include "Engine/common/CPObjects/CPRectAdjuster.h"
#include "Engine/common/CPictureControlCommand.h"
#include "Engine/common/CPictureData.h"
#include "Engine/common/Capability/Capability.h"
#include "Engine/common/Capability/CapabilityList.h"
#include "Engine/common/PictureStreamFormat.h"
#include "PictureFramingTestSupport.h"
#include "support/ScopedTestHook.h"

namespace {

// Rule fields in the order RectEncodingInfo takes them: start alignment, size unit, minimum and
// maximum of width and height. A maximum of 0 lets CPictureData pick its own; with these defaults
// the effective maximum width comes out as 256.
struct RectRules {
    unsigned short alignX = 8, alignY = 2, unitW = 8, unitH = 2;
    unsigned short minW = 16, minH = 16, maxW = 0, maxH = 0;
};

// One projector of platform 9 with the panel and the JPEG (7/9) rules given.
struct Condition {
    // Declared before list so it exists when the constructor hands its address to list.add.
    Capability block;
    CapabilityList list;
    explicit Condition(unsigned short panelWidth, unsigned short panelHeight, RectRules rules = RectRules())
    {
        // Platform 9, variation 0; LimitsFromTheCapabilities reads the 9 back through
        // GetTargetPlatform.
        block.setPlatformAndVariation(9, 0);
        block.setPanelResolution(panelWidth, panelHeight);
        // The frame buffer entry gets the panel's own size, so every test's frame buffer matches
        // its panel.
        block.addFramebufferResolutionInfo(2, panelWidth, panelHeight);
        // The two trailing zeros follow the four minimum and maximum fields and are left at 0 in
        // every condition built here.
        block.addRectEncodingInfo(new RectEncodingInfo(7, 9, rules.alignX, rules.alignY, rules.unitW, rules.unitH,
                                                       rules.minW, rules.minH, rules.maxW, rules.maxH, 0, 0));
        list.add(&block);
    }
};

// Builds a rectangle from its edges; right and bottom are exclusive, so R(0, 0, 8, 8) is 8 × 8
// pixels.
tagRECT R(int left, int top, int right, int bottom) { return tagRECT{left, top, right, bottom}; }

// Copies the rectangles out in list order, so a test can index them and keep them after the list
// is cleared or refilled.
std::vector<tagRECT> Rects(const CRectList& list)
{
    std::vector<tagRECT> out;
    for (const tagRECT* rect : list.GetList())
        out.push_back(*rect);
    return out;
}

} // namespace

// Each case leaves out one argument. Initialize must return -1 and leave the object as
// constructed, with panel width 0 and no encoder.
TEST(PictureDataSetup, InitializeRefusesMissingArguments)
{
    Condition condition(1024, 768);
    struct Case {
        const char* name;
        int width, height, bpp;
        bool withCaps;
    } const cases[] = {
        {"no list", 1024, 768, 32, false},
        {"zero width", 0, 768, 32, true},
        {"zero height", 1024, 0, 32, true},
        {"zero depth", 1024, 768, 0, true},
    };
    for (const Case& c : cases) {
        // A new object per case, so state left by one refused call cannot hide a failure in the
        // next case.
        CPictureData data;
        EXPECT_EQ(data.Initialize(c.width, c.height, c.bpp, c.withCaps ? &condition.list : nullptr, 1024, 768, 0, 0),
                  -1)
            << c.name;
        EXPECT_EQ(data.GetPanelWidth(), 0) << c.name;
        EXPECT_EQ(data.GetPictureEncoder(), nullptr) << c.name;
    }
}

TEST(PictureDataSetup, LimitsFromTheCapabilities)
{
    // Rules: minimum 16 × 60, no maximum width, maximum height 512. The expectations below show
    // how CPictureData turns these into its own limits.
    Condition condition(1024, 768, RectRules{8, 2, 8, 2, 16, 60, 0, 512});
    CPictureData data;
    ASSERT_EQ(data.Initialize(1024, 768, 32, &condition.list, 1024, 768, 0, 0), 0);
    EXPECT_EQ(data.GetMinWidth(), 48);  // 16 is raised to the smallest rectangle
    EXPECT_EQ(data.GetMinHeight(), 60); // above 48: kept
    EXPECT_EQ(data.GetMaxWidth(), 256); // none given: the default
    EXPECT_EQ(data.GetMaxHeight(), 512);
    // 1024 × 768 × 16 = 12,582,912 bytes, which is 16 bytes per panel pixel.
    EXPECT_EQ(data.CalcEncodeMemorySize(), 1024 * 768 * 16);
    EXPECT_EQ(data.GetTargetPlatform(), 9);
    EXPECT_NE(data.GetPictureEncoder(), nullptr);
    // Release frees the encoder and the chunk lists. The second call must do nothing more, and
    // afterwards both getters return null.
    data.Release();
    data.Release(); // repeatable
    EXPECT_EQ(data.GetPictureEncoder(), nullptr);
    EXPECT_EQ(data.GetEncodeChunkList(), nullptr);
}

// Each row gives a display, a panel and a partition, with the expected resize size, canvas
// (trimmed) size and the offset of the display on the canvas.
TEST(PictureDataGeometry, TableOfConditions)
{
    struct Case {
        const char* name;
        int dispW, dispH, panelW, panelH, partition;
        int resizeW, resizeH, trimmedW, trimmedH, offsetX, offsetY;
        // True when CPictureData keeps a separate resize picture. That happens only when the
        // canvas and the resize size differ; in the same-size case the canvas itself is sent.
        bool ownResize;
    } const cases[] = {
        {"same size", 1024, 768, 1024, 768, 1, 1024, 768, 1024, 768, 0, 0, false},
        {"16:10 onto 4:3", 1280, 800, 1024, 768, 1, 1024, 768, 1280, 960, 0, 80, true},
        {"partition 4", 1920, 1080, 1920, 1080, 4, 960, 540, 1920, 1080, 0, 0, true},
        {"partition 2", 1920, 1080, 1920, 1080, 2, 960, 1080, 1920, 2160, 0, 540, true},
    };
    for (const Case& c : cases) {
        Condition condition(static_cast<unsigned short>(c.panelW), static_cast<unsigned short>(c.panelH));
        CPictureData data;
        // Called before Initialize, in the same order the frame fixture uses.
        data.SetDefaultPicData(false);
        ASSERT_EQ(data.Initialize(c.dispW, c.dispH, 32, &condition.list, c.panelW, c.panelH, 0, 0), 0) << c.name;
        // Partition 4 halves both resize sides (1920 × 1080 to 960 × 540). Partition 2 halves only
        // the width and doubles the canvas height to 2160, with the display centred at Y = (2160 −
        // 1080) / 2 = 540.
        ASSERT_EQ(data.SetPicturePartition(c.partition), 0) << c.name;
        EXPECT_EQ(data.GetResizeWidth(), c.resizeW) << c.name;
        EXPECT_EQ(data.GetResizeHeight(), c.resizeH) << c.name;
        EXPECT_EQ(data.GetTrimmedWidth(), c.trimmedW) << c.name;
        EXPECT_EQ(data.GetTrimmedHeight(), c.trimmedH) << c.name;
        EXPECT_EQ(data.GetTrimmedOffsetX(), c.offsetX) << c.name;
        EXPECT_EQ(data.GetTrimmedOffsetY(), c.offsetY) << c.name;
        EXPECT_EQ(data.IsOwnResizeDIB(), c.ownResize) << c.name;
        ASSERT_NE(data.GetTrimmedDIB(), nullptr) << c.name;
        EXPECT_EQ(data.GetTrimmedDIB()->GetWidth(), c.trimmedW) << c.name;
        EXPECT_EQ(data.GetTrimmedDIB()->GetHeight(), c.trimmedH) << c.name;
        if (c.ownResize) {
            ASSERT_NE(data.GetResizeDIB(), nullptr) << c.name;
            EXPECT_EQ(data.GetResizeDIB()->GetWidth(), c.resizeW) << c.name;
        } else {
            EXPECT_EQ(data.GetResizeDIB(), nullptr) << c.name;
        }
        // The trim unit maps to whole resize pixels; the grid covers the canvas.
        EXPECT_EQ(static_cast<long long>(data.GetTrimUnit()) * c.resizeW % c.trimmedW, 0) << c.name;
        EXPECT_GT(data.GetGridColumns(), 0) << c.name;
        EXPECT_GT(data.GetGridRows(), 0) << c.name;
        // Grid cells stay within the class limits in both directions, however large the canvas is.
        EXPECT_LE(c.trimmedW / data.GetGridColumns(), CPictureData::kGridCellMaxWidth) << c.name;
        EXPECT_LE(c.trimmedH / data.GetGridRows(), CPictureData::kGridCellMaxHeight) << c.name;
        // Resend cells: max(min, 32) = 48 pixels.
        EXPECT_EQ(data.GetResendMatrix().GetBlockSizeX(), 48) << c.name;
        // The resend matrix is laid out in resize space, not on the canvas.
        EXPECT_EQ(data.GetResendMatrix().GetWidth(), c.resizeW) << c.name;
    }
}

// Right after Initialize, and before any frame is copied in, every byte of the canvas must be
// zero, margins included.
TEST(PictureDataGeometry, CanvasMarginsStayBlack)
{
    Condition condition(1024, 768);
    CPictureData data;
    data.SetDefaultPicData(false);
    // 1280 × 800 on a 1024 × 768 panel gives a 1280 × 960 canvas with 80-row bands above and below
    // the display.
    ASSERT_EQ(data.Initialize(1280, 800, 32, &condition.list, 1024, 768, 0, 0), 0);
    CDIB* canvas = data.GetTrimmedDIB();
    ASSERT_NE(canvas, nullptr);
    for (int i = 0; i < canvas->GetSize(); ++i) {
        ASSERT_EQ(canvas->GetPtr()[i], 0) << i;
    }
}

// The cases expect scaling type 8 where the picture is reduced because of a partition or because
// of the high-quality data size, and 2 where nothing is reduced.
TEST(PictureDataGeometry, ResizeMethod)
{
    struct Case {
        const char* name;
        int dispW, dispH, panelW, panelH, partition, expected;
    } const cases[] = {
        {"same size, no high quality", 1024, 768, 1024, 768, 1, 2},
        // A data size of 800 × 600 asks for high-quality scaling; the canvas
        // is larger than the panel in both directions.
        {"high-quality shrink", 1280, 800, 800, 600, 1, 8},
        {"high quality, no shrink", 800, 600, 800, 600, 1, 2},
        {"partition 4", 1920, 1080, 1920, 1080, 4, 8},
        {"partition 2", 1024, 768, 1024, 768, 2, 8},
    };
    for (const Case& c : cases) {
        Condition condition(static_cast<unsigned short>(c.panelW), static_cast<unsigned short>(c.panelH));
        CPictureData data;
        ASSERT_EQ(data.Initialize(c.dispW, c.dispH, 32, &condition.list, c.panelW, c.panelH, 0, 0), 0) << c.name;
        // The return value is not checked here; partition 1 is the value left from Initialize.
        data.SetPicturePartition(c.partition);
        EXPECT_EQ(data.GetResizeType(), c.expected) << c.name;
    }
}

// The work area is the part of the resize picture that the display covers, given in resize pixels.
TEST(PictureDataGeometry, ClientResolutionAndWorkArea)
{
    Condition condition(1024, 768);
    CPictureData data;
    // Before Initialize every work area value is 0.
    EXPECT_EQ(data.GetResizeWorkAreaOffsetX(), 0);
    EXPECT_EQ(data.GetResizeWorkAreaOffsetY(), 0);
    EXPECT_EQ(data.GetResizeWorkAreaWidth(), 0);
    EXPECT_EQ(data.GetResizeWorkAreaHeight(), 0);
    ASSERT_EQ(data.Initialize(1280, 800, 32, &condition.list, 1024, 768, 0, 0), 0);
    EXPECT_EQ(data.GetResizeWorkAreaOffsetX(), 0);
    // Scale 1024 / 1280 = 4/5. The 80-row top margin becomes 64 resize rows, and the 800 display
    // rows become 640.
    EXPECT_EQ(data.GetResizeWorkAreaOffsetY(), 80 * 1024 / 1280);
    EXPECT_EQ(data.GetResizeWorkAreaWidth(), 1024);
    EXPECT_EQ(data.GetResizeWorkAreaHeight(), 800 * 1024 / 1280);

    // A zero width is refused with -1. A size other than the display's (1024 × 768 against 1280 ×
    // 800) is refused with -2 and leaves the client resolution at 0.
    EXPECT_EQ(data.UpdateClientResolution(3, 0, 768), -1);
    EXPECT_EQ(data.UpdateClientResolution(3, 1024, 768), -2);
    EXPECT_EQ(data.GetClientResolution(), 0);
    // With the client resolution equal to the display, the resize size is the display size and no
    // separate resize picture is kept.
    EXPECT_EQ(data.UpdateClientResolution(3, 1280, 800), 0);
    EXPECT_EQ(data.GetClientResolution(), 3);
    EXPECT_EQ(data.GetResizeWidth(), 1280);
    EXPECT_EQ(data.GetTrimmedHeight(), 800);
    EXPECT_FALSE(data.IsOwnResizeDIB());

    // Changes the display to 1280 × 1024 at 16 bpp while the client resolution 1280 × 800 stays.
    EXPECT_EQ(data.UpdateDisplaySettings(1280, 1024, 16), 0);
    EXPECT_EQ(data.GetBpp(), 16);
    // 5:4 padded to the panel's 16:10: the canvas holds the display.
    EXPECT_GE(data.GetTrimmedWidth(), 1638);
    EXPECT_GE(data.GetTrimmedHeight(), 1024);
    EXPECT_EQ(data.GetTrimmedWidth() * 800 / 1280, data.GetTrimmedHeight());
}

// Maps capability encoding codes to encode types. Codes not listed in the table, such as 7 and
// 65535, give 0, as do 2311, 3847 and 1543.
TEST(PictureDataEncodeType, CapabilityCodes)
{
    struct Case {
        int code, type;
    } const cases[] = {
        {0, 1},    {256, 2},  {512, 3},  {6, 4},    {1799, 3}, {2311, 0},  {2823, 6},
        {3079, 5}, {3335, 3}, {3591, 5}, {3847, 0}, {1543, 0}, {65535, 0}, {7, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPictureData::ConvertCapEncodeType(c.code), c.type) << c.code;
}

TEST(PictureDataEncodeType, SizesAndFallBacks)
{
    using Cond = CPictureData::ConditionForTesting;
    struct Case {
        const char* name;
        Cond condition;
        tagRECT rect;
        int expected;
    };
    // Starts each case from one base condition and applies the case's change on top, so each row
    // differs from the base in only the fields it sets.
    auto with = [](auto change) {
        Cond c;
        c.raw = 0;      // RAW32
        c.pic = 2311;   // JPEG
        c.flat = 2823;  // codec
        c.raw32 = true;
        c.zvq = true;
        c.smoothThreshold = 100; // never natural: no pixels are read
        change(c);
        return c;
    };
    const Case cases[] = {
        {"8x8 raw", with([](Cond&) {}), R(0, 0, 8, 8), 1},
        {"9x8 flat", with([](Cond&) {}), R(0, 0, 9, 8), 6},
        {"47x47 flat", with([](Cond&) {}), R(0, 0, 47, 47), 6},
        {"48x10 flat at threshold 100", with([](Cond&) {}), R(0, 0, 48, 10), 6},
        {"48x10 natural at threshold 0", with([](Cond& c) { c.smoothThreshold = 0; }), R(0, 0, 48, 10), 0},
        {"47x47 ignores threshold 0", with([](Cond& c) { c.smoothThreshold = 0; }), R(0, 0, 47, 47), 6},
        {"LZO without support, ZLIB", with([](Cond& c) { c.flat = 3079, c.zlib = true; }), R(0, 0, 20, 20), 4},
        {"LZO with support, ZLIB", with([](Cond& c) { c.flat = 3079, c.lzo = true, c.zlib = true; }),
         R(0, 0, 20, 20), 4},
        {"LZO with support, no ZLIB", with([](Cond& c) { c.flat = 3079, c.lzo = true; }), R(0, 0, 20, 20), 0},
        {"LZO extension without ZLIB", with([](Cond& c) { c.flat = 3591; }), R(0, 0, 20, 20), 0},
        {"codec without support", with([](Cond& c) { c.zvq = false; }), R(0, 0, 20, 20), 0},
        {"RAW32 without support", with([](Cond& c) { c.raw32 = false; }), R(0, 0, 4, 4), 0},
        {"RAW16 without support", with([](Cond& c) { c.raw = 256; }), R(0, 0, 4, 4), 0},
        {"RAW16 with support", with([](Cond& c) { c.raw = 256, c.raw16 = true; }), R(0, 0, 4, 4), 2},
        {"RAWEX without support", with([](Cond& c) { c.raw = 3335; }), R(0, 0, 4, 4), 0},
        {"RAWEX with support", with([](Cond& c) { c.raw = 3335, c.rawex = true; }), R(0, 0, 4, 4), 3},
        {"aligned JPEG code", with([](Cond& c) { c.flat = 1543; }), R(0, 0, 20, 20), 0},
        {"unknown code", with([](Cond& c) { c.flat = 4242; }), R(0, 0, 20, 20), 0},
    };
    for (const Case& c : cases) {
        CPictureData data;
        data.SetConditionForTesting(c.condition);
        EXPECT_EQ(data.DecideEncodeType(c.rect), c.expected) << c.name;
    }
    // SetEncodeType overrides the choice: a 100 × 100 rectangle, which would otherwise be tested,
    // comes back as the fixed type 2.
    CPictureData fixed;
    fixed.SetConditionForTesting(with([](Cond&) {}));
    fixed.SetEncodeType(2);
    EXPECT_EQ(fixed.DecideEncodeType(R(0, 0, 100, 100)), 2);
}

TEST(PictureDataEncodeType, NaturalImageTestReadsTheSourceInTrimmedSpace)
{
    CPictureData::ConditionForTesting condition;
    condition.pic = 2311;
    // Flat type 6 with ZLIB support is expected to come out as 4 when the area is flat; the JPEG
    // picture code gives 0 when it is not.
    condition.flat = 6;
    condition.zlib = true;
    CPictureData data;
    data.SetConditionForTesting(condition);
    // Resize 100 × 100 inside a 200 × 200 canvas with trim unit 2. A resize rectangle is read from
    // the source at twice its coordinates.
    data.SetGeometryForTesting(100, 100, 200, 200, 2);
    CDIB source;
    ASSERT_EQ(source.CreateBuffer(200, 200, 32, nullptr), 0);
    // Noise in the left half of the trimmed picture, flat elsewhere.
    std::mt19937 random(7);
    // Only blue, green and red get random values; the fourth byte is left as the buffer was
    // created.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 100; ++x)
            for (int b = 0; b < 3; ++b)
                source.GetPtr()[y * source.GetRowBytes() + x * 4 + b] = static_cast<unsigned char>(random());
    data.SetSourceDIBForTesting(&source);
    EXPECT_EQ(data.DecideEncodeType(R(0, 0, 50, 50)), 0);   // maps to (0, 0)-(100, 100): noise
    // (50, 0)-(100, 50) doubles to (100, 0)-(200, 100), which lies wholly in the unpainted right
    // half.
    EXPECT_EQ(data.DecideEncodeType(R(50, 0, 100, 50)), 4); // maps to the flat half
}

TEST(PictureDataEncodeType, FlatOverwriteAndRecover)
{
    CPictureData::ConditionForTesting condition;
    condition.flat = 6;
    CPictureData data;
    data.SetConditionForTesting(condition);
    // Recovering before any overwrite leaves the flat code as it was.
    data.RecoverFlatEncodingFromJpeg();
    EXPECT_EQ(data.GetFlatEncoding(), 6);
    // The overwrite puts the JPEG code 2311 in place of the flat code. The following recover
    // brings back the saved 6, so the two calls are meant to be used as a pair.
    data.OverwriteFlatEncodingToJpeg();
    EXPECT_EQ(data.GetFlatEncoding(), 2311);
    data.RecoverFlatEncodingFromJpeg();
    EXPECT_EQ(data.GetFlatEncoding(), 6);
}

TEST(PictureDataEncodeType, JpegNeeded)
{
    struct Case {
        const char* name;
        bool jpeg, jpegex;
        uint16_t raw, pic, flat;
        bool expected;
    } const cases[] = {
        {"no JPEG support", false, false, 2311, 2311, 2311, false},
        {"JPEG picture code", true, false, 0, 2311, 6, true},
        {"JPEG extension support", false, true, 0, 3847, 6, true},
        {"no JPEG code", true, false, 0, 2823, 6, false},
        {"LZO flat", true, false, 0, 2823, 3079, false},
    };
    for (const Case& c : cases) {
        CPictureData::ConditionForTesting condition;
        condition.jpeg = c.jpeg;
        condition.jpegex = c.jpegex;
        condition.raw = c.raw;
        condition.pic = c.pic;
        condition.flat = c.flat;
        CPictureData data;
        data.SetConditionForTesting(condition);
        EXPECT_EQ(data.IsNeededJPEGEncoding(), c.expected) << c.name;
    }
}

TEST(PictureDataRects, TrimAndExpand)
{
    int x = 4, y = 4, w = 4, h = 4;
    // With unit 3, the left edge 4 moves down to 3 and the right edge 8 moves up to 9, so the
    // result still covers the whole input.
    CPictureData::TrimRect(&x, &y, &w, &h, 3);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 3);
    EXPECT_EQ(x + w, 9);
    EXPECT_EQ(y + h, 9);
    x = 6, y = 0, w = 3, h = 6;
    CPictureData::TrimRect(&x, &y, &w, &h, 3); // already on the unit
    EXPECT_EQ(x, 6);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 6);

    tagRECT out{};
    // Grows the rectangle by 16 on each side and clips it to the bounds. The left and top edges
    // stop at 0, and the right edge becomes 10 + 16 = 26.
    CPictureData::ExpandRect(out, R(0, 0, 10, 10), R(0, 0, 1024, 768), 16, 16);
    EXPECT_EQ(out.left, 0);
    EXPECT_EQ(out.top, 0);
    EXPECT_EQ(out.right, 26);
    EXPECT_EQ(out.bottom, 26);
    // Left 100 − 16 = 84 and top 750 − 16 = 734. The right edge 1036 and the bottom edge 776 are
    // clipped to 1024 and 768.
    CPictureData::ExpandRect(out, R(100, 750, 1020, 760), R(0, 0, 1024, 768), 16, 16);
    EXPECT_EQ(out.left, 84);
    EXPECT_EQ(out.top, 734);
    EXPECT_EQ(out.right, 1024);
    EXPECT_EQ(out.bottom, 768);
}

TEST(PictureDataRects, TransformWithTrimUnit)
{
    CPictureData data;
    // Resize 1024 × 768 from a 1280 × 960 canvas, trim unit 5.
    data.SetGeometryForTesting(1024, 768, 1280, 960, 5); // 1280 / gcd(1024, 1280) = 5
    CRectList in, out;
    in.Add(101, 131, 299, 229);
    // Returns the number of rectangles written to the output.
    EXPECT_EQ(data.TransformRectList(&out, &in), 1);
    const auto rects = Rects(out);
    // Trimmed to (100, 130)-(300, 230), then × 4 / 5.
    EXPECT_EQ(rects[0].left, 80);
    EXPECT_EQ(rects[0].top, 104);
    EXPECT_EQ(rects[0].right, 240);
    EXPECT_EQ(rects[0].bottom, 184);
}

// Rectangles snap outward to 8-pixel cells: (1, 1, 3, 3) becomes (0, 0, 8, 8) and (9, 2, 12, 6)
// becomes (8, 0, 16, 8). Because the two touch, they merge into one 16 × 8 rectangle.
TEST(PictureDataRects, OptimizeMergesOnEightPixelCells)
{
    CPictureData data;
    data.SetGeometryForTesting(256, 256, 256, 256, 1);
    CRectList in, out;
    in.Add(1, 1, 3, 3);
    in.Add(9, 2, 12, 6);
    EXPECT_EQ(data.OptimizeRectList(&out, &in), 1);
    const auto rects = Rects(out);
    EXPECT_EQ(rects[0].left, 0);
    EXPECT_EQ(rects[0].top, 0);
    EXPECT_EQ(rects[0].right, 16);
    EXPECT_EQ(rects[0].bottom, 8);

    // Many scattered cells merge into no more than 256 that cover them all.
    CRectList many, merged;
    // 16 × 16 = 256 one-pixel rectangles on a 16-pixel pitch, plus one more in between, give 257
    // inputs. The merge must bring them down to 256 or fewer without leaving any input uncovered.
    for (int y = 0; y < 256; y += 16)
        for (int x = 0; x < 256; x += 16)
            many.Add(x, y, x + 1, y + 1);
    many.Add(8, 8, 9, 9);
    EXPECT_LE(data.OptimizeRectList(&merged, &many), 256);
    for (const tagRECT* cell : many.GetList()) {
        bool covered = false;
        for (const tagRECT& box : Rects(merged))
            covered = covered || (box.left <= cell->left && box.top <= cell->top && box.right >= cell->right &&
                                  box.bottom >= cell->bottom);
        EXPECT_TRUE(covered) << cell->left << "," << cell->top;
    }
}

TEST(PictureDataRects, ScanlineLayout)
{
    CPictureData data;
    data.SetGeometryForTesting(1024, 768, 1024, 768, 1);
    CPictureData::ConditionForTesting condition;
    condition.maxWidth = 256;
    condition.maxHeight = 256;
    data.SetConditionForTesting(condition);
    // A new object does not support scan lines until SetScanlineForTesting turns them on.
    EXPECT_FALSE(data.isSupportScanlined());
    // The band height shrinks as the picture widens: 20 rows at 1024, 16 at 1280 and 8 at 1920.
    EXPECT_EQ(data.GetScanlineMaxHeight(), 20);
    data.SetGeometryForTesting(1280, 768, 1280, 768, 1);
    EXPECT_EQ(data.GetScanlineMaxHeight(), 16);
    data.SetGeometryForTesting(1920, 1080, 1920, 1080, 1);
    EXPECT_EQ(data.GetScanlineMaxHeight(), 8);

    CRectList small, wide, tallNarrow;
    small.Add(0, 0, 100, 100);
    wide.Add(0, 0, 1000, 10);
    tallNarrow.Add(0, 0, 800, 300);
    // The cases show 1000 × 10 needs scan lines while 100 × 100 does not, and 800 × 300 is excused
    // under variant 0.
    EXPECT_FALSE(data.isRequiredScanlined(&small));
    EXPECT_TRUE(data.isRequiredScanlined(&wide));
    EXPECT_FALSE(data.isRequiredScanlined(&tallNarrow)); // variant 0 excuses it
    data.SetScanlineForTesting(true, 1);
    EXPECT_FALSE(data.isRequiredScanlined(&wide)); // variant 1: up to 1344 wide

    data.SetGeometryForTesting(1024, 768, 1024, 768, 1);
    CRectList bands, in;
    in.Add(10, 10, 20, 30);
    in.Add(500, 25, 510, 41);
    in.Add(0, 760, 5, 768);
    // Splits the update rectangles into full-width bands no higher than the 20-row limit for width
    // 1024. The loop below checks that the first and last row of each input rectangle fall in some
    // band.
    ASSERT_GT(data.ScanlinizeRectList(&bands, &in, 1024, 768), 0);
    std::vector<int> covered(768, 0);
    for (const tagRECT& band : Rects(bands)) {
        EXPECT_EQ(band.left, 0);
        EXPECT_EQ(band.right, 1024);
        EXPECT_LE(band.bottom - band.top, 20);
        for (int row = band.top; row < band.bottom; ++row)
            covered[static_cast<size_t>(row)] = 1;
    }
    for (int row : {10, 29, 30, 40, 760, 767})
        EXPECT_EQ(covered[static_cast<size_t>(row)], 1) << row;
}

// Random update lists: every send rectangle obeys the rules and lies in the
// picture, together they cover the transformed update area, and at most 256
// come out of the merge.
TEST(PictureDataRects, SendRectanglesProperty)
{
    // A fixed seed repeats the same 60 random conditions on every run.
    std::mt19937 random(1234);
    for (int round = 0; round < 60; ++round) {
        RectRules rules;
        // Alignment and unit are powers of two: 1 to 8 across and 1 to 4 down. Minimums fall
        // between 16 and 79, and each maximum is either unset or between 256 and 767.
        rules.alignX = static_cast<unsigned short>(1 << (random() % 4));
        rules.alignY = static_cast<unsigned short>(1 << (random() % 3));
        rules.unitW = rules.alignX;
        rules.unitH = rules.alignY;
        rules.minW = static_cast<unsigned short>(16 + random() % 64);
        rules.minH = static_cast<unsigned short>(16 + random() % 64);
        rules.maxW = static_cast<unsigned short>(random() % 2 ? 0 : 256 + random() % 512);
        rules.maxH = static_cast<unsigned short>(random() % 2 ? 0 : 256 + random() % 512);
        const int dispW = 800 + static_cast<int>(random() % 1200);
        const int dispH = 600 + static_cast<int>(random() % 600);
        Condition condition(1024, 768, rules);
        CPictureData data;
        ASSERT_EQ(data.Initialize(dispW, dispH, 32, &condition.list, 1024, 768, 0, 0), 0);
        const int resizeW = data.GetResizeWidth(), resizeH = data.GetResizeHeight();
        const int count = 1 + static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) {
            // Update rectangles are drawn in canvas space and clipped to the canvas, as
            // UpdateDIBAndRect would leave them.
            const int x = static_cast<int>(random() % static_cast<unsigned>(data.GetTrimmedWidth()));
            const int y = static_cast<int>(random() % static_cast<unsigned>(data.GetTrimmedHeight()));
            const int w = 1 + static_cast<int>(random() % 300), h = 1 + static_cast<int>(random() % 300);
            data.GetUpdateRectList().Add(x, y, std::min(x + w, data.GetTrimmedWidth()),
                                         std::min(y + h, data.GetTrimmedHeight()));
        }
        CRectList transformed, merged;
        // The same transform and merge are run here so the test can check their output against the
        // send rectangles.
        data.TransformRectList(&transformed, &data.GetUpdateRectList());
        EXPECT_LE(data.OptimizeRectList(&merged, &transformed), 256);
        // Builds the send rectangles from the data's update list, so it sees the same input as the
        // transform above.
        ASSERT_GT(data.CreateResizeRect(), 0);
        EXPECT_EQ(data.GetRectType(), 0);
        // Uses the limits the data derived from the rules (minimum raised, maximum defaulted), not
        // the raw random values.
        const CPRectAdjuster adjuster(rules.alignX, rules.alignY, rules.unitW, rules.unitH, data.GetMinWidth(),
                                      data.GetMinHeight(), data.GetMaxWidth(), data.GetMaxHeight(), 0, 0, resizeW,
                                      resizeH);
        std::vector<unsigned char> cover(static_cast<size_t>(resizeW) * resizeH, 0);
        for (const tagRECT& r : Rects(data.GetSendRectList())) {
            ASSERT_GE(r.left, 0);
            ASSERT_GE(r.top, 0);
            ASSERT_LE(r.right, resizeW);
            ASSERT_LE(r.bottom, resizeH);
            ASSERT_LT(r.left, r.right);
            ASSERT_LT(r.top, r.bottom);
            const CPRect rect(r.left, r.top, r.right - r.left, r.bottom - r.top);
            // An adjusted rectangle comes back unchanged from the adjuster.
            const auto again = adjuster.getAdjustedRectList(rect);
            ASSERT_EQ(again.items.size(), 1u) << round;
            EXPECT_EQ(again.items[0].getLeft(), r.left) << round;
            EXPECT_EQ(again.items[0].getWidth(), r.right - r.left) << round;
            for (int y = r.top; y < r.bottom; ++y)
                std::memset(&cover[static_cast<size_t>(y) * resizeW + static_cast<size_t>(r.left)], 1,
                            static_cast<size_t>(r.right - r.left));
        }
        // Every pixel of the transformed update area that lies inside the resize picture must be
        // covered by some send rectangle.
        for (const tagRECT& r : Rects(transformed)) {
            for (int y = r.top; y < std::min<int64_t>(r.bottom, resizeH); ++y)
                for (int x = r.left; x < std::min<int64_t>(r.right, resizeW); ++x)
                    ASSERT_EQ(cover[static_cast<size_t>(y) * resizeW + static_cast<size_t>(x)], 1)
                        << round << " at " << x << "," << y;
        }
    }
}

TEST(PictureDataRects, LinearMemoryAndEdges)
{
    CPictureData data;
    CPictureData::ConditionForTesting condition;
    // With a 16 × 16 maximum, the cases below place the copy limit at 16 × 16 × 16 = 4096 bytes.
    condition.maxWidth = 16;
    condition.maxHeight = 16;
    data.SetConditionForTesting(condition);
    CDIB picture;
    ASSERT_EQ(picture.CreateBuffer(64, 32, 32, nullptr), 0);
    for (int i = 0; i < picture.GetSize(); ++i)
        picture.GetPtr()[i] = static_cast<unsigned char>(i);
    const tagRECT rect = R(2, 3, 6, 5);
    std::vector<unsigned char> buffer(64, 0xEE);
    unsigned char* target = buffer.data();
    unsigned long size = 0;
    // A 4 × 2 rectangle at 4 bytes per pixel gives 32 bytes. Rows 3 and 4 are copied back to back,
    // starting at byte 2 × 4 = 8 of each row.
    ASSERT_EQ(data.GetLinearMemory(&rect, &picture, &target, &size, 1), 1);
    EXPECT_EQ(size, 4u * 2u * 4u);
    EXPECT_EQ(std::memcmp(buffer.data(), picture.GetPtr() + 3 * picture.GetRowBytes() + 8, 16), 0);
    EXPECT_EQ(std::memcmp(buffer.data() + 16, picture.GetPtr() + 4 * picture.GetRowBytes() + 8, 16), 0);
    // The byte just past the copied size is untouched, so exactly the reported size is written
    // into a supplied buffer.
    EXPECT_EQ(buffer[32], 0xEE);

    unsigned char* none = nullptr;
    // A null rectangle and a rectangle reaching past the 64-pixel width both return 0.
    EXPECT_EQ(data.GetLinearMemory(nullptr, &picture, &none, &size, 1), 0);
    const tagRECT outside = R(60, 0, 70, 4);
    EXPECT_EQ(data.GetLinearMemory(&outside, &picture, &none, &size, 1), 0);
    const tagRECT tooLarge = R(0, 0, 64, 32); // 64 × 32 × 4 > 16 × 16 × 16
    // 64 × 32 × 4 = 8192 bytes exceeds 4096, so the call fails and the null target is left as it
    // was.
    EXPECT_EQ(data.GetLinearMemory(&tooLarge, &picture, &none, &size, 1), 0);
    EXPECT_EQ(none, nullptr);
    const tagRECT fits = R(0, 0, 32, 32);
    // 32 × 32 × 4 = 4096 bytes fits exactly. Since no buffer was supplied, the target is pointed
    // at memory of the data object.
    EXPECT_EQ(data.GetLinearMemory(&fits, &picture, &none, &size, 1), 1);
    EXPECT_NE(none, nullptr); // the object's own buffer

    // A frame in JPEG red around a 3 × 3 packed rectangle; the centre stays.
    std::vector<unsigned char> packed(3 * 3 * 4, 0x11);
    unsigned char* p = packed.data();
    const tagRECT small = R(0, 0, 3, 3);
    // Type 0 without sampling gives the edge colour 0, 0, 255, 0, as in EdgeColours below.
    data.DrawRectEdge(&small, &picture, &p, 0);
    for (int i = 0; i < 9; ++i) {
        const unsigned char* pixel = &packed[static_cast<size_t>(i) * 4];
        if (i == 4) {
            EXPECT_EQ(pixel[0], 0x11);
        } else {
            EXPECT_EQ(pixel[0], 0) << i;
            EXPECT_EQ(pixel[1], 0) << i;
            EXPECT_EQ(pixel[2], 255) << i;
            EXPECT_EQ(pixel[3], 0) << i;
        }
    }
}

// The 16-bit colours are little-endian RGB565 packings of the 32-bit ones. For example, red 255
// with green 165 gives 31 << 11 | (165 >> 2) << 5 = 0xFD20, stored as 0x20, 0xFD.
TEST(PictureDataRects, EdgeColours)
{
    struct Case {
        int type;
        bool sampling;
        unsigned char b32[4];
        unsigned char b16[2];
    } const cases[] = {
        {0, false, {0, 0, 255, 0}, {0x00, 0xF8}},     {0, true, {0, 165, 255, 0}, {0x20, 0xFD}},
        {1, false, {0, 128, 255, 0}, {0x00, 0xFC}},   {2, false, {0, 192, 255, 0}, {0x00, 0xFE}},
        {3, false, {0, 255, 255, 0}, {0xE0, 0xFF}},   {4, false, {255, 0, 0, 0}, {0x1F, 0x00}},
        {5, false, {255, 255, 0, 0}, {0xFF, 0x07}},   {6, false, {0, 255, 0, 0}, {0xE0, 0x07}},
        {9, false, {0, 0, 0, 0}, {0x00, 0x00}},
    };
    for (const Case& c : cases) {
        CPictureData data;
        // The edge colour of type 0 changes with this state, as the first two cases show.
        data.SetSampligRateState(c.sampling);
        unsigned char colour[4] = {0, 0, 0, 0};
        data.DeciceEdgeColor(colour, c.type, 4);
        EXPECT_EQ(std::memcmp(colour, c.b32, 4), 0) << c.type << " " << c.sampling;
        unsigned char colour16[4] = {0, 0, 0, 0};
        data.DeciceEdgeColor(colour16, c.type, 2);
        EXPECT_EQ(colour16[0], c.b16[0]) << c.type << " " << c.sampling;
        EXPECT_EQ(colour16[1], c.b16[1]) << c.type << " " << c.sampling;
    }
}

namespace {

// A 1280 × 800 display sent at 1024 × 768 on a 1280 × 960 canvas.
struct Framed {
    // The constructor's initializer list replaces this default with its own sizes and rules.
    Condition condition{1024, 768};
    CPictureData data;
    CDIB capture;
    Framed(int dispW = 1280, int dispH = 800, int panelW = 1024, int panelH = 768, RectRules rules = RectRules())
        : condition(static_cast<unsigned short>(panelW), static_cast<unsigned short>(panelH), rules)
    {
        data.SetDefaultPicData(false);
        EXPECT_EQ(data.Initialize(dispW, dispH, 32, &condition.list, panelW, panelH, 0, 0), 0);
        EXPECT_EQ(capture.CreateBuffer(dispW, dispH, 32, nullptr), 0);
        // The red channel is 200 to 231 on every pixel, so any pixel scaled from the capture is
        // nonzero there. Black can then only mean a margin or an unscaled area.
        for (int y = 0; y < dispH; ++y)
            for (int x = 0; x < dispW; ++x) {
                unsigned char* p = capture.GetPtr() + y * capture.GetRowBytes() + x * 4;
                p[0] = static_cast<unsigned char>(x * 7 + y);
                p[1] = static_cast<unsigned char>(y * 3);
                p[2] = static_cast<unsigned char>(200 + (x & 31));
                p[3] = 0;
            }
    }
};

// Checks the 4 bytes per pixel of the row's width and ignores any row padding; it assumes a 32-bit
// picture.
bool RowIsBlack(CDIB* dib, int row)
{
    const unsigned char* p = dib->GetPtr() + row * dib->GetRowBytes();
    for (int i = 0; i < dib->GetWidth() * 4; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

} // namespace

TEST(PictureDataFrame, WholeFrameBlackensTheMargins)
{
    Framed f;
    CDIB* canvas = f.data.GetTrimmedDIB();
    ASSERT_NE(canvas, nullptr);
    // Nonzero bytes on the canvas, so the test shows the whole-frame update clears the margins
    // instead of only leaving them untouched.
    canvas->FillBuffer(0x55); // what an earlier frame left
    CRectList changed;
    changed.Add(0, 0, 1280, 800);
    // The last argument marks a whole frame. The update list then covers the whole canvas, margins
    // included, not only the changed rectangle.
    ASSERT_EQ(f.data.UpdateDIBAndRect(&f.capture, &changed, 0, 0, true), 0);
    const auto rects = Rects(f.data.GetUpdateRectList());
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].left, 0);
    EXPECT_EQ(rects[0].top, 0);
    EXPECT_EQ(rects[0].right, 1280);
    EXPECT_EQ(rects[0].bottom, 960);
    for (int row : {0, 79, 880, 959})
        EXPECT_TRUE(RowIsBlack(canvas, row)) << row;
    // Display row 0 lands on canvas row 80 and display row 799 on canvas row 879, byte for byte.
    EXPECT_EQ(std::memcmp(canvas->GetPtr() + 80 * canvas->GetRowBytes(), f.capture.GetPtr(), 1280 * 4), 0);
    EXPECT_EQ(std::memcmp(canvas->GetPtr() + 879 * canvas->GetRowBytes(), f.capture.GetPtr() + 799 * f.capture.GetRowBytes(),
                          1280 * 4),
              0);
    EXPECT_TRUE(f.data.IsExistUpdateRects());
}

TEST(PictureDataFrame, ChangedRectangleMovesOntoTheCanvas)
{
    Framed f;
    CRectList changed;
    changed.Add(100, 50, 300, 150);
    // A partial frame: only the changed rectangle is copied, shifted down by the 80-row top
    // margin.
    ASSERT_EQ(f.data.UpdateDIBAndRect(&f.capture, &changed, 0, 0, false), 0);
    const auto rects = Rects(f.data.GetUpdateRectList());
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].left, 100);
    EXPECT_EQ(rects[0].top, 130);
    EXPECT_EQ(rects[0].right, 300);
    EXPECT_EQ(rects[0].bottom, 230);
    CDIB* canvas = f.data.GetTrimmedDIB();
    // The comparison starts at byte 100 × 4 = 400 and covers 200 pixels × 4 = 800 bytes of row 50,
    // now on canvas row 130.
    EXPECT_EQ(std::memcmp(canvas->GetPtr() + 130 * canvas->GetRowBytes() + 400,
                          f.capture.GetPtr() + 50 * f.capture.GetRowBytes() + 400, 800),
              0);
    // A missing capture or a missing change list is refused with -1.
    EXPECT_EQ(f.data.UpdateDIBAndRect(nullptr, &changed, 0, 0, false), -1);
    EXPECT_EQ(f.data.UpdateDIBAndRect(&f.capture, nullptr, 0, 0, false), -1);
}

TEST(PictureDataFrame, ResendWalkTakesEveryMarkedCellOnce)
{
    Framed f;
    const CRectMatrix& matrix = f.data.GetResendMatrix();
    const int rows = matrix.GetBlockNumY(), cols = matrix.GetBlockNumX();
    ASSERT_EQ(matrix.GetBlockSizeX(), 48);
    // Runs of two and more cells in rows 1 and 3, the last column included.
    f.data.MarkResendForTesting(R(0, 48, 48 * 3, 96));
    f.data.MarkResendForTesting(R(1024 - 10, 48, 1024, 96));
    f.data.MarkResendForTesting(R(96, 3 * 48, 96 + 48 * 4, 4 * 48));
    std::vector<int> marked;
    for (int i = 0; i < rows * cols; ++i)
        if (matrix.IsMarked(i))
            marked.push_back(i);
    ASSERT_FALSE(marked.empty());

    // Resend type 0 is refused.
    EXPECT_EQ(f.data.UpdateResendRectList(0), -1);
    std::vector<unsigned char> resent(static_cast<size_t>(rows * cols), 0);
    std::vector<int> lines;
    // The loop is bounded by rows + 2 so a walk that never ends still stops the test.
    for (int step = 0; step < rows + 2; ++step) {
        ASSERT_EQ(f.data.UpdateResendRectList(2), 0);
        lines.push_back(f.data.GetResendLine());
        if (!f.data.IsExistUpdateRects())
            break;
        // Back to resize space (1024 / 1280), then the cells each rectangle covers.
        for (const tagRECT& r : Rects(f.data.GetUpdateRectList())) {
            // The update rectangles come back in canvas coordinates. Multiplying by 1024 / 1280
            // returns them to resize space, where the 48-pixel cells lie.
            const int left = static_cast<int>(r.left * 1024 / 1280), right = static_cast<int>(r.right * 1024 / 1280);
            const int top = static_cast<int>(r.top * 1024 / 1280), bottom = static_cast<int>(r.bottom * 1024 / 1280);
            for (int row = top / 48; row * 48 < bottom && row < rows; ++row)
                for (int column = left / 48; column * 48 < right && column < cols; ++column)
                    resent[static_cast<size_t>(row * cols + column)] = 1;
        }
    }
    // Type 2 goes only to the marked rows, 1 and then 3. The following call reports the row count
    // and gives no rectangles.
    EXPECT_EQ(lines, (std::vector<int>{1, 3, rows}));
    EXPECT_FALSE(f.data.IsExistUpdateRects());
    for (int index : marked)
        EXPECT_EQ(resent[static_cast<size_t>(index)], 1) << "cell " << index;
    // Each cell sent is unmarked as it goes, so none remain once the walk is over.
    for (int i = 0; i < rows * cols; ++i)
        EXPECT_FALSE(matrix.IsMarked(i)) << i;

    // Type 1 walks every row in turn; ResetResendInfo forgets the marks.
    f.data.ResetResendLine();
    // After ResetResendLine, type 1 starts at row 0 and gives rectangles whether or not any cell
    // is marked.
    ASSERT_EQ(f.data.UpdateResendRectList(1), 0);
    EXPECT_EQ(f.data.GetResendLine(), 0);
    EXPECT_TRUE(f.data.IsExistUpdateRects());
    f.data.MarkResendForTesting(R(0, 0, 10, 10));
    // Clears the marks and sets the resend line to -1.
    f.data.ResetResendInfo();
    EXPECT_EQ(f.data.GetResendLine(), -1);
    EXPECT_FALSE(matrix.IsMarked(0));
}

TEST(PictureDataFrame, ParallelResizeMatchesSequential)
{
    struct Case {
        const char* name;
        int dispW, dispH, panelW, panelH;
    } const cases[] = {
        {"16:10 onto 4:3", 1280, 800, 1024, 768},
        {"uneven grid", 1366, 768, 1024, 768},
    };
    for (const Case& c : cases) {
        // Two identical fixtures, so the sequential and the parallel resize start from the same
        // canvas.
        Framed a(c.dispW, c.dispH, c.panelW, c.panelH), b(c.dispW, c.dispH, c.panelW, c.panelH);
        CRectList changed;
        changed.Add(0, 0, c.dispW, c.dispH);
        ASSERT_EQ(a.data.UpdateDIBAndRect(&a.capture, &changed, 0, 0, true), 0) << c.name;
        ASSERT_EQ(b.data.UpdateDIBAndRect(&b.capture, &changed, 0, 0, true), 0) << c.name;
        ASSERT_EQ(a.data.CreateResizeDIB(), 0) << c.name;
        // The parallel path must give exactly the same bytes as the sequential one, including
        // where the grid does not divide the picture evenly (1366 wide).
        ASSERT_EQ(b.data.CreateResizeDIBForTBB(), 0) << c.name;
        CDIB* ra = a.data.GetResizeDIB();
        CDIB* rb = b.data.GetResizeDIB();
        ASSERT_NE(ra, nullptr);
        ASSERT_EQ(ra->GetSize(), rb->GetSize());
        EXPECT_EQ(std::memcmp(ra->GetPtr(), rb->GetPtr(), static_cast<size_t>(ra->GetSize())), 0) << c.name;
        // The last column and row were resized too (the image is never black
        // at the bottom-right of the displayed area).
        const int x = ra->GetWidth() - 1;
        const int y = a.data.GetResizeWorkAreaOffsetY() + a.data.GetResizeWorkAreaHeight() - 2;
        const unsigned char* p = ra->GetPtr() + y * ra->GetRowBytes() + x * 4;
        // The capture's red channel is never 0, so a zero here would mean the last column or row
        // of the display was left unscaled.
        EXPECT_NE(p[2], 0) << c.name;
    }
}

namespace {

// Where the grid cells near the middle of the picture lie on the display:
// edgeX(1) is the left edge of a middle column, edgeX(2) the next one; the
// same for rows (display pixels).
struct CellGrid {
    // Cell size in canvas pixels, and the left and top edge of the middle column and row moved
    // into display coordinates.
    int cellW, cellH, firstX, firstY;
    // edgeX(1) is the middle column's left edge and edgeX(2) the edge one cell to the right; edgeY
    // works the same way down.
    int edgeX(int k) const { return firstX + (k - 1) * cellW; }
    int edgeY(int k) const { return firstY + (k - 1) * cellH; }
};

CellGrid GridOf(const CPictureData& data)
{
    // Integer division, so when the grid does not divide the canvas evenly, the edges found are
    // the ones these divisions give.
    const int cellW = data.GetTrimmedWidth() / data.GetGridColumns();
    const int cellH = data.GetTrimmedHeight() / data.GetGridRows();
    // The middle column's canvas X minus the canvas offset gives display X. This is where the
    // tests place changes so they fall on or near cell edges.
    return {cellW, cellH, data.GetGridColumns() / 2 * cellW - data.GetTrimmedOffsetX(),
            data.GetGridRows() / 2 * cellH - data.GetTrimmedOffsetY()};
}

// New pixels in a rectangle of the capture.
void Repaint(CDIB& capture, const tagRECT& r, unsigned seed)
{
    // The same seed always paints the same pixels, so two fixtures repainted with one seed keep
    // identical captures.
    std::mt19937 random(seed);
    // 64-bit coordinates keep the byte offset arithmetic in 64 bits; only the three colour bytes
    // are changed.
    for (int64_t y = r.top; y < r.bottom; ++y)
        for (int64_t x = r.left; x < r.right; ++x) {
            unsigned char* p = capture.GetPtr() + y * capture.GetRowBytes() + x * 4;
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<unsigned char>(random());
        }
}

} // namespace

// After a whole frame, a frame changed in a few rectangles is scaled only
// where the change reaches: the resize picture must equal, byte for byte,
// what scaling every touched cell whole gives.
TEST(PictureDataFrame, ScalingChangedPartsEqualsScalingWholeCells)
{
    // Both reductions and enlargements, including factors the grid does not divide evenly, are run
    // with every listed scaling method.
    struct Geometry {
        const char* name;
        int dispW, dispH, panelW, panelH;
    } const geometries[] = {
        {"1920x1080 onto 1024x768, 15/8 down", 1920, 1080, 1024, 768},
        {"1280x800 onto 1024x768, 5/4 down", 1280, 800, 1024, 768},
        {"1366x768 onto 1024x768, uneven", 1366, 768, 1024, 768},
        {"800x600 onto 1024x768, 32/25 up", 800, 600, 1024, 768},
        {"1024x640 onto 1400x1050, 175/128 up", 1024, 640, 1400, 1050},
    };
    struct Change {
        const char* name;
        // Each change returns display rectangles chosen around cell edges and corners and at the
        // picture's outer corners. Those are the places where a partial rescale would touch
        // neighbouring cells.
        std::vector<tagRECT> (*rects)(const CellGrid& grid, int dispW, int dispH);
    } const changes[] = {
        {"one pixel inside a cell",
         [](const CellGrid& g, int, int) {
             return std::vector<tagRECT>{R(g.edgeX(1) + 7, g.edgeY(1) + 5, g.edgeX(1) + 8, g.edgeY(1) + 6)};
         }},
        {"one pixel left of a cell edge",
         [](const CellGrid& g, int, int) {
             return std::vector<tagRECT>{R(g.edgeX(2) - 1, g.edgeY(1) + 3, g.edgeX(2), g.edgeY(1) + 4)};
         }},
        {"one pixel right of a cell edge",
         [](const CellGrid& g, int, int) {
             return std::vector<tagRECT>{R(g.edgeX(2), g.edgeY(1) + 3, g.edgeX(2) + 1, g.edgeY(1) + 4)};
         }},
        {"a block across a cell corner",
         [](const CellGrid& g, int, int) {
             return std::vector<tagRECT>{R(g.edgeX(1) - 9, g.edgeY(2) - 4, g.edgeX(1) + 5, g.edgeY(2) + 11)};
         }},
        {"a rectangle ending on cell edges",
         [](const CellGrid& g, int, int) {
             return std::vector<tagRECT>{R(g.edgeX(1) + 2, g.edgeY(1) + 2, g.edgeX(2), g.edgeY(2))};
         }},
        {"the top-left display pixel",
         [](const CellGrid&, int, int) { return std::vector<tagRECT>{R(0, 0, 1, 1)}; }},
        {"the bottom-right display pixel",
         [](const CellGrid&, int w, int h) { return std::vector<tagRECT>{R(w - 1, h - 1, w, h)}; }},
        {"the right display column and the bottom row",
         [](const CellGrid&, int w, int h) { return std::vector<tagRECT>{R(w - 1, 0, w, h), R(0, h - 1, w, h)}; }},
        {"two rectangles in one cell and one far away",
         [](const CellGrid& g, int w, int h) {
             return std::vector<tagRECT>{R(g.edgeX(1) + 1, g.edgeY(1) + 1, g.edgeX(1) + 4, g.edgeY(1) + 3),
                                         R(g.edgeX(2) - 6, g.edgeY(2) - 2, g.edgeX(2) - 1, g.edgeY(2) - 1),
                                         R(w - 30, h - 20, w - 10, h - 5)};
         }},
    };
    // Each method is set on both fixtures directly, replacing the one Initialize chose.
    const int methods[] = {CGeometoryMac::kSuperSampling, CGeometoryMac::kLinear, 1, 4, 16};
    unsigned seed = 1;
    for (const Geometry& g : geometries)
        for (int method : methods) {
            // wholeCells rescales every touched cell whole and serves as the reference; parts uses
            // the normal partial path.
            Framed wholeCells(g.dispW, g.dispH, g.panelW, g.panelH), parts(g.dispW, g.dispH, g.panelW, g.panelH);
            wholeCells.data.SetWholeCellResizeForTesting(true);
            for (Framed* f : {&wholeCells, &parts}) {
                f->data.SetResizeTypeForTesting(method);
                CRectList everything;
                everything.Add(0, 0, g.dispW, g.dispH);
                // A whole frame first, so both resize pictures are complete before the partial
                // frames begin.
                ASSERT_EQ(f->data.UpdateDIBAndRect(&f->capture, &everything, 0, 0, true), 0) << g.name;
                ASSERT_EQ(f->data.CreateResizeDIB(), 0) << g.name;
                // If the resize picture were the canvas itself, nothing would be scaled and the
                // comparison would prove nothing.
                ASSERT_NE(f->data.GetResizeDIB(), f->data.GetTrimmedDIB()) << "the picture is scaled";
            }
            // The changes follow one another as frames of one session, first
            // scaled in sequence, then in parallel.
            for (bool parallel : {false, true})
                for (const Change& change : changes) {
                    SCOPED_TRACE(std::string(g.name) + ", " + change.name + ", method " + std::to_string(method) +
                                 (parallel ? ", parallel" : ", in sequence"));
                    for (Framed* f : {&wholeCells, &parts}) {
                        CRectList changed;
                        // The grid is read from each fixture. Both have the same geometry, so they
                        // get the same rectangles.
                        for (const tagRECT& r : change.rects(GridOf(f->data), g.dispW, g.dispH)) {
                            // Every change must lie inside the display.
                            ASSERT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= g.dispW && r.bottom <= g.dispH);
                            // Both fixtures are repainted with the same seed, so their captures
                            // stay equal.
                            Repaint(f->capture, r, seed);
                            changed.Add(&r);
                        }
                        ASSERT_EQ(f->data.UpdateDIBAndRect(&f->capture, &changed, 0, 0, false), 0);
                        ASSERT_EQ(parallel ? f->data.CreateResizeDIBForTBB() : f->data.CreateResizeDIB(), 0);
                    }
                    // The seed changes only after both fixtures have their frame, so every change
                    // paints new pixels while both fixtures get the same ones.
                    ++seed;
                    CDIB* expected = wholeCells.data.GetResizeDIB();
                    CDIB* actual = parts.data.GetResizeDIB();
                    ASSERT_EQ(expected->GetSize(), actual->GetSize());
                    const unsigned char* e = expected->GetPtr();
                    const unsigned char* a = actual->GetPtr();
                    const auto size = static_cast<size_t>(expected->GetSize());
                    // Finds the first differing byte, so a failure reports where in the resize
                    // picture the partial result departs from the whole-cell one.
                    const size_t first = static_cast<size_t>(std::mismatch(a, a + size, e).first - a);
                    EXPECT_EQ(first, size) << "first different byte at x=" << (first % expected->GetRowBytes()) / 4
                                           << " y=" << first / expected->GetRowBytes();
                }
            }
}

TEST(PictureDataFrame, ACellThatFailsToScaleFailsTheResizeOnEveryPath)
{
    Framed f;
    CRectList changed;
    changed.Add(0, 0, 1280, 800);
    ASSERT_EQ(f.data.UpdateDIBAndRect(&f.capture, &changed, 0, 0, true), 0);
    ASSERT_NE(f.data.GetResizeDIB(), f.data.GetTrimmedDIB()) << "the picture is scaled";
    // A method the resize library does not know.
    f.data.SetResizeTypeForTesting(3);
    EXPECT_NE(f.data.CreateResizeDIB(), 0);
    EXPECT_NE(f.data.CreateResizeDIBForTBB(), 0);
    EXPECT_NE(f.data.CreateResizeData(), 0);
    // Switching back to a known method makes the next resizes succeed, so a failed resize does not
    // block later ones.
    f.data.SetResizeTypeForTesting(2);
    EXPECT_EQ(f.data.CreateResizeDIBForTBB(), 0);
    EXPECT_EQ(f.data.CreateResizeData(), 0);
}

TEST(PictureDataFrame, DoubleBufferAlternates)
{
    Framed f;
    // Each call switches to the other of two memory lists. The chunk list returned follows the
    // memory list last handed out: list0 with the first and list1 with the second.
    CMemList* first = f.data.GetEncodeMemory();
    CEncodeChunkList* list0 = f.data.GetEncodeChunkList();
    CMemList* second = f.data.GetEncodeMemory();
    CEncodeChunkList* list1 = f.data.GetEncodeChunkList();
    CMemList* third = f.data.GetEncodeMemory();
    EXPECT_NE(first, second);
    EXPECT_NE(list0, list1);
    // The third call is back on the first memory list, and the chunk list follows it back to
    // list0.
    EXPECT_EQ(first, third);
    EXPECT_EQ(f.data.GetEncodeChunkList(), list0);

    // With double buffering off, repeated calls keep handing out the current memory list and its
    // chunk list.
    f.data.SetUseDoubleBuffer(false);
    EXPECT_EQ(f.data.GetEncodeMemory(), first);
    EXPECT_EQ(f.data.GetEncodeChunkList(), list0);
    EXPECT_EQ(f.data.GetEncodeMemory(), first);
}

TEST(PictureDataFrame, EncodesTheSendRectanglesAndMarksJpegForResend)
{
    Framed f;
    CRectList changed;
    changed.Add(100, 50, 300, 150);
    changed.Add(900, 600, 1000, 700);
    ASSERT_EQ(f.data.UpdateDIBAndRect(&f.capture, &changed, 0, 0, false), 0);
    ASSERT_EQ(f.data.CreateResizeData(), 0);
    // The send rectangles come from the changed area after resizing; encoding must give exactly
    // one chunk for each of them.
    const int sendCount = f.data.GetSendRectList().Size();
    ASSERT_GT(sendCount, 0);
    // With a past time of 2, each chunk's encode time is at least 2000 divided by the number of
    // send rectangles.
    f.data.SetPastTime(2);
    ASSERT_EQ(f.data.CreateSendData(0), 0);
    CEncodeChunkList* list = f.data.GetEncodeChunkList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetSize(), sendCount);
    const auto sends = Rects(f.data.GetSendRectList());
    for (int i = 0; i < sendCount; ++i) {
        CEncodeChunk* chunk = list->GetChunk(i);
        // Added at the front: the list holds the reverse order.
        const tagRECT& expected = sends[static_cast<size_t>(sendCount - 1 - i)];
        EXPECT_EQ(chunk->GetRect().left, expected.left);
        EXPECT_EQ(chunk->GetRect().top, expected.top);
        EXPECT_EQ(chunk->GetEncodeType(), 0);
        EXPECT_EQ(chunk->GetBpp(), 32);
        EXPECT_GT(chunk->GetEncodeSize(), 0u);
        // A chunk's buffer holds the head padding followed by the encoded bytes, and nothing else.
        EXPECT_EQ(chunk->GetBufferSize(), static_cast<int>(chunk->GetEncodeSize()) + chunk->GetHeadPaddingSize());
        EXPECT_GE(chunk->GetEncodeTime(), 2000 / sendCount);
        // JPEG data starts with the start-of-image marker.
        EXPECT_EQ(chunk->GetBuffer()[chunk->GetHeadPaddingSize()], 0xFF);
    }
    // Chunks in the picture type mark their cells for a later resend.
    bool anyMarked = false;
    for (int i = 0; i < f.data.GetResendMatrix().GetBlockNumX() * f.data.GetResendMatrix().GetBlockNumY(); ++i)
        anyMarked = anyMarked || f.data.GetResendMatrix().IsMarked(i);
    EXPECT_TRUE(anyMarked);

    // The resend goes out in the flat encoding and marks nothing again.
    ASSERT_EQ(f.data.UpdateResendRectList(2), 0);
    ASSERT_TRUE(f.data.IsExistUpdateRects());
    // The resend data is built from the picture set here before CreateResizeData runs.
    f.data.SetTrimmDIB(&f.capture);
    ASSERT_EQ(f.data.CreateResizeData(), 0);
    ASSERT_EQ(f.data.CreateSendData(2), 0);
    EXPECT_GT(f.data.GetEncodeChunkList()->GetSize(), 0);
    // Resends continue until the walk gives no more rectangles; each pass is resized and encoded
    // in the flat encoding.
    while (f.data.UpdateResendRectList(2) == 0 && f.data.IsExistUpdateRects()) {
        ASSERT_EQ(f.data.CreateResizeData(), 0);
        ASSERT_EQ(f.data.CreateSendData(2), 0);
    }
    // Flat resend chunks mark nothing, so the marks run out and the walk ends.
    for (int i = 0; i < f.data.GetResendMatrix().GetBlockNumX() * f.data.GetResendMatrix().GetBlockNumY(); ++i)
        EXPECT_FALSE(f.data.GetResendMatrix().IsMarked(i)) << i;
}

namespace {

// Compressors that write a few bytes of their call number; the second call
// of the frame fails.
int gCompressCalls = 0;
// Writes its call number into 4 bytes of output and returns 4. Call 2 returns -1 to make that
// rectangle fail. The counter is shared by every instance and reset by the test.
class NumberingCompressor : public CPictureCompressor {
public:
    int compress(unsigned char* out, unsigned char*, int, int, int) override
    {
        const int call = ++gCompressCalls;
        if (call == 2)
            return -1;
        std::memset(out, call, 4);
        return 4;
    }
    // Asks for the bit depth it is given, so the data is passed on without conversion.
    int getRequiredBpp(int bpp) override { return bpp; }
};
// Ignores its argument and makes a new compressor on each call.
CPictureCompressor* NumberingFactory(int) { return new NumberingCompressor(); }

} // namespace

TEST(PictureDataFrame, FailedRectangleIsLeftOutOfTheFrame)
{
    // The hook installs the factory for this test's scope only, so later tests get the normal
    // compressors.
    lumora::test::ScopedTestHook hook(CPictureEncoder::InstallCompressorFactoryForTesting, NumberingFactory);
    Framed f;
    f.data.SetEncodeType(0);
    f.data.GetSendRectList().Add(0, 0, 64, 64);
    f.data.GetSendRectList().Add(64, 0, 128, 64);
    f.data.GetSendRectList().Add(128, 0, 192, 64);
    // Reset right before encoding, so the second rectangle is the one that fails.
    gCompressCalls = 0;
    EXPECT_EQ(f.data.DoEncoding(), 0); // the last rectangle's result
    CEncodeChunkList* list = f.data.GetEncodeChunkList();
    // The failed second rectangle leaves no chunk, and encoding goes on with the third.
    ASSERT_EQ(list->GetSize(), 2);
    // Front insertion: the third, then the first.
    EXPECT_EQ(list->GetChunk(0)->GetRect().left, 128);
    EXPECT_EQ(list->GetChunk(0)->GetBuffer()[list->GetChunk(0)->GetHeadPaddingSize()], 3);
    EXPECT_EQ(list->GetChunk(1)->GetRect().left, 0);
    EXPECT_EQ(list->GetChunk(1)->GetBuffer()[list->GetChunk(1)->GetHeadPaddingSize()], 1);
    // The chunk's size is what compress returned.
    EXPECT_EQ(list->GetChunk(1)->GetEncodeSize(), 4u);

    // A rectangle reaching outside the resize picture is left out too.
    f.data.GetSendRectList().Clear();
    // 1000 to 1100 runs past the 1024-wide resize picture, so this rectangle is dropped before any
    // compression.
    f.data.GetSendRectList().Add(1000, 700, 1100, 768);
    f.data.GetSendRectList().Add(0, 0, 16, 16);
    // Starting at 10 means calls are numbered 11 and up and none of them fails, so only the bounds
    // check can drop a rectangle here.
    gCompressCalls = 10;
    EXPECT_EQ(f.data.DoEncoding(), 0);
    ASSERT_EQ(f.data.GetEncodeChunkList()->GetSize(), 1);
    EXPECT_EQ(f.data.GetEncodeChunkList()->GetChunk(0)->GetRect().left, 0);
}

TEST(PictureDataFrame, ParallelJpegEncodingMatchesSequential)
{
    Framed a, b;
    CRectList changed;
    changed.Add(0, 0, 1280, 800);
    for (Framed* f : {&a, &b}) {
        f->data.SetEncodeType(0);
        ASSERT_EQ(f->data.UpdateDIBAndRect(&f->capture, &changed, 0, 0, true), 0);
        ASSERT_EQ(f->data.CreateResizeDIB(), 0);
        // More than one send rectangle, so the parallel path really has several rectangles to
        // share out.
        ASSERT_GT(f->data.CreateResizeRect(), 1);
    }
    ASSERT_EQ(a.data.DoEncoding(), 0);
    ASSERT_EQ(b.data.DoEncodingJPEGForTBB(), 0);
    CEncodeChunkList* la = a.data.GetEncodeChunkList();
    CEncodeChunkList* lb = b.data.GetEncodeChunkList();
    ASSERT_EQ(la->GetSize(), a.data.GetSendRectList().Size());
    ASSERT_EQ(la->GetSize(), lb->GetSize());
    // The chunks must match one by one: same order, rectangles, sizes, types and bytes.
    for (int i = 0; i < la->GetSize(); ++i) {
        CEncodeChunk* ca = la->GetChunk(i);
        CEncodeChunk* cb = lb->GetChunk(i);
        EXPECT_EQ(ca->GetRect().left, cb->GetRect().left) << i;
        EXPECT_EQ(ca->GetRect().top, cb->GetRect().top) << i;
        ASSERT_EQ(ca->GetEncodeSize(), cb->GetEncodeSize()) << i;
        EXPECT_EQ(ca->GetEncodeType(), cb->GetEncodeType()) << i;
        EXPECT_EQ(std::memcmp(ca->GetBuffer() + ca->GetHeadPaddingSize(), cb->GetBuffer() + cb->GetHeadPaddingSize(),
                              ca->GetEncodeSize()),
                  0)
            << i;
    }
    // Both marked the same resend cells.
    const CRectMatrix& ma = a.data.GetResendMatrix();
    const CRectMatrix& mb = b.data.GetResendMatrix();
    // The parallel path must mark exactly the resend cells the sequential one marks.
    for (int i = 0; i < ma.GetBlockNumX() * ma.GetBlockNumY(); ++i)
        EXPECT_EQ(ma.IsMarked(i), mb.IsMarked(i)) << i;
}

namespace {

// Compressors whose output takes a set number of bytes per pixel, so a
// rectangle's chunk can be made too long for the Tight length field.
std::atomic<int> gBytesPerPixel{6};
// Output is width × height × gBytesPerPixel bytes, each set to the low byte of the height. A
// chunk's size and first byte therefore show the band it was made from.
class SizedCompressor : public CPictureCompressor {
public:
    int compress(unsigned char* out, unsigned char*, int width, int height, int) override
    {
        const int count = width * height * gBytesPerPixel.load();
        std::memset(out, height & 0xFF, static_cast<size_t>(count));
        return count;
    }
    int getRequiredBpp(int bpp) override { return bpp; }
};
CPictureCompressor* SizedFactory(int) { return new SizedCompressor(); }

} // namespace

// Chunk lengths are carried in three bytes of 7, 7 and 8 bits (see TightChunksOf), at most 22
// bits. The cases push a rectangle's output past kTightMaxEncodedSize to test the split into
// bands.
TEST(PictureDataFrame, OversizedTightChunkIsSentAsBands)
{
    lumora::test::ScopedTestHook hook(CPictureEncoder::InstallCompressorFactoryForTesting, SizedFactory);
    // Rectangles up to the whole picture, so one chunk can exceed the limit.
    RectRules whole;
    whole.maxW = 1024;
    whole.maxH = 768;
    RectRules aligned16 = whole;
    aligned16.alignY = 16;
    aligned16.unitH = 16;
    RectRules tallMinimum = whole;
    tallMinimum.minH = 400;
    struct Case {
        const char* name;
        RectRules rules;
        tagRECT rect;
        int bytesPerPixel;
        std::vector<std::pair<int, int>> bands; // top and bottom, in send order
    } const cases[] = {
        {"fits", whole, R(0, 0, 1024, 512), 7, {{0, 512}}},
        {"halves", whole, R(0, 0, 1024, 768), 6, {{0, 384}, {384, 768}}},
        {"halves again", whole, R(0, 0, 1024, 704), 12, {{0, 176}, {176, 352}, {352, 528}, {528, 704}}},
        {"rounded to the alignment", aligned16, R(0, 0, 1024, 752), 6, {{0, 368}, {368, 752}}},
        {"below the minimum height", tallMinimum, R(0, 0, 1024, 768), 6, {}},
    };
    for (const Case& c : cases) {
        gBytesPerPixel = c.bytesPerPixel;
        for (bool parallel : {false, true}) {
            // A new fixture for each path, so the chunks from one run never mix with the other's.
            Framed f(1280, 800, 1024, 768, c.rules);
            f.data.SetEncodeType(0);
            f.data.GetSendRectList().Add(c.rect.left, c.rect.top, c.rect.right, c.rect.bottom);
            const int result = parallel ? f.data.DoEncodingJPEGForTBB() : f.data.DoEncoding();
            // Only the sequential result is checked; the parallel run is judged by its chunks
            // alone.
            if (!parallel) {
                EXPECT_EQ(result, c.bands.empty() ? -1 : 0) << c.name;
            }
            CEncodeChunkList* list = f.data.GetEncodeChunkList();
            ASSERT_EQ(list->GetSize(), static_cast<int>(c.bands.size())) << c.name << " parallel " << parallel;
            for (size_t i = 0; i < c.bands.size(); ++i) {
                // Front insertion: the list holds the last band first.
                CEncodeChunk* chunk = list->GetChunk(static_cast<int>(c.bands.size() - 1 - i));
                const tagRECT& r = chunk->GetRect();
                EXPECT_EQ(r.left, c.rect.left) << c.name;
                EXPECT_EQ(r.right, c.rect.right) << c.name;
                EXPECT_EQ(r.top, c.bands[i].first) << c.name << " band " << i;
                EXPECT_EQ(r.bottom, c.bands[i].second) << c.name << " band " << i;
                // Every band fits under the limit, and its size is exactly what the compressor
                // produced for it.
                EXPECT_LE(chunk->GetEncodeSize(), picture_stream::kTightMaxEncodedSize) << c.name;
                EXPECT_EQ(chunk->GetEncodeSize(),
                          static_cast<unsigned int>((r.right - r.left) * (r.bottom - r.top) * c.bytesPerPixel));
                // The first data byte is the band height's low byte, which shows the compressor
                // was called on the band and not on the whole rectangle.
                EXPECT_EQ(chunk->GetBuffer()[chunk->GetHeadPaddingSize()], (r.bottom - r.top) & 0xFF) << c.name;
            }
        }
    }
}

namespace {

// Walks a framed picture message (clear) and gives each chunk's Tight
// control byte and length; a chunk of another kind gives control 0.
std::vector<std::pair<int, uint32_t>> TightChunksOf(const framing_test::Bytes& message)
{
    std::vector<std::pair<int, uint32_t>> chunks;
    // The message starts with 24 header bytes; the big-endian chunk count is in the last two.
    EXPECT_GE(message.size(), 24u);
    if (message.size() < 24)
        return chunks;
    const int count = message[22] << 8 | message[23];
    size_t at = 24;
    for (int i = 0; i < count; ++i) {
        // Each chunk starts with a 16-byte header. Bytes 8 to 11 hold the big-endian encoding and
        // byte 12 the Tight control.
        EXPECT_LE(at + 16, message.size()) << "chunk " << i;
        if (at + 16 > message.size())
            break;
        const uint32_t encoding = static_cast<uint32_t>(message[at + 8]) << 24 | message[at + 9] << 16 |
                                  message[at + 10] << 8 | message[at + 11];
        // Reading stops at the first chunk of another kind, and that chunk is returned as control
        // 0. The final position check then fails, because the reader is not at the end.
        if (encoding != picture_stream::kTightEncoding) {
            chunks.emplace_back(0, 0);
            break;
        }
        // The length is packed low bits first: 7 bits from byte 13, 7 from byte 14 and all 8 of
        // byte 15. The top bit of the first two bytes is not part of the length.
        const uint32_t length = (message[at + 13] & 0x7Fu) | (message[at + 14] & 0x7Fu) << 7 |
                                static_cast<uint32_t>(message[at + 15]) << 14;
        chunks.emplace_back(message[at + 12], length);
        // Moves past the header and the chunk data, so the next chunk is read right after.
        at += 16 + length;
    }
    // After the last chunk the reader must be exactly at the end of the message, with nothing left
    // over or cut off.
    EXPECT_EQ(at, message.size());
    return chunks;
}

} // namespace

// Every projector lists LZO, whose compressor gives no bytes: the flat
// rectangles and the resends go out as JPEG chunks with data.
TEST(PictureDataFrame, AllLzoConditionSendsNoEmptyLzoChunk)
{
    Framed f;
    CPictureData::ConditionForTesting lzo;
    lzo.raw = 0;
    lzo.pic = 2311;  // JPEG
    lzo.flat = 3079; // LZO
    lzo.lzo = true;
    lzo.zlib = true;
    lzo.smoothThreshold = 100; // every large rectangle is flat
    // Replaces the condition Initialize derived from the capabilities, after the fixture has
    // already built its geometry.
    f.data.SetConditionForTesting(lzo);

    CPictureControlCommand command;
    framing_test::Sink sink;
    _PCONSETUP_PARAM param = framing_test::Record(0);
    // The command writes its framed output into the sink. The sink's static functions and the
    // sink's address are passed to it here.
    ASSERT_EQ(command.Setup(&param, framing_test::Sink::Send, framing_test::Sink::FrameSize, &sink), 0);
    // Sends the current chunk list and checks that the message has one chunk per list entry. Every
    // chunk must be Tight with the JPEG control and a nonzero length.
    auto sendAndCheck = [&](const char* what) {
        CEncodeChunkList* list = f.data.GetEncodeChunkList();
        ASSERT_GT(list->GetSize(), 0) << what;
        sink.clear();
        ASSERT_EQ(command.SendPictureCommand(list), 0) << what;
        const auto chunks = TightChunksOf(sink.all());
        ASSERT_EQ(static_cast<int>(chunks.size()), list->GetSize()) << what;
        for (const auto& [control, length] : chunks) {
            EXPECT_EQ(control, picture_stream::kTightControlJPEG) << what;
            EXPECT_GT(length, 0u) << what;
        }
    };

    CRectList changed;
    changed.Add(100, 50, 300, 150);
    changed.Add(600, 400, 900, 700);
    ASSERT_EQ(f.data.UpdateDIBAndRect(&f.capture, &changed, 0, 0, false), 0);
    ASSERT_EQ(f.data.CreateResizeData(), 0);
    ASSERT_EQ(f.data.CreateSendData(0), 0);
    sendAndCheck("frame");

    int resends = 0;
    // Capped at 64 passes so a resend walk that never ends cannot hang the test.
    while (f.data.UpdateResendRectList(2) == 0 && f.data.IsExistUpdateRects() && resends < 64) {
        f.data.SetTrimmDIB(&f.capture);
        ASSERT_EQ(f.data.CreateResizeData(), 0);
        ASSERT_EQ(f.data.CreateSendData(2), 0);
        sendAndCheck("resend");
        ++resends;
    }
    // The JPEG frame must have marked cells, or this loop would never test a resend.
    EXPECT_GT(resends, 0);
}
