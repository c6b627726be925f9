#pragma once
// The screenshot catalogue: every screen and dialog in named states, built
// over fake view models and written as build/screenshots/<lang>/<screen>-<state>.png
// for a person to review. Each screen adds its entries from a source file of
// its own with a CatalogueRegistrar.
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
