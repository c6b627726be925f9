/*
 * Builds the save-location settings page and runs its three flows: loading the stored folder,
 * picking and checking a new one, and storing the choice on back. Three strings hold the page
 * state: m_displayedPath is what the box shows, m_pendingPath is the latest pick (emptied when
 * cancelled or refused), and m_validPick is the last accepted pick. Both coroutines copy the
 * shared manager and check a QPointer to the page after each await, so the page may be destroyed
 * while they wait.
 */
#include "app/qor_app/UI/View/SettingFolderView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "AppLocalizations.h"
#include "app/qor_app/UI/View/SaveFolder/ShowFolderPathText.h"
#include "app/qor_app/UI/ViewModel/SaveFolderViewModels.h"
#include "app/qor_app/UI/Widget/Assets.h"
#include "app/qor_app/UI/Widget/Dialog/NotificationDialog.h"
#include "app/qor_app/UI/Widget/Theme.h"

namespace lumora::app {

namespace {

class FolderPanel : public QWidget {
public:
    explicit FolderPanel(QWidget* parent) : QWidget(parent)
    {
        setObjectName("FolderPanel");
        // A fixed 556 high; the column's stretch below it takes any extra height.
        setFixedHeight(556);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Argb(0x80FFFFFF));
    }
};

} // namespace

SettingFolderView::SettingFolderView(const SettingPagesServices& services, std::function<void()> back,
                                     QWidget* parent)
    : SettingPageBase(parent), m_services(services), m_back(std::move(back))
{
    setObjectName("SettingFolderView");
    // The factory's manager is used if there is one, else a default. It is held in a shared_ptr so
    // the coroutines can keep it alive.
    if (m_services.makeSaveFolderSettingManager)
        m_manager = m_services.makeSaveFolderSettingManager();
    else
        m_manager = std::make_shared<SaveFolderSettingManger>();
    // Called last, so build() runs now only if the page was made with a parent.
    buildWhenPlaced();
}

SettingFolderView::~SettingFolderView() = default;

void SettingFolderView::build()
{
    const auto& texts = TextsOf(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new SettingPageHeader(texts.lzdCapProfileSaveProfileSaveFor(), 14, [this]() { pressBack(); }, this);
    column->addWidget(m_header);

    auto* panel = new FolderPanel(this);
    column->addWidget(panel);
    column->addStretch(1);
    auto* content = new QVBoxLayout(panel);
    content->setContentsMargins(32, 23, 30, 0);
    content->setSpacing(0);
    QLabel* caption = MakePlainLabel(texts.lzdCapSaveAnnotationLocation(), panel);
    caption->setObjectName("SaveLocationCaption");
    caption->setFont(AppFont(14));
    content->addWidget(caption);
    content->addSpacing(23);

    // The path box, 470 x 32, inner padding 6.35 (whole points here).
    QFont pathFont = AppFont(14);
    pathFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.12);
    // A padding of 6 on a width of 470 leaves a room of 458 for the text.
    m_pathBox = new ShowFolderPathText(QString(), 470, FolderPathTextStyle{pathFont, 0xFF363535}, 6, 32, panel);
    m_pathBox->setObjectName("FolderPathBox");
    content->addWidget(m_pathBox, 0, Qt::AlignLeft);
    content->addSpacing(30);

    auto* buttonLine = new QHBoxLayout;
    buttonLine->setContentsMargins(0, 0, 0, 0);
    buttonLine->addStretch(1);
    m_select = new QPushButton(texts.lzdMsgSetupWizardSaveLocation3(), panel);
    m_select->setObjectName("SelectSaveLocationButton");
    m_select->setFont(AppFont(13));
    m_select->setCursor(Qt::PointingHandCursor);
    m_select->setStyleSheet(QStringLiteral(
        "QPushButton { color: #363535; background: white; border: 1px solid #c0c0c0; border-radius: 4px;"
        " padding: 6px 32px 8px 32px; }"
        "QPushButton:pressed { background: #bfbfbf; }"));
    // The click starts select() detached; errors are logged under the label "select save
    // location".
    connect(m_select, &QPushButton::clicked, this,
            [this]() { FireAndForget(select(), Logger("SettingFolderView"), "select save location"); });
    buttonLine->addWidget(m_select);
    content->addLayout(buttonLine);
    content->addStretch(1);

    // Loading is queued until build() has returned and the event loop runs again.
    QTimer::singleShot(0, this, [this]() { FireAndForget(load(), Logger("SettingFolderView"), "load"); });
}

void SettingFolderView::showPath(const std::string& path)
{
    m_displayedPath = path;
    // Before build() the box does not exist, but the path is still recorded for pressBack.
    if (m_pathBox)
        m_pathBox->setText(QString::fromStdString(path));
    update();
}

Task<void> SettingFolderView::load()
{
    QPointer<SettingFolderView> self(this);
    auto manager = m_manager;
    // The analytics pointer is copied before the await, so the page's members are not read after
    // it may be gone.
    auto* analytics = m_services.analytics;
    const std::string stored = co_await manager->init();
    // The page may have been destroyed during init(). The local manager copy keeps the manager
    // alive.
    if (!self)
        co_return;
    if (analytics)
        co_await analytics->getPreviousFolderPath(stored);
    if (!self)
        co_return;
    showPath(stored);
}

Task<void> SettingFolderView::select()
{
    QPointer<SettingFolderView> self(this);
    auto manager = m_manager;
    const std::string picked = co_await manager->getFolderSetting();
    if (!self)
        co_return;
    // The pick is recorded before the empty check, so a cancelled pick (empty) clears the pending
    // path while m_validPick is kept.
    m_pendingPath = picked;
    if (picked.empty())
        co_return;
    const bool valid = co_await manager->checkFolderPath(picked);
    if (!self)
        co_return;
    if (valid) {
        m_validPick = picked;
        showPath(picked);
        co_return;
    }
    // A refused pick clears the pending path; the shown path and m_validPick stay as they were.
    m_pendingPath.clear();
    const QString message = TextsOf(this).lzdErrFolderPath();
    // The injected dialog service takes a std::string; without it the in-window dialog takes the
    // QString.
    if (m_services.dialogs)
        co_await m_services.dialogs->showNotificationDialogOneButton(this, DialogType::error, message.toStdString());
    else
        co_await showNotificationDialogOneButton(this, DialogType::error, message);
}

void SettingFolderView::pressBack()
{
    // Reports the currently shown path with false before storing.
    if (m_services.analytics)
        m_services.analytics->sendConfirmFolderPathEvent(m_displayedPath, false);
    // A valid pick of this visit is stored even after a later cancelled or
    // refused pick; the manager keeps the last valid pick for that case.
    if (!m_pendingPath.empty() || !m_validPick.empty())
        FireAndForget(m_manager->saveFolderSetting(), Logger("SettingFolderView"), "saveFolderSetting");
    // The save runs detached, so navigation does not wait for it.
    if (m_back)
        m_back();
}

} // namespace lumora::app
