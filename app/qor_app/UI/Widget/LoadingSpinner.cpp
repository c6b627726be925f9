/*
 * Draws a row of five dots on an arc, each pulsing in opacity. While the spinner is shown, a
 * looping linear animation runs from 0 to 1 over the period and asks for a repaint at every value.
 * Each paint gives every dot the opacity that DelayTween computes from that value and the dot's
 * delay of i / 10. Hiding deletes the animation and the next show makes a new one, so the pulse
 * starts again from 0 on every show.
 */
#include "app/qor_app/UI/Widget/LoadingSpinner.h"

#include <cmath>
#include <numbers>

#include <QPainter>
#include <QVariantAnimation>

#include "app/qor_app/UI/Widget/Theme.h"

namespace lumora::app {

double DelayTween::lerp(double t) const
{
    // The delay shifts the sine's phase: with delay 0.25 and t 0, sin(-pi/2) = -1 gives begin;
    // with delay 0 and t 0 it gives the midpoint.
    return m_begin + (m_end - m_begin) * (std::sin(2 * std::numbers::pi * (t - m_delay)) + 1) / 2;
}

double DelayTween::evaluate(const QVariantAnimation& animation) const
{
    return lerp(animation.currentValue().toDouble());
}

LoadingSpinner::LoadingSpinner(QWidget* parent, uint32_t colour, double size, int periodMilliseconds)
    : QWidget(parent), m_colour(Argb(colour)), m_size(size), m_period(periodMilliseconds)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

LoadingSpinner::~LoadingSpinner() = default;

QSize LoadingSpinner::sizeHint() const
{
    // Rounded up so a fractional size is never cut: 22.5 gives 23 x 23.
    const int side = static_cast<int>(std::ceil(m_size));
    return {side, side};
}

void LoadingSpinner::showEvent(QShowEvent* event)
{
    if (!_controller) {
        _controller = new QVariantAnimation(this);
        _controller->setStartValue(0.0);
        _controller->setEndValue(1.0);
        _controller->setDuration(m_period);
        _controller->setEasingCurve(QEasingCurve::Linear);
        // -1 loops without end until hideEvent stops it.
        _controller->setLoopCount(-1);
        connect(_controller, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
        _controller->start();
    }
    QWidget::showEvent(event);
}

void LoadingSpinner::hideEvent(QHideEvent* event)
{
    // The animation runs only while the spinner is shown.
    if (_controller) {
        _controller->stop();
        delete _controller;
        _controller = nullptr;
    }
    QWidget::hideEvent(event);
}

QPointF LoadingSpinner::dotOffset(int i) const
{
    const double quarter = m_size / 4;
    const double angle = 36.0 * i * std::numbers::pi / 180.0;
    // (quarter, quarter) rotated clockwise on screen (y grows downwards).
    return {quarter * std::cos(angle) - quarter * std::sin(angle), quarter * std::sin(angle) + quarter * std::cos(angle)};
}

double LoadingSpinner::dotOpacity(int i) const
{
    const DelayTween tween(0.0, 1.0, i / 10.0);
    // With no animation, before the first show or after a hide, dots are drawn at lerp(0), which
    // puts dot 0 at half opacity.
    return _controller ? tween.evaluate(*_controller) : tween.lerp(0.0);
}

void LoadingSpinner::_itemBuilder(QPainter& painter, int i) const
{
    const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + dotOffset(i);
    // At size 22 the radius is 1.65, so a dot reaches 7.78 + 1.65 = 9.43 from the middle, inside
    // the clip square's half side of 11.
    const double radius = dotDiameter() / 2;
    painter.setOpacity(dotOpacity(i));
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_colour);
    painter.drawEllipse(centre, radius, radius);
}

void LoadingSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The square of side `size`, centred; nothing is drawn outside it.
    painter.setClipRect(QRectF((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size));
    for (int i = 0; i < dotCount; ++i)
        _itemBuilder(painter, i);
}

} // namespace lumora::app
