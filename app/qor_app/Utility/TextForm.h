#pragma once
// Text forms of value records: "Type(field: value, ...)", enumeration members
// as "Enum.member", cases of closed sets as "Type.case(field: value)".
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <QVariant>

#include "Engine/common/LumoraExport.h"

namespace lumora::app {

// Name table of an enumeration: specialise with `static constexpr
// std::string_view type` and `static constexpr std::array names` (in
// ordinal order).
template<class E>
struct EnumNames;

template<class E>
concept NamedEnum = std::is_enum_v<E> && requires { EnumNames<E>::names; };

template<NamedEnum E>
std::string EnumMemberName(E value)
{
    auto index = static_cast<size_t>(value);
    const auto& names = EnumNames<E>::names;
    return index < names.size() ? std::string(names[index]) : std::to_string(index);
}

template<NamedEnum E>
std::optional<E> EnumFromName(std::string_view name)
{
    const auto& names = EnumNames<E>::names;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return static_cast<E>(i);
    return std::nullopt;
}

inline std::string TextOf(bool value) { return value ? "true" : "false"; }
inline std::string TextOf(int value) { return std::to_string(value); }
inline std::string TextOf(int64_t value) { return std::to_string(value); }
inline std::string TextOf(const std::string& value) { return value; }
inline std::string TextOf(const char* value) { return value; }
LUMORA_EXPORT std::string TextOf(double value);
// Lists as "[a, b]", maps as "{k: v}", none as "null".
LUMORA_EXPORT std::string TextOf(const QVariant& value);

template<NamedEnum E>
std::string TextOf(E value)
{
    return std::string(EnumNames<E>::type) + "." + EnumMemberName(value);
}

template<class T>
std::string TextOf(const std::optional<T>& value)
{
    return value ? TextOf(*value) : std::string("null");
}

template<class T>
std::string TextOf(const std::vector<T>& values)
{
    std::string text = "[";
    for (size_t i = 0; i < values.size(); ++i)
        text += (i ? ", " : "") + TextOf(values[i]);
    return text + "]";
}

template<class T>
    requires requires(const T& v) { v.toString(); }
std::string TextOf(const T& value)
{
    return value.toString();
}

using TextFields = std::initializer_list<std::pair<std::string_view, std::string>>;

LUMORA_EXPORT std::string RecordText(std::string_view type, TextFields fields);
LUMORA_EXPORT std::string CaseText(std::string_view type, std::string_view caseName, TextFields fields = {});

} // namespace lumora::app
