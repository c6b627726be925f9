#pragma once
// The menu-bar icon of the resident mode and its menu (open the window,
// connect to the most recent projector, disconnect, quit), the window's close
// behaviour, and bringing the window forward or minimising it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/LumoraExport.h"
#include "app/qor_app/UI/State/ConnectionStates.h"
#include "app/qor_app/UI/ViewModel/AppWindowInterfaces.h"
#include "app/qor_app/UI/ViewModel/GoogleAnalyticsManager.h"
#include "app/qor_app/UI/ViewModel/ViewModelInterfaces.h"
#include "app/qor_app/Utility/TrayService.h"

namespace qor_app {
class AppLocalizations;
}

namespace lumora::app {

struct LUMORA_EXPORT SystemTrayManagerDependencies {
    // The tray icon and menu (the composition root gives the toolkit's).
    std::shared_ptr<TrayService> trayService;
    // Null: the service locator's window service.
    std::shared_ptr<AppWindowServiceIF> windowService;
    // Null: the installed analytics manager.
    std::shared_ptr<GoogleAnalyticsManager> analytics;
};

class LUMORA_EXPORT SystemTrayManager final : public SystemTrayManagerIF, public TrayListener {
public:
    static constexpr const char* kIconAsset = "assets/icons/32x32.png";
    static constexpr const char* kToolTip = "Corvane Lumora";
    static constexpr const char* kOpenApp = "open_app";
    static constexpr const char* kConnectLastPj = "connect_last_pj";
    static constexpr const char* kDisconnectPj = "disconnect_pj";
    static constexpr const char* kExitApp = "exit_app";
    static constexpr std::chrono::milliseconds kOpenDelay{100};
    static constexpr std::chrono::milliseconds kHideDelay{200};

    explicit SystemTrayManager(SystemTrayManagerDependencies dependencies = {});
    ~SystemTrayManager() override;

    // Makes the manager over `trayService` and registers it in the service
    // locator (under its own type and its interface).
    static void registerSingleton(std::shared_ptr<TrayService> trayService);

    bool isWizardShown() const override { return m_wizardShown; }
    void setWizardShown(bool shown) override { m_wizardShown = shown; }
    // Texts from `texts`; without them the menu reads English and logs the error.
    void init(const qor_app::AppLocalizations* texts, ProviderRef& ref, ConnectionManagerIF& connectionManager);
    void init(ProviderRef& ref, ConnectionManagerIF& connectionManager) override;
    Task<void> updateRedidentOption(bool resident) override;
    void updateHistoryOption(bool showHistory) override;
    void onTrayMenuItemClick(const std::string& key) override;
    void onTrayIconMouseDown(TrayIconButton button) override;
    Task<void> openAppWindow() override;
    void hideAppWindow() override;
    void dispose() override;

    bool isTrayCreated() const { return m_trayCreated; }
    bool historyOption() const { return m_historyOption; }
    const std::optional<ManagedConnectionInfo>& targetRow() const { return m_target; }
    // The five items as built last.
    const std::vector<TrayMenuItem>& menuItems() const { return m_items; }

    // The target rule, for a state and the history rows.
    static std::optional<ManagedConnectionInfo> chooseTarget(const ConnectionState& state,
                                                             const std::vector<ManagedConnectionInfo>& rows,
                                                             std::optional<ManagedConnectionInfo> current);

private:
    Task<void> createTray();
    void buildMenu();
    void updateWindowCloseBehavior(bool shouldClose);
    TrayService& trayService();
    std::shared_ptr<AppWindowServiceIF> windowService() const;
    GoogleAnalyticsManager* analytics() const;
    const qor_app::AppLocalizations& texts() const;

    SystemTrayManagerDependencies m_dependencies;
    std::shared_ptr<TrayService> m_trayService;
    ProviderRef* ref = nullptr;
    std::unique_ptr<ProviderRef> m_listening;
    const qor_app::AppLocalizations* _appLocalizations = nullptr;
    ConnectionManagerIF* _connectionManager = nullptr;
    bool m_trayCreated = false;
    bool m_wizardShown = false;
    bool m_historyOption = false;
    std::optional<ManagedConnectionInfo> m_target;
    std::vector<TrayMenuItem> m_items;
    Logger m_logger{"SystemTrayManager"};
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace lumora::app
