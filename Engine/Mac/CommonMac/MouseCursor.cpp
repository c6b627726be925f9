#include "MouseCursor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

using lumora::platform::CurrentDisplaySystem;
using lumora::platform::CursorImage;

MouseCursor::MouseCursor()
    : m_connection(&CurrentDisplaySystem()), m_spare(static_cast<unsigned char*>(std::malloc(kSpareSize)))
{
}

MouseCursor::~MouseCursor()
{
    DropImage();
    std::free(m_spare);
}

void MouseCursor::DropImage()
{
    if (m_cursorData.data && m_cursorData.data != m_spare)
        std::free(m_cursorData.data);
    m_cursorData = CursorData{};
}

bool MouseCursor::RefreshImage()
{
    CursorImage image;
    if (!m_connection->GetCursorImage(image) || image.pixels.empty())
        return false;
    const int size = static_cast<int>(image.pixels.size());
    if (m_cursorData.data && m_cursorData.data != m_spare)
        std::free(m_cursorData.data);
    m_cursorData.data = nullptr;
    const int bufferSize = (size / 4 + 1) * 4;
    unsigned char* buffer = m_spare && m_spareSize > bufferSize ? m_spare
                                                                : static_cast<unsigned char*>(std::malloc(bufferSize));
    if (!buffer) {
        DropImage();
        return true;
    }
    std::memcpy(buffer, image.pixels.data(), size);
    m_cursorData.data = buffer;
    m_cursorData.size = bufferSize;
    m_cursorData.rowBytes = image.rowBytes;
    m_cursorData.rect = {0, 0, double(image.width), double(image.height)};
    m_cursorData.hotSpot = {double(image.hotX), double(image.hotY)};
    m_cursorData.depth = image.depth;
    m_cursorData.components = 4;
    m_cursorData.bitsPerComponent = 8;
    if (image.depth == 32 && image.rowBytes >= 4) {
        const int perRow = image.rowBytes / 4;
        const int pixels = std::min(perRow * image.height, size / 4);
        bool hasAlpha = false;
        for (int i = 0; i < pixels && !hasAlpha; ++i)
            hasAlpha = buffer[4 * i + 3] != 0;
        // An image without alpha: black stays transparent, the rest becomes
        // opaque with inverted colours.
        for (int i = 0; i < pixels && !hasAlpha; ++i) {
            unsigned char* p = buffer + 4 * i;
            if (p[0] || p[1] || p[2]) {
                p[0] = 255 - p[0];
                p[1] = 255 - p[1];
                p[2] = 255 - p[2];
                p[3] = 255;
            }
        }
    }
    return true;
}

bool MouseCursor::update()
{
    bool changed = false;
    const int64_t seed = static_cast<int64_t>(m_connection->CursorSerial());
    if (seed != m_seed || !m_cursorData.data) {
        RefreshImage();
        m_seed = seed;
        changed = true;
    }
    bool visible = false;
    if (m_cursorData.data) {
        const unsigned char* p = m_cursorData.data;
        const int count = m_cursorData.rowBytes * int(m_cursorData.rect.height);
        visible = std::any_of(p, p + std::min(count, m_cursorData.size), [](unsigned char b) { return b != 0; });
    }
    int x = 0, y = 0;
    m_connection->CursorPosition(x, y);
    if (x != m_location.x || y != m_location.y || visible != m_visible) {
        m_location = {double(x), double(y)};
        m_visible = visible;
        changed = true;
    }
    return changed;
}

CursorRectF MouseCursor::getCurrentCursor() const
{
    if (!m_visible)
        return {};
    return {std::trunc(m_cursorData.rect.x + m_location.x - m_cursorData.hotSpot.x),
            std::trunc(m_cursorData.rect.y + m_location.y - m_cursorData.hotSpot.y), m_cursorData.rect.width,
            m_cursorData.rect.height};
}
