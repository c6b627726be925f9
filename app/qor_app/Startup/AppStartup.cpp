#include "app/qor_app/Startup/AppStartup.h"

#include <QApplication>
#include <QFont>
#include <QLocale>
#include <QPalette>
#include <QTranslator>
#include <QWidget>

#include "AppLocalizations.h"
#include "AppLocalizationsScope.h"
#include "ToolkitTranslations.h"
#include "app/qor_app/Model/Gateway/CheckDuplicateInstance.h"
#include "app/qor_app/Model/UseCase/AppInitializeUseCase.h"
#include "app/qor_app/Model/UseCase/AppOptionUsecase.h"
#include "app/qor_app/UI/State/ConnectionStates.h"
#include "app/qor_app/UI/ViewModel/ConnectionManager.h"
#include "app/qor_app/UI/ViewModel/GoogleAnalyticsManager.h"
#include "app/qor_app/UI/ViewModel/SystemTrayManager.h"
#include "app/qor_app/UI/ViewModel/WizardsViewModel.h"
#include "app/qor_app/Utility/ApplicationExit.h"
#include "app/qor_app/Utility/ServiceLocator.h"
#include "app/qor_app/Utility/SetupSingletons.h"
#include "app/qor_app/Utility/UiHandoff.h"

namespace lumora::app {

std::shared_ptr<SettingViewManagerIF> MakeDefaultSettingViewManager();

using qor_app::AppLocale;

// ---- Display language and theme.

const QList<AppLocale>& MainApp::supportedLocales() { return qor_app::AppLocalizations::supportedLocales(); }

std::optional<AppLocale> MainApp::basicResolution(const std::vector<AppLocale>& preferred)
{
    const auto& supported = supportedLocales();
    for (const auto& wanted : preferred) {
        const QString language = wanted.canonicalLanguageCode();
        auto find = [&](auto matches) -> std::optional<AppLocale> {
            for (const auto& candidate : supported)
                if (candidate.canonicalLanguageCode() == language && matches(candidate))
                    return candidate;
            return std::nullopt;
        };
        if (auto exact = find([&](const AppLocale& c) {
                return c.scriptCode() == wanted.scriptCode() && c.countryCode() == wanted.countryCode();
            }))
            return exact;
        if (!wanted.scriptCode().isEmpty())
            if (auto script = find([&](const AppLocale& c) { return c.scriptCode() == wanted.scriptCode(); }))
                return script;
        if (!wanted.countryCode().isEmpty())
            if (auto country = find([&](const AppLocale& c) { return c.countryCode() == wanted.countryCode(); }))
                return country;
        if (auto plain = find([&](const AppLocale& c) { return c.scriptCode().isEmpty() && c.countryCode().isEmpty(); }))
            return plain;
        if (auto any = find([](const AppLocale&) { return true; }))
            return any;
    }
    return std::nullopt;
}

AppLocale MainApp::resolveLocale(const std::optional<AppLocale>& device, const std::vector<AppLocale>& preferred)
{
    if (!device)
        return AppLocale(QStringLiteral("en"));
    const QString language = device->canonicalLanguageCode();
    for (const auto& candidate : supportedLocales()) {
        if (candidate.canonicalLanguageCode() == language) {
            if (auto resolved = basicResolution(preferred.empty() ? std::vector<AppLocale>{*device} : preferred))
                return *resolved;
            break;
        }
    }
    if (language == QStringLiteral("nn") || language == QStringLiteral("nb"))
        return AppLocale(QStringLiteral("no"));
    if (language == QStringLiteral("wuu") || language == QStringLiteral("yue"))
        return AppLocale(QStringLiteral("zh"), device->scriptCode());
    return AppLocale(QStringLiteral("en"));
}

std::vector<AppLocale> MainApp::platformPreferredLocales()
{
    std::vector<AppLocale> preferred;
    for (const QString& name : QLocale::system().uiLanguages()) {
        if (name == QStringLiteral("C"))
            continue;
        preferred.push_back(AppLocale::fromName(name));
    }
    return preferred;
}

void MainApp::applyTheme(QApplication& application)
{
    QFont font(QString::fromLatin1(kFontFamily));
    application.setFont(font);
    QPalette palette = application.palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(kPrimaryColor));
    palette.setColor(QPalette::Highlight, QColor::fromRgba(kHighlightColor));
    palette.setColor(QPalette::PlaceholderText, QColor::fromRgba(kHintColor));
    palette.setColor(QPalette::Button, QColor::fromRgba(kButtonBackground));
    palette.setColor(QPalette::ButtonText, QColor::fromRgba(kButtonForeground));
    palette.setColor(QPalette::Disabled, QPalette::Button, QColor::fromRgba(kButtonDisabledBackground));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor::fromRgba(kButtonDisabledForeground));
    application.setPalette(palette);
    application.setStyleSheet(QString::fromLatin1(
        "QPushButton { background-color: #475fff; color: white; border: none; border-radius: %1px; }"
        "QPushButton:disabled { background-color: #b3b3ff; color: #e0e0e0; }")
                                  .arg(kButtonCornerRadius));
}

// ---- Main window start.

Task<void> MainWindowStart::normalSetUp()
{
    co_await window.setAppBodyAlignment(0);
    window.setFixedWindowSize(kWidth, kHeight);
    window.setTitle(kTitle);
    AppWindowService* target = &window;
    AppTimerFactory().singleShot(kShowDelay, [target]() { target->show(); });
}

Task<void> MainWindowStart::run()
{
    co_await appInitialize.saveCurrentAppVersion(AppInitializeUseCase::kCurrentAppVersion);
    const AppOption option = co_await settings.getAppOption();
    co_await startup.init(option.isResidentApp);
    const bool wizardShown = tray.isWizardShown();
    if (option.isResidentApp && wizardShown) {
        co_await startup.registerStartupForce();
        co_await window.setAppBodyAlignment(0);
    } else if (option.isResidentApp) {
        co_await window.setAppBodyAlignment(kResidentOffset);
        window.setFixedWindowSize(kWidth, kHeight);
        window.setTitle(kTitle);
        SystemTrayManagerIF* manager = &tray;
        window.whenReady([manager]() { manager->hideAppWindow(); });
    } else if (wizardShown) {
        co_await normalSetUp();
    } else {
        MainWindowStart self = *this;
        window.whenReady([self]() mutable {
            FireAndForget([](MainWindowStart start) -> Task<void> { co_await start.normalSetUp(); }(self),
                          Logger("MainWindowStart"), "normalSetUp");
        });
    }
}

Task<void> RefreshTray(SystemTrayManagerIF& tray, ProviderRef& ref, ConnectionManagerIF& connectionManager,
                       SettingViewManagerIF& settings)
{
    tray.init(ref, connectionManager);
    const AppOption option = co_await settings.getAppOption();
    co_await tray.updateRedidentOption(option.isResidentApp);
    tray.updateHistoryOption(option.isShowHistory);
}

// ---- Exit.

Task<void> RunExitSequence(ConnectionManagerIF* connectionManager, GoogleAnalyticsManagerIF& analytics,
                           SystemTrayManagerIF& tray)
{
    if (connectionManager)
        co_await connectionManager->dispose();
    co_await analytics.dispose();
    tray.dispose();
}

// ---- Start.

namespace {

// What the running application holds from start to exit.
struct ApplicationSession {
    ProviderContainer states;
    std::unique_ptr<ProviderRef> ref;
    std::unique_ptr<ConnectionManager> connectionManager;
    std::unique_ptr<QTranslator> toolkitTexts;
    std::vector<Subscription> logging;
    bool exiting = false;
};

ApplicationSession*& Session()
{
    static ApplicationSession* session = nullptr;
    return session;
}

} // namespace

void setupStartupUsecaseSingleton()
{
    auto service = std::make_shared<StartupServicetMac>("com.corvane.projector.lumora", Logger("StartupService"));
    ServiceLocator::instance().registerSingleton<StartupUsecase>(
        std::make_shared<StartupUsecase>(service, Logger("StartupUsecase")));
}

Task<void> RunApplication(QWidget& rootWindow)
{
    Logger logger("AppStartup");
    PrepareUiHandoff();
    // 2. Duplicate check: nothing is started before it.
    auto checker = createCheckDuplicationUsecase();
    const bool duplicated = co_await checker->isAppDupllicated();
    if (duplicated) {
        logger.i("Another process of this application runs; this one ends");
        QCoreApplication::exit(0);
        co_return;
    }
    // 3. Analytics.
    GoogleAnalyticsManager::Dependencies analyticsDependencies;
    analyticsDependencies.appInitializeUseCase = createAppInitializeUseCase();
    auto analytics = std::make_shared<GoogleAnalyticsManager>(analyticsDependencies);
    GoogleAnalyticsManager::install(analytics);
    co_await analytics->initialize();
    // 4. The singletons, in order.
    setupSingletons();
    setupAppOptionSingleton();
    SystemTrayManager::registerSingleton();
    setupStartupUsecaseSingleton();
    // 5. The window-effect service has nothing to do on this platform.
    ServiceLocator::instance().registerSingleton<AppWindowService>(std::make_shared<QtAppWindowService>(&rootWindow));

    // 6. The root object: theme, display language, texts.
    auto* session = new ApplicationSession;
    Session() = session;
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        MainApp::applyTheme(*application);
    const auto preferred = MainApp::platformPreferredLocales();
    const std::optional<AppLocale> device = preferred.empty() ? std::nullopt : std::optional<AppLocale>(preferred.front());
    const AppLocale locale = MainApp::resolveLocale(device, preferred);
    QLocale::setDefault(qor_app::ToolkitTranslations::toolkitLocale(locale));
    logger.i("Display language: " + locale.toString().toStdString());
    qor_app::AppLocalizationsScope::install(&rootWindow, qor_app::AppLocalizations::delegate.load(locale));
    session->toolkitTexts = qor_app::ToolkitTranslations::load(locale);
    if (session->toolkitTexts)
        QCoreApplication::installTranslator(session->toolkitTexts.get());
    rootWindow.setWindowTitle(QString::fromLatin1(MainWindowStart::kTitle));

    // The states in the log, while the screens are not there to show them.
    session->logging.push_back(session->states.notifier(connectionStateProvider)
                                   .addListener([logger](const ConnectionState&, const ConnectionState& next) {
                                       logger.i("ConnectionState: " + next.toString());
                                   }));

    // The application body.
    session->ref = std::make_unique<ProviderRef>(session->states);
    session->connectionManager =
        std::make_unique<ConnectionManager>(&rootWindow, session->states, Logger("ConnectionManager"));
    ConnectionManager& connectionManager = *session->connectionManager;
    auto tray = ServiceLocator::instance().get<SystemTrayManager>();
    tray->init(qor_app::AppLocalizations::of(&rootWindow), *session->ref, connectionManager);

    InstallApplicationExitHandler([logger]() {
        ApplicationSession* current = Session();
        if (!current || current->exiting)
            return;
        current->exiting = true;
        FireAndForget(
            [](ApplicationSession* current, Logger logger) -> Task<void> {
                logger.i("Exit sequence");
                auto tray = ServiceLocator::instance().get<SystemTrayManager>();
                co_await RunExitSequence(current->connectionManager.get(), AnalyticsManager(), *tray);
                logger.i("Exit sequence done");
                // exit(), not quit(): a quit is itself turned into this request.
                QCoreApplication::exit(0);
            }(current, logger),
            logger, "exit sequence");
    });

    co_await connectionManager.connectionManagerInitialize();
    co_await connectionManager.initialize();

    auto& wizard = session->states.notifier(initWizardViewModelProvider);
    co_await wizard.initialize();
    logger.i("Wizard pages due: " + wizard.state().toString());

    auto settings = MakeDefaultSettingViewManager();
    auto startup = ServiceLocator::instance().get<StartupUsecase>();
    auto window = ServiceLocator::instance().get<AppWindowService>();
    co_await RefreshTray(*tray, *session->ref, connectionManager, *settings);
    MainWindowStart start{*window, *tray, *settings, *startup, *analyticsDependencies.appInitializeUseCase};
    co_await start.run();
}

} // namespace lumora::app
