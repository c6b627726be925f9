/*
 * Answers the first-run wizard's questions from the preference store and records each answer
 * there. The check methods return true while a page is still due: a stored version below 1, an
 * empty save-folder path, or any load that throws, logged as a warning. getUsageSurveyParam
 * returns true only for a stored 1 and false on failure. Every save goes through saveInt or
 * saveText, which log a failed write and swallow it, so no save ever throws to the wizard.
 */
#include "app/qor_app/Model/UseCase/AppInitializeUseCase.h"

#include "app/qor_app/Entity/PreferenceKeys.h"

namespace lumora::app {

namespace keys = preference_keys;

AppInitializeUseCase::AppInitializeUseCase(Logger logger, std::shared_ptr<PersistenceServiceIF> persistence)
    : m_logger(std::move(logger)), m_persistence(std::move(persistence))
{
}

// A stored 0 or any negative version gives true and the statement is shown; after
// savePrivacyStatementVer stores 1, this returns false.
Task<bool> AppInitializeUseCase::checkPrivacyStatement()
{
    try {
        const int64_t version = co_await m_persistence->loadIntDataLocal(std::string(keys::LastCheckedPrivacyStatementVersion.name));
        co_return version < 1;
    } catch (const std::exception& error) {
        // A failed read means the page is shown again rather than skipped.
        LogLoadFailure(m_logger, LogLevel::warn, "checkPrivacyStatement", error);
        co_return true;
    }
}

Task<bool> AppInitializeUseCase::checkUsageSurveyAnswered()
{
    try {
        const int64_t version = co_await m_persistence->loadIntDataLocal(std::string(keys::LastResearchUsageSituationVersion.name));
        co_return version < 1;
    } catch (const std::exception& error) {
        LogLoadFailure(m_logger, LogLevel::warn, "checkUsageSurveyAnswered", error);
        co_return true;
    }
}

Task<bool> AppInitializeUseCase::checkSaveFolderPath()
{
    try {
        const std::string path = co_await m_persistence->loadStrDataLocal(std::string(keys::AnnotationFileFolderPath.name));
        // Only an empty text counts as unset; any non-empty path, even one that no longer exists,
        // passes.
        co_return path.empty();
    } catch (const std::exception& error) {
        LogLoadFailure(m_logger, LogLevel::warn, "checkSaveFolderPath", error);
        co_return true;
    }
}

Task<bool> AppInitializeUseCase::getUsageSurveyParam()
{
    try {
        const int64_t value = co_await m_persistence->loadIntDataLocal(std::string(keys::ResearchUsageSituation.name));
        // Only exactly 1 counts as consent: 0, 2 or a failed load all give false.
        co_return value == 1;
    } catch (const std::exception& error) {
        LogLoadFailure(m_logger, LogLevel::warn, "getUsageSurveyParam", error);
        co_return false;
    }
}

// Shared by every integer save: a failure is logged as an error with the key and cause, then
// dropped.
Task<void> AppInitializeUseCase::saveInt(const char* key, int64_t value)
{
    try {
        co_await m_persistence->saveIntDataLocal(key, value);
    } catch (const std::exception& error) {
        m_logger.e(std::string("Failed to save ") + key + ": " + error.what());
    }
}

Task<void> AppInitializeUseCase::saveText(const char* key, std::string value)
{
    try {
        co_await m_persistence->saveStrDataLocal(key, std::move(value));
    } catch (const std::exception& error) {
        m_logger.e(std::string("Failed to save ") + key + ": " + error.what());
    }
}

Task<void> AppInitializeUseCase::savePrivacyStatementVer()
{
    // Stores 1, the value the check compares against, so the next checkPrivacyStatement returns
    // false.
    co_await saveInt(keys::LastCheckedPrivacyStatementVersion.name.data(), 1);
}

Task<void> AppInitializeUseCase::saveUsageSurverAnsweredVer()
{
    co_await saveInt(keys::LastResearchUsageSituationVersion.name.data(), 1);
}

Task<void> AppInitializeUseCase::saveUsageSurveyAnsweredParam(bool allowed)
{
    // Booleans are stored as 1 or 0, matching the exact test for 1 in getUsageSurveyParam.
    co_await saveInt(keys::ResearchUsageSituation.name.data(), allowed ? 1 : 0);
}

Task<void> AppInitializeUseCase::saveIsResident(bool resident)
{
    co_await saveInt(keys::ResidentApp.name.data(), resident ? 1 : 0);
}

Task<void> AppInitializeUseCase::saveSaveFolderPath(std::string path)
{
    co_await saveText(keys::AnnotationFileFolderPath.name.data(), std::move(path));
}

Task<void> AppInitializeUseCase::saveCurrentAppVersion(std::string version)
{
    co_await saveText(keys::CurrentAppVersion.name.data(), std::move(version));
}

std::shared_ptr<AppInitializeUseCaseIF> createAppInitializeUseCase()
{
    // Each call builds a new use case over a new persistence service, each with its own logger
    // name.
    return std::make_shared<AppInitializeUseCase>(
        Logger("AppInitializeUseCase"), PersistenceServiceFactory::createPersistenceService(Logger("PersistenceService")));
}

} // namespace lumora::app
