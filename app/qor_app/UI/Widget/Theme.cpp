/*
 * Implements the theme helpers: alpha replacement for 0xAARRGGBB colours, the pixel-sized font,
 * plain-text labels, text measuring and box growing for QLabel, and two one-line text widgets that
 * paint themselves. GrowToText calls LabelTextSize at trial widths, with the label's margins
 * added. ColouredText paints in a stored colour and lets mouse events pass through. FitTextLabel
 * scales its text down evenly when the widget is narrower than the text.
 */
#include "app/qor_app/UI/Widget/Theme.h"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>

namespace lumora::app {

uint32_t WithOpacityFraction(uint32_t argb, double opacity)
{
    const double clamped = std::clamp(opacity, 0.0, 1.0);
    // Adding 0.5 before the floor rounds halves up: 0.5 gives 127.5, which becomes 128. The
    // colour's old alpha is replaced, not multiplied.
    const auto alpha = static_cast<uint32_t>(std::floor(255.0 * clamped + 0.5));
    return (alpha << 24) | (argb & 0x00FFFFFFu);
}

uint32_t WithOpacity(uint32_t argb, double percent)
{
    // 255 * p / 100 computed as a fraction so 40 % gives exactly 102.
    const double clamped = std::clamp(percent, 0.0, 100.0);
    // For example, 30 gives 76.5, rounded to 77; a percent outside 0 to 100 is clamped first.
    const auto alpha = static_cast<uint32_t>(std::floor(255.0 * clamped / 100.0 + 0.5));
    return (alpha << 24) | (argb & 0x00FFFFFFu);
}

QFont AppFont(int pixelSize, int weight)
{
    QFont font(AppTheme::fontFamily);
    font.setPixelSize(pixelSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

QLabel* MakePlainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QSize LabelTextSize(const QLabel& label, int width)
{
    // Measured from the box's corner, as the label measures itself: centring
    // only moves the text, and its half pixels would count as width.
    int flags = static_cast<int>(label.alignment() & ~(Qt::AlignHCenter | Qt::AlignVCenter | Qt::AlignRight |
                                                         Qt::AlignBottom)) | Qt::AlignLeft | Qt::AlignTop;
    if (label.wordWrap())
        flags |= Qt::TextWordWrap;
    const QFontMetrics metrics(label.font());
    constexpr int unbounded = 100000;
    // A label that doesn't wrap is measured in a box too large to break its text; a wrapping label
    // breaks at `width`.
    return metrics.boundingRect(QRect(0, 0, label.wordWrap() ? width : unbounded, unbounded), flags, label.text())
        .size();
}

void GrowToText(QLabel* label, QSize limit)
{
    if (label->text().isEmpty())
        return;
    const int margin = label->margin();
    // The margins are added back so that needAt compares whole box sizes with the label's own
    // size.
    const QMargins around = label->contentsMargins() + QMargins(margin, margin, margin, margin);
    const QSize frame(around.left() + around.right(), around.top() + around.bottom());
    auto needAt = [&](int width) { return LabelTextSize(*label, width - frame.width()) + frame; };
    QSize size = label->size();
    QSize need = needAt(size.width());
    // The height grows first, never above the limit and never below its current value.
    if (need.height() > size.height())
        size.setHeight(std::max(size.height(), std::min(need.height(), limit.height())));
    if (need.width() > size.width() || need.height() > size.height()) {
        bool fits = false;
        // Tries wider boxes one pixel at a time, up to the limit or 4000, and keeps the first
        // width where the text fits the height just set. For example, a 100 x 20 box whose text
        // needs 40 of height at width 100, with limit 300 x 30, is first raised to 30 and then
        // widened until the text fits in that height.
        for (int width = size.width() + 1; width <= limit.width() && width <= 4000; ++width) {
            need = needAt(width);
            if (need.width() <= width && need.height() <= size.height()) {
                size.setWidth(width);
                fits = true;
                break;
            }
        }
        if (!fits) {
            // Even the widest box is too low: the height gives way, never the text.
            const int width = std::max(size.width(), std::min(limit.width(), need.width()));
            // The width grows to what the text asks, up to the limit, and the height to whatever
            // that width needs.
            size = QSize(width, std::max(size.height(), needAt(width).height()));
        }
    }
    if (size == label->size())
        return;
    // A fixed box stays fixed. Otherwise the new size becomes the minimum, so a layout can't
    // shrink the label back.
    if (label->minimumSize() == label->maximumSize())
        label->setFixedSize(size);
    else {
        label->setMinimumSize(size);
        label->resize(size);
    }
}

ColouredText::ColouredText(const QString& text, const QFont& font, uint32_t colour, QWidget* parent)
    : QWidget(parent), m_text(text), m_colour(colour)
{
    setFont(font);
    // Clicks go through to whatever lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ColouredText::setColour(uint32_t colour)
{
    m_colour = colour;
    update();
}

QSize ColouredText::sizeHint() const
{
    QFontMetricsF metrics(font());
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(m_text))) + 2,
                 static_cast<int>(std::ceil(metrics.height())));
}

void ColouredText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(Argb(m_colour));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_text);
}

FitTextLabel::FitTextLabel(const QString& text, const QFont& font, uint32_t colour, QWidget* parent)
    : QWidget(parent), m_text(text), m_font(font), m_colour(Argb(colour))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void FitTextLabel::setText(const QString& text)
{
    m_text = text;
    // updateGeometry makes layouts ask sizeHint again for the new text's width.
    updateGeometry();
    update();
}

void FitTextLabel::setUnderline(bool underline)
{
    m_font.setUnderline(underline);
    update();
}

double FitTextLabel::fitScale() const
{
    const double natural = QFontMetricsF(m_font).horizontalAdvance(m_text);
    if (natural <= 0 || natural <= width())
        return 1.0;
    // For example, a text 200 wide in a 150-wide label is drawn at 0.75, and an empty text keeps
    // 1.
    return std::max(0.0, width() / natural);
}

QSize FitTextLabel::sizeHint() const
{
    QFontMetricsF metrics(m_font);
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(m_text))),
                 static_cast<int>(std::ceil(metrics.height())));
}

// A width of 0 lets a layout squeeze the label completely, and fitScale then shrinks the text to
// match.
QSize FitTextLabel::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void FitTextLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double scale = fitScale();
    painter.setPen(m_colour);
    painter.setFont(m_font);
    // Scaled about the alignment point so a shrunk text stays in place.
    const QSizeF natural(QFontMetricsF(m_font).horizontalAdvance(m_text), QFontMetricsF(m_font).height());
    const QSizeF drawn = natural * scale;
    double x = 0;
    if (m_alignment & Qt::AlignHCenter)
        x = (width() - drawn.width()) / 2;
    else if (m_alignment & Qt::AlignRight)
        x = width() - drawn.width();
    const double y = (height() - drawn.height()) / 2;
    painter.translate(x, y);
    painter.scale(scale, scale);
    // The text is drawn in its unscaled box after the translate and scale. Centred, with width 150
    // and natural width 200, the scaled text runs from x 0 to 150.
    painter.drawText(QRectF(QPointF(0, 0), natural), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

} // namespace lumora::app
