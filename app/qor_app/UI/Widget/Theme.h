#pragma once
// The application theme every screen takes its look from, the opacity rule
// of the colour conventions, pixel-sized fonts and text labels.
#include <cstdint>

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

#include "Base/LumoraExport.h"

class QWidget;

namespace lumora::app {

// Colours are 0xAARRGGBB.
struct AppTheme {
    static constexpr const char* fontFamily = "Noto Sans CJK JP";
    static constexpr uint32_t primary = 0xFFECF1FF;
    static constexpr uint32_t highlight = 0x66FFFFFF;
    static constexpr uint32_t hover = 0xFFFFFFFF;
    static constexpr uint32_t divider = 0xFF475FFF;
    static constexpr uint32_t hint = 0xFFABABAB;
    static constexpr uint32_t inputLabel = 0xFF363535;
    static constexpr uint32_t errorText = 0xFFFF5050;
    static constexpr uint32_t textCursor = 0xFF2B2B2B;
    static constexpr uint32_t textSelection = 0xFFC9D4F3;
    static constexpr uint32_t filledButtonBackground = 0xFF475FFF;
    static constexpr uint32_t filledButtonLabel = 0xFFFFFFFF;
    static constexpr uint32_t filledButtonDisabledBackground = 0xFFB3B3FF;
    static constexpr uint32_t filledButtonDisabledLabel = 0xFFE0E0E0;
    static constexpr int filledButtonRadius = 112;
    static constexpr uint32_t dialogBackground = 0xFFFFFFFF;
    static constexpr int dialogRadius = 6;
    static constexpr uint32_t dialogContentText = 0xFF6C6C6C;
    static constexpr int dialogContentTextSize = 14;
    static constexpr uint32_t checkBoxChecked = 0xFF465FFF;
    static constexpr uint32_t checkMark = 0xFFFFFFFF;
};

// Colour C at `percent` % opacity: the alpha becomes 255 * percent / 100,
// rounded to the nearest integer, halves up.
LUMORA_EXPORT uint32_t WithOpacity(uint32_t argb, double percent);
// The same with an opacity between 0 and 1.
LUMORA_EXPORT uint32_t WithOpacityFraction(uint32_t argb, double opacity);

inline QColor Argb(uint32_t argb) { return QColor::fromRgba(argb); }

// The application font at a size in logical pixels (never points, so the
// layout does not follow the screen's dots per inch).
LUMORA_EXPORT QFont AppFont(int pixelSize, int weight = 400);

// A label for text that comes from outside the program (projector names,
// nicknames, tags, paths, messages): shown as plain text, never as markup.
LUMORA_EXPORT QLabel* MakePlainLabel(const QString& text, QWidget* parent = nullptr);

// The property of a label whose text is cut off at its box on purpose (a
// projector's name in a narrow column); the other labels grow instead.
inline constexpr const char* kCutOnPurpose = "cutOnPurpose";

// The room a label's text takes at `width` (the label's font and alignment,
// wrapped when the label wraps; a label that does not wrap ignores `width`).
LUMORA_EXPORT QSize LabelTextSize(const QLabel& label, int width);
// Grows a label of a fixed box so that its text fits: first downwards (the
// text wraps onto more lines) up to `limit`'s height, then sideways up to
// `limit`'s width, and downwards past the limit only when the widest box
// still cannot hold the text. Never shrinks the box. Called again after each
// change of text: a longer text of another language needs a larger box.
LUMORA_EXPORT void GrowToText(QLabel* label, QSize limit = QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

// A one-line text in a fixed colour, drawn by the widget itself (a colour set
// through a label's palette does not survive every reparenting).
class LUMORA_EXPORT ColouredText : public QWidget {
public:
    ColouredText(const QString& text, const QFont& font, uint32_t colour, QWidget* parent = nullptr);
    void setColour(uint32_t colour);
    uint32_t colour() const { return m_colour; }
    const QString& text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    uint32_t m_colour;
};

// A one-line label whose text is scaled down to fit its width, never up.
class LUMORA_EXPORT FitTextLabel : public QWidget {
public:
    FitTextLabel(const QString& text, const QFont& font, uint32_t colour, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return m_text; }
    void setUnderline(bool underline);
    void setAlignment(Qt::Alignment alignment) { m_alignment = alignment; update(); }
    // The scale at which the text is drawn in the current width (at most 1).
    double fitScale() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QFont m_font;
    QColor m_colour;
    Qt::Alignment m_alignment = Qt::AlignCenter;
};

} // namespace lumora::app
