#pragma once
// Pieces the connection dialogs share: the "Connecting..." line, coloured
// text boxes, and the Cancel/OK button pair rebuilt from the dialog's flags.
#include <functional>

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "Base/LumoraExport.h"

namespace lumora::app {

class DialogCancelButtonMac;
class DialogOkButtonMac;
class DialogRoute;

// The spinner (22, 0xFF363535, 1.2 s), a gap of 8.2 and "Connecting..." at 13
// in a 69 x 19 box, centred in its row.
LUMORA_EXPORT QWidget* MakeConnectingLine(const QString& text);

// A plain-text label in `colour` at `pixelSize`.
LUMORA_EXPORT QLabel* MakeDialogText(const QString& text, int pixelSize, uint32_t colour,
                                     Qt::Alignment alignment = Qt::AlignCenter, double letterSpacing = 0);

// Cancel (135 x 32), a gap of 15, OK (135 x 32), centred with 21 above and 23
// below. Each button reacts only while its flag is on; the OK label is white
// while OK is enabled and 0xFFB6B6B6 otherwise.
class LUMORA_EXPORT DialogButtonPair : public QWidget {
public:
    DialogButtonPair(QString cancelLabel, QString okLabel, std::function<void()> onCancel,
                     std::function<void()> onOk, uint32_t cancelColour = 0xFF262626);
    void setFlags(bool cancelEnabled, bool okEnabled);
    DialogCancelButtonMac* cancelButton() const { return m_cancel; }
    DialogOkButtonMac* okButton() const { return m_ok; }
    bool cancelEnabled() const { return m_cancelEnabled; }
    bool okEnabled() const { return m_okEnabled; }

private:
    void rebuild();

    QString m_cancelLabel, m_okLabel;
    std::function<void()> m_onCancel, m_onOk;
    uint32_t m_cancelColour;
    bool m_cancelEnabled = true;
    bool m_okEnabled = true;
    bool m_built = false;
    QWidget* m_row = nullptr;
    DialogCancelButtonMac* m_cancel = nullptr;
    DialogOkButtonMac* m_ok = nullptr;
};

// Closes the route that holds `dialog` with `result` (once).
LUMORA_EXPORT void CloseDialogOf(QWidget* dialog, int result);

} // namespace lumora::app
