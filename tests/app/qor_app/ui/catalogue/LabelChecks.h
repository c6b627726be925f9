#pragma once
// What the catalogue checks on every picture: each visible text fits its box,
// a window of another language shows no English text of the table, and the
// labels of a right-to-left language run right to left.
#include <string>
#include <vector>

#include <QString>
#include <QStringList>
#include <Qt>

class QWidget;

namespace qor_app {
class AppLocalizations;
}

namespace lumora::test {

// The English texts a window of one language must not show: every English
// text of the table whose key the language writes otherwise, and the English
// pieces of the texts with an argument. A text the language uses itself for
// some key is never counted as English.
class EnglishTexts {
public:
    EnglishTexts(const qor_app::AppLocalizations& english, const qor_app::AppLocalizations& language);
    // The key whose English text `shown` is, holds as a line, or (for long
    // texts) contains; empty when none.
    std::string keyShownIn(const QString& shown) const;

private:
    struct Text {
        std::string key;
        QString text;
    };
    std::vector<Text> m_whole;   // equal to the label or one of its lines
    std::vector<Text> m_pieces;  // contained in the label
};

// One problem found on a picture, worded for the log.
using Problems = std::vector<std::string>;

// Every visible text under `root`: its text against its box (font metrics,
// wrapping), its place inside the window, and, for a language other than
// English (`english` not null), against the English texts.
Problems CheckTexts(QWidget& root, const EnglishTexts* english, Qt::LayoutDirection direction);

} // namespace lumora::test
