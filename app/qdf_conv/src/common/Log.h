#pragma once
// The converter's levelled log. Every record is named after the tag and the
// level's label ("Qdf2Convert.Debug"); its text is a JSON object with
// "message" and, when given, "data". Records go to a replaceable sink.
#include "common/Json.h"
#include "common/LogLevel.h"

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qdf_conv {

struct LogRecord {
    std::string name;                              // tag + "." + label
    std::chrono::system_clock::time_point time;
    std::string text;                              // {"message": ..., "data": ...}
    LogLevel level = LogLevel::verbose;
    std::optional<std::string> error;              // the error's text form, when one was given
    std::string stackTrace;                        // captured only with an error
};

using LogSink = std::function<void(const LogRecord&)>;

class Log {
public:
    // The given output level (verbose unless given), tag "Qdf2Convert".
    static void config(LogLevel outputLevel = LogLevel::verbose);

    static void verbose(const std::string& message, const std::optional<Json>& data);
    static void debug(const std::string& message, const std::optional<Json>& data = std::nullopt);
    static void info(const std::string& message);
    static void warn(const std::string& message, const std::optional<Json>& data = std::nullopt);
    static void error(const std::string& message, const std::optional<Json>& data = std::nullopt,
                      const std::exception* error = nullptr);
    static void log(LogLevel level, const std::string& message, const std::optional<Json>& data,
                    const std::exception* error = nullptr);

    static LogLevel outputLevel();
    static void setOutputLevel(LogLevel level);
    static std::string tag();

    // Replaces the sink (the default writes one line per record to stderr)
    // and returns the previous one. A null sink drops every record.
    static LogSink setSink(LogSink sink);
    static LogSink defaultSink();
};

// Log lines held back and written later, in the order they were made: work
// done in parallel (one page each) keeps the log in page order.
class DeferredLog {
public:
    void add(LogLevel level, std::string message, std::optional<Json> data);
    // Writes the held lines to the log (each with the time it is written)
    // and forgets them.
    void flush();

private:
    struct Line {
        LogLevel level;
        std::string message;
        std::optional<Json> data;
    };
    std::vector<Line> m_lines;
};

// Installs a sink for one scope and restores the previous one.
class ScopedLogSink {
public:
    explicit ScopedLogSink(LogSink sink) : m_previous(Log::setSink(std::move(sink))) {}
    ~ScopedLogSink() { Log::setSink(std::move(m_previous)); }
    ScopedLogSink(const ScopedLogSink&) = delete;
    ScopedLogSink& operator=(const ScopedLogSink&) = delete;

private:
    LogSink m_previous;
};

} // namespace qdf_conv
