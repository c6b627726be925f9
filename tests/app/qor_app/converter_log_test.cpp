// The converter's log inside the application's: its debug, verbose and info
// records follow the application's level (run.sh --verbose), its warnings and
// errors are written at every level, and every record reaches the log's sink
// on the UI thread.
#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <utility>
#include <vector>
#include <zip.h>

#include "app/qor_app/Model/Gateway/ConverterLog.h"
#include "app/qor_app/Model/Gateway/Qdf2Converter.h"
#include "app/qor_app/Utility/Logger.h"
#include "app/qor_app/Utility/UiHandoff.h"
#include "support/AppTestEnvironment.h"
#include "support/EventWaits.h"

namespace {

using namespace lumora::app;
using lumora::test::Wait;
namespace fs = std::filesystem;

constexpr const char* kTag = "Qdf2Convert";
constexpr const char* kUnknownEntryWarning = "Process could not be determined from the file name.";
constexpr const char* kBadPageError = "Failed while parsing SVG file.";

std::string Page(const std::string& size)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"page\" " + size
           + " viewBox=\"0 0 1920 1080\"><rect id=\"box\" x=\"120\" y=\"160\" width=\"480\" height=\"240\" "
             "stroke='rgb(0%,0%,60%)' stroke-width=\"6\" transform='matrix(1,0,0,1,0,0)'/></svg>\n";
}

// A drawing-data file of the given entries, written with libzip.
std::vector<uint8_t> Drawing(const fs::path& folder, const std::vector<std::pair<std::string, std::string>>& entries)
{
    const fs::path path = folder / "drawing.qdf2";
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr) << "libzip error " << error;
    if (!archive)
        return {};
    for (const auto& [name, text] : entries) {
        zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
        EXPECT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0) << name;
    }
    EXPECT_EQ(zip_close(archive), 0);
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct SeenRecord {
    LogRecord record;
    bool onUiThread = false;
};

// Every record the application writes while it lives, at the given level.
class ApplicationLog {
public:
    explicit ApplicationLog(LogLevel level)
    {
        SetLogLevel(level);
        SetLogSink([this, ui = std::this_thread::get_id()](const LogRecord& record) {
            m_seen.push_back({record, std::this_thread::get_id() == ui});
        });
    }
    ~ApplicationLog()
    {
        SetLogSink(nullptr);
        SetLogLevel(LogLevel::off);
    }
    // The converter's records, each checked to have come on the UI thread.
    size_t size() const { return m_seen.size(); }
    std::vector<LogRecord> converterRecords() const
    {
        std::vector<LogRecord> found;
        for (const SeenRecord& seen : m_seen) {
            if (seen.record.tag != kTag)
                continue;
            EXPECT_TRUE(seen.onUiThread) << seen.record.message;
            found.push_back(seen.record);
        }
        return found;
    }

private:
    std::vector<SeenRecord> m_seen;
};

bool Has(const std::vector<LogRecord>& records, LogLevel level, const std::string& text = {})
{
    for (const LogRecord& record : records)
        if (record.level == level && record.message.find(text) != std::string::npos)
            return true;
    return false;
}

// A whole presentation through the application's converter: one file with
// an entry the converter does not know (a warning), one whose page it cannot
// read (an error), then the conversion (debug and verbose records).
void ConvertWithAWarningAndAnError(const fs::path& folder)
{
    const auto good = Drawing(folder, {{"page_1.svg", Page(R"(width="1920pt" height="1080pt")")}, {"notes.txt", "x"}});
    const auto bad = Drawing(folder, {{"page_1.svg", Page(R"(width="1920px" height="1080px")")}});
    {
        Qdf2Converter converter;
        converter.init();
        Wait(converter.addSlide(good));
        EXPECT_ANY_THROW(Wait(converter.addSlide(bad)));
        EXPECT_FALSE(Wait(converter.convertToPptx()).empty());
    }
    // Records of the converter's end, handed over after the last result.
    QCoreApplication::sendPostedEvents();
}

TEST(ConverterLog, DetailFollowsTheApplicationLevelWarningsAndErrorsAlwaysPass)
{
    struct Case {
        LogLevel level;
        bool info, debug, verbose;
    };
    const Case cases[] = {
        {LogLevel::off, false, false, false},  // the application's default
        {LogLevel::warn, false, false, false},
        {LogLevel::error, false, false, false},
        {LogLevel::info, true, false, false},
        {LogLevel::debug, true, true, false},
        {LogLevel::verbose, true, true, true},
    };
    lumora::test::AppTestEnvironment env;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        ApplicationLog log(c.level);
        ConvertWithAWarningAndAnError(env.root().path());
        const std::vector<LogRecord> records = log.converterRecords();
        EXPECT_EQ(Has(records, LogLevel::info), c.info);
        EXPECT_EQ(Has(records, LogLevel::debug), c.debug);
        EXPECT_EQ(Has(records, LogLevel::verbose), c.verbose);
        EXPECT_TRUE(Has(records, LogLevel::warn, kUnknownEntryWarning));
        EXPECT_TRUE(Has(records, LogLevel::error, kBadPageError));
        // The error carries the reader's reason.
        EXPECT_TRUE(Has(records, LogLevel::error, "\n  error: Unsupported LengthType"));
    }
}

// Without a sink the records go to standard error, the terminal of run.sh
// and its log file: at the default level only the warning and the error.
TEST(ConverterLog, TheTerminalGetsOnlyWarningsAndErrorsAtTheDefaultLevel)
{
    lumora::test::AppTestEnvironment env;
    ASSERT_EQ(CurrentLogLevel(), LogLevel::off);
    testing::internal::CaptureStderr();
    ConvertWithAWarningAndAnError(env.root().path());
    const std::string terminal = testing::internal::GetCapturedStderr();
    EXPECT_NE(terminal.find(std::string("[W] Qdf2Convert: ") + R"({"message":")" + kUnknownEntryWarning), std::string::npos)
        << terminal;
    EXPECT_NE(terminal.find(std::string("[E] Qdf2Convert: ") + R"({"message":")" + kBadPageError), std::string::npos)
        << terminal;
    for (const char* detail : {"[I] Qdf2Convert", "[D] Qdf2Convert", "[V] Qdf2Convert", "Qdf2Convert.Debug"})
        EXPECT_EQ(terminal.find(detail), std::string::npos) << detail << " in\n" << terminal;
}

// The converter logs on its worker and on pool threads at once: every record
// reaches the application's sink on the UI thread, each thread's in the order
// it made them, and the application's level still holds for the detail.
TEST(ConverterLog, RecordsOfManyThreadsReachTheSinkOnTheUiThreadInTheirOrder)
{
    constexpr int kThreads = 4;
    constexpr int kRecords = 250;
    ApplicationLog log(LogLevel::off);
    PrepareUiHandoff();
    const qdf_conv::LogSink sink = ConverterRecordsToApplicationLog();
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([&sink, thread] {
            for (int index = 0; index < kRecords; ++index) {
                qdf_conv::LogRecord record;
                record.level = index % 2 ? qdf_conv::LogLevel::error : qdf_conv::LogLevel::warn;
                record.text = std::to_string(thread) + " " + std::to_string(index);
                sink(record);
                record.level = qdf_conv::LogLevel::debug;
                sink(record);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_TRUE(lumora::test::ProcessEventsUntil([&] { return log.size() >= kThreads * kRecords; }));
    lumora::test::DrainEvents();
    const std::vector<LogRecord> records = log.converterRecords();
    ASSERT_EQ(records.size(), static_cast<size_t>(kThreads * kRecords));
    std::vector<int> next(kThreads, 0);
    for (const LogRecord& record : records) {
        const int thread = std::stoi(record.message);
        const int index = std::stoi(record.message.substr(record.message.find(' ') + 1));
        EXPECT_EQ(index, next[thread]++) << record.message;
        EXPECT_EQ(record.level, index % 2 ? LogLevel::error : LogLevel::warn) << record.message;
    }
}

} // namespace
