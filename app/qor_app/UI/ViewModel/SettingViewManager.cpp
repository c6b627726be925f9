/*
 * Implements the options page over AppOptionUseCaseIF. It reads and writes the whole AppOption.
 * After an option is saved, it applies that option to the running parts: analytics collection, the
 * band of an open connection, and whether the history list is shown. VersionInfoViewManager only
 * answers "no newer version" and does nothing when asked to update.
 */
#include "app/qor_app/UI/ViewModel/SettingViewManager.h"

#include "app/qor_app/UI/State/ConnectionStates.h"
#include "app/qor_app/UI/ViewModel/ConnectionHistoryListManager.h"
#include "app/qor_app/Utility/ServiceLocator.h"

namespace lumora::app {

using namespace connection_state;

std::shared_ptr<SettingViewManagerIF> MakeDefaultSettingViewManager()
{
    return std::make_shared<SettingViewManager>();
}

SettingViewManager::SettingViewManager() : SettingViewManager(ServiceLocator::instance().get<AppOptionUseCaseIF>()) {}

SettingViewManager::SettingViewManager(std::shared_ptr<AppOptionUseCaseIF> useCase) : m_useCase(std::move(useCase)) {}

Task<AppOption> SettingViewManager::getAppOption() { co_return co_await m_useCase->getAppOption(); }

Task<void> SettingViewManager::setAppOption(bool isUsageSurvey, bool isConnectAndProjection,
                                            BandwidthControl projectionBand, bool isResidentApp, bool isShowHistory)
{
    // All five values are written together as one AppOption, in the struct's field order, which
    // aggregate initialisation requires.
    co_await m_useCase->setAppOption(
        AppOption{isUsageSurvey, isConnectAndProjection, projectionBand, isResidentApp, isShowHistory});
}

Task<void> SettingViewManager::changeUsageSurveyEnabled()
{
    const AppOption option = co_await m_useCase->getAppOption();
    // Reads the stored option rather than taking a parameter, so this must run after setAppOption.
    AnalyticsManager().setAnalyticsCollectionEnabled(option.isUsageSurvey);
}

Task<void> SettingViewManager::changeBandwidthControl(ProviderRef& ref, ConnectionManagerIF& connectionManager)
{
    if (!ref.read(connectionStateProvider).is<Connected>())
        co_return; // the next connection reads the band from the options
    const AppOption option = co_await m_useCase->getAppOption();
    co_await connectionManager.setBandwidthControl(option.projectionBand);
}

Task<void> SettingViewManager::changeShowHistory(ProviderRef& ref)
{
    const ConnectionState state = ref.read(connectionStateProvider);
    // While a connection is open or changing, the new history setting is left unapplied.
    if (state.is<Connected>() || state.is<Connecting>() || state.is<Disconnecting>() || state.is<Canceling>())
        co_return;
    const AppOption option = co_await m_useCase->getAppOption();
    // A fresh history manager over the same container and the same option use case.
    auto manager = co_await ConnectionHistoryListManager::create(ref.container(),
                                                                 std::make_shared<SettingViewManager>(m_useCase));
    auto& visible = ref.notifier(visiblePjHistoryProvider);
    // The list is shown only if it holds rows after init; hiding also clears it. If visibility
    // already matches the option, nothing changes.
    if (option.isShowHistory && !visible.state()) {
        co_await manager->init();
        if (manager->length() > 0)
            visible.show();
    } else if (!option.isShowHistory && visible.state()) {
        visible.hide();
        manager->clear();
    }
}

Task<bool> VersionInfoViewManager::checkLatestVersion() { co_return false; }

Task<void> VersionInfoViewManager::openUpdateApp() { co_return; }

} // namespace lumora::app
