#pragma once
// The settings view models: the options page and the version page.
#include <memory>

#include "Base/LumoraExport.h"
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

} // namespace lumora::app
