/*
 * Shows one child page at a time, filling the view, chosen from the wizard flags.
 * ChooseAppViewPage turns a WizardsState into a page, a screen-view name and whether the tray is
 * told the wizard is shown, and rebuild applies that choice. The constructor subscribes rebuild to
 * state changes, builds once, then starts the view model's initialization, whose published flags
 * later run rebuild again. The subscription is cancelled on destruction, so no later change calls
 * rebuild on a destroyed view.
 */
#include "app/qor_app/UI/View/AppView.h"

#include "app/qor_app/UI/View/InitWizardView/InitWizardView.h"
#include "app/qor_app/UI/ViewModel/AppStartViewModels.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

const char* AppViewPageName(AppViewPage page)
{
    switch (page) {
    case AppViewPage::PrivacyStatement:
        return "PrivavcyStatementView";
    case AppViewPage::UsageSurvey:
        return "UsageSurveyView";
    case AppViewPage::Body:
        return "AppBody";
    case AppViewPage::SaveLocation:
        return "SaveLocationView";
    case AppViewPage::Resident:
        return "ResidentView";
    }
    return "";
}

// The tests run in a fixed order, so an earlier flag wins: for example, privacy and usage survey
// clear, save location set and resident clear give SaveLocation with screen view "SaveLocation"
// and no tray change.
AppViewChoice ChooseAppViewPage(const WizardsState& state)
{
    if (state.showPrivacyStatementView)
        return {AppViewPage::PrivacyStatement, nullptr, false};
    if (state.showUsageSurveyView)
        return {AppViewPage::UsageSurvey, nullptr, false};
    if (!state.showSaveLocationView)
        return {AppViewPage::Body, "Main", false};
    if (!state.showResidentAppView)
        return {AppViewPage::SaveLocation, "SaveLocation", false};
    return {AppViewPage::Resident, "Resident", true};
}

QWidget* MakePlaceholderWizardPage(AppViewPage page)
{
    auto* widget = new QWidget;
    widget->setObjectName(AppViewPageName(page));
    return widget;
}

AppView::AppView(AppViewServices services, QWidget* parent) : QWidget(parent), m_services(std::move(services))
{
    setObjectName("AppView");
    // Positions are fixed left and right in every language; right-to-left
    // text still runs right-to-left inside its labels.
    setLayoutDirection(Qt::LeftToRight);
    if (m_services.watchWizards)
        m_watch = m_services.watchWizards([this]() { rebuild(); });
    rebuild();
    // The wizard view model publishes its four flags once it has read them.
    if (m_services.wizards)
        FireAndForget(m_services.wizards->initialize(), Logger("AppView"), "WizardsViewModel.initialize");
}

AppView::~AppView()
{
    m_watch.cancel();
}

void AppView::rebuild()
{
    const WizardsState state = m_services.wizards ? m_services.wizards->wizardsState() : WizardsState{};
    const AppViewChoice choice = ChooseAppViewPage(state);
    // The tray and analytics calls happen on every rebuild, including one that keeps the current
    // page.
    if (choice.setsWizardShown && m_services.tray)
        m_services.tray->setWizardShown(true);
    if (choice.screenView && m_services.analytics)
        m_services.analytics->sendScreenView(choice.screenView);
    if (m_hasChild && m_child && choice.page == m_current)
        return; // the same page stays, with its state
    m_current = choice.page;
    // deleteLater keeps the old page alive until the event loop runs, so it can still be hidden
    // below, after the new page is shown.
    if (m_child)
        m_child->deleteLater();
    QWidget* next = nullptr;
    // A given body maker or page maker wins; wizard pages fall back to MakeInitWizardPage, and the
    // body falls back to an empty named placeholder.
    if (choice.page == AppViewPage::Body && m_services.makeBody)
        next = m_services.makeBody();
    else if (choice.page != AppViewPage::Body && m_services.makeWizardPage)
        next = m_services.makeWizardPage(choice.page);
    else if (choice.page != AppViewPage::Body)
        next = MakeInitWizardPage(defaultWizardServices(), choice.page);
    else
        next = MakePlaceholderWizardPage(choice.page);
    next->setParent(this);
    next->setGeometry(rect());
    next->show();
    if (m_child)
        m_child->hide();
    m_child = next;
    m_hasChild = true;
}

InitWizardServices AppView::defaultWizardServices() const
{
    InitWizardServices services;
    services.wizards = m_services.wizards;
    services.analytics = m_services.analytics;
    services.appInitialize = AppRecordsViewModel::FromServiceLocator();
    return services;
}

void AppView::resizeEvent(QResizeEvent*)
{
    if (m_child)
        m_child->setGeometry(QRect(QPoint(0, 0), m_child->size().expandedTo(size()).boundedTo(size())));
}

} // namespace lumora::app
