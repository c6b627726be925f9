// Catalogue entries of the window, the common controls and the notification
// dialogs.
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "AppLocalizations.h"
#include "ScreenshotCatalogue.h"
#include "app/qor_app/UI/View/AppBody.h"
#include "app/qor_app/UI/View/AppView.h"
#include "app/qor_app/UI/View/WindowTitleBar.h"
#include "app/qor_app/UI/Widget/Assets.h"
#include "app/qor_app/UI/Widget/Dialog/DialogButtons.h"
#include "app/qor_app/UI/Widget/Dialog/NotificationDialog.h"
#include "app/qor_app/UI/Widget/LoadingSpinner.h"
#include "app/qor_app/UI/Widget/SmallButtons.h"
#include "app/qor_app/UI/Widget/Theme.h"
#include "app/qor_app/UI/Widget/WaitableButton.h"

using namespace lumora::app;
using lumora::test::CatalogueContext;
using lumora::test::CatalogueEntry;

namespace {

// The body over fakes, filling the root, with its pages' names shown.
AppBody* MakeBody(QWidget& root, CatalogueContext& context)
{
    // The service pointers point into the context, so the context must outlive the body that is
    // built here.
    AppBodyServices services;
    services.container = &context.container;
    services.tray = &context.tray;
    services.analytics = &context.analytics;
    // Each connection manager the body asks for is a new FakeConnectionManager, and the widget,
    // provider and logger arguments are ignored.
    services.makeConnectionManager = [](QWidget*, ProviderRef&, Logger) {
        return std::make_unique<lumora::test::FakeConnectionManager>();
    };
    services.makeWindowService = [](QWidget*) {
        // Every window call does nothing: isMinimized always answers false, placeAppBody completes
        // at once, and whenReady drops its callback, so nothing waiting for readiness ever runs.
        struct NoWindow : AppWindowServiceIF {
            void setMinimumSize(QSize) override {}
            void setMaximumSize(QSize) override {}
            void setSize(QSize) override {}
            void setTitle(const QString&) override {}
            void show() override {}
            void minimize() override {}
            bool isMinimized() const override { return false; }
            void setTransparentEffect() override {}
            void whenReady(std::function<void()>) override {}
            Task<void> placeAppBody(int) override { co_return; }
        };
        return std::make_unique<NoWindow>();
    };
    // Pages are plain widgets named by MainPageName, each with a centred label of the same name,
    // so a screenshot shows which page is in front without building the real pages.
    services.makePage = [](int index, const MainPageArguments&) {
        auto* page = new QWidget;
        page->setObjectName(MainPageName(index));
        auto* column = new QVBoxLayout(page);
        QLabel* name = MakePlainLabel(MainPageName(index));
        // The caption gets the same catalogue note property as the panel captions and row labels
        // below.
        name->setProperty(lumora::test::kCatalogueNote, true);
        name->setFont(AppFont(12));
        name->setAlignment(Qt::AlignCenter);
        column->addWidget(name);
        return page;
    };
    // The body is parented to root, so root owns it and deletes it.
    auto* body = new AppBody(std::move(services), &root);
    body->move(0, 0);
    return body;
}

// Pauses the pager animation and then sets its time to 450, twice the 225 that the mid-slide entry
// uses. Pausing first keeps the animation from moving on from the time it is given.
void Finish(AppBody* body)
{
    body->pager()->animation()->pause();
    body->pager()->animation()->setCurrentTime(450);
}

// Builds a body under root and opens the dialog over root. The dialog task goes into context.keep,
// so it stays alive after this function returns and its local pointer is gone.
void Dialog(QWidget& root, CatalogueContext& context, std::function<Task<bool>(QWidget*)> open)
{
    MakeBody(root, context);
    auto task = std::make_shared<Task<bool>>(open(&root));
    context.keep.push_back(task);
}

// Row 0 holds the caption across three columns, so Row callers start at row 1. The panel is sized
// to root once here and is not resized later.
QWidget* Panel(QWidget& root, const QString& caption)
{
    auto* panel = new QWidget(&root);
    panel->resize(root.size());
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setSpacing(14);
    QLabel* title = MakePlainLabel(caption);
    title->setProperty(lumora::test::kCatalogueNote, true);
    title->setFont(AppFont(14, 500));
    grid->addWidget(title, 0, 0, 1, 3);
    return panel;
}

void Row(QWidget* panel, int row, const QString& caption, QWidget* widget)
{
    // The static_cast holds only for panels made by Panel, whose layout is the QGridLayout built
    // there.
    auto* grid = static_cast<QGridLayout*>(panel->layout());
    QLabel* label = MakePlainLabel(caption);
    label->setProperty(lumora::test::kCatalogueNote, true);
    label->setFont(AppFont(12));
    // The caption goes in column 0 and the widget goes left-aligned in column 1.
    grid->addWidget(label, row, 0);
    grid->addWidget(widget, row, 1, Qt::AlignLeft);
}

// A namespace-scope object, so the entries are registered during static initialisation. Each entry
// has a group, a variant name and a function that builds the scene inside root.
lumora::test::CatalogueRegistrar registrar({
    CatalogueEntry{"AppBody", "main", [](QWidget& root, CatalogueContext& context) { MakeBody(root, context); }},
    CatalogueEntry{"AppBody", "settings-mid-slide",
                   [](QWidget& root, CatalogueContext& context) {
                       AppBody* body = MakeBody(root, context);
                       // pushPage(2) starts a slide, and freezing it at 225 shows it part way,
                       // short of the 450 that Finish uses.
                       body->pushPage(2);
                       body->pager()->animation()->pause();
                       body->pager()->animation()->setCurrentTime(225);
                   }},
    CatalogueEntry{"AppBody", "version-info",
                   [](QWidget& root, CatalogueContext& context) {
                       AppBody* body = MakeBody(root, context);
                       body->pushPage(2);
                       // Each slide is finished before the next push, so the slide to page 3
                       // starts from a settled page 2.
                       Finish(body);
                       body->pushPage(3);
                       Finish(body);
                   }},
    CatalogueEntry{"AppView", "privacy-placeholder",
                   [](QWidget& root, CatalogueContext& context) {
                       // AppView gets only a raw pointer to the wizards model, so context.keep
                       // holds the owning pointer for the life of the scene.
                       auto wizards = std::make_shared<lumora::test::FakeWizardsViewModel>();
                       context.keep.push_back(wizards);
                       AppViewServices services;
                       services.wizards = wizards.get();
                       services.tray = &context.tray;
                       services.analytics = &context.analytics;
                       auto* view = new AppView(services, &root);
                       view->resize(root.size());
                       // The title bar is laid over the view's current widget, full width and
                       // barHeight tall.
                       auto* bar = new WindowTitleBar(view->currentWidget());
                       bar->resize(root.width(), WindowTitleBar::barHeight);
                   }},
    CatalogueEntry{"NotificationDialog", "error",
                   [](QWidget& root, CatalogueContext& context) {
                       // Each dialog entry hands Dialog a function that opens the dialog over the
                       // widget it is given and returns the dialog's task.
                       Dialog(root, context, [](QWidget* at) {
                           return showNotificationDialogOneButton(at, DialogType::error,
                                                                  TextsOf(at).lzdErrStrAppError());
                       });
                   }},
    CatalogueEntry{"NotificationDialog", "warning",
                   [](QWidget& root, CatalogueContext& context) {
                       Dialog(root, context, [](QWidget* at) {
                           return showNotificationDialogOneButton(at, DialogType::warning,
                                                                  TextsOf(at).lzdErrStrAppError());
                       });
                   }},
    CatalogueEntry{"NotificationDialog", "information",
                   [](QWidget& root, CatalogueContext& context) {
                       Dialog(root, context, [](QWidget* at) {
                           return showNotificationDialogOneButton(at, DialogType::information,
                                                                  TextsOf(at).lzdApplicationName());
                       });
                   }},
    CatalogueEntry{"NotificationDialog", "wifi-off",
                   [](QWidget& root, CatalogueContext& context) {
                       Dialog(root, context, [](QWidget* at) {
                           return showNotificationDialogOneButton(at, DialogType::information,
                                                                  TextsOf(at).lzdMsgWifiOff());
                       });
                   }},
    CatalogueEntry{"NotificationDialog", "two-button",
                   [](QWidget& root, CatalogueContext& context) {
                       Dialog(root, context, [](QWidget* at) {
                           const auto& texts = TextsOf(at);
                           // The question comes first, then the Cancel caption and the OK caption.
                           return showNotificationDialogTwoButton(at, texts.lzdQstnDeactivateFireWall(),
                                                                  texts.lzdBtnCancel(), texts.lzdBtnOk());
                       });
                   }},
    CatalogueEntry{"NotificationDialog", "internal-error",
                   [](QWidget& root, CatalogueContext& context) {
                       Dialog(root, context, [](QWidget* at) {
                           return showInternalErrorNotificationDialog(at, ErrorCode::connectionCodeSearchError);
                       });
                   }},
    CatalogueEntry{"NotificationDialog", "long-message",
                   [](QWidget& root, CatalogueContext& context) {
                       Dialog(root, context, [](QWidget* at) {
                           const auto& texts = TextsOf(at);
                           // The question is repeated twice and followed by the error text, with
                           // newlines between them, to show a message of several lines.
                           return showNotificationDialogOneButton(
                               at, DialogType::information,
                               texts.lzdQstnDeactivateFireWall() + "\n" + texts.lzdQstnDeactivateFireWall() + "\n" +
                                   texts.lzdErrStrAppError());
                       });
                   }},
    CatalogueEntry{"WaitableButtons", "states",
                   [](QWidget& root, CatalogueContext& context) {
                       const auto& texts = TextsOf(&root);
                       QWidget* panel = Panel(root, "WaitableButton");
                       // setDown gives the pressed look, and WA_UnderMouse draws the hover state
                       // without a real mouse. Every button is fixed at 160 by 40.
                       auto add = [&](int row, const QString& caption, WaitableButton* button, bool down,
                                      bool hover) {
                           button->setFixedSize(160, 40);
                           button->setDown(down);
                           button->setAttribute(Qt::WA_UnderMouse, hover);
                           Row(panel, row, caption, button);
                       };
                       auto& c = context.container;
                       add(1, "Connect", new WaitableConnectButton(c, [] {}, texts.lzdBtnConnectstart()), false, false);
                       add(2, "Connect hover", new WaitableConnectButton(c, [] {}, texts.lzdBtnConnectstart()), false, true);
                       add(3, "Connect pressed", new WaitableConnectButton(c, [] {}, texts.lzdBtnConnectstart()), true, false);
                       // The rows captioned disabled differ from the others only by passing an
                       // empty function as the callback.
                       add(4, "Connect disabled", new WaitableConnectButton(c, {}, texts.lzdBtnConnectstart()), false, false);
                       add(5, "Cancel", new WaitableCancelButton(c, [] {}, texts.lzdBtnCancel()), false, false);
                       add(6, "Disconnect", new WaitableDisconnectButton(c, [] {}, texts.lzdMenuitemDisconnect()), false,
                           false);
                       add(7, "Disconnect hover", new WaitableDisconnectButton(c, [] {}, texts.lzdMenuitemDisconnect()),
                           false, true);
                       // Row numbers 1 to 8 follow Panel's caption in row 0.
                       add(8, "Disconnect disabled", new WaitableDisconnectButton(c, {}, texts.lzdMenuitemDisconnect()),
                           false, false);
                   }},
    CatalogueEntry{"SmallControls", "states",
                   [](QWidget& root, CatalogueContext&) {
                       QWidget* panel = Panel(root, "Controls");
                       Row(panel, 1, "LoadingSpinner", new LoadingSpinner);
                       Row(panel, 2, "SwitchButton on", new SwitchButton(true, [](bool) {}));
                       Row(panel, 3, "SwitchButton off", new SwitchButton(false, [](bool) {}));
                       auto* level = new QWidget;
                       auto* levels = new QHBoxLayout(level);
                       levels->setSpacing(20);
                       // Five SvgButtons use the assets level0 to level4, and only index 2 starts
                       // selected. The caption counts from one, so it calls that button level 3.
                       for (int i = 0; i < 5; ++i)
                           levels->addWidget(new SvgButton(QString("assets/images/level%1_noselect.svg").arg(i),
                                                           QString("assets/images/level%1_select.svg").arg(i), i == 2,
                                                           [] {}));
                       Row(panel, 4, "SvgButton (level 3 selected)", level);
                       Row(panel, 5, "ImageButton", new ImageButton(42, 35, [] {}, "assets/images/FolderImage.png"));
                       Row(panel, 6, "CustomIconButton back",
                           new CustomIconButton([] {}, "assets/images/BackButtonWin.png", 18, 18));
                       Row(panel, 7, "CustomIconButton setting",
                           new CustomIconButton([] {}, "assets/images/setting.png", 20, 20));
                       // The enabled OK button passes true and a callback. The disabled row passes
                       // false and an empty function.
                       auto* ok = new DialogOkButtonMac(true, [] {}, DialogButtonLabel(TextsOf(&root).lzdBtnOk(), 0xFFFFFFFF));
                       Row(panel, 8, "DialogOkButtonMac", ok);
                       Row(panel, 9, "DialogOkButtonMac disabled",
                           new DialogOkButtonMac(false, {}, DialogButtonLabel(TextsOf(&root).lzdBtnOk(), 0xFFFFFFFF)));
                       auto* cancel = new DialogCancelButtonMac([] {}, DialogButtonLabel(TextsOf(&root).lzdBtnCancel(), 0xFF262626));
                       // Only the cancel button gets a fixed size here, 135 by 32.
                       cancel->setFixedSize(135, 32);
                       Row(panel, 10, "DialogCancelButtonMac", cancel);
                   }},
});

} // namespace
