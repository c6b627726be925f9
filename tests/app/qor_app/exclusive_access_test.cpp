// Exclusive access among the maker's programs: the shared-state suite written
// through the runner's channel host, running applications by bundle id
// across processes, and every failure answering "not held".
#include <QGuiApplication>
#include <QProcess>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Platform/Paths/Paths.h"
#include "Platform/Plist/Plist.h"
#include "Platform/System/ApplicationRegistry.h"
#include "app/qor_app/Model/Gateway/CheckOtherAppRunningMac.h"
#include "app/runner/RunnerChannels.h"
#include "support/AppTestEnvironment.h"

namespace {

using namespace lumora::app;
using lumora::platform::PlistValue;
using lumora::test::AppTestEnvironment;

// Bundle identifier used three ways: the child process registers it, the tests write it as the
// holder in the shared suite, and FailingHost returns it from every readPlist.
constexpr const char* kOther = "com.example.other-app";

// A child process that holds the registration of a bundle identifier.
class RegistryHolder {
public:
    // Forks a child that runs APP_REGISTRY_HOLDER with the bundle id and its stdout sent into a
    // pipe, then blocks until the child writes "ready\n", so the registration exists before the
    // constructor returns.
    explicit RegistryHolder(const std::string& bundleId)
    {
        int out[2];
        EXPECT_EQ(pipe(out), 0);
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl(APP_REGISTRY_HOLDER, APP_REGISTRY_HOLDER, bundleId.c_str(), static_cast<char*>(nullptr));
            // Reached only when execl fails; _exit leaves the copied parent's atexit handlers and
            // stdio buffers alone, and status 127 marks the failed exec.
            _exit(127);
        }
        // The parent must drop its copy of the write end: otherwise read would never see
        // end-of-file if the child died without writing, and would hang.
        close(out[1]);
        char line[16] = {};
        ssize_t n = read(out[0], line, sizeof line - 1); // blocks until "ready" or the child ends
        close(out[0]);
        EXPECT_GT(n, 0);
        // n is -1 on a read error, so it is clamped to 0 before building the string; the check
        // then fails on an empty string instead of a bad length.
        EXPECT_EQ(std::string(line, n > 0 ? n : 0), "ready\n");
    }
    ~RegistryHolder() { kill(); }
    // SIGKILL followed by waitpid reaps the child before returning, so the next check sees a
    // process that is gone. m_pid is reset so that the destructor after an explicit kill does
    // nothing.
    void kill()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
};

// Each test gets its own RunnerChannelHost, installed as the channel host in SetUp and removed in
// TearDown. m_environment is declared first, so it is constructed before the host and before any
// path is resolved.
class ExclusiveAccess : public ::testing::Test {
protected:
    void SetUp() override { InstallMethodChannelHost(m_host); }
    void TearDown() override { InstallMethodChannelHost(nullptr); }

    void writeKey(const std::string& value)
    {
        // Writes straight into the shared suite through OtherPlistIO, bypassing set(), so a test
        // can name any application as the holder.
        lumora::test::Wait(OtherPlistIO().writeData(CheckOtherAppRunningMac::kSuiteName, CheckOtherAppRunningMac::kKey, value));
    }
    bool check() { return lumora::test::Wait(CheckOtherAppRunningMac().check()); }

    AppTestEnvironment m_environment;
    std::shared_ptr<lumora::runner::RunnerChannelHost> m_host = std::make_shared<lumora::runner::RunnerChannelHost>();
};

// The answer is true only when a holder is written and that holder is also running: no file, a key
// without a process, and a killed process all answer false.
TEST_F(ExclusiveAccess, AnotherRunningProcessHoldsItUntilItDies)
{
    EXPECT_FALSE(check()) << "no shared-state file";
    writeKey(kOther);
    EXPECT_FALSE(check()) << "the holder is not running";
    {
        RegistryHolder holder(kOther);
        EXPECT_TRUE(lumora::platform::CurrentApplicationRegistry().IsApplicationRunning(kOther));
        EXPECT_TRUE(check());
        holder.kill();
        EXPECT_FALSE(check()) << "the kernel drops the lock of a dead process";
    }
    // This application's own identifier, left by a crash, never blocks it,
    // even while an instance is registered.
    auto own = lumora::platform::CurrentApplicationRegistry().Register(CheckOtherAppRunningMac::kOwnBundleId);
    lumora::test::Wait(CheckOtherAppRunningMac().set());
    EXPECT_FALSE(check());
    lumora::test::Wait(CheckOtherAppRunningMac().remove());
    // remove() deletes only the key; the suite file stays and holds an empty dictionary.
    auto suite = lumora::platform::ReadPlistFile(lumora::platform::SharedStateFilePath());
    ASSERT_TRUE(suite);
    EXPECT_TRUE(suite->dictionary.empty());
}

// The suite has the right key, but its value is the integer 5, so check() must not treat it as a
// bundle id.
TEST_F(ExclusiveAccess, AValueThatIsNotATextIsNotAHolder)
{
    lumora::platform::WritePlistFile(lumora::platform::SharedStateFilePath(),
                                     PlistValue::Dictionary({{"kExclusiveAccessKey", PlistValue::Integer(5)}}));
    EXPECT_FALSE(check());
}

// Records every method name it receives. readPlist answers kOther, and every other method is
// refused with a ChannelError, so each step after the read fails.
class FailingHost : public MethodChannelHost {
public:
    std::optional<ChannelReply> handle(const QString&, const QString& method, const QVariantMap&) override
    {
        calls.push_back(method.toStdString());
        if (method == "readPlist")
            return ChannelReply(QVariant(QString(kOther)));
        return ChannelReply(ChannelError{"ERR", "refused"});
    }
    std::vector<std::string> calls;
};

// With no host at all, and then with a refusing host, every query answers false and every write
// only logs. Both writes go through the channel, so the suite file is never created.
TEST_F(ExclusiveAccess, AMissingOrFailingRunnerMeansNotHeldAndNoOps)
{
    lumora::test::LogCapture capture;
    InstallMethodChannelHost(nullptr);
    EXPECT_FALSE(check());
    lumora::test::Wait(CheckOtherAppRunningMac().set());
    lumora::test::Wait(CheckOtherAppRunningMac().remove());
    EXPECT_TRUE(capture.contains("Failed to write plist: MissingPluginException"));
    EXPECT_TRUE(capture.contains("Failed to delete plist: MissingPluginException"));

    auto failing = std::make_shared<FailingHost>();
    InstallMethodChannelHost(failing);
    // The read names another application; the running question is refused.
    EXPECT_FALSE(lumora::test::Wait(CheckBundleIdMac().isAppRunningbyBundleId(kOther)));
    EXPECT_FALSE(check());
    lumora::test::Wait(CheckOtherAppRunningMac().set());
    lumora::test::Wait(CheckOtherAppRunningMac().remove());
    // The order shows that check() reads the suite before asking whether the named application
    // runs. The first isAppRunning comes from the direct CheckBundleIdMac call.
    EXPECT_EQ(failing->calls, (std::vector<std::string>{"isAppRunning", "readPlist", "isAppRunning", "writePlist",
                                                        "deletePlistKey"}));
    EXPECT_TRUE(capture.contains("Failed to write plist: PlatformException(ERR, refused, null, null)"));
    EXPECT_FALSE(std::filesystem::exists(lumora::platform::SharedStateFilePath()));
}

// clang 14's ThreadSanitizer runtime aborts in its clone() interceptor when
// QProcess starts a child; the cross-check with Python's reader therefore
// runs in the AddressSanitizer and plain builds.
#if defined(__clang__) && defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LUMORA_QPROCESS_UNSUPPORTED 1
#endif
#endif

// Runs Python's plistlib on the suite file: "read" prints the dictionary as
// JSON, "write-xml"/"write-binary" writes one.
std::string Plistlib(const std::string& action, const std::string& path)
{
    // sort_keys in the script makes the JSON key order fixed, so the output can be compared as a
    // string; trimmed() removes the newline that print adds.
    QProcess python;
    const char* script = R"(
import json, plistlib, sys
action, path = sys.argv[1], sys.argv[2]
if action == 'read':
    with open(path, 'rb') as f:
        print(json.dumps(plistlib.load(f), sort_keys=True))
else:
    fmt = plistlib.FMT_XML if action == 'write-xml' else plistlib.FMT_BINARY
    with open(path, 'wb') as f:
        plistlib.dump({'kExclusiveAccessKey': 'com.example.from-python', 'Other': [1, 'two']}, f, fmt=fmt)
)";
    python.start(LUMORA_PYTHON, {"-c", script, QString::fromStdString(action), QString::fromStdString(path)});
    // Waits up to 30 seconds; on a non-zero exit, Python's stderr is shown in the failure message.
    EXPECT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return python.readAllStandardOutput().trimmed().toStdString();
}

TEST_F(ExclusiveAccess, TheSuiteFileIsAPlainPropertyListForOtherReaders)
{
#ifdef LUMORA_QPROCESS_UNSUPPORTED
    GTEST_SKIP() << "QProcess cannot start a child under this ThreadSanitizer runtime";
#endif
    const std::string path = lumora::platform::SharedStateFilePath();
    // The suite file lies under the test environment's root, so tests never touch a real user's
    // configuration.
    EXPECT_EQ(path, (m_environment.root() / "config" / "com.corvane.Projector.SharedState.plist").string());
    // A file holding other keys keeps them.
    lumora::platform::WritePlistFile(path, PlistValue::Dictionary({{"Keep", PlistValue::String("me")}}));
    writeKey("com.example.first");
    writeKey("com.example.second"); // overwrite
    EXPECT_EQ(Plistlib("read", path), R"({"Keep": "me", "kExclusiveAccessKey": "com.example.second"})");
    auto suite = lumora::platform::ReadPlistFile(path);
    ASSERT_TRUE(suite);
    EXPECT_EQ(suite->dictionary.at("kExclusiveAccessKey").text, "com.example.second");
    // Only the owner can read and write the file: 0600.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    lumora::test::Wait(OtherPlistIO().deleteData(CheckOtherAppRunningMac::kSuiteName, CheckOtherAppRunningMac::kKey));
    EXPECT_EQ(Plistlib("read", path), R"({"Keep": "me"})");

    // Python writes both the XML and the binary plist forms, and readData must parse each. An
    // absent key such as "Missing" reads as empty rather than failing.
    for (const char* form : {"write-xml", "write-binary"}) {
        Plistlib(form, path);
        auto value = lumora::test::Wait(OtherPlistIO().readData(CheckOtherAppRunningMac::kSuiteName, "kExclusiveAccessKey"));
        ASSERT_TRUE(value) << form;
        EXPECT_EQ(value->toString(), "com.example.from-python") << form;
        EXPECT_FALSE(lumora::test::Wait(OtherPlistIO().readData(CheckOtherAppRunningMac::kSuiteName, "Missing")));
    }
}

// A suiteName that climbs out of its directory is an error. A bad bundleId simply answers false.
// An unknown method or channel yields no reply at all, meaning it is unhandled.
TEST_F(ExclusiveAccess, TheHostServesOnlyTheSharedSuiteAndCheckedArguments)
{
    auto reply = m_host->handle(channels::kPlist, "readPlist", {{"suiteName", "../../etc/passwd"}, {"key", "k"}});
    ASSERT_TRUE(reply);
    EXPECT_TRUE(std::holds_alternative<ChannelError>(*reply));
    reply = m_host->handle(channels::kIsAppRunning, "isAppRunning", {{"bundleId", "../escape"}});
    ASSERT_TRUE(reply && std::holds_alternative<QVariant>(*reply));
    EXPECT_FALSE(std::get<QVariant>(*reply).toBool());
    EXPECT_FALSE(m_host->handle(channels::kPlist, "unknownMethod", {}));
    EXPECT_FALSE(m_host->handle("other/channel", "readPlist", {}));
    reply = m_host->handle(channels::kAppWindowState, "isAppMinimized", {});
    ASSERT_TRUE(reply);
    EXPECT_FALSE(std::get<QVariant>(*reply).toBool()) << "no main window";
    reply = m_host->handle(channels::kWindowControl, "updateWindowCloseBehavior", {{"shouldClose", false}});
    ASSERT_TRUE(reply && std::holds_alternative<QVariant>(*reply));
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
    // Turns the setting back on so that quitOnLastWindowClosed is left as it started.
    m_host->handle(channels::kWindowControl, "updateWindowCloseBehavior", {{"shouldClose", true}});
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
}

TEST_F(ExclusiveAccess, ConcurrentWritersNeverLoseEachOthersKeys)
{
    // Two writer threads with hosts of their own (as two processes would
    // have), each setting its own keys through the locked read-modify-write.
    auto writer = [](const std::string& prefix) {
        lumora::runner::RunnerChannelHost host;
        for (int i = 0; i < 20; ++i) {
            host.handle(channels::kPlist, "writePlist",
                        {{"suiteName", lumora::runner::RunnerChannelHost::kSharedSuiteName},
                         {"key", QString::fromStdString(prefix + std::to_string(i))},
                         {"value", "v"}});
        }
    };
    std::thread a(writer, "a"), b(writer, "b");
    a.join();
    b.join();
    auto suite = lumora::platform::ReadPlistFile(lumora::platform::SharedStateFilePath());
    ASSERT_TRUE(suite);
    // 40 is 2 writers times 20 distinct keys (a0–a19, b0–b19); a read-modify-write that lost a
    // race would leave fewer.
    EXPECT_EQ(suite->dictionary.size(), 40u);
}

} // namespace
