/*
 * Stops the uninstaller at launch when another process holds exclusive access: it checks the
 * holder state, shows a modal warning with localized text, then runs the stored terminate
 * callback, which defaults to quitting the Qt application.
 */
#include "Uninstaller/AppDelegate.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "Uninstaller/ExclusiveAccessCheck.h"
#include "Uninstaller/UninstallerStrings.h"

namespace lumora::uninstaller {

AppDelegate::AppDelegate(std::function<void()> terminate) : m_terminate(std::move(terminate))
{
    // An empty callback falls back to quitting, so m_terminate is always callable.
    if (!m_terminate)
        m_terminate = [] { QCoreApplication::quit(); };
    m_presentAlert = [](QWidget* parent, const QString& text, const QString& informative) {
        QMessageBox alert(parent);
        alert.setIcon(QMessageBox::Warning);
        alert.setText(text);
        alert.setInformativeText(informative);
        alert.setStandardButtons(QMessageBox::Ok);
        alert.exec();
    };
}

bool AppDelegate::isRunningOtherApp() const
{
    return CheckExclusiveAccess().state == ExclusiveAccess::HolderRunning;
}

bool AppDelegate::applicationDidFinishLaunching(QWidget* window)
{
    // False lets launch go on; true only after the alert returned and terminate ran.
    if (!isRunningOtherApp())
        return false;
    m_presentAlert(window, LocalizedString("LZD_OTHER_PROC_RUNNING_TITLE"), LocalizedString("LZD_OTHER_PROC_RUNNING_INFO"));
    m_terminate();
    return true;
}

} // namespace lumora::uninstaller
