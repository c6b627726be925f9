#pragma once
// The page tree of one SVG page: a root SvgElement whose children are
// rectangles, ellipses, lines, polygons, polylines and images. Records are
// plain values with field-wise equality, a text form and a JSON form keyed by
// the field names in field order ("elementType" included).
#include "common/Json.h"
#include "qdf2/Number.h"
#include "qdf2/SvgEnums.h"
#include "qdf2/SvgValues.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qdf_conv {

struct RectElement {
    static constexpr ElementType elementType = ElementType::rect;
    std::string id;
    Length x, y, width, height;
    Length rx, ry;
    Number opacity = Number(1.0);
    StrokeAttribute stroke;
    FillAttribute fill;
    TransformAttribute transform;

    // Absent opacity: 1.0.
    static RectElement withDefault(std::string id, Length x, Length y, Length width, Length height,
                                   Length rx, Length ry, std::optional<Number> opacity,
                                   StrokeAttribute stroke, FillAttribute fill,
                                   TransformAttribute transform);
    std::string toString() const;
    Json toJson() const;
    friend bool operator==(const RectElement&, const RectElement&) = default;
};

struct EllipseElement {
    static constexpr ElementType elementType = ElementType::ellipse;
    std::string id;
    Length cx, cy, rx, ry;
    Number opacity = Number(1.0);
    StrokeAttribute stroke;
    FillAttribute fill;
    TransformAttribute transform;

    static EllipseElement withDefault(std::string id, Length cx, Length cy, Length rx, Length ry,
                                      std::optional<Number> opacity, StrokeAttribute stroke,
                                      FillAttribute fill, TransformAttribute transform);
    std::string toString() const;
    Json toJson() const;
    friend bool operator==(const EllipseElement&, const EllipseElement&) = default;
};

struct LineElement {
    static constexpr ElementType elementType = ElementType::line;
    std::string id;
    Length x1, x2, y1, y2; // in this order
    Number opacity = Number(1.0);
    StrokeAttribute stroke;
    FillAttribute fill;
    TransformAttribute transform;

    static LineElement withDefault(std::string id, Length x1, Length x2, Length y1, Length y2,
                                   std::optional<Number> opacity, StrokeAttribute stroke,
                                   FillAttribute fill, TransformAttribute transform);
    std::string toString() const;
    Json toJson() const;
    friend bool operator==(const LineElement&, const LineElement&) = default;
};

// Shared shape of polygons and polylines; Kind fixes the element type.
template <ElementType Kind>
struct PointsElement {
    static constexpr ElementType elementType = Kind;
    std::string id;
    std::vector<Point> points;
    Number opacity = Number(1.0);
    StrokeAttribute stroke;
    FillAttribute fill;
    TransformAttribute transform;

    static PointsElement withDefault(std::string id, std::vector<Point> points,
                                     std::optional<Number> opacity, StrokeAttribute stroke,
                                     FillAttribute fill, TransformAttribute transform)
    {
        return {std::move(id), std::move(points), opacity.value_or(Number(1.0)), std::move(stroke),
                std::move(fill), std::move(transform)};
    }
    std::string toString() const;
    Json toJson() const;
    friend bool operator==(const PointsElement&, const PointsElement&) = default;
};

extern template struct PointsElement<ElementType::polygon>;
extern template struct PointsElement<ElementType::polyline>;

using PolygonElement = PointsElement<ElementType::polygon>;
using PolylineElement = PointsElement<ElementType::polyline>;

struct ImageElement {
    static constexpr ElementType elementType = ElementType::image;
    std::string id;
    Length x, y, width, height;
    std::string href;              // "xlink:href", empty when absent
    Number opacity = Number(0);    // 0 when absent, unlike the shapes
    TransformAttribute transform;
    std::string xmlString;         // the element's own XML text

    // Absent opacity: 0.
    static ImageElement withDefault(std::string id, Length x, Length y, Length width, Length height,
                                    std::string href, std::optional<Number> opacity,
                                    TransformAttribute transform, std::string xmlString);
    std::string toString() const;
    Json toJson() const;
    friend bool operator==(const ImageElement&, const ImageElement&) = default;
};

// One child of a page: exactly one of the six kinds.
class Element {
public:
    using Kind = std::variant<EllipseElement, ImageElement, LineElement, PolygonElement,
                              PolylineElement, RectElement>;

    template <typename T>
    Element(T element) : m_kind(std::move(element)) {}

    ElementType elementType() const;
    const std::string& id() const;

    template <typename T>
    const T* as() const { return std::get_if<T>(&m_kind); }
    const Kind& kind() const { return m_kind; }

    std::string toString() const;
    Json toJson() const;
    friend bool operator==(const Element&, const Element&) = default;

private:
    Kind m_kind;
};

struct SvgElement {
    static constexpr ElementType elementType = ElementType::svg;
    std::string id;
    Length x, y, width, height;
    ViewBox viewBox;
    std::vector<Element> children;         // parsed, in document order
    std::vector<std::string> skipChildren; // XML texts of the children left out, in order

    // A copy without every child equal to `image`, with its xmlString
    // appended to skipChildren once.
    SvgElement skipElem(const ImageElement& image) const;

    std::string toString() const;
    Json toJson() const;
    friend bool operator==(const SvgElement&, const SvgElement&) = default;
};

} // namespace qdf_conv
