/*
 * Decides how two translated sentences are joined and which languages lay out right to left, using
 * the canonical code so that "iw" counts as Hebrew.
 */
#include "TextJoin.h"

#include "AppLocale.h"

namespace qor_app {

QString JoinSentences(const QString& first, const QString& second)
{
    if (first.endsWith(QChar(0x3002)))
        return first + second;
    return first + QLatin1Char(' ') + second;
}

Qt::LayoutDirection LayoutDirectionOf(const AppLocale& locale)
{
    const QString language = locale.canonicalLanguageCode();
    if (language == QLatin1String("ar") || language == QLatin1String("he"))
        return Qt::RightToLeft;
    return Qt::LeftToRight;
}

} // namespace qor_app
