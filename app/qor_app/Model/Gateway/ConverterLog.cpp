/*
 * Translates log levels between the converter and the application. It also builds a sink that
 * moves each converter record onto the UI thread and writes it under the converter's tag.
 */
#include "app/qor_app/Model/Gateway/ConverterLog.h"

#include "app/qor_app/Utility/UiHandoff.h"

namespace lumora::app {

namespace {

// A value outside the listed levels is treated as an error.
LogLevel ApplicationLevel(qdf_conv::LogLevel level)
{
    switch (level) {
    case qdf_conv::LogLevel::verbose: return LogLevel::verbose;
    case qdf_conv::LogLevel::debug: return LogLevel::debug;
    case qdf_conv::LogLevel::info: return LogLevel::info;
    case qdf_conv::LogLevel::warn: return LogLevel::warn;
    case qdf_conv::LogLevel::error: return LogLevel::error;
    }
    return LogLevel::error;
}

// When a record carries an error, the error text and stack trace are appended on the following
// lines.
std::string MessageOf(const qdf_conv::LogRecord& record)
{
    std::string message = record.text;
    if (record.error)
        message += "\n  error: " + *record.error + "\n" + record.stackTrace;
    return message;
}

} // namespace

// Warn, error and off all map to warn. The converter therefore always emits at least its warnings
// and errors; for example, an application logging only errors still receives the converter's
// warnings.
qdf_conv::LogLevel ConverterOutputLevel(LogLevel applicationLevel)
{
    switch (applicationLevel) {
    case LogLevel::verbose: return qdf_conv::LogLevel::verbose;
    case LogLevel::debug: return qdf_conv::LogLevel::debug;
    case LogLevel::info: return qdf_conv::LogLevel::info;
    case LogLevel::warn:
    case LogLevel::error:
    case LogLevel::off: break;
    }
    return qdf_conv::LogLevel::warn;
}

qdf_conv::LogSink ConverterRecordsToApplicationLog()
{
    return [](const qdf_conv::LogRecord& record) {
        // The converter logs on its worker and on pool threads; the
        // application's sinks are written for the UI thread.
        RunOnUiThread([level = ApplicationLevel(record.level), message = MessageOf(record)] {
            const Logger logger(qdf_conv::Log::tag());
            if (level >= LogLevel::warn)
                logger.write(level, message);
            else
                logger.log(level, message);
        });
    };
}

} // namespace lumora::app
