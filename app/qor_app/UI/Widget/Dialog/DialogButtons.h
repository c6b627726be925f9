#pragma once
// The two buttons of every dialog: the primary OK button with its gradient
// faces and the white secondary Cancel button.
#include <functional>

#include <QAbstractButton>

#include "Base/LumoraExport.h"

namespace lumora::app {

class ColouredText;

// A dialog button's label: `text` at 14 in `colour`, centred, plain text.
LUMORA_EXPORT ColouredText* DialogButtonLabel(const QString& text, uint32_t colour);

class LUMORA_EXPORT DialogOkButtonMac : public QAbstractButton {
public:
    static constexpr int faceWidth = 135;
    static constexpr int faceHeight = 32;
    static constexpr int radius = 6;

    // `onPressed` may be empty (a disabled button gets none): the button is
    // then inert. `child` (normally a label) is centred on the face.
    DialogOkButtonMac(bool enabled, std::function<void()> onPressed, QWidget* child, QWidget* parent = nullptr);

    bool isEnabledFlag() const { return m_enabled; }
    bool pressedFlag() const { return m_pressed; }

    QSize sizeHint() const override { return {faceWidth, faceHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setPressedFlag(bool pressed);

    bool m_enabled;
    bool m_pressed = false;
    std::function<void()> m_onPressed;
    QWidget* m_child;
};

class LUMORA_EXPORT DialogCancelButtonMac : public QAbstractButton {
public:
    // Callers place it in a 135 x 32 box; it has no size of its own.
    DialogCancelButtonMac(std::function<void()> onPressed, QWidget* child, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyForeground();

    std::function<void()> m_onPressed;
    QWidget* m_child;
};

} // namespace lumora::app
