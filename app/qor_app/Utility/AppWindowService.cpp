/*
 * Forwards the logic layer's window requests to one QWidget held through a QPointer. Every call
 * does nothing once that widget is gone.
 */
#include "app/qor_app/Utility/AppWindowService.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "app/qor_app/Utility/WindowAlignmentManager.h"

namespace lumora::app {

AppWindowService::~AppWindowService() = default;

void QtAppWindowService::restoreAndShow()
{
    if (!m_window)
        return;
    // Clears only the minimised bit, keeping other state such as maximised.
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void QtAppWindowService::show()
{
    if (m_window)
        m_window->show();
}

void QtAppWindowService::minimize()
{
    if (m_window)
        m_window->showMinimized();
}

void QtAppWindowService::setFixedWindowSize(int width, int height)
{
    if (m_window)
        m_window->setFixedSize(width, height);
}

void QtAppWindowService::setTitle(std::string title)
{
    if (m_window)
        m_window->setWindowTitle(QString::fromStdString(title));
}

Task<void> QtAppWindowService::setAppBodyAlignment(int offset)
{
    // Passes the raw pointer, which is null once the window is destroyed.
    co_await WindowAlignmentManager::setAppBodyAlignment(offset, m_window.data());
}

void QtAppWindowService::whenReady(std::function<void()> step)
{
    // Queued on the application object, so the step runs on a later pass of the event loop, never
    // inside the caller.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(step), Qt::QueuedConnection);
}

} // namespace lumora::app
