#pragma once
// The view model of the connection screens: the three connect flows, one
// connection at a time (a request made while another connection is being
// made or ended is parked and started when that one has ended), the engine
// use case's progress events, the disconnection notices, the drawing-data
// reception while connected, and the end of the connection at exit.
// Everything runs on the UI thread.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include "Base/LumoraExport.h"
#include "app/qor_app/Entity/ConnectionViewEvent.h"
#include "app/qor_app/Model/UseCase/GetQdf2Usecase.h"
#include "app/qor_app/Model/UseCase/QuorvUtilsUseCase.h"
#include "app/qor_app/UI/State/ConnectionStates.h"
#include "app/qor_app/UI/ViewModel/ConnectionHistoryListManager.h"
#include "app/qor_app/UI/ViewModel/ConnectionServices.h"
#include "app/qor_app/UI/ViewModel/DrawingDataReception.h"
#include "app/qor_app/UI/ViewModel/GoogleAnalyticsManager.h"
#include "app/qor_app/UI/ViewModel/ViewModelInterfaces.h"
#include "app/qor_app/Utility/AppTime.h"

namespace qor_app {
class AppLocalizations;
}

namespace lumora::app {
class ConnectionSearch;

class LUMORA_EXPORT ConnectionManager final : public ConnectionManagerIF {
public:
    static constexpr int kKeywordErrorLimit = 3;
    static constexpr std::chrono::milliseconds kKeywordInterval{5000};
    static constexpr std::chrono::milliseconds kMinimumConnectedTime{4000};
    static constexpr std::chrono::milliseconds kDisconnectButtonRecheck{4000};
    static constexpr std::chrono::milliseconds kTerminateWait{30000};
    static constexpr std::chrono::milliseconds kHistoryAddAfterShow{1200};

    ConnectionManager(QWidget* context, ProviderContainer& states, Logger logger,
                      ConnectionManagerDependencies dependencies = {});
    ~ConnectionManager() override;

    Task<void> connectionManagerInitialize() override;
    Task<void> initialize() override;
    Task<void> dispose() override;
    int historyLength() const override;

    Task<void> startConnectionCodeSearch(std::string code) override;
    Task<void> startIPAddressConnectionSearch(std::string ipAddress) override;
    Task<void> startHistoryConnectionSearch(ManagedConnectionInfo item) override;
    Task<int> startConnect(PjInfoPtr pjInfo, std::optional<std::string> keyword = std::nullopt) override;
    Task<int> startSimpleAPConnect(PjInfoPtr pjInfo, std::string passPhrase, bool isWriteSSIDHistory) override;
    void cancelConnect() override;
    // Starts the disconnect without waiting for it (screens and tray);
    // disconnect() is the awaitable form.
    void startDisconnect() override;
    Task<void> disconnect();
    void setScreenSharingStatus(bool isSharing) override;
    Task<void> setBandwidthControl(BandwidthControl band) override;

    // The use case's progress events. The list form takes the status first
    // and its arguments after it, each as a QVariant of its own type.
    Task<void> callbackManageConnectionView(QVariantList params) override;
    Task<void> callbackManageConnectionView(ConnectionViewEvent event);
    Task<void> callbackDisconnectReasonDialog(DisconnectReason reason);

    Task<bool> showWLANSettingSoftNotAvailableDialog(QWidget* context);
    Task<bool> showCheckFirewallDialog(QWidget* context);

    // The state of one attempt, from its search to the end of its
    // connection. Every search that starts begins a fresh one.
    struct Attempt {
        // The search that started the attempt: what its method does
        // differently. None before the first search.
        std::shared_ptr<const ConnectionSearch> search;
        bool isPassPhraseDialogOpen = false;
        bool isKeywordDialogOpen = false;
        bool isConnectionListDialogOpen = false;
        // Wrong keywords counted while the keyword dialog is open.
        int keywordErrorCount = 0;
        // The history row of the attempt, then of its connection.
        std::optional<int> currentHistoryIndex;
        bool isConnectedWireless = false;
        std::optional<std::chrono::milliseconds> connectedAt;

        bool operator==(const Attempt&) const = default;
    };
    // The running attempt, to read.
    const Attempt& attempt() const { return m_attempt; }

    // Whether the quit gave up waiting for the connection to end.
    bool isTerminateTimedOut() const { return m_terminateTimedOut; }
    QuorvUtilsUseCase* useCase() const { return m_useCase; }
    bool isMounted() const { return m_services.isMounted(); }

private:
    // Parks `search` while another connection is made or ended (ending it);
    // false when nothing is in the way.
    Task<bool> _isNeedExclusiveConnection(const ConnectionSearch& search);
    void putParkedRowBack(const ConnectionStandbyState::Standby& parked);
    Task<void> startSearch(std::unique_ptr<ConnectionSearch> search);
    void listenForDisconnectReasons();
    Task<void> handleStatus(ConnectionViewEvent event);
    // The dialogs a status asks for; false when the status ends without the
    // common tail (the dialog was already open, could not be shown, or its
    // arguments were wrong).
    Task<bool> askPassPhrase(const ConnectionViewEvent& event);
    Task<bool> askKeyword(const ConnectionViewEvent& event);
    Task<bool> askProjectorOfSameCode(const ConnectionViewEvent& event);
    Task<bool> askConnectionRestriction(const ConnectionViewEvent& event);
    // The analytics screen of a dialog while it is open; the screen before it is
    // returned, to be restored when the dialog closes.
    std::string enterDialogScreen(const std::string& name);
    void leaveDialogScreen(const std::string& previous);
    // A failed attempt: the error state with `message`, the failure counted and,
    // with the manual flag, the event sent (and the projector's access point left
    // when it was found in easy mode).
    void failConnection(const std::string& message, const bool* isManual, ConnectFailedStatusGA failure);
    Task<void> handleConnected(const ConnectionViewEvent& event);
    Task<void> handleDisconnected();
    Task<void> commonTail(ConnectionViewStatus status, bool keywordLimitReached);
    Task<void> handleInternalError(ErrorCode code);
    void _closeManageConnectionView();
    void _sendConnectionFailedGA(ConnectFailedStatusGA failure, bool isManual);
    Task<void> _waitForTerminate();
    // Ends the wait of a quit once no connection is left.
    void completeTerminateWait();
    Task<AppOption> appOption();
    void changeRow(std::optional<int> index, ConnectionListState state, std::string message = {});
    void fire(Task<void> task, std::string what);
    std::string text(QString value) const;
    ConnectionState connectionState() { return m_states.notifier(connectionStateProvider).state(); }
    ConnectionMethodState methodState() { return m_states.notifier(connectionMethodStateProvider).state(); }

    ProviderContainer& m_states;
    Logger m_logger;
    ConnectionServices m_services;
    DrawingDataReception m_reception;
    QuorvUtilsUseCase* m_useCase = nullptr;
    std::shared_ptr<ConnectionHistoryListManager> m_connectionHistoryListManager;
    std::shared_ptr<SettingViewManagerIF> m_settings;
    // Closing: a quit waits for the connection to end, up to kTerminateWait.
    bool m_terminatePending = false;
    bool m_terminateTimedOut = false;
    Completion<bool> m_terminateSignal;
    std::shared_ptr<TimerHandle> m_disconnectButtonTimer;
    Attempt m_attempt;
    // The end of the last connect made from a dialog: such connects are paced
    // across attempts, so this is not part of one.
    std::optional<std::chrono::milliseconds> m_lastKeywordAttemptAt;
    // Cleared when the manager goes, so late timers and tasks do nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace lumora::app
