#pragma once
// Levels of the converter's log; each carries a label and a numeric value.
#include <string>
#include <string_view>

namespace qdf_conv {

enum class LogLevel { verbose, debug, info, warn, error };

// "Verbose", "Debug", "Info", "Warn", "Error".
std::string_view label(LogLevel level);
// 1000, 2000, 3000, 4000, 5000.
int value(LogLevel level);
// The member name ("verbose", ...).
std::string_view name(LogLevel level);
// "LogLevel." followed by the member name.
std::string toString(LogLevel level);

} // namespace qdf_conv
