#include "app/qor_app/UI/View/AppBody.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "app/qor_app/UI/View/AnotherConnectionView.h"
#include "app/qor_app/UI/View/SettingPages.h"
#include "app/qor_app/UI/View/WindowTitleBar.h"
#include "app/qor_app/UI/Widget/Dialog/DialogHost.h"
#include "app/qor_app/UI/Widget/WidgetLookup.h"
#include "app/qor_app/UI/Widget/Theme.h"

namespace lumora::app {

const char* MainPageName(int index)
{
    static constexpr const char* names[] = {"MainView", "AnotherConnectionView", "SettingView", "VersionInfoView",
                                            "SettingFolderView"};
    return index >= 0 && index < 5 ? names[index] : "";
}

QWidget* MakePlaceholderMainPage(int index, const MainPageArguments& arguments)
{
    if (index == static_cast<int>(MainPage::AnotherConnectionView) && arguments.container &&
        arguments.connectionManager)
        return new AnotherConnectionView(*arguments.container, *arguments.connectionManager, arguments.back,
                                         arguments.logger.value_or(Logger("AnotherConnectionView")),
                                         AnalyticsManager(), arguments.parent);
    auto* page = new QWidget(arguments.parent);
    page->setObjectName(MainPageName(index));
    return page;
}

AppBody::AppBody(AppBodyServices services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)), m_ref(*m_services.container), _logger("AppBody")
{
    setObjectName("AppBody");
    // Positions are fixed left and right in every language; right-to-left
    // text still runs right-to-left inside its labels.
    setLayoutDirection(Qt::LeftToRight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_window = m_services.makeWindowService ? m_services.makeWindowService(this)
                                            : std::make_unique<QtAppWindowService>(this);
    // 1-2. Read the wizard flag; after the wizard the window takes its size at once.
    m_isWizardShown = m_services.tray && m_services.tray->isWizardShown();
    if (m_isWizardShown) {
        const QSize size(windowWidth, windowHeight);
        m_window->setMinimumSize(size);
        m_window->setMaximumSize(size);
        m_window->setSize(size);
    }
    // 3. The after-first-frame work runs once the event loop has drawn the body.
    QTimer::singleShot(0, this, [this]() { afterFirstFrame(); });
    // 4. The transparent material (an opaque base on Linux, see paintEvent).
    m_window->setTransparentEffect();
    m_transparentEffect = true;
    // 5. The logger is the member `_logger`.

    setFixedSize(windowWidth, windowHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_titleBar = new WindowTitleBar(this);
    column->addWidget(m_titleBar);
    m_pager = new PageStack(this);
    column->addWidget(m_pager, 1);
    m_pager->setOnStackChanged([this]() { rebuild(); });

    attachFirstTime();
    rebuild();
}

AppBody::~AppBody()
{
    _listener.cancel();
}

void AppBody::attachFirstTime()
{
    // 1. The connection manager, started without waiting for it.
    if (m_services.makeConnectionManager) {
        connectionManager_ = m_services.makeConnectionManager(this, m_ref, _logger);
        auto start = [](ConnectionManagerIF* manager, QPointer<AppBody> body) -> Task<void> {
            co_await manager->connectionManagerInitialize();
            if (body)
                co_await manager->initialize();
        };
        FireAndForget(start(connectionManager_.get(), QPointer<AppBody>(this)), _logger, "connection manager start");
    }
    // 2. The exit-request listener.
    _listener = ApplicationExitRequests::listen([this]() { return _onExitRequested(); });
    // 3. The five pages; the stack becomes [MainView].
    m_pager->setPages(makePageList(), static_cast<int>(MainPage::MainView));
    // 4. The application version.
    if (m_services.appInitialize)
        FireAndForget(m_services.appInitialize->saveCurrentAppVersion(appVersion), _logger, "saveCurrentAppVersion");
    // 5. The device information.
    if (m_services.analytics)
        m_services.analytics->sendDeviceInfo();
}

std::vector<PageStack::PageBuilder> AppBody::makePageList()
{
    MainPageArguments main;
    main.connectionManager = connectionManager_.get();
    main.openOtherMethods = [this]() { pushPage(1); };
    main.openSettings = [this]() { pushPage(2); };
    main.logger = _logger;

    MainPageArguments other;
    other.connectionManager = connectionManager_.get();
    other.back = [this]() { popPage(); };
    other.logger = _logger;

    MainPageArguments setting;
    setting.connectionManager = connectionManager_.get();
    setting.back = [this]() { popPage(); };
    setting.openSaveLocationSettings = [this]() { pushPage(4); };
    setting.openVersionInformation = [this]() { pushPage(3); };

    MainPageArguments backOnly;
    backOnly.back = [this]() { popPage(); };

    MainPageArguments arguments[] = {main, other, setting, backOnly, backOnly};
    for (auto& argument : arguments)
        argument.container = m_services.container;
    std::vector<PageStack::PageBuilder> pages;
    MainPageMaker make = m_services.makePage ? m_services.makePage : defaultPageMaker();
    for (int index = 0; index < 5; ++index)
        pages.push_back([make, index, arguments = arguments[index], pager = m_pager]() {
            MainPageArguments placed = arguments;
            placed.parent = pager;
            return make(index, placed);
        });
    return pages;
}

MainPageMaker AppBody::defaultPageMaker() const
{
    // The settings, version and save-location pages over the body's
    // services; the main and other-methods pages otherwise.
    SettingPagesServices settings;
    settings.container = m_services.container;
    settings.tray = m_services.tray;
    settings.analytics = m_services.analytics;
    settings.startup = m_services.startup;
    return [settings](int index, const MainPageArguments& arguments) -> QWidget* {
        if (QWidget* page = MakeSettingPage(settings, index, arguments))
            return page;
        return MakeAppMainPage(index, arguments);
    };
}

void AppBody::rebuild()
{
    // 1. The tray follows the texts, the states and the connection manager.
    if (m_services.tray && connectionManager_)
        m_services.tray->init(m_ref, *connectionManager_);
    // 2. The options again, for the tray.
    if (m_services.appOptions)
        FireAndForget(readOptionsForTray(), _logger, "tray options");
    update();
}

Task<void> AppBody::readOptionsForTray()
{
    QPointer<AppBody> self(this);
    auto options = m_services.appOptions;
    SystemTrayManagerIF* tray = m_services.tray;
    const AppOption option = co_await options->getAppOption();
    if (!self || !tray)
        co_return;
    co_await tray->updateRedidentOption(option.isResidentApp);
    if (self)
        tray->updateHistoryOption(option.isShowHistory);
}

void AppBody::afterFirstFrame()
{
    if (m_firstFrameDone)
        return;
    m_firstFrameDone = true;
    if (m_services.routines)
        FireAndForget(m_services.routines->startMainWindow(*m_window, m_isWizardShown), _logger, "main window start");
}

void AppBody::pushPage(int index)
{
    m_pager->pushPage(index);
}

void AppBody::popPage()
{
    m_pager->popPage();
}

Task<bool> AppBody::_onExitRequested()
{
    // Nothing of the body is touched after the wait.
    const Logger logger = _logger;
    MainWindowRoutinesIF* routines = m_services.routines;
    ConnectionManagerIF* manager = connectionManager_.get();
    logger.i("Exit requested");
    // A dialog left open would keep the task awaiting it suspended for ever.
    for (DialogHost* host : ChildrenOfType<DialogHost>(window(), false))
        for (DialogRoute* route : host->routes())
            route->close(0);
    if (routines && manager)
        co_await routines->runExitSequence(*manager);
    logger.i("Exit sequence done: the application quits");
    // The body never refuses an exit request.
    co_return true;
}

void AppBody::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LocaleChange)
        rebuild();
    QWidget::changeEvent(event);
}

void AppBody::paintEvent(QPaintEvent*)
{
    // The window's transparent material has no Linux counterpart: an opaque
    // base in the primary colour lies under the page colours.
    QPainter painter(this);
    painter.fillRect(rect(), Argb(AppTheme::primary));
}

} // namespace lumora::app
