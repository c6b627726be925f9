/*
 * Turns each factory of MainViewServices into a view model: a factory that was set is called with
 * the same arguments, and an empty one falls back to building the real class, so the main page and
 * its rows are built the same way in tests and in the app. The history list manager is made
 * asynchronously, and its task is awaited on both paths.
 */
#include "app/qor_app/UI/View/Main/MainViewServices.h"

#include "app/qor_app/UI/ViewModel/ConnectionCodeLimitManager.h"
#include "app/qor_app/UI/ViewModel/ConnectionHistoryListManager.h"
#include "app/qor_app/UI/ViewModel/SaveFolderViewModels.h"
#include "app/qor_app/UI/ViewModel/SettingViewManager.h"
#include "app/qor_app/UI/ViewModel/TagHistoryManager.h"

namespace lumora::app {

GoogleAnalyticsManagerIF& MainViewServices::analyticsManager() const
{
    // A null analytics pointer falls back to the reference from AnalyticsManager(), so callers
    // always get a reference and never need a null check.
    return analytics ? *analytics : AnalyticsManager();
}

std::unique_ptr<ConnectionCodeLimitManagerIF> MainViewServices::limitManager(ProviderRef& ref,
                                                                             std::function<void(int)> onLock,
                                                                             std::function<void()> onUnlock) const
{
    // onLock and onUnlock are moved into exactly one maker, either the set factory or the real
    // ConnectionCodeLimitManager, so the lock callbacks reach whichever manager is returned.
    if (makeLimitManager)
        return makeLimitManager(ref, std::move(onLock), std::move(onUnlock));
    return std::make_unique<ConnectionCodeLimitManager>(ref, std::move(onLock), std::move(onUnlock));
}

std::unique_ptr<SaveFolderViewMangerIF> MainViewServices::saveFolderViewManger(ProviderRef& ref) const
{
    if (makeSaveFolderViewManger)
        return makeSaveFolderViewManger(ref);
    return std::make_unique<SaveFolderViewManger>(ref);
}

std::unique_ptr<TagHistoryManagerIF> MainViewServices::tagHistoryManager() const
{
    if (makeTagHistoryManager)
        return makeTagHistoryManager();
    return std::make_unique<TagHistoryManager>();
}

Task<std::shared_ptr<ConnectionHistoryListManagerIF>> MainViewServices::historyListManager(
    ProviderContainer& container) const
{
    // Both branches await the creation before co_return, so the caller's task finishes only once a
    // manager, from either source, has been made.
    if (makeHistoryListManager)
        co_return co_await makeHistoryListManager(container);
    co_return co_await ConnectionHistoryListManager::create(container);
}

std::shared_ptr<SettingViewManagerIF> MainViewServices::settingViewManager() const
{
    if (makeSettingViewManager)
        return makeSettingViewManager();
    return std::make_shared<SettingViewManager>();
}

} // namespace lumora::app
