/*
 * Holds one element's box in points while transform matrices are applied, then reports it in
 * inches for the presentation model. A box starts either from explicit numbers or from fromPoints,
 * which takes a point list's bounding box and stores the points relative to its top-left corner.
 * Each calculateTransfromMatrix call moves the box centre, scales box, stroke and points, and
 * replaces the rotation. The inch accessors read the current state, so they give the final box
 * only after the last matrix.
 */
#include "presentation/library/pptxgenjs/PptxgenjsTransformer.h"

#include <array>
#include <cmath>
#include <numbers>

namespace qdf_conv {

// Converts at 72 points per inch: 144 gives 2.0, and a whole input still yields a double.
double PptxgenjsNumExtension::ptToInch(const Number& value) { return value.toDouble() / 72.0; }

Number PptxgenjsNumExtension::toTransparencyFromOpacity(const Number& opacity)
{
    // Opacity 0.25 gives 100 − 25.0 = 75.0, and a whole 1 gives a whole 0.
    return Number(100) - opacity * Number(100);
}

PptxgenjsTransformer::PptxgenjsTransformer(Number x, Number y, Number w, Number h, Number rotate, Number strokeWidth,
                                           std::vector<Point> points)
    : x(x), y(y), w(w), h(h), rotate(rotate), strokeWidth(strokeWidth), m_points(std::move(points))
{
}

PptxgenjsTransformer PptxgenjsTransformer::fromPoints(const std::vector<Point>& points, Number strokeWidth)
{
    const auto [left, top, right, bottom] = _calculateOuter(points);
    return PptxgenjsTransformer(left, top, right - left, bottom - top, Number(0), strokeWidth,
                                _calculateRelativePoints(points, left, top));
}

void PptxgenjsTransformer::calculateTransfromMatrix(const TransformMatrix& matrix)
{
    const Number scale = _calculateMatrixScale(matrix);
    const Number angle = _calculateMatrixRotate(matrix, scale);
    // This is taken before the box changes below, because the translation is measured from the
    // current centre.
    const auto [tx, ty] = _calculateMatrixTranslate(matrix);

    const Number two(2);
    // Shifting by half the growth keeps the scaled box centred on the moved centre: a 10×10 box at
    // 0,0 under a = d = 2 moves its centre by 5, so x = 0 + 5 − (20 − 10)/2 = 0.0 and w = 20.
    x = x + tx - (w * scale - w) / two;
    y = y + ty - (h * scale - h) / two;
    w = w * scale;
    h = h * scale;
    strokeWidth = strokeWidth * scale;
    rotate = angle;
    for (Point& point : m_points) {
        point = Point{point.x * scale, point.y * scale};
    }
}

std::vector<PptxgenjsPoint> PptxgenjsTransformer::inchPoints() const
{
    std::vector<PptxgenjsPoint> points;
    points.reserve(m_points.size());
    for (const Point& point : m_points) {
        points.push_back(PptxgenjsPoint::fromPt(point.x, point.y));
    }
    return points;
}

Number PptxgenjsTransformer::_calculateMatrixScale(const TransformMatrix& matrix)
{
    const Number squares = matrix.a * matrix.a + matrix.c * matrix.c;
    return Number(std::sqrt(squares.toDouble()));
}

Number PptxgenjsTransformer::_calculateMatrixRotate(const TransformMatrix& matrix, const Number& scale)
{
    // The sign comes from b, so with b = 0 it is −1 and an unrotated matrix gives −0.0. When a and
    // c are both zero, scale is 0 and the angle is NaN.
    const double sign = matrix.b > Number(0) ? 1.0 : -1.0;
    return Number(sign * std::acos(matrix.a.toDouble() / scale.toDouble()) * 180.0 / std::numbers::pi);
}

std::pair<Number, Number> PptxgenjsTransformer::_calculateMatrixTranslate(const TransformMatrix& matrix) const
{
    const Number two(2);
    const Number cx = x + w / two;
    const Number cy = y + h / two;
    const Number tx = matrix.a * cx + matrix.c * cy + matrix.e - cx;
    const Number ty = matrix.b * cx + matrix.d * cy + matrix.f - cy;
    return {tx, ty};
}

// Points (3,4), (1,7) and (5,2) give left 1, top 2, right 5 and bottom 7, so fromPoints builds a
// 4×5 box with relative points (2,2), (0,5) and (4,0).
std::array<Number, 4> PptxgenjsTransformer::_calculateOuter(const std::vector<Point>& points)
{
    if (points.empty()) {
        return {Number(0), Number(0), Number(0), Number(0)};
    }
    Number left = points.front().x;
    Number top = points.front().y;
    Number right = left;
    Number bottom = top;
    for (const Point& point : points) {
        if (point.x < left) left = point.x;
        if (point.y < top) top = point.y;
        if (point.x > right) right = point.x;
        if (point.y > bottom) bottom = point.y;
    }
    return {left, top, right, bottom};
}

std::vector<Point> PptxgenjsTransformer::_calculateRelativePoints(const std::vector<Point>& points, const Number& left,
                                                                  const Number& top)
{
    std::vector<Point> relative;
    relative.reserve(points.size());
    for (const Point& point : points) {
        relative.push_back(Point{point.x - left, point.y - top});
    }
    return relative;
}

} // namespace qdf_conv
