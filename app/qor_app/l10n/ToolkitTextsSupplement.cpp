/*
 * Supplies translations of a fixed set of Qt's own texts from two parallel tables. One table lists
 * each text by translation context and English source; the other holds one column of translations
 * per language, in the same order. forLanguage copies a language's column into a hash keyed by
 * context and source. Once the translator is installed, Qt calls translate, which looks texts up
 * in that hash.
 */
#include "ToolkitTextsSupplement.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

namespace qor_app {

namespace {

// The toolkit's texts, as Qt looks them up: its translation context and the
// English source text, "&" marking the keyboard mnemonic.
struct SupplementedText {
    // Qt's translation context for the text, as Qt passes it to translate.
    const char* context;
    // The English source text exactly as Qt asks for it, including the mnemonic marker.
    const char* source;
};

// An entry's position is its index into each SupplementColumn's texts. Inserting or moving an
// entry here needs the same change in every column.
constexpr std::array<SupplementedText, 17> kSupplementedTexts = {{
    // A text field's context menu (line edits and text edits alike).
    {"QLineEdit", "&Undo"},
    {"QLineEdit", "&Redo"},
    {"QLineEdit", "Cu&t"},
    {"QLineEdit", "&Copy"},
    {"QLineEdit", "&Paste"},
    {"QLineEdit", "Delete"},
    {"QLineEdit", "Select All"},
    // The standard dialog buttons.
    {"QPlatformTheme", "OK"},
    {"QPlatformTheme", "Cancel"},
    {"QPlatformTheme", "Close"},
    {"QPlatformTheme", "Open"},
    {"QPlatformTheme", "Save"},
    {"QPlatformTheme", "Apply"},
    {"QPlatformTheme", "&Yes"},
    {"QPlatformTheme", "&No"},
    // The folder picker's accept button.
    {"QFileDialog", "&Choose"},
    {"QFileDialog", "&Open"},
}};

// One language's translations, in the order of kSupplementedTexts. Thai uses no
// mnemonics: its keyboards give no letter to reach them with.
struct SupplementColumn {
    const char* language;
    // Sized by kSupplementedTexts, so a column with too many entries fails to compile, while a
    // short column leaves null pointers at its end.
    std::array<const char*, kSupplementedTexts.size()> texts;
};

constexpr std::array<SupplementColumn, 9> kSupplementColumns = {{
    {"el", {"&Αναίρεση", "Επανάλ&ηψη", "Απο&κοπή", "Αντι&γραφή", "&Επικόλληση", "Διαγραφή", "Επιλογή όλων",
            "OK", "Άκυρο", "Κλείσιμο", "Άνοιγμα", "Αποθήκευση", "Εφαρμογή", "&Ναι", "Ό&χι",
            "&Επιλογή", "Άν&οιγμα"}},
    {"id", {"&Urungkan", "U&langi", "&Potong", "&Salin", "&Tempel", "Hapus", "Pilih Semua",
            "OK", "Batal", "Tutup", "Buka", "Simpan", "Terapkan", "&Ya", "&Tidak",
            "&Pilih", "&Buka"}},
    {"ms", {"&Buat Asal", "Buat &Semula", "&Potong", "Sa&lin", "&Tampal", "Padam", "Pilih Semua",
            "OK", "Batal", "Tutup", "Buka", "Simpan", "Guna", "&Ya", "&Tidak",
            "&Pilih", "&Buka"}},
    {"no", {"&Angre", "&Gjenta", "Klipp &ut", "&Kopier", "&Lim inn", "Slett", "Merk alt",
            "OK", "Avbryt", "Lukk", "Åpne", "Lagre", "Bruk", "&Ja", "&Nei",
            "&Velg", "&Åpne"}},
    {"ro", {"&Anulează", "&Refă", "&Decupează", "&Copiază", "&Lipește", "Șterge", "Selectează tot",
            "OK", "Anulează", "Închide", "Deschide", "Salvează", "Aplică", "&Da", "&Nu",
            "&Alege", "&Deschide"}},
    {"sl", {"&Razveljavi", "P&onovi", "&Izreži", "&Kopiraj", "&Prilepi", "Izbriši", "Izberi vse",
            "V redu", "Prekliči", "Zapri", "Odpri", "Shrani", "Uveljavi", "&Da", "&Ne",
            "&Izberi", "&Odpri"}},
    {"sv", {"&Ångra", "&Gör om", "Klipp &ut", "&Kopiera", "Klistra &in", "Ta bort", "Markera allt",
            "OK", "Avbryt", "Stäng", "Öppna", "Spara", "Verkställ", "&Ja", "&Nej",
            "&Välj", "&Öppna"}},
    {"th", {"เลิกทำ", "ทำซ้ำ", "ตัด", "คัดลอก", "วาง", "ลบ", "เลือกทั้งหมด",
            "ตกลง", "ยกเลิก", "ปิด", "เปิด", "บันทึก", "นำไปใช้", "ใช่", "ไม่ใช่",
            "เลือก", "เปิด"}},
    {"vi", {"&Hoàn tác", "&Làm lại", "&Cắt", "&Sao chép", "&Dán", "Xóa", "Chọn tất cả",
            "OK", "Hủy", "Đóng", "Mở", "Lưu", "Áp dụng", "&Có", "&Không",
            "&Chọn", "&Mở"}},
}};

QString SupplementKey(const char* context, const char* source)
{
    // The newline keeps context and source apart, so two pairs whose plain concatenations match
    // still get different keys.
    return QString::fromUtf8(context) + QChar(u'\n') + QString::fromUtf8(source);
}

} // namespace

ToolkitTextsSupplement::ToolkitTextsSupplement(QString language, QHash<QString, QString> texts)
    : m_language(std::move(language)), m_texts(std::move(texts))
{
}

std::unique_ptr<ToolkitTextsSupplement> ToolkitTextsSupplement::forLanguage(const QString& languageCode)
{
    for (const SupplementColumn& column : kSupplementColumns) {
        // The match is exact: "nb" or "NO" finds no column.
        if (languageCode != QString::fromUtf8(column.language))
            continue;
        QHash<QString, QString> texts;
        for (std::size_t i = 0; i < kSupplementedTexts.size(); ++i) {
            const QString translation = QString::fromUtf8(column.texts[i]);
            texts.insert(SupplementKey(kSupplementedTexts[i].context, kSupplementedTexts[i].source), translation);
            // A text edit's context menu asks for the same words under its own context.
            if (std::string_view(kSupplementedTexts[i].context) == "QLineEdit")
                texts.insert(SupplementKey("QWidgetTextControl", kSupplementedTexts[i].source), translation);
        }
        // The constructor is private, so std::make_unique cannot reach it.
        return std::unique_ptr<ToolkitTextsSupplement>(new ToolkitTextsSupplement(languageCode, std::move(texts)));
    }
    return nullptr;
}

QString ToolkitTextsSupplement::translate(const char* context, const char* sourceText, const char* disambiguation,
                                          int) const
{
    // None of these texts is told apart by a disambiguation.
    if (disambiguation != nullptr && *disambiguation != '\0')
        return {};
    if (context == nullptr || sourceText == nullptr)
        return {};
    // The plural count n plays no part, because every listed text has a single form.
    return m_texts.value(SupplementKey(context, sourceText));
}

} // namespace qor_app
