/*
 * Builds two modal dialogs and shows them through the DialogHost: the connection-restriction
 * notice and the satisfaction survey. showConnectionRestrictionDialog puts together a frame with a
 * message, a "do not show" check box and Cancel/OK buttons. It pushes the frame on the host and
 * awaits the route's completion code. SatisfactionDialog keeps the chosen level and the check-box
 * state. Choosing a level rebuilds the level row, and the first choice also rebuilds the button
 * row so that Send becomes active. Close and Send close the dialog with CloseDialogOf, then hand
 * the view model's saves to FireAndForget.
 */
#include "app/qor_app/UI/Widget/Dialog/SurveyDialogs.h"

#include <algorithm>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "AppLocalizations.h"
#include "app/qor_app/UI/ViewModel/SurveyDialogViewModels.h"
#include "app/qor_app/UI/Widget/Assets.h"
#include "app/qor_app/UI/Widget/Dialog/ConnectionDialogParts.h"
#include "app/qor_app/UI/Widget/Dialog/DialogButtons.h"
#include "app/qor_app/UI/Widget/Dialog/DialogHost.h"
#include "app/qor_app/UI/Widget/Dialog/NotificationDialog.h"
#include "app/qor_app/UI/Widget/Input/FieldInput.h"
#include "app/qor_app/UI/Widget/SmallButtons.h"
#include "app/qor_app/UI/Widget/Theme.h"

namespace lumora::app {

namespace {

// A fixed 40 x 40 widget that paints one asset image stretched over its whole rectangle.
class IconBox : public QWidget {
public:
    explicit IconBox(QString asset) : m_asset(std::move(asset)) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        DrawAssetPixmap(painter, m_asset, QRectF(rect()));
    }

private:
    QString m_asset;
};

} // namespace

// Cancel closes the route with 0 and OK closes it with 1. Only 1 gives true and stores the
// check-box state; any other completion code gives false and stores nothing. The analytics event
// carries the check-box state and the button pressed, and it is sent before the route closes.
Task<bool> showConnectionRestrictionDialog(QWidget* context, Logger logger,
                                           std::shared_ptr<ConnectionRestrictionDialogViewModelIF> viewModel,
                                           GoogleAnalyticsManagerIF* analytics)
{
    if (!viewModel)
        viewModel = std::make_shared<ConnectionRestrictionDialogViewModel>(logger);
    GoogleAnalyticsManagerIF& ga = analytics ? *analytics : AnalyticsManager();
    const auto& texts = TextsOf(context);
    DialogHost* host = DialogHost::of(context);

    // Shared so that the check box's slot, both button handlers and the code after the await all
    // read and write one value, whichever of them outlives the others.
    auto notShow = std::make_shared<bool>(false);
    // Created without a parent; it is handed to the host by push below.
    auto* frame = new AlertDialogFrame(nullptr, nullptr);
    frame->setObjectName("ConnectionRestrictionDialog");
    auto* content = new QWidget;
    content->setObjectName("ConnectionRestrictionContent");
    content->setFixedWidth(455);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(50, 40, 50, 50);
    column->setSpacing(0);
    column->addWidget(new IconBox("assets/images/information.png"), 0, Qt::AlignHCenter);
    column->addSpacing(10);
    QLabel* message = MakeDialogText(texts.lzdMsgConnectDirectly() + "\n" + texts.lzdMsgRecommendSameNetowork(), 14,
                                     0xFF363535, Qt::AlignLeft | Qt::AlignTop);
    message->setObjectName("ConnectionRestrictionMessage");
    message->setWordWrap(true);
    message->setFixedWidth(355);
    column->addWidget(message, 0, Qt::AlignHCenter);
    column->addSpacing(10);
    auto* checkRow = new QHBoxLayout;
    checkRow->setSpacing(6);
    auto* checkBox = new AppCheckBox(false);
    checkBox->setObjectName("ConnectionRestrictionCheckBox");
    // The connection's context is the frame, so the slot goes away when the frame is destroyed.
    QObject::connect(checkBox, &QAbstractButton::toggled, frame, [notShow](bool value) { *notShow = value; });
    checkRow->addWidget(checkBox, 0, Qt::AlignTop);
    QLabel* label = MakeDialogText(texts.lzdMsgSoftapPassDefaultDonotShow(), 14, AppTheme::dialogContentText,
                                   Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    // Two lines at most, measured as the label measures its text.
    label->setMaximumHeight(
        QFontMetrics(label->font()).boundingRect(QRect(0, 0, 1000, 1000), 0, QStringLiteral("X\nX")).height());
    checkRow->addWidget(label, 1);
    column->addLayout(checkRow);

    // The buttons need the route before it exists, so they capture an empty QPointer that is
    // filled after push. If the route is destroyed the pointer turns null, and a late click then
    // closes nothing.
    auto route = std::make_shared<QPointer<DialogRoute>>();
    auto* cancel = new DialogCancelButtonMac(
        [route, notShow, &ga]() {
            ga.sendConnectRestrictionDialogEvent(*notShow, false);
            if (*route)
                (*route)->close(0);
        },
        DialogButtonLabel(texts.lzdBtnCancel(), 0xFF262626));
    cancel->setObjectName("DialogCancelButton");
    cancel->setFixedSize(135, 32);
    auto* ok = new DialogOkButtonMac(
        true,
        [route, notShow, &ga]() {
            ga.sendConnectRestrictionDialogEvent(*notShow, true);
            if (*route)
                (*route)->close(1);
        },
        DialogButtonLabel(texts.lzdBtnOk(), 0xFFFFFFFF));
    ok->setObjectName("DialogOkButton");
    frame->layout()->addWidget(content);
    frame->layout()->addWidget(DialogButtonArea({cancel, ok}));
    // Sizes the frame to its content before the host receives it.
    frame->adjustSize();
    *route = host->push(frame);
    Completion<int> completion = (*route)->completion();
    // Suspends until the route completes; result is the code the route was closed with.
    const int result = co_await completion;
    if (result == 1) {
        // Stored after the dialog has closed, not awaited.
        FireAndForget(
            [](std::shared_ptr<ConnectionRestrictionDialogViewModelIF> store, bool flag) -> Task<void> {
                co_await store->saveNotShowConnectionRestrictionDialogFlag(flag);
            }(viewModel, *notShow),
            logger, "saveNotShowConnectionRestrictionDialogFlag");
        co_return true;
    }
    co_return false;
}

// Example: position 2, selected gives "assets/images/level2_select.svg". Positions run from 0,
// while the stored level values run from 1.
QString SatisfactionLevelAsset(int position, bool selected)
{
    return QString("assets/images/level%1_%2.svg").arg(position).arg(selected ? "select" : "noselect");
}

// Lays out the question, an empty level row, the check-box row and an empty button row.
// rebuildLevels and rebuildButtons fill the two empty rows and must run after m_levelRow and
// m_buttonRow exist.
SatisfactionDialog::SatisfactionDialog(Logger logger, std::shared_ptr<SatisfactionSurveyViewModelIF> viewModel,
                                       GoogleAnalyticsManagerIF& analytics, QWidget* parent)
    : QWidget(parent), m_logger(std::move(logger)), m_viewModel(std::move(viewModel)), m_analytics(analytics)
{
    setObjectName("SatisfactionDialog");
    // Texts come from the parent when one is given, otherwise from the widget itself.
    const auto& texts = TextsOf(parent ? static_cast<QObject*>(parent) : this);
    setFixedSize(455, 315);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 35, 0, 0);
    column->setSpacing(0);
    QLabel* question = MakeDialogText(texts.lzdMsgDoYouLike(), 14, 0xFF6C6C6C, Qt::AlignLeft | Qt::AlignTop);
    question->setObjectName("SatisfactionQuestion");
    question->setWordWrap(true);
    question->setFixedSize(356, 59);
    column->addWidget(question, 0, Qt::AlignHCenter);
    column->addSpacing(30);
    m_levelRow = new QWidget;
    m_levelRow->setFixedSize(286, 40);
    auto* levelLayout = new QHBoxLayout(m_levelRow);
    levelLayout->setContentsMargins(0, 0, 0, 0);
    levelLayout->setSpacing(20);
    column->addWidget(m_levelRow, 0, Qt::AlignHCenter);
    column->addSpacing(30);

    auto* checkRow = new QHBoxLayout;
    checkRow->setSpacing(4);
    checkRow->addStretch(1);
    m_checkBox = new AppCheckBox(false, 0.6);
    m_checkBox->setObjectName("SatisfactionCheckBox");
    // The check box only feeds m_notShow, which is read when Close or Send is pressed.
    connect(m_checkBox, &QAbstractButton::toggled, this, [this](bool value) { m_notShow = value; });
    checkRow->addWidget(m_checkBox, 0, Qt::AlignVCenter);
    QLabel* label = MakeDialogText(texts.lzdMsgDoNotShowAgain(), 14, 0xFF6C6C6C, Qt::AlignLeft | Qt::AlignVCenter);
    checkRow->addWidget(label, 0, Qt::AlignVCenter);
    checkRow->addStretch(1);
    auto* checkHost = new QWidget;
    // 20 high, or the text's own line when that is taller; the gap below gives
    // up what the line takes.
    const int checkHeight = std::max(20, LabelTextSize(*label, QWIDGETSIZE_MAX).height());
    checkHost->setFixedHeight(checkHeight);
    checkHost->setLayout(checkRow);
    checkRow->setContentsMargins(0, 0, 0, 0);
    column->addWidget(checkHost);
    // Example: a 20-pixel line leaves a gap of 50; a 24-pixel line leaves 46, so the row and gap
    // stay 70 high together.
    column->addSpacing(50 - (checkHeight - 20));
    m_buttonRow = new QWidget;
    auto* buttons = new QHBoxLayout(m_buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(15);
    column->addWidget(m_buttonRow, 0, Qt::AlignHCenter);
    // The stretch takes whatever is left of the fixed 315-pixel height below the buttons.
    column->addStretch(1);
    rebuildLevels();
    rebuildButtons();
}

void SatisfactionDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Fills the widget as a rounded panel; the corners outside the 6-pixel radius stay unpainted.
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(shape, Argb(0xFFECECEC));
}

void SatisfactionDialog::rebuildLevels()
{
    // Empties the row and recreates all five buttons, so each button's selected look comes from
    // its constructor argument. Old buttons are hidden at once and deleted later, because this
    // runs from inside a level button's own click handler.
    auto* layout = static_cast<QHBoxLayout*>(m_levelRow->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    layout->addStretch(1);
    // Position i carries levels[i]. For example, pressing position 2 calls selectLevel(3).
    for (int position = 0; position < 5; ++position) {
        const int value = levels[position];
        auto* button = new SvgButton(SatisfactionLevelAsset(position, false), SatisfactionLevelAsset(position, true),
                                     m_selected == value, [this, value]() { selectLevel(value); });
        button->setObjectName(QString("SatisfactionLevel%1").arg(position));
        layout->addWidget(button);
        // Refilled on each rebuild, so pointers returned earlier by levelButton() stop matching
        // the shown buttons after a selection.
        m_levelButtons[position] = button;
    }
    layout->addStretch(1);
}

namespace {

// The white 135 x 32 box with a 0xFFCCCCCC shadow (2 down, blur 1).
QWidget* ShadowBox(QWidget* button)
{
    // The button becomes a child of the box at the same size. The effect is set on the box and
    // owned by it, so the shadow is drawn around the button.
    auto* box = new QWidget;
    box->setFixedSize(135, 32);
    button->setParent(box);
    button->setGeometry(0, 0, 135, 32);
    auto* shadow = new QGraphicsDropShadowEffect(box);
    shadow->setColor(Argb(0xFFCCCCCC));
    shadow->setOffset(0, 2);
    shadow->setBlurRadius(1);
    box->setGraphicsEffect(shadow);
    return box;
}

} // namespace

void SatisfactionDialog::rebuildButtons()
{
    const auto& texts = TextsOf(this);
    auto* layout = static_cast<QHBoxLayout*>(m_buttonRow->layout());
    // The same cleanup as the level row; the old Close and Send buttons are hidden and deleted
    // later.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_close = new DialogCancelButtonMac([this]() { pressClose(); }, DialogButtonLabel(texts.lzdBtnClose(), 0xFF1B1B1B));
    m_close->setObjectName("SatisfactionCloseButton");
    // Until a level is chosen, Send gets an empty handler and is also disabled. Since m_selected
    // starts at -1, Send does nothing at first.
    std::function<void()> send;
    if (m_selected > 0)
        send = [this]() { pressSend(); };
    m_send = new DialogCancelButtonMac(send, DialogButtonLabel(texts.pqxWbMailSend(), 0xFF1B1B1B));
    m_send->setObjectName("SatisfactionSendButton");
    m_send->setEnabled(m_selected > 0);
    layout->addWidget(ShadowBox(m_close));
    layout->addWidget(ShadowBox(m_send));
}

void SatisfactionDialog::selectLevel(int value)
{
    // The button row is rebuilt only on the step from no level to a level. Later choices leave
    // Send as it is, already enabled.
    const bool wasNone = m_selected <= 0;
    m_selected = value;
    // The level buttons take their selected look when made (the pressed one
    // goes later, after its click).
    rebuildLevels();
    if (wasNone)
        rebuildButtons();
}

// Closes with code 0 first, then saves the current check-box state. The view model and flag go in
// as coroutine arguments. No analytics event is sent from Close.
void SatisfactionDialog::pressClose()
{
    CloseDialogOf(this, 0);
    FireAndForget(
        [](std::shared_ptr<SatisfactionSurveyViewModelIF> viewModel, bool flag) -> Task<void> {
            co_await viewModel->saveNotShowSatisfactionSurveyDialogFlag(flag);
        }(m_viewModel, m_notShow),
        m_logger, "saveNotShowSatisfactionSurveyDialogFlag");
}

void SatisfactionDialog::pressSend()
{
    // The method is public, so a direct call made before any level was chosen does nothing.
    if (m_selected <= 0)
        return;
    // The level and flag are read before closing; both saves and the analytics result use these
    // copies.
    const int level = m_selected;
    const bool flag = m_notShow;
    CloseDialogOf(this, 0);
    FireAndForget(
        [](std::shared_ptr<SatisfactionSurveyViewModelIF> viewModel, bool notShow) -> Task<void> {
            co_await viewModel->saveNotShowSatisfactionSurveyDialogFlag(notShow);
        }(m_viewModel, flag),
        m_logger, "saveNotShowSatisfactionSurveyDialogFlag");
    FireAndForget(
        [](std::shared_ptr<SatisfactionSurveyViewModelIF> viewModel) -> Task<void> {
            co_await viewModel->saveAnsweredSatisfactionSurveyFlag();
        }(m_viewModel),
        m_logger, "saveAnsweredSatisfactionSurveyFlag");
    // Sends the level value, 1 to 5, not the 0-based position.
    m_analytics.sendSatisfactionSurveyResult(level);
}

// The route's completion code is not used; the task only waits for the survey to close.
Task<void> showSatisfactionDialog(QWidget* context, Logger logger,
                                  std::shared_ptr<SatisfactionSurveyViewModelIF> viewModel,
                                  GoogleAnalyticsManagerIF* analytics)
{
    if (!viewModel)
        viewModel = std::make_shared<SatisfactionSurveyViewModel>(logger);
    GoogleAnalyticsManagerIF& ga = analytics ? *analytics : AnalyticsManager();
    DialogHost* host = DialogHost::of(context);
    // The host is the dialog's parent, so the constructor looks its texts up through the host.
    auto* dialog = new SatisfactionDialog(logger, std::move(viewModel), ga, host);
    DialogRoute* route = host->push(dialog);
    Completion<int> completion = route->completion();
    co_await completion;
}

} // namespace lumora::app
