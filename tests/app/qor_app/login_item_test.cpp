// The login item (an XDG autostart entry), the start-up use case over it, and
// the support-folder text files.
#include <fstream>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "Platform/Paths/Paths.h"
#include "app/qor_app/Model/Gateway/StartupService.h"
#include "app/qor_app/Model/UseCase/StartupUsecase.h"
#include "app/qor_app/Utility/SupportDirectoryIO.h"
#include "support/AppTestEnvironment.h"
#include "support/Fakes.h"

namespace {

using namespace lumora::app;
using lumora::test::AppTestEnvironment;
using lumora::test::FakeStartupService;
using lumora::test::LogCapture;

// Reads the whole file into one string in a single pass, with no line splitting, so the text can
// go to the desktop-entry key parser exactly as written.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(LoginItem, WrittenWhenSwitchedOnRemovedWhenSwitchedOff)
{
    // The environment lets the test check that the autostart folder does not exist yet before the
    // first write.
    AppTestEnvironment environment;
    const std::string program = "/opt/Corvane Lumora.app/Contents/MacOS/Corvane Lumora";
    // The program path comes from the lambda, so the Exec line can be checked against a known path
    // that holds spaces.
    auto service = std::make_shared<StartupServicetMac>("com.corvane.projector.lumora", Logger("t"), [&] { return program; });
    const std::string entry = lumora::platform::AutostartFolder() + "/com.corvane.projector.lumora.desktop";
    EXPECT_EQ(service->entryPath(), entry);
    EXPECT_FALSE(std::filesystem::exists(lumora::platform::AutostartFolder())) << "the folder starts missing";

    // The use case is built over the real service, and before any update it reports not
    // registered.
    StartupUsecase usecase(service, Logger("t"));
    EXPECT_FALSE(usecase.isRegistered());
    // Switching on must create the autostart folder and any missing parents, then write the entry.
    lumora::test::Wait(usecase.updateStartup(true));
    ASSERT_TRUE(std::filesystem::exists(entry)) << "folder created with its parents";
    const std::string text = ReadAll(entry);
    EXPECT_EQ(desktop_entry::KeyValue(text, "Type"), "Application");
    EXPECT_EQ(desktop_entry::KeyValue(text, "Name"), "Corvane Lumora");
    EXPECT_EQ(desktop_entry::KeyValue(text, "X-GNOME-Autostart-enabled"), "true");
    // Exec is parsed back into arguments. Exactly one argument equal to the program shows that the
    // spaces survived the quoting.
    auto arguments = desktop_entry::ExecArguments(*desktop_entry::KeyValue(text, "Exec"));
    ASSERT_TRUE(arguments);
    EXPECT_EQ(*arguments, std::vector<std::string>{program});
    EXPECT_TRUE(usecase.isRegistered());

    // Switching off deletes the entry file.
    lumora::test::Wait(usecase.updateStartup(false));
    EXPECT_FALSE(std::filesystem::exists(entry));
    // Off again while nothing exists: no error.
    lumora::test::Wait(service->unregisterStartup());
    EXPECT_FALSE(usecase.isRegistered());
}

// Each path holds characters the Exec format treats specially: spaces, '%', double quotes,
// backslashes, '$' and backticks. Each path must come back as one unchanged argument after the
// full entry is written and parsed again.
TEST(LoginItem, ExecStartsThePathWhateverItHolds)
{
    const char* paths[] = {
        "/opt/Corvane Lumora.app/Contents/MacOS/Corvane Lumora",
        "/home/u/100% sure/app",
        "/home/u/quote\"d/back\\slash/$HOME/`tick`",
        "/plain/path",
    };
    for (const char* path : paths) {
        const std::string text = desktop_entry::LoginItemText(path);
        auto exec = desktop_entry::KeyValue(text, "Exec");
        ASSERT_TRUE(exec) << path;
        auto arguments = desktop_entry::ExecArguments(*exec);
        ASSERT_TRUE(arguments) << *exec;
        EXPECT_EQ(*arguments, std::vector<std::string>{path}) << *exec;
    }
    // Written down from the format's rules: quoted, '%' doubled, '\' escaped
    // inside the quotes and again as a string value.
    EXPECT_EQ(desktop_entry::ExecValue("/a b/100%"), "\"/a b/100%%\"");
    // One backslash becomes four. The Exec quoting rule doubles it once, and the escaping of
    // string values doubles it again.
    EXPECT_EQ(desktop_entry::ExecValue("/x\\y"), "\"/x\\\\\\\\y\"");
    // Inside the quotes the quote becomes backslash-quote and '$' becomes backslash-dollar. Each
    // of those backslashes is then doubled again as a string value.
    EXPECT_EQ(desktop_entry::ExecValue("/q\"$"), "\"/q\\\\\"\\\\$\"");
}

// init(true) only sets the flag, so an update to the same value makes no service call.
// registerStartupForce calls the service whatever the flag says.
TEST(StartupUsecase, FollowsTheFlagNotTheFile)
{
    LogCapture capture;
    auto service = std::make_shared<FakeStartupService>();
    StartupUsecase usecase(service, Logger("t"));
    lumora::test::Wait(usecase.init(true));
    lumora::test::Wait(usecase.updateStartup(true));
    EXPECT_TRUE(service->calls().empty()) << "the value init set touches nothing";
    lumora::test::Wait(usecase.registerStartupForce());
    EXPECT_EQ(service->calls(), std::vector<std::string>{"registerStartup()"}) << "forced even when the flag says present";

    // From here every service call fails, and the fake's error texts reach the log behind the use
    // case's own prefix.
    service->fail = true;
    lumora::test::Wait(usecase.updateStartup(false));
    EXPECT_TRUE(usecase.isRegistered()) << "a failed update keeps the old flag";
    EXPECT_TRUE(capture.contains("Startup Service Update Error: cannot delete"));
    lumora::test::Wait(usecase.registerStartupForce());
    // A failed forced write leaves the flag false, while a failed update leaves it unchanged.
    EXPECT_FALSE(usecase.isRegistered()) << "a failed forced write clears the flag";
    EXPECT_TRUE(capture.contains("Startup Service Force Register Error: no autostart folder"));
}

// Reading before init throws. init creates the file empty in the support folder, and each write
// replaces the whole file. A second init throws and keeps the first path, and a second instance
// finds the existing file.
TEST(SupportDirectoryIO, OneFileSetOnceReadAndReplaced)
{
    AppTestEnvironment environment;
    SupportDirectoryIO io;
    try {
        lumora::test::Wait(io.readFile());
        ADD_FAILURE() << "reading before init must fail";
    } catch (const std::exception& error) {
        // rfind with position 0 checks that the message starts with the prefix.
        EXPECT_EQ(std::string(error.what()).rfind("Failed to read file: ", 0), 0u) << error.what();
    }
    lumora::test::Wait(io.init("connection_history.json"));
    const std::string path = lumora::platform::ApplicationSupportFolder("com.corvane.projector.lumora") +
                             "/connection_history.json";
    EXPECT_EQ(io.path(), path);
    EXPECT_EQ(lumora::test::Wait(io.readFile()), "") << "created empty";
    // Non-ASCII text is written first and then overwritten by a shorter value, which shows that no
    // old bytes remain.
    lumora::test::Wait(io.writeFile("[{\"name\":\"プロジェクター\"}]"));
    lumora::test::Wait(io.writeFile("[1]"));
    EXPECT_EQ(lumora::test::Wait(io.readFile()), "[1]") << "the whole file is replaced";
    try {
        lumora::test::Wait(io.init("other.json"));
        ADD_FAILURE() << "a second init must fail";
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Failed to create file: ", 0), 0u);
    }
    EXPECT_EQ(io.path(), path);

    // A new instance over the same name keeps the file's content rather than emptying it.
    SupportDirectoryIO existing;
    lumora::test::Wait(existing.init("connection_history.json"));
    EXPECT_EQ(lumora::test::Wait(existing.readFile()), "[1]") << "init keeps an existing file";

    std::filesystem::remove(path);
    // A folder now sits where the file was, so the next write must fail.
    std::filesystem::create_directory(path); // a folder where the file should be
    try {
        lumora::test::Wait(existing.writeFile("x"));
        ADD_FAILURE() << "writing over a folder must fail";
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Failed to write file: ", 0), 0u);
    }
}

} // namespace
