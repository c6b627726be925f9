/*
 * Levelled logging through one process-wide level and one process-wide sink. log() filters by the
 * level, write() skips that filter, and both build a record and hand it, under the sink mutex, to
 * the installed sink or else to standard error. The level is an atomic read without the lock, so
 * any thread can change it. FailureRunLog counts consecutive failures of one operation and writes
 * the first at error level, the rest at debug level, and the ending success at info level.
 */
#include "app/qor_app/Utility/Logger.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace lumora::app {

namespace {

std::atomic<LogLevel> g_level{LogLevel::off};
std::mutex g_sinkMutex;
LogSink g_sink;

const char* LevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::verbose: return "V";
    case LogLevel::debug: return "D";
    case LogLevel::info: return "I";
    case LogLevel::warn: return "W";
    case LogLevel::error: return "E";
    case LogLevel::off: break;
    }
    return "?";
}

} // namespace

Logger::Logger(std::string tag) : m_tag(std::move(tag)) {}

void Logger::log(LogLevel level, const std::string& message) const
{
    // The order of the enumerators is the filter: with the level at warn, info and below are
    // dropped, and with off every level below off is dropped.
    if (level < g_level.load(std::memory_order_relaxed))
        return;
    write(level, message);
}

void Logger::write(LogLevel level, const std::string& message) const
{
    // A record at off is never written, not even through write().
    if (level == LogLevel::off)
        return;
    LogRecord record{level, m_tag, message};
    // The lock is held across the sink call, so records from different threads reach the sink one
    // at a time and never while SetLogSink swaps it.
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    if (g_sink)
        g_sink(record);
    else
        std::fprintf(stderr, "[%s] %s: %s\n", LevelName(level), m_tag.c_str(), message.c_str());
}

FailureRunLog::FailureRunLog(Logger logger, std::string operation)
    : m_logger(std::move(logger)), m_operation(std::move(operation))
{
}

void FailureRunLog::failed(const std::string& reason)
{
    ++m_failures;
    // Example: three failures and then a success give one error line, two debug lines ("2 in a
    // row", "3 in a row"), and the info line "... after 3 failures".
    if (m_failures == 1)
        m_logger.e(m_operation + " failed: " + reason + " (repeats are logged at debug level until it succeeds)");
    else
        m_logger.d(m_operation + " failed again (" + std::to_string(m_failures) + " in a row): " + reason);
}

void FailureRunLog::succeeded()
{
    // A success with no failure before it writes nothing.
    if (m_failures == 0)
        return;
    m_logger.i(m_operation + " succeeded again after " + std::to_string(m_failures) +
               (m_failures == 1 ? " failure" : " failures"));
    m_failures = 0;
}

void SetLogLevel(LogLevel level) { g_level.store(level, std::memory_order_relaxed); }

LogLevel CurrentLogLevel() { return g_level.load(std::memory_order_relaxed); }

void SetLogSink(LogSink sink)
{
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    g_sink = std::move(sink);
}

} // namespace lumora::app
