#pragma once
// The IP address entry of the other-connection-methods page: four fields for
// the parts of a dotted-decimal IPv4 address, one Connect or Cancel button and
// a status line that follows the published connection states.
#include <array>
#include <optional>
#include <string>

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include "Base/LumoraExport.h"
#include "app/qor_app/UI/State/ConnectionStates.h"
#include "app/qor_app/UI/ViewModel/ViewModelInterfaces.h"
#include "app/qor_app/Utility/Logger.h"

class QLabel;
class QKeyEvent;

namespace lumora::app {

class WaitableButton;
class HidableCursorStyle;

// One part of the address: a frameless 58 x 44 field, text size 27.
class LUMORA_EXPORT IPAddressSegmentField : public QLineEdit {
public:
    explicit IPAddressSegmentField(QWidget* parent = nullptr);
};

// The tab and its live state (the fields' controllers, focus handles and
// flags live as long as the tab).
class LUMORA_EXPORT IPAddressTab : public QWidget {
public:
    static constexpr int fieldCount = 4;
    static constexpr int maxLength = 3;

    IPAddressTab(ProviderContainer& container, ConnectionManagerIF& connectionManager, Logger logger,
                 GoogleAnalyticsManagerIF& analytics, QWidget* parent = nullptr);
    ~IPAddressTab() override;

    // The four fields, left to right (the text controllers and focus handles).
    const std::array<IPAddressSegmentField*, fieldCount>& ipAddressConnectControllers() const
    {
        return m_fields;
    }
    IPAddressSegmentField* field(int position) const { return m_fields.at(position); }
    // The key listener enclosing the fields (skipped by focus traversal).
    QWidget* rawKeyboardFocusNode() const { return _rawKeyboardFocusNode; }
    bool isConnectEnabled() const { return _isConnectEnabled; }
    bool hideCursor() const { return _hideCursor; }
    // The button shown now (Connect or Cancel) and whether it is Cancel.
    WaitableButton* button() const { return m_button; }
    bool showsCancel() const { return m_showsCancel; }
    bool errorLineVisible() const;
    QString errorLineText() const;
    bool connectingLineVisible() const;

    QString _getInputIPAddress() const;
    // Four parts split at ".", each a decimal integer from 0 to 255.
    static bool _isValidIPAddress(const QString& address);
    // The canonical decimal form of a valid address ("010" becomes "10").
    static std::string CanonicalIPAddress(const QString& address);

    void _pressConnectButton();
    void _pressCancelButton();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* ipAddressTab();
    QWidget* ipAddressInputField();
    void _onSegmentChange(int position, const QString& text);
    void _switchEnableButton();
    void _onKeyEvent(QKeyEvent* event);
    void _moveFocusLeft();
    void _moveFocusRight();
    void _moveFocusPreviousSegmentAndDeleteDigit();
    void _moveCursorToEnd(int position);
    void setHideCursor(bool hide);
    // After the current frame, in the order requested.
    void afterFrame(std::function<void()> work);
    int focusedPosition() const;
    void redraw();
    void placeButton();

    ProviderContainer& m_container;
    ProviderRef m_ref;
    ConnectionManagerIF& m_connectionManager;
    Logger m_logger;
    GoogleAnalyticsManagerIF& m_analytics;
    std::array<IPAddressSegmentField*, fieldCount> m_fields{};
    QWidget* _rawKeyboardFocusNode = nullptr;
    HidableCursorStyle* m_cursorStyle = nullptr;
    bool _isConnectEnabled = false;
    bool _hideCursor = false;
    // The field the caret moved on to by itself after a full part, while
    // nothing was typed there and the focus did not leave it; -1: none.
    int m_movedOnByItselfTo = -1;
    QWidget* m_buttonBox = nullptr;
    WaitableButton* m_button = nullptr;
    bool m_showsCancel = false;
    bool m_buttonEnabled = false;
    QLabel* m_errorLine = nullptr;
    QWidget* m_connectingLine = nullptr;
    // The states of the latest redraw.
    ConnectionState m_drawnState;
    ConnectionMethodState m_drawnMethod = ConnectionMethodState::connectionCode;
};

} // namespace lumora::app
