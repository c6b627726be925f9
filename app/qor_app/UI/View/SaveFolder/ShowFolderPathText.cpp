/*
 * Draws a path on one line inside a rounded box, and lets an overflowing path be scrolled by drag
 * or wheel. The only view state is m_scroll, which runs from 0 to maxScroll() (the text width less
 * the room). Paint draws the text at padding − scroll, so the maximum offset puts the path's end
 * at the right inner edge. For example, box 470 and padding 6 give room 458; a 600-wide text gives
 * maxScroll 142 and textLeft −136, so the text ends at 464 = 470 − 6. Construction and setText
 * reset the offset to that maximum, and drag and wheel change it only through setScrollOffset.
 */
#include "app/qor_app/UI/View/SaveFolder/ShowFolderPathText.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

namespace lumora::app {

ShowFolderPathText::ShowFolderPathText(QString text, int boxWidth, FolderPathTextStyle style, int padding,
                                       int boxHeight, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_boxWidth(boxWidth), m_style(std::move(style)),
      m_padding(padding), m_boxHeight(boxHeight)
{
    // The size is fixed because room() is computed from m_boxWidth and not from the actual width,
    // so a stretched box would misplace the clip.
    setFixedSize(m_boxWidth, m_boxHeight);
    setFont(m_style.font);
    // Paths are drawn left to right whatever the language.
    setLayoutDirection(Qt::LeftToRight);
    // Starts at the end of the path. A text that fits gets 0, which leaves it at the left.
    m_scroll = maxScroll();
}

void ShowFolderPathText::setText(const QString& text)
{
    m_text = text;
    m_scroll = maxScroll();
    update();
}

double ShowFolderPathText::_getTextWidth(const QString& text, const QFont& font)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

double ShowFolderPathText::room() const { return m_boxWidth - 2.0 * m_padding; }

// Measured with the style's font, the same font paint uses.
bool ShowFolderPathText::isOverflowing() const { return _getTextWidth(m_text, m_style.font) > room(); }

double ShowFolderPathText::maxScroll() const
{
    return isOverflowing() ? _getTextWidth(m_text, m_style.font) - room() : 0.0;
}

void ShowFolderPathText::setScrollOffset(double offset)
{
    // When the text fits, maxScroll() is 0, so every offset clamps to 0 and the text cannot move.
    m_scroll = std::clamp(offset, 0.0, maxScroll());
    update();
}

double ShowFolderPathText::textLeft() const { return m_padding - m_scroll; }

QSize ShowFolderPathText::sizeHint() const { return QSize(m_boxWidth, m_boxHeight); }

void ShowFolderPathText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(box, Argb(background));

    // Hard clip at the inner edges; the line itself is never elided.
    painter.setClipRect(QRectF(m_padding, 0, room(), height()));
    painter.setFont(m_style.font);
    painter.setPen(Argb(m_style.colour));
    const QFontMetricsF metrics(m_style.font);
    // Centres the line box vertically: the top margin plus the ascent gives the baseline.
    const double baseline = (height() - metrics.height()) / 2.0 + metrics.ascent();
    painter.drawText(QPointF(textLeft(), baseline), m_text);
}

void ShowFolderPathText::mousePressEvent(QMouseEvent* event)
{
    // Only a left press on an overflowing text starts a drag; anything else goes to QWidget.
    if (event->button() == Qt::LeftButton && isOverflowing()) {
        m_dragging = true;
        // The start point and start offset are recorded so each move is computed from them and not
        // added up step by step.
        m_dragStartX = event->position().x();
        m_dragStartScroll = m_scroll;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ShowFolderPathText::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging) {
        // Dragging right lowers the offset and shows the beginning. For example, start 142 dragged
        // 50 right gives 92, and a 200 drag clamps to 0.
        setScrollOffset(m_dragStartScroll - (event->position().x() - m_dragStartX));
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void ShowFolderPathText::mouseReleaseEvent(QMouseEvent* event)
{
    // A release of any other button during a drag goes to QWidget, and the drag goes on.
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ShowFolderPathText::wheelEvent(QWheelEvent* event)
{
    if (!isOverflowing()) {
        QWidget::wheelEvent(event);
        return;
    }
    const QPoint delta = event->angleDelta();
    const int step = delta.x() != 0 ? delta.x() : delta.y();
    // A horizontal delta is used first if there is one. A 120 notch moves the text 30, and a
    // positive delta moves it toward the path's beginning.
    setScrollOffset(m_scroll - step / 4.0);
    event->accept();
}

} // namespace lumora::app
