// Window placement: the pure placement step as a table, plus one real
// placement on the screens Qt sees.
#include <QApplication>
#include <QLocale>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/qor_app/Utility/WindowAlignmentManager.h"
#include "support/AppTestEnvironment.h"

namespace {

using namespace lumora::app;

// Each case places a 532 × 645 window with the language's body alignment, inside the visible frame
// of the screen the expected rect lies on. For example, for en on the first screen the visible
// bottom is 25 + 1015 = 1040, so the rect is x 1920 − 532 = 1388, y 1040 − 645 = 395.
TEST(WindowAlignment, PlacementStep)
{
    // Two screens side by side; the visible frames leave out a 25-point top
    // panel and a 40-point bottom dock.
    const std::vector<ScreenFrames> screens{
        {QRect(0, 0, 1920, 1080), QRect(0, 25, 1920, 1015)},
        {QRect(1920, 0, 1280, 1024), QRect(1920, 25, 1280, 959)},
    };
    // The straddling window spans 1700 to 2232, across the 1920 boundary, and the case expects the
    // first screen.
    const QRect onFirst(100, 100, 532, 645), onSecond(2000, 100, 532, 645), straddling(1700, 100, 532, 645);
    struct Case {
        const char* name;
        std::string language;
        QRect window;
        int offset;
        QRect expected;
    };
    const auto body = [](const std::string& language) { return WindowAlignmentManager::bodyAlignmentForLanguage(language); };
    const Case cases[] = {
        {"en bottom-right", "en", onFirst, 0, QRect(1920 - 532, 1040 - 645, 532, 645)},
        {"he bottom-left", "he", onFirst, 0, QRect(0, 1040 - 645, 532, 645)},
        {"ar bottom-left", "ar", onFirst, 0, QRect(0, 1040 - 645, 532, 645)},
        {"iw is he", "iw", onFirst, 0, QRect(0, 1040 - 645, 532, 645)},
        {"offset 61 raises by 61", "en", onFirst, 61, QRect(1920 - 532, 1040 - 645 - 61, 532, 645)},
        {"second screen stays", "en", onSecond, 0, QRect(3200 - 532, 984 - 645, 532, 645)},
        {"straddling goes to the first", "en", straddling, 0, QRect(1920 - 532, 1040 - 645, 532, 645)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WindowAlignmentManager::placeWindow(screens, c.window, body(c.language), 532, 645, c.offset), c.expected)
            << c.name;
    }
    // The wizard: centred in the visible frame of its screen.
    EXPECT_EQ(WindowAlignmentManager::placeWindow(screens, QRect(2100, 50, 650, 600), WindowAlignment::center, 650, 600, 0),
              QRect(1920 + (1280 - 650) / 2, 25 + (959 - 600) / 2, 650, 600));
    // A window outside every screen goes to the first one.
    EXPECT_EQ(WindowAlignmentManager::placeWindow(screens, QRect(-900, -900, 650, 600), WindowAlignment::center, 650, 600, 0),
              QRect((1920 - 650) / 2, 25 + (1015 - 600) / 2, 650, 600));
    // Besides iw acting as he in the table, "in" maps to "id".
    EXPECT_EQ(WindowAlignmentManager::canonicalLanguageCode("in"), "id");
}

// Placement is checked on whatever screens Qt reports, against the first screen's visible frame.
// The Hebrew locale gives bottom-left raised by 61, English gives bottom-right, and the wizard
// alignment resizes the window to 650 × 600.
TEST(WindowAlignment, RealPlacementOnTheCurrentScreens)
{
    auto screens = WindowAlignmentManager::currentScreens();
    ASSERT_FALSE(screens.empty());
    // The screen count and platform are printed so a run's output shows what the placement used.
    std::printf("placing on %zu screen(s) of the '%s' platform\n", screens.size(),
                QGuiApplication::platformName().toUtf8().constData());
    QWidget window;
    window.setGeometry(10, 10, 200, 200);
    window.show();
    QLocale::setDefault(QLocale(QLocale::Hebrew, QLocale::Israel));
    // Wait runs the placement task to completion before the window's geometry is checked.
    lumora::test::Wait(WindowAlignmentManager::setAppBodyAlignment(61, &window));
    const QRect visible = screens.front().visible;
    EXPECT_EQ(window.size(), QSize(532, 645));
    EXPECT_EQ(window.pos(), QPoint(visible.x(), visible.y() + visible.height() - 645 - 61));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    lumora::test::Wait(WindowAlignmentManager::setAppBodyAlignment(0, &window));
    EXPECT_EQ(window.pos(), QPoint(visible.x() + visible.width() - 532, visible.y() + visible.height() - 645));
    lumora::test::Wait(WindowAlignmentManager::setInitWizardAlignment(&window));
    EXPECT_EQ(window.size(), QSize(650, 600));
}

} // namespace
