/*
 * Parses locale names into language, script and country parts. Deprecated language codes are
 * mapped to their current ones only when a canonical form is requested; the stored parts are never
 * rewritten.
 */
#include "AppLocale.h"

#include <QStringList>

#include <array>
#include <utility>

namespace qor_app {
namespace {

// Deprecated two-letter language subtags and their preferred values, from the
// IANA language subtag registry.
constexpr std::array<std::pair<QStringView, QStringView>, 5> kPreferredLanguages = {{
    {u"in", u"id"},
    {u"iw", u"he"},
    {u"ji", u"yi"},
    {u"jw", u"jv"},
    {u"mo", u"ro"},
}};

bool isScript(const QString& part)
{
    // A four-character part that starts with a letter is a script ("Hant", "Latn"); regions such
    // as "TW" or "419" are not.
    return part.size() == 4 && part.front().isLetter();
}

} // namespace

QString canonicalLanguageCode(const QString& languageCode)
{
    // The comparison is exact and case-sensitive: "iw" becomes "he", while "IW" stays as it is.
    for (const auto& [deprecated, preferred] : kPreferredLanguages) {
        if (languageCode == deprecated)
            return preferred.toString();
    }
    return languageCode;
}

AppLocale::AppLocale(QString languageCode, QString scriptCode, QString countryCode)
    : m_language(std::move(languageCode)), m_script(std::move(scriptCode)), m_country(std::move(countryCode))
{
}

AppLocale AppLocale::fromName(const QString& name)
{
    QString normalized = name;
    normalized.replace(QLatin1Char('-'), QLatin1Char('_'));
    // Example: "zh-Hant-TW" becomes "zh_Hant_TW", giving the parts zh, Hant and TW. In "pt_BR"
    // there is no script, so BR is the country. Parts after the country are ignored, and an empty
    // name gives an all-empty locale.
    const QStringList parts = normalized.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    AppLocale locale;
    if (parts.isEmpty())
        return locale;
    locale.m_language = parts[0];
    qsizetype next = 1;
    if (next < parts.size() && isScript(parts[next]))
        locale.m_script = parts[next++];
    if (next < parts.size())
        locale.m_country = parts[next];
    return locale;
}

QString AppLocale::canonicalLanguageCode() const
{
    return qor_app::canonicalLanguageCode(m_language);
}

QString AppLocale::toString() const
{
    // Uses the canonical code, so "iw_IL" prints as "he_IL", while operator== still compares the
    // stored codes.
    QString text = canonicalLanguageCode();
    if (!m_script.isEmpty())
        text += QLatin1Char('_') + m_script;
    if (!m_country.isEmpty())
        text += QLatin1Char('_') + m_country;
    return text;
}

} // namespace qor_app
