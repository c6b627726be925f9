/*
 * Builds the IP-address tab: a caption box above a white card that holds an instruction, a
 * picture, four segment fields in a frame, a button box and a status row. Typed text passes each
 * field's filter into _onSegmentChange, which moves the focus on after a dot or a full part, while
 * _switchEnableButton tracks whether every part holds only digits and redraws when that changes.
 * redraw reads the connection, method and standby providers through m_ref, which calls redraw
 * again when they change, and then sets the status lines and swaps in a Connect or Cancel button.
 * Arrow and Backspace keys reach the event filter first, and focus and caret moves are put off
 * with zero-time timers while a shared style hides the caret.
 */
#include "app/qor_app/UI/View/IPAddressTab.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleOption>
#include <QTimer>

#include "AppLocalizations.h"
#include "app/qor_app/UI/Widget/Assets.h"
#include "app/qor_app/UI/Widget/Input/FieldInput.h"
#include "app/qor_app/UI/Widget/LoadingSpinner.h"
#include "app/qor_app/UI/Widget/Theme.h"
#include "app/qor_app/UI/Widget/WaitableButton.h"

namespace lumora::app {

// Draws no text caret while the tab hides it (QLineEdit takes the caret's
// width from its style at every paint).
class HidableCursorStyle : public QProxyStyle {
public:
    // Holds a reference to the tab's _hideCursor flag, so setHideCursor takes effect at the next
    // paint with no change to the style.
    explicit HidableCursorStyle(const bool& hidden) : m_hidden(hidden) {}
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_TextCursorWidth && m_hidden)
            return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

private:
    const bool& m_hidden;
};

namespace {

// A white box with its own corner radii (top-left, top-right, bottom-right,
// bottom-left).
class RoundedBox : public QWidget {
public:
    RoundedBox(QSize size, std::array<double, 4> radii, QWidget* parent = nullptr)
        : QWidget(parent), m_radii(radii)
    {
        setFixedSize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        // The radii run clockwise from top-left, and a radius of 0 gives a square corner: the
        // caption passes {10, 10, 0, 0} so its bottom joins the card.
        const auto [tl, tr, br, bl] = m_radii;
        QPainterPath path;
        // Each corner is a quadratic curve through the box's own corner point, which gives a
        // rounded corner the size of that radius.
        path.moveTo(r.left() + tl, r.top());
        path.lineTo(r.right() - tr, r.top());
        path.quadTo(r.right(), r.top(), r.right(), r.top() + tr);
        path.lineTo(r.right(), r.bottom() - br);
        path.quadTo(r.right(), r.bottom(), r.right() - br, r.bottom());
        path.lineTo(r.left() + bl, r.bottom());
        path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - bl);
        path.lineTo(r.left(), r.top() + tl);
        path.quadTo(r.left(), r.top(), r.left() + tl, r.top());
        painter.fillPath(path, Qt::white);
    }

private:
    std::array<double, 4> m_radii;
};

// The picture of where the projector shows its addresses, without filtering.
class PictureBox : public QWidget {
public:
    PictureBox(QString asset, QSize size, QWidget* parent = nullptr) : QWidget(parent), m_asset(std::move(asset))
    {
        setFixedSize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        DrawAssetPixmap(painter, m_asset, QRectF(rect()));
    }

private:
    QString m_asset;
};

// The field group's frame: 2 points of 0xFF475FFF, radius 4, and the three
// dots standing on the bottom of the inner area.
class FieldFrame : public QWidget {
public:
    explicit FieldFrame(QWidget* parent) : QWidget(parent) { setFixedSize(271, 52); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Argb(0xFF475FFF), 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        painter.setFont(AppFont(27));
        painter.setPen(Argb(0xFF353535));
        const QFontMetricsF metrics(painter.font());
        // The dots sit at x 71, 129 and 188, near the right end of the first three fields, which
        // start at 21, 79 and 137.
        const double baseline = 2.5 + 44 - metrics.descent();
        for (double x : {50.0, 108.0, 167.0})
            painter.drawText(QPointF(21 + x, baseline), QStringLiteral("."));
    }
};

// Every label is set to a fixed size, and GrowToText may then change that size.
QLabel* TextBox(const QString& text, int pixelSize, uint32_t colour, QSize size, Qt::Alignment alignment,
                double letterSpacing = 0)
{
    QLabel* label = MakePlainLabel(text);
    QFont font = AppFont(pixelSize);
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(alignment);
    label->setFixedSize(size);
    GrowToText(label);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Argb(colour));
    label->setPalette(palette);
    return label;
}

} // namespace

IPAddressSegmentField::IPAddressSegmentField(QWidget* parent) : QLineEdit(parent)
{
    setFixedSize(58, 44);
    setFrame(false);
    setFont(AppFont(27));
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setInputMethodHints(Qt::ImhDigitsOnly);
    setMaxLength(32767); // the tab's own filter limits the length
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setStyleSheet("QLineEdit { background: transparent; border: none; }");
}

IPAddressTab::IPAddressTab(ProviderContainer& container, ConnectionManagerIF& connectionManager, Logger logger,
                           GoogleAnalyticsManagerIF& analytics, QWidget* parent)
    : QWidget(parent), m_container(container), m_ref(container, [this]() { redraw(); }),
      m_connectionManager(connectionManager), m_logger(std::move(logger)), m_analytics(analytics)
{
    setObjectName("IPAddressTab");
    // The style belongs to the tab (parent set below), and every field is given it, so one flag
    // hides the caret in all four fields.
    m_cursorStyle = new HidableCursorStyle(_hideCursor);
    m_cursorStyle->setParent(this);
    // Step 8 is registered before the redraw's watches, so it sees the states
    // of the redraw before the change.
    m_ref.listen(connectionStateProvider, [this](const ConnectionState&, const ConnectionState&) {
        if (m_drawnMethod == ConnectionMethodState::ipAddress && m_drawnState.is<connection_state::Canceled>())
            _switchEnableButton();
    });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(ipAddressTab(), 0, Qt::AlignLeft);

    // Only the top-left corner is square, so the card joins the 250-wide caption above it.
    auto* card = new RoundedBox(QSize(515, 465), {0, 10, 10, 10});
    card->setObjectName("IPAddressCard");
    column->addWidget(card, 0, Qt::AlignLeft);

    const auto& texts = TextsOf(this);
    QLabel* instruction = TextBox(texts.lzdMsgEnterIpAddresses(), 14, 0xFF5F5F5F, QSize(355, 38),
                                  Qt::AlignLeft | Qt::AlignVCenter);
    instruction->setObjectName("IPAddressInstruction");
    instruction->setParent(card);
    instruction->move(69, 23);
    auto* picture = new PictureBox("assets/images/IP_address_place.png", QSize(500, 263), card);
    picture->setObjectName("IPAddressPlace");
    picture->move(7, 91);
    QWidget* fieldGroup = ipAddressInputField();
    fieldGroup->setParent(card);
    fieldGroup->move(32, 369);
    m_buttonBox = new QWidget(card);
    m_buttonBox->setObjectName("IPAddressButtonBox");
    m_buttonBox->setFixedSize(155, 50);
    m_buttonBox->move(335, 368);
    // The layout gets no widget here; placeButton adds each new button to it.
    new QHBoxLayout(m_buttonBox);
    m_buttonBox->layout()->setContentsMargins(0, 0, 0, 0);

    auto* status = new QWidget(card);
    status->setObjectName("IPAddressStatus");
    status->setFixedSize(373, 30);
    status->move(73, 425);
    auto* stack = new QGridLayout(status);
    stack->setContentsMargins(0, 0, 0, 0);
    // The error line and the connecting line share grid cell (0, 0); redraw raises the connecting
    // line, whose white background then covers the error line.
    m_errorLine = TextBox(QString(), 12, 0xFFFF4207, QSize(373, 30), Qt::AlignCenter);
    m_errorLine->setObjectName("IPAddressErrorLine");
    stack->addWidget(m_errorLine, 0, 0);
    m_connectingLine = new QWidget;
    m_connectingLine->setObjectName("IPAddressConnectingLine");
    m_connectingLine->setAutoFillBackground(true);
    QPalette base = m_connectingLine->palette();
    base.setColor(QPalette::Window, Qt::white);
    m_connectingLine->setPalette(base);
    auto* row = new QHBoxLayout(m_connectingLine);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    row->addWidget(new LoadingSpinner(nullptr, 0xFF363535, 22, 1200), 0, Qt::AlignVCenter);
    row->addSpacing(8);
    QLabel* connecting = TextBox(texts.lzdCapAutoConnectStatusConnect(), 13, AppTheme::inputLabel, QSize(69, 19),
                                 Qt::AlignLeft | Qt::AlignVCenter);
    connecting->setWordWrap(false);
    // One line beside the spinner: back to its box, then wider as the language needs.
    connecting->setFixedSize(69, 19);
    GrowToText(connecting, QSize(343, 24));
    row->addWidget(connecting, 0, Qt::AlignVCenter);
    row->addStretch(1);
    stack->addWidget(m_connectingLine, 0, 0, Qt::AlignCenter);

    // 63 is the caption's height and 465 is the card's height, stacked with no spacing.
    setFixedSize(515, 63 + 465);
    // The first redraw also creates the first button, because m_button is still null.
    redraw();
    // Field 1 takes the focus when the tab is first shown.
    afterFrame([this]() { m_fields[0]->setFocus(Qt::OtherFocusReason); });
}

// This body runs before Qt destroys the tab's children, so the fields stop using the style before
// it goes.
IPAddressTab::~IPAddressTab()
{
    // The fields go with the tab; their style is dropped first.
    for (auto* field : m_fields)
        field->setStyle(nullptr);
}

QWidget* IPAddressTab::ipAddressTab()
{
    auto* caption = new RoundedBox(QSize(250, 63), {10, 10, 0, 0});
    caption->setObjectName("IPAddressCaption");
    QLabel* text = TextBox(TextsOf(this).lzdMsgConnectIp(), 16, 0xFF5F5F5F, QSize(168, 44), Qt::AlignCenter);
    text->setObjectName("IPAddressCaptionText");
    text->setParent(caption);
    text->move(41, 6);
    return caption;
}

QWidget* IPAddressTab::ipAddressInputField()
{
    auto* frame = new FieldFrame(nullptr);
    frame->setObjectName("IPAddressFieldGroup");
    _rawKeyboardFocusNode = new QWidget(frame);
    _rawKeyboardFocusNode->setObjectName("IPAddressKeyListener");
    // The listener itself never takes focus, so Tab moves only between the fields.
    _rawKeyboardFocusNode->setFocusPolicy(Qt::NoFocus);
    _rawKeyboardFocusNode->setGeometry(21, 2, 234, 44);
    for (int i = 0; i < fieldCount; ++i) {
        // Field i sits at x = 58 * i inside the listener, one field width apart, with no gap.
        auto* field = new IPAddressSegmentField(_rawKeyboardFocusNode);
        field->setObjectName(QString("IPAddressField%1").arg(i + 1));
        field->move(58 * i, 0);
        field->setStyle(m_cursorStyle);
        field->installEventFilter(this);
        // The filter lets ASCII digits and '.' through, so a typed dot reaches _onSegmentChange,
        // which strips it and moves the focus on.
        new FilteredFieldInput(
            field, [](QChar c) { return IsAsciiDigit(c) || c == QLatin1Char('.'); }, maxLength,
            [this, i](const QString& text) { _onSegmentChange(i, text); });
        // Step 2 follows the text, the caret and the selection.
        connect(field, &QLineEdit::textChanged, this, [this]() { _switchEnableButton(); });
        connect(field, &QLineEdit::cursorPositionChanged, this, [this]() { _switchEnableButton(); });
        connect(field, &QLineEdit::selectionChanged, this, [this]() { _switchEnableButton(); });
        connect(field, &QLineEdit::returnPressed, this, [this]() {
            // Enter connects only while every part is filled with digits; otherwise it does
            // nothing.
            if (_isConnectEnabled)
                _pressConnectButton();
        });
        m_fields[i] = field;
    }
    for (int i = 0; i + 1 < fieldCount; ++i)
        QWidget::setTabOrder(m_fields[i], m_fields[i + 1]);
    return frame;
}

QString IPAddressTab::_getInputIPAddress() const
{
    QStringList parts;
    for (auto* field : m_fields)
        parts << field->text();
    // Empty parts stay in the result: fields "192", "", "1", "2" give "192..1.2", which
    // _isValidIPAddress rejects.
    return parts.join('.');
}

bool IPAddressTab::_isValidIPAddress(const QString& address)
{
    const QStringList parts = address.split('.');
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        if (part.isEmpty())
            return false;
        for (QChar c : part) {
            if (!IsAsciiDigit(c))
                return false;
        }
        bool ok = false;
        const int value = part.toInt(&ok, 10);
        if (!ok || value < 0 || value > 255)
            return false;
    }
    return true;
}

std::string IPAddressTab::CanonicalIPAddress(const QString& address)
{
    QStringList canonical;
    for (const QString& part : address.split('.'))
        canonical << QString::number(part.toInt(nullptr, 10));
    return canonical.join('.').toStdString();
}

void IPAddressTab::_onSegmentChange(int position, const QString& text)
{
    IPAddressSegmentField* field = m_fields[position];
    // The flag holds for one change only and is cleared at once, so only the first edit in the
    // field that was reached by itself can be ignored.
    const bool reachedByItself = m_movedOnByItselfTo == position;
    m_movedOnByItselfTo = -1;
    // Example: "1." in field 0 becomes "1", and the focus moves to field 1; in the last field the
    // dot is removed and the focus stays.
    if (text.contains('.')) {
        QString rest = text;
        rest.remove('.');
        field->setText(rest);
        field->setCursorPosition(rest.size());
        // Typing "192.168" naturally: the caret moved on after "192" already,
        // so the dot that ends that part must not skip this field as well.
        if (rest.isEmpty() && reachedByItself)
            return;
        if (position < fieldCount - 1)
            m_fields[position + 1]->setFocus(Qt::OtherFocusReason);
    } else if (text.size() >= maxLength && position < fieldCount - 1) {
        // Typing "192" in field 0 records field 1 here, so a "." typed next in field 1 is removed
        // without skipping on to field 2.
        m_movedOnByItselfTo = position + 1;
        m_fields[position + 1]->setFocus(Qt::OtherFocusReason);
    }
}

void IPAddressTab::_switchEnableButton()
{
    // Only digits and length are checked here: "300" enables Connect, and _pressConnectButton then
    // reports the address as invalid.
    const bool enabled = std::all_of(m_fields.begin(), m_fields.end(), [](const IPAddressSegmentField* field) {
        const QString text = field->text();
        return !text.isEmpty() && text.size() <= maxLength && std::all_of(text.begin(), text.end(), IsAsciiDigit);
    });
    // Redraw only when the state changes, so caret and selection signals do not rebuild the button
    // again and again.
    if (enabled == _isConnectEnabled)
        return;
    _isConnectEnabled = enabled;
    redraw();
}

bool IPAddressTab::eventFilter(QObject* watched, QEvent* event)
{
    // Only the field reached by itself is watched; a focus loss caused by switching windows or by
    // a popup keeps the pending dot rule.
    if (event->type() == QEvent::FocusOut && m_movedOnByItselfTo >= 0 && watched == m_fields[m_movedOnByItselfTo]) {
        // Leaving the field by any other way than switching windows ends the
        // typing that moved the caret there.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            m_movedOnByItselfTo = -1;
    }
    // Keys typed anywhere other than the four fields are ignored here.
    if (event->type() == QEvent::KeyPress) {
        for (auto* field : m_fields) {
            if (watched == field) {
                _onKeyEvent(static_cast<QKeyEvent*>(event));
                break;
            }
        }
    }
    // The listener never consumes a key: the field applies it afterwards.
    return QWidget::eventFilter(watched, event);
}

void IPAddressTab::_onKeyEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Right:
        _moveFocusRight();
        break;
    case Qt::Key_Left:
        _moveFocusLeft();
        break;
    case Qt::Key_Backspace:
        _moveFocusPreviousSegmentAndDeleteDigit();
        break;
    default:
        break;
    }
}

// -1 when no field has focus; the move methods then do nothing.
int IPAddressTab::focusedPosition() const
{
    for (int i = 0; i < fieldCount; ++i) {
        if (m_fields[i]->hasFocus())
            return i;
    }
    return -1;
}

namespace {

// The selection's fixed end (the caret when nothing is selected).
int BaseOffset(const QLineEdit& field)
{
    if (!field.hasSelectedText())
        return field.cursorPosition();
    const int start = field.selectionStart();
    // Example: in "192", a selection from 1 to 3 with the caret at 1 gives 3, and with the caret
    // at 3 gives 1.
    return field.cursorPosition() == start ? start + field.selectedText().size() : start;
}

} // namespace

void IPAddressTab::_moveFocusLeft()
{
    const int i = focusedPosition();
    // Field 0 (and no focus, -1) has nowhere to go left.
    if (i < 1)
        return;
    IPAddressSegmentField* field = m_fields[i];
    const int base = BaseOffset(*field);
    // Inside text, the selection collapses to its fixed end, and the key then reaches the field,
    // which moves the caret from there.
    if (!field->text().isEmpty() && base > 0) {
        field->deselect();
        field->setCursorPosition(base);
        return;
    }
    setHideCursor(true);
    // The focus moves on the next turn of the event loop, after the field has handled this key, so
    // the key does not act on the new field.
    afterFrame([this, i]() {
        m_fields[i - 1]->setFocus(Qt::OtherFocusReason);
        setHideCursor(false);
    });
    // The caret move is queued after the focus move, and zero-time timers keep their order, so the
    // caret is set once the field has focus.
    if (m_fields[i - 1]->text().size() != maxLength)
        _moveCursorToEnd(i - 1);
}

void IPAddressTab::_moveFocusRight()
{
    const int i = focusedPosition();
    // The last field has nowhere to go right.
    if (i < 0 || i >= fieldCount - 1)
        return;
    IPAddressSegmentField* field = m_fields[i];
    const int base = BaseOffset(*field);
    if (!field->text().isEmpty() && base < field->text().size()) {
        field->deselect();
        field->setCursorPosition(base);
        return;
    }
    setHideCursor(true);
    afterFrame([this, i]() {
        m_fields[i + 1]->setFocus(Qt::OtherFocusReason);
        setHideCursor(false);
    });
    if (m_fields[i + 1]->text().size() != maxLength)
        _moveCursorToEnd(i + 1);
}

void IPAddressTab::_moveCursorToEnd(int position)
{
    setHideCursor(true);
    // The length is taken now, before the queued work runs.
    const int length = m_fields[position]->text().size();
    afterFrame([this, position, length]() {
        m_fields[position]->setCursorPosition(length);
        setHideCursor(false);
    });
}

void IPAddressTab::_moveFocusPreviousSegmentAndDeleteDigit()
{
    const int i = focusedPosition();
    // Backspace moves back only from the start of field 1 or later; anywhere else the field
    // deletes as usual.
    if (i < 1 || BaseOffset(*m_fields[i]) != 0)
        return;
    setHideCursor(true);
    // The text is captured before the key is handled; the next frame writes it back one character
    // shorter: "168" becomes "16".
    const QString previous = m_fields[i - 1]->text();
    afterFrame([this, i, previous]() {
        IPAddressSegmentField* field = m_fields[i - 1];
        field->setFocus(Qt::OtherFocusReason);
        if (!previous.isEmpty()) {
            const QString shortened = previous.left(previous.size() - 1);
            field->setText(shortened);
            field->setCursorPosition(shortened.size());
        }
        setHideCursor(false);
    });
}

void IPAddressTab::setHideCursor(bool hide)
{
    _hideCursor = hide;
    // Each field repaints so the style's caret width, 0 or normal, is applied at once.
    for (auto* field : m_fields)
        field->update();
}

void IPAddressTab::afterFrame(std::function<void()> work)
{
    // Zero-time timers of one thread fire in the order they were started.
    QTimer::singleShot(0, this, std::move(work));
}

void IPAddressTab::_pressConnectButton()
{
    const QString address = _getInputIPAddress();
    if (!_isValidIPAddress(address)) {
        // The error is published as a connection state, and redraw shows it on the error line
        // whatever the connection method is.
        m_container.notifier(connectionStateProvider)
            .ipAddressConnectionError(TextsOf(this).lzdMsgIpaddressInvalid().toStdString());
        return;
    }
    // Leading zeros are dropped: engines read "010" as octal or refuse it.
    FireAndForget(m_connectionManager.startIPAddressConnectionSearch(CanonicalIPAddress(address)), m_logger,
                  "startIPAddressConnectionSearch");
    m_analytics.sendConnectButtonEvent("IPAddress");
}

void IPAddressTab::_pressCancelButton()
{
    // A cancel is sent only while Connecting; in any other state the press is only logged.
    if (m_container.notifier(connectionStateProvider).state().is<connection_state::Connecting>()) {
        m_logger.d("IP address connection: cancel requested");
        m_connectionManager.cancelConnect();
        // The Connect button that comes back after the cancel will be active even if a field has
        // changed; the Canceled listener then corrects this through _switchEnableButton.
        _isConnectEnabled = true;
    } else {
        m_logger.e("IP address connection: cancel pressed while not connecting");
    }
}

bool IPAddressTab::errorLineVisible() const
{
    return !m_errorLine->isHidden();
}

QString IPAddressTab::errorLineText() const
{
    return m_errorLine->text();
}

bool IPAddressTab::connectingLineVisible() const
{
    return !m_connectingLine->isHidden();
}

void IPAddressTab::redraw()
{
    const ConnectionState state = m_ref.watch(connectionStateProvider);
    const ConnectionMethodState method = m_ref.watch(connectionMethodStateProvider);
    const ConnectionStandbyState standby = m_ref.watch(connectionStandbyStateProvider);
    m_drawnState = state;
    m_drawnMethod = method;
    const bool byIpAddress = method == ConnectionMethodState::ipAddress;
    // A standby request for the IP method counts like Connecting, both for the spinner and for the
    // Cancel button.
    const bool ipStandby = standby.standbyRequest() && standby.standbyRequest()->method == ConnectionMethod::ipAddress;

    // The invalid-address message is set only by this tab, so it shows
    // whatever the method of the last attempt was.
    QString error;
    bool showError = false;
    // A general ConnectionError shows only while the IP method is selected; an invalid-address
    // error shows for any method, and the first check wins.
    if (auto* failed = state.as<connection_state::ConnectionError>(); failed && byIpAddress) {
        error = QString::fromStdString(failed->messeage);
        showError = true;
    } else if (auto* invalid = state.as<connection_state::IPAddressConnectionError>()) {
        error = QString::fromStdString(invalid->message);
        showError = true;
    }
    m_errorLine->setText(error);
    // A message of two lines grows the line and the status under it (the
    // card has room below).
    GrowToText(m_errorLine);
    QWidget* status = m_errorLine->parentWidget();
    // The status row only grows, never shrinks, so a later one-line message keeps the taller row.
    if (status != nullptr && status->height() < m_errorLine->height())
        status->setFixedHeight(m_errorLine->height());
    m_errorLine->setVisible(showError);
    m_connectingLine->setVisible((byIpAddress && state.is<connection_state::Connecting>()) || ipStandby);
    m_connectingLine->raise();

    const bool cancel = (byIpAddress && (state.is<connection_state::Connecting>() ||
                                         state.is<connection_state::Canceling>())) ||
                        ipStandby;
    // The button is rebuilt when there is none, when Connect and Cancel switch, or when Connect's
    // enabled state changed; Cancel is kept while it is enabled or disabled.
    if (!m_button || cancel != m_showsCancel || (!cancel && m_buttonEnabled != _isConnectEnabled)) {
        m_showsCancel = cancel;
        m_buttonEnabled = _isConnectEnabled;
        placeButton();
    }
}

void IPAddressTab::placeButton()
{
    if (m_button) {
        m_button->hide();
        // The old button is hidden at once and deleted later, so the new one takes its place in
        // the layout on the same frame.
        m_button->deleteLater();
    }
    const auto& texts = TextsOf(this);
    if (m_showsCancel) {
        m_button = new WaitableCancelButton(m_container, [this]() { _pressCancelButton(); }, texts.lzdBtnCancel());
    } else {
        std::function<void()> action;
        // Connect gets an empty action while the fields are not all filled with digits.
        if (_isConnectEnabled)
            action = [this]() { _pressConnectButton(); };
        m_button = new WaitableConnectButton(m_container, action, texts.lzdBtnConnectstart());
    }
    m_button->setObjectName(m_showsCancel ? "IPAddressCancelButton" : "IPAddressConnectButton");
    m_button->setFont(AppFont(17));
    m_button->setFixedSize(155, 50);
    m_buttonBox->layout()->addWidget(m_button);
}

} // namespace lumora::app
