#pragma once
// The stored count of wrong connection codes and the end of a running
// lock-out.
#include <QDateTime>
#include <memory>
#include <optional>
#include <string>

#include "Base/LumoraExport.h"
#include "app/qor_app/Model/Gateway/PersistenceService.h"

namespace lumora::app {

// "2025-03-04 10:15:30.123": local time, no zone, three fraction digits (six
// when the microseconds are not zero, which a millisecond clock never has).
LUMORA_EXPORT std::string LockUntilText(const QDateTime& time);
// Reads that form back (a "T" or a blank between date and time, up to six
// fraction digits) as local time; none for anything else.
LUMORA_EXPORT std::optional<QDateTime> ParseLockUntil(const std::string& text);

class LUMORA_EXPORT ConnectionCodeLimitUsecase {
public:
    explicit ConnectionCodeLimitUsecase(Logger logger);
    ConnectionCodeLimitUsecase(std::shared_ptr<PersistenceServiceIF> persistenceService, Logger logger);

    Task<int> getConnectionCodeAttemptCount();
    Task<void> setConnectionCodeAttemptCount(int count);
    Task<std::optional<QDateTime>> getLockUntil();
    Task<void> setLockUntil(std::optional<QDateTime> time);

private:
    std::shared_ptr<PersistenceServiceIF> _persistenceService;
    Logger _logger;
};

} // namespace lumora::app
