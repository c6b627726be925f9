/*
 * Declares the two widgets of the main page's connection-code entry: a fixed 230 by 43 field that
 * wraps a FilteredLineEdit with a hint label, and the 530-wide panel that owns that field, a
 * WaitableButton and status, error and progress widgets. The field calls its stored Enter action
 * when Enter is pressed, and the panel passes it the history and expansion state through
 * setSurroundings. The panel holds a ProviderRef and the connection manager, handles connection
 * states in onConnectionState, and takes its lock from the page through setLocked.
 */
#pragma once
// The connection-code entry of the main page: the pill field, Connect or
// Cancel, the progress row and the message of a failed code attempt.
#include <functional>

#include <QPointer>
#include <QWidget>

#include "Base/LumoraExport.h"
#include "app/qor_app/UI/State/ConnectionStates.h"
#include "app/qor_app/UI/View/Main/FilteredLineEdit.h"
#include "app/qor_app/UI/View/Main/MainViewServices.h"
#include "app/qor_app/Utility/Logger.h"

class QLabel;

namespace lumora::app {

class FitTextLabel;
class WaitableButton;

// Paints and lays out its own edit, so its width and height come from the two constants rather
// than from the edit's size hint.
class LUMORA_EXPORT ConnectionCodeField : public QWidget {
public:
    static constexpr int fieldWidth = 230;
    static constexpr int fieldHeight = 43;

    // The Enter action is the panel's Connect action.
    ConnectionCodeField(std::function<void()> enterAction, QWidget* parent = nullptr);

    FilteredLineEdit* edit() const { return m_edit; }
    bool showHint() const { return m_showHint; }
    // What the panel passes on each rebuild.
    void setSurroundings(bool historyVisible, bool expanded);
    void onConnected();
    void _updateHintVisibility();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutEdit();
    void pressEnter();

    std::function<void()> m_enterAction;
    FilteredLineEdit* m_edit;
    FitTextLabel* m_hint;
    bool m_showHint = false;
    bool m_historyVisible = false;
    bool m_expanded = false;
};

class LUMORA_EXPORT ConnectionCodeView : public QWidget {
public:
    static constexpr int panelWidth = 530;

    // `locked` is only the starting value; the main page constructs the panel unlocked and sets
    // the lock afterwards through setLocked.
    ConnectionCodeView(ProviderContainer& container, ConnectionManagerIF& connectionManager, bool locked,
                       Logger logger, MainViewServices services = {}, QWidget* parent = nullptr);
    ~ConnectionCodeView() override;

    // The main page calls this on each of its refreshes with its current lock, so a repeated value
    // has to be harmless.
    void setLocked(bool locked);

    // Seen by tests.
    bool expanded() const { return m_expanded; }
    bool hovered() const { return m_hovered; }
    bool connectEnabled() const { return m_connectEnabled; }
    bool cancelEnabled() const { return m_cancelEnabled; }
    uint32_t _connectionCodeContainerColor() const { return m_containerColor; }
    ConnectionCodeField* field() const { return m_field; }
    FilteredLineEdit* _connectionCodeController() const { return m_field->edit(); }
    WaitableButton* button() const { return m_button; }
    bool showsCancel() const;
    bool showsProgress() const;
    QString errorText() const;
    bool errorShown() const;

    void _focus();
    void _unFocus();
    void _pressConnectButton();
    void _pressCancelButton();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void afterFirstFrame();
    void onConnectionState(const ConnectionState& state);
    void _switchEnableButton(const QString& text);
    void _switchFocusColor(bool focused);
    bool codeConnectionRunning();
    bool codeRequestWaiting();
    void giveFocus();
    void takeFocus();
    void refresh();

    ProviderRef m_ref;
    // Held by reference, so the manager must outlive the panel.
    ConnectionManagerIF& m_connectionManager;
    bool m_locked;
    Logger m_logger;
    MainViewServices m_services;

    uint32_t m_containerColor;
    bool m_expanded = false;
    bool m_hovered = false;
    bool m_connectEnabled = false;
    // Cancel starts enabled while Connect starts disabled, before any state has been received.
    bool m_cancelEnabled = true;
    // Remembers the method of the last handled state, starting from the connection-code method.
    ConnectionMethodState m_lastMethod = ConnectionMethodState::connectionCode;

    ConnectionCodeField* m_field;
    QWidget* m_instruction;
    QWidget* m_instructionGap;
    QWidget* m_buttonArea;
    WaitableButton* m_button = nullptr;
    int m_buttonKind = -1;
    bool m_buttonEnabled = false;
    QWidget* m_status;
    QLabel* m_error;
    QWidget* m_progress;
};

} // namespace lumora::app
