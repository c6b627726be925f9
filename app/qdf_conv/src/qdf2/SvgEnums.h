#pragma once
// Enumerations of the SVG subset. Each member has an index (its position), a
// member name and a value text: the JSON form of a member is its value text,
// its text form "<Enumeration>.<member name>" (LengthType.inch, whose value
// text is "in"). fromValue looks a text up among the value texts, exactly and
// case-sensitively.
#include "common/Json.h"

#include <optional>
#include <string>
#include <string_view>

namespace qdf_conv {

enum class ElementType { ellipse, image, line, polygon, polyline, rect, svg };
enum class LengthType { unknown, auto_, number, percentage, ems, exs, px, cm, mm, inch, pt, pc };
enum class ViewBoxType { none, specify };
enum class FillRule { nonzero, evenodd };
enum class StrokeLinecap { butt, round, square, inherit };
enum class StrokeLinejoin { miter, round, bevel, inherit };
enum class StrokeDasharray { none };
enum class TransformMethod { matrix, rotate, scale, skewX, skewY, translate };

#define QDF2_ENUM_FUNCTIONS(E)                         \
    std::string_view name(E member);                   \
    std::string_view valueText(E member);              \
    std::string toString(E member);                    \
    inline int index(E member) { return static_cast<int>(member); } \
    inline Json toJson(E member) { return Json(std::string(valueText(member))); }

QDF2_ENUM_FUNCTIONS(ElementType)
QDF2_ENUM_FUNCTIONS(LengthType)
QDF2_ENUM_FUNCTIONS(ViewBoxType)
QDF2_ENUM_FUNCTIONS(FillRule)
QDF2_ENUM_FUNCTIONS(StrokeLinecap)
QDF2_ENUM_FUNCTIONS(StrokeLinejoin)
QDF2_ENUM_FUNCTIONS(StrokeDasharray)
QDF2_ENUM_FUNCTIONS(TransformMethod)
#undef QDF2_ENUM_FUNCTIONS

// Absent when no value text matches.
std::optional<ElementType> elementTypeFromValue(std::string_view text);
// `unknown` when no value text matches.
LengthType lengthTypeFromValue(std::string_view text);
std::optional<FillRule> fillRuleFromValue(std::string_view text);
std::optional<StrokeLinecap> strokeLinecapFromValue(std::string_view text);
std::optional<StrokeLinejoin> strokeLinejoinFromValue(std::string_view text);
std::optional<TransformMethod> transformMethodFromValue(std::string_view text);

} // namespace qdf_conv
