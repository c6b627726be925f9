#pragma once
// The content of the application's root: one page of the first-run wizard or
// the main window's body, chosen from WizardsState at every rebuild.
#include <functional>
#include <memory>

#include <QPointer>
#include <QWidget>

#include "Base/LumoraExport.h"
#include "app/qor_app/UI/State/StateNotifier.h"
#include "app/qor_app/UI/ViewModel/ViewModelInterfaces.h"

namespace lumora::app {

struct InitWizardServices;

// The pages AppView chooses between, in the order it tests them.
enum class AppViewPage { PrivacyStatement, UsageSurvey, Body, SaveLocation, Resident };
LUMORA_EXPORT const char* AppViewPageName(AppViewPage page);

struct AppViewChoice {
    AppViewPage page;
    const char* screenView; // sent before the page is shown, or null
    bool setsWizardShown;   // the tray manager's isWizardShown becomes true
};
// The choice for a WizardsState (privacy, usage survey, save location clear
// -> body, resident clear -> save location, else resident).
LUMORA_EXPORT AppViewChoice ChooseAppViewPage(const WizardsState& state);

struct AppViewServices {
    WizardsViewModelIF* wizards = nullptr;
    // Registers a callback run after every change of WizardsState.
    std::function<Subscription(std::function<void()> changed)> watchWizards;
    SystemTrayManagerIF* tray = nullptr;
    GoogleAnalyticsManagerIF* analytics = nullptr;
    // Makes the main window's body (AppBody) when the body is chosen.
    std::function<QWidget*()> makeBody;
    // Makes a first-run wizard page (placeholders until the wizard's screens).
    std::function<QWidget*(AppViewPage page)> makeWizardPage;
};

// The wizard pages until their own screens exist: empty, named pages.
LUMORA_EXPORT QWidget* MakePlaceholderWizardPage(AppViewPage page);

class LUMORA_EXPORT AppView : public QWidget {
public:
    explicit AppView(AppViewServices services, QWidget* parent = nullptr);
    ~AppView() override;

    AppViewPage currentPage() const { return m_current; }
    QWidget* currentWidget() const { return m_child; }
    // Chooses the page from the current WizardsState.
    void rebuild();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The wizard pages' services when no page maker is given.
    InitWizardServices defaultWizardServices() const;

    AppViewServices m_services;
    Subscription m_watch;
    AppViewPage m_current = AppViewPage::PrivacyStatement;
    QPointer<QWidget> m_child;
    bool m_hasChild = false;
};

} // namespace lumora::app
