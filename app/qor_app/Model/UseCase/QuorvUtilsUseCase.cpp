/*
 * Connects this computer to a projector through an engine gateway. One of three search starts
 * (typed connection code, history entry, IP address) begins a ConnectionAttempt. Engine callbacks
 * collect the projectors found, and at the search end the method's matching step picks the target.
 * startConnect then asks the user something, joins the projector's access point first, or starts
 * the engine connect. Every outcome reaches the UI as a ConnectionViewEvent through send. A single
 * _attempt is shared by these steps and by the engine callbacks, and each new search replaces it
 * whole.
 */
#include "app/qor_app/Model/UseCase/QuorvUtilsUseCase.h"

#include <array>
#include <stdexcept>
#include <utility>

#include "Platform/Bundle/Bundle.h"
#include "app/qor_app/Entity/ConnectionCodeConstants.h"
#include "app/qor_app/Utility/ServiceLocator.h"
#include "app/qor_app/Utility/wchar_utils.h"

namespace lumora::app {

namespace {

// DefaultConnectionKeyword falls back to this value.
constexpr const char* kDefaultConnectionKeyword = "ROVAZOZI";
constexpr const char* kDefaultConnectionKeywordSetting = "DefaultConnectionKeyword";

// Created by the first shared() call; resetSharedForTesting destroys it.
std::unique_ptr<QuorvUtilsUseCase> g_shared;

std::string ArgumentText(const ConnectionViewArgument& argument)
{
    // A projector is shown only by its id; e.g. a list of ids 3 and 7 gives "[PjInfo(id: 3),
    // PjInfo(id: 7)]".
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
    // Walks back over three dashes; e.g. "a-b-c-d-e" gives "c-d-e", while "a-b-c", with only two
    // dashes, is returned whole.
    size_t position = uniqInfo.size();
    for (int dashes = 0; dashes < 3; ++dashes) {
        // The position == 0 guard stops position - 1 from wrapping when a dash was found at index
        // 0.
        const size_t dash = position == 0 ? std::string::npos : uniqInfo.rfind('-', position - 1);
        if (dash == std::string::npos)
            return uniqInfo;
        position = dash;
    }
    return uniqInfo.substr(position + 1);
}

// Counts UTF-16 units rather than bytes, matching how the hash and the salt split read the code.
size_t CodeLength(const std::string& code) { return Utf16Units(code).size(); }

} // namespace

std::string ConnectionViewEvent::toString() const
{
    // E.g. a status with two arguments gives "[status, arg1, arg2]".
    std::string text = "[" + TextOf(status);
    for (const auto& argument : arguments)
        text += ", " + ArgumentText(argument);
    return text + "]";
}

std::string DefaultConnectionKeyword()
{
    auto value = platform::InfoPlistValue(kDefaultConnectionKeywordSetting);
    // The bundle value is used only when it is a non-empty string.
    if (value && value->type == platform::PlistValue::Type::String && !value->text.empty())
        return value->text;
    return kDefaultConnectionKeyword;
}

// The SSID history gateway, made without waiting; steps that need it before
// it exists wait for it.
struct QuorvUtilsUseCase::SSIDHistorySlot {
    // Null until ready(); while it is null, callers add a completion to waiting.
    std::shared_ptr<SSIDHistoryGatewayIF> driver;
    std::vector<Completion<bool>> waiting;

    void ready(std::shared_ptr<SSIDHistoryGatewayIF> made)
    {
        driver = std::move(made);
        // The list is moved out before any waiter resumes, so waiting is already empty while they
        // run.
        auto waiters = std::move(waiting);
        waiting.clear();
        for (auto& waiter : waiters)
            waiter.complete(true);
    }
};

QuorvUtilsUseCase& QuorvUtilsUseCase::shared(std::function<void()> disconnect)
{
    // The disconnect callback is used only on the first call; later arguments are ignored.
    if (!g_shared)
        g_shared = std::make_unique<QuorvUtilsUseCase>(std::move(disconnect));
    return *g_shared;
}

void QuorvUtilsUseCase::resetSharedForTesting() { g_shared.reset(); }

QuorvUtilsUseCase::QuorvUtilsUseCase(std::function<void()> disconnect, QuorvUtilsUseCaseCollaborators collaborators)
    : _logger("QuorvUtilsUseCase"), _ssidHistorySlot(std::make_shared<SSIDHistorySlot>())
{
    // Each collaborator left empty is replaced by its default: the service locator, the gateway
    // factory, a new dialog use case or a new check.
    _appOptions = collaborators.appOptions ? collaborators.appOptions
                                           : ServiceLocator::instance().get<AppOptionUseCaseIF>();
    GatewayFactoryFunction factory =
        collaborators.gatewayFactory ? collaborators.gatewayFactory : GatewayFactoryFunction(&QuorvUtilsGatewayFactory::create);
    // The gateway calls back into this object through lambdas capturing this; the gateway itself
    // is owned here.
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
    // The slot is passed as a shared_ptr, so the background creation keeps it alive whatever
    // happens to this object.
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
    // The slot is copied so it stays alive across the wait for ready().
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
    // With no listener, the event is only logged.
    if (_manageConnectionViewListener)
        _manageConnectionViewListener(event);
}

void QuorvUtilsUseCase::setManageConnectionViewListener(ManageConnectionViewListener listener)
{
    _manageConnectionViewListener = std::move(listener);
}

void QuorvUtilsUseCase::setDisconnectReasonListener(DisconnectReasonListener listener)
{
    _disconnectReasonListener = std::move(listener);
}

// ---- Engine life ----

Task<int> QuorvUtilsUseCase::initialize(std::string localeName)
{
    // If another running instance holds the key, the result is otherMutexError and the engine is
    // not touched.
    const bool otherHoldsKey = co_await _checkOtherAppRunningMac->check();
    if (otherHoldsKey)
        co_return InitializeResultId(InitializeResult::otherMutexError);
    const int result = _QuorvUtilsGateway->initialize(localeName);
    // Only a non-negative result marks the engine initialized and takes the key.
    if (result >= 0) {
        _isInitialized = true;
        co_await _checkOtherAppRunningMac->set();
    }
    co_return result;
}

Task<int> QuorvUtilsUseCase::uninitialize()
{
    // Returns -1 when not initialized, including a second uninitialize.
    if (!_isInitialized)
        co_return -1;
    const int firewall = _QuorvUtilsGateway->recoveryFirewallSetting();
    // A non-zero firewall result is returned, and the engine and key stay as they were.
    if (firewall != 0)
        co_return firewall;
    co_await _checkOtherAppRunningMac->remove();
    // Released: a second release finds nothing to clear.
    _isInitialized = false;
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

// What differs between the ways of connecting, as far as the engine is
// concerned: the search that starts an attempt, the matching of what it found
// at its end, and the keyword a projector that asks for one gets.
struct QuorvUtilsUseCase::EngineMethod {
    ConnectionMethod method;
    // Starts the search for the running attempt's input; 0 when started.
    int (*startSearch)(QuorvUtilsUseCase& useCase);
    // The matching at a search end; none when the attempt no longer holds its input.
    std::optional<Task<void>> (*matchFound)(QuorvUtilsUseCase& useCase);
    // The default keyword instead of the keyword question.
    bool usesDefaultKeyword;
};

// Linear search of three rows; any other method throws std::invalid_argument.
const QuorvUtilsUseCase::EngineMethod& QuorvUtilsUseCase::engineMethodOf(ConnectionMethod method)
{
    static const std::array<EngineMethod, 3> kMethods{{
        {ConnectionMethod::connectionCode,
         // Four digits search only for projectors on this computer's networks.
         [](QuorvUtilsUseCase& useCase) {
             ConnectionAttempt& attempt = useCase._attempt;
             // Set by startConnectionCodeSearch before this runs. Any length but 4 or 6 returns -1
             // without searching.
             const size_t length = CodeLength(*attempt.typedConnectionCode);
             if (length != 4 && length != 6)
                 return -1;
             attempt.isManualSearch = length == 4;
             return useCase._QuorvUtilsGateway->startAutoSearch(attempt.isManualSearch);
         },
         [](QuorvUtilsUseCase& useCase) -> std::optional<Task<void>> {
             if (!useCase._attempt.typedConnectionCode)
                 return std::nullopt;
             return useCase.startConnectionCodeConnect(*useCase._attempt.typedConnectionCode);
         },
         true},
        {ConnectionMethod::history,
         [](QuorvUtilsUseCase& useCase) {
             ConnectionAttempt& attempt = useCase._attempt;
             // A history entry made manually searches its stored address; otherwise an auto search
             // runs with the manual flag false.
             attempt.isManualSearch = attempt.searchHistoryInfo->isConnectedManual;
             if (attempt.isManualSearch)
                 return useCase._QuorvUtilsGateway->startManualSearch(attempt.searchHistoryInfo->ipAddress);
             return useCase._QuorvUtilsGateway->startAutoSearch(false);
         },
         [](QuorvUtilsUseCase& useCase) -> std::optional<Task<void>> {
             if (!useCase._attempt.searchHistoryInfo)
                 return std::nullopt;
             return useCase.startHistoryConnectionConnect(*useCase._attempt.searchHistoryInfo);
         },
         false},
        {ConnectionMethod::ipAddress,
         [](QuorvUtilsUseCase& useCase) {
             // Always a manual search at the typed address.
             useCase._attempt.isManualSearch = true;
             return useCase._QuorvUtilsGateway->startManualSearch(*useCase._attempt.searchIpAddress);
         },
         [](QuorvUtilsUseCase& useCase) -> std::optional<Task<void>> {
             if (!useCase._attempt.searchIpAddress)
                 return std::nullopt;
             return useCase.startIPAddressConnectionConnect(*useCase._attempt.searchIpAddress);
         },
         false},
    }};
    for (const EngineMethod& row : kMethods)
        if (row.method == method)
            return row;
    throw std::invalid_argument("No engine steps for connection method " + TextOf(method));
}

int QuorvUtilsUseCase::startAttempt(ConnectionAttempt fresh)
{
    // Replaces everything from the previous attempt, including its found projectors and its cancel
    // flag.
    _attempt = std::move(fresh);
    return engineMethodOf(_attempt.connectionMethod).startSearch(*this);
}

int QuorvUtilsUseCase::startConnectionCodeSearch(const std::string& code)
{
    ConnectionAttempt fresh;
    fresh.connectionMethod = ConnectionMethod::connectionCode;
    fresh.typedConnectionCode = code;
    return startAttempt(std::move(fresh));
}

int QuorvUtilsUseCase::startIPAddressConnectionSearch(const std::string& ipAddress)
{
    ConnectionAttempt fresh;
    fresh.connectionMethod = ConnectionMethod::ipAddress;
    fresh.searchIpAddress = ipAddress;
    return startAttempt(std::move(fresh));
}

int QuorvUtilsUseCase::startHistoryConnectionSearch(const ConnectionHistoryInfo& connectionHistoryInfo)
{
    ConnectionAttempt fresh;
    fresh.connectionMethod = ConnectionMethod::history;
    fresh.searchHistoryInfo = connectionHistoryInfo;
    return startAttempt(std::move(fresh));
}

// ---- Engine events ----

void QuorvUtilsUseCase::_callBackSearchPjInfo(PjInfo pjInfo)
{
    // A projector reported again under the same id replaces its entry, so the list holds one entry
    // per id.
    for (auto& found : _attempt.foundProjectors) {
        if (found.id == pjInfo.id) {
            found = std::move(pjInfo);
            return;
        }
    }
    _attempt.foundProjectors.push_back(std::move(pjInfo));
}

void QuorvUtilsUseCase::_callBackSearchEnd(SearchResult result)
{
    // The engine callback cannot await, so the handling runs detached and its failures are logged.
    FireAndForget(handleSearchEnd(result), _logger, "search end");
}

Task<void> QuorvUtilsUseCase::handleSearchEnd(SearchResult result)
{
    ConnectionAttempt& attempt = _attempt;
    if (result == SearchResult::success) {
        if (attempt.isCanceled) {
            attempt.isCanceled = false;
            // Clears the pending flag and leaves the access point only if one was joined.
            if (std::exchange(attempt.isAccessPointPending, false))
                disconnectWLAN();
            send(ConnectionViewStatus::canceled);
            co_return;
        }
        if (attempt.foundProjectors.empty()) {
            // The argument tells the view whether the search was manual.
            send(ConnectionViewStatus::pjNotFound, {attempt.isManualSearch});
            co_return;
        }
        // The connect callbacks clear the attempt's input. A search end arriving after that gets
        // no matching step and is reported as an internal failure.
        std::optional<Task<void>> matching = engineMethodOf(attempt.connectionMethod).matchFound(*this);
        if (!matching) {
            send(ConnectionViewStatus::connectionFailed, {attempt.isManualSearch, ConnectFailedStatusGA::internal});
            co_return;
        }
        co_await std::move(*matching);
        co_return;
    }
    // errorChangeSSID and errorNicNotFound alike.
    if (attempt.isCanceled) {
        attempt.isCanceled = false;
        attempt.isAccessPointPending = false;
        disconnectWLAN();
        send(ConnectionViewStatus::canceled);
    } else if (attempt.isPassPhraseRetry && attempt.passPhraseRetryProjector) {
        attempt.isPassPhraseRetry = false;
        const PjInfo retried = *std::exchange(attempt.passPhraseRetryProjector, std::nullopt);
        send(ConnectionViewStatus::showPassPhraseInput, {retried});
    } else {
        send(ConnectionViewStatus::wifiChangeFailed);
    }
    // Every non-success search end leaves no SSID to record.
    attempt.isWriteSSIDHistory = false;
}

// ---- Matching ----

uint32_t QuorvUtilsUseCase::_djb2Hash(const std::string& text)
{
    // Each step is hash × 33 + unit, reduced by kConnectionCodeModulus, so the value stays below
    // the modulus throughout.
    uint64_t hash = kDjb2Start % kConnectionCodeModulus;
    for (char16_t unit : Utf16Units(text))
        hash = ((hash << 5) + hash + unit) % kConnectionCodeModulus;
    return static_cast<uint32_t>(hash);
}

std::string QuorvUtilsUseCase::_generateConnectionCode(const std::string& name, const std::string& salt, bool hasSalt)
{
    // The salt is part of the hashed text in both modes, but it is put in front of the digits only
    // when hasSalt is true.
    const uint32_t value = _djb2Hash(name + salt + kConnectionCodeSuffix) % kConnectionCodeModulus;
    std::string digits = std::to_string(value);
    // Pads to four digits, e.g. 42 becomes "0042", and with salt "AB" the result is "AB0042".
    digits.insert(0, 4 - digits.size(), '0');
    return hasSalt ? salt + digits : digits;
}

Task<void> QuorvUtilsUseCase::startConnectionCodeConnect(std::string code)
{
    // A six-unit code is a two-unit salt followed by four digits; the salt is cut by UTF-16 units,
    // as CodeLength counts.
    const bool hasSalt = CodeLength(code) == 6;
    const std::string salt = hasSalt ? QString::fromStdString(code).left(2).toStdString() : std::string();
    std::vector<PjInfo> matches;
    for (const PjInfo& projector : _attempt.foundProjectors) {
        const std::string& randomData = projector.randomData;
        // A manually found projector with no random data cannot be matched.
        if (randomData.empty() && projector.isFindManualMode) {
            _logger.d("Random Data is Empty " + projector.name);
            continue;
        }
        std::string projectorCode;
        if (hasSalt) {
            // Salted codes match only projectors found in easy mode.
            if (!projector.isFindEasyMode) {
                _logger.d("Not Found by SimpleAP: " + projector.name);
                continue;
            }
            // The random data is compared only when it is reliable: for manual finds, or after a
            // pre-search for a projector not asking for one. The expected value is the salt
            // left-padded with '0' to five units, e.g. "AB" becomes "000AB".
            if (projector.isFindManualMode ||
                (_attempt.isPreSearchDone && projector.pjStatus != PjStatus::needPreConnectSearch)) {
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
            // For four-digit codes the projector's random data is the hashed salt.
            projectorCode = _generateConnectionCode(projector.name, randomData, false);
        }
        if (projectorCode == code)
            matches.push_back(projector);
    }

    // One match connects, several open a list for the user, and none reports failure. If a
    // pre-search had joined an access point, that network is left.
    if (matches.size() == 1) {
        PjInfo match = matches.front();
        const int result = co_await startConnect(match);
        if (result != 0)
            send(ConnectionViewStatus::connectionFailed, {match.isFindManualMode, ConnectFailedStatusGA::internal});
    } else if (matches.size() > 1) {
        send(ConnectionViewStatus::showConnectionListDialog, {matches});
    } else {
        // The argument is true for a four-digit code.
        send(ConnectionViewStatus::connectionCodeSearchFailed, {!hasSalt});
        if (_attempt.isPreSearchDone)
            disconnectWLAN();
    }
}

Task<void> QuorvUtilsUseCase::startIPAddressConnectionConnect(std::string ipAddress, std::string pjName)
{
    std::vector<PjInfo> targets;
    // An empty pjName matches any name at the address.
    for (const PjInfo& projector : _attempt.foundProjectors)
        if (projector.ipAddress == ipAddress && (pjName.empty() || projector.name == pjName))
            targets.push_back(projector);
    // Only a single match that was found manually connects; none, several or an auto-found match
    // all give pjNotFound.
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
    // Manual history entries are matched by address and stored name through the IP path.
    if (connectionHistoryInfo.isConnectedManual) {
        co_await startIPAddressConnectionConnect(connectionHistoryInfo.ipAddress, connectionHistoryInfo.pjName);
        co_return;
    }
    const std::string key = UniqueInfoKey(connectionHistoryInfo.uniqInfo);
    std::optional<PjInfo> found;
    for (const PjInfo& projector : _attempt.foundProjectors) {
        // Auto entries need the same name and the same last three unique-info groups; the first
        // such projector wins.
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
        // The flag is read before the condition, so it is awaited even when the dialog was already
        // shown.
        const bool notShow = co_await _connectionRestrictionDialogUsecase->getNotShowConnectionRestrictionDialogFlag();
        // Until the user answers the dialog nothing is connected. The 0 means no error.
        if (!_attempt.isRestrictionDialogShown && !notShow) {
            send(ConnectionViewStatus::showConnectionRestrictionDialog, {pjInfo});
            co_return 0;
        }
        // The access point is joined first when the projector asks for it or no pre-search was
        // done. The pending flag is set beforehand so later events leave that network.
        if (pjInfo.pjStatus == PjStatus::needPreConnectSearch || !_attempt.isPreSearchDone) {
            _attempt.isAccessPointPending = true;
            const int result = co_await connectToSimpleAP(pjInfo);
            co_return result;
        }
    }
    // A version above 2 is refused before any keyword or connect step.
    if (pjInfo.nRWDVersion > 2) {
        send(ConnectionViewStatus::rwdVersionError, {pjInfo.isFindManualMode});
        co_return 0;
    }
    std::string key = keyword.value_or("");
    if (pjInfo.needKeyword) {
        // Connection-code attempts use the default keyword instead of asking; the other methods
        // ask when no keyword was passed.
        if (engineMethodOf(_attempt.connectionMethod).usesDefaultKeyword) {
            key = DefaultConnectionKeyword();
        } else if (key.empty()) {
            send(ConnectionViewStatus::showKeywordInput, {pjInfo});
            co_return 0;
        }
    }
    // A projector already in use with one of these two other-app values is reported as already
    // connected and is not connected again.
    if (pjInfo.pjStatus == PjStatus::appUsing &&
        (pjInfo.otherAppInfo == OtherAppInfo::tqls || pjInfo.otherAppInfo == OtherAppInfo::none)) {
        send(ConnectionViewStatus::alreadyConnected, {pjInfo.isFindManualMode});
        co_return 0;
    }
    ConnectInfo connectInfo;
    connectInfo.connectMode = pjInfo.isFindManualMode ? ConnectMode::manual : ConnectMode::easy;
    connectInfo.userName = kConnectUserName;
    connectInfo.keyword = key;
    // explicit_bzero clears the local copy of the keyword; the copy in connectInfo is cleared
    // after the engine call.
    explicit_bzero(key.data(), key.size());

    const AppOption option = co_await _appOptions->getAppOption();
    _QuorvUtilsGateway->setScreenSharingOnconnect(option.isConnectAndProjection);
    setBandwidthControl(option.projectionBand, pjInfo.bNetworkPathWireless);

    // isCanceled is read now: a cancel during the wait above still keeps
    // the screen from being shared at connect.
    const int result = _QuorvUtilsGateway->startConnect(pjInfo, connectInfo, _attempt.isCanceled);
    explicit_bzero(connectInfo.keyword.data(), connectInfo.keyword.size());
    // The target is kept for the connected callback. A failed start clears the pending access
    // point.
    if (result == 0)
        _attempt.targetProjector = pjInfo;
    else
        _attempt.isAccessPointPending = false;
    co_return result;
}

Task<int> QuorvUtilsUseCase::connectToSimpleAP(PjInfo pjInfo, std::optional<ConnectPreSearchInfo> connectPreSearchInfo,
                                               bool isWriteSSIDHistoryArgument)
{
    ConnectPreSearchInfo record;
    // Pre-search info passed by the caller is used as is. Without it, only projectors needing a
    // pass phrase can be joined.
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
        // An SSID never joined before needs the user's pass phrase; 0 means the request was sent.
        if (!joinedBefore) {
            send(ConnectionViewStatus::showPassPhraseInput, {pjInfo});
            co_return 0;
        }
        // A known SSID is tried without a pass phrase. The retry marks let a failed search end ask
        // for the pass phrase instead.
        _attempt.isPassPhraseRetry = true;
        _attempt.passPhraseRetryProjector = pjInfo;
        record.connectMode = ConnectMode::easy;
        record.passPhrase = "";
        record.isUsePassPhrase = false;
    }
    const int result = _QuorvUtilsGateway->startConnectPreSearch(pjInfo, record);
    // The pass phrase is cleared whether or not the engine accepted the request.
    explicit_bzero(record.passPhrase.data(), record.passPhrase.size());
    // Only an accepted request records the pre-search and whether to save the SSID on connect.
    if (result == 0) {
        _attempt.isWriteSSIDHistory = isWriteSSIDHistoryArgument;
        _attempt.isPreSearchDone = true;
    }
    co_return result;
}

void QuorvUtilsUseCase::setBandwidthControl(BandwidthControl band, bool isWireless)
{
    // noControl is replaced by mbps15 for a wireless path and mbps25 otherwise.
    if (band == BandwidthControl::noControl)
        band = isWireless ? BandwidthControl::mbps15 : BandwidthControl::mbps25;
    _QuorvUtilsGateway->setProjectionBand(band);
}

void QuorvUtilsUseCase::setScreenSharingStatus(bool isSharing)
{
    // The result is only logged.
    const int result = _QuorvUtilsGateway->setProjectionStatus(isSharing ? ProjectionStatus::play : ProjectionStatus::stop);
    _logger.d("setScreenSharingStatus(" + TextOf(isSharing) + "): " + std::to_string(result));
}

int QuorvUtilsUseCase::startDisconnect() { return _QuorvUtilsGateway->startDisconnect(); }

void QuorvUtilsUseCase::disconnectWLAN() { _QuorvUtilsGateway->disconnectWLAN(); }

void QuorvUtilsUseCase::cancelConnect()
{
    // Further cancels are ignored until a callback clears the flag.
    if (_attempt.isCanceled)
        return;
    _attempt.isCanceled = true;
    // A search is stopped at once. In the other cases the flag is read by the next engine callback
    // or by startConnect.
    if (_QuorvUtilsGateway->isSearching()) {
        const int result = _QuorvUtilsGateway->stopSearch();
        if (result == -1)
            _logger.e("cancelConnect: stopSearch failed");
    }
}

void QuorvUtilsUseCase::_callBackConnectConnected()
{
    ConnectionAttempt& attempt = _attempt;
    // A connect that completes after a cancel is torn down at once, and only a failed disconnect
    // is reported.
    if (attempt.isCanceled) {
        if (startDisconnect() != 0)
            send(ConnectionViewStatus::internalError, {ErrorCode::disconnectError});
    } else {
        if (attempt.targetProjector)
            send(ConnectionViewStatus::connected, {*attempt.targetProjector});
        else
            send(ConnectionViewStatus::connected);
        // The SSID is saved only for a connect through an access point that connectToSimpleAP
        // marked for saving; the slot is awaited as ssidHistory does.
        if (attempt.isAccessPointPending && attempt.isWriteSSIDHistory && attempt.targetProjector) {
            std::string ssid = attempt.targetProjector->ssid;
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
        if (attempt.isAccessPointPending)
            attempt.isWriteSSIDHistory = false;
    }
    // The inputs are cleared, so a later search end for this attempt finds no matching step.
    attempt.typedConnectionCode.reset();
    attempt.searchHistoryInfo.reset();
    attempt.searchIpAddress.reset();
}

// The attempt's own state is settled before its last event goes out: handling
// that event may start the next attempt.
void QuorvUtilsUseCase::_callBackConnectFailed(ConnectFailedReason reason, int errorCode)
{
    ConnectionAttempt& attempt = _attempt;
    // Read before the target is reset below.
    const bool manual = attempt.targetProjector ? attempt.targetProjector->isFindManualMode : false;
    attempt.isWriteSSIDHistory = false;
    attempt.targetProjector.reset();
    attempt.typedConnectionCode.reset();
    attempt.searchHistoryInfo.reset();
    attempt.searchIpAddress.reset();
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
    // Logged after the view event has gone out.
    _logger.e("ConnectFailed reason: " + TextOf(reason) + ", error code: " + std::to_string(errorCode));
}

void QuorvUtilsUseCase::_callBackConnectDisconnected(DisconnectReason reason)
{
    ConnectionAttempt& attempt = _attempt;
    // Read and cleared together, so the access point is left at most once.
    const bool leaveAccessPoint = std::exchange(attempt.isAccessPointPending, false);
    attempt.targetProjector.reset();
    if (attempt.isCanceled) {
        // A connect cancelled through the projector's access point leaves it
        // as a cancelled search does.
        attempt.isCanceled = false;
        if (leaveAccessPoint)
            disconnectWLAN();
        send(ConnectionViewStatus::canceled);
        return;
    }
    // The view hears of the disconnect first, then the network is left, then the reason listener
    // is called.
    send(ConnectionViewStatus::disconnected);
    if (leaveAccessPoint)
        disconnectWLAN();
    if (_disconnectReasonListener)
        _disconnectReasonListener(reason);
}

} // namespace lumora::app
