#pragma once
// Value records of the SVG attributes: lengths, points, view boxes, colours,
// the fill and stroke groups and transforms. All are plain values: field-wise
// equality, copies for changes, a text form "Type(field: value, ...)" and a
// JSON form keyed by the field names in field order.
#include "common/Json.h"
#include "qdf2/Number.h"
#include "qdf2/SvgEnums.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qdf_conv {

struct Length {
    LengthType type = LengthType::number;
    Number value;

    static Length number(Number n) { return {LengthType::number, n}; }
    static Length autoLength() { return {LengthType::auto_, Number(0)}; }  // `Length.auto`

    // Empty text: (defaultType, 0); "auto": Length.auto; a number as a whole:
    // Length.number; otherwise the trailing ASCII letters name the unit
    // (`unknown` when none or not a unit) and the leading run of digits, "|"
    // and "." gives the number (0 when missing or not a number).
    static Length fromString(std::string_view text, LengthType defaultType = LengthType::number);

    // Same type and numbers equal in kind and value (1920pt vs 1920.0pt differ).
    bool sameKindAndValue(const Length& other) const
    {
        return type == other.type && value.sameKindAndValue(other.value);
    }

    std::string toString() const;
    Json toJson() const;
    friend bool operator==(const Length&, const Length&) = default;
};

struct Point {
    Number x;
    Number y;

    // "x,y": exactly two comma-separated parts, each a number or 0; anything
    // else gives (0, 0).
    static Point fromString(std::string_view text);

    std::string toString() const;
    Json toJson() const;
    friend bool operator==(const Point&, const Point&) = default;
};

struct ViewBox {
    ViewBoxType type = ViewBoxType::none;
    Number minX;
    Number minY;
    Number width;
    Number height;

    static ViewBox none() { return {}; }
    // Four values split at "," or else at single spaces; otherwise ViewBox.none.
    static ViewBox fromString(std::string_view text);

    std::string toString() const;
    Json toJson() const;
    friend bool operator==(const ViewBox&, const ViewBox&) = default;
};

struct Color {
    int alpha = 255;
    int red = 0;
    int green = 0;
    int blue = 0;

    static Color black() { return {255, 0, 0, 0}; }
    static Color white() { return {0, 255, 255, 255}; } // alpha 0: not opaque

    // Empty or "none": black; a text beginning with "rgb": fromRGBString;
    // everything else: black.
    static Color fromString(std::string_view text);
    // "rgb(r%,g%,b%)": percentages only (SvgParseException "Unsupported
    // ColorUnit. " + part otherwise); not three parts: black. A percentage
    // that is not a finite number throws std::domain_error, which is not an
    // SvgParseException and so ends the page's parse.
    static Color fromRGBString(std::string_view text);

    // Six lower-case hexadecimal digits, red, green, blue; no alpha.
    std::string toCodeString() const;
    std::string toString() const;
    Json toJson() const;
    friend bool operator==(const Color&, const Color&) = default;
};

struct StrokeDasharrayAttribute {
    StrokeDasharray type = StrokeDasharray::none;
    std::vector<Number> values;

    static StrokeDasharrayAttribute withDefault() { return {}; }

    std::string toString() const;
    Json toJson() const;
    friend bool operator==(const StrokeDasharrayAttribute&, const StrokeDasharrayAttribute&) = default;
};

struct FillAttribute {
    Color color = Color::white();
    Number opacity = Number(0.0);
    FillRule rule = FillRule::nonzero;
    bool noneFlg = false; // no fill

    // Absent colour: Color.white; opacity: 0.0; rule: nonzero; noneFlg: false.
    static FillAttribute withDefault(std::optional<Color> color = std::nullopt,
                                     std::optional<bool> noneFlg = std::nullopt,
                                     std::optional<Number> opacity = std::nullopt,
                                     std::optional<FillRule> rule = std::nullopt);

    std::string toString() const;
    Json toJson() const;
    friend bool operator==(const FillAttribute&, const FillAttribute&) = default;
};

struct StrokeAttribute {
    Color color = Color::black();
    StrokeDasharrayAttribute dasharray;
    Number dashoffset = Number(0);
    StrokeLinecap linecap = StrokeLinecap::butt;
    StrokeLinejoin linejoin = StrokeLinejoin::miter;
    Number miterlimit = Number(4);
    Number opacity = Number(1.0);
    Length width;

    // Absent colour: black; dashoffset: 0; linecap: butt; linejoin: miter;
    // miterlimit: 4; opacity: 1.0.
    static StrokeAttribute withDefault(std::optional<Color> color, StrokeDasharrayAttribute dasharray,
                                       std::optional<Number> dashoffset,
                                       std::optional<StrokeLinecap> linecap,
                                       std::optional<StrokeLinejoin> linejoin,
                                       std::optional<Number> miterlimit, std::optional<Number> opacity,
                                       Length width);

    std::string toString() const;
    Json toJson() const;
    friend bool operator==(const StrokeAttribute&, const StrokeAttribute&) = default;
};

// One step of a transform; a matrix is the only kind.
struct TransformMatrix {
    TransformMethod method = TransformMethod::matrix;
    Number a = Number(1);
    Number b;
    Number c;
    Number d = Number(1);
    Number e;
    Number f;

    // Six comma-separated values a, b, c, d, e, f (a value that is not a
    // number reads as 0). Throws SvgTransformParseException when there are
    // not six, and when the matrix has no scale (a = c = 0) or a value that
    // is not finite, since such a matrix cannot be laid out.
    static TransformMatrix fromString(std::string_view text);

    std::string toString() const;
    Json toJson() const;
    friend bool operator==(const TransformMatrix&, const TransformMatrix&) = default;
};

using Transform = TransformMatrix;

struct TransformAttribute {
    std::vector<Transform> transforms; // in attribute order

    // Items "name(args)" found left to right; throws
    // SvgTransformParseException when there is none or a method is not matrix.
    static TransformAttribute fromString(std::string_view text);

    std::string toString() const;
    Json toJson() const;
    friend bool operator==(const TransformAttribute&, const TransformAttribute&) = default;
};

} // namespace qdf_conv
