#pragma once
// What the screens call of the application logic: the view models, the
// analytics facade and the dialogs. Later parts implement these; the screens
// and their tests work against the interfaces (recording fakes in the tests).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QVariant>

#include "Base/LumoraExport.h"
#include "app/qor_app/Entity/AppEntities.h"
#include "app/qor_app/UI/State/StateNotifier.h"
#include "app/qor_app/Utility/Async.h"
#include "app/qor_app/Utility/Logger.h"

class QWidget;

namespace lumora::app {

// The dialogs of the screens (each modal, opened over `context`).
class LUMORA_EXPORT DialogService {
public:
    virtual ~DialogService();
    // The integer the dialog closes with, or -1 when it closes without one.
    virtual Task<int> showPassPhraseDialog(QWidget* context, PjInfoPtr pjInfo) = 0;
    virtual Task<int> showKeyWordDialog(QWidget* context, PjInfoPtr pjInfo) = 0;
    virtual Task<int> showSameConnectionCodeListDialog(QWidget* context, std::vector<PjInfoPtr> pjInfos) = 0;
    virtual Task<bool> showConnectionRestrictionDialog(QWidget* context, Logger logger) = 0;
    virtual Task<bool> showNotificationDialogOneButton(QWidget* context, DialogType type, std::string text,
                                                       std::optional<bool> isPositive = std::nullopt) = 0;
    virtual Task<bool> showNotificationDialogTwoButton(QWidget* context, std::string question, std::string firstButton,
                                                       std::string secondButton) = 0;
    virtual Task<void> showInternalErrorNotificationDialog(QWidget* context, ErrorCode code) = 0;
    virtual Task<void> showSatisfactionDialog(QWidget* context, Logger logger) = 0;
};

// The connection screens' view model.
class LUMORA_EXPORT ConnectionManagerIF {
public:
    virtual ~ConnectionManagerIF();
    virtual Task<void> connectionManagerInitialize() = 0;
    virtual Task<void> initialize() = 0;
    virtual Task<void> dispose() = 0;
    virtual int historyLength() const = 0;
    virtual Task<void> startConnectionCodeSearch(std::string code) = 0;
    virtual Task<void> startIPAddressConnectionSearch(std::string address) = 0;
    virtual Task<void> startHistoryConnectionSearch(ManagedConnectionInfo entry) = 0;
    virtual Task<int> startConnect(PjInfoPtr pjInfo, std::optional<std::string> keyword = std::nullopt) = 0;
    virtual Task<int> startSimpleAPConnect(PjInfoPtr pjInfo, std::string passPhrase, bool save) = 0;
    virtual void cancelConnect() = 0;
    virtual void startDisconnect() = 0;
    virtual void setScreenSharingStatus(bool sharing) = 0;
    // The view statuses of the engine use case: status first, then its payload.
    virtual Task<void> callbackManageConnectionView(QVariantList status) = 0;
    // Applies a band to the running connection.
    virtual Task<void> setBandwidthControl(BandwidthControl band) = 0;
};

// A widget that holds the connection manager of the widgets inside it (the
// main window's body): a dialog finds its manager by walking up to it.
class LUMORA_EXPORT ConnectionManagerHolder {
public:
    virtual ~ConnectionManagerHolder();
    virtual ConnectionManagerIF* connectionManager() const = 0;
};

class LUMORA_EXPORT ConnectionCodeLimitManagerIF {
public:
    virtual ~ConnectionCodeLimitManagerIF();
    virtual Task<void> initCheck() = 0;
    virtual Task<void> countConnectionCodeError() = 0;
    virtual Task<void> resetConnectionCodeError() = 0;
    virtual int attemptCount() const = 0;
};

class LUMORA_EXPORT ConnectionHistoryListManagerIF {
public:
    virtual ~ConnectionHistoryListManagerIF();
    virtual void pinItem(QWidget* context, int index, bool pin) = 0;
    virtual Task<void> updateNickname(ManagedConnectionInfo entry, std::string nickname) = 0;
};

class LUMORA_EXPORT SettingViewManagerIF {
public:
    virtual ~SettingViewManagerIF();
    virtual Task<AppOption> getAppOption() = 0;
    virtual Task<void> setAppOption(bool isUsageSurvey, bool isConnectAndProjection, BandwidthControl projectionBand,
                                    bool isResidentApp, bool isShowHistory) = 0;
    virtual Task<void> changeShowHistory(ProviderRef& ref) = 0;
    virtual Task<void> changeBandwidthControl(ProviderRef& ref, ConnectionManagerIF& connectionManager) = 0;
    virtual Task<void> changeUsageSurveyEnabled() = 0;
};

// The options as the main window (for the tray) and the wizard's last page
// read and store them.
class LUMORA_EXPORT AppOptionsViewModelIF {
public:
    virtual ~AppOptionsViewModelIF();
    virtual Task<AppOption> getAppOption() = 0;
    virtual Task<void> setAppOption(AppOption option) = 0;
};

// The start records the screens read and write: whether the privacy
// statement is due, and the version that ran.
class LUMORA_EXPORT AppRecordsViewModelIF {
public:
    virtual ~AppRecordsViewModelIF();
    virtual Task<bool> checkPrivacyStatement() = 0;
    virtual Task<void> saveCurrentAppVersion(std::string version) = 0;
};

// The login item the settings page turns on and off.
class LUMORA_EXPORT LoginItemViewModelIF {
public:
    virtual ~LoginItemViewModelIF();
    virtual Task<void> updateStartup(bool wanted) = 0;
};

// What the connection-restriction question stores: not to ask again.
class LUMORA_EXPORT ConnectionRestrictionDialogViewModelIF {
public:
    virtual ~ConnectionRestrictionDialogViewModelIF();
    virtual Task<void> saveNotShowConnectionRestrictionDialogFlag(bool flag) = 0;
};

// What the satisfaction survey stores: not to show it again, and that it was answered.
class LUMORA_EXPORT SatisfactionSurveyViewModelIF {
public:
    virtual ~SatisfactionSurveyViewModelIF();
    virtual Task<void> saveNotShowSatisfactionSurveyDialogFlag(bool flag) = 0;
    virtual Task<void> saveAnsweredSatisfactionSurveyFlag() = 0;
};

class LUMORA_EXPORT SaveFolderViewMangerIF {
public:
    virtual ~SaveFolderViewMangerIF();
    virtual std::string getNowDate() = 0;
    virtual Task<void> updateTag(std::string tag) = 0;
    virtual Task<void> openSaveFolder(std::string tag) = 0;
};

class LUMORA_EXPORT SaveFolderSettingMangerIF {
public:
    virtual ~SaveFolderSettingMangerIF();
    virtual Task<std::string> init() = 0;
    virtual Task<std::string> initWithDefaultPath() = 0;
    virtual Task<std::string> getFolderSetting() = 0;
    virtual Task<bool> checkFolderPath(std::string path) = 0;
    virtual Task<void> saveFolderSetting() = 0;
};

class LUMORA_EXPORT TagHistoryManagerIF {
public:
    virtual ~TagHistoryManagerIF();
    virtual Task<std::vector<std::string>> init() = 0;
    virtual Task<std::vector<std::string>> onConfirmTag(std::string tag) = 0;
};

class LUMORA_EXPORT VersionInfoViewManagerIF {
public:
    virtual ~VersionInfoViewManagerIF();
    virtual Task<bool> checkLatestVersion() = 0;
    virtual Task<void> openUpdateApp() = 0;
};

class LUMORA_EXPORT WizardsViewModelIF {
public:
    virtual ~WizardsViewModelIF();
    virtual const WizardsState& wizardsState() const = 0;
    virtual Task<void> initialize() = 0;
    virtual Task<void> agreePrivacyStatement() = 0;
    virtual void disagreePrivacyStatement() = 0;
    virtual Task<void> agreeUsageSurvey(bool agreed) = 0;
    virtual Task<void> selectResident(bool resident) = 0;
    virtual Task<void> selectSaveLocation(std::string path) = 0;
};

class LUMORA_EXPORT SystemTrayManagerIF {
public:
    virtual ~SystemTrayManagerIF();
    virtual bool isWizardShown() const = 0;
    virtual void setWizardShown(bool shown) = 0;
    virtual void init(ProviderRef& ref, ConnectionManagerIF& connectionManager) = 0;
    virtual Task<void> updateRedidentOption(bool resident) = 0;
    virtual void updateHistoryOption(bool showHistory) = 0;
    virtual void hideAppWindow() = 0;
    virtual Task<void> openAppWindow() = 0;
    virtual void dispose() = 0;
};

// The analytics facade. Until analytics is installed, the no-op one answers.
class LUMORA_EXPORT GoogleAnalyticsManagerIF {
public:
    virtual ~GoogleAnalyticsManagerIF();
    virtual void sendScreenView(std::string screenName) = 0;
    virtual void sendConnectButtonEvent(std::string method) = 0;
    virtual void sendConnectedScreenEvent(std::string action) = 0;
    virtual void sendButtonAnotherConnectionMethodEvent(int historyLength) = 0;
    virtual void sendDeviceInfo() = 0;
    virtual void sendOpenSaveFolderEvent() = 0;
    virtual void sendScreenShareOptionEvent(bool enabled) = 0;
    virtual void sendOpenVersionInfoEvent() = 0;
    virtual Task<void> getPreviousFolderPath(std::string path) = 0;
    virtual void sendConfirmFolderPathEvent(std::string path, bool fromWizard) = 0;
    virtual void sendConnectRestrictionDialogEvent(bool notShowAgain, bool ok) = 0;
    virtual void sendSatisfactionSurveyResult(int level) = 0;
    virtual Task<bool> isShowSatisfactionSurveyDialog() = 0;
    virtual void setAnalyticsCollectionEnabled(bool enabled) = 0;
    virtual Task<void> dispose() = 0;
    // A projector nickname or a tag was confirmed (the tag history is the one
    // before the confirmation). No-ops until the analytics facade overrides them.
    virtual Task<void> sendConfirmPjNicknameEvent(std::string nickname);
    virtual Task<void> sendTagNameEvent(std::string tag, std::vector<TagInfo> tagHistory);
};

class LUMORA_EXPORT NoOpAnalyticsManager final : public GoogleAnalyticsManagerIF {
public:
    void sendScreenView(std::string) override {}
    void sendConnectButtonEvent(std::string) override {}
    void sendConnectedScreenEvent(std::string) override {}
    void sendButtonAnotherConnectionMethodEvent(int) override {}
    void sendDeviceInfo() override {}
    void sendOpenSaveFolderEvent() override {}
    void sendScreenShareOptionEvent(bool) override {}
    void sendOpenVersionInfoEvent() override {}
    Task<void> getPreviousFolderPath(std::string) override;
    void sendConfirmFolderPathEvent(std::string, bool) override {}
    void sendConnectRestrictionDialogEvent(bool, bool) override {}
    void sendSatisfactionSurveyResult(int) override {}
    Task<bool> isShowSatisfactionSurveyDialog() override;
    void setAnalyticsCollectionEnabled(bool) override {}
    Task<void> dispose() override;
};

// The analytics facade of the process: the one registered in the service
// locator, else the no-op one.
LUMORA_EXPORT GoogleAnalyticsManagerIF& AnalyticsManager();

} // namespace lumora::app
