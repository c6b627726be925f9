/*
 * Finds and opens the localized legal HTML documents. The default QLocale's language and script
 * choose the file name. LocalizedLegalDocumentPath tries the resource folder, then a
 * working-directory copy in debug builds, then a folder's single HTML entry. OpenLegalDocument
 * takes the opener and folders from the service locator or the Qt defaults, checks canOpen and
 * then opens. LegalDocumentLink starts this when the left button is released inside the label.
 */
#include "app/qor_app/UI/Widget/LegalLinks.h"

#include <array>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMouseEvent>

#include "app/qor_app/UI/Widget/Theme.h"
#include "app/qor_app/Utility/Logger.h"
#include "app/qor_app/Utility/ServiceLocator.h"

namespace lumora::app {

namespace {

// Codes that have an agreement file of their own. Chinese is decided before this list is searched.
constexpr std::array<const char*, 47> kEulaCodes{
    "ja", "en", "ar", "az", "be", "bg", "ca", "cs", "da", "de", "el", "es", "et", "fa", "fi", "fr",
    "he", "hr", "hu", "id", "it", "kk", "ko", "lt", "lv", "mk", "mn", "ms", "nl", "no", "pl", "pt",
    "ro", "ru", "sc", "sk", "sl", "sr", "sv", "sw", "tc", "th", "tk", "tr", "uk", "uz", "vi"};

// A fallback is handed to the URL opener only when it is a plain HTML file:
// the opener may run whatever else it is given.
bool IsOpenableHtmlFile(const QFileInfo& info)
{
    return info.isFile() && !info.isSymLink() && info.fileName().endsWith(QStringLiteral(".html"));
}

} // namespace

// Examples: ("zh", "Hant") gives "tc", ("zh", "") gives "sc", ("de", any script) gives "de", and
// an unlisted code gives "en".
QString EulaDocumentCode(const QString& languageCode, const QString& scriptCode)
{
    if (languageCode == QStringLiteral("zh"))
        return scriptCode == QStringLiteral("Hant") ? QStringLiteral("tc") : QStringLiteral("sc");
    for (const char* code : kEulaCodes) {
        if (languageCode == QLatin1String(code))
            return languageCode;
    }
    return QStringLiteral("en");
}

QString LegalDocumentSubFolder(LegalDocument document)
{
    switch (document) {
    case LegalDocument::eula:
        return QStringLiteral("/EULA");
    case LegalDocument::oss:
        return QStringLiteral("/OSS_License");
    case LegalDocument::privacyStatement:
        return QStringLiteral("/Privacy_Policy");
    }
    // Reached only for a value outside the enum, giving an empty text.
    return {};
}

QString LegalDocumentFileName(LegalDocument document, const QString& languageCode, const QString& scriptCode)
{
    switch (document) {
    case LegalDocument::eula:
        return QStringLiteral("EULA_") + EulaDocumentCode(languageCode, scriptCode) + QStringLiteral(".html");
    case LegalDocument::oss:
        return QStringLiteral("OSS_LICENSES.html");
    case LegalDocument::privacyStatement:
        return QStringLiteral("PrivacyStatement_") +
               (languageCode == QStringLiteral("ja") ? QStringLiteral("ja.html") : QStringLiteral("en.html"));
    }
    return {};
}

LegalLookupFolders DefaultLegalLookupFolders()
{
    LegalLookupFolders folders;
    // The ".." is left in the path, not resolved.
    folders.resourceFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources");
    folders.workingDirectory = QDir::currentPath();
#ifdef NDEBUG
    // NDEBUG builds never look in the working directory.
    folders.useWorkingDirectory = false;
#else
    folders.useWorkingDirectory = true;
#endif
    return folders;
}

QString LocalizedLegalDocumentPath(LegalDocument document, const QString& languageCode, const QString& scriptCode,
                                   const LegalLookupFolders& folders)
{
    const QString subFolder = LegalDocumentSubFolder(document);
    const QString fileName = LegalDocumentFileName(document, languageCode, scriptCode);
    const QString documentFolder = folders.resourceFolder + QStringLiteral("/Legal") + subFolder;

    // The first candidate needs only to be a file; the ".html" and symlink checks apply to the
    // fallbacks alone.
    const QString first = documentFolder + QStringLiteral("/") + fileName;
    if (QFileInfo(first).isFile())
        return first;

    if (folders.useWorkingDirectory && !folders.workingDirectory.isEmpty()) {
        const QString second =
            folders.workingDirectory + QStringLiteral("/debug/Legal") + subFolder + QStringLiteral("/") + fileName;
        if (IsOpenableHtmlFile(QFileInfo(second)))
            return second;
    }

    // Example: if the language is "fi", no EULA_fi.html exists and the folder holds only
    // EULA_en.html, that file is used. Hidden and system entries are listed too, so a stray hidden
    // file makes two entries and the result is empty.
    const QFileInfoList entries =
        QDir(documentFolder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (entries.size() == 1 && IsOpenableHtmlFile(entries.front()))
        return entries.front().filePath();
    return {};
}

UrlOpenerIF::~UrlOpenerIF() = default;

Task<bool> QtUrlOpener::canOpen(QUrl url)
{
    if (!url.isValid())
        co_return false;
    // A valid URL that is not a local file counts as openable.
    co_return !url.isLocalFile() || QFileInfo(url.toLocalFile()).isFile();
}

Task<bool> QtUrlOpener::open(QUrl url)
{
    co_return QDesktopServices::openUrl(url);
}

LegalDocumentOpener AppLegalDocumentOpener()
{
    auto& locator = ServiceLocator::instance();
    // A registered opener is copied and returned; otherwise the Qt opener with the default folders
    // is used.
    if (locator.isRegistered<LegalDocumentOpener>())
        return *locator.get<LegalDocumentOpener>();
    return LegalDocumentOpener{std::make_shared<QtUrlOpener>(), DefaultLegalLookupFolders};
}

QString CurrentLanguageCode()
{
    // Two-letter ISO 639-1 code, for example "ja".
    return QLocale::languageToCode(QLocale().language(), QLocale::ISO639Part1);
}

QString CurrentScriptCode()
{
    const QLocale locale;
    // Only an explicit script counts (zh_TW names Hant, zh_CN Hans).
    if (locale.script() == QLocale::AnyScript)
        return {};
    return QLocale::scriptToCode(locale.script());
}

Task<void> OpenLegalDocument(LegalDocument document)
{
    const Logger logger("LegalDocumentLink");
    try {
        const LegalDocumentOpener opener = AppLegalDocumentOpener();
        // A null folders function falls back to the defaults.
        const LegalLookupFolders folders = opener.folders ? opener.folders() : DefaultLegalLookupFolders();
        const QString path = LocalizedLegalDocumentPath(document, CurrentLanguageCode(), CurrentScriptCode(), folders);
        const QUrl url = path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
        // An empty path gives an empty URL, and the call ends without opening; a null opener ends
        // it as well.
        if (url.toString().isEmpty() || !opener.urlOpener)
            co_return;
        if (!co_await opener.urlOpener->canOpen(url))
            co_return;
        // The result of open is not checked.
        co_await opener.urlOpener->open(url);
    } catch (const std::exception& error) {
        logger.e(std::string("Opening a legal document failed: ") + error.what());
    }
}

LegalDocumentLink::LegalDocumentLink(LegalDocument document, const QString& text, LinkTextStyle style,
                                     QWidget* parent)
    : QLabel(parent), m_document(document)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setWordWrap(true);
    QFont font = AppFont(style.pixelSize, style.weight);
    font.setUnderline(true);
    setFont(font);
    // A style sheet keeps the colour when the label is reparented.
    setStyleSheet(QStringLiteral("color: #1e3ef8;"));
    setCursor(Qt::PointingHandCursor);
    // Top left of its block in every language.
    setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignTop);
    // A lineHeight of 0 leaves the height to the font.
    if (style.lineHeight > 0)
        setMinimumHeight(style.lineHeight);
}

void LegalDocumentLink::mouseReleaseEvent(QMouseEvent* event)
{
    // The base handler runs first. Releasing outside the label, after dragging off, opens nothing.
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        FireAndForget(OpenLegalDocument(m_document), Logger("LegalDocumentLink"), "open legal document");
}

} // namespace lumora::app
