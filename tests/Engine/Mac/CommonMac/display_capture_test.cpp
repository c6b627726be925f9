/*
 * Unit tests for the Mac display layer, run against a FakeDisplaySystem that each test installs.
 * The manager builds, updates and checks its display list from the fake's geometry. CDisplayMac
 * capture passes turn the fake's fills and damage into block-aligned update rectangles and into
 * pixels in the display image. A display must go through StartCapture before DoCapture reports
 * updates, and the fixture destroys the manager before it uninstalls the fake. Other tests pin the
 * partition sizes, the CRC check value, the stream reader's copy rules, the reconfiguration
 * callback, cursor image conversion and a frame-buffer reader that has no functions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "CDisplayMac.h"
#include "CDisplayManagerMac.h"
#include "CToolMac.h"
#include "Platform/Display/Display.h"

using namespace lumora::platform;

namespace {

// Copies the rectangles out of the list, which holds pointers, so tests can index them and compare
// them by value.
std::vector<tagRECT> RectsOf(CRectList* list)
{
    std::vector<tagRECT> out;
    for (tagRECT* r : list->GetList())
        out.push_back(*r);
    return out;
}

// CRectList::EqualRect takes pointers; this wrapper lets tests compare against rectangles built
// from braces.
bool Same(const tagRECT& a, const tagRECT& b) { return CRectList::EqualRect(&a, &b); }

class DisplayFixture : public ::testing::Test {
protected:
    // Once the fake is installed here, every display the manager sees comes from it.
    void SetUp() override { InstallDisplaySystemForTesting(&fake); }
    void TearDown() override
    {
        // The manager and its displays are destroyed while the fake is still installed. The OS
        // version override is then set back to 0 so it does not carry into the next test.
        manager.reset();
        InstallDisplaySystemForTesting(nullptr);
        CDisplayMac::SetOSVersionForTesting(0);
    }
    // Adds a display, or replaces the geometry of an id that already exists; tests use this to
    // change a display's width in place.
    void AddDisplay(DisplayId id, int x, int y, int w, int h, bool main, int bpp = 32)
    {
        fake.SetGeometry(id, DisplayGeometry{x, y, w, h, bpp, main});
    }
    FakeDisplaySystem fake;
    std::unique_ptr<CDisplayManagerMac> manager = std::make_unique<CDisplayManagerMac>();
};

TEST_F(DisplayFixture, ListCreateUpdateAndDeleteLeaveCapturingDisplaysAlone)
{
    AddDisplay(7, 0, 0, 640, 480, true);
    AddDisplay(3, 640, 0, 320, 240, false);
    // Displays are added as 7 then 3 but are listed by ascending id, so index 0 is display 3.
    ASSERT_EQ(manager->CreateDisplayList(), 0);
    ASSERT_EQ(manager->GetDisplayCount(), 2);
    _ENGINE_DISPLAYINFO info;
    // The 0xAB fill shows which bytes each call writes.
    std::memset(&info, 0xAB, sizeof info);
    manager->GetDisplayInfo(0, &info);
    EXPECT_EQ(info.nSize, 1064u);
    EXPECT_EQ(info.nDisplayID, 3u) << "ascending id order";
    EXPECT_EQ(info.nScreenX, 640);
    EXPECT_EQ(info.nWidth, 320);
    EXPECT_EQ(info.nBpp, 32);
    EXPECT_EQ(info.nEnable, 1);
    EXPECT_EQ(info.nStatus, 1);
    EXPECT_EQ(info.reserved[0], 0) << "the manager copies a zero-filled record";
    std::memset(&info, 0xAB, sizeof info);
    // Display 7, the main one, reports nStatus 0 where display 3 reported 1.
    manager->GetDisplay(7)->GetDisplayInfo(&info);
    EXPECT_EQ(info.nStatus, 0);
    EXPECT_EQ(info.reserved[0], 0xAB) << "the display leaves the rest as the caller made it";
    std::memset(&info, 0x5A, sizeof info);
    manager->GetDisplayInfo(5, &info);
    EXPECT_EQ(info.nSize, 0x5A5A5A5Au) << "no display at index 5: untouched";
    // Index -1 selects the main display, here 7.
    EXPECT_EQ(manager->GetDisplay(-1)->GetDisplayID(), 7u);

    // 3 is captured, 7 not: both disappear; only 7 is deleted.
    manager->GetDisplay(3)->StartCapture();
    fake.RemoveDisplay(3);
    fake.RemoveDisplay(7);
    AddDisplay(9, 0, 0, 800, 600, false);
    // Display 3 is kept because it is capturing, even though it left the fake; 7 is dropped and 9
    // is added. No remaining display is main, so -1 finds none.
    EXPECT_TRUE(manager->UpdateDisplayList());
    EXPECT_NE(manager->GetDisplay(3), nullptr);
    EXPECT_EQ(manager->GetDisplay(7), nullptr);
    EXPECT_NE(manager->GetDisplay(9), nullptr);
    EXPECT_EQ(manager->GetDisplay(-1), nullptr) << "no main display left";
    manager->GetDisplay(3)->EndCapture();
    // Once capture has ended, the next update drops the vanished display 3.
    manager->UpdateDisplayList();
    EXPECT_EQ(manager->GetDisplay(3), nullptr);
}

TEST_F(DisplayFixture, AtMostTenDisplays)
{
    // Eleven displays with id 1 as main; the list stops at ten.
    for (DisplayId id = 1; id <= 11; ++id)
        AddDisplay(id, 0, 0, 100, 100, id == 1);
    ASSERT_EQ(manager->CreateDisplayList(), 0);
    EXPECT_EQ(manager->GetDisplayCount(), 10);
    // A fake with no displays makes CreateDisplayList fail with -1.
    FakeDisplaySystem empty;
    InstallDisplaySystemForTesting(&empty);
    CDisplayManagerMac other;
    EXPECT_EQ(other.CreateDisplayList(), -1);
    // The fake goes back in before empty leaves scope, so the installed pointer never outlives its
    // object.
    InstallDisplaySystemForTesting(&fake);
}

// One row of the change table: whether display 1 vanishes, whether it is capturing, the width
// stored in the display object, the width the fake then reports, and the expected result of
// CheckChangingDisplaySetting.
struct ChangeCase {
    const char* name;
    bool remove;
    bool capturing;
    int storedWidth;
    int newWidth;
    int expected;
};

class ChangeCheck : public DisplayFixture, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeCheck, GivesTheTableResult)
{
    const ChangeCase& c = GetParam();
    AddDisplay(1, 0, 0, 640, 480, true);
    ASSERT_EQ(manager->CreateDisplayList(), 0);
    AddDisplay(2, 640, 0, 640, 480, false); // the online list stays readable
    CDisplay* display = manager->GetDisplay(1);
    // The width stored in the display, not the fake's, is what the check compares the fake's new
    // width against.
    display->SetWidth(c.storedWidth);
    if (c.capturing)
        display->StartCapture();
    if (c.remove)
        fake.RemoveDisplay(1);
    else
        AddDisplay(1, 0, 0, c.newWidth, 480, true);
    EXPECT_EQ(display->CheckChangingDisplaySetting(), c.expected);
    // IsChangeResolution is set for every nonzero result, -1 and 2 included.
    EXPECT_EQ(display->IsChangeResolution(), c.expected != 0);
    display->EndCapture();
}

// Traced rows: a vanished display gives 2, or -1 while capturing. A stored width of 0 growing to
// 640 while capturing gives -1. A change from 640 to 800 gives 1 with or without capture, and
// equal widths give 0.
INSTANTIATE_TEST_SUITE_P(Table, ChangeCheck,
                         ::testing::Values(ChangeCase{"NotFound", true, false, 640, 0, 2},
                                           ChangeCase{"NotFoundWhileCapturing", true, true, 640, 0, -1},
                                           ChangeCase{"GrownWhileCapturing", false, true, 0, 640, -1},
                                           ChangeCase{"Changed", false, false, 640, 800, 1},
                                           ChangeCase{"ChangedWhileCapturing", false, true, 640, 800, 1},
                                           ChangeCase{"Unchanged", false, false, 640, 640, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DisplayFixture, ManagerCheckAddsNewOnlineDisplaysAndParameterFour)
{
    AddDisplay(1, 0, 0, 640, 480, true);
    ASSERT_EQ(manager->CreateDisplayList(), 0);
    // Nothing has changed since the list was built, so the result is 0; adding display 2 to the
    // fake afterwards makes the same check return 1.
    EXPECT_EQ(manager->CheckChangingDisplaySettings(), 0);
    AddDisplay(2, 640, 0, 640, 480, false);
    EXPECT_EQ(manager->CheckChangingDisplaySettings(), 1);
    int32_t record[4] = {16, 4, -1, 1};
    // The 16-byte record of four ints is accepted with result 0, yet display 1 still reports
    // layered capture off.
    EXPECT_EQ(manager->SetDisplayParametersInfo(PARAM_LAYEREDWINDOW, record, 16), 0);
    EXPECT_FALSE(manager->GetDisplay(1)->IsCaptureLayered()) << "layered capture stays off here";
}

struct PartitionCase {
    // Panel size and partition go in; the expected partition width and height come out.
    int panelWidth, panelHeight, partition, width, height;
};

TEST(DisplayPartition, HalvesByPartition)
{
    // Traced against the 800x600 display: on a 1920x1080 panel, partition 2 halves the width, 4
    // halves both sides, and 1 and 3 keep the full panel. With a 0x0 panel, partition 2 halves the
    // display's own width, 800 to 400.
    const PartitionCase cases[] = {
        {1920, 1080, 1, 1920, 1080}, {1920, 1080, 2, 960, 1080}, {1920, 1080, 3, 1920, 1080},
        {1920, 1080, 4, 960, 540},   {0, 0, 2, 400, 600},
    };
    for (const PartitionCase& c : cases) {
        CDisplay display;
        display.SetWidth(800);
        display.SetHeight(600);
        display.SetPanelWidth(c.panelWidth);
        display.SetPanelHeight(c.panelHeight);
        display.SetPanelPartition(c.partition);
        EXPECT_EQ(display.GetPartitionWidth(), c.width) << c.partition;
        EXPECT_EQ(display.GetPartitionHeight(), c.height) << c.partition;
    }
}

TEST(DisplayCrc, CheckValue)
{
    const char text[] = "123456789";
    // The length 9 leaves out the string's terminating zero; the expected value pins the checksum
    // over the nine digits.
    EXPECT_EQ(CDisplay::CalcCRC32(reinterpret_cast<const unsigned char*>(text), 9), 0x89A1897Fu);
}

class CaptureFixture : public DisplayFixture {
protected:
    // Each capture test starts with one 320x240 main display already in the list.
    void SetUp() override
    {
        DisplayFixture::SetUp();
        AddDisplay(1, 0, 0, 320, 240, true);
        ASSERT_EQ(manager->CreateDisplayList(), 0);
        display = static_cast<CDisplayMac*>(manager->GetDisplay(1));
    }
    CDisplayMac* display = nullptr;
};

TEST_F(CaptureFixture, DamageComesBackBlockAlignedAtTheMarginOffsets)
{
    fake.Damage(1, {{5, 5, 10, 10}}); // before StartCapture: ignored
    display->UpdateClientResolution(1920, 1200); // 16:10 panel: bands left and right of 4:3
    ASSERT_EQ(display->StartCapture(), 0);
    EXPECT_EQ(display->GetCaptureMethod(), CDisplayMac::kMethodDisplayStream);
    const int ox = display->GetMarginOffsetX(), oy = display->GetMarginOffsetY();
    // The client's wider aspect puts margins on the left and right only, so the x offset is
    // positive and the y offset is 0.
    EXPECT_GT(ox, 0);
    EXPECT_EQ(oy, 0);
    ASSERT_EQ(display->DoCapture(false), 0);
    // The damage sent before StartCapture does not show up in the first pass.
    EXPECT_EQ(display->GetUpdateRectList(false)->Size(), 0);

    fake.Fill(1, {20, 30, 10, 5}, 0x00112233);
    // DisplayRect is x, y, width, height; the update list holds left, top, right, bottom, shifted
    // by the margins.
    fake.Damage(1, {{20, 30, 10, 5}, {300, 230, 100, 100}});
    ASSERT_EQ(display->DoCapture(false), 0);
    auto rects = RectsOf(display->GetUpdateRectList(false));
    ASSERT_EQ(rects.size(), 2u);
    // Aligned to 16 pixels: x 20..30 becomes 16..32 and y 30..35 becomes 16..48.
    EXPECT_TRUE(Same(rects[0], {16 + ox, 16 + oy, 32 + ox, 48 + oy}));
    // x 300..400 aligns to 288..400 and is cut at 320; y 230..330 aligns to 224..330 and is cut at
    // 240.
    EXPECT_TRUE(Same(rects[1], {288 + ox, 224 + oy, 320 + ox, 240 + oy})) << "clipped to the display";
    CDIB* image = display->GetDisplayImage();
    uint32_t pixel = 0;
    // Reads the 4-byte pixel at display (21, 31), inside the fill, through the margin offsets and
    // the image's row pitch.
    std::memcpy(&pixel, image->GetPtr() + size_t(31 + oy) * image->GetRowBytes() + (21 + ox) * 4, 4);
    EXPECT_EQ(pixel, 0x00112233u);
    EXPECT_EQ(display->GetCaptureOffsetY(), oy);

    display->EndCapture();
    fake.Damage(1, {{0, 0, 10, 10}}); // after EndCapture: no stream, nothing marked
    EXPECT_EQ(display->DoCapture(false), -1);
}

TEST_F(CaptureFixture, ThreeHundredAreasTakeTwoPasses)
{
    // A display 32 pixels wide and 9600 tall leaves room for 300 separate areas.
    fake.SetGeometry(1, DisplayGeometry{0, 0, 32, 16 * 600, 32, true});
    display->SetChangeResolution(true);
    // Flags a resolution change, then has the display take the new geometry before capture starts.
    ASSERT_TRUE(display->UpdateDisplaySetting());
    ASSERT_EQ(display->StartCapture(), 0);
    std::vector<DisplayRect> dirty;
    // Areas 32 pixels apart stay apart after 16-pixel alignment; each becomes 0..16 by
    // i*32..i*32+16, so 300 rectangles are due.
    for (int i = 0; i < 300; ++i)
        dirty.push_back({0, i * 32, 4, 4});
    fake.Damage(1, dirty);
    ASSERT_EQ(display->DoCapture(false), 0);
    // One pass reports 256 rectangles and the next pass the other 44, for 256 + 44 = 300.
    EXPECT_EQ(display->GetUpdateRectList(false)->Size(), 256);
    ASSERT_EQ(display->DoCapture(false), 0);
    EXPECT_EQ(display->GetUpdateRectList(false)->Size(), 44);
    display->EndCapture();
}

TEST_F(CaptureFixture, CapturedDisplayIsReadWholeAndSameBitmapSendsNothing)
{
    ASSERT_EQ(display->StartCapture(), 0);
    fake.Fill(1, {0, 0, 320, 240}, 0x00808080);
    fake.Damage(1, {{0, 0, 1, 1}}); // a first frame for the reader
    // While the fake marks the display as captured, the pass reports the whole display as one
    // rectangle.
    fake.SetCaptured(1, true);
    ASSERT_EQ(display->DoCapture(false), 0);
    auto rects = RectsOf(display->GetUpdateRectList(false));
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_TRUE(Same(rects[0], {0, 0, 320, 240}));
    ASSERT_EQ(display->DoCapture(false), 0);
    EXPECT_EQ(display->GetUpdateRectList(false)->Size(), 0) << "identical bitmap";
    display->EndCapture();
}

TEST_F(CaptureFixture, StoppedStreamIsMadeAgainAndFailedStreamFailsThePass)
{
    ASSERT_EQ(display->StartCapture(), 0);
    // Counts streams before the stop, so the rebuilt stream shows as exactly one more.
    const int made = fake.StreamsCreated();
    fake.StopStreams(1);
    EXPECT_FALSE(display->GetPixReaderForTesting()->isReady());
    // The pass rebuilds the stopped stream and still succeeds.
    ASSERT_EQ(display->DoCapture(false), 0);
    EXPECT_EQ(fake.StreamsCreated(), made + 1);
    EXPECT_TRUE(display->GetPixReaderForTesting()->isReady());
    fake.StopStreams(1);
    fake.FailStreamCreation(true);
    // With stream creation failing, the whole pass returns -1.
    EXPECT_EQ(display->DoCapture(false), -1);
    display->EndCapture();
}

TEST_F(CaptureFixture, StreamReaderLeavesDestinationUntouchedWithoutMatchingFrame)
{
    fake.Fill(1, {0, 0, 320, 240}, 0x00445566);
    // The reader is used directly, outside any capture pass.
    CGDisplayStreamPixReader reader(1, nullptr);
    ASSERT_TRUE(reader.isReady());
    std::vector<unsigned char> dest(64 * 4, 0xEE);
    // Pixel size 4 over an 8x8 rectangle at 32 bytes per row, before any frame has arrived.
    reader.readPix(4, tagRECT{0, 0, 8, 8}, dest.data(), 32);
    EXPECT_EQ(dest[0], 0xEE) << "before the first frame";
    // A damage call with no rectangles still delivers a frame.
    fake.Damage(1, {});
    reader.readPix(2, tagRECT{0, 0, 8, 8}, dest.data(), 32);
    EXPECT_EQ(dest[0], 0xEE) << "another pixel size";
    // The right edge, 330, lies past the 320-wide frame, so only x 316..319 are copied. That is 16
    // bytes: byte 0 holds the fill's lowest byte and byte 16 is left untouched.
    reader.readPix(4, tagRECT{316, 0, 330, 1}, dest.data(), 64);
    EXPECT_EQ(dest[0], 0x66);
    EXPECT_EQ(dest[16], 0xEE) << "clipped to the frame copy";
    // The frame size follows the display.
    fake.SetGeometry(1, DisplayGeometry{0, 0, 640, 480, 32, true});
    fake.Fill(1, {600, 400, 8, 8}, 0x00010203);
    fake.Damage(1, {});
    // Pixel (600, 400) exists only in the grown 640x480 frame.
    reader.readPix(4, tagRECT{600, 400, 601, 401}, dest.data(), 4);
    EXPECT_EQ(dest[0], 0x03);
}

TEST_F(CaptureFixture, WholeDisplayReadOnTenTen)
{
    // With this OS version override, a 1x1 damage still gives one update rectangle, and the far
    // corner pixel (319, 239) must hold the fill.
    CDisplayMac::SetOSVersionForTesting(0x0A0A05);
    ASSERT_EQ(display->StartCapture(), 0);
    fake.Fill(1, {0, 0, 320, 240}, 0x00ABCDEF);
    fake.Damage(1, {{0, 0, 1, 1}});
    ASSERT_EQ(display->DoCapture(false), 0);
    EXPECT_EQ(display->GetUpdateRectList(false)->Size(), 1);
    CDIB* image = display->GetDisplayImage();
    const int oy = display->GetMarginOffsetY(), ox = display->GetMarginOffsetX();
    EXPECT_EQ(image->GetPtr()[size_t(239 + oy) * image->GetRowBytes() + (319 + ox) * 4], 0xEF)
        << "the whole display was read";
    display->EndCapture();
}

TEST_F(DisplayFixture, ReconfigurationReachesTheCallback)
{
    AddDisplay(1, 0, 0, 640, 480, true);
    // Static so the lambda, which captures nothing, can reach it; it is cleared because it keeps
    // its contents across repeated runs.
    static std::vector<uint32_t> flags;
    flags.clear();
    manager->Initialize(3);
    // Before a callback is set, a reconfiguration reaches nothing.
    fake.NotifyReconfiguration(1, kDisplaySetModeFlag);
    EXPECT_TRUE(flags.empty()) << "no callback yet";
    int context = 0;
    manager->SetCallbackDisplayChange([](void*, uint32_t f) { flags.push_back(f); }, &context);
    fake.NotifyReconfiguration(1, kDisplaySetModeFlag);
    EXPECT_EQ(flags, (std::vector<uint32_t>{kDisplaySetModeFlag}));
    // After UnInitialize, reconfigurations no longer reach the callback.
    manager->UnInitialize();
    fake.NotifyReconfiguration(1, kDisplaySetModeFlag);
    EXPECT_EQ(flags.size(), 1u);
}

TEST_F(DisplayFixture, MouseCursorSpareBufferInversionAndHiddenCursor)
{
    // A 2x1 image at 8 bytes per row: a black pixel, then one with bytes 10, 20, 30, 0.
    CursorImage image;
    image.width = 2;
    image.height = 1;
    image.rowBytes = 8;
    image.pixels = {0, 0, 0, 0, 10, 20, 30, 0};
    fake.SetCursor(image, 1);
    fake.SetCursorPosition(100, 50);
    MouseCursor cursor;
    // The first update under cursor number 1 reports a change.
    EXPECT_TRUE(cursor.update());
    const CursorData* data = cursor.getCurrentCursorData();
    EXPECT_EQ(data->data[3], 0) << "black stays transparent";
    // The non-black pixel's first byte is inverted, 255 - 10 = 245, and its fourth byte becomes
    // 255.
    EXPECT_EQ(data->data[4], 245);
    EXPECT_EQ(data->data[7], 255);
    EXPECT_EQ(cursor.getCurrentCursor().x, 100);
    // Same cursor number and same position, so no change is reported.
    EXPECT_FALSE(cursor.update());

    // Setting pixels[0] keeps the image from being all zeros, which would hide the cursor.
    image.pixels.assign(16000, 0);
    image.pixels[0] = 1;
    fake.SetCursor(image, 2);
    cursor.update();
    // A 16000-byte image goes into the spare buffer; the 16380-byte image below does not.
    EXPECT_TRUE(cursor.UsesSpareBuffer());
    image.pixels.assign(16380, 0);
    image.pixels[0] = 1;
    fake.SetCursor(image, 3);
    cursor.update();
    EXPECT_FALSE(cursor.UsesSpareBuffer());

    image.pixels.assign(8, 0); // an empty image: the cursor is hidden
    fake.SetCursor(image, 4);
    cursor.update();
    EXPECT_EQ(cursor.getCurrentCursor().width, 0);
}

TEST(PixReaders, FrameBufferReaderWithoutFunctionsReadsNothing)
{
    CToolMac::InitializeBundleRefList();
    CGPixReader reader(1);
    unsigned char dest[16] = {};
    // With nothing for the reader to call, it returns 0 and leaves dest as it was.
    EXPECT_EQ(reader.readPix(4, tagRECT{0, 0, 2, 2}, dest, 8), 0);
    EXPECT_EQ(dest[0], 0);
}

} // namespace
