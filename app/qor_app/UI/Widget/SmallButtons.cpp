/*
 * Implements four small picture buttons, each reporting taps through QAbstractButton's clicked
 * signal to a stored callback and painting itself. SvgButton renders one of two preloaded vector
 * pictures, switching on selection or hover and adding a highlight while pressed. ImageButton and
 * CustomIconButton draw a bitmap asset, and the second adds a round backdrop under the pointer.
 * SwitchButton shows an on or off picture and leaves the change of value to its host.
 */
#include "app/qor_app/UI/Widget/SmallButtons.h"

#include <QEnterEvent>
#include <QPainter>
#include <QSvgRenderer>

#include "app/qor_app/UI/Widget/Assets.h"
#include "app/qor_app/UI/Widget/Theme.h"

namespace lumora::app {

SvgButton::SvgButton(QString normalAsset, QString selectedAsset, bool selected, std::function<void()> onTap,
                     QWidget* parent)
    : QAbstractButton(parent), m_normal(std::move(normalAsset)), m_selected(std::move(selectedAsset)),
      m_isSelected(selected), m_onTap(std::move(onTap)),
      m_normalRenderer(std::make_unique<QSvgRenderer>(AssetFilePath(m_normal))),
      m_selectedRenderer(std::make_unique<QSvgRenderer>(AssetFilePath(m_selected)))
{
    setAttribute(Qt::WA_Hover);
    // Only a button with an action shows the pointing hand.
    if (m_onTap)
        setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this]() {
        if (m_onTap)
            m_onTap();
    });
    // Repaints on press and on release so that the highlight in paintEvent follows isDown.
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

SvgButton::~SvgButton() = default;

const QString& SvgButton::shownAsset() const { return m_isSelected || m_pointerInside ? m_selected : m_normal; }

QSize SvgButton::sizeHint() const
{
    const QSize size = m_normalRenderer->defaultSize();
    // Falls back to 40 x 40 when the normal picture reports no valid size.
    return size.isValid() ? size : QSize(40, 40);
}

void SvgButton::enterEvent(QEnterEvent* event)
{
    m_pointerInside = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SvgButton::leaveEvent(QEvent* event)
{
    m_pointerInside = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SvgButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The standard ink: a rectangular highlight while pressed.
    if (isDown())
        painter.fillRect(rect(), Argb(AppTheme::highlight));
    // The same choice as shownAsset, selected or hovered giving the selected picture, stretched
    // over the whole button.
    QSvgRenderer& renderer = (m_isSelected || m_pointerInside) ? *m_selectedRenderer : *m_normalRenderer;
    renderer.render(&painter, QRectF(rect()));
}

ImageButton::ImageButton(int width, int height, std::function<void()> onTap, QString asset, QWidget* parent)
    : QAbstractButton(parent), m_asset(std::move(asset))
{
    setFixedSize(width, height);
    setCursor(Qt::PointingHandCursor);
    // An empty callback makes a tap do nothing.
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)]() {
        if (onTap)
            onTap();
    });
}

void ImageButton::setAsset(QString asset)
{
    m_asset = std::move(asset);
    update();
}

void ImageButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    DrawAssetPixmap(painter, m_asset, QRectF(rect()), true);
}

CustomIconButton::CustomIconButton(std::function<void()> onPressed, QString asset, int width, int height,
                                   QWidget* parent)
    : QAbstractButton(parent), m_asset(std::move(asset)), m_iconWidth(width), m_iconHeight(height)
{
    setAttribute(Qt::WA_Hover);
    // The box is the icon plus padding on each side: a 24 x 24 icon gives 28 x 28.
    setFixedSize(width + 2 * padding, height + 2 * padding);
    // Takes focus by Tab only, not by a click.
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [onPressed = std::move(onPressed)]() {
        if (onPressed)
            onPressed();
    });
}

void CustomIconButton::enterEvent(QEnterEvent* event)
{
    // Only repaints; paintEvent reads underMouse itself to decide whether to draw the hover
    // circle.
    update();
    QAbstractButton::enterEvent(event);
}

void CustomIconButton::leaveEvent(QEvent* event)
{
    update();
    QAbstractButton::leaveEvent(event);
}

void CustomIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (underMouse()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // 30 % gives an alpha of 77 on white, and the circle fills the whole box, padding
        // included.
        painter.setBrush(Argb(WithOpacity(AppTheme::hover, 30)));
        painter.drawEllipse(QRectF(rect()));
    }
    DrawAssetPixmap(painter, m_asset, QRectF(padding, padding, m_iconWidth, m_iconHeight));
}

SwitchButton::SwitchButton(bool value, std::function<void(bool)> onChanged, QWidget* parent)
    : QAbstractButton(parent), m_value(value), m_onChanged(std::move(onChanged))
{
    setFixedSize(44, 22);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this]() { toggleSwitch(); });
}

void SwitchButton::setValue(bool value)
{
    m_value = value;
    update();
}

void SwitchButton::toggleSwitch()
{
    // Reports the opposite value without storing it. The picture changes only when the host calls
    // setValue, and with no callback a tap changes nothing.
    if (m_onChanged)
        m_onChanged(!m_value);
}

void SwitchButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    DrawAssetPixmap(painter, shownAsset(), QRectF(0, 0, 44, 22));
}

} // namespace lumora::app
