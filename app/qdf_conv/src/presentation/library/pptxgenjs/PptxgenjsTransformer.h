#pragma once
// The working box of one element while its transform matrices are applied,
// and the unit conversions of the presentation model.
#include "presentation/library/pptxgenjs/PptxgenjsModel.h"
#include "qdf2/Number.h"
#include "qdf2/SvgValues.h"

#include <array>
#include <utility>
#include <vector>

namespace qdf_conv {

struct PptxgenjsNumExtension {
    // The number divided by 72, always fractional.
    static double ptToInch(const Number& value);
    // 100 minus the number times 100; neither rounded nor clamped.
    static Number toTransparencyFromOpacity(const Number& opacity);
};

class PptxgenjsTransformer {
public:
    // Numbers keep their kind until arithmetic makes them fractional.
    Number x;            // top-left corner, in the SVG's units (points)
    Number y;
    Number w;
    Number h;
    Number rotate;       // degrees; a whole 0 until a matrix is applied
    Number strokeWidth;  // points

    PptxgenjsTransformer(Number x, Number y, Number w, Number h, Number rotate, Number strokeWidth,
                         std::vector<Point> points = {});

    // The bounding box of the points, with the points made relative to its
    // top-left corner; no points give a zero box.
    static PptxgenjsTransformer fromPoints(const std::vector<Point>& points, Number strokeWidth);

    // Applies one matrix (a, b, c, d, e, f; x' = a·x + c·y + e,
    // y' = b·x + d·y + f): the box centre goes where the matrix maps it, box,
    // stroke and points scale by √(a² + c²), and the rotation becomes the
    // matrix's angle (replaced, not added).
    void calculateTransfromMatrix(const TransformMatrix& matrix);

    std::vector<Point> points() const { return m_points; }

    double inchX() const { return PptxgenjsNumExtension::ptToInch(x); }
    double inchY() const { return PptxgenjsNumExtension::ptToInch(y); }
    double inchW() const { return PptxgenjsNumExtension::ptToInch(w); }
    double inchH() const { return PptxgenjsNumExtension::ptToInch(h); }
    std::vector<PptxgenjsPoint> inchPoints() const;

private:
    static Number _calculateMatrixScale(const TransformMatrix& matrix);
    static Number _calculateMatrixRotate(const TransformMatrix& matrix, const Number& scale);
    // The move of the box centre: (tx, ty).
    std::pair<Number, Number> _calculateMatrixTranslate(const TransformMatrix& matrix) const;
    // (left, top, right, bottom) of the points; zeros without points.
    static std::array<Number, 4> _calculateOuter(const std::vector<Point>& points);
    static std::vector<Point> _calculateRelativePoints(const std::vector<Point>& points, const Number& left,
                                                       const Number& top);

    std::vector<Point> m_points;
};

} // namespace qdf_conv
