#pragma once
// The settings view models: the options page, the version page and the
// satisfaction-survey flags.
#include <memory>

#include "Base/LumoraExport.h"
#include "app/qor_app/Model/Gateway/PersistenceService.h"
#include "app/qor_app/Model/UseCase/AppOptionUsecase.h"
#include "app/qor_app/UI/ViewModel/ViewModelInterfaces.h"

namespace lumora::app {

class LUMORA_EXPORT SettingViewManager final : public SettingViewManagerIF {
public:
    // Over the service locator's AppOptionUseCaseIF.
    SettingViewManager();
    explicit SettingViewManager(std::shared_ptr<AppOptionUseCaseIF> useCase);

    Task<AppOption> getAppOption() override;
    Task<void> setAppOption(bool isUsageSurvey, bool isConnectAndProjection, BandwidthControl projectionBand,
                            bool isResidentApp, bool isShowHistory) override;
    Task<void> changeShowHistory(ProviderRef& ref) override;
    Task<void> changeBandwidthControl(ProviderRef& ref, ConnectionManagerIF& connectionManager) override;
    Task<void> changeUsageSurveyEnabled() override;

private:
    std::shared_ptr<AppOptionUseCaseIF> m_useCase;
};

class LUMORA_EXPORT VersionInfoViewManager final : public VersionInfoViewManagerIF {
public:
    Task<bool> checkLatestVersion() override; // there is no update check
    Task<void> openUpdateApp() override;
};

class LUMORA_EXPORT SatisfactionSurveyDialogUsecase {
public:
    explicit SatisfactionSurveyDialogUsecase(Logger logger);
    SatisfactionSurveyDialogUsecase(std::shared_ptr<PersistenceServiceIF> persistenceService, Logger logger);

    // Once read as set, a flag stays true for this instance.
    Task<bool> getNotShowSatisfactionSurveyDialogFlag();
    Task<bool> getAnsweredSatisfactionSurveyFlag();
    Task<void> saveAnsweredSatisfactionSurveyFlag();
    Task<void> saveNotShowSatisfactionSurveyDialogFlag(bool flag);

private:
    Task<bool> readFlag(const char* key, bool& cached);
    Task<void> write(const char* key, int64_t value);

    std::shared_ptr<PersistenceServiceIF> m_persistenceService;
    Logger m_logger;
    bool m_notShow = false;
    bool m_answered = false;
};

} // namespace lumora::app
