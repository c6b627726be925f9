/*
 * Clips rectangles, blends a premultiplied cursor image into a shared frame, plans the reads that
 * refresh changed areas, and wraps another frame source so that the cursor is drawn over its
 * frame. CursorComposer works in two steps that share its state: CollectChanges polls the cursor,
 * stores its image, visibility and drawn place, and marks the old and new places as changed.
 * Refresh then adds the area under that stored place to the reads and blends the stored image
 * there once the inner source has read. So each Refresh uses whatever the last CollectChanges
 * recorded.
 */
#include "Platform/Display/FrameSource.h"

#include <algorithm>
#include <cstring>

namespace lumora::platform {

FrameSource::~FrameSource() = default;
CursorSource::~CursorSource() = default;

bool IntersectRects(const DisplayRect& a, const DisplayRect& b, DisplayRect& out)
{
    const int left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const int right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
    // Edges that only touch do not overlap: {0,0,10,10} and {10,0,5,5} give right == left == 10,
    // so the result is false. {0,0,10,10} and {5,5,10,10} give {5,5,5,5}.
    if (right <= left || bottom <= top)
        return false;
    out = {left, top, right - left, bottom - top};
    return true;
}

void BlendCursor(SharedFrame& frame, const CursorImage& cursor, int left, int top)
{
    const int bytesPerPixel = frame.BytesPerPixel();
    DisplayRect area;
    // Nothing is drawn when the cursor lies wholly off the frame, when the frame's pixel size is
    // neither 4 nor 2 bytes, or when the image holds fewer than rowBytes × height bytes.
    if (!IntersectRects({left, top, cursor.width, cursor.height}, {0, 0, frame.Width(), frame.Height()}, area) ||
        (bytesPerPixel != 4 && bytesPerPixel != 2) || cursor.pixels.size() < size_t(cursor.rowBytes) * cursor.height)
        return;
    for (int y = area.y; y < area.y + area.height; ++y) {
        // The area is clipped to the frame, so the cursor row is y - top. A cursor at top = -3
        // starts at its row 3 for frame row 0.
        const unsigned char* from = cursor.pixels.data() + size_t(y - top) * cursor.rowBytes;
        unsigned char* to = frame.Pixels() + size_t(y) * frame.RowBytes();
        for (int x = area.x; x < area.x + area.width; ++x) {
            // Cursor pixels are always 4 bytes, whatever the frame's size.
            const unsigned char* c = from + size_t(x - left) * 4;
            const unsigned a = c[3];
            if (a == 0)
                continue;
            if (bytesPerPixel == 4) {
                unsigned char* p = to + size_t(x) * 4;
                for (int k = 0; k < 3; ++k)
                    p[k] = static_cast<unsigned char>(std::min(255u, c[k] + p[k] * (255 - a) / 255));
            } else {
                uint16_t word;
                std::memcpy(&word, to + size_t(x) * 2, 2);
                // The three 5-bit fields are widened to 8 bits by shifting left by 3, with the low
                // field as channel 0, so they line up with the cursor's B, G, R order.
                unsigned channel[3] = {(word & 0x1Fu) << 3, (word >> 5 & 0x1Fu) << 3, (word >> 10 & 0x1Fu) << 3};
                for (int k = 0; k < 3; ++k)
                    channel[k] = std::min(255u, c[k] + channel[k] * (255 - a) / 255);
                // Shifting right by 3 drops the 3 low bits again. Bit 15 is not rebuilt and comes
                // back as 0.
                word = uint16_t((channel[2] >> 3) << 10 | (channel[1] >> 3) << 5 | (channel[0] >> 3));
                std::memcpy(to + size_t(x) * 2, &word, 2);
            }
        }
    }
}

std::vector<DisplayRect> PlanReads(std::vector<DisplayRect> areas, int width, int height)
{
    const DisplayRect bounds{0, 0, width, height};
    std::vector<DisplayRect> clipped;
    for (const DisplayRect& area : areas) {
        DisplayRect inside;
        if (IntersectRects(area, bounds, inside))
            clipped.push_back(inside);
    }
    // Sorting by top lets each area merge only with the last read. Merging never moves a read's
    // top.
    std::sort(clipped.begin(), clipped.end(), [](const DisplayRect& a, const DisplayRect& b) { return a.y < b.y; });
    std::vector<DisplayRect> reads;
    for (const DisplayRect& area : clipped) {
        // Touching rows count: a read at y 0 with height 10 takes an area starting at y 10.
        if (!reads.empty() && area.y <= reads.back().y + reads.back().height) {
            DisplayRect& last = reads.back();
            const int right = std::max(last.x + last.width, area.x + area.width);
            const int bottom = std::max(last.y + last.height, area.y + area.height);
            last.x = std::min(last.x, area.x);
            last.width = right - last.x;
            last.height = bottom - last.y;
        } else {
            reads.push_back(area);
        }
    }
    for (DisplayRect& read : reads) {
        // At least half the width becomes the whole width: in a 1920-wide frame, a read 960 wide
        // becomes x 0, width 1920.
        if (2 * read.width >= width) {
            read.x = 0;
            read.width = width;
        }
    }
    return reads;
}

CursorComposer::CursorComposer(FrameSource& inner, CursorSource& cursor) : m_inner(inner), m_cursor(cursor) {}

void CursorComposer::CollectChanges(std::vector<DisplayRect>& changed)
{
    m_inner.CollectChanges(changed);
    const std::shared_ptr<SharedFrame> frame = m_inner.Frame();
    const DisplayRect bounds = frame ? DisplayRect{0, 0, frame->Width(), frame->Height()} : DisplayRect{};
    const CursorState state = m_cursor.Poll(m_image);
    // Visibility changes only with the shape. Between shape changes, the last reported visibility
    // holds.
    if (state.shapeChanged)
        m_visible = state.visible;
    // The hot spot sits at (hotX, hotY) in the image: pointer x 100 with hotX 4 places the image
    // at x 96. A hidden cursor gets an empty rectangle.
    const DisplayRect place = m_visible ? DisplayRect{state.x - m_image.hotX, state.y - m_image.hotY, m_image.width,
                                                      m_image.height}
                                        : DisplayRect{};
    if (state.shapeChanged || place.x != m_drawn.x || place.y != m_drawn.y || place.width != m_drawn.width ||
        place.height != m_drawn.height) {
        DisplayRect inside;
        // The old place is marked so that the display's own pixels are read back there, and the
        // new place so that the cursor is drawn there.
        if (IntersectRects(m_drawn, bounds, inside))
            changed.push_back(inside);
        if (IntersectRects(place, bounds, inside))
            changed.push_back(inside);
        m_drawn = place;
    }
    // A whole frame stays one rectangle.
    for (const DisplayRect& rect : changed) {
        if (rect.x == 0 && rect.y == 0 && rect.width == bounds.width && rect.height == bounds.height) {
            changed.assign(1, rect);
            break;
        }
    }
}

bool CursorComposer::Refresh(const std::vector<DisplayRect>& areas)
{
    const std::shared_ptr<SharedFrame> frame = m_inner.Frame();
    if (!frame)
        return false;
    std::vector<DisplayRect> reads(areas);
    DisplayRect under;
    // The area under the cursor is always read again, even when nothing changed there, so
    // BlendCursor starts from the display's pixels.
    if (m_visible && IntersectRects(m_drawn, {0, 0, frame->Width(), frame->Height()}, under))
        reads.push_back(under);
    // On a failed read the cursor is not blended.
    if (!m_inner.Refresh(reads))
        return false;
    if (m_visible)
        BlendCursor(*frame, m_image, m_drawn.x, m_drawn.y);
    return true;
}

} // namespace lumora::platform
