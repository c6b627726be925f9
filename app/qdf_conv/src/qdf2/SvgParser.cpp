/*
 * Turns the XML text of one page into an SvgElement. The document is loaded as UTF-8 or Latin-1,
 * the root must be an svg element, and each element child is dispatched by its local name to a
 * parser. That parser reads the child's attributes through the shared readers, builds the record
 * with its defaults and logs it. A child refused with SvgParseException is kept only as XML text
 * in skipChildren, with a warning, and parsing goes on with the next child. Every log line goes
 * through emit, so a parser built with a DeferredLog holds all of its lines there instead of
 * writing them to the log.
 */
#include "qdf2/SvgParser.h"

#include "common/Exceptions.h"
#include "common/Log.h"
#include "qdf2/SvgAttributeReaders.h"
#include "qdf2/platform/XmlDocument.h"

namespace qdf_conv {

namespace {

// Absent numbers become JSON null, so the verbose log can tell an opacity that was left out from
// one written as 1.
Json jsonOf(const std::optional<Number>& number)
{
    return number ? number->toJson() : Json(nullptr);
}

std::string parseMessage(const pugi::xml_node& element)
{
    return "Parse " + std::string(localName(element)) + " element.";
}

// A parser line: to the log, or held back in `deferred`.
void emit(DeferredLog* deferred, LogLevel level, std::string message, Json data)
{
    if (deferred)
        deferred->add(level, std::move(message), std::move(data));
    else
        Log::log(level, message, data);
}

// Returns a text, not a number: 3 children log as "children ...3 items", which keeps the root's
// verbose line short.
std::string itemCount(size_t count)
{
    return "children ..." + std::to_string(count) + " items";
}

// Reads the attribute as text and leaves the conversion, including how defaultType is applied, to
// getLengthTypeAttribute.
Length lengthAttribute(const pugi::xml_node& element, const char* name, LengthType defaultType)
{
    return getLengthTypeAttribute(getStringAttribute(element, name), defaultType);
}

// The exception thrown is SvgParseException, so parseRoot catches it and moves the child to
// skipChildren instead of failing the page.
void requireLinecap(const StrokeAttribute& stroke, StrokeLinecap expected)
{
    if (stroke.linecap != expected)
        throw SvgParseException("Unsupported StrokeLinecap. " + toString(stroke.linecap));
}

void requireLinejoin(const StrokeAttribute& stroke, StrokeLinejoin expected)
{
    if (stroke.linejoin != expected)
        throw SvgParseException("Unsupported StrokeLinejoin. " + toString(stroke.linejoin));
}

// The verbose line of a parsed element: its record's fields, with the
// opacity as read (absent stays null) and without the XML text.
template <typename Shape>
void logParsed(DeferredLog* deferred, const pugi::xml_node& element, const Shape& shape,
               const std::optional<Number>& opacity)
{
    // Opacity is replaced after toJson because withDefault has already filled in a default (1 for
    // shapes, 0 for images); the log keeps what the file said.
    Json data = shape.toJson();
    data["opacity"] = jsonOf(opacity);
    // Only ImageElement's JSON carries xmlString, and for images it is still empty at this point,
    // since parseImageElement fills it after logging.
    data.erase("xmlString");
    emit(deferred, LogLevel::verbose, parseMessage(element), std::move(data));
}

RectElement parseRectElement(DeferredLog* deferred, const pugi::xml_node& element)
{
    std::string id = getStringAttribute(element, "id");
    const Length x = lengthAttribute(element, "x", LengthType::number);
    const Length y = lengthAttribute(element, "y", LengthType::number);
    const Length width = lengthAttribute(element, "width", LengthType::number);
    const Length height = lengthAttribute(element, "height", LengthType::number);
    // Corner radii default to auto rather than number, unlike the position and size.
    const Length rx = lengthAttribute(element, "rx", LengthType::auto_);
    const Length ry = lengthAttribute(element, "ry", LengthType::auto_);
    const std::optional<Number> opacity = getNumOrNullAttribute(element, "opacity");
    StrokeAttribute stroke = getStrokeAttributes(element);
    FillAttribute fill = getFillAttributes(element);
    TransformAttribute transform = getTransformAttributes(element);
    RectElement rect = RectElement::withDefault(std::move(id), x, y, width, height, rx, ry, opacity,
                                                std::move(stroke), std::move(fill), std::move(transform));
    logParsed(deferred, element, rect, opacity);
    return rect;
}

EllipseElement parseEllipseElement(DeferredLog* deferred, const pugi::xml_node& element)
{
    std::string id = getStringAttribute(element, "id");
    const Length cx = lengthAttribute(element, "cx", LengthType::number);
    const Length cy = lengthAttribute(element, "cy", LengthType::number);
    const Length rx = lengthAttribute(element, "rx", LengthType::number);
    const Length ry = lengthAttribute(element, "ry", LengthType::number);
    const std::optional<Number> opacity = getNumOrNullAttribute(element, "opacity");
    StrokeAttribute stroke = getStrokeAttributes(element);
    FillAttribute fill = getFillAttributes(element);
    TransformAttribute transform = getTransformAttributes(element);
    EllipseElement ellipse = EllipseElement::withDefault(std::move(id), cx, cy, rx, ry, opacity, std::move(stroke),
                                                         std::move(fill), std::move(transform));
    logParsed(deferred, element, ellipse, opacity);
    return ellipse;
}

LineElement parseLineElement(DeferredLog* deferred, const pugi::xml_node& element)
{
    std::string id = getStringAttribute(element, "id");
    const Length x1 = lengthAttribute(element, "x1", LengthType::number);
    const Length x2 = lengthAttribute(element, "x2", LengthType::number);
    const Length y1 = lengthAttribute(element, "y1", LengthType::number);
    const Length y2 = lengthAttribute(element, "y2", LengthType::number);
    const std::optional<Number> opacity = getNumOrNullAttribute(element, "opacity");
    StrokeAttribute stroke = getStrokeAttributes(element);
    FillAttribute fill = getFillAttributes(element);
    TransformAttribute transform = getTransformAttributes(element);
    // Arguments go in x1, x2, y1, y2 order, matching both the field order and withDefault's
    // parameters; swapping them would silently exchange coordinates.
    LineElement line = LineElement::withDefault(std::move(id), x1, x2, y1, y2, opacity, std::move(stroke),
                                                std::move(fill), std::move(transform));
    // The element is logged before the cap check, so a refused line still leaves its verbose line,
    // followed by parseRoot's warning.
    logParsed(deferred, element, line, opacity);
    // Only round caps are accepted for lines; any other cap refuses this element, and parseRoot
    // then lists it in skipChildren.
    requireLinecap(line.stroke, StrokeLinecap::round);
    return line;
}

template <typename PointsShape>
PointsShape parsePointsElement(DeferredLog* deferred, const pugi::xml_node& element)
{
    std::string id = getStringAttribute(element, "id");
    std::vector<Point> points = getPointAttribute(element);
    const std::optional<Number> opacity = getNumOrNullAttribute(element, "opacity");
    StrokeAttribute stroke = getStrokeAttributes(element);
    FillAttribute fill = getFillAttributes(element);
    TransformAttribute transform = getTransformAttributes(element);
    PointsShape shape = PointsShape::withDefault(std::move(id), std::move(points), opacity, std::move(stroke),
                                                 std::move(fill), std::move(transform));
    logParsed(deferred, element, shape, opacity);
    // This is resolved at compile time for each instantiation: polylines need a round cap and a
    // round join, polygons need a miter join, and either failure throws after the element has been
    // logged.
    if constexpr (PointsShape::elementType == ElementType::polyline) {
        requireLinecap(shape.stroke, StrokeLinecap::round);
        requireLinejoin(shape.stroke, StrokeLinejoin::round);
    } else {
        requireLinejoin(shape.stroke, StrokeLinejoin::miter);
    }
    return shape;
}

ImageElement parseImageElement(DeferredLog* deferred, const pugi::xml_node& element)
{
    std::string id = getStringAttribute(element, "id");
    const Length x = lengthAttribute(element, "x", LengthType::number);
    const Length y = lengthAttribute(element, "y", LengthType::number);
    const Length width = lengthAttribute(element, "width", LengthType::number);
    const Length height = lengthAttribute(element, "height", LengthType::number);
    std::string href = getStringAttribute(element, "xlink:href");
    const std::optional<Number> opacity = getNumOrNullAttribute(element, "opacity");
    TransformAttribute transform = getTransformAttributes(element);
    ImageElement image = ImageElement::withDefault(std::move(id), x, y, width, height, std::move(href), opacity,
                                                   std::move(transform), "");
    logParsed(deferred, element, image, opacity);
    // xmlText is taken only now, after logging, so the verbose line never carries the element's
    // XML text while the returned record does.
    image.xmlString = xmlText(element);
    return image;
}

Element parseElement(DeferredLog* deferred, const pugi::xml_node& element)
{
    const std::string_view name = localName(element);
    // Names are matched exactly against ElementType's value texts, so a differently cased name
    // such as "Rect" is refused.
    const std::optional<ElementType> type = elementTypeFromValue(name);
    if (!type)
        throw SvgParseException("Unsupported element name detected. " + std::string(name));
    switch (*type) {
    case ElementType::ellipse: return parseEllipseElement(deferred, element);
    case ElementType::image: return parseImageElement(deferred, element);
    case ElementType::line: return parseLineElement(deferred, element);
    case ElementType::polygon: return parsePointsElement<PolygonElement>(deferred, element);
    case ElementType::polyline: return parsePointsElement<PolylineElement>(deferred, element);
    case ElementType::rect: return parseRectElement(deferred, element);
    // svg is a known element type but is not allowed as a child, so it falls out of the switch
    // into the nested-SVG refusal.
    case ElementType::svg: break;
    }
    throw SvgParseException("Nested SVG elements are not supported.");
}

} // namespace

SvgElement SvgParser::parse(std::string_view text) const
{
    // The document owns the nodes that parseRoot reads, so it must outlive that call; the returned
    // tree holds only values and strings of its own.
    const XmlDocument document(text, XmlTextEncoding::utf8);
    return parseRoot(document.root());
}

SvgElement SvgParser::parseLatin1(std::string_view bytes) const
{
    const XmlDocument document(bytes, XmlTextEncoding::latin1);
    return parseRoot(document.root());
}

SvgElement SvgParser::parseRoot(const pugi::xml_node& root) const
{
    // A root with any other name refuses the whole page; this throw is not caught here.
    if (localName(root) != "svg")
        throw SvgParseException("Root element is not \"svg\".");

    SvgElement svg;
    for (const pugi::xml_node& child : root.children()) {
        // Text, comment and other non-element nodes are passed over without a log line or a
        // skipChildren entry.
        if (child.type() != pugi::node_element)
            continue;
        try {
            // Only SvgParseException and types derived from it are caught; any other exception
            // from a child parser leaves parseRoot and refuses the page.
            svg.children.push_back(parseElement(m_deferred, child));
        } catch (const SvgParseException& refused) {
            // The same text goes into both the warning and skipChildren, so the two always agree,
            // and skipChildren keeps document order.
            const std::string xml = xmlText(child);
            Json data = Json::object();
            data["element"] = xml;
            emit(m_deferred, LogLevel::warn, refused.message(), std::move(data));
            svg.skipChildren.push_back(xml);
        }
    }

    // Root attributes are read after all children, so the children's log lines come before the
    // root's, and a root attribute refused here discards the children parsed so far.
    svg.id = getStringAttribute(root, "id");
    svg.x = lengthAttribute(root, "x", LengthType::number);
    svg.y = lengthAttribute(root, "y", LengthType::number);
    svg.width = lengthAttribute(root, "width", LengthType::pt);
    svg.height = lengthAttribute(root, "height", LengthType::pt);
    // A viewBox text that splits into neither four comma-separated nor four space-separated parts
    // gives ViewBoxType::none.
    svg.viewBox = ViewBox::fromString(getStringAttribute(root, "viewBox"));

    Json data = Json::object();
    data["id"] = svg.id;
    data["x"] = svg.x.toJson();
    data["y"] = svg.y.toJson();
    data["width"] = svg.width.toJson();
    data["height"] = svg.height.toJson();
    data["viewBox"] = svg.viewBox.toJson();
    data["children"] = itemCount(svg.children.size());
    data["skipChildren"] = itemCount(svg.skipChildren.size());
    emit(m_deferred, LogLevel::verbose, parseMessage(root), std::move(data));
    return svg;
}

} // namespace qdf_conv
