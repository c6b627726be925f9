/*
 * Maps asset paths to files under the bundle's Resources folder and loads them as pixmaps or
 * icons, logging any that are missing. Pixmaps go through Qt's global pixmap cache, keyed by asset
 * path.
 */
#include "app/qor_app/UI/Widget/Assets.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPixmapCache>
#include <QRegularExpression>

#include "Platform/Bundle/Bundle.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

QString AssetFilePath(const QString& assetPath)
{
    return QString::fromStdString(lumora::platform::BundleContentsFolder()) + "/Resources/" + assetPath;
}

QPixmap AssetPixmap(const QString& assetPath)
{
    QPixmap pixmap;
    if (QPixmapCache::find(assetPath, &pixmap))
        return pixmap;
    // A failed load is not cached, so each later call retries and logs again.
    if (!pixmap.load(AssetFilePath(assetPath))) {
        Logger("Assets").e("Missing picture: " + assetPath.toStdString());
        return {};
    }
    QPixmapCache::insert(assetPath, pixmap);
    return pixmap;
}

QIcon AssetIcon(const QString& assetPath)
{
    const QFileInfo file(assetPath.startsWith(u'/') ? assetPath : AssetFilePath(assetPath));
    if (!file.isFile()) {
        Logger("Assets").e("Missing icon: " + assetPath.toStdString());
        return {};
    }
    QIcon icon(file.filePath());
    // The backreference lets only square names match: "32x32.png" does, "32x16.png" does not.
    static const QRegularExpression sizeName(QStringLiteral("^(\\d+)x\\1\\.png$"));
    if (!sizeName.match(file.fileName()).hasMatch())
        return icon;
    // The glob only narrows the listing, and the regex keeps the square names. For example,
    // 16x16.png and 64x64.png beside 32x32.png join the icon.
    for (const QFileInfo& sibling : file.dir().entryInfoList({QStringLiteral("*x*.png")}, QDir::Files))
        if (sibling.fileName() != file.fileName() && sizeName.match(sibling.fileName()).hasMatch())
            icon.addFile(sibling.filePath());
    return icon;
}

QIcon ApplicationIcon() { return AssetIcon(QStringLiteral("assets/icons/32x32.png")); }

void DrawAssetPixmap(QPainter& painter, const QString& assetPath, const QRectF& box, bool keepAspect)
{
    const QPixmap pixmap = AssetPixmap(assetPath);
    if (pixmap.isNull())
        return;
    // save and restore keep the disabled smoothing from leaking into later drawing on this
    // painter.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    QRectF target = box;
    if (keepAspect) {
        // Example: a 100x50 pixmap in a 40x40 box at (0,0) scales to 40x20 and lands at (0,10).
        QSizeF size = QSizeF(pixmap.size()).scaled(box.size(), Qt::KeepAspectRatio);
        target = QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
    }
    painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
    painter.restore();
}

} // namespace lumora::app
