#pragma once
// The system log of the uninstaller and the instance probe: syslog with
// LOG_PERROR, so every line also reaches standard error. Tests may take the
// lines instead.
#include <functional>
#include <string>

namespace lumora::uninstaller {

// Names the program in the system log; call once at start-up.
void OpenSystemLog(const char* programName);
// One log line, printf-style.
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

using LogSink = std::function<void(const std::string& line)>;
// Test-only hook: sends the lines to `sink` (empty restores syslog) and
// returns the sink it replaces.
LogSink InstallLogSinkForTesting(LogSink sink);

} // namespace lumora::uninstaller
