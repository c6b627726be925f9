#pragma once
// A locale as the text table sees it: a language code, an optional script
// code and an optional country code, kept exactly as given. Deprecated
// language codes are mapped to their current ones only when the table asks
// for the canonical code.
#include <QString>

namespace qor_app {

class AppLocale {
public:
    AppLocale() = default;
    explicit AppLocale(QString languageCode, QString scriptCode = {}, QString countryCode = {});

    // Parses "zh", "zh_Hant", "zh-Hant-TW", "pt_BR": a language, then a
    // four-letter script and/or a country, separated by "_" or "-".
    static AppLocale fromName(const QString& name);

    const QString& languageCode() const { return m_language; }
    const QString& scriptCode() const { return m_script; }
    const QString& countryCode() const { return m_country; }

    // The language code with a deprecated ISO 639 code replaced by its
    // preferred value from the IANA language subtag registry (iw -> he,
    // in -> id, mo -> ro, ...).
    QString canonicalLanguageCode() const;

    // The canonical language code, then "_" + script and "_" + country when present.
    QString toString() const;

    friend bool operator==(const AppLocale&, const AppLocale&) = default;

private:
    QString m_language;
    QString m_script;
    QString m_country;
};

// The preferred value of a deprecated language code, or the code itself.
QString canonicalLanguageCode(const QString& languageCode);

} // namespace qor_app
