/*
 * Implements the keyword dialog as an AlertDialogFrame holding four one-digit line edits, a status
 * area where a connecting line and an error line share one grid cell, a picture, and a Cancel/OK
 * pair. Typing moves focus from box to box, and Backspace in an empty box steps back and deletes
 * the previous digit. OK turns both buttons off, marks the dialog as connecting and, after a short
 * delay, starts the connection through the connection manager with the joined digits. The dialog
 * then reacts to the connection state it listens to: Connected closes it with 0, ConnectionError
 * during its attempt closes it with -1, and KeywordError clears the boxes and re-enables Cancel.
 */
#include "app/qor_app/UI/Widget/Dialog/KeyWordDialog.h"

#include <algorithm>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "AppLocalizations.h"
#include "app/qor_app/UI/Widget/Assets.h"
#include "app/qor_app/UI/Widget/Dialog/ConnectionDialogParts.h"
#include "app/qor_app/UI/Widget/Dialog/DialogHost.h"
#include "app/qor_app/UI/Widget/Input/FieldInput.h"
#include "app/qor_app/UI/Widget/Theme.h"
#include "app/qor_app/Utility/AppTime.h"

namespace lumora::app {

namespace {

class KeywordPicture : public QWidget {
public:
    // The picture is drawn scaled into this fixed rect.
    KeywordPicture() { setFixedSize(421, 251); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        DrawAssetPixmap(painter, "assets/images/KeywordDialog.png", QRectF(rect()));
    }
};

} // namespace

KeyWordDialog::KeyWordDialog(PjInfoPtr pjInfo, ConnectionManagerIF& connectionManager, ProviderContainer& container,
                             QWidget* parent)
    : AlertDialogFrame(nullptr, nullptr, parent), m_pjInfo(std::move(pjInfo)),
      m_connectionManager(connectionManager), m_ref(container, [this]() { redraw(); })
{
    setObjectName("KeyWordDialog");
    // The texts come from the parent when there is one, otherwise from the dialog itself.
    const auto& texts = TextsOf(parent ? static_cast<QObject*>(parent) : this);
    // Every new connection state goes to onStateChanged, which decides whether the dialog closes.
    m_ref.listen(connectionStateProvider,
                 [this](const ConnectionState&, const ConnectionState& next) { onStateChanged(next); });

    auto* content = new QWidget;
    content->setObjectName("KeyWordContent");
    content->setFixedWidth(455);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 15, 0, 0);
    column->setSpacing(0);
    QLabel* instruction = MakeDialogText(texts.lzdCapInputKeyword(), 14, AppTheme::dialogContentText);
    instruction->setWordWrap(true);
    // 455 - 140 leaves a 70-pixel margin on each side of the 455-wide content; the wrapped
    // instruction gets 39 pixels of height.
    instruction->setFixedSize(455 - 140, 39);
    column->addWidget(instruction, 0, Qt::AlignHCenter);
    column->addSpacing(15);

    _keyboardFocusNode = new QWidget;
    _keyboardFocusNode->setObjectName("KeywordKeyListener");
    // The row container takes no focus itself, so the route's Tab chain moves only between the
    // boxes.
    _keyboardFocusNode->setFocusPolicy(Qt::NoFocus);
    auto* digits = new QHBoxLayout(_keyboardFocusNode);
    digits->setContentsMargins(0, 0, 0, 0);
    digits->setSpacing(10);
    for (int i = 0; i < digitCount; ++i) {
        auto* box = new QLineEdit;
        box->setObjectName(QString("KeywordBox%1").arg(i + 1));
        box->setFixedSize(40, 48);
        box->setFont(AppFont(26));
        box->setAlignment(Qt::AlignCenter);
        box->setInputMethodHints(Qt::ImhDigitsOnly);
        // The dialog watches each box's key presses to handle Backspace across boxes.
        box->installEventFilter(this);
        // Each change reaches onBoxChanged with this box's index i, which moves focus on.
        new FilteredFieldInput(box, IsAsciiDigit, 1, [this, i](const QString& text) { onBoxChanged(i, text); });
        // The OK rule: on exactly when all four boxes hold a digit.
        connect(box, &QLineEdit::textChanged, this, [this]() {
            bool full = true;
            for (auto* each : _textKeywordControllers)
                full = full && each && each->text().size() == 1;
            m_okEnabled = full;
            redraw();
        });
        // Enter in any box acts as OK, but only once all four digits are in.
        connect(box, &QLineEdit::returnPressed, this, [this]() {
            if (m_okEnabled)
                pressOkButton();
        });
        digits->addWidget(box);
        _textKeywordControllers[i] = box;
    }
    column->addWidget(_keyboardFocusNode, 0, Qt::AlignHCenter);
    column->addSpacing(3);

    auto* status = new QWidget;
    status->setFixedSize(455 - 120, 39);
    auto* layers = new QGridLayout(status);
    layers->setContentsMargins(0, 0, 0, 0);
    m_connectingLine = MakeConnectingLine(texts.lzdCapAutoConnectStatusConnect());
    layers->addWidget(m_connectingLine, 0, 0, Qt::AlignTop | Qt::AlignHCenter);
    m_errorLine = MakeDialogText(texts.lzdErrStrWrongKeywordLimit(), 12, AppTheme::errorText);
    m_errorLine->setObjectName("KeywordErrorLine");
    m_errorLine->setWordWrap(true);
    m_errorLine->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    // The line wraps across the whole status width, and the status grows
    // for a language that needs a third line.
    status->setFixedHeight(std::max(status->height(), LabelTextSize(*m_errorLine, status->width()).height()));
    // Both lines sit in the same grid cell; redraw never shows both at once.
    layers->addWidget(m_errorLine, 0, 0);
    column->addWidget(status, 0, Qt::AlignHCenter);
    column->addSpacing(9);
    column->addWidget(new KeywordPicture, 0, Qt::AlignHCenter);
    content->setFixedHeight(434);

    m_buttons = new DialogButtonPair(texts.lzdBtnCancel(), texts.lzdBtnOk(), [this]() { pressCancelButton(); },
                                     [this]() { pressOkButton(); });
    // The frame was built with no parts, so content and buttons go straight into its column
    // layout.
    layout()->addWidget(content);
    layout()->addWidget(m_buttons);
    // The first redraw applies the starting flags: Cancel on, OK off, and the error line only if
    // the state is already a keyword error.
    redraw();
    // Box 1 takes the focus after the first frame.
    QTimer::singleShot(0, this, [this]() { _textKeywordControllers[0]->setFocus(Qt::OtherFocusReason); });
}

KeyWordDialog::~KeyWordDialog() = default;

std::string KeyWordDialog::getKeyword() const
{
    // Joins the boxes in order. For example, boxes holding 1, 9, 0, 7 give "1907"; an empty box
    // just makes the string shorter.
    std::string keyword;
    for (auto* box : _textKeywordControllers)
        keyword += box->text().toStdString();
    return keyword;
}

void KeyWordDialog::onBoxChanged(int position, const QString& text)
{
    // Focus moves right only when a character was entered and the box is not the last, so clearing
    // a box keeps the focus where it is.
    if (!text.isEmpty() && position < digitCount - 1)
        _textKeywordControllers[position + 1]->setFocus(Qt::OtherFocusReason);
}

bool KeyWordDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses on the digit boxes are looked at. The event is not consumed here; what
    // happens to it is left to the base filter.
    if (event->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(watched))
        _onKeyEvent(static_cast<QKeyEvent*>(event));
    return AlertDialogFrame::eventFilter(watched, event);
}

void KeyWordDialog::_onKeyEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Backspace)
        _moveFocusPreviousSegmentAndDeleteDigit();
}

void KeyWordDialog::_moveFocusPreviousSegmentAndDeleteDigit()
{
    // Finds the focused box. With box 1 focused, or no box focused, Backspace is left to the box
    // itself.
    int focused = -1;
    for (int i = 0; i < digitCount; ++i) {
        if (_textKeywordControllers[i]->hasFocus())
            focused = i;
    }
    if (focused < 1)
        return;
    QLineEdit* box = _textKeywordControllers[focused];
    // Acts only when the focused box is empty with the cursor at its start, so Backspace in a
    // filled box deletes that box's own digit first.
    if (!box->text().isEmpty() || box->cursorPosition() != 0)
        return;
    QLineEdit* previous = _textKeywordControllers[focused - 1];
    previous->setFocus(Qt::OtherFocusReason);
    QString text = previous->text();
    // Removes the previous box's last character and leaves the cursor at its end. For example,
    // boxes "3", "1", "" with the third focused become "3", "", "" with the second focused.
    text.chop(1);
    previous->setText(text);
    previous->setCursorPosition(text.size());
}

void KeyWordDialog::_clearKeyword()
{
    for (auto* box : _textKeywordControllers) {
        // Clearing fires textChanged, which turns OK off through the OK rule.
        box->setText(QString());
        box->setCursorPosition(0);
    }
}

void KeyWordDialog::pressOkButton()
{
    // Both flags go off and connecting is set before the attempt; redraw passes the flags to the
    // buttons and shows the connecting line.
    m_okEnabled = false;
    m_cancelEnabled = false;
    m_connecting = true;
    redraw();
    // The QPointer lets the delayed call skip its work if the dialog was deleted during the delay.
    QPointer<KeyWordDialog> self(this);
    AppTimerFactory().singleShot(std::chrono::milliseconds(okDelayMilliseconds), [self]() {
        if (!self)
            return;
        // The keyword is read when the timer fires, not at the press. The info and keyword are
        // by-value coroutine parameters, so they stay valid after this lambda returns. The outcome
        // comes back through onStateChanged.
        FireAndForget(
            [](ConnectionManagerIF& manager, PjInfoPtr pj, std::string keyword) -> Task<void> {
                co_await manager.startConnect(std::move(pj), std::move(keyword));
            }(self->m_connectionManager, self->m_pjInfo, self->getKeyword()),
            self->m_logger, "startConnect");
    });
}

void KeyWordDialog::pressCancelButton()
{
    // Cancel is refused while connecting. It closes with -1, the same value as a failed
    // connection.
    if (!m_cancelEnabled)
        return;
    CloseDialogOf(this, -1);
}

void KeyWordDialog::onStateChanged(const ConnectionState& next)
{
    // Connected closes with 0 whether or not an attempt was marked as running.
    if (next.is<connection_state::Connected>()) {
        m_connecting = false;
        CloseDialogOf(this, 0);
    } else if (next.is<connection_state::ConnectionError>()) {
        // A connection error outside this dialog's own attempt is ignored.
        if (!m_connecting)
            return;
        m_connecting = false;
        CloseDialogOf(this, -1);
    } else if (next.is<connection_state::KeywordError>()) {
        // A refused keyword ends the attempt and re-enables Cancel. OK stays off because the
        // cleared boxes are empty, and redraw shows the error line because the state is a keyword
        // error and connecting is now false.
        m_connecting = false;
        m_cancelEnabled = true;
        _clearKeyword();
        _textKeywordControllers[0]->setFocus(Qt::OtherFocusReason);
        redraw();
    }
}

bool KeyWordDialog::errorLineVisible() const
{
    return !m_errorLine->isHidden();
}

bool KeyWordDialog::connectingLineVisible() const
{
    return !m_connectingLine->isHidden();
}

void KeyWordDialog::redraw()
{
    const ConnectionState state = m_ref.watch(connectionStateProvider);
    m_connectingLine->setVisible(m_connecting);
    // The error line needs both a KeywordError state and no attempt in progress, so pressing OK
    // hides it at once.
    m_errorLine->setVisible(state.is<connection_state::KeywordError>() && !m_connecting);
    m_buttons->setFlags(m_cancelEnabled, m_okEnabled);
}

Task<int> showKeyWordDialog(QWidget* context, PjInfoPtr pjInfo, ConnectionManagerIF& connectionManager,
                            ProviderContainer& container)
{
    DialogHost* host = DialogHost::of(context);
    auto* dialog = new KeyWordDialog(std::move(pjInfo), connectionManager, container, host);
    // The dialog is built with the host as parent only until push hands it to the new route, which
    // reparents it.
    DialogRoute* route = host->push(dialog);
    Completion<int> completion = route->completion();
    // Resolves with the value the dialog closes with: 0 on connect, -1 on cancel or connection
    // error.
    const int result = co_await completion;
    co_return result;
}

} // namespace lumora::app
