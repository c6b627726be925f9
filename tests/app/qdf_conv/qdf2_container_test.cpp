// QDF2 files built by the tests: entry sorting, page sizes, missing images,
// skip lists, refused files and archives past the caps.
#include "LogCapture.h"
#include "Qdf2Fixtures.h"
#include "common/Exceptions.h"
#include "qdf2/Qdf2Container.h"
#include "qdf2/Qdf2Limits.h"
#include "qdf2/platform/XmlDocument.h"
#include "qdf2/platform/ZipReader.h"

#include <gtest/gtest.h>
#include <png.h>

namespace qdf_conv {
namespace {

using test::buildZip;
using test::bytesOf;
using test::ZipInput;

// The default page is 1920pt by 1080pt with no children.
Bytes pageBytes(const std::string& children = "", const std::string& width = "1920pt",
                const std::string& height = "1080pt")
{
    return bytesOf(test::svgPage(children, width, height));
}

// Builds the archive, decodes it, and reads it as a container. The optional width and height are
// the sizes every page must match.
Qdf2Container readFile(const std::vector<ZipInput>& entries, const std::optional<Length>& width = std::nullopt,
                       const std::optional<Length>& height = std::nullopt)
{
    return Qdf2Container::fromArchive(toArchive(buildZip(entries)), width, height);
}

std::vector<std::string> pageNames(const Qdf2Container& container)
{
    std::vector<std::string> names;
    for (const Qdf2Page& page : container.pages)
        names.push_back(page.filename);
    return names;
}

// Each test starts with the log configured and a capture of the records written.
class Qdf2ContainerTest : public ::testing::Test {
protected:
    void SetUp() override { Log::config(); }
    test::LogCapture log;
};

// Pages, images and bgInfo pages all keep the order they have in the archive, with no numeric or
// name sort, so page_10.svg comes first. The screen size is taken from the pages: 1920 by 1080 as
// plain Numbers.
TEST_F(Qdf2ContainerTest, EntriesKeepArchiveOrder)
{
    const Bytes png = test::patternPng(4, 4, PNG_FORMAT_RGBA);
    const Qdf2Container container = readFile({
        {"page_10.svg", pageBytes()},
        {"b.png", png},
        {"page_2.svg", pageBytes()},
        {"bgInfoPage_2", bytesOf("two")},
        {"a.png", png},
        {"page_1.svg", pageBytes()},
        {"bgInfoPage_1", bytesOf("one")},
    });
    EXPECT_EQ(pageNames(container), (std::vector<std::string>{"page_10.svg", "page_2.svg", "page_1.svg"}));
    ASSERT_EQ(container.images.size(), 2u);
    EXPECT_EQ(container.images[0].filename, "b.png");
    EXPECT_EQ(container.images[0].mimeType, "image/png");
    EXPECT_EQ(container.images[0].data, png);
    EXPECT_EQ(container.images[1].filename, "a.png");
    ASSERT_EQ(container.bgInfoPages.size(), 2u);
    EXPECT_EQ(container.bgInfoPages[0], (Qdf2BgInfoPage{"bgInfoPage_2", "two"}));
    EXPECT_EQ(container.bgInfoPages[1], (Qdf2BgInfoPage{"bgInfoPage_1", "one"}));
    EXPECT_EQ(container.screenWidth, Number(1920));
    EXPECT_EQ(container.screenHeight, Number(1080));
}

// The cases show that names are sorted case-sensitively. A ".png" suffix makes an image anywhere
// in a path and wins over the bgInfoPage_ prefix. A page needs both the "page_" prefix and the
// ".svg" suffix, even with no number between them. Everything else is ignored with a warning.
TEST_F(Qdf2ContainerTest, EntriesSortedByName)
{
    enum Sort { Page, Image, BgInfo, Ignored };
    struct Case {
        std::string name;
        Sort sort;
        bool directory = false;
    };
    const Case cases[] = {
        {"page_1.svg", Page},
        {"page_.svg", Page},
        {"page_1.png", Image},
        {"bgInfoPage_1.png", Image},
        {"images/a.png", Image},
        {"../../outside.png", Image}, // a name only, never a path
        {"x.PNG", Ignored},
        {"page_1.SVG", Ignored},
        {"Page_1.svg", Ignored},
        {"page_1.svg.bak", Ignored},
        {"readme.txt", Ignored},
        {"bgInfoPage_1.txt", BgInfo},
        {"bgInfoPage_x/", BgInfo, true},
        {"pages/", Ignored, true},
    };
    for (const Case& c : cases) {
        log.clear();
        // Only page entries must hold a valid SVG; the other entries can carry any bytes.
        const Bytes content = c.sort == Page ? pageBytes() : bytesOf("data");
        const Qdf2Container container = readFile({{c.name, content}});
        EXPECT_EQ(container.pages.size(), c.sort == Page ? 1u : 0u) << c.name;
        EXPECT_EQ(container.images.size(), c.sort == Image ? 1u : 0u) << c.name;
        EXPECT_EQ(container.bgInfoPages.size(), c.sort == BgInfo ? 1u : 0u) << c.name;

        // A directory warning comes before the undetermined-process warning, so a directory that
        // is ignored produces both.
        std::vector<std::string> warnings;
        if (c.directory)
            warnings.push_back("Directory was detected in the compressed file.");
        if (c.sort == Ignored)
            warnings.push_back("Process could not be determined from the file name.");
        EXPECT_EQ(log.messages("Qdf2Convert.Warn"), warnings) << c.name;
        // A directory entry named like a bgInfo page becomes one, with empty text.
        if (c.directory && c.sort == BgInfo) {
            EXPECT_EQ(container.bgInfoPages[0].filename, c.name);
            EXPECT_EQ(container.bgInfoPages[0].text, "");
        }
    }
}

// There is one debug line for the archive with its entry count, then one per entry. Sizes are
// written with thousands separators, so 1234567 becomes "1,234,567 bytes". The directory's warning
// carries the same data.
TEST_F(Qdf2ContainerTest, DebugLinesPerEntry)
{
    const Bytes big(1234567, 'x');
    readFile({{"bgInfoPage_1", big}, {"dir/", {}}});
    const auto debug = log.named("Qdf2Convert.Debug");
    ASSERT_EQ(debug.size(), 3u);
    EXPECT_EQ(debug[0].text, R"({"message":"Zip binary data decoded into archive file.","data":{"files":2}})");
    EXPECT_EQ(debug[1].text, R"({"message":"extract file.","data":{"filename":"bgInfoPage_1","size":"1,234,567 bytes"}})");
    EXPECT_EQ(debug[2].text, R"({"message":"extract file.","data":{"filename":"dir/","size":"0 bytes"}})");
    EXPECT_EQ(log.named("Qdf2Convert.Warn").at(0).text,
              R"({"message":"Directory was detected in the compressed file.","data":{"filename":"dir/","size":"0 bytes"}})");
}

// Entry bytes are read as ISO-8859-1 and stored as UTF-8, so UTF-8 input is not treated as UTF-8.
// Here 0xC3 becomes C3 83, 0xA9 becomes C2 A9, 0x41 stays 'A', and 0xFF becomes C3 BF. SVG
// attribute values are read the same way.
TEST_F(Qdf2ContainerTest, TextsAreIso88591)
{
    const Qdf2Container container = readFile({
        {"bgInfoPage_1", {0xC3, 0xA9, 0x41, 0xFF}},
        {"page_1.svg", bytesOf("<svg id=\"\xC3\xA9\" width=\"1pt\" height=\"1pt\"/>")},
    });
    EXPECT_EQ(container.bgInfoPages.at(0).text, "\xC3\x83\xC2\xA9" "A\xC3\xBF");
    EXPECT_EQ(container.pages.at(0).svg.id, "\xC3\x83\xC2\xA9");
}

TEST_F(Qdf2ContainerTest, EmptyArchive)
{
    const Qdf2Container none = readFile({});
    EXPECT_TRUE(none.pages.empty() && none.images.empty() && none.bgInfoPages.empty());
    // With no pages and no sizes given, the screen size stays empty.
    EXPECT_FALSE(none.screenWidth);
    EXPECT_FALSE(none.screenHeight);

    // Sizes given to an empty archive are kept as given, including the decimal form of 1080.0.
    const Qdf2Container sized = readFile({}, Length::fromString("1920pt"), Length::fromString("1080.0pt"));
    ASSERT_TRUE(sized.screenWidth && sized.screenHeight);
    EXPECT_TRUE(sized.screenWidth->sameKindAndValue(Number(1920)));
    EXPECT_TRUE(sized.screenHeight->sameKindAndValue(Number(1080.0)));
}

// Every page must match the given sizes, or the first page's size when none are given. "01920pt"
// counts as equal to "1920pt", but "1920.0pt" does not. Giving only a width is treated like giving
// none, so the first page sets both sizes.
TEST_F(Qdf2ContainerTest, PageSizes)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> pages; // width, height
        std::optional<Length> width, height;
        bool accepted;
    };
    const Length w1920 = Length::fromString("1920pt");
    const Length h1080 = Length::fromString("1080pt");
    const Case cases[] = {
        {{{"1920pt", "1080pt"}, {"1920pt", "1080pt"}}, std::nullopt, std::nullopt, true},
        {{{"1920pt", "1080pt"}, {"01920pt", "1080pt"}}, std::nullopt, std::nullopt, true},
        {{{"1920pt", "1080pt"}, {"1920.0pt", "1080pt"}}, std::nullopt, std::nullopt, false},
        {{{"1920pt", "1080pt"}, {"1920pt", "1200pt"}}, std::nullopt, std::nullopt, false},
        {{{"1280pt", "720pt"}, {"1280pt", "720pt"}}, w1920, h1080, false},
        {{{"1920pt", "1080pt"}}, w1920, h1080, true},
        {{{"1920.0pt", "1080pt"}}, w1920, h1080, false},
        {{{"", ""}, {"pt", "0pt"}}, std::nullopt, std::nullopt, true},
        // Only one size given: the first page sets both.
        {{{"1280pt", "720pt"}, {"1280pt", "720pt"}}, w1920, std::nullopt, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        std::vector<ZipInput> entries;
        for (size_t p = 0; p < c.pages.size(); ++p)
            entries.push_back({"page_" + std::to_string(p + 1) + ".svg", pageBytes("", c.pages[p].first, c.pages[p].second)});
        log.clear();
        try {
            const Qdf2Container container = readFile(entries, c.width, c.height);
            EXPECT_TRUE(c.accepted) << i;
            EXPECT_EQ(container.pages.size(), c.pages.size());
        } catch (const Qdf2Exception& error) {
            EXPECT_FALSE(c.accepted) << i;
            EXPECT_EQ(error.message(), "");
            EXPECT_TRUE(log.named("Qdf2Convert.Error").empty()) << i;
        }
    }
}

// A page refused as a whole refuses the whole file. The root element's name is case-sensitive, and
// a width without a unit is an unsupported length type. One error record names the file and
// carries the reason in its error field.
TEST_F(Qdf2ContainerTest, PagesRefusedAsAWholeRefuseTheFile)
{
    const std::pair<std::string, const char*> cases[] = {
        {"<SVG width=\"1pt\" height=\"1pt\"/>", "Root element is not \"svg\"."},
        {test::svgPage("", "1920", "1080pt"), "Unsupported LengthType. LengthType.number"},
    };
    for (const auto& [text, reason] : cases) {
        log.clear();
        try {
            readFile({{"page_1.svg", pageBytes()}, {"page_2.svg", bytesOf(text)}});
            ADD_FAILURE() << text;
        } catch (const Qdf2Exception& error) {
            EXPECT_EQ(error.message(), "");
        }
        const auto errors = log.named("Qdf2Convert.Error");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].text, R"({"message":"Failed while parsing SVG file.","data":{"filename":"page_2.svg"}})");
        EXPECT_EQ(errors[0].error, reason);
    }

    // XML that is not well-formed: the parser's own error, not Qdf2Exception.
    log.clear();
    // Malformed XML throws the parser's XmlParseError, and no error record is written.
    EXPECT_THROW(readFile({{"page_1.svg", bytesOf("<svg><rect></svg>")}}), XmlParseError);
    EXPECT_TRUE(log.named("Qdf2Convert.Error").empty());
}

TEST_F(Qdf2ContainerTest, PagesParsedTogetherLogInPageOrderUpToARefusedPage)
{
    // Pages are parsed in parallel; their lines must still come page by
    // page, each after its "extract file." line, and nothing of the pages
    // after the one that refuses the file.
    constexpr int kPages = 12, kRefused = 7;
    std::vector<ZipInput> entries;
    for (int page = 1; page <= kPages; ++page) {
        const std::string n = std::to_string(page);
        // Page 7 has a width without a unit, so it refuses the file. Every other page gets an
        // accepted rect, which writes a Verbose line, and a group, which writes a Warn line.
        const std::string text = page == kRefused ? test::svgPage("", "1920", "1080pt")
                                                  : test::svgPage(test::acceptedRect("kept_" + n) +
                                                                  "<g id=\"group_" + n + "\"/>");
        entries.push_back({"page_" + n + ".svg", bytesOf(text)});
    }
    EXPECT_THROW(readFile(entries), Qdf2Exception);

    // The page each line speaks of, in log order.
    std::vector<int> pages;
    std::vector<std::string> kinds;
    // Each record is tagged with the first key it contains, tried in the order page_, kept_,
    // group_. std::stoi reads the digits after the key and stops at the first character that is
    // not a digit.
    for (const LogRecord& record : log.records()) {
        for (const char* key : {"page_", "kept_", "group_"}) {
            const size_t at = record.text.find(key);
            if (at != std::string::npos) {
                pages.push_back(std::stoi(record.text.substr(at + std::string(key).size())));
                kinds.push_back(record.name + " " + key);
                break;
            }
        }
    }
    std::vector<int> expectedPages;
    std::vector<std::string> expectedKinds;
    // Each page before the refused one gives, in order, its Debug extract line, a Verbose line for
    // the kept rect and a Warn line for the group. The refused page gives only Debug then Error.
    for (int page = 1; page < kRefused; ++page) {
        expectedPages.insert(expectedPages.end(), {page, page, page});
        expectedKinds.insert(expectedKinds.end(), {"Qdf2Convert.Debug page_", "Qdf2Convert.Verbose kept_",
                                                   "Qdf2Convert.Warn group_"});
    }
    expectedPages.insert(expectedPages.end(), {kRefused, kRefused});
    expectedKinds.insert(expectedKinds.end(), {"Qdf2Convert.Debug page_", "Qdf2Convert.Error page_"});
    EXPECT_EQ(pages, expectedPages);
    EXPECT_EQ(kinds, expectedKinds);
}

TEST_F(Qdf2ContainerTest, RefusedChildrenAndMissingImagesOnTheSkipList)
{
    // The children are a missing image, a group, a rounded rect, an accepted rect, a line, a rect
    // whose matrix has determinant 0·1 − 1·0 = 0, and an image that is present.
    const std::string children =
        test::imageElement("missing", "a.png") +
        "<g id=\"group\"/>" +
        "<rect id=\"rounded\" rx=\"4\" transform=\"matrix(1,0,0,1,0,0)\"/>" +
        test::acceptedRect("kept") +
        "<line id=\"flat\" x1=\"0\" x2=\"1\" y1=\"0\" y2=\"1\" transform=\"matrix(1,0,0,1,0,0)\"/>" +
        "<rect id=\"flattened\" transform=\"matrix(0,1,0,1,0,0)\"/>" +
        test::imageElement("present", "images/a.png");
    const Qdf2Container container = readFile({
        {"page_1.svg", pageBytes(children)},
        {"page_2.svg", pageBytes(test::acceptedRect("clean"))},
        {"images/a.png", test::patternPng(2, 2, PNG_FORMAT_RGBA)},
    });
    const Qdf2Page& page = container.pages.at(0);
    // Parsing keeps three children and skips four. Image references are not checked until
    // checkImage runs.
    ASSERT_EQ(page.svg.children.size(), 3u); // missing, kept, present
    ASSERT_EQ(page.svg.skipChildren.size(), 4u);

    log.clear();
    // checkImage returns a new container without the missing image and writes one warning for it.
    const Qdf2Container checked = container.checkImage();
    const auto warnings = log.named("Qdf2Convert.Warn");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].text,
              R"({"message":"referenced href does not exist in Qdf2Image array.","data":{"id":"missing","href":"a.png"}})");

    // Only pages with drops appear in the skip list. Parse-time skips come first in document
    // order, followed by the drops from the image check.
    const SkipList skips = checked.getSkipList();
    ASSERT_EQ(skips.size(), 1u);
    EXPECT_EQ(skips[0].first, "page_1.svg");
    const std::vector<std::string>& texts = skips[0].second;
    ASSERT_EQ(texts.size(), 5u);
    const char* ids[] = {"group", "rounded", "flat", "flattened", "missing"};
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_NE(texts[i].find(std::string("id=\"") + ids[i] + "\""), std::string::npos) << texts[i];

    const auto& kept = checked.pages[0].svg.children;
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].id(), "kept");
    EXPECT_EQ(kept[1].id(), "present");
    // The images and everything else are unchanged.
    EXPECT_EQ(checked.images, container.images);
    EXPECT_EQ(checked.pages[1], container.pages[1]);
    EXPECT_EQ(checked.screenWidth, container.screenWidth);
}

TEST_F(Qdf2ContainerTest, TwoElementsOfOneMissingImage)
{
    // The same missing image appears twice: each element gets its own warning and skip entry, and
    // only the rect remains.
    const std::string image = test::imageElement("same", "gone.png");
    const Qdf2Container checked =
        readFile({{"page_1.svg", pageBytes(image + test::acceptedRect("r") + image)}}).checkImage();
    EXPECT_EQ(log.messages("Qdf2Convert.Warn").size(), 2u);
    const SkipList skips = checked.getSkipList();
    ASSERT_EQ(skips.size(), 1u);
    EXPECT_EQ(skips[0].second.size(), 2u);
    EXPECT_EQ(checked.pages[0].svg.children.size(), 1u);
}

TEST_F(Qdf2ContainerTest, NothingDroppedGivesAnEmptySkipList)
{
    const Qdf2Container checked = readFile({{"page_1.svg", pageBytes(test::acceptedRect("r"))}}).checkImage();
    EXPECT_TRUE(checked.getSkipList().empty());
}

// Absent sizes print as null, and data prints as a decimal list.
TEST_F(Qdf2ContainerTest, TextFormNamesEveryList)
{
    const Qdf2Container container = readFile({{"bgInfoPage_1", bytesOf("t")}, {"a.png", {1, 2}}});
    EXPECT_EQ(container.toString(),
              "Qdf2Container(pages: [], images: [Qdf2Image(filename: a.png, mimeType: image/png, data: [1, 2])], "
              "bgInfoPages: [Qdf2BgInfoPage(filename: bgInfoPage_1, text: t)], screenWidth: null, screenHeight: null)");
}

TEST_F(Qdf2ContainerTest, DamagedArchivesAreArchiveErrors)
{
    const Bytes good = buildZip({{"page_1.svg", pageBytes()}});
    Bytes badCrc = buildZip({{"bgInfoPage_1", bytesOf("hello world hello world"), true}});
    // The stored data sits after the 30-byte local header, the name and the extra field.
    const size_t dataAt = 30 + (badCrc[26] | badCrc[27] << 8) + (badCrc[28] | badCrc[29] << 8);
    // Flipping a bit in the stored data makes its CRC check fail.
    badCrc[dataAt + 2] ^= 0x01;
    // The cases are an empty buffer, plain text, the first half of a valid archive, and a valid
    // archive missing its first byte, which shifts every offset. Each is refused with one warning.
    const Bytes cases[] = {
        {},
        bytesOf("not a zip at all"),
        Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2)),
        Bytes(good.begin() + 1, good.end()),
        badCrc,
    };
    for (const Bytes& bytes : cases) {
        log.clear();
        try {
            toArchive(bytes);
            ADD_FAILURE() << "accepted " << bytes.size() << " bytes";
        } catch (const Qdf2Exception& error) {
            EXPECT_EQ(error.message(), "");
        }
        EXPECT_EQ(log.named("Qdf2Convert.Warn").size(), 1u);
    }
}

TEST_F(Qdf2ContainerTest, EncryptedEntriesAreRefusedWithoutAPassword)
{
    ZipInput secret{"page_1.svg", pageBytes()};
    secret.password = "secret";
    EXPECT_THROW(toArchive(buildZip({secret})), Qdf2Exception);
    const auto warnings = log.named("Qdf2Convert.Warn");
    ASSERT_EQ(warnings.size(), 1u);
    // The warning's data records that no password was given.
    EXPECT_EQ(Json::parse(warnings[0].text).at("data"), Json::parse(R"({"password":null})"));
}

TEST(ZipReaderTest, LimitsCountInflatedBytes)
{
    const Bytes kilobyte(1000, 'a');
    struct Case {
        std::vector<ZipInput> entries;
        ZipLimits limits;
        bool accepted;
    };
    // As the cases show, the three limits act as an entry count, a per-entry byte cap and a total
    // byte cap, and all are inclusive. Directory entries count toward the entry limit but not the
    // byte caps.
    const Case cases[] = {
        {{{"a", kilobyte}}, {4, 1000, 4000}, true},
        {{{"a", Bytes(1001, 'a')}}, {4, 1000, 4000}, false},
        {{{"a", kilobyte}, {"b", kilobyte}, {"c", kilobyte}, {"d", kilobyte}}, {4, 1000, 4000}, true},
        {{{"a", kilobyte}, {"b", kilobyte}, {"c", kilobyte}, {"d", kilobyte}}, {4, 1000, 3999}, false},
        {{{"a", {}}, {"b", {}}, {"c", {}}, {"d", {}}, {"e", {}}}, {4, 1000, 4000}, false},
        {{{"d1/", {}}, {"d2/", {}}, {"d3/", {}}, {"d4/", {}}}, {4, 0, 0}, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Bytes zip = buildZip(cases[i].entries);
        if (cases[i].accepted)
            EXPECT_EQ(readZip(zip, cases[i].limits).size(), cases[i].entries.size()) << i;
        else
            EXPECT_THROW(readZip(zip, cases[i].limits), ZipArchiveError) << i;
    }
}

// Rewrites the uncompressed size of the only entry in both its local header
// and the central directory.
void claimSize(Bytes& zip, uint32_t size)
{
    // Writes `size` little-endian, four bytes at the given offset.
    auto put32 = [&](size_t at) {
        for (int i = 0; i < 4; ++i)
            zip[at + i] = static_cast<uint8_t>(size >> (8 * i));
    };
    // Offset 22 of the local header at the start of the archive is the uncompressed size.
    put32(22); // local header: uncompressed size
    // Scans for the central directory signature PK\1\2; the uncompressed size sits 24 bytes after
    // it.
    for (size_t at = 0; at + 4 <= zip.size(); ++at) {
        if (zip[at] == 0x50 && zip[at + 1] == 0x4B && zip[at + 2] == 0x01 && zip[at + 3] == 0x02)
            put32(at + 24); // central header: uncompressed size
    }
}

TEST(ZipReaderTest, DirectorySizesAreNeverTrusted)
{
    Bytes zip = buildZip({{"page_1.svg", Bytes(5000, 'a')}});
    // The directory now claims 10 bytes for an entry that holds 5000, which is still above the
    // 1000-byte per-entry cap.
    claimSize(zip, 10);
    // Either libzip sees the inconsistency or the count stops it; it never
    // yields more than the cap.
    try {
        const auto entries = readZip(zip, {4, 1000, 4000});
        ADD_FAILURE() << "read " << entries.at(0).content.size() << " bytes";
    } catch (const ZipArchiveError&) {
    }
}

TEST_F(Qdf2ContainerTest, ZipBombIsRefused)
{
    // One entry of zeros just past the per-entry cap deflates to about 0.1% of it.
    const Bytes zeros(limits::kMaxZipEntryBytes + 1, 0);
    const Bytes bomb = buildZip({{"page_1.svg", zeros}});
    // Checks that the archive is really much smaller than what it inflates to.
    ASSERT_LT(bomb.size(), limits::kMaxZipEntryBytes / 500);
    EXPECT_THROW(toArchive(bomb), Qdf2Exception);
    const auto warnings = log.messages("Qdf2Convert.Warn");
    ASSERT_EQ(warnings.size(), 1u);
    // The single warning must name the inflation cap as the reason.
    EXPECT_NE(warnings[0].find("inflates past"), std::string::npos) << warnings[0];
}

TEST_F(Qdf2ContainerTest, TooManyEntriesAreRefused)
{
    std::vector<ZipInput> entries;
    // The loop runs from 0 to the cap inclusive, so it builds one more empty entry than the cap
    // allows.
    for (uint64_t i = 0; i <= limits::kMaxZipEntries; ++i)
        entries.push_back({"e" + std::to_string(i), {}, true});
    EXPECT_THROW(toArchive(buildZip(entries)), Qdf2Exception);
}

} // namespace
} // namespace qdf_conv
