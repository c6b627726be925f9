#pragma once
// Finds widgets by their C++ type. The UI classes carry no meta-object of
// their own, so QObject::findChildren<T> would match any QWidget; these use
// dynamic_cast instead.
#include <QList>
#include <QObject>

namespace lumora::app {

template<class T>
QList<T*> ChildrenOfType(const QObject* parent, bool recursive = true)
{
    QList<T*> found;
    for (QObject* child : parent->children()) {
        if (auto* typed = dynamic_cast<T*>(child))
            found.append(typed);
        if (recursive)
            found.append(ChildrenOfType<T>(child, true));
    }
    return found;
}

template<class T>
T* ChildOfType(const QObject* parent)
{
    const QList<T*> found = ChildrenOfType<T>(parent);
    return found.isEmpty() ? nullptr : found.first();
}

} // namespace lumora::app
