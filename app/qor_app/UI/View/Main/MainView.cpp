/*
 * Builds the main page as a vertical stack: a settings icon, a caption with a "try another method"
 * link, the ConnectionCodeView, a cross-fade between the projector history list and a picture
 * showing where the code appears, and the save-folder row. Provider changes trigger an animated
 * refresh, and the history visibility picks the cross-fade child. Connection states count code
 * failures, and every third one shows a tooltip on the top-level window that a five-second timer
 * hides. A limit manager, created on first attachment, locks the page behind an overlay that shows
 * the remaining minutes and unlocks it again.
 */
#include "app/qor_app/UI/View/Main/MainView.h"

#include <algorithm>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include "AppLocalizations.h"
#include "app/qor_app/UI/View/AppBody.h"
#include "app/qor_app/UI/View/Main/ConnectionCodeView.h"
#include "app/qor_app/UI/View/Main/ProjectorListView.h"
#include "app/qor_app/UI/View/SaveFolder/SaveFolderView.h"
#include "app/qor_app/UI/Widget/Assets.h"
#include "app/qor_app/UI/Widget/SmallButtons.h"
#include "app/qor_app/UI/Widget/Theme.h"
#include "app/qor_app/Utility/AppTime.h"

namespace lumora::app {

// ---- TryAnotherConnectionMethodButton

TryAnotherConnectionMethodButton::TryAnotherConnectionMethodButton(std::function<void()> onPressed, QWidget* parent)
    : QAbstractButton(parent)
{
    // Clicking the link never moves keyboard focus away from the code field.
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(28);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(5, 0, 5, 0);
    row->setSpacing(0);
    auto* icon = new QLabel(this);
    icon->setFixedSize(20, 20);
    icon->setPixmap(AssetPixmap("assets/images/help.png").scaled(20, 20));
    row->addWidget(icon);
    auto* label = new FitTextLabel(TextsOf(parent).lzdBtnTryOtherConnection(), AppFont(12), 0xFF363535, this);
    label->setUnderline(true);
    // Clicks pass through the label to the button, so `clicked` fires anywhere on the row.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label);
    // An empty callback is ignored.
    connect(this, &QAbstractButton::clicked, this, [onPressed = std::move(onPressed)]() {
        if (onPressed)
            onPressed();
    });
}

// The width follows the icon and label; the height matches the fixed 28.
QSize TryAnotherConnectionMethodButton::sizeHint() const { return QSize(layout()->sizeHint().width(), 28); }

void TryAnotherConnectionMethodButton::paintEvent(QPaintEvent*)
{
    // Draws only the hover wash; unhovered, the button paints nothing of its own.
    if (!m_hovered)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), Argb(WithOpacity(AppTheme::hover, 30)));
}

void TryAnotherConnectionMethodButton::enterEvent(QEnterEvent*)
{
    m_hovered = true;
    update();
}

void TryAnotherConnectionMethodButton::leaveEvent(QEvent*)
{
    m_hovered = false;
    update();
}

// ---- ConnectionCodePlaceColumn

ConnectionCodePlaceColumn::ConnectionCodePlaceColumn(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* picture = new QLabel(this);
    // Scaled to the exact size, not with the aspect ratio kept.
    picture->setFixedSize(448, 267);
    picture->setPixmap(AssetPixmap("assets/images/Connection_code_place.png").scaled(448, 267));
    column->addWidget(picture, 0, Qt::AlignHCenter);
    auto* text = MakePlainLabel(TextsOf(parent).lzdMsgPressTheHome(), this);
    text->setFont(AppFont(12));
    text->setStyleSheet("color: #363535;");
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    text->setWordWrap(true);
    column->addWidget(text);
    // Keeps the picture and text at the top when the column is taller than both.
    column->addStretch(1);
}

// ---- CrossFade

CrossFade::CrossFade(QWidget* first, QWidget* second, QWidget* parent) : QWidget(parent)
{
    m_children[0] = first;
    m_children[1] = second;
    for (int i = 0; i < 2; ++i) {
        // Both children are reparented here, so the cross-fade owns them; each opacity effect is
        // owned by its child.
        m_children[i]->setParent(this);
        m_effects[i] = new QGraphicsOpacityEffect(m_children[i]);
        m_children[i]->setGraphicsEffect(m_effects[i]);
    }
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(durationMs);
    m_animation->setEasingCurve(QEasingCurve::Linear);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setProgress(value.toDouble()); });
    // Starts fully on the first child.
    setProgress(0);
}

void CrossFade::showChild(int index, bool animate)
{
    // Showing the current child while nothing is running does nothing; during a run, even the same
    // index continues below so the fade can reverse.
    if (index == m_shown && m_animation->state() != QAbstractAnimation::Running)
        return;
    // Starting from the live value lets an interrupted fade turn around: stopped at 0.4 on the way
    // to 1, it goes back from 0.4.
    const double from = m_animation->state() == QAbstractAnimation::Running ? m_animation->currentValue().toDouble()
                                                                             : static_cast<double>(m_shown);
    m_shown = index;
    m_animation->stop();
    if (!animate) {
        setProgress(index);
        return;
    }
    m_animation->setStartValue(from);
    m_animation->setEndValue(static_cast<double>(index));
    // The time scales with the distance left: reversing from 0.4 to 0 takes 0.4 × durationMs.
    m_animation->setDuration(static_cast<int>(durationMs * std::abs(index - from)));
    m_animation->start();
}

// 0 shows only the first child and 1 only the second; values in between show both at complementary
// opacities.
void CrossFade::setProgress(double toSecond)
{
    m_effects[0]->setOpacity(1.0 - toSecond);
    m_effects[1]->setOpacity(toSecond);
    // A child is hidden only when it is fully transparent, so both are visible during a fade.
    m_children[0]->setVisible(toSecond < 1.0);
    m_children[1]->setVisible(toSecond > 0.0);
    // Only the child fading in takes the pointer.
    m_children[0]->setAttribute(Qt::WA_TransparentForMouseEvents, m_shown != 0);
    m_children[1]->setAttribute(Qt::WA_TransparentForMouseEvents, m_shown != 1);
}

void CrossFade::resizeEvent(QResizeEvent*)
{
    // Both children are stacked over the whole area.
    for (QWidget* child : m_children)
        child->setGeometry(rect());
}

// ---- MainView

MainView::MainView(ProviderContainer& container, ConnectionManagerIF& connectionManager,
                   std::function<void()> openOtherMethods, std::function<void()> openSettings, Logger logger,
                   MainViewServices services, QWidget* parent)
    : QWidget(parent), m_ref(container, [this]() { refresh(true); }), m_connectionManager(connectionManager),
      m_openOtherMethods(std::move(openOtherMethods)), m_openSettings(std::move(openSettings)),
      m_logger(std::move(logger)), m_services(std::move(services))
{
    setObjectName("MainView");
    // The lock overlay and the tooltip placement use the same fixed page size.
    setFixedSize(pageWidth, pageHeight);
    const auto& texts = TextsOf(parent);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* settingsRow = new QHBoxLayout;
    settingsRow->setContentsMargins(0, 0, 23, 0);
    settingsRow->addStretch(1);
    settingsRow->addWidget(
        new CustomIconButton([this]() { _pressSettingButton(); }, "assets/images/setting.png", 20, 20, this));
    column->addLayout(settingsRow);

    auto* captionRow = new QHBoxLayout;
    captionRow->setContentsMargins(23, 0, 18, 0);
    auto* caption = MakePlainLabel(texts.lzdCapConnectionCode(), this);
    caption->setFont(AppFont(12));
    caption->setStyleSheet("color: #363535;");
    captionRow->addWidget(caption);
    captionRow->addStretch(1);
    captionRow->addWidget(new TryAnotherConnectionMethodButton([this]() { _pressAnotherConnectionButton(); }, this));
    column->addLayout(captionRow);
    column->addSpacing(2);

    m_codeView = new ConnectionCodeView(container, connectionManager, false, m_logger, m_services, this);
    column->addWidget(m_codeView, 0, Qt::AlignHCenter);
    column->addSpacing(5);

    // Made alone and placed under the cross-fade, where it reads its texts.
    auto* list = new ProjectorListView(container, connectionManager, m_services);
    auto* place = new ConnectionCodePlaceColumn(this);
    m_fade = new CrossFade(list, place, this);
    column->addWidget(m_fade, 1);
    m_historyGap = new QWidget(this);
    m_historyGap->setFixedHeight(17);
    column->addWidget(m_historyGap);
    m_saveFolder = new SaveFolderView(container, m_services, this);
    column->addWidget(m_saveFolder);
    column->addSpacing(14);

    // Only the new state is used; the previous one is ignored.
    m_ref.listen(connectionStateProvider, [this](const ConnectionState&, const ConnectionState& next) {
        FireAndForget(onConnectionState(next), m_logger, "main page connection state");
    });
    // The first refresh is not animated, so the page opens already on the right child.
    refresh(false);
    // The limit manager exists only after this task runs, and until then onConnectionState skips
    // the limit counting.
    FireAndForget(attachFirstTime(), m_logger, "main page first attachment");
}

MainView::~MainView()
{
    // Cancels every hide timer that is still pending.
    for (const auto& timer : m_tooltipTimers)
        timer->cancel();
    // The tooltip's parent is the window, not this page, so deleting the page does not remove it.
    if (m_tooltip)
        delete m_tooltip.data();
}

Task<void> MainView::attachFirstTime()
{
    // The manager's callbacks can run after the page is gone, and the guard turns them into
    // no-ops.
    QPointer<MainView> self(this);
    _connectionCodeLimitManager = m_services.limitManager(
        m_ref, [self](int minutes) { if (self) self->_showConnectionLimitContainer(minutes); },
        [self]() { if (self) self->_hideConnectionLimitContainer(); });
    co_await _connectionCodeLimitManager->initCheck();
}

bool MainView::historyGapShown() const { return !m_historyGap->isHidden(); }

void MainView::refresh(bool animate)
{
    const bool historyVisible = m_ref.watch(visiblePjHistoryProvider);
    // Child 0 is the history list and child 1 the placement picture.
    m_fade->showChild(historyVisible ? 0 : 1, animate);
    m_historyGap->setVisible(historyVisible);
    m_codeView->setLocked(m_locked);
    if (m_locked) {
        // The overlay is built once per lock, with the minutes written into its third line; a new
        // minute count needs a rebuild.
        if (!m_lockOverlay) {
            const auto& texts = TextsOf(this);
            m_lockOverlay = new QWidget(this);
            m_lockOverlay->setObjectName("ConnectionLimitOverlay");
            m_lockOverlay->setAttribute(Qt::WA_StyledBackground);
            m_lockOverlay->setStyleSheet("QWidget#ConnectionLimitOverlay { background: rgba(16, 15, 15, 217); }");
            auto* lines = new QVBoxLayout(m_lockOverlay);
            lines->setContentsMargins(50, 0, 50, 0);
            lines->addStretch(1);
            const QString third = texts.lzdMsgLimitConnectionCode3(QString::number(m_lockMinutes));
            for (const QString& text : {texts.lzdMsgLimitConnectionCode1(), texts.lzdMsgLimitConnectionCode2(), third}) {
                auto* line = MakePlainLabel(text, m_lockOverlay);
                line->setFont(AppFont(20, 500));
                line->setStyleSheet("color: #FCF4F4; background: transparent;");
                line->setWordWrap(true);
                line->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
                lines->addWidget(line);
                // After the loop this points at the third line.
                m_lockText3 = line;
            }
            lines->addStretch(1);
        }
        // Covers the whole page and is raised above the widgets added after it.
        m_lockOverlay->setGeometry(0, 0, pageWidth, pageHeight);
        m_lockOverlay->show();
        m_lockOverlay->raise();
    } else if (m_lockOverlay) {
        delete m_lockOverlay;
        m_lockOverlay = nullptr;
        m_lockText3 = nullptr;
    }
    update();
}

Task<void> MainView::onConnectionState(ConnectionState next)
{
    QPointer<MainView> self(this);
    // Read once, without subscribing, for this state only.
    const ConnectionMethodState method = m_ref.read(connectionMethodStateProvider);
    // Any new connection state dismisses a visible tooltip.
    if (m_tooltipShown)
        _hideMessageTooltip();
    if (next.is<connection_state::ConnectionCodeError>() && _connectionCodeLimitManager) {
        // The page may be destroyed during the await, so it is checked before continuing.
        co_await _connectionCodeLimitManager->countConnectionCodeError();
        if (!self)
            co_return;
    }
    std::string message;
    if (auto* error = next.as<connection_state::ConnectionError>())
        message = error->messeage;
    // A "no projector" failure is recognised by comparing the message with the localized text.
    const bool noProjector = QString::fromStdString(message) == TextsOf(this).lzdErrStrNoProjectorWasFound();
    if (method == ConnectionMethodState::connectionCode &&
        (noProjector || next.is<connection_state::ConnectionCodeError>())) {
        const int attempts = _connectionCodeLimitManager ? _connectionCodeLimitManager->attemptCount() : 0;
        ++m_failureCount;
        // The 3rd, 6th and 9th failures show the tooltip, unless the manager's attempt count is a
        // nonzero multiple of 10. For example, a 6th failure with 10 attempts shows nothing.
        if (!m_tooltipShown && m_failureCount % 3 == 0 && (attempts == 0 || attempts % 10 != 0))
            _showAnotherConnectionTooltip();
    }
    if (next.is<connection_state::Connected>()) {
        // A success resets both the page's failure count and the manager's error count.
        m_failureCount = 0;
        if (_connectionCodeLimitManager)
            co_await _connectionCodeLimitManager->resetConnectionCodeError();
    }
}

void MainView::_pressSettingButton()
{
    _hideMessageTooltip();
    if (m_openSettings)
        m_openSettings();
    m_services.analyticsManager().sendScreenView("Setting");
}

void MainView::_pressAnotherConnectionButton()
{
    _hideMessageTooltip();
    if (m_openOtherMethods)
        m_openOtherMethods();
    // Reports how long the connection history is when the link is pressed.
    m_services.analyticsManager().sendButtonAnotherConnectionMethodEvent(m_connectionManager.historyLength());
    m_services.analyticsManager().sendScreenView("AnotherConnection");
}

void MainView::_showAnotherConnectionTooltip()
{
    // Only one tooltip exists at a time; an earlier one is removed first.
    if (m_tooltip)
        _hideMessageTooltip();
    // Parented to the top-level window so it can sit above every page.
    QWidget* root = window();
    auto* tooltip = new QWidget(root);
    tooltip->setObjectName("AnotherConnectionTooltip");
    tooltip->setAttribute(Qt::WA_StyledBackground);
    tooltip->setStyleSheet("QWidget#AnotherConnectionTooltip { background: white; border: 1px solid #707070; "
                           "border-radius: 6px; }");
    auto* layout = new QVBoxLayout(tooltip);
    layout->setContentsMargins(17, 7, 17, 0);
    auto* text = MakePlainLabel(TextsOf(this).lzdMsgPopopSelectHere(), tooltip);
    text->setFont(AppFont(12));
    text->setStyleSheet("color: #363535; border: none; background: transparent;");
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(text);
    layout->addStretch(1);
    tooltip->setMinimumWidth(222);
    tooltip->setMaximumWidth(280);
    m_tooltip = tooltip;
    placeTooltip();
    tooltip->show();
    tooltip->raise();
    m_tooltipShown = true;
    _hideTooltipAfter5Seconds();
}

void MainView::placeTooltip()
{
    if (!m_tooltip)
        return;
    QWidget* root = m_tooltip->parentWidget();
    // Kept within the 222 to 280 range set on the widget.
    const int width = std::clamp(m_tooltip->sizeHint().width(), 222, 280);
    // Taller than its 51 points when a language needs a third line, with as
    // much room below the text as above it.
    int height = 51;
    if (const auto* text = m_tooltip->findChild<QLabel*>()) {
        const QMargins margins = m_tooltip->layout()->contentsMargins();
        const int textWidth = width - margins.left() - margins.right();
        // With a top margin of 7 and text 48 high, the height is 7 + 48 + 7 = 62, which replaces
        // 51.
        height = std::max(height, margins.top() + LabelTextSize(*text, textWidth).height() + margins.top());
    }
    m_tooltip->setFixedHeight(height);
    // Placed 5 px from the window's right edge and 22 px from its top.
    m_tooltip->setGeometry(root->width() - 5 - width, 22, width, height);
}

void MainView::_hideTooltipAfter5Seconds()
{
    QPointer<MainView> self(this);
    // Not cancelled by a later showing: it hides whatever tooltip is shown
    // when it fires. Only the page's end cancels it.
    std::erase_if(m_tooltipTimers, [](const auto& timer) { return !timer->isActive(); });
    m_tooltipTimers.push_back(AppTimerFactory().singleShot(std::chrono::seconds(5), [self]() {
        if (self)
            self->_hideMessageTooltip();
    }));
}

void MainView::_hideMessageTooltip()
{
    // Deletion waits for the event loop, while hide removes the tooltip from the screen at once.
    if (m_tooltip)
        m_tooltip->deleteLater();
    if (m_tooltip)
        m_tooltip->hide();
    m_tooltip = nullptr;
    m_tooltipShown = false;
}

void MainView::_showConnectionLimitContainer(int minutes)
{
    m_lockMinutes = minutes;
    m_locked = true;
    if (m_lockOverlay) { // a new number of minutes
        // Dropping the overlay makes refresh rebuild it with the new minutes.
        delete m_lockOverlay;
        m_lockOverlay = nullptr;
    }
    refresh(false);
    m_services.analyticsManager().sendScreenView("ConnectionLimitModal");
}

void MainView::_hideConnectionLimitContainer()
{
    m_locked = false;
    refresh(false);
    // When the lock lifts, the tooltip is offered again if the failure count is a multiple of 3.
    if (!m_tooltipShown && m_failureCount > 0 && m_failureCount % 3 == 0)
        _showAnotherConnectionTooltip();
    m_services.analyticsManager().sendScreenView("Main");
}

void MainView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Argb(WithOpacity(AppTheme::primary, 40)));
}

void MainView::resizeEvent(QResizeEvent*)
{
    // Keeps the overlay covering the page if its size ever changes.
    if (m_lockOverlay)
        m_lockOverlay->setGeometry(rect());
}

QWidget* MakeAppMainPage(int index, const MainPageArguments& arguments)
{
    // Builds the real page only when both the container and the connection manager are present. It
    // uses a "MainView" logger by default and empty services; any other case gets the placeholder
    // page.
    if (index == static_cast<int>(MainPage::MainView) && arguments.container && arguments.connectionManager)
        return new MainView(*arguments.container, *arguments.connectionManager, arguments.openOtherMethods,
                            arguments.openSettings, arguments.logger.value_or(Logger("MainView")), {},
                            arguments.parent);
    return MakePlaceholderMainPage(index, arguments);
}

} // namespace lumora::app
