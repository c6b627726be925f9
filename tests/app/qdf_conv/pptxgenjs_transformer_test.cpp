// The geometry of the generator layer: matrices on the working box, the
// starting box of each element kind, line and fill properties, slides,
// backgrounds and page order.
#include "presentation/library/pptxgenjs/PptxgenjsLibrary.h"

#include "LogCapture.h"
#include "Qdf2Fixtures.h"
#include "qdf2/platform/Base64.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <limits>

namespace qdf_conv {
namespace {

using test::LogCapture;

// Builds a matrix from six doubles in the order a, b, c, d, e, f. Each field becomes a Number made
// from a double.
TransformMatrix matrix(double a, double b, double c, double d, double e, double f)
{
    TransformMatrix m;
    m.a = Number(a), m.b = Number(b), m.c = Number(c), m.d = Number(d), m.e = Number(e), m.f = Number(f);
    return m;
}

// One table row: a box and stroke in points, the matrices applied in turn, then the expected box,
// stroke and rotation in degrees.
struct MatrixCase {
    const char* name;
    std::array<double, 4> box;     // x, y, w, h before
    double strokeWidth;
    std::vector<TransformMatrix> matrices;
    std::array<double, 4> expected; // x, y, w, h after
    double expectedStroke;
    double expectedRotate;
};

TEST(PptxgenjsTransformer, MatrixTable)
{
    // Traced for "quarter turn": the centre (50,25) maps to (0·50 − 1·25, 1·50 + 0·25) = (−25,50).
    // The 100×50 size is kept, so x = −25 − 50 = −75 and y = 50 − 25 = 25. The signs are pinned
    // too: identity gives −0.0 and a half turn gives −180, not 180.
    const std::vector<MatrixCase> cases = {
        {"identity", {72, 144, 144, 72}, 1, {matrix(1, 0, 0, 1, 0, 0)}, {72, 144, 144, 72}, 1, -0.0},
        {"quarter turn", {0, 0, 100, 50}, 1, {matrix(0, 1, -1, 0, 0, 0)}, {-75, 25, 100, 50}, 1, 90},
        {"quarter turn back", {0, 0, 100, 50}, 1, {matrix(0, -1, 1, 0, 0, 0)}, {-25, -75, 100, 50}, 1, -90},
        {"half turn", {0, 0, 100, 50}, 1, {matrix(-1, 0, 0, -1, 0, 0)}, {-100, -50, 100, 50}, 1, -180},
        {"uniform scale", {10, 10, 20, 20}, 1, {matrix(2, 0, 0, 2, 0, 0)}, {20, 20, 40, 40}, 2, -0.0},
        // Only a and c set the scale; d still moves the centre.
        {"uneven scale", {10, 10, 20, 20}, 1, {matrix(2, 0, 0, 3, 0, 0)}, {20, 40, 40, 40}, 2, -0.0},
        {"translate", {10, 10, 20, 20}, 3, {matrix(1, 0, 0, 1, 5, -7)}, {15, 3, 20, 20}, 3, -0.0},
        // Applied in order: the centre is mapped by both, sizes multiply, the
        // rotation is the last matrix's.
        {"move then scale", {0, 0, 10, 10}, 1, {matrix(1, 0, 0, 1, 10, 0), matrix(2, 0, 0, 2, 0, 0)}, {20, 0, 20, 20}, 2, -0.0},
        {"turn then scale", {0, 0, 100, 50}, 1, {matrix(0, 1, -1, 0, 0, 0), matrix(2, 0, 0, 2, 0, 0)}, {-150, 50, 200, 100}, 2, -0.0},
        {"scale then turn", {0, 0, 100, 50}, 1, {matrix(2, 0, 0, 2, 0, 0), matrix(0, 1, -1, 0, 0, 0)}, {-150, 50, 200, 100}, 2, 90},
    };
    for (const MatrixCase& c : cases) {
        // Each case starts a fresh transformer at rotation 0 with the case's stroke width.
        PptxgenjsTransformer box(Number(c.box[0]), Number(c.box[1]), Number(c.box[2]), Number(c.box[3]), Number(0),
                                 Number(c.strokeWidth));
        for (const TransformMatrix& m : c.matrices) {
            // Each call folds one matrix into the box, in list order.
            box.calculateTransfromMatrix(m);
        }
        EXPECT_NEAR(box.x.toDouble(), c.expected[0], 1e-9) << c.name;
        EXPECT_NEAR(box.y.toDouble(), c.expected[1], 1e-9) << c.name;
        EXPECT_NEAR(box.w.toDouble(), c.expected[2], 1e-9) << c.name;
        EXPECT_NEAR(box.h.toDouble(), c.expected[3], 1e-9) << c.name;
        EXPECT_NEAR(box.strokeWidth.toDouble(), c.expectedStroke, 1e-9) << c.name;
        EXPECT_NEAR(box.rotate.toDouble(), c.expectedRotate, 1e-9) << c.name;
        // EXPECT_NEAR treats −0.0 and 0.0 as equal, so the sign is checked on its own.
        EXPECT_EQ(std::signbit(box.rotate.toDouble()), std::signbit(c.expectedRotate)) << c.name;
        // Once any matrix is applied the rotation is a real Number, even when its value is whole.
        EXPECT_TRUE(box.rotate.isReal()) << c.name;
    }
}

TEST(PptxgenjsTransformer, WithoutMatrixRotationStaysWholeZeroAndNumbersKeepTheirKind)
{
    PptxgenjsTransformer box(Number(72), Number(144), Number(144), Number(72), Number(0), Number(2));
    // An empty transform list leaves rotation and stroke as integers, the case that makes the JSON
    // print "rotate":0. Position converts 72pt to 1.0 inch and 144pt to 2.0.
    PptxgenjsLibrary::_transfrom(box, TransformAttribute{});
    EXPECT_TRUE(box.rotate.isInteger());
    EXPECT_TRUE(box.strokeWidth.isInteger());
    EXPECT_EQ(box.inchX(), 1.0);
    EXPECT_EQ(box.inchY(), 2.0);
}

TEST(PptxgenjsTransformer, PointsGiveTheirBoxAndScaleAboutItsCorner)
{
    // The box spans the points: x 10..30 and y 10..40 give x 10, y 10, w 20, h 30. The points are
    // then stored relative to that corner, so (30,10) becomes (20,0) and (20,40) becomes (10,30).
    PptxgenjsTransformer triangle = PptxgenjsTransformer::fromPoints(
        {{Number(10), Number(10)}, {Number(30), Number(10)}, {Number(20), Number(40)}}, Number(1));
    EXPECT_EQ(triangle.x, Number(10));
    EXPECT_EQ(triangle.y, Number(10));
    EXPECT_EQ(triangle.w, Number(20));
    EXPECT_EQ(triangle.h, Number(30));
    EXPECT_EQ(triangle.points(), (std::vector<Point>{{Number(0), Number(0)}, {Number(20), Number(0)}, {Number(10), Number(30)}}));
    // inchPoints divides each relative point by 72.
    EXPECT_EQ(triangle.inchPoints()[2], (PptxgenjsPoint{10.0 / 72, 30.0 / 72}));

    // Scaling by 2 doubles the relative points about the corner: (20,0) becomes (40,0).
    triangle.calculateTransfromMatrix(matrix(2, 0, 0, 2, 0, 0));
    EXPECT_EQ(triangle.points()[1], (Point{Number(40), Number(0)}));

    // An empty point list gives a zero-size box and no points rather than failing.
    PptxgenjsTransformer none = PptxgenjsTransformer::fromPoints({}, Number(1));
    EXPECT_EQ(none.w, Number(0));
    EXPECT_EQ(none.h, Number(0));
    EXPECT_TRUE(none.points().empty());
}

TEST(PptxgenjsNumExtension, UnitsAndTransparency)
{
    // Traced values: opacity 1 gives integer 0; 0.5 × 0.5 = 0.25 gives 75.0; 1.5 gives −50.0, so
    // values past 1 are not clamped; 0 gives 100.
    EXPECT_EQ(PptxgenjsNumExtension::ptToInch(Number(72)), 1.0);
    EXPECT_EQ(PptxgenjsNumExtension::toTransparencyFromOpacity(Number(1)), Number(0));
    EXPECT_TRUE(PptxgenjsNumExtension::toTransparencyFromOpacity(Number(1)).isInteger());
    EXPECT_EQ(PptxgenjsNumExtension::toTransparencyFromOpacity(Number(0.5) * Number(0.5)), Number(75.0));
    EXPECT_EQ(PptxgenjsNumExtension::toTransparencyFromOpacity(Number(1.5)), Number(-50.0));
    EXPECT_EQ(PptxgenjsNumExtension::toTransparencyFromOpacity(Number(0)), Number(100));
}

// ---- element mapping through parsed pages ----

const std::string kIdentity = R"( transform='matrix(1,0,0,1,0,0)')";

// Zips the SVG pages and image files, parses the archive into a container and runs checkImage on
// it.
Qdf2Container containerOf(std::vector<std::pair<std::string, std::string>> pages,
                          std::vector<std::pair<std::string, test::Bytes>> images = {})
{
    std::vector<test::ZipInput> entries;
    for (auto& [name, svg] : pages) {
        entries.push_back({name, test::bytesOf(svg)});
    }
    for (auto& [name, png] : images) {
        entries.push_back({name, png});
    }
    return Qdf2Container::fromArchive(toArchive(test::buildZip(entries))).checkImage();
}

PptxgenjsLibrary library() { return PptxgenjsLibrary(nullptr); }

// Parses one 960×540pt page and asserts nothing was skipped, so every element reaches the mapper.
// It then maps that single page.
PptxgenjsSlide onlySlide(const std::string& children, std::vector<std::pair<std::string, test::Bytes>> images = {})
{
    const Qdf2Container container = containerOf({{"page_1.svg", test::svgPage(children, "960pt", "540pt")}}, images);
    EXPECT_TRUE(container.getSkipList().empty()) << textOf(container.getSkipList());
    return library()._toSlide(container, container.pages.at(0));
}

TEST(PptxgenjsLibraryMapping, RectangleWithIdentityMatrix)
{
    // rgb(100%,50%,0%) becomes ff7f00: 50% of 255 lands on 127, which is 7f. The stroke becomes
    // 0000ff.
    const PptxgenjsSlide slide = onlySlide(R"(<rect id="r" x="72" y="144" width="144" height="72" fill='rgb(100%,50%,0%)')"
                                           R"( stroke='rgb(0%,0%,100%)' stroke-width="2")" + kIdentity + "/>");
    ASSERT_EQ(slide.objects.size(), 1u);
    const auto* rect = slide.objects[0].as<PptxgenjsObjectRect>();
    ASSERT_NE(rect, nullptr);
    // Points divided by 72: x 72 gives 1.0, y 144 gives 2.0, width 144 gives 2.0, height 72 gives
    // 1.0.
    EXPECT_EQ(rect->box.x, 1.0);
    EXPECT_EQ(rect->box.y, 2.0);
    EXPECT_EQ(rect->box.w, 2.0);
    EXPECT_EQ(rect->box.h, 1.0);
    // Even an identity matrix leaves a negative-zero rotation, unlike a box no matrix touched.
    EXPECT_TRUE(std::signbit(rect->box.rotate.toDouble()));
    EXPECT_EQ(rect->line.color, "0000ff");
    EXPECT_EQ(rect->line.width, Number(2.0));
    EXPECT_EQ(rect->line.transparency, Number(0.0));
    // With no linecap or linejoin attributes the stroke gets a flat cap and a miter join.
    EXPECT_EQ(rect->line.lineCapType, LineCapType::flat);
    EXPECT_EQ(rect->line.lineJoinType, LineJoinType::miter);
    ASSERT_TRUE(rect->fill.has_value());
    EXPECT_EQ(rect->fill->color, "ff7f00");
    EXPECT_EQ(rect->fill->type, "solid");
    // 960pt / 72 = 13.33… inches and 540pt / 72 = 7.5.
    EXPECT_EQ(slide.width, 960.0 / 72);
    EXPECT_EQ(slide.height, 7.5);
    EXPECT_FALSE(slide.background.has_value());
}

TEST(PptxgenjsLibraryMapping, StartingBoxesOfEachKind)
{
    // Objects come out in element order. The ellipse centre (100,50) with radii 20 and 10 gives
    // the box 80, 40, 40, 20 in points.
    const PptxgenjsSlide slide = onlySlide(
        R"(<ellipse id="e" cx="100" cy="50" rx="20" ry="10")" + kIdentity + "/>"
        R"(<line id="l" x1="100" y1="0" x2="0" y2="50" stroke-linecap="round")" + kIdentity + "/>"
        R"(<line id="h" x1="0" y1="10" x2="72" y2="10" stroke-linecap="round")" + kIdentity + "/>"
        R"(<polygon id="p" points="10,10 30,10 20,40")" + kIdentity + "/>"
        R"(<polyline id="q" points="" stroke-linecap="round" stroke-linejoin="round")" + kIdentity + "/>");
    ASSERT_EQ(slide.objects.size(), 5u);
    const PptxgenjsBox oval = slide.objects[0].box();
    EXPECT_NEAR(oval.x * 72, 80, 1e-9);
    EXPECT_NEAR(oval.y * 72, 40, 1e-9);
    EXPECT_NEAR(oval.w * 72, 40, 1e-9);
    EXPECT_NEAR(oval.h * 72, 20, 1e-9);

    // The line from (100,0) to (0,50) gets the box 0, 0, 100, 50. flipH is true because x runs
    // right to left; flipV is false because y runs downward.
    const auto* line = slide.objects[1].as<PptxgenjsObjectLine>();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->box.x, 0.0);
    EXPECT_EQ(line->box.y, 0.0);
    EXPECT_NEAR(line->box.w * 72, 100, 1e-9);
    EXPECT_NEAR(line->box.h * 72, 50, 1e-9);
    EXPECT_TRUE(line->flipH);
    EXPECT_FALSE(line->flipV);
    EXPECT_EQ(line->line.lineCapType, LineCapType::round);
    EXPECT_FALSE(line->fill.has_value());

    // A horizontal line keeps a zero height.
    EXPECT_EQ(slide.objects[2].box().h, 0.0);

    const auto* triangle = slide.objects[3].as<PptxgenjsObjectTriangle>();
    ASSERT_NE(triangle, nullptr);
    EXPECT_NEAR(triangle->box.x * 72, 10, 1e-9);
    EXPECT_NEAR(triangle->box.w * 72, 20, 1e-9);
    EXPECT_NEAR(triangle->box.h * 72, 30, 1e-9);
    ASSERT_EQ(triangle->points.size(), 3u);
    EXPECT_NEAR(triangle->points[2].x * 72, 10, 1e-9);
    EXPECT_NEAR(triangle->points[2].y * 72, 30, 1e-9);

    // A polyline with an empty points list still becomes a freeform, with no points and a
    // zero-size box.
    const auto* freeform = slide.objects[4].as<PptxgenjsObjectFreeform>();
    ASSERT_NE(freeform, nullptr);
    EXPECT_TRUE(freeform->points.empty());
    EXPECT_EQ(freeform->box.w, 0.0);
    EXPECT_EQ(freeform->line.lineJoinType, LineJoinType::round);
}

TEST(PptxgenjsLibraryMapping, OpacitiesBecomeTransparencies)
{
    // The first rectangle multiplies opacity by stroke-opacity or fill-opacity: 0.5 × 0.5 = 0.25,
    // giving 75.0. The second has opacity 2, which gives −100.0 for the stroke, and with no fill
    // attribute it gets no fill.
    const PptxgenjsSlide slide = onlySlide(
        R"(<rect id="a" x="0" y="0" width="1" height="1" opacity="0.5" stroke-opacity="0.5" fill='rgb(0%,0%,0%)' fill-opacity="0.5")"
        + kIdentity + "/>" R"(<rect id="b" x="0" y="0" width="1" height="1" opacity="2")" + kIdentity + "/>");
    const auto* half = slide.objects[0].as<PptxgenjsObjectRect>();
    EXPECT_EQ(half->line.transparency, Number(75.0));
    EXPECT_EQ(half->fill->transparency, Number(75.0));
    const auto* over = slide.objects[1].as<PptxgenjsObjectRect>();
    EXPECT_EQ(over->line.transparency, Number(-100.0));
    EXPECT_FALSE(over->fill.has_value());
}

TEST(PptxgenjsLibraryMapping, BackgroundIsTheFirstImageWhoseIdBeginsWithBackground)
{
    const test::Bytes png = test::patternPng(40, 30, PNG_FORMAT_RGBA);
    // Only Background0 becomes the slide background. The two later images stay as image objects,
    // so background1 is not taken as a second background.
    const PptxgenjsSlide slide = onlySlide(
        R"(<image id="Background0" x="0" y="0" width="4" height="3" xlink:href="a.png" opacity="1")" + kIdentity + "/>"
        R"(<image id="background1" x="0" y="0" width="4" height="3" xlink:href="a.png" opacity="1")" + kIdentity + "/>"
        R"(<image id="background2" x="72" y="0" width="4" height="3" xlink:href="a.png")" + kIdentity + "/>",
        {{"a.png", png}});
    ASSERT_TRUE(slide.background.has_value());
    EXPECT_TRUE(slide.background->starts_with("data:image/png;base64,"));
    ASSERT_EQ(slide.objects.size(), 2u);
    const auto* first = slide.objects[0].as<PptxgenjsObjectImage>();
    const auto* second = slide.objects[1].as<PptxgenjsObjectImage>();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The object's data is the PNG file's own bytes, base64-encoded as they are.
    EXPECT_EQ(first->data, "data:image/png;base64," + base64Encode(png));   // not cropped
    EXPECT_EQ(first->transparency, Number(0));
    EXPECT_EQ(second->transparency, Number(100));   // no opacity attribute reads as 0
    // The third image's x of 72pt becomes 1.0 inch.
    EXPECT_EQ(second->box.x, 1.0);
}

TEST(PptxgenjsLibraryMapping, PagesBecomeSlidesInFileNameOrderAcrossContainers)
{
    // Each page is told apart by its number of rectangles.
    auto page = [](int rectangles) {
        std::string children;
        for (int i = 0; i < rectangles; ++i) {
            children += R"(<rect id="r" x="0" y="0" width="1" height="1")" + kIdentity + "/>";
        }
        return test::svgPage(children, "960pt", "540pt");
    };
    // File names sort as text, so the first container yields page_1, page_10, page_2. The second
    // container's page_0 follows them, since containers keep their given order.
    const Qdf2Container first = containerOf({{"page_2.svg", page(2)}, {"page_10.svg", page(10)}, {"page_1.svg", page(1)}});
    const Qdf2Container second = containerOf({{"page_0.svg", page(4)}});
    // Captures the log written during the conversion; the last verbose record describes the last
    // slide mapped.
    LogCapture log;
    const PptxgenjsPresentation presentation = library()._toPresentation({first, second});
    ASSERT_EQ(presentation.slides.size(), 4u);
    EXPECT_EQ(presentation.slides[0].objects.size(), 1u);
    EXPECT_EQ(presentation.slides[1].objects.size(), 10u);
    EXPECT_EQ(presentation.slides[2].objects.size(), 2u);
    EXPECT_EQ(presentation.slides[3].objects.size(), 4u);
    // Options stay at their defaults, with all five strings empty.
    EXPECT_EQ(presentation.options, PptxgenjsPresentationOption{});
    const auto verbose = log.named("Qdf2Convert.Verbose");
    ASSERT_FALSE(verbose.empty());
    EXPECT_EQ(verbose.back().text,
              R"({"message":"PptxgenjsLibrary::_toSlide","data":{"width":13.333333333333334,"height":7.5,"objects":"4 items","background":"none"}})");
}

TEST(PptxgenjsLibraryFailures, UnsupportedTransformMethodAndMissingImage)
{
    PptxgenjsTransformer box(Number(0), Number(0), Number(1), Number(1), Number(0), Number(0));
    TransformAttribute rotate{{matrix(1, 0, 0, 1, 0, 0)}};
    // A rotate step on the list is refused with UnsupportedOperationError. Its message carries the
    // method's enum name.
    rotate.transforms[0].method = TransformMethod::rotate;
    try {
        PptxgenjsLibrary::_transfrom(box, rotate);
        ADD_FAILURE() << "a rotate step must be refused";
    } catch (const UnsupportedOperationError& error) {
        EXPECT_STREQ(error.what(), "Unsupported transfrom method.(TransformMethod.rotate)");
    }

    // The image check normally drops such an element; the mapper refuses it
    // when the two disagree.
    const Qdf2Container container = Qdf2Container::fromArchive(toArchive(test::buildZip(
        {{"page_1.svg", test::bytesOf(test::svgPage(R"(<image id="i" x="0" y="0" width="1" height="1" xlink:href="gone.png")" + kIdentity + "/>"))}})));
    try {
        library()._toSlide(container, container.pages.at(0));
        ADD_FAILURE() << "a missing image must be refused";
    } catch (const UnsupportedOperationError& error) {
        EXPECT_STREQ(error.what(), "Unsupported image data.(gone.png)");
    }
}

TEST(PptxgenjsLibraryFailures, ObjectWithNonFiniteBoxIsLeftOutWithWarning)
{
    // The reader refuses degenerate matrices; a huge scale can still
    // overflow the box to infinity.
    const std::string huge = "1" + std::string(200, '0');
    // "1" followed by 200 zeros is 1e200. A width of 1e200 scaled by 1e200 overflows the double to
    // infinity.
    const std::string big = "<rect id='big' x='0' y='0' width='" + huge + "' height='1' transform='matrix(" + huge + ",0,0,"
                            + huge + ",0,0)'/>";
    Qdf2Container container = containerOf(
        {{"page_1.svg", test::svgPage(big + R"(<rect id="ok" x="0" y="0" width="1" height="1")" + kIdentity + "/>")}});
    // Parsing accepts the huge values, so nothing is skipped before mapping.
    ASSERT_TRUE(container.getSkipList().empty()) << textOf(container.getSkipList());
    LogCapture log;
    const PptxgenjsSlide slide = library()._toSlide(container, container.pages.at(0));
    // Only the "ok" rectangle survives, and exactly one warning is logged for the dropped one.
    ASSERT_EQ(slide.objects.size(), 1u);
    EXPECT_EQ(log.messages("Qdf2Convert.Warn"),
              std::vector<std::string>{"Object with a value that is not a finite number left out."});
}

} // namespace
} // namespace qdf_conv
