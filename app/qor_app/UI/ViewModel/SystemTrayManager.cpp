/*
 * Runs the tray of the resident mode. updateRedidentOption creates or destroys the tray and
 * switches the window's close behaviour over a method channel. createTray sets the icon and
 * tooltip, registers this object as the listener and builds the menu. init subscribes to the
 * connection state and the history list, and each change rebuilds the menu while the tray exists.
 * Clicks are reported to analytics, then open the window, start a history connection, disconnect
 * or request exit. The shared m_alive flag lets listeners and suspended coroutines see that the
 * manager is gone.
 */
#include "app/qor_app/UI/ViewModel/SystemTrayManager.h"

#include <stdexcept>

#include "AppLocalizations.h"
#include "app/qor_app/UI/State/ManagedConnectionInfoListState.h"
#include "app/qor_app/UI/Texts/TextsOf.h"
#include "app/qor_app/Utility/AppTime.h"
#include "app/qor_app/Utility/MethodChannel.h"
#include "app/qor_app/Utility/ServiceLocator.h"

namespace lumora::app {

namespace {

// States with no connection running or pending; they decide both the target row and whether
// connecting is allowed.
bool IsEndedState(const ConnectionState& state)
{
    return state.is<connection_state::Disconnected>() || state.is<connection_state::ConnectionCodeError>() ||
           state.is<connection_state::ConnectionError>() || state.is<connection_state::WiFiChangeError>() ||
           state.is<connection_state::Canceled>();
}

} // namespace

SystemTrayManager::SystemTrayManager(SystemTrayManagerDependencies dependencies)
    : m_dependencies(std::move(dependencies)), m_trayService(m_dependencies.trayService)
{
}

SystemTrayManager::~SystemTrayManager()
{
    *m_alive = false;
    if (m_trayService)
        m_trayService->setListener(nullptr);
}

void SystemTrayManager::registerSingleton(std::shared_ptr<TrayService> trayService)
{
    SystemTrayManagerDependencies dependencies;
    dependencies.trayService = std::move(trayService);
    auto manager = std::make_shared<SystemTrayManager>(std::move(dependencies));
    // The same object under both keys, so a lookup by either type gets this manager.
    ServiceLocator::instance().registerSingleton<SystemTrayManager>(manager);
    ServiceLocator::instance().registerSingleton<SystemTrayManagerIF>(manager);
}

TrayService& SystemTrayManager::trayService()
{
    // Only calls that need the tray go through here. dispose and the destructor test m_trayService
    // directly, so they also work without a tray service.
    if (!m_trayService)
        throw std::logic_error("The tray manager was made without a tray service");
    return *m_trayService;
}

std::shared_ptr<AppWindowServiceIF> SystemTrayManager::windowService() const
{
    // Order of lookup: the injected service, then the locator's, else null; the timer callbacks
    // check for null.
    if (m_dependencies.windowService)
        return m_dependencies.windowService;
    auto& locator = ServiceLocator::instance();
    return locator.isRegistered<AppWindowServiceIF>() ? locator.get<AppWindowServiceIF>() : nullptr;
}

GoogleAnalyticsManager* SystemTrayManager::analytics() const
{
    if (m_dependencies.analytics)
        return m_dependencies.analytics.get();
    // Null when none was injected and none is installed; every caller checks.
    return GoogleAnalyticsManager::instance().get();
}

const qor_app::AppLocalizations& SystemTrayManager::texts() const
{
    if (_appLocalizations)
        return *_appLocalizations;
    // With no texts, falls back to the outside-scope texts.
    return TextsOutsideScope("the tray menu, given no texts");
}

void SystemTrayManager::init(ProviderRef& providerRef, ConnectionManagerIF& connectionManager)
{
    // The body's rebuilds keep the texts the start sequence gave.
    init(_appLocalizations, providerRef, connectionManager);
}

void SystemTrayManager::init(const qor_app::AppLocalizations* localizations, ProviderRef& providerRef,
                             ConnectionManagerIF& connectionManager)
{
    _appLocalizations = localizations;
    _connectionManager = &connectionManager;
    // A new reference per init: the listeners of an earlier init end with it.
    m_listening = std::make_unique<ProviderRef>(providerRef.container());
    ref = m_listening.get();
    // Each listener holds a weak copy of m_alive and builds only while the manager lives and the
    // tray exists. So nothing is built before createTray or after dispose.
    std::weak_ptr<bool> alive = m_alive;
    ref->listen(connectionStateProvider, [this, alive](const ConnectionState&, const ConnectionState&) {
        if (auto living = alive.lock(); living && *living && m_trayCreated)
            buildMenu();
    });
    ref->listen(connectionHistoryListProvider,
                [this, alive](const std::vector<ManagedConnectionInfo>&, const std::vector<ManagedConnectionInfo>&) {
                    if (auto living = alive.lock(); living && *living && m_trayCreated)
                        buildMenu();
                });
}

void SystemTrayManager::updateWindowCloseBehavior(bool shouldClose)
{
    // Not awaited. The arguments are copied into the coroutine frame, so they outlive this call,
    // and a PlatformException from the channel is only logged.
    FireAndForget(
        [](Logger logger, bool shouldClose) -> Task<void> {
            QVariantMap arguments;
            arguments.insert(QString::fromLatin1("shouldClose"), shouldClose);
            try {
                co_await MethodChannel(channels::kWindowControl)
                    .invoke(QString::fromLatin1("updateWindowCloseBehavior"), arguments);
            } catch (const PlatformException& error) {
                logger.e(std::string("updateWindowCloseBehavior error: ") + error.what());
            }
        }(m_logger, shouldClose),
        m_logger, "updateWindowCloseBehavior");
}

Task<void> SystemTrayManager::updateRedidentOption(bool resident)
{
    // Nothing happens when the tray already matches the request, for example when resident is true
    // and the tray exists.
    if (resident == m_trayCreated)
        co_return;
    if (resident) {
        // While resident, shouldClose is false; when leaving the resident mode, it is true again.
        updateWindowCloseBehavior(false);
        FireAndForget(createTray(), m_logger, "createTray");
    } else {
        updateWindowCloseBehavior(true);
        dispose();
    }
}

Task<void> SystemTrayManager::createTray()
{
    // Set before the first await. A second request made during creation then sees the tray as
    // present. A dispose that clears the flag makes the checks below stop the remaining steps.
    m_trayCreated = true;
    std::weak_ptr<bool> alive = m_alive;
    co_await trayService().setIcon(kIconAsset);
    // Checked after each await: the manager may be destroyed, or the tray disposed, while the call
    // was suspended.
    if (auto living = alive.lock(); !living || !*living || !m_trayCreated)
        co_return;
    co_await trayService().setToolTip(kToolTip);
    if (auto living = alive.lock(); !living || !*living || !m_trayCreated)
        co_return;
    trayService().setListener(this);
    buildMenu();
}

std::optional<ManagedConnectionInfo> SystemTrayManager::chooseTarget(const ConnectionState& state,
                                                                     const std::vector<ManagedConnectionInfo>& rows,
                                                                     std::optional<ManagedConnectionInfo> current)
{
    // When connected, the current target is kept but replaced by the history row of the same
    // projector when there is one; with no current target, there is none.
    if (state.is<connection_state::Connected>()) {
        if (!current)
            return std::nullopt;
        for (const auto& row : rows)
            if (row.connectionHistoryInfo.isSameProjectorAs(current->connectionHistoryInfo))
                return row;
        return current;
    }
    // When ended, the row with index 0 becomes the target. If no row has index 0 the current
    // target stays, and an empty list clears the target.
    if (IsEndedState(state)) {
        if (rows.empty())
            return std::nullopt;
        for (const auto& row : rows)
            if (row.connectionHistoryInfo.index == 0)
                return row;
        return current;
    }
    return current;
}

void SystemTrayManager::buildMenu()
{
    // Before init, ref is null, so a default state and an empty list are used.
    ConnectionState state;
    std::vector<ManagedConnectionInfo> rows;
    if (ref) {
        state = ref->read(connectionStateProvider);
        rows = ref->read(connectionHistoryListProvider);
    }
    m_target = chooseTarget(state, rows, m_target);
    const auto& lzd = texts();
    std::string connectLabel = lzd.lzdMenuitemConnectLastPj().toStdString();
    // The nickname label is used only with history on, a target chosen and a non-empty nickname;
    // otherwise the generic label stays.
    if (m_historyOption && m_target && !m_target->connectionHistoryInfo.nickname.empty())
        connectLabel = lzd.lzdMenuitemConectNicnamePj(QString::fromStdString(m_target->connectionHistoryInfo.nickname))
                           .toStdString();
    // For example, while Connecting the connect item is disabled even when a target exists.
    const bool canConnect = (IsEndedState(state) || state.is<connection_state::Connected>()) && m_historyOption &&
                            m_target.has_value();
    m_items = {
        {kOpenApp, lzd.lzdMenuitemOpenApp().toStdString(), true, false},
        {kConnectLastPj, connectLabel, canConnect, false},
        {kDisconnectPj, lzd.lzdMenuitemDisconnectPj().toStdString(), state.is<connection_state::Connected>(), false},
        {"", "", true, true},
        {kExitApp, lzd.lzdMenuitemExitApp().toStdString(), true, false},
    };
    // The whole menu is replaced on every build.
    trayService().setContextMenu(m_items);
}

void SystemTrayManager::updateHistoryOption(bool showHistory)
{
    // The option is stored either way; the menu is rebuilt only on a real change while the tray
    // exists.
    const bool changed = showHistory != m_historyOption;
    m_historyOption = showHistory;
    if (changed && m_trayCreated)
        buildMenu();
}

void SystemTrayManager::onTrayMenuItemClick(const std::string& key)
{
    // Every click is reported first, whatever its key; a connect click also sends a History
    // connect event.
    auto* manager = analytics();
    if (manager)
        manager->sendTraySelectedEvent(key);
    if (key == kOpenApp) {
        FireAndForget(openAppWindow(), m_logger, "openAppWindow");
    } else if (key == kConnectLastPj) {
        if (manager)
            manager->sendConnectButtonEvent("History");
        // Ignored when there is no target, or before init has given a connection manager.
        if (m_target && _connectionManager)
            FireAndForget(_connectionManager->startHistoryConnectionSearch(*m_target), m_logger,
                          "startHistoryConnectionSearch");
    } else if (key == kDisconnectPj) {
        if (_connectionManager)
            _connectionManager->startDisconnect();
    } else if (key == kExitApp) {
        ApplicationExitRequests::request();
    }
}

void SystemTrayManager::onTrayIconMouseDown(TrayIconButton button)
{
    if (button == TrayIconButton::primary) {
        if (auto* manager = analytics())
            manager->sendTrayIconEvent();
    }
    // Any button opens the menu; only the primary button is reported.
    trayService().popUpContextMenu();
}

Task<void> SystemTrayManager::openAppWindow()
{
    // Starts as minimized, and a failed query also sets it so, which means the window is still
    // brought forward.
    bool minimized = true;
    try {
        const QVariant reply =
            co_await MethodChannel(channels::kAppWindowState).invoke(QString::fromLatin1("isAppMinimized"));
        minimized = reply.toBool();
    } catch (const std::exception& error) {
        m_logger.e(std::string("isAppMinimized error: ") + error.what());
        minimized = true;
    }
    // A window that is not minimized is left alone.
    if (!minimized)
        co_return;
    auto window = windowService();
    // Runs after kOpenDelay. The captured shared_ptr keeps the window service alive until the
    // timer fires.
    AppTimerFactory().singleShot(kOpenDelay, [window]() {
        if (window)
            window->show(); // restores a minimised window and raises it
    });
}

void SystemTrayManager::hideAppWindow()
{
    auto window = windowService();
    AppTimerFactory().singleShot(kHideDelay, [window]() {
        if (window)
            window->minimize();
    });
}

void SystemTrayManager::dispose()
{
    // Destroys only the icon; the listeners stay, but they see m_trayCreated false and stop
    // rebuilding.
    if (m_trayService)
        m_trayService->destroy();
    m_trayCreated = false;
}

} // namespace lumora::app
