/*
 * Builds rectangle covers from two range adjusters, one per axis, each holding that axis's
 * alignment, unit, minimum, maximum and screen limit. Cutting a rectangle cuts its x range, then
 * its y range, and pairs every y piece with every x piece; each check asks the x adjuster, then
 * the y adjuster, and passes only when both pass.
 */
#include "Engine/common/CPObjects/CPRectAdjuster.h"

namespace {
const char kRectAdjusterClassName[] = "CPRectAdjuster";
}

CPRectAdjuster::CPRectAdjuster() : CPRectAdjuster(kRectAdjusterClassName) {}

CPRectAdjuster::CPRectAdjuster(const std::string& name)
    : CPRectAdjuster(1, 1, 1, 1, 1, 1, 1, 1, 0, 0, kDefaultScreenWidth, kDefaultScreenHeight, name)
{
}

// Each axis's six numbers go to a range adjuster, labelled "xAdjuster" and "yAdjuster".
CPRectAdjuster::CPRectAdjuster(int alignX, int alignY, int unitW, int unitH, int minW, int minH, int maxW, int maxH,
                               int scrX, int scrY, int scrW, int scrH, const std::string& name)
    : CPObject(name.empty() ? std::string(kRectAdjusterClassName) : name),
      xAdjuster(alignX, unitW, minW, maxW, scrX, scrW, "xAdjuster"),
      yAdjuster(alignY, unitH, minH, maxH, scrY, scrH, "yAdjuster")
{
}

CPRectAdjuster::CPRectAdjuster(const CPRectAdjuster& other)
    : CPRectAdjuster(other.getAlignX(), other.getAlignY(), other.getUnitW(), other.getUnitH(), other.getMinW(),
                     other.getMinH(), other.getMaxW(), other.getMaxH(), other.getScrX(), other.getScrY(),
                     other.getScrW(), other.getScrH())
{
}

CPObjectList<CPRect> CPRectAdjuster::getAdjustedRectList(const CPRect& rect) const
{
    CPObjectList<CPRect> result("result");
    // The x cover is computed first; when it is empty the y range is never cut. An empty y cover
    // also yields an empty result, because the loops below then add nothing.
    const CPObjectList<CPRange> xs = xAdjuster.getAdjustedRangeListRecursive(rect.getXRange());
    if (xs.items.empty())
        return result;
    const CPObjectList<CPRange> ys = yAdjuster.getAdjustedRangeListRecursive(rect.getYRange());
    // The y loop is outer, so 2 x pieces and 3 y pieces give 6 rectangles, with each pair sharing
    // a top kept next to each other.
    for (const CPRange& y : ys.items) {
        for (const CPRange& x : xs.items) {
            CPRect piece("rect");
            // Each rectangle takes its left and width from the x piece and its top and height from
            // the y piece.
            piece.setLeftTopWidthHeight(x.getPos(), y.getPos(), x.getLen(), y.getLen());
            result.items.push_back(piece);
        }
    }
    return result;
}

CPObjectList<CPRect> CPRectAdjuster::getAdjustedRectList(const CPObjectList<CPRect>& rects) const
{
    CPObjectList<CPRect> results("results");
    for (const CPRect& rect : rects.items) {
        CPObjectList<CPRect> adjusted = getAdjustedRectList(rect);
        // Results are appended without merging, so pieces from different input rectangles may
        // overlap.
        results.items.insert(results.items.end(), adjusted.items.begin(), adjusted.items.end());
    }
    return results;
}

bool CPRectAdjuster::checkAlign(const CPRect& rect) const
{
    return xAdjuster.checkAlign(rect.getXRange()) && yAdjuster.checkAlign(rect.getYRange());
}

bool CPRectAdjuster::checkUnit(const CPRect& rect) const
{
    return xAdjuster.checkUnit(rect.getXRange()) && yAdjuster.checkUnit(rect.getYRange());
}

bool CPRectAdjuster::checkMin(const CPRect& rect) const
{
    return xAdjuster.checkMin(rect.getXRange()) && yAdjuster.checkMin(rect.getYRange());
}

bool CPRectAdjuster::checkMax(const CPRect& rect) const
{
    return xAdjuster.checkMax(rect.getXRange()) && yAdjuster.checkMax(rect.getYRange());
}

bool CPRectAdjuster::checkLimit(const CPRect& rect) const
{
    return xAdjuster.checkLimit(rect.getXRange()) && yAdjuster.checkLimit(rect.getYRange());
}

bool CPRectAdjuster::checkAllAdjusted(const CPRect& rect) const
{
    // Stops at the first failing check, in the order align, unit, min, max, limit.
    return checkAlign(rect) && checkUnit(rect) && checkMin(rect) && checkMax(rect) && checkLimit(rect);
}

std::string CPRectAdjuster::toString() const
{
    return Format("( X%s / Y%s )", xAdjuster.toString().c_str(), yAdjuster.toString().c_str());
}
