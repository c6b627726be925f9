// Catalogue entries of the main page in its main states.
#include <QCoreApplication>

#include "ScreenshotCatalogue.h"
#include "app/qor_app/UI/State/ManagedConnectionInfoListState.h"
#include "app/qor_app/UI/View/Main/MainView.h"
#include "app/qor_app/UI/View/Main/ProjectorListView.h"
#include "app/qor_app/UI/Widget/WidgetLookup.h"
#include "app/qor_app/UI/View/WindowTitleBar.h"

using namespace lumora::app;
using lumora::test::CatalogueContext;
using lumora::test::CatalogueEntry;

namespace {

// Kept in the context so the fakes outlive the page. lock holds the callback the page gave its
// limit manager, so the "locked" entry can call it later.
struct PageFakes {
    std::shared_ptr<lumora::test::FakeConnectionHistoryListManager> history =
        std::make_shared<lumora::test::FakeConnectionHistoryListManager>();
    std::shared_ptr<lumora::test::FakeSettingViewManager> settings =
        std::make_shared<lumora::test::FakeSettingViewManager>();
    std::function<void(int)> lock;
};

MainView* MakePage(QWidget& root, CatalogueContext& context, bool withHistory)
{
    // withHistory both turns on isShowHistory in the fake settings and, below, fills two history
    // rows.
    auto fakes = std::make_shared<PageFakes>();
    fakes->settings->option.isShowHistory = withHistory;
    // This must be the first thing kept: the "locked" entry reads context.keep.front() as a
    // PageFakes.
    context.keep.push_back(fakes);
    MainViewServices services;
    services.analytics = &context.analytics;
    // Keeps only the lock callback; the third callback is ignored.
    services.makeLimitManager = [fakes](ProviderRef&, std::function<void(int)> onLock, std::function<void()>) {
        fakes->lock = std::move(onLock);
        return std::make_unique<lumora::test::FakeConnectionCodeLimitManager>();
    };
    services.makeSaveFolderViewManger = [](ProviderRef&) {
        auto fake = std::make_unique<lumora::test::FakeSaveFolderViewManger>();
        fake->date = "20250131";
        return fake;
    };
    services.makeTagHistoryManager = [] { return std::make_unique<lumora::test::FakeTagHistoryManager>(); };
    // The coroutine hands back the same shared fake that PageFakes holds.
    services.makeHistoryListManager = [fakes](ProviderContainer&) -> Task<std::shared_ptr<ConnectionHistoryListManagerIF>> {
        std::shared_ptr<ConnectionHistoryListManagerIF> shared = fakes->history;
        co_return shared;
    };
    services.makeSettingViewManager = [fakes] { return fakes->settings; };
    if (withHistory) {
        context.container.notifier(visiblePjHistoryProvider).show();
        ConnectionHistoryInfo first, second;
        first.index = 0;
        first.pjName = "Meeting room 3F";
        first.lastConnectionDate = "01/31 09:12";
        first.nickname = "Board";
        first.isPinned = true;
        second.index = 1;
        second.pjName = "Lecture hall A";
        second.lastConnectionDate = "01/30 15:40";
        // Rows go in second-then-first; the one with index 0 is pinned and has a nickname.
        context.container.notifier(connectionHistoryListProvider).init({second, first});
        context.container.notifier(disconnectButtonStateProvider).enable();
    }
    auto* title = new WindowTitleBar(&root);
    // A 32-high title bar at the top, with the page moved to y=32 under it, matching the 532-wide
    // root.
    title->setGeometry(0, 0, 532, 32);
    auto* page = new MainView(context.container, context.connectionManager, [] {}, [] {}, Logger("catalogue"),
                              services, &root);
    page->move(0, 32);
    title->show();
    page->show();
    // Lets the page finish its initial layout and any posted work before the entry changes state.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    return page;
}

void Settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

const lumora::test::CatalogueRegistrar registrar({
    CatalogueEntry{"MainView", "idle", [](QWidget& root, CatalogueContext& context) { MakePage(root, context, false); }},
    CatalogueEntry{"MainView", "idle-history",
                   [](QWidget& root, CatalogueContext& context) { MakePage(root, context, true); }},
    CatalogueEntry{"MainView", "connecting",
                   [](QWidget& root, CatalogueContext& context) {
                       MakePage(root, context, false);
                       // The state changes after the page is built, so the page reacts to the
                       // change rather than starting in it.
                       context.container.notifier(connectionStateProvider).connecting();
                       Settle();
                   }},
    CatalogueEntry{"MainView", "connected-row",
                   [](QWidget& root, CatalogueContext& context) {
                       MakePage(root, context, true);
                       auto& list = context.container.notifier(connectionHistoryListProvider);
                       // Marks the first row of the list state as connected, then sets the overall
                       // connection state to connected.
                       list.changeStatus(list.state().front().index, ConnectionListState::connected, "");
                       context.container.notifier(connectionStateProvider).connected();
                       // As for a row made for a new connection: the after-frame check expands it.
                       for (auto* row : ChildrenOfType<ConnectionHistoryListItem>(&root))
                           row->_addCallbackforFocusWhenConnected();
                       Settle();
                   }},
    CatalogueEntry{"MainView", "error",
                   [](QWidget& root, CatalogueContext& context) {
                       MakePage(root, context, false);
                       context.container.notifier(connectionStateProvider).connecting();
                       // Connecting comes first, then the code error carries its message.
                       context.container.notifier(connectionStateProvider)
                           .connectionCodeError("The connection code is incorrect.");
                       Settle();
                   }},
    CatalogueEntry{"MainView", "locked",
                   [](QWidget& root, CatalogueContext& context) {
                       MakePage(root, context, false);
                       // Valid only because MakePage keeps PageFakes first.
                       auto* fakes = static_cast<PageFakes*>(context.keep.front().get());
                       // If MakePage never called makeLimitManager, lock is empty and calling it
                       // throws std::bad_function_call; main catches that as a build failure.
                       fakes->lock(5);
                       Settle();
                   }},
    CatalogueEntry{"MainView", "tooltip",
                   [](QWidget& root, CatalogueContext& context) {
                       auto* page = MakePage(root, context, false);
                       // The tooltip is opened directly on the page.
                       page->_showAnotherConnectionTooltip();
                       Settle();
                   }},
});

} // namespace
