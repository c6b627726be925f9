/*
 * Implements the pieces the settings pages share: the page maker, the build-once hook, the page
 * background, the header layout, the row band and the caption label. ScopedTextPage runs build()
 * at most once, the first time the page has a parent. That is either when the derived constructor
 * calls buildWhenPlaced or when a later ParentChange event arrives.
 */
#include "app/qor_app/UI/View/SettingPages.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>

#include "app/qor_app/UI/View/SettingFolderView.h"
#include "app/qor_app/UI/View/SettingView.h"
#include "app/qor_app/UI/View/VersionInfoView.h"
#include "app/qor_app/UI/ViewModel/SettingViewManager.h"
#include "app/qor_app/UI/Widget/SmallButtons.h"
#include "app/qor_app/UI/Widget/Theme.h"

namespace lumora::app {

QWidget* MakeSettingPage(const SettingPagesServices& services, int index, const MainPageArguments& arguments)
{
    // The int is cast to MainPage. Any index other than the three page values falls to default and
    // gives null.
    switch (static_cast<MainPage>(index)) {
    case MainPage::SettingView:
        return new SettingView(services, arguments.connectionManager, arguments.back,
                               arguments.openSaveLocationSettings, arguments.openVersionInformation, arguments.parent);
    case MainPage::VersionInfoView:
        // Uses the factory's view model when one is set, else a default VersionInfoViewManager.
        return new VersionInfoView(arguments.back, services.makeVersionInfoViewManager
                                                       ? services.makeVersionInfoViewManager()
                                                       : std::make_unique<VersionInfoViewManager>(),
                                   arguments.parent);
    case MainPage::SettingFolderView:
        return new SettingFolderView(services, arguments.back, arguments.parent);
    default:
        return nullptr;
    }
}

void ScopedTextPage::buildWhenPlaced()
{
    if (!m_built && parentWidget()) {
        // The flag is set before build() so that a ParentChange raised during build cannot start
        // it a second time.
        m_built = true;
        build();
    }
}

void ScopedTextPage::changeEvent(QEvent* event)
{
    // A change to no parent does nothing, since parentWidget() is then null.
    if (event->type() == QEvent::ParentChange)
        buildWhenPlaced();
    // The event still goes to QWidget after the build check.
    QWidget::changeEvent(event);
}

SettingPageBase::SettingPageBase(QWidget* parent) : ScopedTextPage(parent)
{
    // Settings pages are laid out left to right whatever the application's direction.
    setLayoutDirection(Qt::LeftToRight);
}

void SettingPageBase::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Argb(kSettingPageBackground));
}

SettingPageHeader::SettingPageHeader(const QString& title, int titlePixelSize, std::function<void()> onBack,
                                     QWidget* parent)
    : QWidget(parent)
{
    setObjectName("SettingPageHeader");
    setFixedHeight(35);
    m_title = MakePlainLabel(title, this);
    m_title->setObjectName("PageTitle");
    m_title->setFont(AppFont(titlePixelSize));
    m_title->setAlignment(Qt::AlignCenter);
    // An 18 x 18 icon whose press calls onBack.
    m_back = new CustomIconButton(std::move(onBack), QStringLiteral("assets/images/BackButtonWin.png"), 18, 18, this);
    m_back->setObjectName("BackButton");
}

void SettingPageHeader::resizeEvent(QResizeEvent*)
{
    // The title covers the whole header, so it is centred against the full width and not against
    // the space beside the button.
    m_title->setGeometry(0, 0, width(), height());
    const QSize back = m_back->sizeHint();
    // The icon (not its padding) starts 24 from the edge.
    m_back->setGeometry(24 - CustomIconButton::padding, (height() - back.height()) / 2, back.width(), back.height());
    // Keeps the button above the full-width title label so the button gets the clicks.
    m_back->raise();
}

SettingElement::SettingElement(int height, QWidget* parent) : QWidget(parent)
{
    setFixedHeight(height);
    // Takes the full width but never more than its fixed height.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingElement::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Argb(0xCCFFFFFF));
}

QLabel* SettingViewText(const QString& caption, QWidget* parent)
{
    QLabel* label = MakePlainLabel(caption, parent);
    label->setObjectName("SettingViewText");
    label->setFont(AppFont(14, 400));
    label->setWordWrap(true);
    // Expanding horizontally so the wrapped text uses the full row width it is given.
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

} // namespace lumora::app
