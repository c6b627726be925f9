/*
 * Chooses and loads Qt's own translations for an application locale. Qt's installed qtbase file is
 * preferred, with the application's supplement as the fallback.
 */
#include "ToolkitTranslations.h"

#include <QLibraryInfo>

#include "ToolkitTextsSupplement.h"

namespace qor_app {

QLocale ToolkitTranslations::toolkitLocale(const AppLocale& locale)
{
    const QString language = locale.canonicalLanguageCode();
    if (language == u"zh") {
        // Only the script decides: "zh_TW" without a script still gets the Simplified-script China
        // locale.
        if (locale.scriptCode() == u"Hant")
            return QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan);
        return QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
    }
    if (language == u"no")
        return QLocale(QLocale::NorwegianBokmal, QLocale::Norway);
    return QLocale(language);
}

QString ToolkitTranslations::defaultDirectory()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

std::unique_ptr<QTranslator> ToolkitTranslations::load(const AppLocale& locale, const QString& directory)
{
    auto translator = std::make_unique<QTranslator>();
    // QTranslator::load tries, in directory, file names built from "qtbase", "_" and the locale's
    // UI languages, from most to least specific.
    if (translator->load(toolkitLocale(locale), QStringLiteral("qtbase"), QStringLiteral("_"), directory))
        return translator;
    // When no file loads and the language has no supplement column, the result is null.
    return ToolkitTextsSupplement::forLanguage(locale.canonicalLanguageCode());
}

} // namespace qor_app
