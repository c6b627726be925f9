#include "app/qor_app/UI/Widget/TextDirection.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QWidget>

namespace lumora::app {

void LabelTextDirection::install(QWidget* root, Qt::LayoutDirection direction)
{
    if (root == nullptr || direction != Qt::RightToLeft)
        return;
    new LabelTextDirection(root, direction);
}

LabelTextDirection::LabelTextDirection(QWidget* root, Qt::LayoutDirection direction)
    : QObject(root), m_root(root), m_direction(direction)
{
    for (QLabel* label : root->findChildren<QLabel*>())
        label->setLayoutDirection(direction);
    // Labels made later are caught when they are polished or shown: a label
    // measured before its box is placed under the root is polished outside it.
    QCoreApplication::instance()->installEventFilter(this);
}

bool LabelTextDirection::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Polish || event->type() == QEvent::Show) {
        auto* label = qobject_cast<QLabel*>(watched);
        if (label != nullptr && label->layoutDirection() != m_direction && m_root->isAncestorOf(label))
            label->setLayoutDirection(m_direction);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace lumora::app
