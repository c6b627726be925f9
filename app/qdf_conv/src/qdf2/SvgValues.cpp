/*
 * Converts attribute texts of the SVG subset into value records and gives each record a text form
 * through TextForm and a JSON form built field by field. Lengths, points and view boxes fall back
 * to zeros, unknown or none on text they cannot read, and colours fall back to black. Transforms,
 * and colour channels without a percent sign, throw instead. The withDefault factories fill absent
 * fill and stroke values with fixed defaults. Transform text is first cut into method(arguments)
 * items by transformItems, and each item must be a matrix of six finite numbers.
 */
#include "qdf2/SvgValues.h"

#include "common/Exceptions.h"
#include "common/TextForm.h"
#include "qdf2/TextUtil.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qdf_conv {

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

Json jsonOf(const std::vector<Number>& numbers)
{
    Json array = Json::array();
    for (const Number& n : numbers)
        array.push_back(n.toJson());
    return array;
}

// ---- transform items: [a-z|A-Z]+\([0-9|\-|.|,| ]+\) --------------------

bool isMethodChar(char c) { return isAsciiLetter(c) || c == '|'; }
bool isArgumentChar(char c)
{
    return isDigit(c) || c == '|' || c == '-' || c == '.' || c == ',' || c == ' ';
}

// All non-overlapping items, left to right. Neither character class holds a
// parenthesis, so a match is a maximal run of method characters directly
// followed by "(", a non-empty run of argument characters and ")"; a run that
// is not so followed can start no match anywhere inside it.
std::vector<std::string_view> transformItems(std::string_view text)
{
    std::vector<std::string_view> items;
    size_t pos = 0;
    // Worked through "rotate(5) matrix(1,0,0,1,0,0)": the run "rotate" meets "(", "5" and ")" and
    // becomes an item, the space is skipped, and "matrix(...)" becomes the second item.
    while (pos < text.size()) {
        if (!isMethodChar(text[pos])) {
            ++pos;
            continue;
        }
        const size_t start = pos;
        while (pos < text.size() && isMethodChar(text[pos]))
            ++pos;
        if (pos >= text.size() || text[pos] != '(')
            continue;
        size_t end = pos + 1;
        while (end < text.size() && isArgumentChar(text[end]))
            ++end;
        // Empty or interrupted arguments drop the item. In "matrix(1e5,0,0,1,0,0)" the 'e' ends
        // the argument run before any ')', so no item is recorded; scanning resumes at the '(' and
        // finds no item in the rest either.
        if (end == pos + 1 || end >= text.size() || text[end] != ')')
            continue;
        items.push_back(text.substr(start, end + 1 - start));
        pos = end + 1;
    }
    return items;
}

} // namespace

// ---- Length ---------------------------------------------------------------

Length Length::fromString(std::string_view text, LengthType defaultType)
{
    // An empty text takes the caller's default type with value 0.
    if (text.empty())
        return {defaultType, Number(0)};
    if (text == "auto")
        return autoLength();
    // A text that parses whole as a number has no unit, so its type is number whatever default was
    // asked for.
    if (auto number = Number::parse(text))
        return Length::number(*number);

    // The unit is the trailing run of ASCII letters: "12.5mm" gives "mm" and so mm, "10in" gives
    // inch, and a text ending in a non-letter, such as "50%", gets unknown.
    size_t unitStart = text.size();
    while (unitStart > 0 && isAsciiLetter(text[unitStart - 1]))
        --unitStart;
    const LengthType type =
        unitStart < text.size() ? lengthTypeFromValue(text.substr(unitStart)) : LengthType::unknown;

    // The value comes from the leading run of digits, '|' and '.', so "12.5mm" reads 12.5 and
    // "50%" reads 50. A text starting with any other character gets value 0, and so does a run
    // that Number::parse rejects.
    size_t runEnd = 0;
    while (runEnd < text.size() && (isDigit(text[runEnd]) || text[runEnd] == '|' || text[runEnd] == '.'))
        ++runEnd;
    const Number value = runEnd > 0 ? Number::parse(text.substr(0, runEnd)).value_or(Number(0)) : Number(0);
    return {type, value};
}

std::string Length::toString() const
{
    return TextForm("Length").field("type", type).field("value", value).str();
}

Json Length::toJson() const
{
    Json json = Json::object();
    json["type"] = qdf_conv::toJson(type);
    json["value"] = value.toJson();
    return json;
}

// ---- Point ----------------------------------------------------------------

Point Point::fromString(std::string_view text)
{
    // Exactly one comma is required; any other count gives a default-constructed Point rather than
    // an error.
    const std::vector<std::string> parts = text::split(text, ',');
    if (parts.size() != 2)
        return {};
    const std::vector<Number> numbers = tryNumParse(parts);
    return {numbers[0], numbers[1]};
}

std::string Point::toString() const
{
    return TextForm("Point").field("x", x).field("y", y).str();
}

Json Point::toJson() const
{
    Json json = Json::object();
    json["x"] = x.toJson();
    json["y"] = y.toJson();
    return json;
}

// ---- ViewBox --------------------------------------------------------------

ViewBox ViewBox::fromString(std::string_view text)
{
    // Commas are tried first and spaces only when commas don't give four parts, so "0,0,595,842"
    // and "0 0 595 842" both split into the four parts of a specified box.
    std::vector<std::string> parts = text::split(text, ',');
    if (parts.size() != 4)
        parts = text::split(text, ' ');
    if (parts.size() != 4)
        return none();
    const std::vector<Number> n = tryNumParse(parts);
    return {ViewBoxType::specify, n[0], n[1], n[2], n[3]};
}

std::string ViewBox::toString() const
{
    return TextForm("ViewBox")
        .field("type", type)
        .field("minX", minX)
        .field("minY", minY)
        .field("width", width)
        .field("height", height)
        .str();
}

Json ViewBox::toJson() const
{
    Json json = Json::object();
    json["type"] = qdf_conv::toJson(type);
    json["minX"] = minX.toJson();
    json["minY"] = minY.toJson();
    json["width"] = width.toJson();
    json["height"] = height.toJson();
    return json;
}

// ---- Color ----------------------------------------------------------------

Color Color::fromString(std::string_view text)
{
    // Empty text, "none" and anything not starting with "rgb" give black; named and hex colours
    // are not read.
    if (text.empty() || text == "none")
        return black();
    if (text::startsWith(text, "rgb"))
        return fromRGBString(text);
    return black();
}

Color Color::fromRGBString(std::string_view text)
{
    // The "rgb(" wrapper is cut only when it starts the text and ")" ends it. Otherwise the text
    // is split as it stands, so "rgb(10%,20%,30%" keeps "rgb(10%" as its first part.
    if (text::startsWith(text, "rgb(") && text::endsWith(text, ")") && text.size() >= 5)
        text = text.substr(4, text.size() - 5);
    const std::vector<std::string> parts = text::split(text, ',');
    // Any count other than three parts gives black, not an error.
    if (parts.size() != 3)
        return black();

    int channels[3] = {0, 0, 0};
    for (size_t i = 0; i < 3; ++i) {
        const std::string_view part = text::trim(parts[i]);
        // Every channel must be a percentage; a plain "128" throws and refuses the colour.
        if (!text::endsWith(part, "%"))
            throw SvgParseException("Unsupported ColorUnit. " + std::string(part));
        // A percentage that doesn't parse counts as 100%, which gives a full channel.
        const double percent =
            Number::parse(part.substr(0, part.size() - 1)).value_or(Number(100.0)).toDouble();
        // Worked through: "50%" gives 255 × 0.5 = 127.5 before truncateToInteger; a product that
        // gives no integer throws std::domain_error.
        const std::optional<int64_t> channel = truncateToInteger(255.0 * (percent / 100.0));
        if (!channel)
            throw std::domain_error("Colour component is not a finite number: " + std::string(part));
        // Clamping keeps out-of-range percentages within a byte: "150%" gives 382.5 before
        // truncation and 255 after clamping, and "-10%" ends at 0.
        channels[i] = static_cast<int>(std::clamp<int64_t>(*channel, 0, 255));
    }
    // Alpha is always 255, because rgb text carries no alpha.
    return {255, channels[0], channels[1], channels[2]};
}

std::string Color::toCodeString() const
{
    // Produces six lowercase hex digits, two per channel in red, green, blue order, with no '#'
    // and no alpha: red 255, green 128, blue 0 gives "ff8000".
    static const char digits[] = "0123456789abcdef";
    std::string code;
    for (int channel : {red, green, blue}) {
        const int c = std::clamp(channel, 0, 255);
        code += digits[c >> 4];
        code += digits[c & 15];
    }
    return code;
}

std::string Color::toString() const
{
    return TextForm("Color").field("alpha", alpha).field("red", red).field("green", green).field("blue", blue).str();
}

Json Color::toJson() const
{
    Json json = Json::object();
    json["alpha"] = alpha;
    json["red"] = red;
    json["green"] = green;
    json["blue"] = blue;
    return json;
}

// ---- StrokeDasharrayAttribute ---------------------------------------------

std::string StrokeDasharrayAttribute::toString() const
{
    return TextForm("StrokeDasharrayAttribute").field("type", type).field("values", values).str();
}

Json StrokeDasharrayAttribute::toJson() const
{
    Json json = Json::object();
    json["type"] = qdf_conv::toJson(type);
    json["values"] = jsonOf(values);
    return json;
}

// ---- FillAttribute --------------------------------------------------------

FillAttribute FillAttribute::withDefault(std::optional<Color> color, std::optional<bool> noneFlg,
                                         std::optional<Number> opacity, std::optional<FillRule> rule)
{
    // Absent values become a white colour, opacity 0, the nonzero rule and noneFlg false; the
    // aggregate order (color, opacity, rule, noneFlg) differs from the parameter order.
    return {color.value_or(Color::white()), opacity.value_or(Number(0.0)), rule.value_or(FillRule::nonzero),
            noneFlg.value_or(false)};
}

std::string FillAttribute::toString() const
{
    return TextForm("FillAttribute")
        .field("color", color)
        .field("opacity", opacity)
        .field("rule", rule)
        .field("noneFlg", noneFlg)
        .str();
}

Json FillAttribute::toJson() const
{
    Json json = Json::object();
    json["color"] = color.toJson();
    json["opacity"] = opacity.toJson();
    json["rule"] = qdf_conv::toJson(rule);
    json["noneFlg"] = noneFlg;
    return json;
}

// ---- StrokeAttribute ------------------------------------------------------

StrokeAttribute StrokeAttribute::withDefault(std::optional<Color> color, StrokeDasharrayAttribute dasharray,
                                             std::optional<Number> dashoffset,
                                             std::optional<StrokeLinecap> linecap,
                                             std::optional<StrokeLinejoin> linejoin,
                                             std::optional<Number> miterlimit, std::optional<Number> opacity,
                                             Length width)
{
    // Absent values become black, offset 0, a butt cap, a miter join, miter limit 4 and opacity 1;
    // the dash array and width always come from the caller.
    return {color.value_or(Color::black()),
            std::move(dasharray),
            dashoffset.value_or(Number(0)),
            linecap.value_or(StrokeLinecap::butt),
            linejoin.value_or(StrokeLinejoin::miter),
            miterlimit.value_or(Number(4)),
            opacity.value_or(Number(1.0)),
            width};
}

std::string StrokeAttribute::toString() const
{
    return TextForm("StrokeAttribute")
        .field("color", color)
        .field("dasharray", dasharray)
        .field("dashoffset", dashoffset)
        .field("linecap", linecap)
        .field("linejoin", linejoin)
        .field("miterlimit", miterlimit)
        .field("opacity", opacity)
        .field("width", width)
        .str();
}

Json StrokeAttribute::toJson() const
{
    Json json = Json::object();
    json["color"] = color.toJson();
    json["dasharray"] = dasharray.toJson();
    json["dashoffset"] = dashoffset.toJson();
    json["linecap"] = qdf_conv::toJson(linecap);
    json["linejoin"] = qdf_conv::toJson(linejoin);
    json["miterlimit"] = miterlimit.toJson();
    json["opacity"] = opacity.toJson();
    json["width"] = width.toJson();
    return json;
}

// ---- TransformMatrix ------------------------------------------------------

TransformMatrix TransformMatrix::fromString(std::string_view text)
{
    // Only commas separate values, so arguments written with spaces, such as "1 0 0 1 0 0", leave
    // a single part and this throws.
    const std::vector<std::string> parts = text::split(text, ',');
    if (parts.size() != 6)
        throw SvgTransformParseException("Transform-matrix method requires 6 specified values.");
    const std::vector<Number> n = tryNumParse(parts);
    TransformMatrix matrix{TransformMethod::matrix, n[0], n[1], n[2], n[3], n[4], n[5]};
    // Laying a shape out divides by the scale sqrt(a² + c²) and needs finite
    // values throughout; such a matrix would fail the whole presentation.
    for (const Number& value : n) {
        if (!value.isFinite())
            throw SvgTransformParseException("Transform-matrix values must be finite numbers.");
    }
    // Only exact zeros are refused: a = 0 with c = 0 throws, while a = 0 with c = 1 passes, with
    // scale sqrt(0 + 1) = 1.
    if (matrix.a == Number(0) && matrix.c == Number(0))
        throw SvgTransformParseException("Transform-matrix has no scale (a and c are 0).");
    return matrix;
}

std::string TransformMatrix::toString() const
{
    return TextForm("TransformMatrix")
        .field("method", method)
        .field("a", a)
        .field("b", b)
        .field("c", c)
        .field("d", d)
        .field("e", e)
        .field("f", f)
        .str();
}

Json TransformMatrix::toJson() const
{
    Json json = Json::object();
    json["method"] = qdf_conv::toJson(method);
    json["a"] = a.toJson();
    json["b"] = b.toJson();
    json["c"] = c.toJson();
    json["d"] = d.toJson();
    json["e"] = e.toJson();
    json["f"] = f.toJson();
    return json;
}

// ---- TransformAttribute ---------------------------------------------------

TransformAttribute TransformAttribute::fromString(std::string_view text)
{
    const std::vector<std::string_view> items = transformItems(text);
    // A text with no recognisable item, including an empty text, throws rather than yielding an
    // empty transform list.
    if (items.empty())
        throw SvgTransformParseException("There are no specified values that can be parsed.");

    TransformAttribute attribute;
    for (std::string_view item : items) {
        const size_t open = item.find('(');
        const std::optional<TransformMethod> method = transformMethodFromValue(item.substr(0, open));
        // An empty optional compares unequal to matrix, so an unknown method name also throws and
        // is reported as "(null)"; rotate, scale, skewX, skewY and translate are refused by name.
        if (method != TransformMethod::matrix) {
            throw SvgTransformParseException("Unsupported TransformMethod name. (" +
                                             (method ? qdf_conv::toString(*method) : std::string("null")) + ")");
        }
        // Cuts off the method and both parentheses: "matrix(1,0,0,1,10,20)" passes
        // "1,0,0,1,10,20".
        const std::string_view arguments = item.substr(open + 1, item.size() - open - 2);
        // Matrices are appended in text order, and the first bad item throws, discarding those
        // already read.
        attribute.transforms.push_back(TransformMatrix::fromString(arguments));
    }
    return attribute;
}

std::string TransformAttribute::toString() const
{
    return TextForm("TransformAttribute").field("transforms", transforms).str();
}

// Transforms serialize as a JSON array under "transforms", with one matrix object per item in text
// order.
Json TransformAttribute::toJson() const
{
    Json array = Json::array();
    for (const Transform& transform : transforms)
        array.push_back(transform.toJson());
    Json json = Json::object();
    json["transforms"] = array;
    return json;
}

} // namespace qdf_conv
