#pragma once
// A text scope: holds the text object for everything below one QObject (the
// window's root installs it), so that AppLocalizations::of finds it from any
// page, dialog or widget in that object's tree.
#include "AppLocalizations.h"

#include <QObject>

#include <memory>

namespace qor_app {

class AppLocalizationsScope : public QObject {
public:
    // Installs the scope on `root`, or replaces the text object of the scope
    // already installed there (a locale change). Returns the scope, owned by `root`.
    static AppLocalizationsScope* install(QObject* root, std::shared_ptr<const AppLocalizations> texts);

    // The scope installed directly on `object`, or null.
    static AppLocalizationsScope* on(const QObject* object);

    const AppLocalizations* texts() const { return m_texts.get(); }
    void setTexts(std::shared_ptr<const AppLocalizations> texts) { m_texts = std::move(texts); }

private:
    explicit AppLocalizationsScope(QObject* root, std::shared_ptr<const AppLocalizations> texts);

    std::shared_ptr<const AppLocalizations> m_texts;
};

} // namespace qor_app
