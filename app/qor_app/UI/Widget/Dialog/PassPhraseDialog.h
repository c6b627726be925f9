#pragma once
// The pass-phrase dialog: the Wi-Fi pass phrase of a projector's own access
// point. Connect starts the access-point connection itself; the dialog closes
// on its outcome (0 connected, -1 otherwise) and lets the user retry when the
// Wi-Fi change fails. The pass phrase is never logged, and the field's text
// is overwritten when the dialog goes.
#include <QLineEdit>
#include <QWidget>

#include "Base/LumoraExport.h"
#include "app/qor_app/Entity/AppEntities.h"
#include "app/qor_app/UI/State/ConnectionStates.h"
#include "app/qor_app/UI/ViewModel/ViewModelInterfaces.h"
#include "app/qor_app/UI/Widget/Dialog/NotificationDialog.h"
#include "app/qor_app/Utility/Async.h"

class QLabel;

namespace lumora::app {

class AppCheckBox;
class DialogButtonPair;

class LUMORA_EXPORT PassPhraseDialog : public AlertDialogFrame {
public:
    // 63 characters, the engine's pass-phrase buffer of 64 wide characters
    // with its terminator (counted in UTF-16 units, never more characters).
    static constexpr int maxLength = 63;
    static constexpr int delayMilliseconds = 100;

    PassPhraseDialog(PjInfoPtr pjInfo, ConnectionManagerIF& connectionManager, ProviderContainer& container,
                     QWidget* parent = nullptr);
    ~PassPhraseDialog() override;

    QLineEdit* field() const { return m_field; }
    AppCheckBox* checkBox() const { return m_checkBox; }
    DialogButtonPair* buttons() const { return m_buttons; }
    bool connectEnabled() const { return m_connectEnabled; }
    bool cancelEnabled() const { return m_cancelEnabled; }
    bool inputEnabled() const { return m_inputEnabled; }
    bool saveFlag() const { return m_save; }
    bool connecting() const { return m_connecting; }
    bool errorLineVisible() const;
    bool connectingLineVisible() const;

    void pressConnectButton();
    void pressCancelButton();
    void checkBoxChanged(bool value);

private:
    void onStateChanged(const ConnectionState& next);
    void close(int result);
    void wipeField();
    void redraw();

    PjInfoPtr m_pjInfo;
    ConnectionManagerIF& m_connectionManager;
    ProviderRef m_ref;
    QLineEdit* m_field = nullptr;
    AppCheckBox* m_checkBox = nullptr;
    QWidget* m_connectingLine = nullptr;
    QLabel* m_errorLine = nullptr;
    DialogButtonPair* m_buttons = nullptr;
    bool m_connectEnabled = false;
    bool m_cancelEnabled = true;
    bool m_inputEnabled = true;
    bool m_save = true;
    bool m_connecting = false;
    Logger m_logger{"PassPhraseDialog"};
};

LUMORA_EXPORT Task<int> showPassPhraseDialog(QWidget* context, PjInfoPtr pjInfo,
                                             ConnectionManagerIF& connectionManager, ProviderContainer& container);

} // namespace lumora::app
