/*
 * Builds the four first-run wizard pages and the window settings they share. MakeInitWizardPage
 * picks a page; each page is an InitWizardPage whose build() lays out a title bar, a content panel
 * and a button bar, lets the subclass fill them, sets the window effect and then, on a later
 * event-loop pass, runs afterFirstFrame. That step sizes, centres and shows the window through
 * InitWizardView::setViewSetting. A process-wide ready flag makes calls before the window reports
 * ready wait for its callback, and calls after it apply at once. Page buttons hand the user's
 * answers to the wizards view model as detached tasks.
 */
#include "app/qor_app/UI/View/InitWizardView/InitWizardView.h"

#include <QCheckBox>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "AppLocalizations.h"
#include "TextJoin.h"
#include "app/qor_app/UI/View/SaveFolder/ShowFolderPathText.h"
#include "app/qor_app/UI/View/WindowTitleBar.h"
#include "app/qor_app/UI/ViewModel/AppStartViewModels.h"
#include "app/qor_app/UI/ViewModel/SaveFolderViewModels.h"
#include "app/qor_app/UI/Widget/Assets.h"
#include "app/qor_app/UI/Widget/Dialog/NotificationDialog.h"
#include "app/qor_app/UI/Widget/LegalLinks.h"
#include "app/qor_app/UI/Widget/Theme.h"
#include "app/qor_app/Utility/WindowAlignmentManager.h"

namespace lumora::app {

namespace {

// The process-wide flag: has the window reported ready.
bool g_windowReady = false;

// Colour of the step dots: the current dot uses it as is, the other at half opacity.
constexpr uint32_t kBodyColour = 0xFF4B4B4B;

// Centred, bold, wrapping title placed straight into the column, so it spans the full panel width.
QLabel* Title(const QString& text, QWidget* parent)
{
    QLabel* label = MakePlainLabel(text, parent);
    label->setObjectName("WizardTitle");
    label->setFont(AppFont(20, 700));
    label->setStyleSheet(QStringLiteral("color: #515151;"));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

// Left-aligned wrapping body text; callers pass it through AddBlock to get the side margins.
QLabel* Body(const QString& text, QWidget* parent)
{
    QLabel* label = MakePlainLabel(text, parent);
    label->setFont(AppFont(16));
    label->setStyleSheet(QStringLiteral("color: #4b4b4b;"));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

// Body blocks have 70 on the left and right.
void AddBlock(QVBoxLayout* column, QWidget* widget, Qt::Alignment alignment = {})
{
    // Each block gets its own row, so the 70-pixel margins apply only to that block; the title and
    // step dots, added directly to the column, stay centred across the full width.
    auto* line = new QHBoxLayout;
    line->setContentsMargins(70, 0, 70, 0);
    line->addWidget(widget, 0, alignment);
    column->addLayout(line);
}

// A link on a line of its own: as wide as its text, never wrapped inside
// the narrower box a left-aligned wrapping label would be given.
QLabel* OneLine(QLabel* link)
{
    link->setWordWrap(false);
    return link;
}

// A picture 70 in from the left and right, drawn without smoothing.
class WizardPicture : public QWidget {
public:
    WizardPicture(QString asset, QWidget* parent) : QWidget(parent), m_asset(std::move(asset))
    {
        // A pixmap that fails to load falls back to a 200-high slot, so the layout below keeps a
        // fixed position either way.
        const QPixmap pixmap = AssetPixmap(m_asset);
        setFixedHeight(pixmap.isNull() ? 200 : pixmap.height());
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        DrawAssetPixmap(painter, m_asset, QRectF(rect()), true);
    }

private:
    QString m_asset;
};

// Two 10 x 10 dots 10 apart; the current one solid, the other at half opacity.
class StepDots : public QWidget {
public:
    StepDots(int current, QWidget* parent) : QWidget(parent), m_current(current)
    {
        setObjectName("StepDots");
        // 30 wide holds two 10-wide dots whose left edges sit at i * 20, that is x = 0 and x = 20,
        // leaving a 10 gap.
        setFixedSize(30, 10);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Only indices 0 and 1 are drawn, so m_current 0 (ResidentView) or 1 (SaveLocationView)
        // picks the solid dot; any other value leaves both at half opacity.
        for (int i = 0; i < 2; ++i) {
            painter.setBrush(Argb(i == m_current ? kBodyColour : WithOpacityFraction(kBodyColour, 0.5)));
            painter.drawEllipse(QRectF(i * 20, 0, 10, 10));
        }
    }

private:
    int m_current;
};

class ContentPanel : public QWidget {
public:
    explicit ContentPanel(QWidget* parent) : QWidget(parent)
    {
        setObjectName("WizardContent");
        // Fixed height; the page column gives it stretch 1, but the fixed height wins.
        setFixedHeight(520);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Argb(AppTheme::highlight));
    }
};

QHBoxLayout* ButtonRow(QWidget* bar)
{
    // The layout is installed on the bar itself; the leading stretch pushes every button added
    // later to the right edge.
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    return row;
}

// The injected options view model if one is given; otherwise a new default instance on each call.
std::shared_ptr<AppOptionsViewModelIF> OptionsOf(const InitWizardServices& services)
{
    if (services.appOptions)
        return services.appOptions;
    return std::make_shared<AppOptionsViewModel>();
}

} // namespace

// Returns a parentless widget the caller owns; AppViewPage::Body, like any value the switch does
// not list, yields nullptr.
QWidget* MakeInitWizardPage(const InitWizardServices& services, AppViewPage page)
{
    switch (page) {
    case AppViewPage::PrivacyStatement:
        return new PrivavcyStatementView(services);
    case AppViewPage::UsageSurvey:
        return new UsageSurveyView(services);
    case AppViewPage::Resident:
        return new ResidentView(services);
    case AppViewPage::SaveLocation:
        return new SaveLocationView(services);
    case AppViewPage::Body:
        break;
    }
    return nullptr;
}

// ---- InitWizardView

bool InitWizardView::isWindowReady() { return g_windowReady; }
// Puts the flag back to false so a test can reach the wait-for-ready path again.
void InitWizardView::ResetWindowReadyForTesting() { g_windowReady = false; }

// Default centring, used by applyViewSetting when the services give no centre function.
Task<void> InitWizardView::setCenterAlighnment(QWidget* window)
{
    co_await WindowAlignmentManager::setInitWizardAlignment(window);
}

namespace {

Task<void> ApplyWizardSettings(std::shared_ptr<AppWindowServiceIF> window, std::function<Task<void>()> centre)
{
    // Setting size, minimum and maximum to the same 650 x 600 fixes the window so it cannot be
    // resized.
    const QSize size(InitWizardView::width, InitWizardView::height);
    window->setSize(size);
    window->setMinimumSize(size);
    window->setMaximumSize(size);
    // Centring is awaited before show, so the window appears already in place; a null centre skips
    // it.
    if (centre)
        co_await centre();
    window->show();
}

} // namespace

Task<void> InitWizardView::setViewSetting(std::shared_ptr<AppWindowServiceIF> window,
                                          std::function<Task<void>()> centre)
{
    // Before ready, each call registers its own callback and returns at once, without waiting for
    // the settings. The callback sets the flag, which stays true for the rest of the process
    // (barring the test reset), so later calls take the direct path below.
    if (!g_windowReady) {
        // The service keeps the callback: a weak reference avoids a cycle. A
        // page gone before the window is ready leaves the settings to the next.
        std::weak_ptr<AppWindowServiceIF> weak = window;
        window->whenReady([weak, centre]() {
            g_windowReady = true;
            if (auto alive = weak.lock())
                FireAndForget(ApplyWizardSettings(alive, centre), Logger("InitWizardView"), "setViewSetting");
        });
        co_return;
    }
    // Window already ready: the settings are applied here and awaited.
    co_await ApplyWizardSettings(window, centre);
}

// ---- InitWizardButton

InitWizardButton::InitWizardButton(const QString& label, std::function<void()> onPressed, bool takesFocus,
                                   QWidget* parent)
    : QAbstractButton(parent), m_onPressed(std::move(onPressed)), m_takesFocus(takesFocus)
{
    setText(label);
    setFont(AppFont(16));
    // Hover tracking makes the enter and leave events below arrive, and they drive the hovered
    // background.
    setAttribute(Qt::WA_Hover);
    // The focus handle, when given, is the button's focus; no autofocus.
    setFocusPolicy(takesFocus ? Qt::StrongFocus : Qt::NoFocus);
    // Every click runs the stored callback; an empty callback turns the click into a no-op.
    connect(this, &QAbstractButton::clicked, this, [this]() {
        if (m_onPressed)
            m_onPressed();
    });
}

uint32_t InitWizardButton::background() const
{
    // Disabled shares the idle colour, so only an enabled, hovered button changes its background.
    if (!isEnabled())
        return 0xCCF1F1F1;
    return m_hovered ? 0xCCFFFFFF : 0xCCF1F1F1;
}

QSize InitWizardButton::sizeHint() const
{
    const int textWidth = fontMetrics().horizontalAdvance(text());
    // Text plus 20 of padding on each side, never below 120: a 50-wide label gives 120, a 130-wide
    // label gives 170; height is always 32.
    return QSize(std::max(120, textWidth + 40), 32);
}

QSize InitWizardButton::minimumSizeHint() const { return QSize(120, 32); }

void InitWizardButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset places the 1-pixel border on whole pixels instead of splitting it
    // across two.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // For the usual 32-high button the box is 31 high, so the radius is 15.5 and both ends are
    // semicircles; the 159 cap matters only above 318 high.
    const double radius = std::min(159.0, box.height() / 2);
    painter.setPen(QPen(Argb(0xCCC0C0C0), 1));
    painter.setBrush(Argb(background()));
    painter.drawRoundedRect(box, radius, radius);
    painter.setPen(Argb(0xFF5F5F5F));
    painter.setFont(font());
    // The text rectangle's top is raised by 2, which moves the centred text up by 1 pixel.
    painter.drawText(rect().adjusted(0, 3 - 5, 0, 0), Qt::AlignCenter, text());
    if (hasFocus()) {
        painter.setPen(QPen(Argb(0xFF465FFF), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        // The dotted focus ring sits 2 inside the border, with its radius reduced by 2 so it stays
        // concentric.
        painter.drawRoundedRect(box.adjusted(2, 2, -2, -2), radius - 2, radius - 2);
    }
}

void InitWizardButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    // Repaint so background() is read again with the new hover state.
    update();
    QAbstractButton::enterEvent(event);
}

void InitWizardButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- InitWizardPage

InitWizardPage::InitWizardPage(const InitWizardServices& services, QWidget* parent)
    : ScopedTextPage(parent), m_services(services)
{
    // Pages are always laid out left to right, whatever the application's layout direction.
    setLayoutDirection(Qt::LeftToRight);
}

InitWizardPage::~InitWizardPage() = default;

// Order matters: the panel and bar must exist before buildContent fills them, and focus is set
// only afterwards because subclasses assign m_focusButton inside buildContent.
void InitWizardPage::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new WindowTitleBar(this));
    m_panel = new ContentPanel(this);
    // The panel takes the stretch, but its fixed 520 height and the bar's fixed 48 leave the title
    // bar with the rest.
    column->addWidget(m_panel, 1);
    m_buttonBar = new QWidget(this);
    m_buttonBar->setObjectName("WizardButtonBar");
    m_buttonBar->setFixedHeight(48);
    column->addWidget(m_buttonBar);
    buildContent(m_panel, m_buttonBar);
    if (m_focusButton)
        m_focusButton->setFocus(Qt::OtherFocusReason);

    // An injected factory, if present, supplies the window service; otherwise a QtAppWindowService
    // over this page is used.
    m_window = m_services.makeWindowService ? m_services.makeWindowService(this)
                                            : std::make_shared<QtAppWindowService>(this);
    // The window effect, as the main window sets it.
    m_window->setTransparentEffect();
    // Only recorded so transparentEffect() can report that the effect was requested.
    m_transparentEffect = true;
    update();
    // Deferred to a later event-loop pass, after build returns. The timer is bound to this page,
    // so it never fires once the page is gone.
    QTimer::singleShot(0, this, [this]() { FireAndForget(afterFirstFrame(), Logger("InitWizardView"), "first frame"); });
}

// Default: apply the window settings at once; the privacy and save-location pages override this.
Task<void> InitWizardPage::afterFirstFrame()
{
    co_await applyViewSetting();
}

Task<void> InitWizardPage::applyViewSetting()
{
    // The centre lambda may run much later from the ready callback; the QPointer lets it skip work
    // once the page is destroyed.
    QPointer<InitWizardPage> self(this);
    // Copied so the lambda never reaches m_services through a page that may be gone.
    auto centreWith = m_services.centre;
    std::function<Task<void>()> centre = [self, centreWith]() -> Task<void> {
        if (!self)
            co_return;
        if (centreWith)
            co_await centreWith(self);
        else
            co_await InitWizardView::setCenterAlighnment(self->window());
    };
    co_await InitWizardView::setViewSetting(m_window, centre);
}

void InitWizardPage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The page background; ContentPanel paints its own highlight colour over the middle.
    painter.fillRect(rect(), Argb(AppTheme::primary));
}

// ---- Privacy statement

PrivavcyStatementView::PrivavcyStatementView(const InitWizardServices& services, QWidget* parent)
    : InitWizardPage(services, parent)
{
    setObjectName("PrivavcyStatementView");
    buildWhenPlaced();
}

void PrivavcyStatementView::buildContent(QWidget* panel, QWidget* buttonBar)
{
    const auto& texts = TextsOf(this);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 55, 0, 0);
    column->setSpacing(0);
    // The title and the link below use the same localized string.
    column->addWidget(Title(texts.lzdStaticPrivacyStatement(), panel));
    column->addSpacing(11);
    // The two sentences of the first paragraph, joined as one.
    AddBlock(column, Body(qor_app::JoinSentences(texts.lzdMsgPrivacyStatement1(), texts.lzdMsgPrivacyStatement2()),
                          panel));
    column->addSpacing(19);
    // OneLine keeps the link on a single line, left-aligned inside the 70-pixel margins.
    AddBlock(column, OneLine(new PrivacyStatementLink(texts.lzdStaticPrivacyStatement(), LinkTextStyle{16, 400, 0}, panel)),
             Qt::AlignLeft);
    column->addSpacing(25);
    // Paragraphs three and four share one label, separated by a newline.
    AddBlock(column, Body(texts.lzdMsgPrivacyStatement3() + QStringLiteral("\n") + texts.lzdMsgPrivacyStatement4(),
                          panel));
    column->addStretch(1);

    QHBoxLayout* row = ButtonRow(buttonBar);
    // The raw pointer is captured, not this, so the callbacks do not read the page's members.
    auto* wizards = m_services.wizards;
    // Disagree is created with focus enabled and becomes m_focusButton; Agree has no focus policy,
    // so keyboard focus starts on Disagree.
    m_disagree = new InitWizardButton(texts.lzdUdDisagree(), [wizards]() {
        if (wizards)
            wizards->disagreePrivacyStatement();
    }, true, buttonBar);
    m_disagree->setObjectName("DisagreeButton");
    // Agreement is launched as a detached task; the page neither waits for it nor inspects its
    // result.
    m_agree = new InitWizardButton(texts.lzdUdAgree(), [wizards]() {
        if (wizards)
            FireAndForget(wizards->agreePrivacyStatement(), Logger("InitWizardView"), "agreePrivacyStatement");
    }, false, buttonBar);
    m_agree->setObjectName("AgreeButton");
    row->addWidget(m_disagree, 0, Qt::AlignVCenter);
    row->addSpacing(15);
    row->addWidget(m_agree, 0, Qt::AlignVCenter);
    row->addSpacing(15);
    m_focusButton = m_disagree;
}

Task<void> PrivavcyStatementView::afterFirstFrame()
{
    QPointer<PrivavcyStatementView> self(this);
    auto initialize = m_services.appInitialize;
    // A start without a due privacy statement never takes the wizard settings.
    const bool due = initialize ? co_await initialize->checkPrivacyStatement() : true;
    // If the page died during the await, or the statement is not due, the window is neither sized
    // nor shown from here.
    if (!self || !due)
        co_return;
    co_await applyViewSetting();
}

// ---- Usage survey

UsageSurveyView::UsageSurveyView(const InitWizardServices& services, QWidget* parent)
    : InitWizardPage(services, parent)
{
    setObjectName("UsageSurveyView");
    buildWhenPlaced();
}

void UsageSurveyView::buildContent(QWidget* panel, QWidget* buttonBar)
{
    const auto& texts = TextsOf(this);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 55, 0, 0);
    column->setSpacing(0);
    column->addWidget(Title(texts.lzdStaticResearchUsageSituation(), panel));
    column->addSpacing(11);
    AddBlock(column, Body(texts.lzdMsgResearchUsageSituation1(), panel));
    column->addSpacing(19);
    AddBlock(column, OneLine(new PrivacyStatementLink(texts.lzdStaticPrivacyStatement(), LinkTextStyle{16, 400, 0}, panel)),
             Qt::AlignLeft);
    column->addSpacing(25);
    AddBlock(column, Body(texts.lzdMsgResearchUsageSituation2() + QStringLiteral("\n") +
                              texts.lzdMsgResearchUsageSituation3(),
                          panel));
    column->addStretch(1);

    QHBoxLayout* row = ButtonRow(buttonBar);
    // Both answers go through answer(); Decline takes focus and is the starting focus button.
    m_decline = new InitWizardButton(texts.lzdBtnDoNotCooperate(), [this]() { answer(false); }, true, buttonBar);
    m_decline->setObjectName("DeclineButton");
    m_allow = new InitWizardButton(texts.lzdBtnCooperate(), [this]() { answer(true); }, false, buttonBar);
    m_allow->setObjectName("AllowButton");
    row->addWidget(m_decline, 0, Qt::AlignVCenter);
    row->addSpacing(15);
    row->addWidget(m_allow, 0, Qt::AlignVCenter);
    row->addSpacing(15);
    m_focusButton = m_decline;
}

void UsageSurveyView::answer(bool agreed)
{
    // The two calls are made one after the other without waiting in between.
    if (m_services.wizards)
        FireAndForget(m_services.wizards->agreeUsageSurvey(agreed), Logger("InitWizardView"), "agreeUsageSurvey");
    // Analytics collection is switched right after the survey task is launched, without waiting
    // for that task.
    if (m_services.analytics)
        m_services.analytics->setAnalyticsCollectionEnabled(agreed);
}

// ---- Keep running

ResidentView::ResidentView(const InitWizardServices& services, QWidget* parent) : InitWizardPage(services, parent)
{
    setObjectName("ResidentView");
    buildWhenPlaced();
}

void ResidentView::buildContent(QWidget* panel, QWidget* buttonBar)
{
    const auto& texts = TextsOf(this);
    auto* column = new QVBoxLayout(panel);
    // The 19 bottom margin keeps the step dots clear of the button bar.
    column->setContentsMargins(0, 55, 0, 19);
    column->setSpacing(0);
    column->addWidget(Title(texts.messageWelcomeguide_1(), panel));
    column->addSpacing(11);
    AddBlock(column, Body(texts.lzdMsgSetupWizardIntroduction(), panel));
    column->addSpacing(20);
    AddBlock(column, new WizardPicture(QStringLiteral("assets/images/initialize_setting.png"), panel));
    column->addSpacing(11);

    // Stretches on both sides centre the checkbox and its text as one group.
    auto* boxRow = new QHBoxLayout;
    boxRow->addStretch(1);
    m_box = new QCheckBox(panel);
    m_box->setObjectName("KeepRunningBox");
    // Starts checked because m_keepRunning defaults to true.
    m_box->setChecked(m_keepRunning);
    m_box->setFocusPolicy(Qt::NoFocus);
    m_box->setStyleSheet(QStringLiteral(
        "QCheckBox::indicator { width: 14px; height: 14px; border: 1px solid #767676; border-radius: 2px;"
        " background: white; }"
        "QCheckBox::indicator:checked { background: #465fff; border-color: #465fff; }"));
    // Keeps m_keepRunning in step with the box; the Next callback reads it at click time.
    connect(m_box, &QCheckBox::toggled, this, [this](bool checked) {
        m_keepRunning = checked;
        update();
    });
    boxRow->addWidget(m_box);
    QLabel* boxText = Body(texts.lzdMsgResident_1(), panel);
    // Not wrapped, so the box and its text stay on one centred line.
    boxText->setWordWrap(false);
    boxRow->addWidget(boxText);
    boxRow->addStretch(1);
    column->addLayout(boxRow);
    column->addSpacing(20);
    AddBlock(column, Body(texts.lzdMsgResident_2(), panel));
    column->addStretch(1);
    column->addWidget(new StepDots(0, panel), 0, Qt::AlignHCenter);

    QHBoxLayout* row = ButtonRow(buttonBar);
    // Next is created without focus and m_focusButton stays null, so this page starts with no
    // focused button.
    m_next = new InitWizardButton(texts.lzdBtnNext(), [this]() {
        if (m_services.wizards)
            FireAndForget(m_services.wizards->selectResident(m_keepRunning), Logger("InitWizardView"),
                          "selectResident");
    }, false, buttonBar);
    m_next->setObjectName("NextButton");
    row->addWidget(m_next, 0, Qt::AlignVCenter);
    row->addSpacing(15);
}

// ---- Save location

SaveLocationView::SaveLocationView(const InitWizardServices& services, QWidget* parent)
    : InitWizardPage(services, parent)
{
    setObjectName("SaveLocationView");
    // An injected factory supplies the folder manager; its unique_ptr result is taken over by the
    // shared_ptr member.
    if (m_services.makeSaveFolderSettingManager)
        m_manager = m_services.makeSaveFolderSettingManager();
    else
        m_manager = std::make_shared<SaveFolderSettingManger>();
    buildWhenPlaced();
}

void SaveLocationView::buildContent(QWidget* panel, QWidget* buttonBar)
{
    const auto& texts = TextsOf(this);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 55, 0, 19);
    column->setSpacing(0);
    column->addWidget(Title(texts.lzdMsgSetupWizardSaveLocation1(), panel));
    column->addSpacing(11);
    AddBlock(column, Body(texts.lzdMsgSetupWizardSaveLocation2(), panel));
    column->addSpacing(25);

    // The folder-path box, 384 x 30.
    m_pathBox = new ShowFolderPathText(QString(), 384, FolderPathTextStyle{AppFont(16), 0xFF363535}, 12, 30, panel);
    m_pathBox->setObjectName("FolderPathBox");
    AddBlock(column, m_pathBox, Qt::AlignHCenter);
    column->addSpacing(13);

    auto* select = new QPushButton(texts.lzdMsgSetupWizardSaveLocation3(), panel);
    select->setObjectName("SelectSaveLocationButton");
    select->setFont(AppFont(16));
    select->setFixedHeight(40);
    select->setCursor(Qt::PointingHandCursor);
    select->setFocusPolicy(Qt::NoFocus);
    select->setStyleSheet(QStringLiteral("QPushButton { color: #4b4b4b; background: white; border: 1px solid #c0c0c0;"
                                         " border-radius: 20px; padding: 0px 30px; }"));
    // Folder selection runs as a detached task, so repeated clicks can overlap.
    connect(select, &QPushButton::clicked, this,
            [this]() { FireAndForget(this->select(), Logger("InitWizardView"), "select save location"); });
    m_select = select;
    auto* selectLine = new QHBoxLayout;
    // Margins of 8 instead of AddBlock's 70 leave room for the wider padded button.
    selectLine->setContentsMargins(8, 0, 8, 0);
    selectLine->addWidget(select, 0, Qt::AlignHCenter);
    column->addLayout(selectLine);
    column->addSpacing(15);
    AddBlock(column, new WizardPicture(QStringLiteral("assets/images/initialize_save_location.png"), panel));
    column->addStretch(1);
    // Second of the two step dots is solid.
    column->addWidget(new StepDots(1, panel), 0, Qt::AlignHCenter);

    QHBoxLayout* row = ButtonRow(buttonBar);
    m_finish = new InitWizardButton(texts.webWcmDone(), [this]() {
        FireAndForget(finish(), Logger("InitWizardView"), "finish");
    }, false, buttonBar);
    m_finish->setObjectName("FinishButton");
    row->addWidget(m_finish, 0, Qt::AlignVCenter);
    row->addSpacing(15);
}

Task<void> SaveLocationView::afterFirstFrame()
{
    // The default folder is asked for when the page is first shown.
    FireAndForget(loadDefault(), Logger("InitWizardView"), "initWithDefaultPath");
    co_await applyViewSetting();
}

void SaveLocationView::showPath(const std::string& path)
{
    // m_shownPath is what finish() reports, so Done sends whichever path was shown last; it stays
    // empty until loadDefault or select succeeds.
    m_shownPath = path;
    if (m_pathBox)
        m_pathBox->setText(QString::fromStdString(path));
    update();
}

Task<void> SaveLocationView::loadDefault()
{
    QPointer<SaveLocationView> self(this);
    // Locals are copied before the first await, and self is checked after each await, because the
    // page can be destroyed meanwhile.
    auto manager = m_manager;
    auto* analytics = m_services.analytics;
    const std::string path = co_await manager->initWithDefaultPath();
    if (!self)
        co_return;
    if (analytics)
        co_await analytics->getPreviousFolderPath(path);
    if (!self)
        co_return;
    showPath(path);
}

Task<void> SaveLocationView::select()
{
    QPointer<SaveLocationView> self(this);
    auto manager = m_manager;
    const std::string picked = co_await manager->getFolderSetting();
    // An empty pick leaves the shown path unchanged and shows no error.
    if (!self || picked.empty())
        co_return;
    const bool valid = co_await manager->checkFolderPath(picked);
    if (!self)
        co_return;
    // Only a path that passes checkFolderPath replaces the shown one.
    if (valid) {
        showPath(picked);
        co_return;
    }
    const QString message = TextsOf(this).lzdErrFolderPath();
    // An injected dialog service is preferred; otherwise the in-window notification dialog is
    // used.
    if (m_services.dialogs)
        co_await m_services.dialogs->showNotificationDialogOneButton(this, DialogType::error, message.toStdString());
    else
        co_await showNotificationDialogOneButton(this, DialogType::error, message);
}

Task<void> SaveLocationView::finish()
{
    // Everything the task needs is copied before the first await, so a later selection cannot
    // change the path it reports, and no step after an await touches the page.
    const std::string path = m_shownPath;
    auto* wizards = m_services.wizards;
    auto* analytics = m_services.analytics;
    auto options = OptionsOf(m_services);
    // Read-modify-write: every other option field keeps its stored value, and only these two flags
    // are set to true.
    AppOption option = co_await options->getAppOption();
    option.isConnectAndProjection = true;
    option.isShowHistory = true;
    co_await options->setAppOption(option);
    if (analytics)
        analytics->sendConfirmFolderPathEvent(path, true);
    if (wizards)
        co_await wizards->selectSaveLocation(path);
}

} // namespace lumora::app
