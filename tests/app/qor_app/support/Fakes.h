/*
 * CallRecorder keeps an ordered list of call strings, and most fakes here inherit it alongside the
 * interface they replace. A test drives a screen with the fake, then compares calls() with the
 * expected sequence. Public fields such as option, history, attempts, state and wizardShown hold
 * the answers and flags that a test sets before it acts. The accessor overrides that only read or
 * write those fields add nothing to the list. SettingsOptions is the one adapter here: it does no
 * recording and forwards to a settings fake held by shared ownership.
 */
#pragma once
// Recording fakes of the application-logic interfaces the screens call. Each
// records its calls as text ("name(arg, ...)") and answers what the test set.
#include <memory>
#include <string>
#include <vector>

#include "app/qor_app/Model/Gateway/StartupService.h"
#include "app/qor_app/Model/UseCase/AppOptionUsecase.h"
#include "app/qor_app/UI/ViewModel/ViewModelInterfaces.h"

namespace lumora::test {

class CallRecorder {
public:
    // Takes the string by value and moves it in, so a temporary built with + (as in
    // "sendScreenView(" + name + ")") is stored without another copy.
    void record(std::string call) { m_calls.push_back(std::move(call)); }
    const std::vector<std::string>& calls() const { return m_calls; }
    // Lets a test drop the calls made during setup, so later checks see only the calls made by the
    // action under test.
    void clear() { m_calls.clear(); }

private:
    std::vector<std::string> m_calls;
};

class FakeAppOptionUseCase : public lumora::app::AppOptionUseCaseIF, public CallRecorder {
public:
    lumora::app::AppOption option;
    // Returns the current option field. setAppOption writes that same field, so a set followed by
    // a get returns the value that was set.
    lumora::app::Task<lumora::app::AppOption> getAppOption() override
    {
        record("getAppOption()");
        co_return option;
    }
    lumora::app::Task<void> setAppOption(lumora::app::AppOption value) override
    {
        // Only the name is recorded, not the value; a test checks the value through the option
        // field instead.
        record("setAppOption()");
        option = value;
        co_return;
    }
};

class FakeDialogService : public lumora::app::DialogService, public CallRecorder {
public:
    // Starting answers, kept until a test overwrites them.
    int intResult = -1;
    bool boolResult = false;
    lumora::app::Task<int> showPassPhraseDialog(QWidget*, lumora::app::PjInfoPtr) override;
    lumora::app::Task<int> showKeyWordDialog(QWidget*, lumora::app::PjInfoPtr) override;
    lumora::app::Task<int> showSameConnectionCodeListDialog(QWidget*, std::vector<lumora::app::PjInfoPtr>) override;
    lumora::app::Task<bool> showConnectionRestrictionDialog(QWidget*, lumora::app::Logger) override;
    lumora::app::Task<bool> showNotificationDialogOneButton(QWidget*, lumora::app::DialogType, std::string,
                                                            std::optional<bool>) override;
    lumora::app::Task<bool> showNotificationDialogTwoButton(QWidget*, std::string, std::string, std::string) override;
    lumora::app::Task<void> showInternalErrorNotificationDialog(QWidget*, lumora::app::ErrorCode) override;
    lumora::app::Task<void> showSatisfactionDialog(QWidget*, lumora::app::Logger) override;
};

class FakeConnectionManager : public lumora::app::ConnectionManagerIF, public CallRecorder {
public:
    int history = 0;
    int connectResult = 0;
    lumora::app::Task<void> connectionManagerInitialize() override;
    lumora::app::Task<void> initialize() override;
    lumora::app::Task<void> dispose() override;
    // Returns history as the test set it and records nothing, so reads do not appear among the
    // recorded calls.
    int historyLength() const override { return history; }
    lumora::app::Task<void> startConnectionCodeSearch(std::string code) override;
    lumora::app::Task<void> startIPAddressConnectionSearch(std::string address) override;
    lumora::app::Task<void> startHistoryConnectionSearch(lumora::app::ManagedConnectionInfo entry) override;
    lumora::app::Task<int> startConnect(lumora::app::PjInfoPtr, std::optional<std::string> keyword) override;
    lumora::app::Task<int> startSimpleAPConnect(lumora::app::PjInfoPtr, std::string, bool save) override;
    // Plain synchronous overrides: the call is in the log as soon as they return, with no task to
    // await.
    void cancelConnect() override { record("cancelConnect()"); }
    void startDisconnect() override { record("startDisconnect()"); }
    void setScreenSharingStatus(bool sharing) override;
    lumora::app::Task<void> callbackManageConnectionView(QVariantList status) override;
    lumora::app::Task<void> setBandwidthControl(lumora::app::BandwidthControl band) override;
};

class FakeConnectionCodeLimitManager : public lumora::app::ConnectionCodeLimitManagerIF, public CallRecorder {
public:
    int attempts = 0;
    lumora::app::Task<void> initCheck() override;
    lumora::app::Task<void> countConnectionCodeError() override;
    lumora::app::Task<void> resetConnectionCodeError() override;
    // Returns attempts unchanged and leaves no entry in the log.
    int attemptCount() const override { return attempts; }
};

class FakeConnectionHistoryListManager : public lumora::app::ConnectionHistoryListManagerIF, public CallRecorder {
public:
    void pinItem(QWidget*, int index, bool pin) override;
    lumora::app::Task<void> updateNickname(lumora::app::ManagedConnectionInfo entry, std::string nickname) override;
};

class FakeSettingViewManager : public lumora::app::SettingViewManagerIF, public CallRecorder {
public:
    lumora::app::AppOption option;
    lumora::app::Task<lumora::app::AppOption> getAppOption() override;
    lumora::app::Task<void> setAppOption(bool, bool, lumora::app::BandwidthControl, bool, bool) override;
    lumora::app::Task<void> changeShowHistory(lumora::app::ProviderRef&) override;
    lumora::app::Task<void> changeBandwidthControl(lumora::app::ProviderRef&, lumora::app::ConnectionManagerIF&) override;
    lumora::app::Task<void> changeUsageSurveyEnabled() override;
};

// The options of a settings fake as the connection use case reads them, so a
// use case and a connection manager built over the same fake share them.
class SettingsOptions : public lumora::app::AppOptionUseCaseIF {
public:
    // Shared ownership keeps the settings fake alive as long as this adapter. Any other holder of
    // the same pointer sees and changes the same option state.
    explicit SettingsOptions(std::shared_ptr<FakeSettingViewManager> settings) : m_settings(std::move(settings)) {}
    // Awaits the settings fake's own getAppOption and passes its result through unchanged.
    lumora::app::Task<lumora::app::AppOption> getAppOption() override { co_return co_await m_settings->getAppOption(); }
    lumora::app::Task<void> setAppOption(lumora::app::AppOption option) override
    {
        // Splits the struct into the five arguments in the order the settings interface takes
        // them: usage survey, connect and projection, band, resident, show history. Swapping two
        // of the bool arguments would still compile, so this order must match the interface.
        co_await m_settings->setAppOption(option.isUsageSurvey, option.isConnectAndProjection, option.projectionBand,
                                          option.isResidentApp, option.isShowHistory);
    }

private:
    std::shared_ptr<FakeSettingViewManager> m_settings;
};

class FakeSaveFolderViewManger : public lumora::app::SaveFolderViewMangerIF, public CallRecorder {
public:
    std::string date = "20240102";
    std::string getNowDate() override;
    lumora::app::Task<void> updateTag(std::string tag) override;
    lumora::app::Task<void> openSaveFolder(std::string tag) override;
};

class FakeSaveFolderSettingManger : public lumora::app::SaveFolderSettingMangerIF, public CallRecorder {
public:
    std::string loaded, defaultPath, picked;
    bool pathValid = true;
    lumora::app::Task<std::string> init() override;
    lumora::app::Task<std::string> initWithDefaultPath() override;
    lumora::app::Task<std::string> getFolderSetting() override;
    lumora::app::Task<bool> checkFolderPath(std::string path) override;
    lumora::app::Task<void> saveFolderSetting() override;
};

class FakeTagHistoryManager : public lumora::app::TagHistoryManagerIF, public CallRecorder {
public:
    std::vector<std::string> tags;
    lumora::app::Task<std::vector<std::string>> init() override;
    lumora::app::Task<std::vector<std::string>> onConfirmTag(std::string tag) override;
};

class FakeVersionInfoViewManager : public lumora::app::VersionInfoViewManagerIF, public CallRecorder {
public:
    lumora::app::Task<bool> checkLatestVersion() override;
    lumora::app::Task<void> openUpdateApp() override;
};

class FakeWizardsViewModel : public lumora::app::WizardsViewModelIF, public CallRecorder {
public:
    lumora::app::WizardsState state;
    // Returns a reference to the public state field. A test may change state directly, but nothing
    // is notified when it does; ObservableWizards adds that.
    const lumora::app::WizardsState& wizardsState() const override { return state; }
    lumora::app::Task<void> initialize() override;
    lumora::app::Task<void> agreePrivacyStatement() override;
    void disagreePrivacyStatement() override { record("disagreePrivacyStatement()"); }
    lumora::app::Task<void> agreeUsageSurvey(bool agreed) override;
    lumora::app::Task<void> selectResident(bool resident) override;
    lumora::app::Task<void> selectSaveLocation(std::string path) override;
};

class FakeSystemTrayManager : public lumora::app::SystemTrayManagerIF, public CallRecorder {
public:
    bool wizardShown = false;
    // These two read and write the same flag without recording, so setWizardShown(true) followed
    // by isWizardShown() gives true.
    bool isWizardShown() const override { return wizardShown; }
    void setWizardShown(bool shown) override { wizardShown = shown; }
    // Ignores both arguments and records only "init()".
    void init(lumora::app::ProviderRef&, lumora::app::ConnectionManagerIF&) override { record("init()"); }
    lumora::app::Task<void> updateRedidentOption(bool resident) override;
    void updateHistoryOption(bool showHistory) override;
    void hideAppWindow() override { record("hideAppWindow()"); }
    lumora::app::Task<void> openAppWindow() override;
    void dispose() override { record("dispose()"); }
};

class FakeAnalyticsManager : public lumora::app::GoogleAnalyticsManagerIF, public CallRecorder {
public:
    bool showSatisfaction = false;
    // Each event records its argument inside the parentheses. For example, sendScreenView("Home")
    // is logged as "sendScreenView(Home)".
    void sendScreenView(std::string name) override { record("sendScreenView(" + name + ")"); }
    void sendConnectButtonEvent(std::string method) override { record("sendConnectButtonEvent(" + method + ")"); }
    void sendConnectedScreenEvent(std::string action) override { record("sendConnectedScreenEvent(" + action + ")"); }
    void sendButtonAnotherConnectionMethodEvent(int n) override;
    void sendDeviceInfo() override { record("sendDeviceInfo()"); }
    void sendOpenSaveFolderEvent() override { record("sendOpenSaveFolderEvent()"); }
    void sendScreenShareOptionEvent(bool enabled) override;
    void sendOpenVersionInfoEvent() override { record("sendOpenVersionInfoEvent()"); }
    lumora::app::Task<void> getPreviousFolderPath(std::string path) override;
    void sendConfirmFolderPathEvent(std::string path, bool fromWizard) override;
    void sendConnectRestrictionDialogEvent(bool notShowAgain, bool ok) override;
    void sendSatisfactionSurveyResult(int level) override;
    lumora::app::Task<bool> isShowSatisfactionSurveyDialog() override;
    void setAnalyticsCollectionEnabled(bool enabled) override;
    lumora::app::Task<void> dispose() override;
};

// A login-item service that records and can be told to fail.
class FakeStartupService : public lumora::app::StartupServiceIF, public CallRecorder {
public:
    // Flag a test sets to make the service fail.
    bool fail = false;
    lumora::app::Task<void> registerStartup() override;
    lumora::app::Task<void> unregisterStartup() override;
};

} // namespace lumora::test
