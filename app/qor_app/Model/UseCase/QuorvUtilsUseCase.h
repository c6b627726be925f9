#pragma once
// The one application-wide use case between the connection screens and the
// engine: initialising and releasing the engine, the three searches, the
// choice of projector at a search end (connection-code matching), the
// pre-connect search into a projector's access point, connecting with the
// keyword rules and the restriction question, disconnecting and cancelling.
// It lives on the UI thread; every engine event reaches it there.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/LumoraExport.h"
#include "app/qor_app/Entity/AppEntities.h"
#include "app/qor_app/Entity/ConnectionViewEvent.h"
#include "app/qor_app/Model/Gateway/CheckOtherAppRunningMac.h"
#include "app/qor_app/Model/Gateway/QuorvUtilsGateway.h"
#include "app/qor_app/Model/Gateway/SSIDHistoryGateway.h"
#include "app/qor_app/Model/UseCase/AppOptionUsecase.h"
#include "app/qor_app/Model/UseCase/ConnectionAttempt.h"
#include "app/qor_app/Model/UseCase/ConnectionRestrictionDialogUsecase.h"
#include "app/qor_app/Utility/Async.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

// The keyword a connection-code attempt uses for a projector that asks for
// one: the bundle setting "DefaultConnectionKeyword", "ROVAZOZI" when unset.
LUMORA_EXPORT std::string DefaultConnectionKeyword();

using GatewayFactoryFunction = std::function<std::unique_ptr<QuorvUtilsGatewayInterface>(
    ConnectFailedHandler, ConnectedHandler, DisconnectedHandler, GoingToSleepHandler, SearchEndedHandler,
    ProjectorFoundHandler, Logger)>;
using SSIDHistoryFactoryFunction = std::function<Task<std::shared_ptr<SSIDHistoryGatewayIF>>()>;

// What the use case is built over; an empty member takes the real one.
struct QuorvUtilsUseCaseCollaborators {
    GatewayFactoryFunction gatewayFactory;
    SSIDHistoryFactoryFunction ssidHistoryFactory;
    std::shared_ptr<ConnectionRestrictionDialogUsecaseIF> connectionRestrictionDialogUsecase;
    std::shared_ptr<CheckOtherAppRunningMacIF> checkOtherAppRunningMac;
    // The options a connection starts with (its band, sharing at connect).
    std::shared_ptr<AppOptionUseCaseIF> appOptions;
};

class LUMORA_EXPORT QuorvUtilsUseCase {
public:
    // The process-wide instance; the first call creates it, handing
    // `disconnect` (the view model's startDisconnect) to the gateway as its
    // going-to-sleep handler. Later calls ignore the argument.
    static QuorvUtilsUseCase& shared(std::function<void()> disconnect);
    static void resetSharedForTesting();

    explicit QuorvUtilsUseCase(std::function<void()> disconnect, QuorvUtilsUseCaseCollaborators collaborators = {});
    ~QuorvUtilsUseCase();
    QuorvUtilsUseCase(const QuorvUtilsUseCase&) = delete;
    QuorvUtilsUseCase& operator=(const QuorvUtilsUseCase&) = delete;

    // Listeners of the connection manager.
    void setManageConnectionViewListener(ManageConnectionViewListener listener);
    void setDisconnectReasonListener(DisconnectReasonListener listener);
    void removeCallbackManageConnectionView() { _manageConnectionViewListener = nullptr; }
    void removeCallbackDisconnectReasonDialog() { _disconnectReasonListener = nullptr; }
    bool hasManageConnectionViewListener() const { return bool(_manageConnectionViewListener); }
    bool hasDisconnectReasonListener() const { return bool(_disconnectReasonListener); }

    // Engine life.
    Task<int> initialize(std::string localeName);
    Task<int> uninitialize();
    bool isInitialized() const { return _isInitialized; }
    bool isWifiAvailable();
    bool hasWifiDevice();
    Task<FirewallSettingResult> setFirewallSetting(std::function<Task<bool>()> confirm);

    // Searches, each the start of a new attempt; 0 when started.
    int startConnectionCodeSearch(const std::string& code);
    int startIPAddressConnectionSearch(const std::string& ipAddress);
    int startHistoryConnectionSearch(const ConnectionHistoryInfo& connectionHistoryInfo);

    // Connect and disconnect.
    Task<int> startConnect(PjInfo pjInfo, std::optional<std::string> keyword = std::nullopt);
    Task<int> connectToSimpleAP(PjInfo pjInfo, std::optional<ConnectPreSearchInfo> connectPreSearchInfo = std::nullopt,
                                bool isWriteSSIDHistory = false);
    void setBandwidthControl(BandwidthControl band, bool isWireless);
    void setScreenSharingStatus(bool isSharing);
    int startDisconnect();
    void disconnectWLAN();
    void cancelConnect();
    // The connection manager puts the restriction question once per attempt
    // and forgets it when the attempt's view closes.
    void setRestrictionDialogShown(bool shown) { _attempt.isRestrictionDialogShown = shown; }

    // The running attempt, to read.
    const ConnectionAttempt& attempt() const { return _attempt; }

    static std::string _generateConnectionCode(const std::string& name, const std::string& salt, bool hasSalt);
    // The DJB2 value of the text's UTF-16 code units, modulo 10000 (only
    // that residue is ever used; reducing after each step gives the exact
    // value's residue).
    static uint32_t _djb2Hash(const std::string& text);

    QuorvUtilsGatewayInterface& gateway() { return *_QuorvUtilsGateway; }

private:
    struct SSIDHistorySlot;
    struct EngineMethod;

    // What the engine is asked for `method`.
    static const EngineMethod& engineMethodOf(ConnectionMethod method);
    // Starts `fresh` as the running attempt and its method's search.
    int startAttempt(ConnectionAttempt fresh);

    // Engine-event handlers (UI thread).
    void _callBackSearchPjInfo(PjInfo pjInfo);
    void _callBackSearchEnd(SearchResult result);
    void _callBackConnectConnected();
    void _callBackConnectFailed(ConnectFailedReason reason, int errorCode);
    void _callBackConnectDisconnected(DisconnectReason reason);

    // The matching of each method at a search end.
    Task<void> startConnectionCodeConnect(std::string code);
    Task<void> startIPAddressConnectionConnect(std::string ipAddress, std::string pjName = "");
    Task<void> startHistoryConnectionConnect(ConnectionHistoryInfo connectionHistoryInfo);

    void send(ConnectionViewStatus status, std::vector<ConnectionViewArgument> arguments = {});
    Task<void> handleSearchEnd(SearchResult result);
    Task<std::shared_ptr<SSIDHistoryGatewayIF>> ssidHistory();

    Logger _logger;
    std::unique_ptr<QuorvUtilsGatewayInterface> _QuorvUtilsGateway;
    std::shared_ptr<SSIDHistorySlot> _ssidHistorySlot;
    std::shared_ptr<ConnectionRestrictionDialogUsecaseIF> _connectionRestrictionDialogUsecase;
    std::shared_ptr<CheckOtherAppRunningMacIF> _checkOtherAppRunningMac;
    std::shared_ptr<AppOptionUseCaseIF> _appOptions;
    ManageConnectionViewListener _manageConnectionViewListener;
    DisconnectReasonListener _disconnectReasonListener;
    bool _isInitialized = false;
    ConnectionAttempt _attempt;
};

} // namespace lumora::app
