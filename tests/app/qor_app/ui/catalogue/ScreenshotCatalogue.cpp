// Renders the catalogue. Under a private Xvfb (started here unless
// --display is given) so the pictures come from the same X platform the
// application uses; --offscreen renders with Qt's offscreen platform.
//
//   app_screenshot_catalogue --out DIR [--languages en,ja,ar,th,zh_Hant]
#include "ScreenshotCatalogue.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QVariantAnimation>

#include "AppLocalizations.h"
#include "AppLocalizationsScope.h"
#include "PrivateXvfb.h"
#include "app/qor_app/UI/Widget/Dialog/DialogHost.h"
#include "app/qor_app/UI/Widget/WidgetLookup.h"

namespace lumora::test {

std::vector<CatalogueEntry>& CatalogueEntries()
{
    static std::vector<CatalogueEntry> entries;
    return entries;
}

CatalogueRegistrar::CatalogueRegistrar(std::vector<CatalogueEntry> entries)
{
    for (auto& entry : entries)
        CatalogueEntries().push_back(std::move(entry));
}

void FinishDialogFades(QWidget& root)
{
    for (auto* route : lumora::app::ChildrenOfType<lumora::app::DialogRoute>(&root)) {
        route->fade()->pause();
        route->fade()->setCurrentTime(lumora::app::DialogRoute::fadeMilliseconds);
    }
}

} // namespace lumora::test

namespace {

QStringList Split(const std::string& text) { return QString::fromStdString(text).split(',', Qt::SkipEmptyParts); }

qor_app::AppLocale LocaleOf(const QString& name)
{
    if (name == "zh_Hant")
        return qor_app::AppLocale("zh", "Hant");
    return qor_app::AppLocale::fromName(name);
}

} // namespace

int main(int argc, char** argv)
{
    std::string out = "screenshots";
    std::string languages = "en,ja,ar,th,zh_Hant";
    bool offscreen = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (arg == "--languages" && i + 1 < argc)
            languages = argv[++i];
        else if (arg == "--offscreen")
            offscreen = true;
        else {
            std::fprintf(stderr, "usage: %s --out DIR [--languages en,ja,...] [--offscreen]\n", argv[0]);
            return 2;
        }
    }
    // Logical pixels are device pixels: the pictures keep the specified sizes.
    setenv("QT_SCALE_FACTOR", "1", 1);
    setenv("QT_FONT_DPI", "96", 1);
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    std::unique_ptr<lumora::test::PrivateXvfb> xvfb;
    if (offscreen || !lumora::test::PrivateXvfb::Available()) {
        if (!offscreen)
            std::fprintf(stderr, "Xvfb not found: rendering offscreen\n");
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else {
        xvfb = std::make_unique<lumora::test::PrivateXvfb>(lumora::test::PrivateXvfb::Options{1280, 1024, 24, true});
        if (!xvfb->Running()) {
            std::fprintf(stderr, "Xvfb did not start\n");
            return 1;
        }
        setenv("DISPLAY", xvfb->Name().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    QApplication application(argc, argv);
    int failures = 0, written = 0;
    for (const QString& language : Split(languages)) {
        std::shared_ptr<const qor_app::AppLocalizations> texts;
        try {
            texts = qor_app::AppLocalizations::delegate.load(LocaleOf(language));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s: %s\n", language.toUtf8().constData(), error.what());
            ++failures;
            continue;
        }
        const std::filesystem::path folder = std::filesystem::path(out) / language.toStdString();
        std::filesystem::create_directories(folder);
        for (const auto& entry : lumora::test::CatalogueEntries()) {
            auto context = std::make_unique<lumora::test::CatalogueContext>();
            auto root = std::make_unique<QWidget>();
            root->setLayoutDirection(Qt::LeftToRight);
            root->resize(532, 645);
            qor_app::AppLocalizationsScope::install(root.get(), texts);
            try {
                entry.build(*root, *context);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "%s/%s-%s: %s\n", language.toUtf8().constData(), entry.screen.c_str(),
                             entry.state.c_str(), error.what());
                ++failures;
                continue;
            }
            root->show();
            for (int i = 0; i < 5; ++i)
                QApplication::processEvents();
            lumora::test::FinishDialogFades(*root);
            const QImage picture = root->grab().toImage();
            const auto file = folder / (entry.screen + "-" + entry.state + ".png");
            if (picture.isNull() || !picture.save(QString::fromStdString(file.string()))) {
                std::fprintf(stderr, "could not write %s\n", file.c_str());
                ++failures;
                continue;
            }
            ++written;
            // Dialogs are closed by their buttons only; the awaiting tasks end here.
            for (auto* route : lumora::app::ChildrenOfType<lumora::app::DialogRoute>(root.get()))
                route->close(0);
            QApplication::processEvents();
            root.reset();
            QApplication::processEvents();
        }
    }
    std::printf("%d pictures written to %s, %d failures\n", written, out.c_str(), failures);
    return failures == 0 && written > 0 ? 0 : 1;
}
