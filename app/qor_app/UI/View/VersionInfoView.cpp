/*
 * Lays out the version page and runs its one check for a newer release. The layout is built
 * through `build` after `buildWhenPlaced`, not directly in the constructor. The header's back
 * button calls the `back` callback. The first show starts an asynchronous `checkLatestVersion`
 * through the manager, and its answer shows or hides the notice. A release on the update label,
 * caught by this page's event filter, fires `openUpdateApp`. The manager is shared with the
 * running check, and a `QPointer` makes the check stop quietly if the page is destroyed while it
 * waits.
 */
#include "app/qor_app/UI/View/VersionInfoView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "AppLocalizations.h"
#include "app/qor_app/UI/Widget/Assets.h"
#include "app/qor_app/UI/Widget/LegalLinks.h"
#include "app/qor_app/UI/Widget/Theme.h"

namespace lumora::app {

namespace {

// The information box: 530 x 556, 0x80FFFFFF.
class InformationBox : public QWidget {
public:
    explicit InformationBox(QWidget* parent) : QWidget(parent)
    {
        setObjectName("InformationBox");
        // A fixed size lets the page column centre the box horizontally, since it is added with
        // `Qt::AlignHCenter`.
        setFixedSize(530, 556);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Each paint fills the whole box with the one colour, with no border or rounding.
        painter.fillRect(rect(), Argb(0x80FFFFFF));
    }
};

// The application icon at 32 x 32, drawn without smoothing.
class AppIcon : public QWidget {
public:
    explicit AppIcon(QWidget* parent) : QWidget(parent)
    {
        setObjectName("AppIcon");
        setFixedSize(32, 32);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        DrawAssetPixmap(painter, QStringLiteral("assets/icons/32x32.png"), QRectF(rect()));
    }
};

// Makes a word-wrapped, left-aligned label whose minimum height is `lineHeight`. A one-line text
// therefore takes at least that height, and a wrapped text grows taller.
QLabel* TextLine(const QString& text, int pixelSize, int lineHeight, QWidget* parent)
{
    QLabel* label = MakePlainLabel(text, parent);
    label->setFont(AppFont(pixelSize));
    label->setWordWrap(true);
    label->setMinimumHeight(lineHeight);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

} // namespace

VersionInfoView::VersionInfoView(std::function<void()> back, std::unique_ptr<VersionInfoViewManagerIF> manager,
                                 QWidget* parent)
    : SettingPageBase(parent), m_back(std::move(back)), m_manager(std::move(manager))
{
    setObjectName("VersionInfoView");
    buildWhenPlaced();
}

VersionInfoView::~VersionInfoView() = default;

void VersionInfoView::build()
{
    const auto& texts = TextsOf(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The empty-function check matters because calling an empty `std::function` throws
    // `bad_function_call`.
    m_header = new SettingPageHeader(texts.lzdCapVersionInfo(), 12, [this]() {
        if (m_back)
            m_back();
    }, this);
    column->addWidget(m_header);

    auto* box = new InformationBox(this);
    column->addWidget(box, 0, Qt::AlignHCenter);
    // The stretch below the box keeps it right under the header, however tall the page is.
    column->addStretch(1);

    auto* content = new QVBoxLayout(box);
    // The 46 top margin and the 46 spacing after the version row set the box's vertical rhythm.
    content->setContentsMargins(0, 46, 0, 0);
    content->setSpacing(0);

    auto* nameRow = new QHBoxLayout;
    nameRow->setContentsMargins(62, 0, 0, 0);
    nameRow->setSpacing(20);
    nameRow->addWidget(new AppIcon(box), 0, Qt::AlignVCenter);
    QLabel* name = TextLine(texts.lzdApplicationName(), 22, 26, box);
    name->setObjectName("ApplicationName");
    nameRow->addWidget(name, 1, Qt::AlignVCenter);
    content->addLayout(nameRow);

    auto* versionRow = new QHBoxLayout;
    // The 114 left margin is the name row's 62 margin plus the 32 icon plus the 20 spacing. This
    // puts the version text and the links under the application name, not under the icon.
    versionRow->setContentsMargins(114, 0, 90, 0);
    QLabel* version = TextLine(QString::fromLatin1(versionText), 12, 26, box);
    version->setObjectName("VersionText");
    versionRow->addWidget(version);
    content->addLayout(versionRow);
    content->addSpacing(46);

    m_linkBlock = new QWidget(box);
    m_linkBlock->setObjectName("LinkBlock");
    auto* links = new QVBoxLayout(m_linkBlock);
    links->setContentsMargins(114, 0, 90, 0);
    links->setSpacing(0);
    const LinkTextStyle style{14, 400, 26};
    links->addWidget(new EULALink(texts.etsVerdlgSoftwareLicense(), style, m_linkBlock));
    links->addWidget(new OSSLink(texts.etsVerdlgOss(), style, m_linkBlock));
    links->addWidget(new PrivacyStatementLink(texts.etsVerdlgPrivacyPolicy(), style, m_linkBlock));

    // The notice is a child of the link block, so it becomes the block's fourth line. It starts
    // from `m_newerVersion`, so a build that runs after the check has answered still shows it.
    m_notice = new QWidget(m_linkBlock);
    m_notice->setObjectName("NewerVersionNotice");
    auto* notice = new QVBoxLayout(m_notice);
    notice->setContentsMargins(0, 0, 0, 0);
    notice->setSpacing(0);
    notice->addWidget(TextLine(texts.lzdMsgANewerVersionAvailable(), 14, 26, m_notice));
    auto* update = new QLabel(m_notice);
    update->setObjectName("UpdateLink");
    update->setTextFormat(Qt::PlainText);
    update->setText(texts.lzdMsgUpdate());
    QFont updateFont = AppFont(14);
    updateFont.setUnderline(true);
    update->setFont(updateFont);
    update->setMinimumHeight(26);
    update->setCursor(Qt::PointingHandCursor);
    // The event filter recognises this label only by its object name "UpdateLink", so renaming it
    // stops the click from working.
    update->installEventFilter(this);
    notice->addWidget(update, 0, Qt::AlignLeft);
    m_notice->setVisible(m_newerVersion);
    links->addWidget(m_notice);
    content->addWidget(m_linkBlock);
    content->addStretch(1);
}

bool VersionInfoView::eventFilter(QObject* watched, QEvent* event)
{
    // The update is triggered on release, not on press. The event is consumed even when there is
    // no manager, so the label does nothing then.
    if (event->type() == QEvent::MouseButtonRelease && watched->objectName() == QLatin1String("UpdateLink")) {
        if (m_manager)
            FireAndForget(m_manager->openUpdateApp(), Logger("VersionInfoView"), "openUpdateApp");
        return true;
    }
    return SettingPageBase::eventFilter(watched, event);
}

void VersionInfoView::showEvent(QShowEvent* event)
{
    SettingPageBase::showEvent(event);
    // Every show calls `startCheck`, but `m_checkStarted` limits the check to one per page.
    // Without a manager it returns before setting the flag, so no check ever runs.
    startCheck();
}

void VersionInfoView::startCheck()
{
    if (m_checkStarted || !m_manager)
        return;
    m_checkStarted = true;
    FireAndForget(check(), Logger("VersionInfoView"), "checkLatestVersion");
}

Task<void> VersionInfoView::check()
{
    QPointer<VersionInfoView> self(this);
    // Copying the shared manager keeps it alive across the await even if the page, and with it
    // `m_manager`, is destroyed first.
    auto manager = m_manager;
    const bool newer = co_await manager->checkLatestVersion();
    if (!self)
        co_return;
    // The result is stored before the notice is touched. `m_notice` is still null if `build` has
    // not run, and a later build then reads the stored value.
    m_newerVersion = newer;
    if (m_notice)
        m_notice->setVisible(m_newerVersion);
    update();
}

} // namespace lumora::app
