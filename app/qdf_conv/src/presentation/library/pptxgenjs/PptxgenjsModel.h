#pragma once
// The presentation model handed to the presentation script, and its JSON
// form. The JSON text is the whole contract with the script's
// Qdf2Conv.generate: every key is always written (null for an absent slide
// background or shape fill), numbers keep their kind (whole numbers as
// integers, fractional ones in their shortest exact form such as 1.0 and
// -0.0), and a value that is not a finite number cannot be written.
//
// Units: positions and sizes in inches, rotations in degrees (clockwise about
// the box centre), line widths in points, transparency in percent (0 opaque,
// not clamped), colours as six lower-case hexadecimal digits, images as data
// URIs.
#include "common/Json.h"
#include "qdf2/Number.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qdf_conv {

// A model value that has no JSON form: a number that is NaN or infinite.
class JsonEncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Document properties as the facade receives them; every field defaults to "".
struct PresentationOption {
    std::string title;
    std::string subject;
    std::string author;
    std::string revision;
    std::string company;

    std::string toString() const;
    friend bool operator==(const PresentationOption&, const PresentationOption&) = default;
};

struct PptxgenjsPresentationOption {
    std::string title;
    std::string subject;
    std::string author;
    std::string revision;
    std::string company;

    static PptxgenjsPresentationOption fromPresentationOption(const PresentationOption& option);

    std::string toString() const;
    Json toJson() const;
    friend bool operator==(const PptxgenjsPresentationOption&, const PptxgenjsPresentationOption&) = default;
};

enum class PptxgenjsObjectType { freeform, image, line, oval, rectangle, triangle };
enum class LineCapType { round, square, flat };   // "rnd", "sq", "flat"
enum class LineJoinType { round, bevel, miter };
enum class BeginArrowType { none };
enum class EndArrowType { none };
enum class DashType { solid };

// The JSON text of each member ("rectangle", "rnd", "miter", "none", "solid").
std::string_view jsonText(PptxgenjsObjectType value);
std::string_view jsonText(LineCapType value);
std::string_view jsonText(LineJoinType value);
std::string_view jsonText(BeginArrowType value);
std::string_view jsonText(EndArrowType value);
std::string_view jsonText(DashType value);
// "PptxgenjsObjectType.rectangle", "LineCapType.round", "LineJoinType.miter",
// "BeginArrowType.none"; DashType and EndArrowType print their JSON text.
std::string toString(PptxgenjsObjectType value);
std::string toString(LineCapType value);
std::string toString(LineJoinType value);
std::string toString(BeginArrowType value);
std::string toString(EndArrowType value);
std::string toString(DashType value);

struct PptxgenjsPoint {
    double x = 0.0;
    double y = 0.0;

    // From a point in points: each coordinate divided by 72.
    static PptxgenjsPoint fromPt(const Number& x, const Number& y);

    std::string toString() const;
    Json toJson() const;
    friend bool operator==(const PptxgenjsPoint&, const PptxgenjsPoint&) = default;
};

struct ShapeLineProps {
    BeginArrowType beginArrowType = BeginArrowType::none;
    std::string color;
    DashType dashType = DashType::solid;
    EndArrowType endArrowType = EndArrowType::none;
    Number transparency;
    Number width;   // points
    LineCapType lineCapType = LineCapType::flat;
    LineJoinType lineJoinType = LineJoinType::miter;

    std::string toString() const;
    Json toJson() const;
    friend bool operator==(const ShapeLineProps&, const ShapeLineProps&) = default;
};

struct ShapeFillProps {
    std::string color;
    Number transparency;
    std::string type = "solid";

    std::string toString() const;
    Json toJson() const;
    friend bool operator==(const ShapeFillProps&, const ShapeFillProps&) = default;
};

// The box every object starts with: the unrotated box in inches and the
// rotation about its centre (a whole 0 when no matrix was applied).
struct PptxgenjsBox {
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
    Number rotate = Number(0);

    friend bool operator==(const PptxgenjsBox&, const PptxgenjsBox&) = default;
};

// Rectangles and ovals: a box with an outline and an optional fill.
template <PptxgenjsObjectType Kind>
struct PptxgenjsBoxShape {
    static constexpr PptxgenjsObjectType type = Kind;
    PptxgenjsBox box;
    ShapeLineProps line;
    std::optional<ShapeFillProps> fill;
    friend bool operator==(const PptxgenjsBoxShape&, const PptxgenjsBoxShape&) = default;
};

using PptxgenjsObjectRect = PptxgenjsBoxShape<PptxgenjsObjectType::rectangle>;
using PptxgenjsObjectOval = PptxgenjsBoxShape<PptxgenjsObjectType::oval>;

// The line runs from the box's top-left to its bottom-right; flipH mirrors
// it left to right, flipV top to bottom.
struct PptxgenjsObjectLine {
    static constexpr PptxgenjsObjectType type = PptxgenjsObjectType::line;
    PptxgenjsBox box;
    ShapeLineProps line;
    std::optional<ShapeFillProps> fill;
    bool flipH = false;
    bool flipV = false;
    friend bool operator==(const PptxgenjsObjectLine&, const PptxgenjsObjectLine&) = default;
};

// Outlines through all points (relative to the box, in inches): a triangle
// is closed, a freeform open.
template <PptxgenjsObjectType Kind>
struct PptxgenjsPointsShape {
    static constexpr PptxgenjsObjectType type = Kind;
    PptxgenjsBox box;
    std::vector<PptxgenjsPoint> points;
    ShapeLineProps line;
    std::optional<ShapeFillProps> fill;
    friend bool operator==(const PptxgenjsPointsShape&, const PptxgenjsPointsShape&) = default;
};

using PptxgenjsObjectTriangle = PptxgenjsPointsShape<PptxgenjsObjectType::triangle>;
using PptxgenjsObjectFreeform = PptxgenjsPointsShape<PptxgenjsObjectType::freeform>;

// An image has neither line nor fill.
struct PptxgenjsObjectImage {
    static constexpr PptxgenjsObjectType type = PptxgenjsObjectType::image;
    PptxgenjsBox box;
    std::string data;   // data URI
    Number transparency;
    friend bool operator==(const PptxgenjsObjectImage&, const PptxgenjsObjectImage&) = default;
};

// One shape of a slide: exactly one of the six records.
class PptxgenjsObject {
public:
    using Kind = std::variant<PptxgenjsObjectRect, PptxgenjsObjectOval, PptxgenjsObjectLine,
                              PptxgenjsObjectTriangle, PptxgenjsObjectFreeform, PptxgenjsObjectImage>;

    template <typename T>
    PptxgenjsObject(T object) : m_kind(std::move(object)) {}

    PptxgenjsObjectType type() const;
    const PptxgenjsBox& box() const;
    template <typename T>
    const T* as() const { return std::get_if<T>(&m_kind); }
    const Kind& kind() const { return m_kind; }

    // Whether every number of the object is finite, so that it can be written.
    bool isFinite() const;

    std::string toString() const;
    Json toJson() const;
    friend bool operator==(const PptxgenjsObject&, const PptxgenjsObject&) = default;

private:
    Kind m_kind;
};

struct PptxgenjsSlide {
    double width = 0.0;   // inches
    double height = 0.0;  // inches
    std::optional<std::string> background;   // data URI
    std::vector<PptxgenjsObject> objects;    // in the page's document order

    std::string toString() const;
    Json toJson() const;
    friend bool operator==(const PptxgenjsSlide&, const PptxgenjsSlide&) = default;
};

struct PptxgenjsPresentation {
    std::vector<PptxgenjsSlide> slides;
    PptxgenjsPresentationOption options;

    std::string toString() const;
    Json toJson() const;
    // The compact JSON text; throws JsonEncodingError for a non-finite number.
    std::string toJsonText() const;
    friend bool operator==(const PptxgenjsPresentation&, const PptxgenjsPresentation&) = default;
};

} // namespace qdf_conv
