/*
 * Works out which first-run wizard pages are due and stores each answer through the app-initialise
 * use case. initialize fills all four flags of WizardsState. Each later step awaits its save and
 * then clears only its own flag.
 */
#include "app/qor_app/UI/ViewModel/WizardsViewModel.h"

#include <QApplication>
#include <QWidget>

#include "app/qor_app/Model/UseCase/AppInitializeUseCase.h"

namespace lumora::app {

// The provider builds the view model with the default use case and the active-window close.
const NotifierProvider<WizardsViewModel> initWizardViewModelProvider{
    "initWizardViewModelProvider", []() { return std::make_unique<WizardsViewModel>(); }};

WizardsViewModel::WizardsViewModel(std::shared_ptr<AppInitializeUseCaseIF> useCase, std::function<void()> closeWindow)
    : StateNotifier(WizardsState{}), m_useCase(useCase ? std::move(useCase) : createAppInitializeUseCase()),
      m_closeWindow(std::move(closeWindow))
{
}

Task<void> WizardsViewModel::initialize()
{
    const bool privacy = co_await m_useCase->checkPrivacyStatement();
    const bool usage = co_await m_useCase->checkUsageSurveyAnswered();
    // The resident page is always marked due here; no stored value is read for it.
    const bool resident = true;
    const bool saveLocation = co_await m_useCase->checkSaveFolderPath();
    setState(WizardsState{privacy, usage, resident, saveLocation});
}

Task<void> WizardsViewModel::agreePrivacyStatement()
{
    co_await m_useCase->savePrivacyStatementVer();
    // copyWith's first argument is the privacy flag. The std::nullopt placeholders in the later
    // steps leave the earlier flags as they are.
    setState(state().copyWith(false));
}

void WizardsViewModel::disagreePrivacyStatement()
{
    // An injected close wins. Otherwise the active window is closed, and nothing happens when
    // there is none.
    if (m_closeWindow) {
        m_closeWindow();
        return;
    }
    if (QWidget* window = QApplication::activeWindow())
        window->close();
}

Task<void> WizardsViewModel::agreeUsageSurvey(bool allowed)
{
    co_await m_useCase->saveUsageSurveyAnsweredParam(allowed);
    co_await m_useCase->saveUsageSurverAnsweredVer();
    setState(state().copyWith(std::nullopt, false));
}

Task<void> WizardsViewModel::selectResident(bool resident)
{
    co_await m_useCase->saveIsResident(resident);
    setState(state().copyWith(std::nullopt, std::nullopt, false));
}

Task<void> WizardsViewModel::selectSaveLocation(std::string path)
{
    co_await m_useCase->saveSaveFolderPath(std::move(path));
    setState(state().copyWith(std::nullopt, std::nullopt, std::nullopt, false));
}

} // namespace lumora::app
