#pragma once
// The dialog that lists the projectors found for one connection code. OK
// connects to the chosen row; the dialog closes on the outcome (0 connected,
// -1 otherwise). The choice is held as the row's position, so projectors with
// equal names stay apart.
#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QWidget>

#include "Base/LumoraExport.h"
#include "app/qor_app/Entity/AppEntities.h"
#include "app/qor_app/UI/State/ConnectionStates.h"
#include "app/qor_app/UI/ViewModel/ViewModelInterfaces.h"
#include "app/qor_app/UI/Widget/Dialog/NotificationDialog.h"
#include "app/qor_app/Utility/Async.h"

class QScrollArea;
class QVBoxLayout;

namespace lumora::app {

class DialogButtonPair;

namespace same_code {

// A read-only nickname box (150 x 27): the nickname on light blue with a blue
// frame, or the grey placeholder on white with a grey frame.
class LUMORA_EXPORT NicknameTextField : public QWidget {
public:
    NicknameTextField(QString nickname, QString placeholder, QWidget* parent = nullptr);
    bool hasNickname() const { return !m_nickname.isEmpty(); }
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_nickname, m_placeholder;
};

// A 20 x 20 radio button in 0xFF475FFF.
class LUMORA_EXPORT RadioMark : public QAbstractButton {
public:
    explicit RadioMark(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace same_code

class LUMORA_EXPORT SameConnectionCodeListDialog : public AlertDialogFrame {
public:
    static constexpr int rowHeight = 80;

    SameConnectionCodeListDialog(std::vector<PjInfoPtr> pjInfos, ConnectionManagerIF& connectionManager,
                                 ProviderContainer& container, QWidget* parent = nullptr);

    int selectedRow() const { return m_selected; }
    void selectRow(int row);
    bool okEnabled() const { return m_okEnabled; }
    bool cancelEnabled() const { return m_cancelEnabled; }
    DialogButtonPair* buttons() const { return m_buttons; }
    QScrollArea* list() const { return m_list; }
    // The row widgets, in list order.
    const std::vector<QWidget*>& rows() const { return m_rows; }

    void pressOkButton();
    void pressCancelButton();

private:
    void onStateChanged(const ConnectionState& next);
    void rebuildRows();
    void redrawButtons();

    std::vector<PjInfoPtr> m_pjInfos;
    ConnectionManagerIF& m_connectionManager;
    ProviderRef m_ref;
    QScrollArea* m_list = nullptr;
    QWidget* m_rowsHost = nullptr;
    std::vector<QWidget*> m_rows;
    std::vector<same_code::RadioMark*> m_radios;
    DialogButtonPair* m_buttons = nullptr;
    int m_selected = 0;
    bool m_okEnabled = true;
    bool m_cancelEnabled = true;
    // An attempt started by OK that has not ended yet.
    bool m_attempting = false;
    Logger m_logger{"SameConnectionCodeListDialog"};
};

LUMORA_EXPORT Task<int> showSameConnectionCodeListDialog(QWidget* context, std::vector<PjInfoPtr> pjInfos,
                                                         ConnectionManagerIF& connectionManager,
                                                         ProviderContainer& container);

} // namespace lumora::app
