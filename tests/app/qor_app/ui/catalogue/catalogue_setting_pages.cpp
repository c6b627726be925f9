// Catalogue entries of the first-run wizard's four pages and of the settings,
// save-location and version pages.
#include "ScreenshotCatalogue.h"
#include "app/qor_app/UI/View/InitWizardView/InitWizardView.h"
#include "app/qor_app/UI/View/SettingFolderView.h"
#include "app/qor_app/UI/View/SettingView.h"
#include "app/qor_app/UI/View/VersionInfoView.h"
#include "ui/UiFakes.h"

using namespace lumora::app;
using lumora::test::CatalogueContext;
using lumora::test::CatalogueEntry;

namespace {

// Shared by the wizard's save-location page and the stored-folder settings page.
constexpr const char* kDefaultFolder = "/home/user/Documents/Corvane Lumora";

// The wizard window is 650 x 600; its window service does nothing here.
void Wizard(QWidget& root, CatalogueContext& context, AppViewPage which, const char* defaultPath = kDefaultFolder)
{
    // Overrides the catalogue's default 532 x 645 root with the wizard's own size.
    root.resize(InitWizardView::width, InitWizardView::height);
    auto wizards = std::make_shared<lumora::test::FakeWizardsViewModel>();
    auto folders = std::make_shared<lumora::test::FakeSaveFolderSettingManger>();
    folders->defaultPath = defaultPath;
    // services gets only raw pointers such as wizards.get(), so the context keeps both objects
    // alive.
    context.keep.push_back(wizards);
    context.keep.push_back(folders);
    InitWizardServices services;
    services.wizards = wizards.get();
    services.analytics = &context.analytics;
    services.appOptions = std::make_shared<lumora::app::AppOptionsViewModel>(std::make_shared<lumora::test::FakeAppOptionUseCase>());
    services.dialogs = &context.dialogs;
    // Each call makes a new fake with the path copied from the kept one, so the long-path entry
    // reaches every manager the page makes.
    services.makeSaveFolderSettingManager = [folders]() {
        auto manager = std::make_unique<lumora::test::FakeSaveFolderSettingManger>();
        manager->defaultPath = folders->defaultPath;
        return manager;
    };
    services.makeWindowService = [](QWidget*) { return std::make_shared<lumora::test::FakeWindowService>(); };
    // A coroutine that returns at once.
    services.centre = [](QWidget*) -> Task<void> { co_return; };
    QWidget* page = MakeInitWizardPage(services, which);
    // Parented to root, so destroying root destroys the page.
    page->setParent(&root);
    page->setGeometry(0, 0, InitWizardView::width, InitWizardView::height);
}

// A settings page below a 32-high band, as it sits under the title bar.
SettingPagesServices PageServices(CatalogueContext& context, AppOption option, std::string folder)
{
    SettingPagesServices services;
    // The services point into the context, which lives until the picture is taken.
    services.container = &context.container;
    services.tray = &context.tray;
    services.analytics = &context.analytics;
    services.dialogs = &context.dialogs;
    // option and folder are captured by value, so every manager the page makes starts with the
    // same values.
    services.makeSettingViewManager = [option]() {
        auto manager = std::make_unique<lumora::test::FakeSettingViewManager>();
        manager->option = option;
        return manager;
    };
    services.makeSaveFolderSettingManager = [folder]() {
        auto manager = std::make_unique<lumora::test::FakeSaveFolderSettingManger>();
        // SettingView entries pass "" here; the folder pages pass the path to show.
        manager->loaded = folder;
        return manager;
    };
    services.makeVersionInfoViewManager = []() { return std::make_unique<lumora::test::FakeVersionInfoViewManager>(); };
    return services;
}

void Place(QWidget& root, QWidget* page)
{
    page->setParent(&root);
    // Placed at y=32 and 532 wide, with the height kSettingPageHeight.
    page->setGeometry(0, 32, 532, kSettingPageHeight);
}

// "unoffered-band" copies this and changes only projectionBand, from mbps7 to mbps1.
const AppOption kOptions{true, true, BandwidthControl::mbps7, false, true};

lumora::test::CatalogueRegistrar registrar({
    CatalogueEntry{"InitWizard", "privacy-statement",
                   [](QWidget& root, CatalogueContext& c) { Wizard(root, c, AppViewPage::PrivacyStatement); }},
    CatalogueEntry{"InitWizard", "usage-survey",
                   [](QWidget& root, CatalogueContext& c) { Wizard(root, c, AppViewPage::UsageSurvey); }},
    CatalogueEntry{"InitWizard", "resident",
                   [](QWidget& root, CatalogueContext& c) { Wizard(root, c, AppViewPage::Resident); }},
    CatalogueEntry{"InitWizard", "save-location",
                   [](QWidget& root, CatalogueContext& c) { Wizard(root, c, AppViewPage::SaveLocation); }},
    CatalogueEntry{"InitWizard", "save-location-long-path",
                   [](QWidget& root, CatalogueContext& c) {
                       // A path long enough to test how the page fits it into its box.
                       Wizard(root, c, AppViewPage::SaveLocation,
                              "/home/user/Documents/Projects/2026/Quarterly reviews/Meeting room B/Drawings");
                   }},
    CatalogueEntry{"SettingView", "idle",
                   [](QWidget& root, CatalogueContext& c) {
                       // The trailing arguments are left default-constructed.
                       Place(root, new SettingView(PageServices(c, kOptions, ""), &c.connectionManager, {}, {}, {}));
                   }},
    CatalogueEntry{"SettingView", "unoffered-band",
                   [](QWidget& root, CatalogueContext& c) {
                       AppOption option = kOptions;
                       option.projectionBand = BandwidthControl::mbps1;
                       Place(root, new SettingView(PageServices(c, option, ""), &c.connectionManager, {}, {}, {}));
                   }},
    CatalogueEntry{"SettingFolderView", "stored-folder",
                   [](QWidget& root, CatalogueContext& c) {
                       Place(root, new SettingFolderView(PageServices(c, kOptions, kDefaultFolder), {}));
                   }},
    CatalogueEntry{"SettingFolderView", "long-path",
                   [](QWidget& root, CatalogueContext& c) {
                       // A longer path than the default, for the settings folder page.
                       Place(root, new SettingFolderView(
                                       PageServices(c, kOptions,
                                                    "/home/user/Documents/Projects/2026/Quarterly reviews/Meeting "
                                                    "room B/Drawings received from the projector"),
                                       {}));
                   }},
    CatalogueEntry{"VersionInfoView", "default",
                   [](QWidget& root, CatalogueContext& c) {
                       // Built with its own fake manager rather than through PageServices.
                       Place(root, new VersionInfoView({}, std::make_unique<lumora::test::FakeVersionInfoViewManager>()));
                   }},
});

} // namespace
