#pragma once
// The uninstaller's texts, looked up by key in the column of the user's
// language (English when the language has no column).
#include <QString>

namespace lumora::uninstaller {

namespace detail {
constexpr int kTextKeyCount = 9;
constexpr int kTextColumnCount = 34;
struct TextColumn {
    const char* language;
    const char* texts[kTextKeyCount];
};
extern const char* const kTextKeys[kTextKeyCount];
extern const TextColumn kTextColumns[kTextColumnCount];
} // namespace detail

// The column for a locale name such as "de_DE", "zh_TW" or "zh-Hant-HK":
// its language, with Norwegian Bokmål and Nynorsk on "no" and Traditional
// Chinese (script Hant, or Taiwan, Hong Kong, Macau) on "zh_Hant"; "en"
// when no column matches.
QString TextColumnForLocale(const QString& localeName);

// The text of `key` in `column`; the key itself when it is not in the
// table, so a missing text shows rather than vanishes.
QString LocalizedString(const char* key, const QString& column);
// The same in the column of the process's locale (QLocale()).
QString LocalizedString(const char* key);
// A formatted text with the product name as its one argument.
QString LocalizedString(const char* key, const QString& column, const QString& productName);

// The name the two formatted texts take.
inline const QString kProductName = QStringLiteral("Corvane Lumora");

} // namespace lumora::uninstaller
