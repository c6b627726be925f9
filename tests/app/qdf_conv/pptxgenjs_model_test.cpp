// The presentation JSON is the contract with the presentation script: these
// golden texts pin its keys, their order, null for absent values and the
// number forms.
#include "presentation/library/pptxgenjs/PptxgenjsModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qdf_conv {
namespace {

// Builds the stroke most cases share: black, real 0.0 transparency, round cap and round join. The
// remaining line fields keep their defaults, which the golden texts write as "none" arrows and a
// "solid" dash.
ShapeLineProps blackLine(Number width)
{
    ShapeLineProps line;
    line.color = "000000";
    // A Number built from 0.0 keeps its real kind and prints as 0.0, while Number(1) prints as 1.
    // The golden texts depend on that kind, not only on the value.
    line.transparency = Number(0.0);
    line.width = width;
    // The cap is written as "rnd" in the JSON, while a round join stays "round".
    line.lineCapType = LineCapType::round;
    line.lineJoinType = LineJoinType::round;
    return line;
}

// The tail of every presentation whose options are left at their defaults: five keys in this fixed
// order, each an empty string.
constexpr const char* kEmptyOptions = R"("options":{"title":"","subject":"","author":"","revision":"","company":""})";

TEST(PptxgenjsModelJson, EmptyPresentationHasEmptySlidesAndFiveEmptyOptions)
{
    PptxgenjsPresentation presentation;
    EXPECT_EQ(presentation.toJsonText(), std::string(R"({"slides":[],)") + kEmptyOptions + "}");
}

TEST(PptxgenjsModelJson, SlideWithoutBackgroundAndRectangleWithoutFillWriteNull)
{
    // Slide fields go in the order width, height, background, objects. A nullopt background must
    // be written as "background":null, not left out.
    PptxgenjsSlide slide{26.666666666666668, 15.0, std::nullopt, {}};
    // The box is x, y, w, h, rotate. A -0.0 rotation must keep its sign as "-0.0", and a nullopt
    // fill is written as "fill":null after the line.
    slide.objects.push_back(PptxgenjsObjectRect{{1.0, 2.0, 2.0, 1.0, Number(-0.0)}, blackLine(Number(2.0)), std::nullopt});
    PptxgenjsPresentation presentation{{slide}, {}};
    EXPECT_EQ(presentation.toJsonText(),
              std::string(R"({"slides":[{"width":26.666666666666668,"height":15.0,"background":null,"objects":[)"
                          R"({"type":"rectangle","x":1.0,"y":2.0,"w":2.0,"h":1.0,"rotate":-0.0,)"
                          R"("line":{"beginArrowType":"none","color":"000000","dashType":"solid","endArrowType":"none",)"
                          R"("transparency":0.0,"width":2.0,"lineCapType":"rnd","lineJoinType":"round"},"fill":null}]}],)")
                  + kEmptyOptions + "}");
}

TEST(PptxgenjsModelJson, WholeZeroRotationOnlyWithoutMatrix)
{
    // A box no matrix touched keeps the whole 0; a matrix with b = 0 gives -0.0.
    PptxgenjsObject untouched = PptxgenjsObjectOval{{0.5, 0.5, 1.0, 1.0, Number(0)}, blackLine(Number(1)), std::nullopt};
    PptxgenjsObject identity = PptxgenjsObjectOval{{0.5, 0.5, 1.0, 1.0, Number(-0.0)}, blackLine(Number(1)), std::nullopt};
    // An integer Number prints with no fraction, so an untouched box gives "rotate":0. The
    // trailing comma pins it to the rotate key, since the line follows.
    EXPECT_EQ(untouched.toJson().dump().find(R"("rotate":0,)") != std::string::npos, true) << untouched.toJson().dump();
    EXPECT_NE(identity.toJson().dump().find(R"("rotate":-0.0,)"), std::string::npos) << identity.toJson().dump();
}

TEST(PptxgenjsModelJson, FilledOvalLineTriangleFreeformAndImage)
{
    // Fill fields are color, transparency and type, written in that order. It is shared by the
    // oval and the triangle.
    const ShapeFillProps fill{"ff7f00", Number(25.0), "solid"};
    // The background data URL is copied verbatim as the background value.
    PptxgenjsSlide slide{13.333333333333334, 7.5, std::string("data:image/png;base64,QUJD"), {}};
    slide.objects.push_back(PptxgenjsObjectOval{{0.1, 0.2, 0.3, 0.4, Number(90.0)}, blackLine(Number(1)), fill});
    // The last two arguments are flipH and flipV, written after "fill" as true and false.
    slide.objects.push_back(PptxgenjsObjectLine{{0.0, 0.0, 1.3888888888888888, 0.6944444444444444, Number(-0.0)},
                                                blackLine(Number(3.0)), std::nullopt, true, false});
    // The triangle's points are written as an array of {x,y} objects between rotate and line.
    slide.objects.push_back(PptxgenjsObjectTriangle{{0.1, 0.1, 0.2, 0.3, Number(-0.0)},
                                                    {{0.0, 0.0}, {0.2777777777777778, 0.0}, {0.1388888888888889, 0.4166666666666667}},
                                                    blackLine(Number(1.0)), fill});
    slide.objects.push_back(PptxgenjsObjectFreeform{{0.0, 0.0, 1.0, 1.0, Number(-0.0)}, {{0.0, 0.0}, {1.0, 1.0}},
                                                    blackLine(Number(4.0)), std::nullopt});
    // An image has no line or fill. Its data and transparency follow rotate, and Number(0) prints
    // as 0.
    slide.objects.push_back(PptxgenjsObjectImage{{9.722222222222221, 4.166666666666667, 1.3888888888888888, 1.3888888888888888,
                                                  Number(-0.0)},
                                                 "data:image/png;base64,REVG", Number(0)});
    // The whole presentation is encoded once and compared as one string, so key order is pinned
    // across all five object kinds.
    const std::string json = PptxgenjsPresentation{{slide}, {}}.toJsonText();
    // The stroke width differs per object, so the golden text splices it in between this prefix
    // and the cap and join suffix.
    const std::string line = R"("line":{"beginArrowType":"none","color":"000000","dashType":"solid","endArrowType":"none",)"
                             R"("transparency":0.0,)";
    const std::string joins = R"("lineCapType":"rnd","lineJoinType":"round"})";
    EXPECT_EQ(json,
              std::string(R"({"slides":[{"width":13.333333333333334,"height":7.5,"background":"data:image/png;base64,QUJD","objects":[)")
                  + R"({"type":"oval","x":0.1,"y":0.2,"w":0.3,"h":0.4,"rotate":90.0,)" + line + R"("width":1,)" + joins
                  + R"(,"fill":{"color":"ff7f00","transparency":25.0,"type":"solid"}},)"
                  + R"({"type":"line","x":0.0,"y":0.0,"w":1.3888888888888888,"h":0.6944444444444444,"rotate":-0.0,)" + line
                  + R"("width":3.0,)" + joins + R"(,"fill":null,"flipH":true,"flipV":false},)"
                  + R"({"type":"triangle","x":0.1,"y":0.1,"w":0.2,"h":0.3,"rotate":-0.0,"points":[{"x":0.0,"y":0.0},)"
                  + R"({"x":0.2777777777777778,"y":0.0},{"x":0.1388888888888889,"y":0.4166666666666667}],)" + line
                  + R"("width":1.0,)" + joins + R"(,"fill":{"color":"ff7f00","transparency":25.0,"type":"solid"}},)"
                  + R"({"type":"freeform","x":0.0,"y":0.0,"w":1.0,"h":1.0,"rotate":-0.0,"points":[{"x":0.0,"y":0.0},{"x":1.0,"y":1.0}],)"
                  + line + R"("width":4.0,)" + joins + R"(,"fill":null},)"
                  + R"({"type":"image","x":9.722222222222221,"y":4.166666666666667,"w":1.3888888888888888,"h":1.3888888888888888,)"
                  + R"("rotate":-0.0,"data":"data:image/png;base64,REVG","transparency":0}]}],)" + kEmptyOptions + "}");
}

TEST(PptxgenjsModelJson, TextIsEscapedByJsonRules)
{
    PptxgenjsPresentation presentation;
    presentation.options.title = "a \"quoted\"\n\\title";
    EXPECT_NE(presentation.toJsonText().find(R"("title":"a \"quoted\"\n\\title")"), std::string::npos);
}

TEST(PptxgenjsModelJson, NonFiniteNumbersAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each refused object carries exactly one non-finite value, each in a different place:
    // rotation, box x, line width, fill transparency, a freeform point and image transparency.
    const std::vector<PptxgenjsObject> refused = {
        PptxgenjsObjectRect{{0, 0, 1, 1, Number(nan)}, blackLine(Number(1)), std::nullopt},
        PptxgenjsObjectRect{{inf, 0, 1, 1, Number(0)}, blackLine(Number(1)), std::nullopt},
        PptxgenjsObjectRect{{0, 0, 1, 1, Number(0)}, blackLine(Number(nan)), std::nullopt},
        PptxgenjsObjectRect{{0, 0, 1, 1, Number(0)}, blackLine(Number(1)), ShapeFillProps{"ffffff", Number(-inf), "solid"}},
        PptxgenjsObjectFreeform{{0, 0, 1, 1, Number(0)}, {{nan, 0}}, blackLine(Number(1)), std::nullopt},
        PptxgenjsObjectImage{{0, 0, 1, 1, Number(0)}, "data:", Number(nan)},
    };
    for (const PptxgenjsObject& object : refused) {
        // isFinite must report false, and encoding must throw JsonEncodingError rather than write
        // a NaN or infinity. toString labels which object failed.
        EXPECT_FALSE(object.isFinite()) << object.toString();
        PptxgenjsPresentation presentation{{PptxgenjsSlide{1.0, 1.0, std::nullopt, {object}}}, {}};
        EXPECT_THROW(presentation.toJsonText(), JsonEncodingError) << object.toString();
    }
    // Slide-level numbers are checked too, even on a slide with no objects.
    PptxgenjsPresentation badSlide{{PptxgenjsSlide{nan, 1.0, std::nullopt, {}}}, {}};
    EXPECT_THROW(badSlide.toJsonText(), JsonEncodingError);
}

TEST(PptxgenjsModelText, RecordsPrintTheirFieldsInOrder)
{
    EXPECT_EQ(PresentationOption{}.toString(), "PresentationOption(title: , subject: , author: , revision: , company: )");
    // fromPt divides by 72: 72pt gives 1.0 inch and 36pt gives 0.5, both printed as reals.
    EXPECT_EQ(PptxgenjsPoint::fromPt(Number(72), Number(36)).toString(), "PptxgenjsPoint(x: 1.0, y: 0.5)");
    PptxgenjsObject line = PptxgenjsObjectLine{{0.0, 0.0, 1.0, 0.0, Number(-0.0)}, blackLine(Number(2)), std::nullopt, true, false};
    // The text form differs from the JSON. Some enums print with their type name
    // (LineCapType.round, not "rnd"), while dashType and endArrowType print bare. The integer
    // width prints as 2.
    EXPECT_EQ(line.toString(),
              "PptxgenjsObjectLine(type: PptxgenjsObjectType.line, x: 0.0, y: 0.0, w: 1.0, h: 0.0, rotate: -0.0, "
              "line: ShapeLineProps(beginArrowType: BeginArrowType.none, color: 000000, dashType: solid, endArrowType: none, "
              "transparency: 0.0, width: 2, lineCapType: LineCapType.round, lineJoinType: LineJoinType.round), fill: null, "
              "flipH: true, flipV: false)");
    // A default slide prints zero sizes as 0.0, a null background and an empty object list.
    EXPECT_EQ(PptxgenjsSlide{}.toString(), "PptxgenjsSlide(width: 0.0, height: 0.0, background: null, objects: [])");
}

TEST(PptxgenjsModelEquality, RecordsCompareFieldByField)
{
    PptxgenjsObject a = PptxgenjsObjectRect{{1, 2, 3, 4, Number(0)}, blackLine(Number(1)), std::nullopt};
    PptxgenjsObject b = PptxgenjsObjectRect{{1, 2, 3, 4, Number(0)}, blackLine(Number(1)), std::nullopt};
    // Same fields as a and b but a different object kind, so the kind takes part in equality.
    PptxgenjsObject c = PptxgenjsObjectOval{{1, 2, 3, 4, Number(0)}, blackLine(Number(1)), std::nullopt};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // Equality reaches through slides down to each object.
    EXPECT_EQ((PptxgenjsPresentation{{PptxgenjsSlide{1, 1, std::nullopt, {a}}}, {}}),
              (PptxgenjsPresentation{{PptxgenjsSlide{1, 1, std::nullopt, {b}}}, {}}));
}

} // namespace
} // namespace qdf_conv
