/*
 * Builds the pass-phrase dialog and runs one access-point connection attempt from it. Typing
 * enables Connect. Connect locks the input, shows the connecting line and, 100 ms later, passes
 * the field's text and the save flag to startSimpleAPConnect. The dialog never closes on Connect
 * itself. onStateChanged closes it with 0 on Connected, or with -1 on a cancel or connection error
 * during an attempt, and reopens the input on a Wi-Fi change error. Every close goes through
 * close, which wipes the field before CloseDialogOf.
 */
#include "app/qor_app/UI/Widget/Dialog/PassPhraseDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "AppLocalizations.h"
#include "app/qor_app/UI/Widget/Assets.h"
#include "app/qor_app/UI/Widget/Dialog/ConnectionDialogParts.h"
#include "app/qor_app/UI/Widget/Dialog/DialogHost.h"
#include "app/qor_app/UI/Widget/Input/FieldInput.h"
#include "app/qor_app/UI/Widget/Theme.h"
#include "app/qor_app/Utility/AppTime.h"

namespace lumora::app {

// redraw is passed to m_ref as its callback, and redraw reads the connection state through
// m_ref.watch, so the error line follows that state as well as the dialog's own flags.
PassPhraseDialog::PassPhraseDialog(PjInfoPtr pjInfo, ConnectionManagerIF& connectionManager,
                                   ProviderContainer& container, QWidget* parent)
    : AlertDialogFrame(nullptr, nullptr, parent), m_pjInfo(std::move(pjInfo)),
      m_connectionManager(connectionManager), m_ref(container, [this]() { redraw(); })
{
    setObjectName("PassPhraseDialog");
    const auto& texts = TextsOf(parent ? static_cast<QObject*>(parent) : this);
    m_ref.listen(connectionStateProvider,
                 [this](const ConnectionState&, const ConnectionState& next) { onStateChanged(next); });

    // The dialog's own insets (24 at the sides and bottom, 16 at the top)
    // around the 455 x 329 content with its 30-point side insets.
    auto* outer = new QWidget;
    auto* outerLayout = new QVBoxLayout(outer);
    outerLayout->setContentsMargins(24, 16, 24, 24);
    auto* content = new QWidget;
    content->setObjectName("PassPhraseContent");
    content->setFixedSize(455, 329);
    outerLayout->addWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(30, 36, 30, 0);
    column->setSpacing(0);
    QLabel* message = MakeDialogText(texts.lzdMsgSoftapPassInput(), 14, AppTheme::dialogContentText,
                                     Qt::AlignLeft | Qt::AlignTop);
    message->setObjectName("PassPhraseMessage");
    message->setWordWrap(true);
    column->addWidget(message);
    column->addSpacing(47);

    m_field = new QLineEdit;
    m_field->setObjectName("PassPhraseField");
    m_field->setFixedHeight(45);
    m_field->setFont(AppFont(20));
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setMaxLength(maxLength);
    m_field->setContextMenuPolicy(Qt::NoContextMenu);
    m_field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    m_field->setStyleSheet("QLineEdit { lineedit-password-character: 8226; background: white; "
                           "border: 1px solid #475FFF; border-radius: 6px; padding: 10px 10px 0px 10px; "
                           "color: #363535; }");
    // Any non-empty text enables Connect, so one typed character is enough, and clearing the field
    // disables it again.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_connectEnabled = !text.isEmpty();
        redraw();
    });
    // Return starts an attempt only when Connect could be pressed, so Return does nothing when the
    // field is empty or an attempt is running.
    connect(m_field, &QLineEdit::returnPressed, this, [this]() {
        if (m_connectEnabled)
            pressConnectButton();
    });
    column->addWidget(m_field);
    column->addSpacing(10);

    auto* status = new QWidget;
    status->setFixedHeight(30);
    // Both status lines sit overlaid in cell (0, 0), so the 30-high slot keeps its height
    // whichever one is shown, and the rows below don't move.
    auto* layers = new QGridLayout(status);
    layers->setContentsMargins(0, 0, 0, 0);
    m_connectingLine = MakeConnectingLine(texts.lzdCapAutoConnectStatusConnect());
    layers->addWidget(m_connectingLine, 0, 0, Qt::AlignTop | Qt::AlignHCenter);
    m_errorLine = MakeDialogText(texts.lzdErrFailConnectPrj(), 12, AppTheme::errorText);
    m_errorLine->setObjectName("PassPhraseErrorLine");
    layers->addWidget(m_errorLine, 0, 0, Qt::AlignTop | Qt::AlignHCenter);
    column->addWidget(status);
    column->addSpacing(32);

    auto* saveRow = new QHBoxLayout;
    saveRow->setContentsMargins(0, 0, 0, 0);
    saveRow->setSpacing(6);
    m_checkBox = new AppCheckBox(true);
    m_checkBox->setObjectName("PassPhraseSaveCheckBox");
    connect(m_checkBox, &QAbstractButton::toggled, this, [this](bool value) { checkBoxChanged(value); });
    saveRow->addWidget(m_checkBox, 0, Qt::AlignTop);
    QLabel* saveLabel = MakeDialogText(texts.lzdMsgSoftapPassDonotShow(), 14, AppTheme::dialogContentText,
                                       Qt::AlignLeft | Qt::AlignTop);
    saveLabel->setWordWrap(true);
    saveRow->addWidget(saveLabel, 1);
    column->addLayout(saveRow);
    column->addStretch(1);

    m_buttons = new DialogButtonPair(texts.lzdBtnCancel(), texts.lzdBtnConnectstart(),
                                     [this]() { pressCancelButton(); }, [this]() { pressConnectButton(); });
    layout()->addWidget(outer);
    layout()->addWidget(m_buttons);
    redraw();
}

PassPhraseDialog::~PassPhraseDialog()
{
    wipeField();
}

void PassPhraseDialog::wipeField()
{
    // Best effort: overwrite the field's text before it is released.
    if (!m_field)
        return;
    // The blocker keeps the overwrite and the clear from firing textChanged, which would re-enable
    // Connect and call redraw while the dialog is closing or being destroyed.
    const QSignalBlocker blocker(m_field);
    // The text is first replaced by as many NUL characters as it has UTF-16 units (8 for an
    // eight-character phrase) and only then cleared.
    m_field->setText(QString(m_field->text().size(), QChar('\0')));
    m_field->clear();
}

void PassPhraseDialog::checkBoxChanged(bool value)
{
    m_save = value;
    redraw();
}

void PassPhraseDialog::pressConnectButton()
{
    // Connect and the input are locked before the delay, so a second press or Return within the
    // 100 ms cannot start another attempt.
    m_connectEnabled = false;
    m_inputEnabled = false;
    m_connecting = true;
    redraw();
    QPointer<PassPhraseDialog> self(this);
    AppTimerFactory().singleShot(std::chrono::milliseconds(delayMilliseconds), [self]() {
        if (!self)
            return;
        FireAndForget(
            [](ConnectionManagerIF& manager, PjInfoPtr pj, std::string passPhrase, bool save) -> Task<void> {
                co_await manager.startSimpleAPConnect(std::move(pj), std::move(passPhrase), save);
            }(self->m_connectionManager, self->m_pjInfo, self->m_field->text().toStdString(), self->m_save),
            self->m_logger, "startSimpleAPConnect");
    });
}

void PassPhraseDialog::pressCancelButton()
{
    if (!m_cancelEnabled)
        return;
    // Without a running attempt, Cancel closes at once with -1. During an attempt it disables
    // itself and asks the manager to cancel after the delay, and the resulting Canceled state
    // closes the dialog through onStateChanged.
    if (!m_connecting) {
        close(-1);
        return;
    }
    m_cancelEnabled = false;
    redraw();
    QPointer<PassPhraseDialog> self(this);
    AppTimerFactory().singleShot(std::chrono::milliseconds(delayMilliseconds), [self]() {
        if (self)
            self->m_connectionManager.cancelConnect();
    });
}

void PassPhraseDialog::onStateChanged(const ConnectionState& next)
{
    if (next.is<connection_state::Connected>()) {
        m_connecting = false;
        close(0);
    } else if (next.is<connection_state::Canceled>() || next.is<connection_state::ConnectionError>() ||
               next.is<connection_state::ConnectionCodeError>()) {
        // Cancel and error states close the dialog only while an attempt is running. When no
        // attempt is running they are ignored.
        if (!m_connecting)
            return;
        m_connecting = false;
        close(-1);
    } else if (next.is<connection_state::WiFiChangeError>()) {
        // A failed Wi-Fi change ends the attempt and reopens the field and checkbox. It re-enables
        // Connect only if the field still holds text.
        m_connectEnabled = !m_field->text().isEmpty();
        m_inputEnabled = true;
        m_connecting = false;
        redraw();
    }
}

void PassPhraseDialog::close(int result)
{
    wipeField();
    CloseDialogOf(this, result);
}

bool PassPhraseDialog::errorLineVisible() const
{
    return !m_errorLine->isHidden();
}

bool PassPhraseDialog::connectingLineVisible() const
{
    return !m_connectingLine->isHidden();
}

void PassPhraseDialog::redraw()
{
    const ConnectionState state = m_ref.watch(connectionStateProvider);
    m_field->setReadOnly(!m_inputEnabled);
    m_field->setEnabled(m_inputEnabled);
    m_checkBox->setEnabled(m_inputEnabled);
    m_connectingLine->setVisible(m_connecting);
    // The error line is driven by the watched state rather than by a flag: it shows exactly while
    // the state is WiFiChangeError.
    m_errorLine->setVisible(state.is<connection_state::WiFiChangeError>());
    m_buttons->setFlags(m_cancelEnabled, m_connectEnabled);
}

Task<int> showPassPhraseDialog(QWidget* context, PjInfoPtr pjInfo, ConnectionManagerIF& connectionManager,
                               ProviderContainer& container)
{
    // The dialog is parented to the host of context and pushed onto it. The task completes with
    // the route's result, which close supplies through CloseDialogOf as 0 or -1.
    DialogHost* host = DialogHost::of(context);
    auto* dialog = new PassPhraseDialog(std::move(pjInfo), connectionManager, container, host);
    DialogRoute* route = host->push(dialog);
    Completion<int> completion = route->completion();
    const int result = co_await completion;
    co_return result;
}

} // namespace lumora::app
