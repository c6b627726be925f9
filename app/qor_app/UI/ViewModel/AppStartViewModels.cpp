/*
 * Three thin view models, each awaiting its use case and passing back the use case's result or
 * completion. The default options model and `FromServiceLocator` take their use cases from the
 * service locator. `FromServiceLocator` checks the registration first and returns null when none
 * is registered.
 */
#include "app/qor_app/UI/ViewModel/AppStartViewModels.h"

#include "app/qor_app/Utility/ServiceLocator.h"

namespace lumora::app {

// Delegates to the injecting constructor, taking the locator's use case without first checking
// that one is registered.
AppOptionsViewModel::AppOptionsViewModel() : AppOptionsViewModel(ServiceLocator::instance().get<AppOptionUseCaseIF>())
{
}

AppOptionsViewModel::AppOptionsViewModel(std::shared_ptr<AppOptionUseCaseIF> useCase) : m_useCase(std::move(useCase))
{
}

Task<AppOption> AppOptionsViewModel::getAppOption() { co_return co_await m_useCase->getAppOption(); }

// The option is taken by value, so the caller's copy is untouched while the use case works on its
// own.
Task<void> AppOptionsViewModel::setAppOption(AppOption option) { co_await m_useCase->setAppOption(option); }

AppRecordsViewModel::AppRecordsViewModel(std::shared_ptr<AppInitializeUseCaseIF> useCase)
    : m_useCase(std::move(useCase))
{
}

std::shared_ptr<AppRecordsViewModelIF> AppRecordsViewModel::FromServiceLocator()
{
    auto& locator = ServiceLocator::instance();
    // Returning null here avoids calling `get` for a type the locator does not hold.
    if (!locator.isRegistered<AppInitializeUseCaseIF>())
        return nullptr;
    return std::make_shared<AppRecordsViewModel>(locator.get<AppInitializeUseCaseIF>());
}

Task<bool> AppRecordsViewModel::checkPrivacyStatement() { co_return co_await m_useCase->checkPrivacyStatement(); }

Task<void> AppRecordsViewModel::saveCurrentAppVersion(std::string version)
{
    // The version string is moved into the use case's call rather than copied.
    co_await m_useCase->saveCurrentAppVersion(std::move(version));
}

LoginItemViewModel::LoginItemViewModel(std::shared_ptr<StartupUsecase> useCase) : m_useCase(std::move(useCase)) {}

Task<void> LoginItemViewModel::updateStartup(bool wanted) { co_await m_useCase->updateStartup(wanted); }

} // namespace lumora::app
