/*
 * Implements the two dialog buttons as painted QAbstractButton subclasses. Each adopts a child
 * widget, usually a DialogButtonLabel, makes it transparent to the mouse and keeps it centred on
 * resize, so every press lands on the button itself. The OK button has a fixed 135 x 32 face and
 * its own enabled flag, separate from QWidget's enabled state. While the flag is off it paints
 * flat grey and runs no handler; while on it paints a vertical gradient whose bottom darkens as
 * long as its pressed flag is set. The Cancel button takes its size from its child, paints white
 * or grey, and recolours its palette text when its enabled state changes.
 */
#include "app/qor_app/UI/Widget/Dialog/DialogButtons.h"

#include <QEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include "app/qor_app/UI/Widget/Theme.h"

namespace lumora::app {

ColouredText* DialogButtonLabel(const QString& text, uint32_t colour)
{
    // The label is created without a parent; a button that takes it as its child reparents it with
    // setParent.
    auto* label = new ColouredText(text, AppFont(14), colour);
    label->setObjectName("DialogButtonLabel");
    return label;
}

namespace {

// Sizes the child to its size hint, clipped so it never overflows the area, and centres it. For
// example, a 200 x 20 hint in a 135 x 32 area becomes 135 x 20 at x 0, y 6.
void CentreChild(QWidget* child, const QRect& area)
{
    if (!child)
        return;
    QSize size = child->sizeHint().boundedTo(area.size());
    child->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, area));
}

} // namespace

DialogOkButtonMac::DialogOkButtonMac(bool enabled, std::function<void()> onPressed, QWidget* child, QWidget* parent)
    : QAbstractButton(parent), m_enabled(enabled), m_onPressed(std::move(onPressed)), m_child(child)
{
    // Tab-only focus means a click does not take keyboard focus away from a dialog field.
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(faceWidth, faceHeight);
    setCursor(Qt::ArrowCursor);
    if (m_child) {
        m_child->setParent(this);
        // The child ignores the mouse, so presses reach the button and drive its pressed state.
        m_child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Activation runs the caller's handler only while enabled.
    connect(this, &QAbstractButton::clicked, this, [this]() {
        if (m_enabled && m_onPressed)
            m_onPressed();
    });
}

// Repaints only when the flag actually changes.
void DialogOkButtonMac::setPressedFlag(bool pressed)
{
    if (m_pressed == pressed)
        return;
    m_pressed = pressed;
    update();
}

void DialogOkButtonMac::mousePressEvent(QMouseEvent* event)
{
    // The pressed look follows only left presses on a flag-enabled button. The base handler still
    // runs so QAbstractButton can emit clicked.
    if (m_enabled && event->button() == Qt::LeftButton)
        setPressedFlag(true);
    QAbstractButton::mousePressEvent(event);
}

void DialogOkButtonMac::mouseReleaseEvent(QMouseEvent* event)
{
    // Any release clears the pressed look, whichever mouse button it was.
    if (m_enabled)
        setPressedFlag(false);
    QAbstractButton::mouseReleaseEvent(event);
}

void DialogOkButtonMac::changeEvent(QEvent* event)
{
    // A press cancelled (the button hidden or disabled mid-press) clears the flag.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        setPressedFlag(false);
    QAbstractButton::changeEvent(event);
}

void DialogOkButtonMac::resizeEvent(QResizeEvent*) { CentreChild(m_child, rect()); }

void DialogOkButtonMac::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath face;
    face.addRoundedRect(QRectF(0, 0, faceWidth, faceHeight), radius, radius);
    // A face whose flag is off is flat grey with no gradient, and the pressed flag is not
    // consulted.
    if (!m_enabled) {
        painter.fillPath(face, Argb(0xFFF6F6F6));
        return;
    }
    QLinearGradient gradient(0, 0, 0, faceHeight);
    gradient.setColorAt(0, Argb(0xFF2991FF));
    // The gradient runs top to bottom over the face height; only its bottom stop changes while
    // pressed.
    gradient.setColorAt(1, Argb(m_pressed ? 0xFF2B75C9 : 0xFF077AFF));
    painter.fillPath(face, gradient);
}

DialogCancelButtonMac::DialogCancelButtonMac(std::function<void()> onPressed, QWidget* child, QWidget* parent)
    : QAbstractButton(parent), m_onPressed(std::move(onPressed)), m_child(child)
{
    setFocusPolicy(Qt::TabFocus);
    if (m_child) {
        m_child->setParent(this);
        m_child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    connect(this, &QAbstractButton::clicked, this, [this]() {
        if (m_onPressed)
            m_onPressed();
    });
    // Repaints on press and release so the face follows isDown(), which paintEvent reads.
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
    // Runs once at construction so the initial enabled state already colours the child.
    applyForeground();
}

// Without a child the hint is 0 x 0, leaving the size to the caller's fixed size.
QSize DialogCancelButtonMac::sizeHint() const { return m_child ? m_child->sizeHint() : QSize(0, 0); }

void DialogCancelButtonMac::applyForeground()
{
    // The colour of content that does not set its own.
    QPalette palette = this->palette();
    const QColor foreground = Argb(isEnabled() ? AppTheme::dialogContentText : 0xFFB6B6B6);
    palette.setColor(QPalette::WindowText, foreground);
    palette.setColor(QPalette::ButtonText, foreground);
    setPalette(palette);
}

void DialogCancelButtonMac::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        applyForeground();
    QAbstractButton::changeEvent(event);
}

void DialogCancelButtonMac::resizeEvent(QResizeEvent*) { CentreChild(m_child, rect()); }

void DialogCancelButtonMac::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath face;
    face.addRoundedRect(QRectF(rect()), 6, 6);
    // Held down and disabled share the same grey face; otherwise the face is white.
    painter.fillPath(face, Argb(isDown() || !isEnabled() ? 0xFFF6F6F6 : 0xFFFFFFFF));
}

} // namespace lumora::app
