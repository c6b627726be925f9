/*
 * Builds the main settings page and keeps an edited copy of the app options in m_option. The
 * switches and the band list write into m_option and call redraw(). redraw() refreshes m_idle from
 * the connection state and pushes m_option back into the controls; while the page is not idle the
 * switch callbacks drop changes. The stored options are fetched after the first event-loop turn.
 * Leaving the page by back, save location or version information hands a copy of m_option to a
 * detached coroutine. That coroutine stores it, then applies it to the history, bandwidth,
 * usage-survey, tray and startup parts.
 */
#include "app/qor_app/UI/View/SettingView.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "AppLocalizations.h"
#include "app/qor_app/UI/ViewModel/SettingViewManager.h"
#include "app/qor_app/UI/Widget/Assets.h"
#include "app/qor_app/UI/Widget/LegalLinks.h"
#include "app/qor_app/UI/Widget/SmallButtons.h"
#include "app/qor_app/UI/Widget/Theme.h"

namespace lumora::app {

namespace {

// A 60-high row: a 0xCCFFFFFF band.
QWidget* MakeRow(QWidget* parent, const char* name)
{
    auto* row = new SettingElement(60, parent);
    row->setObjectName(QString::fromLatin1(name));
    return row;
}

// The "next page" picture at 14 x 23.
class NextPageMark : public QWidget {
public:
    explicit NextPageMark(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(14, 23);
        // Mouse events pass through the picture to the row, whose event filter handles the click.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        DrawAssetPixmap(painter, QStringLiteral("assets/images/NextPageButton.png"), QRectF(rect()));
    }
};

// 32 blank, caption, flexible space sharing the free width with it, the
// picture, 32 blank; the whole row is one click target with the hand pointer.
QWidget* MakeNextPageRow(QWidget* parent, const char* name, const QString& caption)
{
    QWidget* row = MakeRow(parent, name);
    row->setCursor(Qt::PointingHandCursor);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(32, 0, 32, 0);
    line->setSpacing(0);
    QLabel* text = SettingViewText(caption, row);
    // Passes clicks through to the row, like the picture does.
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The caption and the stretch after it both have factor 1, so they split the free width
    // between them.
    line->addWidget(text, 1);
    line->addStretch(1);
    line->addWidget(new NextPageMark(row), 0, Qt::AlignVCenter);
    return row;
}

// 32 blank, caption taking the free width, 20 blank, the switch, 81 blank.
QHBoxLayout* SwitchLine(QWidget* host, const QString& caption, SwitchButton* button)
{
    auto* line = new QHBoxLayout;
    line->setContentsMargins(32, 0, 81, 0);
    line->setSpacing(0);
    line->addWidget(SettingViewText(caption, host), 1);
    line->addSpacing(20);
    line->addWidget(button, 0, Qt::AlignVCenter);
    return line;
}

} // namespace

bool IsSettingIdleState(const ConnectionState& state)
{
    namespace cs = connection_state;
    // Only these five states count as idle; any other connection state disables the option edits.
    return state.is<cs::Disconnected>() || state.is<cs::ConnectionCodeError>() || state.is<cs::ConnectionError>() ||
           state.is<cs::WiFiChangeError>() || state.is<cs::Canceled>();
}

const std::array<BandwidthControl, 6>& SettingBandChoices()
{
    // Same order as the texts added to the band list in build(), so list index i stands for
    // choices[i].
    static constexpr std::array<BandwidthControl, 6> choices{BandwidthControl::noControl, BandwidthControl::mbps2,
                                                             BandwidthControl::mbps4,     BandwidthControl::mbps7,
                                                             BandwidthControl::mbps15,    BandwidthControl::mbps25};
    return choices;
}

std::optional<int> SettingBandListIndex(BandwidthControl band)
{
    const auto& choices = SettingBandChoices();
    // A linear search over the six choices; a band not among them gives nullopt.
    for (size_t i = 0; i < choices.size(); ++i) {
        if (choices[i] == band)
            return static_cast<int>(i);
    }
    return std::nullopt;
}

SettingView::SettingView(const SettingPagesServices& services, ConnectionManagerIF* connectionManager,
                         std::function<void()> back, std::function<void()> openSaveLocation,
                         std::function<void()> openVersionInformation, QWidget* parent)
    : SettingPageBase(parent),
      m_services(services),
      m_connectionManager(connectionManager),
      m_back(std::move(back)),
      m_openSaveLocation(std::move(openSaveLocation)),
      m_openVersionInformation(std::move(openVersionInformation))
{
    setObjectName("SettingView");
    // Uses the factory's manager if one is set, else a default SettingViewManager; held shared so
    // a detached confirmation can keep it.
    if (m_services.makeSettingViewManager)
        m_manager = m_services.makeSettingViewManager();
    else
        m_manager = std::make_shared<SettingViewManager>();
    buildWhenPlaced();
}

SettingView::~SettingView() = default;

void SettingView::build()
{
    const auto& texts = TextsOf(this);
    if (m_services.container) {
        QPointer<SettingView> self(this);
        // Without a container there is no ProviderRef and m_idle is never refreshed. The QPointer
        // makes the callback do nothing once the page is gone.
        m_ref = std::make_unique<ProviderRef>(*m_services.container, [self]() {
            if (self)
                self->redraw();
        });
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new SettingPageHeader(texts.lzdTitleSettings(), 12, [this]() { pressBack(); }, this);
    column->addWidget(m_header);

    // Usage survey band, 100 high.
    auto* survey = new SettingElement(100, this);
    survey->setObjectName("UsageSurveyBand");
    auto* surveyColumn = new QVBoxLayout(survey);
    surveyColumn->setContentsMargins(0, 24, 0, 0);
    surveyColumn->setSpacing(0);
    // Made first of the controls; redraw() uses its null check to skip pushing values before
    // build.
    m_usageSurvey = new SwitchButton(false, [this](bool value) {
        if (!m_idle)
            return;
        m_option.isUsageSurvey = value;
        redraw();
    }, survey);
    surveyColumn->addLayout(SwitchLine(survey, texts.lzdStaticResearchUsageSituation(), m_usageSurvey));
    surveyColumn->addSpacing(9);
    auto* linkLine = new QHBoxLayout;
    linkLine->setContentsMargins(53, 0, 0, 0);
    linkLine->addWidget(new PrivacyStatementLink(texts.lzdStaticPrivacyStatement(), LinkTextStyle{14, 400, 20}, survey),
                        0, Qt::AlignLeft);
    linkLine->addStretch(1);
    surveyColumn->addLayout(linkLine);
    surveyColumn->addStretch(1);
    column->addWidget(survey);
    column->addSpacing(2);

    m_saveLocationRow = MakeNextPageRow(this, "SaveLocationRow", texts.lzdCapSaveLocation());
    m_saveLocationRow->installEventFilter(this);
    column->addWidget(m_saveLocationRow);
    column->addSpacing(2);

    // Band row: caption, flexible space, the list, 81 blank.
    QWidget* bandRow = MakeRow(this, "BandRow");
    auto* bandLine = new QHBoxLayout(bandRow);
    bandLine->setContentsMargins(32, 0, 81, 0);
    bandLine->setSpacing(0);
    // The caption takes the whole room left of the list, so a long caption
    // wraps onto no more lines than the row holds.
    bandLine->addWidget(SettingViewText(texts.lzdCapBand(), bandRow), 1);
    m_band = new QComboBox(bandRow);
    m_band->setObjectName("BandList");
    const QString bandTexts[] = {texts.menuSetupAuto(),         texts.lzdMenuitemBand_2m(),
                                 texts.lzdMenuitemBand_4m(),    texts.lzdMenuitemBand_7m(),
                                 texts.lzdMenuitemBand_15m(),   texts.lzdMenuitemBand_25m()};
    for (const QString& text : bandTexts)
        m_band->addItem(text);
    m_band->setStyleSheet(QStringLiteral(
        "QComboBox { background: white; border: 1px solid #c0c0c0; border-radius: 5px; padding: 2px 8px; }"));
    // No item is shown until redraw() sets the index from m_option.
    m_band->setCurrentIndex(-1);
    // activated is emitted only for a user choice, so redraw's setCurrentIndex does not call
    // chooseBand again.
    connect(m_band, &QComboBox::activated, this, [this](int index) { chooseBand(index); });
    bandLine->addWidget(m_band, 0, Qt::AlignVCenter);
    column->addWidget(bandRow);
    column->addSpacing(2);

    // Each switch row writes its own AppOption flag through the member pointer, with the same idle
    // check as the survey switch.
    auto addSwitchRow = [&](const char* name, const QString& caption, bool AppOption::* flag) {
        QWidget* row = MakeRow(this, name);
        auto* button = new SwitchButton(false, [this, flag](bool value) {
            if (!m_idle)
                return;
            m_option.*flag = value;
            redraw();
        }, row);
        auto* line = SwitchLine(row, caption, button);
        // The layout was made without a parent, so it is attached to the row here.
        row->setLayout(line);
        column->addWidget(row);
        column->addSpacing(2);
        return button;
    };
    m_share = addSwitchRow("ShareRow", texts.lzdCapAutomaticallyShareScreen(), &AppOption::isConnectAndProjection);
    m_resident = addSwitchRow("ResidentRow", texts.lzdCapKeepAppRunning(), &AppOption::isResidentApp);
    m_history = addSwitchRow("HistoryRow", texts.lzdCapShowConnectionHistory(), &AppOption::isShowHistory);

    m_versionRow = MakeNextPageRow(this, "VersionRow", texts.lzdCapVersionInfo());
    m_versionRow->installEventFilter(this);
    column->addWidget(m_versionRow);
    column->addStretch(1);

    // Shows the default m_option until the stored options arrive.
    redraw();
    QTimer::singleShot(0, this, [this]() { loadAfterFirstFrame(); });
}

void SettingView::loadAfterFirstFrame()
{
    QPointer<SettingView> self(this);
    auto manager = m_manager;
    FireAndForget(
        [](QPointer<SettingView> self, std::shared_ptr<SettingViewManagerIF> manager) -> Task<void> {
            const AppOption option = co_await manager->getAppOption();
            // The page may have been destroyed while getAppOption ran.
            if (!self)
                co_return;
            self->m_option = option;
            self->redraw();
        }(self, manager),
        Logger("SettingView"), "getAppOption");
}

void SettingView::redraw()
{
    // Without m_ref, m_idle keeps its last value.
    if (m_ref)
        m_idle = IsSettingIdleState(m_ref->watch(connectionStateProvider));
    // Before build() there are no controls to update.
    if (!m_usageSurvey)
        return;
    m_usageSurvey->setValue(m_option.isUsageSurvey);
    m_share->setValue(m_option.isConnectAndProjection);
    m_resident->setValue(m_option.isResidentApp);
    m_history->setValue(m_option.isShowHistory);
    // A band the list does not offer shows an empty list and stays stored.
    m_band->setCurrentIndex(SettingBandListIndex(m_option.projectionBand).value_or(-1));
    update();
}

void SettingView::chooseBand(int listIndex)
{
    // Out-of-range indices are ignored, for example −1 when nothing is chosen.
    if (listIndex < 0 || listIndex >= static_cast<int>(SettingBandChoices().size()))
        return;
    m_option.projectionBand = SettingBandChoices()[static_cast<size_t>(listIndex)];
    redraw();
}

bool SettingView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        // Acts on the release and only inside the row, so pressing and then moving off the row
        // does nothing.
        if (mouse->button() == Qt::LeftButton && widget && widget->rect().contains(mouse->position().toPoint())) {
            if (watched == m_saveLocationRow) {
                pressSaveLocation();
                return true;
            }
            if (watched == m_versionRow) {
                pressVersionInformation();
                return true;
            }
        }
    }
    // Every other event and every other watched object goes to the base filter.
    return SettingPageBase::eventFilter(watched, event);
}

void SettingView::pressBack()
{
    // m_option is copied into the confirmation before m_back navigates away.
    startConfirmation();
    if (m_back)
        m_back();
    if (m_services.analytics) {
        m_services.analytics->sendScreenView("Main");
        m_services.analytics->sendScreenShareOptionEvent(m_option.isConnectAndProjection);
    }
}

void SettingView::pressSaveLocation()
{
    // Only this row is blocked outside the idle states; back and version information always
    // confirm and navigate.
    if (!m_idle)
        return;
    startConfirmation();
    if (m_openSaveLocation)
        m_openSaveLocation();
    if (m_services.analytics)
        m_services.analytics->sendScreenView("SettingSaveLocation");
}

void SettingView::pressVersionInformation()
{
    startConfirmation();
    if (m_openVersionInformation)
        m_openVersionInformation();
    if (m_services.analytics) {
        m_services.analytics->sendScreenView("SettingVersionInfo");
        m_services.analytics->sendOpenVersionInfoEvent();
    }
}

namespace {

// The confirmation outlives the page (the next page is shown while it runs):
// it holds everything it uses.
struct Confirmation {
    // The shared manager stays alive after the page is destroyed; the raw pointers are copied as
    // they are.
    std::shared_ptr<SettingViewManagerIF> manager;
    ProviderContainer* container = nullptr;
    ConnectionManagerIF* connectionManager = nullptr;
    SystemTrayManagerIF* tray = nullptr;
    std::shared_ptr<LoginItemViewModelIF> startup;
    AppOption option;
};

Task<void> ConfirmSetting(Confirmation c)
{
    // The options are stored first; each later step then applies them.
    co_await c.manager->setAppOption(c.option.isUsageSurvey, c.option.isConnectAndProjection,
                                     c.option.projectionBand, c.option.isResidentApp, c.option.isShowHistory);
    if (c.container) {
        ProviderRef ref(*c.container);
        co_await c.manager->changeShowHistory(ref);
        if (c.connectionManager)
            co_await c.manager->changeBandwidthControl(ref, *c.connectionManager);
    }
    co_await c.manager->changeUsageSurveyEnabled();
    // Reads the options back so the tray and the startup setting follow what was stored, not the
    // edited copy.
    const AppOption stored = co_await c.manager->getAppOption();
    if (c.tray) {
        co_await c.tray->updateRedidentOption(stored.isResidentApp);
        // This tray update is not awaited, unlike the resident-option update just before it.
        c.tray->updateHistoryOption(stored.isShowHistory);
    }
    if (c.startup)
        co_await c.startup->updateStartup(stored.isResidentApp);
}

} // namespace

void SettingView::startConfirmation()
{
    // Copies m_option as it is now; later edits on the page do not reach this confirmation.
    Confirmation c{m_manager, m_services.container, m_connectionManager, m_services.tray, m_services.startup,
                   m_option};
    FireAndForget(ConfirmSetting(std::move(c)), Logger("SettingView"), "_confirmSetting");
}

} // namespace lumora::app
