/*
 * Builds widgets shared by the connection dialogs. DialogButtonPair keeps one button row in a
 * vertical layout. When its enable flags change, it discards the row and builds new Cancel and OK
 * buttons, binding each action only if that button's flag is on. CloseDialogOf ends a dialog
 * through its hosting route.
 */
#include "app/qor_app/UI/Widget/Dialog/ConnectionDialogParts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/qor_app/UI/Widget/Dialog/DialogButtons.h"
#include "app/qor_app/UI/Widget/Dialog/DialogHost.h"
#include "app/qor_app/UI/Widget/Dialog/NotificationDialog.h"
#include "app/qor_app/UI/Widget/LoadingSpinner.h"
#include "app/qor_app/UI/Widget/Theme.h"

namespace lumora::app {

QLabel* MakeDialogText(const QString& text, int pixelSize, uint32_t colour, Qt::Alignment alignment,
                       double letterSpacing)
{
    QLabel* label = MakePlainLabel(text);
    QFont font = AppFont(pixelSize);
    // Zero keeps the font's default spacing; any other value is applied as absolute spacing
    // between letters.
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    label->setFont(font);
    label->setAlignment(alignment);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Argb(colour));
    label->setPalette(palette);
    return label;
}

QWidget* MakeConnectingLine(const QString& text)
{
    auto* line = new QWidget;
    line->setObjectName("ConnectingLine");
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The stretches on both sides centre the spinner and label together as one group.
    row->addStretch(1);
    row->addWidget(new LoadingSpinner(nullptr, 0xFF363535, 22, 1200), 0, Qt::AlignVCenter);
    row->addSpacing(8);
    QLabel* label = MakeDialogText(text, 13, 0xFF363535, Qt::AlignLeft | Qt::AlignVCenter);
    label->setFixedSize(69, 19);
    // One line beside the spinner: it widens for a longer language.
    GrowToText(label, QSize(300, 24));
    row->addWidget(label, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return line;
}

DialogButtonPair::DialogButtonPair(QString cancelLabel, QString okLabel, std::function<void()> onCancel,
                                   std::function<void()> onOk, uint32_t cancelColour)
    : m_cancelLabel(std::move(cancelLabel)), m_okLabel(std::move(okLabel)), m_onCancel(std::move(onCancel)),
      m_onOk(std::move(onOk)), m_cancelColour(cancelColour)
{
    setObjectName("DialogButtonPair");
    // The layout must exist before rebuild, which adds the row through layout().
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void DialogButtonPair::setFlags(bool cancelEnabled, bool okEnabled)
{
    // The constructor's rebuild sets m_built, so later calls with unchanged flags skip rebuilding.
    if (m_built && cancelEnabled == m_cancelEnabled && okEnabled == m_okEnabled)
        return;
    m_cancelEnabled = cancelEnabled;
    m_okEnabled = okEnabled;
    rebuild();
}

void DialogButtonPair::rebuild()
{
    m_built = true;
    if (m_row) {
        m_row->hide();
        // deleteLater defers deletion to the event loop, so a button whose click handler led here
        // stays alive until that handler returns. hide takes the old row off screen at once.
        m_row->deleteLater();
    }
    std::function<void()> cancelAction;
    // A disabled button gets an empty action, so a click that still reaches it runs nothing.
    if (m_cancelEnabled)
        cancelAction = m_onCancel;
    m_cancel = new DialogCancelButtonMac(cancelAction, DialogButtonLabel(m_cancelLabel, m_cancelColour));
    m_cancel->setObjectName("DialogCancelButton");
    m_cancel->setFixedSize(135, 32);
    m_cancel->setEnabled(m_cancelEnabled);
    std::function<void()> okAction;
    if (m_okEnabled)
        okAction = m_onOk;
    m_ok = new DialogOkButtonMac(m_okEnabled, okAction,
                                 DialogButtonLabel(m_okLabel, m_okEnabled ? 0xFFFFFFFF : 0xFFB6B6B6));
    m_ok->setObjectName("DialogOkButton");
    // From here cancelButton() and okButton() return the new buttons; pointers taken earlier
    // belong to the discarded row.
    m_row = DialogButtonArea({m_cancel, m_ok});
    layout()->addWidget(m_row);
}

void CloseDialogOf(QWidget* dialog, int result)
{
    if (DialogRoute* route = RouteOf(dialog))
        route->close(result);
}

} // namespace lumora::app
