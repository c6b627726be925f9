// The text-table generator refuses every incomplete or malformed column and
// never fills a gap; run on a copy of the real tables with one fault each.
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <utility>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// status is the generator's exit code, or -1 when the process could not be started or did not exit
// normally. output is everything it wrote to stdout and stderr together.
struct RunResult {
    int status;
    std::string output;
};

// Runs the generator script through the shell with the interpreter and script path given at build
// time as LUMORA_PYTHON and L10N_GENERATOR. The trailing 2>&1 merges stderr into the captured
// output, because the tests look for the generator's error messages there. The arguments are
// pasted into the command as they stand, so the shell splits them at blanks.
RunResult runGenerator(const std::string& arguments)
{
    const std::string command =
        std::string(LUMORA_PYTHON) + " " + L10N_GENERATOR + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {-1, "popen failed"};
    std::string output;
    std::array<char, 4096> buffer{};
    size_t n;
    // Reads in 4096-byte chunks until fread returns 0 at end of stream. Appending exactly n bytes
    // keeps a short last chunk correct.
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), n);
    // pclose waits for the child and returns its raw wait status, not its exit code.
    const int status = pclose(pipe);
    // A run ended by a signal reports -1, which fails both the "0" and the "1" expectations of the
    // tests.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Each test gets its own temporary directory with an "in" folder holding copies of the real column
// files. The tests damage only these copies. The "out" folder is never created here, so a
// generated header can only exist there if this test's own generator run wrote it.
class GeneratorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(m_dir.path() / "in");
        // Only .json files are copied, so any other file in the real tables folder never reaches
        // the generator's input.
        for (const auto& entry : fs::directory_iterator(L10N_TABLES_DIR)) {
            if (entry.path().extension() == ".json")
                fs::copy_file(entry.path(), m_dir.path() / "in" / entry.path().filename());
        }
    }

    fs::path input() const { return m_dir.path() / "in"; }
    fs::path output() const { return m_dir.path() / "out"; }

    // Parses into ordered_json, which keeps the names in file order. The "out of order" fault
    // depends on that, and so does writing a file back unchanged.
    Json read(const std::string& column) const
    {
        std::ifstream in(input() / (column + ".json"));
        return Json::parse(in);
    }

    void write(const std::string& column, const Json& data) const
    {
        // The temporary stream is flushed and closed at the end of this statement, before the next
        // generate() call reads the file.
        std::ofstream(input() / (column + ".json")) << data.dump(2);
    }

    RunResult generate() const
    {
        return runGenerator("--input-dir " + input().string() + " --output-dir " + output().string());
    }

private:
    lumora::test::TempDir m_dir;
};

// Besides the two sources, the real input must not contain a zh_Hans.json. The zh_Hans class is
// produced without a file of its own, and a file of that name is refused later as a stray.
TEST_F(GeneratorTest, WritesTheSourcesFromTheRealTables)
{
    const RunResult result = generate();
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(fs::exists(output() / "AppLocalizations.h"));
    EXPECT_TRUE(fs::exists(output() / "AppLocalizationsZhHant.cpp"));
    EXPECT_FALSE(fs::exists(input() / "zh_Hans.json"));
}

// name labels the failure trace, column names the file to damage, apply makes exactly one change
// to it, and message is a substring the generator's output must contain.
struct Fault {
    const char* name;
    std::string column;
    std::function<void(Json&)> apply;
    std::string message;
};

TEST_F(GeneratorTest, RefusesEveryFaultyColumn)
{
    // For "misspelt key", only the unknown-key message is required. The missing-key report the
    // removal may also cause is not checked. Erasing lzdBtnCancel and assigning it again moves it
    // to the end of the ordered object, which is what makes the "out of order" case.
    const std::vector<Fault> faults = {
        {"missing key", "fr", [](Json& j) { j.erase("lzdBtnClose"); }, "fr: missing key \"lzdBtnClose\""},
        {"empty text", "de", [](Json& j) { j["lzdBtnNext"] = ""; }, "de: \"lzdBtnNext\" is empty"},
        {"unknown key", "es", [](Json& j) { j["lzdBtnUnknown"] = "x"; }, "es: unknown key \"lzdBtnUnknown\""},
        {"misspelt key", "es", [](Json& j) { j.erase("lzdMsgRecommendSameNetowork"); j["lzdMsgRecommendSameNetwork"] = "x"; },
         "unknown key \"lzdMsgRecommendSameNetwork\""},
        {"unknown metadata", "it", [](Json& j) { j["_translator"] = "someone"; }, "it: unknown metadata name \"_translator\""},
        {"bad review record", "it", [](Json& j) { j["_reviewed"] = "yes"; }, "it: \"_reviewed\" must be"},
        {"review record of the old shape", "it", [](Json& j) { j["_reviewed"] = Json{{"date", "2026-12-13"}}; },
         "it: \"_reviewed\" must be"},
        {"review without a role", "it", [](Json& j) { j["_reviewed"] = Json::array({Json{{"date", "2026-12-13"}}}); },
         "it: \"_reviewed\" must be"},
        {"review by an unknown role", "it",
         [](Json& j) { j["_reviewed"] = Json::array({Json{{"date", "2026-12-13"}, {"role", "proofread"}}}); },
         "it: \"_reviewed\" must be"},
        {"review date not a date", "it",
         [](Json& j) { j["_reviewed"] = Json::array({Json{{"date", "13.12.2026"}, {"role", "self"}}}); },
         "it: \"_reviewed\" must be"},
        {"empty review list", "it", [](Json& j) { j["_reviewed"] = Json::array(); }, "it: \"_reviewed\" must be"},
        {"inherited key present", "zh_Hant", [](Json& j) { j["lzdBtnCancel"] = "取消"; },
         "zh_Hant: \"lzdBtnCancel\" is inherited from zh"},
        {"text not a string", "sv", [](Json& j) { j["lzdBtnShare"] = 5; }, "sv: \"lzdBtnShare\" must be a string"},
        {"piece not a string", "pl", [](Json& j) { j["lzdErrConnectionCode"]["after"] = Json::array(); },
         "pl: \"lzdErrConnectionCode\".after must be a string"},
        {"function as text", "pl", [](Json& j) { j["lzdMsgLimitConnectionCode3"] = "Spróbuj"; },
         "pl: \"lzdMsgLimitConnectionCode3\" must be an object"},
        {"unknown piece", "ko", [](Json& j) { j["lzdMsgLimitConnectionCode3"]["middle"] = "x"; },
         "ko: \"lzdMsgLimitConnectionCode3\" has an unknown piece \"middle\""},
        {"no piece", "ko", [](Json& j) { j["lzdMsgLimitConnectionCode3"] = Json::object(); },
         "has neither \"before\" nor \"after\""},
        {"empty piece", "ja", [](Json& j) { j["lzdMsgLimitConnectionCode3"]["before"] = ""; }, "ja: \"lzdMsgLimitConnectionCode3\".before is empty"},
        {"out of order", "nl", [](Json& j) { const Json v = j["lzdBtnCancel"]; j.erase("lzdBtnCancel"); j["lzdBtnCancel"] = v; },
         "nl: keys out of order"},
        {"english missing too", "en", [](Json& j) { j.erase("webWcmDone"); }, "en: missing key \"webWcmDone\""},
    };
    // Faults are applied one at a time to an otherwise intact copy. The generator must stop at
    // each one alone.
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        const Json original = read(fault.column);
        // The parsed original is kept so it can be written back exactly once the run is done.
        Json changed = original;
        fault.apply(changed);
        write(fault.column, changed);
        const RunResult result = generate();
        // EXPECT rather than ASSERT, so a failed check still reaches the restore below and later
        // faults start from intact tables.
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_NE(result.output.find(fault.message), std::string::npos) << result.output;
        // No header may be written when any column is refused. There is no partial output.
        EXPECT_FALSE(fs::exists(output() / "AppLocalizations.h"));
        // Restores the column, so the next fault is the only one in the input.
        write(fault.column, original);
    }
}

TEST_F(GeneratorTest, RefusesAMissingColumnAndAStrayFile)
{
    // Moves th.json into the temporary root, outside the input folder but inside the test's
    // directory, so it can be put back.
    fs::rename(input() / "th.json", input().parent_path() / "th.json.aside");
    RunResult result = generate();
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("th: cannot read"), std::string::npos) << result.output;
    fs::rename(input().parent_path() / "th.json.aside", input() / "th.json");

    // zh_Hans is a real column of the generated code, yet a file by that name in the input is
    // refused.
    std::ofstream(input() / "zh_Hans.json") << "{}";
    result = generate();
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("zh_Hans.json: not a column"), std::string::npos) << result.output;
    fs::remove(input() / "zh_Hans.json");

    // Written as raw text, because a parsed JSON object cannot hold one name twice. This replaces
    // the copy of vi.json and is not restored, since the directory belongs to this test alone.
    std::ofstream(input() / "vi.json") << "{\"lzdBtnOk\": \"OK\", \"lzdBtnOk\": \"OK\"}";
    result = generate();
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("vi: name \"lzdBtnOk\" appears twice"), std::string::npos) << result.output;
}

// Runs on the real tables folder directly, because listing only reads. Each output line begins
// with the column code and a blank. A line counts as reviewed when it shows a self-review date or
// refers to the zh column.
TEST(GeneratorListing, ListsThe35ColumnsAllAtLeastSelfReviewed)
{
    const RunResult result = runGenerator(std::string("--input-dir ") + L10N_TABLES_DIR + " --list-languages");
    ASSERT_EQ(result.status, 0) << result.output;
    std::istringstream lines(result.output);
    std::string line;
    std::vector<std::string> columns;
    while (std::getline(lines, line)) {
        // When a line has no blank, find returns npos and substr keeps the whole line.
        columns.push_back(line.substr(0, line.find(' ')));
        const bool reviewed =
            line.find(" self-reviewed 20") != std::string::npos || line.find("the zh column") != std::string::npos;
        EXPECT_TRUE(reviewed) << line;
    }
    // The listing must follow table order: ar first, then zh_Hans and zh_Hant as the last two of
    // 35.
    ASSERT_EQ(columns.size(), 35u);
    EXPECT_EQ(columns.front(), "ar");
    EXPECT_EQ(columns[33], "zh_Hans");
    EXPECT_EQ(columns[34], "zh_Hant");
}

// A translator's own re-reading is not an independent review: the listing
// says which columns a second reader has read, and when.
TEST_F(GeneratorTest, ListingTellsSelfReviewFromASecondReader)
{
    // Builds the _reviewed array of {date, role} objects from a list of (date, role) pairs.
    const auto review = [](std::initializer_list<std::pair<const char*, const char*>> records) {
        Json list = Json::array();
        for (const auto& [date, role] : records)
            list.push_back(Json{{"date", date}, {"role", role}});
        return list;
    };
    struct Case {
        std::string column;
        Json records;
        std::string expected;
    };
    // The "it" case shows that the latest self-review date is reported even when it is listed
    // after an earlier one. A null records value means the _reviewed entry is removed, as for nl.
    const std::vector<Case> cases = {
        {"fr", review({{"2026-12-13", "self"}}), "self-reviewed 2026-12-13, no second reader"},
        {"de", review({{"2026-12-13", "self"}, {"2026-12-14", "second reader"}}),
         "self-reviewed 2026-12-13, second reader 2026-12-14"},
        {"es", review({{"2026-12-14", "second reader"}}), "no self-review, second reader 2026-12-14"},
        {"it", review({{"2026-11-02", "self"}, {"2026-12-13", "self"}, {"2026-12-01", "second reader"}}),
         "self-reviewed 2026-12-13, second reader 2026-12-01"},
        {"nl", Json(), "NOT reviewed"},
    };
    // All five columns are changed first, then a single listing run checks them together.
    for (const auto& c : cases) {
        Json data = read(c.column);
        if (c.records.is_null())
            data.erase("_reviewed");
        else
            data["_reviewed"] = c.records;
        write(c.column, data);
    }
    const RunResult result = runGenerator("--input-dir " + input().string() + " --list-languages");
    ASSERT_EQ(result.status, 0) << result.output;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        // Searching for a newline, the code and a blank finds the start of a whole line for that
        // column. The first line of output could not match, but none of these columns comes first.
        const auto start = result.output.find("\n" + c.column + " ");
        ASSERT_NE(start, std::string::npos) << result.output;
        // Takes the text from after the newline up to the next one. When there is no next newline,
        // the length wraps to a huge value and substr keeps the rest of the output.
        const std::string line = result.output.substr(start + 1, result.output.find('\n', start + 1) - start - 1);
        // Compares only the end of the line with the expected wording. std::min keeps substr in
        // range when the line is shorter than expected.
        EXPECT_EQ(line.substr(line.size() - std::min(line.size(), c.expected.size())), c.expected) << line;
    }
}

} // namespace
