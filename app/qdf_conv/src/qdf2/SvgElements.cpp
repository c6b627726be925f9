/*
 * Builds the SVG element records with their defaults and renders each one both as TextForm text
 * and as JSON, in a fixed field order. The shapes share a tail of opacity, stroke, fill and
 * transform written by the two addShapeTail overloads, and head starts every JSON object with id
 * and elementType. Element holds one kind in a variant and forwards each call to it with
 * std::visit. SvgElement::skipElem returns a copy of a page without a given image element, keeping
 * that element's XML text in skipChildren.
 */
#include "qdf2/SvgElements.h"

#include "common/TextForm.h"

#include <algorithm>

namespace qdf_conv {

namespace {

Json jsonOf(const std::vector<Point>& points)
{
    Json array = Json::array();
    for (const Point& point : points)
        array.push_back(point.toJson());
    return array;
}

// The fields every shape shares after its geometry, in field order.
template <typename Shape>
void addShapeTail(Json& json, const Shape& shape)
{
    // Written after the geometry fields each caller has already set.
    json["opacity"] = shape.opacity.toJson();
    json["stroke"] = shape.stroke.toJson();
    json["fill"] = shape.fill.toJson();
    json["transform"] = shape.transform.toJson();
}

template <typename Shape>
TextForm& addShapeTail(TextForm& form, const Shape& shape)
{
    // Same field order as the JSON overload.
    return form.field("opacity", shape.opacity)
        .field("stroke", shape.stroke)
        .field("fill", shape.fill)
        .field("transform", shape.transform);
}

Json head(const std::string& id, ElementType type)
{
    // id and elementType lead every element's JSON object.
    Json json = Json::object();
    json["id"] = id;
    json["elementType"] = toJson(type);
    return json;
}

} // namespace

// ---- RectElement ----------------------------------------------------------

RectElement RectElement::withDefault(std::string id, Length x, Length y, Length width, Length height,
                                     Length rx, Length ry, std::optional<Number> opacity,
                                     StrokeAttribute stroke, FillAttribute fill, TransformAttribute transform)
{
    // An absent opacity becomes 1.0; the other fields are taken as given.
    return {std::move(id), x, y, width, height, rx, ry, opacity.value_or(Number(1.0)), std::move(stroke),
            std::move(fill), std::move(transform)};
}

std::string RectElement::toString() const
{
    TextForm form("RectElement");
    form.field("id", id).field("elementType", elementType).field("x", x).field("y", y);
    form.field("width", width).field("height", height).field("rx", rx).field("ry", ry);
    return addShapeTail(form, *this).str();
}

Json RectElement::toJson() const
{
    Json json = head(id, elementType);
    json["x"] = x.toJson();
    json["y"] = y.toJson();
    json["width"] = width.toJson();
    json["height"] = height.toJson();
    json["rx"] = rx.toJson();
    json["ry"] = ry.toJson();
    addShapeTail(json, *this);
    return json;
}

// ---- EllipseElement -------------------------------------------------------

EllipseElement EllipseElement::withDefault(std::string id, Length cx, Length cy, Length rx, Length ry,
                                           std::optional<Number> opacity, StrokeAttribute stroke,
                                           FillAttribute fill, TransformAttribute transform)
{
    return {std::move(id), cx, cy, rx, ry, opacity.value_or(Number(1.0)), std::move(stroke), std::move(fill),
            std::move(transform)};
}

std::string EllipseElement::toString() const
{
    TextForm form("EllipseElement");
    form.field("id", id).field("elementType", elementType).field("cx", cx).field("cy", cy);
    form.field("rx", rx).field("ry", ry);
    return addShapeTail(form, *this).str();
}

Json EllipseElement::toJson() const
{
    Json json = head(id, elementType);
    json["cx"] = cx.toJson();
    json["cy"] = cy.toJson();
    json["rx"] = rx.toJson();
    json["ry"] = ry.toJson();
    addShapeTail(json, *this);
    return json;
}

// ---- LineElement ----------------------------------------------------------

LineElement LineElement::withDefault(std::string id, Length x1, Length x2, Length y1, Length y2,
                                     std::optional<Number> opacity, StrokeAttribute stroke, FillAttribute fill,
                                     TransformAttribute transform)
{
    // The fields are ordered x1, x2, y1, y2, not x1, y1, x2, y2; arguments must follow this order.
    return {std::move(id), x1, x2, y1, y2, opacity.value_or(Number(1.0)), std::move(stroke), std::move(fill),
            std::move(transform)};
}

std::string LineElement::toString() const
{
    TextForm form("LineElement");
    form.field("id", id).field("elementType", elementType).field("x1", x1).field("x2", x2);
    form.field("y1", y1).field("y2", y2);
    return addShapeTail(form, *this).str();
}

Json LineElement::toJson() const
{
    Json json = head(id, elementType);
    json["x1"] = x1.toJson();
    json["x2"] = x2.toJson();
    json["y1"] = y1.toJson();
    json["y2"] = y2.toJson();
    addShapeTail(json, *this);
    return json;
}

// ---- PolygonElement, PolylineElement --------------------------------------

template <ElementType Kind>
std::string PointsElement<Kind>::toString() const
{
    // One template serves both kinds; only the name differs, chosen by Kind.
    TextForm form(Kind == ElementType::polygon ? "PolygonElement" : "PolylineElement");
    form.field("id", id).field("elementType", elementType).field("points", points);
    return addShapeTail(form, *this).str();
}

template <ElementType Kind>
Json PointsElement<Kind>::toJson() const
{
    Json json = head(id, elementType);
    json["points"] = jsonOf(points);
    addShapeTail(json, *this);
    return json;
}

// The member templates are defined only in this file, so both kinds are instantiated here for
// other files to link against.
template struct PointsElement<ElementType::polygon>;
template struct PointsElement<ElementType::polyline>;

// ---- ImageElement ---------------------------------------------------------

ImageElement ImageElement::withDefault(std::string id, Length x, Length y, Length width, Length height,
                                       std::string href, std::optional<Number> opacity,
                                       TransformAttribute transform, std::string xmlString)
{
    // An image's absent opacity becomes 0, where the shapes use 1.0.
    return {std::move(id), x, y, width, height, std::move(href), opacity.value_or(Number(0)),
            std::move(transform), std::move(xmlString)};
}

std::string ImageElement::toString() const
{
    return TextForm("ImageElement")
        .field("id", id)
        .field("elementType", elementType)
        .field("x", x)
        .field("y", y)
        .field("width", width)
        .field("height", height)
        .field("href", href)
        .field("opacity", opacity)
        .field("transform", transform)
        .field("xmlString", xmlString)
        .str();
}

// Images have no stroke or fill, so no shape tail is written.
Json ImageElement::toJson() const
{
    Json json = head(id, elementType);
    json["x"] = x.toJson();
    json["y"] = y.toJson();
    json["width"] = width.toJson();
    json["height"] = height.toJson();
    json["href"] = href;
    json["opacity"] = opacity.toJson();
    json["transform"] = transform.toJson();
    json["xmlString"] = xmlString;
    return json;
}

// ---- Element --------------------------------------------------------------

ElementType Element::elementType() const
{
    // Every kind in the variant must have an elementType member for this visit to compile.
    return std::visit([](const auto& element) { return element.elementType; }, m_kind);
}

const std::string& Element::id() const
{
    // Returns a reference into the held element, valid only while this Element lives unchanged.
    return std::visit([](const auto& element) -> const std::string& { return element.id; }, m_kind);
}

std::string Element::toString() const
{
    return std::visit([](const auto& element) { return element.toString(); }, m_kind);
}

Json Element::toJson() const
{
    return std::visit([](const auto& element) { return element.toJson(); }, m_kind);
}

// ---- SvgElement -----------------------------------------------------------

SvgElement SvgElement::skipElem(const ImageElement& image) const
{
    // Works on a copy; the tree it is called on stays unchanged.
    SvgElement copy = *this;
    const Element skipped(image);
    // Removes every child equal to the image, not just the first.
    copy.children.erase(std::remove(copy.children.begin(), copy.children.end(), skipped), copy.children.end());
    // One XML text is appended per call, however many children were removed.
    copy.skipChildren.push_back(image.xmlString);
    return copy;
}

std::string SvgElement::toString() const
{
    return TextForm("SvgElement")
        .field("id", id)
        .field("elementType", elementType)
        .field("x", x)
        .field("y", y)
        .field("width", width)
        .field("height", height)
        .field("viewBox", viewBox)
        .field("children", children)
        .field("skipChildren", skipChildren)
        .str();
}

Json SvgElement::toJson() const
{
    // Children are rendered through Element::toJson; skipChildren is written as an array of the
    // kept XML texts.
    Json json = head(id, elementType);
    json["x"] = x.toJson();
    json["y"] = y.toJson();
    json["width"] = width.toJson();
    json["height"] = height.toJson();
    json["viewBox"] = viewBox.toJson();
    Json children = Json::array();
    for (const Element& child : this->children)
        children.push_back(child.toJson());
    json["children"] = children;
    json["skipChildren"] = skipChildren;
    return json;
}

} // namespace qdf_conv
