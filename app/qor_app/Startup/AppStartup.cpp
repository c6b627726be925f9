#include "app/qor_app/Startup/AppStartup.h"

#include <QApplication>
#include <QFont>
#include <QLocale>
#include <QPalette>
#include <QTranslator>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <chrono>
#include <thread>

#include "AppLocalizations.h"
#include "AppLocalizationsScope.h"
#include "TextJoin.h"
#include "ToolkitTranslations.h"
#include "app/qor_app/Model/Gateway/CheckDuplicateInstance.h"
#include "app/qor_app/Model/UseCase/AppInitializeUseCase.h"
#include "app/qor_app/Model/UseCase/AppOptionUsecase.h"
#include "app/qor_app/Model/UseCase/QuorvUtilsUseCase.h"
#include "app/qor_app/UI/State/ConnectionStates.h"
#include "app/qor_app/UI/ViewModel/AppStartViewModels.h"
#include "app/qor_app/UI/ViewModel/ConnectionManager.h"
#include "app/qor_app/UI/ViewModel/GoogleAnalyticsManager.h"
#include "app/qor_app/UI/ViewModel/SystemTrayManager.h"
#include "app/qor_app/UI/View/AppBody.h"
#include "app/qor_app/UI/View/AppView.h"
#include "app/qor_app/UI/View/InitWizardView/InitWizardView.h"
#include "app/qor_app/UI/ViewModel/WizardsViewModel.h"
#include "app/qor_app/UI/Widget/Assets.h"
#include "app/qor_app/UI/Widget/Dialog/ConnectionDialogService.h"
#include "app/qor_app/UI/Widget/QtTrayService.h"
#include "app/qor_app/UI/Widget/TextDirection.h"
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

void MainWindowStart::setFixedSize()
{
    const QSize size(kWidth, kHeight);
    window.setMinimumSize(size);
    window.setMaximumSize(size);
    window.setSize(size);
}

Task<void> MainWindowStart::normalSetUp()
{
    co_await window.placeAppBody(0);
    setFixedSize();
    window.setTitle(QString::fromLatin1(kTitle));
    AppWindowServiceIF* target = &window;
    AppTimerFactory().singleShot(kShowDelay, [target]() { target->show(); });
}

Task<void> MainWindowStart::run()
{
    const AppOption option = co_await settings.getAppOption();
    co_await startup.init(option.isResidentApp);
    const bool wizardShown = isWizardShown ? *isWizardShown : tray.isWizardShown();
    if (option.isResidentApp && wizardShown) {
        co_await startup.registerStartupForce();
        co_await window.placeAppBody(0);
    } else if (option.isResidentApp) {
        co_await window.placeAppBody(kResidentOffset);
        setFixedSize();
        window.setTitle(QString::fromLatin1(kTitle));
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

AppMainWindowRoutines::AppMainWindowRoutines(SystemTrayManagerIF& tray, GoogleAnalyticsManagerIF& analytics,
                                             std::shared_ptr<SettingViewManagerIF> settings,
                                             std::shared_ptr<StartupUsecase> startup)
    : m_tray(tray), m_analytics(analytics), m_settings(std::move(settings)), m_startup(std::move(startup))
{
}

Task<void> AppMainWindowRoutines::startMainWindow(AppWindowServiceIF& window, bool isWizardShown)
{
    MainWindowStart start{window, m_tray, *m_settings, *m_startup, isWizardShown};
    co_await start.run();
}

Task<void> AppMainWindowRoutines::runExitSequence(ConnectionManagerIF& connectionManager)
{
    const Logger logger = m_logger;
    // Also when the sequence throws.
    struct Running {
        std::shared_ptr<bool> flag;
        ~Running() { *flag = false; }
    } running{m_exitSequenceRunning};
    *running.flag = true;
    logger.i("Exit sequence");
    co_await RunExitSequence(&connectionManager, m_analytics, m_tray);
    logger.i("Exit sequence done");
}

// ---- Start.

namespace {

// What the running application holds from start to exit.
struct ApplicationSession {
    ProviderContainer states;
    std::unique_ptr<QTranslator> toolkitTexts;
    std::unique_ptr<AppMainWindowRoutines> routines;
    std::vector<Subscription> logging;
    QPointer<QWidget> view;
};

ApplicationSession*& Session()
{
    static ApplicationSession* session = nullptr;
    return session;
}

} // namespace

QWidget* MountedAppViewForTesting() { return Session() ? Session()->view.data() : nullptr; }

// ---- Exit without the event loop.

namespace {

// How often the hand-overs are looked at while the exit sequence waits.
constexpr std::chrono::milliseconds kHandOverInterval{5};
// How long the engine's direct release may wait for hand-overs (the engine's
// own end blocks the UI thread for as long as it takes, besides).
constexpr std::chrono::milliseconds kReleaseLimit{3000};

// Delivers what the UI thread's event loop would deliver to the exit
// sequence: queued calls (worker results among them) and the hand-over
// mailbox's user events (engine events, worker-thread results). Window-system
// events and timers stay behind; repaints would only reach a dead display.
// True once `done` holds, false when `limit` passed first.
bool DeliverHandOversUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::User);
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(kHandOverInterval);
    }
}

} // namespace

bool RunExitSequenceWithoutLoop(std::chrono::milliseconds limit)
{
    const Logger logger("AppStartup");
    ApplicationSession* session = Session();
    AppMainWindowRoutines* routines = session ? session->routines.get() : nullptr;
    logger.i("Exit without the event loop: the display connection is gone");
    // The same request as the tray's exit item and the signals; dropped when
    // a sequence already runs, which is then waited for. Without a body (or
    // its connection manager) nothing was started and the request is
    // answered at once.
    ApplicationExitRequests::request();
    const auto running = [routines] { return routines && routines->exitSequenceRunning(); };
    if (DeliverHandOversUntil([&] { return !running(); }, limit))
        return true;
    logger.e("The exit sequence did not end within " + std::to_string(limit.count()) +
             " ms without the event loop: the engine is released directly");
    // The sequence waits for a timer (the minimum connected time before a
    // disconnect, a drawing-data poll): the connection is ended now, then the
    // engine.
    QuorvUtilsUseCase& useCase = QuorvUtilsUseCase::shared(nullptr);
    if (const int result = useCase.startDisconnect(); result != 0)
        logger.i("startDisconnect result: " + std::to_string(result));
    auto released = std::make_shared<bool>(false);
    FireAndForget(
        [](QuorvUtilsUseCase& useCase, std::shared_ptr<bool> released) -> Task<void> {
            co_await useCase.uninitialize();
            *released = true;
        }(useCase, released),
        logger, "engine release");
    if (DeliverHandOversUntil([&] { return *released; }, kReleaseLimit))
        logger.i("Exit without the event loop done: the engine is released");
    else
        logger.e("The engine's release did not end within " + std::to_string(kReleaseLimit.count()) + " ms");
    return false;
}

void setupStartupUsecaseSingleton()
{
    auto service = std::make_shared<StartupServicetMac>("com.corvane.projector.lumora", Logger("StartupService"));
    ServiceLocator::instance().registerSingleton<StartupUsecase>(
        std::make_shared<StartupUsecase>(service, Logger("StartupUsecase")));
}

namespace {

// Nothing is started before this answer.
Task<bool> AnotherProcessRuns()
{
    auto checker = createCheckDuplicationUsecase();
    const bool duplicated = co_await checker->isAppDupllicated();
    co_return duplicated;
}

// Installs the analytics manager; the start records' use case it was made
// over is returned for the screens.
Task<std::shared_ptr<AppInitializeUseCaseIF>> StartAnalytics()
{
    GoogleAnalyticsManager::Dependencies analyticsDependencies;
    analyticsDependencies.appInitializeUseCase = createAppInitializeUseCase();
    auto analytics = std::make_shared<GoogleAnalyticsManager>(analyticsDependencies);
    GoogleAnalyticsManager::install(analytics);
    co_await analytics->initialize();
    co_return analyticsDependencies.appInitializeUseCase;
}

// In this order: later singletons look up earlier ones.
void RegisterStartSingletons()
{
    setupSingletons();
    setupAppOptionSingleton();
    SystemTrayManager::registerSingleton(std::make_shared<QtTrayService>());
    setupStartupUsecaseSingleton();
}

// The window services of the logic layer (the tray's show and minimise) and
// the dialogs; the window-effect service has nothing to do on this platform.
// The connection dialogs reach the session's state providers, so the session
// is made here, before the dialog service is registered.
ApplicationSession* StartSessionWithWindowServices(QWidget& rootWindow)
{
    auto& locator = ServiceLocator::instance();
    locator.registerSingleton<AppWindowServiceIF>(std::make_shared<QtAppWindowService>(&rootWindow));
    auto* session = new ApplicationSession;
    Session() = session;
    locator.registerSingleton<DialogService>(std::make_shared<ConnectionDialogService>(session->states));
    return session;
}

// The root object: theme, display language, texts, title and icon.
void ApplyThemeAndLanguage(QWidget& rootWindow, ApplicationSession& session, const Logger& logger)
{
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        MainApp::applyTheme(*application);
    const auto preferred = MainApp::platformPreferredLocales();
    const std::optional<AppLocale> device = preferred.empty() ? std::nullopt : std::optional<AppLocale>(preferred.front());
    const AppLocale locale = MainApp::resolveLocale(device, preferred);
    QLocale::setDefault(qor_app::ToolkitTranslations::toolkitLocale(locale));
    logger.i("Display language: " + locale.toString().toStdString());
    qor_app::AppLocalizationsScope::install(&rootWindow, qor_app::AppLocalizations::delegate.load(locale));
    LabelTextDirection::install(&rootWindow, qor_app::LayoutDirectionOf(locale));
    session.toolkitTexts = qor_app::ToolkitTranslations::load(locale);
    if (session.toolkitTexts)
        QCoreApplication::installTranslator(session.toolkitTexts.get());
    rootWindow.setWindowTitle(QString::fromLatin1(MainWindowStart::kTitle));
    // Every window of the application, the folder picker's too; the desktop
    // entry (installed under this name) gives the window manager the rest.
    QApplication::setWindowIcon(ApplicationIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("com.corvane.projector.lumora"));
}

void LogConnectionStates(ApplicationSession& session, const Logger& logger)
{
    session.logging.push_back(session.states.notifier(connectionStateProvider)
                                  .addListener([logger](const ConnectionState&, const ConnectionState& next) {
                                      logger.i("ConnectionState: " + next.toString());
                                  }));
}

// The main window's body, made once the wizard is done.
std::function<QWidget*()> BodyMaker(QWidget& rootWindow, ApplicationSession* session,
                                    std::shared_ptr<SystemTrayManager> tray,
                                    std::shared_ptr<AppInitializeUseCaseIF> appInitialize)
{
    const qor_app::AppLocalizations* texts = qor_app::AppLocalizations::of(&rootWindow);
    return [session, tray, appInitialize, texts, root = QPointer<QWidget>(&rootWindow)]() -> QWidget* {
        AppBodyServices services;
        services.container = &session->states;
        services.appOptions =
            std::make_shared<AppOptionsViewModel>(ServiceLocator::instance().get<AppOptionUseCaseIF>());
        services.appInitialize = appInitialize ? std::make_shared<AppRecordsViewModel>(appInitialize) : nullptr;
        // The settings page keeps the login item in step with "keep running".
        services.startup = std::make_shared<LoginItemViewModel>(ServiceLocator::instance().get<StartupUsecase>());
        services.tray = tray.get();
        services.analytics = &AnalyticsManager();
        services.routines = session->routines.get();
        services.makeConnectionManager = [](QWidget* context, ProviderRef& ref,
                                            Logger logger) -> std::unique_ptr<ConnectionManagerIF> {
            return std::make_unique<ConnectionManager>(context, ref.container(), std::move(logger));
        };
        // The body is made before the view takes it in: its window is the
        // root window, not the body's own top level at this point.
        QPointer<QWidget> window = root;
        services.makeWindowService = [window](QWidget*) -> std::unique_ptr<AppWindowServiceIF> {
            return std::make_unique<QtAppWindowService>(window.data());
        };
        // Made under the root window, whose texts it reads while it builds
        // its pages; the view then takes it in.
        auto* body = new AppBody(std::move(services), window.data());
        // The tray's labels in the display language; the body's rebuilds keep them.
        ProviderRef ref(session->states);
        if (body->connectionManager())
            tray->init(texts, ref, *body->connectionManager());
        return body;
    };
}

// The screens: the wizard's pages until it is done, then the body.
AppViewServices ViewServices(QWidget& rootWindow, ApplicationSession* session,
                             std::shared_ptr<AppInitializeUseCaseIF> appInitialize)
{
    auto& locator = ServiceLocator::instance();
    auto tray = locator.get<SystemTrayManager>();
    session->routines = std::make_unique<AppMainWindowRoutines>(
        *tray, AnalyticsManager(), MakeDefaultSettingViewManager(), locator.get<StartupUsecase>());
    auto& wizards = session->states.notifier(initWizardViewModelProvider);
    AppViewServices view;
    view.wizards = &wizards;
    view.watchWizards = [&wizards](std::function<void()> changed) {
        return wizards.addListener([changed = std::move(changed)](const WizardsState&, const WizardsState&) { changed(); });
    };
    view.tray = tray.get();
    view.analytics = &AnalyticsManager();
    view.makeWizardPage = [wizardsModel = &wizards, appInitialize](AppViewPage page) {
        InitWizardServices services;
        services.wizards = wizardsModel;
        services.analytics = &AnalyticsManager();
        services.appInitialize = appInitialize ? std::make_shared<AppRecordsViewModel>(appInitialize) : nullptr;
        return MakeInitWizardPage(services, page);
    };
    view.makeBody = BodyMaker(rootWindow, session, tray, appInitialize);
    return view;
}

void MountAppView(QWidget& rootWindow, ApplicationSession& session, AppViewServices view)
{
    auto* appView = new AppView(std::move(view), &rootWindow);
    session.view = appView;
    auto* layout = rootWindow.layout();
    if (!layout) {
        layout = new QVBoxLayout(&rootWindow);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(appView);
    appView->show();
}

} // namespace

Task<void> RunApplication(QWidget& rootWindow)
{
    Logger logger("AppStartup");
    PrepareUiHandoff();
    const bool duplicated = co_await AnotherProcessRuns();
    if (duplicated) {
        logger.i("Another process of this application runs; this one ends");
        QCoreApplication::exit(0);
        co_return;
    }
    const std::shared_ptr<AppInitializeUseCaseIF> appInitialize = co_await StartAnalytics();
    RegisterStartSingletons();
    ApplicationSession* session = StartSessionWithWindowServices(rootWindow);
    ApplyThemeAndLanguage(rootWindow, *session, logger);
    LogConnectionStates(*session, logger);
    AppViewServices view = ViewServices(rootWindow, session, appInitialize);
    MountAppView(rootWindow, *session, std::move(view));
    logger.i("Wizard pages due: " + session->states.notifier(initWizardViewModelProvider).state().toString());
    co_return;
}

} // namespace lumora::app
