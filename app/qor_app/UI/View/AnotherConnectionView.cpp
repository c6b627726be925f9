/*
 * Builds the page for connecting by IP address: a back button and a title in a top row, over the
 * IP address tab, all in one top-aligned column. Both the back button and a connection-state
 * listener lead to leave(), which acts only once. The listener's subscription is held in m_ref, so
 * it ends when the page is destroyed.
 */
#include "app/qor_app/UI/View/AnotherConnectionView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "AppLocalizations.h"
#include "app/qor_app/UI/State/ConnectionStates.h"
#include "app/qor_app/UI/View/IPAddressTab.h"
#include "app/qor_app/UI/Widget/Assets.h"
#include "app/qor_app/UI/Widget/SmallButtons.h"
#include "app/qor_app/UI/Widget/Theme.h"

namespace lumora::app {

AnotherConnectionView::AnotherConnectionView(ProviderContainer& container, ConnectionManagerIF& connectionManager,
                                             std::function<void()> popPage, Logger logger,
                                             GoogleAnalyticsManagerIF& analytics, QWidget* parent)
    : QWidget(parent), m_ref(container), m_popPage(std::move(popPage)), m_analytics(analytics)
{
    setObjectName("AnotherConnectionView");
    // Step 2: a connection by IP address makes the page leave; one by code or
    // from the history does not.
    m_ref.listen(connectionStateProvider, [this](const ConnectionState&, const ConnectionState& next) {
        // The listener runs on every replacement of the connection state. Repeated Connected
        // states can call leave() again, but after the first call it does nothing.
        if (next.is<connection_state::Connected>() &&
            m_ref.read(connectionMethodStateProvider) == ConnectionMethodState::ipAddress)
            leave();
    });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->setAlignment(Qt::AlignTop);
    auto* backRegion = new QWidget;
    backRegion->setFixedHeight(35);
    auto* backRow = new QHBoxLayout(backRegion);
    backRow->setContentsMargins(24, 0, 0, 0);
    // The button shares leave() with the listener, so a click and a connection can't pop the page
    // twice.
    m_back = new CustomIconButton([this]() { leave(); }, "assets/images/BackButtonWin.png", 18, 18);
    m_back->setObjectName("AnotherConnectionBackButton");
    backRow->addWidget(m_back, 0, Qt::AlignVCenter);
    top->addWidget(backRegion, 0, Qt::AlignTop);
    top->addSpacing(44);
    auto* titleColumn = new QVBoxLayout;
    titleColumn->setContentsMargins(0, 8, 0, 0);
    QLabel* title = MakePlainLabel(TextsOf(this).lzdMsgTryFollowingMethods());
    title->setObjectName("AnotherConnectionTitle");
    QFont font = AppFont(14);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.12);
    title->setFont(font);
    title->setWordWrap(true);
    title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    title->setFixedSize(317, 39);
    // The 317 x 39 box is the intended size. If the label grows past it, the gap below shrinks by
    // the same amount; a 59-point title leaves 31 - 20 = 11 points.
    GrowToText(title);
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, Argb(0xFF363535));
    title->setPalette(palette);
    titleColumn->addWidget(title);
    top->addLayout(titleColumn);
    top->addStretch(1);
    column->addLayout(top);
    // A title taller than its 39 points takes its room from the gap below,
    // so the tab keeps its place in the window.
    column->addSpacing(31 - (title->height() - 39));

    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(8, 0, 9, 8);
    // Made with this page as parent, so the tab reads the window's texts and is deleted with the
    // page. The logger is moved in because the page keeps no copy.
    m_tab = new IPAddressTab(container, connectionManager, std::move(logger), analytics, this);
    tabRow->addWidget(m_tab, 0, Qt::AlignLeft | Qt::AlignTop);
    column->addLayout(tabRow);
    column->addStretch(1);
}

void AnotherConnectionView::leave()
{
    // Whichever path arrives second finds the flag set and returns, so the stack is popped and the
    // screen view sent at most once.
    if (m_left)
        return;
    m_left = true;
    if (m_popPage)
        m_popPage();
    // Sent even when no pop callback was given.
    m_analytics.sendScreenView("Main");
}

void AnotherConnectionView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Fills the whole page with the theme's primary colour at opacity 40.
    painter.fillRect(rect(), Argb(WithOpacity(AppTheme::primary, 40)));
}

} // namespace lumora::app
