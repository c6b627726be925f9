#pragma once
// A one-line text field whose every edit passes a filter that may strip or
// revert it (a validator would refuse whole edits instead of cleaning them).
#include <functional>

#include <QLineEdit>

#include "Base/LumoraExport.h"

namespace lumora::app {

struct FilterResult {
    QString text;
    int caret = -1; // -1: keep the caret where the edit left it, clamped
};

class LUMORA_EXPORT FilteredLineEdit : public QLineEdit {
public:
    // `filter` gets the edited text and the last accepted one.
    using Filter = std::function<FilterResult(const QString& edited, const QString& accepted)>;
    explicit FilteredLineEdit(Filter filter, QWidget* parent = nullptr);

    // Runs after every accepted change (after filtering), and on focus changes.
    std::function<void(const QString&)> onAccepted;
    std::function<void(bool focused)> onFocusChanged;
    std::function<void()> onEnter;

    // Sets the text as if typed (filtered).
    void typeText(const QString& text);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void filterEdit(const QString& edited);

    Filter m_filter;
    QString m_accepted;
    bool m_filtering = false;
};

// Keeps the digits only, at most `maxDigits`; an edit that would exceed it
// when the field is already full is refused.
LUMORA_EXPORT FilterResult DigitsOnly(const QString& edited, const QString& accepted, int maxDigits);
// Number of user-perceived characters (grapheme clusters).
LUMORA_EXPORT int GraphemeCount(const QString& text);

} // namespace lumora::app
