// The uninstaller's window through its states, with the elevator of tests
// (the current user's rights) and scripts that fail in each way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QImage>
#include <QLocale>
#include <QPalette>

#include "Uninstaller/Authorization.h"
#include "Uninstaller/ViewController.h"
#include "UninstallerTestSupport.h"

namespace lumora::uninstaller::test {
namespace {

namespace fs = std::filesystem;

// Drives the uninstaller's ViewController window from confirmation through removal to the finished
// or failed state, using uninstall.sh scripts that succeed, fail, are missing or can be changed by
// others. The UninstallerWindow fixture sets an en_US locale, gives each test a private home,
// captures the log, and installs CurrentUserElevator for its lifetime; a test can Replace that
// elevator with a refusing or missing tool. Each generated script first appends a line to
// runs.txt, so Runs tells whether the script actually started. Free tests cover
// UntrustedScriptReason and the command PkexecElevator builds.
class UninstallerWindow : public testing::Test {
protected:
    // A fixed locale makes the English window texts compared in every test match.
    void SetUp() override { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }

    // A Resources folder with `script` as uninstall.sh; the script leaves
    // a mark each time it runs.
    fs::path Resources(const std::string& script, mode_t mode = 0755)
    {
        // The chmod after creation makes the folder's mode independent of the umask; the trust
        // check refuses a folder others can write, as the folder round below shows.
        const fs::path folder = m_home.root() / "bundle/Contents/Resources";
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0755);
        // The marking echo comes before the test's own script text, so a script that exits or
        // kills itself still leaves one line per run.
        WriteFile(folder / "uninstall.sh", "echo run >> '" + Marks().string() + "'\n" + script, mode);
        return folder;
    }
    fs::path Marks() const { return m_home.root() / "runs.txt"; }
    int Runs() const
    {
        // Counts newlines; when runs.txt does not exist the stream fails to open and the count is
        // 0.
        std::ifstream in(Marks());
        return static_cast<int>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
    }
    // Presses OK and waits for the finished state.
    static void RunRemoval(ViewController& window)
    {
        window.actionOk();
        // The OK button is enabled again only once the removal has ended, so its state is what
        // gets polled, for up to 60 seconds while window events run.
        ASSERT_TRUE(WaitUntil([&] { return window.btnOk()->isEnabled(); }, std::chrono::seconds(60), RunWindowEvents));
    }
    static bool ShowsFailure(const ViewController& window)
    {
        // All four must hold: the failure text, a red WindowText colour on the label, and both
        // Cancel and the progress indicator hidden.
        return window.lblMessage()->text() == QStringLiteral("Uninstallation failed.")
            && window.lblMessage()->palette().color(QPalette::WindowText) == QColor(Qt::red)
            && window.btnCancel()->isHidden() && window.progressIndicator()->isHidden();
    }

    PrivateHome m_home;
    CapturedLog m_log;
    // Replace swaps in another elevator for a single test.
    lumora::test::ScopedTestHook<std::shared_ptr<PrivilegeElevator>> m_elevator{
        Authorization::InstallElevatorForTesting, std::make_shared<CurrentUserElevator>()};
    // Counts calls to the terminate callback each window is built with.
    int m_terminated = 0;
};

void SaveScreenshot(QWidget& window, const char* name)
{
    // Screenshots go under the build folder; mkpath also succeeds when the folder already exists.
    const QString folder = QStringLiteral(LUMORA_BINARY_DIR "/screenshots/uninstaller");
    QDir().mkpath(folder);
    window.grab().save(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

TEST_F(UninstallerWindow, ConfirmingRemovingFinishedThenOkQuitsWithoutRunningAgain)
{
    ViewController window(QString::fromStdString(Resources("exit 0\n").string()), [&] { ++m_terminated; });
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Uninstall Corvane Lumora"));
    EXPECT_EQ(window.lblMessage()->text(),
              QStringLiteral("Corvane Lumora will be removed from this computer. Do you want to continue?"));
    EXPECT_EQ(window.btnOk()->text(), QStringLiteral("Yes"));
    EXPECT_EQ(window.btnCancel()->text(), QStringLiteral("No"));
    EXPECT_TRUE(window.progressIndicator()->isHidden());
    SaveScreenshot(window, "confirming");

    window.actionOk();
    // Removing shows before the script runs.
    EXPECT_TRUE(window.isExecuted());
    EXPECT_EQ(window.lblMessage()->text(), QStringLiteral("Removing..."));
    EXPECT_FALSE(window.progressIndicator()->isHidden());
    // Both buttons are disabled while removing, so neither can be pressed a second time.
    EXPECT_FALSE(window.btnOk()->isEnabled());
    EXPECT_FALSE(window.btnCancel()->isEnabled());
    EXPECT_EQ(Runs(), 0);
    SaveScreenshot(window, "removing");

    ASSERT_TRUE(WaitUntil([&] { return window.btnOk()->isEnabled(); }, std::chrono::seconds(60), RunWindowEvents));
    EXPECT_EQ(window.lblMessage()->text(), QStringLiteral("Uninstallation is complete."));
    EXPECT_TRUE(window.btnCancel()->isHidden());
    EXPECT_TRUE(window.progressIndicator()->isHidden());
    EXPECT_EQ(window.btnOk()->text(), QStringLiteral("Yes"));
    SaveScreenshot(window, "finished");

    // In the finished state OK only quits: terminate is called once and runs.txt still holds a
    // single mark.
    window.actionOk();
    EXPECT_EQ(m_terminated, 1);
    EXPECT_EQ(Runs(), 1);
}

TEST_F(UninstallerWindow, CancelQuitsAndRunsNothing)
{
    ViewController window(QString::fromStdString(Resources("exit 0\n").string()), [&] { ++m_terminated; });
    // Cancel in the confirming state quits at once and never starts the script.
    window.actionCancel();
    EXPECT_EQ(m_terminated, 1);
    EXPECT_EQ(Runs(), 0);
}

// One way the removal fails, the log line it must produce, and whether the script started.
struct FailingRemoval {
    const char* name;
    std::string script;
    std::string expectedLog; // empty: none expected
    bool runs;               // the script itself ran
};

class UninstallerWindowFailure : public UninstallerWindow, public testing::WithParamInterface<FailingRemoval> {};

TEST_P(UninstallerWindowFailure, ShowsTheRedFailureText)
{
    const FailingRemoval& c = GetParam();
    ViewController window(QString::fromStdString(Resources(c.script).string()), [&] { ++m_terminated; });
    RunRemoval(window);
    EXPECT_TRUE(ShowsFailure(window));
    // An empty expectedLog skips the log check.
    if (!c.expectedLog.empty()) {
        EXPECT_TRUE(m_log.contains(c.expectedLog)) << testing::PrintToString(m_log.lines());
    }
    EXPECT_EQ(Runs(), c.runs ? 1 : 0);
    // OK after a failure quits as well, without running the script a second time.
    window.actionOk();
    EXPECT_EQ(m_terminated, 1);
    EXPECT_EQ(Runs(), c.runs ? 1 : 0);
}

// A plain exit status appears in the log as given (3), while a death by signal is logged as -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, UninstallerWindowFailure,
    testing::Values(FailingRemoval{"ExitThree", "exit 3\n", "script execute failed. (3)", true},
                    // Ended by a signal: a failure, not the exit code 0 a wait status of 0 would read as.
                    FailingRemoval{"KilledBySignal", "kill -KILL $$\n", "script execute failed. (-1)", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UninstallerWindow, ARefusedElevationIsReportedAndNothingRuns)
{
    // An elevator program that always exits 126; with 126 and 127 declared as refusal codes, this
    // reads as refused authority and the script never starts.
    const fs::path refusing = m_home.root() / "refusing-elevator";
    WriteFile(refusing, "#!/bin/sh\nexit 126\n", 0755);
    m_elevator.Replace(std::make_shared<CurrentUserElevator>(QString::fromStdString(refusing.string()), std::set<int>{126, 127}));
    ViewController window(QString::fromStdString(Resources("exit 0\n").string()), [&] { ++m_terminated; });
    RunRemoval(window);
    EXPECT_TRUE(ShowsFailure(window));
    // A refusal logs both the status and a general command failure.
    EXPECT_TRUE(m_log.contains("Failed to acquire authority. [status:126]"));
    EXPECT_TRUE(m_log.contains("command execute failed."));
    EXPECT_EQ(Runs(), 0);
}

TEST_F(UninstallerWindow, AMissingElevationToolFailsWith127)
{
    // PkexecElevator pointed at a path that does not exist fails with status 127, and that status
    // is the only log line.
    m_elevator.Replace(std::make_shared<PkexecElevator>(QString::fromStdString((m_home.root() / "no-pkexec").string())));
    ViewController window(QString::fromStdString(Resources("exit 0\n").string()), [&] { ++m_terminated; });
    RunRemoval(window);
    EXPECT_TRUE(ShowsFailure(window));
    EXPECT_EQ(m_log.lines(), std::vector<std::string>{"Failed to acquire authority. [status:127]"});
    EXPECT_EQ(Runs(), 0);
}

TEST_F(UninstallerWindow, AMissingScriptFailsWithoutALogLine)
{
    const fs::path folder = Resources("exit 0\n");
    // The script is deleted after Resources wrote it: the window shows the failure, but nothing is
    // logged.
    fs::remove(folder / "uninstall.sh");
    ViewController window(QString::fromStdString(folder.string()), [&] { ++m_terminated; });
    RunRemoval(window);
    EXPECT_TRUE(ShowsFailure(window));
    EXPECT_TRUE(m_log.lines().empty());
}

TEST_F(UninstallerWindow, AScriptOthersCanChangeIsRefusedBeforeItRuns)
{
    for (const char* which : {"script", "folder"}) {
        SCOPED_TRACE(which);
        // Runs once with the script writable by others (0757) and once with the folder writable by
        // all (0777); both must be refused before the script starts.
        const fs::path folder = Resources("exit 0\n", std::string(which) == "script" ? 0757 : 0755);
        if (std::string(which) == "folder")
            ::chmod(folder.c_str(), 0777);
        // A fresh CapturedLog per round, so the first line checked belongs to this round's
        // refusal.
        CapturedLog log;
        ViewController window(QString::fromStdString(folder.string()), [&] { ++m_terminated; });
        RunRemoval(window);
        EXPECT_TRUE(ShowsFailure(window));
        EXPECT_EQ(Runs(), 0);
        ASSERT_FALSE(log.lines().empty());
        // rfind with position 0 checks that the first log line starts with the refusal prefix.
        EXPECT_EQ(log.lines().front().rfind("script refused: ", 0), 0u) << log.lines().front();
        ::chmod(folder.c_str(), 0755);
    }
}

TEST_F(UninstallerWindow, AScriptPrintingAMebibyteCompletes)
{
    // 16384 lines of 64 dots plus a newline are 65 bytes each, 1,064,960 bytes in all; the removal
    // must still finish and at least 16384 lines must reach the log.
    ViewController window(QString::fromStdString(
        Resources("i=0\nwhile [ $i -lt 16384 ]; do echo "
                  "'................................................................'; i=$((i+1)); done\nexit 0\n")
            .string()), [&] { ++m_terminated; });
    RunRemoval(window);
    EXPECT_EQ(window.lblMessage()->text(), QStringLiteral("Uninstallation is complete."));
    EXPECT_GE(m_log.lines().size(), 16384u);
}

// UntrustedScriptReason returns an empty string for an acceptable script and a reason otherwise;
// the second argument is the uid the script's owner is compared with.
TEST(UntrustedScript, OwnerAndWritersOfTheScriptAndItsFolders)
{
    PrivateHome home;
    const fs::path folder = home.root() / "safe";
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    WriteFile(folder / "ok.sh", "exit 0\n", 0755);
    // Mode 0775 lets the group write, which is enough for a refusal.
    WriteFile(folder / "group.sh", "exit 0\n", 0775);
    const uid_t me = ::getuid();
    EXPECT_EQ(UntrustedScriptReason(QString::fromStdString((folder / "ok.sh").string()), me), QString());
    EXPECT_NE(UntrustedScriptReason(QString::fromStdString((folder / "group.sh").string()), me), QString());
    EXPECT_NE(UntrustedScriptReason(QString::fromStdString((folder / "missing.sh").string()), me), QString());
    // A path that exists but is a folder is refused like a missing file.
    EXPECT_NE(UntrustedScriptReason(QString::fromStdString(folder.string()), me), QString()) << "a folder is no script";
    // Skipped when running as root: there the files are owned by uid 0 and would pass.
    if (me != 0) {
        EXPECT_NE(UntrustedScriptReason(QString::fromStdString((folder / "ok.sh").string()), 0), QString())
            << "the real elevator wants root's files";
    }
    // A link to the script is judged by what it resolves to.
    fs::create_symlink(folder / "group.sh", folder / "link.sh");
    EXPECT_NE(UntrustedScriptReason(QString::fromStdString((folder / "link.sh").string()), me), QString());
}

TEST(PkexecElevator, RunsTheShellWithTheScriptAfterAnEndOfOptions)
{
    // With no path given it uses /usr/bin/pkexec and places -- before the script, so a script path
    // beginning with - cannot be read as an option; 126 and 127 count as refusals, and the script
    // must be owned by uid 0.
    PkexecElevator pkexec;
    EXPECT_EQ(pkexec.Program(QStringLiteral("/bin/sh")), QStringLiteral("/usr/bin/pkexec"));
    EXPECT_EQ(pkexec.Arguments(QStringLiteral("/bin/sh"), {QStringLiteral("/opt/x/uninstall.sh")}),
              (QStringList{QStringLiteral("/bin/sh"), QStringLiteral("--"), QStringLiteral("/opt/x/uninstall.sh")}));
    EXPECT_TRUE(pkexec.IsRefusal(126));
    EXPECT_TRUE(pkexec.IsRefusal(127));
    EXPECT_FALSE(pkexec.IsRefusal(3));
    EXPECT_EQ(pkexec.TrustedOwner(), 0u);
}

} // namespace
} // namespace lumora::uninstaller::test
