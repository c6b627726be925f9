/*
 * App usage is recorded through an analytics use case, either the injected one or the shared
 * instance. One manager per process can be installed, and it is also registered with the service
 * locator. initialize wires the use cases and applies the stored usage-survey consent. The send
 * methods turn UI facts into an event name with a list of string parameters. Several calls share
 * state: the failure count is reset after a successful connection; getConnectedTime starts a timer
 * that sendConnectTimeEvent consumes; getPreviousFolderPath records the paths that
 * sendConfirmFolderPathEvent compares; the receive count is reset after it is sent; and a
 * connection suppresses the terminate-without-connection event.
 */
#include "app/qor_app/Utility/UiHandoff.h"
#include "app/qor_app/UI/ViewModel/GoogleAnalyticsManager.h"

#include <QString>

#include "app/qor_app/Utility/AppTime.h"
#include "app/qor_app/Utility/ServiceLocator.h"

namespace lumora::app {

namespace {

// A function-local static gives one slot per process, created on first use. It holds null until
// install is called.
std::shared_ptr<GoogleAnalyticsManager>& InstalledManager()
{
    static std::shared_ptr<GoogleAnalyticsManager> manager;
    return manager;
}

// Unicode code points are counted, not UTF-8 bytes: "é" is two bytes but counts as 1.
int CharacterCount(const std::string& text)
{
    return static_cast<int>(QString::fromStdString(text).toUcs4().size());
}

} // namespace

GoogleAnalyticsManager::GoogleAnalyticsManager(Dependencies dependencies) : m_dependencies(std::move(dependencies)) {}

std::shared_ptr<GoogleAnalyticsManager> GoogleAnalyticsManager::instance()
{
    return InstalledManager();
}

// Installing null clears the slot and unregisters the interface, so instance() then returns null
// and ConnectionServices::analytics yields null.
void GoogleAnalyticsManager::install(std::shared_ptr<GoogleAnalyticsManager> manager)
{
    InstalledManager() = manager;
    if (manager)
        ServiceLocator::instance().registerSingleton<GoogleAnalyticsManagerIF>(manager);
    else
        ServiceLocator::instance().unregister<GoogleAnalyticsManagerIF>();
}

GoogleAnalyticsUseCase& GoogleAnalyticsManager::useCase() const
{
    // Before initialize has run, the shared instance is used.
    return _googleAnalyticsUseCase ? *_googleAnalyticsUseCase : GoogleAnalyticsUseCase::instance();
}

Task<void> GoogleAnalyticsManager::initialize()
{
    // The service's options are settings of the client; the local journal
    // needs none of them.
    (void)DefaultFirebaseOptions::currentPlatform();
    _appInitializeUseCase = m_dependencies.appInitializeUseCase;
    _googleAnalyticsUseCase = m_dependencies.googleAnalyticsUseCase ? m_dependencies.googleAnalyticsUseCase
                                                                    : &GoogleAnalyticsUseCase::instance();
    // The survey use case uses the given persistence when there is one, otherwise its default.
    // isShowSatisfactionSurveyDialog answers false until this has run.
    _satisfactionSurveyDialogUsecase =
        m_dependencies.surveyPersistence
            ? std::make_unique<SatisfactionSurveyDialogUsecase>(m_dependencies.surveyPersistence, _logger)
            : std::make_unique<SatisfactionSurveyDialogUsecase>(_logger);
    co_await useCase().initialize();
    // Consent stays false when there is no app-initialize use case, and collection is switched off
    // in that case.
    bool agreed = false;
    if (_appInitializeUseCase)
        agreed = co_await _appInitializeUseCase->getUsageSurveyParam();
    _isAgreedUsageSurvey = agreed;
    setAnalyticsCollectionEnabled(_isAgreedUsageSurvey);
}

void GoogleAnalyticsManager::setAnalyticsCollectionEnabled(bool enabled)
{
    _isAgreedUsageSurvey = enabled;
    useCase().setAnalyticsCollectionEnabled(enabled);
}

void GoogleAnalyticsManager::sendScreenView(std::string name)
{
    useCase().sendScreenView(name);
    currentScreenName = name;
}

void GoogleAnalyticsManager::sendLogEvent(const std::string& eventName, const std::vector<std::string>& parameters)
{
    useCase().sendLogEvent(eventName, parameters);
}

std::string GoogleAnalyticsManager::whichConnectionState(bool isGetConnecting) const
{
    if (_connectionState == ConnectionViewStatus::connected)
        return "Connected";
    // With isGetConnecting false, a connecting state is reported as "Disconnected".
    if (_connectionState == ConnectionViewStatus::connecting && isGetConnecting)
        return "Connecting";
    return "Disconnected";
}

void GoogleAnalyticsManager::getConnectedTime()
{
    _connectedTime = AppWallClock().now();
}

std::string GoogleAnalyticsManager::methodText(ConnectionMethodState method) const
{
    switch (method) {
    case ConnectionMethodState::connectionCode: return "ConnectionCode";
    case ConnectionMethodState::ipAddress: return "IPAddress";
    case ConnectionMethodState::connectionHistory: return "History";
    }
    _logger.e("Unknown connection method: " + std::to_string(static_cast<int>(method)));
    return "Unknown";
}

// Only history connections can be pinned; connection-code and IP-address methods always report
// "false".
std::string GoogleAnalyticsManager::pinnedText(ConnectionMethodState method, bool isPinned)
{
    if (method == ConnectionMethodState::connectionCode || method == ConnectionMethodState::ipAddress)
        return "false";
    return isPinned ? "true" : "false";
}

std::string GoogleAnalyticsManager::bandText(BandwidthControl band)
{
    switch (band) {
    case BandwidthControl::noControl: return "Auto";
    case BandwidthControl::mbps25: return "25Mbps";
    case BandwidthControl::mbps15: return "15Mbps";
    case BandwidthControl::mbps7: return "7Mbps";
    case BandwidthControl::mbps4: return "4Mbps";
    case BandwidthControl::mbps2: return "2Mbps";
    default: return "Unknown";
    }
}

std::string GoogleAnalyticsManager::trayItemText(const std::string& key)
{
    if (key == "open_app")
        return "OpenAppFromTrayItem";
    if (key == "connect_last_pj")
        return "ConnectPreviousPJ";
    if (key == "disconnect_pj")
        return "Disconnect";
    if (key == "exit_app")
        return "ExitApp";
    return "Unknown";
}

Task<void> GoogleAnalyticsManager::getPreviousFolderPath(std::string path)
{
    // The default folder is fetched only on the first call. The previous path is replaced on every
    // call.
    if (!_defaultFolderPath) {
        std::shared_ptr<SelectSaveLocationUseCaseIF> select = m_dependencies.createSelectSaveLocation();
        std::string folder = co_await select->getAppDefaultFolderPath();
        _defaultFolderPath = folder;
    }
    _previousFolderPath = path;
}

Task<bool> GoogleAnalyticsManager::isShowSatisfactionSurveyDialog()
{
    // The survey is offered only with consent, when it has not been answered and has not been
    // opted out of, and when the connection count is a multiple of 10. For example, a count of 20
    // gives true and 21 gives false; a count of 0 also gives true.
    if (!_isAgreedUsageSurvey || !_satisfactionSurveyDialogUsecase)
        co_return false;
    bool answered = co_await _satisfactionSurveyDialogUsecase->getAnsweredSatisfactionSurveyFlag();
    if (answered)
        co_return false;
    bool notShow = co_await _satisfactionSurveyDialogUsecase->getNotShowSatisfactionSurveyDialogFlag();
    if (notShow)
        co_return false;
    int count = co_await useCase().getConnectionCount();
    co_return count % 10 == 0;
}

Task<void> GoogleAnalyticsManager::dispose()
{
    co_await useCase().terminateLogEvent();
}

Task<void> GoogleAnalyticsManager::sendConnected(ConnectionMethodState method, bool hasOtherHistory, bool isManual,
                                                 bool isPinned)
{
    _hasConnected = true;
    // The stored count is incremented first, so the third connection sends "3". The failure count
    // is sent and then reset to 0.
    int count = co_await useCase().incrementConnectionCount();
    sendLogEvent("Connection", {methodText(method), TextOf(hasOtherHistory), std::to_string(count),
                                std::to_string(_connectionFailedCount), pinnedText(method, isPinned), networkText(isManual)});
    _connectionFailedCount = 0;
}

void GoogleAnalyticsManager::sendConnectionFailed(ConnectionMethodState method, ConnectFailedStatusGA reason,
                                                  bool isManual, bool isPinned)
{
    sendLogEvent("ConnectionFailed",
                 {methodText(method), ReportedText(reason), pinnedText(method, isPinned), networkText(isManual)});
}

void GoogleAnalyticsManager::sendConnectedSettings(const AppOption& option)
{
    sendLogEvent("ConnectedSettings", {bandText(option.projectionBand), TextOf(option.isConnectAndProjection)});
}

void GoogleAnalyticsManager::report(const std::string& modelText, bool& sent)
{
    // sent allows at most one PJInfo event per exchange. A model text of 9 or more characters,
    // such as "ABCDEFGHI", sends nothing.
    if (sent || CharacterCount(modelText) > 8)
        return;
    sendLogEvent("PJInfo", {modelText, "Enabled", "Enabled"});
    sent = true;
}

Task<void> GoogleAnalyticsManager::sendProjectorInfo(PjInfoPtr pjInfo)
{
    bool sent = false;
    // The address, port, timeout and logger are copied so the off-UI-thread exchange uses no
    // member state. A null pjInfo gives an empty address.
    std::string address = pjInfo ? pjInfo->ipAddress : std::string();
    int port = _pjInfoPort;
    auto timeout = m_dependencies.pjInfoTimeout;
    Logger logger = _logger;
    // The awaitable is a local: GCC 12 mishandles closures that are temporaries of a co_await expression.
    auto exchange = RunOffUiThread(
        [address, port, timeout, logger]() { return ExchangeProjectorInfo(address, port, timeout, logger); });
    ProjectorInfoOutcome outcome = co_await exchange;
    if (!outcome.serial.empty())
        _logger.d("Projector serial: " + outcome.serial + ", model: " + outcome.modelText);
    if (outcome.ending.starts_with("error"))
        _logger.e("Projector information exchange failed: " + outcome.ending);
    else if (outcome.ending == "timeout")
        _logger.e("Projector information exchange timed out");
    // The model is reported whatever the exchange's ending was; only the log level of the ending
    // differs.
    report(outcome.modelText, sent);
}

void GoogleAnalyticsManager::sendConnectTimeEvent()
{
    if (!_connectedTime)
        return;
    // Elapsed time is truncated to whole seconds: 90,500 ms gives 90. The start time is cleared
    // even when nothing is sent, and a session under one second sends no event. The value is
    // capped at _maxConnectTime.
    qint64 seconds = _connectedTime->msecsTo(AppWallClock().now()) / 1000;
    _connectedTime.reset();
    if (seconds <= 0)
        return;
    sendLogEvent("ConnectTime", {std::to_string(std::min<qint64>(seconds, _maxConnectTime))});
}

void GoogleAnalyticsManager::sendReceiveQdf2CountEvent()
{
    sendLogEvent("ReceiveQDF2Count", {std::to_string(_receiveCount)});
    _receiveCount = 0;
}

void GoogleAnalyticsManager::sendErrorCode()
{
    sendLogEvent("ErrorCode", {"201"});
}

Task<void> GoogleAnalyticsManager::sendTerminateWithoutConnection(bool hasHistory)
{
    // This is sent only when no connection was made during this run. The method, pinned and
    // network fields carry fixed values.
    if (_hasConnected)
        co_return;
    int count = co_await useCase().getConnectionCount();
    sendLogEvent("TerminateWithoutConnection",
                 {"None", TextOf(hasHistory), std::to_string(count), std::to_string(_connectionFailedCount), "false", "None"});
}

void GoogleAnalyticsManager::sendConnectButtonEvent(std::string method)
{
    sendLogEvent("ConnectButton", {method, whichConnectionState(true)});
}

void GoogleAnalyticsManager::sendButtonAnotherConnectionMethodEvent(int historyLength)
{
    std::string state = whichConnectionState(true);
    // When connected, a single history entry does not count as another method: a length of 1 gives
    // false while connected and true otherwise.
    bool others = state == "Connected" ? historyLength > 1 : historyLength > 0;
    sendLogEvent("ButtonAnotherConnectionMethod", {TextOf(others), state});
}

void GoogleAnalyticsManager::sendConnectRestrictionDialogEvent(bool doNotShow, bool isConnect)
{
    sendLogEvent("SimpleAPRestriction", {TextOf(doNotShow), isConnect ? "Connect" : "Cancel"});
}

void GoogleAnalyticsManager::sendConnectedScreenEvent(std::string action)
{
    sendLogEvent("ConnectedScreen", {action});
}

void GoogleAnalyticsManager::sendTraySelectedEvent(const std::string& key)
{
    sendLogEvent("SelectTrayItem", {trayItemText(key)});
}

void GoogleAnalyticsManager::sendTrayIconEvent()
{
    sendLogEvent("SelectTrayItem", {"OpenAppFromTrayIcon"});
}

void GoogleAnalyticsManager::sendConfirmFolderPathEvent(std::string path, bool isInitialWizard)
{
    // Both paths must be known. The result is "Default" only when the previous and the new path
    // both equal the default. The previous path is cleared, so a second confirmation sends nothing
    // until getPreviousFolderPath runs again.
    if (!_defaultFolderPath || !_previousFolderPath)
        return;
    bool isDefault = *_previousFolderPath == *_defaultFolderPath && path == *_defaultFolderPath;
    _previousFolderPath.reset();
    sendLogEvent("FolderPath", {isDefault ? "Default" : "Changed", isInitialWizard ? "InitialWizard" : "SettingMenu"});
}

void GoogleAnalyticsManager::sendOpenSaveFolderEvent()
{
    sendLogEvent("OpenSaveFolder", {whichConnectionState()});
}

Task<void> GoogleAnalyticsManager::sendTagNameEvent(std::string tag, std::vector<TagInfo> tagHistory)
{
    // A tag counts as from history only on an exact name match. Its length is sent in code points.
    bool fromHistory = std::any_of(tagHistory.begin(), tagHistory.end(), [&](const TagInfo& entry) { return entry.name == tag; });
    sendLogEvent("TagName", {std::to_string(CharacterCount(tag)), std::to_string(tagHistory.size()),
                             fromHistory ? "HistoryInput" : "DirectInput", whichConnectionState()});
    co_return;
}

Task<void> GoogleAnalyticsManager::sendConfirmPjNicknameEvent(std::string nickname)
{
    sendLogEvent("PjNickname", {std::to_string(CharacterCount(nickname)), whichConnectionState()});
    co_return;
}

void GoogleAnalyticsManager::sendScreenShareOptionEvent(bool isEnabled)
{
    sendLogEvent("ScreenShareOption", {isEnabled ? "Enabled" : "Disabled"});
}

void GoogleAnalyticsManager::sendOpenVersionInfoEvent()
{
    sendLogEvent("OpenVersionInfo", {"Open"});
}

void GoogleAnalyticsManager::sendSatisfactionSurveyResult(int score)
{
    sendLogEvent("Satisfaction", {std::to_string(score)});
}

void GoogleAnalyticsManager::sendDeviceInfo()
{
    // The platform query runs off the UI thread and is not awaited by the caller. Its maker and
    // model identifier are sent as the Device event, and a failure is only logged.
    auto query = m_dependencies.platformInfo;
    FireAndForget(
        [](GoogleAnalyticsManager* self, std::function<AnalyticsPlatformInfo()> query) -> Task<void> {
            auto run = RunOffUiThread([query]() { return query(); });
            AnalyticsPlatformInfo info = co_await run;
            self->sendLogEvent("Device", {info.maker, info.modelIdentifier});
        }(this, query),
        _logger, "device information");
}

} // namespace lumora::app
