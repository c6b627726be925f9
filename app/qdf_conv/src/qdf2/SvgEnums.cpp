/*
 * Maps each enumeration to a constant table of members, one row per enumerator in declaration
 * order, so an enumerator's integer value indexes its Member directly. member() reads a table by
 * that index, and lookup() scans it by value text. The macro builds the public name, valueText and
 * toString functions for every enumeration from these two helpers. The fromValue functions wrap
 * lookup; all of them return an absent result when nothing matches, except the LengthType one,
 * which falls back to unknown.
 */
#include "qdf2/SvgEnums.h"

#include <array>

namespace qdf_conv {

namespace {

// One table row: name is the member name used in the text form, and value is the text used in JSON
// and matched by fromValue. Across all tables the two differ only for LengthType::inch ("inch" and
// "in").
struct Member {
    std::string_view name;
    std::string_view value;
};

template <typename E>
struct Table;

template <>
struct Table<ElementType> {
    static constexpr std::string_view enumName = "ElementType";
    static constexpr std::array<Member, 7> members{{{"ellipse", "ellipse"}, {"image", "image"},
        {"line", "line"}, {"polygon", "polygon"}, {"polyline", "polyline"}, {"rect", "rect"},
        {"svg", "svg"}}};
};

template <>
struct Table<LengthType> {
    static constexpr std::string_view enumName = "LengthType";
    // Row order must match the LengthType enumerators exactly, since member() and lookup() convert
    // between row positions and enumerator values; adding an enumerator without its row in the
    // same place shifts every later name.
    static constexpr std::array<Member, 12> members{{{"unknown", "unknown"}, {"auto", "auto"},
        {"number", "number"}, {"percentage", "percentage"}, {"ems", "ems"}, {"exs", "exs"},
        {"px", "px"}, {"cm", "cm"}, {"mm", "mm"}, {"inch", "in"}, {"pt", "pt"}, {"pc", "pc"}}};
};

template <>
struct Table<ViewBoxType> {
    static constexpr std::string_view enumName = "ViewBoxType";
    static constexpr std::array<Member, 2> members{{{"none", "none"}, {"specify", "specify"}}};
};

template <>
struct Table<FillRule> {
    static constexpr std::string_view enumName = "FillRule";
    static constexpr std::array<Member, 2> members{{{"nonzero", "nonzero"}, {"evenodd", "evenodd"}}};
};

template <>
struct Table<StrokeLinecap> {
    static constexpr std::string_view enumName = "StrokeLinecap";
    static constexpr std::array<Member, 4> members{
        {{"butt", "butt"}, {"round", "round"}, {"square", "square"}, {"inherit", "inherit"}}};
};

template <>
struct Table<StrokeLinejoin> {
    static constexpr std::string_view enumName = "StrokeLinejoin";
    static constexpr std::array<Member, 4> members{
        {{"miter", "miter"}, {"round", "round"}, {"bevel", "bevel"}, {"inherit", "inherit"}}};
};

template <>
struct Table<StrokeDasharray> {
    static constexpr std::string_view enumName = "StrokeDasharray";
    static constexpr std::array<Member, 1> members{{{"none", "none"}}};
};

template <>
struct Table<TransformMethod> {
    static constexpr std::string_view enumName = "TransformMethod";
    static constexpr std::array<Member, 6> members{{{"matrix", "matrix"}, {"rotate", "rotate"},
        {"scale", "scale"}, {"skewX", "skewX"}, {"skewY", "skewY"}, {"translate", "translate"}}};
};

template <typename E>
const Member& member(E value)
{
    // std::array::at throws std::out_of_range for a value cast from an integer past the end of the
    // table.
    return Table<E>::members.at(static_cast<size_t>(value));
}

template <typename E>
std::optional<E> lookup(std::string_view text)
{
    const auto& members = Table<E>::members;
    // The first match wins and matching is exact: lookup<LengthType>("in") gives inch, while
    // "inch" or "IN" give nothing.
    for (size_t i = 0; i < members.size(); ++i) {
        if (members[i].value == text)
            return static_cast<E>(i);
    }
    return std::nullopt;
}

} // namespace

// These are defined at namespace scope, so the overloads are chosen by argument type; the matching
// declarations and the inline index and toJson functions come from the header's macro.
#define QDF2_ENUM_DEFINITIONS(E)                                          \
    std::string_view name(E m) { return member(m).name; }                 \
    std::string_view valueText(E m) { return member(m).value; }           \
    std::string toString(E m)                                             \
    {                                                                     \
        return std::string(Table<E>::enumName) + "." + std::string(member(m).name); \
    }

QDF2_ENUM_DEFINITIONS(ElementType)
QDF2_ENUM_DEFINITIONS(LengthType)
QDF2_ENUM_DEFINITIONS(ViewBoxType)
QDF2_ENUM_DEFINITIONS(FillRule)
QDF2_ENUM_DEFINITIONS(StrokeLinecap)
QDF2_ENUM_DEFINITIONS(StrokeLinejoin)
QDF2_ENUM_DEFINITIONS(StrokeDasharray)
QDF2_ENUM_DEFINITIONS(TransformMethod)
#undef QDF2_ENUM_DEFINITIONS

std::optional<ElementType> elementTypeFromValue(std::string_view text) { return lookup<ElementType>(text); }
LengthType lengthTypeFromValue(std::string_view text)
{
    return lookup<LengthType>(text).value_or(LengthType::unknown);
}
std::optional<FillRule> fillRuleFromValue(std::string_view text) { return lookup<FillRule>(text); }
std::optional<StrokeLinecap> strokeLinecapFromValue(std::string_view text) { return lookup<StrokeLinecap>(text); }
std::optional<StrokeLinejoin> strokeLinejoinFromValue(std::string_view text) { return lookup<StrokeLinejoin>(text); }
std::optional<TransformMethod> transformMethodFromValue(std::string_view text)
{
    return lookup<TransformMethod>(text);
}

} // namespace qdf_conv
