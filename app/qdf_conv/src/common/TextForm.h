/*
 * Builds a one-line text form of a value record. textOf has one overload per kind of value:
 * strings, booleans, numbers, types with a toString member, enums with a free toString, optionals,
 * vectors and vectors of pairs. TextForm starts with the type name and an open parenthesis. Each
 * field call appends "name: " and the value's textOf text, and str adds the closing parenthesis.
 * For example, TextForm("P").field("a", 1).field("b", std::optional<int>{}).str() gives "P(a: 1,
 * b: null)".
 */
#pragma once
// The text form of the converter's value records: the type name, then in
// parentheses each field as "name: value", separated by ", ". Lists print as
// "[a, b]", absent values as "null", enumeration members as "Enum.member".
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace qdf_conv {

template <typename T>
concept HasToStringMember = requires(const T& value) {
    { value.toString() } -> std::convertible_to<std::string>;
};

// The enum must have a toString found by argument-dependent lookup, such as the one in LogLevel.h,
// so LogLevel::debug prints as "LogLevel.debug".
template <typename T>
concept HasToStringFunction = std::is_enum_v<T> && requires(const T& value) {
    { toString(value) } -> std::convertible_to<std::string>;
};

inline std::string textOf(const std::string& value) { return value; }
inline std::string textOf(std::string_view value) { return std::string(value); }
inline std::string textOf(const char* value) { return value; }
inline std::string textOf(bool value) { return value ? "true" : "false"; }

// bool is excluded here so that its own overload wins. std::to_string prints a double with six
// decimals, so 1.5 becomes "1.500000".
template <typename T>
    requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
std::string textOf(T value)
{
    return std::to_string(value);
}

template <HasToStringMember T>
std::string textOf(const T& value)
{
    return value.toString();
}

template <HasToStringFunction T>
std::string textOf(T value)
{
    return toString(value);
}

template <typename T>
std::string textOf(const std::optional<T>& value)
{
    return value ? textOf(*value) : std::string("null");
}

template <typename T>
std::string textOf(const std::vector<T>& values)
{
    std::string text = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i)
            text += ", ";
        text += textOf(values[i]);
    }
    return text + "]";
}

// A vector of pairs prints as a map, so {{"x", 1}} becomes "{x: 1}". This overload is more
// specialised than the plain vector overload, so it is the one chosen.
template <typename K, typename V>
std::string textOf(const std::vector<std::pair<K, V>>& entries)
{
    std::string text = "{";
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i)
            text += ", ";
        text += textOf(entries[i].first) + ": " + textOf(entries[i].second);
    }
    return text + "}";
}

class TextForm {
public:
    explicit TextForm(std::string_view typeName) : m_text(typeName) { m_text += '('; }

    template <typename T>
    TextForm& field(std::string_view name, const T& value)
    {
        // The separator goes before every field except the first, so an empty form prints as
        // "Name()".
        if (m_count++)
            m_text += ", ";
        m_text += name;
        m_text += ": ";
        m_text += textOf(value);
        return *this;
    }

    // The closing parenthesis is added to a copy, so str can be called more than once and fields
    // can still be added afterwards.
    std::string str() const { return m_text + ")"; }

private:
    std::string m_text;
    int m_count = 0;
};

} // namespace qdf_conv
