/*
 * Parses, prints and computes with Number, which holds either a 64-bit integer or a double and
 * keeps that kind through arithmetic. Parsing trims the text and checks its spelling before
 * converting, and it prefers an integer. The operators stay in integers while both sides are whole
 * and nothing overflows, and fall back to doubles otherwise. Printing and JSON keep the kind, so 1
 * and 1.0 stay distinct.
 */
#include "qdf2/Number.h"

#include "qdf2/TextUtil.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace qdf_conv {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the run of decimal digits at `pos`.
size_t digitRun(std::string_view text, size_t pos)
{
    size_t end = pos;
    while (end < text.size() && isDigit(text[end]))
        ++end;
    return end - pos;
}

// [sign] digits
bool isIntegerSpelling(std::string_view text)
{
    // "+12" and "-0" pass, while "-", "1.0" and "1e3" do not.
    size_t pos = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    const size_t digits = digitRun(text, pos);
    return digits > 0 && pos + digits == text.size();
}

// [sign] (digits [. [digits]] | . digits) [(e|E) [sign] digits]
bool isRealSpelling(std::string_view text)
{
    size_t pos = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    const size_t whole = digitRun(text, pos);
    pos += whole;
    size_t fraction = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        fraction = digitRun(text, pos);
        pos += fraction;
    }
    // "1." and ".5" pass here, but a bare "." or "e5" does not. "1e" fails below for lack of
    // exponent digits.
    if (whole == 0 && fraction == 0)
        return false;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
            ++pos;
        const size_t exponent = digitRun(text, pos);
        if (exponent == 0)
            return false;
        pos += exponent;
    }
    return pos == text.size();
}

// Callers pass trimmed, non-empty text, so front() is always valid here.
std::optional<double> parseReal(std::string_view text)
{
    // from_chars accepts neither a leading '+' nor "1." / ".5" the same way
    // on every library, so it is handed a cleaned copy.
    std::string cleaned(text.front() == '+' ? text.substr(1) : text);
    double result = 0;
    const auto [end, error] = std::from_chars(cleaned.data(), cleaned.data() + cleaned.size(), result);
    if (error == std::errc::result_out_of_range) {
        // Overflow gives an infinity of the right sign, underflow zero.
        const bool negative = cleaned.front() == '-';
        const size_t e = cleaned.find_first_of("eE");
        // Only a '-' right after the exponent marker counts as underflow: "1e400" gives infinity
        // and "-1e-400" gives -0.0.
        const bool tiny = e != std::string::npos && e + 1 < cleaned.size() && cleaned[e + 1] == '-';
        if (tiny)
            return negative ? -0.0 : 0.0;
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (error != std::errc() || end != cleaned.data() + cleaned.size())
        return std::nullopt;
    return result;
}

Number fromDouble(double value) { return Number(value); }

} // namespace

std::optional<Number> Number::parse(std::string_view text)
{
    // Surrounding whitespace is ignored, so " 7 " parses as a whole 7. "nan" and "inf" fail both
    // spellings and give no value.
    text = text::trim(text);
    if (text.empty())
        return std::nullopt;
    if (isIntegerSpelling(text)) {
        std::string_view digits = text.front() == '+' ? text.substr(1) : text;
        int64_t result = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), result);
        // "9223372036854775808" is out of range here, so it continues below and becomes the double
        // 9.223372036854776e18.
        if (error == std::errc() && end == digits.data() + digits.size())
            return Number(result);
        // Beyond the 64-bit range: read as a real.
    }
    if (isRealSpelling(text)) {
        if (auto real = parseReal(text))
            return Number(*real);
    }
    return std::nullopt;
}

double Number::toDouble() const
{
    // Integers beyond 2^53 may round to the nearest double.
    return isInteger() ? static_cast<double>(std::get<int64_t>(m_value)) : std::get<double>(m_value);
}

bool Number::isFinite() const
{
    return isInteger() || std::isfinite(std::get<double>(m_value));
}

bool Number::sameKindAndValue(const Number& other) const
{
    // Unlike operator==, this treats a whole 1 and a fractional 1.0 as different. 0.0 and -0.0
    // still match.
    if (isInteger() != other.isInteger())
        return false;
    if (isInteger())
        return integer() == other.integer();
    return std::get<double>(m_value) == std::get<double>(other.m_value);
}

std::string realToString(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    if (value == 0)
        return std::signbit(value) ? "-0.0" : "0.0";
    char buffer[64];
    const double magnitude = std::fabs(value);
    // Values outside [1e-6, 1e21) use scientific form with the exponent's leading zeros removed,
    // so 1e-7 prints as "1e-7".
    if (magnitude >= 1e21 || magnitude < 1e-6) {
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
        std::string text(buffer, end);
        // "1e+21" rather than "1e+21"/"1e-07": drop zero padding of the exponent.
        const size_t e = text.find('e');
        std::string mantissa = text.substr(0, e);
        const char sign = text[e + 1];
        std::string exponent = text.substr(e + 2);
        while (exponent.size() > 1 && exponent.front() == '0')
            exponent.erase(exponent.begin());
        return mantissa + "e" + sign + exponent;
    }
    // Without a precision, to_chars gives the shortest text that reads back exactly. A missing
    // point is added, so 100.0 prints "100.0" and 1.5 prints "1.5".
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, end);
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

std::string Number::toString() const
{
    return isInteger() ? std::to_string(integer()) : realToString(std::get<double>(m_value));
}

Json Number::toJson() const
{
    // The integer or the double is passed on as it is, keeping its kind.
    return isInteger() ? Json(integer()) : Json(std::get<double>(m_value));
}

Number operator+(const Number& a, const Number& b)
{
    int64_t result = 0;
    // Whole operands stay whole unless the result overflows: INT64_MAX + 1 falls back to the
    // double 9.223372036854776e18.
    if (a.isInteger() && b.isInteger() && !__builtin_add_overflow(a.integer(), b.integer(), &result))
        return Number(result);
    return fromDouble(a.toDouble() + b.toDouble());
}

Number operator-(const Number& a, const Number& b)
{
    int64_t result = 0;
    if (a.isInteger() && b.isInteger() && !__builtin_sub_overflow(a.integer(), b.integer(), &result))
        return Number(result);
    return fromDouble(a.toDouble() - b.toDouble());
}

Number operator*(const Number& a, const Number& b)
{
    int64_t result = 0;
    if (a.isInteger() && b.isInteger() && !__builtin_mul_overflow(a.integer(), b.integer(), &result))
        return Number(result);
    return fromDouble(a.toDouble() * b.toDouble());
}

Number operator/(const Number& a, const Number& b)
{
    // The result is always fractional: 6 / 3 gives 2.0, and dividing by a whole 0 gives an
    // infinity or NaN from the double division.
    return fromDouble(a.toDouble() / b.toDouble());
}

Number Number::operator-() const
{
    // This is computed as 0 minus the value, so INT64_MIN becomes a double and a fractional 0.0
    // stays 0.0 rather than -0.0.
    return Number(0) - *this;
}

bool operator==(const Number& a, const Number& b)
{
    if (a.isInteger() && b.isInteger())
        return a.integer() == b.integer();
    // Mixed kinds compare as doubles, so 2 == 2.0 holds.
    return a.toDouble() == b.toDouble();
}

bool operator<(const Number& a, const Number& b)
{
    if (a.isInteger() && b.isInteger())
        return a.integer() < b.integer();
    return a.toDouble() < b.toDouble();
}

std::optional<int64_t> truncateToInteger(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double truncated = std::trunc(value);
    // 2^63 is exactly representable; every double below it converts safely.
    constexpr double kLimit = 9223372036854775808.0;
    // Out-of-range values clamp: 1e19 gives INT64_MAX and -1e19 gives INT64_MIN, while -2.7 gives
    // -2 and NaN or infinity gives no value.
    if (truncated >= kLimit)
        return std::numeric_limits<int64_t>::max();
    if (truncated < -kLimit)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(truncated);
}

std::optional<int64_t> truncateToInteger(const Number& number)
{
    if (number.isInteger())
        return number.integer();
    return truncateToInteger(number.toDouble());
}

std::vector<Number> tryNumParse(const std::vector<std::string>& texts)
{
    std::vector<Number> numbers;
    numbers.reserve(texts.size());
    // Each unreadable text counts as a whole 0, so {"3", "x", "1.5"} gives 3, 0, 1.5.
    for (const std::string& text : texts)
        numbers.push_back(Number::parse(text).value_or(Number(0)));
    return numbers;
}

} // namespace qdf_conv
