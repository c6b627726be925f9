#pragma once
// How two sentences of the text table become one text, and which way a
// language's texts run. One rule for every screen and dialog that puts two
// texts together.
#include <QString>
#include <Qt>

namespace qor_app {

class AppLocale;

// `first`, a blank, `second`; without the blank after a first text that ends
// in the ideographic full stop "。" (ja, zh), whose scripts set no blank
// between sentences.
QString JoinSentences(const QString& first, const QString& second);

// Right to left for the languages written so (ar, he), else left to right.
Qt::LayoutDirection LayoutDirectionOf(const AppLocale& locale);

} // namespace qor_app
