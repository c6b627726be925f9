#pragma once
// Modal dialogs inside the application window. A dialog is not a top-level
// window: the window's dialog host, an overlay child of the window, covers it
// with the barrier (0x8A000000), centres the dialog on it and fades it in
// over 150 ms. The barrier swallows every click and the Escape key, Tab stays
// inside the top dialog, and only the dialog's own buttons close it. The
// result is delivered to the awaiting task; nothing runs a nested event loop.
// This behaves the same with or without a window manager and shows in grabs.
#include <QPointer>
#include <QWidget>

#include "Base/LumoraExport.h"
#include "app/qor_app/Utility/Async.h"

class QVariantAnimation;

namespace lumora::app {

class DialogHost;

// One pushed dialog: the barrier and, centred on it, the dialog's content.
class LUMORA_EXPORT DialogRoute : public QWidget {
public:
    static constexpr uint32_t barrierColour = 0x8A000000;
    static constexpr int fadeMilliseconds = 150;

    DialogRoute(DialogHost* host, QWidget* content);
    ~DialogRoute() override;

    // Closes the dialog with `result`; later calls do nothing.
    void close(int result);
    bool isClosed() const { return m_closed; }
    QWidget* content() const { return m_content; }
    // The result the awaiting task receives.
    Completion<int>& completion() { return m_completion; }
    // The fade animation (paused and stepped by tests).
    QVariantAnimation* fade() const { return m_fade; }
    double opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void layoutContent();
    void setOpacity(double opacity);

    QPointer<DialogHost> m_host;
    QWidget* m_content;
    QVariantAnimation* m_fade;
    double m_opacity = 0.0;
    bool m_closed = false;
    Completion<int> m_completion;
};

// The overlay of one window that holds its dialogs, topmost last.
class LUMORA_EXPORT DialogHost : public QWidget {
public:
    // The host of the window that holds `context` (created on first use).
    static DialogHost* of(QWidget* context);

    // Pushes `content` (the host takes it) as a modal dialog and completes
    // with the value its buttons close it with.
    Task<int> open(QWidget* content);
    // Pushes without awaiting; the route gives the result.
    DialogRoute* push(QWidget* content);

    // The dialogs now open, bottom first.
    QList<DialogRoute*> routes() const;
    DialogRoute* topRoute() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit DialogHost(QWidget* window);
    friend class DialogRoute;
    void routeClosed(DialogRoute* route);
};

// The route that holds `widget` (a dialog's content or anything inside it).
LUMORA_EXPORT DialogRoute* RouteOf(QWidget* widget);

} // namespace lumora::app
