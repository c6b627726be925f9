// Choosing the text object from a locale, the delegate, the supported-locale
// list, the text scope, the toolkit's own translations, how two sentences are
// joined and which way a language runs.
#include "AppLocalizationsKeyTable.h"
#include "AppLocalizationsScope.h"
#include "TextJoin.h"
#include "ToolkitTranslations.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QObject>

#include <sstream>
#include <typeindex>

namespace qor_app {

// How gtest shows a locale in a failure message.
void PrintTo(const AppLocale& locale, std::ostream* out)
{
    *out << locale.languageCode().toStdString() << "/" << locale.scriptCode().toStdString() << "/"
         << locale.countryCode().toStdString();
}

namespace {

// Gives the same language/script/country form as PrintTo, for use in streamed failure messages.
std::string show(const AppLocale& locale)
{
    std::ostringstream out;
    PrintTo(locale, &out);
    return out.str();
}

using namespace Qt::Literals::StringLiterals;

// The class of the object a pointer holds.
template <class Pointer>
std::type_index classOf(const Pointer& pointer)
{
    // typeid is applied to the object, not to the pointer, so for a class with virtual members the
    // result names the object's own class.
    const auto& object = *pointer;
    return typeid(object);
}

struct LookupCase {
    AppLocale locale;
    std::type_index expected;
};

// The script counts only for zh, and only Hans and Hant select a class. The country never matters,
// and iw, in and mo reach the classes of he, id and ro. fromName accepts both "-" and "_".
TEST(LocalizationLookup, ChoosesTheClassByLanguageAndChineseScriptOnly)
{
    const std::vector<LookupCase> cases = {
        {AppLocale(u"zh"_s, u"Hans"_s), typeid(AppLocalizationsZhHans)},
        {AppLocale(u"zh"_s, u"Hant"_s), typeid(AppLocalizationsZhHant)},
        {AppLocale(u"zh"_s, u"Hant"_s, u"TW"_s), typeid(AppLocalizationsZhHant)},
        {AppLocale(u"zh"_s, {}, u"TW"_s), typeid(AppLocalizationsZh)},
        {AppLocale(u"zh"_s, {}, u"HK"_s), typeid(AppLocalizationsZh)},
        {AppLocale(u"zh"_s), typeid(AppLocalizationsZh)},
        {AppLocale(u"zh"_s, u"Latn"_s), typeid(AppLocalizationsZh)},
        {AppLocale(u"iw"_s), typeid(AppLocalizationsHe)},
        {AppLocale(u"in"_s), typeid(AppLocalizationsId)},
        {AppLocale(u"mo"_s), typeid(AppLocalizationsRo)},
        {AppLocale(u"he"_s, {}, u"IL"_s), typeid(AppLocalizationsHe)},
        {AppLocale(u"pt"_s, {}, u"BR"_s), typeid(AppLocalizationsPt)},
        {AppLocale(u"en"_s, {}, u"GB"_s), typeid(AppLocalizationsEn)},
        {AppLocale(u"ja"_s, u"Jpan"_s, u"JP"_s), typeid(AppLocalizationsJa)},
        {AppLocale(u"no"_s), typeid(AppLocalizationsNo)},
        {AppLocale::fromName(u"zh-Hant-TW"_s), typeid(AppLocalizationsZhHant)},
        {AppLocale::fromName(u"pt_BR"_s), typeid(AppLocalizationsPt)},
    };
    for (const auto& entry : cases) {
        // Each locale must pass isSupported before lookup, so the two functions agree case by
        // case.
        EXPECT_TRUE(AppLocalizations::delegate.isSupported(entry.locale)) << show(entry.locale);
        const auto texts = lookupAppLocalizations(entry.locale);
        // An ASSERT inside the loop ends the whole test at the first null result, leaving the
        // later cases unchecked.
        ASSERT_TRUE(texts) << show(entry.locale);
        EXPECT_EQ(classOf(texts), entry.expected) << show(entry.locale);
    }
}

// Each column code is parsed back with fromName and must reach the class its own factory makes, so
// every entry of the key table is reachable from its name.
TEST(LocalizationLookup, EveryTableLanguageIsServedByItsOwnClass)
{
    for (const auto& column : kAppLocalizationsColumns) {
        const AppLocale locale = AppLocale::fromName(QString::fromLatin1(column.code));
        const auto expected = column.make();
        const auto actual = lookupAppLocalizations(locale);
        EXPECT_EQ(classOf(actual), classOf(expected)) << column.code;
    }
}

TEST(LocalizationLookup, NorwegianVariantsAndOtherLanguagesAreNotSupported)
{
    // Language codes are matched case-sensitively, so "ZH" is unsupported. nb and nn do not fall
    // back to no, and an empty language is unsupported.
    for (const QString& language : {u"nb"_s, u"nn"_s, u"fa"_s, u"yue"_s, u"ZH"_s, QString()})
        EXPECT_FALSE(AppLocalizations::delegate.isSupported(AppLocale(language))) << language.toStdString();
}

TEST(LocalizationLookup, UnsupportedLocaleRaisesTheErrorNamingTheLocale)
{
    // The message must begin with this prefix, the locale written with underscores, a closing
    // quote, a full stop and a blank, for example "...locale \"fa_IR\". ".
    const std::string prefix = "AppLocalizations.delegate failed to load unsupported locale \"";
    const std::vector<std::pair<AppLocale, std::string>> cases = {
        {AppLocale(u"fa"_s), "fa"},
        {AppLocale(u"fa"_s, {}, u"IR"_s), "fa_IR"},
        {AppLocale(u"sr"_s, u"Latn"_s, u"RS"_s), "sr_Latn_RS"},
        {AppLocale(u"nb"_s, {}, u"NO"_s), "nb_NO"},
    };
    for (const auto& [locale, shown] : cases) {
        try {
            (void)lookupAppLocalizations(locale);
            ADD_FAILURE() << "no error for " << shown;
        } catch (const UnsupportedLocaleError& error) {
            const std::string message = error.what();
            // rfind with position 0 can only match at the start, so a result of 0 means the
            // message begins with the expected text.
            EXPECT_EQ(message.rfind(prefix + shown + "\". ", 0), 0u) << message;
            // The message must also name the generator script.
            EXPECT_NE(message.find("gen_app_localizations"), std::string::npos) << message;
        }
    }
}

// load returns a texts object directly. shouldReload is false in both directions between the
// shared delegate and a second instance, and load throws the same error as lookup for an
// unsupported locale.
TEST(LocalizationDelegate, LoadsAtOnceAndNeverAsksForAReload)
{
    const auto texts = AppLocalizations::delegate.load(AppLocale(u"de"_s));
    ASSERT_TRUE(texts);
    EXPECT_EQ(classOf(texts), std::type_index(typeid(AppLocalizationsDe)));
    const _AppLocalizationsDelegate other;
    EXPECT_FALSE(AppLocalizations::delegate.shouldReload(other));
    EXPECT_FALSE(other.shouldReload(AppLocalizations::delegate));
    EXPECT_THROW(AppLocalizations::delegate.load(AppLocale(u"fa"_s)), UnsupportedLocaleError);
}

TEST(LocalizationDelegate, SupportedLocalesAreTheLanguagesThenTheTwoChineseScripts)
{
    // 35 locales with no country: the single-language codes in alphabetical order, with the two
    // script variants of zh appended at indices 33 and 34.
    const QList<AppLocale>& locales = AppLocalizations::supportedLocales();
    ASSERT_EQ(locales.size(), 35);
    QStringList names;
    for (const AppLocale& locale : locales) {
        EXPECT_TRUE(locale.countryCode().isEmpty());
        EXPECT_TRUE(AppLocalizations::delegate.isSupported(locale));
        // toString joins language and script with an underscore, which is what gives "zh_Hans" in
        // the joined list below.
        names << locale.toString();
    }
    EXPECT_EQ(names.join(u' '),
              u"ar bg ca cs da de el en es fi fr he hr hu id it ja ko ms nl no pl pt ro ru sk sl sv th tr uk vi zh "
              "zh_Hans zh_Hant"_s);
    EXPECT_EQ(locales[33], AppLocale(u"zh"_s, u"Hans"_s));
    EXPECT_EQ(locales[34], AppLocale(u"zh"_s, u"Hant"_s));
}

TEST(LocalizationLocale, ParsesNamesAndShowsTheCanonicalCode)
{
    // fromName reads an underscore or a hyphen as a separator. An empty name gives the default
    // locale.
    EXPECT_EQ(AppLocale::fromName(u"zh_Hant_TW"_s), AppLocale(u"zh"_s, u"Hant"_s, u"TW"_s));
    EXPECT_EQ(AppLocale::fromName(u"zh-TW"_s), AppLocale(u"zh"_s, {}, u"TW"_s));
    EXPECT_EQ(AppLocale::fromName(u"en"_s), AppLocale(u"en"_s));
    EXPECT_EQ(AppLocale::fromName(QString()), AppLocale());
    // toString writes the canonical code, turning iw into he, while languageCode keeps the code as
    // it was given.
    EXPECT_EQ(AppLocale(u"iw"_s, {}, u"IL"_s).toString(), u"he_IL"_s);
    EXPECT_EQ(AppLocale(u"iw"_s).languageCode(), u"iw"_s);  // kept as given
    EXPECT_EQ(canonicalLanguageCode(u"mo"_s), u"ro"_s);
    EXPECT_EQ(canonicalLanguageCode(u"in"_s), u"id"_s);
    EXPECT_EQ(canonicalLanguageCode(u"de"_s), u"de"_s);
}

// ---- text scope ---------------------------------------------------------------

TEST(LocalizationScope, OfFindsTheNearestEnclosingScope)
{
    // page, row and dialog are children of window and are deleted with it at the end of the test.
    // The tree is window > page > row, with dialog also directly under window.
    QObject window;
    auto* page = new QObject(&window);
    auto* row = new QObject(page);
    auto* dialog = new QObject(&window);
    std::shared_ptr<const AppLocalizations> windowTexts = lookupAppLocalizations(AppLocale(u"fr"_s));
    std::shared_ptr<const AppLocalizations> dialogTexts = lookupAppLocalizations(AppLocale(u"ja"_s));

    // Before any install, of finds no scope. A null object gives null as well.
    EXPECT_EQ(AppLocalizations::of(row), nullptr);
    EXPECT_EQ(AppLocalizations::of(nullptr), nullptr);

    AppLocalizationsScope::install(&window, windowTexts);
    // of walks up the parent chain from row through page to window and returns the texts of the
    // first scope it meets.
    EXPECT_EQ(AppLocalizations::of(row), windowTexts.get());
    EXPECT_EQ(AppLocalizations::of(&window), windowTexts.get());

    AppLocalizationsScope::install(dialog, dialogTexts);
    // dialog now has its own, nearer scope. row's chain does not pass through dialog, so it still
    // gets the window's texts.
    EXPECT_EQ(AppLocalizations::of(dialog), dialogTexts.get());
    EXPECT_EQ(AppLocalizations::of(row), windowTexts.get());

    QObject outside;
    // An object outside the tree finds no scope even while others exist.
    EXPECT_EQ(AppLocalizations::of(&outside), nullptr);
}

TEST(LocalizationScope, InstallingAgainReplacesTheTextsOfTheSameScope)
{
    QObject window;
    auto* page = new QObject(&window);
    // install returns the scope object attached to the given object.
    AppLocalizationsScope* first = AppLocalizationsScope::install(&window, lookupAppLocalizations(AppLocale(u"en"_s)));
    std::shared_ptr<const AppLocalizations> german = lookupAppLocalizations(AppLocale(u"de"_s));
    AppLocalizationsScope* second = AppLocalizationsScope::install(&window, german);
    // Installing on the same object again returns the same scope rather than a second one, and
    // only the texts change.
    EXPECT_EQ(first, second);
    EXPECT_EQ(AppLocalizations::of(page), german.get());
    EXPECT_EQ(AppLocalizations::of(page)->lzdBtnCancel(), u"Abbrechen"_s);
}

// ---- the toolkit's own texts --------------------------------------------------

// One rule for every pair of sentences the screens put together: a blank
// between them, none after the ideographic full stop.
TEST(SentenceJoin, BlankUnlessTheFirstEndsInTheIdeographicFullStop)
{
    struct Case {
        QString first, second, joined;
    };
    // The ASCII full stop closing the Arabic sentence takes a blank, just like English.
    const Case cases[] = {
        {u"You can pin up to 4 projectors."_s, u"Unpin a projector and try again."_s,
         u"You can pin up to 4 projectors. Unpin a projector and try again."_s},
        {u"接続できません。"_s, u"もう一度お試しください。"_s, u"接続できません。もう一度お試しください。"_s},
        {u"无法保存。"_s, u"原因如下。"_s, u"无法保存。原因如下。"_s},
        {u"لا يمكن الحفظ."_s, u"حاول مرة أخرى."_s, u"لا يمكن الحفظ. حاول مرة أخرى."_s},
        // A full-width full stop other than the ideographic one, and a first
        // text without a stop, still take the blank.
        {u"保存できません．"_s, u"再試行"_s, u"保存できません． 再試行"_s},
        {u"Saved"_s, u"Done."_s, u"Saved Done."_s},
    };
    // The joined text is first + " " + second, except that the blank is dropped after U+3002.
    for (const Case& c : cases)
        EXPECT_EQ(JoinSentences(c.first, c.second), c.joined) << c.first.toStdString();
}

// The three pairs the application joins, in every column: never two
// sentences run together, never "。 ".
TEST(SentenceJoin, TheJoinedPairsOfEveryColumnReadAsTwoSentences)
{
    using Pair = QString (*)(const AppLocalizations&, bool);
    // Captureless lambdas convert to plain function pointers. The bool picks the first sentence of
    // the pair when true and the second when false.
    const Pair pairs[] = {
        [](const AppLocalizations& t, bool first) {
            return first ? t.lzdCanPinUpToFourProjectors() : t.lzdUnpinProjectorAndTryAgain();
        },
        [](const AppLocalizations& t, bool first) {
            return first ? t.lzdErrStrFailSaveReceivedata() : t.lzdCapCause();
        },
        [](const AppLocalizations& t, bool first) {
            return first ? t.lzdMsgPrivacyStatement1() : t.lzdMsgPrivacyStatement2();
        },
    };
    // The rule is checked on the real texts of every column, not only on chosen examples.
    for (const auto& column : kAppLocalizationsColumns) {
        const auto texts = column.make();
        for (Pair pair : pairs) {
            const QString first = pair(*texts, true), second = pair(*texts, false);
            const QString joined = JoinSentences(first, second);
            SCOPED_TRACE(std::string(column.code) + ": " + joined.toStdString());
            // Also catches a text that itself already contains "。 ".
            EXPECT_FALSE(joined.contains(u"。 "_s));
            // The join adds exactly one character or none. For example, "A." and "B." give 5
            // characters, while "无法保存。" and "原因如下。" give 10.
            EXPECT_EQ(joined.size(), first.size() + second.size() + (first.endsWith(u"。"_s) ? 0 : 1));
            EXPECT_TRUE(joined.startsWith(first) && joined.endsWith(second));
        }
    }
}

TEST(TextDirection, ArabicAndHebrewRunRightToLeftEveryOtherLanguageLeftToRight)
{
    // Every supported locale is covered, and only the languages ar and he run right to left.
    for (const auto& locale : AppLocalizations::supportedLocales()) {
        const bool rightToLeft = locale.languageCode() == u"ar"_s || locale.languageCode() == u"he"_s;
        EXPECT_EQ(LayoutDirectionOf(locale), rightToLeft ? Qt::RightToLeft : Qt::LeftToRight) << show(locale);
    }
    // The old code of Hebrew and a country make no difference.
    EXPECT_EQ(LayoutDirectionOf(AppLocale(u"iw"_s)), Qt::RightToLeft);
    EXPECT_EQ(LayoutDirectionOf(AppLocale(u"ar"_s, {}, u"EG"_s)), Qt::RightToLeft);
    // An Israeli country code does not turn English right to left.
    EXPECT_EQ(LayoutDirectionOf(AppLocale(u"en"_s, {}, u"IL"_s)), Qt::LeftToRight);
}

TEST(ToolkitTexts, MapsTableLocalesToToolkitLocales)
{
    // For zh, only an explicit Hant script chooses Traditional Han. zh with TW and no script maps
    // to Simplified Han.
    EXPECT_EQ(ToolkitTranslations::toolkitLocale(AppLocale(u"zh"_s, u"Hant"_s)).script(), QLocale::TraditionalHanScript);
    EXPECT_EQ(ToolkitTranslations::toolkitLocale(AppLocale(u"zh"_s, {}, u"TW"_s)).script(), QLocale::SimplifiedHanScript);
    // The table's single Norwegian column maps to the toolkit's Bokmål. The old Hebrew code iw
    // also maps to Hebrew.
    EXPECT_EQ(ToolkitTranslations::toolkitLocale(AppLocale(u"no"_s)).language(), QLocale::NorwegianBokmal);
    EXPECT_EQ(ToolkitTranslations::toolkitLocale(AppLocale(u"iw"_s)).language(), QLocale::Hebrew);
}

TEST(ToolkitTexts, LoadsQtsOwnTextsForTheLanguage)
{
    const QString directory = ToolkitTranslations::defaultDirectory();
    // Skips when the German Qt translation is not installed. The Traditional Chinese load below is
    // checked only under the same condition.
    if (!QDir(directory).exists(u"qtbase_de.qm"_s))
        GTEST_SKIP() << "Qt's translation files are not installed in " << directory.toStdString();
    const auto german = ToolkitTranslations::load(AppLocale(u"de"_s));
    ASSERT_TRUE(german);
    EXPECT_EQ(german->translate("QPlatformTheme", "Cancel"), u"Abbrechen"_s);
    const auto traditional = ToolkitTranslations::load(AppLocale(u"zh"_s, u"Hant"_s));
    ASSERT_TRUE(traditional);
    EXPECT_EQ(traditional->translate("QPlatformTheme", "Cancel"), u"取消"_s);
    // With an explicit folder that holds no translation files, load returns null instead of an
    // empty translator.
    EXPECT_EQ(ToolkitTranslations::load(AppLocale(u"de"_s), u"/nonexistent"_s), nullptr);
}

} // namespace
} // namespace qor_app
