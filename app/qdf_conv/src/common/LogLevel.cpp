/*
 * Maps each log level to its member name, display label and numeric weight, all read from one
 * table indexed by the enum's ordinal.
 */
#include "common/LogLevel.h"

namespace qdf_conv {

namespace {

struct LevelInfo {
    std::string_view name;
    std::string_view label;
    int value;
};

constexpr LevelInfo kLevels[] = {
    {"verbose", "Verbose", 1000},
    {"debug", "Debug", 2000},
    {"info", "Info", 3000},
    {"warn", "Warn", 4000},
    {"error", "Error", 5000},
};

// Indexes kLevels by the enumerator's ordinal, so the table rows must stay in the same order as
// the LogLevel members.
const LevelInfo& info(LogLevel level)
{
    return kLevels[static_cast<int>(level)];
}

} // namespace

std::string_view label(LogLevel level) { return info(level).label; }
int value(LogLevel level) { return info(level).value; }
std::string_view name(LogLevel level) { return info(level).name; }

std::string toString(LogLevel level)
{
    return "LogLevel." + std::string(name(level));
}

} // namespace qdf_conv
