#pragma once
// The UI toolkit's own texts (the buttons and labels of Qt's standard
// dialogs and controls) in the resolved language, from the translation
// files Qt installs (Debian package qt6-translations-l10n), or for languages
// it has none for, from ToolkitTextsSupplement.
#include "AppLocale.h"

#include <QLocale>
#include <QString>
#include <QTranslator>

#include <memory>

namespace qor_app {

class ToolkitTranslations {
public:
    // The Qt locale whose translation files serve a locale of the text table:
    // zh with script Hant reads the Traditional-script files, zh otherwise the
    // Simplified-script ones, no reads Norwegian Bokmål.
    static QLocale toolkitLocale(const AppLocale& locale);

    // The folder Qt's translation files are installed in.
    static QString defaultDirectory();

    // A translator holding Qt's texts for the locale: the "qtbase" catalogue
    // (which includes the other modules' catalogues) when Qt installs one for
    // the language, else the application's own supplement of the texts its
    // windows show, else null. The caller installs it on the application.
    static std::unique_ptr<QTranslator> load(const AppLocale& locale, const QString& directory = defaultDirectory());
};

} // namespace qor_app
