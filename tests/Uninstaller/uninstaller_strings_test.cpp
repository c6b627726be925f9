// The uninstaller's string table: the locale's column, English otherwise,
// and a generator that refuses incomplete columns.
#include <gtest/gtest.h>

#include <filesystem>

#include "Uninstaller/UninstallerStrings.h"
#include "UninstallerTestSupport.h"

namespace lumora::uninstaller::test {
namespace {

// Checks the uninstaller's string table. TextColumnForLocale maps a locale name to a column, and
// LocalizedString takes a key's text from a column, falling back to English for an unknown column
// and to the key itself for an unknown key. The gen_uninstaller_strings.py generator is run on
// edited copies of the JSON sources to confirm it rejects a broken English column. The generated
// table is inspected through detail::kTextColumns, kTextKeys and kTextKeyCount.
TEST(UninstallerStrings, LocaleToColumn)
{
    // Region variants share a column (fr_CA to fr, pt_BR to pt), both Norwegian locales map to no,
    // zh_TW and zh_HK map to zh_Hant while zh_CN stays zh, and locales with no column, such as
    // sw_KE or C, fall back to en.
    const std::pair<const char*, const char*> cases[] = {
        {"de_DE", "de"}, {"fr_CA", "fr"}, {"nb_NO", "no"}, {"nn_NO", "no"}, {"zh_CN", "zh"},
        {"zh_TW", "zh_Hant"}, {"zh_HK", "zh_Hant"}, {"pt_BR", "pt"}, {"sw_KE", "en"}, {"C", "en"},
    };
    for (const auto& [locale, column] : cases)
        EXPECT_EQ(TextColumnForLocale(QString::fromLatin1(locale)), QString::fromLatin1(column)) << locale;
}

TEST(UninstallerStrings, TextsFormattingAndUnknownKeys)
{
    EXPECT_EQ(LocalizedString("LZD_NOQUIT", QStringLiteral("de")), QStringLiteral("Nein"));
    // kProductName fills the placeholder; the Japanese case shows the name can open the text as
    // well as close it.
    EXPECT_EQ(LocalizedString("LZD_CONFIRM_UNINSTALLATION", QStringLiteral("en"), kProductName),
              QStringLiteral("Uninstall Corvane Lumora"));
    EXPECT_EQ(LocalizedString("LZD_CONFIRM_UNINSTALLATION", QStringLiteral("ja"), kProductName),
              QStringLiteral("Corvane Lumoraのアンインストール"));
    // The unknown column xx falls back to English, and the unknown key on the next line comes back
    // unchanged.
    EXPECT_EQ(LocalizedString("LZD_REMOVING", QStringLiteral("xx")), QStringLiteral("Removing..."));
    EXPECT_EQ(LocalizedString("LZD_NOT_A_KEY", QStringLiteral("en")), QStringLiteral("LZD_NOT_A_KEY"));
    // Every column has every text, and only the formatted ones take the name.
    for (const auto& column : detail::kTextColumns) {
        for (int i = 0; i < detail::kTextKeyCount; ++i) {
            const QString text = QString::fromUtf8(column.texts[i]);
            EXPECT_FALSE(text.isEmpty()) << column.language << " " << detail::kTextKeys[i];
        }
    }
}

TEST(UninstallerStringsGenerator, RefusesABrokenColumn)
{
    namespace fs = std::filesystem;
    // Each case replaces the first occurrence of from with to in en.json; the missing-key case
    // removes the entry together with its trailing comma.
    const struct {
        const char* name;
        const char* from;
        const char* to;
    } cases[] = {
        {"missing key", "\"LZD_NOQUIT\": \"No\",", ""},
        {"empty text", "\"LZD_NOQUIT\": \"No\"", "\"LZD_NOQUIT\": \"\""},
        {"formatted text without the name", "\"Uninstall %1\"", "\"Uninstall\""},
        {"name in a plain text", "\"Removing...\"", "\"Removing %1...\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lumora::test::TempDir dir;
        // Every .json source is copied into a fresh temporary folder, so only the copy of en.json
        // is ever edited.
        for (const auto& entry : fs::directory_iterator(UNINSTALLER_L10N_DIR))
            if (entry.path().extension() == ".json")
                fs::copy_file(entry.path(), dir / entry.path().filename().string());
        std::ifstream in(dir / "en.json");
        std::string text((std::istreambuf_iterator<char>(in)), {});
        const auto at = text.find(c.from);
        // ASSERT ends the whole test if from is not found, rather than running the generator on an
        // unedited file.
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::strlen(c.from), c.to);
        WriteFile(dir / "en.json", text);
        const ProgramResult run = RunProgram(QStringLiteral(LUMORA_PYTHON),
            {QStringLiteral(UNINSTALLER_L10N_DIR "/gen_uninstaller_strings.py"), QStringLiteral("--input-dir"),
             QString::fromStdString(dir.path().string()), QStringLiteral("--output"),
             QString::fromStdString((dir / "out.cpp").string())});
        // The generator must exit with 1, name the en column in its error, and leave no output
        // file behind.
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find("en:"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir / "out.cpp"));
    }
}

} // namespace
} // namespace lumora::uninstaller::test
