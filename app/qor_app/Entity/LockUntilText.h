#pragma once
// The written form of the end of a connection-code lock-out, as the
// preference store keeps it and the logs show it.
#include <QDateTime>
#include <optional>
#include <string>

#include "Base/LumoraExport.h"

namespace lumora::app {

// "2025-03-04 10:15:30.123": local time, no zone, three fraction digits (six
// when the microseconds are not zero, which a millisecond clock never has).
LUMORA_EXPORT std::string LockUntilText(const QDateTime& time);
// Reads that form back (a "T" or a blank between date and time, up to six
// fraction digits) as local time; none for anything else.
LUMORA_EXPORT std::optional<QDateTime> ParseLockUntil(const std::string& text);

} // namespace lumora::app
