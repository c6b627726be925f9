/*
 * Implements the edit filter for line edits and the application's check box. FilteredFieldInput
 * follows its field's signals to keep a snapshot of the text, selection and caret as they were
 * before each edit. On textEdited it runs the pure Apply rule against that snapshot and writes
 * back the result and caret. AppCheckBox paints a scaled rounded square, filled with a check mark
 * when checked.
 */
#include "app/qor_app/UI/Widget/Input/FieldInput.h"

#include <QPainter>
#include <QPainterPath>

#include "app/qor_app/UI/Widget/Theme.h"

namespace lumora::app {

// Parented to the field, so it is destroyed together with it.
FilteredFieldInput::FilteredFieldInput(QLineEdit* field, std::function<bool(QChar)> accept, int maxLength,
                                       std::function<void(const QString&)> changed)
    : QObject(field), m_field(field), m_accept(std::move(accept)), m_maxLength(maxLength),
      m_changed(std::move(changed)), m_before(field->text())
{
    // The line control tells the text first and the selection after it, so
    // the recorded selection is the one before the next edit.
    // The field's own text, not the signal's: a change made while the field
    // tells an edit is followed by the edit's stale textChanged.
    connect(field, &QLineEdit::textChanged, this, [this]() { m_before = m_field->text(); });
    connect(field, &QLineEdit::selectionChanged, this,
            [this]() { m_beforeHadSelection = m_field->hasSelectedText(); });
    connect(field, &QLineEdit::cursorPositionChanged, this, [this]() {
        m_beforeHadSelection = m_field->hasSelectedText();
        m_beforeCaret = m_field->cursorPosition();
    });
    // textEdited is emitted for user edits only, so the setText in onEdited does not start another
    // filtering pass.
    connect(field, &QLineEdit::textEdited, this, [this](const QString& edited) { onEdited(edited); });
}

// The caret counts only accepted characters before the edited caret. Example with digits and max
// 3: before "12", edited "1a23" with caret 3 gives "123" and caret 2. From "123" without a
// selection, edited "1234" is refused as {"123", -1}. With a selection it is cut to "123". A caret
// of -1 marks a refusal.
FilteredFieldInput::Result FilteredFieldInput::Apply(const QString& before, bool beforeHadSelection,
                                                     const QString& edited, int editedCaret,
                                                     const std::function<bool(QChar)>& accept, int maxLength)
{
    QString kept;
    int caret = 0;
    for (int i = 0; i < edited.size(); ++i) {
        if (!accept(edited[i]))
            continue;
        kept.append(edited[i]);
        if (i < editedCaret)
            ++caret;
    }
    if (kept.size() > maxLength) {
        if (before.size() == maxLength && !beforeHadSelection)
            return {before, -1};
        kept.truncate(maxLength);
    }
    // Clamped because the cut can drop characters that stood before the caret.
    return {kept, std::min<int>(caret, kept.size())};
}

void FilteredFieldInput::onEdited(const QString& edited)
{
    const QString before = m_before;
    const int beforeCaret = m_beforeCaret;
    // The snapshot is copied first because the setText below emits textChanged and
    // cursorPositionChanged, and those overwrite it.
    Result result = Apply(before, m_beforeHadSelection, edited, m_field->cursorPosition(), m_accept, m_maxLength);
    if (result.text != edited) {
        const bool refused = result.caret < 0;
        m_field->setText(result.text);
        // On a refusal the caret returns to its place before the edit, bounded by the restored
        // text's length.
        m_field->setCursorPosition(refused ? std::min<int>(beforeCaret, result.text.size()) : result.caret);
        if (refused)
            return;
    }
    // Runs both for accepted edits and for edits that were filtered or cut, but not after a
    // refusal.
    if (m_changed)
        m_changed(result.text);
}

AppCheckBox::AppCheckBox(bool checked, double scale, QWidget* parent) : QAbstractButton(parent), m_scale(scale)
{
    setCheckable(true);
    setChecked(checked);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // Example: scale 0.6 gives round(10.8) = 11, plus 2, so 13 pixels square. The extra 2 pixels
    // leave room for the stroke.
    const int side = qRound(baseSize * scale) + 2;
    setFixedSize(side, side);
}

QSize AppCheckBox::sizeHint() const
{
    const int side = qRound(baseSize * m_scale) + 2;
    return {side, side};
}

void AppCheckBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = baseSize * m_scale;
    // Centres the scaled box in the widget, which may be larger than the fixed side when resized
    // by a layout.
    const QRectF box((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    const double radius = 2 * m_scale;
    if (isChecked()) {
        QPainterPath shape;
        shape.addRoundedRect(box, radius, radius);
        painter.fillPath(shape, Argb(isEnabled() ? checkedColour : WithOpacity(checkedColour, 38)));
        QPen pen(Argb(AppTheme::checkMark), 2 * m_scale);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        QPainterPath mark;
        // Points are fractions of the side, so the mark scales with the box.
        mark.moveTo(box.left() + side * 0.22, box.top() + side * 0.52);
        mark.lineTo(box.left() + side * 0.42, box.top() + side * 0.72);
        mark.lineTo(box.left() + side * 0.78, box.top() + side * 0.30);
        painter.drawPath(mark);
    } else {
        painter.setPen(QPen(Argb(isEnabled() ? 0xFF5F5F5F : 0xFFB6B6B6), 2 * m_scale));
        // Inset by one scale unit, half the pen width, so the stroke stays inside the box.
        painter.drawRoundedRect(box.adjusted(m_scale, m_scale, -m_scale, -m_scale), radius, radius);
    }
}

} // namespace lumora::app
