#include "app/qor_app/Utility/ApplicationExit.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace lumora::app {

namespace {

std::function<void()>& Handler()
{
    static std::function<void()> handler;
    return handler;
}

} // namespace

void RequestApplicationExit()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    // Never inside the caller's frame: the request may come from a dialog's
    // or a menu's handler that is still on the stack.
    QMetaObject::invokeMethod(
        application,
        []() {
            if (auto handler = Handler())
                handler();
            else
                QCoreApplication::exit(0);
        },
        Qt::QueuedConnection);
}

void InstallApplicationExitHandler(std::function<void()> handler) { Handler() = std::move(handler); }

} // namespace lumora::app
