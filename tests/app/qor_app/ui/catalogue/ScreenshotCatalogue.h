#pragma once
// The screenshot catalogue: every screen and dialog in named states and in
// every language of the text table, built over fake view models and written
// as <out>/<lang>/<screen>-<state>.png for a person to review; each picture's
// texts are checked as it is taken (LabelChecks.h). Each screen adds its
// entries from a source file of its own with a CatalogueRegistrar.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "app/qor_app/UI/State/StateNotifier.h"
#include "support/Fakes.h"

namespace lumora::test {

// What one entry's widgets may use; it lives until the picture is taken.
struct CatalogueContext {
    lumora::app::ProviderContainer container;
    FakeConnectionManager connectionManager;
    FakeSystemTrayManager tray;
    FakeAnalyticsManager analytics;
    FakeDialogService dialogs;
    // Anything else the entry must keep alive.
    std::vector<std::shared_ptr<void>> keep;
};

// The property that marks a label the catalogue adds to name what a picture
// shows: not a text of the application, so not checked.
inline constexpr const char* kCatalogueNote = "catalogueNote";

struct CatalogueEntry {
    std::string screen;
    std::string state;
    // Fills `root` (532 x 645 unless the entry resizes it, texts of the
    // language installed) in the state to show.
    std::function<void(QWidget& root, CatalogueContext& context)> build;
};

std::vector<CatalogueEntry>& CatalogueEntries();

struct CatalogueRegistrar {
    explicit CatalogueRegistrar(std::vector<CatalogueEntry> entries);
};

// Brings every dialog on `root` to the end of its fade-in.
void FinishDialogFades(QWidget& root);

} // namespace lumora::test
