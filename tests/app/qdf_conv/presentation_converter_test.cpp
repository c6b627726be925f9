// The converter facade: failure mapping, log texts and the collection of
// files, over a stand-in library; real files go through the real reader.
#include "presentation/PresentationConverter.h"
#include "presentation/Qdf2Convert.h"

#include "LogCapture.h"
#include "Qdf2Fixtures.h"
#include "common/Exceptions.h"
#include "presentation/library/pptxgenjs/JavascriptRuntimeWrapper.h"

#include <gtest/gtest.h>
#include <png.h>

#include <functional>

namespace qdf_conv {
namespace {

using test::LogCapture;

// Stands in for the real conversion library. It records the options given to init and a copy of
// the containers passed to each convert call. Only after recording does it run the matching hook,
// so a test can inject a throw and still see what was handed over. convert returns the two bytes
// 'P', 'K'.
class FakeLibrary final : public PresentationLibraryInterface {
public:
    // The hooks are no-ops by default; a test replaces one with a throwing function to make that
    // stage of the library fail.
    std::function<void()> onInit = [] {};
    std::function<void()> onConvert = [] {};
    // One entry per convert call, so tests can count the calls and the containers each call
    // received.
    std::vector<std::vector<Qdf2Container>> converted;
    std::optional<PresentationOption> options;

    void init(const std::optional<PresentationOption>& given) override
    {
        options = given;
        onInit();
    }
    std::vector<uint8_t> convert(const std::vector<Qdf2Container>& containers) override
    {
        // The containers are recorded before the hook runs, so a convert that throws still leaves
        // its entry.
        converted.push_back(containers);
        onConvert();
        return {'P', 'K'};
    }
    std::string toString() const override { return "FakeLibrary"; }
};

// Builds a converter that owns a FakeLibrary and keeps a raw pointer to it. The pointer stays
// usable as long as the converter it was moved into is alive.
struct Facade {
    Facade()
    {
        auto owned = std::make_unique<FakeLibrary>();
        // The address is taken before the move, because `owned` is empty afterwards; moving a
        // unique_ptr does not change the address of the object it holds.
        library = owned.get();
        converter = std::make_unique<PresentationConverter>(std::move(owned));
    }
    FakeLibrary* library;
    std::unique_ptr<PresentationConverter> converter;
};

// An identity transform attribute, written with a leading space so it can be appended directly
// inside a tag.
const std::string kIdentity = R"( transform='matrix(1,0,0,1,0,0)')";

// Builds a QDF2 archive in memory: all pages first, then all images, each group in the order
// given.
test::Bytes qdf2(const std::vector<std::pair<std::string, std::string>>& pages,
                 const std::vector<std::pair<std::string, test::Bytes>>& images = {})
{
    std::vector<test::ZipInput> entries;
    for (const auto& [name, svg] : pages) {
        entries.push_back({name, test::bytesOf(svg)});
    }
    for (const auto& [name, png] : images) {
        entries.push_back({name, png});
    }
    return test::buildZip(entries);
}

// A 10 by 10 rect at the origin with an identity transform.
std::string rect(const std::string& id)
{
    return R"(<rect id=")" + id + R"(" x="0" y="0" width="10" height="10")" + kIdentity + "/>";
}

// Default-constructs E and throws it, so it can be stored as a failure hook.
template <typename E>
void throwIt() { throw E(); }

// `atInit` chooses both which hook receives `failure` and which converter method is called.
// `expectThrow` checks the exception type, and `loggedError` gives the single expected error
// message, if any.
struct MappingCase {
    const char* name;
    bool atInit;
    std::function<void()> failure;
    std::optional<std::string> loggedError;   // nothing: passes through unchanged
    std::function<void(std::function<void()>)> expectThrow;
};

TEST(PresentationConverterFailures, LibraryFailuresMapToQdf2Exception)
{
    // A mapped failure must be a Qdf2Exception with an empty what(); the error message is carried
    // by the log record instead.
    auto expectQdf2 = [](std::function<void()> call) {
        try {
            call();
            ADD_FAILURE() << "expected Qdf2Exception";
        } catch (const Qdf2Exception& error) {
            EXPECT_STREQ(error.what(), "");
        }
    };
    auto expectRuntime = [](std::function<void()> call) { EXPECT_THROW(call(), std::runtime_error); };
    auto expectRejected = [](std::function<void()> call) { EXPECT_THROW(call(), JsPromiseRejectedException); };
    // Both library failure kinds at init map to "Failed to open library.". At convert, an
    // initialize failure still maps to that message, while a process failure maps to the output
    // message. Any other exception keeps its own type and writes no error record.
    const std::vector<MappingCase> cases = {
        {"init, initialize failure", true, throwIt<LibraryInitializeException>, "Failed to open library.", expectQdf2},
        {"init, process failure", true, throwIt<LibraryProcessException>, "Failed to open library.", expectQdf2},
        {"init, unreadable asset", true, [] { throw std::runtime_error("asset"); }, std::nullopt, expectRuntime},
        {"convert, initialize failure", false, throwIt<LibraryInitializeException>, "Failed to open library.", expectQdf2},
        {"convert, process failure", false, throwIt<LibraryProcessException>, "Failed to output presentation file.", expectQdf2},
        {"convert, rejected promise", false, [] { throw JsPromiseRejectedException("Error: no"); }, std::nullopt, expectRejected},
        {"convert, unsupported element", false, [] { throw UnsupportedOperationError("Unsupported image data.(x)"); },
         std::nullopt, expectRuntime},
    };
    for (const MappingCase& c : cases) {
        Facade f;
        (c.atInit ? f.library->onInit : f.library->onConvert) = c.failure;
        LogCapture log;
        if (c.atInit) {
            c.expectThrow([&] { f.converter->init(PresentationParam{}); });
        } else {
            c.expectThrow([&] { f.converter->convert(PresentationParam::convert()); });
        }
        const auto errors = log.named("Qdf2Convert.Error");
        if (c.loggedError) {
            ASSERT_EQ(errors.size(), 1u) << c.name;
            // The record text is a JSON object holding only the message. The caught exception is
            // kept separately in `error`.
            EXPECT_EQ(errors[0].text, R"({"message":")" + *c.loggedError + R"("})") << c.name;
            EXPECT_TRUE(errors[0].error.has_value()) << c.name;
        } else {
            EXPECT_TRUE(errors.empty()) << c.name;
        }
    }
}

TEST(PresentationConverter, InitLogsAndHandsOverTheOptions)
{
    Facade f;
    LogCapture log;
    PresentationParam param;
    param.options = PresentationOption{"t", "", "", "", ""};
    // init returns the init result and hands the options to the library exactly as given.
    EXPECT_EQ(f.converter->init(param), PresentationResult::init());
    EXPECT_EQ(f.library->options, param.options);
    EXPECT_EQ(log.messages("Qdf2Convert.Debug"),
              (std::vector<std::string>{"Library initialization start.", "Library initialization done."}));
}

TEST(PresentationConverter, CreationLogsTheLibrary)
{
    // Capturing starts before the Facade is built, because the Info line is written while the
    // converter is being constructed. That line names the library by its toString text.
    LogCapture log;
    Facade f;
    EXPECT_EQ(log.messages("Qdf2Convert.Info"), std::vector<std::string>{"Set conversion library. (FakeLibrary)"});
}

TEST(PresentationConverter, AbsentBytesFailWithoutTheAddLog)
{
    Facade f;
    LogCapture log;
    // A param without bytes is rejected with std::invalid_argument before any record is written,
    // including the "Add" debug line.
    EXPECT_THROW(f.converter->parseQdf2FileFromBytes(PresentationParam{}), std::invalid_argument);
    EXPECT_TRUE(log.records().empty());
}

// The first file added fixes the page size for this converter. A later file with 1280pt by 720pt
// pages is refused with an error log, and the container already added is kept.
TEST(PresentationConverter, FilesOfAnotherSizeAreRefusedAndTheFirstStays)
{
    Facade f;
    LogCapture log;
    f.converter->parseQdf2FileFromBytes(PresentationParam::parseFromBytes(qdf2({{"page_1.svg", test::svgPage(rect("a"))}})));
    const auto debug = log.named("Qdf2Convert.Debug");
    ASSERT_FALSE(debug.empty());
    // The first debug record is JSON whose message marks the start of adding a file.
    EXPECT_EQ(Json::parse(debug[0].text)["message"], "Add QDF2 file from binary.");

    EXPECT_THROW(f.converter->parseQdf2FileFromBytes(PresentationParam::parseFromBytes(
                     qdf2({{"page_1.svg", test::svgPage(rect("b"), "1280pt", "720pt")}}))),
                 Qdf2Exception);
    EXPECT_EQ(log.messages("Qdf2Convert.Error"), std::vector<std::string>{"Failed to parse QDF2 file."});
    ASSERT_EQ(f.converter->containers().size(), 1u);

    // Only the one accepted container reaches the library.
    f.converter->convert(PresentationParam::convert());
    ASSERT_EQ(f.library->converted.size(), 1u);
    EXPECT_EQ(f.library->converted[0].size(), 1u);
}

// An archive with no pages is still added but leaves the size open. The next file, at 1280 by 720,
// fixes the size, so the third file, at the default page size, is refused; two containers remain.
TEST(PresentationConverter, AFileWithoutPagesDoesNotFixTheSize)
{
    Facade f;
    f.converter->parseQdf2FileFromBytes(PresentationParam::parseFromBytes(qdf2({})));
    f.converter->parseQdf2FileFromBytes(PresentationParam::parseFromBytes(
        qdf2({{"page_1.svg", test::svgPage(rect("a"), "1280pt", "720pt")}})));
    EXPECT_THROW(f.converter->parseQdf2FileFromBytes(PresentationParam::parseFromBytes(
                     qdf2({{"page_1.svg", test::svgPage(rect("b"))}}))),
                 Qdf2Exception);
    EXPECT_EQ(f.converter->containers().size(), 2u);
}

TEST(PresentationConverter, NotAZipIsRefused)
{
    Facade f;
    LogCapture log;
    // Three bytes that are not a ZIP archive are refused, and nothing is added.
    EXPECT_THROW(f.converter->parseQdf2FileFromBytes(PresentationParam::parseFromBytes({'n', 'o', 't'})), Qdf2Exception);
    EXPECT_EQ(log.messages("Qdf2Convert.Error"), std::vector<std::string>{"Failed to parse QDF2 file."});
    EXPECT_TRUE(f.converter->containers().empty());
}

// An image whose href names no archive entry is dropped and reported under its page. page_2.svg,
// with nothing dropped, is absent from the map. Parsing produces no presentation data.
TEST(PresentationConverter, MissingImageIsReportedInTheSkipMap)
{
    Facade f;
    const std::string missing = R"(<image id="m" x="0" y="0" width="1" height="1" xlink:href="a.png")" + kIdentity + "/>";
    const PresentationResult result = f.converter->parseQdf2FileFromBytes(PresentationParam::parseFromBytes(
        qdf2({{"page_1.svg", test::svgPage(rect("r") + missing)}, {"page_2.svg", test::svgPage(rect("s"))}})));
    ASSERT_EQ(result.skipElems().size(), 1u);
    EXPECT_EQ(result.skipElems()[0].first, "page_1.svg");
    ASSERT_EQ(result.skipElems()[0].second.size(), 1u);
    EXPECT_NE(result.skipElems()[0].second[0].find("a.png"), std::string::npos);
    EXPECT_TRUE(result.presentationData().empty());
}

TEST(PresentationConverter, BackgroundThatCannotBeCutGoesToTheSkipMapNotTheConversion)
{
    // Such a background would fail every later conversion of this converter;
    // it is left out when the file is added instead, and the next
    // "background" image takes its place.
    test::Bytes damaged = test::patternPng(8, 8, PNG_FORMAT_RGBA);
    // Cutting the PNG in half makes it undecodable.
    damaged.resize(damaged.size() / 2);
    const test::Bytes good = test::patternPng(8, 8, PNG_FORMAT_RGBA);
    struct Case {
        const char* name;
        std::string first;   // the first background image element
    };
    // The second case writes x as "1" followed by 400 zeros, about 1e400. That is beyond the range
    // of a double, so the position cannot be finite.
    const std::vector<Case> cases = {
        {"damaged PNG", R"(<image id="background_1" x="0" y="0" width="8" height="8" xlink:href="bad.png" opacity="1")" + kIdentity + "/>"},
        {"placed at a position that is not finite",
         R"(<image id="background_1" x=")" + std::string("1") + std::string(400, '0')
             + R"(" y="0" width="8" height="8" xlink:href="good.png" opacity="1")" + kIdentity + "/>"},
    };
    // A second background that points at the intact PNG.
    const std::string second =
        R"(<image id="background_2" x="0" y="0" width="8" height="8" xlink:href="good.png" opacity="1")" + kIdentity + "/>";
    for (const Case& c : cases) {
        Facade f;
        LogCapture log;
        const PresentationResult result = f.converter->parseQdf2FileFromBytes(PresentationParam::parseFromBytes(
            qdf2({{"page_1.svg", test::svgPage(c.first + second + rect("r"))}}, {{"bad.png", damaged}, {"good.png", good}})));
        ASSERT_EQ(result.skipElems().size(), 1u) << c.name;
        ASSERT_EQ(result.skipElems()[0].second.size(), 1u) << c.name;
        EXPECT_NE(result.skipElems()[0].second[0].find("background_1"), std::string::npos) << c.name;
        EXPECT_EQ(log.messages("Qdf2Convert.Warn"), std::vector<std::string>{"Background image could not be decoded."}) << c.name;
        // background_1 is removed from the page's children, so the remaining two are background_2
        // and the rect.
        const Qdf2Page& page = f.converter->containers().at(0).pages.at(0);
        ASSERT_EQ(page.svg.children.size(), 2u) << c.name;
        EXPECT_EQ(page.svg.children[0].id(), "background_2") << c.name;
        // The slide is drawable: the background cuts cleanly.
        const PptxgenjsSlide slide = PptxgenjsLibrary(nullptr)._toSlide(f.converter->containers().at(0), page);
        EXPECT_TRUE(slide.background.has_value()) << c.name;
    }
}

// convert ignores its argument and converts every container added so far. Containers stay after a
// conversion, so the second call receives both files.
TEST(PresentationConverter, ConvertKeepsTheContainersAndIgnoresItsArgument)
{
    Facade f;
    f.converter->parseQdf2FileFromBytes(PresentationParam::parseFromBytes(qdf2({{"page_1.svg", test::svgPage(rect("a"))}})));
    EXPECT_EQ(f.converter->convert(PresentationParam::parseFromBytes({1, 2})).presentationData(), (test::Bytes{'P', 'K'}));
    f.converter->parseQdf2FileFromBytes(PresentationParam::parseFromBytes(qdf2({{"page_1.svg", test::svgPage(rect("b"))}})));
    EXPECT_EQ(f.converter->convert(PresentationParam::convert()), PresentationResult::convert({'P', 'K'}));
    ASSERT_EQ(f.library->converted.size(), 2u);
    EXPECT_EQ(f.library->converted[0].size(), 1u);
    EXPECT_EQ(f.library->converted[1].size(), 2u);
}

TEST(PresentationRecords, ConstructorsAndTextForm)
{
    // A param with nothing set equals the convert param.
    EXPECT_EQ(PresentationParam::convert(), PresentationParam{});
    EXPECT_EQ(PresentationParam::parseFromBytes({7}).bytes, (test::Bytes{7}));
    // Absent optionals print as null, and bytes print as a decimal list.
    EXPECT_EQ(PresentationParam::parseFromBytes({7, 8}).toString(),
              "PresentationParam(options: null, filename: null, bytes: [7, 8], password: null)");
    EXPECT_EQ(PresentationResult::parse({{"page_1.svg", {"<rect/>"}}}).toString(),
              "PresentationResult(skipElems: {page_1.svg: [<rect/>]}, presentationData: [])");
    EXPECT_NE(PresentationResult::init(), PresentationResult::convert({1}));
}

TEST(Qdf2ConvertFactory, EveryConverterHasItsOwnContextAndNamesItsLibrary)
{
    LogCapture log;
    // Each factory call returns a distinct converter, and each logs PptxgenjsLibrary as its
    // library.
    auto first = Qdf2Convert::createPresentationConverter();
    auto second = Qdf2Convert::createPresentationConverter();
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(log.messages("Qdf2Convert.Info"),
              (std::vector<std::string>{"Set conversion library. (PptxgenjsLibrary)",
                                        "Set conversion library. (PptxgenjsLibrary)"}));
    // The log tag is the prefix of every record name checked in these tests.
    EXPECT_EQ(Log::tag(), "Qdf2Convert");
}

} // namespace
} // namespace qdf_conv
