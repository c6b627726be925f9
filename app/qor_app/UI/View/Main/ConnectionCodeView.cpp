/*
 * A panel for entering a 4- or 6-digit connection code, with a connect or cancel button and a line
 * that shows either an error or progress. ConnectionCodeView listens to the connection, method,
 * standby and history-visibility providers through m_ref. Its refresh() re-reads them, recreates
 * the button only when its kind or enabled state changes, and shows or hides the parts according
 * to m_expanded. Hover, focus and connection-state changes set m_expanded, m_hovered and the
 * container colour before each refresh. ConnectionCodeField owns the line edit and its hint, and
 * calls back into the view when Enter is pressed on a complete code.
 */
#include "app/qor_app/UI/View/Main/ConnectionCodeView.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include "AppLocalizations.h"
#include "app/qor_app/UI/Widget/Assets.h"
#include "app/qor_app/UI/Widget/LoadingSpinner.h"
#include "app/qor_app/UI/Widget/Theme.h"
#include "app/qor_app/UI/Widget/WaitableButton.h"

namespace lumora::app {

namespace {
// Upper limit passed to the input filter: no more than six digits are accepted.
constexpr int kMaxDigits = 6;
// Five digits do not count: "12345" gives false, while "1234" and "123456" give true.
bool IsCodeLength(const QString& text) { return text.size() == 4 || text.size() == 6; }
} // namespace

// ---- ConnectionCodeField

ConnectionCodeField::ConnectionCodeField(std::function<void()> enterAction, QWidget* parent)
    : QWidget(parent), m_enterAction(std::move(enterAction))
{
    setFixedSize(fieldWidth, fieldHeight);
    // The hint is laid over the edit, ignores the mouse so clicks reach the edit, and starts
    // hidden.
    m_hint = new FitTextLabel(TextsOf(parent).lzdCap_4Or_6DigitNumber(), AppFont(18), AppTheme::hint, this);
    m_hint->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_hint->setGeometry(18, 0, fieldWidth - 36, fieldHeight);
    m_hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_edit = new FilteredLineEdit(
        [](const QString& edited, const QString& accepted) { return DigitsOnly(edited, accepted, kMaxDigits); }, this);
    QFont font = AppFont(26);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    m_edit->setFont(font);
    m_edit->setFrame(false);
    m_edit->setEchoMode(QLineEdit::Normal);
    m_edit->setInputMethodHints(Qt::ImhDigitsOnly);
    m_edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_edit->setStyleSheet("QLineEdit { background: transparent; color: #363535; }");
    m_edit->onEnter = [this]() { pressEnter(); };
    // ConnectionCodeView replaces this handler with one that also updates the container colour.
    m_edit->onFocusChanged = [this](bool) { update(); };
    m_hint->setVisible(false);
    layoutEdit();
}

void ConnectionCodeField::pressEnter()
{
    // Enter on a focused complete code runs the action; anything else, such as "123" or an
    // unfocused edit, only moves focus into the edit.
    if (m_edit->hasFocus() && IsCodeLength(m_edit->text())) {
        if (m_enterAction)
            m_enterAction();
    } else {
        m_edit->setFocus(Qt::OtherFocusReason);
    }
}

void ConnectionCodeField::_updateHintVisibility()
{
    // Padding depends on the hint, so the edit is laid out again whenever hint visibility changes.
    m_showHint = m_edit->text().isEmpty();
    m_hint->setVisible(m_showHint);
    layoutEdit();
}

void ConnectionCodeField::setSurroundings(bool historyVisible, bool expanded)
{
    m_historyVisible = historyVisible;
    // The hint is recomputed only when expanded changes; a collapsed field never shows the hint,
    // even when empty.
    if (expanded != m_expanded) {
        m_expanded = expanded;
        m_showHint = expanded && m_edit->text().isEmpty();
        m_hint->setVisible(m_showHint);
        layoutEdit();
    }
    update();
}

// After connecting, the hint is hidden and the edit takes the narrower, no-hint geometry.
void ConnectionCodeField::onConnected()
{
    m_showHint = false;
    m_hint->setVisible(false);
    layoutEdit();
}

void ConnectionCodeField::layoutEdit()
{
    // With the hint showing, the edit starts at 18 and is fieldWidth - 36 wide, matching the hint;
    // otherwise it is inset 55 per side and 74 narrower.
    const int padding = m_showHint ? 18 : 55;
    m_edit->setGeometry(padding, 0, fieldWidth - 2 * padding, fieldHeight);
}

void ConnectionCodeField::resizeEvent(QResizeEvent*) { layoutEdit(); }

void ConnectionCodeField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = std::min(88.0, box.height() / 2);
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    painter.fillPath(path, Qt::white);
    // The outline is dropped only when the edit is unfocused, the history is visible and the panel
    // is collapsed.
    const bool outlineHidden = !m_edit->hasFocus() && m_historyVisible && !m_expanded;
    if (!outlineHidden) {
        painter.setPen(QPen(Argb(AppTheme::divider), 1));
        painter.drawPath(path);
    }
}

// ---- ConnectionCodeView

ConnectionCodeView::ConnectionCodeView(ProviderContainer& container, ConnectionManagerIF& connectionManager,
                                       bool locked, Logger logger, MainViewServices services, QWidget* parent)
    : QWidget(parent), m_ref(container, [this]() { refresh(); }), m_connectionManager(connectionManager),
      m_locked(locked), m_logger(std::move(logger)), m_services(std::move(services)),
      m_containerColor(AppTheme::highlight)
{
    setFixedWidth(panelWidth);
    setCursor(Qt::PointingHandCursor);
    // Texts are looked up from the parent, because this widget is not yet placed in its final
    // tree.
    const auto& texts = TextsOf(parent);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(2);

    m_instruction = new QWidget(this);
    m_instruction->setFixedHeight(35);
    auto* instructionRow = new QHBoxLayout(m_instruction);
    instructionRow->setContentsMargins(30, 0, 30, 0);
    auto* instructionText = MakePlainLabel(texts.lzdMsgEnterConnectionCode(), m_instruction);
    instructionText->setFont(AppFont(13));
    instructionText->setStyleSheet("color: #363535;");
    instructionText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    instructionRow->addWidget(instructionText);
    column->addWidget(m_instruction);
    m_instructionGap = new QWidget(this);
    m_instructionGap->setFixedHeight(6); // 5.5, rounded to whole pixels
    column->addWidget(m_instructionGap);
    column->addSpacing(6); // 6.5

    auto* row = new QHBoxLayout;
    row->setContentsMargins(27, 0, 14, 0); // 26.7 / 14.3
    row->setSpacing(0);
    // Enter in the field goes to the same handler as the connect button.
    m_field = new ConnectionCodeField([this]() { _pressConnectButton(); }, this);
    row->addWidget(m_field);
    row->addStretch(1);
    m_buttonArea = new QWidget(this);
    // Fixed slot for the button; refresh() deletes and recreates the button inside it.
    m_buttonArea->setFixedSize(160, 40);
    row->addWidget(m_buttonArea);
    column->addLayout(row);
    column->addSpacing(6);

    m_status = new QWidget(this);
    m_status->setFixedHeight(34);
    m_error = MakePlainLabel(QString(), m_status);
    m_error->setFont(AppFont(12));
    m_error->setStyleSheet("color: #FF5050;");
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    // The error label and the progress row share the same rectangle, 75 in from each side of the
    // status strip.
    m_error->setGeometry(75, 0, panelWidth - 150, 34);
    m_progress = new QWidget(m_status);
    auto* progressRow = new QHBoxLayout(m_progress);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(8);
    progressRow->addStretch(1);
    progressRow->addWidget(new LoadingSpinner(m_progress, 0xFF363535, 22, 1200));
    auto* connecting = MakePlainLabel(texts.lzdCapAutoConnectStatusConnect(), m_progress);
    connecting->setFont(AppFont(13));
    connecting->setStyleSheet("color: #363535;");
    connecting->setFixedSize(69, 19);
    connecting->setWordWrap(true);
    GrowToText(connecting, QSize(250, 24));
    progressRow->addWidget(connecting);
    progressRow->addStretch(1);
    m_progress->setGeometry(75, 0, panelWidth - 150, 34);
    column->addWidget(m_status);
    column->addSpacing(7);

    // Creation: the focus handle and the text holder.
    m_field->edit()->onFocusChanged = [this](bool focused) {
        m_field->update();
        _switchFocusColor(focused);
    };
    // Every accepted edit updates the hint and then decides whether Connect is enabled.
    m_field->edit()->onAccepted = [this](const QString& text) {
        m_field->_updateHintVisibility();
        _switchEnableButton(text);
    };
    m_ref.listen(connectionStateProvider,
                 [this](const ConnectionState&, const ConnectionState& next) { onConnectionState(next); });
    // Deferred until after construction, so it reads the connection state as it stands once the
    // view is in place.
    QTimer::singleShot(0, this, [this]() { afterFirstFrame(); });
    refresh();
}

ConnectionCodeView::~ConnectionCodeView()
{
    // The edit is a child and outlives this destructor body, so handlers that capture this are
    // cleared first.
    m_field->edit()->onFocusChanged = nullptr;
    m_field->edit()->onAccepted = nullptr;
}

void ConnectionCodeView::setLocked(bool locked)
{
    m_locked = locked;
    refresh();
}

bool ConnectionCodeView::codeConnectionRunning()
{
    // True only for a code connection that is still Connecting.
    return m_ref.read(connectionMethodStateProvider) == ConnectionMethodState::connectionCode &&
           m_ref.read(connectionStateProvider).is<connection_state::Connecting>();
}

bool ConnectionCodeView::codeRequestWaiting()
{
    const ConnectionStandbyState standby = m_ref.read(connectionStandbyStateProvider);
    // True when a standby request exists and that request uses the connection-code method.
    return standby.standbyRequest() && standby.standbyRequest()->method == ConnectionMethod::connectionCode;
}

void ConnectionCodeView::giveFocus() { m_field->edit()->setFocus(Qt::OtherFocusReason); }

void ConnectionCodeView::takeFocus()
{
    if (m_field->edit()->hasFocus())
        m_field->edit()->clearFocus();
}

void ConnectionCodeView::afterFirstFrame()
{
    // If already connected, the panel stays collapsed; otherwise it opens, takes focus unless
    // locked, and uses the hover colour.
    if (m_ref.read(connectionStateProvider).is<connection_state::Connected>())
        return;
    m_expanded = true;
    if (!m_locked)
        giveFocus();
    m_containerColor = AppTheme::hover;
    refresh();
}

void ConnectionCodeView::_switchEnableButton(const QString& text)
{
    // Connect is enabled only for 4 or 6 digits; the button itself is rebuilt by refresh.
    m_connectEnabled = IsCodeLength(text);
    refresh();
}

void ConnectionCodeView::_switchFocusColor(bool focused)
{
    // While the history is visible, focus loss leaves the colour alone; this method only ever
    // reverts to the highlight colour.
    if (m_ref.read(visiblePjHistoryProvider))
        return;
    if (!focused && !m_hovered) {
        m_containerColor = AppTheme::highlight;
        update();
    }
}

void ConnectionCodeView::_focus()
{
    // With history showing, hovering expands the panel; without it, hovering only marks the view
    // as hovered.
    if (m_ref.read(visiblePjHistoryProvider))
        m_expanded = true;
    else
        m_hovered = true;
    if (!m_locked)
        giveFocus();
    m_containerColor = AppTheme::hover;
    refresh();
}

void ConnectionCodeView::_unFocus()
{
    // While a code connection is running or waiting, leaving the panel changes nothing, so it
    // stays open.
    if (codeConnectionRunning() || codeRequestWaiting())
        return;
    if (m_ref.read(visiblePjHistoryProvider)) {
        m_expanded = false;
        takeFocus();
        m_containerColor = AppTheme::highlight;
    } else {
        m_hovered = false;
        // Without history, the colour reverts only if the edit has also lost focus.
        if (!m_field->edit()->hasFocus())
            m_containerColor = AppTheme::highlight;
    }
    refresh();
}

void ConnectionCodeView::onConnectionState(const ConnectionState& state)
{
    const bool historyVisible = m_ref.read(visiblePjHistoryProvider);
    // Connected collapses the panel; Disconnected reopens it only when the history is hidden.
    if (state.is<connection_state::Connected>()) {
        m_expanded = false;
        takeFocus();
        m_containerColor = AppTheme::highlight;
        m_field->onConnected();
    }
    if (state.is<connection_state::Disconnected>() && !historyVisible) {
        m_expanded = true;
        if (!m_locked)
            giveFocus();
        m_containerColor = AppTheme::hover;
    }
    m_lastMethod = m_ref.read(connectionMethodStateProvider);
    if (m_lastMethod == ConnectionMethodState::connectionCode) {
        const bool failed =
            state.is<connection_state::ConnectionError>() || state.is<connection_state::ConnectionCodeError>();
        // Success or failure of a code connection clears the typed code; a failure also reopens
        // the panel with focus.
        if (state.is<connection_state::Connected>() || failed)
            m_field->edit()->clear();
        if (failed) {
            m_expanded = true;
            if (!m_locked)
                giveFocus();
            m_containerColor = AppTheme::hover;
        }
        // Cancel is disabled while a cancel is in progress and enabled again once it completes.
        if (state.is<connection_state::Canceling>())
            m_cancelEnabled = false;
        if (state.is<connection_state::Canceled>())
            m_cancelEnabled = true;
    }
    refresh();
}

void ConnectionCodeView::_pressConnectButton()
{
    // The text is sent as is; both callers allow only a 4- or 6-digit code, the field through
    // pressEnter and the button through m_connectEnabled.
    const std::string code = m_field->edit()->text().toStdString();
    FireAndForget(m_connectionManager.startConnectionCodeSearch(code), m_logger, "startConnectionCodeSearch");
    m_services.analyticsManager().sendConnectButtonEvent("ConnectionCode");
}

void ConnectionCodeView::_pressCancelButton()
{
    // Cancelling acts only while Connecting; otherwise it is logged as an error.
    if (m_ref.read(connectionStateProvider).is<connection_state::Connecting>()) {
        m_logger.d("Cancel button pressed");
        m_connectionManager.cancelConnect();
    } else {
        m_logger.e("Cancel pressed while no connection is running");
    }
}

bool ConnectionCodeView::showsCancel() const
{
    // Kind 1 is the cancel button and kind 0 the connect button, as chosen in refresh().
    return m_buttonKind == 1;
}

bool ConnectionCodeView::showsProgress() const { return m_expanded && !m_progress->isHidden(); }

QString ConnectionCodeView::errorText() const { return m_error->text(); }

bool ConnectionCodeView::errorShown() const { return m_expanded && !m_error->isHidden(); }

void ConnectionCodeView::refresh()
{
    const ConnectionState state = m_ref.watch(connectionStateProvider);
    const ConnectionMethodState method = m_ref.watch(connectionMethodStateProvider);
    // Watched only so a standby change triggers refresh; its value is read through
    // codeRequestWaiting().
    m_ref.watch(connectionStandbyStateProvider);
    const bool historyVisible = m_ref.watch(visiblePjHistoryProvider);
    // A locked view never keeps keyboard focus.
    if (m_locked)
        takeFocus();

    const bool byCode = method == ConnectionMethodState::connectionCode;
    const bool running = codeConnectionRunning();
    const bool waiting = codeRequestWaiting();
    // Cancel is offered while a code connection runs, while it is being cancelled, or while a code
    // request is on standby.
    const bool cancelKind = running || (byCode && state.is<connection_state::Canceling>()) || waiting;
    const int kind = cancelKind ? 1 : 0;
    const bool enabled = cancelKind ? m_cancelEnabled : m_connectEnabled;
    // The button is rebuilt only when its kind or enabled state changes; a disabled button gets an
    // empty callback.
    if (kind != m_buttonKind || enabled != m_buttonEnabled) {
        delete m_button;
        m_button = nullptr;
        const auto& texts = TextsOf(this);
        if (cancelKind)
            m_button = new WaitableCancelButton(m_ref.container(),
                                                enabled ? std::function<void()>([this]() { _pressCancelButton(); })
                                                        : std::function<void()>(),
                                                texts.lzdBtnCancel(), m_buttonArea);
        else
            m_button = new WaitableConnectButton(m_ref.container(),
                                                 enabled ? std::function<void()>([this]() { _pressConnectButton(); })
                                                         : std::function<void()>(),
                                                 texts.lzdBtnConnectstart(), m_buttonArea);
        m_button->setGeometry(0, 0, 160, 40);
        m_button->show();
        m_buttonKind = kind;
        m_buttonEnabled = enabled;
    }
    m_buttonArea->setVisible(m_expanded);
    m_instruction->setVisible(m_expanded);
    // The small gap replaces the instruction row while collapsed, so the field does not jump to
    // the top.
    m_instructionGap->setVisible(!m_expanded);
    m_status->setVisible(m_expanded);

    QString message;
    if (byCode) {
        if (auto* error = state.as<connection_state::ConnectionError>())
            message = QString::fromStdString(error->messeage);
        else if (auto* codeError = state.as<connection_state::ConnectionCodeError>())
            message = QString::fromStdString(codeError->message);
    }
    // Errors appear only for the connection-code method; errors from other methods leave the label
    // hidden.
    const bool errorState = byCode && (state.is<connection_state::ConnectionError>() ||
                                       state.is<connection_state::ConnectionCodeError>());
    m_error->setText(message);
    m_error->setVisible(errorState);
    // Progress is shown for a running or waiting code connection.
    m_progress->setVisible(running || waiting);
    m_field->setSurroundings(historyVisible, m_expanded);
    update();
}

void ConnectionCodeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The whole panel is filled with the current container colour, either highlight or hover.
    painter.fillRect(rect(), Argb(m_containerColor));
}

// Pointer entry and exit drive _focus and _unFocus directly.
void ConnectionCodeView::enterEvent(QEnterEvent*) { _focus(); }

void ConnectionCodeView::leaveEvent(QEvent*) { _unFocus(); }

} // namespace lumora::app
