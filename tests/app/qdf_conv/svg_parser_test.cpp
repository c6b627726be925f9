// Pages parsed into their tree: accepted shapes, refused children on the
// skip list, refused pages, and the log lines around them.
#include "LogCapture.h"
#include "Qdf2Fixtures.h"
#include "common/Exceptions.h"
#include "qdf2/SvgParser.h"
#include "qdf2/platform/XmlDocument.h"

#include <gtest/gtest.h>

namespace qdf_conv {
namespace {

// The identity matrix; every accepted child below carries it, and the cases with no transform at
// all are refused with "There are no specified values that can be parsed."
const char* kMatrix = " transform=\"matrix(1,0,0,1,0,0)\"";

std::string page(const std::string& children)
{
    return test::svgPage(children);
}

class SvgParserTest : public ::testing::Test {
protected:
    void SetUp() override { Log::config(); }
    test::LogCapture log;
};

TEST_F(SvgParserTest, EmptyRoot)
{
    // The fixture page gives the root id "page", a size of 1920pt by 1080pt and a matching
    // viewBox; x defaults to the number 0.
    const SvgElement svg = SvgParser().parse(page(""));
    EXPECT_TRUE(svg.children.empty());
    EXPECT_TRUE(svg.skipChildren.empty());
    EXPECT_EQ(svg.id, "page");
    EXPECT_EQ(svg.width, Length::fromString("1920pt"));
    EXPECT_EQ(svg.height, Length::fromString("1080pt"));
    EXPECT_EQ(svg.x, Length::number(0));
    EXPECT_EQ(svg.viewBox, (ViewBox{ViewBoxType::specify, 0, 0, 1920, 1080}));

    // The root's single verbose line logs each length with its type, and reports the two child
    // lists only as "children ...N items" counts.
    const auto verbose = log.named("Qdf2Convert.Verbose");
    ASSERT_EQ(verbose.size(), 1u);
    EXPECT_EQ(verbose[0].text,
              R"({"message":"Parse svg element.","data":{"id":"page","x":{"type":"number","value":0},)"
              R"("y":{"type":"number","value":0},"width":{"type":"pt","value":1920},)"
              R"("height":{"type":"pt","value":1080},"viewBox":{"type":"specify","minX":0,"minY":0,)"
              R"("width":1920,"height":1080},"children":"children ...0 items","skipChildren":"children ...0 items"}})");
}

TEST_F(SvgParserTest, RootsAndRootAttributes)
{
    struct Case {
        std::string text;
        const char* error; // null: accepted
    };
    // The root name is matched by local name, so a namespace prefix is accepted but "SVG" in
    // capitals is not. The root's width and height must be pt and may be absent, and x must be a
    // plain number, so 1pt is refused.
    const Case cases[] = {
        {"<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\" width=\"1pt\" height=\"1pt\"/>", nullptr},
        {"<svg/>", nullptr},
        {"<SVG width=\"1pt\" height=\"1pt\"/>", "Root element is not \"svg\"."},
        {"<g/>", "Root element is not \"svg\"."},
        {test::svgPage("", "1920", "1080pt"), "Unsupported LengthType. LengthType.number"},
        {test::svgPage("", "1920pt", "1080px"), "Unsupported LengthType. LengthType.px"},
        {"<svg x=\"1pt\"/>", "Unsupported LengthType. LengthType.pt"},
    };
    for (const Case& c : cases) {
        // An accepted case needs a null error; a refused one must carry exactly the expected
        // message.
        try {
            SvgParser().parse(c.text);
            EXPECT_FALSE(c.error) << c.text;
        } catch (const SvgParseException& error) {
            ASSERT_TRUE(c.error) << c.text << ": " << error.message();
            EXPECT_EQ(error.message(), c.error);
        }
    }
}

TEST_F(SvgParserTest, TextThatIsNotWellFormedXml)
{
    // Each text is broken XML: empty, unclosed, mismatched tags, no markup, an unclosed attribute
    // quote, two roots, text after the root. Each must fail in the XML layer with XmlParseError,
    // not as an SVG refusal.
    const std::string cases[] = {
        "", "<svg>", "<svg></g>", "not xml", "<svg width=\"1pt></svg>", "<svg/><svg/>", "<svg/>trailing",
    };
    for (const std::string& text : cases) {
        try {
            SvgParser().parse(text);
            ADD_FAILURE() << text << " accepted";
        } catch (const SvgParseException&) {
            ADD_FAILURE() << text << " refused as SVG rather than XML";
        } catch (const XmlParseError&) {
        }
    }
}

TEST_F(SvgParserTest, ChildrenAcceptedOrLeftOut)
{
    struct Case {
        std::string xml;
        const char* refusal; // null: parsed
        // The svg default is never read, because refused cases skip the type check.
        ElementType type = ElementType::svg;
    };
    const std::string roundLine = " stroke-linecap=\"round\"";
    // Accepted: rect, ellipse, a line with round caps, a polyline with round caps and joins, and a
    // polygon with miter or default joins, where a round cap makes no difference. A rect's rx must
    // be auto, so 4 is refused. Without a round cap a line or polyline is refused as butt, and a
    // polyline without a round join as miter; a polygon with a round join is refused. Groups,
    // paths, circles, text, a capitalized Rect, nested svg, px lengths, a matrix with a and c both
    // 0, rotate, and non-percentage colors are refused too.
    const Case cases[] = {
        {test::acceptedRect("r"), nullptr, ElementType::rect},
        {"<ellipse cx=\"1\" cy=\"2\" rx=\"3\" ry=\"4\"" + std::string(kMatrix) + "/>", nullptr, ElementType::ellipse},
        {"<line x1=\"0\" x2=\"1\" y1=\"0\" y2=\"1\"" + roundLine + kMatrix + "/>", nullptr, ElementType::line},
        {"<polyline points=\"0,0 1,1\" stroke-linecap=\"round\" stroke-linejoin=\"round\"" + std::string(kMatrix) + "/>",
         nullptr, ElementType::polyline},
        {"<polygon points=\"0,0 1,1 2,0\"" + std::string(kMatrix) + "/>", nullptr, ElementType::polygon},
        {"<polygon points=\"0,0 1,1 2,0\" stroke-linejoin=\"miter\"" + std::string(kMatrix) + "/>", nullptr,
         ElementType::polygon},
        {"<polygon points=\"0,0 1,1 2,0\" stroke-linecap=\"round\"" + std::string(kMatrix) + "/>", nullptr,
         ElementType::polygon},
        {"<rect rx=\"auto\" ry=\"\"" + std::string(kMatrix) + "/>", nullptr, ElementType::rect},
        {test::imageElement("i", "a.png"), nullptr, ElementType::image},
        {"<g>" + test::acceptedRect("inside") + "</g>", "Unsupported element name detected. g"},
        {"<path d=\"M0 0\"" + std::string(kMatrix) + "/>", "Unsupported element name detected. path"},
        {"<circle r=\"1\"/>", "Unsupported element name detected. circle"},
        {"<text>hi</text>", "Unsupported element name detected. text"},
        {"<Rect" + std::string(kMatrix) + "/>", "Unsupported element name detected. Rect"},
        {"<svg width=\"1pt\"/>", "Nested SVG elements are not supported."},
        {"<rect rx=\"4\"" + std::string(kMatrix) + "/>", "Unsupported LengthType. LengthType.number"},
        {"<rect x=\"1px\"" + std::string(kMatrix) + "/>", "Unsupported LengthType. LengthType.px"},
        {"<rect/>", "There are no specified values that can be parsed."},
        {"<rect transform=\"matrix(0,1,0,1,0,0)\"/>", "Transform-matrix has no scale (a and c are 0)."},
        {"<rect transform=\"rotate(45)\"/>", "Unsupported TransformMethod name. (TransformMethod.rotate)"},
        {"<rect fill=\"rgb(255,0,0)\"" + std::string(kMatrix) + "/>", "Unsupported ColorUnit. 255"},
        {"<rect stroke-width=\"2px\"" + std::string(kMatrix) + "/>", "Unsupported LengthType. LengthType.px"},
        {"<line x1=\"0\" x2=\"1\" y1=\"0\" y2=\"1\"" + std::string(kMatrix) + "/>",
         "Unsupported StrokeLinecap. StrokeLinecap.butt"},
        {"<polyline points=\"0,0\" stroke-linecap=\"round\"" + std::string(kMatrix) + "/>",
         "Unsupported StrokeLinejoin. StrokeLinejoin.miter"},
        {"<polyline points=\"0,0\" stroke-linejoin=\"round\"" + std::string(kMatrix) + "/>",
         "Unsupported StrokeLinecap. StrokeLinecap.butt"},
        {"<polygon points=\"0,0\" stroke-linejoin=\"round\"" + std::string(kMatrix) + "/>",
         "Unsupported StrokeLinejoin. StrokeLinejoin.round"},
        {"<image x=\"1pt\" xlink:href=\"a.png\"" + std::string(kMatrix) + "/>", "Unsupported LengthType. LengthType.pt"},
        {"<image xlink:href=\"a.png\"/>", "There are no specified values that can be parsed."},
    };
    for (const Case& c : cases) {
        log.clear();
        // A refused child does not end the parse: the page still returns, with the child in
        // skipChildren.
        const SvgElement svg = SvgParser().parse(page(c.xml));
        if (!c.refusal) {
            ASSERT_EQ(svg.children.size(), 1u) << c.xml;
            EXPECT_EQ(svg.children[0].elementType(), c.type) << c.xml;
            EXPECT_TRUE(svg.skipChildren.empty()) << c.xml;
            EXPECT_TRUE(log.named("Qdf2Convert.Warn").empty()) << c.xml;
            continue;
        }
        EXPECT_TRUE(svg.children.empty()) << c.xml;
        ASSERT_EQ(svg.skipChildren.size(), 1u) << c.xml;
        // The skipped entry is the child's XML text, so it holds a '<'.
        EXPECT_NE(svg.skipChildren[0].find('<'), std::string::npos);
        const auto warnings = log.named("Qdf2Convert.Warn");
        ASSERT_EQ(warnings.size(), 1u) << c.xml;
        const Json text = Json::parse(warnings[0].text);
        EXPECT_EQ(text.at("message"), c.refusal) << c.xml;
        // The warning's data.element is that same text.
        EXPECT_EQ(text.at("data").at("element"), svg.skipChildren[0]);
    }
}

TEST_F(SvgParserTest, GroupIsLeftOutWhole)
{
    // The group goes to the skip list as one entry holding both rects' text, and neither rect is
    // parsed.
    const SvgElement svg = SvgParser().parse(page("<g>" + test::acceptedRect("a") + test::acceptedRect("b") + "</g>"));
    EXPECT_TRUE(svg.children.empty());
    ASSERT_EQ(svg.skipChildren.size(), 1u);
    EXPECT_NE(svg.skipChildren[0].find("id=\"a\""), std::string::npos);
    EXPECT_NE(svg.skipChildren[0].find("id=\"b\""), std::string::npos);
    // Only the root's verbose line: the shapes inside were never parsed.
    EXPECT_EQ(log.messages("Qdf2Convert.Verbose"), std::vector<std::string>{"Parse svg element."});
}

TEST_F(SvgParserTest, RefusedLineIsLoggedBeforeItsWarning)
{
    // The line's verbose record comes first, then its warning; the root's verbose record is
    // written last, after all of its children.
    SvgParser().parse(page("<line x1=\"0\" x2=\"1\" y1=\"0\" y2=\"1\"" + std::string(kMatrix) + "/>"));
    std::vector<std::string> sequence;
    for (const LogRecord& record : log.records())
        sequence.push_back(record.name + " " + Json::parse(record.text).at("message").get<std::string>());
    EXPECT_EQ(sequence, (std::vector<std::string>{
                            "Qdf2Convert.Verbose Parse line element.",
                            "Qdf2Convert.Warn Unsupported StrokeLinecap. StrokeLinecap.butt",
                            "Qdf2Convert.Verbose Parse svg element.",
                        }));
}

TEST_F(SvgParserTest, LeftOutInDocumentOrderAndCountsLogged)
{
    // The comment and the text node are neither kept nor skipped; only the g and the path are
    // listed, in document order around the kept rect, each written self-closed as it reads.
    const SvgElement svg = SvgParser().parse(
        page("<!-- note -->text<g id=\"first\"/>" + test::acceptedRect("kept") + "<path id=\"second\"/>"));
    ASSERT_EQ(svg.children.size(), 1u);
    EXPECT_EQ(svg.children[0].id(), "kept");
    ASSERT_EQ(svg.skipChildren.size(), 2u);
    EXPECT_EQ(svg.skipChildren[0], "<g id=\"first\"/>");
    EXPECT_EQ(svg.skipChildren[1], "<path id=\"second\"/>");
    const Json root = Json::parse(log.named("Qdf2Convert.Verbose").back().text);
    EXPECT_EQ(root.at("data").at("children"), "children ...1 items");
    EXPECT_EQ(root.at("data").at("skipChildren"), "children ...2 items");
}

TEST_F(SvgParserTest, ChildrenAreParsedBeforeTheRootIsRefused)
{
    // The px width refuses the page, yet the g child has already been warned about, so children
    // are read before the root's attributes are checked.
    EXPECT_THROW(SvgParser().parse(test::svgPage("<g/>", "1920px")), SvgParseException);
    EXPECT_EQ(log.messages("Qdf2Convert.Warn"), std::vector<std::string>{"Unsupported element name detected. g"});
}

TEST_F(SvgParserTest, GeneralErrorInAChildEndsTheParse)
{
    // A percentage too large for a double raises std::domain_error, which is not turned into a
    // skip and ends the whole parse.
    const std::string child = "<rect fill=\"rgb(1e999%,0%,0%)\"" + std::string(kMatrix) + "/>";
    EXPECT_THROW(SvgParser().parse(page(child)), std::domain_error);
}

TEST_F(SvgParserTest, RectFieldsAndVerboseData)
{
    // Absent rx and ry become auto lengths, and the fill opacity defaults to 1.0; the expected
    // stroke and fill colors are given as the parser stores them.
    const SvgElement svg = SvgParser().parse(page(
        "<rect id=\"r1\" x=\"10\" y=\"20.5\" width=\"30\" height=\"40\" opacity=\"0.5\" stroke=\"rgb(0%,0%,100%)\" "
        "stroke-width=\"2\" fill=\"rgb(100%,100%,0%)\" transform=\"matrix(2,0,0,2,5,6)\"/>"));
    ASSERT_EQ(svg.children.size(), 1u);
    const RectElement* rect = svg.children[0].as<RectElement>();
    ASSERT_TRUE(rect);
    const RectElement expected = RectElement::withDefault(
        "r1", Length::number(10), Length::number(20.5), Length::number(30), Length::number(40), Length::autoLength(),
        Length::autoLength(), Number(0.5),
        StrokeAttribute::withDefault(Color{255, 0, 0, 255}, {}, std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt, Length::number(2)),
        FillAttribute::withDefault(Color{255, 255, 255, 0}, std::nullopt, Number(1.0), std::nullopt),
        TransformAttribute{{TransformMatrix{TransformMethod::matrix, 2, 0, 0, 2, 5, 6}}});
    EXPECT_EQ(*rect, expected);
    // 20.5 stays a real number rather than being rounded.
    EXPECT_TRUE(rect->y.value.isReal());

    // The verbose data lists its keys in a fixed order, with stroke and fill logged as whole
    // objects.
    const Json data = Json::parse(log.named("Qdf2Convert.Verbose").at(0).text).at("data");
    std::vector<std::string> keys;
    for (const auto& item : data.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "elementType", "x", "y", "width", "height", "rx", "ry", "opacity",
                                              "stroke", "fill", "transform"}));
    EXPECT_EQ(data.at("elementType"), "rect");
    // An auto length logs with value 0.
    EXPECT_EQ(data.at("rx"), Json::parse(R"({"type":"auto","value":0})"));
}

TEST_F(SvgParserTest, OpacityDefaults)
{
    // Defaults differ by kind: a rect, and an ellipse with a non-numeric opacity "x", fall back to
    // 1.0, while an image with no opacity gets 0 and an empty href and id.
    const SvgElement svg = SvgParser().parse(page(
        test::acceptedRect("r") + "<image" + std::string(kMatrix) + "/>" +
        "<ellipse opacity=\"x\"" + std::string(kMatrix) + "/>"));
    ASSERT_EQ(svg.children.size(), 3u);
    EXPECT_EQ(svg.children[0].as<RectElement>()->opacity, Number(1.0));
    const ImageElement* image = svg.children[1].as<ImageElement>();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->opacity, Number(0));
    EXPECT_EQ(image->href, "");
    EXPECT_EQ(image->id, "");
    EXPECT_EQ(svg.children[2].as<EllipseElement>()->opacity, Number(1.0));
}

TEST_F(SvgParserTest, ImageFieldsAndXmlText)
{
    const SvgElement svg = SvgParser().parse(page(test::imageElement("background1", "images/bg.png", "-100", "-50")));
    const ImageElement* image = svg.children.at(0).as<ImageElement>();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->href, "images/bg.png");
    EXPECT_EQ(image->x, Length::number(-100));
    EXPECT_EQ(image->opacity, Number(1));
    // The image keeps its source text with the attributes in the order written, the same text that
    // goes to the skip list when it is left out later.
    EXPECT_EQ(image->xmlString,
              "<image id=\"background1\" x=\"-100\" y=\"-50\" width=\"400\" height=\"300\" "
              "xlink:href=\"images/bg.png\" opacity=\"1\" transform=\"matrix(1,0,0,1,0,0)\"/>");
    const Json json = svg.children[0].toJson();
    EXPECT_EQ(json.at("elementType"), "image");
    EXPECT_EQ(json.at("href"), "images/bg.png");

    const Json data = Json::parse(log.named("Qdf2Convert.Verbose").at(0).text).at("data");
    std::vector<std::string> keys;
    for (const auto& item : data.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "elementType", "x", "y", "width", "height", "href", "opacity",
                                              "transform"}));
}

TEST_F(SvgParserTest, AbsentOpacityLogsNull)
{
    // The log shows null for an absent opacity even though the parsed rect holds 1.0.
    SvgParser().parse(page(test::acceptedRect("r")));
    const Json data = Json::parse(log.named("Qdf2Convert.Verbose").at(0).text).at("data");
    EXPECT_TRUE(data.at("opacity").is_null());
}

TEST_F(SvgParserTest, SkipElemRemovesEveryEqualImageAndAppendsOnce)
{
    const std::string image = test::imageElement("i", "a.png");
    // The same image text appears twice, around a rect.
    const SvgElement svg = SvgParser().parse(page(image + test::acceptedRect("r") + image));
    ASSERT_EQ(svg.children.size(), 3u);
    // skipElem returns a copy with every child equal to the given image removed, both copies here,
    // and its XML text added to skipChildren once; width, id and the other root fields carry over.
    const SvgElement skipped = svg.skipElem(*svg.children[0].as<ImageElement>());
    ASSERT_EQ(skipped.children.size(), 1u);
    EXPECT_EQ(skipped.children[0].elementType(), ElementType::rect);
    ASSERT_EQ(skipped.skipChildren.size(), 1u);
    EXPECT_EQ(skipped.skipChildren[0], svg.children[0].as<ImageElement>()->xmlString);
    EXPECT_EQ(skipped.width, svg.width);
    EXPECT_EQ(skipped.id, svg.id);
}

TEST_F(SvgParserTest, Latin1BytesStayOneCharacterEach)
{
    // The UTF-8 bytes of "é" read as two ISO 8859-1 characters.
    const std::string bytes = "<svg id=\"\xC3\xA9\" width=\"1pt\" height=\"1pt\"><text>\xFF</text></svg>";
    // Each byte is read as one character, and characters above 0x7F are stored as two UTF-8 bytes:
    // the id's two bytes become four, and 0xFF in the skipped text becomes C3 BF.
    const SvgElement svg = SvgParser().parseLatin1(bytes);
    EXPECT_EQ(svg.id, "\xC3\x83\xC2\xA9");
    ASSERT_EQ(svg.skipChildren.size(), 1u);
    EXPECT_EQ(svg.skipChildren[0], "<text>\xC3\xBF</text>");
}

TEST_F(SvgParserTest, EntitiesAreNeverExpanded)
{
    const std::string text =
        "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY boom \"exploded\"><!ENTITY lol \"&boom;&boom;\">]>"
        "<svg id=\"&lol;\" width=\"1pt\" height=\"1pt\"/>";
    try {
        const SvgElement svg = SvgParser().parse(text);
        EXPECT_EQ(svg.id.find("exploded"), std::string::npos);
    } catch (const XmlParseError&) {
    }
    // Predefined entities and character references still read.
    const SvgElement svg = SvgParser().parse("<svg id=\"a&amp;b&#65;\" width=\"1pt\" height=\"1pt\"/>");
    EXPECT_EQ(svg.id, "a&bA");
}

} // namespace
} // namespace qdf_conv
