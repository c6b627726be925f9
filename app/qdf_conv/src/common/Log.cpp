/*
 * Keeps the converter's log settings in one shared, mutex-guarded state and turns each call into a
 * LogRecord for the current sink. Every level method funnels into Log::log. It filters by the
 * output level, builds the JSON text and, for errors, the error text and a stack trace, then calls
 * the sink outside the lock. DeferredLog holds lines back until flush replays them through
 * Log::log.
 */
#include "common/Log.h"

#include "common/Exceptions.h"

#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>

namespace qdf_conv {

namespace {

constexpr const char* kTag = "Qdf2Convert";

// The log's process-wide settings; records may come from any thread.
struct LogState {
    std::mutex mutex;
    // Verbose by default, so every record passes until config or setOutputLevel raises the level.
    LogLevel outputLevel = LogLevel::verbose;
    std::string tag = kTag;
    LogSink sink = Log::defaultSink();
};

LogState& state()
{
    // A function-local static, built on first use, with thread-safe initialisation.
    static LogState instance;
    return instance;
}

std::string currentStackTrace()
{
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    // backtrace_symbols returns one malloc'd block, released here with free; when it fails, every
    // frame shows "?".
    std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count), &std::free);
    std::string trace;
    // Starting at index 1 numbers the caller as #0.
    for (int i = 1; i < count; ++i) { // frame 0 is this function
        trace += "#" + std::to_string(i - 1) + " ";
        trace += symbols ? symbols.get()[i] : "?";
        trace += '\n';
    }
    return trace;
}

std::string formatTime(std::chrono::system_clock::time_point time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    // to_time_t drops the fraction, so the milliseconds come from the epoch count modulo 1000; the
    // result reads like "2024-01-02 12:03:04.007".
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
    std::tm local{};
    // localtime_r writes into a local struct, so threads logging at once share no buffer.
    localtime_r(&seconds, &local);
    // Room for any int in every field, so the compiler can see nothing is cut.
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    return text;
}

} // namespace

void Log::config(LogLevel outputLevel)
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.outputLevel = outputLevel;
    // config also resets the tag to its fixed value.
    s.tag = kTag;
}

void Log::verbose(const std::string& message, const std::optional<Json>& data)
{
    log(LogLevel::verbose, message, data);
}

void Log::debug(const std::string& message, const std::optional<Json>& data)
{
    log(LogLevel::debug, message, data);
}

void Log::info(const std::string& message)
{
    log(LogLevel::info, message, std::nullopt);
}

void Log::warn(const std::string& message, const std::optional<Json>& data)
{
    log(LogLevel::warn, message, data);
}

void Log::error(const std::string& message, const std::optional<Json>& data, const std::exception* error)
{
    log(LogLevel::error, message, data, error);
}

void Log::log(LogLevel level, const std::string& message, const std::optional<Json>& data,
              const std::exception* error)
{
    LogState& s = state();
    LogSink sink;
    LogRecord record;
    {
        std::lock_guard lock(s.mutex);
        // A level below the output level, or an empty sink, drops the record before any formatting
        // is done.
        if (value(level) < value(s.outputLevel) || !s.sink)
            return;
        // The sink is copied so it can run after the lock is released; a sink that logs or calls
        // setSink therefore does not deadlock on the mutex.
        sink = s.sink;
        // The name is the tag, a dot and the level's label.
        record.name = s.tag + "." + std::string(label(level));
    }
    record.level = level;
    record.time = std::chrono::system_clock::now();
    // The text is a JSON object with "message" first and "data" after it only when data is given.
    Json text = Json::object();
    text["message"] = message;
    if (data)
        text["data"] = *data;
    // Text that is not valid UTF-8 (an ISO 8859-1 page's bytes) must not
    // make logging throw.
    record.text = text.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (error) {
        // The error text and stack trace are taken at this point, so the trace begins inside the
        // logging code.
        record.error = errorText(*error);
        record.stackTrace = currentStackTrace();
    }
    sink(record);
}

LogLevel Log::outputLevel()
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    return s.outputLevel;
}

void Log::setOutputLevel(LogLevel level)
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.outputLevel = level;
}

std::string Log::tag()
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    return s.tag;
}

LogSink Log::setSink(LogSink sink)
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    // The swap hands the previous sink back to the caller; installing an empty sink silences
    // logging.
    std::swap(s.sink, sink);
    return sink;
}

LogSink Log::defaultSink()
{
    return [](const LogRecord& record) {
        // One line holds the time, the bracketed name and the JSON text; the error and the trace
        // follow on their own lines when present.
        std::string line = formatTime(record.time) + " [" + record.name + "] " + record.text;
        if (record.error)
            line += "\n  error: " + *record.error + "\n" + record.stackTrace;
        std::fprintf(stderr, "%s\n", line.c_str());
    };
}

void DeferredLog::add(LogLevel level, std::string message, std::optional<Json> data)
{
    m_lines.push_back({level, std::move(message), std::move(data)});
}

void DeferredLog::flush()
{
    std::vector<Line> lines;
    // The lines are moved out before replaying, so the deferred list is empty during the replay
    // and lines added while flushing wait for the next flush.
    lines.swap(m_lines);
    for (const Line& line : lines)
        Log::log(line.level, line.message, line.data);
}

} // namespace qdf_conv
