/*
 * Builds the notification dialogs and the frame that other dialogs reuse. AlertDialogFrame is a
 * rounded, painted column whose fixed-size layout sizes it to its parts; DialogButtonArea centres
 * a row of buttons; NotificationContent stacks an icon over a wrapped message. ShowNotification
 * puts these together with an optional Cancel button and an OK button, pushes the frame onto the
 * window's DialogHost, and turns the route's result into a bool that is true only for OK. The free
 * show functions pick the icon and labels. AppDialogService forwards its notification methods to
 * them, while its connection-dialog methods only log an error and return -1, false or nothing.
 */
#include "app/qor_app/UI/Widget/Dialog/NotificationDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "AppLocalizations.h"
#include "app/qor_app/UI/Widget/Assets.h"
#include "app/qor_app/UI/Widget/Dialog/DialogButtons.h"
#include "app/qor_app/UI/Widget/Dialog/DialogHost.h"
#include "app/qor_app/UI/Widget/Theme.h"

namespace lumora::app {

// Maps a type ordinal to an icon: 1 gives the warning icon, anything above 1 the information icon,
// and 0 or below the error icon.
QString NotificationIconAsset(int ordinal)
{
    if (ordinal > 1)
        return "assets/images/information.png";
    if (ordinal == 1)
        return "assets/images/warning.png";
    return "assets/images/error.png";
}

QString InternalErrorMessage(const qor_app::AppLocalizations& texts, ErrorCode code)
{
    // Appends the numeric code after a space; for example, code 42 gives the app-error text
    // followed by " 42".
    return texts.lzdErrStrAppError() + " " + QString::number(static_cast<int>(code));
}

AlertDialogFrame::AlertDialogFrame(QWidget* content, QWidget* buttonArea, QWidget* parent) : QWidget(parent)
{
    setObjectName("AlertDialogFrame");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // SetFixedSize makes the frame take exactly its layout's size hint, which is the size
    // DialogRoute centres.
    column->setSizeConstraint(QLayout::SetFixedSize);
    // Either part may be null; ShowNotification and KeyWordDialog pass null and add their widgets
    // to this layout afterwards.
    if (content)
        column->addWidget(content, 0, Qt::AlignHCenter);
    if (buttonArea)
        column->addWidget(buttonArea, 0, Qt::AlignHCenter);
}

void AlertDialogFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), AppTheme::dialogRadius, AppTheme::dialogRadius);
    // Only the rounded shape is filled, so the barrier shows through at the corners.
    painter.fillPath(shape, Argb(background));
}

QWidget* DialogButtonArea(const QList<QWidget*>& buttons)
{
    auto* area = new QWidget;
    area->setObjectName("DialogButtonArea");
    auto* row = new QHBoxLayout(area);
    // Fixed margins of 21 above and 23 below; the stretches on both sides centre the buttons, with
    // 15 pixels between them.
    row->setContentsMargins(0, 21, 0, 23);
    row->setSpacing(15);
    row->addStretch(1);
    for (QWidget* button : buttons)
        row->addWidget(button);
    row->addStretch(1);
    return area;
}

namespace {

class IconBox : public QWidget {
public:
    explicit IconBox(QString asset) : m_asset(std::move(asset))
    {
        setObjectName("NotificationIcon");
        setFixedSize(40, 40);
    }
    const QString& asset() const { return m_asset; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        DrawAssetPixmap(painter, m_asset, QRectF(rect()));
    }

private:
    QString m_asset;
};

} // namespace

QWidget* NotificationContent(const QString& iconAsset, const QString& message)
{
    auto* block = new QWidget;
    block->setObjectName("NotificationContent");
    block->setFixedWidth(455);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(50, 35, 50, 50);
    column->setSpacing(0);
    auto* icon = new IconBox(iconAsset);
    // The asset path is also stored as a property, so it can be read by name outside the private
    // IconBox type.
    icon->setProperty("asset", iconAsset);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(10);
    QLabel* text = MakePlainLabel(message);
    text->setObjectName("NotificationMessage");
    text->setFont(AppFont(14));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // 355 is the 455 block width minus the two 50-pixel side margins, so the text wraps at the
    // content width.
    text->setFixedWidth(355);
    column->addWidget(text, 0, Qt::AlignHCenter);
    // Set once the label sits in the block, so the colour stays its own.
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, Argb(0xFF363535));
    text->setPalette(palette);
    return block;
}

namespace {

// Builds the dialog's buttons around its route, then pushes and awaits it.
Task<bool> ShowNotification(QWidget* context, QString icon, QString message, std::optional<QString> cancelLabel,
                            QString okLabel)
{
    DialogHost* host = DialogHost::of(context);
    auto* frame = new AlertDialogFrame(nullptr, nullptr);
    // The buttons exist before the route does, so their handlers share this slot, which push
    // fills. Once the route is deleted the QPointer reads null and closeWith does nothing.
    auto route = std::make_shared<QPointer<DialogRoute>>();
    auto closeWith = [route](int result) {
        if (*route)
            (*route)->close(result);
    };
    QList<QWidget*> buttons;
    if (cancelLabel) {
        // Cancel closes with 0 and OK with 1; only 1 turns into true.
        auto* cancel = new DialogCancelButtonMac([closeWith]() { closeWith(0); },
                                                 DialogButtonLabel(*cancelLabel, 0xFF262626));
        cancel->setObjectName("DialogCancelButton");
        // Matches the OK button's 135 x 32 face, because the Cancel button has no size of its own.
        cancel->setFixedSize(135, 32);
        buttons.append(cancel);
    }
    auto* ok = new DialogOkButtonMac(true, [closeWith]() { closeWith(1); }, DialogButtonLabel(okLabel, 0xFFFFFFFF));
    ok->setObjectName("DialogOkButton");
    buttons.append(ok);
    // The frame was built with no parts, so its layout is the bare QVBoxLayout its constructor
    // made.
    auto* layout = static_cast<QVBoxLayout*>(frame->layout());
    layout->addWidget(NotificationContent(icon, message), 0, Qt::AlignHCenter);
    layout->addWidget(DialogButtonArea(buttons), 0, Qt::AlignHCenter);
    // Resized to its final layout size before push, so the route centres it correctly.
    frame->adjustSize();
    *route = host->push(frame);
    Completion<int> completion = (*route)->completion();
    const int result = co_await completion;
    co_return result == 1;
}

} // namespace

Task<bool> showNotificationDialogOneButton(QWidget* context, DialogType type, QString message, bool isPositive)
{
    // Only the positive form exists; every caller passes true or nothing.
    Q_UNUSED(isPositive);
    const auto& texts = TextsOf(context);
    return ShowNotification(context, NotificationIconAsset(static_cast<int>(type)), std::move(message), std::nullopt,
                            texts.lzdBtnOk());
}

Task<bool> showNotificationDialogTwoButton(QWidget* context, QString message, QString cancelLabel, QString okLabel)
{
    // Two-button notifications always use the warning icon, with the cancel label first and the OK
    // label second.
    return ShowNotification(context, NotificationIconAsset(static_cast<int>(DialogType::warning)), std::move(message),
                            std::move(cancelLabel), std::move(okLabel));
}

Task<bool> showInternalErrorNotificationDialog(QWidget* context, ErrorCode code)
{
    const auto& texts = TextsOf(context);
    return ShowNotification(context, NotificationIconAsset(static_cast<int>(DialogType::error)),
                            InternalErrorMessage(texts, code), std::nullopt, texts.lzdBtnOk());
}

Task<int> AppDialogService::showPassPhraseDialog(QWidget*, PjInfoPtr)
{
    // The base service has no connection dialogs: each one logs an error and reports -1, as a
    // cancelled dialog would.
    m_logger.e("The pass-phrase dialog is not available");
    co_return -1;
}

Task<int> AppDialogService::showKeyWordDialog(QWidget*, PjInfoPtr)
{
    m_logger.e("The keyword dialog is not available");
    co_return -1;
}

Task<int> AppDialogService::showSameConnectionCodeListDialog(QWidget*, std::vector<PjInfoPtr>)
{
    m_logger.e("The same-connection-code dialog is not available");
    co_return -1;
}

Task<bool> AppDialogService::showConnectionRestrictionDialog(QWidget*, Logger)
{
    m_logger.e("The connection-restriction dialog is not available");
    // The restriction question is answered with false.
    co_return false;
}

Task<void> AppDialogService::showSatisfactionDialog(QWidget*, Logger)
{
    m_logger.e("The satisfaction survey is not available");
    co_return;
}

Task<bool> AppDialogService::showNotificationDialogOneButton(QWidget* context, DialogType type, std::string text,
                                                             std::optional<bool> isPositive)
{
    // A missing isPositive counts as true; the free function ignores the value either way.
    const bool result = co_await lumora::app::showNotificationDialogOneButton(
        context, type, QString::fromStdString(text), isPositive.value_or(true));
    co_return result;
}

Task<bool> AppDialogService::showNotificationDialogTwoButton(QWidget* context, std::string question,
                                                             std::string firstButton, std::string secondButton)
{
    // firstButton becomes the cancel label and secondButton the OK label, so the result is true
    // only if the second button was pressed.
    const bool result = co_await lumora::app::showNotificationDialogTwoButton(
        context, QString::fromStdString(question), QString::fromStdString(firstButton),
        QString::fromStdString(secondButton));
    co_return result;
}

Task<void> AppDialogService::showInternalErrorNotificationDialog(QWidget* context, ErrorCode code)
{
    // The bool result is dropped; the task simply ends when the dialog closes.
    co_await lumora::app::showInternalErrorNotificationDialog(context, code);
}

} // namespace lumora::app
