/*
 * Maps a locale to a text column and looks keys up in the fixed text table, falling back to the
 * English column and then to the key itself.
 */
#include "Uninstaller/UninstallerStrings.h"

#include <QLocale>

#include <cstring>

namespace lumora::uninstaller {

QString TextColumnForLocale(const QString& localeName)
{
    const QLocale locale(localeName);
    if (locale.language() == QLocale::C)
        return QStringLiteral("en");
    const QString bcp47 = locale.bcp47Name();
    // Only the language subtag is kept: e.g. "de_DE" becomes "de", and "nb_NO" becomes "nb" and
    // then "no".
    QString language = bcp47.section(QLatin1Char('-'), 0, 0);
    if (language == u"nb" || language == u"nn")
        language = QStringLiteral("no");
    // Chinese is decided by script or territory alone: "zh_TW" and "zh-Hant-HK" give "zh_Hant",
    // while "zh_CN" gives "zh".
    if (language == u"zh") {
        const bool traditional = locale.script() == QLocale::TraditionalChineseScript
            || locale.territory() == QLocale::Taiwan || locale.territory() == QLocale::HongKong
            || locale.territory() == QLocale::Macao;
        return traditional ? QStringLiteral("zh_Hant") : QStringLiteral("zh");
    }
    // Any other language is returned only when the table has a column with exactly that name.
    for (const auto& column : detail::kTextColumns) {
        if (language == QLatin1String(column.language))
            return language;
    }
    return QStringLiteral("en");
}

QString LocalizedString(const char* key, const QString& column)
{
    int index = -1;
    // The loop does not stop at a match, so a key listed twice would use its last entry.
    for (int i = 0; i < detail::kTextKeyCount; ++i) {
        if (std::strcmp(detail::kTextKeys[i], key) == 0)
            index = i;
    }
    if (index < 0)
        return QString::fromUtf8(key);
    // The English column is remembered during the same pass, so an unknown column falls back to
    // English without a second search.
    const detail::TextColumn* english = nullptr;
    for (const auto& entry : detail::kTextColumns) {
        if (column == QLatin1String(entry.language))
            return QString::fromUtf8(entry.texts[index]);
        if (std::strcmp(entry.language, "en") == 0)
            english = &entry;
    }
    return QString::fromUtf8(english->texts[index]);
}

QString LocalizedString(const char* key)
{
    return LocalizedString(key, TextColumnForLocale(QLocale().name()));
}

QString LocalizedString(const char* key, const QString& column, const QString& productName)
{
    // QString::arg fills the lowest-numbered marker in the text, such as %1, with the product
    // name.
    return LocalizedString(key, column).arg(productName);
}

} // namespace lumora::uninstaller
