/*
 * Checks a rendered screen for text problems and returns them as readable lines. EnglishTexts is
 * built once from the English localisation and one other language; it keeps the English strings
 * that should no longer appear on screen in that language, both whole and as long pieces of texts
 * that take an argument. CheckTexts walks the visible children of a root widget. Depending on the
 * widget kind, it checks whether the text fits its box, whether any ancestor cuts the widget,
 * whether the text is still in English, and whether the label runs right to left when needed.
 */
#include "LabelChecks.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

#include "AppLocalizationsKeyTable.h"
#include "ScreenshotCatalogue.h"
#include "app/qor_app/UI/Widget/Theme.h"

namespace lumora::test {

namespace {

// Where the argument of a text with an argument goes.
const QString kMark = QString(QChar(0xE000));
// A piece this long is specific enough to be looked for inside a longer text.
constexpr int kPieceLength = 12;

// Reports whether any text key of the language returns exactly this string. The constructor uses
// it so that an English string also used as the language's text for some other key is not flagged.
bool UsedBy(const qor_app::AppLocalizations& language, const QString& text)
{
    for (const auto& key : qor_app::kAppLocalizationsTextKeys) {
        if ((language.*key.text)() == text)
            return true;
    }
    return false;
}

// Builds a description such as QLabel title "Connect": the class name, the object name when one is
// set, then the quoted text.
std::string Describe(const QWidget& widget, const QString& text)
{
    std::string name = widget.metaObject()->className();
    if (!widget.objectName().isEmpty())
        name += " " + widget.objectName().toStdString();
    return name + " \"" + text.toStdString() + "\"";
}

std::string Size(QSize size) { return std::to_string(size.width()) + "x" + std::to_string(size.height()); }

// Shrinks the contents rect by the margin on every side, then measures the text from the box's
// corner. Unless the label wraps, the width is left practically unbounded, so a single line must
// fit the box width; a problem is reported if either dimension exceeds the box.
void CheckLabelBox(const QLabel& label, Problems& problems)
{
    const int margin = label.margin();
    const QRect box = label.contentsRect().adjusted(margin, margin, -margin, -margin);
    // Measured from the box's corner, as the label measures itself: centring
    // only moves the text, and its half pixels would count as width.
    int flags = static_cast<int>(label.alignment() & ~(Qt::AlignHCenter | Qt::AlignVCenter | Qt::AlignRight |
                                                         Qt::AlignBottom)) | Qt::AlignLeft | Qt::AlignTop;
    if (label.wordWrap())
        flags |= Qt::TextWordWrap;
    const QFontMetrics metrics(label.font());
    const QRect needed = metrics.boundingRect(QRect(0, 0, label.wordWrap() ? box.width() : 100000, 100000),
                                              flags, label.text());
    if (needed.width() > box.width() || needed.height() > box.height())
        problems.push_back("clipped: " + Describe(label, label.text()) + " needs " + Size(needed.size()) +
                           " in a box of " + Size(box.size()));
}

void CheckSingleLine(const QWidget& widget, const QString& text, Problems& problems)
{
    // Width is the text's horizontal advance and height is one line of the font, because these
    // widgets draw a single unwrapped line.
    const QFontMetrics metrics(widget.font());
    const QSize needed(metrics.horizontalAdvance(text), metrics.height());
    if (needed.width() > widget.width() || needed.height() > widget.height())
        problems.push_back("clipped: " + Describe(widget, text) + " needs " + Size(needed) + " in a box of " +
                           Size(widget.size()));
}

// Every box that holds the widget holds all of it (a child is cut at its
// parent's edge), up to the window or to a scroll area, whose rows may lie
// partly beyond the fold.
void CheckInsideWindow(QWidget& root, const QWidget& widget, const QString& text, Problems& problems)
{
    // Walks up from the parent, checking each ancestor in turn. The walk stops at a scroll area or
    // at its viewport (an ancestor whose parent is a scroll area), reports only the first ancestor
    // that cuts the widget, and ends at the root.
    for (const QWidget* above = widget.parentWidget(); above != nullptr; above = above->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea*>(above) != nullptr ||
            qobject_cast<const QAbstractScrollArea*>(above->parentWidget()) != nullptr)
            return;
        // Maps the widget's origin into the ancestor's coordinates, so the widget's rectangle can
        // be tested against that ancestor's own rect.
        const QRect place(widget.mapTo(above, QPoint(0, 0)), widget.size());
        if (!above->rect().contains(place)) {
            problems.push_back("cut by " + std::string(above == &root ? "the window" : above->metaObject()->className()) +
                               ": " + Describe(widget, text) + " at " + std::to_string(place.x()) + "," +
                               std::to_string(place.y()) + " size " + Size(place.size()) + " in " +
                               Size(above->size()));
            return;
        }
        if (above == &root)
            return;
    }
}

} // namespace

// Keys whose text is identical in both languages are skipped, since seeing them on screen is not
// an error. Whole texts of any length are kept. Only texts of 12 or more characters are kept as
// pieces, so a short word like "OK" never matches inside a longer text.
EnglishTexts::EnglishTexts(const qor_app::AppLocalizations& english, const qor_app::AppLocalizations& language)
{
    for (const auto& key : qor_app::kAppLocalizationsTextKeys) {
        const QString text = (english.*key.text)();
        if ((language.*key.text)() == text || UsedBy(language, text))
            continue;
        m_whole.push_back({key.name, text});
        if (text.size() >= kPieceLength)
            m_pieces.push_back({key.name, text});
    }
    for (const auto& key : qor_app::kAppLocalizationsFunctionKeys) {
        // Texts that take an argument are built with the mark as the argument, then split at the
        // mark. Each trimmed piece of at least 12 characters can then be found inside a filled-in
        // text.
        const QString text = (english.*key.text)(kMark);
        if ((language.*key.text)(kMark) == text)
            continue;
        for (const QString& piece : text.split(kMark, Qt::SkipEmptyParts)) {
            if (piece.trimmed().size() >= kPieceLength)
                m_pieces.push_back({key.name, piece.trimmed()});
        }
    }
}

// First looks for a whole English text, either as the entire shown string or as one of its lines,
// then for any piece inside the shown text. It returns the first matching key, or an empty string
// when nothing matches. For example, "Title\nConnect" matches a whole text "Connect".
std::string EnglishTexts::keyShownIn(const QString& shown) const
{
    const QStringList lines = shown.split(QLatin1Char('\n'));
    for (const auto& english : m_whole) {
        if (shown == english.text || lines.contains(english.text))
            return english.key;
    }
    for (const auto& english : m_pieces) {
        if (shown.contains(english.text))
            return english.key;
    }
    return {};
}

Problems CheckTexts(QWidget& root, const EnglishTexts* english, Qt::LayoutDirection direction)
{
    Problems problems;
    // A null english turns off this check, and only this one.
    auto checkEnglish = [&](const QWidget& widget, const QString& text) {
        if (english == nullptr)
            return;
        const std::string key = english->keyShownIn(text);
        if (!key.empty())
            problems.push_back("English text of " + key + ": " + Describe(widget, text));
    };
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        // Skips widgets hidden relative to the root, widgets with no area, and widgets marked with
        // the catalogue-note property.
        if (!widget->isVisibleTo(&root) || widget->width() <= 0 || widget->height() <= 0 ||
            widget->property(kCatalogueNote).toBool())
            continue;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (label->text().isEmpty())
                continue;
            // The cut-on-purpose property skips only the box check; the ancestor check and the
            // English check still run.
            if (!label->property(lumora::app::kCutOnPurpose).toBool())
                CheckLabelBox(*label, problems);
            CheckInsideWindow(root, *label, label->text(), problems);
            checkEnglish(*label, label->text());
            // Only labels are checked for direction, and only when the screen is laid out right to
            // left.
            if (direction == Qt::RightToLeft && label->layoutDirection() != Qt::RightToLeft)
                problems.push_back("runs left to right: " + Describe(*label, label->text()));
        } else if (auto* text = dynamic_cast<lumora::app::ColouredText*>(widget)) {
            if (text->text().isEmpty())
                continue;
            CheckSingleLine(*text, text->text(), problems);
            CheckInsideWindow(root, *text, text->text(), problems);
            checkEnglish(*text, text->text());
        } else if (auto* fitted = dynamic_cast<lumora::app::FitTextLabel*>(widget)) {
            // Shrinks its text to its width: never clipped, but may be English.
            checkEnglish(*fitted, fitted->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            if (!button->text().isEmpty())
                checkEnglish(*button, button->text());
        }
    }
    return problems;
}

} // namespace lumora::test
