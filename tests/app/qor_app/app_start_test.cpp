// The application's start and exit as the runner drives them, in an
// offscreen window over the fake engine library: the screens are mounted,
// the main window shows the body, and exit requests from every source run
// the exit sequence once before the application quits.
#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include "app/qor_app/AppEntry.h"
#include "app/qor_app/Entity/PreferenceKeys.h"
#include "app/qor_app/Model/Driver/PreferenceStore.h"
#include "app/qor_app/Startup/AppStartup.h"
#include "app/qor_app/UI/View/AppBody.h"
#include "app/qor_app/UI/View/AppView.h"
#include "app/qor_app/UI/View/PageStack.h"
#include "app/qor_app/UI/View/WindowService.h"
#include "app/qor_app/UI/Widget/Dialog/ConnectionDialogService.h"
#include "app/qor_app/Utility/Logger.h"
#include "app/qor_app/Utility/ServiceLocator.h"
#include "fake_engine/FakeEngineClient.h"
#include "support/AppTestEnvironment.h"

using namespace lumora::app;
using lumora::test::ProcessEventsUntil;

namespace {

class ApplicationStartTest : public lumora::test::FakeEngineTest {
protected:
    void SetUp() override
    {
        FakeEngineTest::SetUp();
        engine().setWlanStatus(QU_WLAN_POWER_ON);
        // A profile whose first-run questions are answered, not resident: the
        // body comes first and the window is shown.
        namespace keys = preference_keys;
        auto& store = PreferenceStore::shared();
        store.setInt(std::string(keys::LastCheckedPrivacyStatementVersion.name), 1);
        store.setInt(std::string(keys::LastResearchUsageSituationVersion.name), 1);
        store.setInt(std::string(keys::ResearchUsageSituation.name), 0);
        store.setInt(std::string(keys::ResidentApp.name), 0);
        store.setString(std::string(keys::AnnotationFileFolderPath.name), env.root().path().string());
        ApplicationExitRequests::SetQuitForTesting([this]() {
            ++quits;
            sequenceDoneBeforeQuit = log.find("Exit sequence done") != std::string::npos;
        });
        SetLogLevel(LogLevel::info);
        SetLogSink([this](const LogRecord& record) { log += record.tag + ": " + record.message + "\n"; });
    }
    void TearDown() override
    {
        ApplicationExitRequests::SetQuitForTesting(nullptr);
        SetLogSink(nullptr);
        SetLogLevel(LogLevel::off);
        FakeEngineTest::TearDown();
    }
    size_t count(const std::string& name)
    {
        const auto names = engine().callNames();
        return static_cast<size_t>(std::count(names.begin(), names.end(), name));
    }

    lumora::test::AppTestEnvironment env;
    int quits = 0;
    bool sequenceDoneBeforeQuit = false;
    std::string log; // shown when a step fails
};

AppBody* MountedBody()
{
    auto* view = dynamic_cast<AppView*>(MountedAppViewForTesting());
    return view ? dynamic_cast<AppBody*>(view->currentWidget()) : nullptr;
}

TEST_F(ApplicationStartTest, StartsShowsTheBodyAndExitsOnce)
{
    QWidget root;
    StartApplication(root);
    ASSERT_TRUE(ProcessEventsUntil([&]() { return MountedBody() && root.isVisible(); }))
        << "the window shows the body\n" << log;
    AppBody* body = MountedBody();
    auto* view = dynamic_cast<AppView*>(MountedAppViewForTesting());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->parentWidget(), &root);
    EXPECT_EQ(view->currentPage(), AppViewPage::Body);
    EXPECT_EQ(body->pager()->stack(), (std::vector<int>{static_cast<int>(MainPage::MainView)}));
    EXPECT_EQ(root.windowTitle(), QString("Corvane Lumora"));
    EXPECT_EQ(root.size(), QSize(AppBody::windowWidth, AppBody::windowHeight));
    ASSERT_NE(body->connectionManager(), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<ConnectionDialogService>(ServiceLocator::instance().get<DialogService>()), nullptr);
    EXPECT_TRUE(ApplicationExitRequests::hasListener()) << "the body answers exit requests";
    ASSERT_TRUE(ProcessEventsUntil([&]() { return count("Initialize") == 1; })) << "the engine was started";

    // The tray's item, a signal through the runner and Qt's quit, one after
    // the other while the first is still running.
    RequestExit();
    RequestExit();
    ApplicationExitRequests::request();
    ASSERT_TRUE(ProcessEventsUntil([&]() { return quits > 0; })) << log;
    lumora::test::DrainEvents();
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(sequenceDoneBeforeQuit) << log;
    EXPECT_EQ(count("Uninitialize"), 1u) << "the exit sequence released the engine once";
}

} // namespace
