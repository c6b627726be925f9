/*
 * Loads and saves the count of wrong connection codes and the time a lock-out ends. Every failed
 * load is logged as an error and reads as no limit: a count of 0, or no lock time. A failed save
 * is logged and dropped. The lock time is kept as text, written with LockUntilText and read back
 * with ParseLockUntil, and an empty text means no lock.
 */
#include "app/qor_app/Model/UseCase/ConnectionCodeLimitUsecase.h"

#include "app/qor_app/Entity/PreferenceKeys.h"

namespace lumora::app {

namespace {
// Built once from the preference key names, and used by both load and save, so both reach the same
// entry.
const std::string kCountKey(preference_keys::ConnectionCodeAttemptCount.name);
const std::string kLockUntilKey(preference_keys::ConnectionCodeErrorLockUntil.name);
} // namespace

// Delegates, creating its own persistence service with the same logger.
ConnectionCodeLimitUsecase::ConnectionCodeLimitUsecase(Logger logger)
    : ConnectionCodeLimitUsecase(PersistenceServiceFactory::createPersistenceService(logger), logger)
{
}

ConnectionCodeLimitUsecase::ConnectionCodeLimitUsecase(std::shared_ptr<PersistenceServiceIF> persistenceService,
                                                       Logger logger)
    : _persistenceService(std::move(persistenceService)), _logger(std::move(logger))
{
}

Task<int> ConnectionCodeLimitUsecase::getConnectionCodeAttemptCount()
{
    try {
        // The stored 64-bit value is narrowed to int by static_cast.
        co_return static_cast<int>(co_await _persistenceService->loadIntDataLocal(kCountKey));
    } catch (const std::exception& error) {
        LogLoadFailure(_logger, LogLevel::error, "Failed to load the connection code attempt count", error);
        co_return 0;
    }
}

Task<void> ConnectionCodeLimitUsecase::setConnectionCodeAttemptCount(int count)
{
    try {
        co_await _persistenceService->saveIntDataLocal(kCountKey, count);
    } catch (const std::exception& error) {
        _logger.e(std::string("Failed to save the connection code attempt count: ") + error.what());
    }
}

Task<std::optional<QDateTime>> ConnectionCodeLimitUsecase::getLockUntil()
{
    std::string text;
    try {
        text = co_await _persistenceService->loadStrDataLocal(kLockUntilKey);
    } catch (const std::exception& error) {
        LogLoadFailure(_logger, LogLevel::error, "Failed to load the lock-until time", error);
        co_return std::nullopt;
    }
    if (text.empty())
        co_return std::nullopt;
    // A text that does not parse is logged and the empty result returned, so the caller sees no
    // lock.
    auto parsed = ParseLockUntil(text);
    if (!parsed)
        _logger.e("Failed to parse the lock-until time: " + text);
    co_return parsed;
}

Task<void> ConnectionCodeLimitUsecase::setLockUntil(std::optional<QDateTime> time)
{
    try {
        // Built first: GCC 12 destroys a conditional temporary inside co_await twice.
        std::string text = time ? LockUntilText(*time) : std::string();
        // Saving nullopt writes an empty text, which getLockUntil reads back as no lock; this is
        // how a lock is cleared.
        co_await _persistenceService->saveStrDataLocal(kLockUntilKey, std::move(text));
    } catch (const std::exception& error) {
        _logger.e(std::string("Failed to save the lock-until time: ") + error.what());
    }
}

} // namespace lumora::app
