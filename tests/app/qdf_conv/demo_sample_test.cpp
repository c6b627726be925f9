// The demo's drawing (scripts/sample_drawing.py without options: what
// convert.sh converts and the demo projector offers) converted the way the
// qdf2pptx tool does it, and the presentation read on its own terms: every
// shape lies within its slide.
#include "PptxArchive.h"
#include "common/Log.h"
#include "presentation/Qdf2Convert.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qdf_conv {
namespace {

// A page 1920pt by 1080pt, as a projector writes it, in EMU.
constexpr long long kSlideWidth = 1920LL * 914400 / 72;
// With 914400 EMU to the inch and 72 points to the inch, each point is 12700 EMU. So the slide is
// 1920 × 12700 = 24384000 by 1080 × 12700 = 13716000 EMU.
constexpr long long kSlideHeight = 1080LL * 914400 / 72;

// A missing or unreadable file is not reported here. The stream just yields nothing, so the caller
// gets an empty vector.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the sample script with no options so it writes its drawing into the temporary directory,
// then returns the file's bytes.
std::vector<uint8_t> DemoSample(const lumora::test::TempDir& dir)
{
    // A non-empty LUMORA_PYTHON in the environment takes the place of the interpreter fixed at
    // build time. An empty value counts as unset.
    const char* python = std::getenv("LUMORA_PYTHON");
    const auto path = dir / "sample.qdf2";
    // Interpreter, script and output path are each wrapped in single quotes for the shell, so
    // paths with spaces stay one argument.
    const std::string command = std::string("'") + (python && *python ? python : LUMORA_PYTHON) + "' '"
                                + LUMORA_SOURCE_DIR + "/scripts/sample_drawing.py' '" + path.string() + "' >/dev/null";
    // A failed script is reported but does not stop the test. Reading the absent file then gives
    // empty bytes, and the conversion checks fail on those.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return ReadFile(path);
}

// Converts in the order the converter needs: init, then parse the bytes, then convert.
std::vector<uint8_t> Convert(const std::vector<uint8_t>& drawing)
{
    // The last argument 0 keeps a resources directory already set in the environment. The bundled
    // one is used only when none is set.
    setenv("LUMORA_RESOURCES_DIR", LUMORA_BUNDLE_DIR "/Resources", 0);
    // Clears the log sink so the conversion's records are not written out during the test.
    Log::setSink(nullptr);
    auto converter = Qdf2Convert::createPresentationConverter();
    converter->init(PresentationParam{});
    const PresentationResult parsed = converter->parseQdf2FileFromBytes(PresentationParam::parseFromBytes(drawing));
    // Any page element the parser skipped would make the result unlike the drawing, so the skipped
    // list must be empty. The parse result's text is printed on failure.
    EXPECT_TRUE(parsed.skipElems().empty()) << parsed.toString();
    return converter->convert(PresentationParam::convert()).presentationData();
}

// A parse failure is reported with the part name and leaves an empty document. The following
// lookups then find nothing and fail their own checks.
pugi::xml_document Xml(const test::Pptx& pptx, const std::string& name)
{
    pugi::xml_document document;
    EXPECT_TRUE(document.load_string(pptx.text(name).c_str())) << name;
    return document;
}

// Reads the package only through pugixml. Every shape's offset and extent must fall inside the
// slide size declared in presentation.xml.
TEST(DemoSample, EveryShapeLiesWithinItsSlide)
{
    lumora::test::TempDir dir;
    const std::vector<uint8_t> bytes = Convert(DemoSample(dir));
    test::Pptx pptx(bytes);
    ASSERT_TRUE(pptx.opened());

    const pugi::xml_document presentation = Xml(pptx, "ppt/presentation.xml");
    // The slide size comes from the presentation part, so the bounds below hold against what the
    // file itself declares.
    const pugi::xml_node size = presentation.select_node("//p:sldSz").node();
    ASSERT_TRUE(size);
    const long long slideWidth = size.attribute("cx").as_llong(), slideHeight = size.attribute("cy").as_llong();
    EXPECT_EQ(slideWidth, kSlideWidth);
    EXPECT_EQ(slideHeight, kSlideHeight);

    // The shapes of the sample's pages in drawing order, slide by slide: the
    // rectangle, circle and arrow; the underline and signature; the note over
    // the background picture.
    const std::vector<std::vector<std::string>> expected = {
        {"Rectangle 1", "Oval 2", "Triangle 3"}, {"Line 1", "Freeform 2"}, {"Rectangle 1"}};
    // Slides are named slide1.xml, slide2.xml and so on. Index 0 reads slide1.xml.
    for (size_t index = 0; index < expected.size(); ++index) {
        const std::string name = "ppt/slides/slide" + std::to_string(index + 1) + ".xml";
        const pugi::xml_document slide = Xml(pptx, name);
        std::vector<std::string> shapes;
        // Takes shapes, pictures and connectors directly or deeply under the shape tree, each
        // found by its non-visual properties child.
        for (pugi::xpath_node found : slide.select_nodes("//p:spTree/*[p:nvSpPr or p:nvPicPr or p:nvCxnSpPr]")) {
            // The name sits in cNvPr one level down, under whichever non-visual properties element
            // the shape has.
            const std::string shape = found.node().select_node("./*/p:cNvPr").node().attribute("name").value();
            shapes.push_back(shape);
            // The first transform anywhere inside the shape is used. This covers pictures and
            // shapes whose xfrm lives in different children.
            const pugi::xml_node xfrm = found.node().select_node(".//a:xfrm").node();
            ASSERT_TRUE(xfrm) << name << " " << shape;
            const long long x = xfrm.child("a:off").attribute("x").as_llong();
            const long long y = xfrm.child("a:off").attribute("y").as_llong();
            const long long width = xfrm.child("a:ext").attribute("cx").as_llong();
            const long long height = xfrm.child("a:ext").attribute("cy").as_llong();
            const std::string box = name + " " + shape + ": " + std::to_string(x) + "," + std::to_string(y) + " "
                                    + std::to_string(width) + "x" + std::to_string(height) + " EMU";
            EXPECT_GE(x, 0) << box;
            EXPECT_GE(y, 0) << box;
            // A straight line can have zero width or zero height. Only a shape with both zero
            // fails.
            EXPECT_GT(width + height, 0) << box;
            // The right and bottom edges may touch the slide edge exactly, hence less-or-equal.
            EXPECT_LE(x + width, slideWidth) << box;
            EXPECT_LE(y + height, slideHeight) << box;
        }
        // Names also fix the drawing order on each slide. An extra, missing or reordered shape
        // fails here.
        EXPECT_EQ(shapes, expected[index]) << name;
    }
    // The part after the last expected slide must be empty text, so the converter wrote no slide
    // beyond those listed.
    EXPECT_TRUE(pptx.text("ppt/slides/slide" + std::to_string(expected.size() + 1) + ".xml").empty());
}

} // namespace
} // namespace qdf_conv
