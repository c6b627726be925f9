#pragma once
// The levelled logger every class of the application holds. It is configured
// to write nothing at any level; tests install a sink to capture the records.
#include <functional>
#include <string>

#include "Base/LumoraExport.h"

namespace lumora::app {

enum class LogLevel { verbose, debug, info, warn, error, off };

struct LogRecord {
    LogLevel level;
    std::string tag;
    std::string message;
};

using LogSink = std::function<void(const LogRecord&)>;

class LUMORA_EXPORT Logger {
public:
    explicit Logger(std::string tag = {});
    void v(const std::string& message) const { log(LogLevel::verbose, message); }
    void d(const std::string& message) const { log(LogLevel::debug, message); }
    void i(const std::string& message) const { log(LogLevel::info, message); }
    void w(const std::string& message) const { log(LogLevel::warn, message); }
    void e(const std::string& message) const { log(LogLevel::error, message); }
    void log(LogLevel level, const std::string& message) const;
    // Writes at any level the application logs at, `off` included: for a
    // record its source keeps whatever that level (the converter's warnings
    // and errors).
    void write(LogLevel level, const std::string& message) const;
    const std::string& tag() const { return m_tag; }

private:
    std::string m_tag;
};

// Reports an operation that is repeated on a schedule without writing a line
// per attempt: the first failure of a run at error level, the further
// failures of the run at debug level, and the success that ends the run at
// info level.
class LUMORA_EXPORT FailureRunLog {
public:
    FailureRunLog(Logger logger, std::string operation);
    void failed(const std::string& reason);
    void succeeded();
    // Forgets the run (a new target): the next failure is an error again.
    void reset() { m_failures = 0; }

private:
    Logger m_logger;
    std::string m_operation;
    long m_failures = 0;
};

// The lowest level that is written; `off` (the default) writes nothing.
LUMORA_EXPORT void SetLogLevel(LogLevel level);
LUMORA_EXPORT LogLevel CurrentLogLevel();
// Where written records go (standard error when none is set).
LUMORA_EXPORT void SetLogSink(LogSink sink);

} // namespace lumora::app
