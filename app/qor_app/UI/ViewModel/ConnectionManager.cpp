/*
 * Drives connections to projectors. It starts a search by connection code, IP address or history
 * row, turns the engine's progress events into connection-state changes, dialogs, history-row
 * states and analytics, and shuts the engine down on quit. Engine callbacks arrive through the use
 * case's listeners; each is guarded by the `m_alive` flag, which the destructor clears, and runs
 * as a task that is not awaited. A connection attempt is made one at a time: a search that arrives
 * while a connection exists is parked in the standby state, and `commonTail` starts it after the
 * canceled or disconnected event. `m_attempt` holds the data of the current attempt: its search,
 * history row, open dialogs and times. `dispose` sets `m_terminatePending`, so the end of the
 * connection completes `m_terminateSignal`, which `_waitForTerminate` awaits with a time-out.
 */
#include "app/qor_app/UI/ViewModel/ConnectionManager.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMetaObject>

#include "AppLocalizations.h"
#include "app/qor_app/UI/State/ConnectionCodeLimitState.h"
#include "app/qor_app/UI/State/ManagedConnectionInfoListState.h"
#include "app/qor_app/UI/ViewModel/ConnectionMethods.h"

namespace lumora::app {

// Gives the settings view model used when the dependencies carry none.
std::shared_ptr<SettingViewManagerIF> MakeDefaultSettingViewManager();

namespace {

using std::chrono::milliseconds;

// The argument at `position` when it holds a T.
template<class T>
const T* ArgumentAt(const ConnectionViewEvent& event, size_t position)
{
    // An out-of-range position gives null, as does an argument of another type; callers treat null
    // as absent.
    if (position >= event.arguments.size())
        return nullptr;
    return std::get_if<T>(&event.arguments[position]);
}

template<class T>
bool HoldsType(const QVariant& value)
{
    // Only an exact type match counts: a QVariant holding an int is not taken as a bool.
    return value.metaType() == QMetaType::fromType<T>();
}

// Converts one element of the list form; false when it has no type an event
// can carry.
bool ToArgument(const QVariant& value, ConnectionViewArgument& argument)
{
    // The first type that matches wins; an element of any other type makes the whole list
    // malformed.
    if (HoldsType<bool>(value))
        argument = value.value<bool>();
    else if (HoldsType<PjInfo>(value))
        argument = value.value<PjInfo>();
    else if (HoldsType<std::vector<PjInfo>>(value))
        argument = value.value<std::vector<PjInfo>>();
    else if (HoldsType<ConnectFailedStatusGA>(value))
        argument = value.value<ConnectFailedStatusGA>();
    else if (HoldsType<ErrorCode>(value))
        argument = value.value<ErrorCode>();
    else
        return false;
    return true;
}

// Whether the engine still holds a connection, or an attempt at one.
bool HasConnection(const ConnectionState& state)
{
    // Idle, error and other states count as no connection.
    return state.is<connection_state::Connecting>() || state.is<connection_state::Connected>() ||
           state.is<connection_state::Disconnecting>() || state.is<connection_state::Canceling>();
}

bool MovesWindow(ConnectionViewStatus status)
{
    // Statuses with an underlying value of at most 3, or of at least 8, bring the app window
    // forward; 4 to 7 do not.
    const int id = static_cast<int>(status);
    return id <= 3 || id >= 8;
}

// Events are built outside co_await expressions: GCC 12 cannot keep an
// initializer list's array alive across a suspension.
ConnectionViewEvent Status(ConnectionViewStatus status) { return ConnectionViewEvent{status, {}}; }

// Puts the manual flag at position 0 and the failure at position 1, where `handleStatus` reads
// them for `connectionFailed`.
ConnectionViewEvent Failed(ConnectionViewStatus status, bool isManual, ConnectFailedStatusGA failure)
{
    ConnectionViewEvent event{status, {}};
    event.arguments.emplace_back(isManual);
    event.arguments.emplace_back(failure);
    return event;
}

// The error code goes at position 0, where the `internalError` case reads it.
ConnectionViewEvent InternalError(ErrorCode code)
{
    ConnectionViewEvent event{ConnectionViewStatus::internalError, {}};
    event.arguments.emplace_back(code);
    return event;
}

} // namespace

ConnectionManager::ConnectionManager(QWidget* context, ProviderContainer& states, Logger logger,
                                     ConnectionManagerDependencies dependencies)
    : m_states(states),
      m_logger(std::move(logger)),
      m_services(context, m_logger, std::move(dependencies)),
      m_reception(m_states, m_services, m_logger)
{
    // Settings passed in through the dependencies win; otherwise the default settings view model
    // is made.
    m_settings = m_services.dependencies().settings ? m_services.dependencies().settings : MakeDefaultSettingViewManager();
}

// Once `m_alive` is false, listeners and timers holding a weak pointer to it return without
// touching this object; the button timer is also cancelled and both listeners are removed.
ConnectionManager::~ConnectionManager()
{
    *m_alive = false;
    if (m_disconnectButtonTimer)
        m_disconnectButtonTimer->cancel();
    if (m_useCase) {
        m_useCase->removeCallbackManageConnectionView();
        m_useCase->removeCallbackDisconnectReasonDialog();
    }
}

// ---- Helpers.

std::string ConnectionManager::text(QString value) const { return value.toStdString(); }

// The task runs on its own, and its failure is logged under `what`.
void ConnectionManager::fire(Task<void> task, std::string what) { FireAndForget(std::move(task), m_logger, std::move(what)); }

Task<AppOption> ConnectionManager::appOption()
{
    AppOption option = co_await m_settings->getAppOption();
    co_return option;
}

// A missing row index is logged and changes nothing; without a history manager the change is
// dropped without a log.
void ConnectionManager::changeRow(std::optional<int> index, ConnectionListState state, std::string message)
{
    if (!index) {
        m_logger.w("No history row for the state " + TextOf(state));
        return;
    }
    if (m_connectionHistoryListManager)
        m_connectionHistoryListManager->changeStatus(*index, state, std::move(message));
}

// Gives 0 when there is no history manager.
int ConnectionManager::historyLength() const
{
    return m_connectionHistoryListManager ? m_connectionHistoryListManager->length() : 0;
}

// ---- Start.

Task<void> ConnectionManager::connectionManagerInitialize()
{
    // On any exception `m_useCase` is cleared, so `initialize`, `dispose` and every engine call
    // that checks it return early; the error dialog and the quit are then queued.
    try {
        // The engine asks for a disconnect through this callback; it does nothing once the manager
        // is gone.
        std::function<void()> disconnect = [this, alive = std::weak_ptr<bool>(m_alive)]() {
            if (auto living = alive.lock(); living && *living)
                startDisconnect();
        };
        // No conditional expression: GCC 12 destroys its temporaries twice inside a coroutine.
        if (m_services.dependencies().useCase)
            m_useCase = &m_services.dependencies().useCase(disconnect);
        else
            m_useCase = &QuorvUtilsUseCase::shared(disconnect);
        m_services.useTexts(qor_app::AppLocalizations::of(m_services.context()));
        auto factory = m_services.dependencies().historyListManager;
        if (!factory)
            factory = [](ProviderContainer& container, std::shared_ptr<SettingViewManagerIF> settings) {
                return ConnectionHistoryListManager::create(container, std::move(settings));
            };
        // The history manager exists before any listener is set, so the first progress event finds
        // it.
        m_connectionHistoryListManager = co_await factory(m_states, m_settings);
        std::weak_ptr<bool> alive = m_alive;
        m_useCase->setManageConnectionViewListener([this, alive](const ConnectionViewEvent& event) {
            if (auto living = alive.lock(); living && *living)
                fire(callbackManageConnectionView(event), "callbackManageConnectionView");
        });
        listenForDisconnectReasons();
        const AppOption option = co_await appOption();
        // The history panel opens only when stored entries exist and the option shows history.
        if (m_connectionHistoryListManager->length() > 0 && option.isShowHistory)
            m_states.notifier(visiblePjHistoryProvider).show();
    } catch (const std::exception& error) {
        m_logger.e(std::string("QuorvUtilsUseCase Initialize Error: ") + error.what());
        m_useCase = nullptr;
        // After the current frame: the internal error, then close.
        std::weak_ptr<bool> alive = m_alive;
        // The lambda checks `m_alive` again, because the manager may be destroyed before the
        // queued call runs.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, alive]() {
                if (auto living = alive.lock(); !living || !*living)
                    return;
                // The coroutine lambda has no captures and takes `this` as a parameter, so the
                // pointer lives in the coroutine frame rather than in a temporary closure that
                // ends with this statement.
                fire([](ConnectionManager* self) -> Task<void> {
                    co_await self->m_services.showInternalError(ErrorCode::libraryNotFound);
                    self->m_services.quitApplication();
                }(this),
                     "libraryNotFound");
            },
            Qt::QueuedConnection);
    }
}

Task<bool> ConnectionManager::showCheckFirewallDialog(QWidget* context)
{
    // Without a dialog service the answer is false, as if the user had refused.
    auto service = m_services.dialogs();
    if (!service)
        co_return false;
    const auto& texts = m_services.texts();
    const bool answer = co_await service->showNotificationDialogTwoButton(
        context, text(texts.lzdQstnDeactivateFireWall()), text(texts.lzdBtnCancel()), text(texts.lzdBtnOk()));
    co_return answer;
}

Task<bool> ConnectionManager::showWLANSettingSoftNotAvailableDialog(QWidget* context)
{
    auto service = m_services.dialogs();
    if (!service)
        co_return false;
    const auto& texts = m_services.texts();
    const std::string message = text(texts.lzdMsgWifiOff()) + "\n" + text(texts.lzdMsgTurnOnWifi());
    const bool answer = co_await service->showNotificationDialogOneButton(context, DialogType::warning, message, true);
    co_return answer;
}

Task<void> ConnectionManager::initialize()
{
    if (!m_useCase)
        co_return;
    // A QPointer becomes null if the widget is destroyed during the wait, so `data()` gives null
    // rather than a dangling pointer.
    QPointer<QWidget> context = m_services.context();
    // The closure is a local: GCC 12 destroys a closure that is a temporary of a co_await expression twice.
    std::function<Task<bool>()> confirm = [this, context]() -> Task<bool> {
        const bool answer = co_await showCheckFirewallDialog(context.data());
        co_return answer;
    };
    // The use case is handed a way to ask the user about the firewall; the answer comes from the
    // two-button dialog.
    co_await m_useCase->setFirewallSetting(confirm);
    // If the window went away during the awaits, setup stops here.
    if (!m_services.isMounted())
        co_return;
    const std::string localeName = QLocale().name().toStdString();
    m_logger.i("Locale: " + localeName);
    // The engine reports its result as an int; an id `InitializeResultFromId` cannot map throws,
    // which leaves `internalError`, so the app shows the error and quits.
    const int id = co_await m_useCase->initialize(localeName);
    InitializeResult result = InitializeResult::internalError;
    try {
        result = InitializeResultFromId(id);
    } catch (const std::exception& error) {
        m_logger.e(std::string("QuorvUtilsUseCase initialize: ") + error.what());
    }
    const auto& texts = m_services.texts();
    bool close = false;
    // Audio-driver failures only warn and go on; the failures that close the app show their dialog
    // first and then quit.
    switch (result) {
    case InitializeResult::successAudioDriverLoadFailedandNothingEasyNic:
    case InitializeResult::successAudioDriverLoadError:
        co_await m_services.showOneButton(DialogType::warning, text(texts.lzdCapAudioNeedRestart()));
        break;
    case InitializeResult::successNothingEasyNic:
    case InitializeResult::success:
        break;
    case InitializeResult::driverandServiceError:
        co_await m_services.showOneButton(DialogType::error, text(texts.lzdErrFailedToOpen()));
        close = true;
        break;
    case InitializeResult::otherMutexError:
        co_await m_services.showOneButton(DialogType::error, text(texts.lzdErrStrCannotStartDuetoStarting()));
        close = true;
        break;
    case InitializeResult::engineInitalizeError:
    case InitializeResult::myMutexError:
    case InitializeResult::internalError:
        co_await m_services.showInternalError(ErrorCode::QuorvUtilsInitializeInternalError);
        close = true;
        break;
    }
    if (close) {
        m_services.quitApplication();
        co_return;
    }
    // The window is checked again after the dialogs above.
    if (!m_services.isMounted())
        co_return;
    // A computer without Wi-Fi reaches projectors over its wired network:
    // asking it to turn Wi-Fi on would be wrong.
    if (!m_useCase->hasWifiDevice()) {
        m_logger.i("No Wi-Fi device: projectors are reached over the other networks");
        co_return;
    }
    // With Wi-Fi off the user is warned once; the dialog's answer is not used.
    if (!m_useCase->isWifiAvailable()) {
        QPointer<QWidget> shown = m_services.context();
        co_await showWLANSettingSoftNotAvailableDialog(shown.data());
    }
}

// ---- One connection at a time.

Task<bool> ConnectionManager::_isNeedExclusiveConnection(const ConnectionSearch& search)
{
    // A connected engine is disconnected and a connecting one cancelled. Disconnecting or
    // canceling is already ending, so the request waits for it. Any other state has no connection:
    // the standby state is cleared and false lets the caller start at once.
    const ConnectionState state = connectionState();
    if (state.is<connection_state::Connected>()) {
        co_await disconnect();
    } else if (state.is<connection_state::Connecting>()) {
        cancelConnect();
    } else if (!state.is<connection_state::Disconnecting>() && !state.is<connection_state::Canceling>()) {
        m_states.notifier(connectionStandbyStateProvider).reset();
        co_return false;
    }
    auto& standby = m_states.notifier(connectionStandbyStateProvider);
    // A newer request replaces the parked one. Example: A is parked and B arrives before A starts,
    // so A's row goes back to disconnected and B's row shows connecting.
    if (const auto& parked = standby.state().standbyRequest())
        putParkedRowBack(*parked);
    if (const auto row = search.historyRow())
        changeRow(row, ConnectionListState::connecting);
    // The method and request are kept so that `SearchOf` can rebuild the search in `commonTail`.
    standby.standby(search.method(), search.request());
    co_return true;
}

void ConnectionManager::putParkedRowBack(const ConnectionStandbyState::Standby& parked)
{
    // `SearchOf` may give null, in which case no row changes.
    const std::unique_ptr<ConnectionSearch> search = SearchOf(parked);
    if (const auto row = search ? search->historyRow() : std::nullopt)
        changeRow(row, ConnectionListState::disconnected);
}

Task<void> ConnectionManager::startConnectionCodeSearch(std::string code)
{
    std::unique_ptr<ConnectionSearch> search = std::make_unique<ConnectionCodeSearch>(std::move(code));
    co_await startSearch(std::move(search));
}

Task<void> ConnectionManager::startIPAddressConnectionSearch(std::string ipAddress)
{
    std::unique_ptr<ConnectionSearch> search = std::make_unique<IPAddressSearch>(std::move(ipAddress));
    co_await startSearch(std::move(search));
}

Task<void> ConnectionManager::startHistoryConnectionSearch(ManagedConnectionInfo item)
{
    std::unique_ptr<ConnectionSearch> search = std::make_unique<HistorySearch>(std::move(item));
    co_await startSearch(std::move(search));
}

Task<void> ConnectionManager::startSearch(std::unique_ptr<ConnectionSearch> search)
{
    // A parked search does not start now; `commonTail` starts it after the current connection
    // ends.
    const bool parked = co_await _isNeedExclusiveConnection(*search);
    if (parked) {
        m_logger.i(search->parkedNote());
        co_return;
    }
    // The method is recorded in the method state, which `methodState()` later gives to analytics.
    search->select(m_states.notifier(connectionMethodStateProvider));
    // A fresh attempt clears the dialog flags, the keyword error count and the connected time of
    // the one before.
    m_attempt = Attempt{};
    m_attempt.currentHistoryIndex = search->historyRow();
    // Held here as well: a search started while this one awaits replaces the attempt.
    const std::shared_ptr<const ConnectionSearch> started = std::move(search);
    m_attempt.search = started;
    co_await callbackManageConnectionView(Status(ConnectionViewStatus::connecting));
    // Without a use case the result is -1, handled like any start that did not return 0.
    const int result = m_useCase ? started->start(*m_useCase) : -1;
    if (result != 0) {
        // A failed start shows the search's own internal error and then goes through the normal
        // `connectionFailed` path, marked as internal.
        co_await m_services.showInternalError(started->startError());
        co_await callbackManageConnectionView(
            Failed(ConnectionViewStatus::connectionFailed, started->isManual(), ConnectFailedStatusGA::internal));
        co_return;
    }
    // Some methods register the disconnect-reason listener again after a successful start.
    if (started->renewsDisconnectReasonListener())
        listenForDisconnectReasons();
}

void ConnectionManager::listenForDisconnectReasons()
{
    std::weak_ptr<bool> alive = m_alive;
    m_useCase->setDisconnectReasonListener([this, alive](DisconnectReason reason) {
        if (auto living = alive.lock(); living && *living)
            fire(callbackDisconnectReasonDialog(reason), "callbackDisconnectReasonDialog");
    });
}

Task<int> ConnectionManager::startConnect(PjInfoPtr pjInfo, std::optional<std::string> keyword)
{
    // The connecting event comes before any wait, so the UI shows progress during the keyword
    // spacing.
    co_await callbackManageConnectionView(Status(ConnectionViewStatus::connecting));
    // Keyword attempts are spaced by `kKeywordInterval`: if a quarter of it has passed since the
    // last attempt, the remaining three quarters are slept.
    if (m_lastKeywordAttemptAt) {
        const milliseconds passed = m_services.now() - *m_lastKeywordAttemptAt;
        if (passed < kKeywordInterval) {
            const milliseconds rest = kKeywordInterval - passed;
            m_logger.i("Keyword Sleep time: " + std::to_string(rest.count()) + " ms");
            co_await AppTimerFactory().delay(rest);
        }
    }
    // This check comes after the connecting event: a missing use case or projector gives -1
    // without a failure event.
    if (!m_useCase || !pjInfo)
        co_return -1;
    const PjInfo target = *pjInfo;
    std::string typed = keyword.value_or(std::string());
    const int result = co_await m_useCase->startConnect(target, typed);
    // The local copy of the keyword is zeroed once the engine call returns, so it does not stay in
    // this buffer.
    std::fill(typed.begin(), typed.end(), '\0');
    // The time is recorded after every attempt, whatever its result.
    m_lastKeywordAttemptAt = m_services.now();
    if (result != 0)
        co_await callbackManageConnectionView(Failed(ConnectionViewStatus::connectionFailed, target.isFindManualMode, ConnectFailedStatusGA::internal));
    co_return result;
}

Task<int> ConnectionManager::startSimpleAPConnect(PjInfoPtr pjInfo, std::string passPhrase, bool isWriteSSIDHistory)
{
    // The connecting event is not awaited, so the access-point connection starts at once; the
    // caller gets its result.
    fire(callbackManageConnectionView(Status(ConnectionViewStatus::connecting)), "connecting");
    if (!m_useCase || !pjInfo)
        co_return -1;
    const PjInfo target = *pjInfo;
    const int result = co_await AccessPointConnection::connect(*m_useCase, target, std::move(passPhrase), isWriteSSIDHistory);
    co_return result;
}

// ---- Progress events.

Task<void> ConnectionManager::callbackManageConnectionView(QVariantList params)
{
    // The first element must be a status; the rest become arguments in order. Example: [connected,
    // PjInfo] gives one argument; an empty list or any element of another type replaces the whole
    // event with an internal error, which ends in a dialog and a quit.
    ConnectionViewEvent event = InternalError(ErrorCode::callbackManageConnectionViewError);
    bool valid = !params.isEmpty() && HoldsType<ConnectionViewStatus>(params.front());
    if (valid) {
        ConnectionViewEvent converted{params.front().value<ConnectionViewStatus>(), {}};
        // Conversion stops at the first element that does not convert.
        for (qsizetype i = 1; i < params.size() && valid; ++i) {
            ConnectionViewArgument argument;
            valid = ToArgument(params[i], argument);
            converted.arguments.push_back(std::move(argument));
        }
        if (valid)
            event = std::move(converted);
    }
    if (!valid)
        m_logger.e("callbackManageConnectionView: malformed parameters (" + std::to_string(params.size()) + " elements)");
    co_await callbackManageConnectionView(std::move(event));
}

Task<void> ConnectionManager::callbackManageConnectionView(ConnectionViewEvent event)
{
    m_logger.i("callbackManageConnectionView: " + event.toString());
    // The window comes forward before the handling, so the dialogs that follow open over it.
    if (MovesWindow(event.status)) {
        if (auto manager = m_services.tray())
            co_await manager->openAppWindow();
    }
    // Analytics hears of every status before it is handled.
    if (auto* manager = m_services.analytics())
        manager->updateConnectionState(event.status);
    co_await handleStatus(std::move(event));
}

// Every internal error ends the app once its dialog returns.
Task<void> ConnectionManager::handleInternalError(ErrorCode code)
{
    co_await m_services.showInternalError(code);
    m_services.quitApplication();
}

// Clears the restriction-dialog flag that `askConnectionRestriction` sets on the use case.
void ConnectionManager::_closeManageConnectionView()
{
    if (m_useCase)
        m_useCase->setRestrictionDialogShown(false);
}

void ConnectionManager::_sendConnectionFailedGA(ConnectFailedStatusGA failure, bool isManual)
{
    // The row counts as pinned only when the attempt has a row, a history manager exists and that
    // row is pinned.
    const bool pinned = m_attempt.currentHistoryIndex && m_connectionHistoryListManager &&
                        m_connectionHistoryListManager->isPinned(*m_attempt.currentHistoryIndex);
    if (auto* manager = m_services.analytics())
        manager->sendConnectionFailed(methodState(), failure, isManual, pinned);
}

// Returns the screen name to restore afterwards; it is empty without analytics, so
// `leaveDialogScreen` then does nothing.
std::string ConnectionManager::enterDialogScreen(const std::string& name)
{
    std::string previous;
    if (auto* manager = m_services.analytics()) {
        previous = manager->currentScreenName;
        manager->sendScreenView(name);
    }
    return previous;
}

void ConnectionManager::leaveDialogScreen(const std::string& previous)
{
    if (auto* manager = m_services.analytics(); manager && !previous.empty())
        manager->sendScreenView(previous);
}

// False tells `handleStatus` to stop before `commonTail`: the dialog is already open, the event
// has no projector, or there is no window. True follows a shown dialog, and a result of -1 is
// treated as the user cancelling it.
Task<bool> ConnectionManager::askPassPhrase(const ConnectionViewEvent& event)
{
    auto& state = m_states.notifier(connectionStateProvider);
    // A second request while the dialog is open is dropped, so the same dialog is not opened
    // twice.
    if (m_attempt.isPassPhraseDialogOpen) {
        m_logger.i("Pass-phrase dialog already open");
        co_return false;
    }
    const PjInfo* pjInfo = ArgumentAt<PjInfo>(event, 0);
    auto service = m_services.dialogs();
    if (!pjInfo) {
        co_await handleInternalError(ErrorCode::showPassPhraseDialogError);
        co_return false;
    }
    if (!m_services.isMounted() || !service) {
        m_logger.w("Pass-phrase dialog not shown: no window");
        co_return false;
    }
    // The flag is set before the await: other events arriving during the dialog see it, and
    // `wifiChangeFailed` then shows its error inside the dialog.
    m_attempt.isPassPhraseDialogOpen = true;
    const std::string previous = enterDialogScreen("PassphraseDialog");
    auto shared = std::make_shared<const PjInfo>(*pjInfo);
    const int result = co_await service->showPassPhraseDialog(m_services.context(), shared);
    leaveDialogScreen(previous);
    m_attempt.isPassPhraseDialogOpen = false;
    if (result == -1) {
        const ConnectionState now = state.state();
        if (now.is<connection_state::WiFiChangeError>() && m_useCase)
            m_useCase->disconnectWLAN();
        // The state is read again, so that a change made by `disconnectWLAN` decides between
        // closing and cancelling.
        const ConnectionState after = state.state();
        if (after.is<connection_state::ConnectionError>() || after.is<connection_state::ConnectionCodeError>())
            _closeManageConnectionView();
        else
            co_await callbackManageConnectionView(Status(ConnectionViewStatus::canceled));
    }
    co_return true;
}

Task<bool> ConnectionManager::askKeyword(const ConnectionViewEvent& event)
{
    auto& state = m_states.notifier(connectionStateProvider);
    if (m_attempt.isKeywordDialogOpen) {
        m_logger.i("Keyword dialog already open");
        co_return false;
    }
    const PjInfo* pjInfo = ArgumentAt<PjInfo>(event, 0);
    auto service = m_services.dialogs();
    if (!pjInfo) {
        co_await handleInternalError(ErrorCode::showKeyWordDialogError);
        co_return false;
    }
    if (!m_services.isMounted() || !service) {
        m_logger.w("Keyword dialog not shown: no window");
        co_return false;
    }
    m_attempt.isKeywordDialogOpen = true;
    const std::string previous = enterDialogScreen("KeywordDialog");
    auto shared = std::make_shared<const PjInfo>(*pjInfo);
    const int result = co_await service->showKeyWordDialog(m_services.context(), shared);
    leaveDialogScreen(previous);
    m_attempt.isKeywordDialogOpen = false;
    // Each time the keyword dialog closes, its error count starts again from 0.
    m_attempt.keywordErrorCount = 0;
    // On cancel the canceled event is sent unless the attempt already ended in an error, and the
    // access point is left unless the projector was found manually.
    if (result == -1) {
        if (!state.state().is<connection_state::ConnectionError>())
            co_await callbackManageConnectionView(Status(ConnectionViewStatus::canceled));
        AccessPointConnection::leaveUnlessManual(m_useCase, shared->isFindManualMode);
    }
    co_return true;
}

Task<bool> ConnectionManager::askProjectorOfSameCode(const ConnectionViewEvent& event)
{
    if (m_attempt.isConnectionListDialogOpen) {
        m_logger.i("Connection list dialog already open");
        co_return false;
    }
    const auto* list = ArgumentAt<std::vector<PjInfo>>(event, 0);
    auto service = m_services.dialogs();
    if (!list) {
        co_await handleInternalError(ErrorCode::showConnectionListDialogError);
        co_return false;
    }
    if (!m_services.isMounted() || !service) {
        m_logger.w("Connection list dialog not shown: no window");
        co_return false;
    }
    m_attempt.isConnectionListDialogOpen = true;
    const std::string previous = enterDialogScreen("SameConnectionCodeDialog");
    std::vector<PjInfoPtr> shared;
    // The dialog gets its own shared copy of each projector.
    for (const auto& pjInfo : *list)
        shared.push_back(std::make_shared<const PjInfo>(pjInfo));
    const int result = co_await service->showSameConnectionCodeListDialog(m_services.context(), shared);
    leaveDialogScreen(previous);
    m_attempt.isConnectionListDialogOpen = false;
    if (result == -1)
        co_await callbackManageConnectionView(Status(ConnectionViewStatus::canceled));
    co_return true;
}

Task<bool> ConnectionManager::askConnectionRestriction(const ConnectionViewEvent& event)
{
    // The flag is set before the dialog and cleared by `_closeManageConnectionView` when the
    // attempt ends.
    if (m_useCase)
        m_useCase->setRestrictionDialogShown(true);
    auto service = m_services.dialogs();
    if (!m_services.isMounted() || !service) {
        m_logger.w("Restriction dialog not shown: no window");
        co_return false;
    }
    const std::string previous = enterDialogScreen("ConnectionRestrictionDialog");
    const bool answer = co_await service->showConnectionRestrictionDialog(m_services.context(), m_logger);
    leaveDialogScreen(previous);
    // Yes connects again to the same projector with no keyword; no cancels the attempt.
    if (answer) {
        const PjInfo* pjInfo = ArgumentAt<PjInfo>(event, 0);
        if (!pjInfo) {
            co_await handleInternalError(ErrorCode::showConnectionRestrictionDialogError);
            co_return false;
        }
        const PjInfo target = *pjInfo;
        if (m_useCase)
            co_await m_useCase->startConnect(target);
    } else {
        co_await callbackManageConnectionView(Status(ConnectionViewStatus::canceled));
    }
    co_return true;
}

// With a null `isManual` the access point is not left and no failure analytics is sent; the error
// state and the failure count are updated either way.
void ConnectionManager::failConnection(const std::string& message, const bool* isManual, ConnectFailedStatusGA failure)
{
    m_states.notifier(connectionStateProvider).connectionError(message);
    _closeManageConnectionView();
    if (auto* manager = m_services.analytics())
        manager->incrementConnectionFailedCount();
    if (isManual) {
        AccessPointConnection::leaveUnlessManual(m_useCase, *isManual);
        _sendConnectionFailedGA(failure, *isManual);
    }
}

Task<void> ConnectionManager::handleStatus(ConnectionViewEvent event)
{
    auto& state = m_states.notifier(connectionStateProvider);
    const auto& texts = m_services.texts();
    const ConnectionViewStatus status = event.status;
    bool keywordLimitReached = false;
    // Several cases read the boolean at position 0 as the manual flag; it is null when absent.
    const bool* flag = ArgumentAt<bool>(event, 0);

    // The dialog cases return without `commonTail` when `ask…` gives false, and go on to it after
    // a dialog.
    switch (status) {
    case ConnectionViewStatus::showPassPhraseInput: {
        const bool asked = co_await askPassPhrase(event);
        if (!asked)
            co_return;
        break;
    }
    case ConnectionViewStatus::showKeywordInput: {
        const bool asked = co_await askKeyword(event);
        if (!asked)
            co_return;
        break;
    }
    case ConnectionViewStatus::showConnectionListDialog: {
        const bool asked = co_await askProjectorOfSameCode(event);
        if (!asked)
            co_return;
        break;
    }
    case ConnectionViewStatus::showConnectionRestrictionDialog: {
        const bool asked = co_await askConnectionRestriction(event);
        if (!asked)
            co_return;
        break;
    }
    case ConnectionViewStatus::connecting:
        state.connecting();
        break;
    case ConnectionViewStatus::connected:
        co_await handleConnected(event);
        // A connected event without a projector was turned into an internal error inside
        // `handleConnected`, so the common tail is skipped.
        if (!ArgumentAt<PjInfo>(event, 0))
            co_return; // handled as connectedError
        break;
    case ConnectionViewStatus::canceled:
        state.canceled();
        _closeManageConnectionView();
        break;
    case ConnectionViewStatus::disconnected:
        co_await handleDisconnected();
        break;
    case ConnectionViewStatus::connectionFailed: {
        const auto* failure = ArgumentAt<ConnectFailedStatusGA>(event, 1);
        // The manual flag is passed only when the failure is present too, so failure analytics
        // needs both arguments.
        failConnection(text(texts.lzdErrFailConnectPrj()), failure ? flag : nullptr,
                       failure ? *failure : ConnectFailedStatusGA::internal);
        if (!flag || !failure)
            m_logger.e("connectionFailed without its manual flag and failure: " + event.toString());
        break;
    }
    case ConnectionViewStatus::pjNotFound:
        state.connectionError(text(texts.lzdErrStrNoProjectorWasFound()));
        _closeManageConnectionView();
        if (auto* manager = m_services.analytics())
            manager->incrementConnectionFailedCount();
        if (flag)
            _sendConnectionFailedGA(ConnectFailedStatusGA::pjNotFound, *flag);
        break;
    case ConnectionViewStatus::keywordError:
        // With `kKeywordErrorLimit` L, the first L wrong keywords while the dialog is open keep it
        // open with an error; the next one, or any wrong keyword while the dialog is closed, ends
        // the attempt and tells `commonTail` that the limit was reached.
        if (m_attempt.isKeywordDialogOpen && m_attempt.keywordErrorCount < kKeywordErrorLimit) {
            state.keywordError();
            ++m_attempt.keywordErrorCount;
        } else {
            keywordLimitReached = true;
            state.connectionError(text(texts.lzdErrStrWrongKeywordLimit()));
            _closeManageConnectionView();
            if (flag)
                _sendConnectionFailedGA(ConnectFailedStatusGA::keywordError, *flag);
        }
        break;
    case ConnectionViewStatus::connectionCodeSearchFailed: {
        // The count includes this failure. Example: a stored 9 gives 10, so the text says 5; a
        // stored 19 gives 20, so it says 10; anything below 9 gives 1.
        const int attempts = m_states.notifier(connectionCodeLimitProvider).state().attemptCount + 1;
        // QString::fromLatin1, not QStringLiteral: GCC 12 rejects the latter's static array in a coroutine.
        const QString minutes = QString::fromLatin1(attempts >= 20 ? "10" : attempts >= 10 ? "5" : "1");
        state.connectionCodeError(text(texts.lzdErrConnectionCode(minutes)));
        if (flag)
            _sendConnectionFailedGA(ConnectFailedStatusGA::connectionCodeSearchFailed, *flag);
        break;
    }
    case ConnectionViewStatus::alreadyConnected:
        state.connectionError(text(texts.lzdMsgUseByAnother()));
        _closeManageConnectionView();
        if (flag) {
            AccessPointConnection::leaveUnlessManual(m_useCase, *flag);
            _sendConnectionFailedGA(ConnectFailedStatusGA::otherUserConnected, *flag);
        }
        break;
    case ConnectionViewStatus::wifiChangeFailed:
        // While the pass-phrase dialog is open the error is shown in it; otherwise the event
        // becomes a `connectionFailed` event with failure `wifiChangeFailed` and the manual flag
        // false.
        if (m_attempt.isPassPhraseDialogOpen) {
            state.wifiChangeError();
        } else {
            co_await callbackManageConnectionView(Failed(ConnectionViewStatus::connectionFailed, false, ConnectFailedStatusGA::wifiChangeFailed));
        }
        break;
    case ConnectionViewStatus::internalError: {
        const ErrorCode* code = ArgumentAt<ErrorCode>(event, 0);
        co_await handleInternalError(code ? *code : ErrorCode::unknown);
        co_return; // no common tail
    }
    case ConnectionViewStatus::rwdVersionError:
        // The version dialog comes first; the connection then fails with the event's manual flag,
        // which may be null.
        co_await m_services.showOneButton(DialogType::error,
                               text(texts.lzdErrAppVersion1()) + "\n" + text(texts.lzdErrAppVersion2()));
        failConnection(text(texts.lzdErrFailConnectPrj()), flag, ConnectFailedStatusGA::versionError);
        break;
    }
    // Every case that does not return early ends here.
    co_await commonTail(status, keywordLimitReached);
}

Task<void> ConnectionManager::handleConnected(const ConnectionViewEvent& event)
{
    // The state and the time are set before the projector check, so the `disconnect()` below sees
    // Connected and waits out the minimum connected time.
    m_states.notifier(connectionStateProvider).connected();
    m_attempt.connectedAt = m_services.now();
    const PjInfo* found = ArgumentAt<PjInfo>(event, 0);
    if (!found) {
        co_await disconnect();
        co_await callbackManageConnectionView(
            InternalError(ErrorCode::connectedError));
        co_return;
    }
    const PjInfo pjInfo = *found;
    if (auto* manager = m_services.analytics())
        manager->getConnectedTime();
    m_attempt.isConnectedWireless = pjInfo.bNetworkPathWireless;
    // Reception starts for this projector before the history and the analytics are updated.
    co_await m_reception.start(pjInfo);
    const AppOption option = co_await appOption();
    m_states.notifier(connectionSharingProvider).setSharingScreen(option.isConnectAndProjection);
    auto& button = m_states.notifier(disconnectButtonStateProvider);
    // The Disconnect button stays disabled until the recheck timer below decides.
    button.disable();
    if (m_connectionHistoryListManager) {
        auto& visible = m_states.notifier(visiblePjHistoryProvider);
        // If the history panel was hidden, it is shown and the add waits `kHistoryAddAfterShow`;
        // otherwise the search's own history delay applies when it is positive.
        if (!visible.state()) {
            visible.show();
            co_await AppTimerFactory().delay(kHistoryAddAfterShow);
        } else if (m_attempt.search && m_attempt.search->historyAddDelay() > milliseconds{0}) {
            co_await AppTimerFactory().delay(m_attempt.search->historyAddDelay());
        }
        co_await m_connectionHistoryListManager->addItem(pjInfo);
        // The added row becomes the attempt's row, so later row changes and the pinned check use
        // it.
        m_attempt.currentHistoryIndex = m_connectionHistoryListManager->currentIndex();
        m_logger.i("ConnectedListIndex: " + std::to_string(*m_attempt.currentHistoryIndex));
    }
    // The Disconnect button is re-checked later; the event's handling goes on.
    if (m_disconnectButtonTimer)
        m_disconnectButtonTimer->cancel();
    std::weak_ptr<bool> alive = m_alive;
    // After `kDisconnectButtonRecheck` the button is enabled only if no request is parked and the
    // engine is still connected; a later connection cancels an earlier recheck.
    m_disconnectButtonTimer = AppTimerFactory().singleShot(kDisconnectButtonRecheck, [this, alive]() {
        if (auto living = alive.lock(); !living || !*living)
            return;
        const bool idle = m_states.notifier(connectionStandbyStateProvider).state().isIdle();
        if (idle && connectionState().is<connection_state::Connected>())
            m_states.notifier(disconnectButtonStateProvider).enable();
        else
            m_states.notifier(disconnectButtonStateProvider).disable();
    });
    const bool pinned = m_attempt.currentHistoryIndex && m_connectionHistoryListManager &&
                        m_connectionHistoryListManager->isPinned(*m_attempt.currentHistoryIndex);
    if (auto* manager = m_services.analytics()) {
        // More than one stored entry counts as a connection with history.
        co_await manager->sendConnected(methodState(), historyLength() > 1, pjInfo.isFindManualMode, pinned);
        const AppOption again = co_await appOption();
        manager->sendConnectedSettings(again);
        // The projector-information exchange may take its full time-out;
        // the event's handling does not wait for it.
        fire(manager->sendProjectorInfo(std::make_shared<const PjInfo>(pjInfo)), "sendProjectorInfo");
    }
}

Task<void> ConnectionManager::handleDisconnected()
{
    // The attempt's row is marked disconnected and polling stops before the history option is
    // read.
    changeRow(m_attempt.currentHistoryIndex, ConnectionListState::disconnected);
    if (auto receiver = m_services.getQdf2())
        receiver->endPolling();
    const AppOption option = co_await appOption();
    if (m_connectionHistoryListManager) {
        // With history shown, the rows are moved below the pinned ones; otherwise they are cleared
        // and the panel hidden.
        if (option.isShowHistory) {
            m_connectionHistoryListManager->moveUnderPinnedItem();
        } else {
            m_connectionHistoryListManager->clear();
            m_states.notifier(visiblePjHistoryProvider).hide();
        }
    }
    m_states.notifier(connectionStateProvider).disconnect();
    _closeManageConnectionView();
    if (auto* manager = m_services.analytics()) {
        // The survey appears only with a window and a dialog service; the connect-time event is
        // sent either way.
        const bool survey = co_await manager->isShowSatisfactionSurveyDialog();
        auto service = m_services.dialogs();
        if (survey && m_services.isMounted() && service)
            co_await service->showSatisfactionDialog(m_services.context(), m_logger);
        manager->sendConnectTimeEvent();
    }
}

// The search decides whether the status changes its row. Any status other than canceled or
// disconnected only ends a quit's wait when no connection is left. Canceled or disconnected starts
// the parked request, if any, and then ends the wait.
Task<void> ConnectionManager::commonTail(ConnectionViewStatus status, bool keywordLimitReached)
{
    const auto& texts = m_services.texts();
    std::optional<ConnectionSearch::RowChange> change;
    if (m_attempt.search)
        change = m_attempt.search->rowChangeFor(status, keywordLimitReached, texts);
    if (change) {
        // A method that shows its progress on a row starts with one: none is a fault.
        if (!m_attempt.currentHistoryIndex) {
            // This returns before the standby handling, so a parked request is not started.
            co_await m_services.showInternalError(ErrorCode::disconnectError);
            co_return;
        }
        changeRow(m_attempt.currentHistoryIndex, change->state, std::move(change->message));
    }
    if (status != ConnectionViewStatus::canceled && status != ConnectionViewStatus::disconnected) {
        // A failure that left no connection ends a quit's wait too: the
        // engine reports no end of a connection that failed.
        if (!HasConnection(connectionState()))
            completeTerminateWait();
        co_return;
    }
    // The standby state is copied before `startSearch` runs. With nothing connected,
    // `_isNeedExclusiveConnection` resets the standby state and gives false, so the parked search
    // starts at once.
    const ConnectionStandbyState standby = m_states.notifier(connectionStandbyStateProvider).state();
    if (const auto& parked = standby.standbyRequest()) {
        m_logger.i("Starting the parked request: " + standby.toString());
        std::unique_ptr<ConnectionSearch> search = SearchOf(*parked);
        co_await startSearch(std::move(search));
    } else {
        m_logger.i("No parked request");
    }
    completeTerminateWait();
}

void ConnectionManager::completeTerminateWait()
{
    // The signal completes only during `dispose`, and only once.
    if (m_terminatePending && !m_terminateSignal.isCompleted())
        m_terminateSignal.complete(true);
}

// ---- Notices of a disconnection.

Task<void> ConnectionManager::callbackDisconnectReasonDialog(DisconnectReason reason)
{
    // Without a window the reason is only logged.
    if (!m_services.isMounted()) {
        m_logger.i("Disconnect reason without a window: " + TextOf(reason));
        co_return;
    }
    const auto& texts = m_services.texts();
    switch (reason) {
    case DisconnectReason::none:
        m_logger.i("Disconnect reason: none");
        break;
    case DisconnectReason::networkError:
        co_await m_services.showOneButton(DialogType::error, text(texts.lzdErrStrNetworkError()));
        break;
    case DisconnectReason::pjPowerOff:
        co_await m_services.showOneButton(DialogType::information, text(texts.lzdErrStrNsDisconnectedFromPrj()));
        break;
    case DisconnectReason::internalError:
        co_await m_services.showOneButton(DialogType::error,
                               text(texts.lzdErrAppVersion1()) + "\n" + text(texts.lzdErrAppVersion2()));
        break;
    default:
        // Any other reason shows an internal error but does not quit.
        co_await m_services.showInternalError(ErrorCode::disconnectError);
        break;
    }
}

// ---- Disconnect, cancel, band and sharing.

void ConnectionManager::startDisconnect() { fire(disconnect(), "startDisconnect"); }

Task<void> ConnectionManager::disconnect()
{
    // A disconnect is made only from Connected; a call in any other state is logged and ignored.
    if (!connectionState().is<connection_state::Connected>()) {
        m_logger.e("startDisconnect while not connected: " + connectionState().toString());
        co_return;
    }
    // A connection is kept for at least `kMinimumConnectedTime`: if a third of it has passed since
    // connecting, the disconnect first waits the remaining two thirds.
    if (m_attempt.connectedAt) {
        const milliseconds passed = m_services.now() - *m_attempt.connectedAt;
        if (passed < kMinimumConnectedTime) {
            const milliseconds rest = kMinimumConnectedTime - passed;
            m_logger.i("Disconnect Wait Time: " + std::to_string(rest.count()) + " ms");
            co_await AppTimerFactory().delay(rest);
        }
    }
    if (auto receiver = m_services.getQdf2())
        receiver->endPolling();
    // The row and the state show disconnecting before the engine call; a non-zero result is only
    // logged.
    changeRow(m_attempt.currentHistoryIndex, ConnectionListState::disconnecting);
    m_states.notifier(connectionStateProvider).disconnecting();
    const int result = m_useCase ? m_useCase->startDisconnect() : -1;
    if (result != 0)
        m_logger.e("startDisconnect result: " + std::to_string(result));
    else
        m_logger.i("startDisconnect result: 0");
}

void ConnectionManager::cancelConnect()
{
    // Cancelling also drops a parked request and puts its row back to disconnected.
    auto& standby = m_states.notifier(connectionStandbyStateProvider);
    if (const auto& parked = standby.state().standbyRequest()) {
        putParkedRowBack(*parked);
        standby.reset();
    }
    // Only methods that mark their row on cancel show canceling on it.
    if (m_attempt.search && m_attempt.search->marksRowOnCancel())
        changeRow(m_attempt.currentHistoryIndex, ConnectionListState::canceling);
    m_states.notifier(connectionStateProvider).canceling();
    if (m_useCase)
        m_useCase->cancelConnect();
}

Task<void> ConnectionManager::setBandwidthControl(BandwidthControl band)
{
    if (!connectionState().is<connection_state::Connected>() || !m_useCase) {
        m_logger.e("setBandwidthControl while not connected: " + TextOf(band));
        co_return;
    }
    // The band setting uses whether the connected projector was reached wirelessly, as recorded in
    // `handleConnected`.
    m_useCase->setBandwidthControl(band, m_attempt.isConnectedWireless);
}

void ConnectionManager::setScreenSharingStatus(bool isSharing)
{
    if (m_useCase)
        m_useCase->setScreenSharingStatus(isSharing);
}

// ---- Closing.

Task<void> ConnectionManager::_waitForTerminate()
{
    // A signal that has already completed needs no wait.
    if (m_terminateSignal.isCompleted())
        co_return;
    auto timedOut = std::make_shared<bool>(false);
    Completion<bool> signal = m_terminateSignal;
    // Unless the signal has already completed, the timer completes it with false after
    // `kTerminateWait`; `timedOut` tells this ending apart from a real end.
    auto timer = AppTimerFactory().singleShot(kTerminateWait, [signal, timedOut]() mutable {
        if (signal.isCompleted())
            return;
        *timedOut = true;
        signal.complete(false);
    });
    co_await m_terminateSignal;
    timer->cancel();
    if (*timedOut) {
        m_logger.e("The connection did not end within " + std::to_string(kTerminateWait.count() / 1000) + " s");
        // The time-out is passed to the receiver's `waitUntilEnd` calls in `dispose`.
        m_terminateTimedOut = true;
    }
}

Task<void> ConnectionManager::dispose()
{
    // Without a use case there is nothing to shut down.
    if (!m_useCase)
        co_return;
    if (auto* manager = m_services.analytics())
        co_await manager->sendTerminateWithoutConnection(historyLength() >= 1);
    // This is set before the state is checked, so the events that end the connection complete the
    // signal.
    m_terminatePending = true;
    const ConnectionState state = connectionState();
    auto receiver = m_services.getQdf2();
    // Connecting is cancelled and waited for. Connected is disconnected, then waited for, and then
    // the receiver is waited for. Disconnecting waits for the end and the receiver, and canceling
    // waits for the end. Any other state only stops the receiver and waits for it.
    if (state.is<connection_state::Connecting>()) {
        cancelConnect();
        co_await _waitForTerminate();
    } else if (state.is<connection_state::Connected>()) {
        co_await disconnect();
        co_await _waitForTerminate();
        if (receiver)
            co_await receiver->waitUntilEnd(m_terminateTimedOut);
    } else if (state.is<connection_state::Disconnecting>()) {
        co_await _waitForTerminate();
        if (receiver)
            co_await receiver->waitUntilEnd(m_terminateTimedOut);
    } else if (state.is<connection_state::Canceling>()) {
        co_await _waitForTerminate();
    } else if (receiver) {
        // A lost session's drawings may still be being written as a
        // presentation: quitting under it would lose them.
        receiver->endPolling();
        co_await receiver->waitUntilEnd(false);
    }
    // The listeners are removed before `uninitialize`, so no event from here on reaches a handler.
    m_useCase->removeCallbackDisconnectReasonDialog();
    m_useCase->removeCallbackManageConnectionView();
    const int result = co_await m_useCase->uninitialize();
    m_logger.i("uninitialize result: " + std::to_string(result));
}

} // namespace lumora::app
