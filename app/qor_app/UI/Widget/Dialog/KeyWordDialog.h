#pragma once
// The keyword dialog: four digit boxes for the projector keyword. OK starts
// the connection itself and the dialog closes on its outcome: 0 connected,
// -1 otherwise; a refused keyword clears the boxes and asks again.
#include <array>
#include <string>

#include <QLineEdit>
#include <QWidget>

#include "Base/LumoraExport.h"
#include "app/qor_app/Entity/AppEntities.h"
#include "app/qor_app/UI/State/ConnectionStates.h"
#include "app/qor_app/UI/ViewModel/ViewModelInterfaces.h"
#include "app/qor_app/UI/Widget/Dialog/NotificationDialog.h"
#include "app/qor_app/Utility/Async.h"

class QKeyEvent;
class QLabel;

namespace lumora::app {

class DialogButtonPair;

// The dialog and its live state.
class LUMORA_EXPORT KeyWordDialog : public AlertDialogFrame {
public:
    static constexpr int digitCount = 4;
    static constexpr int okDelayMilliseconds = 100;

    KeyWordDialog(PjInfoPtr pjInfo, ConnectionManagerIF& connectionManager, ProviderContainer& container,
                  QWidget* parent = nullptr);
    ~KeyWordDialog() override;

    // The four digit boxes, box 1 first.
    const std::array<QLineEdit*, digitCount>& textKeywordControllers() const { return _textKeywordControllers; }
    QWidget* keyboardFocusNode() const { return _keyboardFocusNode; }
    std::string getKeyword() const;
    bool okEnabled() const { return m_okEnabled; }
    bool cancelEnabled() const { return m_cancelEnabled; }
    bool connecting() const { return m_connecting; }
    bool errorLineVisible() const;
    bool connectingLineVisible() const;
    DialogButtonPair* buttons() const { return m_buttons; }

    void pressOkButton();
    void pressCancelButton();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _onKeyEvent(QKeyEvent* event);
    void _moveFocusPreviousSegmentAndDeleteDigit();
    void _clearKeyword();
    void onBoxChanged(int position, const QString& text);
    void onStateChanged(const ConnectionState& next);
    void redraw();

    PjInfoPtr m_pjInfo;
    ConnectionManagerIF& m_connectionManager;
    ProviderRef m_ref;
    std::array<QLineEdit*, digitCount> _textKeywordControllers{};
    QWidget* _keyboardFocusNode = nullptr;
    bool m_okEnabled = false;
    bool m_cancelEnabled = true;
    bool m_connecting = false;
    QWidget* m_connectingLine = nullptr;
    QLabel* m_errorLine = nullptr;
    DialogButtonPair* m_buttons = nullptr;
    Logger m_logger{"KeyWordDialog"};
};

// Shows the dialog over the window of `context`; completes with the value it
// closes with (0 connected, -1 otherwise).
LUMORA_EXPORT Task<int> showKeyWordDialog(QWidget* context, PjInfoPtr pjInfo, ConnectionManagerIF& connectionManager,
                                          ProviderContainer& container);

} // namespace lumora::app
