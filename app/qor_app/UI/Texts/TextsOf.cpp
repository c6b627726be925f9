/*
 * Returns the texts found for the context object. When none are found, it names the reader and
 * falls back to English. The reader is named by its class, its quoted object name if set, then
 * each ancestor's class, e.g. QLabel "Title" in QWidget in AppBody.
 */
#include "app/qor_app/UI/Texts/TextsOf.h"

#include <QObject>

#include "AppLocalizations.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

const qor_app::AppLocalizations& TextsOf(const QObject* context)
{
    if (const auto* texts = qor_app::AppLocalizations::of(context))
        return *texts;
    std::string reader = "an object without parent";
    if (context != nullptr) {
        reader = context->metaObject()->className();
        if (!context->objectName().isEmpty())
            reader += " \"" + context->objectName().toStdString() + "\"";
        for (const QObject* above = context->parent(); above != nullptr; above = above->parent())
            reader += std::string(" in ") + above->metaObject()->className();
    }
    return TextsOutsideScope(reader);
}

const qor_app::AppLocalizations& TextsOutsideScope(const std::string& reader)
{
    Logger(kTextsLogTag).e("Texts read outside a text scope by " + reader);
    // The English texts load on the first fallback only and are kept for the program's life. Every
    // later fallback logs again but reuses them.
    static const auto english = qor_app::AppLocalizations::delegate.load(qor_app::AppLocale("en"));
    return *english;
}

} // namespace lumora::app
