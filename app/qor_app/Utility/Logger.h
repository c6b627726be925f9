#pragma once
// The levelled logger every class of the application holds. It is configured
// to write nothing at any level; tests install a sink to capture the records.
#include <functional>
#include <string>

#include "Engine/common/LumoraExport.h"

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
    const std::string& tag() const { return m_tag; }

private:
    std::string m_tag;
};

// The lowest level that is written; `off` (the default) writes nothing.
LUMORA_EXPORT void SetLogLevel(LogLevel level);
LUMORA_EXPORT LogLevel CurrentLogLevel();
// Where written records go (standard error when none is set).
LUMORA_EXPORT void SetLogSink(LogSink sink);

} // namespace lumora::app
