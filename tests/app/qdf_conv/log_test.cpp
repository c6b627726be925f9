// The converter's log records and exception family.
#include "LogCapture.h"
#include "common/Exceptions.h"
#include "common/Log.h"
#include "common/LogLevel.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace qdf_conv {
namespace {

// Each level's label, numeric value and string form, checked over all five levels.
TEST(LogLevelTest, LabelsValuesAndTextForms)
{
    struct Case {
        LogLevel level;
        const char* label;
        int value;
        const char* text;
    };
    const Case cases[] = {
        {LogLevel::verbose, "Verbose", 1000, "LogLevel.verbose"},
        {LogLevel::debug, "Debug", 2000, "LogLevel.debug"},
        {LogLevel::info, "Info", 3000, "LogLevel.info"},
        {LogLevel::warn, "Warn", 4000, "LogLevel.warn"},
        {LogLevel::error, "Error", 5000, "LogLevel.error"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(label(c.level), c.label);
        EXPECT_EQ(value(c.level), c.value);
        EXPECT_EQ(toString(c.level), c.text);
    }
}

// Each call writes one record named "Qdf2Convert." plus the level label. Its text is JSON with the
// message and, only when data is passed, a data member.
TEST(LogTest, RecordNameAndJsonTextPerCall)
{
    // Resets the logger to its configured defaults, so a level left by another test cannot filter
    // these records.
    Log::config();
    test::LogCapture capture;
    Json data = Json::object();
    data["files"] = 3;
    data["name"] = "a";

    Log::verbose("v", data);
    Log::debug("d", data);
    Log::debug("d2");
    Log::info("i");
    Log::warn("w", data);
    Log::error("e");

    // Six calls give six records in call order. Calls without data have no data key at all.
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 6u);
    const std::pair<const char*, const char*> expected[] = {
        {"Qdf2Convert.Verbose", R"({"message":"v","data":{"files":3,"name":"a"}})"},
        {"Qdf2Convert.Debug", R"({"message":"d","data":{"files":3,"name":"a"}})"},
        {"Qdf2Convert.Debug", R"({"message":"d2"})"},
        {"Qdf2Convert.Info", R"({"message":"i"})"},
        {"Qdf2Convert.Warn", R"({"message":"w","data":{"files":3,"name":"a"}})"},
        {"Qdf2Convert.Error", R"({"message":"e"})"},
    };
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].name, expected[i].first);
        EXPECT_EQ(records[i].text, expected[i].second);
        EXPECT_FALSE(records[i].error);
        EXPECT_TRUE(records[i].stackTrace.empty());
    }
}

// Keys keep the order they were set in, z before a before m, and are not sorted.
TEST(LogTest, DataKeepsInsertionOrder)
{
    Log::config();
    test::LogCapture capture;
    Json data = Json::object();
    data["z"] = 1;
    data["a"] = 2;
    data["m"] = 3;
    Log::debug("ordered", data);
    // The first record is taken with at(), so a missing record throws instead of reading out of
    // range.
    EXPECT_EQ(capture.records().at(0).text, R"({"message":"ordered","data":{"z":1,"a":2,"m":3}})");
}

// An error passed with the call is kept apart from the JSON text, and a stack trace is attached.
TEST(LogTest, ErrorCarriesTheErrorAndAStackTrace)
{
    Log::config();
    test::LogCapture capture;
    const SvgParseException error("Unsupported LengthType. LengthType.px");
    // Data is given as nullopt, so the text holds only the message.
    Log::error("Failed while parsing SVG file.", std::nullopt, &error);

    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, "Qdf2Convert.Error");
    // The exception's message goes into the record's error field, not into the JSON text.
    EXPECT_EQ(records[0].text, R"({"message":"Failed while parsing SVG file."})");
    ASSERT_TRUE(records[0].error);
    EXPECT_EQ(*records[0].error, "Unsupported LengthType. LengthType.px");
    EXPECT_FALSE(records[0].stackTrace.empty());
}

// Records below the output level are dropped, and config resets the level to verbose.
TEST(LogTest, OutputLevelFiltersAndConfigRestoresVerbose)
{
    test::LogCapture capture;
    // With the level at warn, only the warn and error calls pass, which makes two records.
    Log::setOutputLevel(LogLevel::warn);
    Log::verbose("v", std::nullopt);
    Log::debug("d");
    Log::info("i");
    Log::warn("w");
    Log::error("e");
    EXPECT_EQ(capture.records().size(), 2u);

    // After config the level is verbose again, so the verbose call that follows is the third
    // record.
    Log::config();
    EXPECT_EQ(Log::outputLevel(), LogLevel::verbose);
    EXPECT_EQ(Log::tag(), "Qdf2Convert");
    Log::verbose("v", std::nullopt);
    EXPECT_EQ(capture.records().size(), 3u);
}

// Invalid UTF-8 bytes in the message or the data must not make logging throw, and the record is
// still written.
TEST(LogTest, TextThatIsNotUtf8DoesNotThrow)
{
    Log::config();
    test::LogCapture capture;
    Json data = Json::object();
    data["element"] = std::string("<rect id=\"\xE9\"/>");
    // 0xFF and a lone 0xE9 are not valid UTF-8 sequences.
    EXPECT_NO_THROW(Log::warn(std::string("bad \xFF byte"), data));
    EXPECT_EQ(capture.records().size(), 1u);
}

// Every exception is caught as BaseException. message(), toString() and what() all give the same
// text, and the casts show which families each one belongs to.
TEST(ExceptionTest, MessagesAndHierarchy)
{
    struct Case {
        std::function<void()> raise;
        const char* message;
        bool isLibrary;
        bool isSvgParse;
    };
    const Case cases[] = {
        {[] { throw Qdf2Exception(); }, "", false, false},
        {[] { throw LibraryInitializeException(); }, "Failed to load library.", true, false},
        {[] { throw LibraryProcessException(); }, "Failed to generate presentation file.", true, false},
        {[] { throw SvgParseException("bad rect"); }, "bad rect", false, true},
        {[] { throw SvgTransformParseException("bad matrix"); }, "bad matrix", false, true},
    };
    for (const Case& c : cases) {
        try {
            c.raise();
            ADD_FAILURE() << "nothing thrown";
        } catch (const BaseException& error) {
            EXPECT_EQ(error.message(), c.message);
            EXPECT_EQ(error.toString(), c.message);
            EXPECT_STREQ(error.what(), c.message);
            // Only the two library exceptions are LibraryException. Both SVG exceptions count as
            // SvgParseException and SvgException.
            EXPECT_EQ(dynamic_cast<const LibraryException*>(&error) != nullptr, c.isLibrary) << c.message;
            EXPECT_EQ(dynamic_cast<const SvgParseException*>(&error) != nullptr, c.isSvgParse) << c.message;
            EXPECT_EQ(dynamic_cast<const SvgException*>(&error) != nullptr, c.isSvgParse) << c.message;
        }
    }
}

} // namespace
} // namespace qdf_conv
