#pragma once
// The stored count of wrong connection codes and the end of a running
// lock-out.
#include <QDateTime>
#include <memory>
#include <optional>
#include <string>

#include "Base/LumoraExport.h"
#include "app/qor_app/Entity/LockUntilText.h"
#include "app/qor_app/Model/Gateway/PersistenceService.h"

namespace lumora::app {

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
