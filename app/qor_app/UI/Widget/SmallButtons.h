#pragma once
// The small picture controls the pages share: SvgButton, ImageButton,
// CustomIconButton and SwitchButton.
#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QString>

#include "Base/LumoraExport.h"

class QSvgRenderer;

namespace lumora::app {

// A vector picture that swaps to its selected picture while selected or
// under the pointer.
class LUMORA_EXPORT SvgButton : public QAbstractButton {
public:
    SvgButton(QString normalAsset, QString selectedAsset, bool selected, std::function<void()> onTap,
              QWidget* parent = nullptr);
    ~SvgButton() override;

    bool pointerInside() const { return m_pointerInside; }
    // The asset drawn now.
    const QString& shownAsset() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_normal, m_selected;
    bool m_isSelected;
    std::function<void()> m_onTap;
    bool m_pointerInside = false;
    std::unique_ptr<QSvgRenderer> m_normalRenderer, m_selectedRenderer;
};

// A bitmap picture scaled to fit width x height, centred, as a button.
class LUMORA_EXPORT ImageButton : public QAbstractButton {
public:
    ImageButton(int width, int height, std::function<void()> onTap, QString asset, QWidget* parent = nullptr);
    const QString& asset() const { return m_asset; }
    void setAsset(QString asset);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_asset;
};

// A standard icon button whose icon is a bitmap drawn at width x height,
// 2 of padding on every side, white at 30 % behind it under the pointer.
class LUMORA_EXPORT CustomIconButton : public QAbstractButton {
public:
    static constexpr int padding = 2;
    CustomIconButton(std::function<void()> onPressed, QString asset, int width, int height, QWidget* parent = nullptr);
    const QString& asset() const { return m_asset; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_asset;
    int m_iconWidth, m_iconHeight;
};

// An on/off switch drawn with two pictures at 44 x 22. It keeps no value of
// its own: the host holds it and calls setValue when it changes.
class LUMORA_EXPORT SwitchButton : public QAbstractButton {
public:
    static constexpr const char* onAsset = "assets/images/SwitchOnState.png";
    static constexpr const char* offAsset = "assets/images/SwitchOffState.png";

    SwitchButton(bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr);
    bool value() const { return m_value; }
    void setValue(bool value);
    QString shownAsset() const { return m_value ? onAsset : offAsset; }
    // The tap handler: the change action with the opposite value, if any.
    void toggleSwitch();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_value;
    std::function<void(bool)> m_onChanged;
};

} // namespace lumora::app
