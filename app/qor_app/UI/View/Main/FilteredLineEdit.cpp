/*
 * Implements a line edit that routes every text change through a filter, together with two
 * helpers: a digits-only filter and a grapheme counter. Each textChanged signal goes to
 * filterEdit, which passes the edited text and the last accepted text to the filter. If the result
 * differs, filterEdit writes it back under a reentry guard and moves the caret. Focus changes and
 * Enter are forwarded to the optional callbacks.
 */
#include "app/qor_app/UI/View/Main/FilteredLineEdit.h"

#include <algorithm>

#include <QKeyEvent>
#include <QTextBoundaryFinder>

namespace lumora::app {

FilteredLineEdit::FilteredLineEdit(Filter filter, QWidget* parent) : QLineEdit(parent), m_filter(std::move(filter))
{
    // textChanged also fires for setText, so typeText and any programmatic text pass through the
    // filter too.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { filterEdit(text); });
}

void FilteredLineEdit::typeText(const QString& text)
{
    setText(text);
}

void FilteredLineEdit::filterEdit(const QString& edited)
{
    // The setText below emits textChanged again, and this flag makes that nested call return at
    // once.
    if (m_filtering)
        return;
    const int caretAfterEdit = cursorPosition();
    // Without a filter every edit is accepted unchanged.
    FilterResult result = m_filter ? m_filter(edited, m_accepted) : FilterResult{edited, -1};
    m_accepted = result.text;
    if (result.text != edited) {
        m_filtering = true;
        setText(result.text);
        m_filtering = false;
        const int removed = static_cast<int>(edited.size() - result.text.size());
        // Typing "a" between "12" and "3" gives "12a3" with the caret at 3; DigitsOnly returns
        // "123", so removed is 1 and the caret moves back to 2, just after the "2".
        const int caret = result.caret >= 0 ? result.caret : caretAfterEdit - std::max(0, removed);
        setCursorPosition(std::clamp(caret, 0, static_cast<int>(result.text.size())));
    }
    // Called even when the filter left the text unchanged.
    if (onAccepted)
        onAccepted(m_accepted);
}

void FilteredLineEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    if (onFocusChanged)
        onFocusChanged(true);
}

void FilteredLineEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (onFocusChanged)
        onFocusChanged(false);
}

void FilteredLineEdit::keyPressEvent(QKeyEvent* event)
{
    // Enter is consumed here and not passed to QLineEdit, so its returnPressed handling does not
    // run.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (onEnter)
            onEnter();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

FilterResult DigitsOnly(const QString& edited, const QString& accepted, int maxDigits)
{
    QString digits;
    for (QChar c : edited)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    // With maxDigits 6, a paste that turns "123456" into "1234567" returns "123456" unchanged,
    // while pasting "12345678" into "12" is cut to "123456".
    if (digits.size() > maxDigits) {
        if (accepted.size() >= maxDigits)
            return {accepted, -1};
        digits.truncate(maxDigits);
    }
    return {digits, -1};
}

int GraphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // Each boundary after the start closes one cluster, so a letter followed by a combining accent
    // counts as 1.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

} // namespace lumora::app
