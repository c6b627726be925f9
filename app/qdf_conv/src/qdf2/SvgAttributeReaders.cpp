/*
 * Reads single attributes of a pugixml element into the converter's value types and assembles the
 * stroke, fill and transform groups the SVG parser needs. Absent attributes come back as empty
 * text or nothing, and the group readers hand these to each group's withDefault, which supplies
 * the defaults. What the value types' fromString functions throw is not caught here.
 */
#include "qdf2/SvgAttributeReaders.h"

#include "common/Exceptions.h"
#include "qdf2/TextUtil.h"

namespace qdf_conv {

std::string getStringAttribute(const pugi::xml_node& element, const char* name)
{
    // pugixml gives an empty string for a missing attribute, so absent and empty read the same.
    return element.attribute(name).value();
}

std::optional<Number> getNumOrNullAttribute(const pugi::xml_node& element, const char* name)
{
    const pugi::xml_attribute attribute = element.attribute(name);
    if (!attribute)
        return std::nullopt;
    // A present attribute that is not a number also gives nothing, the same as an absent one.
    return Number::parse(attribute.value());
}

std::optional<Color> getColorOrNullAttribute(const pugi::xml_node& element, const char* name)
{
    const pugi::xml_attribute attribute = element.attribute(name);
    if (!attribute)
        return std::nullopt;
    // A present but empty attribute is still passed to Color::fromString.
    return Color::fromString(attribute.value());
}

Color getColorAttribute(const pugi::xml_node& element, const char* name, const Color& defaultColor)
{
    return getColorOrNullAttribute(element, name).value_or(defaultColor);
}

Length getLengthTypeAttribute(const std::string& text, LengthType defaultType)
{
    const Length length = Length::fromString(text, defaultType);
    // Refuses a text whose parsed type differs from defaultType; with the number default, any
    // other length type throws.
    if (length.type != defaultType)
        throw SvgParseException("Unsupported LengthType. " + toString(length.type));
    return length;
}

std::vector<Point> getPointAttribute(const pugi::xml_node& element)
{
    const std::string text = getStringAttribute(element, "points");
    std::vector<Point> points;
    if (text.empty())
        return points;
    // Splits on single spaces only; runs of spaces give empty pieces, which are skipped after
    // trimming.
    for (const std::string& piece : text::split(text, ' ')) {
        const std::string_view trimmed = text::trim(piece);
        if (!trimmed.empty())
            points.push_back(Point::fromString(trimmed));
    }
    return points;
}

StrokeAttribute getStrokeAttributes(const pugi::xml_node& element)
{
    // Read in this order: the first refused attribute decides the error.
    const std::optional<Color> color = getColorOrNullAttribute(element, "stroke");
    (void)getStringAttribute(element, "stroke-dasharray"); // read, not used
    const std::optional<Number> dashoffset = getNumOrNullAttribute(element, "stroke-dashoffset");
    const std::optional<StrokeLinecap> linecap =
        strokeLinecapFromValue(getStringAttribute(element, "stroke-linecap"));
    const std::optional<StrokeLinejoin> linejoin =
        strokeLinejoinFromValue(getStringAttribute(element, "stroke-linejoin"));
    const std::optional<Number> miterlimit = getNumOrNullAttribute(element, "stroke-miterlimit");
    const std::optional<Number> opacity = getNumOrNullAttribute(element, "stroke-opacity");
    // An absent stroke-width reaches Length::fromString as empty text.
    const Length width = getLengthTypeAttribute(getStringAttribute(element, "stroke-width"), LengthType::number);
    return StrokeAttribute::withDefault(color, StrokeDasharrayAttribute::withDefault(), dashoffset, linecap,
                                        linejoin, miterlimit, opacity, width);
}

FillAttribute getFillAttributes(const pugi::xml_node& element)
{
    const pugi::xml_attribute fill = element.attribute("fill");
    const std::string text = fill.value();
    std::optional<Color> color;
    std::optional<Number> opacity;
    std::optional<bool> noneFlg;
    // An absent, empty or "none" fill sets noneFlg and leaves color and opacity empty.
    if (!fill || text.empty() || text == "none") {
        noneFlg = true;
    } else {
        color = getColorAttribute(element, "fill", Color::white());
        // A painted fill defaults to opacity 1.0 unless fill-opacity overrides it below.
        opacity = Number(1.0);
    }
    // fill-opacity overrides the opacity even when the fill is none.
    if (const std::optional<Number> fillOpacity = getNumOrNullAttribute(element, "fill-opacity"))
        opacity = fillOpacity;
    const std::optional<FillRule> rule = fillRuleFromValue(getStringAttribute(element, "fill-rule"));
    return FillAttribute::withDefault(color, noneFlg, opacity, rule);
}

TransformAttribute getTransformAttributes(const pugi::xml_node& element)
{
    return TransformAttribute::fromString(getStringAttribute(element, "transform"));
}

} // namespace qdf_conv
