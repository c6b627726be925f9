/*
 * Implements the dialog service's connection dialogs. It finds the connection manager for the
 * calling widget and forwards to the free show functions with that manager and the provider
 * container. If the manager or projector is missing, it logs and returns -1 instead of opening the
 * dialog.
 */
#include "app/qor_app/UI/Widget/Dialog/ConnectionDialogService.h"

#include "app/qor_app/UI/Widget/Dialog/KeyWordDialog.h"
#include "app/qor_app/UI/Widget/Dialog/PassPhraseDialog.h"
#include "app/qor_app/UI/Widget/Dialog/SameConnectionCodeListDialog.h"
#include "app/qor_app/UI/Widget/Dialog/SurveyDialogs.h"

namespace lumora::app {

ConnectionDialogService::ConnectionDialogService(ProviderContainer& container, ManagerOf managerOf)
    : m_container(container), m_managerOf(managerOf ? std::move(managerOf) : ManagerOf(ManagerOfBody))
{
}

ConnectionManagerIF* ConnectionDialogService::ManagerOfBody(QWidget* context)
{
    // Walks up from context through its parent widgets. The nearest ConnectionManagerHolder
    // answers, and null comes back when there is none or context is null.
    for (QWidget* widget = context; widget; widget = widget->parentWidget()) {
        if (auto* holder = dynamic_cast<ConnectionManagerHolder*>(widget))
            return holder->connectionManager();
    }
    return nullptr;
}

Task<int> ConnectionDialogService::showPassPhraseDialog(QWidget* context, PjInfoPtr pjInfo)
{
    ConnectionManagerIF* manager = m_managerOf(context);
    if (!manager || !pjInfo) {
        m_logger.e("The pass-phrase dialog has no connection manager or projector");
        co_return -1;
    }
    // Qualified so the free function is called, because unqualified lookup would find this member
    // first.
    const int result = co_await lumora::app::showPassPhraseDialog(context, std::move(pjInfo), *manager, m_container);
    co_return result;
}

Task<int> ConnectionDialogService::showKeyWordDialog(QWidget* context, PjInfoPtr pjInfo)
{
    ConnectionManagerIF* manager = m_managerOf(context);
    if (!manager || !pjInfo) {
        m_logger.e("The keyword dialog has no connection manager or projector");
        co_return -1;
    }
    const int result = co_await lumora::app::showKeyWordDialog(context, std::move(pjInfo), *manager, m_container);
    co_return result;
}

Task<int> ConnectionDialogService::showSameConnectionCodeListDialog(QWidget* context, std::vector<PjInfoPtr> pjInfos)
{
    ConnectionManagerIF* manager = m_managerOf(context);
    // Null entries are dropped first. For example, {a, null} shows a list with only a, while an
    // all-null list becomes empty and returns -1.
    std::erase(pjInfos, nullptr);
    if (!manager || pjInfos.empty()) {
        m_logger.e("The same-connection-code dialog has no connection manager or projectors");
        co_return -1;
    }
    const int result =
        co_await lumora::app::showSameConnectionCodeListDialog(context, std::move(pjInfos), *manager, m_container);
    co_return result;
}

Task<bool> ConnectionDialogService::showConnectionRestrictionDialog(QWidget* context, Logger logger)
{
    // Needs no connection manager, so it forwards straight away.
    const bool result = co_await lumora::app::showConnectionRestrictionDialog(context, std::move(logger));
    co_return result;
}

Task<void> ConnectionDialogService::showSatisfactionDialog(QWidget* context, Logger logger)
{
    co_await lumora::app::showSatisfactionDialog(context, std::move(logger));
}

} // namespace lumora::app
