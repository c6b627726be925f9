#pragma once
// The application's tray icon and menu over the toolkit.
#include <memory>
#include <string>
#include <vector>

#include "Base/LumoraExport.h"
#include "app/qor_app/Utility/TrayService.h"

class QMenu;
class QSystemTrayIcon;

namespace lumora::app {

// QSystemTrayIcon with a QMenu. Where no tray host runs (Xvfb, some
// desktops) the icon is made but not shown; nothing else changes. Item
// labels have their "&" doubled so none becomes a mnemonic.
class LUMORA_EXPORT QtTrayService final : public TrayService {
public:
    QtTrayService();
    ~QtTrayService() override;
    Task<void> setIcon(std::string assetPath) override;
    Task<void> setToolTip(std::string toolTip) override;
    void setListener(TrayListener* listener) override { m_listener = listener; }
    void setContextMenu(std::vector<TrayMenuItem> items) override;
    void popUpContextMenu() override;
    void destroy() override;
    // The menu last set, or null.
    const QMenu* contextMenu() const { return m_menu.get(); }

private:
    void ensureIcon();

    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
    TrayListener* m_listener = nullptr;
};

} // namespace lumora::app
