/*
 * Adapts the native projector-utility driver to typed handlers. initialize registers lambdas that
 * route the driver's search and connection events to the handlers given at construction, and
 * uninitialize removes them. Outgoing calls copy PjInfo and connect data into native records, and
 * refuse input that will not convert before anything reaches the driver. Incoming records and
 * codes are mapped back, with enum indexes range-checked by ValueAt. _isSearching is set when a
 * search starts successfully and cleared only by the search-end event.
 */
#include "app/qor_app/Model/Gateway/QuorvUtilsGateway.h"

#include <stdexcept>

#include "Platform/Network/WifiRadio.h"

#include "app/qor_app/Entity/quorv_utils_param.h"
#include "app/qor_app/Utility/wchar_utils.h"

namespace lumora::app {

QuorvUtilsGatewayInterface::~QuorvUtilsGatewayInterface() = default;

namespace {

// The value of a set at an index; outside the set a range error.
template<class E>
E ValueAt(int index)
{
    // Example: for a set of 3 names, index 3 throws "RangeError: <type> index 3 is not in 0..2",
    // and -1 throws the same way.
    constexpr auto size = static_cast<int>(EnumNames<E>::names.size());
    if (index < 0 || index >= size)
        throw std::out_of_range("RangeError: " + std::string(EnumNames<E>::type) + " index " + std::to_string(index) +
                                " is not in 0.." + std::to_string(size - 1));
    return static_cast<E>(index);
}

} // namespace

QuorvUtilsGateway::QuorvUtilsGateway(ConnectFailedHandler connectFailed, ConnectedHandler connected,
                                     DisconnectedHandler disconnected, GoingToSleepHandler goingToSleep,
                                     SearchEndedHandler searchEnded, ProjectorFoundHandler projectorFound,
                                     Logger logger, std::unique_ptr<QuorvUtilsDriverInterface> driver)
    : m_searchEnded(std::move(searchEnded)), m_projectorFound(std::move(projectorFound)),
      m_connected(std::move(connected)), m_connectFailed(std::move(connectFailed)),
      m_disconnected(std::move(disconnected)), m_goingToSleep(std::move(goingToSleep)), _logger(std::move(logger)),
      _QuorvUtilsDriver(driver ? std::move(driver) : std::make_unique<QuorvUtilsDriver>(_logger))
{
}

int QuorvUtilsGateway::initialize(const std::string& localeName)
{
    const int result = _QuorvUtilsDriver->initialize(localeName);
    // A negative driver result returns before any listener is registered.
    if (result < 0)
        return result;
    // The lambdas capture this, so the gateway must stay alive until uninitialize clears them. The
    // fourth and fifth connect events are given empty handlers.
    _QuorvUtilsDriver->setSearchEventListener([this](int value) { _nativeCallbackSearchEnd(value); },
                                              [this](_PjInfo* record) { _nativeCallbackSearchPjInfo(record); });
    _QuorvUtilsDriver->setConnectEventListener(
        [this]() { _nativeCallbackConnectConnected(); },
        [this](int reason, int errorCode) { _nativeCallbackConnectFailed(reason, errorCode); },
        [this](int reason) { _nativeCallbackConnectDisconnected(reason); }, []() {}, []() {},
        [this]() { _nativeCallbackNotifySuspendOS(); });
    return result;
}

int QuorvUtilsGateway::uninitialize()
{
    // Both listener sets are cleared before the driver is uninitialized.
    _QuorvUtilsDriver->clearSearchEventListener();
    _QuorvUtilsDriver->clearConnectEventListener();
    return _QuorvUtilsDriver->uninitialize();
}

bool QuorvUtilsGateway::isWifiAvailable()
{
    NativeRecord<int32_t> status;
    const int result = _QuorvUtilsDriver->getWLANPowerStatus(status.get());
    // Wi-Fi counts as available only when the query returns 0 and the power-on flag bit is set.
    return result == 0 && (*status.get() & QU_WLAN_POWER_ON) != 0;
}

// Asks the platform radio for its interfaces, without going through the driver.
bool QuorvUtilsGateway::hasWifiDevice() { return !lumora::platform::CurrentWifiRadio().WifiInterfaceNames().empty(); }

int QuorvUtilsGateway::startAutoSearch(bool onlyManualSearch)
{
    const int result = _QuorvUtilsDriver->startAutoSearch(onlyManualSearch);
    if (result == 0)
        _isSearching = true;
    return result;
}

int QuorvUtilsGateway::startManualSearch(const std::string& ipAddress)
{
    // The length is counted in UTF-16 units. An address of kIpAddressUnits - 1 units passes, while
    // one of kIpAddressUnits units is logged and returns -1 without reaching the driver.
    if (Utf16Units(ipAddress).size() >= kIpAddressUnits) {
        _logger.e("startManualSearch: the address is longer than " + std::to_string(kIpAddressUnits - 1) +
                  " characters and is not sent");
        return -1;
    }
    const int result = _QuorvUtilsDriver->startManualSearch(ipAddress);
    if (result == 0)
        _isSearching = true;
    return result;
}

// Stopping does not clear _isSearching; that happens only when the search-end event arrives.
int QuorvUtilsGateway::stopSearch() { return _QuorvUtilsDriver->stopSearch(); }

void QuorvUtilsGateway::WriteNativePjInfo(const PjInfo& pjInfo, _PjInfo* record)
{
    // The conversion helpers run inside the callers' try blocks, which turn any exception they
    // throw into a logged -1.
    NativePjInfo view(record);
    view.id() = pjInfo.id;
    toArrayWChar(pjInfo.ssid, view.ssid());
    toArrayWChar(pjInfo.name, view.name());
    toArrayWChar(pjInfo.ipAddress, view.ipAddress());
    convertStrUniqueInfoToArrayUnsignedChar(pjInfo.uniqInfo, view.uniqInfo());
    view.pjStatus() = static_cast<int32_t>(pjInfo.pjStatus);
    view.securityType() = static_cast<int32_t>(pjInfo.securityType);
    view.needKeyword() = pjInfo.needKeyword ? 1 : 0;
    view.isFindManualMode() = pjInfo.isFindManualMode ? 1 : 0;
    view.isFindEasyMode() = pjInfo.isFindEasyMode ? 1 : 0;
    view.bNetworkPathWireless() = pjInfo.bNetworkPathWireless ? 1 : 0;
    convertStrToArrayUnsignedChar(pjInfo.randomData, view.randomData());
    // otherAppInfo and nRWDVersion stay 0.
}

int QuorvUtilsGateway::startConnectPreSearch(const PjInfo& pjInfo, const ConnectPreSearchInfo& connectPreSearchInfo)
{
    NativeRecord<_PjInfo> record;
    NativeRecord<_ConnectPreSearchInfo> request;
    try {
        WriteNativePjInfo(pjInfo, record.get());
        NativeConnectPreSearchInfo view(request.get());
        // The pre-search connection always uses easy mode, whatever mode the caller would pick for
        // startConnect.
        view.connectMode() = static_cast<int32_t>(ConnectMode::easy);
        toArrayWChar(connectPreSearchInfo.passPhrase, view.wszPassPhrase());
        view.bSavePassPhrase() = connectPreSearchInfo.isUsePassPhrase ? 1 : 0;
    } catch (const std::exception& error) {
        // The message names lengths only, never the pass phrase.
        _logger.e("startConnectPreSearch refused for projector " + std::to_string(pjInfo.id) + ": " + error.what());
        return -1;
    }
    return _QuorvUtilsDriver->startConnectPreSearch(record.get(), request.get());
}

int QuorvUtilsGateway::startConnect(const PjInfo& pjInfo, const ConnectInfo& connectInfo, bool isCanceled)
{
    // Both records are built first, so that input that does not fit sends
    // nothing at all.
    NativeRecord<_PjInfo> record;
    NativeRecord<_ConnectInfo> request;
    try {
        WriteNativePjInfo(pjInfo, record.get());
        NativeConnectInfo view(request.get());
        view.connectMode() = static_cast<int32_t>(connectInfo.connectMode);
        toArrayWChar(kConnectUserName, view.userName());
        toArrayWChar(connectInfo.keyword, view.keyword());
    } catch (const std::exception& error) {
        _logger.e("startConnect refused for projector " + std::to_string(pjInfo.id) + ": " + error.what());
        return -1;
    }
    // These driver settings are applied only once both records are built, so refused input leaves
    // them untouched.
    _QuorvUtilsDriver->setEncryption();
    _QuorvUtilsDriver->setAudioTransfer();
    _QuorvUtilsDriver->setUseInteractivePen();
    // A true isCanceled turns screen sharing on connect off before the connection starts.
    if (isCanceled)
        setScreenSharingOnconnect(false);
    return _QuorvUtilsDriver->startConnect(record.get(), request.get());
}

int QuorvUtilsGateway::startDisconnect() { return _QuorvUtilsDriver->startDisconnect(); }
void QuorvUtilsGateway::disconnectWLAN() { _QuorvUtilsDriver->disconnectWLAN(); }
int QuorvUtilsGateway::setScreenSharingOnconnect(bool on) { return _QuorvUtilsDriver->setScreenSharingOnConnect(on); }
int QuorvUtilsGateway::setProjectionStatus(ProjectionStatus status)
{
    return _QuorvUtilsDriver->setProjectionStatus(status);
}
int QuorvUtilsGateway::setProjectionBand(BandwidthControl band) { return _QuorvUtilsDriver->setProjectionBand(band); }

PjInfo QuorvUtilsGateway::PjInfoFromNative(const _PjInfo& record)
{
    PjInfo info;
    info.id = record.id;
    info.ssid = convertArrayWChartoString(record.ssid, kSsidUnits);
    info.name = convertArrayWChartoString(record.name, kNameUnits);
    info.ipAddress = convertArrayWChartoString(record.ipAddress, kIpAddressUnits);
    // An empty address in the record is replaced by kDefaultProjectorAddress.
    if (info.ipAddress.empty())
        info.ipAddress = kDefaultProjectorAddress;
    info.uniqInfo = convertArrayUnsignedCharToStrUniqueInfo(record.uniqInfo);
    // An unknown status, security type or other-app code makes ValueAt throw std::out_of_range;
    // the search callback catches it and logs it.
    info.pjStatus = ValueAt<PjStatus>(record.pjStatus);
    info.securityType = ValueAt<SecurityType>(record.securityType);
    info.randomData = convertArrayUnsignedCharToStr(record.randomData);
    info.otherAppInfo = ValueAt<OtherAppInfo>(record.otherAppInfo);
    info.nRWDVersion = record.nRWDVersion;
    // Each flag is true only for exactly 1; any other value, nonzero included, reads as false.
    info.needKeyword = record.needKeyword == 1;
    info.isFindManualMode = record.isFindManualMode == 1;
    info.isFindEasyMode = record.isFindEasyMode == 1;
    info.bNetworkPathWireless = record.bNetworkPathWireless == 1;
    return info;
}

void QuorvUtilsGateway::_nativeCallbackSearchEnd(int result)
{
    // The result is range-checked first, so an unknown code throws before _isSearching is cleared
    // or the handler runs.
    const SearchResult value = ValueAt<SearchResult>(result);
    _isSearching = false;
    m_searchEnded(value);
}

void QuorvUtilsGateway::_nativeCallbackSearchPjInfo(_PjInfo* record)
{
    try {
        // The record is converted before it is handed back to the driver, and the handler gets the
        // copy only after the deletion.
        PjInfo info = PjInfoFromNative(*record);
        // The record is the delivery's copy; the engine matches it by id.
        _QuorvUtilsDriver->deletePjInfo(record);
        m_projectorFound(std::move(info));
    } catch (const std::out_of_range& error) {
        _logger.e(std::string("CallbackSearchPjInfo Other Error: ") + error.what());
    } catch (const std::exception& error) {
        _logger.e(std::string("CallbackSearchPjInfo Exception: ") + error.what());
    } catch (...) {
        _logger.e("CallbackSearchPjInfo Other Error: unknown error");
    }
}

void QuorvUtilsGateway::_nativeCallbackConnectConnected() { m_connected(); }

void QuorvUtilsGateway::_nativeCallbackConnectFailed(int reason, int errorCode)
{
    // The reason is range-checked into ConnectFailedReason, while the error code is passed through
    // unchanged.
    m_connectFailed(ValueAt<ConnectFailedReason>(reason), errorCode);
}

void QuorvUtilsGateway::_nativeCallbackConnectDisconnected(int reason)
{
    m_disconnected(ValueAt<DisconnectReason>(reason));
}

void QuorvUtilsGateway::_nativeCallbackNotifySuspendOS() { m_goingToSleep(); }

std::unique_ptr<QuorvUtilsGatewayInterface> QuorvUtilsGatewayFactory::create(
    ConnectFailedHandler connectFailed, ConnectedHandler connected, DisconnectedHandler disconnected,
    GoingToSleepHandler goingToSleep, SearchEndedHandler searchEnded, ProjectorFoundHandler projectorFound,
    Logger logger)
{
    // No driver is passed, so the gateway builds its own default driver.
    return std::make_unique<QuorvUtilsGateway>(std::move(connectFailed), std::move(connected), std::move(disconnected),
                                               std::move(goingToSleep), std::move(searchEnded),
                                               std::move(projectorFound), std::move(logger));
}

} // namespace lumora::app
