#pragma once
// The view model of the history list: records connections, pins, nicknames
// and row states, and keeps the stored history in step with the rows.
#include <memory>

#include "Base/LumoraExport.h"
#include "app/qor_app/Model/UseCase/ConnectionHistoryUseCase.h"
#include "app/qor_app/UI/State/ManagedConnectionInfoListState.h"
#include "app/qor_app/UI/ViewModel/ViewModelInterfaces.h"

namespace lumora::app {

class LUMORA_EXPORT ConnectionHistoryListManager final : public ConnectionHistoryListManagerIF {
public:
    // The first call makes the manager and loads the history; later calls
    // return it. `settings` gives the user's options (the settings view model
    // over the registered option use case when none is given).
    static Task<std::shared_ptr<ConnectionHistoryListManager>> create(
        ProviderContainer& container, std::shared_ptr<SettingViewManagerIF> settings = nullptr);
    static void resetSharedForTesting();

    Task<void> init();
    Task<void> addItem(PjInfo pjInfo);
    void pinItem(QWidget* context, int index, bool pin) override;
    Task<void> updateNickname(ManagedConnectionInfo entry, std::string nickname) override;
    Task<std::vector<ConnectionHistoryInfo>> updateNicknameAndGetList(ManagedConnectionInfo entry,
                                                                      std::string nickname);
    void changeStatus(int index, ConnectionListState status, std::string errorMessage = "");
    void clear();
    void moveUnderPinnedItem();
    bool isPinned(int index) const;
    int currentIndex() const;
    std::vector<ManagedConnectionInfo> managedConnectionInfoList() const;
    int length() const { return _length; }

private:
    ConnectionHistoryListManager(ProviderContainer& container, std::shared_ptr<SettingViewManagerIF> settings);

    ManagedConnectionInfoListState& _connectionHistoryListState;
    std::shared_ptr<ConnectionHistoryUseCase> _connectionHistoryUseCase;
    ProviderContainer& m_container;
    int _length = 0;
    Logger _logger{"ConnectionHistoryListManager"};
    std::shared_ptr<SettingViewManagerIF> m_settingViewManager;
};

} // namespace lumora::app
