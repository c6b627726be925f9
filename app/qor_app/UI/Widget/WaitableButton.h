#pragma once
// The waitable buttons: filled push buttons that lock themselves the moment
// they are pressed, run their action 100 ms later and stay locked until the
// connection state moves on (Connect: past `connecting`; Cancel: past
// `canceling`; Disconnect: never, until its host replaces it).
#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QPointer>

#include "Base/LumoraExport.h"
#include "app/qor_app/UI/State/StateNotifier.h"


namespace lumora::app {

class ColouredText;
class WaitableButton;

// The live state of one waitable button: the waiting flag.
class LUMORA_EXPORT WaitableButtonState {
public:
    static constexpr int actionDelayMilliseconds = 100;

    explicit WaitableButtonState(WaitableButton& button) : m_button(button) {}
    virtual ~WaitableButtonState();

    bool isWaiting() const { return m_waiting; }
    // The press handler of an enabled button.
    void onPressed();
    // Registers the listener that clears the waiting flag; the registration
    // lasts until the next call or the end of the button.
    virtual void setupListener(ProviderRef& ref) = 0;

protected:
    void clearWaiting();

    WaitableButton& m_button;
    bool m_waiting = false;
};

class LUMORA_EXPORT WaitableConnectButtonState final : public WaitableButtonState {
public:
    using WaitableButtonState::WaitableButtonState;
    void setupListener(ProviderRef& ref) override;
};

class LUMORA_EXPORT WaitableCancelButtonState final : public WaitableButtonState {
public:
    using WaitableButtonState::WaitableButtonState;
    void setupListener(ProviderRef& ref) override;
};

class LUMORA_EXPORT WaitableDisconnectButtonState final : public WaitableButtonState {
public:
    using WaitableButtonState::WaitableButtonState;
    // The Disconnect kind never unlocks: nothing is registered.
    void setupListener(ProviderRef&) override {}
};

// Background colours, first matching state wins.
struct WaitableButtonColours {
    uint32_t pressed, hover, disabled, normal;
};

class LUMORA_EXPORT WaitableButton : public QAbstractButton {
public:
    ~WaitableButton() override;

    const std::function<void()>& action() const { return m_action; }
    WaitableButtonState& state() { return *m_state; }
    const WaitableButtonColours& colours() const { return m_colours; }
    // The background colour the button shows now.
    uint32_t currentBackground() const;
    // The label's colour now: white, 0xFFE0E0E0 while disabled.
    uint32_t currentLabelColour() const;
    // Makes the button reflect its waiting flag and action.
    void refresh();

    QSize sizeHint() const override;

protected:
    WaitableButton(ProviderContainer& container, std::function<void()> action, const QString& label,
                   WaitableButtonColours colours, QWidget* parent);
    // Called by the kind's constructor once its state exists.
    void attachState(std::unique_ptr<WaitableButtonState> state, bool listens);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    ProviderRef m_ref;
    std::function<void()> m_action;
    WaitableButtonColours m_colours;
    ColouredText* m_label;
    std::unique_ptr<WaitableButtonState> m_state;
};

class LUMORA_EXPORT WaitableConnectButton final : public WaitableButton {
public:
    static constexpr WaitableButtonColours colourTable{0xFF1B30B9, 0xFF6573FF, 0xFFB3B3FF, 0xFF475FFF};
    WaitableConnectButton(ProviderContainer& container, std::function<void()> action, const QString& label,
                          QWidget* parent = nullptr);
};

class LUMORA_EXPORT WaitableCancelButton final : public WaitableButton {
public:
    static constexpr WaitableButtonColours colourTable{0xFF1B30B9, 0xFF6573FF, 0xFFB3B3FF, 0xFF475FFF};
    WaitableCancelButton(ProviderContainer& container, std::function<void()> action, const QString& label,
                         QWidget* parent = nullptr);
};

class LUMORA_EXPORT WaitableDisconnectButton final : public WaitableButton {
public:
    static constexpr WaitableButtonColours colourTable{0xFFD32100, 0xFFFF7333, 0xFFFFB399, 0xFFFF5001};
    WaitableDisconnectButton(ProviderContainer& container, std::function<void()> action, const QString& label,
                             QWidget* parent = nullptr);
};

} // namespace lumora::app
