// Renders the catalogue. Under a private Xvfb (started here unless
// --display is given) so the pictures come from the same X platform the
// application uses; --offscreen renders with Qt's offscreen platform.
//
//   app_screenshot_catalogue --out DIR [--languages en,ja,ar,...]   (all columns by default)
#include "ScreenshotCatalogue.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QVariantAnimation>

#include "AppLocalizations.h"
#include "AppLocalizationsKeyTable.h"
#include "AppLocalizationsScope.h"
#include "LabelChecks.h"
#include "TextJoin.h"
#include "PrivateXvfb.h"
#include "app/qor_app/UI/Widget/Dialog/DialogHost.h"
#include "app/qor_app/UI/Widget/Assets.h"
#include "app/qor_app/UI/Widget/TextDirection.h"
#include "app/qor_app/UI/Widget/WidgetLookup.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::test {

// A function-local static is built on first call, so a CatalogueRegistrar in another source file
// can add entries during static initialization whichever file's statics are built first.
std::vector<CatalogueEntry>& CatalogueEntries()
{
    static std::vector<CatalogueEntry> entries;
    return entries;
}

// Entries are appended in the order given. Across files, the order depends on static
// initialization. Duplicates are not rejected: two entries with the same screen and state save to
// the same png, and the later one overwrites the earlier.
CatalogueRegistrar::CatalogueRegistrar(std::vector<CatalogueEntry> entries)
{
    for (auto& entry : entries)
        CatalogueEntries().push_back(std::move(entry));
}

void FinishDialogFades(QWidget& root)
{
    // Pausing first stops the animation's timer from moving the fade on after it is set to
    // fadeMilliseconds. The grab then sees that point of the fade, not wherever the event loop
    // left it.
    for (auto* route : lumora::app::ChildrenOfType<lumora::app::DialogRoute>(&root)) {
        route->fade()->pause();
        route->fade()->setCurrentTime(lumora::app::DialogRoute::fadeMilliseconds);
    }
}

} // namespace lumora::test

namespace {

// Empty items are skipped, so "ja,,ar" gives ja and ar. An empty argument gives no languages, so
// nothing is written and main returns 1.
QStringList Split(const std::string& text) { return QString::fromStdString(text).split(',', Qt::SkipEmptyParts); }

// Every column of the text table, in table order.
QStringList AllLanguages()
{
    // The default for --languages.
    QStringList codes;
    for (const auto& column : qor_app::kAppLocalizationsColumns)
        codes << QString::fromLatin1(column.code);
    return codes;
}

std::shared_ptr<const qor_app::AppLocalizations> ColumnTexts(const QString& code)
{
    // Linear search by code; the result is whatever the column's make returns. Null for a code
    // that is not a column, which main counts as a failure.
    for (const auto& column : qor_app::kAppLocalizationsColumns) {
        if (code == QLatin1String(column.code))
            return column.make();
    }
    return nullptr;
}

// The records of texts read outside a text scope while an entry is built.
class TextsErrors {
public:
    // The current level is saved so the destructor can restore it. Records tagged with the texts
    // tag are collected; any other record is printed to stderr at once and is not counted as a
    // failure.
    TextsErrors() : m_level(lumora::app::CurrentLogLevel())
    {
        lumora::app::SetLogLevel(lumora::app::LogLevel::error);
        lumora::app::SetLogSink([this](const lumora::app::LogRecord& record) {
            if (record.tag != lumora::app::kTextsLogTag) {
                std::fprintf(stderr, "[error] %s: %s\n", record.tag.c_str(), record.message.c_str());
                return;
            }
            // The mutex guards m_records between the sink and take.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_records.push_back(record.message);
        });
    }
    ~TextsErrors()
    {
        // Clearing the sink first means no record reaches this object after it is gone.
        lumora::app::SetLogSink({});
        lumora::app::SetLogLevel(m_level);
    }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Returns the records since the last take and empties the list. Each record is therefore
        // charged to the entry being processed when it was logged.
        return std::exchange(m_records, {});
    }

private:
    lumora::app::LogLevel m_level;
    std::mutex m_mutex;
    std::vector<std::string> m_records;
};

} // namespace

int main(int argc, char** argv)
{
    std::string out = "out/catalogue";
    QStringList languages = AllLanguages();
    bool offscreen = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A flag without its value, or any unknown argument, falls to the usage line and exit code
        // 2.
        if (arg == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (arg == "--languages" && i + 1 < argc)
            languages = Split(argv[++i]);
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
    // The platform variables must be set before QApplication is constructed at 202, because Qt
    // picks its platform then. A missing Xvfb falls back to offscreen with a note; an Xvfb that is
    // found but does not start ends the run with 1.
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
        // xvfb is declared before application, so the X server outlives the QApplication that
        // connects to it.
        setenv("DISPLAY", xvfb->Name().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    QApplication application(argc, argv);
    TextsErrors textsErrors;
    const auto english = ColumnTexts(QStringLiteral("en"));
    // failures counts every problem, including an unknown language. failuresByLanguage counts only
    // problems of entries.
    int failures = 0, written = 0;
    std::map<std::string, int> failuresByLanguage;
    for (const QString& language : languages) {
        const std::string code = language.toStdString();
        const std::shared_ptr<const qor_app::AppLocalizations> texts = ColumnTexts(language);
        if (!texts) {
            std::fprintf(stderr, "%s: not a column of the text table\n", code.c_str());
            ++failures;
            continue;
        }
        const Qt::LayoutDirection direction = qor_app::LayoutDirectionOf(qor_app::AppLocale::fromName(language));
        // Left empty for English, so CheckTexts gets null and skips the English-text check.
        std::optional<lumora::test::EnglishTexts> englishTexts;
        if (language != QLatin1String("en"))
            englishTexts.emplace(*english, *texts);
        const std::filesystem::path folder = std::filesystem::path(out) / code;
        std::filesystem::create_directories(folder);
        for (const auto& entry : lumora::test::CatalogueEntries()) {
            // For example "ja/MainView-idle", used in each log line; the picture becomes
            // ja/MainView-idle.png.
            const std::string name = code + "/" + entry.screen + "-" + entry.state;
            auto fail = [&](const std::string& problem) {
                std::fprintf(stderr, "%s: %s\n", name.c_str(), problem.c_str());
                ++failures;
                ++failuresByLanguage[code];
            };
            // A new context and root for each entry, so no state carries from one picture to the
            // next.
            auto context = std::make_unique<lumora::test::CatalogueContext>();
            auto root = std::make_unique<QWidget>();
            // The root stays left to right. The language's direction reaches labels only through
            // LabelTextDirection and is passed to CheckTexts.
            root->setLayoutDirection(Qt::LeftToRight);
            root->resize(532, 645);
            // Installed before build so the entry's widgets find the language's texts. A text read
            // outside this scope is logged under the texts tag and reported at 255.
            qor_app::AppLocalizationsScope::install(root.get(), texts);
            lumora::app::LabelTextDirection::install(root.get(), direction);
            try {
                entry.build(*root, *context);
            } catch (const std::exception& error) {
                fail(error.what());
                continue;
            }
            root->show();
            // Several event passes let layouts and posted events settle. The fades are then
            // finished and one more pass applies them.
            for (int i = 0; i < 5; ++i)
                QApplication::processEvents();
            lumora::test::FinishDialogFades(*root);
            QApplication::processEvents();
            const QImage picture = root->grab().toImage();
            const auto file = folder / (entry.screen + "-" + entry.state + ".png");
            // A null image or a failed save is a failure and skips the text checks for that entry.
            if (picture.isNull() || !picture.save(QString::fromStdString(file.string()))) {
                fail("could not write " + file.string());
                continue;
            }
            ++written;
            for (const std::string& problem :
                 lumora::test::CheckTexts(*root, englishTexts ? &*englishTexts : nullptr, direction))
                fail(problem);
            for (const std::string& record : textsErrors.take())
                fail(record);
            // Dialogs are closed by their buttons only; the awaiting tasks end here.
            for (auto* route : lumora::app::ChildrenOfType<lumora::app::DialogRoute>(root.get()))
                route->close(0);
            QApplication::processEvents();
            root.reset();
            QApplication::processEvents();
        }
    }
    // The map is ordered, so the summary lists languages sorted by code.
    for (const auto& [code, count] : failuresByLanguage)
        std::printf("%s: %d problems\n", code.c_str(), count);
    std::printf("%d pictures written to %s, %d failures\n", written, out.c_str(), failures);
    // Success needs no failures and at least one picture.
    return failures == 0 && written > 0 ? 0 : 1;
}
