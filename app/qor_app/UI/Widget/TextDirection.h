#pragma once
// Labels run in the direction of the window's language. The window's layout
// stays left to right in every language (its boxes sit where they sit); only
// the text inside a label runs right to left for ar and he, whatever letter
// the text begins with.
#include <QObject>
#include <Qt>

#include "Base/LumoraExport.h"

class QWidget;

namespace lumora::app {

class LUMORA_EXPORT LabelTextDirection : public QObject {
public:
    // Gives every label under `root`, present and future, `direction`;
    // owned by `root`. Left to right needs nothing and installs nothing.
    static void install(QWidget* root, Qt::LayoutDirection direction);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LabelTextDirection(QWidget* root, Qt::LayoutDirection direction);

    QWidget* m_root;
    Qt::LayoutDirection m_direction;
};

} // namespace lumora::app
