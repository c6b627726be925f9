/*
 * Declares the manager that screens and the connection flow call to send analytics through a
 * GoogleAnalyticsUseCase. It is built from a Dependencies bundle in which every member has a
 * default. It holds the state of the run: a failure count and a receive count raised by the inline
 * increment methods, the last connection view status, whether and when a connection was made, and
 * the default and previous save-folder paths. The event senders that return Task must be awaited
 * or scheduled before they do anything. The read-only accessors expose that state so tests can
 * check it without sending anything.
 */
#pragma once
// The analytics facade of the application: the usage counters of the run,
// every event the screens and the connection flow send, the satisfaction
// survey rule and the projector-information exchange.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>

#include "Base/LumoraExport.h"
#include "app/qor_app/Entity/AnalyticsParameters.h"
#include "app/qor_app/Entity/AppEntities.h"
#include "app/qor_app/Model/UseCase/GoogleAnalyticsUseCase.h"
#include "app/qor_app/Model/UseCase/SatisfactionSurveyDialogUsecase.h"
#include "app/qor_app/Model/UseCase/SaveFolderUseCases.h"
#include "app/qor_app/UI/State/ConnectionStates.h"
#include "app/qor_app/UI/ViewModel/SettingViewManager.h"
#include "app/qor_app/UI/ViewModel/ViewModelInterfaces.h"

namespace lumora::app {

class LUMORA_EXPORT GoogleAnalyticsManager final : public GoogleAnalyticsManagerIF {
public:
    // Each member has a default, so a caller sets only what it replaces; the std::function members
    // can be swapped for fakes that return fixed values.
    struct Dependencies {
        std::shared_ptr<AppInitializeUseCaseIF> appInitializeUseCase;
        // Null: the use case's single instance.
        GoogleAnalyticsUseCase* googleAnalyticsUseCase = nullptr;
        // The preference store of the survey flags (null: the application's).
        std::shared_ptr<PersistenceServiceIF> surveyPersistence;
        // Defaults to the free function createSelectSaveLocationUsecase; held as a factory to
        // call, not as a use case object.
        std::function<std::shared_ptr<SelectSaveLocationUseCaseIF>()> createSelectSaveLocation =
            &createSelectSaveLocationUsecase;
        // Defaults to AnalyticsPlatformInfo::current; replacing it fixes the platform values the
        // manager sees.
        std::function<AnalyticsPlatformInfo()> platformInfo = &AnalyticsPlatformInfo::current;
        // Ten seconds unless set; the limit on the projector-information exchange.
        std::chrono::milliseconds pjInfoTimeout = std::chrono::seconds(10);
    };

    explicit GoogleAnalyticsManager(Dependencies dependencies);

    // The process's one manager, once installed (registered in the service
    // locator as the analytics facade).
    static std::shared_ptr<GoogleAnalyticsManager> instance();
    // Sets the object that instance() hands out afterwards.
    static void install(std::shared_ptr<GoogleAnalyticsManager> manager);

    Task<void> initialize();
    void setAnalyticsCollectionEnabled(bool enabled) override;
    void sendScreenView(std::string name) override;
    void sendLogEvent(const std::string& eventName, const std::vector<std::string>& parameters);
    // Only records the status; nothing is sent here.
    void updateConnectionState(ConnectionViewStatus status) { _connectionState = status; }
    // Defaults to false when called without an argument.
    std::string whichConnectionState(bool isGetConnecting = false) const;
    void getConnectedTime();
    // Plain increments with no event sent; both counters start at zero for the run.
    void incrementConnectionFailedCount() { ++_connectionFailedCount; }
    void incrementReceiveCount() { ++_receiveCount; }
    Task<void> getPreviousFolderPath(std::string path) override;
    Task<bool> isShowSatisfactionSurveyDialog() override;
    Task<void> dispose() override;

    // The events.
    Task<void> sendConnected(ConnectionMethodState method, bool hasOtherHistory, bool isManual, bool isPinned);
    void sendConnectionFailed(ConnectionMethodState method, ConnectFailedStatusGA reason, bool isManual, bool isPinned);
    void sendConnectedSettings(const AppOption& option);
    Task<void> sendProjectorInfo(PjInfoPtr pjInfo);
    void sendConnectTimeEvent();
    void sendReceiveQdf2CountEvent();
    void sendErrorCode();
    Task<void> sendTerminateWithoutConnection(bool hasHistory);
    void sendConnectButtonEvent(std::string method) override;
    void sendButtonAnotherConnectionMethodEvent(int historyLength) override;
    void sendConnectRestrictionDialogEvent(bool doNotShow, bool isConnect) override;
    void sendConnectedScreenEvent(std::string action) override;
    void sendTraySelectedEvent(const std::string& key);
    void sendTrayIconEvent();
    void sendConfirmFolderPathEvent(std::string path, bool isInitialWizard) override;
    void sendOpenSaveFolderEvent() override;
    Task<void> sendTagNameEvent(std::string tag, std::vector<TagInfo> tagHistory) override;
    Task<void> sendConfirmPjNicknameEvent(std::string nickname) override;
    void sendScreenShareOptionEvent(bool isEnabled) override;
    void sendOpenVersionInfoEvent() override;
    void sendSatisfactionSurveyResult(int score) override;
    void sendDeviceInfo() override;

    // The texts of the events.
    std::string methodText(ConnectionMethodState method) const;
    static std::string pinnedText(ConnectionMethodState method, bool isPinned);
    static std::string networkText(bool isManual) { return isManual ? "Infrastructure" : "SimpleAP"; }
    static std::string bandText(BandwidthControl band);
    static std::string trayItemText(const std::string& key);

    // Public and writable, starting as "Main".
    std::string currentScreenName = "Main";
    // Public and writable like currentScreenName; starts at 3629.
    int _pjInfoPort = 3629;

    // The state of the run, for tests.
    int connectionFailedCount() const { return _connectionFailedCount; }
    int receiveCount() const { return _receiveCount; }
    bool hasConnected() const { return _hasConnected; }
    bool isAgreedUsageSurvey() const { return _isAgreedUsageSurvey; }
    const std::optional<QDateTime>& connectedTime() const { return _connectedTime; }

private:
    GoogleAnalyticsUseCase& useCase() const;
    void report(const std::string& modelText, bool& sent);

    Dependencies m_dependencies;
    GoogleAnalyticsUseCase* _googleAnalyticsUseCase = nullptr;
    std::shared_ptr<AppInitializeUseCaseIF> _appInitializeUseCase;
    Logger _logger{"GoogleAnalyticsManager"};
    // Owned by this manager alone through unique_ptr; it is destroyed with the manager.
    std::unique_ptr<SatisfactionSurveyDialogUsecase> _satisfactionSurveyDialogUsecase;
    int _connectionFailedCount = 0;
    bool _isAgreedUsageSurvey = false;
    ConnectionViewStatus _connectionState = ConnectionViewStatus::disconnected;
    bool _hasConnected = false;
    // Empty until a connection time is recorded, which keeps "no time yet" apart from any real
    // time.
    std::optional<QDateTime> _connectedTime;
    int _maxConnectTime = 86400;
    int _receiveCount = 0;
    // Each std::optional keeps "not known yet" apart from a known empty path.
    std::optional<std::string> _defaultFolderPath;
    std::optional<std::string> _previousFolderPath;
};

} // namespace lumora::app
