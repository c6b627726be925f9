#include "app/qor_app/UI/View/WindowTitleBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "AppLocalizations.h"
#include "app/qor_app/UI/Widget/Assets.h"
#include "app/qor_app/UI/Widget/Theme.h"

namespace lumora::app {

uint32_t WindowTitleBar::background() { return WithOpacity(AppTheme::primary, 40); }

WindowTitleBar::WindowTitleBar(QWidget* parent) : QWidget(parent)
{
    setObjectName("WindowTitleBar");
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_title = MakePlainLabel(TextsOf(this).lzdApplicationName(), this);
    m_title->setObjectName("WindowTitle");
    m_title->setFont(AppFont(14, 500));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, Argb(titleColour));
    m_title->setPalette(palette);
    // Drag areas fill the left and the right; the bar itself takes the press.
    row->addStretch(1);
    row->addWidget(m_title);
    row->addStretch(1);
}

void WindowTitleBar::changeEvent(QEvent* event)
{
    // The text scope is found once the bar sits in the window.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::LanguageChange)
        m_title->setText(TextsOf(this).lzdApplicationName());
    QWidget::changeEvent(event);
}

void WindowTitleBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Argb(background()));
}

void WindowTitleBar::mousePressEvent(QMouseEvent* event)
{
    // Pressing and dragging anywhere on the bar moves the window.
    if (event->button() == Qt::LeftButton) {
        if (QWindow* handle = window()->windowHandle())
            handle->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace lumora::app
