// The real window service under a private Xvfb (no window manager): the main
// window ends 532 x 645, titled "Corvane Lumora", shown when the resident
// option is off and minimised when it is on.
#include <chrono>
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "PrivateXvfb.h"
#include "app/qor_app/UI/View/AppBody.h"
#include "app/qor_app/UI/View/WindowService.h"
#include "app/qor_app/Utility/AppTime.h"
#include "support/AppTestEnvironment.h"
#include "ui/UiFakes.h"

using namespace lumora::app;

namespace {

// main sets this only when the private Xvfb started, and each test's SetUp reads it to skip.
bool g_xvfbRunning = false;

// The main-window start as the application runs it (resident x wizard
// table and the show sequence), to drive the real window service. The
// application's own routine lives with the start-up logic.
class TableRoutines : public MainWindowRoutinesIF {
public:
    explicit TableRoutines(bool resident) : m_resident(resident) {}
    // The two flags select one of four branches. Resident with the wizard only places the body at
    // offset 0. Resident without the wizard places it at 61, fixes the size and title, and
    // minimises 200 ms after the window is ready. Non-resident with the wizard shows at once;
    // otherwise it shows once ready.
    Task<void> startMainWindow(AppWindowServiceIF& window, bool isWizardShown) override
    {
        const QSize size(AppBody::windowWidth, AppBody::windowHeight);
        // placeAppBody(0) is fired without waiting for it, so the size and title calls follow at
        // once and show comes 200 ms later.
        auto showSequence = [&window, size]() {
            FireAndForget(window.placeAppBody(0), Logger("test"));
            window.setMinimumSize(size);
            window.setMaximumSize(size);
            window.setSize(size);
            window.setTitle("Corvane Lumora");
            AppTimerFactory().singleShot(std::chrono::milliseconds(200), [&window]() { window.show(); });
        };
        if (m_resident && isWizardShown) {
            co_await window.placeAppBody(0);
        } else if (m_resident) {
            co_await window.placeAppBody(61);
            window.setMinimumSize(size);
            window.setMaximumSize(size);
            window.setSize(size);
            window.setTitle("Corvane Lumora");
            window.whenReady([&window]() {
                AppTimerFactory().singleShot(std::chrono::milliseconds(200), [&window]() { window.minimize(); });
            });
        } else if (isWizardShown) {
            showSequence();
        } else {
            window.whenReady(showSequence);
        }
    }
    // The exit sequence only disposes the manager.
    Task<void> runExitSequence(ConnectionManagerIF& manager) override { co_await manager.dispose(); }

private:
    bool m_resident;
};

class WindowOnXvfb : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (!g_xvfbRunning)
            GTEST_SKIP() << "no Xvfb on this machine";
    }
    lumora::test::AppTestEnvironment environment;
};

// A resident run waits up to 5000 ms for the minimised state; a non-resident run waits for the
// window to be visible and exposed, then checks it is not minimised.
TEST_P(WindowOnXvfb, StartEndsShownOrMinimised)
{
    const bool resident = GetParam();
    ProviderContainer container;
    lumora::test::FakeSystemTrayManager tray;
    lumora::test::FakeAnalyticsManager analytics;
    TableRoutines routines(resident);
    AppBodyServices services;
    services.container = &container;
    services.tray = &tray;
    services.analytics = &analytics;
    services.routines = &routines;
    services.makeConnectionManager = [](QWidget*, ProviderRef&, Logger) {
        return std::make_unique<lumora::test::FakeConnectionManager>();
    };
    services.makePage = MakePlaceholderMainPage; // the window, not its pages, is under test
    AppBody body(services); // a top-level window of its own
    // Confirms that the xcb platform set in main took effect.
    ASSERT_EQ(QGuiApplication::platformName(), QString("xcb"));
    if (resident) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return body.windowState().testFlag(Qt::WindowMinimized); }, 5000));
    } else {
        ASSERT_TRUE(QTest::qWaitFor([&] { return body.isVisible() && body.windowHandle() && body.windowHandle()->isExposed(); }, 5000));
        EXPECT_FALSE(body.windowState().testFlag(Qt::WindowMinimized));
    }
    EXPECT_EQ(body.size(), QSize(532, 645));
    EXPECT_EQ(body.minimumSize(), QSize(532, 645));
    EXPECT_EQ(body.maximumSize(), QSize(532, 645));
    EXPECT_EQ(body.windowTitle(), QString("Corvane Lumora"));
}

// The name generator labels the two instances by the resident flag.
INSTANTIATE_TEST_SUITE_P(Resident, WindowOnXvfb, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ResidentOn" : "ResidentOff"; });

} // namespace

// The environment is set before QApplication is built, because Qt picks its platform when it is
// constructed. Scale factor 1 and 96 DPI keep sizes comparable in pixels. Without Xvfb, the
// offscreen platform lets the suite still start, with these tests skipped.
int main(int argc, char** argv)
{
    std::unique_ptr<lumora::test::PrivateXvfb> xvfb;
    if (lumora::test::PrivateXvfb::Available()) {
        xvfb = std::make_unique<lumora::test::PrivateXvfb>(lumora::test::PrivateXvfb::Options{1280, 1024, 24, true});
        if (xvfb->Running()) {
            setenv("DISPLAY", xvfb->Name().c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            setenv("QT_SCALE_FACTOR", "1", 1);
            setenv("QT_FONT_DPI", "96", 1);
            g_xvfbRunning = true;
        }
    }
    if (!g_xvfbRunning)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
