// "Corvane Lumora Uninstaller": asks, then removes the installed product
// with administrator rights by running its bundle's uninstall script.
#include <QApplication>
#include <QTimer>

#include "Uninstaller/AppDelegate.h"
#include "Uninstaller/SystemLog.h"
#include "Uninstaller/ViewController.h"

int main(int argc, char** argv)
{
    lumora::uninstaller::OpenSystemLog("Corvane Lumora Uninstaller");
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(lumora::uninstaller::AppDelegate::applicationShouldTerminateAfterLastWindowClosed());

    // The bundle's Resources folder lies beside its MacOS folder.
    lumora::uninstaller::ViewController window(QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources"));
    window.show();

    lumora::uninstaller::AppDelegate delegate;
    QTimer::singleShot(0, &window, [&] { delegate.applicationDidFinishLaunching(&window); });
    return application.exec();
}
