// Catalogue entries of the other-connection-methods page and the connection,
// restriction and survey dialogs.
#include <QLineEdit>

#include "AppLocalizations.h"
#include "ScreenshotCatalogue.h"
#include "app/qor_app/UI/State/ConnectionStates.h"
#include "app/qor_app/UI/State/ManagedConnectionInfoListState.h"
#include "app/qor_app/UI/View/AnotherConnectionView.h"
#include "app/qor_app/UI/View/IPAddressTab.h"
#include "app/qor_app/UI/ViewModel/SurveyDialogViewModels.h"
#include "app/qor_app/UI/Widget/Assets.h"
#include "app/qor_app/UI/Widget/Dialog/DialogHost.h"
#include "app/qor_app/UI/Widget/Dialog/KeyWordDialog.h"
#include "app/qor_app/UI/Widget/Dialog/PassPhraseDialog.h"
#include "app/qor_app/UI/Widget/Dialog/SameConnectionCodeListDialog.h"
#include "app/qor_app/UI/Widget/Dialog/SurveyDialogs.h"
#include "app/qor_app/UI/Widget/Theme.h"

using namespace lumora::app;
using lumora::test::CatalogueContext;
using lumora::test::CatalogueEntry;

namespace {

// The page below the 32-point title bar's place, over the window's base.
AnotherConnectionView* Page(QWidget& root, CatalogueContext& context)
{
    // The root is filled with the theme's primary colour, so the 32-high band above the page has
    // the window's base.
    root.setAutoFillBackground(true);
    QPalette base = root.palette();
    base.setColor(QPalette::Window, Argb(AppTheme::primary));
    root.setPalette(base);
    auto* page = new AnotherConnectionView(context.container, context.connectionManager, [] {}, Logger("catalogue"),
                                           context.analytics, &root);
    // 613 = 645 − 32, filling the rest of the default root.
    page->setGeometry(0, 32, 532, 613);
    return page;
}

void Type(IPAddressTab* tab, std::array<const char*, 4> parts)
{
    // Writes parts[0..3] into the four fields in order, e.g. {"192","0","2","20"}.
    for (int i = 0; i < 4; ++i)
        tab->field(i)->setText(parts[i]);
}

PjInfoPtr Projector(std::string name)
{
    // A projector with only a name set.
    auto pj = std::make_shared<PjInfo>();
    pj->name = std::move(name);
    return pj;
}

template<class Open>
void Keep(CatalogueContext& context, Open open)
{
    // decltype does not evaluate open(), so open runs once. Its result, of whatever type the show
    // function returns, is held in the context until the picture is taken.
    context.keep.push_back(std::make_shared<decltype(open())>(open()));
}

const lumora::test::CatalogueRegistrar registrar({
    CatalogueEntry{"AnotherConnectionView", "empty", [](QWidget& root, CatalogueContext& context) { Page(root, context); }},
    CatalogueEntry{"AnotherConnectionView", "typed",
                   [](QWidget& root, CatalogueContext& context) {
                       Type(Page(root, context)->ipAddressTab(), {"192", "0", "2", "20"});
                   }},
    CatalogueEntry{"AnotherConnectionView", "connecting",
                   [](QWidget& root, CatalogueContext& context) {
                       auto* page = Page(root, context);
                       Type(page->ipAddressTab(), {"192", "0", "2", "20"});
                       // The method state is set before the connecting state.
                       context.container.notifier(connectionMethodStateProvider).useIPAddressConnection();
                       context.container.notifier(connectionStateProvider).connecting();
                   }},
    CatalogueEntry{"AnotherConnectionView", "invalid-address",
                   [](QWidget& root, CatalogueContext& context) {
                       auto* page = Page(root, context);
                       // 256 is above the 0–255 range of an address part. Pressing connect makes
                       // the tab judge the typed address.
                       Type(page->ipAddressTab(), {"256", "11", "1", "1"});
                       page->ipAddressTab()->_pressConnectButton();
                   }},
    CatalogueEntry{"AnotherConnectionView", "standby",
                   [](QWidget& root, CatalogueContext& context) {
                       auto* page = Page(root, context);
                       Type(page->ipAddressTab(), {"192", "0", "2", "20"});
                       // Standby names the method and the address as a QVariant.
                       context.container.notifier(connectionStandbyStateProvider)
                           .standby(ConnectionMethod::ipAddress, QVariant("192.0.2.20"));
                   }},
    CatalogueEntry{"KeyWordDialog", "entering",
                   [](QWidget& root, CatalogueContext& context) {
                       Keep(context, [&] {
                           return showKeyWordDialog(&root, Projector("PJ-A"), context.connectionManager, context.container);
                       });
                       // The dialog just opened is the host's top route; its content is cast to
                       // reach its fields.
                       auto* dialog = dynamic_cast<KeyWordDialog*>(DialogHost::of(&root)->topRoute()->content());
                       // Only the first two keyword fields are filled, with "4" and "8".
                       dialog->textKeywordControllers()[0]->setText("4");
                       dialog->textKeywordControllers()[1]->setText("8");
                   }},
    CatalogueEntry{"KeyWordDialog", "keyword-error",
                   [](QWidget& root, CatalogueContext& context) {
                       Keep(context, [&] {
                           return showKeyWordDialog(&root, Projector("PJ-A"), context.connectionManager, context.container);
                       });
                       // The error arrives while the dialog is open.
                       context.container.notifier(connectionStateProvider).keywordError();
                   }},
    CatalogueEntry{"PassPhraseDialog", "ready",
                   [](QWidget& root, CatalogueContext& context) {
                       Keep(context, [&] {
                           return showPassPhraseDialog(&root, Projector("PJ-B"), context.connectionManager,
                                                       context.container);
                       });
                       dynamic_cast<PassPhraseDialog*>(DialogHost::of(&root)->topRoute()->content())
                           ->field()
                           ->setText("projector-pass");
                   }},
    CatalogueEntry{"PassPhraseDialog", "connecting",
                   [](QWidget& root, CatalogueContext& context) {
                       Keep(context, [&] {
                           return showPassPhraseDialog(&root, Projector("PJ-B"), context.connectionManager,
                                                       context.container);
                       });
                       auto* dialog = dynamic_cast<PassPhraseDialog*>(DialogHost::of(&root)->topRoute()->content());
                       dialog->field()->setText("projector-pass");
                       // The field is filled before connect is pressed, so the dialog connects
                       // with that pass phrase.
                       dialog->pressConnectButton();
                   }},
    CatalogueEntry{"PassPhraseDialog", "wifi-error",
                   [](QWidget& root, CatalogueContext& context) {
                       Keep(context, [&] {
                           return showPassPhraseDialog(&root, Projector("PJ-B"), context.connectionManager,
                                                       context.container);
                       });
                       dynamic_cast<PassPhraseDialog*>(DialogHost::of(&root)->topRoute()->content())
                           ->field()
                           ->setText("projector-pass");
                       // The field is filled before the error state arrives.
                       context.container.notifier(connectionStateProvider).wifiChangeError();
                   }},
    CatalogueEntry{"SameConnectionCodeDialog", "three-rows",
                   [](QWidget& root, CatalogueContext& context) {
                       // Two history rows match the first two projectors by name, the first with a
                       // long nickname. Projector-9 has no history row.
                       ConnectionHistoryInfo hall;
                       hall.pjName = "Projector-7K";
                       hall.nickname = "Main hall, left side of the stage";
                       hall.lastConnectionDate = "12/01 09:30";
                       ConnectionHistoryInfo room;
                       room.index = 1;
                       room.pjName = "Projector-2B";
                       room.lastConnectionDate = "11/28 14:05";
                       // The history is filled before the dialog opens.
                       context.container.notifier(connectionHistoryListProvider).init({hall, room});
                       Keep(context, [&] {
                           return showSameConnectionCodeListDialog(
                               &root, {Projector("Projector-7K"), Projector("Projector-2B"), Projector("Projector-9")},
                               context.connectionManager, context.container);
                       });
                   }},
    CatalogueEntry{"ConnectionRestrictionDialog", "open",
                   [](QWidget& root, CatalogueContext& context) {
                       Keep(context, [&] {
                           return showConnectionRestrictionDialog(
                               &root, Logger("catalogue"),
                               std::make_shared<ConnectionRestrictionDialogViewModel>(Logger("catalogue")),
                               &context.analytics);
                       });
                   }},
    CatalogueEntry{"SatisfactionDialog", "open",
                   [](QWidget& root, CatalogueContext& context) {
                       Keep(context, [&] {
                           // The view model is passed as null.
                           return showSatisfactionDialog(&root, Logger("catalogue"), nullptr, &context.analytics);
                       });
                   }},
    CatalogueEntry{"SatisfactionDialog", "level-selected",
                   [](QWidget& root, CatalogueContext& context) {
                       Keep(context, [&] {
                           return showSatisfactionDialog(&root, Logger("catalogue"), nullptr, &context.analytics);
                       });
                       // The fourth level is chosen on the open dialog.
                       dynamic_cast<SatisfactionDialog*>(DialogHost::of(&root)->topRoute()->content())->selectLevel(4);
                   }},
});

} // namespace
