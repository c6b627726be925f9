#include "app/qor_app/Model/UseCase/QuorvUtilsUseCase.h"

#include "Platform/Bundle/Bundle.h"
#include "app/qor_app/Entity/ConnectionCodeConstants.h"
#include "app/qor_app/Utility/ServiceLocator.h"
#include "app/qor_app/Utility/wchar_utils.h"

namespace lumora::app {

namespace {

constexpr const char* kDefaultConnectionKeyword = "ROVAZOZI";
constexpr const char* kDefaultConnectionKeywordSetting = "DefaultConnectionKeyword";

std::unique_ptr<QuorvUtilsUseCase> g_shared;

std::string ArgumentText(const ConnectionViewArgument& argument)
{
    return std::visit(
        [](const auto& value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, PjInfo>) {
                return "PjInfo(id: " + std::to_string(value.id) + ")";
            } else if constexpr (std::is_same_v<T, std::vector<PjInfo>>) {
                std::string text = "[";
                for (size_t index = 0; index < value.size(); ++index)
                    text += (index ? ", " : "") + std::string("PjInfo(id: ") + std::to_string(value[index].id) + ")";
                return text + "]";
            } else {
                return TextOf(value);
            }
        },
        argument);
}

// The key of a unique-information text: its last three groups.
std::string UniqueInfoKey(const std::string& uniqInfo)
{
    size_t position = uniqInfo.size();
    for (int dashes = 0; dashes < 3; ++dashes) {
        const size_t dash = position == 0 ? std::string::npos : uniqInfo.rfind('-', position - 1);
        if (dash == std::string::npos)
            return uniqInfo;
        position = dash;
    }
    return uniqInfo.substr(position + 1);
}

size_t CodeLength(const std::string& code) { return Utf16Units(code).size(); }

} // namespace

std::string ConnectionViewEvent::toString() const
{
    std::string text = "[" + TextOf(status);
    for (const auto& argument : arguments)
        text += ", " + ArgumentText(argument);
    return text + "]";
}

std::string DefaultConnectionKeyword()
{
    auto value = platform::InfoPlistValue(kDefaultConnectionKeywordSetting);
    if (value && value->type == platform::PlistValue::Type::String && !value->text.empty())
        return value->text;
    return kDefaultConnectionKeyword;
}

// The SSID history gateway, made without waiting; steps that need it before
// it exists wait for it.
struct QuorvUtilsUseCase::SSIDHistorySlot {
    std::shared_ptr<SSIDHistoryGatewayIF> driver;
    std::vector<Completion<bool>> waiting;

    void ready(std::shared_ptr<SSIDHistoryGatewayIF> made)
    {
        driver = std::move(made);
        auto waiters = std::move(waiting);
        waiting.clear();
        for (auto& waiter : waiters)
            waiter.complete(true);
    }
};

QuorvUtilsUseCase& QuorvUtilsUseCase::shared(std::function<void()> disconnect)
{
    if (!g_shared)
        g_shared = std::make_unique<QuorvUtilsUseCase>(std::move(disconnect));
    return *g_shared;
}

void QuorvUtilsUseCase::resetSharedForTesting() { g_shared.reset(); }

QuorvUtilsUseCase::QuorvUtilsUseCase(std::function<void()> disconnect, QuorvUtilsUseCaseCollaborators collaborators)
    : _logger("QuorvUtilsUseCase"), _ssidHistorySlot(std::make_shared<SSIDHistorySlot>())
{
    _appOptions = collaborators.appOptions ? collaborators.appOptions
                                           : ServiceLocator::instance().get<AppOptionUseCaseIF>();
    GatewayFactoryFunction factory =
        collaborators.gatewayFactory ? collaborators.gatewayFactory : GatewayFactoryFunction(&QuorvUtilsGatewayFactory::create);
    _QuorvUtilsGateway = factory(
        [this](ConnectFailedReason reason, int errorCode) { _callBackConnectFailed(reason, errorCode); },
        [this]() { _callBackConnectConnected(); },
        [this](DisconnectReason reason) { _callBackConnectDisconnected(reason); }, std::move(disconnect),
        [this](SearchResult result) { _callBackSearchEnd(result); },
        [this](PjInfo pjInfo) { _callBackSearchPjInfo(std::move(pjInfo)); }, _logger);
    _connectionRestrictionDialogUsecase =
        collaborators.connectionRestrictionDialogUsecase
            ? collaborators.connectionRestrictionDialogUsecase
            : std::make_shared<ConnectionRestrictionDialogUsecase>(Logger("ConnectionRestrictionDialogUsecase"));

    SSIDHistoryFactoryFunction ssidFactory = collaborators.ssidHistoryFactory;
    if (!ssidFactory)
        ssidFactory = []() -> Task<std::shared_ptr<SSIDHistoryGatewayIF>> {
            std::shared_ptr<SSIDHistoryGatewayIF> made = co_await SSIDHistoryGateway::create();
            co_return made;
        };
    FireAndForget(
        [](SSIDHistoryFactoryFunction make, std::shared_ptr<SSIDHistorySlot> slot) -> Task<void> {
            std::shared_ptr<SSIDHistoryGatewayIF> made = co_await make();
            slot->ready(std::move(made));
        }(ssidFactory, _ssidHistorySlot),
        _logger, "SSIDHistoryIODriver.create");

    _checkOtherAppRunningMac = collaborators.checkOtherAppRunningMac ? collaborators.checkOtherAppRunningMac
                                                                     : std::make_shared<CheckOtherAppRunningMac>();
}

QuorvUtilsUseCase::~QuorvUtilsUseCase() = default;

Task<std::shared_ptr<SSIDHistoryGatewayIF>> QuorvUtilsUseCase::ssidHistory()
{
    std::shared_ptr<SSIDHistorySlot> slot = _ssidHistorySlot;
    if (!slot->driver) {
        Completion<bool> made;
        slot->waiting.push_back(made);
        co_await made;
    }
    std::shared_ptr<SSIDHistoryGatewayIF> driver = slot->driver;
    co_return driver;
}

void QuorvUtilsUseCase::send(ConnectionViewStatus status, std::vector<ConnectionViewArgument> arguments)
{
    ConnectionViewEvent event{status, std::move(arguments)};
    _logger.d("send " + event.toString());
    if (manageConnectionViewListener)
        manageConnectionViewListener(event);
}

// ---- Engine life ----

Task<int> QuorvUtilsUseCase::initialize(std::string localeName)
{
    const bool otherHoldsKey = co_await _checkOtherAppRunningMac->check();
    if (otherHoldsKey)
        co_return InitializeResultId(InitializeResult::otherMutexError);
    const int result = _QuorvUtilsGateway->initialize(localeName);
    if (result >= 0) {
        isInitialized = true;
        co_await _checkOtherAppRunningMac->set();
    }
    co_return result;
}

Task<int> QuorvUtilsUseCase::uninitialize()
{
    if (!isInitialized)
        co_return -1;
    const int firewall = _QuorvUtilsGateway->recoveryFirewallSetting();
    if (firewall != 0)
        co_return firewall;
    co_await _checkOtherAppRunningMac->remove();
    // Released: a second release finds nothing to clear.
    isInitialized = false;
    const int result = _QuorvUtilsGateway->uninitialize();
    co_return result;
}

bool QuorvUtilsUseCase::isWifiAvailable() { return _QuorvUtilsGateway->isWifiAvailable(); }

bool QuorvUtilsUseCase::hasWifiDevice() { return _QuorvUtilsGateway->hasWifiDevice(); }

Task<FirewallSettingResult> QuorvUtilsUseCase::setFirewallSetting(std::function<Task<bool>()>)
{
    // No firewall change on this platform: the question is never asked.
    co_return FirewallSettingResult::success;
}

// ---- Searches ----

int QuorvUtilsUseCase::startConnectionCodeSearch(const std::string& code)
{
    isManualSearch = false;
    const size_t length = CodeLength(code);
    if (length == 4)
        isManualSearch = true;
    else if (length != 6)
        return -1;
    foundProjectors.clear();
    typedConnectionCode = code;
    _connectionMethod = ConnectionMethod::connectionCode;
    return _startAutoSearch(isManualSearch);
}

int QuorvUtilsUseCase::startIPAddressConnectionSearch(const std::string& ipAddress)
{
    foundProjectors.clear();
    isManualSearch = true;
    searchIpAddress = ipAddress;
    _connectionMethod = ConnectionMethod::ipAddress;
    return _QuorvUtilsGateway->startManualSearch(ipAddress);
}

int QuorvUtilsUseCase::startHistoryConnectionSearch(const ConnectionHistoryInfo& connectionHistoryInfo)
{
    foundProjectors.clear();
    _connectionMethod = ConnectionMethod::history;
    searchHistoryInfo = connectionHistoryInfo;
    if (connectionHistoryInfo.isConnectedManual) {
        const int result = _QuorvUtilsGateway->startManualSearch(connectionHistoryInfo.ipAddress);
        isManualSearch = true;
        return result;
    }
    const int result = _startAutoSearch(false);
    isManualSearch = false;
    return result;
}

int QuorvUtilsUseCase::_startAutoSearch(bool onlyManualSearch)
{
    isAccessPointPending = false;
    isPreSearchDone = false;
    return _QuorvUtilsGateway->startAutoSearch(onlyManualSearch);
}

// ---- Engine events ----

void QuorvUtilsUseCase::_callBackSearchPjInfo(PjInfo pjInfo)
{
    for (auto& found : foundProjectors) {
        if (found.id == pjInfo.id) {
            found = std::move(pjInfo);
            return;
        }
    }
    foundProjectors.push_back(std::move(pjInfo));
}

void QuorvUtilsUseCase::_callBackSearchEnd(SearchResult result)
{
    FireAndForget(handleSearchEnd(result), _logger, "search end");
}

Task<void> QuorvUtilsUseCase::handleSearchEnd(SearchResult result)
{
    if (result == SearchResult::success) {
        if (isCanceled) {
            isCanceled = false;
            if (isAccessPointPending) {
                isAccessPointPending = false;
                disconnectWLAN();
            }
            send(ConnectionViewStatus::canceled);
            co_return;
        }
        if (foundProjectors.empty()) {
            send(ConnectionViewStatus::pjNotFound, {isManualSearch});
            co_return;
        }
        switch (_connectionMethod) {
        case ConnectionMethod::connectionCode:
            if (typedConnectionCode) {
                std::string code = *typedConnectionCode;
                co_await startConnectionCodeConnect(code);
                co_return;
            }
            break;
        case ConnectionMethod::history:
            if (searchHistoryInfo) {
                ConnectionHistoryInfo entry = *searchHistoryInfo;
                co_await startHistoryConnectionConnect(entry);
                co_return;
            }
            break;
        case ConnectionMethod::ipAddress:
            if (searchIpAddress) {
                std::string address = *searchIpAddress;
                co_await startIPAddressConnectionConnect(address);
                co_return;
            }
            break;
        }
        send(ConnectionViewStatus::connectionFailed, {isManualSearch, ConnectFailedStatusGA::internal});
        co_return;
    }
    // errorChangeSSID and errorNicNotFound alike.
    if (isCanceled) {
        isCanceled = false;
        isAccessPointPending = false;
        disconnectWLAN();
        send(ConnectionViewStatus::canceled);
    } else if (isPassPhraseRetry && passPhraseRetryProjector) {
        isPassPhraseRetry = false;
        send(ConnectionViewStatus::showPassPhraseInput, {*passPhraseRetryProjector});
        passPhraseRetryProjector.reset();
    } else {
        send(ConnectionViewStatus::wifiChangeFailed);
    }
    isWriteSSIDHistory = false;
}

// ---- Matching ----

uint32_t QuorvUtilsUseCase::_djb2Hash(const std::string& text)
{
    uint64_t hash = kDjb2Start % kConnectionCodeModulus;
    for (char16_t unit : Utf16Units(text))
        hash = ((hash << 5) + hash + unit) % kConnectionCodeModulus;
    return static_cast<uint32_t>(hash);
}

std::string QuorvUtilsUseCase::_generateConnectionCode(const std::string& name, const std::string& salt, bool hasSalt)
{
    const uint32_t value = _djb2Hash(name + salt + kConnectionCodeSuffix) % kConnectionCodeModulus;
    std::string digits = std::to_string(value);
    digits.insert(0, 4 - digits.size(), '0');
    return hasSalt ? salt + digits : digits;
}

Task<void> QuorvUtilsUseCase::startConnectionCodeConnect(std::string code)
{
    const bool hasSalt = CodeLength(code) == 6;
    const std::string salt = hasSalt ? QString::fromStdString(code).left(2).toStdString() : std::string();
    std::vector<PjInfo> matches;
    for (const PjInfo& projector : foundProjectors) {
        const std::string& randomData = projector.randomData;
        if (randomData.empty() && projector.isFindManualMode) {
            _logger.d("Random Data is Empty " + projector.name);
            continue;
        }
        std::string projectorCode;
        if (hasSalt) {
            if (!projector.isFindEasyMode) {
                _logger.d("Not Found by SimpleAP: " + projector.name);
                continue;
            }
            if (projector.isFindManualMode ||
                (isPreSearchDone && projector.pjStatus != PjStatus::needPreConnectSearch)) {
                std::string expected = salt;
                if (CodeLength(expected) < 5)
                    expected.insert(0, 5 - CodeLength(expected), '0');
                if (randomData != expected) {
                    _logger.d("Salt mismatch: random data \"" + randomData + "\", expected \"" + expected + "\"");
                    continue;
                }
            }
            projectorCode = _generateConnectionCode(projector.name, salt, true);
        } else {
            projectorCode = _generateConnectionCode(projector.name, randomData, false);
        }
        if (projectorCode == code)
            matches.push_back(projector);
    }

    if (matches.size() == 1) {
        PjInfo match = matches.front();
        const int result = co_await startConnect(match);
        if (result != 0)
            send(ConnectionViewStatus::connectionFailed, {match.isFindManualMode, ConnectFailedStatusGA::internal});
    } else if (matches.size() > 1) {
        send(ConnectionViewStatus::showConnectionListDialog, {matches});
    } else {
        send(ConnectionViewStatus::connectionCodeSearchFailed, {!hasSalt});
        if (isPreSearchDone)
            disconnectWLAN();
    }
}

Task<void> QuorvUtilsUseCase::startIPAddressConnectionConnect(std::string ipAddress, std::string pjName)
{
    std::vector<PjInfo> targets;
    for (const PjInfo& projector : foundProjectors)
        if (projector.ipAddress == ipAddress && (pjName.empty() || projector.name == pjName))
            targets.push_back(projector);
    if (targets.size() == 1 && targets.front().isFindManualMode) {
        PjInfo target = targets.front();
        const int result = co_await startConnect(target);
        if (result != 0)
            send(ConnectionViewStatus::connectionFailed, {target.isFindManualMode, ConnectFailedStatusGA::internal});
        co_return;
    }
    send(ConnectionViewStatus::pjNotFound, {true});
}

Task<void> QuorvUtilsUseCase::startHistoryConnectionConnect(ConnectionHistoryInfo connectionHistoryInfo)
{
    if (connectionHistoryInfo.isConnectedManual) {
        co_await startIPAddressConnectionConnect(connectionHistoryInfo.ipAddress, connectionHistoryInfo.pjName);
        co_return;
    }
    const std::string key = UniqueInfoKey(connectionHistoryInfo.uniqInfo);
    std::optional<PjInfo> found;
    for (const PjInfo& projector : foundProjectors) {
        if (projector.name == connectionHistoryInfo.pjName && UniqueInfoKey(projector.uniqInfo) == key) {
            found = projector;
            break;
        }
    }
    if (!found) {
        send(ConnectionViewStatus::pjNotFound, {false});
        co_return;
    }
    PjInfo target = *found;
    const int result = co_await startConnect(target);
    if (result != 0)
        send(ConnectionViewStatus::connectionFailed, {target.isFindManualMode, ConnectFailedStatusGA::internal});
}

// ---- Connect ----

Task<int> QuorvUtilsUseCase::startConnect(PjInfo pjInfo, std::optional<std::string> keyword)
{
    if (!pjInfo.isFindManualMode) {
        const bool notShow = co_await _connectionRestrictionDialogUsecase->getNotShowConnectionRestrictionDialogFlag();
        if (!isRestrictionDialogShown && !notShow) {
            send(ConnectionViewStatus::showConnectionRestrictionDialog, {pjInfo});
            co_return 0;
        }
        if (pjInfo.pjStatus == PjStatus::needPreConnectSearch || !isPreSearchDone) {
            isAccessPointPending = true;
            const int result = co_await connectToSimpleAP(pjInfo);
            co_return result;
        }
    }
    if (pjInfo.nRWDVersion > 2) {
        send(ConnectionViewStatus::rwdVersionError, {pjInfo.isFindManualMode});
        co_return 0;
    }
    std::string key = keyword.value_or("");
    if (pjInfo.needKeyword) {
        if (_connectionMethod == ConnectionMethod::connectionCode) {
            key = DefaultConnectionKeyword();
        } else if (key.empty()) {
            send(ConnectionViewStatus::showKeywordInput, {pjInfo});
            co_return 0;
        }
    }
    if (pjInfo.pjStatus == PjStatus::appUsing &&
        (pjInfo.otherAppInfo == OtherAppInfo::tqls || pjInfo.otherAppInfo == OtherAppInfo::none)) {
        send(ConnectionViewStatus::alreadyConnected, {pjInfo.isFindManualMode});
        co_return 0;
    }
    ConnectInfo connectInfo;
    connectInfo.connectMode = pjInfo.isFindManualMode ? ConnectMode::manual : ConnectMode::easy;
    connectInfo.userName = kConnectUserName;
    connectInfo.keyword = key;
    explicit_bzero(key.data(), key.size());

    const AppOption option = co_await _appOptions->getAppOption();
    _QuorvUtilsGateway->setScreenSharingOnconnect(option.isConnectAndProjection);
    setBandwidthControl(option.projectionBand, pjInfo.bNetworkPathWireless);

    // isCanceled is read now: a cancel during the wait above still keeps
    // the screen from being shared at connect.
    const int result = _QuorvUtilsGateway->startConnect(pjInfo, connectInfo, isCanceled);
    explicit_bzero(connectInfo.keyword.data(), connectInfo.keyword.size());
    if (result == 0)
        targetProjector = pjInfo;
    else
        isAccessPointPending = false;
    co_return result;
}

Task<int> QuorvUtilsUseCase::connectToSimpleAP(PjInfo pjInfo, std::optional<ConnectPreSearchInfo> connectPreSearchInfo,
                                               bool isWriteSSIDHistoryArgument)
{
    ConnectPreSearchInfo record;
    if (connectPreSearchInfo) {
        record = *connectPreSearchInfo;
    } else {
        if (pjInfo.securityType != SecurityType::needPassphrase) {
            _logger.e("connectToSimpleAP: projector " + std::to_string(pjInfo.id) +
                      " needs no pass phrase and no pre-search request was given");
            co_return -1;
        }
        std::shared_ptr<SSIDHistoryGatewayIF> history = co_await ssidHistory();
        const bool joinedBefore = co_await history->checkContainsSSID(pjInfo.ssid);
        if (!joinedBefore) {
            send(ConnectionViewStatus::showPassPhraseInput, {pjInfo});
            co_return 0;
        }
        isPassPhraseRetry = true;
        passPhraseRetryProjector = pjInfo;
        record.connectMode = ConnectMode::easy;
        record.passPhrase = "";
        record.isUsePassPhrase = false;
    }
    const int result = _QuorvUtilsGateway->startConnectPreSearch(pjInfo, record);
    explicit_bzero(record.passPhrase.data(), record.passPhrase.size());
    if (result == 0) {
        isWriteSSIDHistory = isWriteSSIDHistoryArgument;
        isPreSearchDone = true;
    }
    co_return result;
}

void QuorvUtilsUseCase::setBandwidthControl(BandwidthControl band, bool isWireless)
{
    if (band == BandwidthControl::noControl)
        band = isWireless ? BandwidthControl::mbps15 : BandwidthControl::mbps25;
    _QuorvUtilsGateway->setProjectionBand(band);
}

void QuorvUtilsUseCase::setScreenSharingStatus(bool isSharing)
{
    const int result = _QuorvUtilsGateway->setProjectionStatus(isSharing ? ProjectionStatus::play : ProjectionStatus::stop);
    _logger.d("setScreenSharingStatus(" + TextOf(isSharing) + "): " + std::to_string(result));
}

int QuorvUtilsUseCase::startDisconnect() { return _QuorvUtilsGateway->startDisconnect(); }

void QuorvUtilsUseCase::disconnectWLAN() { _QuorvUtilsGateway->disconnectWLAN(); }

void QuorvUtilsUseCase::cancelConnect()
{
    if (isCanceled)
        return;
    isCanceled = true;
    if (_QuorvUtilsGateway->isSearching()) {
        const int result = _QuorvUtilsGateway->stopSearch();
        if (result == -1)
            _logger.e("cancelConnect: stopSearch failed");
    }
}

void QuorvUtilsUseCase::_callBackConnectConnected()
{
    if (isCanceled) {
        if (startDisconnect() != 0)
            send(ConnectionViewStatus::internalError, {ErrorCode::disconnectError});
    } else {
        if (targetProjector)
            send(ConnectionViewStatus::connected, {*targetProjector});
        else
            send(ConnectionViewStatus::connected);
        if (isAccessPointPending && isWriteSSIDHistory && targetProjector) {
            std::string ssid = targetProjector->ssid;
            FireAndForget(
                [](std::shared_ptr<SSIDHistorySlot> slot, std::string ssid) -> Task<void> {
                    if (!slot->driver) {
                        Completion<bool> made;
                        slot->waiting.push_back(made);
                        co_await made;
                    }
                    std::shared_ptr<SSIDHistoryGatewayIF> driver = slot->driver;
                    co_await driver->addSSID(ssid);
                }(_ssidHistorySlot, ssid),
                _logger, "addSSID");
        }
        if (isAccessPointPending)
            isWriteSSIDHistory = false;
    }
    typedConnectionCode.reset();
    searchHistoryInfo.reset();
    searchIpAddress.reset();
}

void QuorvUtilsUseCase::_callBackConnectFailed(ConnectFailedReason reason, int errorCode)
{
    const bool manual = targetProjector ? targetProjector->isFindManualMode : false;
    switch (reason) {
    case ConnectFailedReason::versionError:
        send(ConnectionViewStatus::connectionFailed, {manual, ConnectFailedStatusGA::versionError});
        break;
    case ConnectFailedReason::illegalKeyword:
        send(ConnectionViewStatus::keywordError, {manual});
        break;
    case ConnectFailedReason::wifiChangeFailed:
        send(ConnectionViewStatus::connectionFailed, {manual, ConnectFailedStatusGA::wifiChangeFailed});
        break;
    case ConnectFailedReason::wifiChangeCanceled:
        send(ConnectionViewStatus::connectionFailed, {manual, ConnectFailedStatusGA::wifiChangeCanceled});
        break;
    case ConnectFailedReason::searchFailed:
        send(ConnectionViewStatus::connectionFailed, {manual, ConnectFailedStatusGA::searchFailed});
        break;
    case ConnectFailedReason::searchFailedWhenWirelessManualMode:
        send(ConnectionViewStatus::connectionFailed,
             {manual, ConnectFailedStatusGA::searchFailedWhenWirelessManualMode});
        break;
    case ConnectFailedReason::linkupErrorAfterWiFiChanged:
        send(ConnectionViewStatus::connectionFailed, {manual, ConnectFailedStatusGA::linkupErrorAfterWiFiChanged});
        break;
    default:
        send(ConnectionViewStatus::connectionFailed, {manual, ConnectFailedStatusGA::other});
        break;
    }
    _logger.e("ConnectFailed reason: " + TextOf(reason) + ", error code: " + std::to_string(errorCode));
    isWriteSSIDHistory = false;
    targetProjector.reset();
    typedConnectionCode.reset();
    searchHistoryInfo.reset();
    searchIpAddress.reset();
}

void QuorvUtilsUseCase::_callBackConnectDisconnected(DisconnectReason reason)
{
    if (isCanceled) {
        isCanceled = false;
        send(ConnectionViewStatus::canceled);
        return;
    }
    send(ConnectionViewStatus::disconnected);
    if (isAccessPointPending) {
        isAccessPointPending = false;
        disconnectWLAN();
    }
    if (disconnectReasonListener)
        disconnectReasonListener(reason);
    targetProjector.reset();
}

} // namespace lumora::app
