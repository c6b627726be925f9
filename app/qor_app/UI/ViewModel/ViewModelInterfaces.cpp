/*
 * Gives the view-model interfaces their out-of-line destructors and the no-op analytics facade its
 * coroutine bodies. It also supplies the default empty analytics events and picks the facade that
 * AnalyticsManager hands out.
 */
#include "app/qor_app/UI/ViewModel/ViewModelInterfaces.h"

#include "app/qor_app/Utility/ServiceLocator.h"

namespace lumora::app {

// Defined out of line so each interface's vtable is emitted with this library rather than in every
// file that includes the header.
DialogService::~DialogService() = default;
ConnectionManagerIF::~ConnectionManagerIF() = default;
ConnectionManagerHolder::~ConnectionManagerHolder() = default;
ConnectionCodeLimitManagerIF::~ConnectionCodeLimitManagerIF() = default;
ConnectionHistoryListManagerIF::~ConnectionHistoryListManagerIF() = default;
SettingViewManagerIF::~SettingViewManagerIF() = default;
AppOptionsViewModelIF::~AppOptionsViewModelIF() = default;
AppRecordsViewModelIF::~AppRecordsViewModelIF() = default;
LoginItemViewModelIF::~LoginItemViewModelIF() = default;
ConnectionRestrictionDialogViewModelIF::~ConnectionRestrictionDialogViewModelIF() = default;
SatisfactionSurveyViewModelIF::~SatisfactionSurveyViewModelIF() = default;
SaveFolderViewMangerIF::~SaveFolderViewMangerIF() = default;
SaveFolderSettingMangerIF::~SaveFolderSettingMangerIF() = default;
TagHistoryManagerIF::~TagHistoryManagerIF() = default;
VersionInfoViewManagerIF::~VersionInfoViewManagerIF() = default;
WizardsViewModelIF::~WizardsViewModelIF() = default;
SystemTrayManagerIF::~SystemTrayManagerIF() = default;
GoogleAnalyticsManagerIF::~GoogleAnalyticsManagerIF() = default;

Task<void> NoOpAnalyticsManager::getPreviousFolderPath(std::string) { co_return; }
Task<bool> NoOpAnalyticsManager::isShowSatisfactionSurveyDialog() { co_return false; }
Task<void> NoOpAnalyticsManager::dispose() { co_return; }

// Base-class bodies, so a facade that does not override these two events still builds and drops
// them.
Task<void> GoogleAnalyticsManagerIF::sendConfirmPjNicknameEvent(std::string) { co_return; }
Task<void> GoogleAnalyticsManagerIF::sendTagNameEvent(std::string, std::vector<TagInfo>) { co_return; }

GoogleAnalyticsManagerIF& AnalyticsManager()
{
    static NoOpAnalyticsManager noOp;
    // The locator is asked on every call, so a facade registered after start-up takes over from
    // then on. Until then the static no-op answers; it is created on the first call.
    auto& locator = ServiceLocator::instance();
    if (locator.isRegistered<GoogleAnalyticsManagerIF>())
        return *locator.get<GoogleAnalyticsManagerIF>();
    return noOp;
}

} // namespace lumora::app
