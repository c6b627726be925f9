#pragma once
// The system cursor's image, shape serial, position and visibility, read
// from the display system (an X server does not report visibility: the
// cursor counts as visible while its image is not empty).
#include <cstdint>

#include "LumoraExport.h"
#include "Platform/Display/Display.h"

struct CursorPointF {
    double x = 0;
    double y = 0;
};

struct CursorRectF {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct CursorData {
    unsigned char* data = nullptr;
    int size = 0;
    int rowBytes = 0;
    CursorRectF rect;
    CursorPointF hotSpot;
    int depth = 0;
    int components = 0;
    int bitsPerComponent = 0;
};

class LUMORA_EXPORT MouseCursor {
public:
    static constexpr int kSpareSize = 16384;

    MouseCursor();
    virtual ~MouseCursor();
    MouseCursor(const MouseCursor&) = delete;
    MouseCursor& operator=(const MouseCursor&) = delete;

    // True when the image, the position or the visibility changed.
    bool update();
    // The cursor's rectangle on the desktop, or the zero rectangle while hidden.
    CursorRectF getCurrentCursor() const;
    CursorData* getCurrentCursorData() { return &m_cursorData; }
    bool UsesSpareBuffer() const { return m_cursorData.data && m_cursorData.data == m_spare; }

private:
    bool RefreshImage();
    void DropImage();

    lumora::platform::DisplaySystem* m_connection;
    CursorData m_cursorData;
    int64_t m_seed = -1;
    CursorPointF m_location;
    bool m_visible = false;
    unsigned char* m_spare;
    int m_spareSize = kSpareSize;
};
