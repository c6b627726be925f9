// The tag history: the stored file and its rule, the analytics event of each
// confirmation, and loading files that are broken or hold unusable names.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "Platform/Paths/Paths.h"
#include "app/qor_app/UI/ViewModel/TagHistoryManager.h"
#include "app/qor_app/Utility/ServiceLocator.h"
#include "support/AppTestEnvironment.h"
#include "support/Fakes.h"

namespace {

using namespace lumora::app;
using lumora::test::AppTestEnvironment;
using lumora::test::LogCapture;
using lumora::test::Wait;
using Names = std::vector<std::string>;

// Opens the file in binary mode so bytes compare exactly. A missing file yields an empty string,
// because the failed stream gives no characters; the table test relies on this when it compares
// with value_or("").
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The test expects the manager to create and write this path; init() must leave the file in place.
std::string TagFile()
{
    return lumora::platform::ApplicationSupportFolder("com.corvane.projector.lumora") + "/tag_history.json";
}

void WriteTagFile(const std::string& text)
{
    // Creates the parent folder first. On a fresh test environment the folder may not exist, and
    // ofstream would then write nothing without any error.
    std::filesystem::create_directories(std::filesystem::path(TagFile()).parent_path());
    std::ofstream(TagFile(), std::ios::binary) << text;
}

class TagAnalytics : public lumora::test::FakeAnalyticsManager {
public:
    // Records the tag together with the history it was sent. For example, after confirming C, B,
    // A, confirming B sends the list as it stood before B moved to the front: A id 1, B id 2, C id
    // 3.
    Task<void> sendTagNameEvent(std::string tag, std::vector<TagInfo> history) override
    {
        record("sendTagNameEvent(" + tag + ", " + TextOf(history) + ")");
        co_return;
    }
};

// The environment member is declared first, so it is built before the analytics fake is
// registered. The destructor unregisters the fake so that a later test does not find this one in
// the locator.
struct TagFixture : ::testing::Test {
    AppTestEnvironment environment;
    std::shared_ptr<TagAnalytics> analytics = std::make_shared<TagAnalytics>();
    TagFixture() { ServiceLocator::instance().registerSingleton<GoogleAnalyticsManagerIF>(analytics); }
    ~TagFixture() override { ServiceLocator::instance().unregister<GoogleAnalyticsManagerIF>(); }
};

// updateTagList moves the chosen name to the front and renumbers the ids from 1 in the new order.
// For A1 B2 C3 with "B", the result is B1 A2 C3. It changes the list in place and returns the same
// object.
TEST(TagHistoryRules, TextFormAndPutInFront)
{
    EXPECT_EQ((TagInfo{"Room 1", 2}).toString(), "TagInfo(name: Room 1, id: 2)");
    TagList list{{"A", 1}, {"B", 2}, {"C", 3}};
    TagList& same = TagHistoryIO::updateTagList(list, "B");
    EXPECT_EQ(&same, &list); // changed in place
    EXPECT_EQ(list, (TagList{{"B", 1}, {"A", 2}, {"C", 3}}));
}

TEST_F(TagFixture, SequenceWritesTheGoldenFile)
{
    TagHistoryManager manager;
    EXPECT_EQ(Wait(manager.init()), Names{});
    EXPECT_TRUE(std::filesystem::exists(TagFile()));
    EXPECT_EQ(ReadAll(TagFile()), "");
    // Each confirmed tag goes to the front, so C, B, A gives A, B, C, and confirming B again gives
    // B, A, C.
    for (const char* tag : {"C", "B", "A"})
        Wait(manager.onConfirmTag(tag));
    EXPECT_EQ(Wait(manager.onConfirmTag("B")), (Names{"B", "A", "C"}));
    EXPECT_EQ(analytics->calls().back(),
              "sendTagNameEvent(B, [TagInfo(name: A, id: 1), TagInfo(name: B, id: 2), TagInfo(name: C, id: 3)])");
    EXPECT_EQ(Wait(manager.onConfirmTag("b")), (Names{"b", "B", "A", "C"})); // case counts
    Names last;
    // Worked cap: b, B, A, C plus seven new tags would make 11 names, but only ten remain, and the
    // oldest (C) drops out.
    for (const char* tag : {"t1", "t2", "t3", "t4", "t5", "t6", "t7"})
        last = Wait(manager.onConfirmTag(tag));
    EXPECT_EQ(last, (Names{"t7", "t6", "t5", "t4", "t3", "t2", "t1", "b", "B", "A"}));
    EXPECT_EQ(ReadAll(TagFile()), ReadAll(APP_GOLDEN_DIR "/tag_history.json"));

    // Another field's manager reads the same file.
    TagHistoryManager other;
    // A second manager loading the same file must reproduce the list, so the stored order and
    // names survive a round trip.
    EXPECT_EQ(Wait(other.init()), last);
}

TEST_F(TagFixture, EmptyTagIsRecordedLikeAnyOther)
{
    TagHistoryManager manager;
    Wait(manager.init());
    // An empty name is kept and stored with id 1.
    EXPECT_EQ(Wait(manager.onConfirmTag("")), Names{""});
    EXPECT_EQ(ReadAll(TagFile()), R"([{"name":"","id":1}])");
}

TEST_F(TagFixture, CorruptFilesAndUnusableNames)
{
    struct Case {
        std::optional<std::string> file;
        Names names;
        std::string log;
    };
    // Cases, in order: a missing, empty, non-array or numeric file loads nothing and logs nothing;
    // a truncated array logs a parse failure; entries with a missing id or a non-string name are
    // dropped one by one while valid ones still load (id 2.0 is accepted); names that cannot name
    // a folder are dropped.
    const std::vector<Case> table{
        {std::nullopt, {}, ""},
        {"", {}, ""},
        {R"({"name":"a","id":1})", {}, ""},
        {"7", {}, ""},
        {R"([{"name":"a","id":1},{"na)", {}, "Failed to parse Json: "},
        {R"([{"name":"a"},{"name":"b","id":2}])", {"b"}, "Failed to parse Json: missing key \"id\""},
        {R"([{"name":5,"id":1},{"name":"b","id":2.0}])", {"b"}, "Failed to parse Json: \"name\" is not a string"},
        {R"([{"name":"..","id":1},{"name":"a/b","id":2},{"name":"x\u0000y","id":3},{"name":"t\tab","id":4},)"
         R"({"name":".","id":5},{"name":"ok.d","id":6}])",
         {"ok.d"}, "Failed to parse Json: \"name\" cannot name a folder"},
    };
    for (const auto& c : table) {
        // Removes the file before each case, so no case sees what the previous one wrote.
        std::filesystem::remove(TagFile());
        if (c.file)
            WriteTagFile(*c.file);
        LogCapture logs;
        TagHistoryManager manager;
        Names names;
        // ASSERT stops the loop if init throws. The streamed file text identifies the failing
        // case.
        ASSERT_NO_THROW(names = Wait(manager.init())) << c.file.value_or("<missing>");
        EXPECT_EQ(names, c.names) << c.file.value_or("<missing>");
        if (c.log.empty())
            EXPECT_FALSE(logs.contains("Failed to parse Json")) << c.file.value_or("<missing>");
        else
            EXPECT_TRUE(logs.contains(c.log)) << c.file.value_or("<missing>");
        // init never rewrites what it reads, even when it rejects entries. A missing file stays
        // missing, which ReadAll reports as "".
        EXPECT_EQ(ReadAll(TagFile()), c.file.value_or("")); // rewritten only at the next change
    }
}

} // namespace
