#pragma once
// The pieces a frame stream is built from: a frame source keeps one display's
// shared frame up to date in place, in two steps (what changed, then read
// those areas), so that a decorator wrapped around it can add areas of its
// own and draw over the result. The cursor is such a decorator. Portable:
// the X11 stream supplies the sources that talk to the server.
#include <memory>
#include <vector>

#include "Base/LumoraExport.h"
#include "Platform/Display/Display.h"

namespace lumora::platform {

class LUMORA_EXPORT FrameSource {
public:
    virtual ~FrameSource();
    // Adds the areas (frame coordinates, inside the frame) that changed since
    // the last call; no pixel is read yet. A whole-frame change is one
    // rectangle covering the frame.
    virtual void CollectChanges(std::vector<DisplayRect>& changed) = 0;
    // The frame the next Refresh writes into (a new one after a size change).
    virtual std::shared_ptr<SharedFrame> Frame() const = 0;
    // Reads at least `areas` afresh into Frame(); it may read more around
    // them. The caller holds the frame's lock. False when a read failed: the
    // frame is then not to be handed on, and the next CollectChanges reports
    // the whole frame.
    virtual bool Refresh(const std::vector<DisplayRect>& areas) = 0;
};

// Where the pointer is and what it looks like, as a cursor source sees it.
struct CursorState {
    bool shapeChanged = false; // `image` and `visible` are new
    bool visible = false;      // an image is shown
    int x = 0;                 // the hot spot, frame coordinates
    int y = 0;
};

class LUMORA_EXPORT CursorSource {
public:
    virtual ~CursorSource();
    // The pointer now; when the shape changed since the last call, also its
    // image (with the hot spot inside it).
    virtual CursorState Poll(CursorImage& image) = 0;
};

// Draws the cursor over another source's frame and marks the cursor's old and
// new places as changed when it moves or changes shape. The area under the
// cursor is read afresh on every refresh, so the cursor is always blended
// over the display's own pixels, never over an earlier cursor.
class LUMORA_EXPORT CursorComposer final : public FrameSource {
public:
    CursorComposer(FrameSource& inner, CursorSource& cursor);

    void CollectChanges(std::vector<DisplayRect>& changed) override;
    std::shared_ptr<SharedFrame> Frame() const override { return m_inner.Frame(); }
    bool Refresh(const std::vector<DisplayRect>& areas) override;

private:
    FrameSource& m_inner;
    CursorSource& m_cursor;
    CursorImage m_image;
    bool m_visible = false;
    DisplayRect m_drawn{}; // the image's place, frame coordinates (empty: none)
};

// Blends a B, G, R, A (premultiplied) cursor image with its top-left at
// (left, top) of a 32-bit or x1-5-5-5 frame; other pixel sizes are left alone.
LUMORA_EXPORT void BlendCursor(SharedFrame& frame, const CursorImage& cursor, int left, int top);

// The reads that bring `areas` (clipped to a width × height frame) up to
// date with few requests: areas whose rows overlap or touch are read as one
// rectangle spanning them, and such a rectangle spans the frame's whole width
// when it covers at least half of it (a whole-width band is read straight
// into the frame). The result's rows do not overlap.
LUMORA_EXPORT std::vector<DisplayRect> PlanReads(std::vector<DisplayRect> areas, int width, int height);

// The part of `rect` inside `bounds`, or false when none.
LUMORA_EXPORT bool IntersectRects(const DisplayRect& rect, const DisplayRect& bounds, DisplayRect& out);

} // namespace lumora::platform
