#pragma once
// The application's notification dialog in its three forms (one OK button;
// Cancel and OK; the internal-error report), the alert frame every dialog
// shares, and the dialog service the application logic opens dialogs through.
#include <optional>
#include <string>

#include <QString>
#include <QWidget>

#include "Base/LumoraExport.h"
#include "app/qor_app/Entity/AppEntities.h"
#include "app/qor_app/UI/ViewModel/ViewModelInterfaces.h"
#include "app/qor_app/Utility/Async.h"

namespace qor_app {
class AppLocalizations;
}

namespace lumora::app {

// The icon of a notification dialog by the ordinal of its DialogType: above 1
// information, exactly 1 warning, anything else error.
LUMORA_EXPORT QString NotificationIconAsset(int dialogTypeOrdinal);
// `lzdErrStrAppError`, a blank and the code's ordinal ("… 4").
LUMORA_EXPORT QString InternalErrorMessage(const qor_app::AppLocalizations& texts, ErrorCode code);

// The alert frame: 0xFFECECEC, corner radius 6, no outline; the content
// above, the button area below (either may be null).
class LUMORA_EXPORT AlertDialogFrame : public QWidget {
public:
    static constexpr uint32_t background = 0xFFECECEC;
    AlertDialogFrame(QWidget* content, QWidget* buttonArea, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The button area of the alert frame: the buttons in a centred row 15 apart,
// 21 above and 23 below them.
LUMORA_EXPORT QWidget* DialogButtonArea(const QList<QWidget*>& buttons);

// The notification content: a block 455 wide (padding 50/35/50/50) with the
// 40 x 40 icon, a gap of 10 and the message wrapped in 355.
LUMORA_EXPORT QWidget* NotificationContent(const QString& iconAsset, const QString& message);

// The three forms. Each pushes the dialog over the window of `context` and
// completes when one of its buttons closes it: true for OK, false for Cancel.
LUMORA_EXPORT Task<bool> showNotificationDialogOneButton(QWidget* context, DialogType type, QString message,
                                                         bool isPositive = true);
LUMORA_EXPORT Task<bool> showNotificationDialogTwoButton(QWidget* context, QString message, QString cancelLabel,
                                                         QString okLabel);
LUMORA_EXPORT Task<bool> showInternalErrorNotificationDialog(QWidget* context, ErrorCode code);

// The dialogs the application logic opens. The notification forms are built
// here; the connection, restriction and survey dialogs are added by the
// screens that own them (until then they are logged and closed at once with
// -1 or false, the result of a dialog closed without a choice).
class LUMORA_EXPORT AppDialogService : public DialogService {
public:
    Task<int> showPassPhraseDialog(QWidget* context, PjInfoPtr pjInfo) override;
    Task<int> showKeyWordDialog(QWidget* context, PjInfoPtr pjInfo) override;
    Task<int> showSameConnectionCodeListDialog(QWidget* context, std::vector<PjInfoPtr> pjInfos) override;
    Task<bool> showConnectionRestrictionDialog(QWidget* context, Logger logger) override;
    Task<bool> showNotificationDialogOneButton(QWidget* context, DialogType type, std::string text,
                                               std::optional<bool> isPositive = std::nullopt) override;
    Task<bool> showNotificationDialogTwoButton(QWidget* context, std::string question, std::string firstButton,
                                               std::string secondButton) override;
    Task<void> showInternalErrorNotificationDialog(QWidget* context, ErrorCode code) override;
    Task<void> showSatisfactionDialog(QWidget* context, Logger logger) override;

private:
    Logger m_logger{"AppDialogService"};
};

} // namespace lumora::app
