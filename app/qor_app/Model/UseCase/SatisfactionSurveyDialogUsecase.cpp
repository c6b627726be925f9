/*
 * Keeps the satisfaction survey's two flags as integers in local persistence under fixed keys.
 * Reads go through readFlag, which caches a true result in a member, and writes go through write,
 * which logs any error and swallows it.
 */
#include "app/qor_app/Model/UseCase/SatisfactionSurveyDialogUsecase.h"

namespace lumora::app {

SatisfactionSurveyDialogUsecase::SatisfactionSurveyDialogUsecase(Logger logger)
    : SatisfactionSurveyDialogUsecase(PersistenceServiceFactory::createPersistenceService(logger), logger)
{
}

SatisfactionSurveyDialogUsecase::SatisfactionSurveyDialogUsecase(
    std::shared_ptr<PersistenceServiceIF> persistenceService, Logger logger)
    : m_persistenceService(std::move(persistenceService)), m_logger(std::move(logger))
{
}

// Only a stored value of exactly 1 sets the cache. Any other value returns false without caching,
// so a later call asks storage again.
Task<bool> SatisfactionSurveyDialogUsecase::readFlag(const char* key, bool& cached)
{
    if (cached)
        co_return true;
    try {
        if (co_await m_persistenceService->loadIntDataLocal(key) == 1)
            cached = true;
    } catch (const std::exception& error) {
        // On a load error the current cache is returned, which is false here because a true cache
        // returns early.
        LogLoadFailure(m_logger, LogLevel::error, std::string("Failed to load ") + key, error);
    }
    co_return bool(cached);
}

// The caller is never told that a save failed; the error is only logged.
Task<void> SatisfactionSurveyDialogUsecase::write(const char* key, int64_t value)
{
    try {
        co_await m_persistenceService->saveIntDataLocal(key, value);
    } catch (const std::exception& error) {
        m_logger.e(std::string("Failed to save ") + key + ": " + error.what());
    }
}

Task<bool> SatisfactionSurveyDialogUsecase::getNotShowSatisfactionSurveyDialogFlag()
{
    co_return co_await readFlag("NotShowSatisfactionDialog", m_notShow);
}

Task<bool> SatisfactionSurveyDialogUsecase::getAnsweredSatisfactionSurveyFlag()
{
    co_return co_await readFlag("SatisfactionAlreadyAnswered", m_answered);
}

Task<void> SatisfactionSurveyDialogUsecase::saveAnsweredSatisfactionSurveyFlag()
{
    co_await write("SatisfactionAlreadyAnswered", 1);
}

Task<void> SatisfactionSurveyDialogUsecase::saveNotShowSatisfactionSurveyDialogFlag(bool flag)
{
    // Only 1 or 0 is written, so readFlag sees true just after a save with true.
    co_await write("NotShowSatisfactionDialog", flag ? 1 : 0);
}

} // namespace lumora::app
