/*
 * Shows the connection history as a scrolling column of SlideInBox slots, each wrapping one
 * ConnectionHistoryListItem that shows the entry of connectionHistoryListProvider whose index
 * matches its id. A row rebuilds its pin, share and action controls in refresh() from three
 * providers (the list, the disconnect button state and the sharing state) and from its own expand,
 * hover and cancel flags. ProjectorListView follows the list through a listener that calls
 * syncRows. It also sets the list notifier's insertItem and removeItem hooks in its constructor
 * and clears them in its destructor. insertRow swaps the row that syncRows already made for one
 * that slides in. PinButton, ShareScreenButton and NicknameTextField are the painted controls
 * placed inside each row.
 */
#include "app/qor_app/UI/View/Main/ProjectorListView.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include "AppLocalizations.h"
#include "app/qor_app/UI/Widget/Assets.h"
#include "app/qor_app/UI/Widget/LoadingSpinner.h"
#include "app/qor_app/UI/Widget/Theme.h"
#include "app/qor_app/UI/Widget/WaitableButton.h"

namespace lumora::app {

namespace {

using LS = ConnectionListState;

// These are the four states in which a row stays expanded after the pointer leaves; _unFocus
// returns early for each of them.
bool StaysExpanded(LS state)
{
    return state == LS::connected || state == LS::connecting || state == LS::disconnecting || state == LS::canceling;
}

// Makes a plain label with the app font and a transparent background; the colour is a CSS colour
// string such as "#5F5F5F".
QLabel* TextLabel(const QString& text, int size, int weight, const char* colour, QWidget* parent)
{
    auto* label = MakePlainLabel(text, parent);
    label->setFont(AppFont(size, weight));
    label->setStyleSheet(QString("color: %1; background: transparent;").arg(colour));
    return label;
}

} // namespace

// ---- PinButton

PinButton::PinButton(bool pinned, std::function<void()> onTap, QWidget* parent) : QAbstractButton(parent), m_pinned(pinned)
{
    // This is the same 60 by 32 as the row's m_pinSlot, so the button fills the slot it is
    // parented to.
    setFixedSize(60, 32);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // The callback is moved into the lambda, and an empty one is skipped, so clicking a button
    // built without an action does nothing.
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)]() {
        if (onTap)
            onTap();
    });
}

QString PinButton::asset() const
{
    return m_pinned ? "assets/images/pinning_select.png" : "assets/images/pinning.png";
}

void PinButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The whole button is the picture; the pinned state only chooses which asset is drawn.
    DrawAssetPixmap(painter, asset(), QRectF(rect()));
}

// ---- ShareScreenButton

ShareScreenButton::ShareScreenButton(bool sharing, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), m_sharing(sharing)
{
    // This is the same 160 by 28 as the row's m_shareSlot.
    setFixedSize(160, 28);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)]() {
        if (onTap)
            onTap();
    });
}

QString ShareScreenButton::label() const
{
    // The label names what a press will do: stop while sharing, share otherwise.
    return m_sharing ? TextsOf(this).lzdStrToolBarTlcpStop() : TextsOf(this).lzdBtnShare();
}

void ShareScreenButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    // A radius of 14 on a 28 high button gives fully round ends.
    pill.addRoundedRect(QRectF(rect()), 14, 14);
    painter.fillPath(pill, Argb(m_sharing ? 0xFFFEC0C0 : 0xFFABDAF9));
    painter.setFont(AppFont(14));
    painter.setPen(Argb(0xFF000000));
    // The text is centred in the width left over beside the 28 px circle drawn at the right end.
    painter.drawText(QRect(0, 0, width() - 28, height()), Qt::AlignCenter, label());
    const QRectF circle(width() - 28, 0, 28, 28);
    painter.setBrush(Argb(m_sharing ? 0xFFFF5050 : 0xFF40ACF3));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(circle);
    // The 24 px icon is inset by 2 on each side, which centres it in the 28 px circle.
    DrawAssetPixmap(painter,
                    m_sharing ? "assets/images/stopShare.png" : "assets/images/startShare.png", QRectF(width() - 26, 2, 24, 24));
}

// ---- NicknameTextField

NicknameTextField::NicknameTextField(QWidget* parent) : QWidget(parent)
{
    setFixedSize(150, 27);
    // An edit that would go over maxGraphemes, as counted by GraphemeCount, is rejected by
    // returning the previously accepted text; both results pass -1 as the second value.
    m_edit = new FilteredLineEdit(
        [](const QString& edited, const QString& accepted) -> FilterResult {
            if (GraphemeCount(edited) > maxGraphemes)
                return {accepted, -1};
            return {edited, -1};
        },
        this);
    m_edit->setGeometry(0, 0, 150, 27);
    m_edit->setFont(AppFont(16, 500));
    m_edit->setFrame(false);
    m_edit->setTextMargins(6, 3, 10, 3);
    // Both accepting the text and changing focus recompute the drawn state; focus changes are also
    // passed on to the owner's onFocusChanged.
    m_edit->onAccepted = [this](const QString&) { updateFlags(); };
    m_edit->onFocusChanged = [this](bool focused) {
        updateFlags();
        if (onFocusChanged)
            onFocusChanged(focused);
    };
    // This sets the starting flags, so an empty field paints the hint from its first frame.
    updateFlags();
}

NicknameTextField::~NicknameTextField()
{
    // Child widgets are deleted by the QWidget base destructor, which runs after this body. The
    // callbacks capture this, so they are cleared first; that way a focus event during teardown
    // cannot reach a half-destroyed field.
    m_edit->onAccepted = nullptr;
    m_edit->onFocusChanged = nullptr;
}

void NicknameTextField::setRowExpanded(bool expanded)
{
    // The expanded flag only affects whether paintEvent draws the outline.
    m_rowExpanded = expanded;
    update();
}

void NicknameTextField::updateFlags()
{
    const bool focused = m_edit->hasFocus();
    m_empty = m_edit->text().isEmpty();
    // The centred name is painted only when the field is unfocused and holds text; while it is
    // being edited, the line edit shows its own text.
    m_nameShown = !focused && !m_empty;
    // The typed text is invisible while the centred name is drawn.
    m_edit->setStyleSheet(QString("QLineEdit { background: transparent; color: %1; }")
                              .arg(m_nameShown ? "transparent" : "#2F332C"));
    update();
}

void NicknameTextField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // The half-pixel inset keeps the 1 px outline on whole pixels inside the widget.
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    painter.fillPath(box, m_nameShown ? Argb(0xFFC9D4F3) : QColor(Qt::white));
    if (m_empty) {
        const QString hint = TextsOf(this).lzdCapNicknameNickname();
        QFont font = AppFont(16);
        const QRect room = rect().adjusted(18, 0, -18, 0);
        const double width = QFontMetricsF(font).horizontalAdvance(hint);
        // A hint wider than the room is scaled down. The room is 150 - 36 = 114 px; a hint
        // measuring 228 px at 16 px gets 16*114/228 = 8 px. The width > 0 check guards the
        // division, and the size never goes below 1.
        if (width > room.width() && width > 0)
            font.setPixelSize(std::max(1, static_cast<int>(16 * room.width() / width)));
        painter.setFont(font);
        painter.setPen(Argb(AppTheme::hint));
        painter.drawText(room, Qt::AlignCenter, hint);
    }
    if (m_nameShown) {
        painter.setFont(AppFont(16, 500));
        painter.setPen(Argb(0xFF2F332C));
        const QRect room = rect().adjusted(6, 0, -6, 0);
        // A long name is cut with an ellipsis to the 138 px room, rather than overflowing the box.
        painter.drawText(room, Qt::AlignCenter,
                         painter.fontMetrics().elidedText(m_edit->text(), Qt::ElideRight, room.width()));
    }
    // The outline is drawn while editing, while a name is shown, or whenever the row is expanded.
    if (m_edit->hasFocus() || m_nameShown || m_rowExpanded) {
        QPainterPath outline;
        outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter.setPen(QPen(Argb(0xFF475FFF), 1));
        painter.drawPath(outline);
    }
}

// ---- ConnectionHistoryListItem

namespace {

// Keeps widgets of the block's parent at fixed places relative to the block
// as the layout moves it.
class FollowBlock : public QObject {
public:
    // The filter is parented to the block, so it is deleted along with it. It places the followers
    // once now and again on every move, resize or show of the block.
    FollowBlock(QWidget* block, std::vector<std::pair<QWidget*, QRect>> followers)
        : QObject(block), m_block(block), m_followers(std::move(followers))
    {
        block->installEventFilter(this);
        place();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_block && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                                   event->type() == QEvent::Show))
            place();
        return QObject::eventFilter(watched, event);
    }

private:
    void place()
    {
        // Each follower's rect is an offset from the block's position in the shared parent's
        // coordinates. The followers are children of the row rather than of the block, so the
        // block's edge never clips them.
        for (auto& [widget, place] : m_followers)
            widget->setGeometry(place.translated(m_block->pos()));
    }

    QWidget* m_block;
    std::vector<std::pair<QWidget*, QRect>> m_followers;
};

} // namespace


// The ref is given refresh as its callback, and refresh reads the providers through watch; the row
// starts with the highlight colour, which is its collapsed look.
ConnectionHistoryListItem::ConnectionHistoryListItem(int entryId, ProviderContainer& container,
                                                     ConnectionManagerIF& connectionManager, MainViewServices services,
                                                     QWidget* parent)
    : QWidget(parent), m_entryId(entryId), m_ref(container, [this]() { refresh(); }),
      m_connectionManager(connectionManager), m_services(std::move(services)), m_color(AppTheme::highlight)
{
    setCursor(Qt::PointingHandCursor);
    // The settings manager is kept as a member so that _setOptionParam can copy it across its
    // await.
    m_settings = m_services.settingViewManager();
    const auto& texts = TextsOf(parent);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(9, 5, 14, 0);
    header->setSpacing(0);
    // Fixed-size slots hold the places of the pin control and the share button, which refresh
    // deletes and recreates inside them, so the header layout does not shift.
    m_pinSlot = new QWidget(this);
    m_pinSlot->setFixedSize(60, 32);
    header->addWidget(m_pinSlot);
    header->addSpacing(3);
    m_name = TextLabel(QString(), 16, 500, "#5F5F5F", this);
    header->addWidget(m_name);
    header->addStretch(1);
    m_shareSlot = new QWidget(this);
    m_shareSlot->setFixedSize(160, 28);
    header->addWidget(m_shareSlot);
    column->addLayout(header);

    auto* detail = new QHBoxLayout;
    detail->setContentsMargins(72, 6, 13, 0);
    detail->setSpacing(0);
    auto* dateBlock = new QWidget(this);
    dateBlock->setFixedHeight(40);
    // The block is drawn 8 above its laid-out place: its two lines belong to
    // the row and follow the block, so the block's edge does not cut them.
    m_date = TextLabel(QString(), 12, 400, "#5F5F5F", this);
    m_connected = TextLabel(texts.pqxSwbStateConnected(), 12, 400, "#5F5F5F", this);
    // The line of a text, not of the empty date label: a text's line is taller.
    const int lineHeight = LabelTextSize(*m_connected, 200).height();
    // This centres two lines and their 3 px gap in the 40 px block, then shifts them up by 8. With
    // lineHeight 16: (40 - 35) / 2 - 8 = 2 - 8 = -6, so the date sits at y -6 and "Connected" at y
    // 13, relative to the block.
    const int top = (40 - (2 * lineHeight + 3)) / 2 - 8;
    new FollowBlock(dateBlock, {{m_date, QRect(0, top, 200, lineHeight)},
                                {m_connected, QRect(0, top + lineHeight + 3, 200, lineHeight)}});
    dateBlock->setMinimumWidth(120);
    detail->addWidget(dateBlock);
    detail->addStretch(1);
    m_nickname = new NicknameTextField(this);
    detail->addWidget(m_nickname);
    detail->addSpacing(17);
    m_buttonArea = new QWidget(this);
    // This is the same 160 by 40 that refresh gives every action button it creates inside this
    // area.
    m_buttonArea->setFixedSize(160, 40);
    detail->addWidget(m_buttonArea);
    column->addLayout(detail);
    column->addSpacing(5);

    m_strip = new QWidget(this);
    // The strip is 3 high here, and refresh sets it to 30 while the row is expanded.
    m_strip->setFixedHeight(3);
    m_progress = new QWidget(m_strip);
    auto* progressRow = new QHBoxLayout(m_progress);
    // The 96 and 70 side margins, together with the two stretches, centre the spinner and text
    // between the same edges that refresh uses for m_error.
    progressRow->setContentsMargins(96, 0, 70, 0);
    progressRow->setSpacing(8);
    progressRow->addStretch(1);
    progressRow->addWidget(new LoadingSpinner(m_progress, 0xFF363535, 22, 1200));
    auto* connecting = TextLabel(texts.lzdCapAutoConnectStatusConnect(), 13, 400, "#363535", m_progress);
    connecting->setFixedSize(69, 19);
    connecting->setWordWrap(true);
    GrowToText(connecting, QSize(250, 24));
    progressRow->addWidget(connecting);
    progressRow->addStretch(1);
    m_error = TextLabel(QString(), 12, 400, "#FF5050", m_strip);
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignCenter);
    column->addWidget(m_strip);
    column->addSpacing(4);

    // First attachment: focus listeners, the after-frame check, the options.
    m_nickname->onFocusChanged = [this](bool focused) {
        _updateNickname(focused);
        _unFocusNickname(focused);
    };
    m_ref.listen(connectionHistoryListProvider,
                 [this](const auto&, const std::vector<ManagedConnectionInfo>& next) { onListChanged(next); });
    _addCallbackforFocusWhenConnected();
    // Neither task is awaited. Until the options arrive, m_showHistory and m_connectAndProject
    // keep their member values, and until the manager arrives, pin and nickname saves are logged
    // and dropped.
    FireAndForget(_setOptionParam(), _logger, "row options");
    FireAndForget(createConnectionHistoryListManager(), _logger, "row history manager");
    refresh();
}

// The field is a child that Qt deletes after this body, and its callback captures this, so the
// callback is cleared first.
ConnectionHistoryListItem::~ConnectionHistoryListItem() { m_nickname->onFocusChanged = nullptr; }

void ConnectionHistoryListItem::setEntryId(int entryId)
{
    // An unchanged id returns early, so syncRows can call this for every position without
    // resetting a nickname that is being typed.
    if (entryId == m_entryId)
        return;
    m_entryId = entryId;
    // Another entry now: its own nickname replaces whatever the field holds.
    if (auto entry = _getManagedConnectionInfo())
        m_nickname->edit()->setText(QString::fromStdString(entry->connectionHistoryInfo.nickname));
    refresh();
    // The new entry may already be connecting or connected, so the deferred expand check and the
    // options reload run again.
    _addCallbackforFocusWhenConnected();
}

std::string ConnectionHistoryListItem::logLine(const char* suffix) const
{
    return "itemId = " + std::to_string(m_entryId) + suffix;
}

std::optional<ManagedConnectionInfo> ConnectionHistoryListItem::_getManagedConnectionInfo()
{
    // Entries are matched by their index field, not by their position in the list, so a row keeps
    // its entry when the list is reordered.
    for (const auto& entry : m_ref.read(connectionHistoryListProvider))
        if (entry.index == m_entryId)
            return entry;
    return std::nullopt;
}

std::optional<ConnectionListState> ConnectionHistoryListItem::_getConnectionState()
{
    auto entry = _getManagedConnectionInfo();
    if (!entry) {
        _logger.e(logLine(": Connection history not found"));
        return std::nullopt;
    }
    return entry->connectionState;
}

Task<void> ConnectionHistoryListItem::createConnectionHistoryListManager()
{
    // The row can be deleted during the await. The QPointer turns null in that case, so the member
    // write is skipped.
    QPointer<ConnectionHistoryListItem> self(this);
    auto manager = co_await m_services.historyListManager(m_ref.container());
    if (self)
        _connectionHistoryListManager = std::move(manager);
}

void ConnectionHistoryListItem::_focus()
{
    // Focusing always expands the row and switches it to the hover colour; collapsing goes through
    // _unFocus, which has guards.
    m_expanded = true;
    m_color = AppTheme::hover;
    refresh();
}

void ConnectionHistoryListItem::_unFocus()
{
    // A missing entry, a state that keeps the row expanded, or an edit in progress each leave the
    // row expanded.
    auto state = _getConnectionState();
    if (!state)
        return;
    if (StaysExpanded(*state))
        return;
    if (m_nickname->edit()->hasFocus())
        return;
    m_expanded = false;
    m_color = AppTheme::highlight;
    refresh();
}

void ConnectionHistoryListItem::pointerEntered()
{
    m_pointerInside = true;
    _focus();
}

void ConnectionHistoryListItem::pointerLeft()
{
    m_pointerInside = false;
    _unFocus();
}

void ConnectionHistoryListItem::enterEvent(QEnterEvent*) { pointerEntered(); }

void ConnectionHistoryListItem::leaveEvent(QEvent*) { pointerLeft(); }

void ConnectionHistoryListItem::_addCallbackforFocusWhenConnected()
{
    QPointer<ConnectionHistoryListItem> self(this);
    // Deferred with a zero-delay single shot until the current event has been handled; the
    // QPointer guard covers a row deleted in the meantime. Connected or connecting entries expand
    // the row; other states collapse it only if it is expanded and the pointer is outside. The
    // options and the stored nickname are then reloaded.
    QTimer::singleShot(0, this, [self]() {
        if (!self)
            return;
        auto entry = self->_getManagedConnectionInfo();
        if (!entry)
            return;
        if (entry->connectionState == LS::connected || entry->connectionState == LS::connecting)
            self->_focus();
        else if (self->m_expanded && !self->m_pointerInside)
            self->_unFocus();
        FireAndForget(self->_setOptionParam(), self->_logger, "row options");
        self->_setNickname();
    });
}

Task<void> ConnectionHistoryListItem::_setOptionParam()
{
    QPointer<ConnectionHistoryListItem> self(this);
    // The shared_ptr copy keeps the settings manager alive through the await, even if the row and
    // its m_settings are destroyed.
    auto settings = m_settings;
    const AppOption option = co_await settings->getAppOption();
    if (!self)
        co_return;
    m_showHistory = option.isShowHistory;
    m_connectAndProject = option.isConnectAndProjection;
    refresh();
}

void ConnectionHistoryListItem::_setNickname()
{
    auto entry = _getManagedConnectionInfo();
    if (!entry)
        return;
    // A nickname being typed is not overwritten by the stored one.
    if (m_nickname->edit()->hasFocus())
        return;
    m_nickname->edit()->setText(QString::fromStdString(entry->connectionHistoryInfo.nickname));
    refresh();
}

void ConnectionHistoryListItem::onListChanged(const std::vector<ManagedConnectionInfo>& list)
{
    const ManagedConnectionInfo* entry = nullptr;
    // There is no break, so if two entries share the id, the last one found wins.
    for (const auto& row : list)
        if (row.index == m_entryId)
            entry = &row;
    if (!entry)
        return;
    switch (entry->connectionState) {
    case LS::disconnecting:
        // The first disconnecting update marks the request, and refresh then builds the disconnect
        // button with no action; later updates in the same state do not refresh again.
        if (!m_disconnectRequested) {
            m_disconnectRequested = true;
            refresh();
        }
        break;
    case LS::disconnected:
        // Clearing the flag here lets the next connection's disconnect button have an action
        // again.
        m_disconnectRequested = false;
        if (!m_pointerInside)
            _unFocus();
        break;
    case LS::canceling:
        // The cancel action is removed while canceling and given back once canceled, through
        // m_cancelEnabled in refresh.
        m_cancelEnabled = false;
        refresh();
        break;
    case LS::canceled:
        m_cancelEnabled = true;
        if (!m_pointerInside)
            _unFocus();
        break;
    case LS::connectionFailed:
    case LS::pjNotFound:
        if (!m_pointerInside)
            _unFocus();
        break;
    case LS::connecting:
    case LS::connected:
        // Connecting and connected are left to refresh through its watch, and to the expand check
        // in _addCallbackforFocusWhenConnected.
        break;
    }
}

void ConnectionHistoryListItem::_pressConnectButton()
{
    _logger.d(logLine(": Connect button pressed"));
    auto entry = _getManagedConnectionInfo();
    if (!entry) {
        _logger.e(logLine(": Connection history not found"));
        return;
    }
    // The search is started without waiting for it, and the analytics event is sent whatever the
    // search's outcome.
    FireAndForget(m_connectionManager.startHistoryConnectionSearch(*entry), _logger, "startHistoryConnectionSearch");
    m_services.analyticsManager().sendConnectButtonEvent("History");
}

void ConnectionHistoryListItem::_pressCancelButton()
{
    // A missing entry gives nullopt, which also fails the comparison, so the press is ignored
    // unless the state is exactly connecting.
    if (_getConnectionState() != LS::connecting)
        return;
    _logger.d(logLine(": Cancel button pressed"));
    m_connectionManager.cancelConnect();
}

void ConnectionHistoryListItem::_pressDisconnectButton()
{
    if (_getConnectionState() != LS::connected)
        return;
    // The shared disconnect button state is disabled before disconnecting starts, so that rows
    // refreshing from it build their disconnect button without an action.
    m_ref.notifier(disconnectButtonStateProvider).disable();
    _logger.d(logLine(": Disconnect button pressed"));
    m_connectionManager.startDisconnect();
    m_services.analyticsManager().sendConnectedScreenEvent("Disconnect");
}

void ConnectionHistoryListItem::_onPressedShareScreenButton()
{
    auto& sharing = m_ref.notifier(connectionSharingProvider);
    // The state is toggled first and then read back, so the manager and the analytics receive the
    // new value, not the old one.
    sharing.toggleSharingScreen();
    const bool on = sharing.state().isSharingScreen;
    m_connectionManager.setScreenSharingStatus(on);
    _logger.d(logLine(on ? ": Start sharing screen" : ": Stop sharing screen"));
    m_services.analyticsManager().sendConnectedScreenEvent(on ? "StartSharing" : "StopSharing");
}

void ConnectionHistoryListItem::_onPressedPinButton()
{
    // The new pin value is the opposite of m_pinned as refresh last read it from the entry. The
    // analytics event is sent even when the pin itself is dropped.
    const bool pin = !m_pinned;
    if (_connectionHistoryListManager)
        _connectionHistoryListManager->pinItem(window(), m_entryId, pin);
    else
        _logger.w(logLine(": pin ignored before the history manager is ready"));
    m_services.analyticsManager().sendConnectedScreenEvent(pin ? "Pinned" : "Unpinned");
}

void ConnectionHistoryListItem::_updateNickname(bool focused)
{
    // Saving happens only on focus loss, and only when the text differs from the stored nickname.
    if (focused)
        return;
    auto entry = _getManagedConnectionInfo();
    if (!entry) {
        _logger.e(logLine(": Connection history not found"));
        return;
    }
    const std::string text = m_nickname->edit()->text().toStdString();
    if (text == entry->connectionHistoryInfo.nickname)
        return;
    if (!_connectionHistoryListManager) {
        _logger.w(logLine(": nickname ignored before the history manager is ready"));
        return;
    }
    FireAndForget(_connectionHistoryListManager->updateNickname(*entry, text), _logger, "updateNickname");
}

void ConnectionHistoryListItem::_unFocusNickname(bool focused)
{
    if (!focused && !m_pointerInside)
        _unFocus();
}

bool ConnectionHistoryListItem::buttonShown() const { return m_button && m_button->isVisible(); }

// This also counts as shown while the label is not explicitly hidden but an ancestor is not
// visible, such as before the row is first shown.
bool ConnectionHistoryListItem::connectedShown() const { return m_connected->isVisible() || !m_connected->isHidden(); }

bool ConnectionHistoryListItem::progressShown() const { return m_expanded && !m_progress->isHidden(); }

QString ConnectionHistoryListItem::errorShown() const
{
    return m_expanded && !m_error->isHidden() ? m_error->text() : QString();
}

QString ConnectionHistoryListItem::projectorName() const { return m_name->text(); }

void ConnectionHistoryListItem::refresh()
{
    // All three providers are read with watch, so the row's ref callback runs refresh again when
    // any of them changes.
    const auto list = m_ref.watch(connectionHistoryListProvider);
    const bool disconnectEnabled = m_ref.watch(disconnectButtonStateProvider).enable;
    const bool sharing = m_ref.watch(connectionSharingProvider).isSharingScreen;
    std::optional<ManagedConnectionInfo> entry;
    for (const auto& row : list)
        if (row.index == m_entryId)
            entry = row;
    // A row whose entry has gone collapses to zero height and hides, rather than being deleted,
    // until syncRows removes or reuses it.
    if (!entry) {
        _logger.e(logLine(": Connection history not found"));
        setFixedHeight(0);
        hide();
        return;
    }
    show();
    const LS state = entry->connectionState;
    m_pinned = entry->connectionHistoryInfo.isPinned;
    const auto& texts = TextsOf(this);

    // Pin control.
    const bool pinButton = m_showHistory && (m_expanded || m_pinned);
    if (pinButton && (!m_pin || m_pin->pinned() != m_pinned)) {
        delete m_pin;
        delete m_pinPicture;
        m_pinPicture = nullptr;
        m_pin = new PinButton(m_pinned, [this]() { _onPressedPinButton(); }, m_pinSlot);
        m_pin->show();
    } else if (!pinButton && !m_pinPicture) {
        delete m_pin;
        m_pin = nullptr;
        m_pinPicture = new QLabel(m_pinSlot);
        m_pinPicture->setFixedSize(60, 32);
        m_pinPicture->setPixmap(AssetPixmap("assets/images/pinning_unfocus.png").scaled(60, 32));
        m_pinPicture->show();
    }
    m_name->setText(QString::fromStdString(entry->connectionHistoryInfo.pjName));
    m_date->setText(QString::fromStdString(entry->connectionHistoryInfo.lastConnectionDate));
    // "Connected" keeps its space.
    auto policy = m_connected->sizePolicy();
    // Retaining size keeps the date block's layout the same whether or not "Connected" is visible.
    policy.setRetainSizeWhenHidden(true);
    m_connected->setSizePolicy(policy);
    m_connected->setVisible(state == LS::connected);

    // Share toggle.
    const bool shareShown = state == LS::connected && !m_connectAndProject;
    if (shareShown && (!m_share || m_share->sharing() != sharing)) {
        delete m_share;
        m_share = new ShareScreenButton(sharing, [this]() { _onPressedShareScreenButton(); }, m_shareSlot);
        m_share->show();
    } else if (!shareShown && m_share) {
        delete m_share;
        m_share = nullptr;
    }
    m_shareSlot->setVisible(shareShown);

    // Action button.
    int kind = 0;
    bool hasAction = true;
    if (state == LS::connected || state == LS::disconnecting) {
        kind = 2;
        hasAction = !m_disconnectRequested && disconnectEnabled;
    } else if (state == LS::connecting || state == LS::canceling) {
        kind = 1;
        hasAction = m_cancelEnabled;
    }
    // The button is recreated only when its kind or whether it has an action changes; otherwise
    // the same button object survives refreshes.
    if (kind != m_buttonKind || hasAction != m_buttonHasAction) {
        delete m_button;
        ProviderContainer& container = m_ref.container();
        std::function<void()> action;
        if (kind == 0)
            m_button = new WaitableConnectButton(container, [this]() { _pressConnectButton(); },
                                                 texts.lzdBtnConnectstart(), m_buttonArea);
        else if (kind == 1)
            m_button = new WaitableCancelButton(
                container, hasAction ? std::function<void()>([this]() { _pressCancelButton(); }) : action,
                texts.lzdBtnCancel(), m_buttonArea);
        else
            m_button = new WaitableDisconnectButton(
                container, hasAction ? std::function<void()>([this]() { _pressDisconnectButton(); }) : action,
                texts.lzdMenuitemDisconnect(), m_buttonArea);
        m_button->setGeometry(0, 0, 160, 40);
        m_buttonKind = kind;
        m_buttonHasAction = hasAction;
    }
    m_button->setVisible(m_expanded);

    // Status strip.
    m_strip->setFixedHeight(m_expanded ? 30 : 3);
    m_progress->setGeometry(0, 0, width(), 30);
    // The error label uses the same 96 px left and 70 px right insets as the progress row (166 in
    // all); its width is clamped at 0 for narrow rows.
    m_error->setGeometry(96, 0, std::max(0, width() - 166), 30);
    m_progress->setVisible(m_expanded && state == LS::connecting);
    const bool failed = state == LS::connectionFailed || state == LS::pjNotFound;
    m_error->setText(failed ? QString::fromStdString(entry->errrorMessage) : QString());
    m_error->setVisible(m_expanded && failed);
    m_nickname->setRowExpanded(m_expanded);
    setFixedHeight(m_expanded ? expandedHeight : collapsedHeight);
    update();
}

void ConnectionHistoryListItem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The background is the whole state colour: highlight while collapsed, hover after _focus.
    painter.fillRect(rect(), Argb(m_color));
}

// ---- SlideInBox

SlideInBox::SlideInBox(QWidget* row, std::chrono::milliseconds duration, QWidget* parent) : QWidget(parent), m_row(row)
{
    // The box takes over the row and watches its size and visibility. Only a positive duration
    // creates the animation; otherwise m_progress keeps its member value.
    m_row->setParent(this);
    m_row->installEventFilter(this);
    if (duration.count() > 0) {
        m_progress = 0.0;
        m_animation = new QVariantAnimation(this);
        m_animation->setDuration(static_cast<int>(duration.count()));
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(1.0);
        QEasingCurve ease(QEasingCurve::BezierSpline);
        // These are the control points of the CSS ease curve: a fast start that slows to the end.
        ease.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1.0, 1.0));
        m_animation->setEasingCurve(ease);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_progress = value.toDouble();
            place();
        });
        m_animation->start();
    }
    m_row->show();
    place();
}

QSize SlideInBox::sizeHint() const { return QSize(m_row->sizeHint().width(), m_row->height()); }

void SlideInBox::place()
{
    // The box is as tall as the row (0 while hidden), and the row sits at y = -height * (1 -
    // progress). For height 100 and progress 0.25 that is y = -75, so the row slides down into
    // view from above its box.
    const int height = m_row->isHidden() ? 0 : m_row->height();
    setFixedHeight(height);
    m_row->setGeometry(0, static_cast<int>(std::lround(-height * (1.0 - m_progress))), width(), height);
}

void SlideInBox::resizeEvent(QResizeEvent*) { place(); }

bool SlideInBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_row && (event->type() == QEvent::Resize || event->type() == QEvent::Hide ||
                             event->type() == QEvent::Show)) {
        // Placement is deferred to a zero-delay single shot, and only when the heights disagree,
        // so the box is not resized from inside the row's own resize or show event.
        if (height() != (m_row->isHidden() ? 0 : m_row->height()))
            QTimer::singleShot(0, this, [this]() { place(); });
    }
    return QWidget::eventFilter(watched, event);
}

// ---- ProjectorListView

ProjectorListView::ProjectorListView(ProviderContainer& container, ConnectionManagerIF& connectionManager,
                                     MainViewServices services, QWidget* parent)
    : QWidget(parent), m_ref(container), m_connectionManager(connectionManager), m_services(std::move(services))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_title = TextLabel(QString(), 12, 400, "#363535", this);
    m_title->setContentsMargins(23, 11, 0, 5);
    column->addWidget(m_title);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // Both the scroll area and its viewport's content are made transparent, so the page background
    // shows between the rows.
    scroll->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
    auto* rows = new QWidget;
    m_rowsLayout = new QVBoxLayout(rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(2);
    // The trailing stretch keeps rows at the top. Rows are inserted at their list position, and
    // there is one slot per position, so they always land before the stretch.
    m_rowsLayout->addStretch(1);
    scroll->setWidget(rows);
    column->addWidget(scroll, 1);

    auto& list = m_ref.notifier(connectionHistoryListProvider);
    // The hooks capture this and are cleared in the destructor. removeItem ignores the position
    // and duration, so a removal resyncs at once with no slide-out.
    list.listKey().insertItem = [this](int position, std::chrono::milliseconds duration) {
        insertRow(position, duration);
    };
    list.listKey().removeItem = [this](int position, const ManagedConnectionInfo&, std::chrono::milliseconds) {
        removeRow(position);
    };
    // List changes that arrive before fillWithTexts has run are ignored; the first fill builds
    // every row anyway.
    m_ref.listen(connectionHistoryListProvider, [this](const auto&, const auto&) {
        if (m_filled)
            syncRows();
    });
    // Texts and rows are filled only once the view has a parent; without one, event() waits for
    // the first ParentChange to fill them.
    if (parent != nullptr)
        fillWithTexts();
}

void ProjectorListView::fillWithTexts()
{
    m_filled = true;
    m_title->setText(TextsOf(this).pqxSwbHistory());
    syncRows();
}

bool ProjectorListView::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange && !m_filled && parentWidget() != nullptr)
        fillWithTexts();
    return QWidget::event(event);
}

ProjectorListView::~ProjectorListView()
{
    auto& list = m_ref.notifier(connectionHistoryListProvider);
    list.listKey().insertItem = nullptr;
    list.listKey().removeItem = nullptr;
}

SlideInBox* ProjectorListView::makeSlot(int entryId, std::chrono::milliseconds duration)
{
    // The row is briefly a child of this view and is then reparented by the new SlideInBox. The
    // box itself has no parent until a layout inserts it.
    auto* row = new ConnectionHistoryListItem(entryId, m_ref.container(), m_connectionManager, m_services, this);
    return new SlideInBox(row, duration);
}

std::vector<ConnectionHistoryListItem*> ProjectorListView::rows() const
{
    std::vector<ConnectionHistoryListItem*> found;
    // The static_cast relies on every slot coming from makeSlot, which always wraps a
    // ConnectionHistoryListItem.
    for (auto* slot : m_slots)
        found.push_back(static_cast<ConnectionHistoryListItem*>(slot->row()));
    return found;
}

SlideInBox* ProjectorListView::slotAt(int position) const
{
    return position >= 0 && static_cast<size_t>(position) < m_slots.size() ? m_slots[static_cast<size_t>(position)]
                                                                            : nullptr;
}

void ProjectorListView::insertRow(int position, std::chrono::milliseconds duration)
{
    // The list changed first (syncRows made the row); restart it as a slide.
    const auto list = m_ref.read(connectionHistoryListProvider);
    // Positions outside the current list are ignored.
    if (position < 0 || static_cast<size_t>(position) >= list.size())
        return;
    SlideInBox* old = slotAt(position);
    auto* slot = makeSlot(list[static_cast<size_t>(position)].index, duration);
    if (old) {
        // replaceWidget returns the old layout item, which is deleted along with the old slot; the
        // new slot keeps its place in both the layout and m_slots.
        delete m_rowsLayout->replaceWidget(old, slot);
        m_slots[static_cast<size_t>(position)] = slot;
        delete old;
    } else {
        m_rowsLayout->insertWidget(position, slot);
        m_slots.insert(m_slots.begin() + position, slot);
    }
}

void ProjectorListView::removeRow(int) { syncRows(); }

void ProjectorListView::syncRows()
{
    // Rows follow the positions of the list: a position whose entry changed
    // is rebuilt with the new id; extra positions are removed at once.
    const auto list = m_ref.read(connectionHistoryListProvider);
    // Extra slots are removed from the end, and the remaining positions are reused with new ids.
    // For example, with rows holding ids [3, 5, 7] and a new list [5, 7], the last slot is deleted
    // and the first two are re-pointed to 5 and 7. New positions get rows with no slide.
    while (m_slots.size() > list.size()) {
        delete m_slots.back();
        m_slots.pop_back();
    }
    for (size_t position = 0; position < list.size(); ++position) {
        if (position < m_slots.size()) {
            static_cast<ConnectionHistoryListItem*>(m_slots[position]->row())->setEntryId(list[position].index);
        } else {
            auto* slot = makeSlot(list[position].index, std::chrono::milliseconds(0));
            m_rowsLayout->insertWidget(static_cast<int>(position), slot);
            m_slots.push_back(slot);
        }
    }
}

} // namespace lumora::app
