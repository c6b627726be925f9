#pragma once
// A number read from SVG text. It keeps its kind: an integer (64-bit signed)
// stays an integer and a real (double) stays a real, so 1920 and 1920.0 print
// differently and compare as different kinds where page sizes are matched,
// while ordinary equality compares by value.
#include "common/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qdf_conv {

class Number {
public:
    constexpr Number() : m_value(int64_t{0}) {}
    constexpr Number(int64_t value) : m_value(value) {}
    constexpr Number(int value) : m_value(int64_t{value}) {}
    constexpr Number(double value) : m_value(value) {}

    // Surrounding white space is removed. An optional sign and decimal digits
    // give an integer (a real when they exceed the 64-bit range); a decimal
    // number with optional fraction and exponent gives a real ("1.", ".5",
    // "1e3"). Anything else, hexadecimal and the spellings NaN and Infinity
    // included, is not a number. A huge exponent gives an infinite real.
    static std::optional<Number> parse(std::string_view text);

    bool isInteger() const { return std::holds_alternative<int64_t>(m_value); }
    bool isReal() const { return !isInteger(); }
    int64_t integer() const { return std::get<int64_t>(m_value); } // only when isInteger()
    double toDouble() const;
    bool isFinite() const;

    // Same kind and same value: 1920 matches 01920 but not 1920.0.
    bool sameKindAndValue(const Number& other) const;

    // 1920, 1920.0, 12.5, 1e+21, NaN, Infinity.
    std::string toString() const;
    // An integer or a float JSON number (non-finite reals are left to the encoder).
    Json toJson() const;

    // Integers stay integers under +, - and * (a real when the result leaves
    // the 64-bit range); division always gives a real.
    friend Number operator+(const Number& a, const Number& b);
    friend Number operator-(const Number& a, const Number& b);
    friend Number operator*(const Number& a, const Number& b);
    friend Number operator/(const Number& a, const Number& b);
    Number operator-() const;

    // Compares by value: 1920 == 1920.0.
    friend bool operator==(const Number& a, const Number& b);
    friend bool operator<(const Number& a, const Number& b);
    friend bool operator>(const Number& a, const Number& b) { return b < a; }

private:
    std::variant<int64_t, double> m_value;
};

// The value truncated toward zero, or nothing when it is not finite. A finite
// value beyond the 64-bit range clamps to its nearest end.
std::optional<int64_t> truncateToInteger(const Number& number);
std::optional<int64_t> truncateToInteger(double value);

// Dart-style text of a real: shortest round-trip digits, ".0" on whole values.
std::string realToString(double value);

// A list of texts as numbers; a text that is not a number gives 0.
std::vector<Number> tryNumParse(const std::vector<std::string>& texts);

} // namespace qdf_conv
