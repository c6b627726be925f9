#pragma once
// The menu-bar icon and its menu, as the tray manager uses them: an icon
// with a tooltip, a menu of keyed items, clicks reported by key and presses
// on the icon. QtTrayService (UI/Widget) is the application's (QSystemTrayIcon
// + QMenu); tests use a recording fake.
#include <memory>
#include <string>
#include <vector>

#include "Base/LumoraExport.h"
#include "app/qor_app/Utility/Async.h"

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

// The asset folder of the bundle ("<Contents>/Resources/assets/..."), or the
// path as given when it is absolute.
LUMORA_EXPORT std::string AssetFilePath(const std::string& assetPath);

} // namespace lumora::app
