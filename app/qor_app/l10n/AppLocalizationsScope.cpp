/*
 * Attaches a text object to a QObject tree as a child scope object, and finds it again by walking
 * up from any descendant.
 */
#include "AppLocalizationsScope.h"

namespace qor_app {

AppLocalizationsScope::AppLocalizationsScope(QObject* root, std::shared_ptr<const AppLocalizations> texts)
    : QObject(root), m_texts(std::move(texts))
{
}

AppLocalizationsScope* AppLocalizationsScope::install(QObject* root, std::shared_ptr<const AppLocalizations> texts)
{
    if (AppLocalizationsScope* existing = on(root)) {
        existing->setTexts(std::move(texts));
        return existing;
    }
    // Qt's parent takes ownership, so the scope is deleted together with root.
    return new AppLocalizationsScope(root, std::move(texts));
}

AppLocalizationsScope* AppLocalizationsScope::on(const QObject* object)
{
    if (object == nullptr)
        return nullptr;
    for (QObject* child : object->children()) {
        // Only direct children are searched, and the first scope found wins.
        if (auto* scope = dynamic_cast<AppLocalizationsScope*>(child))
            return scope;
    }
    return nullptr;
}

const AppLocalizations* AppLocalizations::of(const QObject* context)
{
    for (const QObject* object = context; object != nullptr; object = object->parent()) {
        if (const AppLocalizationsScope* scope = AppLocalizationsScope::on(object)) {
            // A scope that holds no text object does not end the search; the lookup goes on to the
            // ancestors.
            if (scope->texts() != nullptr)
                return scope->texts();
        }
    }
    return nullptr;
}

} // namespace qor_app
