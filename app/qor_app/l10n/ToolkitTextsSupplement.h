#pragma once
// Qt's own texts that the application's windows show (a text field's context
// menu, the buttons of the standard dialogs and of the folder picker) for the
// languages Qt ships no translation file for. Written by the application's
// translators; used only where no "qtbase" file for the language is installed.
#include <QHash>
#include <QString>
#include <QTranslator>

#include <memory>

namespace qor_app {

class ToolkitTextsSupplement : public QTranslator {
public:
    // The supplement for a language code of the text table ("el", "no", ...),
    // or null when the application has none for it.
    static std::unique_ptr<ToolkitTextsSupplement> forLanguage(const QString& languageCode);

    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return m_texts.isEmpty(); }
    QString languageCode() const { return m_language; }

private:
    ToolkitTextsSupplement(QString language, QHash<QString, QString> texts);

    QString m_language;
    // "context\nsource text" -> translation.
    QHash<QString, QString> m_texts;
};

} // namespace qor_app
