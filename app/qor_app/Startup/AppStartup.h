#pragma once
// How the application starts and ends: the root object's theme and display
// language, the main window's start once the wizard is done, the exit
// sequence, and the start sequence the runner calls.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppLocale.h"
#include "Base/LumoraExport.h"
#include "app/qor_app/Model/UseCase/GoogleAnalyticsUseCase.h"
#include "app/qor_app/Model/UseCase/StartupUsecase.h"
#include "app/qor_app/UI/ViewModel/ViewModelInterfaces.h"
#include "app/qor_app/UI/View/WindowService.h"

class QApplication;
class QWidget;

namespace lumora::app {

// The root application object: theme values, the supported locales and the
// choice of display language.
struct LUMORA_EXPORT MainApp {
    static constexpr const char* kFontFamily = "Noto Sans CJK JP";
    static constexpr unsigned kPrimaryColor = 0xFFECF1FF;  // (236, 241, 255)
    static constexpr unsigned kDividerColor = 0xFF475FFF;  // (71, 95, 255)
    static constexpr unsigned kHoverColor = 0xFFFFFFFF;
    static constexpr unsigned kHighlightColor = 0x66FFFFFF; // white, alpha 102
    static constexpr unsigned kHintColor = 0xFFABABAB;
    static constexpr unsigned kButtonBackground = 0xFF475FFF;
    static constexpr unsigned kButtonForeground = 0xFFFFFFFF;
    static constexpr unsigned kButtonDisabledBackground = 0xFFB3B3FF;
    static constexpr unsigned kButtonDisabledForeground = 0xFFE0E0E0;
    static constexpr int kButtonCornerRadius = 112;

    // The 35 supported locales in their order.
    static const QList<qor_app::AppLocale>& supportedLocales();
    // The display language for the device locale (the first preferred one,
    // or none) and the whole preferred list.
    static qor_app::AppLocale resolveLocale(const std::optional<qor_app::AppLocale>& device,
                                            const std::vector<qor_app::AppLocale>& preferred);
    // The toolkit's basic resolution: the first preferred locale that matches
    // a supported one by language, script and country, then by language and
    // script, then by language and country, then by language alone.
    static std::optional<qor_app::AppLocale> basicResolution(const std::vector<qor_app::AppLocale>& preferred);
    // The preferred list of the platform (QLocale::uiLanguages()).
    static std::vector<qor_app::AppLocale> platformPreferredLocales();
    // Font, palette and button style of the theme.
    static void applyTheme(QApplication& application);
};

// The main window's start, run once after the body's first frame (the body
// has saved the application version by then).
struct LUMORA_EXPORT MainWindowStart {
    static constexpr int kWidth = 532;
    static constexpr int kHeight = 645;
    static constexpr int kResidentOffset = 61;
    static constexpr std::chrono::milliseconds kShowDelay{200};
    static constexpr const char* kTitle = "Corvane Lumora";

    AppWindowServiceIF& window;
    SystemTrayManagerIF& tray;
    SettingViewManagerIF& settings;
    StartupUsecase& startup;
    // The wizard flag the body read when it was made; unset: the tray's now.
    std::optional<bool> isWizardShown = std::nullopt;

    Task<void> run();

private:
    Task<void> normalSetUp();
    void setFixedSize();
};

// What the body does at every rebuild: the tray's init, then the two options.
LUMORA_EXPORT Task<void> RefreshTray(SystemTrayManagerIF& tray, ProviderRef& ref, ConnectionManagerIF& connectionManager,
                                     SettingViewManagerIF& settings);

// The exit sequence: the connection's end and the engine's release, the
// analytics' end, then the tray icon's removal.
LUMORA_EXPORT Task<void> RunExitSequence(ConnectionManagerIF* connectionManager, GoogleAnalyticsManagerIF& analytics,
                                         SystemTrayManagerIF& tray);

// The main window's start and exit routines the body calls, over the
// application's tray, analytics, settings and login-item use case.
class LUMORA_EXPORT AppMainWindowRoutines final : public MainWindowRoutinesIF {
public:
    AppMainWindowRoutines(SystemTrayManagerIF& tray, GoogleAnalyticsManagerIF& analytics,
                          std::shared_ptr<SettingViewManagerIF> settings, std::shared_ptr<StartupUsecase> startup);
    Task<void> startMainWindow(AppWindowServiceIF& window, bool isWizardShown) override;
    Task<void> runExitSequence(ConnectionManagerIF& connectionManager) override;
    // Whether an exit sequence has started and not yet ended.
    bool exitSequenceRunning() const { return *m_exitSequenceRunning; }

private:
    std::shared_ptr<bool> m_exitSequenceRunning = std::make_shared<bool>(false);
    SystemTrayManagerIF& m_tray;
    GoogleAnalyticsManagerIF& m_analytics;
    std::shared_ptr<SettingViewManagerIF> m_settings;
    std::shared_ptr<StartupUsecase> m_startup;
    Logger m_logger{"AppStartup"};
};

// Registers the login-item use case for "com.corvane.projector.lumora".
LUMORA_EXPORT void setupStartupUsecaseSingleton();

// The start sequence of the application in `rootWindow`; the runner calls it
// once its Qt application runs. A second instance ends the process with
// exit code 0 before anything is shown. Otherwise the screens are mounted in
// `rootWindow` (the texts' scope, then the wizard or the body), and the body
// starts the connection manager and the main window.
LUMORA_EXPORT Task<void> RunApplication(QWidget& rootWindow);

// The exit sequence once the toolkit's event loop cannot turn again (see
// RunExitSequenceWithoutEventLoop in AppEntry.h): asks for the exit and
// delivers the loop's hand-overs until the sequence has ended, for at most
// `limit`, then releases the engine directly if it has not.
LUMORA_EXPORT bool RunExitSequenceWithoutLoop(std::chrono::milliseconds limit);

// The screens mounted by the last RunApplication (null before, or after the
// window went away); for tests.
LUMORA_EXPORT QWidget* MountedAppViewForTesting();

} // namespace lumora::app
