#pragma once
// The view models the main page and its panels make, as factories so that
// tests hand in recording fakes. Empty factories make the real ones.
#include <functional>
#include <memory>

#include "Base/LumoraExport.h"
#include "app/qor_app/UI/ViewModel/ViewModelInterfaces.h"

namespace lumora::app {

struct LUMORA_EXPORT MainViewServices {
    GoogleAnalyticsManagerIF* analytics = nullptr; // the process's facade when null
    std::function<std::unique_ptr<ConnectionCodeLimitManagerIF>(ProviderRef& ref, std::function<void(int)> onLock,
                                                                 std::function<void()> onUnlock)>
        makeLimitManager;
    std::function<std::unique_ptr<SaveFolderViewMangerIF>(ProviderRef& ref)> makeSaveFolderViewManger;
    std::function<std::unique_ptr<TagHistoryManagerIF>()> makeTagHistoryManager;
    std::function<Task<std::shared_ptr<ConnectionHistoryListManagerIF>>(ProviderContainer& container)>
        makeHistoryListManager;
    std::function<std::shared_ptr<SettingViewManagerIF>()> makeSettingViewManager;

    GoogleAnalyticsManagerIF& analyticsManager() const;
    std::unique_ptr<ConnectionCodeLimitManagerIF> limitManager(ProviderRef& ref, std::function<void(int)> onLock,
                                                               std::function<void()> onUnlock) const;
    std::unique_ptr<SaveFolderViewMangerIF> saveFolderViewManger(ProviderRef& ref) const;
    std::unique_ptr<TagHistoryManagerIF> tagHistoryManager() const;
    Task<std::shared_ptr<ConnectionHistoryListManagerIF>> historyListManager(ProviderContainer& container) const;
    std::shared_ptr<SettingViewManagerIF> settingViewManager() const;
};

} // namespace lumora::app
