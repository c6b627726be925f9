#pragma once
// The view models of the options, the start records and the login item: each
// hands the screens' calls to its use case.
#include <memory>

#include "Base/LumoraExport.h"
#include "app/qor_app/Model/UseCase/AppOptionUsecase.h"
#include "app/qor_app/Model/UseCase/GoogleAnalyticsUseCase.h"
#include "app/qor_app/Model/UseCase/StartupUsecase.h"
#include "app/qor_app/UI/ViewModel/ViewModelInterfaces.h"

namespace lumora::app {

class LUMORA_EXPORT AppOptionsViewModel final : public AppOptionsViewModelIF {
public:
    // Over the service locator's AppOptionUseCaseIF.
    AppOptionsViewModel();
    explicit AppOptionsViewModel(std::shared_ptr<AppOptionUseCaseIF> useCase);

    Task<AppOption> getAppOption() override;
    Task<void> setAppOption(AppOption option) override;

private:
    std::shared_ptr<AppOptionUseCaseIF> m_useCase;
};

class LUMORA_EXPORT AppRecordsViewModel final : public AppRecordsViewModelIF {
public:
    explicit AppRecordsViewModel(std::shared_ptr<AppInitializeUseCaseIF> useCase);
    // Over the service locator's AppInitializeUseCaseIF; null when none is registered.
    static std::shared_ptr<AppRecordsViewModelIF> FromServiceLocator();

    Task<bool> checkPrivacyStatement() override;
    Task<void> saveCurrentAppVersion(std::string version) override;

private:
    std::shared_ptr<AppInitializeUseCaseIF> m_useCase;
};

class LUMORA_EXPORT LoginItemViewModel final : public LoginItemViewModelIF {
public:
    explicit LoginItemViewModel(std::shared_ptr<StartupUsecase> useCase);

    Task<void> updateStartup(bool wanted) override;

private:
    std::shared_ptr<StartupUsecase> m_useCase;
};

} // namespace lumora::app
