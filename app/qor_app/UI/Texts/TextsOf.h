#pragma once
// The localized texts as the screens, the dialogs and the tray read them: the
// ones of the nearest text scope, or English with an error record.
#include <string>

#include "Base/LumoraExport.h"

class QObject;

namespace qor_app {
class AppLocalizations;
}

namespace lumora::app {

// The localized texts of the nearest text scope above `context`. A reader
// without a scope is a programming error (a widget made before it was placed
// in the window): it is logged at error level under the tag "Texts" and gets
// English so the screen still shows words.
LUMORA_EXPORT const qor_app::AppLocalizations& TextsOf(const QObject* context);
// The same error for a reader that holds no place in the window (the tray
// menu, a view model whose window is gone): logs `reader` and gives English.
LUMORA_EXPORT const qor_app::AppLocalizations& TextsOutsideScope(const std::string& reader);
// The tag of the error records above.
inline constexpr const char* kTextsLogTag = "Texts";

} // namespace lumora::app
