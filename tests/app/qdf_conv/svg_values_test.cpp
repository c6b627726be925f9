// Numbers, lengths, points, view boxes, colours, fill and stroke groups and
// transforms as read from SVG attribute texts.
#include "Qdf2Fixtures.h"
#include "common/Exceptions.h"
#include "qdf2/Number.h"
#include "qdf2/SvgAttributeReaders.h"
#include "qdf2/SvgEnums.h"
#include "qdf2/SvgValues.h"
#include "qdf2/platform/XmlDocument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace qdf_conv {
namespace {

// Expected value for exponents that overflow a double, and an input for the truncation and
// text-form checks.
constexpr double kInf = std::numeric_limits<double>::infinity();

// One element parsed from XML text, kept alive with its document.
class XmlElement {
public:
    // Parses the text as UTF-8 into a document owned by this wrapper, so the node handed out below
    // stays usable only while the wrapper lives; tests therefore keep each XmlElement in a named
    // local rather than a temporary.
    explicit XmlElement(const std::string& xml) : m_document(std::make_unique<XmlDocument>(xml, XmlTextEncoding::utf8)) {}
    // Hands out the document's root as the element under test; callers must not keep the node past
    // this object's lifetime.
    pugi::xml_node node() const { return m_document->root(); }

private:
    // Owned here so the document outlives every node taken from it through node().
    std::unique_ptr<XmlDocument> m_document;
};

enum Kind { I, R, None };

// One parse case: the input text, the expected kind and the expected value, which is ignored when
// the kind is None.
struct NumberCase {
    const char* text;
    Kind kind;
    double value;
};

// For None only the absence is checked. Otherwise ASSERT_TRUE returns from this void helper, not
// from the test, so the caller's loop still runs later rows. Values are compared exactly, so the
// infinite rows must produce exactly kInf.
void expectNumber(const std::optional<Number>& number, Kind kind, double value, const std::string& context)
{
    if (kind == None) {
        EXPECT_FALSE(number) << context;
        return;
    }
    ASSERT_TRUE(number) << context;
    EXPECT_EQ(number->isInteger(), kind == I) << context;
    EXPECT_EQ(number->toDouble(), value) << context;
}

TEST(NumberTest, ParseKeepsTheKind)
{
    // Leading zeros, a sign or surrounding whitespace keep a number integer. Any '.' or exponent
    // makes it real even when whole, e.g. "1920.0" gives R 1920 and "1e3" gives R 1000. Exponents
    // beyond double range give ±infinity rather than failing. The int64 limits stay integer, but
    // one past the maximum, 9223372036854775808, becomes a real. Named specials, hex, commas,
    // units and inner spaces are refused.
    const NumberCase cases[] = {
        {"1920", I, 1920},       {"1920.0", R, 1920},       {"01920", I, 1920},
        {"+5", I, 5},            {"-5", I, -5},             {" 7 ", I, 7},
        {"\t8\n", I, 8},         {"1.", R, 1},              {".5", R, 0.5},
        {"-.5", R, -0.5},        {"1e3", R, 1000},          {"1E-2", R, 0.01},
        {"2.5e+1", R, 25},       {"1e999", R, kInf},        {"-1e999", R, -kInf},
        {"9223372036854775807", I, 9223372036854775807.0},
        {"-9223372036854775808", I, -9223372036854775808.0},
        {"9223372036854775808", R, 9223372036854775808.0},
        {"\xC2\xA0" "5\xC2\xA0", I, 5},
        {"", None, 0},           {" ", None, 0},            {"0x10", None, 0},
        {"NaN", None, 0},        {"Infinity", None, 0},     {"-Infinity", None, 0},
        {"1e", None, 0},         {"e3", None, 0},           {"--1", None, 0},
        {"1.2.3", None, 0},      {"1 2", None, 0},          {".", None, 0},
        {"+", None, 0},          {"1,5", None, 0},          {"5px", None, 0},
    };
    // Each row's input text doubles as the failure context.
    for (const NumberCase& c : cases)
        expectNumber(Number::parse(c.text), c.kind, c.value, c.text);
}

TEST(NumberTest, TextAndJsonFormsShowTheKind)
{
    // Reals always show a point or an exponent, so 1920.0 prints "1920.0" while integer 1920
    // prints "1920". Negative zero keeps its sign. Very large and very small magnitudes switch to
    // exponent form, which keeps the sign of a positive exponent ("1e+21") but pads no zeros
    // ("1e-7"). Non-finite values print as Infinity and NaN.
    const std::pair<Number, const char*> cases[] = {
        {Number(1920), "1920"},     {Number(1920.0), "1920.0"}, {Number(12.5), "12.5"},
        {Number(0.1), "0.1"},       {Number(-0.0), "-0.0"},     {Number(1e21), "1e+21"},
        {Number(1e-7), "1e-7"},     {Number(123456.789), "123456.789"},
        {Number(kInf), "Infinity"}, {Number(std::nan("")), "NaN"},
    };
    for (const auto& [number, text] : cases)
        EXPECT_EQ(number.toString(), text);
    // JSON keeps the same split: an integer dumps with no point, while a whole real gets ".0".
    EXPECT_EQ(Number(1920).toJson().dump(), "1920");
    EXPECT_EQ(Number(1920.0).toJson().dump(), "1920.0");
    EXPECT_EQ(Number(0.5).toJson().dump(), "0.5");
}

// operator== compares only the numeric value, so 1920 equals 1920.0. sameKindAndValue also
// requires the same integer or real kind; a parsed "01920" still matches integer 1920 because
// leading zeros do not change the kind.
TEST(NumberTest, EqualityByValueMatchingByKind)
{
    EXPECT_EQ(Number(1920), Number(1920.0));
    EXPECT_FALSE(Number(1920).sameKindAndValue(Number(1920.0)));
    EXPECT_TRUE(Number(1920).sameKindAndValue(*Number::parse("01920")));
    EXPECT_TRUE(Number(2.5).sameKindAndValue(Number(2.5)));
    EXPECT_FALSE(Number(2).sameKindAndValue(Number(3)));
}

// Integer +, -, * and unary minus stay integer. Division always gives a real, even when exact (6 /
// 3 gives R 2). Any real operand makes the result real. A result outside int64 becomes a real
// rather than wrapping, e.g. max + 1 gives 9223372036854775808.0, and negating the minimum gives
// the same value.
TEST(NumberTest, ArithmeticKeepsIntegersWhole)
{
    struct Case {
        Number result;
        Kind kind;
        double value;
    };
    // The largest value integer arithmetic can hold; the overflow rows step just past it.
    const int64_t big = std::numeric_limits<int64_t>::max();
    const Case cases[] = {
        {Number(2) + Number(3), I, 5},
        {Number(2) - Number(3), I, -1},
        {Number(2) * Number(3), I, 6},
        {Number(6) / Number(3), R, 2},
        {Number(2) * Number(0.5), R, 1},
        {Number(2.5) + Number(1), R, 3.5},
        {-Number(4), I, -4},
        {Number(big) + Number(1), R, 9223372036854775808.0},
        {Number(big) * Number(2), R, 18446744073709551614.0},
        {-Number(std::numeric_limits<int64_t>::min()), R, 9223372036854775808.0},
    };
    // The row index serves as the failure context because these cases have no input text.
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].result.isInteger(), cases[i].kind == I) << i;
        EXPECT_EQ(cases[i].result.toDouble(), cases[i].value) << i;
    }
}

TEST(NumberTest, TruncationChecksTheRange)
{
    // Truncation rounds toward zero and saturates finite values outside int64 to the limits: both
    // 1e300 and 2^63 (the first double above the maximum) give the maximum. Infinities and NaN
    // give nullopt instead.
    const std::pair<double, std::optional<int64_t>> cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {0.0, 0},
        {1e300, std::numeric_limits<int64_t>::max()},
        {-1e300, std::numeric_limits<int64_t>::min()},
        {9223372036854775808.0, std::numeric_limits<int64_t>::max()},
        {-9223372036854775808.0, std::numeric_limits<int64_t>::min()},
        {kInf, std::nullopt},
        {-kInf, std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(truncateToInteger(value), expected) << value;
    // The overload that takes a Number gives the same result for an integer Number.
    EXPECT_EQ(truncateToInteger(Number(int64_t{-7})), -7);
}

// Each text maps to one Number, so the output is as long as the input. Unparsable text, including
// the empty string, becomes integer 0 instead of failing, while "2.5" keeps its real kind.
TEST(NumberTest, TryNumParseGivesZeroForText)
{
    const std::vector<Number> numbers = tryNumParse({"1", "x", "", "2.5"});
    ASSERT_EQ(numbers.size(), 4u);
    EXPECT_TRUE(numbers[1].isInteger());
    EXPECT_EQ(numbers[1], Number(0));
    EXPECT_EQ(numbers[2], Number(0));
    EXPECT_TRUE(numbers[3].isReal());
}

TEST(SvgEnumTest, NamesValueTextsAndLookups)
{
    // toString gives the qualified "Type.member" name; valueText and toJson give the SVG value
    // text, so inch shows as "in".
    EXPECT_EQ(toString(LengthType::inch), "LengthType.inch");
    EXPECT_EQ(valueText(LengthType::inch), "in");
    EXPECT_EQ(toJson(LengthType::inch).dump(), "\"in\"");
    // The trailing underscore of auto_ is dropped in the qualified name.
    EXPECT_EQ(toString(LengthType::auto_), "LengthType.auto");
    EXPECT_EQ(toString(TransformMethod::skewX), "TransformMethod.skewX");
    EXPECT_EQ(index(ElementType::svg), 6);

    // Lookups match only the exact, case-sensitive SVG value texts. The enum name "inch" and the
    // upper-case "PT" therefore fall to unknown. "%" and "em" are unknown here as well, while
    // "ems" and "percentage" are recognised.
    const std::pair<const char*, LengthType> lengths[] = {
        {"in", LengthType::inch},   {"inch", LengthType::unknown}, {"pt", LengthType::pt},
        {"PT", LengthType::unknown}, {"%", LengthType::unknown},   {"em", LengthType::unknown},
        {"ems", LengthType::ems},   {"percentage", LengthType::percentage}, {"", LengthType::unknown},
    };
    for (const auto& [text, type] : lengths)
        EXPECT_EQ(lengthTypeFromValue(text), type) << text;

    // These lookups return nullopt instead of an unknown member when no text matches, for example
    // "g" or a name with changed case.
    EXPECT_EQ(elementTypeFromValue("rect"), ElementType::rect);
    EXPECT_EQ(elementTypeFromValue("Rect"), std::nullopt);
    EXPECT_EQ(elementTypeFromValue("g"), std::nullopt);
    EXPECT_EQ(strokeLinecapFromValue("round"), StrokeLinecap::round);
    EXPECT_EQ(strokeLinecapFromValue(""), std::nullopt);
    EXPECT_EQ(strokeLinejoinFromValue("bevel"), StrokeLinejoin::bevel);
    EXPECT_EQ(fillRuleFromValue("evenodd"), FillRule::evenodd);
    EXPECT_EQ(transformMethodFromValue("matrix"), TransformMethod::matrix);
    EXPECT_EQ(transformMethodFromValue("Matrix"), std::nullopt);
}

// One Length case: the input text, the default type passed in, and the expected type, kind and
// value.
struct LengthCase {
    const char* text;
    LengthType defaultType;
    LengthType type;
    Kind kind;
    double value;
};

TEST(LengthTest, FromString)
{
    // Empty text takes the default type with integer 0, and "auto" gives auto_. A bare number
    // gives the number type whatever the default is. Otherwise the unit suffix sets the type, with
    // unknown when the suffix is unrecognised, and only a leading unsigned number counts as the
    // value. "-5px", "1|2pt" and "pt" give 0, "1e3px" keeps px but gives 1, and "10 px" allows the
    // space.
    const LengthCase cases[] = {
        {"1920pt", LengthType::number, LengthType::pt, I, 1920},
        {"1920.0pt", LengthType::number, LengthType::pt, R, 1920},
        {"01920pt", LengthType::number, LengthType::pt, I, 1920},
        {"12.5mm", LengthType::number, LengthType::mm, R, 12.5},
        {"2in", LengthType::number, LengthType::inch, I, 2},
        {"50%", LengthType::number, LengthType::unknown, I, 50},
        {"3em", LengthType::number, LengthType::unknown, I, 3},
        {"-5px", LengthType::number, LengthType::px, I, 0},
        {"1e3px", LengthType::number, LengthType::px, I, 1},
        {"10 px", LengthType::number, LengthType::px, I, 10},
        {"1|2pt", LengthType::number, LengthType::pt, I, 0},
        {"pt", LengthType::number, LengthType::pt, I, 0},
        {"5PT", LengthType::number, LengthType::unknown, I, 5},
        {"5percentage", LengthType::number, LengthType::percentage, I, 5},
        {"", LengthType::pt, LengthType::pt, I, 0},
        {"", LengthType::number, LengthType::number, I, 0},
        {"auto", LengthType::pt, LengthType::auto_, I, 0},
        {"800", LengthType::pt, LengthType::number, I, 800},
        {" 800 ", LengthType::pt, LengthType::number, I, 800},
        {"2.5", LengthType::pt, LengthType::number, R, 2.5},
        {" ", LengthType::number, LengthType::unknown, I, 0},
    };
    // Kind and value are checked separately because Length equality alone would not show the kind.
    for (const LengthCase& c : cases) {
        const Length length = Length::fromString(c.text, c.defaultType);
        EXPECT_EQ(length.type, c.type) << c.text;
        EXPECT_EQ(length.value.isInteger(), c.kind == I) << c.text;
        EXPECT_EQ(length.value.toDouble(), c.value) << c.text;
    }
}

TEST(LengthTest, AttributeAcceptsOnlyTheDefaultType)
{
    struct Case {
        const char* text;
        LengthType defaultType;
        const char* error; // null: accepted
    };
    // Empty text is accepted and takes the default. Otherwise the parsed type must equal the
    // default, or an SvgParseException names the parsed type. For example, "800" with the default
    // pt parses as number and is refused.
    const Case cases[] = {
        {"", LengthType::pt, nullptr},
        {"1920pt", LengthType::pt, nullptr},
        {"800", LengthType::pt, "Unsupported LengthType. LengthType.number"},
        {"1920px", LengthType::pt, "Unsupported LengthType. LengthType.px"},
        {"2", LengthType::number, nullptr},
        {"", LengthType::number, nullptr},
        {"2px", LengthType::number, "Unsupported LengthType. LengthType.px"},
        {"2in", LengthType::number, "Unsupported LengthType. LengthType.inch"},
        {"50%", LengthType::number, "Unsupported LengthType. LengthType.unknown"},
        {"auto", LengthType::number, "Unsupported LengthType. LengthType.auto"},
        {"auto", LengthType::auto_, nullptr},
        {"", LengthType::auto_, nullptr},
        {"4", LengthType::auto_, "Unsupported LengthType. LengthType.number"},
    };
    for (const Case& c : cases) {
        if (!c.error) {
            // For accepted rows only the resulting type is checked, and it must equal the default.
            EXPECT_EQ(getLengthTypeAttribute(c.text, c.defaultType).type, c.defaultType) << c.text;
            continue;
        }
        // A refusal row that returns normally fails through ADD_FAILURE. Only SvgParseException is
        // caught, so any other exception escapes and fails the whole test.
        try {
            getLengthTypeAttribute(c.text, c.defaultType);
            ADD_FAILURE() << c.text << " accepted";
        } catch (const SvgParseException& error) {
            EXPECT_EQ(error.message(), c.error);
        }
    }
}

// As with Number, equality ignores the kind while sameKindAndValue also compares the kind and the
// unit.
TEST(LengthTest, MatchingComparesKindAndValue)
{
    const Length a = Length::fromString("1920pt");
    EXPECT_FALSE(a.sameKindAndValue(Length::fromString("1920.0pt")));
    EXPECT_TRUE(a.sameKindAndValue(Length::fromString("01920pt")));
    EXPECT_FALSE(a.sameKindAndValue(Length::fromString("1920mm")));
    EXPECT_EQ(a, Length::fromString("1920.0pt")); // record equality is by value
}

TEST(PointTest, PointsAttribute)
{
    struct Case {
        const char* points; // null: attribute absent
        std::vector<Point> expected;
    };
    // Pairs are split on runs of spaces and each pair needs exactly one comma. A token with no
    // comma, or with more than one, becomes {0,0}, so "10 20 30" gives three zero points and
    // "10,20,30" gives one. An unparsable coordinate becomes 0, as "a,5" shows. Absent, empty or
    // blank text gives an empty list.
    const Case cases[] = {
        {"10,20 30,40", {{10, 20}, {30, 40}}},
        {"10,20,30", {{0, 0}}},
        {"  ", {}},
        {"", {}},
        {nullptr, {}},
        {"10 20 30", {{0, 0}, {0, 0}, {0, 0}}},
        {"a,5", {{0, 5}}},
        {"10,20  30,40 ", {{10, 20}, {30, 40}}},
        {"1.5,2", {{1.5, 2}}},
        {"10,20&#9;30,40", {{0, 0}}}, // a tab is no separator
    };
    for (const Case& c : cases) {
        // A null text builds the element without the attribute, so the absent case is kept apart
        // from the empty one.
        const std::string xml = c.points ? std::string("<polyline points=\"") + c.points + "\"/>" : "<polyline/>";
        const XmlElement element(xml);
        EXPECT_EQ(getPointAttribute(element.node()), c.expected) << xml;
    }
    // The kind shows in the record's forms.
    EXPECT_EQ(Point::fromString("1.5,2").toString(), "Point(x: 1.5, y: 2)");
    EXPECT_EQ(Point::fromString("1.5,2").toJson().dump(), R"({"x":1.5,"y":2})");
}

TEST(ViewBoxTest, FromString)
{
    const ViewBox full{ViewBoxType::specify, 0, 0, 1920, 1080};
    // Exactly four fields are needed, separated either by single spaces or by commas with optional
    // spaces after them. Doubled spaces, a missing field or mixed separators give none(). Four
    // fields that fail to parse become 0 but the view box is still "specify".
    const std::pair<const char*, ViewBox> cases[] = {
        {"0 0 1920 1080", full},
        {"0,0,1920,1080", full},
        {"0  0 1920 1080", ViewBox::none()},
        {"", ViewBox::none()},
        {"0 0 1920", ViewBox::none()},
        {"a,b,c,d", {ViewBoxType::specify, 0, 0, 0, 0}},
        {"0, 0, 1920, 1080", full},
        {"0,0 1920,1080", ViewBox::none()},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ViewBox::fromString(text), expected) << text;
    // Only the real width shows a fraction; the integer fields dump without a point.
    EXPECT_EQ(ViewBox::fromString("0 0 1920.5 1080").toJson().dump(),
              R"({"type":"specify","minX":0,"minY":0,"width":1920.5,"height":1080})");
}

TEST(ColorTest, FromString)
{
    const Color black = Color::black();
    // Only rgb() with exactly three percentage components yields a colour, with alpha 255. Names,
    // hex, "none", empty text, rgba and a wrong count all give black. Components are scaled to
    // 255, truncated and clamped: 50% gives 127 (from 127.5), 10% gives 25, 30% gives 76, 150%
    // gives 255 and -10% gives 0. An unparsable percentage such as "x%" or "%" counts as 100%.
    const std::pair<const char*, Color> cases[] = {
        {"", black},
        {"none", black},
        {"#ff0000", black},
        {"red", black},
        {"rgb(100%,50%,0%)", {255, 255, 127, 0}},
        {"rgb(150%,0%,-10%)", {255, 255, 0, 0}},
        {"rgb(10%, 20%, 30%)", {255, 25, 51, 76}},
        {"rgb(10%,20%)", black},
        {"rgba(10%,20%,30%,50%)", black},
        {"rgb(x%,0%,0%)", {255, 255, 0, 0}},
        {"rgb(1e300%,0%,-1e300%)", {255, 255, 0, 0}},
        {"rgb(%,0%,0%)", {255, 255, 0, 0}},
        {"rgb()", black},
        {"rgb(0%,0%,0%", {255, 255, 0, 0}}, // not stripped: "rgb(0" is no number, so 100%
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Color::fromString(text), expected) << text;
    // This entry point takes the inner list without the rgb( ) wrapper and scales it the same way.
    EXPECT_EQ(Color::fromRGBString("10%,20%,30%"), (Color{255, 25, 51, 76}));
}

TEST(ColorTest, Refusals)
{
    // A component without a percent sign throws an SvgParseException whose message quotes that
    // component trimmed, e.g. "30 " is reported as 30.
    const std::pair<const char*, const char*> units[] = {
        {"rgb(255,0,0)", "Unsupported ColorUnit. 255"},
        {"rgb(10%,20,30%)", "Unsupported ColorUnit. 20"},
        {"rgb(10%, 20%, 30 )", "Unsupported ColorUnit. 30"},
    };
    for (const auto& [text, message] : units) {
        try {
            Color::fromString(text);
            ADD_FAILURE() << text;
        } catch (const SvgParseException& error) {
            EXPECT_EQ(error.message(), message);
        }
    }
    // A percentage that is not finite is a general error, not a refusal of
    // the element.
    for (const char* text : {"rgb(1e999%,0%,0%)", "rgb(0%,0%,-1e999%)"}) {
        try {
            Color::fromString(text);
            ADD_FAILURE() << text;
        } catch (const SvgParseException&) {
            ADD_FAILURE() << text << " refused as an element error";
        } catch (const std::domain_error&) {
        }
    }
}

TEST(ColorTest, CodeString)
{
    // Gives six lowercase hex digits for red, green and blue and drops alpha, so 127 shows as 7f
    // and 171 as ab.
    EXPECT_EQ(Color::white().toCodeString(), "ffffff");
    EXPECT_EQ(Color({255, 255, 127, 0}).toCodeString(), "ff7f00");
    EXPECT_EQ(Color::black().toCodeString(), "000000");
    EXPECT_EQ(Color({0, 1, 2, 171}).toCodeString(), "0102ab");
}

TEST(FillTest, FillGroup)
{
    struct Case {
        const char* attributes;
        FillAttribute expected;
    };
    const Color white = Color::white();
    // An absent, "none" or empty fill gives the transparent white default with real opacity 0.0
    // and noneFlg true. Any other fill value sets noneFlg false, takes Color::fromString's result
    // (black for unsupported forms) and defaults the opacity to 1.0. fill-opacity is read even
    // without a fill. An unparsable opacity falls back to 1.0 and an unknown rule to nonzero.
    const Case cases[] = {
        {"", {white, Number(0.0), FillRule::nonzero, true}},
        {"fill=\"none\"", {white, Number(0.0), FillRule::nonzero, true}},
        {"fill=\"\"", {white, Number(0.0), FillRule::nonzero, true}},
        {"fill=\"#ff0000\"", {Color::black(), Number(1.0), FillRule::nonzero, false}},
        {"fill=\"rgb(100%,0%,0%)\" fill-opacity=\"0.25\"", {{255, 255, 0, 0}, Number(0.25), FillRule::nonzero, false}},
        {"fill-opacity=\"0.5\"", {white, Number(0.5), FillRule::nonzero, true}},
        {"fill=\"red\" fill-opacity=\"abc\"", {Color::black(), Number(1.0), FillRule::nonzero, false}},
        {"fill=\"red\" fill-rule=\"evenodd\"", {Color::black(), Number(1.0), FillRule::evenodd, false}},
        {"fill=\"red\" fill-rule=\"bogus\"", {Color::black(), Number(1.0), FillRule::nonzero, false}},
    };
    for (const Case& c : cases) {
        // The attribute text is spliced into a rect tag, so an empty row gives a bare rect.
        const XmlElement element(std::string("<rect ") + c.attributes + "/>");
        EXPECT_EQ(getFillAttributes(element.node()), c.expected) << c.attributes;
    }
    const XmlElement noFill("<rect/>");
    // The kind is checked separately because FillAttribute equality compares Numbers by value
    // only.
    EXPECT_TRUE(getFillAttributes(noFill.node()).opacity.isReal());

    const XmlElement refused("<rect fill=\"rgb(255,0,0)\"/>");
    // A colour refusal is not absorbed; it propagates out of getFillAttributes.
    EXPECT_THROW(getFillAttributes(refused.node()), SvgParseException);
}

TEST(StrokeTest, StrokeGroup)
{
    const XmlElement bare("<line/>");
    // A bare line gives: black, a number-typed width of 0, butt caps, miter joins, integer miter
    // limit 4, real opacity 1.0 and the default dash array.
    const StrokeAttribute defaults = getStrokeAttributes(bare.node());
    EXPECT_EQ(defaults.color, Color::black());
    EXPECT_EQ(defaults.width, Length::number(0));
    EXPECT_EQ(defaults.linecap, StrokeLinecap::butt);
    EXPECT_EQ(defaults.linejoin, StrokeLinejoin::miter);
    EXPECT_EQ(defaults.miterlimit, Number(4));
    EXPECT_TRUE(defaults.opacity.isReal());
    EXPECT_EQ(defaults.opacity, Number(1.0));
    EXPECT_EQ(defaults.dasharray, StrokeDasharrayAttribute::withDefault());
    // The exact dump fixes the key order and shows the kinds: opacity prints "1.0" while
    // miterlimit prints "4".
    EXPECT_EQ(defaults.toJson().dump(),
              R"({"color":{"alpha":255,"red":0,"green":0,"blue":0},"dasharray":{"type":"none","values":[]},)"
              R"("dashoffset":0,"linecap":"butt","linejoin":"miter","miterlimit":4,"opacity":1.0,)"
              R"("width":{"type":"number","value":0}})");

    const XmlElement full(
        "<line stroke=\"rgb(0%,100%,0%)\" stroke-dasharray=\"5,5\" stroke-dashoffset=\"2\" "
        "stroke-linecap=\"round\" stroke-linejoin=\"bevel\" stroke-miterlimit=\"10\" stroke-opacity=\"0.5\" "
        "stroke-width=\"3\"/>");
    // stroke-width "3" becomes a number-typed length because the width's default type is number;
    // "2px" is refused below.
    const StrokeAttribute stroke = getStrokeAttributes(full.node());
    // The arguments follow the record's order: color, dasharray, dashoffset, linecap, linejoin,
    // miterlimit, opacity, width.
    EXPECT_EQ(stroke, StrokeAttribute::withDefault(Color{255, 0, 255, 0}, StrokeDasharrayAttribute::withDefault(),
                                                   Number(2), StrokeLinecap::round, StrokeLinejoin::bevel,
                                                   Number(10), Number(0.5), Length::number(3)));

    const XmlElement none("<line stroke=\"none\" stroke-opacity=\"x\"/>");
    // A "none" stroke gives black, and an unparsable opacity falls back to 1.0.
    EXPECT_EQ(getStrokeAttributes(none.node()).color, Color::black());
    EXPECT_EQ(getStrokeAttributes(none.node()).opacity, Number(1.0));

    // The colour is read before the width, so its error comes first.
    const std::pair<const char*, const char*> refusals[] = {
        {"<line stroke-width=\"2px\"/>", "Unsupported LengthType. LengthType.px"},
        {"<line stroke=\"rgb(1,2,3)\" stroke-width=\"2px\"/>", "Unsupported ColorUnit. 1"},
    };
    for (const auto& [xml, message] : refusals) {
        const XmlElement element(xml);
        try {
            getStrokeAttributes(element.node());
            ADD_FAILURE() << xml;
        } catch (const SvgParseException& error) {
            EXPECT_EQ(error.message(), message);
        }
    }
}

TEST(TransformTest, FromString)
{
    struct Case {
        const char* text;
        std::vector<TransformMatrix> expected; // empty: refused with `error`
        const char* error;
    };
    const TransformMatrix shift{TransformMethod::matrix, 1, 0, 0, 1, 100, 50};
    // The default-constructed matrix equals 1,0,0,1,0,0, as the second row shows.
    const TransformMatrix identity{};
    const TransformMatrix turn{TransformMethod::matrix, 0, 1, -1, 0, 0, 0};
    const char* noItems = "There are no specified values that can be parsed.";
    const char* sixValues = "Transform-matrix method requires 6 specified values.";
    // Items are found by scanning for name(args) anywhere, and text between items is skipped.
    // Arguments are split on commas with optional spaces and must number exactly six. An exponent,
    // a letter or a missing ")" leaves no matching item at all. A lone "-" reads as 0. Other known
    // method names are refused with their enum name, and unknown or case-changed names show
    // "(null)".
    const Case cases[] = {
        {"matrix(1,0,0,1,100,50)", {shift}, nullptr},
        {"matrix(1,0,0,1,0,0) matrix(1,0,0,1,100,50)", {identity, shift}, nullptr},
        {" x matrix(1,0,0,1,100,50) y", {shift}, nullptr},
        {"matrix( 1, 0, 0, 1, 100, 50 )", {shift}, nullptr},
        {"matrix(0,1,-1,0,0,0)", {turn}, nullptr},
        {"matrix(1,0,0,1,-,0)", {identity}, nullptr},
        {"matrix(1 0 0 1 100 50)", {}, sixValues},
        {"matrix(1,0,0,1,0)", {}, sixValues},
        {"matrix(1,0,0,1,0,0,0)", {}, sixValues},
        {"matrix(1,0,0,1,1e2,0)", {}, noItems},
        {"matrix(1,0,0,1,a,0)", {}, noItems},
        {"matrix(1,0,0,1,0,0", {}, noItems},
        {"matrix()", {}, noItems},
        {"(1,0,0,1,0,0)", {}, noItems},
        {"", {}, noItems},
        {"matrix(1,0,0,1,0,0) rotate(45)", {}, "Unsupported TransformMethod name. (TransformMethod.rotate)"},
        {"translate(10,20)", {}, "Unsupported TransformMethod name. (TransformMethod.translate)"},
        {"foo(1)", {}, "Unsupported TransformMethod name. (null)"},
        {"MATRIX(1,0,0,1,0,0)", {}, "Unsupported TransformMethod name. (null)"},
        {"ma|trix(1,0,0,1,0,0)", {}, "Unsupported TransformMethod name. (null)"},
    };
    // Rows with an error message must throw SvgTransformParseException. An unexpected throw stops
    // the whole test through ASSERT_TRUE, because it returns from the test body.
    for (const Case& c : cases) {
        try {
            const TransformAttribute attribute = TransformAttribute::fromString(c.text);
            EXPECT_FALSE(c.error) << c.text << " accepted";
            EXPECT_EQ(attribute.transforms, c.expected) << c.text;
        } catch (const SvgTransformParseException& error) {
            ASSERT_TRUE(c.error) << c.text << ": " << error.message();
            EXPECT_EQ(error.message(), c.error) << c.text;
        }
    }
}

TEST(TransformTest, MatricesThatCannotBeLaidOutAreRefused)
{
    // 400 nines is far beyond the largest finite double.
    const std::string huge(400, '9');
    // These rows show that a zero determinant is not itself refused: 1,0,0,0 and 0,1,1,0 pass.
    const char* accepted[] = {"matrix(0,1,1,0,0,0)", "matrix(1,0,0,0,0,0)", "matrix(-1,0,0,-1,0,0)"};
    for (const char* text : accepted)
        EXPECT_NO_THROW(TransformAttribute::fromString(text)) << text;
    // Each fully numeric refused row has both a and c zero, or a value beyond double range. A
    // single bad item refuses the whole list, as the final row shows.
    const std::string refused[] = {
        "matrix(0,1,0,1,0,0)",
        "matrix(0.0,1,0,1,0,0)",
        "matrix(0,0,0,0,0,0)",
        "matrix(x,1,y,1,0,0)",
        "matrix(" + huge + ",0,0,1,0,0)",
        "matrix(1,0,0,1,-" + huge + ",0)",
        "matrix(1,0,0,1,0,0) matrix(0,2,0,2,0,0)",
    };
    for (const std::string& text : refused)
        EXPECT_THROW(TransformAttribute::fromString(text), SvgTransformParseException) << text;
}

TEST(TransformTest, NumbersKeepTheirKind)
{
    // Each argument keeps the kind it was written with: "1.0" is real and "0" is integer.
    const TransformMatrix m = TransformAttribute::fromString("matrix(1.0,0,0,1,100.5,50)").transforms.at(0);
    EXPECT_TRUE(m.a.isReal());
    EXPECT_TRUE(m.b.isInteger());
    // The JSON and text forms show those kinds, e.g. a as 1.0 and b as 0.
    EXPECT_EQ(m.toJson().dump(), R"({"method":"matrix","a":1.0,"b":0,"c":0,"d":1,"e":100.5,"f":50})");
    EXPECT_EQ(m.toString(), "TransformMatrix(method: TransformMethod.matrix, a: 1.0, b: 0, c: 0, d: 1, e: 100.5, f: 50)");
}

TEST(RecordFormTest, TextAndJson)
{
    // Record text forms read "Type(field: value, ...)", with qualified enum members and Numbers in
    // their own kind.
    const Length length = Length::fromString("1920pt");
    EXPECT_EQ(length.toString(), "Length(type: LengthType.pt, value: 1920)");
    EXPECT_EQ(length.toJson().dump(), R"({"type":"pt","value":1920})");
    EXPECT_EQ(Length::fromString("2in").toJson().dump(), R"({"type":"in","value":2})");
    // withDefault has noneFlg false, unlike reading an element with no fill, which sets it true.
    EXPECT_EQ(FillAttribute::withDefault().toString(),
              "FillAttribute(color: Color(alpha: 0, red: 255, green: 255, blue: 255), opacity: 0.0, "
              "rule: FillRule.nonzero, noneFlg: false)");
    EXPECT_EQ(FillAttribute::withDefault().toJson().dump(),
              R"({"color":{"alpha":0,"red":255,"green":255,"blue":255},"opacity":0.0,"rule":"nonzero","noneFlg":false})");
    // An empty attribute dumps an empty transforms array rather than omitting the key.
    EXPECT_EQ(TransformAttribute{}.toJson().dump(), R"({"transforms":[]})");
}

} // namespace
} // namespace qdf_conv
