/*
 * Formats each log line with printf rules and sends it to syslog, or to a sink a test installed.
 */
#include "Uninstaller/SystemLog.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <utility>
#include <vector>

namespace lumora::uninstaller {

namespace {
LogSink& TestSink()
{
    static LogSink sink;
    return sink;
}
} // namespace

void OpenSystemLog(const char* programName)
{
    // LOG_PERROR copies every message to standard error as well; LOG_USER is the facility.
    openlog(programName, LOG_PERROR, LOG_USER);
}

void LogLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf only measures, and it consumes the va_list it is given, so it works on a
    // copy and `args` stays intact for the real write.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A negative length from a formatting error gives a one-byte buffer, so an empty line is still
    // logged.
    std::vector<char> text(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    // Lines go to syslog through "%s", so a percent sign in the formatted text is not read as a
    // format a second time.
    if (TestSink())
        TestSink()(text.data());
    else
        syslog(LOG_NOTICE, "%s", text.data());
}

LogSink InstallLogSinkForTesting(LogSink sink)
{
    return std::exchange(TestSink(), std::move(sink));
}

} // namespace lumora::uninstaller
