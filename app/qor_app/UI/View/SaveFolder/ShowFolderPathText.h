#pragma once
// The folder-path box of the save-location screens: a path shown on one line,
// never shortened. A path that fits sits at the left; a longer one is aligned
// right with its end in view and can be dragged (or wheeled) to show its
// beginning, which is clipped at the box's left inner edge.
#include <cstdint>

#include <QFont>
#include <QString>
#include <QWidget>

#include "Base/LumoraExport.h"
#include "app/qor_app/UI/Widget/Theme.h"

namespace lumora::app {

struct FolderPathTextStyle {
    QFont font = AppFont(14);
    uint32_t colour = AppTheme::inputLabel;
};

class LUMORA_EXPORT ShowFolderPathText : public QWidget {
public:
    static constexpr uint32_t background = 0x80CBCED6;
    static constexpr int cornerRadius = 2;

    ShowFolderPathText(QString text, int boxWidth, FolderPathTextStyle style, int padding, int boxHeight,
                       QWidget* parent = nullptr);

    // A new path (a rebuild with other arguments); the scroll goes back to
    // the end of the path.
    void setText(const QString& text);
    const QString& text() const { return m_text; }

    // Width of `text` laid out as one unbounded line in `font`.
    static double _getTextWidth(const QString& text, const QFont& font);

    // The room for the text: box width less the padding on both sides.
    double room() const;
    // True when the text is wider than the room (shown right-aligned).
    bool isOverflowing() const;
    // How far the line is scrolled from its beginning, 0 … maxScroll().
    double scrollOffset() const { return m_scroll; }
    double maxScroll() const;
    void setScrollOffset(double offset);
    // Where the text's first character is drawn, in widget coordinates.
    double textLeft() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QString m_text;
    int m_boxWidth;
    FolderPathTextStyle m_style;
    int m_padding;
    int m_boxHeight;
    double m_scroll = 0;
    bool m_dragging = false;
    double m_dragStartX = 0;
    double m_dragStartScroll = 0;
};

} // namespace lumora::app
