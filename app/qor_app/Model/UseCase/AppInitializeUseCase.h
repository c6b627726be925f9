#pragma once
// The first-run wizard's answers in the preference store: which pages are
// still due, and storing each answer. A store failure counts as "page due"
// (checks) or "no consent" (survey answer), and is only logged on saves.
#include <memory>
#include <string>

#include "Base/LumoraExport.h"
#include "app/qor_app/Model/Gateway/PersistenceService.h"
#include "app/qor_app/Model/UseCase/GoogleAnalyticsUseCase.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

class LUMORA_EXPORT AppInitializeUseCase final : public AppInitializeUseCaseIF {
public:
    static constexpr const char* kCurrentAppVersion = "1.02";

    AppInitializeUseCase(Logger logger, std::shared_ptr<PersistenceServiceIF> persistence);
    Task<bool> checkPrivacyStatement() override;
    Task<bool> checkUsageSurveyAnswered() override;
    Task<bool> checkSaveFolderPath() override;
    Task<bool> getUsageSurveyParam() override;
    Task<void> savePrivacyStatementVer() override;
    Task<void> saveUsageSurverAnsweredVer() override;
    Task<void> saveUsageSurveyAnsweredParam(bool allowed) override;
    Task<void> saveIsResident(bool resident) override;
    Task<void> saveSaveFolderPath(std::string path) override;
    Task<void> saveCurrentAppVersion(std::string version) override;

private:
    Task<void> saveInt(const char* key, int64_t value);
    Task<void> saveText(const char* key, std::string value);

    Logger m_logger;
    std::shared_ptr<PersistenceServiceIF> m_persistence;
};

// Over the application's preference store.
LUMORA_EXPORT std::shared_ptr<AppInitializeUseCaseIF> createAppInitializeUseCase();

} // namespace lumora::app
