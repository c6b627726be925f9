#pragma once
// The five-dot progress indicator shown next to "Connecting..." texts.
#include <cstdint>

#include <QWidget>

#include "Base/LumoraExport.h"

class QPainter;
class QVariantAnimation;

namespace lumora::app {

// The opacity curve of one spinner dot: begin + (end - begin) *
// (sin(2 pi (t - delay)) + 1) / 2.
class LUMORA_EXPORT DelayTween {
public:
    DelayTween(double begin, double end, double delay) : m_begin(begin), m_end(end), m_delay(delay) {}
    double lerp(double t) const;
    // `lerp` of the animation's current value.
    double evaluate(const QVariantAnimation& animation) const;
    double delay() const { return m_delay; }

private:
    double m_begin, m_end, m_delay;
};

class LUMORA_EXPORT LoadingSpinner : public QWidget {
public:
    static constexpr uint32_t defaultColour = 0xFF363535;
    static constexpr double defaultSize = 22;
    static constexpr int defaultPeriodMilliseconds = 1200;
    static constexpr int dotCount = 5;

    explicit LoadingSpinner(QWidget* parent = nullptr, uint32_t colour = defaultColour, double size = defaultSize,
                            int periodMilliseconds = defaultPeriodMilliseconds);
    ~LoadingSpinner() override;

    // The repeating 0 -> 1 animation while shown; null before the first show
    // and after removal.
    QVariantAnimation* controller() const { return _controller; }
    // The centre of dot i relative to the spinner's centre (angle 45 + 36 i
    // degrees clockwise from 3 o'clock, radius size * sqrt(2) / 4).
    QPointF dotOffset(int i) const;
    double dotOpacity(int i) const;
    double dotDiameter() const { return 0.15 * m_size; }

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Draws dot i, a filled circle in the spinner colour.
    void _itemBuilder(QPainter& painter, int i) const;

    QColor m_colour;
    double m_size;
    int m_period;
    QVariantAnimation* _controller = nullptr;
};

} // namespace lumora::app
