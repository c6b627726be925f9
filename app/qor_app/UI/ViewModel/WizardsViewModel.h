#pragma once
// The first-run wizard's view model: which pages are still due, published as
// `initWizardViewModelProvider`, and the answers stored through the
// application-initialise use case.
#include <functional>
#include <memory>

#include "Base/LumoraExport.h"
#include "app/qor_app/Model/UseCase/GoogleAnalyticsUseCase.h"
#include "app/qor_app/UI/State/StateNotifier.h"
#include "app/qor_app/UI/ViewModel/ViewModelInterfaces.h"

namespace lumora::app {

class LUMORA_EXPORT WizardsViewModel final : public StateNotifier<WizardsState>, public WizardsViewModelIF {
public:
    using State = WizardsState;
    // `useCase` null: createAppInitializeUseCase(). `closeWindow` null:
    // closes the application's active window.
    explicit WizardsViewModel(std::shared_ptr<AppInitializeUseCaseIF> useCase = nullptr,
                              std::function<void()> closeWindow = nullptr);

    const WizardsState& wizardsState() const override { return state(); }
    Task<void> initialize() override;
    Task<void> agreePrivacyStatement() override;
    void disagreePrivacyStatement() override;
    Task<void> agreeUsageSurvey(bool allowed) override;
    Task<void> selectResident(bool resident) override;
    Task<void> selectSaveLocation(std::string path) override;

private:
    std::shared_ptr<AppInitializeUseCaseIF> m_useCase;
    std::function<void()> m_closeWindow;
};

LUMORA_EXPORT extern const NotifierProvider<WizardsViewModel> initWizardViewModelProvider;

} // namespace lumora::app
