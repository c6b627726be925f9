/*
 * Implements the recording test doubles: each method builds a text from its call and arguments,
 * passes it to record, then returns a preset result field such as intResult, boolResult,
 * connectResult, option or tags. Tests compare these recorded strings, so the formats built here
 * are what assertions must match. Most coroutines have no await before their co_return. A few
 * fakes keep state of their own: the code-limit fake counts attempts, the setting fake stores the
 * option it is given, the tag fake prepends tags, the wizards fake clears one flag per step, and
 * the startup fake throws when fail is set.
 */
#include "support/Fakes.h"

#include <stdexcept>

namespace lumora::test {

using namespace lumora::app;

namespace {
// Booleans are written as "true" or "false", the same words the state texts use.
std::string B(bool value) { return value ? "true" : "false"; }
} // namespace

// Only the projector's name is recorded, so pj must not be null; the result is the preset
// intResult.
Task<int> FakeDialogService::showPassPhraseDialog(QWidget*, PjInfoPtr pj) { record("showPassPhraseDialog(" + pj->name + ")"); co_return intResult; }
Task<int> FakeDialogService::showKeyWordDialog(QWidget*, PjInfoPtr pj) { record("showKeyWordDialog(" + pj->name + ")"); co_return intResult; }
// Only the list's size is recorded, e.g. three projectors sharing a code give
// "showSameConnectionCodeListDialog(3)".
Task<int> FakeDialogService::showSameConnectionCodeListDialog(QWidget*, std::vector<PjInfoPtr> list)
{
    record("showSameConnectionCodeListDialog(" + std::to_string(list.size()) + ")");
    co_return intResult;
}
Task<bool> FakeDialogService::showConnectionRestrictionDialog(QWidget*, Logger) { record("showConnectionRestrictionDialog()"); co_return boolResult; }
// The optional last argument is not recorded; TextOf turns the dialog type into text before the
// message.
Task<bool> FakeDialogService::showNotificationDialogOneButton(QWidget*, DialogType type, std::string text, std::optional<bool>)
{
    record("showNotificationDialogOneButton(" + TextOf(type) + ", " + text + ")");
    co_return boolResult;
}
Task<bool> FakeDialogService::showNotificationDialogTwoButton(QWidget*, std::string question, std::string first, std::string second)
{
    record("showNotificationDialogTwoButton(" + question + ", " + first + ", " + second + ")");
    co_return boolResult;
}
// Nothing is returned; a test can check only which error code was shown.
Task<void> FakeDialogService::showInternalErrorNotificationDialog(QWidget*, ErrorCode code)
{
    record("showInternalErrorNotificationDialog(" + TextOf(code) + ")");
    co_return;
}
Task<void> FakeDialogService::showSatisfactionDialog(QWidget*, Logger) { record("showSatisfactionDialog()"); co_return; }

Task<void> FakeConnectionManager::connectionManagerInitialize() { record("connectionManagerInitialize()"); co_return; }
Task<void> FakeConnectionManager::initialize() { record("initialize()"); co_return; }
Task<void> FakeConnectionManager::dispose() { record("dispose()"); co_return; }
Task<void> FakeConnectionManager::startConnectionCodeSearch(std::string code) { record("startConnectionCodeSearch(" + code + ")"); co_return; }
Task<void> FakeConnectionManager::startIPAddressConnectionSearch(std::string a) { record("startIPAddressConnectionSearch(" + a + ")"); co_return; }
// Only the entry's index is recorded, not its other fields.
Task<void> FakeConnectionManager::startHistoryConnectionSearch(ManagedConnectionInfo entry)
{
    record("startHistoryConnectionSearch(" + std::to_string(entry.index) + ")");
    co_return;
}
// A missing keyword is written as "null", e.g. "startConnect(PJ1, null)"; with keyword "abc" it
// reads "startConnect(PJ1, abc)".
Task<int> FakeConnectionManager::startConnect(PjInfoPtr pj, std::optional<std::string> keyword)
{
    record("startConnect(" + pj->name + ", " + keyword.value_or("null") + ")");
    co_return connectResult;
}
// The save flag is recorded as true or false.
Task<int> FakeConnectionManager::startSimpleAPConnect(PjInfoPtr pj, std::string, bool save)
{
    // The pass phrase itself is never recorded.
    record("startSimpleAPConnect(" + pj->name + ", " + B(save) + ")");
    co_return connectResult;
}
void FakeConnectionManager::setScreenSharingStatus(bool sharing) { record("setScreenSharingStatus(" + B(sharing) + ")"); }
// The list is wrapped in a QVariant so the whole status prints through one TextOf call.
Task<void> FakeConnectionManager::callbackManageConnectionView(QVariantList status)
{
    record("callbackManageConnectionView(" + TextOf(QVariant(status)) + ")");
    co_return;
}

Task<void> FakeConnectionCodeLimitManager::initCheck() { record("initCheck()"); co_return; }
// attempts counts errors since the last reset, e.g. two errors give 2 and a reset sets it back to
// 0.
Task<void> FakeConnectionCodeLimitManager::countConnectionCodeError() { ++attempts; record("countConnectionCodeError()"); co_return; }
Task<void> FakeConnectionCodeLimitManager::resetConnectionCodeError() { attempts = 0; record("resetConnectionCodeError()"); co_return; }

void FakeConnectionHistoryListManager::pinItem(QWidget*, int index, bool pin)
{
    record("pinItem(" + std::to_string(index) + ", " + B(pin) + ")");
}
Task<void> FakeConnectionHistoryListManager::updateNickname(ManagedConnectionInfo entry, std::string nickname)
{
    record("updateNickname(" + std::to_string(entry.index) + ", " + nickname + ")");
    co_return;
}

Task<AppOption> FakeSettingViewManager::getAppOption() { record("getAppOption()"); co_return option; }
// The five arguments replace option in one step, so a later getAppOption returns exactly them; the
// record uses option.toString.
Task<void> FakeSettingViewManager::setAppOption(bool survey, bool share, BandwidthControl band, bool resident, bool history)
{
    option = AppOption{survey, share, band, resident, history};
    record("setAppOption(" + option.toString() + ")");
    co_return;
}
Task<void> FakeSettingViewManager::changeShowHistory(ProviderRef&) { record("changeShowHistory()"); co_return; }
Task<void> FakeSettingViewManager::changeBandwidthControl(ProviderRef&, ConnectionManagerIF&) { record("changeBandwidthControl()"); co_return; }
Task<void> FakeSettingViewManager::changeUsageSurveyEnabled() { record("changeUsageSurveyEnabled()"); co_return; }

// The only synchronous getter here; it returns the preset date.
std::string FakeSaveFolderViewManger::getNowDate() { record("getNowDate()"); return date; }
Task<void> FakeSaveFolderViewManger::updateTag(std::string tag) { record("updateTag(" + tag + ")"); co_return; }
Task<void> FakeSaveFolderViewManger::openSaveFolder(std::string tag) { record("openSaveFolder(" + tag + ")"); co_return; }

// Each of these getters returns its own preset field: loaded, defaultPath or picked.
Task<std::string> FakeSaveFolderSettingManger::init() { record("init()"); co_return loaded; }
Task<std::string> FakeSaveFolderSettingManger::initWithDefaultPath() { record("initWithDefaultPath()"); co_return defaultPath; }
Task<std::string> FakeSaveFolderSettingManger::getFolderSetting() { record("getFolderSetting()"); co_return picked; }
// The answer is pathValid for every path; the path is only recorded.
Task<bool> FakeSaveFolderSettingManger::checkFolderPath(std::string path) { record("checkFolderPath(" + path + ")"); co_return pathValid; }
Task<void> FakeSaveFolderSettingManger::saveFolderSetting() { record("saveFolderSetting()"); co_return; }

Task<std::vector<std::string>> FakeTagHistoryManager::init() { record("init()"); co_return tags; }
// The new tag goes to the front and the whole list is returned, e.g. tags {b} and "a" give {a, b};
// a repeated tag is kept twice.
Task<std::vector<std::string>> FakeTagHistoryManager::onConfirmTag(std::string tag)
{
    record("onConfirmTag(" + tag + ")");
    tags.insert(tags.begin(), tag);
    co_return tags;
}

// The answer is always false, whatever the test sets.
Task<bool> FakeVersionInfoViewManager::checkLatestVersion() { record("checkLatestVersion()"); co_return false; }
Task<void> FakeVersionInfoViewManager::openUpdateApp() { record("openUpdateApp()"); co_return; }

Task<void> FakeWizardsViewModel::initialize() { record("initialize()"); co_return; }
// Each wizard step clears one flag of state through copyWith, whose positional arguments skip the
// earlier fields with nullopt: the privacy step clears the first, the survey step the second, the
// resident step the third and the save-location step the fourth.
Task<void> FakeWizardsViewModel::agreePrivacyStatement()
{
    record("agreePrivacyStatement()");
    state = state.copyWith(false);
    co_return;
}
Task<void> FakeWizardsViewModel::agreeUsageSurvey(bool agreed)
{
    record("agreeUsageSurvey(" + B(agreed) + ")");
    state = state.copyWith(std::nullopt, false);
    co_return;
}
Task<void> FakeWizardsViewModel::selectResident(bool resident)
{
    record("selectResident(" + B(resident) + ")");
    state = state.copyWith(std::nullopt, std::nullopt, false);
    co_return;
}
Task<void> FakeWizardsViewModel::selectSaveLocation(std::string path)
{
    record("selectSaveLocation(" + path + ")");
    state = state.copyWith(std::nullopt, std::nullopt, std::nullopt, false);
    co_return;
}

// Names are used as they stand; each tray call is only recorded.
Task<void> FakeSystemTrayManager::updateRedidentOption(bool resident) { record("updateRedidentOption(" + B(resident) + ")"); co_return; }
void FakeSystemTrayManager::updateHistoryOption(bool show) { record("updateHistoryOption(" + B(show) + ")"); }
Task<void> FakeSystemTrayManager::openAppWindow() { record("openAppWindow()"); co_return; }

// The analytics sends are only recorded, with their arguments.
void FakeAnalyticsManager::sendButtonAnotherConnectionMethodEvent(int n) { record("sendButtonAnotherConnectionMethodEvent(" + std::to_string(n) + ")"); }
void FakeAnalyticsManager::sendScreenShareOptionEvent(bool enabled) { record("sendScreenShareOptionEvent(" + B(enabled) + ")"); }
Task<void> FakeAnalyticsManager::getPreviousFolderPath(std::string path) { record("getPreviousFolderPath(" + path + ")"); co_return; }
void FakeAnalyticsManager::sendConfirmFolderPathEvent(std::string path, bool wizard) { record("sendConfirmFolderPathEvent(" + path + ", " + B(wizard) + ")"); }
void FakeAnalyticsManager::sendConnectRestrictionDialogEvent(bool notShow, bool ok) { record("sendConnectRestrictionDialogEvent(" + B(notShow) + ", " + B(ok) + ")"); }
void FakeAnalyticsManager::sendSatisfactionSurveyResult(int level) { record("sendSatisfactionSurveyResult(" + std::to_string(level) + ")"); }
// The answer is the preset showSatisfaction flag.
Task<bool> FakeAnalyticsManager::isShowSatisfactionSurveyDialog() { record("isShowSatisfactionSurveyDialog()"); co_return showSatisfaction; }
void FakeAnalyticsManager::setAnalyticsCollectionEnabled(bool enabled) { record("setAnalyticsCollectionEnabled(" + B(enabled) + ")"); }
Task<void> FakeAnalyticsManager::dispose() { record("dispose()"); co_return; }

// The call is recorded before the throw, so a failed attempt still shows in the log.
Task<void> FakeStartupService::registerStartup()
{
    record("registerStartup()");
    if (fail)
        throw std::runtime_error("no autostart folder");
    co_return;
}
// As with registering, fail makes the call throw after it is recorded.
Task<void> FakeStartupService::unregisterStartup()
{
    record("unregisterStartup()");
    if (fail)
        throw std::runtime_error("cannot delete");
    co_return;
}

} // namespace lumora::test
