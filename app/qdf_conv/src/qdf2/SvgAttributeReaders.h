#pragma once
// Readers of one XML element's attribute texts, found by their full name as
// written ("xlink:href" included).
#include "qdf2/Number.h"
#include "qdf2/SvgValues.h"

#include <pugixml.hpp>

#include <optional>
#include <string>
#include <vector>

namespace qdf_conv {

// The attribute's text, empty when absent.
std::string getStringAttribute(const pugi::xml_node& element, const char* name);
// Absent when the attribute is absent or not a number.
std::optional<Number> getNumOrNullAttribute(const pugi::xml_node& element, const char* name);
// Absent when the attribute is absent; else Color.fromString of its text.
std::optional<Color> getColorOrNullAttribute(const pugi::xml_node& element, const char* name);
Color getColorAttribute(const pugi::xml_node& element, const char* name, const Color& defaultColor);

// The group readers of the parser.
// Length.fromString with `defaultType`; any other resulting type throws
// SvgParseException "Unsupported LengthType. <type>".
Length getLengthTypeAttribute(const std::string& text, LengthType defaultType = LengthType::number);
std::vector<Point> getPointAttribute(const pugi::xml_node& element);
StrokeAttribute getStrokeAttributes(const pugi::xml_node& element);
FillAttribute getFillAttributes(const pugi::xml_node& element);
TransformAttribute getTransformAttributes(const pugi::xml_node& element);

} // namespace qdf_conv
