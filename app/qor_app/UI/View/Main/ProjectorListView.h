/*
 * Declares the projector list and the widgets it is built from. ProjectorListView keeps one
 * SlideInBox per row in m_slots, ordered by position, and each box clips one
 * ConnectionHistoryListItem. Each item is tied to an entry id and holds a ProviderRef, a
 * connection manager, the view services, an optional history-list manager and a settings manager.
 * Its pin, share, nickname and action-button children report that state. PinButton and
 * ShareScreenButton each carry one flag, set by their constructor, and paint themselves from it.
 */
#pragma once
// The connection history list of the main page and its rows: connect,
// cancel, disconnect, share, pin and nickname per projector.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include "Base/LumoraExport.h"
#include "app/qor_app/UI/State/ConnectionStates.h"
#include "app/qor_app/UI/State/ManagedConnectionInfoListState.h"
#include "app/qor_app/UI/View/Main/FilteredLineEdit.h"
#include "app/qor_app/UI/View/Main/MainViewServices.h"
#include "app/qor_app/Utility/Logger.h"

class QLabel;
class QVBoxLayout;
class QVariantAnimation;

namespace lumora::app {

class WaitableButton;
class LoadingSpinner;

// A self-painted button whose look follows the pinned flag and asset(), and whose tap runs onTap.
class LUMORA_EXPORT PinButton : public QAbstractButton {
public:
    PinButton(bool pinned, std::function<void()> onTap, QWidget* parent = nullptr);
    bool pinned() const { return m_pinned; }
    QString asset() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_pinned;
};

// A self-painted button whose look and label() follow the sharing flag, and whose tap runs onTap.
class LUMORA_EXPORT ShareScreenButton : public QAbstractButton {
public:
    ShareScreenButton(bool sharing, std::function<void()> onTap, QWidget* parent = nullptr);
    bool sharing() const { return m_sharing; }
    QString label() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_sharing;
};

// The nickname box: 16 user-perceived characters at most; the saved name is
// shown centred on light blue while the box has no focus.
class LUMORA_EXPORT NicknameTextField : public QWidget {
public:
    static constexpr int maxGraphemes = 16;
    explicit NicknameTextField(QWidget* parent = nullptr);
    ~NicknameTextField() override;

    FilteredLineEdit* edit() const { return m_edit; }
    bool nameShown() const { return m_nameShown; }
    bool empty() const { return m_empty; }
    void setRowExpanded(bool expanded);
    // Empty until a caller assigns it; it is given the new focus state.
    std::function<void(bool focused)> onFocusChanged;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Recomputes m_nameShown and m_empty, the two flags the getters above report.
    void updateFlags();

    FilteredLineEdit* m_edit;
    bool m_nameShown = false;
    bool m_empty = true;
    bool m_rowExpanded = false;
};

class LUMORA_EXPORT ConnectionHistoryListItem : public QWidget {
public:
    // Row heights for the collapsed and the expanded state that expanded() reports; expanding adds
    // 27.
    static constexpr int collapsedHeight = 95;
    static constexpr int expandedHeight = 122;

    // The connection manager is held by reference, so it must outlive the row. The services are
    // taken by value and kept in m_services.
    ConnectionHistoryListItem(int entryId, ProviderContainer& container, ConnectionManagerIF& connectionManager,
                              MainViewServices services, QWidget* parent = nullptr);
    ~ConnectionHistoryListItem() override;

    int entryId() const { return m_entryId; }
    // A rebuild with a new entry id: the after-frame check runs again.
    void setEntryId(int entryId);

    // Seen by tests.
    bool expanded() const { return m_expanded; }
    bool pointerInside() const { return m_pointerInside; }
    uint32_t _pjListColor() const { return m_color; }
    WaitableButton* button() const { return m_button; }
    bool buttonShown() const;
    bool connectedShown() const;
    ShareScreenButton* shareButton() const { return m_share; }
    NicknameTextField* nickname() const { return m_nickname; }
    bool progressShown() const;
    QString errorShown() const;
    QString projectorName() const;
    bool hasPinButton() const { return m_pin != nullptr; }
    // True once _connectionHistoryListManager holds a manager. Until then it is a null shared_ptr.
    bool hasManager() const { return _connectionHistoryListManager != nullptr; }

    std::optional<ManagedConnectionInfo> _getManagedConnectionInfo();
    std::optional<ConnectionListState> _getConnectionState();
    void _focus();
    void _unFocus();
    void _addCallbackforFocusWhenConnected();
    Task<void> _setOptionParam();
    void _setNickname();
    void _pressConnectButton();
    void _pressCancelButton();
    void _pressDisconnectButton();
    void _onPressedShareScreenButton();
    void _onPressedPinButton();
    void _updateNickname(bool focused);
    void _unFocusNickname(bool focused);
    void pointerEntered();
    void pointerLeft();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // A coroutine; its result is the manager that hasManager() checks for.
    Task<void> createConnectionHistoryListManager();
    void onListChanged(const std::vector<ManagedConnectionInfo>& list);
    void refresh();
    std::string logLine(const char* suffix) const;

    int m_entryId;
    ProviderRef m_ref;
    ConnectionManagerIF& m_connectionManager;
    MainViewServices m_services;
    // Every row logs under the same fixed name. logLine builds the per-row text that goes with it.
    Logger _logger{"ConnectionHistoryListItem"};
    std::shared_ptr<ConnectionHistoryListManagerIF> _connectionHistoryListManager;
    std::shared_ptr<SettingViewManagerIF> m_settings;

    uint32_t m_color;
    bool m_expanded = false;
    bool m_disconnectRequested = false;
    bool m_cancelEnabled = true;
    bool m_pinned = false;
    bool m_showHistory = false;
    bool m_connectAndProject = false;
    bool m_pointerInside = false;

    QWidget* m_pinSlot;
    // Null by default. hasPinButton tests this pointer, and m_share is likewise null until it is
    // made.
    PinButton* m_pin = nullptr;
    QLabel* m_pinPicture = nullptr;
    QLabel* m_name;
    ShareScreenButton* m_share = nullptr;
    QWidget* m_shareSlot;
    QLabel* m_date;
    QLabel* m_connected;
    NicknameTextField* m_nickname;
    QWidget* m_buttonArea;
    WaitableButton* m_button = nullptr;
    // Starts at -1, together with m_buttonHasAction false. Both describe the current m_button.
    int m_buttonKind = -1;
    bool m_buttonHasAction = false;
    QWidget* m_strip;
    QWidget* m_progress;
    QLabel* m_error;
};

// Clips a row and slides it in from one row height above.
class LUMORA_EXPORT SlideInBox : public QWidget {
public:
    // The duration is that of the slide-in animation that animation() exposes.
    SlideInBox(QWidget* row, std::chrono::milliseconds duration, QWidget* parent = nullptr);
    QWidget* row() const { return m_row; }
    QVariantAnimation* animation() const { return m_animation; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    QWidget* m_row;
    QVariantAnimation* m_animation = nullptr;
    // Starts at 1.0.
    double m_progress = 1.0;
};

class LUMORA_EXPORT ProjectorListView : public QWidget {
public:
    // The services default to an empty MainViewServices. As with the rows, the connection manager
    // is kept by reference.
    ProjectorListView(ProviderContainer& container, ConnectionManagerIF& connectionManager,
                      MainViewServices services = {}, QWidget* parent = nullptr);
    ~ProjectorListView() override;

    std::vector<ConnectionHistoryListItem*> rows() const;
    // Position indexes m_slots, top row first.
    SlideInBox* slotAt(int position) const;

protected:
    bool event(QEvent* event) override;

private:
    // The title and the first rows, read in the texts of the window the
    // list is in: at once when made under it, else once it is placed there.
    void fillWithTexts();
    void insertRow(int position, std::chrono::milliseconds duration);
    void removeRow(int position);
    void syncRows();
    SlideInBox* makeSlot(int entryId, std::chrono::milliseconds duration);

    ProviderRef m_ref;
    ConnectionManagerIF& m_connectionManager;
    MainViewServices m_services;
    QVBoxLayout* m_rowsLayout;
    QLabel* m_title;
    bool m_filled = false;
    std::vector<SlideInBox*> m_slots;
};

} // namespace lumora::app
