/*
 * Declares the save-folder panel's widgets. HistoryListItem is one tag row that holds its tag, the
 * field it belongs to and a selection callback. TagTextField owns a tag-history manager, filters
 * what is typed, can show a history layer and a message layer, and has a confirm coroutine that
 * takes a flag saying whether the tag came from the list. SaveFolderView holds that field together
 * with a date label, a folder button and a strip widget, and owns its own manager.
 */
#pragma once
// The save-folder panel of the main page: whether a drawing was saved, the
// date part of the day folder, the tag field with its history, and Open.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include "Base/LumoraExport.h"
#include "app/qor_app/UI/State/ConnectionStates.h"
#include "app/qor_app/UI/View/Main/FilteredLineEdit.h"
#include "app/qor_app/UI/View/Main/MainViewServices.h"
#include "app/qor_app/Utility/Logger.h"

class QLabel;

namespace lumora::app {

class ImageButton;
class TimerHandle;

// One row of the tag history list; acts on the press, not the release.
class LUMORA_EXPORT HistoryListItem : public QWidget {
public:
    // The field is held through a QPointer, so once the field is destroyed the row reads it as
    // null instead of a dangling pointer.
    HistoryListItem(QString tag, FilteredLineEdit* field, std::function<void()> onSelected, QWidget* parent = nullptr);
    const QString& tag() const { return m_tag; }
    bool pointerOver() const { return m_over; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString m_tag;
    QPointer<FilteredLineEdit> m_field;
    std::function<void()> m_onSelected;
    // Set on enter and cleared on leave; pointerOver() reports it.
    bool m_over = false;
};

// The characters a tag may not hold (they cannot be part of a folder name).
LUMORA_EXPORT bool HasForbiddenTagCharacter(const QString& text);

class LUMORA_EXPORT TagTextField : public QWidget {
public:
    static constexpr int fieldWidth = 150;
    static constexpr int fieldHeight = 32;
    static constexpr int maxLength = 16;

    // Takes ownership of the history manager. The confirm action receives the tag as a
    // std::string.
    TagTextField(std::unique_ptr<TagHistoryManagerIF> history, std::function<void(std::string)> confirmAction,
                 Logger logger, QWidget* parent = nullptr);
    ~TagTextField() override;

    FilteredLineEdit* edit() const { return m_edit; }
    bool confirmed() const { return m_confirmed; }
    const std::vector<std::string>& tagHistory() const { return m_tagHistory; }
    QWidget* historyLayer() const { return m_historyLayer; }
    QWidget* messageLayer() const { return m_messageLayer; }

    // The list height for n tags.
    static int HistoryListHeight(size_t tags);

    // Takes both the edited text and the last accepted text, so a result can fall back to the
    // accepted text.
    FilterResult checkAndRemoveForbiddenWords(const QString& edited, const QString& accepted);
    void _showMessageTooltip();
    void _hideMessageTooltip();
    void _handleFocusChange(bool focused);
    void _showHistoryList();
    void _hideHistoryList();
    // A coroutine. fromList tells a pick from the history list apart from typed text.
    Task<void> confirm(bool fromList);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Task<void> loadHistory();

    // Owned by the field and destroyed with it.
    std::unique_ptr<TagHistoryManagerIF> m_history;
    std::function<void(std::string)> m_confirmAction;
    Logger m_logger;
    FilteredLineEdit* m_edit;
    // The layers are QPointers, so each one may be destroyed on its own and then reads as null.
    QPointer<QWidget> m_historyLayer;
    QPointer<QWidget> m_messageLayer;
    bool m_confirmed = false;
    std::vector<std::string> m_tagHistory;
    // The two timers are held through shared_ptr handles, so the message timer and the list-hiding
    // timer can be kept or replaced separately.
    std::shared_ptr<TimerHandle> m_messageTimer;
    std::shared_ptr<TimerHandle> m_hideListTimer;
};

class LUMORA_EXPORT SaveFolderView : public QWidget {
public:
    SaveFolderView(ProviderContainer& container, MainViewServices services, QWidget* parent = nullptr);
    ~SaveFolderView() override;

    bool _isEntered() const { return m_entered; }
    TagTextField* tagField() const { return m_tag; }
    QString dateText() const;
    QString folderPicture() const;
    QWidget* strip() const { return m_strip; }
    void pressOpen();
    void setEntered(bool entered);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    ProviderRef m_ref;
    MainViewServices m_services;
    Logger m_logger{"SaveFolderView"};
    // The panel owns its manager through a unique_ptr.
    std::unique_ptr<SaveFolderViewMangerIF> _saveFolderViewManger;
    bool m_entered = false;
    QWidget* m_strip;
    ImageButton* m_folder;
    QLabel* m_date;
    TagTextField* m_tag;
};

} // namespace lumora::app
