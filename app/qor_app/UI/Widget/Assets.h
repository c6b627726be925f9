#pragma once
// The application's pictures ("assets/images/...", "assets/icons/..."),
// installed in the bundle's Resources folder, and the texts of a widget.
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <string>

#include "Base/LumoraExport.h"

class QObject;
class QPainter;
class QRectF;

namespace qor_app {
class AppLocalizations;
}

namespace lumora::app {

// The file of an asset path such as "assets/images/error.png".
LUMORA_EXPORT QString AssetFilePath(const QString& assetPath);
// The bitmap of an asset path; a null pixmap (logged) when it is missing.
LUMORA_EXPORT QPixmap AssetPixmap(const QString& assetPath);
// An icon of a bitmap asset. An icon named by its size ("assets/icons/32x32.png")
// also holds the other sizes drawn beside it, so that a window manager or a
// tray host that draws it larger or smaller takes the nearest one. A missing
// file is logged and gives a null icon.
LUMORA_EXPORT QIcon AssetIcon(const QString& assetPath);
// The application's icon in all its sizes, for its windows.
LUMORA_EXPORT QIcon ApplicationIcon();
// Draws a bitmap asset into `box` without smoothing; with `keepAspect` it is
// scaled to fit inside the box and centred.
LUMORA_EXPORT void DrawAssetPixmap(QPainter& painter, const QString& assetPath, const QRectF& box,
                                   bool keepAspect = false);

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
