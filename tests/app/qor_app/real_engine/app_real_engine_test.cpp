// The whole application (offscreen) over the real engine library of this
// build, against the projector peers: the body's connection manager finds
// the projector by its address, connects, receives one drawing-data file
// from the projector's web interface (HTTPS, port 443 of the projector's
// address, in the projector's namespace) into the save folder, disconnects,
// and the exit sequence releases the engine. Run by ctest through
// tests/e2e/e2e_harness.py.
#include <QProcess>
#include <QWidget>
#include <filesystem>
#include <gtest/gtest.h>

#include "app/qor_app/AppEntry.h"
#include "app/qor_app/Entity/PreferenceKeys.h"
#include "app/qor_app/Model/Driver/PreferenceStore.h"
#include "app/qor_app/Startup/AppStartup.h"
#include "app/qor_app/UI/View/AppBody.h"
#include "app/qor_app/UI/View/AppView.h"
#include "app/qor_app/UI/View/WindowService.h"
#include "app/qor_app/UI/ViewModel/ViewModelInterfaces.h"
#include "app/qor_app/Utility/Logger.h"
#include "app/qor_app/Utility/ServiceLocator.h"
#include "real_engine/RealEngineHosts.h"
#include "support/AppTestEnvironment.h"

using namespace lumora::app;
using lumora::test::RunEventsUntil;
namespace fs = std::filesystem;

namespace {

// Gives the body only when the mounted view is an AppView whose current widget is an AppBody, and
// null in any other case, so every caller checks the result before using it.
AppBody* MountedBody()
{
    auto* view = dynamic_cast<AppView*>(MountedAppViewForTesting());
    return view ? dynamic_cast<AppBody*>(view->currentWidget()) : nullptr;
}

// The dialogs a person would answer: notices are acknowledged, the keyword
// dialog connects with a typed keyword (the peer takes any).
class AnsweringDialogs : public DialogService {
public:
    std::vector<std::string> shown;
    // Declines with -1; the projector in this test is reached by keyword, so a pass-phrase request
    // is only recorded in shown.
    Task<int> showPassPhraseDialog(QWidget*, PjInfoPtr) override
    {
        shown.push_back("passPhrase");
        co_return -1;
    }
    // Connects from inside the dialog through the mounted body's connection manager with the
    // keyword "1234", and that attempt's result becomes the dialog's result; it gives -1 when no
    // body or manager is mounted.
    Task<int> showKeyWordDialog(QWidget*, PjInfoPtr pjInfo) override
    {
        shown.push_back("keyword");
        AppBody* body = MountedBody();
        if (!body || !body->connectionManager())
            co_return -1;
        const int result = co_await body->connectionManager()->startConnect(pjInfo, std::string("1234"));
        co_return result;
    }
    Task<int> showSameConnectionCodeListDialog(QWidget*, std::vector<PjInfoPtr>) override
    {
        shown.push_back("sameCode");
        co_return -1;
    }
    Task<bool> showConnectionRestrictionDialog(QWidget*, Logger) override
    {
        shown.push_back("restriction");
        co_return true;
    }
    Task<bool> showNotificationDialogOneButton(QWidget*, DialogType, std::string text, std::optional<bool>) override
    {
        shown.push_back("notice: " + text);
        co_return true;
    }
    // The two-button question is always answered false, while one-button notices above are
    // acknowledged with true.
    Task<bool> showNotificationDialogTwoButton(QWidget*, std::string question, std::string, std::string) override
    {
        shown.push_back("question: " + question);
        co_return false;
    }
    Task<void> showInternalErrorNotificationDialog(QWidget*, ErrorCode) override
    {
        shown.push_back("internalError");
        co_return;
    }
    Task<void> showSatisfactionDialog(QWidget*, Logger) override
    {
        shown.push_back("satisfaction");
        co_return;
    }
};

// The projector's web interface inside the harness's projector namespace.
class WebInterfacePeer {
public:
    // Runs the peer under `ip netns exec` in the projector namespace, so it listens on port 443 of
    // the projector's address there. It is ready only if it starts within 10 s and its first line
    // of output, within 60 s, begins with READY.
    WebInterfacePeer(const lumora::test::RealEngineHosts& hosts, const fs::path& drawing)
    {
        const std::string python = getenv("LUMORA_PYTHON") && *getenv("LUMORA_PYTHON") ? getenv("LUMORA_PYTHON") : "python3";
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start("ip", {"netns", "exec", QString::fromStdString(hosts.projectorNamespace), QString::fromStdString(python),
                               "-u", QString(LUMORA_PEERS_DIR) + "/projector_web_peer.py", "--address",
                               QString::fromStdString(hosts.peerAddress), "--port", "443", "--dir",
                               QString::fromStdString(hosts.folder), "--file", QString::fromStdString(drawing.string()),
                               "--lifetime", "300"});
        ready = m_process.waitForStarted(10000) && m_process.waitForReadyRead(60000) &&
                m_process.readLine().startsWith("READY");
    }
    // Asks the peer to quit on its standard input and closes that channel. A peer still running
    // after 10 s is killed, so a stuck peer cannot hold up the end of the test.
    ~WebInterfacePeer()
    {
        m_process.write("QUIT\n");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool ready = false;
    // Appends new standard output to m_lines and returns it all, because readAllStandardOutput
    // only returns what has arrived since its last call.
    std::string requests()
    {
        m_lines += m_process.readAllStandardOutput().toStdString();
        return m_lines;
    }

private:
    QProcess m_process;
    std::string m_lines;
};

// True at the first regular file found at any depth. A folder that cannot be opened sets error
// instead of throwing, and the answer is then false.
bool HasFile(const fs::path& folder)
{
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
        if (entry.is_regular_file())
            return true;
    return false;
}

TEST(ApplicationRealEngine, FindsConnectsReceivesADrawingDisconnectsAndExits)
{
    LUMORA_REQUIRE_REAL_ENGINE_HOSTS(hosts);
    lumora::test::AppTestEnvironment env;
    lumora::test::RealEngineBundle bundle;
    const fs::path saveFolder = env.root().path() / "saved";
    fs::create_directories(saveFolder);
    // The drawing is written by sample_drawing.py into the harness folder, and the web peer offers
    // that file; a nonzero exit fails the test before any peer is started.
    const fs::path drawing = fs::path(hosts.folder) / "offered.qdf2";
    ASSERT_EQ(QProcess::execute(getenv("LUMORA_PYTHON") ? getenv("LUMORA_PYTHON") : "python3",
                                {QString(LUMORA_SOURCE_DIR) + "/scripts/sample_drawing.py", QString::fromStdString(drawing.string())}),
              0);
    WebInterfacePeer web(hosts, drawing);
    ASSERT_TRUE(web.ready) << "the web interface peer did not start in the projector's namespace";

    namespace keys = preference_keys;
    // Written before StartApplication so startup reads these values; the annotation folder is
    // saveFolder, the folder HasFile watches for the received drawing.
    auto& store = PreferenceStore::shared();
    store.setInt(std::string(keys::LastCheckedPrivacyStatementVersion.name), 1);
    store.setInt(std::string(keys::LastResearchUsageSituationVersion.name), 1);
    store.setInt(std::string(keys::ResearchUsageSituation.name), 0);
    store.setInt(std::string(keys::ResidentApp.name), 0);
    store.setString(std::string(keys::AnnotationFileFolderPath.name), saveFolder.string());
    std::string log;
    int quits = 0;
    bool sequenceDoneBeforeQuit = false;
    // Counts quits and notes whether "Exit sequence done" was already in the log at the moment of
    // the quit; the test checks both after RequestExit.
    ApplicationExitRequests::SetQuitForTesting([&]() {
        ++quits;
        sequenceDoneBeforeQuit = log.find("Exit sequence done") != std::string::npos;
    });
    SetLogLevel(LogLevel::info);
    // Every record lands in log as "tag: message"; each wait below looks for its state line in
    // this text.
    SetLogSink([&](const LogRecord& record) { log += record.tag + ": " + record.message + "\n"; });
    // Puts the quit hook, the sink and the log level back however the test ends, because a failed
    // ASSERT returns early.
    struct Restore {
        ~Restore()
        {
            ApplicationExitRequests::SetQuitForTesting(nullptr);
            SetLogSink(nullptr);
            SetLogLevel(LogLevel::off);
        }
    } restore;

    QWidget root;
    StartApplication(root);
    ASSERT_TRUE(RunEventsUntil([&] { return MountedBody() && root.isVisible(); })) << log;
    auto dialogs = std::make_shared<AnsweringDialogs>();
    ServiceLocator::instance().registerSingleton<DialogService>(dialogs);
    AppBody* body = MountedBody();
    ASSERT_NE(body->connectionManager(), nullptr);
    // The engine is started (after the locale is chosen) before a search.
    ASSERT_TRUE(RunEventsUntil([&] { return log.find("Locale: ") != std::string::npos; })) << log;
    EXPECT_EQ(log.find("libraryNotFound"), std::string::npos) << log;
    // The condition never holds, so this waits the full 2 seconds; the result is ignored on
    // purpose.
    lumora::test::RunEventsUntil([] { return false; }, std::chrono::seconds(2));

    // The search task is kept but never awaited; its progress is followed only through the
    // connection-view lines in the log.
    auto search = body->connectionManager()->startIPAddressConnectionSearch(hosts.peerAddress);
    ASSERT_TRUE(RunEventsUntil([&] { return log.find("callbackManageConnectionView: [ConnectionViewStatus.connected") != std::string::npos; }))
        << "not connected\n" << log;
    ASSERT_TRUE(RunEventsUntil([&] { return HasFile(saveFolder); }))
        << "no drawing file in the save folder; web requests:\n" << web.requests() << "\n" << log;
    // The peer's output must show the drawing request with auth=ok, not just some file appearing
    // in the save folder.
    EXPECT_NE(web.requests().find("REQUEST /api/app/internal/tqls?internal.qdf2 auth=ok"), std::string::npos)
        << web.requests();

    body->connectionManager()->startDisconnect();
    ASSERT_TRUE(RunEventsUntil([&] { return log.find("callbackManageConnectionView: [ConnectionViewStatus.disconnected") != std::string::npos; }))
        << log;

    // Exactly one quit is expected, coming after the exit sequence finished, with the engine's
    // uninitialize logged as result 0.
    RequestExit();
    ASSERT_TRUE(RunEventsUntil([&] { return quits > 0; })) << log;
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(sequenceDoneBeforeQuit) << log;
    EXPECT_NE(log.find("uninitialize result: 0"), std::string::npos) << log;
}

} // namespace
