/*
 * Tests three parts of the display frame path: PlanReads, which turns changed areas into a few
 * disjoint read rectangles inside a 100x80 frame; CursorComposer, which lays a scripted cursor
 * over an inner FrameSource; and SharedFrame::CopyOut, which clips copies to the frame.
 * PaintingSource plays the display: CollectChanges passes on whatever the test put in `pending`,
 * and Refresh paints the asked areas in one colour and records them. The Composer fixture drives
 * composer.CollectChanges, then composer.Refresh, and checks both the areas the composer asks the
 * inner source for and the pixels it leaves behind.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "Platform/Display/FrameSource.h"

using namespace lumora::platform;

namespace lumora::platform {

// Declared in lumora::platform so argument-dependent lookup finds it when EXPECT_EQ compares
// vectors of DisplayRect; all four fields must match.
bool operator==(const DisplayRect& a, const DisplayRect& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Lets gtest print a mismatching rectangle as {x,y wxh}, for example {10,20 30x5}.
std::ostream& operator<<(std::ostream& out, const DisplayRect& r)
{
    return out << "{" << r.x << "," << r.y << " " << r.width << "x" << r.height << "}";
}

} // namespace lumora::platform

namespace {

// One table row: the changed areas in, and the exact read list expected out, order included.
struct PlanCase {
    const char* name;
    std::vector<DisplayRect> areas;
    std::vector<DisplayRect> reads;
};

class ReadPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(ReadPlan, FewRowDisjointReadsCoverEveryArea)
{
    const PlanCase& c = GetParam();
    // Every case uses a 100x80 frame, so {90,70,40,40} clips to {90,70,10,10}, while areas
    // starting at x 100 or ending at 0 give nothing.
    const std::vector<DisplayRect> reads = PlanReads(c.areas, 100, 80);
    EXPECT_EQ(reads, c.reads);
}

// Worked cases: an area 30 of 100 wide is read as it is, but one 50 wide becomes the whole row
// band {0,20,100,5}; rows 20..30 and 25..35 merge into the bounding {10,20,30,15}; rows 20..25 and
// 26..31 leave row 25 between them and stay apart; in the chain, rows 0..4 overlap 3..7, which
// overlap 6..10, giving {0,0,44,10}.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadPlan,
    ::testing::Values(
        PlanCase{"nothing", {}, {}}, PlanCase{"outside", {{100, 0, 5, 5}, {-9, -9, 9, 9}}, {}},
        PlanCase{"narrow area as it is", {{10, 20, 30, 5}}, {{10, 20, 30, 5}}},
        PlanCase{"half the width reads whole rows", {{10, 20, 50, 5}}, {{0, 20, 100, 5}}},
        PlanCase{"clipped first", {{90, 70, 40, 40}}, {{90, 70, 10, 10}}},
        PlanCase{"overlapping rows merge", {{10, 20, 10, 10}, {30, 25, 10, 10}}, {{10, 20, 30, 15}}},
        PlanCase{"touching rows merge", {{10, 30, 5, 5}, {10, 20, 5, 10}}, {{10, 20, 5, 15}}},
        PlanCase{"a row apart stay apart", {{10, 20, 5, 5}, {10, 26, 5, 5}}, {{10, 20, 5, 5}, {10, 26, 5, 5}}},
        PlanCase{"far apart in a row: whole rows", {{0, 0, 5, 5}, {95, 2, 5, 5}}, {{0, 0, 100, 7}}},
        PlanCase{"a chain merges through", {{0, 0, 4, 4}, {40, 3, 4, 4}, {20, 6, 4, 4}}, {{0, 0, 44, 10}}}),
    [](const auto& info) {
        // gtest accepts only letters, digits and underscores in parameter names, so "clipped
        // first" becomes "clipped_first".
        std::string name = info.param.name;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// An inner source over a 32-bit frame: Refresh paints the areas it is asked
// for with the display's picture (one colour) and records them.
class PaintingSource final : public FrameSource {
public:
    explicit PaintingSource(uint32_t background) : m_background(background) {}
    // Moves `pending` out and clears it, so each scripted change is reported once.
    void CollectChanges(std::vector<DisplayRect>& changed) override
    {
        changed.insert(changed.end(), pending.begin(), pending.end());
        pending.clear();
    }
    std::shared_ptr<SharedFrame> Frame() const override { return frame; }
    bool Refresh(const std::vector<DisplayRect>& areas) override
    {
        // Recorded before the failure check, so a test can see what was asked even of a failed
        // read.
        refreshed = areas;
        if (fail)
            return false;
        // No clipping here: the areas must lie inside the 64x48 frame, at 4 bytes per pixel from
        // row offset y * RowBytes.
        for (const DisplayRect& area : areas)
            for (int y = area.y; y < area.y + area.height; ++y)
                for (int x = area.x; x < area.x + area.width; ++x)
                    std::memcpy(frame->Pixels() + size_t(y) * frame->RowBytes() + size_t(x) * 4, &m_background, 4);
        return true;
    }
    uint32_t At(int x, int y) const
    {
        uint32_t pixel = 0;
        std::memcpy(&pixel, frame->Pixels() + size_t(y) * frame->RowBytes() + size_t(x) * 4, 4);
        return pixel;
    }

    std::shared_ptr<SharedFrame> frame = SharedFrame::Allocate(64, 48, 4);
    std::vector<DisplayRect> pending;
    std::vector<DisplayRect> refreshed;
    bool fail = false;

private:
    uint32_t m_background;
};

// Poll returns `next` and copies `shape` only when shapeChanged is set, then clears that flag, so
// a shape is handed over once per time the test sets it.
class ScriptedCursor final : public CursorSource {
public:
    CursorState Poll(CursorImage& image) override
    {
        CursorState now = next;
        if (now.shapeChanged)
            image = shape;
        next.shapeChanged = false;
        return now;
    }
    CursorState next;
    CursorImage shape;
};

// A 4x4 cursor with its hot spot at (1, 1): opaque white but for a
// half-covering grey at its top-left pixel.
CursorImage SmallCursor()
{
    CursorImage image;
    image.width = image.height = 4;
    image.rowBytes = 16;
    // With the hot spot at (1, 1), a cursor at (11, 21) covers the box from (10, 20) to (13, 23),
    // as the expectations below show.
    image.hotX = image.hotY = 1;
    // rowBytes 16 is 4 pixels of 4 bytes each; bytes 0 to 3 are the top-left pixel.
    image.pixels.assign(64, 0xFF);
    image.pixels[0] = image.pixels[1] = image.pixels[2] = 0x40;
    image.pixels[3] = 0x80;
    return image;
}

class Composer : public ::testing::Test {
protected:
    void SetUp() override
    {
        cursor.shape = SmallCursor();
        cursor.next = {true, true, 11, 21};
    }
    std::vector<DisplayRect> Collect()
    {
        std::vector<DisplayRect> changed;
        composer.CollectChanges(changed);
        return changed;
    }

    PaintingSource inner{0x00102030};
    ScriptedCursor cursor;
    // Declared after inner and cursor, so both exist when the composer is built from them.
    CursorComposer composer{inner, cursor};
};

TEST_F(Composer, MarksTheCursorsOldAndNewPlacesOnlyWhenItMoves)
{
    // The first poll reports the new shape's box; a second poll with nothing moved reports
    // nothing.
    EXPECT_EQ(Collect(), (std::vector<DisplayRect>{{10, 20, 4, 4}})) << "the first shape";
    EXPECT_TRUE(Collect().empty()) << "still";
    cursor.next.x = 31;
    // Moving from x 11 to 31 reports the old box and the new box {30,20,4,4}.
    EXPECT_EQ(Collect(), (std::vector<DisplayRect>{{10, 20, 4, 4}, {30, 20, 4, 4}}));
    inner.pending = {{0, 0, 8, 8}};
    EXPECT_EQ(Collect(), (std::vector<DisplayRect>{{0, 0, 8, 8}})) << "the source's own changes alone";
    cursor.next = {true, false, 31, 21};
    EXPECT_EQ(Collect(), (std::vector<DisplayRect>{{30, 20, 4, 4}})) << "hidden: the old place only";
    cursor.next = {true, true, 63, 47};
    // At (63, 47) the box starts at (62, 46) and only 2x2 of it lies inside the 64x48 frame.
    EXPECT_EQ(Collect(), (std::vector<DisplayRect>{{62, 46, 2, 2}})) << "clipped to the frame";
    inner.pending = {{0, 0, 64, 48}};
    cursor.next.x = 5;
    EXPECT_EQ(Collect(), (std::vector<DisplayRect>{{0, 0, 64, 48}})) << "a whole frame stays one rectangle";
}

// Drawn over the display's own pixels each time: refreshing twice, or after
// a change under the cursor, gives the same picture, and the place it left
// shows the display again.
TEST_F(Composer, DrawsTheCursorOverFreshPixelsOnly)
{
    // Collect first, so the composer has polled the cursor before it draws.
    Collect();
    ASSERT_TRUE(composer.Refresh({{0, 0, 64, 48}}));
    const uint32_t blended = inner.At(10, 20);
    EXPECT_NE(blended, 0x00102030u);
    EXPECT_EQ(inner.At(11, 21), 0x00FFFFFFu) << "opaque white";
    EXPECT_EQ(inner.At(14, 20), 0x00102030u) << "beside it";

    inner.pending = {{40, 40, 2, 2}};
    const std::vector<DisplayRect> changed = Collect();
    ASSERT_TRUE(composer.Refresh(changed));
    // The change at (40,40) alone would not reread the cursor's box; the composer appends it so
    // the cursor is drawn on freshly read pixels.
    EXPECT_EQ(inner.refreshed, (std::vector<DisplayRect>{{40, 40, 2, 2}, {10, 20, 4, 4}}))
        << "the area under the cursor is read with the change";
    EXPECT_EQ(inner.At(10, 20), blended) << "not blended twice";

    cursor.next.x = 41;
    // Moved to x 41, the box now starts at x 40, and the old box is read again and shows the
    // background.
    ASSERT_TRUE(composer.Refresh(Collect()));
    EXPECT_EQ(inner.At(10, 20), 0x00102030u) << "the old place shows the display";
    EXPECT_EQ(inner.At(40, 20), blended);
}

TEST_F(Composer, AFailedReadIsPassedOnWithoutDrawing)
{
    Collect();
    inner.fail = true;
    EXPECT_FALSE(composer.Refresh({{0, 0, 64, 48}}));
    // The pixel under the cursor was never painted, so it keeps the frame's starting value.
    EXPECT_EQ(inner.At(11, 21), 0u) << "no cursor over pixels that were not read";
}

TEST(SharedFrameCopy, ClipsToTheFrameAndRefusesAnotherPixelSize)
{
    // 8x4 pixels of 4 bytes: each row is 32 bytes, and byte i holds i.
    auto frame = SharedFrame::Allocate(8, 4, 4);
    for (size_t i = 0; i < frame->Size(); ++i)
        frame->Pixels()[i] = static_cast<unsigned char>(i);
    std::vector<unsigned char> out(4 * 4 * 4, 0xEE);
    // The clipped rectangle keeps columns 6..7 and rows 2..3; the return value is the 2 rows
    // copied, and out rows are 16 bytes apart.
    EXPECT_EQ(frame->CopyOut({6, 2, 4, 4}, 4, out.data(), 16), 2);
    // Frame row 2, column 6: 2 * 32 + 6 * 4 = 88.
    EXPECT_EQ(out[0], 2 * 32 + 6 * 4);
    EXPECT_EQ(out[8], 0xEE) << "right of the frame";
    EXPECT_EQ(out[16], 3 * 32 + 6 * 4);
    EXPECT_EQ(out[32], 0xEE) << "below the frame";
    // Starting at (-2, -1), only frame row 0, columns 0..1 remain: one row, placed at out row 1
    // and out column 2.
    EXPECT_EQ(frame->CopyOut({-2, -1, 3, 2}, 4, out.data(), 16), 1);
    EXPECT_EQ(out[16 + 8], 0) << "the frame's top-left lands where it belongs";
    // A pixel size of 2 differs from the frame's 4, so nothing is copied.
    EXPECT_EQ(frame->CopyOut({0, 0, 1, 1}, 2, out.data(), 16), 0);
}

} // namespace
