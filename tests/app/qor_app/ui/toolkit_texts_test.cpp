// Qt ships no translation of its own texts for some of the application's
// languages; there the application's translators supply the words of a text
// field's context menu and of the standard dialog buttons.
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <gtest/gtest.h>

#include <memory>

#include "AppLocale.h"
#include "ToolkitTranslations.h"
#include "app/qor_app/UI/Widget/QtTrayService.h"

namespace {

// What a person reads: the mnemonic marks and the shortcut column removed.
QString Shown(QString text)
{
    // Keeps only the part before the first tab and then drops every ampersand, so "&Copy\tCtrl+C"
    // becomes "&Copy" and then "Copy".
    text = text.section(QLatin1Char('\t'), 0, 0);
    return text.remove(QLatin1Char('&'));
}

// Builds a new line edit and a new standard context menu on every call, so the labels always
// reflect the translators installed at the moment of the call.
QStringList ContextMenuOfATextField()
{
    QLineEdit field;
    field.setText(QStringLiteral("192.168.0.10"));
    field.selectAll();
    // createStandardContextMenu hands the caller a menu it must delete, and the unique_ptr does
    // that when the function returns.
    const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList shown;
    // Separators carry no text, so they are skipped and the list holds only the action labels
    // compared below.
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            shown << Shown(action->text());
    return shown;
}

// Installs the translator for the life of the object and removes it in the destructor, so each
// loop iteration starts with no translator from the previous language and the last check sees
// plain English.
class InstalledToolkitTexts {
public:
    explicit InstalledToolkitTexts(const QString& language)
        : m_translator(qor_app::ToolkitTranslations::load(qor_app::AppLocale(language)))
    {
        // load can return null (the next test expects that for an unknown language); then nothing
        // is installed and loaded() reports false.
        if (m_translator)
            QCoreApplication::installTranslator(m_translator.get());
    }
    ~InstalledToolkitTexts()
    {
        if (m_translator)
            QCoreApplication::removeTranslator(m_translator.get());
    }
    bool loaded() const { return m_translator != nullptr; }

private:
    // QCoreApplication keeps only a pointer to an installed translator, so this owner must outlive
    // the installation; the destructor removes it before the member is freed.
    std::unique_ptr<QTranslator> m_translator;
};

// One row of expected words per language code, each stored as UTF-8 and converted with fromUtf8
// where it is compared.
struct LanguageWords {
    const char* language;
    const char* copy;
    const char* paste;
    const char* selectAll;
    const char* cancel;
};

TEST(ToolkitTexts, ContextMenuAndDialogButtonsInTheLanguagesQtHasNoFileFor)
{
    const LanguageWords languages[] = {
        {"el", "Αντιγραφή", "Επικόλληση", "Επιλογή όλων", "Άκυρο"},
        {"id", "Salin", "Tempel", "Pilih Semua", "Batal"},
        {"ms", "Salin", "Tampal", "Pilih Semua", "Batal"},
        {"no", "Kopier", "Lim inn", "Merk alt", "Avbryt"},
        {"ro", "Copiază", "Lipește", "Selectează tot", "Anulează"},
        {"sl", "Kopiraj", "Prilepi", "Izberi vse", "Prekliči"},
        {"sv", "Kopiera", "Klistra in", "Markera allt", "Avbryt"},
        {"th", "คัดลอก", "วาง", "เลือกทั้งหมด", "ยกเลิก"},
        {"vi", "Sao chép", "Dán", "Chọn tất cả", "Hủy"},
    };
    const QStringList english = {"Undo", "Redo", "Cut", "Copy", "Paste", "Delete", "Select All"};
    // Checked before any translator is installed, so the later "differs from English" checks
    // compare against Qt's real untranslated labels.
    ASSERT_EQ(ContextMenuOfATextField(), english) << "Qt's own English menu is the baseline";
    for (const auto& words : languages) {
        SCOPED_TRACE(words.language);
        // Declared inside the loop body, so its destructor removes the translator at the end of
        // each iteration.
        const InstalledToolkitTexts texts(QString::fromUtf8(words.language));
        ASSERT_TRUE(texts.loaded());

        const QStringList menu = ContextMenuOfATextField();
        // Equal sizes make the index-by-index comparison below line up entry for entry.
        ASSERT_EQ(menu.size(), english.size()) << menu.join(u'|').toStdString();
        // Every entry must differ from its English counterpart, so a single label left
        // untranslated fails the case.
        for (int i = 0; i < menu.size(); ++i)
            EXPECT_NE(menu[i], english[i]) << "left in English: " << english[i].toStdString();
        // Copy, Paste and Select All are checked by membership rather than by position in the
        // menu.
        EXPECT_TRUE(menu.contains(QString::fromUtf8(words.copy))) << menu.join(u'|').toStdString();
        EXPECT_TRUE(menu.contains(QString::fromUtf8(words.paste))) << menu.join(u'|').toStdString();
        EXPECT_TRUE(menu.contains(QString::fromUtf8(words.selectAll))) << menu.join(u'|').toStdString();

        // The button box is built while the translator is installed, so its Cancel label comes
        // from that language; Shown strips the mnemonic before comparing.
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        EXPECT_EQ(Shown(buttons.button(QDialogButtonBox::Cancel)->text()), QString::fromUtf8(words.cancel));
    }
    // By now every translator has been removed, so the menu must again match the baseline exactly.
    EXPECT_EQ(ContextMenuOfATextField(), english) << "removing the translator restores Qt's English";
}

// A language with no entry and a directory that does not exist must both lead to a null result,
// the case InstalledToolkitTexts reports as not loaded.
TEST(ToolkitTexts, LanguagesWithNeitherQtsFileNorASupplementGetNoTranslator)
{
    // English needs none; a language outside the table has none.
    EXPECT_EQ(qor_app::ToolkitTranslations::load(qor_app::AppLocale(QStringLiteral("xx")), QStringLiteral("/nonexistent")),
              nullptr);
}

// The tray menu is a window of its own, outside the main window's labels:
// it takes the display language's direction itself.
TEST(TrayMenu, RunsInTheDirectionOfTheDisplayLanguage)
{
    // The default locale is saved here and restored at the end, so later tests do not inherit a
    // right-to-left default.
    const QLocale before;
    for (const auto& [language, direction] : {std::pair{"ar", Qt::RightToLeft}, std::pair{"he", Qt::RightToLeft},
                                              std::pair{"en", Qt::LeftToRight}, std::pair{"ja", Qt::LeftToRight}}) {
        SCOPED_TRACE(language);
        // The tray is created only after the default locale changes, and its menu is expected to
        // take its direction from that default: ar and he give right to left, en and ja left to
        // right.
        QLocale::setDefault(qor_app::ToolkitTranslations::toolkitLocale(qor_app::AppLocale(QString::fromLatin1(language))));
        lumora::app::QtTrayService tray;
        tray.setContextMenu({lumora::app::TrayMenuItem{"exit", "Exit"}});
        ASSERT_NE(tray.contextMenu(), nullptr);
        EXPECT_EQ(tray.contextMenu()->layoutDirection(), direction);
        // Each tray is torn down before the next language's default locale is set.
        tray.destroy();
    }
    // Restores the default locale captured before the loop.
    QLocale::setDefault(before);
}

} // namespace
