/*
 * Serializes the presentation model to JSON for the script host and to readable text for logs. An
 * object is a variant of six kinds, and type, box, isFinite, toString and toJson each visit it.
 * Images carry data and transparency; the other kinds carry a line and an optional fill, with
 * triangle and freeform adding points and line adding flips. Box, point, slide size, width and
 * transparency values pass finiteNumber, so a NaN or infinity there throws JsonEncodingError;
 * _toSlide's isFinite check drops such objects before encoding. Each enumeration has a JSON
 * spelling (jsonText) and a log spelling (toString).
 */
#include "presentation/library/pptxgenjs/PptxgenjsModel.h"

#include "common/TextForm.h"

#include <cmath>
#include <initializer_list>
#include <utility>

namespace qdf_conv {
namespace {

// Guards plain doubles such as inch boxes, points and slide sizes; the failing value goes into the
// message.
Json finiteNumber(double value)
{
    if (!std::isfinite(value)) {
        throw JsonEncodingError("Converting object to an encodable object failed: " + realToString(value));
    }
    return Json(value);
}

// The same guard for Number values such as rotate, width and transparency, which are written
// through their own toJson.
Json finiteNumber(const Number& value)
{
    if (!value.isFinite()) {
        throw JsonEncodingError("Converting object to an encodable object failed: " + value.toString());
    }
    return value.toJson();
}

template <typename T>
Json listJson(const std::vector<T>& values)
{
    Json list = Json::array();
    for (const auto& value : values) {
        list.push_back(value.toJson());
    }
    return list;
}

template <typename T>
Json optionalJson(const std::optional<T>& value)
{
    if (!value) {
        return Json(nullptr);
    }
    if constexpr (std::is_same_v<T, std::string>) {
        return Json(*value);
    } else {
        return value->toJson();
    }
}

// The common head of every object's JSON: the type text, then x, y, w and h in inches and rotate,
// each checked to be finite.
Json boxJson(PptxgenjsObjectType type, const PptxgenjsBox& box)
{
    Json object = Json::object();
    object["type"] = std::string(jsonText(type));
    object["x"] = finiteNumber(box.x);
    object["y"] = finiteNumber(box.y);
    object["w"] = finiteNumber(box.w);
    object["h"] = finiteNumber(box.h);
    object["rotate"] = finiteNumber(box.rotate);
    return object;
}

// x, y, w and h are doubles and rotate is a Number, so each gets its own test.
bool isFinite(const PptxgenjsBox& box)
{
    return std::isfinite(box.x) && std::isfinite(box.y) && std::isfinite(box.w) && std::isfinite(box.h)
        && box.rotate.isFinite();
}

bool isFinite(const ShapeLineProps& line) { return line.transparency.isFinite() && line.width.isFinite(); }

// An absent fill counts as finite.
bool isFinite(const std::optional<ShapeFillProps>& fill) { return !fill || fill->transparency.isFinite(); }

bool isFinite(const std::vector<PptxgenjsPoint>& points)
{
    for (const auto& point : points) {
        if (!std::isfinite(point.x) || !std::isfinite(point.y)) {
            return false;
        }
    }
    return true;
}

// Looked up by the numeric value of PptxgenjsObjectType in toString, so entry i must name the
// record for the enumerator whose value is i.
constexpr std::string_view kObjectRecordNames[] = {"PptxgenjsObjectFreeform", "PptxgenjsObjectImage",
                                                   "PptxgenjsObjectLine",     "PptxgenjsObjectOval",
                                                   "PptxgenjsObjectRect",     "PptxgenjsObjectTriangle"};

} // namespace

// ---- enumerations ----

std::string_view jsonText(PptxgenjsObjectType value)
{
    // The texts the script reads from each object's "type" field.
    switch (value) {
    case PptxgenjsObjectType::freeform: return "freeform";
    case PptxgenjsObjectType::image: return "image";
    case PptxgenjsObjectType::line: return "line";
    case PptxgenjsObjectType::oval: return "oval";
    case PptxgenjsObjectType::rectangle: return "rectangle";
    case PptxgenjsObjectType::triangle: return "triangle";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

std::string_view jsonText(LineCapType value)
{
    switch (value) {
    case LineCapType::round: return "rnd";
    case LineCapType::square: return "sq";
    case LineCapType::flat: return "flat";
    }
    return "";
}

std::string_view jsonText(LineJoinType value)
{
    switch (value) {
    case LineJoinType::round: return "round";
    case LineJoinType::bevel: return "bevel";
    case LineJoinType::miter: return "miter";
    }
    return "";
}

// Arrows and dashes have a single value each, so a fixed text is written whatever the argument.
std::string_view jsonText(BeginArrowType) { return "none"; }
std::string_view jsonText(EndArrowType) { return "none"; }
std::string_view jsonText(DashType) { return "solid"; }

// The log form prefixes the type name: rectangle gives "PptxgenjsObjectType.rectangle".
std::string toString(PptxgenjsObjectType value) { return "PptxgenjsObjectType." + std::string(jsonText(value)); }

std::string toString(LineCapType value)
{
    switch (value) {
    case LineCapType::round: return "LineCapType.round";
    case LineCapType::square: return "LineCapType.square";
    case LineCapType::flat: return "LineCapType.flat";
    }
    return "";
}

std::string toString(LineJoinType value) { return "LineJoinType." + std::string(jsonText(value)); }
std::string toString(BeginArrowType) { return "BeginArrowType.none"; }
// Unlike BeginArrowType, these log forms carry no type prefix: EndArrowType gives "none" and
// DashType gives "solid".
std::string toString(EndArrowType value) { return std::string(jsonText(value)); }
std::string toString(DashType value) { return std::string(jsonText(value)); }

// ---- options ----

std::string PresentationOption::toString() const
{
    return TextForm("PresentationOption")
        .field("title", title)
        .field("subject", subject)
        .field("author", author)
        .field("revision", revision)
        .field("company", company)
        .str();
}

// Copies the five document fields one for one.
PptxgenjsPresentationOption PptxgenjsPresentationOption::fromPresentationOption(const PresentationOption& option)
{
    return {option.title, option.subject, option.author, option.revision, option.company};
}

std::string PptxgenjsPresentationOption::toString() const
{
    return TextForm("PptxgenjsPresentationOption")
        .field("title", title)
        .field("subject", subject)
        .field("author", author)
        .field("revision", revision)
        .field("company", company)
        .str();
}

Json PptxgenjsPresentationOption::toJson() const
{
    Json object = Json::object();
    object["title"] = title;
    object["subject"] = subject;
    object["author"] = author;
    object["revision"] = revision;
    object["company"] = company;
    return object;
}

// ---- points and properties ----

PptxgenjsPoint PptxgenjsPoint::fromPt(const Number& x, const Number& y)
{
    // Points to inches at 72 per inch: (144, 36) gives (2, 0.5).
    return {x.toDouble() / 72.0, y.toDouble() / 72.0};
}

std::string PptxgenjsPoint::toString() const
{
    return TextForm("PptxgenjsPoint")
        .field("x", realToString(x))
        .field("y", realToString(y))
        .str();
}

Json PptxgenjsPoint::toJson() const
{
    Json object = Json::object();
    object["x"] = finiteNumber(x);
    object["y"] = finiteNumber(y);
    return object;
}

std::string ShapeLineProps::toString() const
{
    return TextForm("ShapeLineProps")
        .field("beginArrowType", qdf_conv::toString(beginArrowType))
        .field("color", color)
        .field("dashType", qdf_conv::toString(dashType))
        .field("endArrowType", qdf_conv::toString(endArrowType))
        .field("transparency", transparency)
        .field("width", width)
        .field("lineCapType", qdf_conv::toString(lineCapType))
        .field("lineJoinType", qdf_conv::toString(lineJoinType))
        .str();
}

// The arrow and dash texts are fixed; transparency and width must be finite or encoding throws.
Json ShapeLineProps::toJson() const
{
    Json object = Json::object();
    object["beginArrowType"] = std::string(jsonText(beginArrowType));
    object["color"] = color;
    object["dashType"] = std::string(jsonText(dashType));
    object["endArrowType"] = std::string(jsonText(endArrowType));
    object["transparency"] = finiteNumber(transparency);
    object["width"] = finiteNumber(width);
    object["lineCapType"] = std::string(jsonText(lineCapType));
    object["lineJoinType"] = std::string(jsonText(lineJoinType));
    return object;
}

std::string ShapeFillProps::toString() const
{
    return TextForm("ShapeFillProps").field("color", color).field("transparency", transparency).field("type", type).str();
}

Json ShapeFillProps::toJson() const
{
    Json object = Json::object();
    object["color"] = color;
    object["transparency"] = finiteNumber(transparency);
    object["type"] = type;
    return object;
}

// ---- objects ----

PptxgenjsObjectType PptxgenjsObject::type() const
{
    // Every alternative has a type member; the visit returns the held kind's.
    return std::visit([](const auto& object) { return object.type; }, m_kind);
}

const PptxgenjsBox& PptxgenjsObject::box() const
{
    return std::visit([](const auto& object) -> const PptxgenjsBox& { return object.box; }, m_kind);
}

// Checks the same values toJson passes to finiteNumber, so an object that passes can be encoded:
// the box for all kinds, transparency for images, line and fill for the others, and points for
// triangle and freeform.
bool PptxgenjsObject::isFinite() const
{
    return std::visit(
        [](const auto& object) {
            using T = std::decay_t<decltype(object)>;
            bool finite = qdf_conv::isFinite(object.box);
            if constexpr (std::is_same_v<T, PptxgenjsObjectImage>) {
                finite = finite && object.transparency.isFinite();
            } else {
                finite = finite && qdf_conv::isFinite(object.line) && qdf_conv::isFinite(object.fill);
            }
            if constexpr (std::is_same_v<T, PptxgenjsObjectTriangle> || std::is_same_v<T, PptxgenjsObjectFreeform>) {
                finite = finite && qdf_conv::isFinite(object.points);
            }
            return finite;
        },
        m_kind);
}

std::string PptxgenjsObject::toString() const
{
    return std::visit(
        [](const auto& object) {
            using T = std::decay_t<decltype(object)>;
            const PptxgenjsBox& box = object.box;
            // The record name comes from kObjectRecordNames by the type's numeric value.
            TextForm text(kObjectRecordNames[static_cast<int>(object.type)]);
            text.field("type", object.type)
                .field("x", realToString(box.x))
                .field("y", realToString(box.y))
                .field("w", realToString(box.w))
                .field("h", realToString(box.h))
                .field("rotate", box.rotate);
            if constexpr (std::is_same_v<T, PptxgenjsObjectImage>) {
                text.field("data", object.data).field("transparency", object.transparency);
            } else {
                if constexpr (std::is_same_v<T, PptxgenjsObjectTriangle> || std::is_same_v<T, PptxgenjsObjectFreeform>) {
                    text.field("points", object.points);
                }
                text.field("line", object.line).field("fill", object.fill);
                if constexpr (std::is_same_v<T, PptxgenjsObjectLine>) {
                    text.field("flipH", object.flipH).field("flipV", object.flipV);
                }
            }
            return text.str();
        },
        m_kind);
}

Json PptxgenjsObject::toJson() const
{
    return std::visit(
        [](const auto& object) {
            using T = std::decay_t<decltype(object)>;
            // Kind-specific keys follow the box. Images add data and transparency. The other kinds
            // add line and fill (null when absent), with triangle and freeform writing points
            // first and line objects adding flipH and flipV.
            Json json = boxJson(object.type, object.box);
            if constexpr (std::is_same_v<T, PptxgenjsObjectImage>) {
                json["data"] = object.data;
                json["transparency"] = finiteNumber(object.transparency);
            } else {
                if constexpr (std::is_same_v<T, PptxgenjsObjectTriangle> || std::is_same_v<T, PptxgenjsObjectFreeform>) {
                    json["points"] = listJson(object.points);
                }
                json["line"] = object.line.toJson();
                json["fill"] = optionalJson(object.fill);
                if constexpr (std::is_same_v<T, PptxgenjsObjectLine>) {
                    json["flipH"] = object.flipH;
                    json["flipV"] = object.flipV;
                }
            }
            return json;
        },
        m_kind);
}

// ---- slides and presentation ----

std::string PptxgenjsSlide::toString() const
{
    return TextForm("PptxgenjsSlide")
        .field("width", realToString(width))
        .field("height", realToString(height))
        .field("background", background)
        .field("objects", objects)
        .str();
}

// The background is null when the slide has none; otherwise it is the image reference text.
Json PptxgenjsSlide::toJson() const
{
    Json object = Json::object();
    object["width"] = finiteNumber(width);
    object["height"] = finiteNumber(height);
    object["background"] = optionalJson(background);
    object["objects"] = listJson(objects);
    return object;
}

std::string PptxgenjsPresentation::toString() const
{
    return TextForm("PptxgenjsPresentation")
        .field("slides", slides)
        .field("options", options)
        .str();
}

Json PptxgenjsPresentation::toJson() const
{
    Json object = Json::object();
    object["slides"] = listJson(slides);
    object["options"] = options.toJson();
    return object;
}

// Compact JSON (indent -1), with non-ASCII text kept as UTF-8 rather than escaped.
std::string PptxgenjsPresentation::toJsonText() const
{
    // Texts that are not valid UTF-8 are written with replacement characters
    // rather than failing the whole presentation.
    return toJson().dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace qdf_conv
