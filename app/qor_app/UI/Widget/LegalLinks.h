#pragma once
// The legal-document links (licence agreement, open-source licences, privacy
// statement): an underlined blue text that opens the installed HTML document
// in the language of the application's texts with the system's URL opener.
#include <functional>
#include <memory>

#include <QLabel>
#include <QString>
#include <QUrl>

#include "Base/LumoraExport.h"
#include "app/qor_app/Utility/Async.h"

namespace lumora::app {

enum class LegalDocument { eula, oss, privacyStatement };

// The document code of the licence agreement for a canonical language code
// and script code (zh: Hant -> "tc", else "sc"; codes outside the list -> "en").
LUMORA_EXPORT QString EulaDocumentCode(const QString& languageCode, const QString& scriptCode);
// "/EULA", "/OSS_License", "/Privacy_Policy".
LUMORA_EXPORT QString LegalDocumentSubFolder(LegalDocument document);
LUMORA_EXPORT QString LegalDocumentFileName(LegalDocument document, const QString& languageCode,
                                            const QString& scriptCode);

// Where documents are looked up.
struct LegalLookupFolders {
    // "<executable folder>/../Resources".
    QString resourceFolder;
    // The process's working directory; its "debug/Legal/..." copy is looked
    // at only when `useWorkingDirectory` is set (debug builds).
    QString workingDirectory;
    bool useWorkingDirectory = false;
};
LUMORA_EXPORT LegalLookupFolders DefaultLegalLookupFolders();

// The path of the document to open, or an empty text. Both fallbacks (the
// working-directory copy and the folder's single entry) accept only regular
// files whose names end ".html": the result goes to the system's URL opener.
LUMORA_EXPORT QString LocalizedLegalDocumentPath(LegalDocument document, const QString& languageCode,
                                                 const QString& scriptCode, const LegalLookupFolders& folders);

// The system's URL opener.
class LUMORA_EXPORT UrlOpenerIF {
public:
    virtual ~UrlOpenerIF();
    virtual Task<bool> canOpen(QUrl url) = 0;
    virtual Task<bool> open(QUrl url) = 0;
};

// QDesktopServices::openUrl; a file URL can be opened when its file exists.
class LUMORA_EXPORT QtUrlOpener final : public UrlOpenerIF {
public:
    Task<bool> canOpen(QUrl url) override;
    Task<bool> open(QUrl url) override;
};

// What the links use: the opener and the folders. The service locator's
// LegalDocumentOpener when one is registered, else the system's.
struct LUMORA_EXPORT LegalDocumentOpener {
    std::shared_ptr<UrlOpenerIF> urlOpener;
    std::function<LegalLookupFolders()> folders;
};
LUMORA_EXPORT LegalDocumentOpener AppLegalDocumentOpener();

// The canonical language and script code of the application's locale
// (QLocale's default, which the runner sets with the texts).
LUMORA_EXPORT QString CurrentLanguageCode();
LUMORA_EXPORT QString CurrentScriptCode();

// Looks the document up and opens it; errors end the tap silently (logged).
LUMORA_EXPORT Task<void> OpenLegalDocument(LegalDocument document);

// The base text style of a link.
struct LinkTextStyle {
    int pixelSize = 14;
    int weight = 400;
    int lineHeight = 0; // 0: the font's own
};

// One run of text in the base style, 0xFF1E3EF8, underlined, the hand
// pointer over it; a click opens the document. Stateless.
class LUMORA_EXPORT LegalDocumentLink : public QLabel {
public:
    LegalDocumentLink(LegalDocument document, const QString& text, LinkTextStyle style, QWidget* parent = nullptr);
    LegalDocument document() const { return m_document; }
    static constexpr uint32_t linkColour = 0xFF1E3EF8;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    LegalDocument m_document;
};

class LUMORA_EXPORT EULALink final : public LegalDocumentLink {
public:
    EULALink(const QString& text, LinkTextStyle style, QWidget* parent = nullptr)
        : LegalDocumentLink(LegalDocument::eula, text, style, parent)
    {
    }
};

class LUMORA_EXPORT OSSLink final : public LegalDocumentLink {
public:
    OSSLink(const QString& text, LinkTextStyle style, QWidget* parent = nullptr)
        : LegalDocumentLink(LegalDocument::oss, text, style, parent)
    {
    }
};

class LUMORA_EXPORT PrivacyStatementLink final : public LegalDocumentLink {
public:
    PrivacyStatementLink(const QString& text, LinkTextStyle style, QWidget* parent = nullptr)
        : LegalDocumentLink(LegalDocument::privacyStatement, text, style, parent)
    {
    }
};

} // namespace lumora::app
