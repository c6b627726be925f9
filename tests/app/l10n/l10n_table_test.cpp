// The checks of the whole text table, run over the generated classes: every
// column complete, the texts the product fixes, line breaks, nothing left in
// English, the script of each column and the text functions' pieces.
#include "AppLocalizationsKeyTable.h"
#include "FunctionPieces.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>

namespace qor_app {
namespace {

using namespace Qt::Literals::StringLiterals;

// The English column is the reference for the "still English" checks.
const std::string kEn = "en";

// Finds a column's factory by code with a linear search. An unknown code records a non-fatal
// failure and returns null.
std::unique_ptr<AppLocalizations> make(const std::string& column)
{
    for (const auto& entry : kAppLocalizationsColumns) {
        if (column == entry.code)
            return entry.make();
    }
    ADD_FAILURE() << "no column " << column;
    return nullptr;
}

// An unknown key name throws, and gtest reports that as an uncaught exception in the test that
// asked.
const AppLocalizationsTextKey& textKey(const std::string& name)
{
    for (const auto& key : kAppLocalizationsTextKeys) {
        if (name == key.name)
            return key;
    }
    throw std::invalid_argument("no text key " + name);
}

const AppLocalizationsFunctionKey& functionKey(const std::string& name)
{
    for (const auto& key : kAppLocalizationsFunctionKeys) {
        if (name == key.name)
            return key;
    }
    throw std::invalid_argument("no function key " + name);
}

QString text(const AppLocalizations& texts, const std::string& key)
{
    // Calls the key's member function pointer on the given texts object.
    return (texts.*textKey(key).text)();
}

// The column codes in the key table's order, which the shape test fixes.
std::vector<std::string> allColumns()
{
    std::vector<std::string> columns;
    for (const auto& entry : kAppLocalizationsColumns)
        columns.emplace_back(entry.code);
    return columns;
}

bool contains(const std::vector<std::string>& list, const std::string& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// A blank is appended so the last word is flushed too. Runs of blanks give no empty words, so "a
// b" gives {"a", "b"}.
std::vector<std::string> split(const std::string& words)
{
    std::vector<std::string> out;
    std::string word;
    for (char c : words + " ") {
        if (c == ' ') {
            if (!word.empty())
                out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return out;
}

std::string show(const QString& text)
{
    return text.toStdString();
}

// ---- the table's shape ------------------------------------------------------

TEST(TextTableShape, HasThe110KeysAnd35ColumnsInTableOrder)
{
    // 110 keys in all, 3 of them functions, which leaves 107 plain text keys.
    EXPECT_EQ(kAppLocalizationsTextKeys.size() + kAppLocalizationsFunctionKeys.size(), 110u);
    EXPECT_EQ(kAppLocalizationsFunctionKeys.size(), 3u);
    const std::vector<std::string> expected = split(
        "ar bg ca cs da de el en es fi fr he hr hu id it ja ko ms nl no pl pt ro ru sk sl sv th tr uk vi zh "
        "zh_Hans zh_Hant");
    EXPECT_EQ(allColumns(), expected);
}

// ---- completeness -----------------------------------------------------------

class EveryColumn : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryColumn, AnswersEveryKeyWithANonEmptyText)
{
    const auto texts = make(GetParam());
    ASSERT_TRUE(texts);
    for (const auto& key : kAppLocalizationsTextKeys)
        EXPECT_FALSE((texts.get()->*key.text)().isEmpty()) << key.name;
    // Functions are called with an empty argument, so their fixed pieces alone must already make a
    // non-empty text.
    for (const auto& key : kAppLocalizationsFunctionKeys)
        EXPECT_FALSE((texts.get()->*key.text)(QString()).isEmpty()) << key.name;
}

TEST_P(EveryColumn, HoldsNoPlaceholderPatternInAFixedText)
{
    // Matches %1-style and printf-style markers and any brace group such as "{0}" or "{}". A fixed
    // text must contain none of them.
    const QRegularExpression placeholder(u"%\\d|%s|%@|%d|\\{[^}]*\\}"_s);
    const auto texts = make(GetParam());
    for (const auto& key : kAppLocalizationsTextKeys) {
        const QString value = (texts.get()->*key.text)();
        EXPECT_FALSE(placeholder.match(value).hasMatch()) << key.name << ": " << show(value);
    }
}

// Each instance is named after its column code, so a failure shows as, for example,
// EveryColumn/AnswersEveryKeyWithANonEmptyText/zh_Hans.
INSTANTIATE_TEST_SUITE_P(TextTable, EveryColumn, ::testing::ValuesIn(allColumns()),
                         [](const auto& info) { return info.param; });

TEST(ChineseScripts, SimplifiedScriptColumnEqualsTheZhColumnForAllKeys)
{
    const auto zh = make("zh");
    const auto hans = make("zh_Hans");
    for (const auto& key : kAppLocalizationsTextKeys)
        EXPECT_EQ((hans.get()->*key.text)(), (zh.get()->*key.text)()) << key.name;
    for (const auto& key : kAppLocalizationsFunctionKeys)
        EXPECT_EQ((hans.get()->*key.text)(u"X"_s), (zh.get()->*key.text)(u"X"_s)) << key.name;
}

TEST(ChineseScripts, TraditionalScriptColumnTakesExactlyTheElevenListedKeysFromZh)
{
    const auto zh = make("zh");
    const auto hant = make("zh_Hant");
    const std::set<std::string> inherited(kAppLocalizationsZhHantInherited.begin(),
                                          kAppLocalizationsZhHantInherited.end());
    // The inherited list must name eleven distinct keys. A duplicate would make the set smaller
    // and fail here.
    ASSERT_EQ(inherited.size(), 11u);
    std::vector<std::string> sameAsZh;
    for (const auto& key : kAppLocalizationsTextKeys) {
        const QString own = (hant.get()->*key.text)();
        const QString simplified = (zh.get()->*key.text)();
        // Inherited keys must equal zh. Any other key that happens to equal zh is only collected
        // for the reviewer.
        if (inherited.count(key.name)) {
            EXPECT_EQ(own, simplified) << key.name;
        } else if (own == simplified) {
            sameAsZh.push_back(std::string(key.name) + " \"" + show(own) + "\"");
        }
    }
    for (const auto& key : kAppLocalizationsFunctionKeys) {
        EXPECT_EQ(inherited.count(key.name), 0u);
        // Function keys are never inherited, and with the same argument their Traditional texts
        // must differ from zh.
        EXPECT_NE((hant.get()->*key.text)(u"X"_s), (zh.get()->*key.text)(u"X"_s)) << key.name;
    }
    // Both scripts may truly write a text the same way; the reviewer reads this list.
    std::string listing;
    for (const auto& entry : sameAsZh)
        listing += "\n  " + entry;
    // RecordProperty stores the list in gtest's XML report, and it is also printed so it shows in
    // a plain run.
    RecordProperty("zh_Hant_texts_equal_to_zh", listing);
    std::cout << "zh_Hant texts equal to zh (" << sameAsZh.size() << "):" << listing << "\n";
    // Up to ten legitimately equal texts are accepted. More than that fails with the list
    // attached.
    EXPECT_LE(sameAsZh.size(), 10u) << "more zh_Hant texts equal the zh ones than expected:" << listing;
}

// ---- texts the product fixes ------------------------------------------------

TEST(GivenTexts, InvariantKeysAreTheSameInAllColumns)
{
    // Six keys whose text must be identical in all 35 columns, English included.
    const std::map<std::string, QString> invariant = {
        {"lzdApplicationName", u"Corvane Lumora"_s}, {"lzdMenuitemBand_2m", u"2Mbps"_s},
        {"lzdMenuitemBand_4m", u"4Mbps"_s},          {"lzdMenuitemBand_7m", u"7Mbps"_s},
        {"lzdMenuitemBand_15m", u"15Mbps"_s},        {"lzdMenuitemBand_25m", u"25Mbps"_s},
    };
    for (const auto& column : allColumns()) {
        const auto texts = make(column);
        for (const auto& [key, value] : invariant)
            EXPECT_EQ(text(*texts, key), value) << column << " " << key;
    }
}

struct GivenText {
    std::string key;
    std::string columns;
    QString value;
};

TEST(GivenTexts, QuotedWordsAppearInTheirColumns)
{
    // A column list may include en, so the English texts are pinned as well.
    const std::vector<GivenText> given = {
        {"lzdBtnOk", "cs da de el fi fr hr hu id it ja ko ms nl no pl pt ro ru sk sv uk vi en", u"OK"_s},
        {"lzdBtnOk", "ar", u"موافق"_s},
        {"lzdBtnOk", "bg", u"ОК"_s},
        {"lzdBtnOk", "ca", u"D'acord"_s},
        {"lzdBtnOk", "es", u"Aceptar"_s},
        {"lzdBtnOk", "he", u"אישור"_s},
        {"lzdBtnOk", "sl", u"V redu"_s},
        {"lzdBtnOk", "th", u"ตกลง"_s},
        {"lzdBtnOk", "tr", u"TAMAM"_s},
        {"lzdBtnOk", "zh zh_Hans", u"确定"_s},
        {"lzdBtnOk", "zh_Hant", u"確定"_s},
        {"menuSetupAuto", "ca hr ms ro en", u"Auto"_s},
        {"lzdStrToolBarTlcpStop", "da hu it pl ro en", u"Stop"_s},
        {"pqxWbMailSend", "da no en", u"Send"_s},
        {"lzdCapNicknameNickname", "it en", u"Nickname"_s},
        {"lzdMsgUpdate", "nl en", u"Update"_s},
    };
    for (const auto& entry : given) {
        // Each listed column is checked separately against the one value, using the words of the
        // columns string.
        for (const auto& column : split(entry.columns))
            EXPECT_EQ(text(*make(column), entry.key), entry.value) << column << " " << entry.key;
    }
    // "ОК" of bg is written in Cyrillic letters.
    EXPECT_EQ(text(*make("bg"), "lzdBtnOk"), QString::fromUtf8("\xD0\x9E\xD0\x9A"));
}

TEST(GivenTexts, ProductAndMakerNamesStayInLatinLetters)
{
    // These keys must contain the product name in every column.
    const std::vector<std::string> productKeys = {
        "lzdApplicationName", "lzdErrAppVersion1", "lzdErrAppVersion2", "lzdErrFailedToOpen",
        "lzdMenuitemExitApp", "lzdMenuitemOpenApp", "lzdMsgDoYouLike",   "lzdMsgResident_1",
    };
    for (const auto& column : allColumns()) {
        const auto texts = make(column);
        for (const auto& key : productKeys)
            EXPECT_TRUE(text(*texts, key).contains(u"Corvane Lumora"_s)) << column << " " << key;
        EXPECT_TRUE(text(*texts, "lzdErrStrCannotStartDuetoStarting").contains(u"CORVANE Projector"_s))
            << column;
        // The maker's name appears in Latin letters in every column except ja. ja must not contain
        // it.
        const bool makerInLatin = text(*texts, "lzdMsgResearchUsageSituation1").contains(u"Corvane Corporation"_s);
        EXPECT_EQ(makerInLatin, column != "ja") << column;
    }
}

// ---- line breaks ------------------------------------------------------------

TEST(LineBreaks, OnlyTheListedTextsBreakTheLine)
{
    // The expected set is rebuilt for each column. Two keys always break the line,
    // lzdMsgSoftapPassInput breaks everywhere but vi, and only ja adds lzdQstnDeactivateFireWall.
    for (const auto& column : allColumns()) {
        const auto texts = make(column);
        std::set<std::string> expected = {"lzdErrFolderPath", "lzdMsgConnectDirectly"};
        if (column != "vi")
            expected.insert("lzdMsgSoftapPassInput");
        if (column == "ja")
            expected.insert("lzdQstnDeactivateFireWall");
        for (const auto& key : kAppLocalizationsTextKeys) {
            const bool breaks = (texts.get()->*key.text)().contains(u'\n');
            // Both directions are checked: a listed key must break the line, and an unlisted one
            // must not.
            EXPECT_EQ(breaks, expected.count(key.name) == 1) << column << " " << key.name;
        }
        for (const auto& key : kAppLocalizationsFunctionKeys)
            EXPECT_FALSE((texts.get()->*key.text)(QString()).contains(u'\n')) << column << " " << key.name;
    }
}

// ---- nothing left in English, and the column's own script ----------------------

// Keys whose text may equal English, and in which columns.
bool mayEqualEnglish(const std::string& column, const std::string& key)
{
    // Per key, the columns whose text may equal English. en itself is never listed, because
    // callers skip it.
    static const std::map<std::string, std::vector<std::string>> allowed = {
        {"lzdBtnOk", split("cs da de el fi fr hr hu id it ja ko ms nl no pl pt ro ru sk sv uk vi")},
        {"menuSetupAuto", split("ca hr ms ro")},
        {"lzdStrToolBarTlcpStop", split("da hu it pl ro")},
        {"pqxWbMailSend", split("da no")},
        {"lzdCapNicknameNickname", split("it")},
        {"lzdMsgUpdate", split("nl")},
    };
    static const std::set<std::string> invariant = {
        "lzdApplicationName", "lzdMenuitemBand_2m",  "lzdMenuitemBand_4m",
        "lzdMenuitemBand_7m", "lzdMenuitemBand_15m", "lzdMenuitemBand_25m",
    };
    // The invariant keys equal English in every column by rule.
    if (invariant.count(key))
        return true;
    const auto it = allowed.find(key);
    return it != allowed.end() && contains(it->second, column);
}

// Every column other than en is compared key by key with English. Only the listed exceptions may
// match.
TEST(NotLeftInEnglish, NoTextEqualsEnglishExceptTheListedCases)
{
    const auto en = make(kEn);
    for (const auto& column : allColumns()) {
        if (column == kEn)
            continue;
        const auto texts = make(column);
        for (const auto& key : kAppLocalizationsTextKeys) {
            const QString value = (texts.get()->*key.text)();
            if (!mayEqualEnglish(column, key.name)) {
                EXPECT_NE(value, (en.get()->*key.text)()) << column << " " << key.name << " is still English";
            }
        }
        for (const auto& key : kAppLocalizationsFunctionKeys)
            EXPECT_NE((texts.get()->*key.text)(u"X"_s), (en.get()->*key.text)(u"X"_s)) << column << " " << key.name;
    }
}

using ScriptTest = std::function<bool(char32_t)>;

// Both bounds are inclusive.
bool inRange(char32_t c, char32_t first, char32_t last)
{
    return c >= first && c <= last;
}

// Han ideographs: the unified block, extension A, the compatibility block, and the
// supplementary-plane range starting at 0x20000.
bool isHan(char32_t c)
{
    return inRange(c, 0x4E00, 0x9FFF) || inRange(c, 0x3400, 0x4DBF) || inRange(c, 0xF900, 0xFAFF)
        || inRange(c, 0x20000, 0x2FA1F);
}

// Hiragana and Katakana, the Katakana phonetic extensions, and halfwidth Katakana.
bool isKana(char32_t c)
{
    return inRange(c, 0x3040, 0x30FF) || inRange(c, 0x31F0, 0x31FF) || inRange(c, 0xFF66, 0xFF9F);
}

const std::map<std::string, ScriptTest>& columnScripts()
{
    // Only non-Latin columns are listed, so Latin-script columns are not checked here. ja accepts
    // kana or Han, and all three Chinese columns accept Han.
    static const std::map<std::string, ScriptTest> scripts = {
        {"ar", [](char32_t c) { return inRange(c, 0x0600, 0x06FF); }},
        {"bg", [](char32_t c) { return inRange(c, 0x0400, 0x04FF); }},
        {"el", [](char32_t c) { return inRange(c, 0x0370, 0x03FF); }},
        {"he", [](char32_t c) { return inRange(c, 0x0590, 0x05FF); }},
        {"ja", [](char32_t c) { return isKana(c) || isHan(c); }},
        {"ko", [](char32_t c) { return inRange(c, 0xAC00, 0xD7A3) || inRange(c, 0x1100, 0x11FF); }},
        {"ru", [](char32_t c) { return inRange(c, 0x0400, 0x04FF); }},
        {"th", [](char32_t c) { return inRange(c, 0x0E00, 0x0E7F); }},
        {"uk", [](char32_t c) { return inRange(c, 0x0400, 0x04FF); }},
        {"zh", isHan},
        {"zh_Hans", isHan},
        {"zh_Hant", isHan},
    };
    return scripts;
}

bool hasLetterOfScript(const QString& value, const ScriptTest& isOfScript)
{
    // toUcs4 merges surrogate pairs, so characters above U+FFFF, such as the supplementary Han
    // range, are tested as single code points.
    const auto codePoints = value.toUcs4();
    // A single letter of the script is enough. Mixed texts such as "Wi-Fi をオンにする" pass.
    return std::any_of(codePoints.begin(), codePoints.end(), [&](uint c) { return isOfScript(char32_t(c)); });
}

TEST(ColumnScript, EveryTextOfANonLatinColumnHasLettersOfItsScript)
{
    for (const auto& [column, isOfScript] : columnScripts()) {
        const auto texts = make(column);
        for (const auto& key : kAppLocalizationsTextKeys) {
            // Keys allowed to equal English are skipped, since they may hold only Latin letters.
            if (mayEqualEnglish(column, key.name))
                continue;
            const QString value = (texts.get()->*key.text)();
            EXPECT_TRUE(hasLetterOfScript(value, isOfScript)) << column << " " << key.name << ": " << show(value);
        }
        for (const auto& key : kAppLocalizationsFunctionKeys)
            EXPECT_TRUE(hasLetterOfScript((texts.get()->*key.text)(QString()), isOfScript)) << column << " " << key.name;
    }
}

TEST(ColumnScript, ATextInLatinLettersFailsTheCheck)
{
    // A purely Latin text fails for both a single-range script test and the combined kana-or-Han
    // test.
    EXPECT_FALSE(hasLetterOfScript(u"Connection History"_s, columnScripts().at("ru")));
    EXPECT_FALSE(hasLetterOfScript(u"Connection History"_s, columnScripts().at("ja")));
    EXPECT_TRUE(hasLetterOfScript(u"Wi-Fi をオンにする"_s, columnScripts().at("ja")));
}

// ---- the text functions -----------------------------------------------------

TEST(TextFunctions, PiecesEqualTheProductTables)
{
    // The argument has blanks at both ends, so any trimming or extra spacing around it changes the
    // result.
    const QString argument = u" a r g "_s;
    size_t rows = 0;
    for (const auto& row : test::functionPieces()) {
        // A zh row is checked against both zh and zh_Hans, and counts once for each toward the
        // expected 3 × 35.
        const std::vector<std::string> columns =
            std::string(row.column) == "zh" ? std::vector<std::string>{"zh", "zh_Hans"}
                                            : std::vector<std::string>{row.column};
        for (const auto& column : columns) {
            const auto texts = make(column);
            const auto function = functionKey(row.key).text;
            // A piece that is absent ("(nothing)") contributes an empty string.
            const QString expected = row.before.value_or(QString()) + argument + row.after.value_or(QString());
            EXPECT_EQ((texts.get()->*function)(argument), expected) << column << " " << row.key;
            // With an empty argument, the result is just the two pieces joined.
            EXPECT_EQ((texts.get()->*function)(QString()), row.before.value_or(QString()) + row.after.value_or(QString()))
                << column << " " << row.key << " with an empty argument";
            ++rows;
        }
    }
    // Guards against missing rows: each of the three functions must be checked in all 35 columns.
    EXPECT_EQ(rows, 3u * 35u);
}

TEST(TextFunctions, EmptyArgumentJoinsThePieces)
{
    // The blank before and the blank after the argument stay, leaving two blanks in a row.
    EXPECT_EQ(make(kEn)->lzdMsgLimitConnectionCode3(QString()), u"Try again after  min."_s);
}

TEST(TextFunctions, ArgumentIsInsertedUnchanged)
{
    // The argument contains format markers, markup, an entity, quotes, braces, Han and extra
    // blanks. Each must appear verbatim, so nothing is substituted, escaped or trimmed.
    const QString argument = u"  %1 <b>&amp;\"{0}\" 名前 "_s;
    for (const auto& column : allColumns()) {
        const auto texts = make(column);
        for (const auto& key : kAppLocalizationsFunctionKeys)
            EXPECT_TRUE((texts.get()->*key.text)(argument).contains(argument)) << column << " " << key.name;
    }
}

TEST(TextFunctions, ArgumentPositionFollowsTheLanguage)
{
    const QString nickname = u"NICK"_s;
    const QString minutes = u"10"_s;
    // In ja, ko and tr, the nickname and the minutes come first. In nicknameLast, the nickname
    // ends the text. Every other column, en among them, must neither start nor end with the
    // nickname.
    const auto first = split("ja ko tr");
    const auto nicknameLast = split("ar bg ca cs da el es fi fr he hr id it ms nl no pl pt ro ru sk sl sv th uk vi");
    for (const auto& column : allColumns()) {
        const auto texts = make(column);
        const QString connect = texts->lzdMenuitemConectNicnamePj(nickname);
        const QString limit = texts->lzdMsgLimitConnectionCode3(minutes);
        const QString error = texts->lzdErrConnectionCode(minutes);
        EXPECT_EQ(connect.startsWith(nickname), contains(first, column)) << column;
        EXPECT_EQ(limit.startsWith(minutes), contains(first, column)) << column;
        EXPECT_EQ(connect.endsWith(nickname), contains(nicknameLast, column)) << column;
        // The minutes of the connection error are never at either end, in any column.
        EXPECT_FALSE(error.startsWith(minutes)) << column;
        EXPECT_FALSE(error.endsWith(minutes)) << column;
    }
}

} // namespace
} // namespace qor_app
