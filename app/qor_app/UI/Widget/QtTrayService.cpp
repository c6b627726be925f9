/*
 * Puts a system tray icon and its menu behind TrayService, making the icon only when the first
 * setter needs it. Clicks on the icon and menu picks go to the listener, if one is set at the
 * moment of the click. destroy, also run by the destructor, releases both, and a later setter
 * makes a new icon.
 */
#include "app/qor_app/UI/Widget/QtTrayService.h"

#include <QCursor>
#include <QIcon>
#include <QLocale>
#include <QMenu>
#include <QSystemTrayIcon>

#include "app/qor_app/UI/Widget/Assets.h"

namespace lumora::app {

QtTrayService::QtTrayService() = default;
QtTrayService::~QtTrayService() { destroy(); }

void QtTrayService::ensureIcon()
{
    if (m_icon)
        return;
    m_icon = std::make_unique<QSystemTrayIcon>();
    QObject::connect(m_icon.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
        if (!m_listener)
            return;
        // Only a plain click and a context request are forwarded; other reasons, such as a double
        // click, are dropped.
        if (reason == QSystemTrayIcon::Trigger)
            m_listener->onTrayIconMouseDown(TrayIconButton::primary);
        else if (reason == QSystemTrayIcon::Context)
            m_listener->onTrayIconMouseDown(TrayIconButton::secondary);
    });
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_icon->show();
}

Task<void> QtTrayService::setIcon(std::string assetPath)
{
    ensureIcon();
    m_icon->setIcon(AssetIcon(QString::fromStdString(assetPath)));
    co_return;
}

Task<void> QtTrayService::setToolTip(std::string toolTip)
{
    ensureIcon();
    m_icon->setToolTip(QString::fromStdString(toolTip));
    co_return;
}

void QtTrayService::setContextMenu(std::vector<TrayMenuItem> items)
{
    ensureIcon();
    auto menu = std::make_unique<QMenu>();
    // A menu of its own window: it runs in the direction of the display
    // language (the default locale), right to left for ar and he.
    menu->setLayoutDirection(QLocale().textDirection());
    for (const auto& item : items) {
        if (item.isSeparator) {
            menu->addSeparator();
            continue;
        }
        QString label = QString::fromStdString(item.label);
        // "Save & Quit" becomes "Save && Quit", which the menu shows as typed.
        label.replace(QStringLiteral("&"), QStringLiteral("&&"));
        QAction* action = menu->addAction(label);
        action->setEnabled(item.enabled);
        // The key is copied into the lambda, so it stays valid after the items vector is gone.
        QObject::connect(action, &QAction::triggered, [this, key = item.key]() {
            if (m_listener)
                m_listener->onTrayMenuItemClick(key);
        });
    }
    // Qt does not take ownership of a context menu.
    m_icon->setContextMenu(menu.get());
    // The assignment comes after the icon points to the new menu, so the old menu is destroyed
    // only once nothing refers to it.
    m_menu = std::move(menu);
}

void QtTrayService::popUpContextMenu()
{
    // Does nothing until a menu has been set; the menu opens at the pointer's current position.
    if (m_menu)
        m_menu->popup(QCursor::pos());
}

void QtTrayService::destroy()
{
    if (m_icon) {
        m_icon->hide();
        m_icon->setContextMenu(nullptr);
    }
    m_icon.reset();
    m_menu.reset();
}

} // namespace lumora::app
