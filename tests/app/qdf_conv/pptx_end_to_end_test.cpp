// A multi-page QDF2 file through the whole converter, and the PPTX checked
// on its own terms: the archive is opened with libzip and the slide XML read
// with pugixml, without any of the converter's code.
#include "presentation/Qdf2Convert.h"
#include "presentation/library/pptxgenjs/PptxGenWithJsRuntime.h"

#include "PptxArchive.h"
#include "Qdf2Fixtures.h"
#include "support/TempDir.h"
#include "common/Log.h"
#include "qdf2/platform/Base64.h"

#include <gtest/gtest.h>
#include <png.h>
#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>

namespace qdf_conv {
namespace {

// EMU per inch in the Office Open XML format. With 72 points per inch, one point is 12700 EMU.
constexpr double kEmuPerInch = 914400.0;
// Every element carries an identity transform, so positions in the file are the page's own
// coordinates.
const std::string kIdentity = R"( transform='matrix(1,0,0,1,0,0)')";

// Every element as the strict reader wants it.
const std::string kPage1 =
    R"(<rect id="filled" x="72" y="144" width="144" height="72" fill='rgb(100%,0%,0%)' stroke='rgb(0%,0%,100%)' stroke-width="2")" + kIdentity + "/>"
    R"(<rect id="stroked" x="288" y="36" width="72" height="36" stroke='rgb(0%,50%,0%)' stroke-width="3")" + kIdentity + "/>"
    R"(<ellipse id="oval" cx="400" cy="300" rx="50" ry="30" fill='rgb(0%,100%,0%)' stroke-width="1")" + kIdentity + "/>";
// The line runs from right to left, and the polyline is open with round caps and joins. The shape
// file should show both.
const std::string kPage2 =
    R"(<line id="flipped" x1="144" y1="72" x2="72" y2="108" stroke='rgb(0%,0%,0%)' stroke-width="3" stroke-linecap="round")" + kIdentity + "/>"
    R"(<polygon id="tri" points="10,10 30,10 20,40" fill='rgb(0%,0%,100%)' stroke-width="1")" + kIdentity + "/>"
    R"(<polyline id="stroke" points="500,100 550,150 600,100" stroke='rgb(50%,0%,50%)' stroke-width="4" stroke-linecap="round" stroke-linejoin="round")"
    + kIdentity + "/>";
// An image named with the "background_" prefix and covering the whole page, plus a smaller photo
// inside the page.
const std::string kPage10 =
    R"(<image id="background_1" x="0" y="0" width="960" height="540" xlink:href="bg.png" opacity="1")" + kIdentity + "/>"
    R"(<image id="photo" x="720" y="360" width="144" height="72" xlink:href="photo.png" opacity="1")" + kIdentity + "/>";

// Entries are stored out of name order, page_2 before page_10 before page_1. Slide order must
// therefore come from sorting the names, not from the archive.
test::Bytes fixture()
{
    // Pages are 960 by 540 pt. Both pictures are generated PNGs: an RGB one the size of the page
    // and a small RGBA one.
    return test::buildZip({{"page_2.svg", test::bytesOf(test::svgPage(kPage2, "960pt", "540pt"))},
                           {"page_10.svg", test::bytesOf(test::svgPage(kPage10, "960pt", "540pt"))},
                           {"page_1.svg", test::bytesOf(test::svgPage(kPage1, "960pt", "540pt"))},
                           {"bg.png", test::patternPng(960, 540, PNG_FORMAT_RGB)},
                           {"photo.png", test::patternPng(32, 16, PNG_FORMAT_RGBA)}});
}

// A slide shape node with accessors for the values the checks read.
struct Shape {
    pugi::xml_node node;
    // Offset x, y and extent cx, cy of the first transform inside the shape, in EMU. Missing
    // attributes read as 0.
    std::array<int64_t, 4> box() const
    {
        pugi::xml_node xfrm = node.select_node(".//a:xfrm").node();
        return {xfrm.child("a:off").attribute("x").as_llong(), xfrm.child("a:off").attribute("y").as_llong(),
                xfrm.child("a:ext").attribute("cx").as_llong(), xfrm.child("a:ext").attribute("cy").as_llong()};
    }
    // The shape's solid fill colour as six hex digits. It is empty when the shape has no solid
    // fill.
    std::string fill() const
    {
        return node.child("p:spPr").child("a:solidFill").child("a:srgbClr").attribute("val").value();
    }
    // The outline element. It is a null node when the shape has none, and lookups on it then yield
    // nothing.
    pugi::xml_node outline() const { return node.child("p:spPr").child("a:ln"); }
};

// Maps each shape and picture to its cNvPr name. A later shape with the same name replaces the
// earlier one.
std::map<std::string, Shape> shapesByName(const pugi::xml_document& slide)
{
    std::map<std::string, Shape> shapes;
    for (pugi::xpath_node found : slide.select_nodes("//p:spTree/*[p:nvSpPr or p:nvPicPr]")) {
        pugi::xml_node name = found.node().select_node("./*/p:cNvPr").node();
        shapes[name.attribute("name").value()] = Shape{found.node()};
    }
    return shapes;
}

// Compares each of the four box values with the point value converted to EMU, allowing 1 EMU of
// rounding. For example, 72 pt must read as 914400 ± 1.
void expectBoxInPoints(const Shape& shape, double x, double y, double w, double h, const std::string& what)
{
    const auto box = shape.box();
    const std::array<double, 4> expected = {x, y, w, h};
    for (size_t i = 0; i < 4; ++i) {
        // i runs over x, y, width, height, and the failure names the field by that index.
        EXPECT_LE(std::abs(static_cast<double>(box[i]) - expected[i] / 72.0 * kEmuPerInch), 1.0) << what << " field " << i;
    }
}

// Converts the fixture through init, parse and convert, and requires that no element was skipped.
std::vector<uint8_t> convertFixture()
{
    setenv("LUMORA_RESOURCES_DIR", LUMORA_BUNDLE_DIR "/Resources", 0);
    Log::setSink(nullptr);
    auto converter = Qdf2Convert::createPresentationConverter();
    Log::setSink(nullptr);
    converter->init(PresentationParam{});
    // Parsing must skip nothing, otherwise the shape counts below would not match the pages.
    const PresentationResult parsed = converter->parseQdf2FileFromBytes(PresentationParam::parseFromBytes(fixture()));
    EXPECT_TRUE(parsed.skipElems().empty()) << parsed.toString();
    return converter->convert(PresentationParam::convert()).presentationData();
}

// Checks the slide count, the slide size, and each shape's position, colour, outline and geometry.
TEST(PptxEndToEnd, SlidesShapesAndColoursMatchThePages)
{
    const std::vector<uint8_t> bytes = convertFixture();
    test::Pptx pptx(bytes);
    ASSERT_TRUE(pptx.opened());

    const std::regex slideName(R"(ppt/slides/slide\d+\.xml)");
    size_t slides = 0;
    // Counts only parts named like slides, so layouts and masters are not included.
    for (const std::string& name : pptx.names()) {
        slides += std::regex_match(name, slideName) ? 1 : 0;
    }
    ASSERT_EQ(slides, 3u);

    pugi::xml_document presentation;
    ASSERT_TRUE(presentation.load_string(pptx.text("ppt/presentation.xml").c_str()));
    pugi::xml_node size = presentation.select_node("//p:sldSz").node();
    // 960 pt is 12192000 EMU. The + 0.5 rounds before the cast truncates.
    EXPECT_EQ(size.attribute("cx").as_llong(), static_cast<long long>(960 / 72.0 * kEmuPerInch + 0.5));
    // 540 pt is 7.5 inches, which is 6858000 EMU.
    EXPECT_EQ(size.attribute("cy").as_llong(), static_cast<long long>(7.5 * kEmuPerInch));

    // Slide order is the page names' text order: page_1, page_10, page_2.
    pugi::xml_document first;
    // slide1.xml is page_1, slide2.xml is page_10 and slide3.xml is page_2.
    ASSERT_TRUE(first.load_string(pptx.text("ppt/slides/slide1.xml").c_str()));
    auto shapes = shapesByName(first);
    ASSERT_EQ(shapes.size(), 3u);
    expectBoxInPoints(shapes["Rectangle 1"], 72, 144, 144, 72, "filled rectangle");
    EXPECT_EQ(shapes["Rectangle 1"].fill(), "FF0000");
    // rgb(0%,0%,100%) on the stroke becomes the outline colour 0000FF.
    EXPECT_EQ(std::string(shapes["Rectangle 1"].outline().child("a:solidFill").child("a:srgbClr").attribute("val").value()), "0000FF");
    // A stroke width of 2 pt is stored as 2 × 12700 EMU.
    EXPECT_EQ(shapes["Rectangle 1"].outline().attribute("w").as_llong(), 2 * 12700);
    expectBoxInPoints(shapes["Rectangle 2"], 288, 36, 72, 36, "stroked rectangle");
    EXPECT_TRUE(shapes["Rectangle 2"].node.child("p:spPr").child("a:noFill"));
    // 50% of 255 is 127.5 and appears as 7F, so the fraction is rounded down.
    EXPECT_EQ(std::string(shapes["Rectangle 2"].outline().child("a:solidFill").child("a:srgbClr").attribute("val").value()), "007F00");
    // The ellipse centred at (400, 300) with radii 50 and 30 gives the box 350, 270, 100 by 60.
    expectBoxInPoints(shapes["Oval 3"], 350, 270, 100, 60, "ellipse");
    EXPECT_EQ(shapes["Oval 3"].fill(), "00FF00");
    EXPECT_STREQ(shapes["Oval 3"].node.select_node(".//a:prstGeom").node().attribute("prst").value(), "ellipse");

    pugi::xml_document second;
    ASSERT_TRUE(second.load_string(pptx.text("ppt/slides/slide2.xml").c_str()));
    // The page-sized background image becomes the slide background's picture fill.
    EXPECT_TRUE(second.select_node("//p:bg/p:bgPr/a:blipFill/a:blip"));
    shapes = shapesByName(second);
    // With the background taken out of the shapes, only the photo is counted.
    ASSERT_EQ(shapes.size(), 1u);   // the background is no object
    expectBoxInPoints(shapes["Image 1"], 720, 360, 144, 72, "image");
    EXPECT_TRUE(shapes["Image 1"].node.select_node(".//a:blip"));

    pugi::xml_document third;
    ASSERT_TRUE(third.load_string(pptx.text("ppt/slides/slide3.xml").c_str()));
    shapes = shapesByName(third);
    ASSERT_EQ(shapes.size(), 3u);
    // The line from (144, 72) to (72, 108) has the box 72, 72 with size 72 by 36.
    expectBoxInPoints(shapes["Line 1"], 72, 72, 72, 36, "line");
    // The line runs right to left, so it is flipped horizontally. Its y still grows from start to
    // end, so there is no vertical flip.
    EXPECT_STREQ(shapes["Line 1"].node.select_node(".//a:xfrm").node().attribute("flipH").value(), "1");
    EXPECT_FALSE(shapes["Line 1"].node.select_node(".//a:xfrm").node().attribute("flipV"));
    EXPECT_STREQ(shapes["Line 1"].outline().attribute("cap").value(), "rnd");

    // The points (10,10), (30,10) and (20,40) span x 10..30 and y 10..40, giving the box 10, 10
    // with size 20 by 30.
    expectBoxInPoints(shapes["Triangle 2"], 10, 10, 20, 30, "triangle");
    EXPECT_EQ(shapes["Triangle 2"].fill(), "0000FF");
    pugi::xml_node trianglePath = shapes["Triangle 2"].node.select_node(".//a:custGeom//a:path").node();
    ASSERT_TRUE(trianglePath);
    // Three points make one move and two line steps, followed by a close.
    EXPECT_EQ(std::distance(trianglePath.children("a:lnTo").begin(), trianglePath.children("a:lnTo").end()), 2);
    EXPECT_TRUE(trianglePath.child("a:close"));

    // The points span x 500..600 and y 100..150.
    expectBoxInPoints(shapes["Freeform 3"], 500, 100, 100, 50, "polyline");
    pugi::xml_node freeformPath = shapes["Freeform 3"].node.select_node(".//a:custGeom//a:path").node();
    ASSERT_TRUE(freeformPath);
    // The polyline stays open, with no close and no fill.
    EXPECT_FALSE(freeformPath.child("a:close"));
    EXPECT_TRUE(shapes["Freeform 3"].node.child("p:spPr").child("a:noFill"));
    EXPECT_STREQ(shapes["Freeform 3"].outline().attribute("cap").value(), "rnd");
    EXPECT_TRUE(shapes["Freeform 3"].outline().child("a:round"));
    EXPECT_EQ(std::string(shapes["Freeform 3"].outline().child("a:solidFill").child("a:srgbClr").attribute("val").value()), "7F007F");
}

// Converting with nothing parsed still gives a valid package. It has a presentation part with a
// slide size and no slide parts.
TEST(PptxEndToEnd, NoFileGivesAPresentationWithoutSlides)
{
    setenv("LUMORA_RESOURCES_DIR", LUMORA_BUNDLE_DIR "/Resources", 0);
    auto converter = Qdf2Convert::createPresentationConverter();
    Log::setSink(nullptr);
    // convert is called without init or any parse.
    const std::vector<uint8_t> bytes = converter->convert(PresentationParam::convert()).presentationData();
    test::Pptx pptx(bytes);
    ASSERT_TRUE(pptx.opened());
    for (const std::string& name : pptx.names()) {
        EXPECT_FALSE(name.starts_with("ppt/slides/slide")) << name;
    }
    // A raw text search for the slide size element is enough to show the part is there.
    EXPECT_NE(pptx.text("ppt/presentation.xml").find("<p:sldSz"), std::string::npos);
}

// An outline with a fixed colour, square caps and bevel joins. Only width and transparency vary
// between callers.
ShapeLineProps outline(double width, double transparency)
{
    ShapeLineProps line;
    line.color = "123456";
    line.width = Number(width);
    line.transparency = Number(transparency);
    line.lineCapType = LineCapType::square;
    line.lineJoinType = LineJoinType::bevel;
    return line;
}

// Feeds the drawing model straight to the script host, bypassing page parsing, to check how
// out-of-range values are written.
TEST(PptxEndToEnd, DrawingScriptKeepsValuesWithinWhatTheFileFormatStores)
{
    // The model allows what the file cannot hold: the script draws the
    // nearest valid form.
    setenv("LUMORA_RESOURCES_DIR", LUMORA_BUNDLE_DIR "/Resources", 0);
    Log::setSink(nullptr);
    // A rotation of -90 degrees is written as 270 degrees.
    const PptxgenjsBox box{1.0, 1.0, 2.0, 1.0, Number(-90.0)};
    PptxgenjsSlide slide{10.0, 7.5, std::nullopt, {}};
    // Outline width 0 and fill transparency 150. The transparency is above 100 percent.
    slide.objects.push_back(PptxgenjsObjectRect{box, outline(0, 0), ShapeFillProps{"abcdef", Number(150.0), "solid"}});
    // Outline transparency -50 and fill transparency 25.
    slide.objects.push_back(PptxgenjsObjectOval{box, outline(2, -50), ShapeFillProps{"abcdef", Number(25), "solid"}});
    // A freeform with a single point, which cannot form an outline and is left out.
    slide.objects.push_back(PptxgenjsObjectFreeform{box, {{0.5, 0.5}}, outline(1, 0), std::nullopt});
    // Four points forming a closed path for the triangle object.
    slide.objects.push_back(PptxgenjsObjectTriangle{box, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, outline(1, 0), std::nullopt});
    const PptxgenjsPresentation presentation{{slide}, {}};

    auto host = getPptxgenjs(getRuntime());
    const std::vector<uint8_t> bytes = host->convert(presentation.toJsonText());
    test::Pptx pptx(bytes);
    ASSERT_TRUE(pptx.opened());
    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_string(pptx.text("ppt/slides/slide1.xml").c_str()));
    auto shapes = shapesByName(xml);
    // Four objects were given and the single-point freeform is dropped, leaving three shapes.
    ASSERT_EQ(shapes.size(), 3u);   // an outline through one point is not drawn

    const Shape& rect = shapes["Rectangle 1"];
    // 270 degrees in the file's 60000ths of a degree is 16200000.
    EXPECT_STREQ(rect.node.select_node(".//a:xfrm").node().attribute("rot").value(), "16200000");
    EXPECT_TRUE(rect.outline().child("a:noFill"));   // width 0: no outline
    // Transparency 150 is held at 100 percent, so the fill alpha is 0.
    EXPECT_STREQ(rect.node.child("p:spPr").child("a:solidFill").child("a:srgbClr").child("a:alpha").attribute("val").value(), "0");

    const Shape& oval = shapes["Oval 2"];
    // A negative transparency is held at 0. A fully opaque colour is written without an alpha
    // element.
    EXPECT_FALSE(oval.outline().child("a:solidFill").child("a:srgbClr").child("a:alpha"));   // negative: opaque
    // Transparency 25 percent leaves 75 percent opacity, which is 75000 in thousandths of a
    // percent.
    EXPECT_STREQ(oval.node.child("p:spPr").child("a:solidFill").child("a:srgbClr").child("a:alpha").attribute("val").value(), "75000");
    EXPECT_STREQ(oval.outline().attribute("cap").value(), "sq");
    EXPECT_TRUE(oval.outline().child("a:bevel"));

    // The name ends in 4 although only three shapes are drawn. The dropped freeform still took
    // number 3.
    pugi::xml_node path = shapes["Triangle 4"].node.select_node(".//a:custGeom//a:path").node();
    EXPECT_EQ(std::distance(path.children("a:lnTo").begin(), path.children("a:lnTo").end()), 3);
    EXPECT_TRUE(path.child("a:close"));

    pugi::xml_document core;
    ASSERT_TRUE(core.load_string(pptx.text("docProps/core.xml").c_str()));
    // The document properties carry revision 1 and an empty title.
    EXPECT_STREQ(core.select_node("//cp:revision").node().child_value(), "1");
    EXPECT_STREQ(core.select_node("//dc:title").node().child_value(), "");
}

// The script's Base64 output must match the C++ encoder byte for byte.
TEST(PptxEndToEnd, DrawingScriptEncodesBase64LikeTheStandard)
{
    // The archive leaves the script as Base64 made piece by piece; every
    // length remainder and a length across several pieces must match.
    setenv("LUMORA_RESOURCES_DIR", LUMORA_BUNDLE_DIR "/Resources", 0);
    Log::setSink(nullptr);
    auto runtime = getRuntime();
    getPptxgenjs(runtime)->init();
    // Lengths 0 to 5 cover every remainder modulo 3. 24576 is 3 × 8192, and 24575 and 24577 leave
    // remainders 2 and 1 just around it. 100000 is a long input.
    for (size_t length : {0, 1, 2, 3, 4, 5, 24575, 24576, 24577, 100000}) {
        std::vector<uint8_t> bytes(length);
        // The same byte formula runs in C++ and in the script, so both encode identical data.
        for (size_t i = 0; i < length; ++i) {
            bytes[i] = static_cast<uint8_t>((i * 131 + 7) % 256);
        }
        const std::string script = "(function () { var bytes = new Uint8Array(" + std::to_string(length)
                                   + "); for (var i = 0; i < bytes.length; i++) { bytes[i] = (i * 131 + 7) % 256; }"
                                     " return Qdf2Conv.encodeBase64(bytes); })()";
        // Runs in the runtime that init prepared, and is compared with the standard encoder on the
        // same bytes. A mismatch is reported with its length.
        EXPECT_EQ(runtime->evaluateAsync(script).stringResult, base64Encode(bytes)) << length;
    }
}

// A page rendered to RGB pixels, one byte per component.
struct RenderedPage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    // The mean colour of the square of side 2 * half around (x, y), given in
    // points of the 960 x 540 pt page.
    std::array<double, 3> MeanAround(double xPt, double yPt, int half = 2) const
    {
        // Scales points to pixels by the image's size. A 960-pixel-wide render maps 1 pt to 1
        // pixel.
        const int cx = static_cast<int>(xPt * width / 960.0), cy = static_cast<int>(yPt * height / 540.0);
        std::array<double, 3> sum{};
        int count = 0;
        // The square covers half pixels on each side and stops before cx + half and cy + half. It
        // is clipped to the image, so edge squares average fewer pixels.
        for (int y = std::max(0, cy - half); y < std::min(height, cy + half); ++y)
            for (int x = std::max(0, cx - half); x < std::min(width, cx + half); ++x, ++count)
                for (int c = 0; c < 3; ++c)
                    sum[c] += rgb[(static_cast<size_t>(y) * width + x) * 3 + c];
        // Dividing by at least 1 keeps a square lying wholly outside the image at black instead of
        // dividing by zero.
        for (double& component : sum)
            component /= std::max(count, 1);
        return sum;
    }
};

// Decodes a PNG with libpng's simplified API into plain RGB. It returns nothing if the header or
// the pixels cannot be read.
std::optional<RenderedPage> ReadPng(const std::vector<uint8_t>& bytes)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // Only the header is read at this step, which gives the size and the stored format.
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return std::nullopt;
    // Asking for RGB makes libpng convert any other stored format, such as RGBA or grey, while
    // reading.
    image.format = PNG_FORMAT_RGB;
    RenderedPage page;
    page.width = static_cast<int>(image.width);
    page.height = static_cast<int>(image.height);
    // PNG_IMAGE_SIZE uses the RGB format just set, so it gives three bytes per pixel.
    page.rgb.resize(PNG_IMAGE_SIZE(image));
    // Transparent pixels are blended onto white, as on a white page.
    png_color white{255, 255, 255};
    if (!png_image_finish_read(&image, &white, page.rgb.data(), 0, nullptr))
        return std::nullopt;
    return page;
}

// No open check here: an absent file gives an empty vector, and ReadPng then fails on it.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

::testing::AssertionResult ColourNear(const std::array<double, 3>& got, std::array<int, 3> wanted, double tolerance,
                                      const char* what)
{
    // Every component must lie within the tolerance. The failure message lists both colours and
    // the tolerance.
    for (int c = 0; c < 3; ++c)
        if (std::abs(got[c] - wanted[c]) > tolerance)
            return ::testing::AssertionFailure() << what << ": rendered (" << got[0] << ", " << got[1] << ", "
                                                 << got[2] << "), wanted (" << wanted[0] << ", " << wanted[1] << ", "
                                                 << wanted[2] << ") within " << tolerance;
    return ::testing::AssertionSuccess();
}

// The PPTX rendered by an office suite (installed by scripts/setup.sh): three
// pages, each shape's fill colour at its centre, and the background page
// showing its image.
TEST(PptxEndToEnd, RendersWithAnOfficeSuiteWhenOneIsInstalled)
{
    // Both tools must be on the PATH, otherwise the test is skipped and does not fail.
    if (std::system("command -v soffice >/dev/null 2>&1") != 0 || std::system("command -v pdftoppm >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "LibreOffice or poppler-utils is not installed (scripts/setup.sh installs both)";
    }
    const std::vector<uint8_t> bytes = convertFixture();
    lumora::test::TempDir dir;
    const auto pptxPath = dir / "drawing.pptx";
    // The file is written and closed before the office suite is started on it.
    std::ofstream(pptxPath, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The time-outs only bound a hung office suite: on a loaded machine its
    // start alone can take minutes.
    const std::string command = "cd '" + dir.path().string() + "' && HOME='" + dir.path().string()
                                + "' timeout 600 soffice --headless --convert-to pdf drawing.pptx >/dev/null 2>&1";
    // HOME points at the temporary directory, so the suite keeps its profile there.
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream pdf(dir / "drawing.pdf", std::ios::binary);
    ASSERT_TRUE(pdf.good());
    const std::string content((std::istreambuf_iterator<char>(pdf)), std::istreambuf_iterator<char>());
    // Matches page objects only. The [^s] keeps the "/Pages" tree node from being counted.
    const std::regex page(R"(/Type\s*/Page[^s])");
    // One PDF page per slide is expected, so three.
    EXPECT_EQ(std::distance(std::sregex_iterator(content.begin(), content.end(), page), std::sregex_iterator()), 3);

    // One pixel per point.
    const std::string render = "cd '" + dir.path().string() + "' && timeout 300 pdftoppm -r 72 -png drawing.pdf page";
    // At 72 dpi a 960 by 540 pt page becomes about 960 by 540 pixels.
    ASSERT_EQ(std::system(render.c_str()), 0);
    std::vector<RenderedPage> pages;
    // Only counts the rendered page files here. The pages themselves are read by number below.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        // Keeps files starting "page-" with a .png extension, leaving the PDF and PPTX out.
        if (name.rfind("page-", 0) == 0 && entry.path().extension() == ".png")
            pages.push_back({});
    }
    ASSERT_EQ(pages.size(), 3u);
    // Page files are read as page-1.png to page-3.png, in slide order.
    for (int index = 1; index <= 3; ++index) {
        auto read = ReadPng(ReadFile(dir / ("page-" + std::to_string(index) + ".png")));
        ASSERT_TRUE(read) << "page " << index;
        // Allows 2 pixels of rounding in the render size.
        EXPECT_NEAR(read->width, 960, 2);
        EXPECT_NEAR(read->height, 540, 2);
        pages[index - 1] = std::move(*read);
    }

    // Slide 1 (page_1): the red rectangle and the green ellipse.
    EXPECT_TRUE(ColourNear(pages[0].MeanAround(72 + 72, 144 + 36), {255, 0, 0}, 24, "filled rectangle"));
    // Samples the ellipse's centre at (400, 300).
    EXPECT_TRUE(ColourNear(pages[0].MeanAround(400, 300), {0, 255, 0}, 24, "ellipse"));
    // A point away from all shapes must stay white, and this check uses a tighter tolerance.
    EXPECT_TRUE(ColourNear(pages[0].MeanAround(700, 480), {255, 255, 255}, 8, "empty page area"));
    // Slide 3 (page_2): the blue triangle, at its centroid.
    EXPECT_TRUE(ColourNear(pages[2].MeanAround(20, 20, 1), {0, 0, 255}, 24, "triangle"));

    // Slide 2 (page_10): the background image fills the page. Block means
    // are compared, which survive the image's resampling and compression.
    const std::optional<RenderedPage> background = ReadPng(test::patternPng(960, 540, PNG_FORMAT_RGB));
    // The source image is decoded again so its colours can be sampled at the same points.
    ASSERT_TRUE(background);
    // Four sample points spread over the page, including the centre and areas near the corners.
    for (const auto& [x, y] : {std::pair{100.0, 100.0}, std::pair{480.0, 270.0}, std::pair{200.0, 450.0},
                               std::pair{900.0, 40.0}}) {
        // Averages a 16 by 16 block of the source, the same area as on the rendered page.
        const auto wanted = background->MeanAround(x, y, 8);
        EXPECT_TRUE(ColourNear(pages[1].MeanAround(x, y, 8),
                               {static_cast<int>(wanted[0]), static_cast<int>(wanted[1]), static_cast<int>(wanted[2])},
                               24, "background image"))
            << "at " << x << ", " << y;
    }
}

} // namespace
} // namespace qdf_conv
