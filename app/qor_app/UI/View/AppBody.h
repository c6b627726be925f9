#pragma once
// The main window's content: fixed 532 x 645, the title bar over the stack of
// the five main pages, the one connection manager all pages share, and the
// answer to the platform's request to quit.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "Base/LumoraExport.h"
#include "app/qor_app/UI/State/StateNotifier.h"
#include "app/qor_app/UI/View/PageStack.h"
#include "app/qor_app/UI/View/WindowService.h"
#include "app/qor_app/UI/ViewModel/ViewModelInterfaces.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

class WindowTitleBar;

// The five main pages, in page-list order.
enum class MainPage { MainView = 0, AnotherConnectionView = 1, SettingView = 2, VersionInfoView = 3, SettingFolderView = 4 };
LUMORA_EXPORT const char* MainPageName(int index);

// What each page is given (callbacks take nothing and return nothing).
struct MainPageArguments {
    ConnectionManagerIF* connectionManager = nullptr; // MainView, AnotherConnectionView, SettingView
    std::function<void()> openOtherMethods;           // MainView: pushPage(1)
    std::function<void()> openSettings;               // MainView: pushPage(2)
    std::function<void()> back;                       // every other page: popPage
    std::function<void()> openSaveLocationSettings;   // SettingView: pushPage(4)
    std::function<void()> openVersionInformation;     // SettingView: pushPage(3)
    std::optional<Logger> logger;                     // MainView, AnotherConnectionView
    ProviderContainer* container = nullptr;           // every page: the observable states
    // Every page: made under it, so that it reads the window's texts as it
    // builds itself (the page stack takes it in afterwards).
    QWidget* parent = nullptr;
};

// Makes the widget of page `index` from its arguments (called each time the
// page comes into view).
using MainPageMaker = std::function<QWidget*(int index, const MainPageArguments& arguments)>;
// The pages until their own screens exist: empty, named pages (the other
// connection methods page is the real one once it has its states and manager).
LUMORA_EXPORT QWidget* MakePlaceholderMainPage(int index, const MainPageArguments& arguments);
// The pages that exist (the main page), else the placeholders.
LUMORA_EXPORT QWidget* MakeAppMainPage(int index, const MainPageArguments& arguments);

struct AppBodyServices {
    ProviderContainer* container = nullptr;
    std::shared_ptr<AppOptionsViewModelIF> appOptions;
    std::shared_ptr<AppRecordsViewModelIF> appInitialize;
    SystemTrayManagerIF* tray = nullptr;
    GoogleAnalyticsManagerIF* analytics = nullptr;
    MainWindowRoutinesIF* routines = nullptr;
    // The connection manager of the body: its context (dialogs stand over
    // it), the provider access and the body's logger.
    std::function<std::unique_ptr<ConnectionManagerIF>(QWidget* context, ProviderRef& ref, Logger logger)>
        makeConnectionManager;
    // The window services over the body's window (default: QtAppWindowService).
    std::function<std::unique_ptr<AppWindowServiceIF>(QWidget* window)> makeWindowService;
    // Null: the settings, version and save-location pages over these
    // services, and the main and other-methods pages.
    MainPageMaker makePage;
    // The login item the settings page updates (may be null).
    std::shared_ptr<LoginItemViewModelIF> startup;
};

class LUMORA_EXPORT AppBody : public QWidget, public ConnectionManagerHolder {
public:
    static constexpr int windowWidth = 532;
    static constexpr int windowHeight = 645;
    static constexpr const char* appVersion = "1.02";

    AppBody(AppBodyServices services, QWidget* parent = nullptr);
    ~AppBody() override;

    void pushPage(int index);
    void popPage();

    PageStack* pager() const { return m_pager; }
    WindowTitleBar* titleBar() const { return m_titleBar; }
    ConnectionManagerIF* connectionManager() const override { return connectionManager_.get(); }
    AppWindowServiceIF* windowService() const { return m_window.get(); }
    bool isWizardShownAtCreation() const { return m_isWizardShown; }
    const Logger& logger() const { return _logger; }
    bool transparentEffect() const { return m_transparentEffect; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void attachFirstTime();
    void rebuild();
    void afterFirstFrame();
    Task<void> readOptionsForTray();
    Task<bool> _onExitRequested();
    std::vector<PageStack::PageBuilder> makePageList();
    MainPageMaker defaultPageMaker() const;

    AppBodyServices m_services;
    ProviderRef m_ref;
    std::unique_ptr<AppWindowServiceIF> m_window;
    bool m_isWizardShown = false;
    bool m_transparentEffect = false;
    bool m_firstFrameDone = false;
    Logger _logger;
    std::unique_ptr<ConnectionManagerIF> connectionManager_;
    Subscription _listener;
    WindowTitleBar* m_titleBar = nullptr;
    PageStack* m_pager = nullptr;
};

} // namespace lumora::app
