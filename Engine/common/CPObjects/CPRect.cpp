/*
 * Implements the rectangle value type: every constructor funnels into the four-number one, which
 * replaces a negative width or height with (0, 0, 1, 1) before storing one CPRange per axis. Area
 * and overlap multiply in 64 bits and keep only the low 32 bits. opANY splits the span of both
 * rectangles into a grid of at most nine cells and keeps each cell by whether it lies in one or
 * both rectangles.
 */
#include "Engine/common/CPObjects/CPRect.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

const char kRectClassName[] = "CPRect";

// An empty name gives the label "CPRect".
std::string RectLabelOr(const std::string& name) { return name.empty() ? std::string(kRectClassName) : name; }

int WrapMul(int a, int b)
{
    // Truncating the 64-bit product to 32 bits wraps it, so 65536 × 65536 = 2^32 comes back as 0.
    return static_cast<int>(static_cast<uint32_t>(static_cast<int64_t>(a) * static_cast<int64_t>(b)));
}

} // namespace

CPRect::CPRect() : CPRect(0, 0, 1, 1) {}

CPRect::CPRect(const std::string& name) : CPRect(0, 0, 1, 1, name) {}

CPRect::CPRect(int left, int top, int width, int height, const std::string& name) : CPObject(RectLabelOr(name))
{
    // Only a negative size is replaced; a zero width or height is kept, so CPRect(5, 5, 0, 3)
    // stays an empty rectangle at (5, 5).
    if (width < 0 || height < 0) {
        left = 0;
        top = 0;
        width = 1;
        height = 1;
    }
    setLeftTopWidthHeight(left, top, width, height);
}

CPRect::CPRect(const CPRange& x, const CPRange& y, const std::string& name)
    : CPRect(x.getPos(), y.getPos(), x.getLen(), y.getLen(), name)
{
}

CPRect::CPRect(const CPRect& other, const std::string& name)
    : CPRect(other.getLeft(), other.getTop(), other.getWidth(), other.getHeight(), name)
{
}

CPRect::CPRect(const CPRect& other) : CPRect(other, kRectClassName) {}

void CPRect::setLeftTopWidthHeight(int left, int top, int width, int height)
{
    xRange.setPosLen(left, width);
    yRange.setPosLen(top, height);
}

void CPRect::setLeftTopRightBottom(int left, int top, int right, int bottom)
{
    // Right and bottom are exclusive: (2, 3, 10, 8) gives width 8 and height 5.
    setLeftTopWidthHeight(left, top, CPRange::WrapSub(right, left), CPRange::WrapSub(bottom, top));
}

void CPRect::setRect(const CPRange& x, const CPRange& y)
{
    xRange = x;
    yRange = y;
}

void CPRect::setRect(const CPRect& other)
{
    xRange = other.xRange;
    yRange = other.yRange;
}

// isEmpty reads this, so a zero, negative or wrapped-to-negative product counts as empty.
int CPRect::getArea() const { return WrapMul(getWidth(), getHeight()); }

void CPRect::setEmpty()
{
    // Left and top are kept; only the lengths become 0.
    xRange.setLen(0);
    yRange.setLen(0);
}

int CPRect::getOverlappedArea(const CPRect& other) const
{
    // Product of the overlap on each axis: (0,0)-(10,10) against (5,5)-(15,15) gives 5 × 5 = 25.
    return WrapMul(xRange.overlapCount(other.xRange), yRange.overlapCount(other.yRange));
}

bool CPRect::equals(const CPRect& other) const { return xRange.equals(other.xRange) && yRange.equals(other.yRange); }

bool CPRect::contains(const CPRect& other) const
{
    return xRange.contains(other.xRange) && yRange.contains(other.yRange);
}

CPObjectList<CPRect> CPRect::opANY(const CPRect& other, int mode) const
{
    CPObjectList<CPRect> result("rects_opResult");
    // Sorting the four edges per axis gives at most three slabs; equal neighbouring edges give
    // zero-width slabs that the checks below skip. For (0,0)-(10,10) and (5,5)-(15,15), xs and ys
    // are {0,5,10,15}, giving nine cells.
    std::array<int, 4> xs{getLeft(), getRight(), other.getLeft(), other.getRight()};
    std::array<int, 4> ys{getTop(), getBottom(), other.getTop(), other.getBottom()};
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
        if (xs[i] >= xs[i + 1])
            continue;
        for (size_t j = 0; j + 1 < ys.size(); ++j) {
            if (ys[j] >= ys[j + 1])
                continue;
            const CPRect cell(xs[i], ys[j], CPRange::WrapSub(xs[i + 1], xs[i]), CPRange::WrapSub(ys[j + 1], ys[j]),
                              "subRect");
            const bool inThis = contains(cell);
            const bool inOther = other.contains(cell);
            // In that example OR keeps seven cells and AND keeps only (5,5)-(10,10); a mode other
            // than 1 or 2 keeps none and the list is empty.
            if ((mode == kModeOR && (inThis || inOther)) || (mode == kModeAND && inThis && inOther))
                result.items.push_back(cell);
        }
    }
    return result;
}

std::string CPRect::toString() const
{
    return Format("(%04d,%04d)-(%04d,%04d)[%04dx%04d]", getLeft(), getTop(), getRight(), getBottom(), getWidth(),
                  getHeight());
}
