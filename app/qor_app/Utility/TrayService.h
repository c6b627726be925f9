#pragma once
// The menu-bar icon and its menu, as the tray manager uses them: an icon
// with a tooltip, a menu of keyed items, clicks reported by key and presses
// on the icon. QtTrayService is the application's (QSystemTrayIcon + QMenu);
// tests use a recording fake.
#include <memory>
#include <string>
#include <vector>

#include "Base/LumoraExport.h"
#include "app/qor_app/Utility/Async.h"

class QMenu;
class QSystemTrayIcon;

namespace lumora::app {

struct TrayMenuItem {
    std::string key;   // empty for a separator
    std::string label;
    bool enabled = true;
    bool isSeparator = false;
    bool operator==(const TrayMenuItem&) const = default;
};

enum class TrayIconButton { primary, secondary };

class LUMORA_EXPORT TrayListener {
public:
    virtual ~TrayListener();
    virtual void onTrayMenuItemClick(const std::string& key) = 0;
    virtual void onTrayIconMouseDown(TrayIconButton button) = 0;
};

class LUMORA_EXPORT TrayService {
public:
    virtual ~TrayService();
    virtual Task<void> setIcon(std::string assetPath) = 0;
    virtual Task<void> setToolTip(std::string toolTip) = 0;
    virtual void setListener(TrayListener* listener) = 0;
    virtual void setContextMenu(std::vector<TrayMenuItem> items) = 0;
    virtual void popUpContextMenu() = 0;
    // Removes the icon (nothing when there is none).
    virtual void destroy() = 0;
};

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

// The asset folder of the bundle ("<Contents>/Resources/assets/..."), or the
// path as given when it is absolute.
LUMORA_EXPORT std::string AssetFilePath(const std::string& assetPath);

} // namespace lumora::app
