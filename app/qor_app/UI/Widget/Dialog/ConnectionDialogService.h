#pragma once
// The application's dialog service with the connection dialogs: the keyword,
// pass-phrase and same-code dialogs (over the connection manager of the body
// that holds the context), the connection-restriction question and the
// satisfaction survey.
#include <functional>

#include "Base/LumoraExport.h"
#include "app/qor_app/UI/Widget/Dialog/NotificationDialog.h"

namespace lumora::app {

class LUMORA_EXPORT ConnectionDialogService : public AppDialogService {
public:
    // Finds the connection manager the dialogs connect through, from the
    // dialog's context (default: the one of the ConnectionManagerHolder, the
    // main window's body, holding it).
    using ManagerOf = std::function<ConnectionManagerIF*(QWidget* context)>;
    explicit ConnectionDialogService(ProviderContainer& container, ManagerOf managerOf = {});

    static ConnectionManagerIF* ManagerOfBody(QWidget* context);

    Task<int> showPassPhraseDialog(QWidget* context, PjInfoPtr pjInfo) override;
    Task<int> showKeyWordDialog(QWidget* context, PjInfoPtr pjInfo) override;
    Task<int> showSameConnectionCodeListDialog(QWidget* context, std::vector<PjInfoPtr> pjInfos) override;
    Task<bool> showConnectionRestrictionDialog(QWidget* context, Logger logger) override;
    Task<void> showSatisfactionDialog(QWidget* context, Logger logger) override;

private:
    ProviderContainer& m_container;
    ManagerOf m_managerOf;
    Logger m_logger{"ConnectionDialogService"};
};

} // namespace lumora::app
