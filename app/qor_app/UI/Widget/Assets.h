#pragma once
// The application's pictures ("assets/images/...", "assets/icons/..."),
// installed in the bundle's Resources folder. The texts of a widget, which
// the widgets read beside their pictures, come with them (UI/Texts).
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <string>

#include "Base/LumoraExport.h"
#include "app/qor_app/UI/Texts/TextsOf.h"

class QPainter;
class QRectF;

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

} // namespace lumora::app
