/*
 * Filled push buttons that lock themselves on click, run their action through the application
 * timer factory, and unlock when a connection-state listener reports the state they wait on has
 * ended. A click reaches the attached state object's onPressed, which sets the waiting flag and
 * calls refresh to disable the button. The timer then calls the button's action if the button
 * still exists, and the listener's clearWaiting re-enables the button through refresh. Each button
 * owns its state, and the state keeps a reference back to that button. A subclass constructor must
 * call attachState after the base constructor; until then clicks are ignored.
 */
#include "app/qor_app/UI/Widget/WaitableButton.h"

#include <algorithm>

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/qor_app/UI/State/ConnectionStates.h"
#include "app/qor_app/UI/Widget/Theme.h"
#include "app/qor_app/Utility/AppTime.h"

namespace lumora::app {

WaitableButtonState::~WaitableButtonState() = default;

void WaitableButtonState::onPressed()
{
    // A repeated press while waiting is ignored, so the action is scheduled at most once per lock.
    if (m_waiting)
        return;
    m_waiting = true;
    m_button.refresh();
    // The action runs 100 ms later, and only while the button still exists.
    QPointer<WaitableButton> button(&m_button);
    // The returned timer handle is dropped, which does not cancel the timer. Using AppTimerFactory
    // lets a test's manual factory decide when the action runs.
    AppTimerFactory().singleShot(std::chrono::milliseconds(actionDelayMilliseconds), [button]() {
        // An empty action is skipped, but the waiting flag stays set either way; only the listener
        // clears it.
        if (button && button->action())
            button->action()();
    });
}

void WaitableButtonState::clearWaiting()
{
    m_waiting = false;
    m_button.refresh();
}

void WaitableConnectButtonState::setupListener(ProviderRef& ref)
{
    ref.listen(connectionStateProvider, [this](const ConnectionState&, const ConnectionState& next) {
        // Only the new state is checked. A change into Connecting keeps the lock, and any other
        // change, even one unrelated to connecting, unlocks the button.
        if (!next.is<connection_state::Connecting>())
            clearWaiting();
    });
}

void WaitableCancelButtonState::setupListener(ProviderRef& ref)
{
    ref.listen(connectionStateProvider, [this](const ConnectionState&, const ConnectionState& next) {
        // Same rule as the Connect kind, keyed on Canceling.
        if (!next.is<connection_state::Canceling>())
            clearWaiting();
    });
}

WaitableButton::WaitableButton(ProviderContainer& container, std::function<void()> action, const QString& label,
                               WaitableButtonColours colours, QWidget* parent)
    : QAbstractButton(parent), m_ref(container), m_action(std::move(action)), m_colours(colours)
{
    setFocusPolicy(Qt::NoFocus);
    // Without hover events, underMouse and the enter and leave repaints would not track the
    // pointer, so the hover colour would not appear.
    setAttribute(Qt::WA_Hover);
    setAccessibleName(label);
    // The label starts in the enabled colour; refresh in attachState sets its real colour.
    m_label = new ColouredText(label, AppFont(14), AppTheme::filledButtonLabel, this);
    // Reacts only when a state is attached and the button is enabled, so a click before
    // attachState does nothing.
    connect(this, &QAbstractButton::clicked, this, [this]() {
        if (m_state && isEnabled())
            m_state->onPressed();
    });
    // Repaints on press and release so currentBackground can switch to and from the pressed
    // colour.
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

WaitableButton::~WaitableButton() = default;

void WaitableButton::attachState(std::unique_ptr<WaitableButtonState> state, bool listens)
{
    m_state = std::move(state);
    if (listens)
        m_state->setupListener(m_ref);
    refresh();
}

void WaitableButton::refresh()
{
    // Enabled needs a non-empty action and no waiting state. With no state attached, only the
    // action counts.
    setEnabled(m_action && !(m_state && m_state->isWaiting()));
    m_label->setColour(currentLabelColour());
    update();
}

uint32_t WaitableButton::currentBackground() const
{
    // Checks run in priority order: an enabled button that is both down and hovered shows the
    // pressed colour.
    if (isEnabled() && isDown())
        return m_colours.pressed;
    if (isEnabled() && underMouse())
        return m_colours.hover;
    if (!isEnabled())
        return m_colours.disabled;
    return m_colours.normal;
}

uint32_t WaitableButton::currentLabelColour() const
{
    return isEnabled() ? AppTheme::filledButtonLabel : AppTheme::filledButtonDisabledLabel;
}

QSize WaitableButton::sizeHint() const
{
    const QSize label = m_label->sizeHint();
    // Adds 16 px of width and 8 px of height around the label, with a minimum of 64 by 40. A 50 by
    // 20 label gives 82 by 40.
    return {std::max(label.width() + 32, 64), std::max(label.height() + 16, 40)};
}

void WaitableButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Caps the radius at half the height so a short button becomes a pill. Only the background is
    // painted here; the label is a child widget.
    const double radius = std::min<double>(AppTheme::filledButtonRadius, height() / 2.0);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(shape, Argb(currentBackground()));
}

// The label always covers the whole button.
void WaitableButton::resizeEvent(QResizeEvent*) { m_label->setGeometry(rect()); }

void WaitableButton::changeEvent(QEvent* event)
{
    // The background depends on isEnabled, so an enable change needs a repaint.
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

void WaitableButton::enterEvent(QEnterEvent* event)
{
    update();
    QAbstractButton::enterEvent(event);
}

void WaitableButton::leaveEvent(QEvent* event)
{
    update();
    QAbstractButton::leaveEvent(event);
}

WaitableConnectButton::WaitableConnectButton(ProviderContainer& container, std::function<void()> action,
                                             const QString& label, QWidget* parent)
    : WaitableButton(container, std::move(action), label, colourTable, parent)
{
    // Connect and Cancel register their listener at once, because the state exists by this point.
    attachState(std::make_unique<WaitableConnectButtonState>(*this), true);
}

WaitableCancelButton::WaitableCancelButton(ProviderContainer& container, std::function<void()> action,
                                           const QString& label, QWidget* parent)
    : WaitableButton(container, std::move(action), label, colourTable, parent)
{
    attachState(std::make_unique<WaitableCancelButtonState>(*this), true);
}

WaitableDisconnectButton::WaitableDisconnectButton(ProviderContainer& container, std::function<void()> action,
                                                   const QString& label, QWidget* parent)
    : WaitableButton(container, std::move(action), label, colourTable, parent)
{
    // Its own drawing never registers the listener.
    attachState(std::make_unique<WaitableDisconnectButtonState>(*this), false);
}

} // namespace lumora::app
