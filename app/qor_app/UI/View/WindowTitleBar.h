#pragma once
// The 32-point bar at the top of the main window and of every first-run
// wizard page: the application's name centred on the primary colour at 40 %,
// and the whole bar a window-drag region.
#include <QWidget>

#include "Base/LumoraExport.h"

class QLabel;

namespace lumora::app {

class LUMORA_EXPORT WindowTitleBar : public QWidget {
public:
    static constexpr int barHeight = 32;
    static constexpr uint32_t titleColour = 0xFF5F5F5F;

    explicit WindowTitleBar(QWidget* parent = nullptr);
    QLabel* title() const { return m_title; }
    // The bar's background: the primary colour at 40 %.
    static uint32_t background();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QLabel* m_title;
};

} // namespace lumora::app
