/*
 * Implements in-window modal dialogs as overlay widgets. DialogHost::of finds or creates the host
 * of a top-level window; the host is sized to the window and, through an event filter, kept above
 * children added later. push wraps each dialog's content in a DialogRoute that fills the host. A
 * route paints the translucent barrier, centres the content, fades both in with a linear
 * animation, swallows mouse and key input, and cycles Tab only among its own focusable children.
 * Closing a route hides it, lets the host refocus the next open route or hide itself, schedules
 * deletion, and completes the route's Completion for whoever awaits it.
 */
#include "app/qor_app/UI/Widget/Dialog/DialogHost.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QVariantAnimation>

#include "app/qor_app/UI/Widget/Theme.h"
#include "app/qor_app/UI/Widget/WidgetLookup.h"

namespace lumora::app {

// The route is a child of the host and reparents the content to itself, so deleting the route also
// deletes the content.
DialogRoute::DialogRoute(DialogHost* host, QWidget* content)
    : QWidget(host), m_host(host), m_content(content), m_fade(new QVariantAnimation(this))
{
    setFocusPolicy(Qt::StrongFocus);
    content->setParent(this);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    m_fade->setDuration(fadeMilliseconds);
    m_fade->setEasingCurve(QEasingCurve::Linear);
    // Each animation step goes through setOpacity, which updates both the barrier alpha and the
    // content's opacity effect.
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { setOpacity(value.toDouble()); });
    setGeometry(host->rect());
    layoutContent();
    // Opacity is set to 0 before the route is shown, so the first painted frame matches the start
    // of the fade.
    setOpacity(0.0);
    show();
    content->show();
    // Raised above any earlier routes so it is drawn and hit on top.
    raise();
    setFocus(Qt::OtherFocusReason);
    m_fade->start();
}

DialogRoute::~DialogRoute() = default;

void DialogRoute::setOpacity(double opacity)
{
    m_opacity = opacity;
    // The barrier is painted here at the route's opacity; the content fades
    // through an opacity effect that is dropped once it is fully shown.
    if (m_content) {
        if (opacity < 1.0) {
            // The effect is created on the first fractional step and reused on later steps.
            auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_content->graphicsEffect());
            if (!effect) {
                effect = new QGraphicsOpacityEffect(m_content);
                m_content->setGraphicsEffect(effect);
            }
            effect->setOpacity(opacity);
        } else {
            // Removing the effect lets Qt delete it, so a fully shown dialog paints without it.
            m_content->setGraphicsEffect(nullptr);
        }
    }
    update();
}

void DialogRoute::close(int result)
{
    // This guard keeps close idempotent: a second button press or a late state change cannot
    // complete the result twice.
    if (m_closed)
        return;
    m_closed = true;
    hide();
    // m_closed is already set here, so the host's routes() and topRoute() skip this route when
    // choosing what to focus next.
    if (m_host)
        m_host->routeClosed(this);
    deleteLater();
    // Completion comes last, so whatever it triggers finds the dialog already hidden and the host
    // already updated.
    m_completion.complete(result);
}

void DialogRoute::layoutContent()
{
    if (!m_content)
        return;
    // Uses the size hint, grown to at least the minimum size, then the height for that width if
    // the content wraps. For example, 455 x 300 content on a 1000 x 700 route lands at (272, 200).
    QSize size = m_content->sizeHint().expandedTo(m_content->minimumSize());
    if (m_content->hasHeightForWidth())
        size.setHeight(m_content->heightForWidth(size.width()));
    m_content->resize(size);
    m_content->move((width() - size.width()) / 2, (height() - size.height()) / 2);
}

void DialogRoute::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor barrier = Argb(barrierColour);
    // The barrier's own alpha is scaled by the fade, so at opacity 0.5 it is drawn at half
    // strength.
    barrier.setAlphaF(barrier.alphaF() * m_opacity);
    painter.fillRect(rect(), barrier);
}

void DialogRoute::resizeEvent(QResizeEvent*) { layoutContent(); }

// The barrier takes every click for itself and does nothing with it.
void DialogRoute::mousePressEvent(QMouseEvent* event) { event->accept(); }
void DialogRoute::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void DialogRoute::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void DialogRoute::keyPressEvent(QKeyEvent* event)
{
    // Escape (and every other key the dialog leaves alone) stops here, so it
    // neither closes the dialog nor reaches the page below.
    event->accept();
}

bool DialogRoute::focusNextPrevChild(bool next)
{
    // Builds the Tab chain from every descendant that takes Tab focus and is visible within the
    // route and enabled, in findChildren order. The chain wraps at both ends, so focus stays
    // inside the dialog.
    QList<QWidget*> chain;
    for (QWidget* widget : findChildren<QWidget*>()) {
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(this) && widget->isEnabled())
            chain.append(widget);
    }
    // Even with nothing focusable it returns true, so Tab does not move focus out to the page.
    if (chain.isEmpty())
        return true;
    qsizetype at = chain.indexOf(focusWidget());
    // When focus is not in the chain, Tab starts at the first widget and Shift+Tab at the last.
    if (at < 0)
        at = next ? -1 : 0;
    // Adding size-1 steps back without going negative. With 3 widgets and focus on index 0,
    // Shift+Tab gives (0 + 2) % 3 = 2.
    at = (at + (next ? 1 : chain.size() - 1)) % chain.size();
    chain[at]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

DialogHost::DialogHost(QWidget* window) : QWidget(window)
{
    setObjectName("DialogHost");
    // Positions are fixed left and right in every language; right-to-left
    // text still runs right-to-left inside its labels.
    setLayoutDirection(Qt::LeftToRight);
    setGeometry(window->rect());
    // Watches the window for resizes and for new children; see eventFilter.
    window->installEventFilter(this);
    // Starts hidden; push shows the host and routeClosed hides it again.
    hide();
}

DialogHost* DialogHost::of(QWidget* context)
{
    QWidget* window = context->window();
    // Returns a host already under the window when there is one, so each window reuses a single
    // host.
    for (DialogHost* host : ChildrenOfType<DialogHost>(window, false))
        return host;
    return new DialogHost(window);
}

bool DialogHost::eventFilter(QObject* watched, QEvent* event)
{
    // Follows window resizes by resizing the host and every open route; each route then recentres
    // its content in its resizeEvent.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        for (DialogRoute* route : routes())
            route->setGeometry(rect());
    } else if (watched == parentWidget() && event->type() == QEvent::ChildAdded && isVisible()) {
        // A child added to the window would stack above the visible host, so the host raises
        // itself back on top.
        raise();
    }
    return QWidget::eventFilter(watched, event);
}

DialogRoute* DialogHost::push(QWidget* content)
{
    setGeometry(parentWidget()->rect());
    // The host is shown and raised before the route is created, so the new route lands in a
    // visible, topmost overlay.
    show();
    raise();
    return new DialogRoute(this, content);
}

Task<int> DialogHost::open(QWidget* content)
{
    Completion<int> completion = push(content)->completion();
    co_return co_await completion;
}

QList<DialogRoute*> DialogHost::routes() const
{
    QList<DialogRoute*> open;
    // Closed routes stay children until deleteLater runs, so isClosed filters them out here.
    for (DialogRoute* route : ChildrenOfType<DialogRoute>(this, false)) {
        if (!route->isClosed())
            open.append(route);
    }
    return open;
}

DialogRoute* DialogHost::topRoute() const
{
    auto open = routes();
    return open.isEmpty() ? nullptr : open.last();
}

void DialogHost::routeClosed(DialogRoute* route)
{
    // Focuses the dialog below the one that closed, or hides the host once no open route remains
    // so input reaches the window again.
    Q_UNUSED(route);
    if (DialogRoute* top = topRoute())
        top->setFocus(Qt::OtherFocusReason);
    else
        hide();
}

// Walks from the widget itself up through its parents and returns the first route found, or null
// if the widget is not inside a dialog.
DialogRoute* RouteOf(QWidget* widget)
{
    for (QWidget* at = widget; at; at = at->parentWidget()) {
        if (auto* route = dynamic_cast<DialogRoute*>(at))
            return route;
    }
    return nullptr;
}

} // namespace lumora::app
