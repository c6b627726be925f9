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
#include "app/qor_app/Utility/AppWindowService.h"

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

// The main window's start, run once when its body is first set up.
struct LUMORA_EXPORT MainWindowStart {
    static constexpr int kWidth = 532;
    static constexpr int kHeight = 645;
    static constexpr int kResidentOffset = 61;
    static constexpr std::chrono::milliseconds kShowDelay{200};
    static constexpr const char* kTitle = "Corvane Lumora";

    AppWindowService& window;
    SystemTrayManagerIF& tray;
    SettingViewManagerIF& settings;
    StartupUsecase& startup;
    AppInitializeUseCaseIF& appInitialize;

    Task<void> run();

private:
    Task<void> normalSetUp();
};

// What the body does at every rebuild: the tray's init, then the two options.
LUMORA_EXPORT Task<void> RefreshTray(SystemTrayManagerIF& tray, ProviderRef& ref, ConnectionManagerIF& connectionManager,
                                     SettingViewManagerIF& settings);

// The exit sequence: the connection's end and the engine's release, the
// analytics' end, then the tray icon's removal.
LUMORA_EXPORT Task<void> RunExitSequence(ConnectionManagerIF* connectionManager, GoogleAnalyticsManagerIF& analytics,
                                         SystemTrayManagerIF& tray);

// Registers the login-item use case for "com.corvane.projector.lumora".
LUMORA_EXPORT void setupStartupUsecaseSingleton();

// The start sequence of the application in `rootWindow`; the runner calls it
// once its Qt application runs. A second instance ends the process with
// exit code 0 before anything is shown.
LUMORA_EXPORT Task<void> RunApplication(QWidget& rootWindow);

} // namespace lumora::app
