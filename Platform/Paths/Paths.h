#pragma once
// Where the user's folders are on Linux. Paths are returned without a
// trailing slash and are not created.
#include <string>

#include "Engine/common/LumoraExport.h"

namespace lumora::platform {

// $HOME, else the home folder of the user's account.
LUMORA_EXPORT std::string HomeFolder();
// XDG_DESKTOP_DIR of the user-dirs file ($XDG_CONFIG_HOME/user-dirs.dirs),
// else <home>/Desktop.
LUMORA_EXPORT std::string DesktopFolder();
// $XDG_DATA_HOME (default <home>/.local/share) / bundle id.
LUMORA_EXPORT std::string ApplicationSupportFolder(const std::string& bundleId);
// $XDG_CONFIG_HOME (default <home>/.config) / bundle id.
LUMORA_EXPORT std::string PreferencesFolder(const std::string& bundleId);
// $XDG_CONFIG_HOME/autostart: where login items go.
LUMORA_EXPORT std::string AutostartFolder();
// The user's preferences root ($XDG_CONFIG_HOME, default <home>/.config).
LUMORA_EXPORT std::string PreferencesRootFolder();
// The preference suite shared with the uninstaller and the instance probe:
// <preferences root>/com.corvane.Projector.SharedState.plist.
LUMORA_EXPORT std::string SharedStateFilePath();

} // namespace lumora::platform
