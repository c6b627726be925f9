/*
 * Forwards window calls to the top-level window of a given widget. Every call does nothing once
 * that window is gone, because it is held in a `QPointer`. `whenReady` and `placeAppBody` add the
 * asynchronous steps: creating the native window before a deferred callback, and aligning the
 * body.
 */
#include "app/qor_app/UI/View/WindowService.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "app/qor_app/Utility/Logger.h"
#include "app/qor_app/Utility/WindowAlignmentManager.h"

namespace lumora::app {

// The widget's top-level window is stored, not the widget itself; a null widget leaves the service
// with no window.
QtAppWindowService::QtAppWindowService(QWidget* window) : m_window(window ? window->window() : nullptr) {}

void QtAppWindowService::setMinimumSize(QSize size)
{
    if (m_window)
        m_window->setMinimumSize(size);
}

void QtAppWindowService::setMaximumSize(QSize size)
{
    if (m_window)
        m_window->setMaximumSize(size);
}

void QtAppWindowService::setSize(QSize size)
{
    if (m_window)
        m_window->resize(size);
}

void QtAppWindowService::setTitle(const QString& title)
{
    if (m_window)
        m_window->setWindowTitle(title);
}

void QtAppWindowService::show()
{
    if (!m_window)
        return;
    // Clearing the minimized bit before `show` restores a minimized window. Raising and activating
    // it then bring it to the front.
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void QtAppWindowService::minimize()
{
    if (m_window)
        m_window->showMinimized();
}

bool QtAppWindowService::isMinimized() const { return m_window && m_window->isMinimized(); }

// This only records the request; nothing is applied to the window.
void QtAppWindowService::setTransparentEffect() { m_transparent = true; }

void QtAppWindowService::whenReady(std::function<void()> ready)
{
    if (!m_window)
        return;
    m_window->winId(); // creates the native window
    // A zero-delay single shot runs `ready` on the event loop. Using the window as the context
    // object drops the call if the window is destroyed first.
    QTimer::singleShot(0, m_window.data(), std::move(ready));
}

Task<void> QtAppWindowService::placeAppBody(int offset)
{
    // The local `QPointer` is checked once, before the alignment is awaited; with no window the
    // coroutine completes at once.
    QPointer<QWidget> window = m_window;
    if (window)
        co_await WindowAlignmentManager::setAppBodyAlignment(offset, window.data());
}

} // namespace lumora::app
