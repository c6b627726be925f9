#pragma once
// Input rules shared by the short entry fields of the connection screens: a
// character filter followed by a length limit, applied to each user edit, and
// the application's check box.
#include <functional>

#include <QAbstractButton>
#include <QLineEdit>
#include <QString>

#include "Base/LumoraExport.h"

namespace lumora::app {

// Filters the user's edits of one QLineEdit: characters for which `accept`
// is false are dropped, then the text is limited to `maxLength` characters.
// An edit that would make the text longer is refused when the field already
// held `maxLength` characters without a selection, and is otherwise cut to
// its first `maxLength` characters. `changed` runs after each user edit with
// the filtered text. Changes made by the program are not filtered.
class LUMORA_EXPORT FilteredFieldInput : public QObject {
public:
    FilteredFieldInput(QLineEdit* field, std::function<bool(QChar)> accept, int maxLength,
                       std::function<void(const QString& text)> changed);

    // The pure rule, for tests: the text that an edit from `before` (with or
    // without a selection) to `edited` leaves, and the caret in it.
    struct Result {
        QString text;
        int caret;
    };
    static Result Apply(const QString& before, bool beforeHadSelection, const QString& edited, int editedCaret,
                        const std::function<bool(QChar)>& accept, int maxLength);

private:
    void onEdited(const QString& edited);

    QLineEdit* m_field;
    std::function<bool(QChar)> m_accept;
    int m_maxLength;
    std::function<void(const QString&)> m_changed;
    QString m_before;
    bool m_beforeHadSelection = false;
    int m_beforeCaret = 0;
};

inline bool IsAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// A check box: a rounded square, filled 0xFF465FFF with a white check mark
// when checked; drawn at `scale` of its 18-point size.
class LUMORA_EXPORT AppCheckBox : public QAbstractButton {
public:
    static constexpr uint32_t checkedColour = 0xFF465FFF;
    static constexpr int baseSize = 18;
    explicit AppCheckBox(bool checked, double scale = 1.0, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_scale;
};

} // namespace lumora::app
